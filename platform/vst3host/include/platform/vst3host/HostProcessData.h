#pragma once

// The process data of one guest instance with a bus buffer record per audio bus, sized from
// the component's buses. It owns no sample memory of the guest's: main buses take the host's
// channel pointers each block (SetBuses); channels past the host's arrays read a zeroed
// buffer or write into a scratch buffer, both sized here for the largest block.

#include "platform/vst3host/Vst3Kit.h"

#include <cstdint>
#include <vector>

namespace Morvane::Vst3 {

class HostProcessData
{
public:
    // What a guest's answers may ask for at most: buses per direction, channels per bus.
    static constexpr Sb::int32 kMaxBuses = 256;
    static constexpr Sb::int32 kMaxChannels = 256;

    HostProcessData() = default;
    HostProcessData(const HostProcessData&) = delete;
    HostProcessData& operator=(const HostProcessData&) = delete;

    // One record per audio bus and direction with the bus's channel count (both bounded by
    // the limits above); `maxSamples` sizes the zeroed and scratch buffers.
    void Prepare(SbVst::IComponent& component, Sb::int32 maxSamples, Sb::int32 symbolicSampleSize);
    void SetContext(SbVst::ProcessContext* context) { mData.processContext = context; }

    // Buses whose bit is set in `mask` take the next of the `count` host channel pointers in
    // turn (past them: zeros for inputs, scratch for outputs); others get no channels and,
    // as inputs, all silence flags. Outputs' silence flags are cleared. Returns how many of
    // the host's channels the buses took (at most `count`).
    int SetBuses(SbVst::BusDirection direction, std::uint64_t mask, float* const* channels, int count);

    SbVst::ProcessData& Data() { return mData; }
    int BusCount(SbVst::BusDirection direction) const;
    const SbVst::AudioBusBuffers& Bus(SbVst::BusDirection direction, int index) const;
    Sb::int32 MaxSamples() const { return mMaxSamples; }

private:
    struct Direction
    {
        std::vector<SbVst::AudioBusBuffers> buses;
        std::vector<std::vector<float*>> pointers;
    };
    Direction& Side(SbVst::BusDirection direction) { return direction == SbVst::kInput ? mInputs : mOutputs; }
    const Direction& Side(SbVst::BusDirection direction) const
    {
        return direction == SbVst::kInput ? mInputs : mOutputs;
    }

    SbVst::ProcessData mData{};
    Direction mInputs;
    Direction mOutputs;
    Sb::int32 mMaxSamples = 0;
    std::vector<float> mZeros;
    std::vector<float> mScratch;
};

} // namespace Morvane::Vst3
