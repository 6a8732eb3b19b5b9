#include "engine/filters/LadderFilter.h"
#include "engine/filters/VectorMath.h"

#include "DspKernelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

using namespace Morvane::Kelto;
using namespace Morvane::Kelto::Testing;

namespace {

// The small-signal response of one ladder channel at hz: four stages
// g (0.7692308 + 0.23076923 z^-1) / (1 - (1 - g) z^-1) behind a saturator of slope sat,
// with 0.9 r k of the previous fourth stage fed back, mixed by the type's weights.
double LadderModelGain(int type, double cutoffHz, double resonance, double sat, double hz)
{
    const double fc = cutoffHz;
    const double w = 2.0 * std::numbers::pi * fc / kTestRate;
    const double g = 0.9892 * w - 0.4342 * w * w + 0.1381 * w * w * w - 0.0202 * w * w * w * w;
    const double rk = std::clamp(resonance, 0.001, 2.5) * (1.8 - 0.00005625 * fc);
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / kTestRate);
    const std::complex<double> h = g * (0.7692308 + 0.23076923 * z1) / (1.0 - (1.0 - g) * z1);
    const std::complex<double> s = sat / (1.0 + sat * 0.9 * rk * z1 * std::pow(h, 4));
    const float* c = kLadderTypeMix[type];
    const std::complex<double> mix = double(c[0]) + double(c[1]) * h + double(c[2]) * h * h +
                                     double(c[3]) * std::pow(h, 3) + double(c[4]) * std::pow(h, 4);
    return std::abs(s * mix);
}

// Slope of the stereo ladder's saturation table near zero: tanh(0.1) per 0.1.
const double kTableSlope = 10.0 * static_cast<float>(std::tanh(0.1));

StereoLadderSettings StereoSettings(float cutoff, float resonance, int type, int bypass = 0)
{
    return {cutoff, resonance, type, bypass, kTestPeriod, &ExactSemitoneRatio};
}

struct StereoRun
{
    StereoLadderState state;
    StereoLadderSettings settings;
    float cutoffModulation = 0.0f;
    float resonanceModulation = 0.0f;
    float level = 1.0f;

    explicit StereoRun(const StereoLadderSettings& s) : settings(s)
    {
        InitStereoLadderState(state, s.cutoffHz, s.resonance, false);
    }

    void Block(const float* left, const float* right, float* outLeft, float* outRight)
    {
        const StereoLadderInputs inputs{left, right, cutoffModulation, resonanceModulation, level};
        RenderStereoLadder(state, settings, inputs, outLeft, outRight);
    }

    // The same input on both channels; the left output.
    void Both(const float* in, float* out)
    {
        float right[kBlock];
        Block(in, in, out, right);
    }
};

std::vector<float> Constant(float value) { return std::vector<float>(kBlock, value); }

} // namespace

// Each filter type, at several frequencies, matches the linear analysis of the structure:
// halved input, table slope, four averaged one-pole stages tuned by the polynomial, the
// feedback and the type's output weights.
TEST(StereoLadder, SmallSignalResponseMatchesTheStageModel)
{
    struct Case
    {
        int type;
        float cutoff;
        float resonance;
        float level;
        double hz;
    };
    const Case cases[] = {
        {1, 1000.0f, 0.0f, 1.0f, 93.75},  {1, 1000.0f, 0.0f, 1.0f, 1500.0}, {1, 1000.0f, 0.0f, 1.0f, 6000.0},
        {1, 1000.0f, 1.0f, 1.0f, 750.0},  {1, 1000.0f, 1.0f, 0.5f, 750.0},  {0, 2000.0f, 0.0f, 1.0f, 3000.0},
        {2, 1500.0f, 0.5f, 1.0f, 1500.0}, {3, 3000.0f, 0.0f, 1.0f, 3000.0}, {4, 1000.0f, 0.0f, 1.0f, 375.0},
        {5, 1000.0f, 0.0f, 1.0f, 187.5},  {5, 1000.0f, 0.0f, 1.0f, 6000.0}, {6, 2000.0f, 0.0f, 1.0f, 750.0},
        {7, 2000.0f, 0.0f, 1.0f, 12000.0}, {0, 12000.0f, 0.0f, 1.0f, 12000.0}, {1, 9000.0f, 1.5f, 1.0f, 6000.0},
    };
    for (const Case& c : cases)
    {
        StereoRun run(StereoSettings(c.cutoff, c.resonance, c.type));
        run.level = c.level;
        const double measured = MeasureGain([&](const float* in, float* out) { run.Both(in, out); }, c.hz, 0.02);
        const double expected = 0.5 * c.level * LadderModelGain(c.type, c.cutoff, c.resonance, kTableSlope, c.hz);
        EXPECT_NEAR(measured, expected, expected * 0.002 + 1e-7)
            << "type " << c.type << " cutoff " << c.cutoff << " resonance " << c.resonance << " at " << c.hz;
    }
}

// After a reset the coefficient ramps up from 0, so the first sample is the type's weight
// of the saturated input alone: tanh(0.1) for an input of 0.2 (halved, then 10 x 0.1 is
// exactly the table's second entry).
TEST(StereoLadder, FirstSampleAfterResetIsTheSaturatedInputWeight)
{
    const float saturated = static_cast<float>(std::tanh(0.1));
    const float expected[kLadderTypeCount] = {0.0f, 0.0f, 0.0f, 0.0f, saturated, saturated, saturated, 0.0f};
    const auto in = Constant(0.2f);
    for (int type = 0; type < kLadderTypeCount; ++type)
    {
        StereoRun run(StereoSettings(1000.0f, 0.3f, type));
        float left[kBlock];
        float right[kBlock];
        run.Block(in.data(), in.data(), left, right);
        EXPECT_EQ(left[0], expected[type]) << "type " << type;
        EXPECT_EQ(right[0], expected[type]) << "type " << type;
        EXPECT_NE(left[kBlock - 1], left[0]) << "type " << type; // the coefficient has ramped up
    }
}

TEST(StereoLadder, CutoffIsClampedToFiveHzAndThirteenKHz)
{
    const auto render = [](float cutoff, int blocks) {
        StereoRun run(StereoSettings(cutoff, 0.5f, 1));
        std::vector<float> out;
        float block[kBlock];
        for (int b = 0; b < blocks; ++b)
        {
            float in[kBlock];
            for (int i = 0; i < kBlock; ++i)
                in[i] = std::sin(0.7f * static_cast<float>(b * kBlock + i)) * 0.3f;
            run.Both(in, block);
            out.insert(out.end(), block, block + kBlock);
        }
        return out;
    };
    EXPECT_EQ(render(20000.0f, 8), render(13000.0f, 8));
    EXPECT_NE(render(12000.0f, 8), render(13000.0f, 8));
    EXPECT_EQ(render(1.0f, 8), render(4.0f, 8));
    // 5 Hz itself sits just above the floor (the drift adds a few hundredths of a hertz).
    const auto floor = render(1.0f, 8);
    const auto five = render(5.0f, 8);
    for (std::size_t i = 0; i < floor.size(); ++i)
        ASSERT_NEAR(floor[i], five[i], 1e-4f * std::fabs(five[i]) + 1e-12f) << i;
    EXPECT_NE(render(1.0f, 8), render(6.0f, 8));
}

// 192 semitones per unit of modulation: 1/16 is one octave, so 1000 Hz with 1/16 renders
// exactly as 2000 Hz without (the first block starts at the modulation's target).
TEST(StereoLadder, CutoffModulationIsOneOctavePerSixteenth)
{
    StereoRun modulated(StereoSettings(1000.0f, 0.8f, 1));
    modulated.cutoffModulation = 1.0f / 16.0f;
    StereoRun plain(StereoSettings(2000.0f, 0.8f, 1));
    for (int b = 0; b < 20; ++b)
    {
        float in[kBlock];
        for (int i = 0; i < kBlock; ++i)
            in[i] = std::sin(0.3f * static_cast<float>(b * kBlock + i));
        float a[kBlock];
        float c[kBlock];
        modulated.Both(in, a);
        plain.Both(in, c);
        ASSERT_EQ(0, std::memcmp(a, c, sizeof(a))) << "block " << b;
    }
}

// The resonance stays within 0.001 .. 2.5 in both channel configurations, also while the
// modulation drives its target beyond that range.
TEST(StereoLadder, ResonanceStaysWithinItsRange)
{
    struct Case
    {
        float modulation;
        bool stereo;
        float expected;
    };
    const Case cases[] = {{2.0f, true, 2.5f}, {2.0f, false, 2.5f}, {-1.0f, true, 0.001f}, {-1.0f, false, 0.001f}};
    const auto in = Constant(0.1f);
    for (const Case& c : cases)
    {
        StereoRun run(StereoSettings(800.0f, 1.0f, 1));
        run.resonanceModulation = c.modulation;
        float left[kBlock];
        float right[kBlock];
        for (int b = 0; b < 3; ++b)
        {
            run.Block(in.data(), in.data(), left, c.stereo ? right : nullptr);
            EXPECT_EQ(run.state.resonance, c.expected) << "modulation " << c.modulation << " stereo " << c.stereo;
        }
    }
}

// Bypass fades the filtered path out by 5 % per sample toward the halved input; with two
// channels the on amount reaches exactly 0 and the output is exactly the halved input.
TEST(StereoLadder, BypassConvergesToHalfTheInput)
{
    StereoRun run(StereoSettings(300.0f, 1.5f, 1));
    float in[kBlock];
    float left[kBlock];
    float right[kBlock];
    for (int i = 0; i < kBlock; ++i)
        in[i] = std::sin(0.9f * static_cast<float>(i));
    run.Block(in, in, left, right);

    run.settings.bypass = 1;
    run.Block(in, in, left, right);
    EXPECT_GT(run.state.onAmount, 0.1f); // a fade, not a jump
    EXPECT_LT(run.state.onAmount, 0.3f);
    for (int b = 0; b < 20; ++b)
        run.Block(in, in, left, right);
    EXPECT_EQ(run.state.onAmount, 0.0f);
    for (int i = 0; i < kBlock; ++i)
    {
        EXPECT_EQ(left[i], 0.5f * in[i]);
        EXPECT_EQ(right[i], 0.5f * in[i]);
    }

    StereoRun mono(StereoSettings(300.0f, 1.5f, 1, 1));
    for (int b = 0; b < 40; ++b)
        mono.Block(in, nullptr, left, nullptr);
    for (int i = 0; i < kBlock; ++i)
        EXPECT_NEAR(left[i], 0.5f * in[i], 1e-6f);
}

TEST(StereoLadder, HighPassOfAConstantInputDecaysToZero)
{
    StereoRun run(StereoSettings(500.0f, 0.5f, 5));
    const auto in = Constant(0.3f);
    float out[kBlock];
    run.Both(in.data(), out);
    EXPECT_GT(std::fabs(out[0]), 0.1f);
    for (int b = 0; b < 300; ++b)
        run.Both(in.data(), out);
    EXPECT_LT(std::fabs(out[kBlock - 1]), 1e-4f);
}

TEST(StereoLadder, LoudInputIsBoundedByTheSaturation)
{
    StereoRun run(StereoSettings(2000.0f, 0.0f, 1));
    float in[kBlock];
    float out[kBlock];
    float peak = 0.0f;
    for (int b = 0; b < 200; ++b)
    {
        for (int i = 0; i < kBlock; ++i)
            in[i] = ((b * kBlock + i) / 40) % 2 ? 20.0f : -20.0f;
        run.Both(in, out);
        for (float v : out)
            peak = std::max(peak, std::fabs(v));
    }
    EXPECT_GT(peak, 0.9f);
    EXPECT_LE(peak, 1.0f);
}

// With only one output bound, only that channel runs: the other channel's state stays at
// rest, and the bound channel sounds as in the stereo case.
TEST(StereoLadder, OnlyTheBoundChannelIsComputed)
{
    StereoRun leftOnly(StereoSettings(1200.0f, 0.0f, 1));
    StereoRun rightOnly(StereoSettings(1200.0f, 0.0f, 1));
    StereoRun stereo(StereoSettings(1200.0f, 0.0f, 1));
    float in[kBlock];
    float a[kBlock];
    float b[kBlock];
    float c[kBlock];
    float d[kBlock];
    for (int block = 0; block < 10; ++block)
    {
        for (int i = 0; i < kBlock; ++i)
            in[i] = std::sin(0.2f * static_cast<float>(block * kBlock + i));
        leftOnly.Block(in, nullptr, a, nullptr);
        rightOnly.Block(nullptr, in, nullptr, b);
        stereo.Block(in, in, c, d);
        for (int i = 0; i < kBlock; ++i)
        {
            ASSERT_NEAR(a[i], c[i], 1e-4f);
            ASSERT_NEAR(b[i], d[i], 1e-4f);
        }
    }
    const LadderChannelState rest{};
    EXPECT_EQ(0, std::memcmp(&leftOnly.state.channel[1], &rest, sizeof(rest)));
    EXPECT_EQ(0, std::memcmp(&rightOnly.state.channel[0], &rest, sizeof(rest)));
}

// The drift phase advances 8.042478 T per block and wraps within one turn; with no output
// bound only this per-block work runs.
TEST(StereoLadder, DriftPhaseWrapsWithinOneTurn)
{
    StereoRun run(StereoSettings(1000.0f, 0.2f, 1));
    const int blocks = 40000; // a little more than one turn at 48 kHz
    for (int b = 0; b < blocks; ++b)
        run.Block(nullptr, nullptr, nullptr, nullptr);
    const double expected = std::fmod(blocks * 8.042478 / kTestRate, 2.0 * std::numbers::pi);
    EXPECT_NEAR(run.state.driftPhase, expected, 1e-2);
    EXPECT_GE(run.state.driftPhase, 0.0f);
    EXPECT_LT(run.state.driftPhase, 6.2831855f);
}

TEST(StereoLadder, WarmInitKeepsTheRunningState)
{
    StereoRun run(StereoSettings(900.0f, 0.4f, 1));
    const auto in = Constant(0.4f);
    float out[kBlock];
    for (int b = 0; b < 5; ++b)
        run.Both(in.data(), out);
    const LadderChannelState left = run.state.channel[0];
    const float coefficient = run.state.previousCoefficient;

    InitStereoLadderState(run.state, 1500.0f, 0.7f, true);
    EXPECT_EQ(0, std::memcmp(&run.state.channel[0], &left, sizeof(left)));
    EXPECT_EQ(run.state.previousCoefficient, coefficient);
    EXPECT_EQ(run.state.cutoff, 1500.0f);
    EXPECT_EQ(run.state.resonance, 0.7f);
    EXPECT_EQ(run.state.resetPending, 1.0f);

    InitStereoLadderState(run.state, 1500.0f, 0.7f, false);
    EXPECT_EQ(run.state.channel[0].stage[3], 0.0f);
    EXPECT_EQ(run.state.previousCoefficient, 0.0f);
}

// The form the stereo filter runs against the stages one after another, block after block,
// over every type, low to high cutoffs and resonances, quiet to overdriven input, a cutoff
// jump, the bypass fading in and out, and one channel alone.
TEST(StereoLadder, TheShortFormStaysWithinAMillionthOfTheReference)
{
    struct Case
    {
        float cutoff;
        float resonance;
        float drive;
    };
    const Case cases[] = {{200.0f, 0.1f, 0.5f}, {4000.0f, 1.0f, 2.0f}, {30.0f, 2.2f, 8.0f}, {13000.0f, 2.5f, 0.05f}};
    std::uint32_t noise = 777;
    for (const Case& c : cases)
        for (int type = 0; type < kLadderTypeCount; ++type)
            for (const bool stereo : {true, false})
            {
                StereoLadderSettings settings = StereoSettings(c.cutoff, c.resonance, type);
                StereoLadderState fast;
                StereoLadderState reference;
                InitStereoLadderState(fast, c.cutoff, c.resonance, false);
                InitStereoLadderState(reference, c.cutoff, c.resonance, false);
                float worst = 0.0f;
                for (int block = 0; block < 64; ++block)
                {
                    float in[2][kBlock];
                    for (auto& channel : in)
                        for (float& x : channel)
                        {
                            noise = noise * 1664525u + 1013904223u;
                            x = c.drive * (static_cast<float>(noise >> 8) / 8388608.0f - 1.0f);
                        }
                    if (block == 24)
                        settings.cutoffHz = settings.cutoffHz * 0.5f + 100.0f;
                    settings.bypass = block >= 40 && block < 48 ? 1 : 0;
                    const StereoLadderInputs inputs{in[0], in[1], 0.1f * static_cast<float>(block % 3), 0.05f, 0.8f};
                    float out[2][2][kBlock];
                    RenderStereoLadder(fast, settings, inputs, out[0][0], stereo ? out[0][1] : nullptr);
                    RenderStereoLadderReference(reference, settings, inputs, out[1][0], stereo ? out[1][1] : nullptr);
                    for (int channel = 0; channel < (stereo ? 2 : 1); ++channel)
                        for (int i = 0; i < kBlock; ++i)
                            worst = std::max(worst, std::fabs(out[0][channel][i] - out[1][channel][i]));
                }
                EXPECT_LT(worst, 1e-6f) << "type " << type << " cutoff " << c.cutoff << " drive " << c.drive
                                        << (stereo ? " stereo" : " left alone");
                EXPECT_NEAR(fast.channel[0].feedback, reference.channel[0].feedback, 1e-6f);
            }
}

// The signed saturation table, with both channels in the lanes of one register, gives the
// plain table's channel-by-channel samples to the bit, with its rows read from memory and,
// where the processor has them, by two-register permutes: every type, three rates, stereo and
// one channel, with the input on negative and positive zero from rest, crossing zero, past
// the table's top, on the table's rows exactly, swept through every row with both signs (each
// block's first sample, without feedback, on or just below the first row of one of the
// permutes' groups of rows or the top), and, in the end, far past the integers' range,
// infinities and a not-a-number sample.
TEST(StereoLadder, TheSignedTableInPairedLanesGivesThePlainFormsSamplesToTheBit)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Restore
    {
        ~Restore() { LimitPermutesToOneTable(false); }
    } restore;
    // Inputs that put the saturator (which takes half the input, times ten, less the feedback)
    // on the first rows of the permutes' groups and at the table's top, and just below them.
    const float edges[] = {3.2f, 6.4f, 9.6f, 9.799998f};
    std::uint32_t noise = 99;
    for (const bool oneTable : {true, false})
    for (const float rate : {44100.0f, 48000.0f, 96000.0f})
        for (int type = 0; type < kLadderTypeCount; ++type)
            for (const bool stereo : {true, false})
            {
                LimitPermutesToOneTable(oneTable);
                StereoLadderSettings settings = StereoSettings(2500.0f, 1.9f, type);
                settings.samplePeriod = 1.0f / rate;
                StereoLadderState fast;
                StereoLadderState reference;
                InitStereoLadderState(fast, 2500.0f, 1.9f, false);
                InitStereoLadderState(reference, 2500.0f, 1.9f, false);
                for (int block = 0; block < 56; ++block)
                {
                    SCOPED_TRACE(::testing::Message() << (oneTable ? "one-table" : "two-table") << " rate " << rate
                                                      << " type " << type << (stereo ? " stereo" : " left alone")
                                                      << " block " << block);
                    float in[2][kBlock];
                    for (auto& channel : in)
                        for (int i = 0; i < kBlock; ++i)
                        {
                            noise = noise * 1664525u + 1013904223u;
                            const float r = static_cast<float>(noise >> 8) / 8388608.0f - 1.0f;
                            switch (block / 8)
                            {
                            case 0: channel[i] = (i + block) % 2 == 0 ? -0.0f : 0.0f; break; // from rest
                            case 1: channel[i] = 0.3f * r; break;
                            case 2: channel[i] = 30.0f * r; break; // past the table's top
                            case 3: channel[i] = 0.2f * std::round(10.0f * r); break; // on the rows
                            case 4: channel[i] = 1e-30f * r; break;
                            case 5: // a sweep through every row, the first sample without feedback on an edge
                            {
                                const float edge = edges[block % 4];
                                const float first = block % 8 < 4 ? edge : std::nextafter(edge, 0.0f);
                                const float sweep = i == 0 ? first : 0.33f * static_cast<float>(i);
                                channel[i] = &channel == &in[0] ? sweep : -sweep;
                                break;
                            }
                            default:
                                channel[i] = 4.0f * r;
                                if (block == 49 && i % 8 == 3)
                                    channel[i] = 3e9f * r; // beyond the integers' range
                                if (block == 50 && i % 8 == 6)
                                    channel[i] = i % 16 == 6 ? inf : -inf;
                                if (block == 52 && i == 5)
                                    channel[i] = std::nanf("");
                                break;
                            }
                        }
                    settings.bypass = block % 16 >= 12 ? 1 : 0;
                    if (block / 8 == 5)
                        for (int c = 0; c < 2; ++c)
                            fast.channel[c].feedback = reference.channel[c].feedback = 0.0f;
                    const StereoLadderInputs inputs{in[0], in[1], 0.1f * static_cast<float>(block % 3), 0.05f, 0.8f};
                    float out[2][2][kBlock] = {};
                    RenderStereoLadder(fast, settings, inputs, out[0][0], stereo ? out[0][1] : nullptr);
                    RenderStereoLadderSharedStages(reference, settings, inputs, out[1][0], stereo ? out[1][1] : nullptr);
                    ASSERT_EQ(std::memcmp(out[0], out[1], sizeof(out[0])), 0);
                    ASSERT_EQ(std::memcmp(&fast, &reference, sizeof(fast)), 0);
                }
            }
}

namespace {

struct DualRun
{
    DualLadderState state;
    DualLadderSettings settings;

    explicit DualRun(const DualLadderSettings& s) : settings(s)
    {
        InitDualLadderState(state, s.cutoffHz, s.resonance, false);
    }

    // in on lane `lane` only.
    void Lane(int lane, const float* in)
    {
        float frames[kBlock][kDualLadderLanes] = {};
        for (int i = 0; i < kBlock; ++i)
            frames[i][lane] = in[i];
        RenderDualLadder(state, settings, frames);
    }
};

DualLadderSettings DualSettings(float cutoffA, float resonanceA, int typeA, float cutoffB, float resonanceB, int typeB)
{
    return {{cutoffA, cutoffB}, {resonanceA, resonanceB}, {typeA, typeB}, kTestPeriod};
}

} // namespace

// The dual ladder is the same structure without the halving and with tanh itself (slope 1);
// each lane runs the settings of its filter.
TEST(DualLadder, EachLaneMatchesTheStageModelOfItsFilter)
{
    struct Case
    {
        int lane;
        double hz;
    };
    const DualLadderSettings settings = DualSettings(1000.0f, 1.0f, 1, 3000.0f, 0.0f, 5);
    const Case cases[] = {{0, 375.0}, {1, 1500.0}, {2, 750.0}, {3, 6000.0}};
    for (const Case& c : cases)
    {
        DualRun run(settings);
        const double measured = MeasureGain(
            [&](const float* in, float* out) {
                run.Lane(c.lane, in);
                std::memcpy(out, run.state.outputs[c.lane], sizeof(float) * kBlock);
            },
            c.hz, 0.01);
        const int f = c.lane / 2;
        const double expected =
            LadderModelGain(settings.type[f], settings.cutoffHz[f], settings.resonance[f], 1.0, c.hz);
        EXPECT_NEAR(measured, expected, expected * 0.002 + 1e-7) << "lane " << c.lane << " at " << c.hz;
    }
}

TEST(DualLadder, LanesAreIndependentAndPairedPerFilter)
{
    DualRun run(DualSettings(2000.0f, 0.0f, 1, 2000.0f, 0.0f, 1));
    const auto in = Constant(0.25f);
    for (int b = 0; b < 10; ++b)
        run.Lane(2, in.data());
    for (int i = 0; i < kBlock; ++i)
    {
        EXPECT_EQ(run.state.outputs[0][i], 0.0f);
        EXPECT_EQ(run.state.outputs[1][i], 0.0f);
        EXPECT_EQ(run.state.outputs[3][i], 0.0f);
    }
    EXPECT_NEAR(run.state.outputs[2][kBlock - 1], std::tanh(0.25f), 0.01f);

    const DualLadderOutputs a = GetDualLadderOutputs(run.state, 0);
    const DualLadderOutputs b = GetDualLadderOutputs(run.state, 1);
    EXPECT_EQ(a.left, run.state.outputs[0]);
    EXPECT_EQ(a.right, run.state.outputs[1]);
    EXPECT_EQ(b.left, run.state.outputs[2]);
    EXPECT_EQ(b.right, run.state.outputs[3]);
    for (int bad : {-1, 2})
    {
        const DualLadderOutputs none = GetDualLadderOutputs(run.state, bad);
        EXPECT_EQ(none.left, nullptr);
        EXPECT_EQ(none.right, nullptr);
    }
}

TEST(DualLadder, CutoffAndResonanceAreClamped)
{
    const auto render = [](float cutoff, float resonance) {
        DualRun run(DualSettings(cutoff, resonance, 1, 700.0f, 0.2f, 0));
        std::vector<float> out;
        for (int b = 0; b < 6; ++b)
        {
            float in[kBlock];
            for (int i = 0; i < kBlock; ++i)
                in[i] = std::sin(1.1f * static_cast<float>(b * kBlock + i));
            run.Lane(0, in);
            out.insert(out.end(), run.state.outputs[0], run.state.outputs[0] + kBlock);
        }
        return std::pair(out, run.state.resonance[0]);
    };
    EXPECT_EQ(render(20000.0f, 1.0f).first, render(13000.0f, 1.0f).first);
    EXPECT_EQ(render(1.0f, 1.0f).first, render(5.0f, 1.0f).first);
    EXPECT_NE(render(12000.0f, 1.0f).first, render(13000.0f, 1.0f).first);
    EXPECT_EQ(render(900.0f, 7.0f).second, 2.5f);
    EXPECT_EQ(render(900.0f, -3.0f).second, 0.001f);
}

// The SIMD form against the scalar one, block after block, over every filter type, low to
// high cutoffs and resonances, quiet to overdriven input, and a cutoff sweep.
TEST(DualLadder, TheVectorFormStaysWithinAMillionthOfTheScalarForm)
{
    struct Case
    {
        float cutoff[2];
        float resonance[2];
        float drive;
    };
    const Case cases[] = {
        {{200.0f, 12000.0f}, {0.1f, 1.5f}, 0.5f},
        {{900.0f, 4000.0f}, {1.0f, 0.4f}, 2.0f},
        {{30.0f, 600.0f}, {2.2f, 0.0f}, 8.0f},
        {{13000.0f, 5.0f}, {0.7f, 2.5f}, 0.05f},
    };
    std::uint32_t noise = 12345;
    for (const Case& c : cases)
        for (int type = 0; type < kLadderTypeCount; ++type)
        {
            DualLadderSettings settings{{c.cutoff[0], c.cutoff[1]}, {c.resonance[0], c.resonance[1]},
                                        {type, kLadderTypeCount - 1 - type}, kTestPeriod};
            DualLadderState vector;
            DualLadderState scalar;
            InitDualLadderState(vector, c.cutoff, c.resonance, false);
            InitDualLadderState(scalar, c.cutoff, c.resonance, false);
            float worst = 0.0f;
            for (int block = 0; block < 64; ++block)
            {
                float frames[kBlock][kDualLadderLanes];
                for (auto& frame : frames)
                    for (float& x : frame)
                    {
                        noise = noise * 1664525u + 1013904223u;
                        x = c.drive * (static_cast<float>(noise >> 8) / 8388608.0f - 1.0f);
                    }
                if (block == 32) // a jump the smoothing and the coefficient ramp follow
                    settings.cutoffHz[0] = settings.cutoffHz[0] * 0.5f + 100.0f;
                RenderDualLadder(vector, settings, frames);
                RenderDualLadderScalar(scalar, settings, frames);
                for (int l = 0; l < kDualLadderLanes; ++l)
                    for (int i = 0; i < kBlock; ++i)
                        worst = std::max(worst, std::fabs(vector.outputs[l][i] - scalar.outputs[l][i]));
            }
            EXPECT_LT(worst, 1e-6f) << "type " << type << " cutoff " << c.cutoff[0] << " drive " << c.drive;
            for (int l = 0; l < kDualLadderLanes; ++l)
                EXPECT_NEAR(vector.lane[l].feedback, scalar.lane[l].feedback, 1e-6f);
        }
}

// Ladders rendered together give exactly what each gives alone, for every count a kit
// hands over (the groups of four and two and the single one left), each with its own types,
// cutoffs, resonances and input.
TEST(DualLadder, LaddersRenderedTogetherMatchEachRenderedAlone)
{
    constexpr int kMost = 8;
    // Both widths: four lanes to a register, and eight where the processor has them.
    for (const bool four : {true, false})
    for (int count = 1; count <= kMost; ++count)
    {
        const FourLaneScope width(four);
        SCOPED_TRACE(four ? "four lanes" : "widest lanes");
        DualLadderState together[kMost];
        DualLadderState alone[kMost];
        DualLadderSettings settings[kMost];
        DualLadderState* pointers[kMost];
        for (int n = 0; n < count; ++n)
        {
            const float cutoff[2] = {150.0f + 1400.0f * static_cast<float>(n), 9000.0f / static_cast<float>(n + 1)};
            const float resonance[2] = {0.3f * static_cast<float>(n), 2.4f - 0.3f * static_cast<float>(n)};
            settings[n] = {{cutoff[0], cutoff[1]}, {resonance[0], resonance[1]}, {n % kLadderTypeCount, 7 - n},
                           kTestPeriod};
            InitDualLadderState(together[n], cutoff, resonance, false);
            InitDualLadderState(alone[n], cutoff, resonance, false);
            pointers[n] = &together[n];
        }
        std::uint32_t noise = 99;
        for (int block = 0; block < 24; ++block)
        {
            float frames[kMost][kBlock][kDualLadderLanes];
            const float (*framePointers[kMost])[kDualLadderLanes];
            for (int n = 0; n < count; ++n)
            {
                for (auto& frame : frames[n])
                    for (float& x : frame)
                    {
                        noise = noise * 1664525u + 1013904223u;
                        // Every third ladder quiet, so that a register's halves differ.
                        x = (n % 3 == 2 ? 0.3f : static_cast<float>(n + 1)) *
                            (static_cast<float>(noise >> 8) / 8388608.0f - 1.0f);
                    }
                framePointers[n] = frames[n];
                if (block == 12)
                    settings[n].cutoffHz[1] *= 0.25f;
            }
            RenderDualLadders(pointers, settings, framePointers, count);
            for (int n = 0; n < count; ++n)
            {
                RenderDualLadder(alone[n], settings[n], frames[n]);
                for (int l = 0; l < kDualLadderLanes; ++l)
                {
                    for (int i = 0; i < kBlock; ++i)
                        ASSERT_EQ(together[n].outputs[l][i], alone[n].outputs[l][i])
                            << count << " ladders, ladder " << n << " lane " << l << " sample " << i;
                    ASSERT_EQ(together[n].lane[l].feedback, alone[n].lane[l].feedback);
                }
                ASSERT_EQ(together[n].previousCoefficient[0], alone[n].previousCoefficient[0]);
            }
        }
    }
}

// The saturator takes its quiet form only where every lane of a ladder is below 0.625: ladders
// rendered together ask that of all their lanes at once and must land on each ladder's own
// choice at the edge itself. A fresh ladder saturates its first frame as it is (nothing fed
// back yet), so one lane at each value around the edge, the others quiet, tests the choice,
// in every group size and at every place in the group.
TEST(DualLadder, LaddersRenderedTogetherChooseTheSaturatorsFormAsAloneAtItsEdge)
{
    constexpr int kMost = 8;
    const float below = std::nextafter(0.625f, 0.0f);
    const float above = std::nextafter(0.625f, 1.0f);
    const float edges[] = {0.625f, below, above, -0.625f, -below, -above, 0.0f, -0.0f, 9.5f, std::nanf("")};
    const auto sameBits = [](float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; };
    for (const bool four : {true, false})
        for (const int count : {2, 4, 8})
            for (const float edge : edges)
                for (int at = 0; at < count * kDualLadderLanes; at += 3)
                {
                    const FourLaneScope width(four);
                    SCOPED_TRACE(testing::Message() << (four ? "four" : "widest") << " lanes, " << count
                                                    << " ladders, " << edge << " in lane " << at);
                    DualLadderState together[kMost];
                    DualLadderState alone[kMost];
                    DualLadderSettings settings[kMost];
                    DualLadderState* pointers[kMost];
                    float frames[kMost][kBlock][kDualLadderLanes];
                    const float (*framePointers[kMost])[kDualLadderLanes];
                    for (int n = 0; n < count; ++n)
                    {
                        const float cutoff[2] = {700.0f + 500.0f * static_cast<float>(n), 3000.0f};
                        const float resonance[2] = {1.2f, 0.5f};
                        settings[n] = {{cutoff[0], cutoff[1]}, {resonance[0], resonance[1]}, {1, 5}, kTestPeriod};
                        InitDualLadderState(together[n], cutoff, resonance, false);
                        InitDualLadderState(alone[n], cutoff, resonance, false);
                        pointers[n] = &together[n];
                        framePointers[n] = frames[n];
                        for (int i = 0; i < kBlock; ++i)
                            for (int l = 0; l < kDualLadderLanes; ++l)
                                frames[n][i][l] = 0.01f * static_cast<float>((i + l + n) % 7) - 0.03f;
                    }
                    frames[at / kDualLadderLanes][0][at % kDualLadderLanes] = edge;
                    RenderDualLadders(pointers, settings, framePointers, count);
                    for (int n = 0; n < count; ++n)
                    {
                        RenderDualLadder(alone[n], settings[n], frames[n]);
                        for (int l = 0; l < kDualLadderLanes; ++l)
                            for (int i = 0; i < kBlock; ++i)
                                ASSERT_TRUE(sameBits(together[n].outputs[l][i], alone[n].outputs[l][i]))
                                    << "ladder " << n << " lane " << l << " sample " << i << ": "
                                    << together[n].outputs[l][i] << " against " << alone[n].outputs[l][i];
                    }
                }
}

// Ladders rendered together that sit at rest and hear only silence need no pass, and those
// still busy may then take fewer passes: the bits must stay those of each ladder rendered
// alone. Each block hands every ladder a part to play (busy, resting on zeros of either sign,
// woken by one tiny sample at the block's end, ringing on after its input stopped, at rest
// but for a negative zero in one stage or for some feedback, or at rest with a cutoff that is
// not a number) so
// that every count of busy ladders between none and all of them comes up, at each rate and
// in both widths.
TEST(DualLadder, LaddersAtRestFedSilenceGiveTheBitsOfEachRenderedAlone)
{
    enum Part
    {
        Busy,
        Resting,
        Woken,
        Ringing,
        NegativeZeroStage,
        FeedbackOnly,
        NotANumberCutoff,
        kParts
    };
    constexpr int kMost = 8;
    const auto sameBits = [](const void* a, const void* b, std::size_t size) { return std::memcmp(a, b, size) == 0; };
    for (const bool four : {true, false})
        for (const float rate : {44100.0f, 48000.0f, 96000.0f})
            for (int count = 1; count <= kMost; ++count)
            {
                const FourLaneScope width(four);
                DualLadderState together[kMost];
                DualLadderState alone[kMost];
                DualLadderSettings settings[kMost];
                DualLadderState* pointers[kMost];
                for (int n = 0; n < kMost; ++n)
                {
                    const float cutoff[2] = {1000.0f, 1000.0f};
                    const float resonance[2] = {1.0f, 1.0f};
                    InitDualLadderState(together[n], cutoff, resonance, false);
                    InitDualLadderState(alone[n], cutoff, resonance, false);
                }
                std::uint32_t noise = 7;
                for (int block = 0; block < 3 * kParts; ++block)
                {
                    SCOPED_TRACE(testing::Message() << (four ? "four" : "widest") << " lanes, rate " << rate << ", "
                                                    << count << " ladders, block " << block);
                    float frames[kMost][kBlock][kDualLadderLanes] = {};
                    const float (*framePointers[kMost])[kDualLadderLanes];
                    for (int n = 0; n < count; ++n)
                    {
                        const float cutoff[2] = {300.0f + 900.0f * static_cast<float>(n), 5000.0f};
                        const float resonance[2] = {2.2f, 0.7f};
                        settings[n] = {{cutoff[0], cutoff[1]}, {resonance[0], resonance[1]}, {n % kLadderTypeCount, 5},
                                       1.0f / rate};
                        // Three rounds of kParts blocks: ladder n plays part (n + block) % kParts in
                        // the first; in the second all are busy but one, which plays that part;
                        // in the third every other ladder is busy.
                        const int turn = (n + block) % kParts;
                        const int part = block < kParts       ? turn
                                         : block < 2 * kParts ? (n == block % count ? turn : Busy)
                                                              : (n % 2 == 0 ? Busy : turn);
                        if (part != Busy && part != Ringing)
                        {
                            InitDualLadderState(together[n], cutoff, resonance, false);
                            InitDualLadderState(alone[n], cutoff, resonance, false);
                        }
                        if (part == NegativeZeroStage)
                            together[n].lane[2].stage[1] = alone[n].lane[2].stage[1] = -0.0f;
                        if (part == FeedbackOnly)
                        {
                            const int lane = n % kDualLadderLanes;
                            together[n].lane[lane].feedback = alone[n].lane[lane].feedback = 1e-3f;
                        }
                        if (part == NotANumberCutoff)
                            settings[n].cutoffHz[1] = std::nanf("");
                        for (int i = 0; i < kBlock; ++i)
                            for (int l = 0; l < kDualLadderLanes; ++l)
                            {
                                noise = noise * 1664525u + 1013904223u;
                                const float r = static_cast<float>(noise >> 8) / 8388608.0f - 1.0f;
                                frames[n][i][l] = part == Busy ? 2.0f * r : (noise & 256u) != 0 ? -0.0f : 0.0f;
                            }
                        if (part == Woken)
                            frames[n][kBlock - 1][n % kDualLadderLanes] = std::numeric_limits<float>::denorm_min();
                        framePointers[n] = frames[n];
                        pointers[n] = &together[n];
                    }
                    RenderDualLadders(pointers, settings, framePointers, count);
                    for (int n = 0; n < count; ++n)
                    {
                        RenderDualLadder(alone[n], settings[n], frames[n]);
                        ASSERT_TRUE(sameBits(together[n].outputs, alone[n].outputs, sizeof(alone[n].outputs)))
                            << "ladder " << n;
                        ASSERT_TRUE(sameBits(together[n].lane, alone[n].lane, sizeof(alone[n].lane))) << "ladder " << n;
                        ASSERT_TRUE(sameBits(together[n].previousCoefficient, alone[n].previousCoefficient,
                                             sizeof(alone[n].previousCoefficient)));
                    }
                }
            }
}

// A ladder whose right lanes equal its left ones to the bit, in state and in every frame, is
// worked on its left lanes alone; one differing bit anywhere must send it back to all four.
// Each block hands every ladder a shape (mono, mono but for one bit of one frame or of one
// state float, stereo, silent) and a loudness (quiet ladders keep the saturator's quiet form
// while a loud one beside them does not), so that batches of 1-8 ladders mix the shapes in
// every proportion, at each rate and in both widths, against each ladder rendered alone.
TEST(DualLadder, MonoLaddersRenderedTogetherGiveTheBitsOfEachRenderedAlone)
{
    enum Shape
    {
        Mono,
        FrameBitApart,
        StateBitApart,
        Stereo,
        SilentMono,
        kShapes
    };
    // Bits flipped in one right lane: the lowest, an exponent bit, the sign (0 against -0 too).
    constexpr std::uint32_t kFlips[] = {1u, 1u << 23, 1u << 31};
    constexpr int kMost = 8;
    constexpr int kBlocks = 3 * kShapes;
    const auto sameBits = [](const void* a, const void* b, std::size_t size) { return std::memcmp(a, b, size) == 0; };
    const auto flip = [](float& x, std::uint32_t bit) {
        std::uint32_t b;
        std::memcpy(&b, &x, sizeof(b));
        b ^= bit;
        std::memcpy(&x, &b, sizeof(b));
    };
    for (const bool four : {true, false})
        for (const float rate : {44100.0f, 48000.0f, 96000.0f})
            for (int count = 1; count <= kMost; ++count)
            {
                const FourLaneScope width(four);
                DualLadderState together[kMost];
                DualLadderState alone[kMost];
                DualLadderSettings settings[kMost];
                DualLadderState* pointers[kMost];
                for (int n = 0; n < count; ++n)
                {
                    const float at = static_cast<float>(n);
                    const float cutoff[2] = {250.0f + 1300.0f * at, 7000.0f - 600.0f * at};
                    const float resonance[2] = {0.2f + 0.3f * at, 2.3f - 0.25f * at};
                    settings[n] = {{cutoff[0], cutoff[1]}, {resonance[0], resonance[1]},
                                   {n % kLadderTypeCount, (n + 3) % kLadderTypeCount}, 1.0f / rate};
                    InitDualLadderState(together[n], cutoff, resonance, false);
                    InitDualLadderState(alone[n], cutoff, resonance, false);
                    pointers[n] = &together[n];
                }
                std::uint32_t noise = 5;
                for (int block = 0; block < kBlocks; ++block)
                {
                    SCOPED_TRACE(testing::Message() << (four ? "four" : "widest") << " lanes, rate " << rate << ", "
                                                    << count << " ladders, block " << block);
                    float frames[kMost][kBlock][kDualLadderLanes];
                    const float (*framePointers[kMost])[kDualLadderLanes];
                    for (int n = 0; n < count; ++n)
                    {
                        // Mostly mono, as a kit's buses are; every shape meets every place.
                        const int turn = (n * 2 + block) % (kShapes + 2);
                        const Shape shape = turn < kShapes ? static_cast<Shape>(turn) : Mono;
                        // One ladder in three loud (the saturator past its quiet range), the rest quiet.
                        const float level = (n + block / kShapes) % 3 == 0 ? 3.0f : 0.02f;
                        for (int i = 0; i < kBlock; ++i)
                            for (int f = 0; f < 2; ++f)
                            {
                                noise = noise * 1664525u + 1013904223u;
                                const float x = shape == SilentMono
                                                    ? 0.0f
                                                    : level * (static_cast<float>(noise >> 8) / 8388608.0f - 1.0f);
                                noise = noise * 1664525u + 1013904223u;
                                frames[n][i][2 * f] = x;
                                frames[n][i][2 * f + 1] =
                                    shape == Stereo ? level * (static_cast<float>(noise >> 8) / 8388608.0f - 1.0f) : x;
                            }
                        const std::uint32_t bit = kFlips[(n + block) % 3];
                        const int lane = 1 + 2 * ((n + block) % 2);
                        for (DualLadderState* state : {&together[n], &alone[n]})
                        {
                            // Lanes that once differ stay apart: the mono shapes start from right
                            // lanes made equal to the left ones, and from rest now and then.
                            if (shape == SilentMono && block % 2 == 1)
                                InitDualLadderState(*state, settings[n].cutoffHz, settings[n].resonance, false);
                            if (shape != Stereo)
                            {
                                state->lane[1] = state->lane[0];
                                state->lane[3] = state->lane[2];
                            }
                            if (shape == StateBitApart)
                            {
                                // Any of the nine floats of the lane.
                                std::uint32_t words[9];
                                static_assert(sizeof(words) == sizeof(LadderChannelState));
                                std::memcpy(words, &state->lane[lane], sizeof(words));
                                words[(n + block) % 9] ^= bit;
                                std::memcpy(&state->lane[lane], words, sizeof(words));
                            }
                        }
                        if (shape == FrameBitApart)
                            flip(frames[n][(7 * n + block) % kBlock][lane], bit);
                        framePointers[n] = frames[n];
                    }
                    RenderDualLadders(pointers, settings, framePointers, count);
                    for (int n = 0; n < count; ++n)
                    {
                        RenderDualLadder(alone[n], settings[n], frames[n]);
                        for (int l = 0; l < kDualLadderLanes; ++l)
                            for (int i = 0; i < kBlock; ++i)
                                ASSERT_TRUE(
                                    sameBits(&together[n].outputs[l][i], &alone[n].outputs[l][i], sizeof(float)))
                                    << "ladder " << n << " lane " << l << " sample " << i << ": "
                                    << together[n].outputs[l][i] << " against " << alone[n].outputs[l][i];
                        ASSERT_TRUE(sameBits(together[n].lane, alone[n].lane, sizeof(alone[n].lane))) << "ladder " << n;
                        ASSERT_TRUE(sameBits(together[n].previousCoefficient, alone[n].previousCoefficient,
                                             sizeof(alone[n].previousCoefficient)));
                    }
                }
            }
}
