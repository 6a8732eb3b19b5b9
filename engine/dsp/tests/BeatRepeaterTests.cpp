// The BeatRepeater against a fake transport (the song position set block by block): a
// stopped transport, the on and off crossfade, the bar and the capture capacity, the tempo
// floor, and repeats that replay the slices the grid names from the half not being written.

#include "dsp/BeatRepeaterModule.h"

#include "EffectKindRig.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace Morvane::Kelto {
namespace {

using namespace Testing;

// A distinct value for every sample.
float Signal(std::size_t n)
{
    const double t = static_cast<double>(n);
    return static_cast<float>(0.4 * std::sin(0.0123 * t) + 0.3 * std::sin(0.000717 * t) + 1e-7 * t);
}

class Repeater
{
public:
    Repeater(float rate, float tempo) : rig(ModuleKind::BeatRepeater, rate), m_tempo(tempo)
    {
        rig.h.globals->tempo[0] = tempo;
        rig.Load({{7, 16256}, {8, 0}, {9, 0}, {11, 1}});
        rig.Init();
    }

    // Song position at the start of block k (exact where a bar is a whole number of blocks).
    double PositionOf(std::size_t k) const
    {
        return static_cast<double>(k) * kEffectBlock * m_tempo / (60.0 * rig.Rate());
    }

    // Blocks from `block` on, the transport moving; before(k) is called ahead of block k.
    template <typename Before>
    StereoSignal Play(std::size_t blocks, Before before)
    {
        StereoSignal out = SilentSignal(blocks * kEffectBlock);
        for (std::size_t k = 0; k < blocks; ++k, ++block)
        {
            before(block);
            rig.h.globals->songPositionBeats = PositionOf(block);
            float l[kEffectBlock];
            float r[kEffectBlock];
            for (int i = 0; i < kEffectBlock; ++i)
            {
                l[i] = Signal(block * kEffectBlock + static_cast<std::size_t>(i));
                r[i] = -0.5f * l[i];
            }
            rig.Block(l, r);
            std::memcpy(out.left.data() + k * kEffectBlock, rig.left->data, sizeof(l));
            std::memcpy(out.right.data() + k * kEffectBlock, rig.right->data, sizeof(r));
        }
        return out;
    }
    StereoSignal Play(std::size_t blocks)
    {
        return Play(blocks, [](std::size_t) {});
    }

    BeatRepeaterInstance& State() { return rig.As<BeatRepeaterInstance>(); }

    EffectKindRig rig;
    std::size_t block = 0;

private:
    double m_tempo;
};

TEST(BeatRepeater, StoppedOrBypassedPassesBlocksUnchangedAndRecordsNothing)
{
    Repeater r(44100.0f, 120.0f);
    r.rig.Set(11, 0); // repeats released
    TestRandom random{4u};
    float in[2][kEffectBlock];
    for (int b = 0; b < 200; ++b)
    {
        for (float* channel : in)
            for (int i = 0; i < kEffectBlock; ++i)
                channel[i] = random.Unit();
        // A position that does not move, then a moving one with the engine's bypass.
        r.rig.h.globals->songPositionBeats = b < 100 ? 5.25 : 5.25 + 0.01 * b;
        r.rig.Block(in[0], in[1], b < 100 ? 0u : kBeatRepeaterBypassed);
        ASSERT_EQ(std::memcmp(r.rig.left->data, in[0], sizeof(in[0])), 0) << b;
        ASSERT_EQ(std::memcmp(r.rig.right->data, in[1], sizeof(in[1])), 0) << b;
    }
    const BeatRepeaterInstance& s = r.State();
    EXPECT_EQ(s.peak[0], 0.0f);
    EXPECT_EQ(s.peak[1], 0.0f);
    for (int half = 0; half < 2; ++half)
        for (int i = 0; i < 20000; ++i)
            ASSERT_EQ(s.capture[0][half][i], 0.0f);
}

TEST(BeatRepeater, BarLengthAndTheTempoFloor)
{
    EXPECT_EQ(BeatRepeaterModule::BarLength(120.0f, 44100.0f), 88200);
    EXPECT_EQ(BeatRepeaterModule::BarLength(40.0f, 96000.0f), 576000);
    for (const float tempo : {39.9f, 20.0f, 0.0f, -60.0f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(BeatRepeaterModule::BarLength(tempo, 48000.0f), BeatRepeaterModule::BarLength(40.0f, 48000.0f))
            << tempo;
}

TEST(BeatRepeater, ReleasingHoldFadesTheRepeatsInOver500Samples)
{
    // 120 bpm at 44.1 kHz, a constant input: the recorded bar is all ones, so the repeat
    // (one beat, no soft option) reads 1 under its own 200-sample slice fade v; the output
    // is (1 - l) + l v with l rising over 500 samples.
    EffectKindRig rig(ModuleKind::BeatRepeater, 44100.0f);
    rig.h.globals->tempo[0] = 120.0f;
    rig.Load({{7, 16256}, {8, 0}, {9, 0}, {11, 1}});
    rig.Init();
    const double step = kEffectBlock * 2.0 / 44100.0;
    const float ones[kEffectBlock] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                      1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::size_t block = 0;
    for (; block < 3 * 88200 / kEffectBlock; ++block)
    {
        rig.h.globals->songPositionBeats = static_cast<double>(block) * step;
        rig.Block(ones, ones);
    }
    rig.Set(11, 0);
    EXPECT_EQ(rig.As<BeatRepeaterInstance>().fadeLength, 500);
    for (int n = 0; n < 1200; ++block)
    {
        rig.h.globals->songPositionBeats = static_cast<double>(block) * step;
        rig.Block(ones, ones);
        for (int i = 0; i < kEffectBlock; ++i, ++n)
        {
            const float l = std::min(n, 500) / 500.0f;
            const float v = std::min(1.0f, static_cast<float>(n) * 0.005f);
            ASSERT_NEAR(rig.left->data[i], (1.0f - l) + l * v, 2e-6f) << n;
        }
    }
}

TEST(BeatRepeater, CaptureHoldsExactlyOneBarAndNeverPassesItsCapacity)
{
    // 96 kHz at 40 bpm: a six-second bar fills a half of exactly 576,000 samples. At 192 kHz
    // the same bar is twice the capacity: recording wraps inside it.
    {
        Repeater r(96000.0f, 40.0f);
        EXPECT_EQ(r.State().capacity, 576000);
        r.Play(18000); // one bar from position 0
        BeatRepeaterInstance& s = r.State();
        const int bar = s.half;
        r.Play(1); // the bar start: the halves swap
        EXPECT_NE(s.half, bar);
        // Block 0 stands still (no earlier position): the bar is recorded from sample 32.
        for (std::size_t i = kEffectBlock; i < 576000; ++i)
            ASSERT_EQ(s.capture[0][bar][i], Signal(i)) << i;
    }
    {
        Repeater r(192000.0f, 40.0f);
        BeatRepeaterInstance& s = r.State();
        EXPECT_EQ(s.capacity, 576000);
        std::int32_t highest = 0;
        r.Play(54000, [&](std::size_t) { highest = std::max(highest, s.writeIndex); });
        EXPECT_LT(highest, 576000);
        EXPECT_GT(highest, 570000);
    }
}

// 120 bpm at 48 kHz: a bar is 3000 blocks, a beat 750.
constexpr std::size_t kBarBlocks = 3000;
constexpr std::size_t kBarSamples = 96000;
constexpr std::size_t kBeatSamples = 24000;
// The on/off crossfade at 48 kHz: floor(48000 x 500 / 44100).
constexpr std::size_t kFade = 544;

TEST(BeatRepeater, RepeatsReplayTheGridsSliceFromTheHalfNotBeingWritten)
{
    Repeater r(48000.0f, 120.0f);
    r.Play(2 * kBarBlocks); // pass-through: both halves take bar 1
    // Released on the start of bar 2 with pattern 0 (one beat): bar 2 goes on into the half
    // to repeat until its end; the repeat of beat 0 loops from then on, over bars 3 and 4,
    // while the other half records the new input.
    const std::size_t bar2 = 2 * kBarSamples;
    r.rig.Set(11, 0);
    const StereoSignal out = r.Play(3 * kBarBlocks);
    EXPECT_EQ(r.State().fadeLength, static_cast<std::int32_t>(kFade));
    for (std::size_t j = kFade; j < out.left.size(); ++j)
    {
        const std::size_t t = j % kBeatSamples;
        const float v = std::min(1.0f, static_cast<float>(t) * 0.005f);
        ASSERT_NEAR(out.left[j], v * Signal(bar2 + t), 2e-6f) << j;
        ASSERT_NEAR(out.right[j], -0.5f * v * Signal(bar2 + t), 2e-6f) << j;
    }

    // Pattern 3 (a sixteenth of a bar, 6000 samples) chosen 320 samples into beat 2 of bar
    // 5: its event names beat 2, so the repeat loops the first 6000 samples of beat 2 of
    // the recorded bar (bar 2), from the start.
    r.Play(kBarBlocks / 2 + 10);
    r.rig.Set(8, 3);
    const StereoSignal next = r.Play(kBarBlocks / 2 - 10);
    for (std::size_t j = 0; j < next.left.size(); ++j)
    {
        const std::size_t t = j % 6000;
        const float v = std::min(1.0f, static_cast<float>(t) * 0.005f);
        ASSERT_NEAR(next.left[j], v * Signal(bar2 + 2 * kBeatSamples + t), 2e-6f) << j;
    }
    EXPECT_EQ(r.State().slice.length64, 4);

    // The grid spans four bars: at bar 6 the event recorded on bar 2 comes round again.
    const StereoSignal again = r.Play(kBarBlocks / 4);
    for (std::size_t j = 0; j < again.left.size(); ++j)
    {
        const float v = std::min(1.0f, static_cast<float>(j) * 0.005f);
        ASSERT_NEAR(again.left[j], v * Signal(bar2 + j), 2e-6f) << j;
    }
}

TEST(BeatRepeater, HoldOffReturnsToTheInputThroughTheSameCrossfade)
{
    Repeater r(48000.0f, 120.0f);
    r.Play(2 * kBarBlocks);
    r.rig.Set(11, 0);
    r.Play(kBarBlocks + 100); // repeating beat 0 of bar 2
    const std::size_t first = r.block * kEffectBlock;
    r.rig.Set(11, 1);
    const StereoSignal out = r.Play(100);
    for (std::size_t j = 0; j < out.left.size(); ++j)
    {
        const float in = Signal(first + j);
        if (j >= kFade)
        {
            ASSERT_EQ(out.left[j], in) << j;
            continue;
        }
        const std::size_t t = (first + j - 2 * kBarSamples) % kBeatSamples;
        const float effect = std::min(1.0f, static_cast<float>(t) * 0.005f) * Signal(2 * kBarSamples + t);
        const float l = static_cast<float>(kFade - j) / static_cast<float>(kFade);
        ASSERT_NEAR(out.left[j], (1.0f - l) * in + l * effect, 2e-6f) << j;
    }
    EXPECT_EQ(r.State().passThrough, 1);
}

TEST(BeatRepeater, OptionsReverseAndQuantise)
{
    // Reverse (flag 2, preset row 0, pad 0: the whole bar) released on bar 2: the slice
    // plays backwards from its end at 0.7; the end of the bar still holds bar 1 until the
    // mirrored input reaches it.
    {
        Repeater r(48000.0f, 120.0f);
        r.Play(2 * kBarBlocks);
        r.rig.Set(9, kRepeatReverse);
        r.rig.Set(11, 0);
        const StereoSignal out = r.Play(kBarBlocks);
        for (std::size_t t = kFade; t < kBarSamples; ++t)
        {
            const std::size_t at = kBarSamples - 1 - t;
            const float recorded = at <= t ? Signal(2 * kBarSamples + at) : Signal(kBarSamples + at);
            const float v = std::min(1.0f, static_cast<float>(t + 1) * 0.005f);
            ASSERT_NEAR(out.left[t], 0.7f * v * recorded, 2e-6f) << t;
        }
    }
    // Flags 32 (the bit-depth row), pad 1: the dry input on 8 steps of the recorded half's
    // peak, at 0.9.
    {
        Repeater r(48000.0f, 120.0f);
        r.Play(2 * kBarBlocks);
        r.rig.Set(8, 1);
        r.rig.Set(9, 32);
        r.rig.Set(11, 0);
        const std::size_t first = r.block * kEffectBlock;
        const StereoSignal out = r.Play(2 * kBarBlocks);
        const BeatRepeaterInstance& s = r.State();
        ASSERT_EQ(s.slice.bitDepth, 8);
        // From bar 3 on the recorded half and its peak stand still.
        const float w = std::min(s.peak[s.half ^ 1], 1.0f);
        ASSERT_GT(w, 0.1f);
        for (std::size_t j = kBarSamples; j < 2 * kBarSamples; ++j)
        {
            const float in = Signal(first + j);
            ASSERT_NEAR(out.left[j], std::trunc(in * 8.0f / w) * w * 0.9f / 8.0f, 1e-6f) << j;
        }
    }
}

// Held off, re-arming leaves a grid it already cleared alone: the same samples as clearing it
// at every block, with the repeats released and held again and the pattern changed at random.
TEST(BeatRepeater, SkippingTheClearOfAnEmptyGridRendersTheSameSamples)
{
    for (const float rate : {44100.0f, 48000.0f, 96000.0f})
    {
        Repeater skipping(rate, 133.0f);
        Repeater clearing(rate, 133.0f);
        std::mt19937 random(static_cast<std::uint32_t>(rate));
        for (int round = 0; round < 13; ++round) // ending held off
        {
            const int hold = round % 2 == 0 ? 1 : 0;
            const int pattern = static_cast<int>(random() % kRepeaterPatterns);
            const std::size_t blocks = 50 + random() % 900;
            for (Repeater* r : {&skipping, &clearing})
            {
                r->rig.Set(11, hold);
                r->rig.Set(8, pattern);
            }
            const StereoSignal a = skipping.Play(blocks);
            const StereoSignal b = clearing.Play(blocks, [&](std::size_t) { clearing.State().gridClear = 0; });
            ASSERT_EQ(0, std::memcmp(a.left.data(), b.left.data(), a.left.size() * sizeof(float))) << rate << " " << round;
            ASSERT_EQ(0, std::memcmp(a.right.data(), b.right.data(), a.right.size() * sizeof(float))) << rate << " " << round;
        }
        EXPECT_EQ(skipping.State().gridClear, 1);
    }
}

// Init clears only what recording wrote: an instance initialised again after recording and
// repeating plays what a fresh one plays, sample for sample, and holds zeros in its capture.
TEST(BeatRepeater, InitAgainAfterRecordingPlaysAsAFreshOne)
{
    for (const float rate : {44100.0f, 96000.0f})
    {
        Repeater used(rate, 97.0f);
        used.rig.Set(11, 0); // released: repeats
        used.Play(3 * kBarBlocks);
        ASSERT_GT(used.State().captured, 0);
        used.rig.Set(11, 1);
        used.rig.Init();
        used.block = 0;
        const BeatRepeaterInstance& s = used.State();
        EXPECT_EQ(s.captured, 0);
        for (const auto& channel : s.capture)
            for (const auto& half : channel)
                ASSERT_TRUE(std::all_of(half, half + kRepeaterCapacity, [](float x) { return x == 0.0f; })) << rate;
        Repeater fresh(rate, 97.0f);
        for (Repeater* r : {&used, &fresh})
            r->rig.Set(11, 0);
        const StereoSignal a = used.Play(2 * kBarBlocks);
        const StereoSignal b = fresh.Play(2 * kBarBlocks);
        ASSERT_EQ(0, std::memcmp(a.left.data(), b.left.data(), a.left.size() * sizeof(float))) << rate;
        ASSERT_EQ(0, std::memcmp(a.right.data(), b.right.data(), a.right.size() * sizeof(float))) << rate;
    }
}

} // namespace
} // namespace Morvane::Kelto
