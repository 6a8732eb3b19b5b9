#pragma once

// Undo of a kit load: made before the load, it takes the "before" images of the kit (values,
// the project with the 16 programs, the sample paths and the 16 pads' attributes, level 9);
// the first perform does nothing. Undo takes the "after" images anew and restores the
// "before" ones: of the project only the mixer records, never patterns or song, and of the
// values all but the live state (transport, queue, tempo, selection). After each restore the
// engine reload of the whole kit is asked of the owner (and waits in its pending reloads
// while the owner is busy).

#include "model/undo/ZRKImageAction.h"

namespace Morvane::Kelto {

// The images of a kit load.
struct KitImages
{
    juce::MemoryBlock values;
    juce::MemoryBlock project;     // the project stream, then the 16 program streams
    juce::MemoryBlock samplePaths; // the model's sample-path chunks: every pad's list
    juce::MemoryBlock attributes;  // the 16 pads' attribute elements
};

class ZRKLoadKitAction : public ZRKImageAction<KitImages>
{
public:
    explicit ZRKLoadKitAction(UIEventManagerInterface* owner);

    juce::String GetDescription() const override { return "Load Kit"; }

private:
    void Take(KitImages& images, const char* root) override;
    void Restore(const KitImages& images) override;
};

} // namespace Morvane::Kelto
