/*
 * Puts a StepTimer into its reset state, or starts it at a given step and rate.
 */
#include "engine/product/ProductRecords.h"

namespace Morvane::Kelto {

void StepTimer::Reset()
{
    *this = StepTimer{};
    restart = 1;
    rate = 120.0;
    secondRate = 120.0;
    thirdRate = 120.0;
}

// Leaves secondRate and thirdRate as they were. A newStep of 0.5 gives durations of 13.5.
void StepTimer::Start(double newStep, double newRate)
{
    restart = 1;
    rate = newRate;
    step = newStep;
    counter = 0;
    blockCounter = 0;
    word1 = 0;
    word2 = 0;
    // 27 is the whole part of 20 x 1.378125.
    duration = 27.0 * newStep;
    for (double& d : durations)
        d = 27.0 * newStep;
}

} // namespace Morvane::Kelto
