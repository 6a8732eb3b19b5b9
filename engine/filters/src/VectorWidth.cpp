#include "engine/filters/VectorMath.h"

#include <atomic>

namespace Morvane::Kelto {

namespace {

bool ProcessorHasEightLanes()
{
#if defined(KELTO_EIGHT_LANES)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

// Asked while the library loads, so the audio thread never waits on a first-use guard.
const bool kProcessorHasEightLanes = ProcessorHasEightLanes();
std::atomic<bool> limitedToFour{false};

} // namespace

bool EightLaneVectors()
{
    return kProcessorHasEightLanes && !limitedToFour.load(std::memory_order_relaxed);
}

void LimitVectorsToFourLanes(bool limit)
{
    limitedToFour.store(limit, std::memory_order_relaxed);
}

} // namespace Morvane::Kelto
