#pragma once

// Helpers for the numeric tests of the engine's block kernels: an exact semitone ratio
// and the gain of a block renderer at one frequency, measured by correlating its output
// with a sine and a cosine over many blocks.

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace Morvane::Kelto::Testing {

inline constexpr int kBlock = 32;
inline constexpr double kTestRate = 48000.0;
inline constexpr float kTestPeriod = static_cast<float>(1.0 / kTestRate);

// 2^(x/12) over the engine's range; whole octaves come out exact.
inline float ExactSemitoneRatio(float semitones)
{
    return std::exp2(std::clamp(semitones, -120.0f, 192.0f) / 12.0f);
}

// One block: 32 input samples to 32 output samples.
using BlockRenderer = std::function<void(const float* in, float* out)>;

// Amplitude of the output at frequency hz (or at measureHz when given) divided by the input
// amplitude, for a sine input of that amplitude at hz. A frequency with a whole number of cycles in the measured
// blocks (384 blocks at 48 kHz: 93.75, 187.5, 375 ... 12000 Hz) is measured without leakage.
inline double MeasureGain(const BlockRenderer& render, double hz, double amplitude = 0.05,
                          int settleBlocks = 400, int measureBlocks = 384, double measureHz = -1.0)
{
    const double w = 2.0 * std::numbers::pi * hz / kTestRate;
    const double wm = measureHz < 0.0 ? w : 2.0 * std::numbers::pi * measureHz / kTestRate;
    long n = 0;
    double s = 0.0;
    double c = 0.0;
    float in[kBlock];
    float out[kBlock];
    for (int b = 0; b < settleBlocks + measureBlocks; ++b)
    {
        const long first = n;
        for (int i = 0; i < kBlock; ++i, ++n)
            in[i] = static_cast<float>(amplitude * std::sin(w * static_cast<double>(n)));
        render(in, out);
        if (b < settleBlocks)
            continue;
        for (int i = 0; i < kBlock; ++i)
        {
            const double phase = wm * static_cast<double>(first + i);
            s += out[i] * std::sin(phase);
            c += out[i] * std::cos(phase);
        }
    }
    const double count = static_cast<double>(measureBlocks) * kBlock;
    return 2.0 / count * std::hypot(s, c) / amplitude;
}

} // namespace Morvane::Kelto::Testing
