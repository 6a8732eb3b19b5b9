#pragma once

// What the product kernel calls in the editor's value display state while it renders (the
// event managers implement it). Every call comes from the audio thread: an implementation
// takes no lock, never allocates and never waits.

namespace Morvane::Kelto {

// The editor's value display state, stepped once per block.
class KernelDisplayState
{
public:
    virtual ~KernelDisplayState() = default;
    virtual void BlockStep() = 0;
    // Copy/erase mode (0 off) changed.
    virtual void CopyEraseModeChanged(int) {}
    // Pattern-length editing pressed (non-zero) or released; a new length in steps chosen.
    virtual void PatternLengthEditChanged(int) {}
    virtual void PatternLengthChosen(int) {}
};

} // namespace Morvane::Kelto
