#pragma once

// A ring of parameter changes (id, value, sample offset) from one writer thread to one reader
// thread: wait-free on both sides. The writer fills an entry, then publishes it by moving the
// write index (release); the reader reads the write index (acquire), takes the entry and then
// moves the read index (release), which the writer reads (acquire) to see room. While the
// ring is full further changes are refused.

#include "platform/vst3host/Vst3Kit.h"

#include <atomic>
#include <cstddef>
#include <vector>

namespace Morvane::Vst3 {

class ParameterChangeTransfer
{
public:
    struct Change
    {
        SbVst::ParamID id = 0;
        SbVst::ParamValue value = 0.0;
        Sb::int32 sampleOffset = 0;
    };

    ParameterChangeTransfer() = default;
    ParameterChangeTransfer(const ParameterChangeTransfer&) = delete;
    ParameterChangeTransfer& operator=(const ParameterChangeTransfer&) = delete;

    // Room for `changes` waiting changes (at least one); not while either side runs.
    void SetMaxChanges(int changes);
    // Writer side: false when the ring is full (the change is lost).
    bool AddChange(SbVst::ParamID id, SbVst::ParamValue value, Sb::int32 sampleOffset);
    // Reader side: the oldest change, false when none waits.
    bool GetNextChange(Change& change);
    // Reader side: every waiting change as a point of its parameter's queue.
    void TransferChangesTo(SbVst::IParameterChanges& changes);
    // Reader side: drops what waits.
    void RemoveChanges();

private:
    std::vector<Change> mChanges{Change{}, Change{}};
    alignas(64) std::atomic<std::size_t> mWrite{0};
    alignas(64) std::atomic<std::size_t> mRead{0};
};

} // namespace Morvane::Vst3
