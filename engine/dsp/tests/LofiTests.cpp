// The BitCrusher and the MDADegrade by their exact outputs: the crusher's grid and blend,
// its held samples and ramps; the degrade's hold length, accumulation, mono output, the
// chain that empties itself, and coefficients that follow only a change.

#include "dsp/FastTanh.h"
#include "dsp/LofiModules.h"

#include "EffectKindRig.h"

#include <cmath>
#include <string>

namespace Morvane::Kelto {
namespace {

using namespace Testing;

StereoSignal StereoNoise(std::size_t n, float level, std::uint32_t seed)
{
    StereoSignal s = SilentSignal(n);
    TestRandom random{seed};
    for (std::size_t i = 0; i < n; ++i)
    {
        s.left[i] = level * random.Unit();
        s.right[i] = level * random.Unit();
    }
    return s;
}

TEST(BitCrusher, BlendsCleanAndSaturatedOnTheGridOfItsBits)
{
    // B = 16: the clean signal on steps of 1/65544; B = 1: 0.9375 x 0.3 x sat(3x) + x / 16
    // on steps of 1/10. With D = 0 the signal arrives one sample late.
    struct Case
    {
        std::int16_t bitsWord; // B - 1
        float saturated;
        float clean;
        float grid;
    };
    const Case cases[] = {{15, 0.0f, 1.0f, 65544.0f}, {0, 0.9375f * 0.3f, 1.0f / 16.0f, 10.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bitsWord);
        EffectKindRig rig(ModuleKind::BitCrusher, 48000.0f);
        rig.Load({{9, c.bitsWord}, {10, 0}});
        rig.Init();
        const StereoSignal in = StereoNoise(4096, 0.9f, 7u);
        const StereoSignal out = rig.Run(in);
        for (std::size_t i = 2; i < in.left.size(); ++i)
        {
            const float x = in.left[i - 1];
            const float expected = std::trunc((c.saturated * FastTanh(3.0f * x) + c.clean * x) * c.grid) / c.grid;
            ASSERT_FLOAT_EQ(out.left[i], expected) << i;
        }
    }
}

TEST(BitCrusher, DividerHoldsSamplesAndRampsBetweenThem)
{
    // D = k: every 8k + 1 samples a new input sample is held, and the output runs in a
    // straight line from the previous held sample to it over 8k + 1 samples.
    for (const int divider : {1, 2, 5})
    {
        SCOPED_TRACE(divider);
        const int period = 8 * divider + 1;
        EffectKindRig rig(ModuleKind::BitCrusher, 44100.0f);
        rig.Load({{9, 15}, {10, static_cast<std::int16_t>(divider)}});
        rig.Init();
        const StereoSignal in = StereoNoise(64 * kEffectBlock, 0.5f, 11u);
        const StereoSignal out = rig.Run(in);
        // Samples are held at n = period, 2 period, ... (where the counter passes the
        // period); from there the output ramps from the previous held sample to the new one.
        const double step = 1.0 / 65544.0;
        for (int m = 2; (m + 2) * period < static_cast<int>(in.left.size()); ++m)
        {
            const float from = in.left[static_cast<std::size_t>((m - 1) * period)];
            const float to = in.left[static_cast<std::size_t>(m * period)];
            for (int j = 0; j < period; ++j)
            {
                const double expected = from + (to - from) * j / period;
                ASSERT_NEAR(out.left[static_cast<std::size_t>(m * period + j)], expected, 2.0 * step + 1e-6)
                    << "ramp " << m << " sample " << j;
            }
        }
    }
}

struct DegradeSettings
{
    std::int16_t clip = 16256;
    std::int16_t bits = 16256;
    std::int16_t rate = 0; // a hold of floor(e^9) = 8103 samples
    std::int16_t post = 16256;
    std::int16_t bend = 8128;
    std::int16_t level = 8128;
};

EffectKindRig& LoadDegrade(EffectKindRig& rig, const DegradeSettings& s)
{
    rig.Load({{7, s.clip}, {8, s.bits}, {9, s.rate}, {10, s.post}, {11, s.bend}, {12, s.level}});
    rig.Init();
    return rig;
}

TEST(Degrade, RateZeroHoldsEachSampleFor8103Samples)
{
    EffectKindRig rig(ModuleKind::MDADegrade, 44100.0f);
    LoadDegrade(rig, {});
    const std::size_t n = 7 * 8103;
    StereoSignal ramp = SilentSignal(n);
    for (std::size_t i = 0; i < n; ++i)
        ramp.left[i] = ramp.right[i] = 0.05f + 0.4f * static_cast<float>(i) / static_cast<float>(n);
    const StereoSignal out = rig.Run(ramp);
    EXPECT_EQ(rig.As<DegradeInstance>().holdLength, 8103);
    // The ramp comes out as steps: the output moves only where a new sample is held, and
    // settles in a few samples after each.
    std::vector<std::size_t> steps;
    for (std::size_t i = 1; i < n; ++i)
        if (std::fabs(out.left[i] - out.left[i - 1]) > 1e-4f && (steps.empty() || i - steps.back() > 64))
            steps.push_back(i);
    ASSERT_GE(steps.size(), 4u);
    for (std::size_t k = 1; k < steps.size(); ++k)
    {
        EXPECT_EQ(steps[k] - steps[k - 1], 8103u) << k;
        for (std::size_t i = steps[k - 1] + 64; i < steps[k]; ++i)
            ASSERT_NEAR(out.left[i], out.left[steps[k] - 1], 1e-6f) << "step " << k << " sample " << i;
    }
}

TEST(Degrade, UpperRatesAccumulateWithHoldOne)
{
    for (const std::int16_t word : {std::int16_t{16300}, std::int16_t{16383}, std::int16_t{32767}})
    {
        EffectKindRig rig(ModuleKind::MDADegrade, 48000.0f);
        DegradeSettings s;
        s.rate = word;
        LoadDegrade(rig, s);
        rig.Run(StereoNoise(256, 0.5f, 3u));
        const auto& d = rig.As<DegradeInstance>();
        EXPECT_EQ(d.accumulate, 1.0f) << word;
        EXPECT_EQ(d.holdLength, 1) << word;
    }
    // A negative rate word counts as 0 (no overflow of the hold length).
    EffectKindRig rig(ModuleKind::MDADegrade, 48000.0f);
    DegradeSettings s;
    s.rate = -32768;
    LoadDegrade(rig, s);
    rig.Run(StereoNoise(256, 0.5f, 3u));
    EXPECT_EQ(rig.As<DegradeInstance>().holdLength, 8103);
    EXPECT_EQ(rig.As<DegradeInstance>().accumulate, 0.0f);
}

TEST(Degrade, MonoOutputAndAChainThatEmptiesItself)
{
    EffectKindRig rig(ModuleKind::MDADegrade, 44100.0f);
    DegradeSettings s;
    s.rate = 8128; // every sample
    s.post = 0;
    LoadDegrade(rig, s);
    StereoSignal in = StereoNoise(48 * kEffectBlock, 0.7f, 5u);
    const StereoSignal out = rig.Run(in);
    double energy = 0.0;
    for (std::size_t i = 0; i < out.left.size(); ++i)
    {
        ASSERT_EQ(out.left[i], out.right[i]) << i;
        energy += std::fabs(out.left[i]);
    }
    EXPECT_GT(energy, 1.0);

    // Silence: once b1 has fallen below 1e-10 at a block's end the whole chain is zero.
    const auto& d = rig.As<DegradeInstance>();
    int blocks = 0;
    const float silence[kEffectBlock] = {};
    while (std::fabs(d.b[9]) > 0.0f && blocks < 100000)
    {
        rig.Block(silence, silence);
        ++blocks;
    }
    for (const float b : d.b)
        EXPECT_EQ(b, 0.0f);
    EXPECT_LT(blocks, 100000);
    rig.Block(silence, silence);
    for (int i = 0; i < kEffectBlock; ++i)
        EXPECT_EQ(rig.left->data[i], 0.0f);
}

TEST(Degrade, CoefficientsFollowOnlyAChangedValue)
{
    EffectKindRig rig(ModuleKind::MDADegrade, 48000.0f);
    LoadDegrade(rig, {});
    const StereoSignal in = StereoNoise(4 * kEffectBlock, 0.5f, 9u);
    rig.Run(in); // the first block always computes: the defaults differ from any record
    auto& d = rig.As<DegradeInstance>();
    const float pole = d.pole;
    d.pole = 0.123f;
    rig.Run(in);
    EXPECT_EQ(d.pole, 0.123f);
    rig.Set(10, 8000); // post-filter
    rig.Run(in);
    EXPECT_NE(d.pole, 0.123f);
    EXPECT_NE(d.pole, pole);
}

} // namespace
} // namespace Morvane::Kelto
