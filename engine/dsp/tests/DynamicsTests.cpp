// The Compressor's static curve, its linked gain and its floor; the MDALimiter's settled
// soft-knee gain and its fade-in.

#include "dsp/DynamicsModules.h"
#include "engine/filters/VectorMath.h"

#include "EffectKindRig.h"

#include "testing/AllocationWatch.h"

#include "testing/SignalAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace {

using namespace Testing;
using namespace Morvane::Testing;

// The stored word whose value is closest to x.
std::int16_t WordOf(float x)
{
    return static_cast<std::int16_t>(std::lround(x * 16256.0f));
}

TEST(Compressor, ConstantLevelsFollowTheStaticCurve)
{
    // Detector level L (|L| + |R|) above the threshold leaves at thr + (L - thr) / ratio,
    // plus the output gain; below it only the output gain applies.
    struct Case
    {
        float detectorDb;
        std::int16_t threshold; // 50 v - 50 dB
        std::int16_t ratio;     // 19 v^3 + 1
        std::int16_t output;    // 72 v - 24 dB
    };
    const Case cases[] = {
        {-6.0f, WordOf(0.4f), 8128, WordOf(1.0f / 3.0f)},   // -30 dB, 3.375:1, 0 dB
        {0.0f, WordOf(0.6f), 16256, WordOf(0.5f)},          // -20 dB, 20:1, +12 dB
        {-20.0f, WordOf(0.2f), 12000, WordOf(0.25f)},       // -40 dB, -6 dB out
        {-40.0f, WordOf(0.6f), 16256, WordOf(1.0f / 3.0f)}, // below the threshold
        {3.0f, WordOf(0.9f), 4000, WordOf(0.4f)},
    };
    for (const float rate : kTestRates)
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::to_string(c.detectorDb) + " dB at " + std::to_string(rate));
            EffectKindRig rig(ModuleKind::Compressor, rate);
            rig.Load({{8, 8128}, {9, c.threshold}, {10, c.ratio}, {11, c.output}, {12, 0}, {13, 4000}});
            rig.Init();
            const auto& r = rig.RecordAs<CompressorRecord>();
            // Left and right differ: the detector reads their sum of magnitudes.
            const float sum = std::pow(10.0f, c.detectorDb / 20.0f);
            const StereoSignal in = Constant(0.7f * sum, -0.3f * sum, 400 * kEffectBlock);
            const StereoSignal out = rig.Run(in);
            const std::size_t last = out.left.size() - 1;
            const double outputDb = 20.0 * std::log10(r.outputGain);
            const double expected = c.detectorDb >= r.thresholdDb
                                        ? r.thresholdDb + (c.detectorDb - r.thresholdDb) / r.ratio + outputDb
                                        : c.detectorDb + outputDb;
            EXPECT_NEAR(Decibels(std::fabs(out.left[last]) + std::fabs(out.right[last])), expected, 0.1);
            // One gain for both channels.
            EXPECT_NEAR(out.left[last] / in.left[last], out.right[last] / in.right[last], 1e-5);
        }
}

TEST(Compressor, RatioOneIsInputTimesOutputGainAndSilenceReadsTheFloor)
{
    EffectKindRig rig(ModuleKind::Compressor, 48000.0f);
    // Input +6 dB, output -6 dB, threshold -50 dB, ratio 1.
    rig.Load({{8, WordOf(0.75f)}, {9, 0}, {10, 0}, {11, WordOf(0.25f)}, {12, 0}, {13, 0}});
    rig.Init();
    const auto& r = rig.RecordAs<CompressorRecord>();
    const StereoSignal in = Sine(440.0f, 0.4f, 48000.0f, 100 * kEffectBlock);
    const StereoSignal out = rig.Run(in);
    for (std::size_t i = 40 * kEffectBlock; i < out.left.size(); ++i)
        ASSERT_NEAR(out.left[i], in.left[i] * r.inputGain * r.outputGain, 1e-4f) << i;

    const StereoSignal silent = rig.Run(SilentSignal(400 * kEffectBlock));
    EXPECT_EQ(CompressorLevelDb(rig.As<CompressorInstance>()), kCompressorFloorDb);
    EXPECT_EQ(silent.left.back(), 0.0f);
}

// The detector as plain per-sample arithmetic with the C library's log and exp, its level in
// dB taken at every sample: the module skips the logarithm where the level cannot reach the
// threshold and takes level and gain four samples at a time, and must stay within 1e-6 of
// these samples (relative), on signals that swell across the threshold and fall back below it,
// its times and threshold moved twice on the way.
TEST(Compressor, SamplesFollowTheLevelTakenAtEverySample)
{
    struct Case
    {
        std::int16_t threshold;
        std::int16_t ratio;
        float rate;
    };
    const Case cases[] = {
        {WordOf(0.4f), 8128, 44100.0f}, {WordOf(0.9f), 16256, 48000.0f}, {0, 4000, 96000.0f},
        {WordOf(1.0f), 12000, 44100.0f}, {WordOf(0.6f), 0, 48000.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "threshold word " << c.threshold << " at " << c.rate);
        EffectKindRig rig(ModuleKind::Compressor, c.rate);
        rig.Load({{8, WordOf(0.6f)}, {9, c.threshold}, {10, c.ratio}, {11, WordOf(0.4f)}, {12, 300}, {13, 3000}});
        rig.Init();
        const auto& r = rig.RecordAs<CompressorRecord>();
        CompressorInstance m = rig.As<CompressorInstance>();

        // A 300 Hz tone whose level sweeps from -70 dB to +6 dB and back, then silence.
        const std::size_t blocks = 300;
        StereoSignal in = SilentSignal(blocks * kEffectBlock);
        for (std::size_t i = 0; i < 260 * kEffectBlock; ++i)
        {
            const float t = static_cast<float>(i) / (260.0f * kEffectBlock);
            const float db = -70.0f + 76.0f * (1.0f - std::fabs(2.0f * t - 1.0f));
            const float a = std::pow(10.0f, db / 20.0f) * std::sin(6.2831853f * 300.0f * static_cast<float>(i) / c.rate);
            in.left[i] = a;
            in.right[i] = -0.5f * a;
        }
        // Slower times and another threshold while the tone is loud, then quick times.
        std::vector<CompressorRecord> records;
        const StereoSignal out = rig.Run(in, [&](std::size_t b) {
            if (b == 130)
            {
                rig.Set(12, 4000);
                rig.Set(13, 12000);
                rig.Set(9, c.threshold == 0 ? WordOf(0.3f) : static_cast<std::int16_t>(c.threshold / 2));
            }
            if (b == 200)
            {
                rig.Set(12, 100);
                rig.Set(13, 500);
            }
            records.push_back(r);
        });

        for (std::size_t b = 0; b < blocks; ++b)
        {
            const CompressorRecord& now = records[b];
            const float threshold = std::clamp(now.thresholdDb, -50.0f, 0.5f);
            const float attack = std::exp(-1.0f / (now.attackSec * c.rate));
            const float release = std::exp(-1.0f / (now.releaseSec * c.rate));
            m.ratioNow += (r.ratio - m.ratioNow) * 0.25f;
            m.thresholdNow += (threshold - m.thresholdNow) * 0.25f;
            const float inverseRatio = 1.0f / m.ratioNow;
            for (int k = 0; k < kEffectBlock; ++k)
            {
                const std::size_t i = b * kEffectBlock + static_cast<std::size_t>(k);
                m.inputGainNow += (r.inputGain - m.inputGainNow) * 0.25f;
                m.outputGainNow += (r.outputGain - m.outputGainNow) * 0.25f;
                const float l = m.inputGainNow * in.left[i];
                const float q = m.inputGainNow * in.right[i];
                const float u = std::fabs(l) + std::fabs(q);
                const float pole = u >= m.envelope ? attack : release;
                m.envelope = m.envelope * pole + u * (1.0f - pole);
                m.levelDb = m.envelope > 1e-7f ? 8.685889f * std::log(m.envelope) : kCompressorFloorDb;
                float gain = m.outputGainNow;
                if (m.levelDb >= m.thresholdNow)
                    gain *= std::exp(((m.levelDb - threshold) * inverseRatio + m.thresholdNow - m.levelDb) *
                                     0.115129255f);
                ASSERT_NEAR(out.left[i], gain * l, 1e-6f * std::fabs(gain * l)) << i;
                ASSERT_NEAR(out.right[i], gain * q, 1e-6f * std::fabs(gain * q)) << i;
            }
            m.envelope = FlushDenormal(m.envelope);
        }
        EXPECT_EQ(CompressorLevelDb(rig.As<CompressorInstance>()), m.levelDb);
    }
}

// Compressors rendered together (their sample chains and gains side by side in SIMD lanes)
// give each one's own blocks to the bit: counts that fill two groups of eight or four, one, and
// leave a rest, each compressor with its own threshold, ratio, gains, times and input, at all
// three rates, with eight lanes to a register where the processor has them and with four (each
// one alone runs on four). Some render in place (outputs over their own inputs) and one lacks
// its right output. Partway, some have their input or output gain moved, so a batch meets gains
// at rest, gains moving in one compressor only, and gains coming to rest again. Nothing
// allocates.
TEST(Compressor, CompressorsRenderedTogetherMatchEachRenderedAlone)
{
    for (const bool fourLanes : {false, true})
        for (const float rate : {44100.0f, 48000.0f, 96000.0f})
            for (const int count : {19, 16, 12, 11, 8, 6, 3})
            {
                const FourLaneScope width(fourLanes);
                SCOPED_TRACE(testing::Message() << count << " compressors at " << rate
                                                << (fourLanes ? ", four lanes" : ""));
                std::vector<std::unique_ptr<EffectKindRig>> alone;
                std::vector<std::unique_ptr<EffectKindRig>> together;
                for (int n = 0; n < count; ++n)
                    for (auto* rigs : {&alone, &together})
                    {
                        rigs->push_back(std::make_unique<EffectKindRig>(ModuleKind::Compressor, rate));
                        EffectKindRig& rig = *rigs->back();
                        const int k = n % 12;
                        rig.Load({{8, WordOf(0.3f + 0.05f * static_cast<float>(k))},
                                  {9, WordOf(0.2f + 0.07f * static_cast<float>(k))},
                                  {10, static_cast<std::int16_t>(1500 * k)},
                                  {11, WordOf(0.4f)},
                                  {12, static_cast<std::int16_t>(200 + 900 * k)},
                                  {13, static_cast<std::int16_t>(16000 - 1300 * k)}});
                        rig.Init();
                        if (n == 1)
                            SetModuleOutputPointer(rig.instance, 1, nullptr);
                    }
                std::uint32_t noise = 5;
                for (int block = 0; block < 80; ++block)
                {
                    for (int n = 0; n < count; ++n)
                        for (auto* rigs : {&alone, &together})
                        {
                            if (block == 30 && n == count - 1)
                                (*rigs)[static_cast<std::size_t>(n)]->Set(8, WordOf(0.9f));
                            if (block == 50 && n % 4 == 0)
                                (*rigs)[static_cast<std::size_t>(n)]->Set(11, WordOf(0.1f + 0.05f * static_cast<float>(n)));
                            if (block == 50 && n % 4 == 1)
                                (*rigs)[static_cast<std::size_t>(n)]->Set(8, WordOf(0.2f));
                        }
                    float left[19][kEffectBlock];
                    float right[19][kEffectBlock];
                    ModuleInstance* instances[19];
                    EffectInputPair inputs[19];
                    for (int n = 0; n < count; ++n)
                    {
                        // Bursts and quiet stretches that differ from compressor to compressor.
                        const float level = (block / (3 + n)) % 2 == 0 ? 0.9f : 0.002f;
                        for (int i = 0; i < kEffectBlock; ++i)
                        {
                            noise = noise * 1664525u + 1013904223u;
                            left[n][i] = level * (static_cast<float>(noise >> 8) / 8388608.0f - 1.0f);
                            right[n][i] = -0.5f * left[n][i];
                        }
                        // A not-a-number sample in the middle of a loud stretch: that envelope
                        // stays not a number from there on, its gain the output gain alone.
                        if (n == 5 && block == 20)
                            left[n][13] = std::numeric_limits<float>::quiet_NaN();
                        // Alone always on four lanes: the eight-lane forms are held to them.
                        LimitVectorsToFourLanes(true);
                        alone[n]->Block(left[n], right[n]);
                        LimitVectorsToFourLanes(fourLanes);
                        instances[n] = together[n]->instance;
                        inputs[n] = EffectInputPair{left[n], right[n]};
                        if (n % 3 == 2)
                        {
                            std::memcpy(together[n]->left->data, left[n], sizeof(left[n]));
                            std::memcpy(together[n]->right->data, right[n], sizeof(right[n]));
                            inputs[n] = EffectInputPair{together[n]->left->data, together[n]->right->data};
                        }
                    }
                    Morvane::Testing::AllocationWatch watch;
                    CompressorModule::ProcessEffects(instances, inputs, count);
                    ASSERT_EQ(watch.Stop(), 0) << "the compressors rendered together allocate";
                    for (int n = 0; n < count; ++n)
                        ASSERT_TRUE(RenderedAlike(*together[n], *alone[n], offsetof(CompressorInstance, envelope), sizeof(CompressorInstance)))
                            << "compressor " << n << " block " << block;
                }
            }
}

// A compressor alone whose gains are at rest leaves out their steps: the same samples and state
// to the bit as the form that steps them at every sample, at each rate, for gains that rest on
// their targets and gains that stop a rounding short of them, and after a gain moves again.
TEST(Compressor, RestingGainsGiveTheSteppingFormsSamples)
{
    struct Case
    {
        std::int16_t inputGain, outputGain, threshold, ratio, attack, release;
    };
    const Case cases[] = {{8128, 8128, 8128, 8128, 8128, 8128}, {WordOf(0.71f), WordOf(0.33f), 2000, 16256, 100, 500},
                          {WordOf(0.93f), WordOf(0.87f), 12000, 3000, 4000, 12000}, {0, 16256, 0, 0, 0, 0},
                          {WordOf(0.37f), WordOf(0.61f), 16256, 12000, 300, 16256}};
    const StereoSignal in = MovingNoise(48, 7);
    for (const float rate : kTestRates)
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "input gain word " << c.inputGain << " at " << rate);
            EffectKindRig resting(ModuleKind::Compressor, rate);
            EffectKindRig stepping(ModuleKind::Compressor, rate);
            for (EffectKindRig* rig : {&resting, &stepping})
            {
                rig->Load({{8, c.inputGain}, {9, c.threshold}, {10, c.ratio}, {11, c.outputGain}, {12, c.attack},
                           {13, c.release}});
                rig->Init();
            }
            for (int block = 0; block < 48; ++block)
            {
                if (block == 20)
                    for (EffectKindRig* rig : {&resting, &stepping})
                        rig->Set(8, static_cast<std::int16_t>(16256 - c.inputGain));
                const std::size_t at = static_cast<std::size_t>(block) * kEffectBlock;
                const EffectInputPair inputs{in.left.data() + at, in.right.data() + at};
                resting.Block(inputs.left, inputs.right);
                CompressorModule::ProcessEffectReference(stepping.instance, inputs);
                ASSERT_TRUE(RenderedAlike(resting, stepping, offsetof(CompressorInstance, envelope),
                                          sizeof(CompressorInstance)))
                    << "block " << block;
            }
        }
}

TEST(Limiter, SoftKneeSettlesAtItsTargetGain)
{
    // Gain 1 / (1 + threshold x |xL + xR|) for a constant input, threshold 10^(1 - 2t).
    struct Case
    {
        float x;
        std::int16_t threshold;
    };
    const Case cases[] = {{0.3f, 8128}, {0.05f, 0}, {0.8f, 16256}, {0.5f, 4000}};
    for (const float rate : kTestRates)
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::to_string(c.x) + " at " + std::to_string(rate));
            EffectKindRig rig(ModuleKind::MDALimiter, rate);
            rig.Load({{7, c.threshold}, {8, 8128}, {9, 0}, {10, 0}, {11, 16256}});
            rig.Init();
            const StereoSignal out = rig.Run(Constant(c.x, 0.5f * c.x, 200 * kEffectBlock));
            const float t = rig.RecordAs<LimiterRecord>().values[0];
            const double expected = 1.0 / (1.0 + std::pow(10.0, 1.0 - 2.0 * t) * 1.5 * c.x);
            EXPECT_NEAR(out.left.back() / c.x, expected, expected * 1e-3);
            EXPECT_NEAR(out.right.back() / (0.5f * c.x), expected, expected * 1e-3);
        }
}

TEST(Limiter, GainFadesInFromZero)
{
    // Hard knee below its threshold: the gain rises from 0 toward 1 at the release rate,
    // 1 - (1 - release)^n after n samples. The soft knee starts from 0 too.
    for (const float rate : kTestRates)
    {
        EffectKindRig rig(ModuleKind::MDALimiter, rate);
        rig.Load({{7, 16256}, {8, 8128}, {9, 8128}, {10, 4000}, {11, 0}});
        rig.Init();
        const StereoSignal out = rig.Run(Constant(0.1f, 0.1f, 64 * kEffectBlock));
        const double release = std::pow(10.0, -2.0 - 3.0 * rig.RecordAs<LimiterRecord>().values[3]);
        for (std::size_t n = 0; n < out.left.size(); n += 97)
            ASSERT_NEAR(out.left[n] / 0.1, 1.0 - std::pow(1.0 - release, static_cast<double>(n + 1)), 1e-4) << n;

        EffectKindRig soft(ModuleKind::MDALimiter, rate);
        soft.Load({{7, 8128}, {8, 8128}, {9, 8128}, {10, 0}, {11, 16256}});
        soft.Init();
        const StereoSignal first = soft.Run(Constant(0.5f, 0.5f, kEffectBlock));
        EXPECT_LT(first.left[0], 0.5f * 0.011f);
        EXPECT_GT(first.left[31], first.left[0]);
    }
}

// The gain step chosen without a branch gives the branching form's samples to the bit: both
// knees, fast and slow attacks and releases, thresholds low and high.
TEST(Limiter, ChosenStepsGiveTheBranchingFormsSamples)
{
    struct Case
    {
        std::int16_t threshold, trim, attack, release, knee;
    };
    const Case cases[] = {{8128, 8128, 0, 0, 16256},     {16256, 8128, 8128, 4000, 0}, {0, 16383, 16383, 16383, 0},
                          {4000, 2000, 12000, 500, 16256}, {12000, 8128, 300, 9000, 0}};
    const StereoSignal in = MovingNoise(48, 11);
    for (const float rate : kTestRates)
        for (const Case& c : cases)
            EXPECT_EQ(FirstDifferenceFromReference(
                          ModuleKind::MDALimiter, rate,
                          {{7, c.threshold}, {8, c.trim}, {9, c.attack}, {10, c.release}, {11, c.knee}}, in,
                          LimiterModule::ProcessEffectReference),
                      -1)
                << "threshold " << c.threshold << " knee " << c.knee << " at " << rate;
}

} // namespace
} // namespace Morvane::Kelto
