#include "engine/filters/Mixer20.h"
#include "engine/filters/VectorMath.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

using namespace Morvane::Kelto;

namespace {

class Mixer20Test : public ::testing::Test
{
protected:
    Mixer20State state;
    Mixer20Params params{};
    float external[kMixerChannels];
    float master = 1.0f;
    float in[kMixerChannels][2][kMixerBlockSamples];
    float mainLeft[kMixerBlockSamples];
    float mainRight[kMixerBlockSamples];

    void SetUp() override
    {
        InitMixer20State(state);
        for (int c = 0; c < kMixerChannels; ++c)
        {
            external[c] = 1.0f;
            Feed(c, 0.0f, 0.0f);
        }
    }

    void Feed(int c, float left, float right)
    {
        for (int k = 0; k < kMixerBlockSamples; ++k)
        {
            in[c][0][k] = left;
            in[c][1][k] = right;
        }
    }

    void Render(int blocks = 1)
    {
        Mixer20Inputs inputs;
        for (int c = 0; c < kMixerChannels; ++c)
        {
            inputs.left[c] = in[c][0];
            inputs.right[c] = in[c][1];
        }
        for (int b = 0; b < blocks; ++b)
            RenderMixer20(state, params, inputs, external, master, mainLeft, mainRight);
    }

    // Levels 1 everywhere that plays, settled.
    void Settle() { Render(800); }
};

// The same bits in every sample, but any NaN for a NaN: which of two NaNs a sum passes on
// follows the order the compiler gives its operands.
::testing::AssertionResult SameSamples(const float* a, const float* b, int count)
{
    for (int i = 0; i < count; ++i)
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i]) &&
            !(std::isnan(a[i]) && std::isnan(b[i])))
            return ::testing::AssertionFailure() << "at " << i << ": " << a[i] << " against " << b[i];
    return ::testing::AssertionSuccess();
}

} // namespace

// The level glides 5 % of the way per block, ramped linearly across the block: the first
// block rises from 0 to 1/32 short of 0.05 x target, the next continues from there.
TEST_F(Mixer20Test, LevelRampsAcrossTheBlock)
{
    params.channel[2].level = 0.8f;
    external[2] = 0.5f;
    Feed(2, 1.0f, -0.5f);
    Render();
    const float d1 = 0.4f * 0.05f;
    for (int k = 0; k < kMixerBlockSamples; ++k)
    {
        EXPECT_FLOAT_EQ(mainLeft[k], d1 * static_cast<float>(k) / 32.0f) << k;
        EXPECT_FLOAT_EQ(mainRight[k], -0.5f * d1 * static_cast<float>(k) / 32.0f) << k;
    }
    EXPECT_FLOAT_EQ(state.smoothedLevel[2], d1);

    Render();
    const float d2 = (0.4f - d1) * 0.05f;
    EXPECT_FLOAT_EQ(mainLeft[0], d1);
    EXPECT_FLOAT_EQ(mainLeft[31], d1 + d2 * 31.0f / 32.0f);

    Settle();
    EXPECT_NEAR(mainLeft[31], 0.4f, 1e-6f);
}

// A muted channel 0-15 fades by 5 % per block (it keeps sounding meanwhile) and its held
// meters are cleared; channels 16-19 ignore mute.
TEST_F(Mixer20Test, MuteFadesChannelsBelowSixteenOnly)
{
    params.channel[4].level = 1.0f;
    params.channel[17].level = 1.0f;
    params.channel[17].ownBus = 1;
    Feed(4, 0.5f, 0.5f);
    Feed(17, 0.25f, 0.25f);
    params.metering = 1;
    Settle();
    EXPECT_NEAR(state.meters[8], 0.5f, 1e-5f);
    EXPECT_NEAR(state.meters[34], 0.25f, 1e-5f);

    params.metering = 0;
    params.channel[4].mute = 1;
    params.channel[17].mute = 1;
    float level = state.smoothedLevel[4];
    for (int b = 0; b < 5; ++b)
    {
        Render();
        EXPECT_FLOAT_EQ(state.smoothedLevel[4], level * 0.95f);
        EXPECT_GT(mainLeft[kMixerBlockSamples - 1], 0.0f); // still sounding
        level = state.smoothedLevel[4];
    }
    EXPECT_EQ(state.meters[8], 0.0f);
    EXPECT_EQ(state.meters[9], 0.0f);
    EXPECT_NEAR(state.meters[34], 0.25f, 1e-5f);
    EXPECT_NEAR(GetMixerBusBlock(state, 34)[0], 0.25f, 1e-5f);
}

// A solo silences every channel 0-15 that is not soloed at once, leaving its level where
// it was; channels 16-19 keep playing. Distinct inputs show who reaches the bus.
TEST_F(Mixer20Test, SoloSilencesTheOtherChannelsBelowSixteen)
{
    const int channels[] = {0, 3, 7, 16, 19};
    float value = 1.0f;
    for (int c : channels)
    {
        params.channel[c].level = 1.0f;
        Feed(c, value, value);
        value *= 2.0f;
    }
    Settle();
    EXPECT_NEAR(mainLeft[0], 31.0f, 1e-4f);

    struct Case
    {
        int soloed;
        float heard;
    };
    const Case cases[] = {{3, 2.0f + 8.0f + 16.0f}, {16, 8.0f + 16.0f}, {7, 4.0f + 8.0f + 16.0f}};
    for (const Case& c : cases)
    {
        params.channel[c.soloed].solo = 1;
        const float before0 = state.smoothedLevel[0];
        Render();
        EXPECT_NEAR(mainLeft[0], c.heard, 1e-4f) << "solo " << c.soloed;
        EXPECT_NEAR(mainRight[kMixerBlockSamples - 1], c.heard, 1e-4f) << "solo " << c.soloed;
        EXPECT_EQ(state.smoothedLevel[0], before0);
        params.channel[c.soloed].solo = 0;
    }
    // Released, the silenced channels come back at their level, not faded in.
    Render();
    EXPECT_NEAR(mainLeft[0], 31.0f, 1e-4f);
}

TEST_F(Mixer20Test, OwnBusChannelsStayOffTheMainBus)
{
    params.channel[5].level = 1.0f;
    params.channel[5].ownBus = 1;
    params.channel[19].level = 1.0f;
    params.channel[19].ownBus = 3; // any non-zero value: the channel's own bus
    params.channel[1].level = 1.0f;
    Feed(5, 0.5f, -0.5f);
    Feed(19, 0.125f, 0.25f);
    Feed(1, 1.0f, 1.0f);
    Settle();
    EXPECT_NEAR(mainLeft[0], 1.0f, 1e-5f);
    EXPECT_NEAR(GetMixerBusBlock(state, 10)[0], 0.5f, 1e-5f);
    EXPECT_NEAR(GetMixerBusBlock(state, 11)[0], -0.5f, 1e-5f);
    EXPECT_NEAR(GetMixerBusBlock(state, 38)[31], 0.125f, 1e-5f);
    EXPECT_NEAR(GetMixerBusBlock(state, 39)[31], 0.25f, 1e-5f);
    EXPECT_EQ(GetMixerBusBlock(state, 2)[0], 0.0f); // channel 1 is on the main bus

    // Back on the main bus: its own bus is silent from the next block on.
    params.channel[5].ownBus = 0;
    Render();
    EXPECT_NEAR(mainLeft[0], 1.5f, 1e-5f);
    EXPECT_EQ(GetMixerBusBlock(state, 10)[0], 0.0f);

    EXPECT_EQ(GetMixerBusBlock(state, -1), nullptr);
    EXPECT_EQ(GetMixerBusBlock(state, kMixerBusBlocks), nullptr);
}

// Channel meters are post-level peaks and hold until taken; the main meters are bus peaks
// times the master level smoothed by 1 % per block.
TEST_F(Mixer20Test, MetersHoldPeaksUntilTaken)
{
    params.channel[0].level = 1.0f;
    Feed(0, 0.9f, -0.3f);
    Settle();

    params.metering = 1;
    master = 0.5f;
    InitMixer20State(state);
    Settle();
    EXPECT_NEAR(state.meters[0], 0.9f, 1e-5f);
    EXPECT_NEAR(state.meters[1], 0.3f, 1e-5f);
    EXPECT_NEAR(state.meters[40], 0.9f * 0.5f, 1e-3f);

    Feed(0, 0.2f, 0.1f);
    Render(3);
    const float* meters = TakeMixerMeters(state);
    EXPECT_NEAR(meters[0], 0.9f, 1e-5f);
    EXPECT_NEAR(meters[1], 0.3f, 1e-5f);

    Render();
    EXPECT_NEAR(state.meters[0], 0.2f, 1e-5f);
    EXPECT_NEAR(state.meters[1], 0.1f, 1e-5f);
    EXPECT_NEAR(state.meters[40], 0.2f * 0.5f, 1e-3f);

    // Metering off: nothing moves.
    params.metering = 0;
    Feed(0, 1.0f, 1.0f);
    Render();
    EXPECT_NEAR(state.meters[0], 0.2f, 1e-5f);
}

// A peak at any sample of the block is the one a meter takes, to the bit, whichever of its
// neighbours are smaller or not a number; a NaN never becomes the reading.
TEST_F(Mixer20Test, MetersTakeThePeakWhereverItFallsInTheBlock)
{
    params.channel[0].level = 1.0f;
    params.metering = 1;
    Feed(0, 0.1f, -0.1f);
    Settle();
    const float gain = state.smoothedLevel[0];
    for (int at = 0; at < kMixerBlockSamples; ++at)
    {
        SCOPED_TRACE(at);
        Feed(0, 0.1f, -0.1f);
        in[0][0][at] = 0.75f;
        in[0][1][at] = -0.6f;
        in[0][0][(at + 5) % kMixerBlockSamples] = std::numeric_limits<float>::quiet_NaN();
        TakeMixerMeters(state);
        Render();
        EXPECT_EQ(state.meters[0], std::sqrt((0.75f * gain) * (0.75f * gain)));
        EXPECT_EQ(state.meters[1], std::sqrt((-0.6f * gain) * (-0.6f * gain)));
        // The main bus adds the channel's samples to zero: the right peak is exact.
        EXPECT_EQ(state.meters[41], std::fabs(-0.6f * gain) * state.smoothedMasterLevel);
    }
}

TEST_F(Mixer20Test, MasterMeterFollowsTheSmoothedMasterLevel)
{
    params.channel[0].level = 1.0f;
    Feed(0, 1.0f, 1.0f);
    Settle();
    params.metering = 1;
    master = 1.0f;
    InitMixer20State(state); // smoothed master from 0
    state.smoothedLevel[0] = 1.0f;
    Render();
    EXPECT_FLOAT_EQ(state.smoothedMasterLevel, 0.01f);
    EXPECT_FLOAT_EQ(state.meters[40], 0.01f);
    EXPECT_FLOAT_EQ(state.meters[41], 0.01f);
}

// A channel with nothing to play (no level now, none left to fade) is not read at all.
TEST_F(Mixer20Test, SilentChannelsAreNotRead)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Feed(6, nan, nan);
    params.channel[6].level = 1.0f;
    external[6] = 0.0f;
    params.channel[8].level = 1.0f;
    Feed(8, 0.5f, 0.5f);
    params.metering = 1;
    Render(3);
    for (int k = 0; k < kMixerBlockSamples; ++k)
    {
        EXPECT_FALSE(std::isnan(mainLeft[k]));
        EXPECT_FALSE(std::isnan(mainRight[k]));
    }
    EXPECT_EQ(state.meters[12], 0.0f);
}

// The vector forms (four lanes and, where the processor has them, eight) mix, ramp and meter
// as the plain loops do, to the bit, and leave the same state: random signals (with a
// not-a-number sample now and then), levels moving every few blocks, channels muted, soloed
// (which leaves the others' own buses unwritten) and on and off their own buses, metering on
// and off, the meters taken now and then, levels and external factors now and then at the
// edges (zeros of both signs, negative, below the normal range, infinite, not a number: such a
// level stays in the channel, so the mixers start over every hundred blocks); then levels held
// long enough to settle, where the ramp no longer moves them, with metering on and then off.
TEST(Mixer20Widths, VectorFormsMixAsThePlainLoopsDo)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float edges[] = {0.0f, -0.0f, -0.5f, 1e-40f, -1e-40f, inf, -inf, std::numeric_limits<float>::quiet_NaN()};
    struct Mixer
    {
        Mixer20State state;
        float left[kMixerBlockSamples];
        float right[kMixerBlockSamples];
    };
    constexpr int kForms = 3; // plain loops, four lanes, eight lanes
    const int forms = EightLaneVectors() ? kForms : kForms - 1;
    auto mixers = std::make_unique<Mixer[]>(kForms);
    for (int f = 0; f < kForms; ++f)
        InitMixer20State(mixers[static_cast<std::size_t>(f)].state);
    Mixer20Params params{};
    float external[kMixerChannels];
    float in[kMixerChannels][2][kMixerBlockSamples];
    Mixer20Inputs inputs;
    for (int c = 0; c < kMixerChannels; ++c)
    {
        inputs.left[c] = in[c][0];
        inputs.right[c] = in[c][1];
    }
    std::uint32_t noise = 3;
    const auto next = [&noise] {
        noise = noise * 1664525u + 1013904223u;
        return static_cast<float>(noise >> 8) / 8388608.0f - 1.0f;
    };
    for (int block = 0; block < 1400; ++block)
    {
        SCOPED_TRACE(block);
        const bool held = block >= 600;
        if (!held && block % 100 == 0)
            for (int f = 0; f < kForms; ++f)
                InitMixer20State(mixers[static_cast<std::size_t>(f)].state);
        const auto edge = [&] { return edges[(noise >> 12) % std::size(edges)]; };
        if (held ? block % 400 == 200 : block % 7 == 0)
        {
            for (int c = 0; c < kMixerChannels; ++c)
            {
                Mixer20Channel& ch = params.channel[c];
                ch.level = next() > 0.3f ? 0.0f : 1.2f * next() + 1.0f;
                if (!held && next() > 0.8f)
                    ch.level = edge();
                ch.mute = next() > 0.6f ? 1 : 0;
                ch.solo = next() > 0.85f ? 1 : 0;
                ch.ownBus = next() > 0.2f ? 1 : 0;
                external[c] = next() + 1.0f;
                if (!held && next() > 0.85f)
                    external[c] = edge();
            }
            params.metering = next() > -0.5f ? 1 : 0;
            if (held)
                params.metering = block < 1000 ? 1 : 0;
        }
        for (auto& channel : in)
            for (auto& side : channel)
                for (float& x : side)
                    x = 4.0f * next();
        if (block % 3 == 0)
        {
            const std::uint32_t at = noise >> 8;
            in[at % kMixerChannels][(at >> 5) % 2][(at >> 6) % kMixerBlockSamples] =
                std::numeric_limits<float>::quiet_NaN();
        }
        const float master = 0.5f * next() + 0.5f;
        for (int f = 0; f < forms; ++f)
        {
            const FourLaneScope scope(f == 1);
            Mixer& m = mixers[static_cast<std::size_t>(f)];
            if (block % 5 == 0)
                TakeMixerMeters(m.state);
            if (f == 0)
                RenderMixer20Reference(m.state, params, inputs, external, master, m.left, m.right);
            else if (f == 1)
                RenderMixer20(m.state, params, inputs, external, master, m.left, m.right);
            else // the blocks as the master section hands them over
                RenderMixer20(m.state, params, inputs.left, inputs.right, external, master, m.left, m.right);
        }
        for (int f = 1; f < forms; ++f)
        {
            SCOPED_TRACE(f == 1 ? "four lanes" : "eight lanes");
            const Mixer& m = mixers[static_cast<std::size_t>(f)];
            const Mixer20State& a = mixers[0].state;
            const Mixer20State& b = m.state;
            ASSERT_TRUE(SameSamples(mixers[0].left, m.left, kMixerBlockSamples));
            ASSERT_TRUE(SameSamples(mixers[0].right, m.right, kMixerBlockSamples));
            ASSERT_TRUE(SameSamples(a.smoothedLevel, b.smoothedLevel, kMixerChannels));
            ASSERT_TRUE(SameSamples(a.meters, b.meters, kMixerMeterCount));
            ASSERT_TRUE(SameSamples(a.buses[0], b.buses[0], kMixerBusBlocks * kMixerBlockSamples));
            ASSERT_TRUE(SameSamples(&a.smoothedMasterLevel, &b.smoothedMasterLevel, 1));
            ASSERT_EQ(a.meterReset, b.meterReset);
            ASSERT_EQ(a.ownBusesWritten, b.ownBusesWritten);
        }
    }
}
