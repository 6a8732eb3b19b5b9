#include "engine/kernel/PluginSoftwareKernel.h"
#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"
#include "engine/plumbing/KernelCommand.h"
#include "engine/plumbing/KernelProtocol.h"
#include "engine/voices/VoiceEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

using namespace Morvane::Kelto;

namespace {

// A part program with one stored record (the program header slot) and no voice modules.
class TestProgram : public KernelPartProgram
{
public:
    std::uint8_t header[64] = {};
    int loadResult = 0;
    int voicePoolRefreshes = 0;
    std::vector<int> notesHeard; // +note for on, -note-1 for off

    void RefreshVoicePool() override { ++voicePoolRefreshes; }

    int OnNote(int note, int, bool on) override
    {
        notesHeard.push_back(on ? note : -note - 1);
        return 0;
    }
    int LoadModules(std::uint8_t*) override { return loadResult; }
    std::uint8_t* GetModuleRecord(int slot, int* length) override
    {
        if (slot != kProgramHeaderSlot)
            return KernelPartProgram::GetModuleRecord(slot, length);
        *length = sizeof(header);
        return header;
    }
};

class TestKernel : public PluginSoftwareKernel
{
public:
    TestProgram programs[kPartCount];

    void BindPartPrograms() override
    {
        for (int p = 0; p < kPartCount; ++p)
        {
            programs[p].modeWord = static_cast<std::uint32_t>(p) << PartModeBits::kChannelShift | PartModeBits::kOutput;
            SetPartProgram(p, &programs[p]);
        }
    }
    void Block()
    {
        float out[2 * 32];
        ProcessBlock(0, 0, 2, out, 32);
    }
    // Loads part index p through the load commands and runs blocks until it is ready.
    void LoadPart(int p)
    {
        ASSERT_TRUE(Proxy().PostBeginPartLoad(static_cast<std::uint8_t>(p + 1)));
        ASSERT_TRUE(Proxy().PostFinishPartLoad(static_cast<std::uint8_t>(p + 1)));
        // At least one block, so that a reload of a ready part gets under way.
        Block();
        for (int i = 0; i < 12 && GetPartState(p) != kPart_READY; ++i)
            Block();
        ASSERT_EQ(GetPartState(p), kPart_READY);
    }
    std::vector<std::uint32_t> KernelEvents()
    {
        std::vector<std::uint32_t> events;
        KernelMessage m;
        while (Proxy().PopKernelEvent(m))
            events.push_back(static_cast<std::uint32_t>(m.words[1]));
        return events;
    }
};

class KernelPartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kernel = std::make_unique<TestKernel>();
        kernel->Init();
    }
    void NoteOn(int channel, int note, int velocity = 100)
    {
        ASSERT_TRUE(kernel->Proxy().PostHostMidi(static_cast<std::uint8_t>(0x90 | channel), note, velocity));
    }
    void NoteOff(int channel, int note)
    {
        ASSERT_TRUE(kernel->Proxy().PostHostMidi(static_cast<std::uint8_t>(0x80 | channel), note, 0));
    }
    int VoicesInState(int state)
    {
        int n = 0;
        for (int v = 0; v < KernelGlobals::kVoiceCount; ++v)
            n += kernel->Voices()[v].State() == state;
        return n;
    }

    std::unique_ptr<TestKernel> kernel;
};

} // namespace

TEST(VoiceSetTest, PacksNewestVoiceLowest)
{
    std::uint32_t set = 0;
    for (int v : {3, 15, 7, 9, 11})
        set = VoiceSet::Add(set, v);
    set = VoiceSet::WithListNumber(set, 1);
    EXPECT_EQ(VoiceSet::Count(set), 4); // a fifth voice does not fit
    EXPECT_EQ(VoiceSet::ListNumber(set), 1);
    EXPECT_EQ(VoiceSet::Voice(set, 0), 9);
    EXPECT_EQ(VoiceSet::Voice(set, 3), 3);
    EXPECT_TRUE(VoiceSet::Contains(set, 15));
    EXPECT_FALSE(VoiceSet::Contains(set, 11));
}

TEST(VoiceListTest, ReleasedVoicesQueueBeforeHeldOnes)
{
    KernelErrorRecord errors;
    VoiceListEntry entries[16];
    VoiceList list{};
    list.Init(16, entries, 1, &errors);
    list.Insert(0, 2, kVoiceEntry_ALLOCATED, true, 60, false, 1);
    list.Insert(1, 2, kVoiceEntry_ALLOCATED, true, 62, false, 2);
    list.Insert(2, 3, kVoiceEntry_RELEASED, false, 64, false, 3); // no released group: the tail
    list.Insert(3, 3, kVoiceEntry_RELEASED, false, 65, false, 4); // just newer than the first released

    std::vector<int> order;
    for (int v = list.oldest; v >= 0; v = list.Entry(v).newer)
        order.push_back(v);
    EXPECT_EQ(order, (std::vector<int>{2, 3, 0, 1}));
    EXPECT_EQ(list.newestReleased, 3);
    EXPECT_EQ(list.partMasks[3], 0b1100u);
    EXPECT_EQ(list.releasedCount, 2);

    list.Remove(3);
    EXPECT_EQ(list.newestReleased, 2);
    list.Remove(2);
    EXPECT_EQ(list.newestReleased, -1);
    EXPECT_EQ(list.oldest, 0);
    EXPECT_TRUE(list.PartIsSilent(3));
    EXPECT_TRUE(list.Entry(2).IsFree());
    EXPECT_EQ(list.Entry(2).part, 31);
    EXPECT_FALSE(errors.IsRaised());

    list.Remove(2); // not linked
    EXPECT_EQ(errors.firstCode.load(), 41);
    EXPECT_EQ(errors.secondCode.load(), 47);
}

TEST_F(KernelPartTest, PartLoadsThroughCommandsAndReportsOnce)
{
    EXPECT_EQ(kernel->GetPartState(2), KernelBase::kPart_EMPTY);
    ASSERT_TRUE(kernel->Proxy().PostBeginPartLoad(3));
    kernel->Block(); // executed after the block
    EXPECT_EQ(kernel->GetPartState(2), KernelBase::kPart_UNLOADING);
    ASSERT_TRUE(kernel->Proxy().PostFinishPartLoad(3));
    std::vector<int> states;
    std::vector<std::uint32_t> events;
    for (int i = 0; i < 10; ++i)
    {
        kernel->Block();
        states.push_back(kernel->GetPartState(2));
        for (std::uint32_t e : kernel->KernelEvents())
            events.push_back(e);
    }
    EXPECT_EQ(states, (std::vector<int>{2, 2, 2, 3, 4, 5, 6, 8, 8, 8}));
    EXPECT_EQ(events, (std::vector<std::uint32_t>{(1u << 2) << 8 | 90, (1u << 2) << 8 | 93}));
    EXPECT_TRUE(kernel->IsPartActive(2));
    EXPECT_TRUE(kernel->IsPartEnabled(2));

    // A failed module read leaves the part inactive and reports the error value.
    kernel->programs[4].loadResult = -1;
    kernel->BeginPartLoad(5, false, 0);
    kernel->FinishPartLoad(5, false);
    EXPECT_FALSE(kernel->IsPartActive(4));
    EXPECT_EQ(kernel->Globals()->moduleError, -1);
}

TEST_F(KernelPartTest, PartWithoutEarlyFinishReportsReadyForRecordsThenPlaysAfterTheFinish)
{
    // The editor side's order: prepare, wait for event 90, send the records, finish.
    ASSERT_TRUE(kernel->Proxy().PostBeginPartLoad(3));
    std::vector<int> states;
    std::vector<std::uint32_t> events;
    for (int i = 0; i < 8; ++i)
    {
        kernel->Block();
        states.push_back(kernel->GetPartState(2));
        for (std::uint32_t e : kernel->KernelEvents())
            events.push_back(e);
    }
    EXPECT_EQ(states, (std::vector<int>{2, 2, 2, 2, 3, 4, 5, 5}));
    EXPECT_EQ(events, (std::vector<std::uint32_t>{(1u << 2) << 8 | 90}));
    EXPECT_FALSE(kernel->IsPartActive(2));

    ASSERT_TRUE(kernel->Proxy().PostFinishPartLoad(3));
    states.clear();
    events.clear();
    for (int i = 0; i < 4; ++i)
    {
        kernel->Block();
        states.push_back(kernel->GetPartState(2));
        for (std::uint32_t e : kernel->KernelEvents())
            events.push_back(e);
    }
    EXPECT_EQ(states, (std::vector<int>{5, 6, 8, 8}));
    EXPECT_EQ(events, (std::vector<std::uint32_t>{(1u << 2) << 8 | 93}));
    EXPECT_TRUE(kernel->IsPartActive(2));
}

TEST_F(KernelPartTest, CommandsBeyondOneBlocksRoomWaitForTheNextBlockAndNoneIsLost)
{
    // Each block of 256 bytes is too long for the 64-byte header record: every one that
    // arrives counts as refused, so the count tells how many the kernel took.
    constexpr int kCommands = 300; // about 20,000 words: three blocks' room
    std::vector<std::uint8_t> bytes(256, 7);
    for (int i = 0; i < kCommands; ++i)
        ASSERT_TRUE(kernel->Proxy().PostBlock(0, static_cast<std::uint8_t>(ModuleKind::ProgramHeader), 1, 1,
                                              bytes.data(), static_cast<std::int32_t>(bytes.size()), 1));
    for (int i = 0; i < 6; ++i)
        kernel->Block();
    EXPECT_EQ(kernel->GetRefusedWriteCount(), kCommands);
}

TEST_F(KernelPartTest, ReloadOfALoadingPartWaitsForTheFirstLoad)
{
    kernel->LoadPart(0);
    kernel->BeginPartLoad(1, false, 0);
    kernel->FinishPartLoad(1, false);
    kernel->BeginPartLoad(1, false, 7); // still loading: deferred, no fatal error
    EXPECT_TRUE(kernel->HasDeferredReload(0));
    EXPECT_FALSE(kernel->Globals()->errors.IsRaised());
    for (int i = 0; i < 10 && kernel->HasDeferredReload(0); ++i)
        kernel->Block();
    EXPECT_FALSE(kernel->HasDeferredReload(0));
    EXPECT_EQ(kernel->GetPartState(0), KernelBase::kPart_UNLOADING);
}

TEST_F(KernelPartTest, ReloadOfAllPartsRefusesNotesUntilFinished)
{
    kernel->LoadPart(0);
    kernel->BeginPartLoad(0, false, 0);
    EXPECT_FALSE(kernel->RouteNote(9, 0, 60, 100));
    kernel->FinishPartLoad(0, false);
    EXPECT_TRUE(kernel->RouteNote(9, 0, 60, 100));
}

TEST_F(KernelPartTest, NotesRouteByChannelAndKeyRangeToReadyParts)
{
    kernel->LoadPart(0);
    kernel->LoadPart(1);
    kernel->programs[1].play.lowKey = 50;
    NoteOn(0, 40);
    NoteOn(1, 40); // below part 1's range
    NoteOn(1, 55, 0); // velocity 0 is a release
    NoteOn(2, 60); // no ready part on channel 2
    kernel->Block();
    EXPECT_EQ(kernel->programs[0].notesHeard, (std::vector<int>{40}));
    EXPECT_EQ(kernel->programs[1].notesHeard, (std::vector<int>{-56}));
    EXPECT_TRUE(kernel->programs[2].notesHeard.empty());
}

TEST_F(KernelPartTest, HeldReleasesWaitAndTheOldestMakesRoom)
{
    kernel->LoadPart(0);
    kernel->SetHold(1, true);
    for (int n = 0; n < 33; ++n)
        kernel->RouteNote(8, 0, n, 0);
    EXPECT_EQ(kernel->programs[0].notesHeard, (std::vector<int>{-1})); // note 0 played at once
    EXPECT_EQ(kernel->GetHeldEvents(0).count, 32);
    EXPECT_EQ(kernel->GetHeldEvents(0).events[kernel->GetHeldEvents(0).read], 0x12u | 0x80u << 8 | 1u << 16);

    kernel->SetHold(1, false);
    kernel->Block();
    EXPECT_EQ(kernel->programs[0].notesHeard.size(), 33u);
    EXPECT_EQ(kernel->programs[0].notesHeard.back(), -33);
    EXPECT_EQ(kernel->GetHeldEvents(0).count, 0);
}

TEST_F(KernelPartTest, NoteSoundsInItsBlockAndVoiceFinishesAfterRelease)
{
    kernel->LoadPart(0);
    NoteOn(0, 60);
    kernel->Block();
    // Mapped and started in the block that parsed it (the command runs after the render).
    ASSERT_EQ(VoicesInState(kVoiceState_GATE_ON), 1);
    const int v = kernel->programs[0].notes.Head()->voiceSet & 0x3F;
    EXPECT_EQ(kernel->Voices()[v].Part(), 0);
    EXPECT_EQ(kernel->Voices()[v].Note(), 60);
    kernel->Block();
    EXPECT_EQ(kernel->Voices()[v].State(), kVoiceState_PLAYING);
    EXPECT_EQ(kernel->GetVoiceList().Entry(v).code, kVoiceEntry_SOUNDING);

    NoteOff(0, 60);
    kernel->Block();
    EXPECT_EQ(kernel->Voices()[v].State(), kVoiceState_GATE_OFF);
    kernel->Block(); // no envelopes: releasing and finished in one render
    EXPECT_EQ(kernel->Voices()[v].State(), kVoiceState_IDLE);
    EXPECT_EQ(kernel->GetVoiceList().Entry(v).code, kVoiceEntry_IDLE);
    EXPECT_TRUE(kernel->GetVoiceList().PartIsSilent(0));
    EXPECT_EQ(kernel->programs[0].notes.used, 0);

    // The part's next note takes its idle voice again.
    NoteOn(0, 62);
    kernel->Block();
    EXPECT_EQ(kernel->Voices()[v].State(), kVoiceState_GATE_ON);
}

TEST_F(KernelPartTest, SeventeenthNoteStealsTheOldestVoice)
{
    kernel->LoadPart(0);
    for (int n = 0; n < 16; ++n)
        NoteOn(0, 40 + n);
    kernel->Block();
    ASSERT_EQ(VoicesInState(kVoiceState_GATE_ON), 16);
    const int oldest = kernel->GetVoiceList().oldest;
    EXPECT_EQ(kernel->GetVoiceList().Entry(oldest).note, 40);
    NoteOn(0, 80);
    kernel->Block();
    EXPECT_EQ(kernel->Voices()[oldest].Note(), 80);
    EXPECT_EQ(kernel->programs[0].notes.FindByNote(40), nullptr);
    EXPECT_EQ(kernel->GetDroppedNoteCount(), 0);
}

TEST_F(KernelPartTest, VoiceCommandsForPartsNotReadyAreIgnored)
{
    kernel->LoadPart(0);
    const std::uint32_t voiceWord = VoiceSet::WithListNumber(VoiceSet::Add(0, 5), 1);
    kernel->VoiceOn(CommandCode_VOICE_ON | 1u << 8 | 3u << 12 | 60u << 16 | 100u << 24, voiceWord, false);
    EXPECT_EQ(kernel->Voices()[5].State(), kVoiceState_FREE);
    kernel->VoiceOn(CommandCode_VOICE_ON | 2u << 8 | 0u << 12 | 60u << 16 | 100u << 24, voiceWord, false);
    EXPECT_EQ(kernel->Voices()[5].State(), kVoiceState_FREE); // another kernel's list
    kernel->VoiceOn(CommandCode_VOICE_ON | 1u << 8 | 0u << 12 | 60u << 16 | 100u << 24, voiceWord, false);
    EXPECT_EQ(kernel->Voices()[5].State(), kVoiceState_GATE_ON);
}

TEST_F(KernelPartTest, OneShotLegatoNoteFadesForOneBlockThenRestarts)
{
    kernel->LoadPart(0);
    TestProgram& program = kernel->programs[0];
    program.play.playMode = kPlayMode_ONE_SHOT;
    program.graph.playMode = kPlayMode_ONE_SHOT;
    NoteOn(0, 60);
    kernel->Block();
    const int v = VoiceSet::Voice(program.notes.sharedVoiceSet, 0);
    // The mono modes start their voices while mapping, so the voice already rendered.
    ASSERT_EQ(kernel->Voices()[v].State(), kVoiceState_PLAYING);
    NoteOn(0, 64);
    kernel->Block();
    // Cut at mapping time, faded during this block's render, restart queued after it.
    EXPECT_EQ(kernel->Voices()[v].State(), kVoiceState_GATE_ON);
    EXPECT_EQ(kernel->Voices()[v].Note(), 64);
}

TEST_F(KernelPartTest, MonoModesHandleOnePendingEntryPerBlock)
{
    kernel->LoadPart(0);
    TestProgram& program = kernel->programs[0];
    program.play.playMode = kPlayMode_MONO_LAST;
    program.graph.playMode = kPlayMode_MONO_LAST;
    kernel->RouteNote(9, 0, 60, 100);
    kernel->RouteNote(8, 0, 60, 0);
    EXPECT_EQ(program.notes.used, 0); // never mapped: gone
    kernel->RouteNote(9, 0, 60, 100);
    EXPECT_EQ(kernel->MapToVoiceCommands(0), 0);
    kernel->RouteNote(8, 0, 60, 0);
    program.notes.Head()->flags |= NoteFlags::kPending;
    NoteEntry* second = program.notes.Append();
    second->note = 70;
    second->SetAction(NoteFlags::kActionOn);
    second->flags |= NoteFlags::kPending;
    kernel->MapToVoiceCommands(0);
    EXPECT_TRUE(second->IsPending());
}

TEST_F(KernelPartTest, OutboxKeepsRefusedEntriesInFront)
{
    for (int i = 0; i < PluginSoftwareKernel::kOutboxEntries; ++i)
        ASSERT_NE(kernel->AllocateOutgoingMessage(8), nullptr);
    EXPECT_EQ(kernel->AllocateOutgoingMessage(8), nullptr);
    EXPECT_EQ(kernel->AllocateOutgoingMessage(269), nullptr);
    kernel->FlushOutgoingMessages();
    EXPECT_EQ(kernel->GetOutboxCount(), 0);
    kernel->KernelEvents();

    // Fill the event queue so that only two more fit.
    KernelMessage filler{};
    filler.words[0] = 4;
    int pushed = 0;
    while (kernel->Proxy().PostKernelToGui(filler))
        ++pushed;
    KernelMessage drained;
    ASSERT_TRUE(kernel->Proxy().PopKernelEvent(drained));
    ASSERT_TRUE(kernel->Proxy().PopKernelEvent(drained));
    for (int i = 0; i < 5; ++i)
        static_cast<std::int32_t*>(kernel->AllocateOutgoingMessage(8))[1] = 100 + i;
    kernel->FlushOutgoingMessages();
    ASSERT_EQ(kernel->GetOutboxCount(), 3);
    EXPECT_EQ(kernel->GetOutboxEntry(0).words[1], 102);
    EXPECT_EQ(kernel->GetOutboxEntry(2).words[1], 104);
    static_cast<std::int32_t*>(kernel->AllocateOutgoingMessage(8))[1] = 200;
    EXPECT_EQ(kernel->GetOutboxEntry(3).words[1], 200);

    // Room for four: the waiting ones go in order and the two behind them wait, among them one
    // holding the word the queues once took for a free slot: an ordinary word, carried whole.
    constexpr std::int32_t kFormerSlotMarker = static_cast<std::int32_t>(0xFAFAFAFAu);
    auto* marked = static_cast<std::int32_t*>(kernel->AllocateOutgoingMessage(8));
    marked[1] = 250;
    marked[2] = kFormerSlotMarker;
    static_cast<std::int32_t*>(kernel->AllocateOutgoingMessage(8))[1] = 300;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(kernel->Proxy().PopKernelEvent(drained));
    kernel->FlushOutgoingMessages();
    ASSERT_EQ(kernel->GetOutboxCount(), 2);
    EXPECT_EQ(kernel->GetOutboxEntry(0).words[1], 250);
    EXPECT_EQ(kernel->GetOutboxEntry(1).words[1], 300);
    int posted[4] = {};
    for (int i = 0; i < pushed - 4; ++i) // the fillers left and 100, 101 ahead of them
        ASSERT_TRUE(kernel->Proxy().PopKernelEvent(drained));
    for (int& value : posted)
    {
        ASSERT_TRUE(kernel->Proxy().PopKernelEvent(drained));
        value = drained.words[1];
    }
    EXPECT_EQ(posted[0], 102);
    EXPECT_EQ(posted[3], 200);
    kernel->FlushOutgoingMessages();
    EXPECT_EQ(kernel->GetOutboxCount(), 0);
    ASSERT_TRUE(kernel->Proxy().PopKernelEvent(drained));
    EXPECT_EQ(drained.words[1], 250);
    EXPECT_EQ(drained.words[2], kFormerSlotMarker);
    ASSERT_TRUE(kernel->Proxy().PopKernelEvent(drained));
    EXPECT_EQ(drained.words[1], 300);

    std::uint8_t* raw = kernel->PostRawEvent(1, 2, 3, 4, 5, 6);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw[-8], 38);
    EXPECT_EQ(raw[-2], 6);
}

TEST_F(KernelPartTest, ModuleRecordWritesStayInsideTheRecord)
{
    EXPECT_EQ(kernel->GetModuleRecord(17, kProgramHeaderSlot), nullptr);
    EXPECT_EQ(kernel->GetModuleRecord(1, kProgramHeaderSlot), kernel->programs[0].header);

    const std::uint8_t indexes[] = {6, 15, 16};
    const std::uint32_t words[] = {0x11u, 0x22u, 0x33u};
    kernel->WriteModuleWords(1, kProgramHeaderSlot, indexes, words);
    std::uint32_t stored[16];
    std::memcpy(stored, kernel->programs[0].header, sizeof(stored));
    EXPECT_EQ(stored[6], 0x11u);
    EXPECT_EQ(stored[15], 0x22u);
    EXPECT_EQ(kernel->GetRefusedWriteCount(), 1); // word 16 would be past the 64 bytes

    // A block chunk landing past the record is refused whole.
    std::vector<std::uint32_t> chunk(1 + 32, 0xABABABABu);
    const int section = GetModuleSlotSection(kProgramHeaderSlot);
    chunk[0] = static_cast<std::uint32_t>(section) | (64 + 4) << 8 | 1u << 16 | 1u << 24; // chunk 1
    const std::uint32_t header = CommandCode_LOAD_BLOCK | 0x80u | 1u << 8 |
                                 static_cast<std::uint32_t>(GetModuleSlotKind(kProgramHeaderSlot)) << 16 |
                                 static_cast<std::uint32_t>(GetModuleSlotInstance(kProgramHeaderSlot)) << 24;
    kernel->WriteModuleBlock(header, chunk, false);
    EXPECT_EQ(kernel->GetRefusedWriteCount(), 2);
}

TEST_F(KernelPartTest, LoadedPartsHoldTheirBlockPairsUntilSwitchedOut)
{
    SignalBufferPools& pools = kernel->SignalPools();
    const SignalBuffer* silent = &kernel->Globals()->silentBlock;
    const int freeBefore = pools.blockFreeCount;
    kernel->programs[0].bufferFlags = 3;
    kernel->programs[1].bufferFlags = 2;
    kernel->LoadPart(0);
    kernel->LoadPart(1);

    EXPECT_EQ(pools.blockFreeCount, freeBefore - 6);
    EXPECT_EQ(kernel->GetPartBufferFlags(0), 3u);
    EXPECT_EQ(kernel->GetPartBufferFlags(1), 2u);
    EXPECT_EQ(kernel->GetPartBlock(1, 0, 0), silent);
    EXPECT_EQ(kernel->GetPartBlock(1, 0, 1), silent);
    std::set<const SignalBuffer*> blocks;
    for (int pair = 0; pair < 2; ++pair)
        for (int k = 0; k < 2; ++k)
            blocks.insert(kernel->GetPartBlock(0, pair, k));
    blocks.insert(kernel->GetPartBlock(1, 1, 0));
    blocks.insert(kernel->GetPartBlock(1, 1, 1));
    EXPECT_EQ(blocks.size(), 6u);
    for (const SignalBuffer* b : blocks)
    {
        ASSERT_NE(b, silent);
        EXPECT_EQ(b->referenceCount, 1);
    }

    // Switching part 1 out stops its voice and gives its pairs back; part 2 keeps its own.
    NoteOn(0, 60);
    kernel->Block();
    ASSERT_EQ(kernel->Voices()[0].Part(), 0);
    kernel->SwapPartProgram(1, true);
    EXPECT_EQ(kernel->Voices()[0].State(), kVoiceState_STOPPED);
    EXPECT_FALSE(kernel->IsPartActive(0));
    EXPECT_EQ(pools.blockFreeCount, freeBefore - 2);
    EXPECT_EQ(kernel->GetPartBufferFlags(0), 0u);
    for (int pair = 0; pair < 2; ++pair)
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ(kernel->GetPartBlock(0, pair, k), silent);

    // A second switch has nothing left to give back.
    kernel->SwapPartProgram(1, false);
    EXPECT_EQ(pools.blockFreeCount, freeBefore - 2);
    EXPECT_EQ(kernel->GetBufferShortageCount(), 0);

    // Reloading takes the pairs again.
    kernel->LoadPart(0);
    EXPECT_EQ(pools.blockFreeCount, freeBefore - 6);
}

TEST_F(KernelPartTest, APartLoadsWithoutThePairThePoolCannotGive)
{
    SignalBufferPools& pools = kernel->SignalPools();
    std::vector<SignalBuffer*> drained;
    while (pools.blockFreeCount > 3)
        drained.push_back(TakeBlockBuffer(pools));
    kernel->programs[0].bufferFlags = 3;
    kernel->LoadPart(0);

    EXPECT_TRUE(kernel->IsPartActive(0));
    EXPECT_EQ(kernel->GetPartBufferFlags(0), 1u);
    EXPECT_EQ(kernel->GetPartBlock(0, 1, 0), &kernel->Globals()->silentBlock);
    EXPECT_EQ(kernel->GetBufferShortageCount(), 1);
    EXPECT_EQ(pools.blockFreeCount, 1); // the half-taken pair went back
    EXPECT_FALSE(kernel->Globals()->errors.IsRaised());
    for (SignalBuffer* b : drained)
        GiveBackSignalBuffer(pools, b);
}

TEST_F(KernelPartTest, OnlyActiveEnabledPartsRefreshTheirVoicePools)
{
    kernel->LoadPart(0);
    const int afterLoad = kernel->programs[0].voicePoolRefreshes;
    kernel->Block();
    EXPECT_EQ(kernel->programs[0].voicePoolRefreshes, afterLoad + 1);
    EXPECT_EQ(kernel->programs[1].voicePoolRefreshes, 0);

    kernel->SetPartEnabled(1, false);
    kernel->Block();
    EXPECT_EQ(kernel->programs[0].voicePoolRefreshes, afterLoad + 1);
}

// The kernel owns one delay-line server and one memory pool, registers both in its globals
// and moves every open line once per block after rendering.
TEST_F(KernelPartTest, KernelMovesItsDelayLinesOncePerBlock)
{
    KernelGlobals& g = *kernel->Globals();
    ASSERT_EQ(g.delayLines, &kernel->DelayLines());
    ASSERT_EQ(g.memoryPool, &kernel->MemoryPool());
    EXPECT_TRUE(g.delayLines->IsEnabled());
    EXPECT_EQ(g.memoryPool->CountFreeBlocks(), KernelMemoryPool::kBlockCount);

    // A module's side of a line: 32 samples a block, the position advanced by 32.
    DelayLineHandle line;
    ASSERT_GE(g.delayLines->OpenLine(line, DelayLineServer::kShortLine, 1, 64), 0);
    *g.delayLines->Delay(line.lineIndex) = 100;
    std::vector<float> written;
    std::vector<float> heard;
    for (int block = 0; block < 10; ++block)
    {
        for (int i = 0; i < 32; ++i)
        {
            heard.push_back(line.readBlock[i + 2]); // index n + 2: the sample `delay` before sample n
            line.writeBlock[i] = static_cast<float>(written.size() + 1);
            written.push_back(line.writeBlock[i]);
        }
        *line.writePosition = (*line.writePosition + 32) % line.record->length;
        kernel->Block();
    }
    for (std::size_t n = 100; n < heard.size(); ++n)
        ASSERT_EQ(heard[n], written[n - 100]) << n;
    line.Close();
}

// A broken invariant stops the kernel for good; the message thread hears of it once, with its
// codes, even when neither the outbox nor the event queue has room at first.
TEST_F(KernelPartTest, AStoppedKernelReportsItsCodesOnceRoomIsThere)
{
    KernelMessage drained;
    while (kernel->Proxy().PopKernelEvent(drained))
    {
    }
    KernelMessage filler{};
    filler.words[0] = 4;
    int pushed = 0;
    {
        // The rendering thread's own ring, which the blocks post into.
        const RealTimeProducerScope rendering(kernel->Proxy());
        while (kernel->Proxy().PostKernelToGui(filler))
            ++pushed;
    }
    while (kernel->AllocateOutgoingMessage(8) != nullptr)
    {
    }
    KernelFatalError(kernel->Globals()->errors, 4, 23);
    for (int i = 0; i < 3; ++i)
        kernel->Block();
    EXPECT_EQ(kernel->GetOutboxCount(), PluginSoftwareKernel::kOutboxEntries) << "nothing could go: still waiting";

    auto stops = [&] {
        std::vector<EngineStoppedEvent> found;
        while (kernel->Proxy().PopKernelEvent(drained))
        {
            const KernelEventView view(drained);
            if (view.Code() == ToByte(KernelEventCode::Short) &&
                view.ShortKind() == ToByte(KernelShortEvent::EngineStopped))
                found.push_back(DecodeEngineStopped(view));
        }
        return found;
    };
    EXPECT_TRUE(stops().empty());
    for (int i = 0; i < 4; ++i)
        kernel->Block();
    const auto reported = stops();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].firstCode, 4);
    EXPECT_EQ(reported[0].secondCode, 23);
    EXPECT_GT(pushed, 0);
    for (int i = 0; i < 4; ++i)
        kernel->Block();
    EXPECT_TRUE(stops().empty()) << "once";
    EXPECT_EQ(kernel->GetOutboxCount(), 0);
}

