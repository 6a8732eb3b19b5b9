#pragma once

// The learn press of the editor's parameter widgets: a press with the learn key opens the MIDI
// CC bubble of the widget's parameter beside it and owns the mouse until its release, so its
// drag and release move and write nothing, whatever keys are let go meanwhile. Message thread
// only.

#include "interface/ParameterIds.h"

namespace juce {
class Component;
}

namespace Morvane {
class TQGuiInterface;
}

namespace Morvane::EditorWidgets {

class LearnPress
{
public:
    // A press: true, with the bubble asked for, when it is a learn press.
    bool Press(bool learnKeyDown, TQGuiInterface* gui, Kelto::ParamId id, juce::Component& widget);
    // The bubble again (a drag with the key still held); a failing bubble is logged.
    static void ShowBubble(TQGuiInterface* gui, Kelto::ParamId id, juce::Component& widget);
    bool IsOn() const { return m_on; }
    // A release: true when it ends a learn press.
    bool Release();

private:
    bool m_on = false;
};

} // namespace Morvane::EditorWidgets
