#include "engine/product/ZRKSoftwareKernel.h"

namespace Morvane::Kelto {

ZRKSoftwareKernel::ZRKSoftwareKernel() = default;

ZRKSoftwareKernel::~ZRKSoftwareKernel() = default;

void ZRKSoftwareKernel::SetSampleRate(double sampleRate, int blockSize)
{
    PluginSoftwareKernel::SetSampleRate(sampleRate, blockSize);
}

void ZRKSoftwareKernel::ProcessBlock(std::int32_t first, std::int32_t second, std::int32_t channelCount,
                                     float* output, std::int32_t frames)
{
    // The product's parameter and pattern readers join here later; the kernel's own block
    // order runs as it is, and the output stage renders silence until the product's does.
    PluginSoftwareKernel::ProcessBlock(first, second, channelCount, output, frames);
}

void ZRKSoftwareKernel::StartSequencer(double) {}

void ZRKSoftwareKernel::HaltSequencer(bool) {}

void ZRKSoftwareKernel::SetSongPosition(double, std::int32_t) {}

std::int32_t ZRKSoftwareKernel::ProductInitStep()
{
    m_pendingRequest = 0;
    return 0;
}

} // namespace Morvane::Kelto
