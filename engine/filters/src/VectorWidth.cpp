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

bool ProcessorHasTwoTablePermutes()
{
#if defined(KELTO_EIGHT_LANES)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("avx512f") != 0 &&
           __builtin_cpu_supports("avx512vl") != 0 && __builtin_cpu_supports("avx512dq") != 0;
#else
    return false;
#endif
}

// Asked while the library loads, so the audio thread never waits on a first-use guard.
const bool kProcessorHasEightLanes = ProcessorHasEightLanes();
std::atomic<bool> limitedToFour{false};
const bool kProcessorHasTwoTablePermutes = ProcessorHasTwoTablePermutes();

} // namespace

// False until the library's load asks the processor: the AVX2 forms, which give the same samples.
std::atomic<bool> twoTablePermutesChosen{kProcessorHasTwoTablePermutes};

bool EightLaneVectors()
{
    return kProcessorHasEightLanes && !limitedToFour.load(std::memory_order_relaxed);
}

void LimitVectorsToFourLanes(bool limit)
{
    limitedToFour.store(limit, std::memory_order_relaxed);
}

void LimitPermutesToOneTable(bool limit)
{
    twoTablePermutesChosen.store(kProcessorHasTwoTablePermutes && !limit, std::memory_order_relaxed);
}

} // namespace Morvane::Kelto
