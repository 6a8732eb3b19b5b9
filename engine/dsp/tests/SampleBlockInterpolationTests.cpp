// The sample voices' block interpolation side by side against its one-by-one form: the same
// samples to the bit at both lane widths, over steps, start positions, mono and stereo layers;
// and the step of a pitch against its division.

#include "dsp/SamplePlayers.h"

#include "engine/filters/VectorMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace Morvane::Kelto {
namespace SampleBlockInterpolationTests {

constexpr int kWindow = KernelGlobals::kSampleWindowFrames;

enum class Frames
{
    Plain,   // levels within -1..1, subnormals among them
    Awkward, // and, within the first block's reach, negative zeros and values whose
             // interpolation overflows (the unity step can then not be a copy)
};

// A window of the real size (so a read past it trips the address sanitizer) of random frames.
std::vector<float> Window(std::uint32_t seed, Frames kind)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> level(-1.0f, 1.0f);
    std::vector<float> frames(kWindow);
    for (float& f : frames)
        f = level(random);
    frames[4] = 0.0f;
    frames[17] = 1e-40f;
    frames[18] = -3e-39f;
    frames[77] = -0.0f;
    if (kind == Frames::Awkward)
    {
        frames[1] = -0.0f;
        frames[20] = 3e38f;
        frames[23] = -3e38f;
        frames[40] = 3e30f;
    }
    return frames;
}

struct Case
{
    const char* name;
    float step;
    float position;
    bool mono;
    float gain;
    Frames frames;
};

TEST(SampleBlockInterpolation, SideBySideGivesTheOneByOneSamplesToTheBit)
{
    const Case cases[] = {
        {"unity step from a whole frame", 1.0f, 0.0f, false, 0.7f, Frames::Plain},
        {"unity step from a whole frame, awkward frames", 1.0f, 0.0f, false, 0.7f, Frames::Awkward},
        {"unity step from a negative zero", 1.0f, -0.0f, false, 1.0f, Frames::Awkward},
        {"unity step between frames", 1.0f, 0.37f, false, 1.0f, Frames::Awkward},
        {"unity step, mono", 1.0f, 0.0f, true, 0.5f, Frames::Plain},
        {"unity step, mono, awkward frames", 1.0f, 0.0f, true, 0.5f, Frames::Awkward},
        {"an octave down from a quarter", 0.5f, 0.25f, false, 1.0f, Frames::Awkward},
        {"an octave up from three quarters", 2.0f, 0.75f, true, 1.0f, Frames::Plain},
        {"two octaves down", 0.25f, 0.9f, false, 1.3f, Frames::Awkward},
        {"a step smaller than a float's spacing near one", 1e-8f, 0.5f, true, 1.0f, Frames::Plain},
        {"a semitone up", 1.0594631f, 0.123f, false, 0.25f, Frames::Awkward},
        {"a fifth up, mono", 1.4983071f, 0.999f, true, 2.0f, Frames::Plain},
        {"just short of two octaves up", 3.9999f, 0.0f, false, 1.0f, Frames::Awkward},
        {"two octaves up from the last start", 4.0f, 1.0f, false, 0.8f, Frames::Plain},
        {"silenced layer", 1.7f, 0.3f, false, 0.0f, Frames::Plain},
    };
    std::uint32_t seed = 1;
    for (const bool four : {false, true})
    {
        const FourLaneScope width(four);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + (four ? ", four lanes" : ", widest lanes"));
            const std::vector<float> left = Window(seed++, c.frames);
            const std::vector<float> right = Window(seed++, c.frames);
            const float* r = c.mono ? nullptr : right.data();
            // Outputs already holding other layers' samples.
            std::vector<float> expectedL = Window(seed, Frames::Plain), expectedR = Window(seed + 1, Frames::Plain);
            expectedL.resize(kSignalBlockSamples);
            expectedR.resize(kSignalBlockSamples);
            // Zeros of both signs, where a sample's own zero sign shows.
            expectedL[0] = expectedR[0] = -0.0f;
            expectedL[1] = expectedR[1] = 0.0f;
            std::vector<float> gotL = expectedL, gotR = expectedR;
            seed += 2;

            const float expectedEnd =
                AddInterpolatedBlockOneByOne(left.data(), r, c.position, c.step, c.gain, expectedL.data(), expectedR.data());
            const float gotEnd = AddInterpolatedBlock(left.data(), r, c.position, c.step, c.gain, gotL.data(), gotR.data());

            EXPECT_EQ(std::memcmp(&gotEnd, &expectedEnd, sizeof(float)), 0);
            EXPECT_EQ(std::memcmp(gotL.data(), expectedL.data(), sizeof(float) * kSignalBlockSamples), 0);
            EXPECT_EQ(std::memcmp(gotR.data(), expectedR.data(), sizeof(float) * kSignalBlockSamples), 0);
        }
    }
}

enum class Outputs
{
    Layers,        // other layers' samples, zeros of both signs among them
    NegativeZeros, // where every sample's zero sign shows
};

// Adds one block both ways into the same outputs and says whether the outputs and the end
// position are the same bits.
::testing::AssertionResult SameAsOneByOne(const float* left, const float* right, float position, float step,
                                          float gain, std::uint32_t seed, Outputs outputs = Outputs::Layers)
{
    std::vector<float> expectedL = Window(seed, Frames::Plain), expectedR = Window(seed + 1, Frames::Plain);
    expectedL.resize(kSignalBlockSamples);
    expectedR.resize(kSignalBlockSamples);
    expectedL[0] = expectedR[0] = -0.0f;
    expectedL[1] = expectedR[1] = 0.0f;
    if (outputs == Outputs::NegativeZeros)
    {
        std::fill(expectedL.begin(), expectedL.end(), -0.0f);
        std::fill(expectedR.begin(), expectedR.end(), -0.0f);
    }
    std::vector<float> gotL = expectedL, gotR = expectedR;
    const float expectedEnd =
        AddInterpolatedBlockOneByOne(left, right, position, step, gain, expectedL.data(), expectedR.data());
    const float gotEnd = AddInterpolatedBlock(left, right, position, step, gain, gotL.data(), gotR.data());
    if (std::memcmp(&gotEnd, &expectedEnd, sizeof(float)) != 0)
        return ::testing::AssertionFailure() << "end " << gotEnd << " against " << expectedEnd;
    for (int i = 0; i < kSignalBlockSamples; ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        if (std::memcmp(&gotL[k], &expectedL[k], sizeof(float)) != 0 ||
            std::memcmp(&gotR[k], &expectedR[k], sizeof(float)) != 0)
            return ::testing::AssertionFailure() << "sample " << i << ": " << gotL[k] << ", " << gotR[k]
                                                 << " against " << expectedL[k] << ", " << expectedR[k];
    }
    return ::testing::AssertionSuccess();
}

// The unity step copies its frames only when no frame the block reads (0..34) would make the
// interpolation differ from y1: one such frame anywhere in that reach, on either channel, and
// the block must still be the one-by-one form's. Frames past the reach change nothing.
TEST(SampleBlockInterpolation, UnityStepCopiesOnlyWhereEveryFrameReadIsPlain)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        const char* name;
        float value;
    } awkward[] = {
        {"negative zero", -0.0f},
        {"overflowing level", 3e38f},
        {"negative overflowing level", -3e38f},
        {"the limit itself", 0x1p100f},
        {"just under the limit", std::nextafter(0x1p100f, 0.0f)},
        {"infinity", -inf},
        {"not a number", std::numeric_limits<float>::quiet_NaN()},
        {"subnormal", -1e-45f},
    };
    const int places[] = {0, 1, 2, 7, 8, 15, 16, 27, 28, 31, 32, 33, 34, 35, 36};
    std::uint32_t seed = 100;
    for (const bool four : {false, true})
    {
        const FourLaneScope width(four);
        for (const auto& a : awkward)
            for (const int place : places)
                for (const int channel : {0, 1, 2}) // left of a stereo layer, right of one, mono
                {
                    SCOPED_TRACE(std::string(a.name) + " at frame " + std::to_string(place) + ", channel " +
                                 std::to_string(channel) + (four ? ", four lanes" : ", widest lanes"));
                    std::vector<float> left = Window(seed++, Frames::Plain);
                    std::vector<float> right = Window(seed++, Frames::Plain);
                    // No other frame of the reach trips the check.
                    left[4] = right[4] = left[77] = right[77] = 0.5f;
                    (channel == 1 ? right : left)[static_cast<std::size_t>(place)] = a.value;
                    for (const Outputs outputs : {Outputs::Layers, Outputs::NegativeZeros})
                        EXPECT_TRUE(SameAsOneByOne(left.data(), channel == 2 ? nullptr : right.data(), 0.0f, 1.0f,
                                                   0.75f, seed, outputs));
                }
    }
}

// Random starts, steps and gains, several layers' worth, against the one-by-one form at both
// widths: steps of pitches at the rates a sample may have been made at and played back at
// (44.1, 48 and 96 kHz either way), starts on and off the exact grid, gains of both signs,
// subnormal, zero of either sign.
TEST(SampleBlockInterpolation, RandomBlocksGiveTheOneByOneSamplesToTheBit)
{
    const float rates[] = {44100.0f, 48000.0f, 96000.0f};
    std::vector<float> steps = {1.0f, 0.5f, 2.0f, 4.0f, 0.0f, 1.0f + 0x1p-16f, 3.0f};
    for (const float from : rates)
        for (const float to : rates)
            if (from / to <= 4.0f)
                steps.push_back(from / to);
    const float gains[] = {1.0f, 0.3f, -0.7f, -0.0f, 0.0f, 1e-40f, -3e-39f, 7.9f, 1e30f};
    std::mt19937 random(2024);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_int_distribution<int> pick(0, 1 << 16);
    for (const bool four : {false, true})
    {
        const FourLaneScope width(four);
        for (int i = 0; i < 3000; ++i)
        {
            const bool mono = (i & 1) != 0;
            const Frames kind = (i & 2) != 0 ? Frames::Awkward : Frames::Plain;
            float step = steps[static_cast<std::size_t>(i) % steps.size()];
            if (i % 5 == 4)
                step = 4.0f * unit(random);
            float position = 0.0f;
            switch (i % 4)
            {
                case 0: break;
                case 1: position = static_cast<float>(pick(random)) * 0x1p-16f; break; // on the grid, up to 1
                case 2: position = unit(random); break;
                default: position = 1.0f; break;
            }
            const float gain = gains[static_cast<std::size_t>(i / 7) % std::size(gains)];
            SCOPED_TRACE("block " + std::to_string(i) + ": step " + std::to_string(step) + " from " +
                         std::to_string(position) + (mono ? ", mono" : ", stereo") +
                         (four ? ", four lanes" : ", widest lanes"));
            const std::vector<float> left = Window(static_cast<std::uint32_t>(3 * i), kind);
            const std::vector<float> right = Window(static_cast<std::uint32_t>(3 * i + 1), kind);
            ASSERT_TRUE(SameAsOneByOne(left.data(), mono ? nullptr : right.data(), position, step, gain,
                                       static_cast<std::uint32_t>(3 * i + 2)));
        }
    }
}

// Whole semitones take their step from a table; every pitch, whole or not, in range or not,
// gets the step the division gives.
TEST(SampleBlockInterpolation, StepOfEveryPitchIsTheDivisionsToTheBit)
{
    std::vector<float> pitches = {0.0f, -0.0f, 24.0f, -24.0f, 191.0f, -191.0f, 192.0f, -192.0f, 193.0f, -193.0f,
                                  1e-30f, -1e-30f, 1e30f, -1e30f, std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    for (int quarter = -4 * 200; quarter <= 4 * 200; ++quarter)
    {
        const float x = static_cast<float>(quarter) / 4.0f;
        pitches.insert(pitches.end(), {x, std::nextafter(x, 1e9f), std::nextafter(x, -1e9f)});
    }
    std::mt19937 random(7);
    std::uniform_real_distribution<float> anywhere(-30.0f, 30.0f);
    for (int i = 0; i < 4000; ++i)
        pitches.push_back(anywhere(random));
    for (const float x : pitches)
    {
        const float expected = SemitonesToStepByDivision(x);
        const float got = SemitonesToStep(x);
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof(float)), 0) << x << ": " << got << " against " << expected;
    }
}

} // namespace SampleBlockInterpolationTests
} // namespace Morvane::Kelto
