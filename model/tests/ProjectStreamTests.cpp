/*
 * Checks how a project turns into its stored byte stream and back. A fixture keeps one project and
 * its default stream for the suite; a test edits the project, writes it to bytes, often cuts,
 * patches or reorders those bytes, and reads them back through a stream that puts a byte count in
 * front. Offsets are worked out by hand from the layout: 9 header bytes, the pattern block, a
 * tagged song chunk with its length, then the module records. Whole restores, partial restores of
 * mixer, bank or pattern, and the comparison with a stored stream run over the same shared
 * project, so each test relies on the reset done before it.
 */
#include "model/ModuleRecordHeader.h"
#include "model/SongArchive.h"
#include "model/ZRKProjectPreset.h"

#include "WrittenBytes.h"

#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace Morvane::Kelto {
namespace ProjectStreamTests {

using Bytes = std::vector<std::uint8_t>;

// The pattern block is 64 patterns of kStoredPatternBytes: 64 x 602116 = 38535424. The two
// constants have to change together.
constexpr std::size_t kBlockBytes = 38535424;
// A pattern is a 4-byte header and 16 tracks of 64 steps at 588 bytes: 4 + 1024 x 588 = 602116. A
// step is 12 bytes followed by 36 lanes of four floats: 12 + 36 x 16 = 588.
constexpr std::size_t kStoredPatternBytes = 602116;

// The slot ids of the master records, in the order WriteToStream writes them.
constexpr int kWrittenSlots[] = {1301, 1299, 1291, 1292, 1293, 1294, 1295, 1296, 1297, 1283,
                                 1284, 1285, 1286, 1287, 1288, 1289, 1290, 1303, 1304};

// Copies with memcpy because the fields after the 9-byte header sit at odd offsets, where a cast
// pointer would be misaligned. The value is taken in the host's byte order, and the caller keeps
// `at` + 4 within the bytes.
std::uint32_t ReadU32(const Bytes& bytes, std::size_t at)
{
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

void WriteWord(Bytes& bytes, std::size_t at, std::uint16_t value)
{
    std::memcpy(bytes.data() + at, &value, 2);
}

// The stream with its byte count in front, as a stored block; read in place, without a
// copy of the 38.5 MB.
class StoredBlock : public juce::InputStream
{
public:
    // Keeps a reference to the bytes, so they must outlive this object. A negative count means the
    // true size; any other value is stored as given, which lets a test claim more bytes than there
    // are.
    StoredBlock(const Bytes& stream, int count) : m_stream(stream)
    {
        const std::int32_t n = count < 0 ? static_cast<std::int32_t>(stream.size()) : count;
        std::memcpy(m_count, &n, 4);
    }
    // Counts the bytes really present plus the 4 count bytes, whatever the stored count claims.
    juce::int64 getTotalLength() override { return 4 + static_cast<juce::int64>(m_stream.size()); }
    bool isExhausted() override { return m_position >= getTotalLength(); }
    juce::int64 getPosition() override { return m_position; }
    bool setPosition(juce::int64 position) override
    {
        m_position = std::clamp<juce::int64>(position, 0, getTotalLength());
        return true;
    }
    int read(void* destination, int bytes) override
    {
        auto* out = static_cast<std::uint8_t*>(destination);
        int done = 0;
        // Serves the count bytes first and then falls through to the stream, so one read may span
        // both. A read of 6 bytes from position 0 takes 4 here and 2 from the copy below.
        for (; done < bytes && m_position < 4; ++done, ++m_position)
            out[done] = m_count[m_position];
        const auto left = static_cast<std::size_t>(getTotalLength() - m_position);
        const std::size_t take = std::min(left, static_cast<std::size_t>(bytes - done));
        // With something left to take, the loop above has ended with the position at 4 or beyond,
        // so the subtraction of 4 can't go negative.
        if (take > 0)
            std::memcpy(out + done, m_stream.data() + (m_position - 4), take);
        m_position += static_cast<juce::int64>(take);
        return done + static_cast<int>(take);
    }

private:
    const Bytes& m_stream;
    std::uint8_t m_count[4];
    juce::int64 m_position = 0;
};

std::unique_ptr<StoredBlock> Stored(const Bytes& stream, int count = -1)
{
    // The block refers to `stream` and doesn't own it; the caller keeps the bytes alive for as
    // long as the block is used.
    return std::make_unique<StoredBlock>(stream, count);
}

Bytes Write(ZRKProjectPreset& project)
{
    Bytes written = Morvane::Testing::WrittenBytes([&](juce::OutputStream& out) { project.WriteToStream(out); });
    // The project writes the number of bytes that follow, not counting the 4 count bytes
    // themselves. They are cut off next, so offsets in the tests start at the magic.
    EXPECT_EQ(ReadU32(written, 0), written.size() - 4);
    written.erase(written.begin(), written.begin() + 4);
    return written;
}

std::size_t RecordsOffset(const Bytes& stream)
{
    // Behind the pattern block come a 4-byte tag and a 4-byte text length, which are the 8 here;
    // the length is read 4 bytes in, past the tag. Edits to the song change it, so the offset must
    // be taken from the very stream at hand.
    return 9 + kBlockBytes + 8 + ReadU32(stream, 9 + kBlockBytes + 4);
}

// (slot, offset) of each record from `start` on.
std::vector<std::pair<int, std::size_t>> Records(const Bytes& stream, std::size_t start)
{
    std::vector<std::pair<int, std::size_t>> records;
    for (std::size_t at = start; at + 6 <= stream.size();)
    {
        // The walk steps by the length each record states about itself, so it expects well-formed
        // records. Three header words, 6 bytes, must be there before a record is looked at.
        const int words = ModuleRecordHeader::GetSizeInWords(stream.data() + at);
        records.emplace_back(GetModuleSlotIndex(ModuleRecordHeader::GetProgramKind(stream.data() + at),
                                                ModuleRecordHeader::GetKind(stream.data() + at),
                                                ModuleRecordHeader::GetIndex(stream.data() + at)),
                             at);
        at += 2 * static_cast<std::size_t>(words);
    }
    return records;
}

std::size_t RecordAt(const Bytes& stream, int slot)
{
    for (auto [s, at] : Records(stream, RecordsOffset(stream)))
        if (s == slot)
            return at;
    // A missing slot marks the test as failed but doesn't end it; the caller goes on with offset
    // 0.
    ADD_FAILURE() << "no record of slot " << slot;
    return 0;
}

// One project and its full stream for the whole binary; each test starts from the default
// project.
class ProjectStreamTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_project = new ZRKProjectPreset();
        // Written straight after construction, before a test can edit the project, so these bytes
        // stand for the default.
        s_stream = new Bytes(Write(*s_project));
    }
    static void TearDownTestSuite()
    {
        delete s_project;
        delete s_stream;
        s_project = nullptr;
        s_stream = nullptr;
    }
    // Reading from a null stream puts patterns, song and records back to their defaults. Without
    // it, edits of one test would leak into the next, since the project is shared.
    void SetUp() override { Project().ReadFromStream(nullptr); }

    static ZRKProjectPreset& Project() { return *s_project; }
    static ZRKPatternRecallInfoReader& Patterns() { return s_project->GetPatternInfoReader(); }
    static const Bytes& DefaultStream() { return *s_stream; }

    // The temporary block lives until the end of the full expression, so it outlasts the read that
    // borrows it.
    static ProjectReadResult Read(const Bytes& stream) { return Project().ReadFromStream(Stored(stream).get()); }
    static bool Matches(const Bytes& stream) { return Project().MatchesStored(Stored(stream).get()); }

    // Some of everything: steps, a header, the song, records.
    static void Edit()
    {
        // The argument order differs between these calls: this one takes bank, pattern, step,
        // track, while SetStepField takes lane, bank, pattern, track, step, value index. The next
        // line thus sets value 2 of lane 20 at bank 2, pattern 5, track 7, step 33.
        Patterns().SetStepTrigAndPosition(0, 0, 0, 0, 100, 128);
        Patterns().SetStepField(20, 2, 5, 7, 33, 2, 0.25f);
        Patterns().SetPatternLength(3, 15, 48);
        Patterns().SetPatternTimeBytes(3, 15, 12, 8);
        Song song;
        // Eleven patterns fill the first group with eight and leave 8, 9 and 63 for the second;
        // the round trip test looks for 63 as that group's third entry.
        song.SetFromPatternList({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 63});
        song.GetGroups().resize(3);
        Patterns().SetSong(song);
        // A leading 0 in the entries ends the list at once, so the calls below change only the
        // named word and no module value.
        const int entries[4] = {};
        const std::uint32_t values[4] = {};
        Project().SetRecordWords(1301, 4, 9000, entries, values);
        Project().SetRecordWords(1292, 30, 123, entries, values);
        Project().SetRecordWords(1304, 11, 0, entries, values);
    }

    static ZRKProjectPreset* s_project;
    static Bytes* s_stream;
};

ZRKProjectPreset* ProjectStreamTest::s_project = nullptr;
Bytes* ProjectStreamTest::s_stream = nullptr;

TEST_F(ProjectStreamTest, NewProjectWritesTheWholeStream)
{
    const Bytes& stream = DefaultStream();
    const std::uint32_t songLength = ReadU32(stream, 9 + kBlockBytes + 4);
    // The 19 written records take 1306 bytes together. The rest is the header, the pattern block,
    // the 8 bytes of tag and length, and the song text.
    EXPECT_EQ(stream.size(), 9 + kBlockBytes + 8 + songLength + 1306);
    EXPECT_EQ(std::memcmp(stream.data(), "PRJ ZRK\0", 8), 0);
    EXPECT_EQ(stream[8], 7);
    EXPECT_EQ(std::memcmp(stream.data() + 9 + kBlockBytes, "GNOS", 4), 0);
    // Each pattern: 5, 16, 4, 4, then empty steps.
    for (std::size_t p : {std::size_t{0}, std::size_t{63}})
    {
        // The first and the last pattern are looked at, so a wrong pattern size would show at the
        // far end. Byte 2 of a step is its position, 128 by default.
        const std::size_t at = 9 + p * kStoredPatternBytes;
        EXPECT_EQ((Bytes(stream.begin() + at, stream.begin() + at + 4)), (Bytes{5, 16, 4, 4}));
        EXPECT_EQ(stream[at + 4 + 2], 128);
    }

    std::vector<int> slots;
    for (auto [slot, at] : Records(stream, RecordsOffset(stream)))
        slots.push_back(slot);
    EXPECT_EQ(slots, std::vector<int>(std::begin(kWrittenSlots), std::end(kWrittenSlots)));

    // The default stream holds the StereoFilter too, after Effect 3.
    const int length = Project().BuildDefaultProject();
    const Bytes built(Project().GetStreamBuffer(), Project().GetStreamBuffer() + length);
    // 28 bytes more than the 1306 that WriteToStream gives: the StereoFilter's record of 14 words.
    EXPECT_EQ(static_cast<std::size_t>(length), RecordsOffset(built) + 1334);
    std::vector<int> builtSlots;
    for (auto [slot, at] : Records(built, RecordsOffset(built)))
        builtSlots.push_back(slot);
    std::vector<int> expected(std::begin(kWrittenSlots), std::end(kWrittenSlots));
    // Index 9 lies just behind 1297, the ninth slot in the written order.
    expected.insert(expected.begin() + 9, 1302);
    EXPECT_EQ(builtSlots, expected);
    EXPECT_EQ(Bytes(built.begin(), built.begin() + RecordsOffset(built)),
              Bytes(stream.begin(), stream.begin() + RecordsOffset(stream)));
}

TEST_F(ProjectStreamTest, DefaultRecordsHoldTheirValues)
{
    // Slot ids as the slot table numbers them.
    const struct
    {
        int slot;
        ModuleKind kind;
        int instance;
    } slots[] = {{1301, ModuleKind::GlobalKernelSettings, 0}, {1299, ModuleKind::GlobalKernelLevels, 0},
                 {1293, ModuleKind::Mixer20, 2},              {1294, ModuleKind::Effect, 0},
                 {1290, ModuleKind::DualStereoFilter, 7},     {1302, ModuleKind::StereoFilter, 0},
                 {1304, ModuleKind::BeatRepeater, 0},         {1303, ModuleKind::ZRKTopSpec, 0}};
    for (const auto& row : slots)
    {
        // Word 0 holds program kind 2 in its low byte and the layout version in its high byte.
        // Word 1 holds the module kind above the instance: Mixer20 is kind 33, so instance 2 gives
        // 33 x 256 + 2 = 8450.
        EXPECT_EQ(GetModuleSlotIndex(2, ToInt(row.kind), row.instance), row.slot);
        EXPECT_EQ(Project().GetRecordWord(row.slot, 0) & 0xFF, 2);
        EXPECT_EQ(Project().GetRecordWord(row.slot, 0) >> 8, GetModuleLayoutVersion(ToInt(row.kind)));
        EXPECT_EQ(Project().GetRecordWord(row.slot, 1), (ToInt(row.kind) << 8) | row.instance);
    }
    // A word that doesn't exist reads as -1. The record of slot 1303 has 25 words, so word 24 is
    // there and word 25 isn't; slots 1298 and 1300 have no record at all.
    const struct
    {
        int slot, word, value;
    } words[] = {{1301, 2, 26},   {1301, 4, 6166},   {1301, 6, 8128},   {1301, 5, 0},      {1299, 6, 14305},
                 {1291, 4, 11379}, {1291, 80, 11379}, {1291, 84, 1},     {1291, 5, 0},      {1292, 4, 0},
                 {1296, 3, 1},     {1296, 8, 65535},  {1296, 10, 259},   {1296, 11, 0x1602}, {1296, 12, 7},
                 {1296, 13, 65535}, {1283, 7, 16256},  {1283, 14, 16256}, {1302, 7, 16256},  {1304, 7, 16256},
                 {1304, 11, 1},    {1303, 6, 1},      {1303, 9, 8},      {1303, 10, 16256}, {1303, 21, 65535},
                 {1303, 24, 0},    {1303, 25, -1},    {1298, 0, -1},     {1300, 3, -1}};
    for (const auto& row : words)
        EXPECT_EQ(Project().GetRecordWord(row.slot, row.word), row.value) << row.slot << " word " << row.word;
    EXPECT_EQ(Project().GetRecord(1298), nullptr);
    EXPECT_EQ(Project().GetModulePointer(1300), nullptr);

    // Entries and values pair up by place: entry 3 gets 30 and entry 87 gets 870. The 0 in third
    // place ends the list, so entry 5 never gets its 50.
    const int entries[4] = {3, 87, 0, 5};
    const std::uint32_t values[4] = {30, 870, 0, 50};
    Project().SetRecordWords(1292, 9, 777, entries, values);
    EXPECT_EQ(Project().GetRecordWord(1292, 9), 777);
    EXPECT_EQ(Project().GetModulePointer(1292)[3], 30u);
    EXPECT_EQ(Project().GetModulePointer(1292)[87], 870u);
    EXPECT_EQ(Project().GetModulePointer(1292)[5], 0u) << "entries stop at the first 0";
    // Entry 8 lies outside this module's values, and the whole call is then refused: word 5 stays
    // 0 too, although it is a valid word.
    const int beyond[4] = {8, 0, 0, 0};
    Project().SetRecordWords(1303, 5, 1, beyond, values);
    EXPECT_EQ(Project().GetRecordWord(1303, 5), 0) << "an entry beyond the run changes nothing";
}

TEST_F(ProjectStreamTest, WriteReadWriteGivesTheSameBytes)
{
    Edit();
    const Bytes first = Write(Project());
    // The project is emptied between writing and reading, so the values checked below can only
    // have come from the stream.
    Project().ReadFromStream(nullptr);
    // Shows that the edits reached the bytes; otherwise the round trip would hold even if they
    // were dropped on writing.
    ASSERT_NE(first, DefaultStream());
    EXPECT_EQ(Read(first), ProjectReadResult::kRead);
    EXPECT_EQ(Write(Project()), first);
    EXPECT_EQ(Patterns().GetStepByte0(0, 0, 0, 0), 100);
    EXPECT_EQ(Patterns().GetLaneValueByType(20, 2, 5, 7, 33, 2), 0.25f);
    EXPECT_EQ(Patterns().GetSong().GetGroupCount(), 3);
    ASSERT_NE(Patterns().GetSongImage(), nullptr);
    EXPECT_EQ(Patterns().GetSongImage()->groupCount, 3);
    EXPECT_EQ(Patterns().GetSongImage()->groups[1].entryCount, 3);
    EXPECT_EQ(Patterns().GetSongImage()->groups[1].codes[2], 63);
    EXPECT_EQ(Project().GetRecordWord(1301, 4), 9000);
    EXPECT_TRUE(Matches(first));
}

TEST_F(ProjectStreamTest, ReorderedRecordsRestoreTheSameModelAndMatch)
{
    Edit();
    const Bytes stream = Write(Project());
    Bytes reordered(stream.begin(), stream.begin() + RecordsOffset(stream));
    auto records = Records(stream, RecordsOffset(stream));
    for (auto it = records.rbegin(); it != records.rend(); ++it)
    {
        // Lengths are in 16-bit words, hence the doubling. Copying whole records from last to
        // first keeps their contents and changes only their order.
        const std::size_t bytes = 2 * static_cast<std::size_t>(ModuleRecordHeader::GetSizeInWords(stream.data() + it->second));
        reordered.insert(reordered.end(), stream.begin() + it->second, stream.begin() + it->second + bytes);
    }
    ASSERT_NE(reordered, stream);
    // Records are compared by slot, not by place in the stream. Writing the restored project
    // further down gives the fixed order again.
    EXPECT_TRUE(Matches(reordered));

    Project().ReadFromStream(nullptr);
    EXPECT_EQ(Read(reordered), ProjectReadResult::kRead);
    EXPECT_EQ(Write(Project()), stream);
}

TEST_F(ProjectStreamTest, MatchesStoredSeesOneChangedByte)
{
    Edit();
    const Bytes stream = Write(Project());
    EXPECT_TRUE(Matches(stream));

    // Finds the step that Edit changed: pattern 2 x 16 + 5 = 37, step 7 x 64 + 33 = 481 within it.
    // That is 9 + 37 x 602116 + 4 + 481 x 588 = 22561133.
    const std::size_t step = 9 + 2 * 16 * kStoredPatternBytes + 5 * kStoredPatternBytes + 4 + (7 * 64 + 33) * 588;
    Bytes changed = stream;
    changed[step] = 1; // a trig
    EXPECT_FALSE(Matches(changed));
    changed = stream;
    // Lane 20, value 2 starts 12 + 320 + 8 = 340 bytes into the step. Flipping the lowest bit of
    // 0.25 is the smallest possible change to the float, so the comparison can't be using a
    // tolerance.
    changed[step + 12 + 16 * 20 + 4 * 2] ^= 1; // a lane value
    EXPECT_FALSE(Matches(changed));
    changed = stream;
    changed[9 + 63 * kStoredPatternBytes + 1] = 47; // a length
    EXPECT_FALSE(Matches(changed));
    changed = stream;
    changed[RecordAt(stream, 1292) + 2 * 30] ^= 1; // a record word
    EXPECT_FALSE(Matches(changed));
    changed = stream;
    changed[8] = 6;
    EXPECT_FALSE(Matches(changed));
    changed = stream;
    changed.push_back(0); // a stray byte after the records
    EXPECT_FALSE(Matches(changed));
    EXPECT_FALSE(Project().MatchesStored(nullptr));

    // A NaN on either side equals anything.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    changed = stream;
    // First the stored side holds the NaN against the project's 0.25, then the project holds it
    // against the stored 0.25.
    std::memcpy(changed.data() + step + 12 + 16 * 20 + 4 * 2, &nan, 4);
    EXPECT_TRUE(Matches(changed));
    Patterns().SetStepField(20, 2, 5, 7, 33, 2, nan);
    EXPECT_TRUE(Matches(stream));

    // The song is passed over: another song of the same length still matches.
    changed = stream;
    const std::size_t text = 9 + kBlockBytes + 8;
    const std::string song(changed.begin() + static_cast<std::ptrdiff_t>(text), changed.end());
    const std::size_t number = song.find(" 63 ");
    ASSERT_NE(number, std::string::npos);
    // The match begins at the space, so 2 further on is the '3', and 63 becomes 62. The text keeps
    // its length, which leaves the records where they were.
    changed[text + number + 2] = '2';
    EXPECT_TRUE(Matches(changed));
}

TEST_F(ProjectStreamTest, WholeRestoreForcesTopSpecWordsAndNeverTakesTheStereoFilter)
{
    // The built default is used here because it holds a record for slot 1302, which WriteToStream
    // leaves out.
    const int length = Project().BuildDefaultProject();
    Bytes stream(Project().GetStreamBuffer(), Project().GetStreamBuffer() + length);
    const std::size_t topSpec = RecordAt(stream, 1303);
    WriteWord(stream, topSpec + 2 * 4, 4444);
    WriteWord(stream, topSpec + 2 * 8, 70);
    WriteWord(stream, topSpec + 2 * 9, 80);
    WriteWord(stream, topSpec + 2 * 24, 2424);
    WriteWord(stream, RecordAt(stream, 1302) + 2 * 7, 99);
    EXPECT_EQ(Read(stream), ProjectReadResult::kRead);
    EXPECT_EQ(Project().GetRecordWord(1303, 4), 4444);
    // Words 8 and 9 come out as 7 and 8 whatever the stream says, while words 4 and 24 around them
    // are taken from it.
    EXPECT_EQ(Project().GetRecordWord(1303, 8), 7);
    EXPECT_EQ(Project().GetRecordWord(1303, 9), 8);
    EXPECT_EQ(Project().GetRecordWord(1303, 24), 2424);
    // The 99 in the stream is passed over and the default stays.
    EXPECT_EQ(Project().GetRecordWord(1302, 7), 16256);
}

TEST_F(ProjectStreamTest, StreamsWithoutTheMagicResetOnlyTheRecords)
{
    Edit();
    // The second stream differs from a good start only in its eighth byte, 1 instead of 0, so the
    // terminating zero counts as part of the magic.
    for (const Bytes& stream : {Bytes{}, Bytes{'P', 'R', 'J', ' ', 'Z', 'R', 'K', 1, 7}, Bytes{'x'}})
    {
        const int entries[4] = {};
        const std::uint32_t values[4] = {};
        Project().SetRecordWords(1301, 4, 9000, entries, values);
        Project().SetRecordWords(1291, 4, 1, entries, values);
        EXPECT_EQ(Read(stream), ProjectReadResult::kWrongMagic);
        // A whole restore resets the records before it gives up on the magic, yet leaves patterns
        // and song as they were.
        EXPECT_EQ(Project().GetRecordWord(1301, 4), 6166);
        EXPECT_EQ(Patterns().GetStepByte0(0, 0, 0, 0), 100);
        EXPECT_EQ(Patterns().GetSong().GetGroupCount(), 3);

        // The partial restores change nothing.
        Project().SetRecordWords(1291, 4, 1, entries, values);
        // Slot 1291 was set to 1 again just before, because the whole restore above had reset it.
        // That value must now survive three refused partial restores.
        EXPECT_EQ(Project().ReadMixerFromStream(Stored(stream).get()), ProjectReadResult::kWrongMagic);
        EXPECT_EQ(Project().ReadBankFromStream(Stored(stream).get(), 0, 0), ProjectReadResult::kWrongMagic);
        EXPECT_EQ(Project().ReadPatternsFromStream(Stored(stream).get()), ProjectReadResult::kWrongMagic);
        EXPECT_EQ(Project().GetRecordWord(1291, 4), 1);
        EXPECT_EQ(Patterns().GetStepByte0(0, 0, 0, 0), 100);
    }
}

TEST_F(ProjectStreamTest, ShortStreamsAreRefusedBeforeThePatternsChange)
{
    Edit();
    const Bytes full = Write(Project());
    Project().ReadFromStream(nullptr);
    // A marker the stream doesn't hold. If a refused read had already touched the patterns, this
    // 55 would be gone or the stream's trig of 100 would show at the first step.
    Patterns().SetStepByte0(1, 1, 1, 1, 55);
    const struct
    {
        std::size_t keep;
        int count;
    } rows[] = {{7, -1}, {8, -1}, {9, -1}, {9 + kBlockBytes / 2, -1}, {9 + kBlockBytes + 8, -1}, {RecordsOffset(full) - 1, -1},
                // A count beyond the bytes there: only what is there is read.
                {9 + kBlockBytes / 2, 2000000000}};
    for (const auto& row : rows)
    {
        const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(row.keep));
        // Fewer than 8 bytes can't hold the magic, so that is reported first. From 8 bytes on the
        // magic is good and the stream counts as cut short, even when just the last byte of the
        // song is missing.
        const auto expected = row.keep < 8 ? ProjectReadResult::kWrongMagic : ProjectReadResult::kTruncated;
        EXPECT_EQ(Project().ReadFromStream(Stored(cut, row.count).get()), expected) << row.keep;
        EXPECT_EQ(Project().ReadPatternFromStream(Stored(cut, row.count).get(), 0, 1, 0, 1), expected) << row.keep;
        EXPECT_EQ(Project().ReadMixerFromStream(Stored(cut, row.count).get()), expected) << row.keep;
        // The kept length follows the bytes that arrived, not the count in front, which claims
        // 2000000000 in the last row.
        EXPECT_LE(Project().GetStreamLength(), row.keep);
        EXPECT_EQ(Patterns().GetStepByte0(1, 1, 1, 1), 55);
        EXPECT_EQ(Patterns().GetStepByte0(0, 0, 0, 0), 0);
        EXPECT_EQ(Project().GetVersion(), 7);
    }
}

TEST_F(ProjectStreamTest, RecordWalkStopsAtBadLengthsAndPassesOverStrangers)
{
    const Bytes base = DefaultStream();
    const std::size_t records = RecordsOffset(base);
    // Builds a stream from the default header, patterns and song, followed by the given records,
    // each word low byte first. The lists can therefore break the record rules while everything
    // before them stays valid.
    auto withRecords = [&](const std::vector<std::vector<std::uint16_t>>& list) {
        Bytes stream(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(records));
        for (const auto& words : list)
            for (std::uint16_t w : words)
                stream.insert(stream.end(), {static_cast<std::uint8_t>(w & 0xFF), static_cast<std::uint8_t>(w >> 8)});
        return stream;
    };
    const std::uint16_t levels = 2 | 1 << 8;             // program kind 2, version 1
    const std::uint16_t levelsKind = 55 << 8;            // GlobalKernelLevels, instance 0
    std::vector<std::uint16_t> longLevels = {levels, levelsKind, 40, 0, 1, 2, 3};
    // The record really has the 40 words it claims, so the walk accepts it. The slot holds 7
    // words: 1, 2 and 3 land in words 4 to 6 and the 77s must be dropped.
    longLevels.resize(40, 77);
    const std::vector<std::uint16_t> stranger = {2 | 1 << 8, 22 << 8 | 9, 4, 5};    // no slot
    const std::vector<std::uint16_t> program = {1 | 1 << 8, 55 << 8, 5, 0, 9};       // program kind 1
    const std::vector<std::uint16_t> shortOne = {levels, levelsKind, 2};             // length below 3
    const std::vector<std::uint16_t> pastEnd = {levels, levelsKind, 500, 0, 1};      // runs past n
    const std::vector<std::uint16_t> good = {levels, levelsKind, 7, 0, 11, 12, 13};

    EXPECT_EQ(Read(withRecords({stranger, program, longLevels})), ProjectReadResult::kRead);
    EXPECT_EQ(Project().GetRecordWord(1299, 4), 1);
    EXPECT_EQ(Project().GetRecordWord(1299, 6), 3);
    EXPECT_EQ(Project().GetRecordWord(1299, 2), 7) << "the slot keeps its length";
    EXPECT_EQ(Project().GetRecordWord(1291, 4), 11379) << "nothing past the slot was written";

    // The walk ends at the length of 2 and never reaches the good record behind it, so the default
    // 14305 is back. The last read, with the good record alone, gives 11 and shows that the record
    // itself is fine.
    EXPECT_EQ(Read(withRecords({shortOne, good})), ProjectReadResult::kRead);
    EXPECT_EQ(Project().GetRecordWord(1299, 4), 14305);
    EXPECT_EQ(Read(withRecords({pastEnd})), ProjectReadResult::kRead);
    EXPECT_EQ(Project().GetRecordWord(1299, 4), 14305);
    EXPECT_EQ(Read(withRecords({good})), ProjectReadResult::kRead);
    EXPECT_EQ(Project().GetRecordWord(1299, 4), 11);

    // A Mixer20 of layout version 2 is converted (three words per channel then).
    std::vector<std::uint16_t> oldMixer = {2 | 2 << 8, 33 << 8 | 1, 65, 0, 1234, 1, 2};
    // With 20 channels, three words each end at 4 + 20 x 3 = 64, so the word behind the channels
    // is 64. In layout version 3 a channel takes four words and that word moves to 4 + 20 x 4 =
    // 84.
    oldMixer.resize(65, 0);
    oldMixer[64] = 1;
    EXPECT_EQ(Read(withRecords({oldMixer})), ProjectReadResult::kRead);
    EXPECT_EQ(Project().GetRecordWord(1292, 0) >> 8, 3);
    EXPECT_EQ(Project().GetRecordWord(1292, 4), 1234);
    EXPECT_EQ(Project().GetRecordWord(1292, 84), 1);
}

TEST_F(ProjectStreamTest, MixerRestoreTakesOnlyTheMixerRecords)
{
    Edit();
    const Bytes edited = Write(Project());
    Project().ReadFromStream(nullptr);
    const int entries[4] = {};
    const std::uint32_t values[4] = {};
    // Changes records on both sides of the line: 1291, 1294, 1288 and 1299 belong to the mixer
    // restore, 1301 and 1304 don't and must keep these values.
    Project().SetRecordWords(1301, 4, 5000, entries, values); // tempo
    Project().SetRecordWords(1291, 4, 1, entries, values);
    Project().SetRecordWords(1294, 3, 0, entries, values);
    Project().SetRecordWords(1288, 7, 2, entries, values);
    Project().SetRecordWords(1299, 4, 3, entries, values);
    Project().SetRecordWords(1304, 7, 4, entries, values);
    Patterns().SetStepByte0(3, 3, 3, 3, 33);

    // A null stream restores the defaults, but only for the mixer's records.
    EXPECT_EQ(Project().ReadMixerFromStream(nullptr), ProjectReadResult::kRead);
    EXPECT_EQ(Project().GetRecordWord(1291, 4), 11379);
    EXPECT_EQ(Project().GetRecordWord(1294, 3), 1);
    EXPECT_EQ(Project().GetRecordWord(1288, 7), 16256);
    EXPECT_EQ(Project().GetRecordWord(1299, 4), 14305);
    EXPECT_EQ(Project().GetRecordWord(1301, 4), 5000);
    EXPECT_EQ(Project().GetRecordWord(1304, 7), 4);
    EXPECT_EQ(Patterns().GetStepByte0(3, 3, 3, 3), 33);

    EXPECT_EQ(Project().ReadMixerFromStream(Stored(edited).get()), ProjectReadResult::kRead);
    EXPECT_EQ(Project().GetRecordWord(1292, 30), 123);
    EXPECT_EQ(Project().GetRecordWord(1301, 4), 5000) << "settings are no mixer record";
    EXPECT_EQ(Project().GetRecordWord(1304, 7), 4);
    // The stream holds a trig here and a song of 3 groups; neither is taken, so the step stays
    // empty and the default 16 groups remain.
    EXPECT_EQ(Patterns().GetStepByte0(0, 0, 0, 0), 0);
    EXPECT_EQ(Patterns().GetSong().GetGroupCount(), 16);
}

TEST_F(ProjectStreamTest, BankAndPatternRestoresReadTheStoredPlace)
{
    // Bank 2 of the stream: a trig on pattern p's track p, step p.
    for (int p = 0; p < 16; ++p)
        Patterns().SetStepTrigAndPosition(2, p, p, p, 10 + p, 128);
    Patterns().SetPatternLength(2, 4, 33);
    Bytes stream = Write(Project());
    // Makes sure the edits lie where the restores will look: bank 2, pattern 4 is the stored
    // pattern 36, and its length is the second header byte.
    ASSERT_EQ(stream[9 + 2 * 16 * kStoredPatternBytes + 4 * kStoredPatternBytes + 1], 33);
    Project().ReadFromStream(nullptr);
    for (int p = 0; p < 16; ++p)
        Patterns().ClearModifiedFlag(0, p);

    // The arguments are the bank in the stream and then the bank in the project: stored bank 2
    // goes to bank 0, while the project's own bank 2 stays empty.
    EXPECT_EQ(Project().ReadBankFromStream(Stored(stream).get(), 2, 0), ProjectReadResult::kRead);
    for (int p = 0; p < 16; ++p)
    {
        EXPECT_EQ(Patterns().GetStepByte0(0, p, p, p), 10 + p);
        EXPECT_EQ(Patterns().GetModifiedFlag(0, p), 1);
    }
    EXPECT_EQ(Patterns().GetPatternLength(0, 4), 33);
    EXPECT_EQ(Patterns().GetStepByte0(2, 3, 3, 3), 0);

    // Both banks come first, then both patterns: stored bank 2, pattern 7 goes to bank 3, pattern
    // 12. The trig there was written as 10 + 7 = 17.
    EXPECT_EQ(Project().ReadPatternFromStream(Stored(stream).get(), 2, 3, 7, 12), ProjectReadResult::kRead);
    EXPECT_EQ(Patterns().GetStepByte0(3, 12, 7, 7), 17);
    // Without a stream the target gets the default pattern, so the length of 33 restored above
    // goes back to 16.
    EXPECT_EQ(Project().ReadPatternFromStream(nullptr, 0, 0, 0, 4), ProjectReadResult::kRead);
    EXPECT_EQ(Patterns().GetPatternLength(0, 4), 16);
    EXPECT_EQ(Project().ReadBankFromStream(nullptr, 3, 0), ProjectReadResult::kRead);
    EXPECT_TRUE(Patterns().IsPatternEmpty(0, 1));

    // Banks and patterns outside the store change nothing.
    EXPECT_EQ(Project().ReadBankFromStream(Stored(stream).get(), 4, 0), ProjectReadResult::kRead);
    // Pattern 16 is one past the last. The result is kRead all the same, so it can't tell a caller
    // whether something was copied.
    EXPECT_EQ(Project().ReadPatternFromStream(Stored(stream).get(), 2, 0, 16, 0), ProjectReadResult::kRead);
    EXPECT_TRUE(Patterns().IsPatternEmpty(0, 0));
}

// A stream of an older version, made here the way those versions stored it.
Bytes OlderStream(int version, const Bytes& song)
{
    // Before version 5 a pattern header has only resolution and length, without the two time
    // bytes.
    const std::size_t header = version >= 5 ? 4 : 2;
    // An older step has 8 bytes ahead of its lanes of four floats: 8 + 12 x 16 = 200 gives 12
    // lanes from version 4 on, 8 + 9 x 16 = 152 gives 9 before that.
    const std::size_t step = version >= 4 ? 200 : 152;
    const std::size_t patternBytes = header + 1024 * step;
    Bytes stream(9 + 64 * patternBytes, 0);
    // The eighth byte copied is the literal's terminating zero, which belongs to the magic.
    std::memcpy(stream.data(), "PRJ ZRK", 8);
    stream[8] = static_cast<std::uint8_t>(version);
    for (std::size_t p = 0; p < 64; ++p)
    {
        std::uint8_t* pattern = stream.data() + 9 + p * patternBytes;
        pattern[0] = 5;
        pattern[1] = static_cast<std::uint8_t>(p == 1 ? 12 : 16);
        if (header == 4)
        {
            pattern[2] = 3;
            pattern[3] = 8;
        }
        for (std::size_t s = 0; s < 1024; ++s)
        {
            std::uint8_t* bytes = pattern + header + s * step;
            bytes[0] = static_cast<std::uint8_t>(s % 2 == 0 ? 0 : 90);
            bytes[2] = 128;
            const std::uint32_t mask = 1u << 3;
            std::memcpy(bytes + 4, &mask, 4);
            for (std::size_t v = 8; v < step; v += 4)
            {
                // Float 12 is lane 12 / 4 = 3, value 0, the lane whose bit is set in the mask
                // above. The other floats hold -2, the value of an empty lane.
                const float value = (v - 8) / 4 == 12 ? 0.75f : -2.0f; // lane 3, value 0
                std::memcpy(bytes + v, &value, 4);
            }
        }
    }
    stream.insert(stream.end(), song.begin(), song.end());
    return stream;
}

TEST_F(ProjectStreamTest, OlderVersionsAreRead)
{
    // The old song is 65 bytes for a single list: pattern numbers from the front and their count
    // in the last byte, here 3 and 20 with a count of 2.
    Bytes oldSong(65, 0);
    oldSong[0] = 3;
    oldSong[1] = 20;
    oldSong[64] = 2;
    Bytes gnos;
    WriteSongChunk(gnos, Song());
    for (int version : {1, 3, 4, 5, 6})
    {
        const Bytes stream = OlderStream(version, version <= 3 ? oldSong : gnos);
        // Leaves a value in lane 30, which none of these versions store. The read has to clear it,
        // and the lane loop below checks that.
        Patterns().SetStepField(30, 0, 0, 0, 1, 0, 0.5f);
        ASSERT_EQ(Read(stream), ProjectReadResult::kRead) << version;
        EXPECT_EQ(Project().GetVersion(), version);
        // Track 15, step 63 is step 1023 of the pattern, an odd one, so its trig is 90. Being the
        // very last step, it would be off if the step size of a version were wrong.
        EXPECT_EQ(Patterns().GetStepByte0(3, 15, 63, 15), 90) << version;
        EXPECT_EQ(Patterns().GetPanValue(1, 2, 4, 5, 0), 0.75f) << version;
        EXPECT_EQ(Patterns().GetStepLaneMask(1, 2, 4, 5), 1u << 3) << version;
        for (int lane = version >= 4 ? 12 : 9; lane < 36; ++lane)
            EXPECT_FALSE(Patterns().TrackLaneHasData(0, 0, 0, lane) || Patterns().GetLaneValueByType(lane, 0, 0, 0, 1, 0) != -2.0f)
                << version << " lane " << lane;
        int numerator = 0;
        int denominator = 0;
        Patterns().GetPatternTimeBytes(0, 1, numerator, denominator);
        // Pattern 1 has length 12. Versions with time bytes give the stored 3 and 8; for those
        // without, the pattern reports its length over 1.
        EXPECT_EQ(numerator, version >= 5 ? 3 : 12) << version;
        EXPECT_EQ(denominator, version >= 5 ? 8 : 1) << version;
        if (version <= 3)
        {
            EXPECT_EQ(Patterns().GetSong().GroupAt(0).patterns, (std::vector<std::int32_t>{3, 20}));
        }
        EXPECT_FALSE(Matches(stream)) << "only version 7 compares";
    }
}

TEST_F(ProjectStreamTest, UnreadableSongStillRestoresTheRest)
{
    Edit();
    Bytes stream = Write(Project());
    const std::size_t text = 9 + kBlockBytes + 8;
    // Spoils the start of the song text but not its length, so the records behind it are still
    // found.
    std::memcpy(stream.data() + text, "XX", 2);
    Project().ReadFromStream(nullptr);
    EXPECT_EQ(Read(stream), ProjectReadResult::kSongUnreadable);
    // The song falls back to the default 16 groups, in the editable song as well as in the
    // published image, while patterns and records come from the stream.
    EXPECT_EQ(Patterns().GetSong().GetGroupCount(), 16);
    EXPECT_EQ(Patterns().GetSongImage()->groupCount, 16);
    EXPECT_EQ(Patterns().GetStepByte0(0, 0, 0, 0), 100);
    EXPECT_EQ(Project().GetRecordWord(1301, 4), 9000);
}

} // namespace ProjectStreamTests
} // namespace Morvane::Kelto
