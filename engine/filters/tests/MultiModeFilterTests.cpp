#include "engine/filters/MultiModeFilter.h"

#include "engine/modules/ModuleDispatch.h"
#include "engine/modules/ModuleInstance.h"
#include "engine/modules/ModuleKind.h"

#include "DspKernelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <vector>

using namespace Morvane::Kelto;
using namespace Morvane::Kelto::Testing;

namespace {

MultiModeFilterSettings Settings(float cutoff, float resonance, float morph, std::uint32_t bandSelect = 1,
                                 std::int32_t bypass = 0)
{
    return {cutoff, resonance, morph, bandSelect, bypass, kTestPeriod, &ExactSemitoneRatio};
}

struct FilterRun
{
    MultiModeFilterState state;
    MultiModeFilterSettings settings;
    float cutoffModulation = 0.0f;
    float resonanceModulation = 0.0f;
    float morphModulation = 0.0f;

    explicit FilterRun(const MultiModeFilterSettings& s, std::uint32_t seed = 12345) : settings(s)
    {
        InitMultiModeFilterState(state, s.cutoffHz, false, seed);
    }

    // Copies of the inputs (the render halves its inputs in place).
    void Block(const float* left, const float* right, float* outLeft, float* outRight)
    {
        float l[kBlock];
        float r[kBlock];
        std::memcpy(l, left, sizeof(l));
        std::memcpy(r, right, sizeof(r));
        const MultiModeFilterInputs inputs{l, r, cutoffModulation, resonanceModulation, morphModulation};
        RenderMultiModeFilter(state, settings, inputs, outLeft, outRight);
    }

    void Both(const float* in, float* out)
    {
        float right[kBlock];
        Block(in, in, out, right);
    }

    float Last(float constant, int blocks)
    {
        const std::vector<float> in(kBlock, constant);
        float out[kBlock];
        for (int b = 0; b < blocks; ++b)
            Both(in.data(), out);
        return out[kBlock - 1];
    }
};

// The cutoff a first block ran at, recovered from its (unsmoothed) tuning coefficient.
double FirstBlockCutoff(const MultiModeFilterState& state)
{
    return std::atan(static_cast<double>(state.coefficient)) / (static_cast<double>(kTestPeriod) * 1.5707964);
}

} // namespace

TEST(MultiModeFilter, HalvesItsInputBlocksInPlace)
{
    MultiModeFilterState state;
    InitMultiModeFilterState(state, 1000.0f, false, 1);
    const MultiModeFilterSettings settings = Settings(1000.0f, 0.2f, 0.0f);
    float left[kBlock];
    float right[kBlock];
    float outLeft[kBlock];
    float outRight[kBlock];
    for (int i = 0; i < kBlock; ++i)
    {
        left[i] = static_cast<float>(i) - 7.0f;
        right[i] = 0.25f * static_cast<float>(i);
    }
    RenderMultiModeFilter(state, settings, {left, right, 0.0f, 0.0f, 0.0f}, outLeft, outRight);
    for (int i = 0; i < kBlock; ++i)
    {
        EXPECT_EQ(left[i], 0.5f * (static_cast<float>(i) - 7.0f));
        EXPECT_EQ(right[i], 0.125f * static_cast<float>(i));
    }

    // One block feeding both channels is halved once, not twice.
    float mono[kBlock];
    std::fill(std::begin(mono), std::end(mono), 0.8f);
    RenderMultiModeFilter(state, settings, {mono, mono, 0.0f, 0.0f, 0.0f}, outLeft, outRight);
    for (float v : mono)
        EXPECT_EQ(v, 0.4f);
}

// At a constant input the state-variable filter settles with its low state at the halved
// input and its band state at 0: the output is 0.75 of the input times the low-pass share.
TEST(MultiModeFilter, ConstantInputGainFollowsMorphAndBandPass)
{
    struct Case
    {
        float morph;
        float morphModulation;
        std::uint32_t bandSelect;
        float gain;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 1, 0.75f},   {0.5f, 0.0f, 1, 0.375f}, {1.0f, 0.0f, 1, 0.0f},    {0.8f, 0.5f, 7, 0.0f},
        {0.2f, -0.5f, 1, 0.75f}, {0.0f, 0.0f, 0, 0.0f},    {0.5f, 0.0f, 0, 0.0f},
    };
    for (const Case& c : cases)
    {
        FilterRun run(Settings(2000.0f, 0.3f, c.morph, c.bandSelect));
        run.morphModulation = c.morphModulation;
        EXPECT_NEAR(run.Last(0.4f, 300), 0.4f * c.gain, 1e-4f)
            << "morph " << c.morph << " + " << c.morphModulation << " band select " << c.bandSelect;
    }
}

namespace {

// The filter linearised (tanh(v) = v) with fixed coefficients: per sample a state
// q = (band, low, previous input) moves to A q + B x and gives y = C q + D x; the final
// stage adds -0.025 (y - previous y) on average (its 50 Hz swing only adds sidebands).
struct LinearModel
{
    double g, r, e, morph, band;

    // One sample of the linear filter from state q with input x: the next state and y.
    std::array<double, 4> Step(const std::array<double, 3>& q, double x) const
    {
        const double f = g / ((r + g) * g + 1.0);
        const double g2 = g + e;
        const double eg = g2 / ((g2 + r) * g2 + 1.0);
        struct Half
        {
            double low, band, high;
        };
        const auto half = [&](double s1, double s2, double p) {
            const double v = x + p - 2.0 * s2;
            const double b = s1 + v * f - 2.0 * (r + g) * f * s1;
            const double l = s2 + 2.0 * eg * s1 + v * eg * g2;
            return Half{l, b, x - l - r * b};
        };
        const Half h1 = half(q[0], q[1], q[2]);
        const Half h2 = half(h1.band, h1.low, x);
        const double y = (((h1.low + h2.low) * (1.0 - morph) + (h1.high + h2.high) * morph) * (1.0 - band) +
                          (h1.band + h2.band) * band) *
                         0.75;
        return {h2.band, h2.low, x, y};
    }

    // |output / input| at hz for the halved input x = input / 2, with or without the
    // final stage's average first-order term.
    double Gain(double hz, bool finalStage = true) const
    {
        using C = std::complex<double>;
        C a[3][3];
        C b[3];
        C c[3];
        for (int j = 0; j < 3; ++j)
        {
            std::array<double, 3> q{};
            q[j] = 1.0;
            const auto next = Step(q, 0.0);
            for (int i = 0; i < 3; ++i)
                a[i][j] = next[i];
            c[j] = next[3];
        }
        const auto drive = Step({0.0, 0.0, 0.0}, 1.0);
        for (int i = 0; i < 3; ++i)
            b[i] = drive[i];
        const C d = drive[3];

        // Solve (z I - A) u = B by elimination, then H = C u + D.
        const C z = std::polar(1.0, 2.0 * std::numbers::pi * hz / kTestRate);
        C m[3][4];
        for (int i = 0; i < 3; ++i)
        {
            for (int j = 0; j < 3; ++j)
                m[i][j] = (i == j ? z : C(0.0)) - a[i][j];
            m[i][3] = b[i];
        }
        for (int k = 0; k < 3; ++k)
            for (int i = k + 1; i < 3; ++i)
            {
                const C factor = m[i][k] / m[k][k];
                for (int j = k; j < 4; ++j)
                    m[i][j] -= factor * m[k][j];
            }
        C u[3];
        for (int i = 2; i >= 0; --i)
        {
            C sum = m[i][3];
            for (int j = i + 1; j < 3; ++j)
                sum -= m[i][j] * u[j];
            u[i] = sum / m[i][i];
        }
        C h = d;
        for (int i = 0; i < 3; ++i)
            h += c[i] * u[i];
        const C term = finalStage ? 1.0 - 0.025 * (1.0 - 1.0 / z) : C(1.0);
        return 0.5 * std::abs(h * term);
    }
};

float NoJitter(float) { return 1.0f; }

} // namespace

// Without the cutoff jitter (a flat ratio) and with the damping held at its ceiling, the
// filter matches its linearised model in every mode, including the faster second
// integrator above 5 kHz.
TEST(MultiModeFilter, SmallSignalResponseMatchesTheLinearModel)
{
    struct Case
    {
        float cutoff;
        float morph;
        std::uint32_t bandSelect;
        double hz;
    };
    const Case cases[] = {
        {1500.0f, 0.0f, 1, 93.75},  {1500.0f, 0.0f, 1, 1500.0}, {1500.0f, 0.0f, 1, 6000.0}, {1500.0f, 1.0f, 1, 375.0},
        {1500.0f, 1.0f, 1, 12000.0}, {1500.0f, 0.4f, 1, 1500.0}, {1500.0f, 0.0f, 0, 1500.0}, {1500.0f, 0.0f, 0, 6000.0},
        {8000.0f, 0.0f, 1, 6000.0}, {8000.0f, 1.0f, 1, 12000.0}, {8000.0f, 0.0f, 0, 12000.0},
    };
    for (const Case& c : cases)
    {
        MultiModeFilterSettings settings = Settings(c.cutoff, 0.0f, c.morph, c.bandSelect);
        settings.ratio = &NoJitter;
        FilterRun run(settings);
        run.resonanceModulation = -0.1f; // damping pinned at 2
        const double measured =
            MeasureGain([&](const float* in, float* out) { run.Both(in, out); }, c.hz, 0.01, 400, 480);

        const double fc = c.cutoff;
        const LinearModel model{std::tan(static_cast<float>(fc) * kTestPeriod * 1.5707964f), 2.0,
                                fc > 5000.0 ? (fc - 5000.0) * 0.00004 : 0.0, c.morph,
                                c.bandSelect == 0 ? 1.0 : 0.0};
        const double expected = model.Gain(c.hz);
        EXPECT_NEAR(measured, expected, expected * 0.002 + 1e-6)
            << c.cutoff << " Hz, morph " << c.morph << ", band select " << c.bandSelect << " at " << c.hz;
    }
}

// The first-order term's weight swings by 0.025 at 50 Hz: a tone comes out with sidebands
// 50 Hz either side, each 0.025 / 2 of the tone's sample-to-sample difference.
TEST(MultiModeFilter, FinalStageSwingsAtFiftyHertz)
{
    MultiModeFilterSettings settings = Settings(1500.0f, 0.0f, 1.0f);
    settings.ratio = &NoJitter;
    const LinearModel model{std::tan(1500.0f * kTestPeriod * 1.5707964f), 2.0, 0.0, 1.0, 0.0};
    const double hz = 12000.0;
    const double difference = std::abs(1.0 - std::polar(1.0, -2.0 * std::numbers::pi * hz / kTestRate));
    const double expected = model.Gain(hz, false) * difference * 0.025 / 2.0;
    for (double side : {hz - 50.0, hz + 50.0})
    {
        FilterRun run(settings);
        run.resonanceModulation = -0.1f;
        const double measured =
            MeasureGain([&](const float* in, float* out) { run.Both(in, out); }, hz, 0.01, 400, 480, side);
        EXPECT_NEAR(measured, expected, expected * 0.002) << side;
    }
}

// Two-pole responses around a 1500 Hz cutoff (the jitter adds up to 2 semitones).
TEST(MultiModeFilter, SineResponseOfTheThreeModes)
{
    const auto gain = [](const MultiModeFilterSettings& s, double hz) {
        FilterRun run(s);
        return MeasureGain([&](const float* in, float* out) { run.Both(in, out); }, hz);
    };
    const MultiModeFilterSettings lowPass = Settings(1500.0f, 0.0f, 0.0f);
    EXPECT_NEAR(gain(lowPass, 93.75), 0.75, 0.01);
    EXPECT_LT(gain(lowPass, 12000.0), 0.03);

    const MultiModeFilterSettings highPass = Settings(1500.0f, 0.0f, 1.0f);
    EXPECT_LT(gain(highPass, 93.75), 0.01);
    EXPECT_GT(gain(highPass, 12000.0), 0.6);

    const MultiModeFilterSettings bandPass = Settings(1500.0f, 0.8f, 0.0f, 0);
    const double peak = std::max(gain(bandPass, 1500.0), gain(bandPass, 1687.5));
    EXPECT_GT(peak, 4.0 * gain(bandPass, 187.5));
    EXPECT_GT(peak, 4.0 * gain(bandPass, 12000.0));

    // Resonance raises the low-pass response at the cutoff.
    EXPECT_GT(gain(Settings(1500.0f, 0.9f, 0.0f), 1500.0), 3.0 * gain(lowPass, 1500.0));
}

// The cutoff after the jitter and modulation is clamped to 20 .. 20000 Hz before the
// tangent; the first block runs at its targets, so the coefficient shows the cutoff used.
TEST(MultiModeFilter, CutoffIsClampedBeforeTheTangent)
{
    struct Case
    {
        float cutoff;
        float modulation;
        float expectedHz;
    };
    const Case cases[] = {{30000.0f, 0.0f, 20000.0f}, {19000.0f, 0.5f, 20000.0f}, {5.0f, 0.0f, 20.0f},
                          {1000.0f, -2.0f, 20.0f}};
    for (const Case& c : cases)
    {
        FilterRun run(Settings(c.cutoff, 0.2f, 0.0f));
        run.cutoffModulation = c.modulation;
        run.Last(0.1f, 1);
        EXPECT_EQ(run.state.coefficient, std::tan(c.expectedHz * kTestPeriod * 1.5707964f))
            << c.cutoff << " Hz, modulation " << c.modulation;
    }
}

// The noise moves the cutoff by -0.05 .. 0.15 semitones from block to block (the full
// 32-bit range times 4.656613e-11), evenly across the seeds.
TEST(MultiModeFilter, CutoffJitterSpansAFifthOfASemitone)
{
    double lowest = 1e9;
    double highest = -1e9;
    for (std::uint32_t seed = 0; seed < 512; ++seed)
    {
        FilterRun run(Settings(1000.0f, 0.2f, 0.0f), seed * 2654435761u);
        run.Last(0.0f, 1);
        const double semitones = 12.0 * std::log2(FirstBlockCutoff(run.state) / 1000.0);
        lowest = std::min(lowest, semitones);
        highest = std::max(highest, semitones);
    }
    EXPECT_GE(lowest, -0.05 - 1e-3);
    EXPECT_LT(lowest, -0.04);
    EXPECT_LE(highest, 0.15 + 1e-3);
    EXPECT_GT(highest, 0.14);
}

TEST(MultiModeFilter, NoiseStepsOncePerBlock)
{
    EXPECT_EQ(NextEngineNoise(0), 907633515u);
    EXPECT_EQ(NextEngineNoise(1), 1103947680u);
    EXPECT_EQ(NextEngineNoise(0xFFFFFFFFu), 711319350u); // wraps at 32 bits

    FilterRun run(Settings(1000.0f, 0.2f, 0.0f), 77);
    std::uint32_t expected = 77;
    for (int b = 0; b < 5; ++b)
    {
        run.Last(0.0f, 1);
        expected = static_cast<std::uint32_t>((expected * 196314165ull + 907633515ull) & 0xFFFFFFFFull);
        EXPECT_EQ(run.state.noise, expected);
    }
}

// The damping never leaves 0.036358833 .. 2, however far resonance and its modulation go.
TEST(MultiModeFilter, DampingStaysWithinItsRange)
{
    struct Case
    {
        float resonance;
        float modulation;
        float damping;
    };
    const Case cases[] = {{1.0f, 0.5f, 0.036358833f}, {3.0f, 0.0f, 0.036358833f}, {0.0f, -2.0f, 2.0f}};
    for (const Case& c : cases)
    {
        FilterRun run(Settings(1000.0f, c.resonance, 0.0f));
        run.resonanceModulation = c.modulation;
        for (int b = 0; b < 4; ++b)
        {
            run.Last(0.3f, 1);
            EXPECT_EQ(run.state.damping, c.damping) << c.resonance << " + " << c.modulation;
        }
    }
}

// The first block takes the band-pass amount at once; later changes move half the way
// per block.
TEST(MultiModeFilter, BandPassCrossfadeHalvesPerBlock)
{
    FilterRun run(Settings(1000.0f, 0.2f, 0.0f, 0));
    run.Last(0.1f, 1);
    EXPECT_EQ(run.state.bandAmount, 1.0f);
    run.settings.bandPassSelect = 3;
    const float expected[] = {0.5f, 0.25f, 0.125f};
    for (float e : expected)
    {
        run.Last(0.1f, 1);
        EXPECT_EQ(run.state.bandAmount, e);
    }
}

TEST(MultiModeFilter, BypassConvergesToHalfTheInput)
{
    FilterRun run(Settings(800.0f, 0.7f, 0.3f));
    float in[kBlock];
    float left[kBlock];
    float right[kBlock];
    for (int i = 0; i < kBlock; ++i)
        in[i] = std::sin(0.6f * static_cast<float>(i));
    run.Block(in, in, left, right);
    run.settings.bypass = 1;
    run.Block(in, in, left, right);
    EXPECT_GT(run.state.onAmount, 0.1f);
    for (int b = 0; b < 20; ++b)
        run.Block(in, in, left, right);
    EXPECT_EQ(run.state.onAmount, 0.0f);
    for (int i = 0; i < kBlock; ++i)
    {
        EXPECT_EQ(left[i], 0.5f * in[i]);
        EXPECT_EQ(right[i], 0.5f * in[i]);
    }
}

TEST(MultiModeFilter, InitClearsUnlessWarm)
{
    FilterRun run(Settings(1000.0f, 0.5f, 0.0f), 99);
    EXPECT_EQ(run.state.damping, 2.0f);
    EXPECT_EQ(run.state.noise, 99u);
    EXPECT_EQ(run.state.firstBlock, 1);
    run.Last(0.5f, 10);
    const MultiModeFilterState before = run.state;

    InitMultiModeFilterState(run.state, 3000.0f, true, 5);
    EXPECT_EQ(run.state.cutoff, 3000.0f);
    EXPECT_EQ(run.state.firstBlock, 1);
    EXPECT_EQ(run.state.noise, before.noise);
    EXPECT_EQ(run.state.low[0], before.low[0]);
    EXPECT_EQ(run.state.damping, before.damping);

    InitMultiModeFilterState(run.state, 3000.0f, false, 5);
    EXPECT_EQ(run.state.noise, 5u);
    EXPECT_EQ(run.state.low[0], 0.0f);
    EXPECT_EQ(run.state.damping, 2.0f);
}

// The output table of a MultiModeFilter instance is reached through a pointer right after
// the common header.
TEST(MultiModeFilter, OutputRecordsComeFromTheInstanceTable)
{
    struct Instance
    {
        ModuleInstance common;
        SignalBuffer** outputs;
    };
    SignalBuffer left{};
    SignalBuffer right{};
    SignalBuffer* table[2] = {&left, &right};
    Instance instance{};
    instance.common.state = static_cast<std::uint32_t>(ToInt(ModuleKind::MultiModeFilter))
                            << ModuleStateBits::kKindShift;
    instance.outputs = table;
    auto* module = &instance.common;
    EXPECT_EQ(GetMultiModeFilterOutput(module, 0), &left);
    EXPECT_EQ(GetMultiModeFilterOutput(module, 1), &right);
    EXPECT_EQ(GetMultiModeFilterOutput(module, 2), nullptr);
    EXPECT_EQ(GetMultiModeFilterOutput(nullptr, 0), nullptr);
    instance.common.state = static_cast<std::uint32_t>(ToInt(ModuleKind::Vca)) << ModuleStateBits::kKindShift;
    EXPECT_EQ(GetMultiModeFilterOutput(module, 0), nullptr);
}

// The SIMD form against the scalar one, block after block: low to high cutoffs and
// resonances, the three modes, quiet to overdriven input, a mode change the ramps follow
// and the bypass fade.
TEST(MultiModeFilter, TheVectorFormStaysWithinAMillionthOfTheScalarForm)
{
    struct Case
    {
        float cutoff;
        float resonance;
        float morph;
        std::uint32_t bandSelect;
        float drive;
    };
    const Case cases[] = {
        {200.0f, 0.1f, 0.0f, 1, 0.5f},  {1200.0f, 0.9f, 1.0f, 1, 2.0f}, {6000.0f, 0.5f, 0.5f, 0, 4.0f},
        {18000.0f, 0.99f, 0.2f, 1, 0.05f}, {40.0f, 0.0f, 0.8f, 0, 1.0f},
    };
    std::uint32_t noise = 99;
    for (const Case& c : cases)
    {
        MultiModeFilterSettings settings{c.cutoff, c.resonance, c.morph, c.bandSelect, 0, kTestPeriod,
                                         &ExactSemitoneRatio};
        MultiModeFilterState vector;
        MultiModeFilterState scalar;
        InitMultiModeFilterState(vector, c.cutoff, false, 777);
        InitMultiModeFilterState(scalar, c.cutoff, false, 777);
        float worst = 0.0f;
        for (int block = 0; block < 64; ++block)
        {
            float in[2][2][kMultiModeBlockSamples];
            for (int i = 0; i < kMultiModeBlockSamples; ++i)
                for (int ch = 0; ch < 2; ++ch)
                {
                    noise = noise * 1664525u + 1013904223u;
                    in[0][ch][i] = in[1][ch][i] = c.drive * (static_cast<float>(noise >> 8) / 8388608.0f - 1.0f);
                }
            if (block == 20)
                settings.bandPassSelect ^= 1;
            if (block == 40)
                settings.bypass = 1;
            float out[2][2][kMultiModeBlockSamples];
            RenderMultiModeFilter(vector, settings, {in[0][0], in[0][1], 0.0f, 0.0f, 0.0f}, out[0][0], out[0][1]);
            RenderMultiModeFilterScalar(scalar, settings, {in[1][0], in[1][1], 0.0f, 0.0f, 0.0f}, out[1][0],
                                        out[1][1]);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < kMultiModeBlockSamples; ++i)
                {
                    worst = std::max(worst, std::fabs(out[0][ch][i] - out[1][ch][i]));
                    ASSERT_EQ(in[0][ch][i], in[1][ch][i]) << "both halve their inputs";
                }
        }
        EXPECT_LT(worst, 1e-6f) << c.cutoff << " Hz, resonance " << c.resonance << ", drive " << c.drive;
    }
}
