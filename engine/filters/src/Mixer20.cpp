#include "engine/filters/Mixer20.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Morvane::Kelto {

namespace {

constexpr float kLevelSmoothing = 0.05f;
constexpr float kMasterSmoothing = 0.01f;
constexpr int kMainMeter = 2 * kMixerChannels;

// sqrt(max(meter^2, max over the block of (input x gain)^2)).
inline float UpdateChannelMeter(float meter, const float* input, const float* gain)
{
    float peak = meter * meter;
    for (int k = 0; k < kMixerBlockSamples; ++k)
    {
        const float v = input[k] * gain[k];
        peak = std::max(peak, v * v);
    }
    return std::sqrt(peak);
}

inline float UpdateBusMeter(float meter, const float* bus, float master)
{
    for (int k = 0; k < kMixerBlockSamples; ++k)
        meter = std::max(meter, std::fabs(bus[k]) * master);
    return meter;
}

} // namespace

void InitMixer20State(Mixer20State& state)
{
    std::memset(&state, 0, sizeof(state));
}

void RenderMixer20(Mixer20State& state, const Mixer20Params& params, const Mixer20Inputs& inputs,
                   const float externalLevels[kMixerChannels], float masterLevel, float* mainLeft,
                   float* mainRight)
{
    std::memset(mainLeft, 0, kMixerBlockSamples * sizeof(float));
    std::memset(mainRight, 0, kMixerBlockSamples * sizeof(float));
    std::memset(state.buses, 0, sizeof(state.buses));
    if (state.meterReset)
    {
        std::memset(state.meters, 0, sizeof(state.meters));
        state.meterReset = 0;
    }

    bool anySolo = false;
    for (const Mixer20Channel& ch : params.channel)
        anySolo |= ch.solo != 0;
    const bool metering = params.metering != 0;

    for (int c = 0; c < kMixerChannels; ++c)
    {
        const Mixer20Channel& ch = params.channel[c];
        float target = externalLevels[c] * ch.level;
        const bool soloed = ch.solo != 0 || c >= kMixerFirstReturnChannel;
        if (!soloed && ch.mute != 0)
        {
            target = 0.0f;
            state.meters[2 * c] = 0.0f;
            state.meters[2 * c + 1] = 0.0f;
        }
        const float s = state.smoothedLevel[c];
        if (target <= 0.0f && s <= 0.0f)
            continue;
        // Silenced by another channel's solo at once: no ramp, and the level waits where it is.
        if (anySolo && !soloed)
            continue;

        float* left = ch.ownBus != 0 ? state.buses[2 * c] : mainLeft;
        float* right = ch.ownBus != 0 ? state.buses[2 * c + 1] : mainRight;
        const float next = s + (target - s) * kLevelSmoothing;
        const float d = next - s;
        float gain[kMixerBlockSamples];
        for (int k = 0; k < kMixerBlockSamples; ++k)
            gain[k] = s + d * static_cast<float>(k) * (1.0f / kMixerBlockSamples);

        const float* inL = inputs.left[c];
        const float* inR = inputs.right[c];
        for (int k = 0; k < kMixerBlockSamples; ++k)
        {
            left[k] += inL[k] * gain[k];
            right[k] += inR[k] * gain[k];
        }
        if (metering)
        {
            state.meters[2 * c] = UpdateChannelMeter(state.meters[2 * c], inL, gain);
            state.meters[2 * c + 1] = UpdateChannelMeter(state.meters[2 * c + 1], inR, gain);
        }
        state.smoothedLevel[c] = next;
    }

    state.smoothedMasterLevel += (masterLevel - state.smoothedMasterLevel) * kMasterSmoothing;
    if (metering)
    {
        state.meters[kMainMeter] = UpdateBusMeter(state.meters[kMainMeter], mainLeft, state.smoothedMasterLevel);
        state.meters[kMainMeter + 1] =
            UpdateBusMeter(state.meters[kMainMeter + 1], mainRight, state.smoothedMasterLevel);
    }
}

const float* TakeMixerMeters(Mixer20State& state)
{
    state.meterReset = 1;
    return state.meters;
}

float* GetMixerBusBlock(Mixer20State& state, int n)
{
    if (n < 0 || n >= kMixerBusBlocks)
        return nullptr;
    return state.buses[n];
}

} // namespace Morvane::Kelto
