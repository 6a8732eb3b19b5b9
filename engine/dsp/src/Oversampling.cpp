#include "dsp/Oversampling.h"

#include "dsp/ModuleContract.h"

namespace Morvane::Kelto {

namespace {

constexpr float kFeedback1 = 0.3139685f;
constexpr float kFeedback2 = 0.064064056f;

// The filter's state in locals while a block runs (the output array could otherwise
// alias it and force a reload on every step).
struct Running
{
    float x1, x2, y1, y2;
    float g;

    Running(const OversamplingFilterState& s, float gain) : x1(s.x1), x2(s.x2), y1(s.y1), y2(s.y2), g(kOversamplingGain * gain) {}

    // The newest output enters last: one multiply and one subtract wait for it.
    float Step(float x)
    {
        const float y = (g * (x + 2.0f * x1 + x2) - kFeedback2 * y2) - kFeedback1 * y1;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    void Store(OversamplingFilterState& s) const
    {
        s.x1 = x1;
        s.x2 = x2;
        s.y1 = FlushDenormal(y1);
        s.y2 = FlushDenormal(y2);
    }
};

} // namespace

void Upsample2x(OversamplingFilterState& state, const float* in, int count, float* out, float gain)
{
    Running f(state, gain);
    for (int i = 0; i < count; ++i)
    {
        out[2 * i] = f.Step(in[i]);
        out[2 * i + 1] = f.Step(in[i]);
    }
    f.Store(state);
}

void Downsample2x(OversamplingFilterState& state, const float* in, int count, float* out, float gain)
{
    Running f(state, gain);
    for (int i = 0; i < count; ++i)
    {
        f.Step(in[2 * i]);
        out[i] = f.Step(in[2 * i + 1]);
    }
    f.Store(state);
}

} // namespace Morvane::Kelto
