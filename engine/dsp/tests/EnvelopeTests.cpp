/*
 * Drives the envelope module block by block through the module test harness and checks its stages,
 * timing and output values. A fixture holds one envelope, its settings record and two gate
 * sources, and its tests set the gate, run blocks and read the stage and the curve lanes. Further
 * down, a pair of envelopes sharing one record and one set of inputs compares the normal
 * processing with the reference form bit for bit, and a seeded random drive folds the output into
 * a hash checked against recorded numbers. The last test loads stored parameters of several layout
 * versions.
 */
#include "dsp/EnvelopeModule.h"
#include "dsp/SampleBits.h"

#include "ModuleTestSupport.h"

#include "testing/SignalAnalysis.h"

#include <bit>
#include <cmath>

namespace Morvane::Kelto {
namespace {

using namespace Testing;
using Morvane::Testing::kTestRates;

// One envelope with its sources, ready to run after construction. Tests change the record or the
// gate between blocks and the next block picks the change up, so a new Init is needed only to
// start over.
class EnvelopeTest : public ::testing::Test
{
protected:
    static constexpr int kVoice = 4;

    explicit EnvelopeTest(float rate = 44100.0f)
        : envelope(harness.Make<EnvelopeInstance>(ModuleKind::Envelope, record))
    {
        // The rate is set before Init, and blockMs, which StepMs divides, is read back from these
        // same globals.
        harness.globals->SetSampleRate(rate);
        // A plain ADSR: 10 ms attack, 20 ms decay to 0.5, 30 ms release, no break stage.
        record.type = 0;
        record.attackMs = 10.0f;
        record.decayMs = 20.0f;
        record.releaseMs = 30.0f;
        record.sustain = 0.5f;
        record.breakLevel = 1.0f;
        record.breakTime = 0.0f;
        record.attackCurve = 3.0f;
        record.decayCurve = 3.0f;
        record.releaseCurve = 3.0f;
        // Init gets the address of the fixture's own record, so later writes to record reach the
        // running envelope, as the inversion test relies on.
        harness.Init(&envelope.common, ModuleKind::Envelope, &record, kVoice);
        // Output 0 carries the curve and output 1 the end flag; both are connected after Init.
        curve = harness.Connect(&envelope.common, 0);
        endFlag = harness.Connect(&envelope.common, 1);
        // Both gates feed input 0. With only gate A raised the envelope still runs, and raising
        // gate B later makes a fresh rising edge.
        inputs.Add(0, &gateA.buffer).Add(0, &gateB.buffer);
    }

    // Takes effect with the next Block. The sources are assigned in place because inputs holds the
    // addresses of their buffers; replacing the objects would leave it pointing at the old ones.
    void Gate(bool a, bool b = false)
    {
        gateA = Source::Control(a ? 1.0f : 0.0f, 0.0f);
        gateB = Source::Control(b ? 1.0f : 0.0f, 0.0f);
    }

    // One block; returns the four step values in time order, as a reader sees them
    // (lane + the output's bias of 0.5).
    std::array<float, 4> Block()
    {
        // A single call covers four steps, so a gate change made here between calls lands on a
        // block boundary.
        ProcessModule(&envelope.common, inputs.Records(), inputs.Sources(), inputs.Counts());
        std::array<float, 4> steps{};
        // Lane 3 is the earliest step and lane 0 the latest: steps[0] comes from data[3] and
        // steps[3] from data[0]. A lane of -0.5 reads as 0 and one of 0.5 as 1.
        for (int c = 0; c < 4; ++c)
            steps[static_cast<std::size_t>(c)] = curve->data[3 - c] + 0.5f;
        return steps;
    }

    // Runs blocks until the stage leaves `stage`; the number of steps it took, or -1.
    int StepsIn(int stage, int maxBlocks = 2000)
    {
        // The count grows by whole blocks and includes the block in which the stage changed. A
        // stage that ends on the second step of its third block counts as 12, not 10, which is why
        // callers allow a tolerance of about 4 steps.
        int steps = 0;
        for (int b = 0; b < maxBlocks; ++b)
        {
            // The block runs before the stage is looked at, so a call made just before the stage
            // begins also works: the delay test calls this while still idle.
            Block();
            steps += 4;
            if (envelope.stage != stage)
                return steps;
        }
        return -1;
    }

    // A block holds four steps, so one step lasts a quarter of it.
    float StepMs() const { return harness.globals->blockMs / 4.0f; }

    // Members are initialised in the order of declaration, and envelope is made from harness and
    // record, so these two must stay above it.
    ModuleHarness harness;
    EnvelopeRecord record{};
    EnvelopeInstance& envelope;
    SignalBuffer* curve = nullptr;
    SignalBuffer* endFlag = nullptr;
    Source gateA = Source::Control(0.0f, 0.0f);
    Source gateB = Source::Control(0.0f, 0.0f);
    Inputs inputs{kEnvelopeInputCount};
};

// The times are milliseconds at every rate.
class EnvelopeAtRate : public EnvelopeTest, public ::testing::WithParamInterface<float>
{
protected:
    // GetParam is static, so it can be called here although the WithParamInterface base is
    // constructed after EnvelopeTest.
    EnvelopeAtRate() : EnvelopeTest(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(Rates, EnvelopeAtRate, ::testing::ValuesIn(kTestRates),
                         [](const ::testing::TestParamInfo<float>& rate) {
                             // Test names may hold only letters, digits and underscores, so
                             // 44100.0 is cut to 44100. Two rates with the same whole part would
                             // give the same name.
                             return std::to_string(static_cast<int>(rate.param));
                         });

TEST_F(EnvelopeTest, WithoutAGateItRestsAtZeroForAReader)
{
    ProcessModule(&envelope.common, nullptr, nullptr, nullptr);
    // The comparison is exact: a resting curve must sit on -0.5 itself, which a reader turns into
    // 0.
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(curve->data[lane], -0.5f);
    EXPECT_EQ(envelope.stage, kEnvelopeIdle);

    // Input lists without any connection, as opposed to the null pointers above. Gate(true)
    // changes the fixture's sources, but they are not in this list, so the envelope must stay
    // idle.
    Inputs none(kEnvelopeInputCount);
    Gate(true);
    ProcessModule(&envelope.common, none.Records(), none.Sources(), none.Counts());
    EXPECT_EQ(curve->data[0], -0.5f);
    EXPECT_EQ(envelope.stage, kEnvelopeIdle);
}

TEST_P(EnvelopeAtRate, EachSegmentLandsOnItsTargetAtItsTime)
{
    Gate(true);
    // The attack must already move on its first step and then rise within the block; first[0] is
    // the earliest step, first[3] the last.
    const std::array<float, 4> first = Block();
    EXPECT_EQ(envelope.stage, kEnvelopeAttack);
    EXPECT_GT(first[0], 0.0f);
    EXPECT_LT(first[0], first[3]);
    EXPECT_LT(first[3], 0.3f);

    // Each stage lasts its time, to the block.
    const float step = StepMs();
    // The 4 accounts for the block already run above, which StepsIn did not see.
    const int attackSteps = 4 + StepsIn(kEnvelopeAttack);
    EXPECT_NEAR(attackSteps * step, 10.0f, 4 * step);
    // The block that ended the attack may already hold the first decay steps. They are counted
    // with the attack, and the tolerance of one block covers them.
    const int decaySteps = StepsIn(kEnvelopeDecay);
    EXPECT_NEAR(decaySteps * step, 20.0f, 4 * step);
    EXPECT_EQ(envelope.stage, kEnvelopeSustain);
    for (const float v : Block())
        EXPECT_FLOAT_EQ(v, 0.5f);

    Gate(false);
    Block();
    EXPECT_EQ(envelope.stage, kEnvelopeRelease);
    const int releaseSteps = 4 + StepsIn(kEnvelopeRelease);
    // Two blocks of tolerance instead of one, because the count starts with the block that sees
    // the gate fall.
    EXPECT_NEAR(releaseSteps * step, 30.0f, 8 * step);

    // The end: the low level exactly, the end flag raised, idle again.
    EXPECT_EQ(endFlag->data[0], 1.0f);
    // Leaving the release is not yet a promise of idle, so one more block runs before the idle
    // stage and the resting value are checked.
    Block();
    EXPECT_EQ(envelope.stage, kEnvelopeIdle);
    EXPECT_EQ(curve->data[0], -0.5f);
    EXPECT_EQ(endFlag->data[0], 1.0f); // stays up until the voice ends
}

// Long segments of the highest curvature end too (their position would stall in float just
// short of the end): the attack reaches the decay, the decay the sustain, and the release ends
// the envelope, none later than its time.
TEST_P(EnvelopeAtRate, LongCurvedSegmentsEndByTheirTime)
{
    constexpr float kLongMs = 5000.0f;
    record.attackCurve = record.decayCurve = record.releaseCurve = 10.0f;
    // The steps that 5000 ms take, rounded down, plus two blocks for the counting in whole blocks.
    const int limit = static_cast<int>(kLongMs / StepMs()) + 8;
    struct Case
    {
        const char* name;
        // Points into the fixture's record, so writing through it lengthens just the segment under
        // test.
        float* time;
        int stage;
        int next;
    };
    const Case cases[] = {{"attack", &record.attackMs, kEnvelopeAttack, kEnvelopeDecay},
                          {"decay", &record.decayMs, kEnvelopeDecay, kEnvelopeSustain},
                          {"release", &record.releaseMs, kEnvelopeRelease, kEnvelopeIdle}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starts the envelope over for the next case; the three times are then put back, since the
        // previous case left one of them at 5000 ms.
        harness.Init(&envelope.common, ModuleKind::Envelope, &record, kVoice);
        record.attackMs = 10.0f;
        record.decayMs = 20.0f;
        record.releaseMs = 30.0f;
        *c.time = kLongMs;
        // One block with the gate low comes first, so that the high gate after it is a rising
        // edge.
        Gate(false);
        Block();
        Gate(true);
        // Runs up to the stage under test. The release is not reached while the gate is held, so
        // for that case the loop stops at the sustain and the gate is dropped below.
        while (envelope.stage != c.stage && envelope.stage != kEnvelopeSustain)
            Block();
        if (c.stage == kEnvelopeRelease)
        {
            Gate(false);
            Block();
        }
        ASSERT_EQ(envelope.stage, c.stage);
        // The cap in blocks amounts to at least limit + 5 steps. A segment that is slightly late
        // therefore returns its count and fails the comparison with limit, while one that stalls
        // returns -1.
        const int steps = StepsIn(c.stage, limit / 4 + 2);
        ASSERT_GT(steps, 0) << "never ends";
        EXPECT_LE(steps, limit);
        EXPECT_EQ(envelope.stage, c.next);
    }
}

TEST_F(EnvelopeTest, CurvatureShapesTheSegmentButNotItsDuration)
{
    std::vector<int> durations;
    std::vector<float> midValues;
    for (const float k : {0.1f, 3.0f, 10.0f})
    {
        harness.Init(&envelope.common, ModuleKind::Envelope, &record, kVoice);
        record.attackCurve = k;
        record.attackMs = 50.0f;
        Gate(false);
        Block();
        Gate(true);
        int steps = 0;
        float mid = 0.0f;
        // The stage is still idle before the first block, hence the exception for b == 0. The 200
        // blocks only keep a stalled attack from looping for ever.
        for (int b = 0; b < 200 && (b == 0 || envelope.stage == kEnvelopeAttack); ++b)
        {
            const std::array<float, 4> s = Block();
            // The counter runs on across blocks: step 137 is the second step of block 34, as 34 *
            // 4 + 1 = 137. The index belongs to a 50 ms attack at the fixture's rate and has to
            // move if either changes.
            for (int c = 0; c < 4; ++c, ++steps)
                if (steps == 137)
                    mid = s[static_cast<std::size_t>(c)];
        }
        durations.push_back(steps);
        midValues.push_back(mid);
    }
    // Durations are counted in whole blocks, so equal attacks may differ by one block, that is 4
    // steps.
    EXPECT_NEAR(durations[0], durations[2], 4);
    EXPECT_NEAR(durations[1], durations[2], 4);
    // Half way through, a more curved attack is further up.
    EXPECT_LT(midValues[0], midValues[1]);
    EXPECT_LT(midValues[1], midValues[2]);
    EXPECT_NEAR(midValues[0], 0.5f, 0.05f); // almost straight
}

TEST_F(EnvelopeTest, NoAttackStartsInTheBreakOrTheDecay)
{
    // Break level 1: the break stage is skipped, the decay starts at 1.
    record.attackMs = 0.0f;
    Gate(true);
    std::array<float, 4> s = Block();
    EXPECT_EQ(envelope.stage, kEnvelopeDecay);
    // The first step has already left 1 but not gone far, so the value lies strictly between 0.95
    // and 1.
    EXPECT_LT(s[0], 1.0f);
    EXPECT_GT(s[0], 0.95f);

    // A lower break level runs the break stage from 1 down to it first.
    harness.Init(&envelope.common, ModuleKind::Envelope, &record, kVoice);
    // The fixture's sustain of 0.5 would equal the new break level and leave the decay nowhere to
    // go; 0 keeps the two targets apart.
    record.sustain = 0.0f;
    record.breakLevel = 0.5f;
    record.breakTime = 5.0f;
    Gate(false);
    Block();
    Gate(true);
    Block();
    EXPECT_EQ(envelope.stage, kEnvelopeBreak);
    StepsIn(kEnvelopeBreak);
    EXPECT_EQ(envelope.stage, kEnvelopeDecay);
    // The block that ends the break stage may already contain decay steps from 0.5 towards 0, so
    // the value can be somewhat off the break level.
    EXPECT_NEAR(envelope.value, 0.5f, 0.08f);
}

TEST_F(EnvelopeTest, OneShotIgnoresTheReleaseOfTheKeyAndEndsByItself)
{
    record.oneShot = 1;
    record.delayMs = 2.0f;
    record.breakLevel = 0.5f;
    record.breakTime = 3.0f;
    Gate(true);
    Block();
    EXPECT_EQ(envelope.stage, kEnvelopeDelay);
    // The gate falls during the delay. Without oneShot this ends the envelope, as the delay test
    // shows; here all the later stages must still follow.
    Gate(false);

    std::vector<int> stages;
    for (int b = 0; b < 400 && envelope.stage != kEnvelopeIdle; ++b)
    {
        // Only the stage at the end of a block is seen and repeats are merged, so a stage that
        // begins and ends inside one block leaves no entry. The times in this test are long enough
        // for the expected stages to show.
        Block();
        if (stages.empty() || stages.back() != envelope.stage)
            stages.push_back(envelope.stage);
    }
    // The end stage passes within one block: the envelope is idle after it.
    const std::vector<int> expected = {kEnvelopeDelay, kEnvelopeAttack, kEnvelopeBreak, kEnvelopeDecay,
                                       kEnvelopeRelease, kEnvelopeIdle};
    EXPECT_EQ(stages, expected);
    EXPECT_EQ(endFlag->data[0], 1.0f);
}

TEST_F(EnvelopeTest, LegatoKeepsARunningEnvelopeGoing)
{
    for (const bool legato : {false, true})
    {
        SCOPED_TRACE(legato ? "legato" : "retrigger");
        harness.programHeader.playMode = legato ? (1u << 10) | 2u : 0u;
        harness.Init(&envelope.common, ModuleKind::Envelope, &record, kVoice);
        Gate(false);
        Block();
        Gate(true);
        // Runs the attack out, so that the second edge arrives in the decay, where a restart and a
        // continuation give clearly different stages and levels.
        StepsIn(kEnvelopeAttack);
        ASSERT_EQ(envelope.stage, kEnvelopeDecay);
        // A second source goes high: all sources high is a new rising edge, no fall between.
        Gate(true, true);
        const std::array<float, 4> s = Block();
        if (legato)
        {
            EXPECT_EQ(envelope.stage, kEnvelopeDecay);
            // Still on the way from 1 down to the sustain of 0.5, so the value has to be above it.
            EXPECT_GT(s[0], 0.5f);
        }
        else
        {
            EXPECT_EQ(envelope.stage, kEnvelopeAttack);
            // The retriggered attack begins again from the bottom and not from the level the decay
            // had reached.
            EXPECT_LT(s[0], 0.2f);
        }
    }
}

TEST_F(EnvelopeTest, VoiceMarkedByTheEngineIgnoresARisingGate)
{
    // The table is indexed by voice, so the mark must go on the voice number that was given to
    // Init.
    harness.globals->voiceToPart[kVoice][1] = 10;
    Gate(true);
    Block();
    EXPECT_EQ(envelope.stage, kEnvelopeIdle);
    harness.globals->voiceToPart[kVoice][1] = 1;
}

TEST_F(EnvelopeTest, BipolarTypeAtCentreIsFlatAtHalf)
{
    // The setter takes the raw value first and then the parameter number; parameter 3 is the type.
    CallSetter(ModuleKind::Envelope, 2, 3, &record);
    // 8128 is half of 16256, the raw value that gives the largest curvature in the loader test, so
    // parameters 13 and 14 both stand at their centre.
    CallSetter(ModuleKind::Envelope, 8128, 13, &record);
    CallSetter(ModuleKind::Envelope, 8128, 14, &record);
    Gate(true);
    for (int b = 0; b < 60; ++b)
        for (const float v : Block())
            EXPECT_FLOAT_EQ(v, 0.5f) << "block " << b;
}

TEST_F(EnvelopeTest, OtherTypesFollowTheUnipolarRules)
{
    // Types other than 2 run as type 0 with their own time ranges: with equal times the
    // curves are the same.
    auto trace = [&](int type) {
        // The type is changed on the same record and the envelope started over, so the runs differ
        // in nothing else that the test sets.
        CallSetter(ModuleKind::Envelope, type, 3, &record);
        harness.Init(&envelope.common, ModuleKind::Envelope, &record, kVoice);
        Gate(false);
        Block();
        Gate(true);
        std::vector<float> values;
        for (int b = 0; b < 60; ++b)
            for (const float v : Block())
                values.push_back(v);
        return values;
    };
    const std::vector<float> unipolar = trace(0);
    // The peak must reach 1 and the last of the 240 values the sustain of 0.5, which proves the
    // trace covers attack and decay before it is used for comparison.
    EXPECT_FLOAT_EQ(*std::max_element(unipolar.begin(), unipolar.end()), 1.0f);
    EXPECT_FLOAT_EQ(unipolar.back(), 0.5f);
    // Vectors are compared element by element with exact equality, without a tolerance.
    for (const int type : {1, 3, 5, 7})
        EXPECT_EQ(trace(type), unipolar) << "type " << type;
}

TEST_P(EnvelopeAtRate, DelayHoldsZeroBeforeTheAttack)
{
    record.delayMs = 5.0f;
    Gate(true);
    // Called while the envelope is idle: the first block sees the gate rise and is counted as part
    // of the delay.
    const int delaySteps = StepsIn(kEnvelopeDelay);
    EXPECT_NEAR(delaySteps * StepMs(), 5.0f, 4 * StepMs());
    EXPECT_EQ(envelope.stage, kEnvelopeAttack);

    // A gate released during the delay ends the envelope.
    harness.Init(&envelope.common, ModuleKind::Envelope, &record, kVoice);
    Gate(false);
    Block();
    Gate(true);
    Block();
    // Only one block of the 5 ms delay has passed, so the fall comes before the attack has begun.
    Gate(false);
    Block();
    EXPECT_EQ(envelope.stage, kEnvelopeIdle);
}

TEST_F(EnvelopeTest, AmountSustainModulationAndInversion)
{
    Source amount = Source::Control(0.5f);
    Source sustainModulation = Source::Control(0.5f); // sustain x (1 + 0.5)
    // Input 5 scales the whole output and input 4 modulates the sustain.
    inputs.Add(5, &amount.buffer).Add(4, &sustainModulation.buffer);
    record.sustain = 0.4f;
    Gate(true);
    for (int b = 0; b < 120; ++b)
        Block();
    ASSERT_EQ(envelope.stage, kEnvelopeSustain);
    // The last step of the block. The sustain becomes 0.4 * 1.5 = 0.6 and the amount halves it to
    // 0.3.
    EXPECT_FLOAT_EQ(Block()[3], 0.4f * 1.5f * 0.5f);

    // Set without a new Init. The inversion acts on the finished value, amount included: 1 - 0.3 =
    // 0.7, and not 0.5 * (1 - 0.6) = 0.2.
    record.invert = 1;
    EXPECT_FLOAT_EQ(Block()[3], 1.0f - 0.4f * 1.5f * 0.5f);
}

// The envelope and its reference form side by side: the same record, the same sources, each
// block's output lanes, end flag and state compared bit for bit.
class EnvelopeTwins
{
public:
    EnvelopeTwins(float rate, const EnvelopeRecord& settings, bool legato = false)
        : fast(harness.Make<EnvelopeInstance>(ModuleKind::Envelope, record)),
          reference(harness.Make<EnvelopeInstance>(ModuleKind::Envelope, record))
    {
        harness.globals->SetSampleRate(rate);
        harness.programHeader.playMode = legato ? (1u << 10) | 2u : 0u;
        // The settings bring a header of their own, which would replace the one in the record
        // after the two Make calls. It is saved and put back around the assignment.
        const ModuleParamHeader header = record.header;
        record = settings;
        record.header = header;
        // Both envelopes are given the same record, so a change made in the middle of a run
        // reaches both before the next block.
        harness.Init(&fast.common, ModuleKind::Envelope, &record, 4);
        harness.Init(&reference.common, ModuleKind::Envelope, &record, 4);
        for (EnvelopeInstance* e : {&fast, &reference})
        {
            curves.push_back(harness.Connect(&e->common, 0));
            endFlags.push_back(harness.Connect(&e->common, 1));
        }
        inputs.Add(0, &gateA.buffer).Add(0, &gateB.buffer);
    }

    // Modulation on every input: a control, four distinct lanes, a block of samples, an
    // inverted connection and one without the source's offset; Modulate moves them.
    void ConnectModulation()
    {
        // Input 2 gets two connections, so the summing of several sources with different modes is
        // compared as well. Modulation indices 0 and 1 go to inputs 1 and 2, while 3, 4 and 5 go
        // to inputs of the same number.
        inputs.Add(1, &modulation[0].buffer, 0.7f)
            .Add(2, &modulation[1].buffer, 0.4f, kConnectionModeInverted)
            .Add(2, &modulation[2].buffer, 0.3f)
            .Add(3, &modulation[3].buffer, 0.9f, kConnectionModeNoOffset)
            .Add(4, &modulation[4].buffer, 0.5f)
            .Add(5, &modulation[5].buffer, 1.0f);
        Modulate(0);
    }
    void Modulate(int block)
    {
        // x swings between 0.05 and 0.95 and depends only on the block number, so a failing block
        // can be reproduced.
        const float x = 0.5f + 0.45f * std::sin(0.37f * static_cast<float>(block));
        modulation[0] = Source::Control(x);
        modulation[1] = Source::Lanes(x - 0.5f, 0.3f, -0.2f, 0.1f);
        float samples[kSignalBlockSamples];
        for (int i = 0; i < kSignalBlockSamples; ++i)
            samples[i] = x - 0.6f + 0.01f * static_cast<float>(i % 7);
        modulation[2] = Source::Block(samples);
        modulation[3] = Source::Control(1.0f - x);
        modulation[4] = Source::Lanes(0.2f * x, -0.4f, 0.4f, 0.0f);
        // From 0.35 to 1.25, so the amount source also goes above 1.
        modulation[5] = Source::Control(0.3f + x);
    }

    void Gate(bool a, bool b = false)
    {
        gateA = Source::Control(a ? 1.0f : 0.0f, 0.0f);
        gateB = Source::Control(b ? 1.0f : 0.0f, 0.0f);
    }
    // Gate A as a block of samples, high from sample `from` on (or up to it when falling).
    void GateAt(int from, bool rising)
    {
        float samples[kSignalBlockSamples];
        // With from = 3, a rising gate is 0 in samples 0 to 2 and 1 from sample 3 on, and a
        // falling one is the reverse. With from = 0 the whole block is high when rising and low
        // when falling.
        for (int i = 0; i < kSignalBlockSamples; ++i)
            samples[i] = (i >= from) == rising ? 1.0f : 0.0f;
        gateA = Source::Block(samples);
        gateB = Source::Control(0.0f, 0.0f);
    }

    ::testing::AssertionResult Block()
    {
        ProcessModule(&fast.common, inputs.Records(), inputs.Sources(), inputs.Counts());
        EnvelopeModule::ProcessReference(&reference.common, inputs.Records(), inputs.Sources(), inputs.Counts());
        // Raised before the comparison, so messages count from 1: loop index 0 in the tests is
        // reported as block 1.
        ++blocks;
        for (int lane = 0; lane < 4; ++lane)
        {
            // Bits and not values: == would accept 0.0 against -0.0 and would reject a
            // not-a-number against itself.
            if (!SameBits(curves[0]->data[lane], curves[1]->data[lane]))
                return Differ("curve lane", lane, curves[0]->data[lane], curves[1]->data[lane]);
            if (!SameBits(endFlags[0]->data[lane], endFlags[1]->data[lane]))
                return Differ("end flag lane", lane, endFlags[0]->data[lane], endFlags[1]->data[lane]);
        }
        // The inner state is compared too, so a deviation is caught in the block where it arises,
        // even if the output lanes still agree.
        const struct
        {
            const char* name;
            float a;
            float b;
        } fields[] = {{"value", fast.value, reference.value},
                      {"sustain", fast.smoothedSustain, reference.smoothedSustain},
                      {"position", fast.segment.position, reference.segment.position},
                      {"start", fast.segment.start, reference.segment.start},
                      {"end", fast.segment.end, reference.segment.end},
                      {"scale", fast.segment.scale, reference.segment.scale},
                      {"step", fast.segment.step, reference.segment.step},
                      {"delay", fast.delayElapsed, reference.delayElapsed}};
        for (const auto& f : fields)
            if (!SameBits(f.a, f.b))
                return Differ(f.name, 0, f.a, f.b);
        // The message names the stages only. If it shows the same stage twice, the difference is
        // in cleared or common.state.
        if (fast.stage != reference.stage || fast.cleared != reference.cleared ||
            fast.common.state != reference.common.state)
            return ::testing::AssertionFailure() << "block " << blocks << ": stage " << fast.stage << " against "
                                                 << reference.stage;
        return ::testing::AssertionSuccess();
    }

    // Blocks until one differs (false) or `count` ran.
    bool Run(int count)
    {
        for (int b = 0; b < count; ++b)
        {
            const ::testing::AssertionResult same = Block();
            // Reports the detailed message here; the returned bool lets the caller stop with
            // ASSERT_TRUE, since later blocks would start from states that already differ.
            EXPECT_TRUE(same);
            if (!same)
                return false;
        }
        return true;
    }

    ModuleHarness harness;
    EnvelopeRecord record{};
    EnvelopeInstance& fast;
    EnvelopeInstance& reference;
    std::vector<SignalBuffer*> curves;
    std::vector<SignalBuffer*> endFlags;
    Source gateA = Source::Control(0.0f, 0.0f);
    Source gateB = Source::Control(0.0f, 0.0f);
    Source modulation[6] = {};
    Inputs inputs{kEnvelopeInputCount};
    int blocks = 0;

private:
    ::testing::AssertionResult Differ(const char* what, int lane, float a, float b) const
    {
        // For the state fields the lane is a plain 0 passed by Block.
        return ::testing::AssertionFailure() << "block " << blocks << ", stage " << reference.stage << ": " << what
                                             << " " << lane << " " << a << " against " << b;
    }
};

EnvelopeRecord TwinSettings()
{
    EnvelopeRecord r{};
    r.attackMs = 10.0f;
    r.decayMs = 20.0f;
    r.releaseMs = 30.0f;
    r.sustain = 0.5f;
    r.breakLevel = 1.0f;
    // Three different curvatures, so that using the curvature of the wrong segment changes the
    // samples. The break time stays 0 from the initialisation.
    r.attackCurve = 3.0f;
    r.decayCurve = 2.0f;
    r.releaseCurve = 4.0f;
    return r;
}

// Records of every kind of segment, zero and tiny times, long curved ones, and gates held,
// released early, retriggered and released again, at the three rates.
TEST(EnvelopeForms, SettingsAndGatesGiveTheReferenceSamples)
{
    struct Gates
    {
        // The block before which the gates change. A list must be in ascending order, because the
        // loop below waits for one entry at a time and an entry out of order would hold up all
        // that follow.
        int block;
        bool a;
        bool b;
    };
    struct Case
    {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything; they
        // change only the record passed to them.
        void (*set)(EnvelopeRecord&);
        std::vector<Gates> gates;
        int blocks;
        bool modulated = false;
        bool legato = false;
    };
    const std::vector<Gates> holdAndRelease = {{0, true, false}, {200, false, false}};
    // Gaps of one to four blocks between fall and rise, and a gate only one block long at 93. The
    // last entry leaves the gate high, so these runs end with it held.
    const std::vector<Gates> retriggers = {{0, true, false},  {9, false, false},  {10, true, false},
                                           {40, false, false}, {44, true, false}, {90, false, false},
                                           {93, true, false},  {94, false, false}, {96, true, false}};
    const Case cases[] = {
        {"plain", [](EnvelopeRecord&) {}, holdAndRelease, 400},
        {"break stage",
         [](EnvelopeRecord& r) {
             r.breakLevel = 0.6f;
             r.breakTime = 7.0f;
             r.sustain = 0.3f;
         },
         holdAndRelease, 400},
        {"bipolar",
         [](EnvelopeRecord& r) {
             r.type = kEnvelopeBipolarType;
             r.breakLevel = 0.8f;
             // With the bipolar type the break time may be negative; the random drive below draws
             // it from -1 to 1.
             r.breakTime = -0.4f;
         },
         holdAndRelease, 400},
        {"other type",
         [](EnvelopeRecord& r) {
             r.type = 3;
             r.breakLevel = 0.2f;
             r.breakTime = 3.0f;
         },
         retriggers, 300},
        {"zero times",
         [](EnvelopeRecord& r) {
             r.attackMs = r.decayMs = r.releaseMs = 0.0f;
             r.breakLevel = 0.7f;
         },
         retriggers, 200},
        {"tiny times",
         [](EnvelopeRecord& r) {
             r.attackMs = 0.01f;
             r.decayMs = 0.3f;
             r.releaseMs = 0.2f;
             r.breakLevel = 0.5f;
             r.breakTime = 0.1f;
         },
         retriggers, 200},
        {"a few steps each",
         [](EnvelopeRecord& r) {
             r.attackMs = 0.9f;
             r.decayMs = 1.3f;
             r.releaseMs = 1.7f;
             r.breakLevel = 0.8f;
             r.breakTime = 0.6f;
         },
         retriggers, 200},
        {"straight and steep",
         [](EnvelopeRecord& r) {
             r.attackCurve = 0.1f;
             r.decayCurve = 10.0f;
             r.releaseCurve = 0.1f;
         },
         retriggers, 300},
        {"long and curved",
         [](EnvelopeRecord& r) {
             r.attackMs = r.decayMs = r.releaseMs = 5000.0f;
             // Attack and decay last 5 s each, which is why this case holds the gate for 32000
             // blocks and runs 50000.
             r.attackCurve = r.decayCurve = r.releaseCurve = 10.0f;
         },
         {{0, true, false}, {32000, false, false}}, 50000},
        {"sustain at zero",
         [](EnvelopeRecord& r) {
             r.sustain = 0.0f;
             r.invert = 1;
         },
         holdAndRelease, 400},
        {"delayed",
         [](EnvelopeRecord& r) { r.delayMs = 5.0f; },
         {{0, true, false}, {3, false, false}, {20, true, false}, {150, false, false}}, 300},
        {"one shot",
         [](EnvelopeRecord& r) {
             r.oneShot = 1;
             r.delayMs = 2.0f;
             r.breakLevel = 0.5f;
             r.breakTime = 3.0f;
         },
         retriggers, 300},
        {"legato", [](EnvelopeRecord&) {}, {{0, true, false}, {30, true, true}, {60, true, false}, {61, false, false}},
         200, false, true},
        {"modulated", [](EnvelopeRecord&) {}, retriggers, 300, true},
        {"modulated with a break",
         [](EnvelopeRecord& r) {
             r.breakLevel = 0.4f;
             r.breakTime = 4.0f;
         },
         retriggers, 300, true},
    };
    for (const float rate : kTestRates)
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(::testing::Message() << c.name << " at " << rate);
            EnvelopeRecord settings = TwinSettings();
            c.set(settings);
            EnvelopeTwins twins(rate, settings, c.legato);
            if (c.modulated)
                twins.ConnectModulation();
            std::size_t next = 0;
            for (int b = 0; b < c.blocks; ++b)
            {
                // Gate changes are applied before the block with their number is processed.
                if (next < c.gates.size() && c.gates[next].block == b)
                {
                    twins.Gate(c.gates[next].a, c.gates[next].b);
                    ++next;
                }
                if (c.modulated)
                    twins.Modulate(b);
                // The assertion leaves the whole test at the first difference, with the case and
                // the rate in the trace.
                const ::testing::AssertionResult same = twins.Block();
                ASSERT_TRUE(same);
            }
        }
    }
}

// A release at every step of a short attack, break and decay; gates of a block of samples rising
// and falling at every sample; curvatures and times moved while a segment runs.
TEST(EnvelopeForms, EdgesAtEveryPositionGiveTheReferenceSamples)
{
    EnvelopeRecord settings = TwinSettings();
    settings.attackMs = 2.0f;
    settings.breakLevel = 0.7f;
    settings.breakTime = 1.5f;
    settings.decayMs = 3.0f;
    settings.releaseMs = 2.5f;
    for (const float rate : kTestRates)
    {
        // Moves the fall of the gate in whole blocks; positions inside a block are covered by the
        // loop over samples below. Each pass uses new twins, so no state carries over.
        for (int release = 1; release < 24; ++release)
        {
            SCOPED_TRACE(::testing::Message() << "release at block " << release << " at " << rate);
            EnvelopeTwins twins(rate, settings);
            twins.Gate(true);
            ASSERT_TRUE(twins.Run(release));
            twins.Gate(false);
            ASSERT_TRUE(twins.Run(20));
        }
        for (int sample = 0; sample < kSignalBlockSamples; ++sample)
        {
            SCOPED_TRACE(::testing::Message() << "gate edges at sample " << sample << " at " << rate);
            EnvelopeTwins twins(rate, settings);
            twins.GateAt(sample, true);
            ASSERT_TRUE(twins.Run(1));
            // A steady high source replaces the sampled block. Processing that block again would
            // start low and bring another rising edge.
            twins.Gate(true);
            ASSERT_TRUE(twins.Run(3));
            twins.GateAt(sample, false);
            ASSERT_TRUE(twins.Run(1));
            twins.Gate(false);
            ASSERT_TRUE(twins.Run(12));
        }
        {
            SCOPED_TRACE(::testing::Message() << "moved mid-segment at " << rate);
            EnvelopeTwins twins(rate, TwinSettings());
            twins.Gate(true);
            // The periods 3, 5 and 7 share no factor, so curvatures, times and sustain change in
            // varying combinations. The curvatures stay between 0.1 and 8.98, the times between 1
            // and 91 ms and the sustain between 0 and 1.
            for (int b = 0; b < 600; ++b)
            {
                if (b == 250)
                    twins.Gate(false);
                if (b % 3 == 0)
                    twins.record.attackCurve = twins.record.decayCurve = twins.record.releaseCurve =
                        0.1f + 0.37f * static_cast<float>(b % 27);
                if (b % 5 == 0)
                    twins.record.attackMs = twins.record.decayMs = twins.record.releaseMs =
                        1.0f + 3.0f * static_cast<float>(b % 35);
                if (b % 7 == 0)
                    twins.record.sustain = 0.1f * static_cast<float>(b % 11);
                const ::testing::AssertionResult same = twins.Block();
                ASSERT_TRUE(same);
            }
        }
    }
}

// Every value the envelope hands out over a long random drive (gates of one and two sources,
// legato, one-shot, delays, both type families, modulated times, sustain and amount, curves and
// times moved mid-segment, a not-a-number modulation now and then), folded into one number. The
// number was taken from the plain per-step form; a faster form must give the same bits. The
// modulation inputs connected are drawn at random, or given as bits (input 1 in bit 0).
constexpr int kRandomConnections = -1;

// The settings, gates and modulation follow from the seed alone. The recorded hashes depend on the
// exact sequence of draws, so adding, removing or reordering a call of next, uniform or chance
// changes them even when the envelope does not change.
std::uint64_t DriveEnvelopeAndHash(float rate, std::uint32_t seed, int connections = kRandomConnections)
{
    ModuleHarness harness;
    harness.globals->SetSampleRate(rate);
    EnvelopeRecord record{};
    auto& envelope = harness.Make<EnvelopeInstance>(ModuleKind::Envelope, record);
    std::uint32_t state = seed;
    auto next = [&] {
        // Unsigned arithmetic wraps modulo 2 to the 32, which makes the sequence the same
        // everywhere.
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so the lowest eight are
        // dropped before callers take remainders.
        return state >> 8;
    };
    // Both ends can occur, as the remainder runs from 0 to 10000: a remainder of 5000 between 0.5
    // and 60 gives 30.25.
    auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * static_cast<float>(next() % 10001u) / 10000.0f; };
    auto chance = [&](unsigned percent) { return next() % 100u < percent; };
    auto randomise = [&] {
        const int types[] = {0, 2, 3, 5};
        record.type = types[next() % 4u];
        // The second draw happens only when the first does not choose zero, so the number of draws
        // varies from call to call.
        record.attackMs = chance(15) ? 0.0f : uniform(0.5f, 60.0f);
        record.decayMs = uniform(0.0f, 90.0f);
        record.releaseMs = uniform(0.0f, 80.0f);
        record.sustain = uniform(0.0f, 1.0f);
        record.attackCurve = uniform(0.1f, 10.0f);
        record.decayCurve = uniform(0.1f, 10.0f);
        record.releaseCurve = uniform(0.1f, 10.0f);
        // The type is drawn first because it decides the ranges of the break level and the break
        // time.
        record.breakLevel = record.type == kEnvelopeBipolarType ? uniform(-1.0f, 1.0f) : uniform(0.0f, 1.0f);
        record.breakTime = record.type == kEnvelopeBipolarType ? uniform(-1.0f, 1.0f) : uniform(0.0f, 30.0f);
        record.invert = chance(20) ? 1 : 0;
        record.delayMs = chance(20) ? uniform(0.0f, 20.0f) : 0.0f;
        record.oneShot = chance(20) ? 1 : 0;
        harness.programHeader.playMode = chance(30) ? (1u << 10) | 2u : 0u;
    };
    randomise();
    harness.Init(&envelope.common, ModuleKind::Envelope, &record, 4);
    SignalBuffer* curve = harness.Connect(&envelope.common, 0);
    SignalBuffer* endFlag = harness.Connect(&envelope.common, 1);

    Source gateA = Source::Control(0.0f, 0.0f);
    Source gateB = Source::Control(0.0f, 0.0f);
    Source modulation[5] = {Source::Control(0.5f), Source::Control(0.5f), Source::Control(0.5f), Source::Control(0.5f),
                            Source::Control(0.5f)};
    Inputs inputs{kEnvelopeInputCount};
    inputs.Add(0, &gateA.buffer).Add(0, &gateB.buffer);
    // These draws are made even when the connections are given, and a braced list is evaluated
    // from left to right, so their order is fixed.
    bool connected[5] = {chance(60), chance(60), chance(60), chance(50), chance(50)};
    // Bit j decides about input j + 1: 1 << 2 connects input 3 alone and 0 connects none. The
    // value -1 has all bits set but means a random choice, so the loop must skip it.
    for (int j = 0; j < 5 && connections != kRandomConnections; ++j)
        connected[j] = (connections >> j & 1) != 0;
    for (int j = 0; j < 5; ++j)
        if (connected[j])
            inputs.Add(j + 1, &modulation[j].buffer, uniform(0.2f, 1.0f));

    std::uint64_t hash = 1469598103934665603ull;
    auto fold = [&](std::uint32_t bits) {
        // Exclusive or first, multiplication after it: the result depends on the order of the
        // values, so swapped lanes change the hash.
        hash ^= bits;
        hash *= 1099511628211ull;
    };
    bool a = false;
    bool b = false;
    int hold = 0;
    for (int block = 0; block < 6000; ++block)
    {
        // hold starts at 0, so the first block draws a gate at once. A hold of 3 keeps the gates
        // for three blocks.
        if (--hold <= 0)
        {
            hold = static_cast<int>(1 + next() % 300u);
            if (chance(10))
                randomise();
            a = chance(55);
            // Source B is high only together with A, and the chance is drawn only when A is high.
            b = a && chance(30);
            gateA = Source::Control(a ? 1.0f : 0.0f, 0.0f);
            gateB = Source::Control(b ? 1.0f : 0.0f, 0.0f);
        }
        if (chance(3))
            record.attackCurve = uniform(0.1f, 10.0f);
        if (chance(3))
            record.decayCurve = uniform(0.1f, 10.0f);
        if (chance(3))
            record.releaseCurve = uniform(0.1f, 10.0f);
        if (chance(2))
            record.sustain = uniform(0.0f, 1.0f);
        if (chance(20))
        {
            // The index may fall on a source that is not connected. The draws are used up all the
            // same, but the envelope sees nothing of it.
            const int j = static_cast<int>(next() % 5u);
            // A not-a-number stays on its source until that source is drawn again, so it can last
            // for many blocks.
            const float value = chance(2) ? std::nanf("") : uniform(0.0f, 1.0f);
            modulation[j] = Source::Control(value);
        }
        ProcessModule(&envelope.common, inputs.Records(), inputs.Sources(), inputs.Counts());
        for (int lane = 0; lane < 4; ++lane)
        {
            // The raw bits are folded, so the sign of a zero and the bits of a not-a-number count
            // as well.
            fold(std::bit_cast<std::uint32_t>(curve->data[lane]));
            fold(std::bit_cast<std::uint32_t>(endFlag->data[lane]));
        }
        fold(static_cast<std::uint32_t>(envelope.stage));
    }
    return hash;
}

TEST(EnvelopeDrive, RandomDrivesGiveTheRecordedValues)
{
    struct Case
    {
        float rate;
        std::uint32_t seed;
        std::uint64_t expected;
        int connections = kRandomConnections;
    };
    const Case cases[] = {
        {44100.0f, 1u, 0xbddd7063be2f7full}, {44100.0f, 2u, 0xb6353d67b0fd1034ull},
        {48000.0f, 3u, 0xa3a7e131f754a547ull}, {48000.0f, 4u, 0x6566a0a028a7bd3dull},
        {96000.0f, 5u, 0xddceb960a8bed49cull}, {96000.0f, 6u, 0xb57407eb95d6ebdaull},
        // No modulation at all, and each input alone.
        {44100.0f, 7u, 0xd946e425089d43daull, 0},        {48000.0f, 8u, 0x943765d6c3113423ull, 1 << 0},
        {96000.0f, 9u, 0xb7e20feeaedcdeafull, 1 << 1},   {44100.0f, 10u, 0x18d98b4cb56cf5caull, 1 << 2},
        {48000.0f, 11u, 0xef29a404b0a43595ull, 1 << 3}, {96000.0f, 12u, 0x763abeb2aa28a91bull, 1 << 4},
    };
    for (const Case& c : cases)
    {
        // A mismatch tells only that some bit differed during the 6000 blocks; the twin tests
        // above name the block and the field. In hexadecimal, random connections print as
        // ffffffff.
        EXPECT_EQ(DriveEnvelopeAndHash(c.rate, c.seed, c.connections), c.expected)
            << std::hex << "rate " << c.rate << " seed " << c.seed << " connections " << c.connections;
    }
}

TEST(EnvelopeLoader, OlderLayoutsFillTheMissingCurvaturesAndDelay)
{
    auto load = [](int version) {
        std::vector<std::int16_t> stored(20, 0);
        // The layout version sits in the high byte of the first value.
        stored[0] = static_cast<std::int16_t>(version << 8);
        stored[3] = 0;        // type
        stored[12] = 8128;    // attack curvature 5
        // By the scale on which 16256 stands for 10, 1626 gives 1.0002, hence the tolerance of
        // 1e-3 in the checks below.
        stored[16] = 1626;    // release curvature about 1
        stored[17] = 16256;   // delay 1500 ms
        stored[19] = 16256;   // decay curvature 10
        EnvelopeRecord record{};
        GetModuleLoader(ToInt(ModuleKind::Envelope))(stored.data(), 20, &record, nullptr);
        return record;
    };
    // Version 1 must not take the stored release curvature, delay and decay curvature: both
    // curvatures come out as 5, the attack's value, and the delay as 0.
    const EnvelopeRecord v1 = load(1);
    EXPECT_FLOAT_EQ(v1.releaseCurve, 5.0f);
    EXPECT_FLOAT_EQ(v1.delayMs, 0.0f);
    EXPECT_FLOAT_EQ(v1.decayCurve, 5.0f);

    // Version 3 reads its own release curvature and delay, but its decay curvature still equals
    // that of the release, about 1, and not the 10 stored in the last place.
    const EnvelopeRecord v3 = load(3);
    EXPECT_NEAR(v3.releaseCurve, 1.0f, 1e-3f);
    EXPECT_FLOAT_EQ(v3.delayMs, 1500.0f);
    EXPECT_NEAR(v3.decayCurve, 1.0f, 1e-3f);

    // From this layout the last stored value counts, so the decay has its own curvature.
    const EnvelopeRecord v4 = load(4);
    EXPECT_FLOAT_EQ(v4.decayCurve, 10.0f);
}

} // namespace
} // namespace Morvane::Kelto
