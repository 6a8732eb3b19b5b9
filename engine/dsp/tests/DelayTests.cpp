// The Delay (two long lines on the delay-line server) and the DubDelay (a pool line with a
// limiter in its loop).

#include "dsp/DelayModules.h"

#include "EffectRig.h"

#include "testing/SignalAnalysis.h"

#include <algorithm>
#include <cmath>

namespace Morvane::Kelto {
namespace {

using namespace Testing;
using namespace Morvane::Testing;

// --- Delay ---------------------------------------------------------------------------------------

constexpr int kFreshBlocks = 3001;

struct DelaySettings
{
    std::int16_t leftTime = 4064;  // v = 0.25: 1600 samples
    std::int16_t rightTime = 0;    // 400 samples
    std::int16_t leftFeedback = 0;
    std::int16_t rightFeedback = 0;
    std::int16_t colour = 0;
    std::int16_t link = 0;
    std::int16_t sync = 0;
    std::int16_t pingPong = 0;
};

void LoadDelay(EffectRig& rig, const DelaySettings& s)
{
    std::vector<std::int16_t> w(21, 0);
    w[9] = s.leftTime;
    w[10] = s.rightTime;
    w[11] = s.leftFeedback;
    w[12] = s.rightFeedback;
    w[16] = s.colour;
    w[18] = s.link;
    w[19] = s.sync;
    w[20] = s.pingPong;
    rig.Load(w);
}

// The area (sum of magnitudes) of each successive echo of an impulse, `period` samples
// apart: the same whether an echo lands on one sample or is shared by two.
std::vector<float> EchoAreas(const std::vector<float>& x, std::size_t first, std::size_t period, int count)
{
    std::vector<float> areas;
    for (int k = 0; k < count; ++k)
    {
        const std::size_t centre = first + static_cast<std::size_t>(k) * period;
        float area = 0.0f;
        for (std::size_t i = centre - 8; i <= centre + 8 && i < x.size(); ++i)
            area += std::fabs(x[i]);
        areas.push_back(area);
    }
    return areas;
}

TEST(Delay, EachRepeatIsPointNinetySixTimesTheFeedbackOfTheOneBefore)
{
    for (const float rate : kTestRates)
        for (const std::int16_t feedback : {4064, 12192})
        {
            SCOPED_TRACE(testing::Message() << rate << " feedback " << feedback);
            SoloEffect s(ModuleKind::Delay, rate);
            DelaySettings d;
            d.leftFeedback = feedback;
            LoadDelay(s.rig, d);
            s.rig.Init();
            s.rig.Silence(kFreshBlocks);
            const std::vector<float> impulse = Impulse(1602 * 5 + 64, 0, 0.1f);
            const std::vector<float> zeros(impulse.size(), 0.0f);
            const StereoSignal out = s.rig.Run(impulse, zeros);
            const std::vector<float> areas = EchoAreas(out.left, 1602, 1602, 4);
            EXPECT_NEAR(areas[0], 0.06f, 0.06f * 0.02f); // the first repeat: 0.6 of the input
            EXPECT_NEAR(out.left[1602], areas[0], 1e-7f);  // on one sample, 1600 + 2 later
            const float v = static_cast<float>(feedback) / 16256.0f;
            for (int k = 1; k < 4; ++k)
                EXPECT_NEAR(areas[k] / areas[k - 1], 0.96f * v, 0.96f * v * 0.02f) << k;
            EXPECT_LT(PeakMagnitude(out.right), 1e-20f); // the denormal guard alone
        }
}

TEST(Delay, LinkGivesTheRightSideTheLeftTimeAndFeedback)
{
    SoloEffect s(ModuleKind::Delay);
    DelaySettings d;
    d.leftFeedback = 8128;
    d.rightFeedback = 0;
    d.link = 1;
    LoadDelay(s.rig, d);
    s.rig.Init();
    s.rig.Silence(kFreshBlocks);
    const std::vector<float> impulse = Impulse(1602 * 3 + 64, 0, 0.1f);
    const StereoSignal out = s.rig.Run(impulse, impulse);
    const std::vector<float> left = EchoAreas(out.left, 1602, 1602, 3);
    const std::vector<float> right = EchoAreas(out.right, 1602, 1602, 3);
    // The right side glided from its own time to the left's: its echoes may share two
    // samples, but they come at the left's time with the left's feedback.
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(right[k], left[k], left[k] * 0.01f) << k;
    EXPECT_GT(right[2], 0.0f);

    // The setter copies the left words to the right when link is switched on.
    const SetterResult r = s.rig.Set(18, 1);
    const auto& record = s.rig.Record<DelayRecord>();
    EXPECT_EQ(record.rightTime, record.leftTime);
    EXPECT_EQ(record.rightFeedback, record.leftFeedback);
    EXPECT_EQ(record.setting13, record.setting12);
    EXPECT_EQ(r.indices[0], 17);
    EXPECT_EQ(r.indices[1], 7);
    EXPECT_EQ(r.indices[2], 11);
    EXPECT_EQ(r.indices[3], 13);
}

TEST(Delay, PingPongFeedsOneLineWithTheSumAndTheOtherWithItsEchoes)
{
    // Both inputs go into the line heard on the right; the left line hears only that line's
    // echoes (one sample later through the right side's last input).
    for (const int side : {0, 1})
    {
        SCOPED_TRACE(side == 0 ? "impulse on the left" : "impulse on the right");
        SoloEffect s(ModuleKind::Delay);
        DelaySettings d;
        d.leftTime = 0;     // 400
        d.rightTime = 4064; // 1600
        d.leftFeedback = 8128;
        d.rightFeedback = 8128;
        d.pingPong = 1;
        d.link = 1;         // no effect in ping-pong
        LoadDelay(s.rig, d);
        s.rig.Init();
        s.rig.Silence(kFreshBlocks);
        const std::vector<float> impulse = Impulse(4096, 0, 0.1f);
        const std::vector<float> zeros(impulse.size(), 0.0f);
        const StereoSignal out = s.rig.Run(side == 0 ? impulse : zeros, side == 0 ? zeros : impulse);
        EXPECT_EQ(FirstAbove(out.right), 1602u);
        EXPECT_NEAR(out.right[1602], 0.072f, 0.002f); // 0.6 x 0.6 x 2 of the input
        EXPECT_EQ(FirstAbove(out.left), 1602u + 1u + 402u);
    }
}

TEST(Delay, ATimeChangeGlidesWithinItsSpeedLimits)
{
    SoloEffect s(ModuleKind::Delay);
    LoadDelay(s.rig, DelaySettings{});
    s.rig.Init();
    s.rig.Silence(kFreshBlocks);
    const DelayInstance& d = s.rig.State<DelayInstance>();
    ASSERT_FLOAT_EQ(d.delay[0], 1600.0f);

    struct Case
    {
        std::int16_t word;
        float target;
    };
    // Shorter (reading faster, up to 1.969 x) and longer (slower, down to 0.508 x).
    for (const Case c : {Case{0, 400.0f}, Case{16256, 44100.0f}, Case{4064, 1600.0f}})
    {
        SCOPED_TRACE(c.target);
        s.rig.Set(9, c.word);
        float before = d.delay[0];
        bool reached = false;
        for (int block = 0; block < 4000 && !reached; ++block)
        {
            s.rig.Silence(1);
            const float change = (before - d.delay[0]) / 32.0f; // the read speed less 1
            ASSERT_LE(change, 0.96875f + 1e-3f);
            ASSERT_GE(change, -0.492063493f - 1e-3f);
            before = d.delay[0];
            reached = std::fabs(d.delay[0] - c.target) < 1.0f;
        }
        EXPECT_TRUE(reached);
    }
}

TEST(Delay, SyncedTimesNeverFallBelowTheRateOverTwoThousand)
{
    for (const float rate : {44100.0f, 96000.0f, 192000.0f})
    {
        SCOPED_TRACE(rate);
        SoloEffect s(ModuleKind::Delay, rate);
        DelaySettings d;
        d.sync = 1;
        d.leftTime = 0;  // 32 notes per beat
        d.rightTime = 16256;
        LoadDelay(s.rig, d);
        s.rig.Init();
        // An absurd tempo, already smoothed: the rate caps at 2000 per second.
        s.engine.globals->tempo[0] = 10000.0f;
        DelayInstance& state = s.rig.State<DelayInstance>();
        state.tempo[0] = state.tempo[1] = 10000.0f;
        s.rig.Silence(400);
        EXPECT_NEAR(state.delay[0], std::max(65.0f, rate / 2000.0f), 1.0f);

        // At 120 bpm a quarter of a beat per repeat for division 0.25 (word 16256): 2 s, clamped.
        s.engine.globals->tempo[0] = 120.0f;
        state.tempo[0] = state.tempo[1] = 120.0f;
        s.rig.Silence(5000);
        EXPECT_NEAR(state.delay[1], std::min(kDelayLongest, 2.0f * rate), 1.0f);
    }
}

TEST(Delay, LinesLongOnThePartsChannelAndTwoDelaysOnOnePartBothSound)
{
    EffectEngine engine;
    EffectRig first(engine, ModuleKind::Delay);
    EffectRig second(engine, ModuleKind::Delay);
    for (EffectRig* rig : {&first, &second})
    {
        LoadDelay(*rig, DelaySettings{});
        rig->Init();
    }
    DelayLineServer& server = *engine.delayLines;
    EXPECT_EQ(server.CountLines(DelayLineServer::kLongLine, EffectRig::kPart), 4);
    for (EffectRig* rig : {&first, &second})
        for (const DelayLineHandle& line : rig->State<DelayInstance>().lines)
        {
            EXPECT_EQ(line.record->length, 96000);
            EXPECT_EQ(line.record->requestedLength, 96000);
        }
    for (int b = 0; b < kFreshBlocks; ++b)
    {
        first.Silence(1);
        second.Silence(1);
    }
    const std::vector<float> impulse = Impulse(1700, 0, 0.1f);
    const StereoSignal a = first.Run(impulse, impulse);
    const StereoSignal b = second.Run(impulse, impulse);
    EXPECT_NEAR(a.left[1602], 0.06f, 0.002f);
    EXPECT_NEAR(b.left[1602], 0.06f, 0.002f);
    ReleaseModule(first.instance);
    ReleaseModule(second.instance);
    EXPECT_EQ(server.CountLines(DelayLineServer::kLongLine, EffectRig::kPart), 0);
    EXPECT_EQ(server.CountFreeReserveUnits(), DelayLineServer::kReserveUnits);
}

// --- DubDelay ----------------------------------------------------------------------------------

// Level c, time, feedback, tone, depth, rate and mix (parameters 3 to 9).
std::vector<std::int16_t> DubWords(std::int16_t level, std::int16_t time, std::int16_t feedback, std::int16_t depth,
                                   std::int16_t mix)
{
    std::vector<std::int16_t> w(10, 0);
    w[3] = level;
    w[4] = time;
    w[5] = feedback;
    w[6] = 8128; // tone centred: the loop unfiltered
    w[7] = depth;
    w[8] = 4064;
    w[9] = mix;
    return w;
}

TEST(DubDelay, MixZeroIsTwiceTheLevelDryAndMixOneTheLineTimesTheLevel)
{
    const std::vector<float> input = Noise(32 * 400, 3u);
    std::vector<float> wetAtLevel[2];
    const std::int16_t levels[2] = {8128, 16256};
    for (int k = 0; k < 2; ++k)
    {
        SoloEffect s(ModuleKind::MDADubDelay);
        s.rig.Load(DubWords(levels[k], 2000, 6000, 4000, 0));
        s.rig.Init();
        const StereoSignal dry = s.rig.Run(input, input);
        for (std::size_t n = 0; n < input.size(); ++n)
            ASSERT_EQ(dry.left[n], input[n] * 2.0f * (levels[k] / 16256.0f)) << n;

        SoloEffect w(ModuleKind::MDADubDelay);
        w.rig.Load(DubWords(levels[k], 2000, 6000, 4000, 16256));
        w.rig.Init();
        wetAtLevel[k] = w.rig.Run(input, input).left;
    }
    ASSERT_GT(PeakMagnitude(wetAtLevel[1]), 0.01f);
    for (std::size_t n = 0; n < input.size(); ++n)
        ASSERT_EQ(wetAtLevel[0][n], 0.5f * wetAtLevel[1][n]) << n;
}

TEST(DubDelay, ASettledDelayReturnsAnImpulseAtItsTime)
{
    for (const float rate : kTestRates)
    {
        SCOPED_TRACE(rate);
        SoloEffect s(ModuleKind::MDADubDelay, rate);
        s.rig.Load(DubWords(16256, 4064, 0, 0, 16256));
        const float time = s.rig.Record<DubDelayRecord>().time;
        s.rig.Init();
        s.rig.Silence(6000);
        const std::size_t expected = static_cast<std::size_t>(std::lround(rate * time));
        const std::vector<float> impulse = Impulse(expected + 640, 0);
        const std::vector<float> zeros(impulse.size(), 0.0f);
        const StereoSignal out = s.rig.Run(impulse, zeros);
        const std::size_t heard = static_cast<std::size_t>(
            std::max_element(out.left.begin(), out.left.end(),
                             [](float a, float b) { return std::fabs(a) < std::fabs(b); }) -
            out.left.begin());
        EXPECT_NEAR(static_cast<double>(heard), static_cast<double>(expected), 1.0);
        EXPECT_EQ(out.right, out.left); // only the left input feeds the line
    }
}

TEST(DubDelay, TheLimiterKeepsEveryLineSampleWithinOne)
{
    SoloEffect s(ModuleKind::MDADubDelay);
    s.rig.Load(DubWords(16256, 200, 16256, 16256, 8128));
    s.rig.Init();
    const std::vector<float> loud = Noise(32 * 2000, 8u, 6.0f);
    s.rig.Run(loud, loud);
    const DubDelayInstance& d = s.rig.State<DubDelayInstance>();
    float peak = 0.0f;
    for (std::int64_t i = 0; i < kDubDelayWords; ++i)
        peak = std::max(peak, std::fabs(d.buffer[i]));
    EXPECT_GT(peak, 0.5f);
    EXPECT_LE(peak, 1.0f);
}

TEST(DubDelay, ANegativeTimeWordKeepsTheDelayInsideTheLine)
{
    SoloEffect s(ModuleKind::MDADubDelay);
    s.rig.Load(DubWords(16256, 2000, 8128, 16256, 16256));
    s.rig.Set(4, -16384); // the setter keeps a negative time (the loader would make it 0)
    ASSERT_LT(s.rig.Record<DubDelayRecord>().time, 0.0f);
    s.rig.Init();
    const StereoSignal out = s.rig.Run(Noise(32 * 300, 4u), Noise(32 * 300, 5u));
    const DubDelayInstance& d = s.rig.State<DubDelayInstance>();
    EXPECT_GE(d.delay, 0.0f);
    EXPECT_LE(d.delay, static_cast<float>(kDubDelayLine - 2));
    EXPECT_TRUE(AllFinite(out.left));
}

} // namespace
} // namespace Morvane::Kelto
