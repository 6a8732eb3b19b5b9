// The RexPlayer against the real sample server: slices started in time with the tempo at
// each rate, the manual slice, the random jumps, and records that are out of range.

#include "dsp/SamplePlayers.h"

#include "SampleVoiceSupport.h"

#include "engine/modules/ProgramStateBlock.h"
#include "testing/AllocationWatch.h"

#include <cmath>
#include <set>

namespace Morvane::Kelto {
namespace {

using namespace Testing;

// Fixture for one player on a real server. Loop writes the records and loads the samples,
// NewPlayer builds the instance, Start hands it the fixture's record, and Block runs it one block
// at a time. Loop has to come before Start, because the slice count and, in manual mode, the slice
// itself are settled there.
class RexPlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        h.globals->sampleServerClient = server.client;
        record.header.owner = h.globals.get();
        record.header.kind = static_cast<std::uint8_t>(ModuleKind::RexPlayer);
        record.header.part = ModuleHarness::kPart;
        record.header.outCount = 1;
        // Both pointers lead into the harness's state block, not to copies, so whatever a test
        // writes through them is what the player finds at its next Start.
        info = reinterpret_cast<RexInfoRecord*>(
            h.stateBlock->records[GetModuleSlotIndex(kSectionProgram, ToInt(ModuleKind::RexInfo), 0)]);
        slices = reinterpret_cast<RexSliceInfoRecord*>(
            h.stateBlock->records[GetModuleSlotIndex(kSectionProgram, ToInt(ModuleKind::RexSliceInfo), 0)]);
    }

    // Slice 0 gives 0.05 and slice 8 gives 0.45, so one output sample tells which slice sounds.
    // Tests compare exactly, since the same function fills the samples.
    static float Level(int slice) { return 0.05f * static_cast<float>(slice + 1); }

    // A loop of `count` slices starting at the given quarter notes, each a constant signal of
    // its own level, reached through a matrix zone over control X.
    void Loop(const std::vector<float>& quarters, int beatsPerBar = 4, int frames = 30000)
    {
        const int count = static_cast<int>(quarters.size());
        info->ints[kRexInfoSliceCount] = count;
        info->ints[kRexInfoBeatsPerBar] = beatsPerBar;
        std::vector<int> references;
        for (int s = 0; s < count; ++s)
        {
            slices[s].ints[0] = s;
            slices[s].ints[kRexSliceStart] = static_cast<std::int32_t>(quarters[static_cast<std::size_t>(s)] * kRexPositionsPerQuarter);
            // Sample s carries slice s's level, and the references are listed in slice order, so a
            // matrix slot picked through control X can be recognised by its level.
            zones.Sample(s, server.Load({ Constant(static_cast<std::size_t>(frames), Level(s)) }));
            references.push_back(s);
        }
        zones.Matrix(zones.Zone(0, 0, 127, 0, 127, kZoneModeMatrix, references), count, 1, 1);
    }

    RexPlayerInstance& NewPlayer()
    {
        // The scratch record serves construction only and is gone on return. Start must follow
        // with the member record, which lives as long as the fixture.
        RexPlayerRecord scratch {};
        auto& p = h.Make<RexPlayerInstance>(ModuleKind::RexPlayer, scratch);
        h.Connect(&p.common, 0);
        h.Connect(&p.common, 1);
        return p;
    }
    void Start(RexPlayerInstance& p, int voice = 0, int note = 60, bool fresh = true)
    {
        // The globals keep a pointer to this word, so it lives in a member array; a local would
        // dangle once Start returns.
        voiceWords[static_cast<std::size_t>(voice)] = VoiceWord(note, 100);
        h.globals->voiceStateWords[voice] = &voiceWords[static_cast<std::size_t>(voice)];
        // Replaces the whole control byte with 1 for a fresh voice or 0 for a continuing one, and
        // leaves the other state bits alone.
        p.common.state = (p.common.state & ~ModuleStateBits::kControlByteMask) | (fresh ? 1u : 0u);
        h.Init(&p.common, ModuleKind::RexPlayer, &record, voice);
    }
    // One block; the left output's first sample.
    float Block(RexPlayerInstance& p)
    {
        ProcessModule(&p.common, gate.Records(), gate.Sources(), gate.Counts());
        return p.outputs[0]->data[0];
    }
    float ControlX() { return ZoneGroupControlX(zones.tables.groups[0]); }

    // Declaration order matters below: zones is built from h, and gate takes the address of
    // gateSource's buffer, so each must come after what it refers to.
    ModuleHarness h;
    SampleServerScope server;
    ZoneTables zones { h };
    RexPlayerRecord record {};
    RexInfoRecord* info = nullptr;
    RexSliceInfoRecord* slices = nullptr;
    Source gateSource = Source::Control(1.0f);
    Inputs gate = Inputs(kSamplePlayerInputCount).Add(0, &gateSource.buffer);
    std::array<std::uint32_t, KernelGlobals::kVoiceCount> voiceWords {};
};

TEST_F(RexPlayerTest, TempoModeStartsTheSlicesInOrderOnTheBeat)
{
    Loop({ 0.0f, 1.0f, 2.0f, 3.0f });
    for (const float rate : { 44100.0f, 48000.0f, 96000.0f })
    {
        h.globals->SetSampleRate(rate);
        h.globals->tempo[0] = 120.0f;
        // Taken after the rate is set, so it uses this rate's block length. At 120 and 48000 with
        // 32-sample blocks it is 2 x 32 / 48000, about 0.00133 quarters, which makes the
        // four-block lookahead about 0.0053.
        const float l = h.globals->tempo[0] / 60.0f * h.globals->blockSeconds; // quarter notes per block
        // Lets the server finish closing the previous pass's stream; otherwise the count taken
        // next could still include it.
        ASSERT_TRUE(server.Drain());
        const int openBefore = SampleServerScope::OpenStreamCount();
        auto& p = NewPlayer();
        Start(p);
        std::vector<int> startBlocks;
        // The limit is four seconds of blocks, while the fourth slice is due after about one and a
        // half. It only ends the loop when a player fails to start its slices.
        for (int block = 0; block < 4 * static_cast<int>(rate) / 32 && startBlocks.size() < 4; ++block)
        {
            // Both values are read before the block, since processing advances them. The index
            // names the next slice to start, so a change means slice `before` has just started.
            const int before = p.sliceIndex;
            const float elapsed = p.elapsedBeats;
            const float level = Block(p);
            if (p.sliceIndex != before)
            {
                startBlocks.push_back(block);
                // Randomness 0: the stored order, each slice heard from the block it starts in.
                EXPECT_EQ(level, Level(before)) << rate << " slice " << before;
                // Control X spreads the slices over 0 to 1 by dividing by count - 1: 0, 1/3, 2/3
                // and 1 for these four.
                EXPECT_EQ(ControlX(), static_cast<float>(before) / 3.0f);
                // It starts in the first block whose start lies less than four blocks ahead.
                const float ahead = static_cast<float>(before) - elapsed;
                EXPECT_LT(ahead, 4.0f * l) << rate << " slice " << before;
                if (before > 0)
                {
                    // One block earlier the slice lay l further ahead. That distance must have
                    // been at least four blocks, or the slice should have started then.
                    EXPECT_GE(ahead + l, 4.0f * l) << rate << " slice " << before;
                }
            }
        }
        ASSERT_TRUE(server.Drain());
        EXPECT_EQ(SampleServerScope::OpenStreamCount(), openBefore + 1) << "each start closes the slice before it";
        ASSERT_EQ(startBlocks.size(), 4u) << rate;
        EXPECT_EQ(startBlocks[0], 0) << "a slice at 0 starts in the first block after the note";
        // A quarter apart; the first slice cannot start ahead of the note, so the second
        // comes its lookahead (up to four blocks) sooner.
        for (std::size_t s = 2; s < 4; ++s)
            EXPECT_NEAR((startBlocks[s] - startBlocks[s - 1]) * 32.0, rate / 2.0, 32.0) << rate << " slice " << s;
        // At 48000 this is 24000 - 128 = 23872 samples, or 746 blocks, give or take one.
        EXPECT_NEAR((startBlocks[1] - startBlocks[0]) * 32.0, rate / 2.0 - 4 * 32, 32.0) << rate;
        // After the last slice nothing more starts and the counters stop.
        const float elapsed = p.elapsedBeats;
        // These 3200 samples stay well inside the 30000-frame slice, so its constant level must
        // hold throughout.
        for (int block = 0; block < 100; ++block)
            EXPECT_EQ(Block(p), Level(3));
        EXPECT_EQ(p.elapsedBeats, elapsed);
        RexPlayerModule::Release(&p.common);
    }
}

TEST_F(RexPlayerTest, AOneSliceLoopUsesControlXZero)
{
    Loop({ 0.0f });
    record.randomness = 1.0f;
    // With one slice, count - 1 is 0 and cannot serve as a divisor. The preset 0.7 shows that the
    // player really writes the 0 and does not just leave it there.
    ZoneGroupControlX(zones.tables.groups[0]) = 0.7f;
    auto& p = NewPlayer();
    Start(p);
    EXPECT_EQ(Block(p), Level(0));
    EXPECT_EQ(ControlX(), 0.0f);
    EXPECT_EQ(p.sliceIndex, 1);
}

TEST_F(RexPlayerTest, ManualModePlaysTheSliceAtThePosition)
{
    Loop({ 0, 1, 2, 3, 4, 5, 6, 7, 8 });
    record.manualSlice = 1;
    record.slicePosition = 0.5f;
    auto& p = NewPlayer();
    Start(p);
    // Checked before any block runs: manual mode chooses its slice during Start. Nine slices make
    // the factor 8, and 8 x 0.5 + 0.5 = 4.5 truncates to 4.
    EXPECT_EQ(p.sliceIndex, 4);
    EXPECT_EQ(ControlX(), 0.5f);
    for (int block = 0; block < 50; ++block)
        ASSERT_EQ(Block(p), Level(4)) << "matrix slot int(8 x 0.5 + 0.5), and no other slice starts";
}

TEST_F(RexPlayerTest, RecordsOutOfRangeAreBounded)
{
    struct Case
    {
        int count;
        int beatsPerBar;
        int expectedCount;
    };
    const Case cases[] = { { 500, 4, kMaxRexSlices }, { -3, 4, 0 }, { 4, 0, 4 }, { 4, -7, 4 } };
    for (const Case& c : cases)
    {
        Loop({ 0.0f, 0.25f, 0.5f, 0.75f }, c.beatsPerBar, 2000);
        // Must follow Loop, which stores the true count of 4. A count of 500 is cut to the maximum
        // and -3 becomes 0.
        info->ints[kRexInfoSliceCount] = c.count; // as a damaged record would say
        auto& p = NewPlayer();
        Start(p);
        EXPECT_EQ(p.sliceCount, c.expectedCount);
        for (int block = 0; block < 3000; ++block)
        {
            Block(p);
            ASSERT_GE(p.beat, 0);
            ASSERT_LT(p.beat, c.beatsPerBar > 0 ? c.beatsPerBar : 4) << "beats per bar of 0 or less count as 4";
        }
        RexPlayerModule::Release(&p.common);
    }
}

TEST_F(RexPlayerTest, RandomPicksJumpOnlyOnTheBeatsTheirShareAllows)
{
    constexpr int kCount = 8;
    struct Case
    {
        int share;
        std::set<int> jumpBeats; // of beats 0-3
    };
    const Case cases[] = {
        { 0, {} }, { 1, { 1 } }, { 2, { 1, 3 } }, { 3, { 1, 3 } }, { 4, { 1, 2, 3 } }, { 5, { 1, 2, 3 } },
        { 6, { 0, 1, 2, 3 } }, { 8, { 0, 1, 2, 3 } },
    };
    // One state runs on through all the draws from a fixed start, so every run of the test sees
    // the same picks.
    std::uint32_t random = 99;
    for (const Case& c : cases)
        for (int beat = 0; beat < 4; ++beat)
            for (const int index : { 0, 5 })
            {
                std::set<int> picked;
                // The window holds at most 8 slices, so 400 draws give each of them ample chance
                // to appear, and the sets can be compared for equality.
                for (int draw = 0; draw < 400; ++draw)
                    picked.insert(RexPlayerModule::PickRandomSlice(c.share, kCount, beat, index, random));
                if (c.jumpBeats.count(beat) == 0)
                {
                    EXPECT_EQ(picked, std::set<int> { index }) << c.share << " beat " << beat;
                    continue;
                }
                // One of the `share` slices that end at the index, every one of them in time.
                std::set<int> window;
                // The window wraps below slice 0: a share of 3 at index 0 gives 0, 7 and 6, at
                // index 5 it gives 5, 4 and 3. With a share of 1 it is the index alone, so a jump
                // looks the same as staying.
                for (int k = 0; k < c.share; ++k)
                    window.insert((index - k + kCount) % kCount);
                EXPECT_EQ(picked, window) << c.share << " beat " << beat << " index " << index;
            }
}

TEST_F(RexPlayerTest, AFreshVoiceNeverClosesAStreamItDoesNotHold)
{
    Loop({ 0.0f, 1.0f });
    // Another voice's stream with handle 0: record 0 of the UID 0 sample, as fresh (zeroed)
    // instance memory would name it.
    const std::int32_t other = StreamingService::OpenStream(server.client, 0);
    ASSERT_EQ(other, 0);
    auto& p = NewPlayer();
    // The new player's zeroed handle equals the other voice's, so the handle alone cannot tell
    // whether a stream is held. The fresh bit set in Start has to decide that.
    ASSERT_EQ(p.streamId, 0);
    Start(p);
    Block(p);
    // A close sent by mistake might still be queued; draining first makes sure the read below
    // would notice it.
    ASSERT_TRUE(server.Drain());
    float frames[64];
    std::int32_t channels = 0;
    EXPECT_EQ(StreamingService::ReadStream(server.client, other, frames, frames + 32, 32, 1, &channels, nullptr), 1);
    EXPECT_EQ(frames[0], Level(0)) << "the other stream is still open";
    StreamingService::SendStreamCommand3(server.client, other);
    RexPlayerModule::Release(&p.common);
}

TEST_F(RexPlayerTest, ReleaseClosesTheSliceAndNothingAllocates)
{
    Loop({ 0.0f, 0.5f, 1.0f, 1.5f });
    ASSERT_TRUE(server.Drain());
    const int before = SampleServerScope::OpenStreamCount();
    auto& p = NewPlayer();
    voiceWords[2] = VoiceWord(60, 90);
    h.globals->voiceStateWords[2] = &voiceWords[2];
    record.randomness = 0.5f;
    // The watch starts after the loading and construction, so it covers init, processing, the
    // second init and the release.
    Morvane::Testing::AllocationWatch watch;
    p.common.state |= 1;
    h.Init(&p.common, ModuleKind::RexPlayer, &record, 2);
    for (int block = 0; block < 2000; ++block)
        Block(p);
    record.manualSlice = 1;
    // Clearing the control byte makes this a restart of a voice that is not fresh, so the slice it
    // may still hold must be closed rather than forgotten. The final stream count would show a
    // leak.
    p.common.state &= ~ModuleStateBits::kControlByteMask;
    h.Init(&p.common, ModuleKind::RexPlayer, &record, 2);
    Block(p);
    ReleaseModule(&p.common);
    EXPECT_EQ(watch.Stop(), 0);
    ASSERT_TRUE(server.Drain());
    EXPECT_EQ(SampleServerScope::OpenStreamCount(), before);
}

TEST_F(RexPlayerTest, ParametersConvertAsTheEditorShowsThem)
{
    struct Case
    {
        int parameter;
        std::int16_t stored;
        float display;
        std::int32_t unit;
        // Index of the 32-bit record word the setter changes. Words do not follow parameter order:
        // parameter 7 goes to word 6, ahead of parameters 4 to 6.
        int word;
    };
    const Case cases[] = {
        { 4, 16256, 1.0f, kUnitBipolar, 7 },
        { 4, 100, 0.0f, kUnitBipolar, 7 },
        { 5, 8128, 0.5f, kUnitBipolar, 8 },
        { 6, 4064, 0.25f, kUnitNumber, 9 },
        { 7, 16256, 24.0f, kUnitSemitones, 6 },
        { 7, 0, -24.0f, kUnitSemitones, 6 },
    };
    for (const Case& c : cases)
    {
        RexPlayerRecord r {};
        const SetterResult set = CallSetter(ModuleKind::RexPlayer, c.stored, c.parameter, &r);
        EXPECT_EQ(set.display, c.display) << c.parameter;
        EXPECT_EQ(set.unit, c.unit) << c.parameter;
        EXPECT_EQ(set.indices[0], c.word) << c.parameter;
        EXPECT_EQ(set.words[0], ReadWord<std::uint32_t>(&r, c.word)) << c.parameter;
    }
    RexPlayerRecord r {};
    EXPECT_EQ(CallSetter(ModuleKind::RexPlayer, 5, 8, &r).indices[0], 0) << "unknown parameters change nothing";

    // The loader keeps the manual word as stored: any non-zero word is manual mode.
    std::int16_t stored[8] = { 0, 0, 0, 0, 1, 8128, 16256, 9823 };
    // Entries 4 to 7 are the manual word, position, randomness and transpose. Here a manual word
    // of 1 counts as on, though the setter turns 100 into 0.
    GetModuleLoader(ToInt(ModuleKind::RexPlayer))(stored, 8, &r, nullptr);
    EXPECT_EQ(r.manualSlice, 1);
    EXPECT_EQ(r.slicePosition, 0.5f);
    EXPECT_EQ(r.randomness, 1.0f);
    // 9823 / 16256 x 48 - 24 is about 5.005, so the exact 5 expected here shows that transpose is
    // brought to whole semitones.
    EXPECT_EQ(r.transpose, 5.0f);
}

} // namespace
} // namespace Morvane::Kelto
