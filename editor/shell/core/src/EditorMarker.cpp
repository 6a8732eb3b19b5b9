#include "editor/shell/core/EditorMarker.h"

#include <juce_events/juce_events.h>

#include <memory>

namespace Morvane::Kelto {

namespace {

struct EditorMarker
{
    char byte = 0;
};

// Set-up and tear-down run on the message thread, as the processor's first and last
// instance are made and deleted there.
std::unique_ptr<EditorMarker>& Marker()
{
    static std::unique_ptr<EditorMarker> marker;
    return marker;
}

} // namespace

void CreateEditorMarker()
{
    if (Marker() == nullptr)
        Marker() = std::make_unique<EditorMarker>();
}

void DestroyEditorMarker() { Marker().reset(); }

bool HasEditorMarker() { return Marker() != nullptr; }

} // namespace Morvane::Kelto
