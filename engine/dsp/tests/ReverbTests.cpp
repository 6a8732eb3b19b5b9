// The Bypass renderer, the Reverb2 (pool lines, groups of four) and the Reverb (eight
// lines on the delay-line server behind a one-pole tone filter).

#include "dsp/ReverbModules.h"

#include "EffectRig.h"

#include "testing/SignalAnalysis.h"

#include <cmath>
#include <cstring>
#include <numeric>

namespace Morvane::Kelto {
namespace {

using namespace Testing;
using namespace Morvane::Testing;

// Sum of squares over first up to but not including last. A window reaching past the end is cut at
// the last sample, and one wholly beyond it gives 0.
double WindowEnergy(const std::vector<float>& x, std::size_t first, std::size_t last)
{
    double sum = 0.0;
    for (std::size_t i = first; i < last && i < x.size(); ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return sum;
}

// --- Bypass ---------------------------------------------------------------------------------------

TEST(Bypass, CopiesOrScalesEachChannelExactly)
{
    SoloEffect s(ModuleKind::Bypass);
    s.rig.Init();
    const std::vector<float> left = Noise(32, 1u, 3.0f);
    const std::vector<float> right = Noise(32, 2u, 3.0f);
    struct Case
    {
        const char* name;
        const float* gains;
        float g0, g1;
    };
    // Four gains go in, and the expected output depends on the first two: left takes gain 0 and
    // right gain 1. A null pointer must act like 1, 1.
    const float unity[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    const float scaled[4] = {0.5f, 2.0f, 0.0f, 0.0f};
    const Case cases[] = {{"slot gains 1, 1", unity, 1.0f, 1.0f}, {"no gains", nullptr, 1.0f, 1.0f},
                          {"0.5 and 2", scaled, 0.5f, 2.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const StereoSignal out = s.rig.Run(left, right, c.gains);
        for (int i = 0; i < 32; ++i)
        {
            // Compared without tolerance, so unity has to be a true copy and the scaled case a
            // single multiplication, with no smoothing from the previous case's gains.
            EXPECT_EQ(out.left[i], left[i] * c.g0);
            EXPECT_EQ(out.right[i], right[i] * c.g1);
        }
    }
}

TEST(Bypass, ScalesInPlaceAndWhereAnOutputIsTheOtherSidesInput)
{
    SoloEffect s(ModuleKind::Bypass);
    s.rig.Init();
    const std::vector<float> a = Noise(32, 3u, 3.0f);
    const std::vector<float> b = Noise(32, 4u, 3.0f);
    const float gains[4] = {0.5f, 3.0f, 0.0f, 0.0f};
    // The output blocks themselves serve as inputs below, so the renderer reads memory it is also
    // writing.
    float* outL = s.rig.outputs[0]->data;
    float* outR = s.rig.outputs[1]->data;
    enum Layout { InPlace, LeftOutIsRightIn, RightOutIsLeftIn, Swapped };
    const struct
    {
        const char* name;
        Layout layout;
    } cases[] = {{"in place", InPlace},
                 {"left output is the right input", LeftOutIsRightIn},
                 {"right output is the left input", RightOutIsLeftIn},
                 {"outputs are the inputs swapped", Swapped}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each side in turn, sample by sample: what a slot sees when its blocks are shared.
        std::vector<float> expectedL(32), expectedR(32);
        const float* inL = nullptr;
        const float* inR = nullptr;
        // Refilled for each case, as the previous one overwrote them: until Block runs, outL holds
        // a and outR holds b.
        std::memcpy(outL, a.data(), sizeof(float) * 32);
        std::memcpy(outR, b.data(), sizeof(float) * 32);
        for (int i = 0; i < 32; ++i)
            switch (c.layout)
            {
                case InPlace:
                    inL = outL, inR = outR;
                    expectedL[i] = a[i] * 0.5f, expectedR[i] = b[i] * 3.0f;
                    break;
                case LeftOutIsRightIn:
                    inL = a.data(), inR = outL;
                    // The right side reads the left output after it was written: a sample of 2
                    // becomes 1 on the left and then 3 on the right. Loading both inputs before
                    // writing would give 6.
                    expectedL[i] = a[i] * 0.5f, expectedR[i] = expectedL[i] * 3.0f;
                    break;
                case RightOutIsLeftIn:
                    inL = outR, inR = b.data();
                    // The left side reads b before the right side overwrites it, so both results
                    // come from the untouched b.
                    expectedL[i] = b[i] * 0.5f, expectedR[i] = b[i] * 3.0f;
                    break;
                case Swapped:
                    inL = outR, inR = outL;
                    // Left is b * 0.5 and right is that result times 3, so a is overwritten before
                    // anything reads it.
                    expectedL[i] = b[i] * 0.5f, expectedR[i] = expectedL[i] * 3.0f;
                    break;
            }
        // Block takes the raw pointers, which keeps the overlap that separate input vectors would
        // remove.
        s.rig.Block(inL, inR, gains);
        EXPECT_EQ(std::memcmp(outL, expectedL.data(), sizeof(float) * 32), 0);
        EXPECT_EQ(std::memcmp(outR, expectedR.data(), sizeof(float) * 32), 0);
    }
}

// --- Reverb2 -------------------------------------------------------------------------------------

// Stored words: level, damping, bandwidth, decay, pre-delay fraction, pre-delay mix and
// feedback (parameters 5 to 11).
std::vector<std::int16_t> Reverb2Words(std::int16_t decay, std::int16_t fraction = 0, std::int16_t mix = 0)
{
    std::vector<std::int16_t> w(12, 0);
    w[4] = 8000;
    w[5] = 16256;  // level 1
    w[6] = 3000;   // damping
    w[7] = 16256;  // bandwidth: the input unfiltered
    w[8] = decay;
    w[9] = fraction;
    w[10] = mix;
    w[11] = 0;     // no pre-delay feedback
    return w;
}

// Each call builds its own effect, so every response starts from silence and two of them can be
// compared sample by sample. The words are loaded before Init, where the effect takes its memory.
StereoSignal Reverb2ImpulseResponse(const std::vector<std::int16_t>& words, std::size_t length)
{
    SoloEffect s(ModuleKind::Reverb2);
    s.rig.Load(words);
    s.rig.Init();
    const std::vector<float> impulse = Impulse(length, 0);
    return s.rig.Run(impulse, impulse);
}

TEST(Reverb2, WithoutDecayTheTailIsFortyDecibelsDownAfterOneSecond)
{
    const StereoSignal out = Reverb2ImpulseResponse(Reverb2Words(0), 48000);
    for (const auto* channel : {&out.left, &out.right})
    {
        const float peak = PeakMagnitude(*channel);
        ASSERT_GT(peak, 0.01f);
        // A hundredth of the peak is 40 dB down. The window starts at sample 44100 and covers the
        // remaining 3900.
        EXPECT_LT(PeakMagnitude(std::vector<float>(channel->begin() + 44100, channel->end())), peak * 0.01f);
    }
}

TEST(Reverb2, TailEnergyAtOneSecondRisesWithTheDecay)
{
    // Starting below zero lets the first decay pass with whatever energy it has; each later one
    // must exceed the one before.
    double previous = -1.0;
    for (const std::int16_t decay : {0, 4000, 8000, 12000, 16256})
    {
        SCOPED_TRACE(decay);
        const StereoSignal out = Reverb2ImpulseResponse(Reverb2Words(decay), 48000);
        const double energy = WindowEnergy(out.left, 44100, 48000) + WindowEnergy(out.right, 44100, 48000);
        EXPECT_GT(energy, previous);
        EXPECT_TRUE(std::isfinite(energy));
        previous = energy;
    }
    // After the loop this is the energy at the highest decay, which must leave a real tail and not
    // just more than nothing.
    EXPECT_GT(previous, 1e-6);
}

TEST(Reverb2, PreDelayOfZeroIsOneGroupAndLongerOnesShiftTheWholeResponse)
{
    // Fraction 0.25^2 of 131072: a ring of 8192, so everything comes 8188 samples later than
    // with fraction 0 (a ring of one group).
    const std::size_t shift = 8192 - 4;
    const StereoSignal none = Reverb2ImpulseResponse(Reverb2Words(9000, 0), 20000);
    // The extra 8192 samples keep n + shift in range: the last index read is 19999 + 8188 = 28187,
    // of 28192.
    const StereoSignal longer = Reverb2ImpulseResponse(Reverb2Words(9000, 4064), 20000 + 8192);
    for (std::size_t n = 0; n < shift; ++n)
        ASSERT_EQ(longer.left[n], 0.0f) << n;
    for (std::size_t n = 0; n < 20000; ++n)
    {
        // Exact equality holds because 8188 is 2047 whole groups of four, so the later stages see
        // the same groups, only later.
        ASSERT_EQ(longer.left[n + shift], none.left[n]) << n;
        ASSERT_EQ(longer.right[n + shift], none.right[n]) << n;
    }

    // With the mix the stage passes the direct group too: an impulse reaches the output sooner.
    const StereoSignal mixed = Reverb2ImpulseResponse(Reverb2Words(9000, 4064, 16256), 9000);
    // The first 8000 samples end before 8188, where the unmixed response is still silent, so what
    // is heard here came past the pre-delay.
    EXPECT_GT(PeakMagnitude(std::vector<float>(mixed.left.begin(), mixed.left.begin() + 8000)), 0.0f);
}

TEST(Reverb2, TakesItsLinesAtInitAndReturnsEveryBlock)
{
    for (const std::int16_t fraction : {0, 8128, 16383})
    {
        SCOPED_TRACE(fraction);
        SoloEffect s(ModuleKind::Reverb2);
        KernelMemoryPool& pool = *s.engine.memory;
        s.rig.Load(Reverb2Words(8000, fraction));
        s.rig.Init();
        // The pre-delay is taken whole whatever its length: one run of 177 blocks.
        EXPECT_EQ(pool.CountFreeBlocks(), KernelMemoryPool::kBlockCount - 177);
        // A longer pre-delay later stays inside what was taken.
        s.rig.Set(9, 16383);
        s.rig.Run(Noise(3200, 5u), Noise(3200, 6u));
        EXPECT_EQ(pool.CountFreeBlocks(), KernelMemoryPool::kBlockCount - 177);
        ReleaseModule(s.rig.instance);
        // Every block is back in the pool, and the instance must also have dropped its pointer to
        // them.
        EXPECT_EQ(pool.CountFreeBlocks(), KernelMemoryPool::kBlockCount);
        EXPECT_EQ(s.rig.State<Reverb2Instance>().memory, nullptr);
    }
}

// --- Reverb --------------------------------------------------------------------------------------

// Size v (parameter 9) and the tone word (parameter 11).
void LoadReverb(EffectRig& rig, std::int16_t size, std::int16_t tone)
{
    // The words not named here stay 0.
    std::vector<std::int16_t> w(16, 0);
    w[9] = size;
    w[11] = tone;
    rig.Load(w);
}

TEST(Reverb, ExactZerosForFiveHundredTwelveBlocksWhateverTheInput)
{
    SoloEffect s(ModuleKind::Reverb);
    LoadReverb(s.rig, 12000, 12000);
    s.rig.Init();
    // 512 blocks of 32 are 16384 samples, the same as the length of each line. The input is loud
    // so that any leak into the output would show.
    const std::vector<float> loud = Noise(512 * 32, 9u, 4.0f);
    const StereoSignal first = s.rig.Run(loud, loud);
    for (std::size_t n = 0; n < first.left.size(); ++n)
    {
        ASSERT_EQ(first.left[n], 0.0f) << n;
        ASSERT_EQ(first.right[n], 0.0f) << n;
    }
    // Two further blocks must sound, which shows that the silence was a countdown and not a dead
    // effect.
    const StereoSignal next = s.rig.Run(Noise(64, 10u, 1.0f), Noise(64, 11u, 1.0f));
    EXPECT_GT(PeakMagnitude(next.left), 0.0f);
    EXPECT_GT(PeakMagnitude(next.right), 0.0f);
}

// Mean power over 40 frequencies spread +-10 % around hz: a steady estimate of the
// spectrum of a noise-driven output.
double BandPower(const WindowedSignal& x, double hz)
{
    double sum = 0.0;
    for (int k = 0; k < 40; ++k)
    {
        // Dividing by 39 includes both ends: around 1000 Hz the 40 points run from 900 to 1100,
        // about 5 Hz apart.
        const double a = x.Amplitude(hz * (0.9 + 0.2 * k / 39.0));
        sum += a * a;
    }
    return sum / 40.0;
}

TEST(Reverb, ToneFilterTakesTwelveDecibelsOffThreeOctavesAboveItsFrequency)
{
    for (const float rate : kTestRates)
    {
        SCOPED_TRACE(rate);
        SoloEffect s(ModuleKind::Reverb, rate);
        LoadReverb(s.rig, 10000, 8128);
        const double tone = s.rig.Record<ReverbRecord>().toneHz;
        // The word 8128 is 0.5 and lands near 1090 Hz, so the bands compared below lie near 136
        // and 8700 Hz.
        ASSERT_NEAR(tone, 110.0 * std::pow(1.059, 40.0), 1.0);
        s.rig.Init();
        // The flush has to pass first, or the measurement would include its zeros.
        s.rig.Silence(kReverbFlushBlocks);
        const std::size_t n = static_cast<std::size_t>(rate) / 32 * 32;
        const StereoSignal out = s.rig.Run(Noise(n, 21u), Noise(n, 22u));
        for (const auto* channel : {&out.left, &out.right})
        {
            const WindowedSignal x(*channel, rate, n / 4);
            const double below = BandPower(x, tone / 8.0);
            const double above = BandPower(x, tone * 8.0);
            // An ideal one-pole low-pass is about 18 dB down three octaves above its corner and
            // nearly flat three below, which leaves some 6 dB of margin for the noise and the
            // lines' own colouring.
            EXPECT_GT(10.0 * std::log10(below / above), 12.0);
        }
    }
}

TEST(Reverb, EightMediumLinesOnThePartsChannelClosedAtRelease)
{
    SoloEffect s(ModuleKind::Reverb);
    LoadReverb(s.rig, 8000, 8000);
    s.rig.Init();
    DelayLineServer& server = *s.engine.delayLines;
    EXPECT_EQ(server.CountLines(DelayLineServer::kMediumLine, EffectRig::kPart), 8);
    const ReverbInstance& r = s.rig.State<ReverbInstance>();
    // The delays right after Init are fixed numbers; the size has no effect on them until the
    // flush is over.
    const std::int32_t initial[8] = {5720, 2468, 1431, 425, 5842, 2541, 1445, 460};
    for (int j = 0; j < 8; ++j)
    {
        ASSERT_NE(r.lines[j].record, nullptr);
        EXPECT_EQ(r.lines[j].record->length, 16384);
        EXPECT_EQ(r.lines[j].record->requestedLength, 10000);
        EXPECT_EQ(r.lines[j].record->delay, initial[j]);
    }
    // The block counter is the lines' write position; after the flush the lengths follow the size.
    s.rig.Silence(kReverbFlushBlocks + 3);
    // The position counts from the end of the flush, so three blocks later it stands at 96.
    EXPECT_EQ(*r.lines[0].writePosition, 3 * 32);
    const float size = s.rig.Record<ReverbRecord>().size;
    // The delay is truncated to whole samples. A size of 0.5 gives about 4830 and a size of 1
    // about 8280, both inside the 10000 samples requested.
    EXPECT_EQ(r.lines[3].record->delay, static_cast<std::int32_t>(6900.0f * (0.2f + size)));
    ReleaseModule(s.rig.instance);
    EXPECT_EQ(server.CountLines(DelayLineServer::kMediumLine, EffectRig::kPart), 0);
}

} // namespace
} // namespace Morvane::Kelto
