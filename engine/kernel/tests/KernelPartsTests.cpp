// The parts KernelBase is made of, each on its own: held events, the part life cycle, the
// resource ledger, the block pairs and the voice allocator.

#include "engine/kernel/HeldEvents.h"
#include "engine/kernel/PartLifecycle.h"
#include "engine/kernel/PartResources.h"
#include "engine/kernel/VoiceAllocator.h"
#include "engine/plumbing/KernelGlobals.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Morvane::Kelto;

namespace {

std::vector<std::uint32_t> Replayed(HeldEvents& held, int p)
{
    std::vector<std::uint32_t> words;
    held.Replay(p, [&](std::uint32_t word) { words.push_back(word); });
    return words;
}

TEST(HeldEvents, HoldsPerPartAndReplaysOnlyAfterTheHoldWentOff)
{
    HeldEvents held;
    held.SetHold(3, true); // part index 2
    EXPECT_TRUE(held.IsHolding(2));
    EXPECT_FALSE(held.IsHolding(1));
    held.SetHold(17, true); // no such part
    held.Keep(2, 0x11);
    held.Keep(2, 0x22);
    EXPECT_FALSE(held.ReplayDue(2));

    held.SetHold(0, false); // every part: only the holding one gets a replay
    EXPECT_TRUE(held.ReplayDue(2));
    EXPECT_FALSE(held.ReplayDue(1));
    EXPECT_EQ(Replayed(held, 2), (std::vector<std::uint32_t>{0x11, 0x22}));
    EXPECT_FALSE(held.ReplayDue(2));
    EXPECT_EQ(held.Events(2).count, 0);

    // Dropping or clearing a hold asks for no replay; clearing also forgets what was held.
    held.SetHold(3, true);
    held.DropHold(2);
    EXPECT_FALSE(held.ReplayDue(2));
    held.SetHold(3, true);
    held.Keep(2, 0x33);
    held.Clear(2);
    EXPECT_FALSE(held.IsHolding(2));
    EXPECT_FALSE(held.ReplayDue(2));
    EXPECT_EQ(held.Events(2).count, 0);
}

TEST(HeldEvents, AFullRingHandsBackItsOldestWord)
{
    HeldEvents held;
    for (std::uint32_t w = 0; w < HeldEvents::kCapacity; ++w)
        EXPECT_FALSE(held.Keep(5, w).has_value());
    for (std::uint32_t w = 100; w < 103; ++w)
        EXPECT_EQ(held.Keep(5, w), std::optional<std::uint32_t>(w - 100));
    EXPECT_EQ(held.Events(5).count, HeldEvents::kCapacity);
    EXPECT_EQ(held.Events(5).owner, 5);

    held.SetHold(6, true);
    held.SetHold(6, false);
    const std::vector<std::uint32_t> words = Replayed(held, 5);
    ASSERT_EQ(words.size(), static_cast<std::size_t>(HeldEvents::kCapacity));
    EXPECT_EQ(words.front(), 3u);
    EXPECT_EQ(words.back(), 102u);
}

// Drives one part through a load: what each block asks of the kernel and when the two
// questions are put.
TEST(PartLifecycle, ALoadUnloadsWaitsForSilenceAndTheProgramThenActivates)
{
    PartLifecycle parts;
    const int p = 4;
    EXPECT_EQ(parts.GetState(p), PartLifecycle::kPart_EMPTY);
    EXPECT_FALSE(parts.IsLoading(p));

    parts.NoteLoadCommand(p + 1);
    parts.StartUnloading(p);
    EXPECT_TRUE(parts.IsLoading(p));

    bool silent = false;
    bool loaded = false;
    int silentAsked = 0;
    int loadedAsked = 0;
    auto advance = [&] {
        return parts.Advance(
            p, [&] { ++silentAsked; return silent; }, [&] { ++loadedAsked; return loaded; });
    };
    for (int block = 1; block < PartLifecycle::kUnloadBlocks; ++block)
        EXPECT_FALSE(advance().stopVoices) << block;
    EXPECT_TRUE(advance().stopVoices);
    EXPECT_EQ(parts.GetState(p), PartLifecycle::kPart_WAITING_VOICES);
    EXPECT_EQ(silentAsked + loadedAsked, 0);

    EXPECT_FALSE(advance().abandonOldProgram); // a voice still sounds
    silent = true;
    EXPECT_TRUE(advance().abandonOldProgram);
    EXPECT_EQ(parts.GetState(p), PartLifecycle::kPart_WAITING_PROGRAM);
    EXPECT_EQ(silentAsked, 2);

    EXPECT_FALSE(advance().loaded);
    loaded = true;
    EXPECT_TRUE(advance().loaded);
    EXPECT_EQ(loadedAsked, 2);
    EXPECT_EQ(parts.GetState(p), PartLifecycle::kPart_LOADED);

    advance(); // not active yet: it stays loaded
    EXPECT_EQ(parts.GetState(p), PartLifecycle::kPart_LOADED);
    parts.FinishLoad(p, true);
    EXPECT_TRUE(parts.IsPlaying(p));
    EXPECT_FALSE(advance().ready);
    EXPECT_EQ(parts.GetState(p), PartLifecycle::kPart_ACTIVATING);
    EXPECT_TRUE(advance().ready);
    EXPECT_TRUE(parts.IsReady(p));
    EXPECT_EQ(silentAsked, 2);
    EXPECT_EQ(loadedAsked, 2);
}

TEST(PartLifecycle, AWaitingLoadStartsOnceTheReadyPartIsReached)
{
    PartLifecycle parts;
    const int p = 0;
    parts.StartUnloading(p);
    parts.Defer(p, true, 7);
    EXPECT_TRUE(parts.HasDeferredReload(p));
    PartLifecycle::Step step;
    for (int block = 0; block < 20 && !step.ready; ++block)
    {
        step = parts.Advance(p, [] { return true; }, [] { return true; });
        if (parts.GetState(p) == PartLifecycle::kPart_LOADED)
            parts.FinishLoad(p, true);
    }
    ASSERT_TRUE(step.ready);
    EXPECT_TRUE(step.reload.pending);
    EXPECT_TRUE(step.reload.flag);
    EXPECT_EQ(step.reload.argument, 7);
    EXPECT_FALSE(parts.HasDeferredReload(p));
    EXPECT_FALSE(parts.Advance(p, [] { return true; }, [] { return true; }).reload.pending);

    // A failed load leaves the part inactive; a new load disables it.
    parts.FinishLoad(p, false);
    EXPECT_FALSE(parts.IsActive(p));
    EXPECT_TRUE(parts.IsEnabled(p));
    parts.StartUnloading(p);
    EXPECT_FALSE(parts.IsEnabled(p));
}

TEST(PartLifecycle, TheReadyMaskIsReportedOncePerChange)
{
    PartLifecycle parts;
    struct Case
    {
        std::uint16_t mask;
        bool reported;
    };
    const Case cases[] = {{0, false}, {0x0003, true}, {0x0003, false}, {0x0001, true}, {0, false}, {0x0001, false}};
    for (const Case& c : cases)
        EXPECT_EQ(parts.TakeNewReadyMask(c.mask), c.reported) << c.mask;
    parts.NoteLoadCommand(0);
    EXPECT_TRUE(parts.IsLoadingAllParts());
    parts.EndLoadOfAllParts();
    EXPECT_FALSE(parts.IsLoadingAllParts());
}

PartResourceNeeds Needs(std::int16_t blocks, std::int16_t vectors, std::int32_t pool0)
{
    PartResourceNeeds needs;
    needs.counts[0] = blocks;
    needs.counts[1] = vectors;
    needs.pools[0] = pool0;
    return needs;
}

TEST(PartResourceLedger, LoadsReplaceTheRowAndChargesNeverGoBelowNothing)
{
    PartResourceLedger ledger;
    ledger.SetAvailable(Needs(100, 50, 20));

    // A load that changed nothing keeps the row; one that built the section replaces it.
    ledger.RecordLoad(1, Needs(100, 50, 20), Needs(100, 50, 20));
    EXPECT_EQ(ledger.Usage(1).counts[0], 0);
    ledger.RecordLoad(1, Needs(100, 50, 20), Needs(90, 48, 19));
    EXPECT_EQ(ledger.Usage(1).counts[0], 10);
    EXPECT_EQ(ledger.Available().counts[0], 90);
    ledger.RecordLoad(1, Needs(90, 48, 19), Needs(86, 48, 19)); // the old section went back first
    EXPECT_EQ(ledger.Usage(1).counts[0], 4);
    EXPECT_EQ(ledger.Available().counts[0], 96);
    EXPECT_EQ(ledger.Available().pools[0], 20);

    // A switch that gave back more than the row holds empties the row only.
    ledger.Charge(1, Needs(86, 48, 19), Needs(95, 48, 19));
    EXPECT_EQ(ledger.Usage(1).counts[0], 0);
    EXPECT_EQ(ledger.Available().counts[0], 100);
    ledger.Charge(2, Needs(95, 48, 19), Needs(93, 47, 19));
    EXPECT_EQ(ledger.Usage(2).counts[0], 2);
    EXPECT_EQ(ledger.Usage(2).counts[1], 1);
    EXPECT_EQ(ledger.Available().counts[1], 49);

    ledger.GiveBack(Needs(1, 1, 1));
    EXPECT_EQ(ledger.Available().counts[0], 99);
    EXPECT_EQ(ledger.Available().counts[1], 50);
    EXPECT_EQ(ledger.Available().pools[0], 21);
}

TEST(PartBlockPairs, PairsFollowTheFlagsWhatThePartHoldsAndThePools)
{
    KernelErrorRecord errors{};
    auto pools = std::make_unique<SignalBufferPools>();
    InitSignalBufferPools(*pools, &errors);
    SignalBuffer silent{};
    PartBlockPairs pairs;
    pairs.Init(&silent);
    const int full = pools->blockFreeCount;

    EXPECT_TRUE(pairs.Update(3, 0b11, 0, pools.get(), &silent));
    EXPECT_EQ(pairs.Flags(3), 0b11u);
    EXPECT_EQ(pools->blockFreeCount, full - 4);
    EXPECT_NE(pairs.Block(3, 1, 0), &silent);
    // A wrong old flag neither takes a pair twice nor gives back one never held.
    EXPECT_TRUE(pairs.Update(3, 0b11, 0, pools.get(), &silent));
    EXPECT_TRUE(pairs.Update(4, 0, 0b01, pools.get(), &silent));
    EXPECT_EQ(pools->blockFreeCount, full - 4);

    EXPECT_TRUE(pairs.Update(3, 0b10, 0b11, pools.get(), &silent));
    EXPECT_EQ(pairs.Flags(3), 0b10u);
    EXPECT_EQ(pairs.Block(3, 0, 0), &silent);
    EXPECT_EQ(pools->blockFreeCount, full - 2);

    // Pools down to one block: the pair is left out, nothing kept, entries silent.
    std::vector<SignalBuffer*> drained;
    while (pools->blockFreeCount > 1)
        drained.push_back(UseSharedBlock(*pools, nullptr));
    EXPECT_FALSE(pairs.Update(5, 0b01, 0, pools.get(), &silent));
    EXPECT_EQ(pairs.Flags(5), 0u);
    EXPECT_EQ(pairs.Block(5, 0, 1), &silent);
    EXPECT_EQ(pools->blockFreeCount, 1);
    for (SignalBuffer* block : drained)
        DropSharedBlock(*pools, block);
    EXPECT_FALSE(errors.IsRaised());
}

// Four voices, two parts whose programs need pool instances.
class VoiceAllocation : public ::testing::Test
{
protected:
    VoiceAllocation()
    {
        for (int p = 0; p < 2; ++p)
        {
            programs[p].needs = Needs(0, 0, 1);
            table[p] = &programs[p];
        }
        globals = std::make_unique<KernelGlobals>();
        for (int v = 0; v < kVoices; ++v)
            voices[v].Init(v, modules[v], buffers[v], globals.get(), nullptr);
        allocator.Attach(voices, entries, kVoices, globals.get());
        ledger.SetAvailable(Needs(0, 0, kVoices));
    }

    // Takes one voice for a note of the part; -1 when none could be had.
    int Take(int part, int note)
    {
        std::uint32_t word = 0;
        if (allocator.Allocate(0, part, 1, 0, word, note) != 0)
            return -1;
        voices[VoiceSet::Voice(word, 0)].SetPart(part);
        return VoiceSet::Voice(word, 0);
    }

    static constexpr int kVoices = 4;
    ModuleInstance* modules[kVoices][kVoiceModuleCount] = {};
    SignalBuffer* buffers[kVoices][kVoiceConnectionCount] = {};
    KernelVoice voices[kVoices] = {};
    VoiceListEntry entries[kVoices] = {};
    KernelPartProgram programs[2];
    KernelPartProgram* table[VoiceAllocator::kPartCount] = {};
    PartResourceLedger ledger;
    std::unique_ptr<KernelGlobals> globals;
    VoiceAllocator allocator{table, ledger};
};

TEST_F(VoiceAllocation, FreeVoicesFirstThenTheOldestIsStolenAndResourcesFollow)
{
    std::vector<int> taken;
    for (int note = 60; note < 60 + kVoices; ++note)
        taken.push_back(Take(note % 2, note));
    EXPECT_EQ(taken, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(ledger.Available().pools[0], 0);
    EXPECT_EQ(allocator.List().Entry(2).code, kVoiceEntry_ALLOCATED);
    EXPECT_FALSE(allocator.PartIsSilent(0));

    // No voice free: the oldest is taken over, its resources pay for the new graph.
    EXPECT_EQ(Take(1, 70), 0);
    EXPECT_EQ(allocator.List().Entry(0).part, 1);
    EXPECT_EQ(allocator.List().Entry(0).note, 70);
    EXPECT_EQ(ledger.Available().pools[0], 0);

    // A stopped voice goes back to the list and gives back what its part needs.
    voices[1].Stop(0);
    allocator.AdvanceStates();
    allocator.CollectFinished();
    EXPECT_EQ(allocator.List().Entry(1).code, kVoiceEntry_FREE);
    EXPECT_EQ(ledger.Available().pools[0], 1);
}

TEST_F(VoiceAllocation, ANoteWhosePartCannotBeBuiltTakesNothing)
{
    programs[1].needs = Needs(0, 0, kVoices + 1);
    EXPECT_EQ(Take(1, 60), -1);
    for (int v = 0; v < kVoices; ++v)
        EXPECT_EQ(allocator.List().Entry(v).code, kVoiceEntry_FREE) << v;
    EXPECT_EQ(ledger.Available().pools[0], kVoices);
    EXPECT_TRUE(allocator.PartIsSilent(1));

    // A release kind other than legato or normal is a broken invariant.
    allocator.Release(VoiceSet::Add(0, 0), 3, 60);
    EXPECT_TRUE(globals->errors.IsRaised());
}

} // namespace
