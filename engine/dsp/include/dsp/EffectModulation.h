#pragma once

// Modulation sources the chorus, the phaser and the flanger share: the tempo-sync codes of
// their rate knobs, and a noise sweep (the modules' random step through a heavily damped
// two-pole low-pass) for their slowly wandering delays.

#include "dsp/ModuleContract.h"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace Morvane::Kelto {

// --- tempo sync ------------------------------------------------------------------------------

// The sync code of a rate knob at value v: -15 below 1/16, one more for each further 1/16 up
// to -3 for [0.75, 0.8125); -2 for [0.8125, 0.875); 1 for [0.875, 0.9375); 2 from 0.9375 on.
// A negative code -c means one cycle in c beats, a positive code c cycles per beat. A value
// that is not a number gives -15.
inline int TempoSyncCode(float v)
{
    if (!(v >= 0.0625f))
        return -15;
    if (v < 0.8125f)
        return -15 + static_cast<int>(v * 16.0f);
    if (v < 0.875f)
        return -2;
    return v < 0.9375f ? 1 : 2;
}

// The rate in Hz of a sync code at a tempo in beats per minute: tempo x c / 60 for c >= 0,
// tempo / (60 |c|) for c < 0.
inline float TempoSyncRate(float tempo, int code)
{
    if (code >= 0)
        return tempo * static_cast<float>(code) / 60.0f;
    return tempo / (60.0f * static_cast<float>(-code));
}

// --- noise sweep -------------------------------------------------------------------------------

// y = b0 (n + n2) + b1 n1 - a1 y1 - a2 y2 with K = 1 / tan(pi fc / fs) and b = 1 / (1 + 8K + K^2):
// b0 = b, b1 = 2b, a1 = 2b (1 - K^2), a2 = b (1 - 8K + K^2). Unity gain at DC.
struct NoiseLowPass
{
    float b0 = 0.0f;
    float b1 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
};

// The cutoff is kept inside (0, fs / 2): a damaged rate cannot make the filter unstable.
inline NoiseLowPass MakeNoiseLowPass(float cutoffHz, float sampleRate)
{
    const double fs = sampleRate > 0.0f ? sampleRate : 44100.0;
    double fc = cutoffHz;
    if (!(fc >= 1e-3))
        fc = 1e-3;
    if (fc > 0.45 * fs)
        fc = 0.45 * fs;
    const double k = 1.0 / std::tan(std::numbers::pi * fc / fs);
    const double b = 1.0 / (1.0 + 8.0 * k + k * k);
    NoiseLowPass f;
    f.b0 = static_cast<float>(b);
    f.b1 = static_cast<float>(2.0 * b);
    f.a1 = static_cast<float>(2.0 * b * (1.0 - k * k));
    f.a2 = static_cast<float>(b * (1.0 - 8.0 * k + k * k));
    return f;
}

// One noise sweep: its own seed and the filter's last two inputs and outputs.
struct FilteredNoise
{
    std::uint32_t seed = 0;
    float n1 = 0.0f;
    float n2 = 0.0f;
    float y1 = 0.0f;
    float y2 = 0.0f;

    void Reset(std::uint32_t newSeed)
    {
        seed = newSeed;
        n1 = n2 = y1 = y2 = 0.0f;
    }

    // Advances the seed and filters the new noise value (the seed as a signed number x 2^-31).
    float Next(const NoiseLowPass& f)
    {
        seed = NextRandom(seed);
        const float n = static_cast<float>(static_cast<std::int32_t>(seed)) * (1.0f / 2147483648.0f);
        const float y = f.b0 * (n + n2) + f.b1 * n1 - f.a1 * y1 - f.a2 * y2;
        n2 = n1;
        n1 = n;
        y2 = y1;
        y1 = FlushDenormal(y);
        return y1;
    }
};

} // namespace Morvane::Kelto
