#pragma once

namespace Morvane::Kelto {

inline constexpr float kOnAmountStep = 0.05f;

// The filters' bypass cross-fade, once a sample: the amount of filtered sound glides 5 % of the
// way towards 1, or towards 0 while bypassed, where it settles to an exact zero.
inline void StepOnAmount(float& on, bool bypass)
{
    if (!bypass)
        on += (1.0f - on) * kOnAmountStep;
    else
    {
        on -= on * kOnAmountStep;
        if (on < 1e-10f)
            on = 0.0f;
    }
}

} // namespace Morvane::Kelto
