// The Chorus (four voices on short lines of the delay-line server) and the MMChorus (mirrored
// pool lines read at exponentially modulated delays).

#include "dsp/ChorusModules.h"

#include "EffectRig.h"

#include "testing/SignalAnalysis.h"

#include <cmath>
#include <numbers>

namespace Morvane::Kelto {
namespace ChorusTests {

using namespace Testing;
using namespace Morvane::Testing;

constexpr float kPi = std::numbers::pi_v<float>;

// --- Chorus -------------------------------------------------------------------------------------

struct ChorusSettings
{
    std::int16_t shape = 0;      // parameter 7
    std::int16_t rate = 8128;    // 9
    std::int16_t depth = 0;      // 10
    std::int16_t modulation = 0; // 11
    std::int16_t spread = 0;     // 12
    std::int16_t base = 0;       // 13: 230 samples
    std::int16_t feedback = 0;   // 14
    std::int16_t sync = 0;       // 15
};

// Builds the 23-word parameter list with each setting at the index of its parameter number and
// every other word, such as 8 or 16 to 22, at 0. It only loads the record, so the caller still has
// to run Init afterwards.
void LoadChorus(EffectRig& rig, const ChorusSettings& s)
{
    std::vector<std::int16_t> w(23, 0);
    w[7] = s.shape;
    w[9] = s.rate;
    w[10] = s.depth;
    w[11] = s.modulation;
    w[12] = s.spread;
    w[13] = s.base;
    w[14] = s.feedback;
    w[15] = s.sync;
    rig.Load(w);
}

// The shape word 4064 is 4064 / 16256 = 0.25, which gives the gain 1 + 0.5 - 0.125 = 1.375 that
// the summed output must show. The run of 640 samples is longer than twice the 230-sample delay,
// so a second echo at about 460 would be caught as well.
TEST(Chorus, AnImpulseReturnsOnceTheBaseDelayLaterTimesTheShapeGain)
{
    for (const float rate : kTestRates)
    {
        SCOPED_TRACE(rate);
        SoloEffect s(ModuleKind::Chorus, rate);
        ChorusSettings c;
        c.shape = 4064; // R = 0.25: G = 1 + 0.5 - 0.125
        c.spread = 9000;
        LoadChorus(s.rig, c);
        s.rig.Init();
        // Silence counts blocks of 32 samples, so this is 128,000 samples. Without it the smoothed
        // base would still be moving and the impulse would not land at one fixed delay.
        s.rig.Silence(4000); // the base delay settles from 0
        const float base = s.rig.State<ChorusInstance>().base;
        ASSERT_NEAR(base, 230.0f, 0.01f);

        const std::vector<float> impulse = Impulse(640, 0);
        const std::vector<float> zeros(640, 0.0f);
        const StereoSignal out = s.rig.Run(impulse, zeros);
        double area = 0.0;
        double moment = 0.0;
        for (std::size_t n = 0; n < out.left.size(); ++n)
        {
            // The cubic read can spread the impulse over a few neighbouring samples, so only those
            // within 2 of the base, here 228 to 232, may be non-zero.
            if (std::fabs(static_cast<double>(n) - base) > 2.0)
            {
                ASSERT_EQ(out.left[n], 0.0f) << n; // once, and nowhere else
            }
            // Interpolation weights sum to 1, so the area is the gain wherever the delay falls
            // between samples. The moment divided by the area is the centre of the echo, which
            // stands for its position.
            area += out.left[n];
            moment += out.left[n] * static_cast<double>(n);
        }
        EXPECT_NEAR(area, 1.375, 1e-4);
        EXPECT_NEAR(moment / area, base, 1.0);
        EXPECT_EQ(PeakMagnitude(out.right), 0.0f); // the right voices hear the right input only
    }
}

TEST(Chorus, RightAfterInitTheDelaysSitAtTheirFloor)
{
    struct Case
    {
        const char* name;
        std::int16_t modulation;
        float floor;
    };
    // No settling time is given here. One block after Init the base has barely left 0, so the
    // clamp decides each delay and the comparison can be exact.
    for (const Case c : {Case{"sine", 0, 40.0f}, Case{"noise", 1, 30.0f}})
    {
        SCOPED_TRACE(c.name);
        SoloEffect s(ModuleKind::Chorus);
        ChorusSettings settings;
        settings.modulation = c.modulation;
        settings.depth = 200; // a little modulation: still far below the floor
        LoadChorus(s.rig, settings);
        s.rig.Init();
        s.rig.Silence(1);
        for (const float delay : s.rig.State<ChorusInstance>().previousDelay)
            EXPECT_EQ(delay, c.floor);
    }
}

TEST(Chorus, VoicesOneAndThreeFollowTheSpreadInSineMode)
{
    for (const std::int16_t spreadWord : {0, 8128, 16256})
    {
        SCOPED_TRACE(spreadWord);
        SoloEffect s(ModuleKind::Chorus);
        ChorusSettings settings;
        settings.depth = 8128;
        settings.spread = spreadWord;
        // At a depth of 1 the two sines move the delay by at most 140 x 1.1 = 154 samples, so a
        // base of 2580 keeps every voice clear of the floor, which would otherwise hide the
        // formula.
        settings.base = 16256; // 2580 samples
        LoadChorus(s.rig, settings);
        s.rig.Init();
        ChorusInstance& c = s.rig.State<ChorusInstance>();
        const auto& r = s.rig.Record<ChorusRecord>();
        c.base = r.baseDelay; // settled
        // Both phases are set by hand before a single block, and the expected delays use these
        // same values, so the formula is checked on the phases as they stood before the block
        // moved them on.
        c.theta = 0.3f;
        c.psi = 1.1f;
        s.rig.Silence(1);
        const float sigma = 0.85f * r.spread;
        // Voices 0 and 2 sit a quarter turn apart whatever the spread is; voices 1 and 3 are the
        // same pair turned by sigma x pi. At a spread of 1 that turn is 0.85 pi, short of full
        // opposition.
        const float offsets[4] = {0.0f, sigma * kPi, 0.5f * kPi, sigma * kPi + 0.5f * kPi};
        for (int k = 0; k < 4; ++k)
        {
            const float expected =
                140.0f * r.depth * (std::sin(0.3f + offsets[k]) + 0.1f * std::sin(1.1f + offsets[k])) + r.baseDelay;
            EXPECT_NEAR(c.previousDelay[k], expected, 1e-2f) << k;
        }
    }
}

TEST(Chorus, AReadOffsetBeyondTheWindowReadsItsFirstSamples)
{
    // Delays jumping from 40 to 2000 within one block: from the second sample on, the read
    // offset falls outside the 64-sample window and the voices read its first four samples.
    SoloEffect s(ModuleKind::Chorus);
    ChorusSettings settings;
    settings.base = 16256;
    LoadChorus(s.rig, settings);
    s.rig.Init();
    ChorusInstance& c = s.rig.State<ChorusInstance>();
    c.fade = 1.0f;
    c.base = s.rig.Record<ChorusRecord>().baseDelay;
    for (DelayLineHandle& line : c.lines)
    {
        // Clears only bits 16 to 23 of the control word and leaves the others, so the window
        // filled by hand below counts as valid content instead of that of a line just started.
        line.record->control &= ~(0xFFu << 16); // not fresh
        for (int j = 0; j < DelayLineServer::kReadSamples; ++j)
            line.readBlock[j] = 100.0f + static_cast<float>(j); // a ramp: exact under the cubic
    }
    for (float& d : c.previousDelay)
        d = 40.0f;
    const float zeros[32] = {};
    ProcessModuleEffect(s.rig.instance, EffectInputPair{zeros, zeros}, nullptr, 0);
    const float* out = s.rig.outputs[0]->data;
    // With the base at 2580 the delay grows by (2580 - 40) / 32 = 79.375 per sample, more than the
    // whole 64-sample window in one step, so only sample 0 is read at a regular offset.
    const float slope = (c.base - 40.0f) / 32.0f;
    EXPECT_FLOAT_EQ(out[0], 102.0f); // offset 0: sample 2 of the window at fraction 0
    for (int n = 1; n < 32; ++n)
    {
        // Only the fraction of the delay still matters once the offset is out of range. For n = 1
        // the delay is 40 + 79.375 = 119.375, tau is 0.375 and the ramp reads 102 - 0.375 =
        // 101.625.
        const float v = 40.0f + static_cast<float>(n) * slope;
        const float tau = v - std::floor(v);
        EXPECT_NEAR(out[n], 102.0f - tau, 1e-3f) << n;
    }
}

TEST(Chorus, TempoSyncTurnsTheSinesAtTheCodesRate)
{
    struct Case
    {
        std::int16_t rateWord;
        std::int16_t sync;
        float hz;
    };
    const Case cases[] = {
        {11380, 1, 0.5f}, // v = 0.7: code -4, one cycle in four beats at 120 bpm
        {14630, 1, 2.0f}, // v = 0.9: code 1, a cycle per beat
        {15442, 1, 4.0f}, // v = 0.95: code 2
        {0, 0, 0.005f},   // unsynced: half the rate word (0.01 Hz)
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.hz);
        SoloEffect s(ModuleKind::Chorus);
        ChorusSettings settings;
        settings.rate = c.rateWord;
        settings.sync = c.sync;
        LoadChorus(s.rig, settings);
        s.rig.Init();
        s.engine.globals->tempo[0] = 120.0f;
        s.rig.Silence(10);
        // Ten blocks are 320 samples. At 0.5 Hz that turns theta by 2 pi x 0.5 x 320 / 44100 =
        // 0.0228 radians, and at 4 Hz by 0.182, so no case wraps and the cases stay well apart
        // against the 1e-4 tolerance.
        const double expected = std::fmod(10.0 * 32.0 * 2.0 * std::numbers::pi * c.hz / 44100.0, 2.0 * std::numbers::pi);
        EXPECT_NEAR(s.rig.State<ChorusInstance>().theta, expected, 1e-4);
    }
}

TEST(Chorus, FourShortLinesOnThePartsChannelAndTwoChorusesOnOnePartBothSound)
{
    EffectEngine engine;
    EffectRig first(engine, ModuleKind::Chorus);
    EffectRig second(engine, ModuleKind::Chorus);
    for (EffectRig* rig : {&first, &second})
    {
        LoadChorus(*rig, ChorusSettings{});
        rig->Init();
        for (const DelayLineHandle& line : rig->State<ChorusInstance>().lines)
        {
            ASSERT_NE(line.record, nullptr);
            EXPECT_EQ(line.record->length, 8192);
            // The longest base of 2580 plus 154 samples of modulation at full depth makes 2734,
            // which fits in the 3172 samples asked for.
            EXPECT_EQ(line.record->requestedLength, 3172);
            EXPECT_EQ(line.record->Channel(), EffectRig::kPart);
        }
    }
    DelayLineServer& server = *engine.delayLines;
    EXPECT_EQ(server.CountLines(DelayLineServer::kShortLine, EffectRig::kPart), 8);
    // The two instances take turns block by block on the same part and server, so lines mixed up
    // between them would show. The 4000 blocks also let both base delays settle before the
    // impulse.
    for (int b = 0; b < 4000; ++b)
    {
        first.Silence(1);
        second.Silence(1);
    }
    const std::vector<float> impulse = Impulse(640, 0);
    for (EffectRig* rig : {&first, &second})
    {
        const StereoSignal out = rig->Run(impulse, impulse);
        EXPECT_GT(PeakMagnitude(out.left), 0.3f);
        EXPECT_GT(PeakMagnitude(out.right), 0.3f);
    }
    ReleaseModule(first.instance);
    ReleaseModule(second.instance);
    EXPECT_EQ(server.CountLines(DelayLineServer::kShortLine, EffectRig::kPart), 0);
}

// --- MMChorus -----------------------------------------------------------------------------------

// Voices, rate, depth, spread rate, spread, delay scale and level (parameters 3 to 9).
std::vector<std::int16_t> MMWords(std::int16_t voices, std::int16_t depth, std::int16_t spread, std::int16_t scale)
{
    // Rate, spread rate and level stay fixed so that the cases differ only in the four arguments.
    // The level word 16256 is full scale, which makes the expected area exactly -1 per voice.
    std::vector<std::int16_t> w(10, 0);
    w[3] = voices;
    w[4] = 8128;
    w[5] = depth;
    w[6] = 0;
    w[7] = spread;
    w[8] = scale;
    w[9] = 16256;
    return w;
}

TEST(MMChorus, OneVoiceWithoutDepthReturnsAnImpulseAsTwoHalvesInverted)
{
    for (const float rate : kTestRates)
    {
        SCOPED_TRACE(rate);
        SoloEffect s(ModuleKind::MMChorus, rate);
        s.rig.Load(MMWords(0, 0, 0, 4064));
        // Overwrites the loaded delay scale, which is in seconds, before Init. 240 / rate gives
        // the same 240 samples at every test rate.
        s.rig.Record<MMChorusRecord>().delayScale = 240.0f / rate; // a whole 240 samples
        s.rig.Init();
        s.rig.Silence(static_cast<int>(rate) / 32); // level and delay scale settle
        const float delay = s.rig.State<MMChorusInstance>().delayScale * rate;
        const std::vector<float> impulse = Impulse(static_cast<std::size_t>(delay) + 64, 0);
        const StereoSignal out = s.rig.Run(impulse, impulse);
        const std::size_t first = FirstAbove(out.left, 1e-3f);
        ASSERT_NEAR(static_cast<double>(first), delay, 1.0);
        // The smoothed delay scale lands within a few millionths of its word: the two halves
        // within half a percent.
        EXPECT_NEAR(out.left[first], -0.5f, 5e-3f);
        EXPECT_NEAR(out.left[first + 1], -0.5f, 5e-3f);
        // A tiny error in the delay moves weight from one half to the other but keeps their sum,
        // so the sum is held to 1e-4 while each half is allowed 5e-3.
        EXPECT_NEAR(out.left[first] + out.left[first + 1], -1.0f, 1e-4f);
        for (std::size_t n = 0; n < out.left.size(); ++n)
        {
            if (n != first && n != first + 1)
            {
                ASSERT_LT(std::fabs(out.left[n]), 1e-3f) << n;
            }
        }
        EXPECT_EQ(out.right, out.left);
    }
}

TEST(MMChorus, VoicesAddUpAndTheSpreadLengthensBothSides)
{
    struct Case
    {
        std::int16_t voices;
        std::int16_t spread;
        float area;
        float extraSeconds; // 0.05 x spread with the spread oscillator at its start
    };
    // The voice word counts from 0: words 0, 1 and 2 give one, two and three voices, and 7 is held
    // at three. The spread word 8128 is 0.5, so it adds 0.05 x 0.5 = 0.025 s, about 1102 samples
    // at 44.1 kHz, to both channels.
    const Case cases[] = {{0, 0, -1.0f, 0.0f}, {1, 0, -2.0f, 0.0f}, {2, 0, -3.0f, 0.0f}, {7, 0, -3.0f, 0.0f},
                          {0, 8128, -1.0f, 0.025f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.voices << " " << c.spread);
        SoloEffect s(ModuleKind::MMChorus);
        s.rig.Load(MMWords(c.voices, 0, c.spread, 4064));
        s.rig.Init();
        s.rig.Silence(1400);
        const std::vector<float> impulse = Impulse(4096, 0);
        const StereoSignal out = s.rig.Run(impulse, impulse);
        double area = 0.0;
        for (const float v : out.left)
            area += v;
        EXPECT_NEAR(area, c.area, 1e-3);
        const float expected = (s.rig.State<MMChorusInstance>().delayScale + c.extraSeconds) * 44100.0f;
        EXPECT_NEAR(static_cast<double>(FirstAbove(out.left, 1e-3f)), expected, 1.5);
        EXPECT_NEAR(static_cast<double>(FirstAbove(out.right, 1e-3f)), expected, 1.5);
    }
}

TEST(MMChorus, TheExponentialTableSpansAQuarterToFour)
{
    const float* e = MMChorusModule::ExponentialTable();
    EXPECT_FLOAT_EQ(e[0], 0.25f);
    EXPECT_FLOAT_EQ(e[8191], 4.0f);
    // The table has an even number of entries, so none holds exactly 1: the midpoint lies between
    // 4095 and 4096, and their mean is checked instead.
    EXPECT_NEAR(0.5f * (e[4095] + e[4096]), 1.0f, 1e-6f);
    for (int i = 1; i < kMMChorusTableSize; ++i)
        ASSERT_GT(e[i], e[i - 1]) << i;
}

TEST(MMChorus, TakesTwoMirroredLinesFromThePoolAndGivesThemBack)
{
    SoloEffect s(ModuleKind::MMChorus);
    KernelMemoryPool& pool = *s.engine.memory;
    s.rig.Load(MMWords(2, 8000, 8000, 16256));
    s.rig.Init();
    // Each of the two mirrored lines takes 375 pool blocks, 750 in all. The count after
    // ReleaseModule must be back at the full pool, or an instance would leak memory each time it
    // is replaced.
    EXPECT_EQ(pool.CountFreeBlocks(), KernelMemoryPool::kBlockCount - 2 * 375);
    // Far more than a line's length of sound: the mirror keeps every read inside.
    s.rig.Run(Noise(32 * 7000, 3u), Noise(32 * 7000, 4u));
    ReleaseModule(s.rig.instance);
    EXPECT_EQ(pool.CountFreeBlocks(), KernelMemoryPool::kBlockCount);
}

} // namespace ChorusTests
} // namespace Morvane::Kelto
