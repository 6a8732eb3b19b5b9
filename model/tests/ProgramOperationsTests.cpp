// Editing a program: placing and removing modules, connections, module positions, record
// words (with the bounds they keep), the assignable controls' cached values and pitch
// classification, and the sample-path list switch.

#include "model/ZRKProgramPreset.h"

#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"

#include "StoredRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace Morvane::Kelto {
namespace ProgramOperationsTests {

// Looks slots up by program kind, module kind and instance, so the expectations below stay tied to
// modules and not to table numbers. Program kind 0 holds the instrument's own modules, 1 the
// controls and sample records.
int Slot(int programKind, ModuleKind kind, int instance = 0)
{
    return GetModuleSlotIndex(programKind, ToInt(kind), instance);
}

const int kKeyboard = Slot(0, ModuleKind::Keyboard);
const int kEnvelope0 = Slot(0, ModuleKind::Envelope, 0);
const int kEnvelope3 = Slot(0, ModuleKind::Envelope, 3);
const int kVca0 = Slot(0, ModuleKind::Vca, 0);
const int kVca1 = Slot(0, ModuleKind::Vca, 1);
const int kFilter0 = Slot(0, ModuleKind::Filter, 0);
const int kControlsSlot = Slot(1, ModuleKind::ZRKProgSpec);

class ProgramOperations : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The number is set before the template is built because the records made from it carry
        // the number: the last test reads this 4 back from a sample zone. SetEntry writes the same
        // 4.
        m_program->SetInstrumentNumber(4);
        m_program->ResetToTemplate(3);
    }

    // Reads the live record without a bounds check, so the word must lie inside it. Word 3 at -1
    // means that the slot's module is not placed.
    std::int16_t Word(int slot, int word) { return m_program->GetRecord(slot, nullptr)[word]; }

    // Destination d of control k.
    std::int16_t* Entry(int k, int d) { return m_program->GetRecord(kControlsSlot, nullptr) + 4 + 60 * k + 15 * d; }

    // Rewrites all 15 words of a destination: target kind in word 0, instrument number in 1,
    // module kind in 3, record word in 5, range in 7 and 8. Zeroing first leaves the instance in
    // word 4 at 0 and drops what the template had there. The cached value does not follow until
    // RefreshAssignedValue is called.
    void SetEntry(int k, int d, int targetKind, ModuleKind kind, int word, int start = 0, int end = 16256)
    {
        std::int16_t* e = Entry(k, d);
        std::memset(e, 0, 15 * sizeof(std::int16_t));
        e[0] = static_cast<std::int16_t>(targetKind);
        e[1] = 4;
        e[3] = static_cast<std::int16_t>(ToInt(kind));
        e[5] = static_cast<std::int16_t>(word);
        e[7] = static_cast<std::int16_t>(start);
        e[8] = static_cast<std::int16_t>(end);
    }

    std::unique_ptr<ZRKProgramPreset> m_program = std::make_unique<ZRKProgramPreset>();
};

TEST_F(ProgramOperations, AddedEnvelopeStartsWithItsPlacementAndPosition)
{
    ASSERT_EQ(m_program->AddModule(kEnvelope3, 7, 120, 340), 0);
    EXPECT_EQ(Word(kEnvelope3, 3), 7);
    EXPECT_EQ(Word(kEnvelope3, 18), 1);
    EXPECT_EQ(m_program->GetModuleCount(), 9);
    int x = 0, y = 0;
    m_program->GetModulePosition(kEnvelope3, x, y);
    EXPECT_EQ(x, 120);
    EXPECT_EQ(y, 340);

    // An x of -1 is enough to leave the position out: the 50 is not kept, and the position count
    // stays at 9 while the module count rises to 10.
    ASSERT_EQ(m_program->AddModule(kFilter0, 0, -1, 50), 0);
    // Placing an Envelope sets its word 18 to 1, but a Filter ends at word 17. The next slot's
    // word 0 must therefore still hold its own value.
    EXPECT_EQ(Word(kFilter0 + 1, 0), 0x0200) << "nothing written past the Filter's 18 words";
    m_program->GetModulePosition(kFilter0, x, y);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
    EXPECT_EQ(m_program->GetModulePositionCount(), 9);

    ASSERT_EQ(m_program->AddModule(kFilter0, 3, -1, -1), 0);
    EXPECT_EQ(m_program->GetModuleCount(), 10) << "placing a module again does not count it twice";
}

TEST_F(ProgramOperations, TheTwentyFirstModuleIsRefused)
{
    int slot = 0;
    // Fills twelve free slots on top of the template's eight, stepping over those in use. The next
    // loop can rely on finding another free slot, since 20 of the instrument program's 47 are
    // taken.
    while (m_program->GetModuleCount() < 20)
    {
        if (Word(slot, 3) == -1)
        {
            ASSERT_EQ(m_program->AddModule(slot, 0, -1, -1), 0) << slot;
        }
        ++slot;
    }
    while (Word(slot, 3) != -1)
        ++slot;
    const auto before = TestRecords::Written(*m_program);
    EXPECT_EQ(m_program->AddModule(slot, 0, 10, 10), -1);
    EXPECT_EQ(TestRecords::Written(*m_program), before);
    EXPECT_EQ(m_program->AddModule(47, 0, -1, -1), -1) << "not a module of the instrument program";
    EXPECT_EQ(m_program->AddModule(-1, 0, -1, -1), -1);
}

TEST_F(ProgramOperations, RemovingAModuleTakesItsConnectionsAndPosition)
{
    // Envelope 0 has three connections in template 3 with velocity (two out, one in from the
    // keyboard's trigger, one from its velocity output).
    const ConnectionManager& manager = m_program->GetConnectionManager();
    int touching = 0;
    for (int i = 0; i < manager.ConnectionCount(); ++i)
    {
        const ConnectionWord w = manager.Connection(i).word;
        touching += static_cast<int>(ConnectionWordBits::SourceSlot(w)) == kEnvelope0 ||
                    static_cast<int>(ConnectionWordBits::DestinationSlot(w)) == kEnvelope0;
    }
    // The result is the index the entry had in the sorted table. Of the template's 12 connections
    // four touch Envelope 0; with this one gone 11 remain, and RemoveModule has to take the other
    // three, which leaves 8.
    ASSERT_EQ(m_program->RemoveConnection(kKeyboard, 5, kEnvelope0, 5), 1) << "second in key order";
    ASSERT_EQ(touching - 1, 3);
    ASSERT_EQ(m_program->GetConnectionCount(), 11);

    ASSERT_EQ(m_program->RemoveModule(kEnvelope0), 0);
    EXPECT_EQ(manager.ConnectionCount(), 8);
    EXPECT_EQ(m_program->GetConnectionCount(), 8);
    EXPECT_EQ(Word(kEnvelope0, 3), -1);
    EXPECT_EQ(m_program->GetModuleCount(), 7);
    int x = 0, y = 0;
    m_program->GetModulePosition(kEnvelope0, x, y);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(m_program->GetModulePositionCount(), 7);

    EXPECT_EQ(m_program->RemoveModule(kEnvelope0), -1) << "no longer placed";
    EXPECT_EQ(m_program->GetModuleCount(), 7);
}

TEST_F(ProgramOperations, ConnectionsCountUpAndDown)
{
    const int before = m_program->GetConnectionCount();
    // The arguments run source slot, output, destination slot, input, amount, second amount, mode.
    // No signal kind is passed: the 3 read back below is derived from the keyboard's output.
    const int index = m_program->AddConnection(kKeyboard, 5, kVca0, 2, 8000, 3, 1);
    ASSERT_GE(index, 0);
    EXPECT_EQ(m_program->GetConnectionCount(), before + 1);
    const ConnectionRecord& r = m_program->GetConnectionManager().Connection(index);
    EXPECT_EQ(ConnectionWordBits::SignalKind(r.word), 3u) << "the keyboard's velocity output type";
    EXPECT_EQ(ConnectionWordBits::Mode(r.word), 1u);
    EXPECT_EQ(r.amount, 8000);
    EXPECT_EQ(r.amount2, 3);

    EXPECT_EQ(m_program->RemoveConnection(kKeyboard, 5, kVca0, 3), -1);
    EXPECT_EQ(m_program->GetConnectionCount(), before + 1);
    EXPECT_GE(m_program->RemoveConnection(kKeyboard, 5, kVca0, 2), 0);
    EXPECT_EQ(m_program->GetConnectionCount(), before);
}

TEST_F(ProgramOperations, PositionsCloseUpWhenOneIsRemoved)
{
    m_program->ClearModulePositions();
    m_program->SetModulePosition(kKeyboard, 1, 2);    // A
    m_program->SetModulePosition(kEnvelope0, 3, 4);   // B
    m_program->SetModulePosition(kVca0, 5, 6);        // C
    m_program->RemoveModulePosition(kKeyboard);
    m_program->SetModulePosition(kVca1, 7, 8);        // D
    ASSERT_EQ(m_program->GetModulePositionCount(), 3);

    const auto written = TestRecords::Written(*m_program);
    for (const TestRecords::Listed& r : TestRecords::ListRecords(written))
    {
        if (r.kind != ToInt(ModuleKind::FloatingCoords))
            continue;
        // An entry is five words, ending in kind, instance, x and y, behind a three-word header,
        // hence the 6 bytes. With A gone, B and C have moved down and D follows them: kinds 6, 7,
        // 7 and instances 0, 0, 1. The bytes are copied out because the 9-byte stream head leaves
        // records unaligned.
        std::int16_t entries[15];
        std::memcpy(entries, written.data() + r.offset + 6, sizeof(entries));
        const std::int16_t expected[15] = {0, 6, 0, 3, 4, 0, 7, 0, 5, 6, 0, 7, 1, 7, 8};
        EXPECT_TRUE(std::equal(entries, entries + 15, expected));
    }

    m_program->SetModulePosition(kEnvelope0, 30, 40);
    int x = 0, y = 0;
    m_program->GetModulePosition(kEnvelope0, x, y);
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);
    EXPECT_EQ(m_program->GetModulePositionCount(), 3);

    // Slots already listed are updated in place and the others appended until 20 are held; slot 24
    // comes last and finds no room.
    for (int slot = 0; slot < 25; ++slot)
        m_program->SetModulePosition(slot, slot, slot);
    EXPECT_EQ(m_program->GetModulePositionCount(), 20) << "a 21st position is dropped";
    m_program->GetModulePosition(24, x, y);
    EXPECT_EQ(x, -1);
}

TEST_F(ProgramOperations, RecordWordsStayInsideTheirRecords)
{
    EXPECT_EQ(m_program->SetRecordWord(kVca1, 9, 100), 0);
    EXPECT_EQ(Word(kVca0, 9), 100);
    EXPECT_EQ(Word(kVca1, 9), 100);
    EXPECT_EQ(m_program->SetRecordWord(kVca0, 8, 55), 0);
    EXPECT_EQ(Word(kVca1, 8), 16256) << "only word 9 is shared";

    struct Case
    {
        int slot;
        int word;
    };
    // A Vca record has words 0 to 9 and a Sample record words 0 to 25, so 10 and 26 are the first
    // ones outside. The other slots are refused already at word 0. Pointer and setter must agree
    // on each case.
    const Case outside[] = {{kVca0, 10}, {kVca0, -1}, {52, 0}, {55, 0}, {1283, 0}, {1305, 0}, {-1, 0},
                            {Slot(1, ModuleKind::Sample), 26}};
    for (const Case& c : outside)
    {
        EXPECT_EQ(m_program->GetRecordWordPointer(c.slot, c.word), nullptr) << c.slot << "," << c.word;
        EXPECT_EQ(m_program->SetRecordWord(c.slot, c.word, 1), -1) << c.slot << "," << c.word;
    }
    EXPECT_NE(m_program->GetRecordWordPointer(Slot(1, ModuleKind::Sample), 25), nullptr);
    EXPECT_NE(m_program->GetRecordWordPointer(kVca0, 9), nullptr);
}

TEST_F(ProgramOperations, RecordWordAndModulePointerWriteBothOrNeither)
{
    // Entries are indices of 4-byte words in the module's memory, each paired with the value at
    // the same place: 6 is byte 24, 8 is byte 32. The 0 in third place ends the list, so index 13
    // (byte 52) is not reached.
    const int entries[4] = {6, 8, 0, 13};
    const std::uint32_t values[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    std::uint8_t* module = m_program->GetModulePointer(kVca0);
    ASSERT_NE(module, nullptr);
    std::memset(module + 24, 0, 32);
    ASSERT_EQ(m_program->SetRecordWordAndModulePointer(kVca0, 7, 4000, entries, values), 0);
    EXPECT_EQ(Word(kVca0, 7), 4000);
    std::uint32_t word6, word8, word13;
    std::memcpy(&word6, module + 24, 4);
    std::memcpy(&word8, module + 32, 4);
    std::memcpy(&word13, module + 52, 4);
    EXPECT_EQ(word6, 0x11111111u);
    EXPECT_EQ(word8, 0x22222222u);
    EXPECT_EQ(word13, 0u) << "entries stop at the first 0";

    // Index 6 is valid and 14 is not, yet the call is refused as a whole and the record word stays
    // 4000. The list and the record word both have to be checked before the record is written.
    const int beyond[4] = {6, 14, 0, 0}; // a Vca record in memory has 14 words
    EXPECT_EQ(m_program->SetRecordWordAndModulePointer(kVca0, 7, 5000, beyond, values), -1);
    EXPECT_EQ(Word(kVca0, 7), 4000);
    const int negative[4] = {-2, 0, 0, 0};
    EXPECT_EQ(m_program->SetRecordWordAndModulePointer(kVca0, 7, 5000, negative, values), -1);
    EXPECT_EQ(m_program->SetRecordWordAndModulePointer(kVca0, 10, 5000, entries, values), -1);
    EXPECT_EQ(Word(kVca0, 7), 4000);
}

TEST_F(ProgramOperations, FxSlotRecordsAreTheTwoEffects)
{
    // The pointers are equal, not just the contents, so a write through the effect index is seen
    // through slot 50 or 51 as well.
    EXPECT_EQ(m_program->GetFxSlotRecord(0), m_program->GetRecord(50, nullptr));
    EXPECT_EQ(m_program->GetFxSlotRecord(1), m_program->GetRecord(51, nullptr));
    EXPECT_EQ(m_program->GetFxSlotRecord(2), nullptr);
    EXPECT_EQ(m_program->GetFxSlotRecord(-1), nullptr);
    EXPECT_EQ(m_program->GetFxSlotRecord(0)[11], 22 * 256);
    EXPECT_EQ(m_program->GetFxSlotRecord(1)[11], 22 * 256 + 1);
}

TEST_F(ProgramOperations, RefreshAssignedValueReadsTargetsWithinBounds)
{
    SetEntry(0, 1, kControlModuleParameter, ModuleKind::Vca, 7);
    m_program->SetRecordWord(kVca0, 7, 4064);
    // Success returns the slot that was read. The cached value is the word divided by 16256, here
    // 4064 / 16256 = 0.25, and the failed refreshes below must leave it standing.
    EXPECT_EQ(m_program->RefreshAssignedValue(0, 1), kVca0);
    EXPECT_FLOAT_EQ(m_program->GetAssignedValue(0, 1), 0.25f);

    // A word beyond the target's record (it comes from a file) changes nothing.
    Entry(0, 1)[5] = 10;
    EXPECT_EQ(m_program->RefreshAssignedValue(0, 1), -1);
    Entry(0, 1)[5] = -3;
    EXPECT_EQ(m_program->RefreshAssignedValue(0, 1), -1);
    Entry(0, 1)[4] = 9; // Vca instance 9 does not exist
    Entry(0, 1)[5] = 7;
    EXPECT_EQ(m_program->RefreshAssignedValue(0, 1), -1);
    EXPECT_FLOAT_EQ(m_program->GetAssignedValue(0, 1), 0.25f);

    // A connection amount.
    m_program->AddConnection(kKeyboard, 1, kVca0, 2, 12192, 0, 0);
    // A connection target names both ends: source kind and instance in words 3 and 4, destination
    // kind and instance in 10 and 11, output in 12, input in 13. The instances stay 0 from the
    // memset. The amount is scaled like a parameter: 12192 / 16256 = 0.75.
    std::int16_t* e = Entry(0, 2);
    std::memset(e, 0, 30);
    e[0] = kControlConnectionAmount;
    e[3] = static_cast<std::int16_t>(ToInt(ModuleKind::Keyboard));
    e[5] = -1;
    e[10] = static_cast<std::int16_t>(ToInt(ModuleKind::Vca));
    e[12] = 1;
    e[13] = 2;
    EXPECT_GE(m_program->RefreshAssignedValue(0, 2), 0);
    EXPECT_FLOAT_EQ(m_program->GetAssignedValue(0, 2), 0.75f);
    e[12] = 17; // a port beyond its field would name another connection
    EXPECT_EQ(m_program->RefreshAssignedValue(0, 2), -1);

    std::memset(Entry(0, 3), 0, 30);
    EXPECT_EQ(m_program->RefreshAssignedValue(0, 3), -1);
    EXPECT_EQ(m_program->RefreshAssignedValue(6, 0), -1);
    EXPECT_EQ(m_program->GetAssignedValue(6, 0), 0.0f);
}

TEST_F(ProgramOperations, PitchControlClassification)
{
    for (int d = 0; d < 4; ++d)
        std::memset(Entry(2, d), 0, 30);
    // Oscillator word 10 and SamplePlayer word 5 both count as pitch. One destination of another
    // sort, such as Envelope word 9, is enough to turn the result to 0.
    SetEntry(2, 0, kControlModuleParameter, ModuleKind::Oscillator, 10);
    SetEntry(2, 1, kControlModuleParameter, ModuleKind::SamplePlayer, 5);
    EXPECT_EQ(m_program->GetPitchControlKind(2), 1);
    SetEntry(2, 2, kControlModuleParameter, ModuleKind::Envelope, 9);
    EXPECT_EQ(m_program->GetPitchControlKind(2), 0);

    SetEntry(2, 2, kControlModuleParameter, ModuleKind::SampleOscillator, 7);
    SetEntry(2, 0, kControlEmpty, ModuleKind::SamplePlayer, 5); // destination 0's kind word is not looked at
    EXPECT_EQ(m_program->GetPitchControlKind(2), 2);
    // The module is still a SamplePlayer, but word 6 is not its pitch word, so the word decides as
    // well as the kind.
    SetEntry(2, 0, kControlModuleParameter, ModuleKind::SamplePlayer, 6);
    EXPECT_EQ(m_program->GetPitchControlKind(2), 0);
}

TEST_F(ProgramOperations, PitchControlReportLines)
{
    for (int k : {0, 3})
        for (int d = 0; d < 4; ++d)
            std::memset(Entry(k, d), 0, 30);
    SetEntry(0, 0, kControlModuleParameter, ModuleKind::Oscillator, 10, 0, 16256);
    SetEntry(0, 1, kControlModuleParameter, ModuleKind::SampleOscillator, 7, 100, 200);
    SetEntry(3, 0, kControlModuleParameter, ModuleKind::SampleOscillator, 7, 0, 8000);
    SetEntry(3, 2, kControlModuleParameter, ModuleKind::Oscillator, 10, 4000, 12000);
    SetEntry(3, 3, kControlModuleParameter, ModuleKind::Filter, 10);

    std::string text;
    int flag = -1, counter = 0;
    // The result counts the pitch destinations, flag becomes 1 if another sort of destination is
    // present, and counter goes up by one per call. Flag starts at -1 so that the 0 must have been
    // written.
    EXPECT_EQ(m_program->ReportPitchControl(0, text, flag, counter, true), 2);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(counter, 1);
    EXPECT_EQ(text, "\t\tPitch Oscill Coarse P0 sP0  0-16256\n"
                    "\t\tPitch Sample OscP0  -> Pitch Range: 100-200\n"
                    "\t\t---- Number of pitches: 2\n");

    text.clear();
    EXPECT_EQ(m_program->ReportPitchControl(3, text, flag, counter, true), 2);
    EXPECT_EQ(flag, 1) << "the Filter destination makes it no pitch control";
    EXPECT_EQ(counter, 2);
    // The Filter destination gets no line and is left out of the 2. The remark about the range
    // appears for 4000-12000 on control 3, but did not for 100-200 on control 0.
    EXPECT_EQ(text, "\t\tPitch Sample OscsP0  0-8000\n"
                    "\t\tPitch Oscill Coarse    -> Pitch Range: 4000-12000Range not default on pitch not in param 0\n"
                    "\t\t---- Number of pitches: 2\n");

    text.clear();
    EXPECT_EQ(m_program->ReportPitchControl(3, text, flag, counter, false), 2);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(counter, 3);
}

TEST_F(ProgramOperations, SamplePathListsSwitchOnlyWhileLoaded)
{
    EXPECT_EQ(m_program->GetSamplePathSelector(), 0);
    m_program->SwitchSamplePathList();
    EXPECT_EQ(m_program->GetSamplePathSelector(), 0);
    m_program->SetSamplesLoaded(true);
    m_program->SwitchSamplePathList();
    EXPECT_EQ(m_program->GetSamplePathSelector(), 1);
    m_program->SwitchSamplePathList();
    EXPECT_EQ(m_program->GetSamplePathSelector(), 0);

    // Indexing creates the entry for key 60, so the list then holds one element. Lists are reached
    // by number and not through the selector, which is 0 while list 1 is filled.
    m_program->GetSamplePathList(1)[60].path = "a.wav";
    EXPECT_EQ(m_program->GetSamplePathList(1).size(), 1u);
    EXPECT_TRUE(m_program->GetSamplePathList(0).empty());
}

TEST_F(ProgramOperations, ResetSlotToDefaultAndRecount)
{
    m_program->SetRecordWord(kVca0, 7, 1234);
    // Restores the record, including word 3 to -1, but leaves the cached module count alone. Code
    // that resets a slot has to call RecountModules before it relies on the count.
    m_program->ResetSlotToDefault(kVca0);
    EXPECT_EQ(Word(kVca0, 3), -1);
    EXPECT_EQ(Word(kVca0, 7), 8128);
    EXPECT_EQ(m_program->GetModuleCount(), 8) << "the count follows only RecountModules";
    m_program->RecountModules();
    EXPECT_EQ(m_program->GetModuleCount(), 7);
}

TEST_F(ProgramOperations, ModulePointersAndTheSampleRecordsInMemory)
{
    EXPECT_EQ(m_program->GetModulePointer(1283), nullptr);
    EXPECT_EQ(m_program->GetModulePointer(-1), nullptr);
    // This is the module's form in memory, so the indices below are byte offsets and not the
    // 16-bit word indices used with GetRecord.
    const std::uint8_t* zone = m_program->GetModulePointer(Slot(1, ModuleKind::SampleZone, 2));
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone[10], ToInt(ModuleKind::SampleZone));
    EXPECT_EQ(zone[12], 2);
    EXPECT_EQ(zone[17], 1);
    EXPECT_EQ(zone[18], 4) << "the instrument number";
    EXPECT_EQ(zone[25], 127);
    EXPECT_EQ(m_program->GetConnectionStorage(), m_program->GetConnectionManager().Table());
}

} // namespace ProgramOperationsTests
} // namespace Morvane::Kelto
