// The "PGM ZRK" program stream: the default program's exact stream, round trips of every
// template, what reading fixes or converts, the bounds a walk keeps, the stored count in
// front of the stream, and the comparison with a stored stream.

#include "model/ModuleRecordHeader.h"
#include "model/ZRKProgramPreset.h"

#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"

#include "StoredRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace Morvane::Kelto {
namespace ProgramStreamTests {

using namespace TestRecords;

// A new program already holds the default program, whose layout NewProgramWritesTheDefaultStream
// lists. Tests that need bare slot records call ResetToDefaults(false) on it.
std::unique_ptr<ZRKProgramPreset> NewProgram()
{
    return std::make_unique<ZRKProgramPreset>();
}

// A failed EXPECT does not end the function, so a missing record still needs a result; 0 is
// returned once the failure is recorded. The word asked for has to lie inside the record.
std::int16_t WordOf(ZRKProgramPreset& program, int slot, int word)
{
    int length = 0;
    const std::int16_t* record = program.GetRecord(slot, &length);
    EXPECT_NE(record, nullptr) << slot;
    EXPECT_LT(word, length) << slot;
    return record == nullptr ? 0 : record[word];
}

int Slot(int programKind, ModuleKind kind, int instance = 0)
{
    return GetModuleSlotIndex(programKind, ToInt(kind), instance);
}

// Builds the template into a fixed buffer and copies out just the reported length. The program
// itself is const here, so a test still has to load the result.
std::vector<std::uint8_t> TemplateStream(const ZRKProgramPreset& program, int number, bool velocity)
{
    auto buffer = std::make_unique<ProgramStreamBuffer>();
    const int length = program.BuildTemplateStream(*buffer, number, velocity);
    return {buffer->begin(), buffer->begin() + length};
}

// A stream's records as separate byte runs.
std::vector<std::vector<std::uint8_t>> Split(const std::vector<std::uint8_t>& stream)
{
    // Offsets count from the start of the stream, so the 9 bytes of magic and version belong to no
    // record and are dropped. Join puts them back.
    std::vector<std::vector<std::uint8_t>> records;
    for (const Listed& r : ListRecords(stream))
        records.emplace_back(stream.begin() + r.offset, stream.begin() + r.offset + r.bytes);
    return records;
}

std::vector<std::uint8_t> Join(const std::vector<std::vector<std::uint8_t>>& records, int version = 7)
{
    std::vector<std::uint8_t> stream = Stream({}, version);
    for (const auto& r : records)
        stream.insert(stream.end(), r.begin(), r.end());
    return stream;
}

// One connection entry of a stream: both ends by program kind, kind and instance.
Words ConnectionEntry(ModuleKind source, int sourceInstance, int output, int signal, ModuleKind destination,
                      int destinationInstance, int input, std::int16_t amount = 16256, int programKind = 0)
{
    // Some words hold two values: the instance sits above the kind, the signal above the output.
    // Signal 3 on output 1, for instance, gives 0x0301.
    return {static_cast<std::int16_t>(programKind << 8),
            static_cast<std::int16_t>(sourceInstance << 8 | ToInt(source)),
            static_cast<std::int16_t>(signal << 8 | output),
            static_cast<std::int16_t>(programKind << 8),
            static_cast<std::int16_t>(destinationInstance << 8 | ToInt(destination)),
            static_cast<std::int16_t>(input),
            amount,
            0};
}

Words ConnectionsRecord(std::initializer_list<Words> entries)
{
    // The entries stand back to back behind one three-word header, so n connections take 3 + 8n
    // words; 12 of them make 99 words, or 198 bytes.
    Words payload;
    for (const Words& e : entries)
        payload.insert(payload.end(), e.begin(), e.end());
    return Short(1, 1, ToInt(ModuleKind::Connections), 0, payload);
}

// A default record of a slot with some words changed.
using WordChanges = std::vector<std::pair<int, std::int16_t>>;

// Gives a slot's default record as raw material for a stream; a module's is not placed unless a
// change sets word 3. The words are copied because the program is destroyed on return. Each change
// is a word index, which must lie inside the record, and its new value.
Words DefaultRecord(int slot, const WordChanges& changes)
{
    auto program = NewProgram();
    program->ResetToDefaults(false);
    int length = 0;
    const std::int16_t* record = program->GetRecord(slot, &length);
    Words words(record, record + length);
    for (const auto& [word, value] : changes)
        words[static_cast<std::size_t>(word)] = value;
    return words;
}

TEST(ProgramStream, NewProgramWritesTheDefaultStream)
{
    auto program = NewProgram();
    EXPECT_EQ(program->GetInstrumentNumber(), 0);
    const auto stream = Written(*program);
    // The head takes 9 bytes, eight of magic with its final zero and one of version. The 17
    // records listed below add up to 1810, which makes 1819.
    ASSERT_EQ(stream.size(), 1819u);
    EXPECT_EQ(std::memcmp(stream.data(), "PGM ZRK\0", 8), 0);
    EXPECT_EQ(stream[8], 7);

    struct Expected
    {
        ModuleKind kind;
        int instance;
        int bytes;
    };
    // The writing order is fixed: placed modules, program header, effects, connections, positions,
    // controls, sample records. Two sizes follow from the counts checked at the end: 2 * (3 + 8 *
    // 12) = 198 bytes for connections and 2 * (3 + 5 * 8) = 86 for positions.
    const Expected expected[] = {
        {ModuleKind::Keyboard, 0, 80},        {ModuleKind::Envelope, 0, 40},        {ModuleKind::Envelope, 1, 40},
        {ModuleKind::Vca, 0, 20},             {ModuleKind::Vca, 1, 20},             {ModuleKind::BodShift, 0, 24},
        {ModuleKind::BodShift, 1, 24},        {ModuleKind::SamplePlayer, 0, 12},    {ModuleKind::ProgramHeader, 0, 54},
        {ModuleKind::Effect, 0, 80},          {ModuleKind::Effect, 1, 80},          {ModuleKind::Connections, 0, 198},
        {ModuleKind::FloatingCoords, 0, 86},  {ModuleKind::ZRKProgSpec, 0, 728},    {ModuleKind::SampleZone, 0, 124},
        {ModuleKind::SampleZoneGroup, 0, 176}, {ModuleKind::SampleInstrument, 0, 24},
    };
    const auto records = ListRecords(stream);
    ASSERT_EQ(records.size(), std::size(expected));
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        EXPECT_EQ(records[i].kind, ToInt(expected[i].kind)) << i;
        EXPECT_EQ(records[i].instance, expected[i].instance) << i;
        EXPECT_EQ(records[i].bytes, expected[i].bytes) << i;
    }
    // Record 8 is the program header, right behind the eight modules. Words 4 and 18 start at
    // bytes 8 and 36, copied out because records begin at an odd offset.
    const std::uint8_t* header = stream.data() + records[8].offset;
    std::int16_t word4, word18;
    std::memcpy(&word4, header + 8, 2);
    std::memcpy(&word18, header + 36, 2);
    EXPECT_EQ(word4, 5);
    EXPECT_EQ(word18, 8);
    EXPECT_EQ(program->GetModuleCount(), 8);
    EXPECT_EQ(program->GetConnectionCount(), 12);
    EXPECT_EQ(program->GetModulePositionCount(), 8);
}

TEST(ProgramStream, EveryTemplateReadAndWrittenAgainGivesEqualBytes)
{
    for (int number : {1, 2, 3, 4, 9})
    {
        for (bool velocity : {true, false})
        {
            auto first = NewProgram();
            first->SetInstrumentNumber(5);
            ASSERT_EQ(Load(*first, Block(TemplateStream(*first, number, velocity))), 0);
            const auto written = Written(*first);

            // This program's number is not set to 5 as the first one's was, yet it must write
            // equal bytes from what it has read.
            auto second = NewProgram();
            ASSERT_EQ(Load(*second, Block(written)), 0);
            EXPECT_EQ(Written(*second), written) << "template " << number << " velocity " << velocity;
            EXPECT_TRUE(Matches(*second, Block(written)));

            const int velocitySlot = Slot(0, ModuleKind::Envelope);
            const bool hasVelocity =
                first->GetConnectionManager().FindConnection(Slot(0, ModuleKind::Keyboard), 5, 0, velocitySlot, 5) >= 0;
            EXPECT_EQ(hasVelocity, velocity) << number;
        }
    }
}

TEST(ProgramStream, TemplatesHoldTheirModulesAndControls)
{
    struct Case
    {
        int number;
        int slot;
        int word;
        std::int16_t value;
    };
    const int envelope0 = Slot(0, ModuleKind::Envelope);
    const int zone0 = Slot(1, ModuleKind::SampleZone);
    const int controlsSlot = Slot(1, ModuleKind::ZRKProgSpec);
    // Words of the controls record are given as 4 + 60 * control + 15 * destination + word: 4 + 60
    // * 5 + 15 * 3 + 8 = 357 is the range end of destination 3 of control 5. The cast on 0x8000 |
    // 105 is needed because the value does not fit a signed 16-bit word and braces refuse to
    // narrow it.
    const Case cases[] = {
        {1, envelope0, 9, 1225},  {1, envelope0, 13, 5036}, {1, Slot(0, ModuleKind::Vca, 1), 7, 16256},
        {1, controlsSlot, 3, 0},          {1, controlsSlot, 4, 0},          {1, controlsSlot, 4 + 60 * 5 + 15 * 3 + 8, 16256},
        {2, Slot(0, ModuleKind::SampleServerSettings, 5), 3, 0},
        {2, Slot(0, ModuleKind::SampleServerSettings, 5), 9, 16256},
        {2, Slot(0, ModuleKind::SampleOscillator), 7, 8128},
        {2, controlsSlot, 4 + 60 + 5, 13}, {2, controlsSlot, 4 + 60 + 8, 5},
        {3, Slot(0, ModuleKind::Envelope, 1), 9, 812}, {3, Slot(0, ModuleKind::BodShift, 1), 9, 3},
        {3, zone0, 6, 1539},      {3, zone0, 25, -1},       {3, controlsSlot, 4 + 60 * 5 + 7, 16256},
        {3, controlsSlot, 4 + 60 * 5 + 8, 0}, {3, controlsSlot, 4 + 60 * 3, 2}, {3, controlsSlot, 4 + 60 * 3 + 1, 5},
        {3, controlsSlot, 4 + 60 * 3 + 5, -1}, {3, controlsSlot, 4 + 60 * 3 + 13, 1},
        {4, zone0, 6, -32763},    {4, zone0, 7, 257},       {4, Slot(0, ModuleKind::RexPlayer), 3, 0},
        {4, Slot(1, ModuleKind::RexInfo), 1, static_cast<std::int16_t>(0x8000 | 105)},
        {4, controlsSlot, 4 + 60 * 3 + 2, 1}, {4, controlsSlot, 4 + 60 * 3 + 3, 102},
    };
    for (const Case& c : cases)
    {
        auto program = NewProgram();
        // Has to come before the template is built: in templates 3, word 1 of control 3's first
        // destination is expected to hold this 5.
        program->SetInstrumentNumber(5);
        program->ResetToTemplate(c.number);
        EXPECT_EQ(WordOf(*program, c.slot, c.word), c.value) << "template " << c.number << " slot " << c.slot
                                                             << " word " << c.word;
    }
}

TEST(ProgramStream, ReadingFixesTheHeaderModeWordAndTakesNothingElseOfIt)
{
    const int header = Slot(1, ModuleKind::ProgramHeader);
    auto program = NewProgram();
    // The three planted values differ from the expected ones, so a header copied as it stands
    // would show in each of them.
    ASSERT_EQ(Load(*program, Block(Stream({DefaultRecord(header, {{4, 3}, {18, 99}, {3, 7}})}))), 0);
    EXPECT_EQ(WordOf(*program, header, 4), 5);
    EXPECT_EQ(WordOf(*program, header, 18), 8);
    EXPECT_EQ(WordOf(*program, header, 3), 0);
}

TEST(ProgramStream, TwentyFivePositionsKeepNineteenAndOverflowSix)
{
    Words payload;
    for (int slot = 0; slot < 25; ++slot)
    {
        const Words entry = {0, static_cast<std::int16_t>(GetModuleSlotKind(slot)),
                             static_cast<std::int16_t>(GetModuleSlotInstance(slot)),
                             static_cast<std::int16_t>(10 * slot), static_cast<std::int16_t>(slot)};
        payload.insert(payload.end(), entry.begin(), entry.end());
    }
    auto program = NewProgram();
    ASSERT_EQ(Load(*program, Block(Stream({Short(1, 1, ToInt(ModuleKind::FloatingCoords), 0, payload)}))), 0);
    // The first 19 stay in the positions record and the other six are held apart from it, so slots
    // 19 and 24 are still found. What gets written has the 19: 2 * (3 + 5 * 19) = 196 bytes.
    // SetModulePosition stops at 20 instead.
    EXPECT_EQ(program->GetModulePositionCount(), 19);
    for (int slot : {0, 18, 19, 24})
    {
        int x = 0, y = 0;
        program->GetModulePosition(slot, x, y);
        EXPECT_EQ(x, 10 * slot) << slot;
        EXPECT_EQ(y, slot) << slot;
    }
    for (const Listed& r : ListRecords(Written(*program)))
    {
        if (r.kind == ToInt(ModuleKind::FloatingCoords))
        {
            EXPECT_EQ(r.bytes, 2 * (3 + 5 * 19));
        }
    }
}

TEST(ProgramStream, VersionOneStreamsMoveStereoFilterInputThreeToFour)
{
    const int stereoFilter = Slot(0, ModuleKind::StereoFilter);
    const int keyboard = Slot(0, ModuleKind::Keyboard);
    // The entries cover an input 3 to be moved, an input 4 already in place, and an input 3 on
    // another module. After the move two connections end at the filter's input 4, but their
    // outputs differ, so both must survive.
    const Words connections = ConnectionsRecord({ConnectionEntry(ModuleKind::Keyboard, 0, 1, 3, ModuleKind::StereoFilter, 0, 3),
                                                 ConnectionEntry(ModuleKind::Keyboard, 0, 2, 3, ModuleKind::StereoFilter, 0, 4),
                                                 ConnectionEntry(ModuleKind::Keyboard, 0, 0, 4, ModuleKind::Envelope, 0, 3)});
    for (int version : {1, 2})
    {
        auto program = NewProgram();
        ASSERT_EQ(Load(*program, Block(Stream({connections}, version))), 0);
        const ConnectionManager& manager = program->GetConnectionManager();
        ASSERT_EQ(manager.ConnectionCount(), 3);
        EXPECT_EQ(manager.FindConnection(keyboard, 1, 0, stereoFilter, version == 1 ? 4 : 3) >= 0, true) << version;
        EXPECT_GE(manager.FindConnection(keyboard, 2, 0, stereoFilter, 4), 0);
        EXPECT_GE(manager.FindConnection(keyboard, 0, 0, Slot(0, ModuleKind::Envelope), 3), 0) << "other inputs 3 stay";
        // A changed input changes the connection word and can change its sort key, so the table
        // must be in key order after the conversion too.
        for (int i = 1; i < manager.ConnectionCount(); ++i)
            EXPECT_LE(ConnectionKeyOf(manager.Connection(i - 1).word), ConnectionKeyOf(manager.Connection(i).word));
    }
}

TEST(ProgramStream, RecordsInAnotherOrderReadToTheSameProgram)
{
    auto program = NewProgram();
    program->SetInstrumentNumber(3);
    program->ResetToTemplate(2);
    const auto written = Written(*program);
    auto records = Split(written);
    std::reverse(records.begin(), records.end());
    const auto reordered = Join(records);
    ASSERT_EQ(reordered.size(), written.size());

    auto other = NewProgram();
    other->SetInstrumentNumber(3);
    ASSERT_EQ(Load(*other, Block(reordered)), 0);
    // Writing uses its own fixed order, so the reversed records come out as they were before.
    // Reading must therefore not count on modules arriving ahead of the controls or connections
    // that refer to them.
    EXPECT_EQ(Written(*other), written);
    EXPECT_TRUE(Matches(*program, Block(reordered)));
}

TEST(ProgramStream, AnEnvelopeOfAnotherTypeTakesControlOneUnlessItIsAssigned)
{
    const int envelope = Slot(0, ModuleKind::Envelope);
    const int controlsSlot = Slot(1, ModuleKind::ZRKProgSpec);
    const Words typed = DefaultRecord(envelope, {{3, 2}, {9, 4064}, {10, 12192}});
    for (bool assigned : {false, true})
    {
        // Control 1 starts at word 4 + 60 = 64, so these set words 0, 2, 3 and 5 of its first
        // destination. The controls record follows the Envelope in the stream, so whether the
        // control is free can be decided only after both are read.
        const WordChanges control = assigned ? WordChanges{{64, 1}, {66, 0}, {67, 3}, {69, 10}} : WordChanges{};
        auto program = NewProgram();
        program->SetInstrumentNumber(7);
        ASSERT_EQ(Load(*program, Block(Stream({typed, DefaultRecord(controlsSlot, control)}))), 0);
        const std::int16_t* entry = program->GetRecord(controlsSlot, nullptr) + 4 + 60;
        if (assigned)
        {
            EXPECT_EQ(entry[3], 3) << "an assigned control stays";
            continue;
        }
        for (int d = 0; d < 2; ++d)
        {
            const std::int16_t* e = entry + 15 * d;
            // Destinations 0 and 1 point at words 9 and 10 of Envelope 0 (kind 6), carry the
            // program's number 7 and range from 2032, an eighth of 16256, up to 16256. Their
            // cached values are refreshed too: 0.25 and 0.75.
            const std::int16_t expected[] = {1, 7, 0, 6, 0, static_cast<std::int16_t>(9 + d), 0, 2032, 16256};
            for (int w = 0; w < 9; ++w)
                EXPECT_EQ(e[w], expected[w]) << d << "," << w;
        }
        EXPECT_FLOAT_EQ(program->GetAssignedValue(1, 0), 4064.0f / 16256.0f);
        EXPECT_FLOAT_EQ(program->GetAssignedValue(1, 1), 12192.0f / 16256.0f);
    }
}

TEST(ProgramStream, ReadingCachesTheTwentyFourControlValues)
{
    auto program = NewProgram();
    // One row per control and one column per destination, each the target word divided by 16256.
    // The values are there straight after construction, with no refresh asked for by the test.
    const float expected[6][4] = {
        {0.5f, 0, 0, 0},        // SamplePlayer word 5
        {0, 0, 0, 0},           // Envelope 0 word 8
        {1, 1, 0, 0},           // Envelope 0 words 9 and 10
        {0, 0, 0, 0},           // connection amounts 0
        {812 / 16256.0f, 812 / 16256.0f, 0, 0},
        {1, 1, 0, 0},           // BodShift word 11
    };
    for (int k = 0; k < 6; ++k)
        for (int d = 0; d < 4; ++d)
            EXPECT_FLOAT_EQ(program->GetAssignedValue(k, d), expected[k][d]) << k << "," << d;
}

TEST(ProgramStream, ABadMagicLeavesTheResetDefaults)
{
    auto program = NewProgram();
    auto stream = Written(*program);
    stream[2] = 'X';
    // With the count accepted, the old program is cleared even though the magic then turns out
    // wrong. A caller that gets -1 here is left with free slots and no connections or positions,
    // not with what it had.
    EXPECT_EQ(Load(*program, Block(stream)), -1);
    EXPECT_EQ(program->GetModulePositionCount(), 0);
    EXPECT_EQ(program->GetConnectionManager().ConnectionCount(), 0);
    for (int slot = 0; slot < 47; ++slot)
        EXPECT_EQ(WordOf(*program, slot, 3), -1) << slot;
    EXPECT_EQ(ListRecords(Written(*program)).size(), 5u) << "header, two effects, connections, positions";
}

TEST(ProgramStream, RefusedCountsChangeNothing)
{
    auto program = NewProgram();
    program->ResetToTemplate(4);
    const auto before = Written(*program);
    const auto stream = Written(*NewProgram());
    // A negative count, one byte more than follows, and the largest int are refused while template
    // 4 is still intact. An input too short to hold a count behaves the same.
    for (int count : {-1, static_cast<int>(stream.size()) + 1, 0x7FFFFFFF})
    {
        EXPECT_EQ(Load(*program, Block(stream, count)), -1) << count;
        EXPECT_FALSE(Matches(*program, Block(stream, count))) << count;
        EXPECT_EQ(Written(*program), before) << count;
    }
    juce::MemoryInputStream empty(nullptr, 0, false);
    EXPECT_EQ(program->LoadFromStream(&empty), -1);
    EXPECT_EQ(Written(*program), before);
}

// A count beyond the largest stream: its first bytes are read, the rest passed over, and
// whatever follows the block is read from its own start.
TEST(ProgramStream, AnOversizedBlockIsReadUpToTheBufferAndPassedOver)
{
    auto source = NewProgram();
    source->ResetToTemplate(1);
    auto stream = Written(*source);
    const int count = kProgramStreamMaxBytes + 300;
    // Zeros follow the real records, and a zero length is shorter than a record header, so the
    // walk stops there and the program is still read in full.
    stream.resize(static_cast<std::size_t>(count), 0);
    juce::MemoryOutputStream out;
    // Two equal blocks, each followed by its own marker. Reading a marker back shows that the
    // input stands right behind the block's 4 + count bytes, after loading and after comparing.
    out.writeInt(count);
    out.write(stream.data(), stream.size());
    out.writeInt(0x1234567);
    out.writeInt(count);
    out.write(stream.data(), stream.size());
    out.writeInt(0x7654321);

    juce::MemoryInputStream in(out.getData(), out.getDataSize(), false);
    auto program = NewProgram();
    ASSERT_EQ(program->LoadFromStream(&in), 0);
    EXPECT_EQ(in.readInt(), 0x1234567);
    EXPECT_EQ(Written(*program), Written(*source));
    EXPECT_FALSE(program->MatchesStream(&in)) << "the walk cannot end at the count";
    EXPECT_EQ(in.readInt(), 0x7654321);
}

TEST(ProgramStream, AWalkEndsAtARecordShorterThanItsHeaderOrRunningPastTheEnd)
{
    const int keyboard = Slot(0, ModuleKind::Keyboard);
    const int envelope = Slot(0, ModuleKind::Envelope);
    const Words placedKeyboard = DefaultRecord(keyboard, {{3, 0}});
    const Words placedEnvelope = DefaultRecord(envelope, {{3, 0}});
    // In this form word 3 is the length in bytes, and 6 is less than the 8 bytes of these four
    // words.
    const Words shortSample = {static_cast<std::int16_t>(0x8101), 100, 0, 6};
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> stream;
    };
    // Here WithLength counts words, header included: 2 is less than the three-word header, and 21
    // is one more than the Envelope's 20. Where a good Envelope follows the bad record, it would
    // set word 3 to 0 if the walk went on, so -1 shows that it stopped.
    std::vector<Case> cases = {
        {"short header length", Stream({placedKeyboard, WithLength(placedEnvelope, 2), placedEnvelope})},
        {"long header length", Stream({placedKeyboard, shortSample, placedEnvelope})},
        {"negative length", Stream({placedKeyboard, WithLength(placedEnvelope, -20), placedEnvelope})},
        {"past the end", Stream({placedKeyboard, WithLength(placedEnvelope, 21)})},
    };
    auto cut = Stream({placedKeyboard, placedEnvelope});
    cut.resize(cut.size() - 3);
    cases.push_back({"header cut", Stream({placedKeyboard, {0x0401}})});
    cases.push_back({"record cut", cut});
    for (const Case& c : cases)
    {
        auto program = NewProgram();
        // A broken tail is no load error: the result is 0, and records before the break are kept
        // and counted. Comparing is stricter, since its walk has to end exactly at the count.
        ASSERT_EQ(Load(*program, Block(c.stream)), 0) << c.what;
        EXPECT_EQ(WordOf(*program, keyboard, 3), 0) << c.what;
        EXPECT_EQ(WordOf(*program, envelope, 3), -1) << c.what;
        EXPECT_EQ(program->GetModuleCount(), 1) << c.what;
        EXPECT_FALSE(Matches(*program, Block(c.stream))) << c.what;
    }
}

TEST(ProgramStream, ConnectionsAreCappedAtEighty)
{
    Words payload;
    int entries = 0;
    // The loops could give 9 * 4 * 3 = 108 combinations and stop at 100. They differ in
    // oscillator, input or output, so the drop to 80 comes from the cap and not from equal
    // entries.
    for (int oscillator = 0; oscillator < 9 && entries < 100; ++oscillator)
        for (int input = 0; input < 4 && entries < 100; ++input)
            for (int output = 0; output < 3 && entries < 100; ++output, ++entries)
            {
                const Words e = ConnectionEntry(ModuleKind::Keyboard, 0, 1 + output, 3, ModuleKind::Oscillator,
                                                oscillator, input);
                payload.insert(payload.end(), e.begin(), e.end());
            }
    ASSERT_EQ(entries, 100);
    auto program = NewProgram();
    ASSERT_EQ(Load(*program, Block(Stream({Short(1, 1, ToInt(ModuleKind::Connections), 0, payload)}))), 0);
    EXPECT_EQ(program->GetConnectionManager().ConnectionCount(), 80);
    EXPECT_EQ(program->GetConnectionCount(), 80);
    for (const Listed& r : ListRecords(Written(*program)))
    {
        if (r.kind == ToInt(ModuleKind::Connections))
        {
            EXPECT_EQ(r.bytes, 2 * (3 + 8 * 80));
        }
    }
}

TEST(ProgramStream, UnknownKindsAndVersionsKeepTheSlotDefault)
{
    const int oscillator = Slot(0, ModuleKind::Oscillator, 2);
    const int sample = Slot(1, ModuleKind::Sample, 5);
    auto defaults = NewProgram();
    defaults->ResetToDefaults(false);
    // The high byte of word 0 is the layout version, here 1. Word 3 is set to 0, unlike the
    // default's -1, so taking the record over would show.
    Words oldOscillator = DefaultRecord(oscillator, {{3, 0}, {0, 1 << 8}});
    Words misformed = Short(1, 1, ToInt(ModuleKind::Sample), 5, Words(22, 7)); // a Sample with a short header
    const auto stream = Stream({oldOscillator, Short(0, 1, ToInt(ModuleKind::Noise), 0, Words(10, 3)), misformed,
                                Short(0, 1, 200, 0, Words(4, 9)), Short(3, 1, 2, 0, Words(37, 1))});
    auto program = NewProgram();
    ASSERT_EQ(Load(*program, Block(stream)), 0);
    for (int slot : {oscillator, sample, 0})
    {
        int length = 0, defaultLength = 0;
        const std::int16_t* record = program->GetRecord(slot, &length);
        const std::int16_t* expected = defaults->GetRecord(slot, &defaultLength);
        ASSERT_EQ(length, defaultLength);
        EXPECT_TRUE(std::equal(record, record + length, expected)) << slot;
    }
    // A record that reading passes over is passed over in the comparison as well and counts as no
    // difference.
    EXPECT_TRUE(Matches(*program, Block(Stream({Short(0, 1, ToInt(ModuleKind::Noise), 0, Words(10, 3))}))));
    EXPECT_FALSE(Matches(*program, Block(Stream({oldOscillator})))) << "an older layout never matches";
}

TEST(ProgramStream, LongRecordsNeverClaimMoreThanTheirPlace)
{
    const int zone = Slot(1, ModuleKind::SampleZone, 3);
    Words record = DefaultRecord(zone, {{1, static_cast<std::int16_t>(0x8000 | 101)}});
    // 200 words are 400 bytes, but a zone has room for 62 words, or 124 bytes. The copy has to
    // stop there, and the length kept in word 3 has to be cut to 124 so that it agrees with the
    // space.
    record.resize(200);
    std::fill(record.begin() + 4, record.end(), 0x11);
    record[3] = 400; // bytes
    auto program = NewProgram();
    ASSERT_EQ(Load(*program, Block(Stream({record}))), 0);
    int length = 0;
    program->GetRecord(zone, &length);
    EXPECT_EQ(length, 62);
    EXPECT_EQ(WordOf(*program, zone, 3), 124);
    EXPECT_EQ(WordOf(*program, zone, 61), 0x11);
    EXPECT_EQ(WordOf(*program, zone + 1, 1), ToInt(ModuleKind::SampleZone)) << "the next zone is untouched";
}

TEST(ProgramStream, MatchesStreamComparesWithTheStoredRecords)
{
    auto program = NewProgram();
    program->ResetToTemplate(3);
    const auto written = Written(*program);
    EXPECT_TRUE(Matches(*program, Block(written)));
    // No stream matches nothing, whereas LoadFromStream takes nullptr as a request for the default
    // program.
    EXPECT_FALSE(program->MatchesStream(nullptr));

    auto otherVersion = written;
    // Loading accepts other versions, such as 1 and 2 above, but a comparison fails on a version
    // byte of 6 even though the records are equal.
    otherVersion[8] = 6;
    EXPECT_FALSE(Matches(*program, Block(otherVersion)));

    auto badMagic = written;
    badMagic[0] = 'Q';
    EXPECT_FALSE(Matches(*program, Block(badMagic)));

    // Positions and connections are not compared.
    program->SetModulePosition(0, 1, 1);
    program->RemoveConnection(Slot(0, ModuleKind::Keyboard), 0, Slot(0, ModuleKind::Envelope), 0);
    EXPECT_TRUE(Matches(*program, Block(written)));

    program->SetRecordWord(Slot(0, ModuleKind::Envelope), 9, 100);
    EXPECT_FALSE(Matches(*program, Block(written)));
}

TEST(ProgramStream, WriteToStreamLeadsWithTheCountAndLoadFromNothingBuildsTheDefault)
{
    auto program = NewProgram();
    program->ResetToTemplate(1);
    juce::MemoryOutputStream out;
    program->WriteToStream(out);
    const auto written = Written(*program);
    ASSERT_EQ(out.getDataSize(), 4 + written.size());
    juce::MemoryInputStream in(out.getData(), out.getDataSize(), false);
    EXPECT_EQ(in.readInt(), static_cast<int>(written.size()));

    // Replaces template 1 with the default and succeeds; an input that exists but is empty gives
    // -1 instead.
    ASSERT_EQ(program->LoadFromStream(nullptr), 0);
    EXPECT_EQ(Written(*program), Written(*NewProgram()));
}

} // namespace ProgramStreamTests
} // namespace Morvane::Kelto
