// The pattern player's notes for the processor: held while the player steps, handed over in
// order right after its step, in the same block, with nothing allocated.

#include "KitKernel.h"

#include "engine/product/PatternBlockReader.h"
#include "engine/product/PatternPlayer.h"
#include "engine/product/ProcessorCallOutbox.h"
#include "interface/ParameterIds.h"

#include "testing/AllocationWatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace Morvane::Kelto::Testing {
namespace {

constexpr int kPadIdBase = 2986;
constexpr int kFirstPadNote = 60;

TEST(ProcessorCallOutbox, HandsOverInOrderAndRefusesWhenFull)
{
    auto outbox = std::make_unique<ProcessorCallOutbox>();
    std::vector<std::uint32_t> seen;
    seen.reserve(ProcessorCallOutbox::kCapacity);

    Morvane::Testing::AllocationWatch watch;
    for (int i = 0; i < ProcessorCallOutbox::kCapacity; ++i)
        ASSERT_TRUE(outbox->Push(static_cast<std::uint32_t>(i), static_cast<float>(i)));
    EXPECT_FALSE(outbox->Push(9999, 0.0f));
    outbox->Drain([&](const ProcessorCallOutbox::Call& call) {
        EXPECT_EQ(call.value, static_cast<float>(call.word));
        seen.push_back(call.word);
    });
    EXPECT_EQ(watch.Stop(), 0) << watch.Seen();

    ASSERT_EQ(seen.size(), static_cast<std::size_t>(ProcessorCallOutbox::kCapacity));
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], i);
    EXPECT_TRUE(outbox->IsEmpty());
    EXPECT_TRUE(outbox->Push(1, 1.0f));
}

// Two pads held under note repeat: every repeat reaches the processor as the pad's release
// then its press (source 0 and 1), in the block the player made it, and playing for a while
// allocates nothing.
TEST(SequencerNoteDelivery, RepeatedPadsReachTheProcessorInOrderWithinTheirBlock)
{
    auto kit = std::make_unique<KitKernel>(true, true);
    auto patterns = std::make_unique<PatternBlockReader>();
    patterns->ResetPattern(0, 0);
    kit->SetPatternReader(patterns.get());
    auto& values = kit->parameters.values;
    values[ParamId::Tempo] = 1.0f;
    values[ParamId::ClockSync] = 2.0f;
    values[ParamId::PlayState] = 1.0f;
    kit->Block();

    PatternPlayer& player = kit->Player();
    player.SetNoteRepeat(true, 0.25f);
    player.SetPadHeld(true, 3, 100);
    player.SetPadHeld(true, 9, 80);

    auto& events = kit->processor.controlEvents;
    events.clear();
    kit->services.askedPads.clear();
    Morvane::Testing::AllocationWatch watch;
    int blocksWithNotes = 0;
    for (int block = 0; block < 2000; ++block)
    {
        const std::size_t before = events.size();
        kit->Block();
        // Handed over by the time the block returns.
        if (events.size() > before)
            ++blocksWithNotes;
    }
    EXPECT_EQ(watch.Stop(), 0) << watch.Seen();

    ASSERT_GT(blocksWithNotes, 10);
    int presses[2] = { 0, 0 };
    bool sounding[2] = { false, false };
    for (const auto& e : events)
    {
        ASSERT_TRUE(e.id == kPadIdBase + kFirstPadNote + 3 || e.id == kPadIdBase + kFirstPadNote + 9) << e.id;
        const int which = e.id == kPadIdBase + kFirstPadNote + 3 ? 0 : 1;
        EXPECT_EQ(e.note, kFirstPadNote + (which == 0 ? 3 : 9));
        if (e.status == 0x90)
        {
            EXPECT_FALSE(sounding[which]) << "a press before the release of the one before";
            EXPECT_EQ(e.source, 1);
            sounding[which] = true;
            ++presses[which];
        }
        else
        {
            EXPECT_EQ(e.status, 0x80);
            EXPECT_TRUE(sounding[which]) << "a release of a pad not sounding";
            EXPECT_EQ(e.source, 0);
            sounding[which] = false;
        }
    }
    EXPECT_GT(presses[0], 10);
    EXPECT_GT(presses[1], 10);
    // The kernel recorded each note as it handed it over: the processor was asked for each
    // pad's note once per note.
    EXPECT_EQ(kit->services.askedPads.size(), events.size());
}

} // namespace
} // namespace Morvane::Kelto::Testing
