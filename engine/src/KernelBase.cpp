#include "engine/KernelBase.h"

namespace Morvane::Kelto {

KernelBase::KernelBase(std::int32_t kernelIndex)
    : m_kernelIndex(kernelIndex)
{
}

KernelBase::~KernelBase() = default;

void KernelBase::OnProgramChange()
{
    ProgramChangeHook();
}

void KernelBase::Init()
{
    ProductInitStep();
}

void KernelBase::StoreSampleRate(double sampleRate)
{
    // A host that reports no rate keeps the kernel at its current one.
    if (!(sampleRate > 0.0))
        return;
    m_sampleRate = sampleRate;
    m_millisecondsPerSample = static_cast<float>(1000.0 / sampleRate);
}

} // namespace Morvane::Kelto
