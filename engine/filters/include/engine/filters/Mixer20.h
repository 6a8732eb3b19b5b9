#pragma once

// The engine's twenty-channel stereo mixer (the Mixer20 module of the master section):
// each channel has a level, solo, mute and a choice between the main bus and a bus of its
// own; levels glide per block with a linear ramp across the block; optional peak meters.

#include <cstdint>

namespace Morvane::Kelto {

inline constexpr int kMixerChannels = 20;
inline constexpr int kMixerBlockSamples = 32;
inline constexpr int kMixerBusBlocks = 2 * kMixerChannels;
inline constexpr int kMixerMeterCount = 2 * kMixerChannels + 2; // channels L/R, then main L/R
// Channels from here up are returns: never muted, never silenced by another channel's solo.
inline constexpr int kMixerFirstReturnChannel = 16;

// The channel part of the Mixer20 parameter record (it follows the record's header).
struct Mixer20Channel
{
    float level;
    std::int32_t solo;   // non-zero = soloed
    std::int32_t mute;   // non-zero = muted
    std::int32_t ownBus; // non-zero = to bus c + 1 instead of the main bus
};

struct Mixer20Params
{
    Mixer20Channel channel[kMixerChannels];
    std::int32_t metering; // non-zero = meters on
};

static_assert(sizeof(Mixer20Params) == 324);

struct Mixer20State
{
    float smoothedLevel[kMixerChannels];
    float meters[kMixerMeterCount];
    // Own buses: block 2(b - 1) left and 2(b - 1) + 1 right of bus b (1-20).
    float buses[kMixerBusBlocks][kMixerBlockSamples];
    // Both marks share one word: the instance has no room for another.
    std::uint32_t meterReset : 8;
    std::uint32_t ownBusesWritten : kMixerChannels; // bit c: channel c wrote its own bus last block
    float smoothedMasterLevel;
};

struct Mixer20Inputs
{
    const float* left[kMixerChannels];  // 32 samples each (the shared silent block when unused)
    const float* right[kMixerChannels];
};

// Clears levels, meters, buses and the meter-reset mark.
void InitMixer20State(Mixer20State& state);

// One block: the main bus into mainLeft and mainRight, the own buses into the state.
// externalLevels holds one factor per channel; masterLevel is the kernel's master level,
// which only scales the main-bus meters. False where no channel played into the main bus:
// it holds zeros, and its meters stayed as they were.
bool RenderMixer20(Mixer20State& state, const Mixer20Params& params, const Mixer20Inputs& inputs,
                   const float externalLevels[kMixerChannels], float masterLevel, float* mainLeft,
                   float* mainRight);
// The same with the channels' input blocks as two arrays of kMixerChannels pointers (left,
// right), read where they are.
bool RenderMixer20(Mixer20State& state, const Mixer20Params& params, const float* const* left,
                   const float* const* right, const float externalLevels[kMixerChannels], float masterLevel,
                   float* mainLeft, float* mainRight);
// The same block by plain loops over every sample, clearing every own bus: the reference the
// forms above are held to, bit for bit.
void RenderMixer20Reference(Mixer20State& state, const Mixer20Params& params, const Mixer20Inputs& inputs,
                            const float externalLevels[kMixerChannels], float masterLevel, float* mainLeft,
                            float* mainRight);

// The 42 meter values, read now; the next block starts them from zero.
const float* TakeMixerMeters(Mixer20State& state);

// Own-bus block n (0-39), or null outside that range.
float* GetMixerBusBlock(Mixer20State& state, int n);

} // namespace Morvane::Kelto
