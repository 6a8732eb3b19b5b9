// The Distortion by numbers: the level law, the transparent types at drive 0, silence
// through the clipper, the rate's biquads, the asymmetric stage, and the graph and slot
// entries.

#include "dsp/DistortionModule.h"
#include "dsp/FastTanh.h"
#include "engine/filters/VectorMath.h"

#include "EffectKindRig.h"

#include "testing/AllocationWatch.h"

#include "testing/SignalAnalysis.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace {

using namespace Testing;
using namespace Morvane::Testing;

constexpr std::size_t kSettle = 64 * kEffectBlock;

// A small 1 kHz sine through type `type` at drive 0 and level word `level`: its gain in dB.
double GainDb(int type, std::int16_t level, float rate)
{
    EffectKindRig rig(ModuleKind::Distortion, rate);
    rig.Load({{8, level}, {10, 0}, {11, static_cast<std::int16_t>(type)}});
    rig.Init();
    const StereoSignal in = Sine(1000.0f, 0.05f, rate, kSettle + 8192);
    const StereoSignal out = rig.Run(in);
    const double a = ToneAmplitude(Tail(out.left, kSettle), 1000.0, rate);
    const double b = ToneAmplitude(Tail(out.right, kSettle), 1000.0, rate);
    EXPECT_NEAR(a, b, 1e-6);
    return Decibels(a / 0.05);
}

TEST(Distortion, LevelScalesTheTransparentTypes)
{
    // Level v gives 10^(3v - 1.8): v = 0.6 is unity, 0 about -36 dB, 1 about +24 dB.
    struct Case
    {
        std::int16_t word;
        double db;
    };
    const Case cases[] = {{0, -36.0}, {9754, 0.0}, {16256, 24.0}};
    for (const float rate : kTestRates)
        for (const int type : {2, 3, 5})
            for (const Case& c : cases)
            {
                SCOPED_TRACE("type " + std::to_string(type) + " word " + std::to_string(c.word) + " at " +
                             std::to_string(rate));
                EXPECT_NEAR(GainDb(type, c.word, rate), c.db, 0.5);
            }
}

TEST(Distortion, ClipperGivesExactSilenceForSilence)
{
    for (const float rate : kTestRates)
    {
        EffectKindRig rig(ModuleKind::Distortion, rate);
        rig.Load({{8, 16256}, {10, 16256}, {11, 1}});
        rig.Init();
        const StereoSignal out = rig.Run(SilentSignal(4096));
        for (std::size_t i = 0; i < out.left.size(); ++i)
        {
            ASSERT_EQ(out.left[i], 0.0f) << i;
            ASSERT_EQ(out.right[i], 0.0f) << i;
        }
    }
}

TEST(Distortion, BiquadsFollowTheRateIndexOfTheLastInit)
{
    struct Case
    {
        float rate;
        int row;
        float highPassB0;
        float lowPassA2;
    };
    const Case cases[] = {
        {44100.0f, 0, 0.9989314f, 0.36240509f},  {48000.0f, 1, 0.99901825f, 0.38079935f},
        {88200.0f, 2, 0.9994657f, 0.55690992f},  {96000.0f, 3, 0.99950916f, 0.58223599f},
        {192000.0f, 4, 0.99975455f, 0.75855976f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rate);
        EffectKindRig rig(ModuleKind::Distortion, c.rate);
        rig.Load({{11, 2}});
        rig.Init();
        const auto& d = rig.As<DistortionInstance>();
        EXPECT_EQ(d.biquads[0].b0, c.highPassB0);
        EXPECT_EQ(d.biquads[1].a2, c.lowPassA2);
        EXPECT_EQ(std::memcmp(d.biquads, DistortionModule::BiquadsForRate(c.row), sizeof(d.biquads)), 0);

        // A new rate reaches the biquads only through Init.
        rig.h.globals->SetSampleRate(c.rate == 44100.0f ? 96000.0f : 44100.0f);
        rig.Block(rig.h.globals->silentBlock.data, rig.h.globals->silentBlock.data);
        EXPECT_EQ(std::memcmp(d.biquads, DistortionModule::BiquadsForRate(c.row), sizeof(d.biquads)), 0);
    }
    // A rate index outside the table gets row 0.
    for (const int code : {-1, 5, 99})
    {
        EffectKindRig rig(ModuleKind::Distortion, 96000.0f);
        rig.h.globals->rateCode = code;
        rig.Init();
        EXPECT_EQ(std::memcmp(rig.As<DistortionInstance>().biquads, DistortionModule::BiquadsForRate(0),
                              sizeof(DistortionBiquad) * 2),
                  0)
            << code;
    }
}

TEST(Distortion, AsymmetricTypesAddEvenHarmonicsTheSymmetricOnesDoNot)
{
    // Type 2 shapes positive half-waves (saturating at 10) unlike negative ones (linear),
    // and its high-pass takes out the offset that makes: a sine at full drive gains a
    // second harmonic. Types 0 and 1 are odd.
    const float rate = 48000.0f;
    for (const int type : {0, 1, 2})
    {
        SCOPED_TRACE(type);
        EffectKindRig rig(ModuleKind::Distortion, rate);
        rig.Load({{8, 9754}, {10, 16256}, {11, static_cast<std::int16_t>(type)}});
        rig.Init();
        const StereoSignal out = rig.Run(Sine(500.0f, 0.5f, rate, kSettle + 16384));
        const auto tail = Tail(out.left, kSettle);
        const double fundamental = ToneAmplitude(tail, 500.0, rate);
        const double second = ToneAmplitude(tail, 1000.0, rate);
        ASSERT_GT(fundamental, 1e-3);
        if (type >= 2)
            EXPECT_GT(second / fundamental, 0.05);
        else
            EXPECT_LT(second / fundamental, 1e-3);
    }
}

// The soft saturator as plain per-sample arithmetic: its low-pass one sample at a time, the
// shaped low part through the table tanh, the clean high part added back. The module steps
// its low-pass four samples at a time and must stay within 1e-6 of these samples (relative to
// the signal's scale), through a level change and a swell of the input.
TEST(Distortion, SoftSaturatorFollowsItsLowPassTakenSampleBySample)
{
    for (const float rate : kTestRates)
        for (const std::int16_t driveWord : {std::int16_t{0}, std::int16_t{6000}, std::int16_t{16256}})
        {
            SCOPED_TRACE(testing::Message() << rate << " Hz, drive word " << driveWord);
            EffectKindRig rig(ModuleKind::Distortion, rate);
            rig.Load({{8, 9754}, {10, driveWord}, {11, 0}});
            rig.Init();
            const auto& r = rig.RecordAs<DistortionRecord>();
            const DistortionInstance start = rig.As<DistortionInstance>();
            const std::size_t blocks = 200;
            StereoSignal in = SilentSignal(blocks * kEffectBlock);
            for (std::size_t i = 0; i < in.left.size(); ++i)
            {
                const float swell = static_cast<float>(i) / static_cast<float>(in.left.size());
                in.left[i] = 1.5f * swell * std::sin(6.2831853f * 220.0f * static_cast<float>(i) / rate);
                in.right[i] = 0.7f * std::sin(6.2831853f * 3100.0f * static_cast<float>(i) / rate);
            }
            const StereoSignal out = rig.Run(in);

            const float drive = UnitValue(r.drive);
            const float t = drive * 0.15f + 0.02f;
            const float a = start.lowPassPole;
            float levelNow = start.levelNow;
            float lp[2] = {start.lowPass[0], start.lowPass[1]};
            const std::vector<float>* const channels[2][2] = {{&in.left, &out.left}, {&in.right, &out.right}};
            for (std::size_t b = 0; b < blocks; ++b)
            {
                levelNow = FlushDenormal(levelNow + (r.level - levelNow) * 0.25f);
                const float gain = (0.5f / std::sqrt(t)) * levelNow;
                for (int c = 0; c < 2; ++c)
                {
                    for (int j = 0; j < kEffectBlock; ++j)
                    {
                        const std::size_t i = b * kEffectBlock + static_cast<std::size_t>(j);
                        const float x = 0.1f * (*channels[c][0])[i];
                        const float previous = lp[c];
                        lp[c] = a * lp[c] + (1.0f - a) * x;
                        const float shaped = (lp[c] + (lp[c] - previous) * 0.5f) * t * 3000.0f;
                        const float expected = (0.11f * (x - lp[c]) + 0.1f * FastTanh(shaped)) * gain;
                        ASSERT_NEAR((*channels[c][1])[i], expected, 1e-6f * gain) << c << " at " << i;
                    }
                    lp[c] = FlushDenormal(lp[c]);
                }
            }
        }
}

TEST(Distortion, GraphReadsSilenceForAnUnconnectedInputAndNeedsBothOutputs)
{
    EffectKindRig rig(ModuleKind::Distortion, 44100.0f);
    rig.Load({{8, 9754}, {11, 1}});
    rig.Init();
    float sine[kEffectBlock];
    for (int i = 0; i < kEffectBlock; ++i)
        sine[i] = 0.5f * std::sin(0.2f * static_cast<float>(i));
    Source source = Source::Block(sine);

    // Without connection information both outputs are cleared.
    std::fill(rig.left->data, rig.left->data + kEffectBlock, 7.0f);
    ProcessModule(rig.instance, nullptr, nullptr, nullptr);
    for (int i = 0; i < kEffectBlock; ++i)
        EXPECT_EQ(rig.left->data[i], 0.0f);

    // Left connected, right not: the right side renders the shared silent block.
    Inputs inputs(kDistortionInputCount);
    inputs.Add(0, &source.buffer, 0.25f);
    for (int block = 0; block < 4; ++block)
        ProcessModule(rig.instance, inputs.Records(), inputs.Sources(), inputs.Counts());
    float energy = 0.0f;
    for (int i = 0; i < kEffectBlock; ++i)
    {
        energy += std::fabs(rig.left->data[i]);
        EXPECT_EQ(rig.right->data[i], 0.0f);
    }
    EXPECT_GT(energy, 0.0f);

    // A missing output block stops the engine before anything is written.
    SetModuleOutputPointer(rig.instance, 1, nullptr);
    std::fill(rig.left->data, rig.left->data + kEffectBlock, 7.0f);
    rig.Block(sine, sine);
    EXPECT_EQ(rig.h.globals->errors.firstCode.load(), 49);
    EXPECT_EQ(rig.h.globals->errors.secondCode.load(), 14);
    for (int i = 0; i < kEffectBlock; ++i)
        EXPECT_EQ(rig.left->data[i], 7.0f);
}

// The ways a batch of Distortions renders: eight lanes with two-register permutes where the
// processor has them, eight with one-register permutes, four.
struct DistortionForm
{
    bool fourLanes;
    bool oneTable;
    const char* name;
};
constexpr DistortionForm kDistortionForms[] = {
    {false, false, "eight lanes"}, {false, true, "eight lanes, one-register permutes"}, {true, false, "four lanes"}};

// count Distortions twice over, one set to render alone and one together, instance n of type
// types[n] with drive (word 8) and level (word 10) stepping from a start by a step.
struct DistortionRigs
{
    std::vector<std::unique_ptr<EffectKindRig>> alone;
    std::vector<std::unique_ptr<EffectKindRig>> together;
};

struct WordRamp
{
    int start;
    int step;
};

DistortionRigs MakeDistortionRigs(int count, float rate, const int* types, WordRamp drive, WordRamp level)
{
    DistortionRigs rigs;
    for (int n = 0; n < count; ++n)
        for (auto* set : {&rigs.alone, &rigs.together})
        {
            set->push_back(std::make_unique<EffectKindRig>(ModuleKind::Distortion, rate));
            EffectKindRig& rig = *set->back();
            rig.Load({{8, static_cast<std::int16_t>(drive.start + drive.step * n)},
                      {10, static_cast<std::int16_t>(level.start + level.step * n)},
                      {11, static_cast<std::int16_t>(types[n])}});
            rig.Init();
        }
    return rigs;
}

// Distortions rendered together (the soft saturators four side by side, their saturation taken
// in the same pass) give each one's own blocks, rendered alone with four lanes, to the bit:
// soft saturators among the other types, groups of four and a rest, each with its own drive,
// level and input, at all three rates and both widths (eight lanes by one- and, where the
// processor has them, two-register permutes). Some render in place (outputs over their
// own inputs); in the first group one reads its right input from another's right output and one
// its left input from its own right output, which the group must read before writing. Nothing
// allocates.
TEST(Distortion, DistortionsRenderedTogetherMatchEachRenderedAlone)
{
    const int types[] = {0, 0, 1, 0, 2, 0, 0, 3, 0, 0, 5, 0};
    for (const DistortionForm& form : kDistortionForms)
        for (const float rate : {44100.0f, 48000.0f, 96000.0f})
            for (const int count : {12, 9, 5, 3})
            {
                const bool fourLanes = form.fourLanes;
                SCOPED_TRACE(testing::Message() << count << " distortions at " << rate << ", " << form.name);
                const DistortionRigs rigs = MakeDistortionRigs(count, rate, types, {6000, 800}, {16256, -1300});
                const auto& alone = rigs.alone;
                const auto& together = rigs.together;
                std::uint32_t noise = 17;
                for (int block = 0; block < 40; ++block)
                {
                    float left[12][kEffectBlock];
                    float right[12][kEffectBlock];
                    ModuleInstance* instances[12];
                    EffectInputPair inputs[12];
                    for (int n = 0; n < count; ++n)
                    {
                        const float level = 0.2f + 0.3f * static_cast<float>((block + n) % 4);
                        for (int i = 0; i < kEffectBlock; ++i)
                        {
                            noise = noise * 1664525u + 1013904223u;
                            const float x = static_cast<float>(noise >> 8) / 8388608.0f - 1.0f;
                            left[n][i] = level * x;
                            right[n][i] = level * std::sin(0.1f * static_cast<float>(block * kEffectBlock + i + n));
                        }
                        {
                            // Alone with four lanes to a register.
                            const FourLaneScope width(true);
                            alone[n]->Block(left[n], right[n]);
                        }
                        instances[n] = together[n]->instance;
                        inputs[n] = EffectInputPair{left[n], right[n]};
                        if (n % 3 == 2)
                        {
                            std::memcpy(together[n]->left->data, left[n], sizeof(left[n]));
                            std::memcpy(together[n]->right->data, right[n], sizeof(right[n]));
                            inputs[n] = EffectInputPair{together[n]->left->data, together[n]->right->data};
                        }
                    }
                    if (count >= 9)
                    {
                        std::memcpy(together[1]->right->data, right[3], sizeof(right[3]));
                        inputs[3].right = together[1]->right->data;
                        std::memcpy(together[0]->right->data, left[0], sizeof(left[0]));
                        inputs[0].left = together[0]->right->data;
                    }
                    {
                        const FourLaneScope width(fourLanes);
                        LimitPermutesToOneTable(form.oneTable);
                        Morvane::Testing::AllocationWatch watch;
                        DistortionModule::ProcessEffects(instances, inputs, count);
                        const auto allocations = watch.Stop();
                        LimitPermutesToOneTable(false);
                        ASSERT_EQ(allocations, 0) << "the distortions rendered together allocate";
                    }
                    for (int n = 0; n < count; ++n)
                        ASSERT_TRUE(RenderedAlike(*together[n], *alone[n], offsetof(DistortionInstance, levelNow), sizeof(DistortionInstance)))
                            << "distortion " << n << " block " << block;
                }
            }
}

// Soft saturators whose two channels hold the same bits render one lane for both channels:
// each instance's blocks and state must still be its own, rendered alone, to the bit, whatever
// the batch holds. Block by block an instance takes the shapes below in turn, so the same
// instance goes from both channels alike to one bit apart and back; batches of only one-lane
// instances and batches that mix one- and two-lane instances among the other types, in groups
// that fill, overflow by one channel and leave a rest, at all three rates and every width.
TEST(Distortion, AlikeChannelsRenderedTogetherMatchEachRenderedAlone)
{
    enum class Shape
    {
        Stereo,          // two different channels
        OneBlock,        // one block read as both inputs
        EqualBlocks,     // two blocks of the same bits
        OneBitApart,     // equal but for the lowest bit of one right sample
        SignedZero,      // equal values, but one right sample -0 where the left is +0
        StatesApart,     // equal inputs, the right low-pass state one bit above the left's
        InPlace,         // equal blocks in the instance's own outputs
    };
    const Shape shapes[] = {Shape::Stereo,     Shape::OneBlock,    Shape::EqualBlocks, Shape::OneBitApart,
                            Shape::SignedZero, Shape::StatesApart, Shape::InPlace};
    constexpr int kShapes = static_cast<int>(std::size(shapes));
    const Shape alike[] = {Shape::OneBlock, Shape::EqualBlocks, Shape::InPlace};
    // The other types among the soft ones take no lanes.
    const int types[] = {0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0};
    for (const DistortionForm& form : kDistortionForms)
        for (const float rate : {44100.0f, 48000.0f, 96000.0f})
            for (const int count : {19, 16, 9, 7, 5, 2, 1})
            {
                SCOPED_TRACE(testing::Message() << count << " distortions at " << rate << ", " << form.name);
                const DistortionRigs rigs = MakeDistortionRigs(count, rate, types, {5000, 500}, {16256, -800});
                const auto& alone = rigs.alone;
                const auto& together = rigs.together;
                std::uint32_t noise = 29;
                for (int block = 0; block < 3 * kShapes; ++block)
                {
                    float left[19][kEffectBlock];
                    float right[19][kEffectBlock];
                    ModuleInstance* instances[19];
                    EffectInputPair inputs[19];
                    for (int n = 0; n < count; ++n)
                    {
                        // Every third block every instance's channels alike, as in a kit of mono
                        // parts; else each instance takes the shapes in turn, neighbours two apart,
                        // so that groups mix one- and two-lane instances.
                        const Shape shape =
                            block % 3 == 2 ? alike[n % std::size(alike)] : shapes[(block + 2 * n) % kShapes];
                        const float level = 0.1f + 0.4f * static_cast<float>((block + n) % 3);
                        for (int i = 0; i < kEffectBlock; ++i)
                        {
                            noise = noise * 1664525u + 1013904223u;
                            left[n][i] = level * (static_cast<float>(noise >> 8) / 8388608.0f - 1.0f);
                            right[n][i] = shape == Shape::Stereo ? 0.5f * left[n][(i * 7) % kEffectBlock] : left[n][i];
                        }
                        const int at = (block + n) % kEffectBlock;
                        if (shape == Shape::OneBitApart)
                            right[n][at] = std::bit_cast<float>(std::bit_cast<std::uint32_t>(right[n][at]) ^ 1u);
                        if (shape == Shape::SignedZero)
                        {
                            left[n][at] = 0.0f;
                            right[n][at] = -0.0f;
                        }
                        if (shape == Shape::StatesApart)
                            for (auto* set : {&alone, &together})
                            {
                                auto& d = (*set)[static_cast<std::size_t>(n)]->As<DistortionInstance>();
                                d.lowPass[0] = 0.01f * level;
                                d.lowPass[1] = std::nextafter(d.lowPass[0], 1.0f);
                            }
                        {
                            const FourLaneScope width(true);
                            alone[n]->Block(left[n], right[n]);
                        }
                        instances[n] = together[n]->instance;
                        inputs[n] = EffectInputPair{left[n], right[n]};
                        if (shape == Shape::OneBlock)
                            inputs[n].right = left[n];
                        if (shape == Shape::InPlace)
                        {
                            std::memcpy(together[n]->left->data, left[n], sizeof(left[n]));
                            std::memcpy(together[n]->right->data, right[n], sizeof(right[n]));
                            inputs[n] = EffectInputPair{together[n]->left->data, together[n]->right->data};
                        }
                    }
                    {
                        const FourLaneScope width(form.fourLanes);
                        LimitPermutesToOneTable(form.oneTable);
                        Morvane::Testing::AllocationWatch watch;
                        DistortionModule::ProcessEffects(instances, inputs, count);
                        const auto allocations = watch.Stop();
                        LimitPermutesToOneTable(false);
                        ASSERT_EQ(allocations, 0) << "the distortions rendered together allocate";
                    }
                    for (int n = 0; n < count; ++n)
                        ASSERT_TRUE(RenderedAlike(*together[n], *alone[n], offsetof(DistortionInstance, levelNow),
                                                  sizeof(DistortionInstance)))
                            << "distortion " << n << " block " << block;
                }
            }
}

} // namespace
} // namespace Morvane::Kelto
