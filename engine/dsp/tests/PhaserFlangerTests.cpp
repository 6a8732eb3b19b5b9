// The MDAFlanger by its impulse responses.

#include "dsp/PhaserFlangerModules.h"

#include "EffectKindRig.h"

#include <cmath>
#include <string>

namespace Morvane::Kelto {
namespace {

using namespace Testing;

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

} // namespace
} // namespace Morvane::Kelto
