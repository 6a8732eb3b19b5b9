/*
 * Layers a still silent product kernel over PluginSoftwareKernel, passing the sample rate down and
 * clearing its output through RenderOutputs.
 */
#include "engine/ZRKSoftwareKernel.h"

namespace Morvane::Kelto {

ZRKSoftwareKernel::ZRKSoftwareKernel() = default;

ZRKSoftwareKernel::~ZRKSoftwareKernel() = default;

void ZRKSoftwareKernel::SetSampleRate(double sampleRate, int blockSize)
{
    PluginSoftwareKernel::SetSampleRate(sampleRate, blockSize);
}

void ZRKSoftwareKernel::ProcessBlock(std::int32_t, std::int32_t, std::int32_t channelCount, float* output,
                                     std::int32_t frames)
{
    // No parameter reader and no pattern reader are connected yet: the block is silent.
    ++m_blockCount;
    // The count is raised here because the base ProcessBlock is not called; calling it as well
    // would count each block twice.
    RenderOutputs(channelCount, output, frames);
}

void ZRKSoftwareKernel::StartSequencer(double) {}

void ZRKSoftwareKernel::HaltSequencer(bool) {}

void ZRKSoftwareKernel::SetSongPosition(double, std::int32_t) {}

// KernelBase::Init discards this result, so a nonzero value would not stop initialisation.
std::int32_t ZRKSoftwareKernel::ProductInitStep()
{
    m_pendingRequest = 0;
    return 0;
}

} // namespace Morvane::Kelto
