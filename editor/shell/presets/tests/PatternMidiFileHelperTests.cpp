// The editor's pattern MIDI files over a real pattern store, MIDI manager and folder finder in
// a private library: default names and folders, names that try to leave the folder, failed
// writes, imports and their reports, and the pads' drum maps.

#include "PresetTestSupport.h"

#include "editor/shell/presets/PatternMidiFileHelper.h"
#include "editor/testing/FakeGuiInterface.h"

#include "events/TQParameterMessenger.h"
#include "base/midi/MorvaneMidiManager.h"
#include "base/presets/MorvanePreset.h"
#include "interface/ParameterIds.h"
#include "model/PatternMidiFile.h"
#include "model/ZRKPatternRecallInfoReader.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace Morvane::Kelto {
namespace PatternMidiFileHelperTests {

using Morvane::Testing::FakeGuiInterface;

// Listens to the two messages an import sends and keeps them in order of arrival. It registers on
// construction and leaves on destruction, so the GUI has to outlive it.
class ReceivedMessages : public TQGuiMessageListener
{
public:
    ReceivedMessages(TQGuiInterface& gui) : m_gui(gui)
    {
        m_gui.AddGuiMessageListener(ToInt(Morvane::GuiMessageKind::MidiImported), this);
        m_gui.AddGuiMessageListener(ToInt(Morvane::GuiMessageKind::ReloadTracks), this);
    }
    ~ReceivedMessages() override
    {
        m_gui.RemoveGuiMessageListener(ToInt(Morvane::GuiMessageKind::MidiImported), this);
        m_gui.RemoveGuiMessageListener(ToInt(Morvane::GuiMessageKind::ReloadTracks), this);
    }
    // The integers are copied, so tests can compare them after the message itself is gone.
    void OnGuiMessage(int kind, TQGuiMessage* message) override { received.push_back({ kind, message->m_ints }); }

    std::vector<std::pair<int, std::vector<std::int32_t>>> received;

private:
    TQGuiInterface& m_gui;
};

// Works on a real store and MIDI manager with three steps set in the first pattern. Their
// velocities differ, so a step that lands in the wrong place can be told from the right one.
class PatternMidiFileHelperTest : public Morvane::Testing::PresetLibraryTest
{
protected:
    void SetUp() override
    {
        PresetLibraryTest::SetUp();
        m_gui.SetMidiManager(&m_midi);
        // The shipped mapping: pads on notes 60-75, which the own drum map reads back.
        for (int pad = 0; pad < 16; ++pad)
            m_midi.SetNoteMapping(60 + pad, ParamId::PadTrigger1 + pad);
        // Two steps on track 2 and one on track 5: exporting track 2 gives 2 notes, the whole
        // pattern 3.
        m_store.GetPattern(0, 0)->tracks[2][0].trig = 100;
        m_store.GetPattern(0, 0)->tracks[2][8].trig = 90;
        m_store.GetPattern(0, 0)->tracks[5][4].trig = 80;
    }

    juce::File Recordings() const { return MorvaneFindFolder::GetInstance()->GetRecordingsFolder(); }
    juce::File Temp() const { return MorvaneFindFolder::GetInstance()->GetTempFolder(); }

    // The checks here do not end the test, so a file that cannot be read comes back empty and the
    // note count then fails as well.
    static juce::MidiFile Read(const juce::String& path)
    {
        juce::MidiFile midi;
        juce::FileInputStream in { juce::File(path) };
        EXPECT_TRUE(in.openedOk()) << path;
        EXPECT_TRUE(midi.readFrom(in)) << path;
        return midi;
    }

    // Counts over all tracks of the file, so the result does not depend on how the export spreads
    // the notes. JUCE does not count a note-on of velocity 0, which stands for a note-off.
    static int NoteCount(const juce::MidiFile& midi)
    {
        int notes = 0;
        for (int t = 0; t < midi.getNumTracks(); ++t)
            for (const auto* event : *midi.getTrack(t))
                notes += event->message.isNoteOn() ? 1 : 0;
        return notes;
    }

    FakeGuiInterface m_gui;
    MorvaneMidiManager m_midi;
    ZRKPatternRecallInfoReader m_store;
    // Declared last because it keeps pointers to the GUI and the store, which must be there before
    // it and go after it.
    PatternMidiFileHelper m_helper { &m_gui, &m_store };
};

// Single tracks go to the temp folder and whole patterns to the recordings folder, with names
// built from the kit, the bank letter, and pattern and track counted from 1.
TEST_F(PatternMidiFileHelperTest, DefaultNamesNameBankPatternAndTrackInRecordingsOrTemp)
{
    const juce::String track = m_helper.ExportTrack({}, "Groove", 2, 0, 0);
    EXPECT_EQ(track, Temp().getChildFile("Groove_A1_T3.mid").getFullPathName());
    EXPECT_EQ(NoteCount(Read(track)), 2);

    const juce::String all = m_helper.ExportPattern({}, "Groove", 0, 0);
    EXPECT_EQ(all, Recordings().getChildFile("Groove_A1.mid").getFullPathName());
    EXPECT_EQ(NoteCount(Read(all)), 3);
    juce::MemoryBlock bytes;
    ASSERT_TRUE(juce::File(all).loadFileAsData(bytes));
    // A MIDI file header takes 14 bytes and ends with the time division, high byte first: 0x01 and
    // 0xE0 make 0x01E0, which is 480.
    ASSERT_GE(bytes.getSize(), 14u);
    EXPECT_EQ(juce::String::fromUTF8(static_cast<const char*>(bytes.getData()), 4), "MThd");
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[12]), 0x01);   // 480 ticks a quarter note
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[13]), 0xE0);

    // -1 takes the current bank and pattern.
    m_gui.SetStored(ParamId::Bank, 3.0f);
    // Bank 3 and pattern 15 read as "D16"; the bank is lettered from A and the pattern counted
    // from 1.
    m_gui.SetStored(ParamId::Pattern, 15.0f);
    EXPECT_TRUE(m_helper.ExportPattern({}, "Groove").endsWith("Groove_D16.mid"));
    EXPECT_TRUE(m_helper.ExportTrack({}, "Groove", 0).endsWith("Groove_D16_T1.mid"));
    // A path chosen in a save dialog is taken as it is, ".mid" added.
    const juce::File chosen = Recordings().getChildFile("mine");
    EXPECT_EQ(m_helper.ExportPattern(chosen.getFullPathName(), "Groove", 1, 3), chosen.getFullPathName() + ".mid");
}

// Each row is exported with bank 1 and pattern 3, hence the "_B4" in the names. For "..", the dots
// become one underscore and the label brings its own, which gives "__B4.mid".
TEST_F(PatternMidiFileHelperTest, KitNamesBecomeOneLegalFileNameInsideTheFolder)
{
    const struct
    {
        const char* kit;
        const char* file;
    } rows[] = {
        { "Groove", "Groove_B4.mid" },         { "", "Pattern_B4.mid" },
        { "a/b\\c", "a_b_c_B4.mid" },          { "../../etc/x", "____etc_x_B4.mid" },
        { "..", "__B4.mid" },                  { "tab\there\n", "tab_here__B4.mid" },
        { "~root", "_root_B4.mid" },           { "C:drive", "C_drive_B4.mid" },
    };
    for (const auto& row : rows)
    {
        const juce::String written = m_helper.ExportPattern({}, row.kit, 1, 3);
        EXPECT_EQ(written, Recordings().getChildFile(row.file).getFullPathName()) << row.kit;
        // Checked apart from the name, because a separator left in the name would put the file in
        // another folder.
        EXPECT_EQ(juce::File(written).getParentDirectory(), Recordings()) << row.kit;
        EXPECT_TRUE(juce::File(written).existsAsFile()) << row.kit;
    }
    // Spaces are legal characters, so this name gets through the replacement and is caught by the
    // blank test at the end.
    EXPECT_EQ(PatternMidiFileHelper::MakeFileNameOfKit("  "), "Pattern");
}

// Each call breaks one precondition, and all of them give the same empty path.
TEST_F(PatternMidiFileHelperTest, AFailedExportAnswersAnEmptyPath)
{
    // A file where the Recordings folder should be: nothing can be written below it.
    ASSERT_TRUE(Recordings().replaceWithText("not a folder"));
    EXPECT_EQ(m_helper.ExportPattern({}, "Groove", 0, 0), juce::String());
    EXPECT_EQ(Recordings().loadFileAsString(), "not a folder");

    EXPECT_EQ(m_helper.ExportTrack({}, "Groove", 16, 0, 0), juce::String());   // no such track
    // Banks run from 0 to 3, so 4 is the first that does not exist.
    EXPECT_EQ(m_helper.ExportTrack({}, "Groove", 0, 4, 0), juce::String());    // no such bank
    PatternMidiFileHelper noStore(&m_gui, nullptr);
    EXPECT_EQ(noStore.ExportTrack({}, "Groove", 0, 0, 0), juce::String());
    // The helper asks the GUI for the MIDI manager at each export, so an existing helper notices
    // the removal.
    m_gui.SetMidiManager(nullptr);
    EXPECT_EQ(m_helper.ExportTrack({}, "Groove", 0, 0, 0), juce::String());
    // None of the refused track exports left a file in the folder where it would have gone.
    EXPECT_TRUE(Temp().findChildFiles(juce::File::findFiles, false, "*.mid").isEmpty());
}

// Exports from one pattern and imports into another, so the steps found there can only have come
// from the file.
TEST_F(PatternMidiFileHelperTest, ImportFillsTheCurrentPatternAndReportsEitherWay)
{
    const juce::String written = m_helper.ExportTrack({}, "Groove", 2, 0, 0);
    ASSERT_TRUE(written.isNotEmpty());
    ReceivedMessages messages(m_gui);
    m_gui.SetStored(ParamId::Bank, 2.0f);
    m_gui.SetStored(ParamId::Pattern, 7.0f);
    m_gui.SetStored(ParamId::MidiImportDrumMap, 0.0f);

    ASSERT_TRUE(m_helper.ImportMidiFile(written));
    // The import queues its messages instead of delivering them on the spot, so they are run
    // before being counted.
    Morvane::Testing::PumpMessages();
    const PatternRecord* imported = m_store.GetPatternToRead(2, 7);
    EXPECT_EQ(imported->tracks[2][0].trig, 100);
    EXPECT_EQ(imported->tracks[2][8].trig, 90);
    ASSERT_EQ(messages.received.size(), 2u);
    // The report comes first, under kind 18, with the map in front and the 4/4 time signature
    // behind it.
    EXPECT_EQ(messages.received[0].first, 18);
    EXPECT_EQ(messages.received[0].second[0], 0);   // the map
    EXPECT_EQ(messages.received[0].second[1], 4);
    EXPECT_EQ(messages.received[0].second[2], 4);
    // Kind 0 asks for a reload of the tracks, and 16, one past the last track index, stands for
    // all of them.
    EXPECT_EQ(messages.received[1], (std::pair<int, std::vector<std::int32_t>> { 0, { 16 } }));

    // A file that is no MIDI file leaves the pattern and says so.
    const juce::File junk = Temp().getChildFile("junk.mid");
    ASSERT_TRUE(junk.replaceWithText("not midi"));
    messages.received.clear();
    EXPECT_FALSE(m_helper.ImportMidiFile(junk.getFullPathName()));
    // Refused for not being absolute, before any file is opened, yet reported like the unreadable
    // one.
    EXPECT_FALSE(m_helper.ImportMidiFile("relative.mid"));
    Morvane::Testing::PumpMessages();
    using Received = std::pair<int, std::vector<std::int32_t>>;
    const std::vector<Received> expected = { { 18, { -1, 0, 0, 0 } }, { 0, { 16 } },
                                             { 18, { -1, 0, 0, 0 } }, { 0, { 16 } } };
    EXPECT_EQ(messages.received, expected);
    // Still the step from the first import, so a failed one does not clear the pattern.
    EXPECT_EQ(m_store.GetPatternToRead(2, 7)->tracks[2][0].trig, 100);

    m_helper.ImportRexFile(written);   // nothing
    Morvane::Testing::PumpMessages();
    // Four messages from the two failed imports, and none added by the last call.
    EXPECT_EQ(messages.received.size(), 4u);
}

// Runs through several drum maps on one MIDI manager, so each has to replace the notes left by the
// one before.
TEST_F(PatternMidiFileHelperTest, PadDrumMapGivesDistinctNotesAndTheFixedControllers)
{
    MorvanePreset kit(nullptr, juce::File(), "ZRKProject");
    for (const int map : { kDrumMapKelto, kDrumMapGeneralMidi, kDrumMapAddictive })
    {
        m_helper.ApplyPadDrumMap(map, &kit);
        std::set<int> notes;
        for (int pad = 0; pad < 16; ++pad)
            notes.insert(m_midi.GetNoteOf(ParamId::PadTrigger1 + pad));
        // A set drops duplicates, so 16 entries mean that no two pads share a note.
        EXPECT_EQ(notes.size(), 16u) << map;
        // The value -1 would mean a pad without a note.
        EXPECT_FALSE(notes.contains(-1)) << map;
        if (map == kDrumMapGeneralMidi)
        {
            // Pad 16 has no General MIDI note of its own: the model gives it the top note.
            EXPECT_GE(*notes.begin(), 35);
            EXPECT_LE(*notes.rbegin(), 83);
        }
    }
    const struct
    {
        int controller;
        int parameter;
    } controllers[] = { { 0, 39 }, { 20, 61 }, { 47, 158 }, { 48, 159 }, { 80, 287 }, { 127, 334 } };
    // Controllers 47 and 48 lie on either side of a run boundary: 47 is run 2 at offset 15, and 48
    // starts run 3. Controller 127 is the last of run 7.
    for (const auto& row : controllers)
        EXPECT_EQ(m_midi.GetControllerOf(row.parameter), row.controller) << row.parameter;

    // A fresh manager has no controller mappings, so -1 afterwards shows that a null kit stops the
    // call before notes or controllers are set.
    MorvaneMidiManager untouched;
    m_gui.SetMidiManager(&untouched);
    const int before = untouched.GetNoteOf(ParamId::PadTrigger1 + 3);
    m_helper.ApplyPadDrumMap(kDrumMapGeneralMidi, nullptr);
    EXPECT_EQ(untouched.GetNoteOf(ParamId::PadTrigger1 + 3), before);
    EXPECT_EQ(untouched.GetControllerOf(61), -1);
}

} // namespace PatternMidiFileHelperTests
} // namespace Morvane::Kelto
