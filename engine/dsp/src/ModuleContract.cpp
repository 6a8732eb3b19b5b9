#include "dsp/ModuleContract.h"

#include "platform/System.h"

namespace Morvane::Kelto {

std::uint32_t SeedFromPerformanceCounter(const KernelGlobals* owner)
{
    const std::int64_t base = owner != nullptr ? owner->blockStartTime : 0;
    return static_cast<std::uint32_t>(Platform::QueryPerformanceCounter() - base);
}

} // namespace Morvane::Kelto
