/*
 * Checks how a song is written to and read back from two stored forms: a chunk with an 8-byte
 * header (GNOS, then a 32-bit length) before a Boost text archive, and an older untagged block of
 * 65 bytes. Small builders make the bytes, and each read goes into a song already holding marks,
 * which shows whether it was replaced, cleared or left alone. The read position is checked too: it
 * passes the chunk even when the content is unreadable or refused, and stays put when bytes are
 * missing.
 */
#include "model/SongArchive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace {

std::vector<std::uint8_t> Chunk(const std::string& text)
{
    // The four zeros reserve bytes 4 to 7 for the length, which counts the text alone: "hello"
    // stores 5 and makes a chunk of 13 bytes.
    std::vector<std::uint8_t> bytes = {'G', 'N', 'O', 'S', 0, 0, 0, 0};
    const auto length = static_cast<std::uint32_t>(text.size());
    std::memcpy(bytes.data() + 4, &length, 4);
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

std::vector<std::uint8_t> OldSong(const std::vector<int>& numbers, int count)
{
    // Slots 0 to 63 hold pattern numbers and byte 64 the count, so numbers must have at most 64
    // entries. The count is passed separately so that it can disagree with them.
    std::vector<std::uint8_t> bytes(65, 0);
    for (std::size_t i = 0; i < numbers.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(numbers[i]);
    bytes[64] = static_cast<std::uint8_t>(count);
    return bytes;
}

// A song with patterns in every group and a flag the reader must keep apart.
Song MarkedSong()
{
    Song song;
    song.SetFromPatternList({1, 2, 3});
    // A default song has flag 1, so a 5 found after a read means the groups were not replaced.
    for (int g = 0; g < song.GetGroupCount(); ++g)
        song.SetGroupFlag(g, 5);
    return song;
}

void ExpectEmptyGroups(const Song& song, int count, std::int32_t flag)
{
    // A fatal assertion returns from this helper only; that keeps GroupAt within the song's
    // groups, while the calling test carries on.
    ASSERT_EQ(song.GetGroupCount(), count);
    for (int g = 0; g < count; ++g)
    {
        EXPECT_TRUE(song.GroupAt(g).patterns.empty()) << g;
        EXPECT_EQ(song.GroupAt(g).flag, flag) << g;
    }
}

TEST(SongChunk, DefaultSongRoundTripsWithLibraryVersion10)
{
    // The leading byte shows that the writer appends: the tag starts at 1, the length at 5 and the
    // text at 9.
    std::vector<std::uint8_t> bytes = {0xAA};
    WriteSongChunk(bytes, Song());
    std::uint32_t length = 0;
    std::memcpy(&length, bytes.data() + 5, 4);
    ASSERT_EQ(bytes.size(), 1 + 8 + length);
    const std::string text(bytes.begin() + 9, bytes.end());
    // Boost writes a string as its length and then its characters, and "serialization::archive"
    // has 22.
    EXPECT_EQ(text.rfind("22 serialization::archive 10 ", 0), 0u) << text;
    bytes.push_back(0x55); // whatever follows the chunk stays unread

    Song song = MarkedSong();
    std::size_t position = 1;
    EXPECT_EQ(ReadSongChunk(song, bytes.data(), bytes.size(), position), SongChunkResult::kRead);
    EXPECT_EQ(position, 1 + 8 + length);
    ExpectEmptyGroups(song, 16, 1);
}

TEST(SongChunk, StoredSongsOfOtherShapesAndVersionsAreRead)
{
    Song three;
    three.GetGroups().resize(3);
    three.SetGroupPatterns(0, {0, 17, 63});
    three.SetGroupFlag(0, 0);
    // Pattern -1 is a legal stored value; the unreadable cases below start at -2.
    three.SetGroupPatterns(1, {-1, 5});
    three.SetGroupFlag(2, 7);
    const std::string ours = WriteSongArchive(three);

    // The same body under the header Boost 1.74 writes itself, and under an old version.
    std::string body = ours.substr(std::string("22 serialization::archive 10 ").size());
    for (const std::string& header : {std::string("22 serialization::archive 10 "), std::string("22 serialization::archive 18 "),
                                      std::string("22 serialization::archive 4 ")})
    {
        Song song = MarkedSong();
        ASSERT_TRUE(ReadSongArchive(header + body, song)) << header;
        ASSERT_EQ(song.GetGroupCount(), 3);
        EXPECT_EQ(song.GroupAt(0).patterns, (std::vector<std::int32_t>{0, 17, 63}));
        EXPECT_EQ(song.GroupAt(0).flag, 0);
        EXPECT_EQ(song.GroupAt(1).patterns, (std::vector<std::int32_t>{-1, 5}));
        EXPECT_EQ(song.GroupAt(2).flag, 7);
        // A group stored without patterns still gets room for eight.
        EXPECT_EQ(song.GroupAt(2).patterns.capacity(), 8u);
    }
}

TEST(SongChunk, UnreadableArchivesGiveTheDefaultSong)
{
    const std::string good = WriteSongArchive(Song());
    const std::string cases[] = {
        "",
        "hello",
        good.substr(0, good.size() / 2),                               // cut short
        "22 serialization::archive 19 0 0 0 0 0 0",                    // newer than Boost reads
        "99999999999 serialization::archive 10 0 0",                   // a made-up signature length
        "22 serialization::archive 10 0 0 0 0 17 0",                   // 17 groups
        "22 serialization::archive 10 0 0 0 0 1 0 0 0 9 0 1 2 3 4 5 6 7 8 9 1", // 9 patterns
        "22 serialization::archive 10 0 0 0 0 1 0 0 0 1 0 64 1",       // pattern 64
        "22 serialization::archive 10 0 0 0 0 1 0 0 0 1 0 -2 1",       // pattern -2
        "22 serialization::archive 10 0 0 0 0 18446744073709551615 0", // a count near 2^64
    };
    for (const std::string& text : cases)
    {
        Song song = MarkedSong();
        EXPECT_FALSE(ReadSongArchive(text, song)) << text;
        // This has to be checked before the chunk read below, which replaces the song even though
        // it fails.
        EXPECT_EQ(song.GroupAt(0).patterns.size(), 3u) << "untouched by a failed read: " << text;

        const std::vector<std::uint8_t> chunk = Chunk(text);
        std::size_t position = 0;
        EXPECT_EQ(ReadSongChunk(song, chunk.data(), chunk.size(), position), SongChunkResult::kUnreadable) << text;
        EXPECT_EQ(position, chunk.size());
        // Flag 1 instead of 5 proves that a whole default song was put in, not just the patterns
        // removed.
        ExpectEmptyGroups(song, 16, 1);
    }
}

TEST(SongChunk, OlderSongsBuildGroupsOfEight)
{
    Song song = MarkedSong();
    // Eleven numbers with a count of 10: the final 40 lies past the count and must not appear. The
    // first eight fill group 0, and 16 and 17 go on into group 1.
    const std::vector<std::uint8_t> ten = OldSong({0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 40}, 10);
    std::size_t position = 3;
    std::vector<std::uint8_t> bytes = {9, 9, 9};
    bytes.insert(bytes.end(), ten.begin(), ten.end());
    EXPECT_EQ(ReadSongChunk(song, bytes.data(), bytes.size(), position), SongChunkResult::kRead);
    EXPECT_EQ(position, 3u + 65u);
    ASSERT_EQ(song.GetGroupCount(), 16);
    EXPECT_EQ(song.GroupAt(0).patterns, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(song.GroupAt(0).flag, 0);
    EXPECT_EQ(song.GroupAt(1).patterns, (std::vector<std::int32_t>{16, 17}));
    EXPECT_EQ(song.GroupAt(1).flag, 1);
    for (int g = 2; g < 16; ++g)
        EXPECT_TRUE(song.GroupAt(g).patterns.empty());

    song = MarkedSong();
    // With a count of 0 the 5 and 6 are ignored, and the result equals a default song.
    const std::vector<std::uint8_t> none = OldSong({5, 6}, 0);
    position = 0;
    EXPECT_EQ(ReadSongChunk(song, none.data(), none.size(), position), SongChunkResult::kRead);
    EXPECT_EQ(position, 65u);
    ExpectEmptyGroups(song, 16, 1);
}

TEST(SongChunk, OlderSongsWithNumbersOutOfRangeLeaveTheSongCleared)
{
    const struct
    {
        std::vector<int> numbers;
        // The limits are 64 entries and pattern 63, so 65 and 64 are each one too many; 200 and
        // 255 would turn negative if the bytes were read as signed.
        int count;
    } rows[] = {{{1, 2}, 65}, {{1, 200}, 2}, {{1, 64}, 2}, {{1, 2}, 255}};
    for (const auto& row : rows)
    {
        Song song = MarkedSong();
        const std::vector<std::uint8_t> bytes = OldSong(row.numbers, row.count);
        std::size_t position = 0;
        EXPECT_EQ(ReadSongChunk(song, bytes.data(), bytes.size(), position), SongChunkResult::kRefused) << row.count;
        EXPECT_EQ(position, 65u);
        // Unlike an unreadable archive, a refused old song empties the groups but keeps their
        // flags at 5. The valid 1 ahead of the bad number is not kept either.
        ExpectEmptyGroups(song, 16, 5);
    }
}

TEST(SongChunk, ChunksRunningPastTheBytesAreNotRead)
{
    std::vector<std::uint8_t> bytes;
    WriteSongChunk(bytes, Song());
    const std::vector<std::uint8_t> old = OldSong({1}, 1);
    // The sizes cut off the last text byte, the middle of the length field, and the count byte of
    // an old song.
    for (const auto& [data, size] : {std::pair<const std::uint8_t*, std::size_t>{bytes.data(), bytes.size() - 1}, std::pair<const std::uint8_t*, std::size_t>{bytes.data(), 6},
                                     std::pair<const std::uint8_t*, std::size_t>{old.data(), 64}})
    {
        Song song = MarkedSong();
        std::size_t position = 0;
        EXPECT_EQ(GetSongChunkBytes(data, size, 0), 0u);
        EXPECT_EQ(ReadSongChunk(song, data, size, position), SongChunkResult::kTruncated);
        EXPECT_EQ(position, 0u);
        EXPECT_EQ(song.GroupAt(0).patterns.size(), 3u);
    }
}

} // namespace
} // namespace Morvane::Kelto
