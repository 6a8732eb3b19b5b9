#include "dsp/Oversampling.h"

#include "dsp/ModuleContract.h"

namespace Morvane::Kelto {

namespace {

constexpr float kFeedback1 = 0.3139685f;
constexpr float kFeedback2 = 0.064064056f;

inline float Step(OversamplingFilterState& s, float x, float g)
{
    // The newest output enters last: one multiply and one subtract wait for it.
    const float y = (g * (x + 2.0f * s.x1 + s.x2) - kFeedback2 * s.y2) - kFeedback1 * s.y1;
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

void Settle(OversamplingFilterState& s)
{
    s.y1 = FlushDenormal(s.y1);
    s.y2 = FlushDenormal(s.y2);
}

} // namespace

void Upsample2x(OversamplingFilterState& state, const float* in, int count, float* out, float gain)
{
    const float g = kOversamplingGain * gain;
    for (int i = 0; i < count; ++i)
    {
        out[2 * i] = Step(state, in[i], g);
        out[2 * i + 1] = Step(state, in[i], g);
    }
    Settle(state);
}

void Downsample2x(OversamplingFilterState& state, const float* in, int count, float* out, float gain)
{
    const float g = kOversamplingGain * gain;
    for (int i = 0; i < count; ++i)
    {
        Step(state, in[2 * i], g);
        out[i] = Step(state, in[2 * i + 1], g);
    }
    Settle(state);
}

} // namespace Morvane::Kelto
