#pragma once

// The twice-oversampling filter the ring modulator and the distortion share: a fixed
// second-order low-pass, y[n] = g (x[n] + 2 x[n-1] + x[n-2]) - 0.3139685 y[n-1]
// - 0.064064056 y[n-2], with g = 0.34450814 times the caller's gain (unity at DC for a
// gain of 1). Upsampling feeds every input sample twice through it; downsampling filters
// twice as many samples and keeps every second one. Each direction and each signal keeps
// its own state.

namespace Morvane::Kelto {

struct OversamplingFilterState
{
    float x1 = 0.0f;
    float x2 = 0.0f;
    float y1 = 0.0f;
    float y2 = 0.0f;
};

inline constexpr float kOversamplingGain = 0.34450814f;

inline void ClearOversamplingFilter(OversamplingFilterState& state)
{
    state = OversamplingFilterState{};
}

// count input samples into 2 x count output samples.
void Upsample2x(OversamplingFilterState& state, const float* in, int count, float* out, float gain);

// 2 x count input samples into count output samples (the filtered second of each pair).
void Downsample2x(OversamplingFilterState& state, const float* in, int count, float* out, float gain);

} // namespace Morvane::Kelto
