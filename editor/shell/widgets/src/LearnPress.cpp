/*
 * Turns a mouse press with the learn key held into a request for the MIDI CC bubble, and remembers
 * that press until Release, so the widget can keep the rest of the gesture to itself.
 */
#include "editor/shell/widgets/LearnPress.h"

#include "base/messages/TQGuiInterface.h"

#include "Guarded.h"

namespace Morvane::EditorWidgets {

bool LearnPress::Press(bool learnKeyDown, TQGuiInterface* gui, Kelto::ParamId id, juce::Component& widget)
{
    m_on = learnKeyDown;
    if (m_on)
        ShowBubble(gui, id, widget);
    return m_on;
}

void LearnPress::ShowBubble(TQGuiInterface* gui, Kelto::ParamId id, juce::Component& widget)
{
    Guarded("learn bubble", [&] {
        if (gui != nullptr)
            gui->ShowMidiCcBubble(id, &widget);
    });
}

bool LearnPress::Release()
{
    const bool was = m_on;
    m_on = false;
    return was;
}

} // namespace Morvane::EditorWidgets
