#pragma once

// Where the kernel reports every note its sequencer plays, so the plug-in can pass it on
// to the host's MIDI output. Implemented above the engine; called on the audio thread,
// so it must not allocate, lock or wait.

#include <cstdint>

namespace Morvane::Kelto {

class ZRKSequencerEventInterface
{
public:
    virtual ~ZRKSequencerEventInterface() = default;
    // `kernelTime` is the kernel's count of 32-sample blocks when the note played.
    virtual void RecordSequencerEvent(std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                                      std::int32_t kernelTime) = 0;
};

} // namespace Morvane::Kelto
