#pragma once

// A widget's write to its parameter echoes back before it returns (the controllers' writes
// reach every listener at once), and a listener that hears it may delete the widget (a view
// rebuilt for the new value). A callback that writes runs each step after a write through an
// EchoGuard on the widget, so nothing touches a widget deleted meanwhile. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace Morvane::JuceMorvaneLib {

class EchoGuard
{
public:
    explicit EchoGuard(juce::Component& widget) : m_widget(&widget) {}

    bool Alive() const { return m_widget != nullptr; }
    // Runs the step while the widget lives; true when it still lives afterwards.
    template <class Step>
    bool Then(Step&& step)
    {
        if (m_widget == nullptr)
            return false;
        step();
        return m_widget != nullptr;
    }

private:
    juce::Component::SafePointer<juce::Component> m_widget;
};

} // namespace Morvane::JuceMorvaneLib
