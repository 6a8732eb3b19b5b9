/*
 * Checks how a song is filled from a flat number list, how its accessors treat indices outside it,
 * and how playback moves along chains of groups. Range supplies runs of consecutive numbers, which
 * make it visible where a list was cut. MakeSong turns a short table of flags into a song, so that
 * the chain tests can state a layout in one line. Each test builds its own songs and shares no
 * state with the others.
 */
#include "base/song/Song.h"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <vector>

namespace Morvane::Kelto {
namespace {

using Patterns = std::vector<std::int32_t>;

// Counts upwards from first: Range(4, 16) gives 16, 17, 18, 19.
Patterns Range(int count, int first = 0)
{
    Patterns list(static_cast<std::size_t>(count));
    std::iota(list.begin(), list.end(), first);
    return list;
}

// Builds a song whose group g holds one pattern when flags[g] is given (>= 0) and is
// empty otherwise (-1 in the table); empty groups keep flag 1.
Song MakeSong(const std::vector<int>& flags)
{
    Song song;
    for (int g = 0; g < static_cast<int>(flags.size()); ++g)
    {
        if (flags[static_cast<std::size_t>(g)] < 0)
            continue;
        // The group's own index serves as its pattern number; for the chain rules it matters only
        // that the list is not empty.
        song.SetGroupPatterns(g, { g });
        song.SetGroupFlag(g, flags[static_cast<std::size_t>(g)]);
    }
    return song;
}

TEST(SongTest, NewSongHasSixteenEmptyGroupsEndingTheirChain)
{
    const Song song;
    ASSERT_EQ(song.GetGroupCount(), 16);
    for (const PatternGroup& group : song.GetGroups())
    {
        EXPECT_TRUE(group.patterns.empty());
        EXPECT_EQ(group.flag, 1);
        // The capacity comes from the reserve in PatternGroup's constructor. It holds here because
        // the groups are default-constructed inside the vector; copying a prepared group would not
        // have to carry the capacity over.
        EXPECT_GE(group.patterns.capacity(), 8u);
    }
}

TEST(SongTest, SetFromPatternListCutsPiecesOfEight)
{
    Song song;
    // The 20 numbers fall into 0 to 7, 8 to 15 and 16 to 19, so groups 0 to 2 are filled and group
    // 2 ends the chain.
    ASSERT_TRUE(song.SetFromPatternList(Range(20)));
    EXPECT_EQ(song.GetGroupPatterns(0), Range(8, 0));
    EXPECT_EQ(song.GetGroupPatterns(1), Range(8, 8));
    EXPECT_EQ(song.GetGroupPatterns(2), Range(4, 16));
    EXPECT_EQ(song.GetGroupFlag(0), 0);
    EXPECT_EQ(song.GetGroupFlag(1), 0);
    EXPECT_EQ(song.GetGroupFlag(2), 1);
    for (int g = 3; g < 16; ++g)
    {
        EXPECT_TRUE(song.GetGroupPatterns(g).empty()) << g;
        EXPECT_EQ(song.GetGroupFlag(g), 1) << g;
    }

    // An empty list is accepted and replaces the earlier content by empty groups.
    ASSERT_TRUE(song.SetFromPatternList({}));
    EXPECT_EQ(song.GetGroupCount(), 16);
    for (int g = 0; g < 16; ++g)
        EXPECT_TRUE(song.GetGroupPatterns(g).empty()) << g;

    ASSERT_TRUE(song.SetFromPatternList(Range(128, 0 - 64))); // 16 full pieces, all below 64
    EXPECT_EQ(song.GetGroupFlag(14), 0);
    EXPECT_EQ(song.GetGroupFlag(15), 1);
}

TEST(SongTest, SetFromPatternListRefusalLeavesTheSongUnchanged)
{
    Patterns withBadNumber = Range(10);
    withBadNumber[9] = 64;
    // Each list breaks one rule. The 64 sits at position 9, in the second piece, so the first
    // piece has already been prepared when it is found. The 129 numbers run from -100 to 28, all
    // below the limit, and fail for needing 17 pieces.
    for (const Patterns& list : { withBadNumber, Range(129, -100) })
    {
        Song song;
        // Group 3 is the mark that must survive; group 0, checked below, would show a first piece
        // stored too early.
        song.SetGroupPatterns(3, { 7, 8 });
        song.SetGroupFlag(3, 0);
        EXPECT_FALSE(song.SetFromPatternList(list));
        EXPECT_EQ(song.GetGroupPatterns(3), (Patterns { 7, 8 }));
        EXPECT_EQ(song.GetGroupFlag(3), 0);
        EXPECT_TRUE(song.GetGroupPatterns(0).empty());
    }
}

TEST(SongTest, ClearPatternsKeepsFlags)
{
    Song song;
    // 12 numbers fill two groups with the flags 0 and 1, so both values are there to be kept.
    ASSERT_TRUE(song.SetFromPatternList(Range(12)));
    song.ClearPatterns();
    EXPECT_EQ(song.GetGroupCount(), 16);
    EXPECT_TRUE(song.GetGroupPatterns(0).empty());
    EXPECT_EQ(song.GetGroupFlag(0), 0);
    EXPECT_EQ(song.GetGroupFlag(1), 1);
}

TEST(SongTest, AccessorsOutsideTheSong)
{
    Song song;
    const Song before = song;
    // The nearest indices outside the song on either side.
    for (int g : { -1, 16 })
    {
        EXPECT_TRUE(song.GetGroupPatterns(g).empty());
        EXPECT_EQ(song.GetGroupFlag(g), 0);
        song.SetGroupPatterns(g, { 1 });
        song.SetGroupFlag(g, 0);
        EXPECT_THROW(song.GroupAt(g), std::out_of_range);
        EXPECT_THROW(song.GetNextGroup(g), std::out_of_range);
    }
    EXPECT_EQ(song.GetGroupCount(), before.GetGroupCount());
    // Shows that the ignored writes did not land in some other group.
    for (int g = 0; g < 16; ++g)
        EXPECT_EQ(song.GetGroupPatterns(g), before.GetGroupPatterns(g));
}

TEST(SongTest, PatternListHelpers)
{
    EXPECT_EQ(GetPatternOrNone({ 4, 5, 6 }, 8), -1);
    EXPECT_EQ(GetPatternOrNone({ 4, 5, 6 }, -1), -1);
    EXPECT_EQ(GetPatternOrNone({ 4, 5, 6 }, 2), 6);
    EXPECT_TRUE(AllEntriesUnset({}));
    EXPECT_TRUE(AllEntriesUnset({ -1, -1 }));
    EXPECT_FALSE(AllEntriesUnset({ -1, 0 }));
}

// Each case builds a song and asks for one successor. In the last one, group 15 may not move on,
// so the walk back goes from 15 to 14 to 13 and stops there because group 12 is empty.
TEST(SongTest, NextGroupFollowsTheFlags)
{
    struct Case
    {
        const char* name;
        std::vector<int> flags; // per group: -1 empty, else the flag of a one-pattern group
        int group;
        int expected;
    };
    // Groups not listed stay empty.
    const Case cases[] = {
        { "empty group stays", { 0, 0, -1 }, 2, 2 },
        { "flag 0 moves on", { -1, 0, 0, 1 }, 1, 2 },
        { "chain end wraps to its start", { -1, -1, -1, -1, -1, 0, 0, 1 }, 7, 5 },
        { "single group with flag 1", { -1, -1, 1 }, 2, 2 },
        { "flag 0 before an empty group wraps", { 1, 0, 0, -1 }, 2, 1 },
        { "other flag stays", { 0, 2, 0 }, 1, 1 },
        { "chain stops at a flag 1 before it", { 0, 1, 0, 0, 1 }, 4, 2 },
        { "group 15 with flag 0 wraps", { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0 }, 15, 13 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MakeSong(c.flags).GetNextGroup(c.group), c.expected);
    }
}

TEST(SongTest, ChainListsItsGroupsFromItsStart)
{
    // Group 0 stands alone, group 1 is empty, 2 to 4 form a chain, and 5 leads into 6, whose flag
    // 2 holds playback.
    const Song song = MakeSong({ 1, -1, 0, 0, 1, 0, 2 });
    for (int g : { 2, 3, 4 })
        EXPECT_EQ(song.GetChain(g), (std::vector<int> { 2, 3, 4 })) << g;
    EXPECT_EQ(song.GetChain(0), (std::vector<int> { 0 }));
    // An empty group is its own successor, so its chain is just itself.
    EXPECT_EQ(song.GetChain(1), (std::vector<int> { 1 }));
    // A group that stays on itself ends the walk: 5 continues into 6, which holds.
    EXPECT_EQ(song.GetChain(5), (std::vector<int> { 5, 6 }));
    EXPECT_EQ(song.GetChain(6), (std::vector<int> { 6 }));
}

} // namespace
} // namespace Morvane::Kelto
