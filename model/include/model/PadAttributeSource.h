#pragma once

// What the parameter names show of the current project: its pads' attributes (drum
// category, the labels of the assignable knobs). The project filter manager, which keeps the
// project and sits above the parameter handler, gives them; the handler calls up through
// this and never waits for it.

#include <juce_core/juce_core.h>

namespace Morvane::Kelto {

class PadAttributeSource
{
public:
    virtual ~PadAttributeSource() = default;

    // tryLock true: tries to hold the current project still without waiting and returns
    // whether it did; false: lets it go (the caller holds it) and returns true.
    virtual bool LockFilterState(bool tryLock) = 0;
    // While held: whether there is a current project, and attribute `key` of its pad
    // (0-15).
    virtual bool HasCurrentPads() const = 0;
    virtual juce::String GetCurrentPadAttribute(int pad, const juce::String& key) const = 0;
};

} // namespace Morvane::Kelto
