// The AnalogDualPhaser by its all-pass chains, notches, routing, sweep range, fade-in and
// graph entry; the MDAFlanger by its impulse responses.

#include "dsp/PhaserFlangerModules.h"

#include "EffectKindRig.h"

#include "testing/SignalAnalysis.h"

#include <cmath>
#include <complex>
#include <iterator>
#include <limits>
#include <string>

namespace Morvane::Kelto {
namespace {

using namespace Testing;
using namespace Morvane::Testing;

// --- phaser --------------------------------------------------------------------------------

// Depth 0 (both chains at 520 Hz), feedback 0, shape 0 (unity), parallel, sine sweeps.
void LoadPlainPhaser(EffectKindRig& rig)
{
    rig.Load({{7, 0}, {10, 0}, {12, 0}, {13, 0}, {14, 8128}, {15, 0}, {17, 0}, {18, 0}, {19, 8128}, {23, 0}});
    rig.Init();
}

// The frequency where five first-order all-passes of coefficient c, added to the dry
// signal, cancel it (the lowest such notch).
double NotchFrequency(double c, double rate)
{
    double best = 0.0;
    double lowest = 1e9;
    for (double hz = 20.0; hz < 0.45 * rate; hz += 0.25)
    {
        const std::complex<double> z1 = std::polar(1.0, -2.0 * 3.14159265358979 * hz / rate);
        const std::complex<double> stage = (c - z1) / (1.0 - c * z1);
        const double level = std::abs(1.0 + std::pow(stage, 5));
        if (level < lowest)
        {
            lowest = level;
            best = hz;
        }
    }
    return best;
}

TEST(Phaser, WithoutFeedbackEachChainIsAnAllPassThatCutsANotchWithTheDrySignal)
{
    for (const float rate : kTestRates)
    {
        for (const float hz : {100.0f, 520.0f, 2000.0f, 9000.0f})
        {
            SCOPED_TRACE(std::to_string(hz) + " Hz at " + std::to_string(rate));
            EffectKindRig rig(ModuleKind::AnalogDualPhaser, rate);
            LoadPlainPhaser(rig);
            const StereoSignal out = rig.Run(Sine(hz, 0.5f, rate, 16384));
            EXPECT_NEAR(Decibels(ToneAmplitude(Tail(out.left, 4096), hz, rate) / 0.5), 0.0, 0.1);
            EXPECT_NEAR(Decibels(ToneAmplitude(Tail(out.right, 4096), hz, rate) / 0.5), 0.0, 0.1);
        }
        // Mixed equally with the input: a notch at least 30 dB deep, in both chains.
        const double notch = NotchFrequency(AnalogDualPhaserModule::SweepCoefficient(520.0f, rate), rate);
        EffectKindRig rig(ModuleKind::AnalogDualPhaser, rate);
        LoadPlainPhaser(rig);
        const StereoSignal in = Sine(static_cast<float>(notch), 0.5f, rate, 32768);
        const StereoSignal out = rig.Run(in);
        for (const auto* side : {&out.left, &out.right})
        {
            std::vector<float> mixed(in.left.size());
            for (std::size_t i = 0; i < mixed.size(); ++i)
                mixed[i] = 0.5f * (in.left[i] + (*side)[i]);
            EXPECT_LT(Decibels(ToneAmplitude(Tail(mixed, 8192), notch, rate) / 0.5), -30.0) << rate;
        }
    }
}

TEST(Phaser, ParallelChainBWithoutItsInputOnlyDecays)
{
    // Chain B rings with strong feedback; then its gain g1 is 0: whatever reaches the right
    // input is ignored and what is left in the chain dies away.
    auto run = [](float rightLevel) {
        EffectKindRig rig(ModuleKind::AnalogDualPhaser, 48000.0f);
        rig.Load({{10, 16256}, {12, 8128}, {14, 8128}, {15, 11379}, {17, 8128}, {19, 8128}});
        rig.Init();
        const StereoSignal noise = Sine(700.0f, 0.5f, 48000.0f, 4096);
        static constexpr float kBoth[2] = {1.0f, 1.0f};
        static constexpr float kLeftOnly[2] = {1.0f, 0.0f};
        std::vector<float> right;
        for (int block = 0; block < 400; ++block)
        {
            float l[kEffectBlock];
            float r[kEffectBlock];
            for (int i = 0; i < kEffectBlock; ++i)
            {
                l[i] = noise.left[static_cast<std::size_t>((block * kEffectBlock + i) % 4096)];
                r[i] = block < 100 ? l[i] : rightLevel * l[i];
            }
            ProcessModuleEffect(rig.instance, EffectInputPair{l, r}, block < 100 ? kBoth : kLeftOnly, 0);
            right.insert(right.end(), rig.right->data, rig.right->data + kEffectBlock);
        }
        return right;
    };
    const std::vector<float> quiet = run(0.0f);
    const std::vector<float> loud = run(3.0f);
    EXPECT_EQ(quiet, loud);
    const double early = Rms(std::vector<float>(quiet.begin() + 100 * kEffectBlock, quiet.begin() + 110 * kEffectBlock));
    const double late = Rms(std::vector<float>(quiet.end() - 10 * kEffectBlock, quiet.end()));
    EXPECT_GT(early, 1e-3);
    EXPECT_LT(late, 1e-3 * early);
}

TEST(Phaser, SweepsStayWithin10And16000Hz)
{
    // Full depth, sine at 12 Hz: 100 semitones either side of 520 Hz, far past both ends.
    EXPECT_EQ(AnalogDualPhaserModule::SweepCoefficient(3.0f, 44100.0f),
              AnalogDualPhaserModule::SweepCoefficient(10.0f, 44100.0f));
    EXPECT_EQ(AnalogDualPhaserModule::SweepCoefficient(1e6f, 44100.0f),
              AnalogDualPhaserModule::SweepCoefficient(16000.0f, 44100.0f));
    for (const float rate : kTestRates)
    {
        EffectKindRig rig(ModuleKind::AnalogDualPhaser, rate);
        rig.Load({{12, 16256}, {14, 16256}, {17, 16256}, {19, 16256}});
        rig.Init();
        const float top = AnalogDualPhaserModule::SweepCoefficient(16000.0f, rate);
        const float bottom = AnalogDualPhaserModule::SweepCoefficient(10.0f, rate);
        float lowest = 2.0f;
        float highest = -2.0f;
        const StereoSignal in = Sine(300.0f, 0.3f, rate, 32);
        for (int block = 0; block < 2000; ++block)
        {
            rig.Block(in.left.data(), in.right.data());
            for (const PhaserChain& chain : rig.As<PhaserInstance>().chains)
            {
                lowest = std::min(lowest, chain.coefficient);
                highest = std::max(highest, chain.coefficient);
            }
        }
        EXPECT_EQ(lowest, top) << rate;
        EXPECT_EQ(highest, bottom) << rate;
    }
}

TEST(Phaser, FeedbackFadesInAndSyncedSweepsFollowTheTempo)
{
    EffectKindRig rig(ModuleKind::AnalogDualPhaser, 44100.0f);
    // Sync on: code 1 (one cycle per beat) for A, -4 (one cycle in four beats) for B.
    rig.Load({{14, 14500}, {19, 11379}, {22, 1}});
    rig.Init();
    rig.h.globals->tempo[0] = 150.0f;
    const auto& p = rig.As<PhaserInstance>();
    EXPECT_EQ(p.fade, 0.0f);
    const StereoSignal in = Sine(300.0f, 0.3f, 44100.0f, 32);
    for (int block = 1; block <= 6; ++block)
    {
        rig.Block(in.left.data(), in.right.data());
        EXPECT_NEAR(p.fade, 1.0 - std::pow(0.92, 32.0 * block), 1e-5) << block;
        const double phaseA = std::fmod(block * 32.0 * 3.14159265358979 * (150.0 / 60.0) / 44100.0, 6.283185307);
        const double phaseB = std::fmod(block * 32.0 * 3.14159265358979 * (150.0 / 240.0) / 44100.0, 6.283185307);
        EXPECT_NEAR(p.chains[0].phase, phaseA, 1e-4) << block;
        EXPECT_NEAR(p.chains[1].phase, phaseB, 1e-4) << block;
    }
}

TEST(Phaser, GraphTakesTheConnectionAmountsAsGainsAndNeedsBothOutputs)
{
    const float rate = 44100.0f;
    const StereoSignal in = Sine(440.0f, 0.5f, rate, 64 * kEffectBlock);
    EffectKindRig graph(ModuleKind::AnalogDualPhaser, rate);
    EffectKindRig slot(ModuleKind::AnalogDualPhaser, rate);
    for (EffectKindRig* rig : {&graph, &slot})
    {
        rig->Load({{10, 12000}, {12, 8128}, {14, 8128}, {15, 9000}, {17, 8128}, {19, 9000}});
        rig->Init();
    }
    Source left = Source::Block(in.left.data());
    Inputs inputs(kPhaserInputCount);
    inputs.Add(0, &left.buffer, 0.5f); // the right input unconnected: silence at gain 0
    const float gains[2] = {0.5f, 0.0f};
    const float silence[kEffectBlock] = {};
    for (int block = 0; block < 64; ++block)
    {
        std::memcpy(left.buffer.data, in.left.data() + block * kEffectBlock, sizeof(left.buffer.data));
        ProcessModule(graph.instance, inputs.Records(), inputs.Sources(), inputs.Counts());
        ProcessModuleEffect(slot.instance, EffectInputPair{left.buffer.data, silence}, gains, 0);
        ASSERT_EQ(std::memcmp(graph.left->data, slot.left->data, sizeof(graph.left->data)), 0) << block;
        ASSERT_EQ(std::memcmp(graph.right->data, slot.right->data, sizeof(graph.right->data)), 0) << block;
    }

    // Without input information the outputs are cleared.
    ProcessModule(graph.instance, nullptr, nullptr, nullptr);
    for (int i = 0; i < kEffectBlock; ++i)
        EXPECT_EQ(graph.left->data[i], 0.0f);

    // A missing output block: 31/14 in a graph, 31/15 in a slot; nothing written.
    SetModuleOutputPointer(graph.instance, 1, nullptr);
    std::fill(graph.left->data, graph.left->data + kEffectBlock, 7.0f);
    ProcessModule(graph.instance, inputs.Records(), inputs.Sources(), inputs.Counts());
    EXPECT_EQ(graph.h.globals->errors.firstCode.load(), 31);
    EXPECT_EQ(graph.h.globals->errors.secondCode.load(), 14);
    graph.h.globals->errors.Clear();
    graph.Block(in.left.data(), in.right.data());
    EXPECT_EQ(graph.h.globals->errors.firstCode.load(), 31);
    EXPECT_EQ(graph.h.globals->errors.secondCode.load(), 15);
    for (int i = 0; i < kEffectBlock; ++i)
        EXPECT_EQ(graph.left->data[i], 7.0f);
}

// --- flanger -------------------------------------------------------------------------------

// An impulse on both channels at sample `at` of a silent signal of n samples.
StereoSignal StereoImpulse(std::size_t n, std::size_t at, float right = 1.0f)
{
    StereoSignal s = SilentSignal(n);
    s.left[at] = 1.0f;
    s.right[at] = right;
    return s;
}

TEST(Flanger, StoppedSweepReturnsAnImpulseOnceNegatedAtTheLargestDelay)
{
    // Rate below 0.01: the sweep rests at phase 0, the delay at its largest, 2000 v^2.
    struct Case
    {
        std::int16_t depth;
        std::size_t delay;
    };
    const Case cases[] = {{8128, 500}, {12192, 1125}, {16256, 2000}, {4064, 125}};
    for (const Case& c : cases)
        for (const std::int16_t modulation : {std::int16_t{0}, std::int16_t{8128}, std::int16_t{16256}})
        {
            SCOPED_TRACE(std::to_string(c.depth) + " modulation " + std::to_string(modulation));
            EffectKindRig rig(ModuleKind::MDAFlanger, 44100.0f);
            rig.Load({{7, 100}, {8, c.depth}, {9, 8128}, {10, modulation}}); // feedback 0
            rig.Init();
            const std::size_t at = 77;
            const StereoSignal out = rig.Run(StereoImpulse(at + 3 * c.delay + 64, at, -0.5f));
            for (std::size_t i = 0; i < out.left.size(); ++i)
            {
                const float expected = i == at + c.delay ? -1.0f : 0.0f;
                ASSERT_NEAR(out.left[i], expected, 1e-6f) << i;
                ASSERT_NEAR(out.right[i], -0.5f * expected, 1e-6f) << i;
            }
        }
}

TEST(Flanger, EachRepeatIsTheFeedbackTimesTheOneBefore)
{
    // Feedback word f gives 1.9 f - 0.95; a repeat comes one delay and one sample after the
    // one before.
    for (const std::int16_t word : {std::int16_t{0}, std::int16_t{4064}, std::int16_t{12192}, std::int16_t{16256}})
    {
        SCOPED_TRACE(word);
        EffectKindRig rig(ModuleKind::MDAFlanger, 48000.0f);
        rig.Load({{7, 0}, {8, 8128}, {9, word}, {10, 0}});
        rig.Init();
        const std::size_t delay = 500;
        const StereoSignal out = rig.Run(StereoImpulse(6 * delay, 0));
        const float feedback = 1.9f * static_cast<float>(word) / 16256.0f - 0.95f;
        float previous = out.left[delay];
        EXPECT_NEAR(previous, -1.0f, 1e-6f);
        for (std::size_t k = 1; k < 5; ++k)
        {
            const float repeat = out.left[delay + k * (delay + 1)];
            EXPECT_NEAR(repeat, feedback * previous, 1e-5f) << k;
            previous = repeat;
        }
    }
}

TEST(Flanger, ReadsWrapWithinTheLine)
{
    // The largest stored depth reaches 2031.4 samples: an impulse well after the line has
    // wrapped comes back split over 2031 and 2032 samples, nothing lost.
    EffectKindRig rig(ModuleKind::MDAFlanger, 96000.0f);
    rig.Load({{7, 0}, {8, 16383}, {9, 8128}, {10, 0}});
    rig.Init();
    const std::size_t at = 5 * 2048 + 301;
    const StereoSignal out = rig.Run(StereoImpulse(at + 2100, at));
    const float delay = 2000.0f * (16383.0f / 16256.0f) * (16383.0f / 16256.0f);
    const float fraction = delay - std::floor(delay);
    const std::size_t whole = static_cast<std::size_t>(delay);
    EXPECT_NEAR(out.left[at + whole], -(1.0f - fraction), 1e-4f);
    EXPECT_NEAR(out.left[at + whole + 1], -fraction, 1e-4f);
    float rest = 0.0f;
    for (std::size_t i = 0; i < out.left.size(); ++i)
        if (i != at + whole && i != at + whole + 1)
            rest += std::fabs(out.left[i]);
    EXPECT_LT(rest, 1e-6f);
}

// The delay's whole part without the library call, and the eight-lane loop where the reads
// stay behind the block, give std::floor's samples to the bit: the sweep stopped, slow and
// fast, no depth (the read lands on the sample just written), the full depth with and without
// its modulation, a fast full sweep that comes within a block of the write and goes back out,
// feedback at both ends; 160 blocks go round the line more than twice.
TEST(Flanger, WholeDelayWithoutTheLibraryGivesTheSameSamples)
{
    struct Case
    {
        std::int16_t rate, depth, feedback, modulation;
    };
    const Case cases[] = {{0, 8128, 8128, 0},   {100, 8128, 8128, 16383}, {16383, 16383, 0, 8128},
                          {9000, 0, 16383, 0},  {4000, 16383, 16383, 16383}, {12000, 3000, 12000, 4000},
                          {16383, 4000, 12000, 16383}, {14000, 2600, 16383, 16383}};
    const StereoSignal in = MovingNoise(160, 5);
    for (const float rate : kTestRates)
        for (const Case& c : cases)
            EXPECT_EQ(FirstDifferenceFromReference(ModuleKind::MDAFlanger, rate,
                                                   {{7, c.rate}, {8, c.depth}, {9, c.feedback}, {10, c.modulation}},
                                                   in, FlangerModule::ProcessEffectReference),
                      -1)
                << "rate " << c.rate << " depth " << c.depth << " at " << rate;
}

// With no depth every read is the sample just written, which the flanger may take without its
// reload only where the loop's interpolation gives that sample back to the bit. Signals where
// it does not: silence of -0 (the read turns it +0), samples whose differences overflow or are
// infinite or not a number, between ordinary noise; with the sweep stopped and moving and the
// feedback at both ends and off.
TEST(Flanger, NoDepthGivesTheLoopsSamplesWhateverTheSignal)
{
    constexpr int kBlocks = 48;
    const float big = std::numeric_limits<float>::max();
    const float inf = std::numeric_limits<float>::infinity();
    const auto fill = [&](const StereoSignal& noise, int from, int to, float a, float b) {
        StereoSignal s = noise;
        for (int i = from * kEffectBlock; i < to * kEffectBlock; ++i)
        {
            s.left[static_cast<std::size_t>(i)] = i % 2 == 0 ? a : b;
            s.right[static_cast<std::size_t>(i)] = i % 3 == 0 ? b : a;
        }
        return s;
    };
    const StereoSignal noise = MovingNoise(kBlocks, 11);
    const StereoSignal signals[] = {noise,
                                    fill(noise, 4, 9, -0.0f, -0.0f),
                                    fill(noise, 0, 3, -0.0f, 0.0f),
                                    fill(noise, 5, 7, big, -big),
                                    fill(noise, 6, 7, inf, 1.0f),
                                    fill(noise, 2, 3, -inf, -0.0f)};
    const std::int16_t rates[] = {0, 9000};
    const std::int16_t feedbacks[] = {0, 8128, 16383};
    for (const float rate : kTestRates)
        for (std::size_t n = 0; n < std::size(signals); ++n)
            for (const std::int16_t sweep : rates)
                for (const std::int16_t feedback : feedbacks)
                    EXPECT_EQ(FirstDifferenceFromReference(ModuleKind::MDAFlanger, rate,
                                                           {{7, sweep}, {8, 0}, {9, feedback}, {10, 8128}},
                                                           signals[n], FlangerModule::ProcessEffectReference),
                              -1)
                        << "signal " << n << " rate " << sweep << " feedback " << feedback << " at " << rate;
}

} // namespace
} // namespace Morvane::Kelto
