// The MDASubBass, MDARoundPanner, MDADetune and MDALeslie by numbers: what the sub-bass adds
// and how its divider and keyed oscillator behave, the panner's angle and turn rate, the
// detuned voices' pitches and the dry path, the rotary speaker's horn speed and brake.

#include "dsp/ColourAndMotionModules.h"

#include "EffectKindRig.h"

#include "testing/SignalAnalysis.h"

#include <cmath>
#include <string>

namespace Morvane::Kelto {
namespace {

using namespace Testing;
using namespace Morvane::Testing;

// --- sub-bass --------------------------------------------------------------------------

TEST(SubBass, AddsThreeTenthsOfTheLastFilterToBothSides)
{
    for (const std::int16_t type : {std::int16_t{0}, std::int16_t{5000}, std::int16_t{10000}, std::int16_t{16256}})
    {
        EffectKindRig rig(ModuleKind::MDASubBass, 44100.0f);
        rig.Load({{7, type}, {8, 9754}, {9, 2000}, {10, 8128}});
        rig.Init();
        StereoSignal in = Sine(80.0f, 0.6f, 44100.0f, 64 * kEffectBlock);
        for (std::size_t i = 0; i < in.left.size(); ++i)
            in.right[i] = 0.3f * in.left[i] + 0.1f;
        for (std::size_t at = 0; at < in.left.size(); at += kEffectBlock)
        {
            rig.Block(in.left.data() + at, in.right.data() + at);
            const float f4 = rig.As<SubBassInstance>().f[3];
            const std::size_t last = at + kEffectBlock - 1;
            ASSERT_NEAR(rig.left->data[31] - in.left[last], 0.3f * f4, 1e-6f) << type << " " << at;
            ASSERT_NEAR(rig.right->data[31] - in.right[last], 0.3f * f4, 1e-6f) << type << " " << at;
        }
    }
}

TEST(SubBass, DividerAddsTheOctaveBelow)
{
    // A 100 Hz sine above the threshold: the divider (type 1) adds 50 Hz, the plain
    // distortion (type 0) does not.
    for (const float rate : kTestRates)
    {
        double added[2];
        for (const int type : {0, 1})
        {
            EffectKindRig rig(ModuleKind::MDASubBass, rate);
            rig.Load({{7, static_cast<std::int16_t>(type == 1 ? 4877 : 0)}, {8, 9754}, {9, 0}, {10, 8128}});
            rig.Init();
            const StereoSignal in = Sine(100.0f, 0.5f, rate, static_cast<std::size_t>(rate));
            const StereoSignal out = rig.Run(in);
            std::vector<float> wet(out.left.size());
            for (std::size_t i = 0; i < out.left.size(); ++i)
                wet[i] = out.left[i] - in.left[i];
            added[type] = ToneAmplitude(Tail(wet, out.left.size() / 4), 50.0, rate);
        }
        EXPECT_LT(added[0], 1e-3) << rate;
        EXPECT_GT(added[1], 0.02) << rate;
    }
}

TEST(SubBass, KeyedOscillatorRunsOnWhileItsEnvelopeDecays)
{
    EffectKindRig rig(ModuleKind::MDASubBass, 48000.0f);
    rig.Load({{7, 16256}, {8, 9754}, {9, 0}, {10, 4000}});
    rig.Init();
    rig.Run(Sine(60.0f, 0.8f, 48000.0f, 40 * kEffectBlock)); // keyed
    const auto& s = rig.As<SubBassInstance>();
    ASSERT_EQ(s.type, kSubBassKeyOscillator);
    // Let the input filters empty below the threshold, then follow block by block.
    const float silence[kEffectBlock] = {};
    for (int b = 0; b < 400; ++b)
        rig.Block(silence, silence);
    for (int b = 0; b < 20; ++b)
    {
        const float envelope = s.envelope;
        const float phase = s.oscillatorPhase;
        rig.Block(silence, silence);
        ASSERT_GT(envelope, 0.0f);
        EXPECT_NEAR(s.envelope, envelope * std::pow(s.releaseFactor, 32.0f), envelope * 1e-4f) << b;
        EXPECT_NEAR(std::remainder(s.oscillatorPhase - (phase + 32.0f * s.oscillatorStep), 6.283185f), 0.0f, 1e-4f)
            << b;
    }
}

// --- rotating panner -----------------------------------------------------------------------

TEST(RoundPanner, CentreAndHeldAngles)
{
    struct Case
    {
        std::int16_t pan;
        std::int16_t spin;
    };
    // Spin values 0.45, 0.5 and 0.55 stand still.
    const Case cases[] = {{8128, 8128}, {4000, 7316}, {12000, 8940}, {16256, 8128}, {0, 7316}};
    for (const float rate : kTestRates)
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::to_string(c.pan) + " " + std::to_string(c.spin) + " at " + std::to_string(rate));
            EffectKindRig rig(ModuleKind::MDARoundPanner, rate);
            rig.Load({{7, c.pan}, {8, c.spin}});
            rig.Init();
            const StereoSignal in = Sine(300.0f, 0.5f, rate, 400 * kEffectBlock);
            StereoSignal input = in;
            for (float& x : input.right)
                x *= -0.2f;
            const StereoSignal out = rig.Run(input);
            const float angle = (rig.RecordAs<RoundPannerRecord>().pan - 0.5f) * 6.2831853f;
            const float gainLeft = -std::sin(0.5f * angle - 0.7854f);
            const float gainRight = std::sin(0.5f * angle + 0.7854f);
            for (std::size_t i = 0; i < out.left.size(); i += 7)
            {
                const float a = 0.5f * (input.left[i] + input.right[i]);
                ASSERT_NEAR(out.left[i], gainLeft * a, 1e-5f) << i;
                ASSERT_NEAR(out.right[i], gainRight * a, 1e-5f) << i;
            }
            if (c.pan == 8128)
            {
                EXPECT_NEAR(gainLeft, 0.7071f, 1e-4f);
            }
        }
}

TEST(RoundPanner, FullSpinTurnsOnceEveryFourPiOverNineSeconds)
{
    for (const float rate : kTestRates)
    {
        EffectKindRig rig(ModuleKind::MDARoundPanner, rate);
        rig.Load({{7, 8128}, {8, 16256}});
        rig.Init();
        const std::size_t n = static_cast<std::size_t>(6.0f * rate);
        const StereoSignal out = rig.Run(Constant(1.0f, 1.0f, n));
        // The right gain sin(phase / 2 + pi / 4): rising zero crossings one turn apart.
        std::vector<std::size_t> rising;
        for (std::size_t i = 1; i < n; ++i)
            if (out.right[i - 1] < 0.0f && out.right[i] >= 0.0f)
                rising.push_back(i);
        ASSERT_GE(rising.size(), 3u) << rate;
        const double period = static_cast<double>(rising.back() - rising.front()) / (rising.size() - 1) / rate;
        EXPECT_NEAR(period, 4.0 * 3.14159265358979 / 9.0, 0.01 * 4.0 * 3.14159265358979 / 9.0) << rate;
    }
}

// --- detune ----------------------------------------------------------------------------

TEST(Detune, ThreeSemitonesDownLeftAndUpRight)
{
    for (const float rate : kTestRates)
    {
        EffectKindRig rig(ModuleKind::MDADetune, rate);
        // The longest window (4096 samples): the fewest crossfades between the taps.
        rig.Load({{3, 16256}, {4, 16256}, {5, 16256}, {6, 16256}});
        rig.Init();
        const std::size_t n = static_cast<std::size_t>(1.0f * rate);
        const StereoSignal out = rig.Run(Sine(1000.0f, 0.25f, rate, n));
        const std::size_t from = n / 3;
        EXPECT_NEAR(PeakFrequency(out.left, rate, 600.0, 1500.0, 2.0, from), 840.9, 8.4) << rate;
        EXPECT_NEAR(PeakFrequency(out.right, rate, 600.0, 1500.0, 2.0, from), 1189.2, 11.9) << rate;
    }
}

TEST(Detune, MixZeroIsTheDryInputTimesTheLevel)
{
    EffectKindRig rig(ModuleKind::MDADetune, 48000.0f);
    rig.Load({{3, 16256}, {4, 0}, {5, 6000}, {6, 16256}});
    rig.Init();
    const StereoSignal in = Sine(700.0f, 0.7f, 48000.0f, 40 * kEffectBlock);
    const StereoSignal out = rig.Run(in);
    const float level = rig.RecordAs<DetuneRecord>().level;
    for (std::size_t i = 0; i < out.left.size(); ++i)
        ASSERT_EQ(out.left[i], level * in.left[i]) << i;
}

TEST(Detune, WindowIsRebuiltOnlyWhenItsLengthChanges)
{
    EffectKindRig rig(ModuleKind::MDADetune, 44100.0f);
    rig.Load({{3, 8128}, {4, 8128}, {5, 16256}, {6, 8128}});
    rig.Init();
    const StereoSignal in = Sine(500.0f, 0.5f, 44100.0f, 4 * kEffectBlock);
    rig.Run(in);
    auto& d = rig.As<DetuneInstance>();
    ASSERT_EQ(d.windowLength, 1024);
    d.window[5] = 123.0f;
    rig.Set(6, 8200); // another word, the same length
    rig.Run(in);
    EXPECT_EQ(d.window[5], 123.0f);
    rig.Set(6, 0);
    rig.Run(in);
    EXPECT_EQ(d.windowLength, 256);
    EXPECT_NEAR(d.window[5], 0.5 - 0.5 * std::cos(2.0 * 3.14159265358979 * 5.0 / 256.0), 1e-6);
    EXPECT_NEAR(d.windowMs, 1000.0f * 256.0f / 44100.0f, 1e-4f);
    // A window value that no word gives still selects a length within the buffer.
    for (const float value : {-3.0f, -0.01f, 1.5f, 100.0f})
    {
        const std::int32_t length = DetuneModule::WindowLength(value);
        EXPECT_GE(length, kDetuneMinWindow) << value;
        EXPECT_LE(length, kDetuneMaxWindow) << value;
    }
}

// Eight samples at a time give the samples of one at a time to the bit: each window length,
// the pitch unchanged (the taps keep their distance from the write), a little and the most
// up, the mix from dry to wet. 160 blocks take the taps of the shorter windows round the
// write point several times, through groups where a tap reads what a later sample of the
// group writes.
TEST(Detune, EightLanesGiveTheSamplesOfOneAtATime)
{
    struct Case
    {
        std::int16_t up, mix, level, window;
    };
    const Case cases[] = {{16383, 8128, 16256, 0},   {0, 16383, 12000, 0},     {3000, 5000, 16383, 5000},
                          {16383, 16383, 9000, 8128}, {9000, 12000, 16256, 11000}, {16383, 8128, 16256, 16383},
                          {700, 0, 8000, 2000}};
    const StereoSignal in = MovingNoise(160, 11);
    for (const float rate : kTestRates)
        for (const Case& c : cases)
            EXPECT_EQ(FirstDifferenceFromReference(ModuleKind::MDADetune, rate,
                                                   {{3, c.up}, {4, c.mix}, {5, c.level}, {6, c.window}}, in,
                                                   DetuneModule::ProcessEffectReference),
                      -1)
                << "up " << c.up << " mix " << c.mix << " window " << c.window << " at " << rate;
}

// --- rotary speaker --------------------------------------------------------------------

// Rotary speaker words: only the horn's amplitude modulation (no throb, no depth, no bass
// spread), in `mode` at speed `speed`.
void LoadHornOnly(EffectKindRig& rig, std::int16_t mode, std::int16_t speed)
{
    rig.Load({{3, mode}, {4, speed}, {5, 0}, {6, 0}, {7, 16256}, {8, 0}, {9, 0}, {10, 8128}, {11, 8128}});
    rig.Init();
}

TEST(Leslie, HornTurnsAtTwelvePointEightTimesTheSpeed)
{
    // L - R carries the horn's sin(phase) times the treble: sidebands at the tone +- the
    // horn's rotation frequency.
    const double tone = 3000.0;
    for (const float rate : kTestRates)
        for (const std::int16_t speed : {std::int16_t{8128}, std::int16_t{16256}})
        {
            SCOPED_TRACE(std::to_string(speed) + " at " + std::to_string(rate));
            EffectKindRig rig(ModuleKind::MDALeslie, rate);
            LoadHornOnly(rig, 0, speed);
            const float v = static_cast<float>(speed) / 16256.0f;
            // Let the horn reach its speed (its momentum acts once per block).
            const std::size_t settle = static_cast<std::size_t>(12.0f * rate);
            const std::size_t n = settle + static_cast<std::size_t>(4.0f * rate);
            const StereoSignal out = rig.Run(Sine(static_cast<float>(tone), 0.25f, rate, n));
            std::vector<float> side(n - settle);
            for (std::size_t i = settle; i < n; ++i)
                side[i - settle] = out.left[i] - out.right[i];
            const double upper = PeakFrequency(side, rate, tone + 3.0, tone + 30.0, 0.25);
            EXPECT_NEAR(upper - tone, 12.8 * v, 0.02 * 12.8 * v);
        }
}

TEST(Leslie, StopBrakesBothRotorsAndASteadyToneStaysSteady)
{
    const float rate = 44100.0f;
    EffectKindRig rig(ModuleKind::MDALeslie, rate);
    rig.Load({{3, 0}, {4, 16256}, {5, 16256}, {6, 16256}, {7, 16256}, {8, 16256}, {9, 16256}, {10, 8128}, {11, 8128}});
    rig.Init();
    const StereoSignal tone = Sine(1000.0f, 0.25f, rate, static_cast<std::size_t>(4.0f * rate));
    rig.Run(tone);
    auto& l = rig.As<LeslieInstance>();
    ASSERT_GT(l.highSpeed, 1e-4f);
    ASSERT_GT(l.lowSpeed, 1e-4f);
    rig.Set(3, 2);
    for (int round = 0; round < 6; ++round)
        rig.Run(tone);
    EXPECT_LT(l.highSpeed, 1e-7f);
    EXPECT_LT(l.lowSpeed, 1e-7f);
    // Braked: every stretch of a steady tone carries the same energy (after the first, where
    // the tone starts again).
    const StereoSignal out = rig.Run(tone);
    double low = 1e30;
    double high = 0.0;
    for (std::size_t at = 1323; at + 1323 <= out.left.size(); at += 1323) // 30 periods of the tone
    {
        const double r = Rms(std::vector<float>(out.left.begin() + static_cast<std::ptrdiff_t>(at),
                                                out.left.begin() + static_cast<std::ptrdiff_t>(at + 1323)));
        low = std::min(low, r);
        high = std::max(high, r);
    }
    EXPECT_GT(low, 0.01);
    EXPECT_LT((high - low) / low, 1e-3);
}

} // namespace
} // namespace Morvane::Kelto
