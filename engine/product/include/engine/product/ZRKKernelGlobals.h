#pragma once

// The product kernel's globals: the kernel-wide settings of the base plus the product's
// three settings the kernel core reads through the virtual accessors, the two transport
// sinks the processor connects, and the sequencer's positions.

#include "engine/plumbing/KernelGlobals.h"

#include <cstdint>

namespace Morvane::Kelto {

class ZRKMidiClockOutInterface;
class ZRKSequencerEventInterface;

class ZRKKernelGlobals : public KernelGlobals
{
public:
    ZRKKernelGlobals() = default;
    ~ZRKKernelGlobals() override = default;

    std::uint64_t* GetStateWord() override { return &m_stateWord; }
    std::uint8_t* GetFirstSetting() override { return &m_one; }
    std::uint8_t* GetSecondSetting() override { return &m_sixteen; }

    // Not owned; null until the processor connects them. Read on the audio thread.
    ZRKSequencerEventInterface* sequencerEvents = nullptr;
    ZRKMidiClockOutInterface* midiClockOut = nullptr;

    // Where the sequencer stands after the last block, in beats, written by the pattern player
    // every block: its place in the pass of the pattern (0 while stopped), and the host's song
    // position the block ended at (the last one the host gave, moved on by what played since).
    double playPositionBeats = 0.0;
    double hostPositionBeats = 0.0;

private:
    std::uint8_t m_sixteen = 16;
    std::uint8_t m_one = 1;
    std::uint64_t m_stateWord = 0;
};

} // namespace Morvane::Kelto
