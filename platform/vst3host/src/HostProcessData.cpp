/*
 * Builds the bus records handed to a plug-in and points their channels at the caller's buffers.
 * Prepare asks the component for its buses and sizes all the storage; SetBuses afterwards rewrites
 * only pointers and silence flags, so it allocates nothing. Channels the caller gives no buffer
 * for share one block of zeros on input and one scratch block on output.
 */
#include "platform/vst3host/HostProcessData.h"

#include <algorithm>

namespace Morvane::Vst3 {

void HostProcessData::Prepare(SbVst::IComponent& component, Sb::int32 maxSamples, Sb::int32 symbolicSampleSize)
{
    mMaxSamples = maxSamples > 0 ? maxSamples : 0;
    // Kept apart from the scratch block, or what a plug-in writes to spare outputs would turn up
    // in its spare inputs.
    mZeros.assign(static_cast<std::size_t>(mMaxSamples), 0.0f);
    mScratch.assign(static_cast<std::size_t>(mMaxSamples), 0.0f);
    for (const SbVst::BusDirection direction : {SbVst::kInput, SbVst::kOutput})
    {
        Direction& side = Side(direction);
        const Sb::int32 count = std::clamp<Sb::int32>(component.getBusCount(SbVst::kAudio, direction), 0, kMaxBuses);
        side.buses.assign(static_cast<std::size_t>(count), SbVst::AudioBusBuffers{});
        side.pointers.assign(side.buses.size(), {});
        for (std::size_t i = 0; i < side.buses.size(); ++i)
        {
            SbVst::BusInfo info{};
            Sb::int32 channels = 0;
            // A bus whose info can't be read keeps its place with zero channels, so the later
            // buses keep their indices.
            if (component.getBusInfo(SbVst::kAudio, direction, static_cast<Sb::int32>(i), info) == Sb::kResultOk)
                channels = std::clamp<Sb::int32>(info.channelCount, 0, kMaxChannels);
            side.pointers[i].assign(static_cast<std::size_t>(channels), nullptr);
            side.buses[i].numChannels = channels;
            side.buses[i].channelBuffers32 = side.pointers[i].empty() ? nullptr : side.pointers[i].data();
        }
    }
    mData.processMode = SbVst::kRealtime;
    mData.symbolicSampleSize = symbolicSampleSize;
    mData.numSamples = 0;
    mData.numInputs = static_cast<Sb::int32>(mInputs.buses.size());
    mData.numOutputs = static_cast<Sb::int32>(mOutputs.buses.size());
    // Taken once the vectors have their final size, since resizing them could move the records.
    mData.inputs = mInputs.buses.empty() ? nullptr : mInputs.buses.data();
    mData.outputs = mOutputs.buses.empty() ? nullptr : mOutputs.buses.data();
}

int HostProcessData::SetBuses(SbVst::BusDirection direction, std::uint64_t mask, float* const* channels, int count)
{
    Direction& side = Side(direction);
    const bool input = direction == SbVst::kInput;
    int next = 0;
    for (std::size_t i = 0; i < side.buses.size(); ++i)
    {
        SbVst::AudioBusBuffers& bus = side.buses[i];
        std::vector<float*>& pointers = side.pointers[i];
        const bool main = (mask >> (i % 64)) & 1u;
        bus.silenceFlags = input && !main ? ~std::uint64_t{0} : 0;
        for (float*& pointer : pointers)
        {
            if (!main)
                pointer = input ? mZeros.data() : mScratch.data();
            else if (channels != nullptr && next < count && channels[next] != nullptr)
                pointer = channels[next++];
            else
            {
                // A missing channel still uses up its number, so a null in the middle doesn't
                // shift the ones after it. With four channels wanted and two given, next ends at 4
                // and the return caps it at 2.
                ++next;
                pointer = input ? mZeros.data() : mScratch.data();
            }
        }
    }
    return std::min(next, count);
}

int HostProcessData::BusCount(SbVst::BusDirection direction) const
{
    return static_cast<int>(Side(direction).buses.size());
}

const SbVst::AudioBusBuffers& HostProcessData::Bus(SbVst::BusDirection direction, int index) const
{
    return Side(direction).buses.at(static_cast<std::size_t>(index));
}

} // namespace Morvane::Vst3
