// The equalisers: transparency, the gains the knobs give (twice the dB shown), the band
// types, and the glide of a moved frequency.

#include "dsp/EqualiserModules.h"

#include "EffectRig.h"

#include "testing/SignalAnalysis.h"

#include <cmath>
#include <numbers>

namespace Morvane::Kelto {
namespace {

using namespace Testing;
using namespace Morvane::Testing;

// A ParamEQ with every band centred (x = 0.5 gains, 632 Hz, 1.67 octaves), the bands
// switched on as given.
void LoadParamEq(EffectRig& rig, std::initializer_list<int> on)
{
    // 8128 is half of the knobs' top word, 16256, so x = 0.5. Words 19 to 22 are the band
    // switches, cleared first so that only the bands listed in `on` run: 0 is the low shelf, 1 and
    // 2 the peaks, 3 the high shelf.
    std::vector<std::int16_t> w(23, 8128);
    for (int p = 19; p <= 22; ++p)
        w[static_cast<std::size_t>(p)] = 0;
    for (const int band : on)
        w[static_cast<std::size_t>(19 + band)] = 1;
    rig.Load(w);
}

// Gain in dB of a steady sine at hz through the rig (the last half second).
double GainAt(EffectRig& rig, double hz, float rate)
{
    // Rounds the second down to whole blocks of 32: at 44100 Hz, 1378 x 32 = 44096 samples,
    // measured from sample 22048 on.
    const auto n = static_cast<std::size_t>(rate) / 32 * 32;
    const std::vector<float> tone = Sine(hz, rate, n, 0.1);
    const StereoSignal out = rig.Run(tone, tone);
    // Input and output are measured over the same stretch, so the tone's own level of 0.1 drops
    // out of the ratio.
    return Decibels(ToneAmplitude(out.left, hz, rate, n / 2) / ToneAmplitude(tone, hz, rate, n / 2));
}

TEST(ParamEQ, AllBandsOffPassesTheInputBitForBit)
{
    SoloEffect s(ModuleKind::ParamEQ);
    LoadParamEq(s.rig, {});
    s.rig.Init();
    // Different seeds for the two sides, so that swapped or mixed channels would fail the
    // comparison.
    const std::vector<float> left = Noise(32 * 20, 1u, 2.0f);
    const std::vector<float> right = Noise(32 * 20, 2u, 2.0f);
    const StereoSignal out = s.rig.Run(left, right);
    // Exact equality: with every band off not even the dither may reach the output.
    EXPECT_EQ(out.left, left);
    EXPECT_EQ(out.right, right);
}

TEST(ParamEQ, ACentredPeakIsTransparentButForTheDither)
{
    SoloEffect s(ModuleKind::ParamEQ);
    LoadParamEq(s.rig, {1, 2});
    s.rig.Init();
    s.rig.Silence(200); // the gain glides from 0.1 to 1
    const std::vector<float> input = Noise(32 * 50, 3u);
    // A centred band's gain counts twice in dB, so a rest at 1.00032 gives 40 log10(1.00032) =
    // 0.0056 dB.
    const StereoSignal out = s.rig.Run(input, input);
    // The gain stops gliding within 0.00032 of 1: a peak of at most +0.006 dB.
    for (std::size_t n = 0; n < input.size(); ++n)
        ASSERT_NEAR(out.left[n], input[n], 5e-4f) << n;
}

TEST(ParamEQ, AFullPeakBoostsTwentyDecibelsWhereTheKnobShowsTen)
{
    for (const float rate : kTestRates)
    {
        SCOPED_TRACE(rate);
        SoloEffect s(ModuleKind::ParamEQ, rate);
        LoadParamEq(s.rig, {1});
        const SetterResult shown = s.rig.Set(12, 16256);
        EXPECT_NEAR(shown.display, 10.0f, 1e-4f);
        // The record holds the shown gain as a plain factor, 10^(10/20) = 3.1623. The response at
        // the peak is its square, 10, which is the 20 dB measured below.
        EXPECT_NEAR(s.rig.Record<ParamEQRecord>().peak1Gain, 3.1623f, 1e-4f);
        // Written straight into the record so that the peak's top lies on the measured tone; the
        // loaded centre is 632 Hz.
        s.rig.Record<ParamEQRecord>().peak1Hz = 1000.0f;
        s.rig.Init();
        s.rig.Silence(300);
        EXPECT_NEAR(GainAt(s.rig, 1000.0, rate), 20.0, 0.2);
    }
}

TEST(ParamEQ, ShelvesBoostTwiceTheirShownGainOnTheirSide)
{
    SoloEffect s(ModuleKind::ParamEQ);
    LoadParamEq(s.rig, {0, 3});
    s.rig.Set(10, 16256); // low shelf +10 shown
    s.rig.Set(18, 0);     // high shelf -20 shown
    s.rig.Record<ParamEQRecord>().lowShelfHz = 200.0f;
    s.rig.Record<ParamEQRecord>().highShelfHz = 5000.0f;
    s.rig.Init();
    s.rig.Silence(300);
    EXPECT_NEAR(GainAt(s.rig, 30.0, 44100.0f), 20.0, 0.5);
    // Twice the -20 dB shown, measured well above the shelf's 5 kHz yet below half the sample
    // rate, 22050 Hz.
    EXPECT_NEAR(GainAt(s.rig, 18000.0, 44100.0f), -40.0, 1.0);
    // 1 kHz is the geometric middle of 200 Hz and 5 kHz, where both shelves' skirts are weak; the
    // wider tolerance leaves room for what remains of them.
    EXPECT_NEAR(GainAt(s.rig, 1000.0, 44100.0f), 0.0, 1.5);
}

// A band of the given type alone on a steady sine.
double BandGainAt(std::int32_t type, double hz)
{
    EqBand band{};
    band.Init(1.0f / 44100.0f);
    band.SetType(type);
    band.SetFrequency(1000.0f);
    band.SetBandwidth(1.0f);
    band.SetGain(1.0f);
    const std::vector<float> tone = Sine(hz, 44100.0, 44100);
    std::vector<float> left = tone;
    std::vector<float> right = tone;
    // Filters in place, whole blocks only. 44100 = 1378 x 32 + 4, so the last four samples stay as
    // they were: four of the 22050 measured, too few to matter against the -30 dB limit.
    for (std::size_t at = 0; at + 32 <= left.size(); at += 32)
        band.Process(left.data() + at, right.data() + at, 32);
    return Decibels(ToneAmplitude(left, hz, 44100.0, 22050) / ToneAmplitude(tone, hz, 44100.0, 22050));
}

TEST(EqBand, TypesGiveTheirResponsesAndUnknownTypesAreLowPasses)
{
    struct Case
    {
        const char* name;
        std::int32_t type;
        double passHz;
        double stopHz;
    };
    const Case cases[] = {
        {"low-pass", kEqLowPass, 100.0, 10000.0},
        {"type 3", 3, 100.0, 10000.0},
        {"type 7", 7, 100.0, 10000.0},
        {"high-pass", kEqHighPass, 10000.0, 100.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(BandGainAt(c.type, c.passHz), 0.0, 0.5);
        // The stop tone lies a decade from the 1 kHz cutoff, where a first-order slope would give
        // only about 20 dB.
        EXPECT_LT(BandGainAt(c.type, c.stopHz), -30.0);
    }
    // The band-pass peaks at 0 dB.
    EXPECT_NEAR(BandGainAt(kEqBandPass, 1000.0), 0.0, 0.1);
    EXPECT_LT(BandGainAt(kEqBandPass, 100.0), -12.0);
}

TEST(EqBand, AMovedFrequencyGlidesATenthOfTheWayPerBlockUntilWithinAHundredthOfAHertz)
{
    EqBand band{};
    band.Init(1.0f / 44100.0f);
    band.SetFrequency(100.0f);
    float left[32] = {};
    float right[32] = {};
    // Each block leaves nine tenths of the distance, so after 300 blocks nothing measurable is
    // left and the second glide starts from 100 Hz.
    for (int b = 0; b < 300; ++b)
        band.Process(left, right, 32);
    ASSERT_NEAR(band.frequency, 100.0f, 0.01f);

    band.SetFrequency(10000.0f);
    int moving = 0;
    bool settled = false;
    // From 100 Hz the first block lands on 100 + 9900 x 0.1 = 1090 Hz. The distance 9900 x 0.9^n
    // falls under 0.01 Hz after about 131 blocks, which is why 400 are enough and more than 100
    // must count as moving.
    for (int b = 0; b < 400; ++b)
    {
        const float before = band.frequency;
        // Taken before the block, as Process may remake it.
        const float w0 = band.w0;
        band.Process(left, right, 32);
        // Holds in every block, the settled ones too: the frequency keeps gliding after the
        // coefficients have stopped following it. The comparison is exact, so the band must do
        // this same float arithmetic.
        ASSERT_EQ(band.frequency, before + (10000.0f - before) * 0.1f) << b;
        if (std::fabs(band.frequency - 10000.0f) >= 0.01f)
        {
            // The coefficients follow the frequency while it moves.
            ASSERT_FALSE(settled);
            ASSERT_EQ(band.w0, 2.0f * std::numbers::pi_v<float> * band.frequency * band.samplePeriod) << b;
            ++moving;
        }
        else
        {
            // Within 0.01 Hz they stay as they were last made.
            if (settled)
            {
                // The block that first comes within 0.01 Hz is not compared, which leaves open
                // whether it still remakes the coefficients.
                ASSERT_EQ(band.w0, w0) << b;
            }
            settled = true;
        }
    }
    EXPECT_TRUE(settled);
    EXPECT_GT(moving, 100);
}

// --- ParamEq10 ---------------------------------------------------------------------------------

// Ten bands at x = 0.5 (g = 1), parameters 5 to 14.
std::vector<std::int16_t> TenBands()
{
    return std::vector<std::int16_t>(15, 8128);
}

TEST(ParamEq10, BandFiveAtTheTopBoostsTwelveDecibelsAtOneKilohertz)
{
    for (const float rate : kTestRates)
    {
        SCOPED_TRACE(rate);
        SoloEffect s(ModuleKind::ParamEq10, rate);
        std::vector<std::int16_t> w = TenBands();
        // The gain counts twice here as well: g = 2 is 6.02 dB, and its square, 4, gives the 12.04
        // dB expected at the band's centre.
        w[11] = 16256; // band 5 (1 kHz): g = 2
        s.rig.Load(w);
        s.rig.Init();
        s.rig.Silence(300);
        EXPECT_NEAR(GainAt(s.rig, 1000.0, rate), 12.0, 0.2);
    }
}

TEST(ParamEq10, CentredBandsAreTransparentAndAZeroGainStopsAtTheFloor)
{
    SoloEffect s(ModuleKind::ParamEq10);
    std::vector<std::int16_t> w = TenBands();
    s.rig.Load(w);
    s.rig.Init();
    s.rig.Silence(300);
    const std::vector<float> input = Noise(32 * 50, 4u);
    const StereoSignal out = s.rig.Run(input, input);
    for (std::size_t n = 0; n < input.size(); ++n)
        ASSERT_NEAR(out.left[n], input[n], 2e-3f) << n;

    // Turned down after Init, on a running equaliser whose bands have settled at g = 1.
    s.rig.Set(11, 0);
    EXPECT_EQ(s.rig.Record<ParamEq10Record>().gains[5], 0.0f);
    // The tone sits on the cut band's centre, so the signal passes through the band while its gain
    // falls.
    const StereoSignal cut = s.rig.Run(Sine(1000.0, 44100.0, 32 * 400), Sine(1000.0, 44100.0, 32 * 400));
    // The record keeps the plain 0 and the floor applies to the running band's target alone, so
    // the two are checked apart.
    EXPECT_EQ(s.rig.State<ParamEq10Instance>().bands[5].targetGain, kEqLowestGain);
    EXPECT_TRUE(AllFinite(cut.left));
}

} // namespace
} // namespace Morvane::Kelto
