// The sample voices' block interpolation side by side against its one-by-one form: the same
// samples to the bit at both lane widths, over steps, start positions, mono and stereo layers;
// and the step of a pitch against its division.

#include "dsp/SamplePlayers.h"

#include "engine/filters/VectorMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace Morvane::Kelto {
namespace {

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

} // namespace
} // namespace Morvane::Kelto
