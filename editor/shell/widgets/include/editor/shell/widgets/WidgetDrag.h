#pragma once

// Starting a drag of a widget through the nearest drag-and-drop container among its parents.
// JUCE starts a drag only inside a real mouse gesture, so the start goes through one
// installable starter: the product's asks JUCE, a test's records the request and plays the
// drop itself (juce::DragAndDropTarget's calls, as the container would make them). Message
// thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace Morvane::Kelto {

class WidgetDragStarter
{
public:
    virtual ~WidgetDragStarter() = default;

    // True when a drag started: the source's nearest container drags it with the
    // description, without a drag image of its own, free to leave the window.
    virtual bool StartDrag(juce::Component& source, const juce::var& description) = 0;

    // The starter in use: the product's unless another is installed.
    static WidgetDragStarter& Get();
    // Installs the starter (not owned) and answers the one it replaces; null puts the
    // product's back.
    static WidgetDragStarter* Install(WidgetDragStarter* starter);
};

// JUCE's container: nothing starts when the source has no container among its parents.
class JuceWidgetDragStarter final : public WidgetDragStarter
{
public:
    bool StartDrag(juce::Component& source, const juce::var& description) override;
};

} // namespace Morvane::Kelto
