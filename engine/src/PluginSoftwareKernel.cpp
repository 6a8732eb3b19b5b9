/*
 * Supplies a kernel that plays silence: each block raises the block counter and clears the output,
 * while the pitch-wheel, notes-off and transport handlers do nothing.
 */
#include "engine/PluginSoftwareKernel.h"

#include <algorithm>

namespace Morvane::Kelto {

PluginSoftwareKernel::PluginSoftwareKernel()
    : KernelBase(1)
{
}

PluginSoftwareKernel::~PluginSoftwareKernel() = default;

void PluginSoftwareKernel::Init()
{
    // Rate and tempo are set before KernelBase::Init because that call runs ProductInitStep, which
    // can then count on both.
    StoreSampleRate(kDefaultSampleRate);
    SetTempo(kDefaultTempo);
    KernelBase::Init();
}

void PluginSoftwareKernel::SetSampleRate(double sampleRate, int /*blockSize*/)
{
    StoreSampleRate(sampleRate);
}

void PluginSoftwareKernel::ProcessBlock(std::int32_t, std::int32_t, std::int32_t channelCount, float* output,
                                        std::int32_t frames)
{
    ++m_blockCount;
    RenderOutputs(channelCount, output, frames);
}

void PluginSoftwareKernel::RenderOutputs(std::int32_t channelCount, float* output, std::int32_t frames)
{
    if (output == nullptr || channelCount <= 0 || frames <= 0)
        return;
    // The output buffer is planar with a stride of one kernel block per channel.
    const int channels = std::min<int>(channelCount, kMaxChannels);
    // Whole kernel blocks are cleared whatever `frames` says, so one channel with 5 frames still
    // zeroes kBlockFrames floats and the buffer must have room for them. Channels past
    // kMaxChannels are left untouched.
    std::fill(output, output + channels * kBlockFrames, 0.0f);
}

void PluginSoftwareKernel::OnPitchWheel(std::uint8_t, std::uint8_t, std::uint8_t) {}

void PluginSoftwareKernel::OnAllNotesOff() {}

void PluginSoftwareKernel::StartSequencer(double) {}

void PluginSoftwareKernel::HaltSequencer(bool) {}

void PluginSoftwareKernel::SetSongPosition(double, std::int32_t) {}

void PluginSoftwareKernel::SetBlockSize(std::int32_t frames)
{
    m_hostBlockLength = frames;
}

} // namespace Morvane::Kelto
