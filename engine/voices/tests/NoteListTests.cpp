/*
 * Tests the note list directly and then the play modes on top of it. The plain tests call NoteList
 * and check its order, return values and links. The fixture sends presses and releases through
 * UpdateNoteList and compares the list with a short text from Describe. Map takes the place of the
 * voice mapping between events, so leaving it out puts two events in the same block.
 */
#include "engine/voices/NoteList.h"
#include "engine/voices/PlayMode.h"
#include "engine/voices/VoiceEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Morvane::Kelto;

namespace {

// The list from head to tail as "note:action[p][n]" items, e.g. "60:1pn 64:3".
std::string Describe(NoteList& list)
{
    std::string s;
    for (NoteEntry* e = list.Head(); e != nullptr; e = list.Next(*e))
    {
        if (!s.empty())
            s += ' ';
        // In the expected texts action 1 is on, 2 is a legato restart and 3 is off.
        s += std::to_string(e->note) + ':' + std::to_string(e->Action());
        if (e->IsPending())
            s += 'p';
        if (e->IsNew())
            s += 'n';
    }
    return s;
}

// Every link agrees with its neighbour, the free chain and the list cover the 32 entries.
void ExpectConsistent(NoteList& list)
{
    int count = 0;
    std::uint8_t previous = NoteList::kNone;
    for (NoteEntry* e = list.Head(); e != nullptr; e = list.Next(*e))
    {
        EXPECT_EQ(e->previous, previous);
        previous = e->index;
        // The bound ends the walk if broken links form a loop. A failed ASSERT leaves this helper,
        // not the calling test.
        ASSERT_LE(++count, NoteList::kEntryCount);
    }
    EXPECT_EQ(list.tail, previous);
    EXPECT_EQ(count, list.used);
    int freeCount = 0;
    for (std::uint8_t i = list.firstFree; i != NoteList::kNone; i = list.entries[i].next)
        ASSERT_LE(++freeCount, NoteList::kEntryCount);
    // The sum falls short if an entry was lost from both chains and overshoots if one sits in
    // both.
    EXPECT_EQ(count + freeCount, NoteList::kEntryCount);
}

class PlayModeTest : public ::testing::Test
{
protected:
    // Some tests call this again midway to start from an empty list. It leaves the settings alone;
    // Mode replaces those.
    void SetUp() override { list.Init(); }

    // Resets the other settings to their defaults, so a key range has to be set after this call.
    void Mode(int mode, int polyphony = 32)
    {
        settings = PlaySettings{};
        settings.playMode = mode;
        settings.polyphony = polyphony;
    }
    bool On(int note, int velocity = 100) { return UpdateNoteList(list, settings, note, velocity, true); }
    bool Off(int note) { return UpdateNoteList(list, settings, note, 0, false); }
    // What the voice mapping does to a handled entry: voices given, pending and new cleared.
    void Map()
    {
        // Numbering restarts with each call, and entries that already have voices keep them. The
        // tests depend on voiceSet being non-zero afterwards, not on distinct voices.
        int voice = 0;
        for (NoteEntry* e = list.Head(); e != nullptr; e = list.Next(*e))
            if (e->IsPending())
            {
                e->flags &= static_cast<std::uint8_t>(~(NoteFlags::kPending | NoteFlags::kNew));
                // A non-empty set is what makes a later reuse a legato restart instead of a fresh
                // start. The action is not changed, so a mapped press still reads as 1.
                if (e->voiceSet == 0)
                    e->voiceSet = VoiceSet::WithListNumber(VoiceSet::Add(0, voice++), 1);
            }
        list.pendingCount = 0;
    }

    NoteList list{};
    PlaySettings settings;
};

} // namespace

TEST(NoteListTest, InsertSortedKeepsNotesRisingAndRemovalsReportEmptiness)
{
    NoteList list{};
    list.Init();
    // The repeated 60 checks that equal notes are both kept.
    for (int n : {64, 60, 67, 62, 60})
        ASSERT_NE(list.InsertSorted(n), nullptr);
    std::vector<int> notes;
    for (NoteEntry* e = list.Head(); e != nullptr; e = list.Next(*e))
        notes.push_back(e->note);
    EXPECT_EQ(notes, (std::vector<int>{60, 60, 62, 64, 67}));
    ExpectConsistent(list);

    // Separates the results: -1 for no match, 0 for a removal that leaves other entries.
    EXPECT_EQ(list.RemoveByNote(99), -1);
    EXPECT_EQ(list.RemoveByNote(62), 0);
    // The list 60 60 64 67 becomes 60 64 67 60, which is no longer sorted; moving goes by position
    // alone.
    list.MoveToTail(list.Head());
    EXPECT_EQ(list.Tail()->note, 60);
    ExpectConsistent(list);
    EXPECT_EQ(list.RemoveEntry(nullptr), 0);
    // Four entries are left, so the first three removals give 0 and the fourth gives 1. The head
    // is passed because RemoveAt expects a pool slot.
    EXPECT_EQ(list.RemoveAt(list.head), 0);
    EXPECT_EQ(list.RemoveAt(list.head), 0);
    EXPECT_EQ(list.RemoveAt(list.head), 0);
    EXPECT_EQ(list.RemoveAt(list.head), 1);
    EXPECT_EQ(list.RemoveByNote(60), 0); // empty list
    ExpectConsistent(list);
}

TEST(NoteListTest, FullListRefusesAndFreedEntriesAreClean)
{
    NoteList list{};
    list.Init();
    for (int i = 0; i < NoteList::kEntryCount; ++i)
        ASSERT_NE(list.Append(), nullptr);
    EXPECT_EQ(list.Append(), nullptr);
    EXPECT_EQ(list.InsertSorted(10), nullptr);

    NoteEntry* e = list.Tail();
    // Setting all bits shows which ones Free clears and which it keeps.
    e->flags = 0xFF;
    e->note = 70;
    e->voiceSet = 0x11000003;
    list.sharedVoiceSet = 0x11000003;
    EXPECT_EQ(list.RemoveByVoice(0, 3), 0);
    EXPECT_EQ(e->flags, 0xE0); // bits 0-4 cleared, the rest kept
    EXPECT_EQ(e->voiceSet, 0u);
    // A freed entry goes to the front of the free chain, so it is the next one handed out.
    EXPECT_EQ(list.firstFree, e->index);
    EXPECT_EQ(list.RemoveByVoice(0, 3), -1);
    ExpectConsistent(list);
    // One entry is already gone, so 31 removals empty the list.
    for (int i = 0; i < NoteList::kEntryCount - 1; ++i)
        list.RemoveEntry(list.Head());
    EXPECT_EQ(list.used, 0);
    EXPECT_EQ(list.sharedVoiceSet, 0u); // cleared when the list becomes empty
}

TEST(NoteListTest, PurgeReleasedKeepsEntriesThatStillHaveVoices)
{
    NoteList list{};
    list.Init();
    for (int n = 0; n < 4; ++n)
    {
        NoteEntry* e = list.Append();
        e->note = static_cast<std::uint8_t>(60 + n);
        // Notes 61 and 63 are released, but 63 has a voice set. Purging therefore takes 61 alone
        // and leaves three entries.
        e->SetAction(n % 2 ? NoteFlags::kActionOff : NoteFlags::kActionOn);
        e->voiceSet = n == 3 ? 0x11000001u : 0u;
    }
    list.PurgeReleased();
    EXPECT_EQ(list.used, 3);
    EXPECT_EQ(list.FindByNote(61), nullptr);
    EXPECT_NE(list.FindByNote(63), nullptr);
    ExpectConsistent(list);
}

TEST_F(PlayModeTest, NoteOutsideKeyRangeChangesNothing)
{
    Mode(kPlayMode_POLY);
    settings.lowKey = 36;
    settings.highKey = 48;
    EXPECT_FALSE(On(35));
    EXPECT_FALSE(On(49));
    // A release outside the range must not lower the key count either.
    EXPECT_FALSE(Off(60));
    EXPECT_EQ(list.keysDown, 0);
    EXPECT_EQ(list.variationRequest, 0);
    EXPECT_EQ(list.used, 0);
    // The lower limit itself belongs to the range.
    EXPECT_TRUE(On(36));
    EXPECT_EQ(Describe(list), "36:1pn");
}

TEST_F(PlayModeTest, VariationRequestFollowsFirstAndLastKey)
{
    Mode(kPlayMode_POLY);
    On(60);
    EXPECT_EQ(list.variationRequest, 1);
    // Cleared by hand so that the next checks can tell a new request from the old one.
    list.variationRequest = 0;
    On(62);
    EXPECT_EQ(list.variationRequest, 0);
    Off(60);
    EXPECT_EQ(list.variationRequest, 0);
    Off(62);
    EXPECT_EQ(list.variationRequest, 2);
    Off(62); // never below zero
    EXPECT_EQ(list.keysDown, 0);
}

TEST_F(PlayModeTest, PolyphonyStealsReleasedFirstThenOldest)
{
    Mode(kPlayMode_POLY, 2);
    On(60);
    On(62);
    Map();
    // Both entries have voices, so 60 hands its own over: the entry moves to the tail with action
    // 2 and is flagged new as well.
    On(64); // steals the oldest
    EXPECT_EQ(Describe(list), "62:1 64:2pn");
    Map();
    Off(62);
    Map();
    On(65); // a released entry goes first
    EXPECT_EQ(Describe(list), "64:2 65:2pn");
    ExpectConsistent(list);
}

TEST_F(PlayModeTest, StolenEntryWithoutVoicesStartsFreshVoices)
{
    // Two keys within one block on polyphony 1: the first never got voices to hand over.
    Mode(kPlayMode_POLY, 1);
    // The second press finds the limit reached and takes the entry of 60, whose voiceSet is still
    // 0. It therefore reads as action 1 with the new flag, not as a legato restart.
    On(60);
    On(62);
    EXPECT_EQ(Describe(list), "62:1pn");
}

TEST_F(PlayModeTest, PolyphonyIsClampedToTheList)
{
    for (int polyphony : {0, -5})
    {
        SetUp();
        Mode(kPlayMode_POLY, polyphony);
        On(60); // polyphony 0 behaves as 1: an empty list still gets its entry
        On(62);
        EXPECT_EQ(Describe(list), "62:1pn") << polyphony;
    }
    SetUp();
    Mode(kPlayMode_POLY, 200);
    // The first 32 keys fill the pool and the other 8 steal entries, so the count stays at 32.
    for (int n = 0; n < 40; ++n)
        On(n);
    EXPECT_EQ(list.used, NoteList::kEntryCount);
    ExpectConsistent(list);

    // Each field is pushed past or up to its limit: 7 voices per note become 4 and a polyphony of
    // 99 becomes 32. The zero word below checks the lower limits.
    const PlaySettings decoded = DecodePlaySettings(5u | 1u << 10 | 7u << 16, 10, 20, 99);
    EXPECT_EQ(decoded.playMode, 5);
    EXPECT_TRUE(decoded.legato);
    EXPECT_EQ(decoded.voicesPerNote, 4);
    EXPECT_EQ(decoded.polyphony, 32);
    EXPECT_EQ(DecodePlaySettings(0, 0, 127, 0).voicesPerNote, 1);
    EXPECT_EQ(DecodePlaySettings(0, 0, 127, 0).polyphony, 1);
}

TEST_F(PlayModeTest, NoteOnAndOffInOneBlockLeaveNothing)
{
    Mode(kPlayMode_POLY);
    On(60);
    // The press is still pending with one key holding it, so the entry is removed without a
    // release.
    Off(60);
    EXPECT_EQ(list.used, 0);
    On(61);
    Map();
    Off(61); // mapped: it releases
    EXPECT_EQ(Describe(list), "61:3p");
    Off(61); // a released entry takes no second release
    EXPECT_EQ(Describe(list), "61:3p");
}

TEST_F(PlayModeTest, ReleasedEntriesDoNotSwallowKeyZero)
{
    Mode(kPlayMode_POLY);
    On(5);
    Map();
    Off(5); // released: its creating key is cleared
    On(0);
    Map();
    // The entry of key 5 stands first and its creating key is now 0 as well. The release has to
    // pass over it, since no key holds it, and reach the entry of key 0.
    Off(0);
    EXPECT_EQ(list.FindByNote(0)->Action(), NoteFlags::kActionOff);
}

TEST_F(PlayModeTest, RetriggerModeReusesTheEntryOfTheSameKey)
{
    Mode(kPlayMode_POLY_RETRIGGER);
    On(60);
    Map();
    On(60);
    EXPECT_EQ(Describe(list), "60:2p");
    EXPECT_EQ(list.Head()->keysHolding, 2);
    Map();
    // One of two presses ends, so the note goes on with its legato action; the second release
    // turns it off.
    Off(60);
    EXPECT_EQ(list.Head()->Action(), NoteFlags::kActionLegato);
    EXPECT_EQ(list.Head()->keysHolding, 1);
    Off(60);
    EXPECT_EQ(Describe(list), "60:3p");
    Map();
    // Polyphony is 32 here, so the reuse comes from the retrigger mode and not from a lack of
    // entries.
    On(62); // a released entry is reused for another key
    EXPECT_EQ(Describe(list), "62:2p");
}

TEST_F(PlayModeTest, SortedMonoModesFollowTheirPriority)
{
    Mode(kPlayMode_MONO_HIGH);
    On(60); // C
    Map();
    On(64); // E is higher: it takes over
    EXPECT_EQ(Describe(list), "60:1 64:1p");
    Map();
    Off(64); // C becomes the pending priority entry
    EXPECT_EQ(Describe(list), "60:1p");
    Map();
    // Builds 60 and 64 again, this time to release the lower key, which does not sound in high
    // mode.
    On(64);
    Map();
    Off(60); // not the priority entry: only removed
    EXPECT_EQ(Describe(list), "64:1");
    Off(64); // the last one sounded: it releases
    EXPECT_EQ(Describe(list), "64:3p");
    Map();
    // The entry was already mapped, so it comes back pending but without the new flag.
    On(67); // the released entry is reused
    EXPECT_EQ(Describe(list), "67:1p");

    SetUp();
    Mode(kPlayMode_MONO_LOW);
    On(64);
    Map();
    // The key is stored without a pending flag, as 64 remains the lowest.
    On(67); // higher: not the priority
    EXPECT_EQ(Describe(list), "64:1 67:1");
    On(60);
    EXPECT_EQ(Describe(list), "60:1p 64:1 67:1");
}

TEST_F(PlayModeTest, FullSortedListDropsTheFarEnd)
{
    Mode(kPlayMode_MONO_LOW);
    // Fills the 32 entries with 40 to 71, so the next press meets a full list.
    for (int n = 40; n < 72; ++n)
        On(n);
    On(100); // above the highest: ignored
    EXPECT_EQ(list.Tail()->note, 71);
    // Lower than the head, so 71 makes room at the far end.
    On(20);
    EXPECT_EQ(list.Head()->note, 20);
    EXPECT_EQ(list.Tail()->note, 70);
    EXPECT_EQ(list.used, 32);
    ExpectConsistent(list);
}

TEST_F(PlayModeTest, LastNoteModeKeepsOnlyTheNewestPending)
{
    Mode(kPlayMode_MONO_LAST);
    On(60);
    EXPECT_EQ(Describe(list), "60:1pn");
    On(50);
    // The first entry loses its pending flag but keeps new, since it was not mapped.
    EXPECT_EQ(Describe(list), "60:1n 50:1p");
    Map();
    // With 60 and 50 present, 30 of these keys fill the list. The last one pushes out 60, and 127
    // then pushes out 50.
    for (int n = 0; n < 31; ++n)
        On(n);
    On(127); // the 33rd key drops the oldest
    EXPECT_EQ(list.used, 32);
    EXPECT_EQ(list.FindByNote(60), nullptr);
    EXPECT_EQ(list.Tail()->note, 127);
    ExpectConsistent(list);
}

TEST_F(PlayModeTest, OneShotIgnoresNoteOffsAndReusesItsEntry)
{
    Mode(kPlayMode_ONE_SHOT);
    On(60);
    Map();
    // The entry stays on and is not marked pending, so a release asks for no voice change.
    Off(60);
    EXPECT_EQ(Describe(list), "60:1");
    On(62);
    EXPECT_EQ(Describe(list), "62:1p");
    EXPECT_EQ(list.used, 1);
}

TEST_F(PlayModeTest, ModesSixAndSevenLeaveTheListAlone)
{
    for (int mode : {6, 7})
    {
        SetUp();
        Mode(mode);
        // The press is accepted and counted even though no entry is made.
        EXPECT_TRUE(On(60));
        EXPECT_EQ(list.used, 0);
        EXPECT_EQ(list.keysDown, 1);
    }
}

TEST_F(PlayModeTest, NoteWordDecodesVelocityZeroAsRelease)
{
    Mode(kPlayMode_POLY);
    UpdateNoteListFromWord(list, settings, 0x12u | 0x90u << 8 | 60u << 16 | 100u << 24);
    Map();
    // The status still says note-on, so the zero velocity alone makes this a release. The entry
    // was mapped before, hence it turns to off and is not removed.
    UpdateNoteListFromWord(list, settings, 0x12u | 0x90u << 8 | 60u << 16);
    EXPECT_EQ(Describe(list), "60:3p");
}
