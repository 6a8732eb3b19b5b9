// The plate reverb: width and levels, the one-second pre-delay, a tail that falls alike at
// every rate, and a closed tone stage that lets the lines die away.

#include "dsp/PlateReverbModule.h"

#include "EffectRig.h"

#include "testing/SignalAnalysis.h"

#include <cmath>
#include <memory>

namespace Morvane::Kelto {
namespace PlateReverbTests {

using namespace Testing;
using namespace Morvane::Testing;
// The mono test sine, which the effect rig's stereo Sine would otherwise hide.
using Morvane::Testing::Sine;

struct PlateSettings
{
    std::int16_t decay = 9000;    // parameter 7
    std::int16_t preDelay = 2000; // 8
    std::int16_t damping = 4000;  // 9
    std::int16_t highPass = 2000; // 10
    std::int16_t lowPass = 12000; // 11
    std::int16_t width = 8128;    // 12
    std::int16_t wet = 16256;     // 13
    std::int16_t dry = 0;         // 14
};

// A plate with its generator seeded, so that two of them render alike.
std::unique_ptr<SoloEffect> MakePlate(const PlateSettings& p, float rate = 44100.0f, std::uint32_t seed = 1234u)
{
    auto s = std::make_unique<SoloEffect>(ModuleKind::PlateReverb, rate);
    std::vector<std::int16_t> w(15, 0);
    w[7] = p.decay;
    w[8] = p.preDelay;
    w[9] = p.damping;
    w[10] = p.highPass;
    w[11] = p.lowPass;
    w[12] = p.width;
    w[13] = p.wet;
    w[14] = p.dry;
    s->rig.Load(w);
    s->rig.Init();
    PlateReverbModule::Seed(s->rig.instance, seed);
    return s;
}

double RmsBetween(const std::vector<float>& x, std::size_t first, std::size_t last)
{
    return Rms(std::vector<float>(x.begin() + static_cast<std::ptrdiff_t>(first), x.begin() + static_cast<std::ptrdiff_t>(last)));
}

TEST(PlateReverb, WidthPansTheTwoChainsAndTheLevelsScaleAsSquares)
{
    const std::vector<float> left = Noise(32 * 700, 11u);
    const std::vector<float> right = Noise(32 * 700, 12u);
    auto render = [&](std::int16_t width, std::int16_t wet, std::int16_t dry) {
        PlateSettings p;
        p.width = width;
        p.wet = wet;
        p.dry = dry;
        return MakePlate(p)->rig.Run(left, right);
    };
    const StereoSignal narrow = render(0, 16256, 0);
    const StereoSignal half = render(8128, 16256, 0);
    const StereoSignal wide = render(16256, 16256, 0);
    const StereoSignal quieter = render(16256, 8128, 0);
    ASSERT_GT(Rms(wide.left), 1e-3);
    for (std::size_t n = 0; n < left.size(); ++n)
    {
        // Width 0: both sides the mean of the chains; width 1: left Y_A, right Y_B.
        ASSERT_EQ(narrow.left[n], narrow.right[n]) << n;
        const float tolerance = 1e-5f + 1e-5f * std::fabs(wide.left[n]) + 1e-5f * std::fabs(wide.right[n]);
        ASSERT_NEAR(wide.left[n] + wide.right[n], 2.0f * narrow.left[n], tolerance) << n;
        ASSERT_NEAR(half.left[n], 0.75f * wide.left[n] + 0.25f * wide.right[n], tolerance) << n;
        ASSERT_NEAR(half.right[n], 0.25f * wide.left[n] + 0.75f * wide.right[n], tolerance) << n;
        // Wet 0.5: a quarter (x^2).
        ASSERT_NEAR(quieter.left[n], 0.25f * wide.left[n], tolerance) << n;
    }

    // Dry alone: 1.5 g^2 of the input.
    const StereoSignal dry = render(8128, 0, 16256);
    for (std::size_t n = 0; n < left.size(); ++n)
        ASSERT_EQ(dry.left[n], 1.5f * left[n]) << n;
}

TEST(PlateReverb, PreDelayReadsFromOneStepBackToTheWholeSecond)
{
    auto line = std::make_unique<PlatePreDelay>();
    for (const float rate : {44100.0f, 96000.0f, 192000.0f})
    {
        SCOPED_TRACE(rate);
        EXPECT_EQ(PlatePreDelay::DelayFor(0.0f, rate), 1.0f);
        // Words above 16256 would pass the one-second line: kept to its last sample.
        EXPECT_EQ(PlatePreDelay::DelayFor(16383.0f / 16256.0f, rate), rate - 1.0f);
        EXPECT_EQ(PlatePreDelay::DelayFor(-1.0f, rate), 1.0f);
        EXPECT_EQ(PlatePreDelay::DelayFor(std::nanf(""), rate), 1.0f);

        line->length = static_cast<std::int32_t>(rate);
        line->write = 0;
        std::fill(line->samples, line->samples + line->length, 0.0f);
        EXPECT_EQ(line->Step(7.0f, 1.0f), 0.0f);
        EXPECT_EQ(line->Step(8.0f, 1.0f), 7.0f); // the sample stored one step before
        for (std::int32_t i = 2; i < line->length; ++i)
            line->Step(static_cast<float>(i), 1.0f);
        // The whole ring written: fs - 1 back is the second sample of the second.
        EXPECT_EQ(line->Step(-1.0f, rate - 1.0f), 8.0f);
    }
}

TEST(PlateReverb, WithoutDampingTheTailFallsAlikeAt44And96Kilohertz)
{
    double falls[2] = {};
    const float rates[2] = {44100.0f, 96000.0f};
    for (int k = 0; k < 2; ++k)
    {
        const float rate = rates[k];
        PlateSettings p;
        p.decay = 4877; // 0.3
        p.preDelay = 0;
        p.damping = 0;
        p.highPass = 0;
        p.lowPass = 16256;
        auto s = MakePlate(p, rate);
        const auto n = static_cast<std::size_t>(0.6f * rate) / 32 * 32;
        std::vector<float> burst = Sine(200.0, rate, n);
        std::fill(burst.begin() + static_cast<std::ptrdiff_t>(0.05f * rate), burst.end(), 0.0f);
        const StereoSignal out = s->rig.Run(burst, burst);
        auto at = [&](double seconds) { return static_cast<std::size_t>(seconds * rate); };
        const double early = RmsBetween(out.left, at(0.10), at(0.15));
        const double late = RmsBetween(out.left, at(0.50), at(0.55));
        ASSERT_GT(late, 0.0);
        falls[k] = Decibels(early / late);
    }
    EXPECT_GT(falls[0], 10.0);
    EXPECT_NEAR(falls[0], falls[1], 3.0);
}

TEST(PlateReverb, AClosedToneStageLetsTheLinesDieAwayWhileTheInputPlays)
{
    PlateSettings p;
    p.lowPass = 8128;
    auto s = MakePlate(p);
    const StereoSignal before = s->rig.Run(Noise(32 * 700, 5u), Noise(32 * 700, 6u));
    const double playing = Rms(before.left, before.left.size() / 2);
    ASSERT_GT(playing, 1e-3);
    s->rig.Set(11, 0); // e = 0: the low-pass holds, the high-pass after it falls to 0
    const StereoSignal after = s->rig.Run(Noise(32 * 4200, 7u), Noise(32 * 4200, 8u));
    EXPECT_LT(Rms(after.left, after.left.size() - 32 * 400), playing * 1e-3);
    EXPECT_TRUE(AllFinite(after.left));
}

TEST(PlateReverb, TheSameSeedRendersAlikeAndAnotherDoesNot)
{
    const std::vector<float> input = Noise(32 * 300, 9u);
    const StereoSignal a = MakePlate(PlateSettings{}, 44100.0f, 77u)->rig.Run(input, input);
    const StereoSignal b = MakePlate(PlateSettings{}, 44100.0f, 77u)->rig.Run(input, input);
    const StereoSignal c = MakePlate(PlateSettings{}, 44100.0f, 78u)->rig.Run(input, input);
    EXPECT_EQ(a.left, b.left);
    EXPECT_NE(a.left, c.left);
}

} // namespace PlateReverbTests
} // namespace Morvane::Kelto
