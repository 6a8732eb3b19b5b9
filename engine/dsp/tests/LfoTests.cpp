// The Lfo: free and synced rates, the ramp's step and wrap, the delay, sample and hold at
// the ceiling, the bias, and the display event.

#include "dsp/LfoModule.h"

#include "ModuleTestSupport.h"

#include "engine/kernel/KernelBase.h"

#include "testing/SignalAnalysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace LfoTests {

using namespace Testing;
using namespace Morvane::Testing;

// Runs one Lfo block by block with no other modules and checks the values it leaves in its output
// buffer. Each test builds a rig, fills the record through Set or by writing fields directly,
// calls Init, and then Run gathers one value per block. A block is 32 samples, so times are
// counted in blocks and converted with BlockSeconds. Timing tests repeat this at several sample
// rates with a fresh rig each time, so no phase carries over. The reporting test also puts an
// Outbox in the globals to catch posted messages.
struct LfoRig
{
    ModuleHarness h;
    LfoRecord record{};
    LfoInstance* lfo = nullptr;
    SignalBuffer* out = nullptr;

    // The width starts at 0.5 because most tests load no stored words that would set it; the
    // triangle test replaces it through parameter 10.
    explicit LfoRig(float rate = 44100.0f)
    {
        h.globals->SetSampleRate(rate);
        lfo = &h.Make<LfoInstance>(ModuleKind::Lfo, record);
        record.width = 0.5f;
        out = h.Connect(&lfo->common, 0);
    }

    // Goes through the module's own setter, so the conversion from stored word to record field is
    // tested too. Continuous values are scaled by 16256: 0.5 is stored as 8128.
    void Set(int parameter, std::int32_t stored) { CallSetter(ModuleKind::Lfo, stored, parameter, &record, h.globals.get()); }
    void Init() { h.Init(&lfo->common, ModuleKind::Lfo, &record); }

    // The output value of each block (lane 0).
    std::vector<float> Run(int blocks, const Inputs* in = nullptr)
    {
        std::vector<float> values;
        for (int b = 0; b < blocks; ++b)
        {
            if (in == nullptr)
                ProcessModule(&lfo->common, nullptr, nullptr, nullptr);
            else
                ProcessModule(&lfo->common, in->Records(), in->Sources(), in->Counts());
            values.push_back(out->data[0]);
        }
        return values;
    }

    double BlockSeconds() const { return kSignalBlockSamples / static_cast<double>(h.globals->sampleRate); }
};

// Cycles per second from the ramp's wraps: whole cycles between the first and the last.
double RampFrequency(const std::vector<float>& values, double blockSeconds)
{
    int first = -1;
    int last = -1;
    int wraps = 0;
    for (std::size_t b = 1; b < values.size(); ++b)
    {
        // The ramp spans -0.5 to 0.5, so a wrap is a fall of nearly 1, and a threshold of half
        // that ignores small movements.
        if (values[b] < values[b - 1] - 0.5f)
        {
            if (first < 0)
                first = static_cast<int>(b);
            last = static_cast<int>(b);
            ++wraps;
        }
    }
    // One wrap bounds no whole cycle, and with first equal to last the division below would be by
    // zero.
    if (wraps < 2)
        return 0.0;
    // Wraps at blocks 100, 200 and 300 are two cycles in 200 blocks. The partial cycles at both
    // ends are left out.
    return (wraps - 1) / ((last - first) * blockSeconds);
}

TEST(Lfo, FreeAndSyncedRates)
{
    struct Case
    {
        const char* name;
        float x;
        int sync;
        int speedClass;
        float tempo;
        double hz;
    };
    // A synced rate is tempo / 60 times the cycles per beat: 90 / 60 x 1.5 = 2.25 Hz, and 120 / 60
    // / 16 = 0.125 Hz.
    const Case cases[] = {
        {"free, middle of the table", 0.5f, 0, 0, 120.0f, 1.121076},
        {"free, fast class", 0.5f, 0, kLfoFastClass, 120.0f, 1.121076 * 1.824},
        {"synced at 120 bpm, one cycle a beat", 0.6f, 1, 0, 120.0f, 2.0},
        {"synced at 90 bpm, three cycles in two beats", 0.7f, 1, 0, 90.0f, 2.25},
        {"synced at 120 bpm, a sixteenth of a cycle a beat", 0.03f, 1, 0, 120.0f, 0.125},
    };
    for (const Case& c : cases)
        for (const float rate : kTestRates)
        {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(rate));
            LfoRig rig(rate);
            rig.Set(3, c.speedClass);
            rig.Set(11, c.sync);
            rig.Set(8, static_cast<std::int32_t>(std::lround(c.x * 16256.0f)));
            rig.h.globals->tempo[0] = c.tempo;
            rig.Init();
            // Twelve expected cycles, however slow the case, keep the one-block uncertainty of
            // each wrap well inside the 0.5 % tolerance.
            const int blocks = static_cast<int>(std::ceil(12.0 / c.hz / rig.BlockSeconds()));
            EXPECT_NEAR(RampFrequency(rig.Run(blocks), rig.BlockSeconds()), c.hz, c.hz * 0.005);
        }
}

TEST(Lfo, RampClimbsByThirtyTwoSamplesAPeriodAndDropsAfterTheWrap)
{
    for (const float rate : kTestRates)
    {
        LfoRig rig(rate);
        rig.record.rateHz = 1.0f;
        rig.Init();
        // Stopping half a cycle after the second wrap keeps the count at two despite rounding to
        // whole blocks.
        const auto values = rig.Run(static_cast<int>(2.5 / rig.BlockSeconds()));
        // The first block is past the (zero) delay: the cycle restarts once more there.
        EXPECT_FLOAT_EQ(values[0], -0.5f);
        EXPECT_FLOAT_EQ(values[1], -0.5f);
        int wraps = 0;
        // Starts at 2 because blocks 0 and 1 hold the same value, so there is no step between
        // them.
        for (std::size_t b = 2; b < values.size(); ++b)
        {
            if (values[b] < values[b - 1])
            {
                // Exact equality shows that the overshoot is dropped at a wrap. At 44100 Hz a
                // cycle is 1378.125 blocks, so a carried remainder would start the ramp above
                // -0.5.
                EXPECT_EQ(values[b], -0.5f) << b;
                ++wraps;
                continue;
            }
            EXPECT_NEAR(values[b] - values[b - 1], 32.0 / rate, 1e-6) << b;
        }
        EXPECT_EQ(wraps, 2) << rate;
    }
}

// With a delay of 240 ms and no fade: silence after the gate, then the cycle restarts at
// full level.
TEST(Lfo, DelayHoldsZeroThenRestartsAtFullLevel)
{
    for (const float rate : kTestRates)
    {
        LfoRig rig(rate);
        rig.Set(9, kLfoSquare);
        // 5 / 12 x 16256 rounds to 6773; that rounding is why the delay is only near 240 ms.
        rig.Set(13, static_cast<std::int32_t>(std::lround(5.0f / 12.0f * 16256.0f)));
        EXPECT_NEAR(rig.record.delayMs, 240.0f, 0.1f);
        rig.record.rateHz = 3.0f;
        rig.Init();
        Source gate = Source::Control(1.0f, 0.0f);
        Inputs in(kLfoInputCount);
        in.Add(0, &gate.buffer);
        const auto values = rig.Run(static_cast<int>(0.5 / rig.BlockSeconds()), &in);
        std::size_t firstSound = 0;
        while (firstSound < values.size() && values[firstSound] == 0.0f)
            ++firstSound;
        // Guards the read one past the first sounding block, and fails if the output stays silent
        // throughout.
        ASSERT_LT(firstSound + 1, values.size());
        // The delay may end anywhere inside a block, so the end of the first sounding block is
        // compared with a tolerance of one block.
        EXPECT_NEAR((firstSound + 1) * rig.BlockSeconds() * 1000.0, rig.record.delayMs, rig.BlockSeconds() * 1000.0);
        EXPECT_EQ(values[firstSound + 1], 0.5f) << "the restarted cycle begins high, at full level";
    }
}

// At 1000 Hz the normal class's 50 Hz ceiling holds: a new value on each cycle's restart
// or once the counter passes int(rate / 50) samples, about every rate / 50 samples.
TEST(Lfo, SampleAndHoldIsLimitedByTheCeiling)
{
    struct Case
    {
        float rate;
        double blocks;
    };
    // The spacing is rate / 50 / 32 blocks: 44100 / 50 = 882 samples, or 27.5625 blocks.
    for (const Case c : {Case{44100.0f, 27.5625}, Case{48000.0f, 30.0}, Case{96000.0f, 60.0}})
    {
        LfoRig rig(c.rate);
        rig.Set(9, kLfoSampleHold);
        rig.record.rateHz = 1000.0f;
        rig.Init();
        const auto values = rig.Run(800);
        std::vector<int> changes;
        for (int b = 1; b < static_cast<int>(values.size()); ++b)
            if (values[static_cast<std::size_t>(b)] != values[static_cast<std::size_t>(b) - 1])
                changes.push_back(b);
        // Stops the test before front() and back() are called on an empty list, and leaves at
        // least four intervals to measure.
        ASSERT_GE(changes.size(), 5u) << c.rate;
        // Changes are seen only at whole blocks, so a spacing of 27.5625 shows up as 27 or 28. The
        // mean below evens this out and can be held to a tighter tolerance.
        for (std::size_t i = 1; i < changes.size(); ++i)
            EXPECT_NEAR(changes[i] - changes[i - 1], c.blocks, 1.0) << c.rate;
        const double mean = static_cast<double>(changes.back() - changes.front()) / static_cast<double>(changes.size() - 1);
        EXPECT_NEAR(mean, c.blocks, 0.25) << c.rate;
    }
}

TEST(Lfo, OutputIsCentredOnHalfTheAmplitude)
{
    struct Case
    {
        bool counts;
        bool connected;
        float amplitude;
    };
    // An amplitude of 1 is expected both without input arrays and with arrays whose input 1 is
    // empty. A connected 0.6 must give an offset and a peak of 0.3; a connected 0 must silence the
    // output rather than fall back to 1.
    for (const Case c : {Case{false, false, 1.0f}, Case{true, false, 1.0f}, Case{true, true, 0.6f}, Case{true, true, 0.0f}})
    {
        LfoRig rig;
        rig.Set(9, kLfoSquare);
        rig.record.rateHz = 2.0f;
        rig.Init();
        Source amplitude = Source::Control(c.amplitude, 0.0f);
        Source unused = Source::Control(0.0f, 0.0f);
        Inputs in(kLfoInputCount);
        // The unconnected case fills input 3 instead, so the arrays are there but the amplitude
        // input has no source.
        in.Add(c.connected ? 1 : 3, c.connected ? &amplitude.buffer : &unused.buffer);
        const auto values = rig.Run(200, c.counts ? &in : nullptr);
        EXPECT_FLOAT_EQ(rig.out->offset, 0.5f * c.amplitude);
        EXPECT_NEAR(PeakMagnitude(values), 0.5f * c.amplitude, 1e-6f);
    }
}

TEST(Lfo, TriangleRisesForItsWidthOfTheCycle)
{
    LfoRig rig;
    rig.Set(9, kLfoTriangle);
    rig.Set(10, static_cast<std::int32_t>(std::lround(0.5f * 16256.0f))); // width 0.25
    rig.record.rateHz = 1.0f;
    rig.Init();
    // Whole cycles are needed for the share of rising blocks to equal the width: a quarter of each
    // cycle climbs, the rest falls.
    const auto values = rig.Run(static_cast<int>(3.0 / rig.BlockSeconds()));
    int rising = 0;
    int falling = 0;
    for (std::size_t b = 1; b < values.size(); ++b)
        (values[b] > values[b - 1] ? rising : falling) += 1;
    EXPECT_NEAR(static_cast<double>(rising) / (rising + falling), 0.25, 0.01);
    EXPECT_NEAR(*std::max_element(values.begin(), values.end()), 0.5f, 0.01f);
    EXPECT_NEAR(*std::min_element(values.begin(), values.end()), -0.5f, 0.01f);
}

// An outbox that keeps what the Lfo posts.
class Outbox : public KernelBase
{
public:
    explicit Outbox(KernelGlobals* globals) : KernelBase(1, globals, nullptr) {}
    // Each message gets 268 bytes whatever size is asked for, so nothing larger may be posted. The
    // returned pointer lies inside entries and stays valid only while that vector does not grow.
    void* AllocateOutgoingMessage(std::int32_t size) override
    {
        sizes.push_back(size);
        entries.emplace_back();
        return entries.back().data();
    }
    void FlushOutgoingMessages() override {}

    std::vector<std::int32_t> sizes;
    std::vector<std::array<std::uint8_t, 268>> entries;
};

TEST(Lfo, ReportsItsValueWhileTheRecordAsksForIt)
{
    LfoRig rig;
    rig.record.header.instance = 1;
    rig.record.header.section = 0;
    rig.record.header.part = ModuleHarness::kPart;
    rig.Set(9, kLfoSquare);
    rig.record.rateHz = 0.5f;
    Outbox outbox(rig.h.globals.get());
    // Reserved up front so that later messages do not move the storage already handed out.
    outbox.entries.reserve(100);
    rig.h.globals->kernelBase = &outbox;
    rig.Init();

    rig.Run(50);
    EXPECT_TRUE(outbox.sizes.empty()) << "reporting is off";

    // Stored words 7 (on) and 6 (every 9 blocks) fill record word 17.
    std::vector<std::int16_t> stored(19, 0);
    stored[6] = 9;
    stored[7] = 1;
    stored[9] = kLfoSquare;
    stored[10] = 16256; // width 0.5
    GetModuleLoader(ToInt(ModuleKind::Lfo))(stored.data(), 19, &rig.record, rig.h.globals.get());
    // The interval sits in the upper 16 bits and the on flag in the lower ones.
    EXPECT_EQ(rig.record.reporting, (9u << 16) | 1u);
    // Written after the load, so the loaded rate does not count. At 0.5 Hz the square stays high
    // for a second, far longer than the 100 blocks (about 73 ms) run below.
    rig.record.rateHz = 0.5f;
    rig.Init();
    rig.Run(100);
    // Ten events in 100 blocks is one per ten blocks on average; a spacing of exactly nine would
    // give at least eleven.
    ASSERT_EQ(outbox.sizes.size(), 10u);
    for (const std::int32_t size : outbox.sizes)
        EXPECT_EQ(size, kLfoDisplayEventBytes);
    const auto& event = outbox.entries.back();
    EXPECT_EQ(event[0], 0xB6);
    EXPECT_EQ(event[1], 0x02);
    EXPECT_EQ(event[2], 0x06);
    EXPECT_EQ(event[3], 0x80);
    std::uint32_t identity;
    std::memcpy(&identity, &event[4], 4);
    // From the top byte down: instance, module kind, section, part.
    EXPECT_EQ(identity, (((1u << 8 | ToInt(ModuleKind::Lfo)) << 8 | 0u) << 8) | ModuleHarness::kPart);
    std::int16_t value;
    std::memcpy(&value, &event[8], 2);
    // Scaled like a stored word and rounded by adding a half before truncation: 8128.5 becomes
    // 8128.
    EXPECT_EQ(value, static_cast<std::int16_t>(0.5f * 16256.0f + 0.5f));
    // The outbox is destroyed before the rig, so the globals must not keep pointing at it while
    // the rig is torn down.
    rig.h.globals->kernelBase = nullptr;
}

TEST(LfoRecord, DivisionsFollowTheRows)
{
    struct Case
    {
        float x;
        float division;
    };
    // Values between rows take a row's division without interpolation, and those outside 0 to 1
    // take the nearest end: 2.0 gives 16, -1.0 gives 1/32.
    for (const Case c : {Case{0.0f, 1.0f / 32}, Case{0.05f, 1.0f / 16}, Case{0.1f, 1.0f / 12}, Case{0.5f, 3.0f / 4}, Case{0.45f, 2.0f / 3},
                         Case{0.6f, 1.0f}, Case{0.75f, 2.0f}, Case{0.9f, 8.0f}, Case{0.95f, 16.0f}, Case{2.0f, 16.0f},
                         Case{-1.0f, 1.0f / 32}})
        EXPECT_FLOAT_EQ(LfoModule::DivisionFromValue(c.x), c.division) << c.x;
}

} // namespace LfoTests
} // namespace Morvane::Kelto
