// Stored record headers in both forms, the layout version table against the default
// records, and every conversion of an older layout, including the bounds a conversion keeps
// on both sides.

#include "model/ModuleRecordHeader.h"
#include "model/ProgramRecordArea.h"

#include "engine/modules/ModuleKind.h"
#include "engine/plumbing/EngineRecords.h"
#include "engine/product/DefaultModuleRecords.h"

#include "StoredRecords.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace Morvane::Kelto {
namespace ModuleRecordHeaderTests {

using TestRecords::Short;
using TestRecords::Words;

// Turns the words into the byte stream that the conversion reads.
std::vector<std::uint8_t> Bytes(const Words& words)
{
    std::vector<std::uint8_t> bytes;
    TestRecords::Put(bytes, words);
    return bytes;
}

TEST(ModuleRecordHeader, ShortAndLongFormsRead)
{
    struct Case
    {
        std::array<std::uint16_t, 4> words;
        int programKind, version, form, headerSize, index, kind, sizeInWords, slotId;
        bool used;
    };
    // Short form: word 0 holds the version in its high byte and the program kind in its low byte,
    // word 1 the kind and index, word 2 the size in words. In 0x3107 the kind is 0x31 and the
    // index 7. Long form sets the top bit of word 0, puts the index in word 2 and the size in
    // bytes in word 3, so 124 gives 62 words and 125 rounds down to 62.
    const Case cases[] = {
        {{0x0501, 0x0300, 23, 0xFFFF}, 1, 5, 1, 6, 0, 3, 23, -1, false},
        {{0x0501, 0x0300, 23, 0}, 1, 5, 1, 6, 0, 3, 23, 0, true},
        {{0x0402, 0x3107, 85, 12}, 2, 4, 1, 6, 7, 0x31, 85, 12, true},
        {{0x8101, 0x8065, 7, 124}, 1, 1, 2, 8, 7, 101, 62, 0, true},
        {{0x8101, 0x0065, 7, 125}, 1, 1, 2, 8, 7, 101, 62, 0, false},
        {{0x8101, 0x0064, 1023, 52}, 1, 1, 2, 8, 1023, 100, 26, 0, false},
    };
    for (const Case& c : cases)
    {
        const void* h = c.words.data();
        EXPECT_EQ(ModuleRecordHeader::GetProgramKind(h), c.programKind) << c.words[0];
        EXPECT_EQ(ModuleRecordHeader::GetVersion(h), c.version);
        EXPECT_EQ(ModuleRecordHeader::GetForm(h), c.form);
        EXPECT_EQ(ModuleRecordHeader::GetHeaderSize(h), c.headerSize);
        EXPECT_EQ(ModuleRecordHeader::GetIndex(h), c.index);
        EXPECT_EQ(ModuleRecordHeader::GetKind(h), c.kind);
        EXPECT_EQ(ModuleRecordHeader::GetSizeInWords(h), c.sizeInWords);
        // In the short form the slot id is the word right after the six header bytes, and 0xFFFF
        // reads as -1, meaning not used. The long form reports 0 and takes its used flag from the
        // top bit of word 1.
        EXPECT_EQ(ModuleRecordHeader::GetSlotId(h), c.slotId);
        EXPECT_EQ(ModuleRecordHeader::IsUsed(h), c.used);
    }
}

// The readers compare stored versions with this table; the default records are written at
// their kind's current version. The standalone MDADubDelay record only ever lives embedded
// in an Effect record (whose own version carries its upgrade), so its default stays 1.
TEST(ModuleRecordHeader, LayoutVersionsAgreeWithTheDefaultRecords)
{
    for (int kind = 0; kind < kModuleKindCount; ++kind)
    {
        if (GetDefaultModuleRecordBytes(kind) == 0)
            continue;
        // The fill call is given no size, so this buffer has to be at least as large as the
        // largest default record.
        std::array<std::uint8_t, 800> record{};
        FillDefaultModuleRecord(record.data(), kind, 0, 1);
        const int expected = kind == ToInt(ModuleKind::MDADubDelay) ? 2 : ModuleRecordHeader::GetVersion(record.data());
        EXPECT_EQ(GetModuleLayoutVersion(kind), expected) << kind;
    }
    // 255 is the answer for a kind without a layout version, and for numbers outside the table on
    // either side.
    for (int kind : {0, 11, 43, 71, 93, -1, 108, 300})
        EXPECT_EQ(GetModuleLayoutVersion(kind), 255) << kind;
    for (int kind : {50, 69})
        EXPECT_EQ(GetModuleLayoutVersion(kind), 1) << kind;
}

// A destination filled with a marker shows which words a conversion writes.
class Upgrade : public ::testing::Test
{
protected:
    // None of the values expected below equals this marker (23130), so a word that still holds it
    // was not written.
    static constexpr std::int16_t kMark = 0x5A5A;

    void SetUp() override { m_destination.fill(kMark); }

    // Converts a stored record into m_destination, with the table's current version as the target.
    // The capacity is in bytes and defaults to the whole array; a smaller one stands for a tighter
    // slot.
    bool Run(int kind, int programKind, int instance, int storedVersion, const Words& source,
             int capacity = 2 * static_cast<int>(std::tuple_size_v<decltype(m_destination)>))
    {
        // The bytes need a name here because the conversion reads them through a raw pointer and
        // has to find them alive.
        const auto bytes = Bytes(source);
        return UpgradeModuleRecord(kind, programKind, instance, storedVersion, GetModuleLayoutVersion(kind),
                                   bytes.data(), static_cast<int>(bytes.size()),
                                   reinterpret_cast<std::uint8_t*>(m_destination.data()), capacity);
    }

    std::int16_t D(int word) const { return m_destination[static_cast<std::size_t>(word)]; }

    bool Untouched() const
    {
        return std::all_of(m_destination.begin(), m_destination.end(), [](std::int16_t w) { return w == kMark; });
    }

    // A payload of n words counting up from first.
    static Words Counting(int n, int first = 100)
    {
        // The short header takes words 0 to 2, so payload element n becomes record word n + 3.
        // With the default start, source word w holds 97 + w; word 12, for example, holds 109.
        Words words;
        for (int i = 0; i < n; ++i)
            words.push_back(static_cast<std::int16_t>(first + i));
        return words;
    }

    // 400 words leave room behind the longest record converted here, 364 words, so a write past
    // its end shows up as a lost marker.
    std::array<std::int16_t, 400> m_destination;
};

TEST_F(Upgrade, KeyboardZoneGroupsOfFiveWordsBecomeGroupsOfEight)
{
    // The 25 payload words are five head words (3 to 7) and four groups of five. Each group grows
    // to eight words, so the record ends at 8 + 4 * 8 = 40.
    ASSERT_TRUE(Run(2, 0, 0, 4, Short(0, 4, 2, 0, Counting(25))));
    EXPECT_EQ(static_cast<std::uint16_t>(D(0)), 0x0500);
    EXPECT_EQ(D(1), 0x0200);
    EXPECT_EQ(D(2), 40);
    for (int w = 3; w <= 7; ++w)
        EXPECT_EQ(D(w), 100 + w - 3);
    for (int k = 0; k < 4; ++k)
    {
        for (int j = 0; j < 5; ++j)
            EXPECT_EQ(D(8 + 8 * k + j), 105 + 5 * k + j) << k << "," << j;
        // The three added words of each group do not come from the source; they are filled with 1,
        // 60 and 0.
        EXPECT_EQ(D(13 + 8 * k), 1);
        EXPECT_EQ(D(14 + 8 * k), 60);
        EXPECT_EQ(D(15 + 8 * k), 0);
    }
    EXPECT_EQ(D(40), kMark);
}

TEST_F(Upgrade, KeyboardOfANewerVersionKeepsItsHeadAndReportsNoConversion)
{
    // A false result does not mean an untouched destination here: the header and the five head
    // words are still written, and the zone groups from word 8 on keep what the slot held.
    EXPECT_FALSE(Run(2, 0, 0, 6, Short(0, 6, 2, 0, Counting(37))));
    EXPECT_EQ(D(2), 40);
    EXPECT_EQ(D(7), 104);
    EXPECT_EQ(D(8), kMark);
}

TEST_F(Upgrade, Mixer20VersionTwoSpreadsThreeWordsPerChannelOverFour)
{
    // Source words 4 to 63 hold 20 channels of three words and word 64 one trailing word. Channel
    // 19 moves from words 61-63 to 80-82, word 83 is zeroed, and the trailing word lands at 84.
    // Word 3 is cleared, not copied.
    ASSERT_TRUE(Run(33, 2, 1, 2, Short(2, 2, 33, 1, Counting(62, 1000))));
    EXPECT_EQ(static_cast<std::uint16_t>(D(0)), 0x0302);
    EXPECT_EQ(D(1), 0x2101);
    EXPECT_EQ(D(2), 85);
    EXPECT_EQ(D(3), 0);
    for (int k = 0; k < 20; ++k)
    {
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(D(4 + 4 * k + j), 1001 + 3 * k + j) << k;
        EXPECT_EQ(D(7 + 4 * k), 0) << k;
    }
    EXPECT_EQ(D(84), 1061) << "source word 64";
}

TEST_F(Upgrade, Mixer20VersionOneGainsTheMeteringSwitchOfTheFirstMixer)
{
    for (int instance : {0, 2})
    {
        m_destination.fill(kMark);
        // The 81 payload words fill words 3 to 83 and move over unchanged; only word 84 is new,
        // and it is 1 for instance 0 and 0 for instance 2.
        ASSERT_TRUE(Run(33, 2, instance, 1, Short(2, 1, 33, instance, Counting(81))));
        EXPECT_EQ(D(2), 85);
        EXPECT_EQ(D(83), 180);
        EXPECT_EQ(D(84), instance == 0 ? 1 : 0);
    }
    m_destination.fill(kMark);
    // Unlike the keyboard, a newer mixer reports true although nothing was written.
    EXPECT_TRUE(Run(33, 2, 0, 4, Short(2, 4, 33, 0, Counting(82))));
    EXPECT_TRUE(Untouched()) << "a newer mixer is left as it is";
}

TEST_F(Upgrade, EffectVersionOneStretchesTheDubDelayTime)
{
    struct Case
    {
        int type;
        std::int16_t stored;
        std::int16_t expected;
    };
    // For type 95 the values fit a linear stretch of 195..16256 onto 0..16256: (8128 - 195) *
    // 16256 / 16061 is 8029.3, stored as 8029. Type 28 keeps its word.
    const Case cases[] = {{95, 16256, 16256}, {95, 195, 0}, {95, 8128, 8029}, {28, 195, 195}};
    for (const Case& c : cases)
    {
        m_destination.fill(kMark);
        Words payload = Counting(37);
        // Word 11 carries the effect type in its high byte, and the conversion looks there to
        // decide whether word 14 is rescaled. The - 3 turns a record word into a payload index.
        payload[11 - 3] = static_cast<std::int16_t>(c.type << 8 | 1);
        payload[14 - 3] = c.stored;
        ASSERT_TRUE(Run(49, 1, 1, 1, Short(1, 1, 49, 1, payload)));
        EXPECT_EQ(D(14), c.expected) << c.type << " " << c.stored;
        EXPECT_EQ(static_cast<std::uint16_t>(D(0)), 0x0201);
        EXPECT_EQ(D(39), 136);
    }
}

TEST_F(Upgrade, EffectNeverTakesMoreThanItsFortyWords)
{
    // The source is 100 words long. Its word 11 is 108, whose high byte is 0, so the dub delay
    // rescaling does not come into play.
    ASSERT_TRUE(Run(49, 1, 0, 1, Short(1, 1, 49, 0, Counting(97))));
    EXPECT_EQ(D(2), 40) << "the header says no more than the record holds";
    EXPECT_EQ(D(39), 136);
    EXPECT_EQ(D(40), kMark) << "nothing copied past the record";

    m_destination.fill(kMark);
    ASSERT_TRUE(Run(49, 1, 0, 1, Short(1, 1, 49, 0, Counting(17))));
    EXPECT_EQ(D(2), 20) << "a shorter record keeps its length";
    EXPECT_EQ(D(19), 116);
    EXPECT_EQ(D(20), kMark);
}

TEST_F(Upgrade, OscillatorOnlyFromVersionTwo)
{
    EXPECT_FALSE(Run(3, 0, 0, 1, Short(0, 1, 3, 0, Counting(18))));
    EXPECT_TRUE(Untouched()) << "a version-1 oscillator keeps the slot's default";

    // The 17 payload words reach word 19. Words 13 to 15 hold 110 to 112 in the source but come
    // out as 11, and words 20 to 22 are new.
    ASSERT_TRUE(Run(3, 0, 4, 2, Short(0, 2, 3, 4, Counting(17))));
    EXPECT_EQ(D(2), 23);
    EXPECT_EQ(D(12), 109);
    for (int w : {13, 14, 15})
        EXPECT_EQ(D(w), 11);
    EXPECT_EQ(D(19), 116);
    EXPECT_EQ(D(20), 0);
    EXPECT_EQ(D(21), 8128);
    EXPECT_EQ(D(22), 8128);
}

TEST_F(Upgrade, EnvelopeStepsByVersion)
{
    struct Case
    {
        int version;
        std::int16_t w16, w17, w18, w19;
    };
    // Source words count up from 100 at word 3: word 12 = 109, word 16 = 113, 17 = 114, 18 = 115.
    const Case cases[] = {{3, 113, 114, 115, 113}, {2, 113, 114, 0, 113}, {1, 109, 0, 0, 109}};
    for (const Case& c : cases)
    {
        m_destination.fill(kMark);
        ASSERT_TRUE(Run(6, 0, 2, c.version, Short(0, c.version, 6, 2, Counting(17))));
        EXPECT_EQ(D(2), 20);
        EXPECT_EQ(D(16), c.w16) << c.version;
        EXPECT_EQ(D(17), c.w17) << c.version;
        EXPECT_EQ(D(18), c.w18) << c.version;
        EXPECT_EQ(D(19), c.w19) << c.version;
    }
}

TEST_F(Upgrade, TenWordRecordsGainTheirLastSetting)
{
    struct Case
    {
        int kind, version;
        bool converted;
        std::int16_t w8, w9;
    };
    // Source words 8 and 9 hold 105 and 106. Word 9 is set to 8128 in each conversion, while word
    // 8 is replaced only for kind 7 at version 2.
    const Case cases[] = {
        {7, 2, true, 16256, 8128},  {7, 3, true, 105, 8128},  {7, 5, false, 0, 0},
        {59, 2, true, 105, 8128},   {59, 1, true, 105, 8128}, {73, 1, true, 105, 8128},
        {73, 3, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        m_destination.fill(kMark);
        const bool converted = Run(c.kind, 0, 1, c.version, Short(0, c.version, c.kind, 1, Counting(7)));
        if (!c.converted)
        {
            EXPECT_FALSE(converted) << c.kind << " v" << c.version;
            EXPECT_TRUE(Untouched());
            continue;
        }
        EXPECT_TRUE(converted);
        EXPECT_EQ(D(2), 10);
        EXPECT_EQ(D(8), c.w8) << c.kind << " v" << c.version;
        EXPECT_EQ(D(9), c.w9) << c.kind << " v" << c.version;
        EXPECT_EQ(D(10), kMark);
    }
    // Kind 59 reports true for this version, where kinds 7 and 73 report false for the later
    // versions above.
    EXPECT_TRUE(Run(59, 0, 0, 4, Short(0, 4, 59, 0, Counting(7))));
}

TEST_F(Upgrade, GlobalKernelSettingsTempoIsRescaledInSinglePrecision)
{
    Words payload = Counting(23);
    payload[1] = 120; // word 4: 120 bpm
    ASSERT_TRUE(Run(64, 2, 0, 2, Short(2, 2, 64, 0, payload)));
    EXPECT_EQ(static_cast<std::uint16_t>(D(0)), 0x0402);
    EXPECT_EQ(D(2), 26);
    // The tempo range does not start at 0: a plain 120 / 300 share of 16256 would give 6502.
    EXPECT_EQ(D(4), 6166);
    EXPECT_EQ(D(9), 106);
    // The source has nonzero words from 10 to 25 (107 and up), so these zeros are written, not
    // copied.
    for (int w = 10; w <= 25; ++w)
        EXPECT_EQ(D(w), 0) << w;

    payload[1] = static_cast<std::int16_t>(300);
    ASSERT_TRUE(Run(64, 2, 0, 2, Short(2, 2, 64, 0, payload)));
    EXPECT_EQ(D(4), 16256);

    ASSERT_TRUE(Run(64, 2, 0, 3, Short(2, 3, 64, 0, payload)));
    EXPECT_EQ(D(4), 300) << "version 3 keeps the tempo word";

    m_destination.fill(kMark);
    EXPECT_FALSE(Run(64, 2, 0, 1, Short(2, 1, 64, 0, payload)));
    EXPECT_TRUE(Untouched());
}

TEST_F(Upgrade, SampleOscillatorAndTopSpec)
{
    // Eight payload words end at word 10, so words 11 to 14 are the ones this conversion has to
    // supply.
    ASSERT_TRUE(Run(75, 0, 0, 1, Short(0, 1, 75, 0, Counting(8))));
    EXPECT_EQ(D(2), 15);
    EXPECT_EQ(D(10), 107);
    EXPECT_EQ(D(11), 3);
    EXPECT_EQ(D(12), 3);
    EXPECT_EQ(D(13), 0);
    EXPECT_EQ(D(14), 0);

    m_destination.fill(kMark);
    // The source is 23 words long and only the first 15 are taken.
    ASSERT_TRUE(Run(75, 0, 0, 3, Short(0, 3, 75, 0, Counting(20))));
    EXPECT_EQ(static_cast<std::uint16_t>(D(0)), 0x0300) << "copied whole, header included";
    EXPECT_EQ(D(14), 111);
    EXPECT_EQ(D(15), kMark);
    EXPECT_EQ(D(2), 15) << "the length of what was copied";
    // A stored length past the record (or the slot) is not taken over.
    Words longer = Short(0, 3, 75, 0, Counting(20));
    longer[2] = 256;
    m_destination.fill(kMark);
    ASSERT_TRUE(Run(75, 0, 0, 3, longer));
    EXPECT_EQ(D(2), 15);
    m_destination.fill(kMark);
    // A capacity of 20 bytes is 10 words, so both the copy and the stated length stop there.
    ASSERT_TRUE(Run(75, 0, 0, 3, longer, 20));
    EXPECT_EQ(D(2), 10);
    EXPECT_EQ(D(10), kMark);

    m_destination.fill(kMark);
    ASSERT_TRUE(Run(85, 2, 0, 1, Short(2, 1, 85, 0, Counting(30))));
    // The header claims 25 words, but word 4 is left as the slot had it; the conversion writes
    // selected words instead of clearing the record first.
    EXPECT_EQ(D(2), 25);
    EXPECT_EQ(D(3), 100);
    EXPECT_EQ(D(4), kMark);
    EXPECT_EQ(D(24), 0);
}

TEST_F(Upgrade, ProgSpecEntriesOfTwentyEightBytesBecomeThirty)
{
    // One placement word and 24 entries of 14 words go in. With 15 words per entry the result is 4
    // + 24 * 15 = 364 words long.
    ASSERT_TRUE(Run(84, 1, 0, 3, Short(1, 3, 84, 0, Counting(1 + 24 * 14))));
    EXPECT_EQ(D(2), 364);
    EXPECT_EQ(D(3), 100);
    for (int entry = 0; entry < 24; ++entry)
    {
        for (int j = 0; j < 14; ++j)
            ASSERT_EQ(D(4 + 15 * entry + j), 101 + 14 * entry + j) << entry << "," << j;
        EXPECT_EQ(D(4 + 15 * entry + 14), 0) << entry;
    }

    m_destination.fill(kMark);
    ASSERT_TRUE(Run(84, 1, 0, 2, Short(1, 2, 84, 0, Counting(40))));
    EXPECT_EQ(D(3), 100);
    EXPECT_EQ(D(4), kMark) << "other versions keep only the placement word";
}

TEST_F(Upgrade, KindsWithoutAConversionAreLeftAlone)
{
    // The kind passed to the conversion decides. These numbers have none, so the call returns
    // false before it writes even a header.
    for (int kind : {4, 8, 45, 100, 101, 107, 0, 200})
    {
        EXPECT_FALSE(Run(kind, 0, 0, 0, Short(0, 0, kind & 0xFF, 0, Counting(30)))) << kind;
        EXPECT_TRUE(Untouched()) << kind;
    }
}

// Words read at fixed places past the end of the stream read as 0; nothing is written past
// the slot, and no header claims more than the slot holds.
TEST_F(Upgrade, BoundsOnBothSides)
{
    // A 6-word keyboard record at the very end of the stream: its zone groups read as 0.
    ASSERT_TRUE(Run(2, 0, 0, 3, Short(0, 3, 2, 0, Counting(3))));
    EXPECT_EQ(D(5), 102);
    EXPECT_EQ(D(6), 0);
    EXPECT_EQ(D(8), 0);
    // The added words still get their fixed values when the source runs out, so missing input does
    // not turn this 1 into a 0.
    EXPECT_EQ(D(13), 1);

    m_destination.fill(kMark);
    // 100 bytes hold 50 words: entry 3 starts at 4 + 15 * 3 = 49, so just its first word fits.
    ASSERT_TRUE(Run(84, 1, 0, 3, Short(1, 3, 84, 0, Counting(1 + 24 * 14)), 100));
    EXPECT_EQ(D(2), 50);
    EXPECT_EQ(D(49), 101 + 14 * 3) << "entry 3 starts at word 49";
    EXPECT_EQ(D(50), kMark);

    // An empty source is refused outright, even for a kind that has a conversion.
    EXPECT_FALSE(UpgradeModuleRecord(2, 0, 0, 3, 5, nullptr, 0, reinterpret_cast<std::uint8_t*>(m_destination.data()),
                                     80));
}

} // namespace ModuleRecordHeaderTests
} // namespace Morvane::Kelto
