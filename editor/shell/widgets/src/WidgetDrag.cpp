/*
 * Starts widget drags through a replaceable starter, which is JUCE's drag container unless another
 * is installed.
 */
#include "editor/shell/widgets/WidgetDrag.h"

namespace Morvane::Kelto {

namespace {

WidgetDragStarter*& Installed()
{
    static WidgetDragStarter* installed = nullptr;
    return installed;
}

} // namespace

WidgetDragStarter& WidgetDragStarter::Get()
{
    static JuceWidgetDragStarter product;
    WidgetDragStarter* installed = Installed();
    return installed != nullptr ? *installed : product;
}

WidgetDragStarter* WidgetDragStarter::Install(WidgetDragStarter* starter)
{
    // Returning the previous starter lets a caller put it back later, so replacements can nest.
    // Null brings back the default. The pointer isn't owned, so a starter must be uninstalled
    // before it is destroyed.
    WidgetDragStarter* previous = Installed();
    Installed() = starter;
    return previous;
}

bool JuceWidgetDragStarter::StartDrag(juce::Component& source, const juce::var& description)
{
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor(&source);
    if (container == nullptr)
        return false;
    container->startDragging(description, &source, juce::ScaledImage(), true);
    return container->isDragAndDropActive();
}

} // namespace Morvane::Kelto
