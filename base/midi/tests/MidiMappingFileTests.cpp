/*
 * Checks how MorvaneMidiManager saves its channel filter and mappings to a file and loads them
 * back, including damaged files, failed writes and the shipped default mapping. Most tests write a
 * file through the fixture, load it into a fresh manager and compare the whole table as text lines
 * from Mappings. Tests that look at backups or leftover files work in a temporary folder of their
 * own, so that its listing shows exactly what was created. In the files a note's prog_number is
 * the parameter id minus 3046, which explains the pairs of numbers in the expected values.
 */
#include "MidiTestSupport.h"

#include "base/midi/MorvaneMidiManager.h"
#include "testing/TestEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Morvane {
namespace {

using Testing::RecordingProcessor;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class MidiMappingFileTest : public ::testing::Test
{
protected:
    // Each call replaces the previous content, so a test can load several texts in turn through
    // the same file.
    juce::File Write(const juce::String& text)
    {
        m_file.replaceWithText(text);
        return m_file;
    }

    // Every mapping as "cc C P" / "note N P", for whole-table comparisons.
    static std::vector<std::string> Mappings(MorvaneMidiManager& manager)
    {
        std::vector<std::string> lines;
        // The maps iterate in key order, and entries with the same key keep the order in which
        // they were added. Expected lists therefore put controllers first and depend on insertion
        // order only within one note.
        MidiMappingTables::ReadScope copy(manager.GetMappingTables());
        for (const auto& [controller, id] : copy->controllerMap)
            lines.push_back("cc " + std::to_string(controller) + " " + std::to_string(id));
        for (const auto& [note, id] : copy->noteMap)
            lines.push_back("note " + std::to_string(note) + " " + std::to_string(id));
        return lines;
    }

    // Declared first so that JUCE is set up before the other members and shut down after them.
    juce::ScopedJuceInitialiser_GUI m_juce;
    juce::TemporaryFile m_temporary { "midi.prefs" };
    // Must follow m_temporary, whose file it reads during construction. The temporary file is
    // deleted when the fixture goes away.
    juce::File m_file = m_temporary.getFile();
};

TEST_F(MidiMappingFileTest, MappingSavedByOneInstanceIsReadByTheNext)
{
    {
        MorvaneMidiManager first;
        first.SetChannel(5);
        first.SetControllerMapping(7, 40);
        first.SetNoteMapping(36, 7);
        // Shares note 36 with parameter 7; both entries must survive the round trip.
        first.SetNoteMapping(36, 3046);
        first.SetControllerLearnTarget(12); // not stored
        first.SaveMapping(m_file);
    }

    MorvaneMidiManager next;
    ASSERT_TRUE(next.LoadMapping(m_file));
    EXPECT_EQ(next.GetChannel(), 5);
    EXPECT_EQ(next.GetMappingTables().GetControllerLearnTarget(), -1);
    EXPECT_THAT(Mappings(next), ElementsAre("cc 7 40", "note 36 7", "note 36 3046"));

    // Applying the loaded mapping shows that it works and is not merely listed: controller value
    // 64 must reach parameter 40 as 64/127.
    RecordingProcessor processor;
    next.ApplyControllerMappings(processor, 7, 64);
    ASSERT_EQ(processor.setParameterCalls.size(), 1u);
    EXPECT_EQ(processor.setParameterCalls[0].id, 40);
    EXPECT_FLOAT_EQ(processor.setParameterCalls[0].value, 64.0f / 127.0f);
}

// An instance saves at its end only what it changed: every change of the channel filter or of
// a mapping counts, learn targets, a load and a channel chosen again do not, a save clears it.
TEST_F(MidiMappingFileTest, UnsavedChangesAreThoseOfTheFilterAndTheMappings)
{
    {
        // The cases below build on this file: channel 4 is the one chosen again, and parameters 40
        // and 3046 are the ones whose mappings get removed.
        MorvaneMidiManager writer;
        writer.SetChannel(4);
        writer.SetControllerMapping(7, 40);
        writer.SetNoteMapping(36, 3046);
        ASSERT_TRUE(writer.SaveMapping(m_file));
    }
    struct Case
    {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(MorvaneMidiManager&);
        bool unsaved;
    };
    const Case cases[] = {
        { "nothing", [](MorvaneMidiManager&) {}, false },
        { "the same channel again", [](MorvaneMidiManager& m) { m.SetChannel(4); }, false },
        { "learn targets", [](MorvaneMidiManager& m) {
              m.SetControllerLearnTarget(40);
              m.SetNoteLearnTarget(3046);
              m.ClearControllerLearnTarget();
              m.ClearNoteLearnTarget();
          }, false },
        { "another channel", [](MorvaneMidiManager& m) { m.SetChannel(5); }, true },
        { "a controller mapped", [](MorvaneMidiManager& m) { m.SetControllerMapping(8, 41); }, true },
        { "a controller removed", [](MorvaneMidiManager& m) { m.RemoveControllerMappingsOf(40); }, true },
        { "a note mapped", [](MorvaneMidiManager& m) { m.SetNoteMapping(38, 3047); }, true },
        { "a note removed", [](MorvaneMidiManager& m) { m.RemoveNoteMappingsOf(3046); }, true },
        { "a controller learned", [](MorvaneMidiManager& m) {
              // Only LearnController raises the flag here, since it stores a real mapping of
              // controller 9 to 41; setting the target alone must not, as the case "learn targets"
              // shows.
              m.SetControllerLearnTarget(41);
              m.LearnController(9);
          }, true },
        { "a note learned", [](MorvaneMidiManager& m) {
              m.SetNoteLearnTarget(3047);
              m.LearnNote(39);
          }, true },
    };
    for (const Case& c : cases)
    {
        // A new manager per case keeps the flag raised by one change from reaching the next.
        MorvaneMidiManager manager;
        ASSERT_TRUE(manager.LoadMapping(m_file));
        EXPECT_FALSE(manager.HasUnsavedChanges()) << c.name << ": after the load";
        c.change(manager);
        EXPECT_EQ(manager.HasUnsavedChanges(), c.unsaved) << c.name;
        // Saving to a separate file leaves m_file with the starting state that the following cases
        // load.
        juce::TemporaryFile copy("midi.prefs");
        ASSERT_TRUE(manager.SaveMapping(copy.getFile()));
        EXPECT_FALSE(manager.HasUnsavedChanges()) << c.name << ": after the save";
    }
}

TEST_F(MidiMappingFileTest, SavedFileListsControllersThenNotesInKeyOrder)
{
    MorvaneMidiManager manager;
    manager.SetChannel(16);
    // Keys are added out of order on purpose, so the order in the file has to come from the sorted
    // maps. On note 36, parameter 3047 is added before 7 and is expected first.
    manager.SetControllerMapping(20, 5);
    manager.SetControllerMapping(3, 9);
    manager.SetNoteMapping(40, 3050);
    manager.SetNoteMapping(36, 3047);
    manager.SetNoteMapping(36, 7);
    manager.SaveMapping(m_file);

    EXPECT_TRUE(m_file.loadFileAsString().startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    const auto root = juce::XmlDocument::parse(m_file);
    // An ASSERT rather than an EXPECT, because the lines below dereference root.
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getTagName(), "MorvaneMidiMapping");
    EXPECT_EQ(root->getStringAttribute("channel"), "16");

    std::vector<std::string> children;
    for (const auto* child : root->getChildIterator())
    {
        // Tag and attributes are joined in file order, so the comparison also fixes the order of
        // the attributes. Parameters 3047, 7 and 3050 appear as prog_number 1, -3039 and 4.
        std::string line = child->getTagName().toStdString();
        for (int i = 0; i < child->getNumAttributes(); ++i)
            line += (" " + child->getAttributeName(i) + "=" + child->getAttributeValue(i)).toStdString();
        children.push_back(line);
    }
    EXPECT_THAT(children, ElementsAre("CC cc_number=3 param_number=9", "CC cc_number=20 param_number=5",
                                      "Note note_number=36 prog_number=1", "Note note_number=36 prog_number=-3039",
                                      "Note note_number=40 prog_number=4"));
}

TEST_F(MidiMappingFileTest, SaveOntoAFullDiskFailsAndKeepsTheOldFile)
{
    const Testing::ScopedTempFolder folder("kelto-midi-prefs");
    const juce::File file(juce::String((folder.Path() / "midi.prefs").string()));
    MorvaneMidiManager manager;
    manager.SetControllerMapping(7, 40);
    ASSERT_TRUE(manager.SaveMapping(file));
    // Kept as the reference for the check that a failed save leaves the old content in place.
    const juce::String saved = file.loadFileAsString();

    // Far more than the disk takes, yet less than the file stream holds before it writes out.
    for (int controller = 0; controller < 64; ++controller)
        manager.SetControllerMapping(controller, 100 + controller);
    bool written = true;
    {
        // The limit allows the old file's size plus 64 bytes, too little for 64 mappings. The
        // inner block ends it before the file is read back and the folder is listed.
        const Testing::ScopedFileSizeLimit limit(static_cast<std::uint64_t>(saved.getNumBytesAsUTF8()) + 64);
        written = manager.SaveMapping(file);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(file.loadFileAsString(), saved);
    // Also shows that the failed save leaves no partial or temporary file behind.
    EXPECT_EQ(Testing::FileNamesIn(folder.Path()), std::set<std::string>{"midi.prefs"});
}

TEST_F(MidiMappingFileTest, LoadAddsTheFilesEntriesAndSkipsBadOnes)
{
    struct Case
    {
        const char* name;
        const char* body; // children of the root
        // nullptr leaves the attribute out altogether, which must give channel 0, as must values
        // outside the valid range or not numeric.
        const char* channel;
        int expectedChannel;
        // Compared in the order of Mappings, not the order of the file: "cc 100 1" comes after "cc
        // 1 40".
        std::vector<std::string> expected; // beside the mapping "cc 100 1" set before loading
    };
    // The limits are tested from both sides. Parameter 5383 is accepted and 5384 skipped; for
    // notes, prog_number -3046 gives parameter 0 and is kept, while -3047 gives -1 and 2338 gives
    // 5384, and both are skipped. A missing prog_number counts as -1 and so gives 3045. Numbers
    // with trailing text, such as "5x", are skipped whole.
    const Case cases[] = {
        { "no children", "", nullptr, 0, { "cc 100 1" } },
        { "pad and plain parameter notes",
          R"(<Note note_number="36" prog_number="0"/><Note note_number="36" prog_number="-3039"/>)", "0", 0,
          { "cc 100 1", "note 36 3046", "note 36 7" } },
        { "last entry of a controller wins",
          R"(<CC cc_number="1" param_number="39"/><CC cc_number="1" param_number="40"/>)", "4", 4,
          { "cc 1 40", "cc 100 1" } },
        { "last entry of a parameter wins",
          R"(<Note note_number="36" prog_number="0"/><Note note_number="38" prog_number="0"/>)", "16", 16,
          { "cc 100 1", "note 38 3046" } },
        { "file replaces the mapping of its controller", R"(<CC cc_number="100" param_number="2"/>)", "1", 1,
          { "cc 100 2" } },
        { "note without prog_number", R"(<Note note_number="50"/>)", nullptr, 0, { "cc 100 1", "note 50 3045" } },
        { "other elements ignored", R"(<Other cc_number="1" param_number="1"/><Group><CC cc_number="2" param_number="2"/></Group>)",
          nullptr, 0, { "cc 100 1" } },
        { "out of range and malformed entries skipped",
          R"(<CC cc_number="128" param_number="1"/>
             <CC cc_number="-1" param_number="1"/>
             <CC cc_number="3" param_number="5384"/>
             <CC cc_number="4" param_number="abc"/>
             <CC cc_number="5x" param_number="1"/>
             <CC param_number="1"/>
             <CC cc_number="2" param_number="5383"/>
             <Note note_number="200" prog_number="0"/>
             <Note note_number="x" prog_number="0"/>
             <Note note_number="60" prog_number="-3047"/>
             <Note note_number="61" prog_number="2338"/>
             <Note note_number="127" prog_number="-3046"/>)",
          "17", 0, { "cc 2 5383", "cc 100 1", "note 127 0" } },
        { "negative channel", "", "-1", 0, { "cc 100 1" } },
        { "channel not a number", "", "all", 0, { "cc 100 1" } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::String text = "<MorvaneMidiMapping";
        if (c.channel != nullptr)
            text << " channel=\"" << c.channel << "\"";
        text << ">" << c.body << "</MorvaneMidiMapping>";

        MorvaneMidiManager manager;
        // Channel 9 is expected in no case, so every case shows that loading replaced the filter.
        // The mapping set next shows that loading adds to the table instead of clearing it first.
        manager.SetChannel(9);
        manager.SetControllerMapping(100, 1);
        // Skipped entries do not fail the load: it returns true even when the file yields no
        // mapping at all.
        EXPECT_TRUE(manager.LoadMapping(Write(text)));
        EXPECT_EQ(manager.GetChannel(), c.expectedChannel);
        EXPECT_THAT(Mappings(manager), ElementsAreArray(c.expected));
    }
}

// Among the refused files, one that once made the XML parser loop for ever.
TEST_F(MidiMappingFileTest, RefusedFileLeavesTheTablesAsTheyWere)
{
    // Three hundred elements are opened and none is closed.
    std::string deep = "<MorvaneMidiMapping>";
    for (int i = 0; i < 300; ++i)
        deep += "<g>";
    const std::string processingInstructionHang =
        juce::File(KELTO_SOURCE_DIR "/fuzz/midi_prefs/corpus/midi-prefs-pi-hang.prefs").loadFileAsString().toStdString();
    // A file that cannot be read comes back as empty text, which is refused as well. Without this
    // check the test could pass without trying the corpus file.
    ASSERT_FALSE(processingInstructionHang.empty());
    // Several of these hold channel 3 and a valid CC entry ahead of the damage. Loading must
    // therefore accept the document as a whole before it changes the channel or the tables.
    const std::string files[] = {
        R"(<Other channel="3"><CC cc_number="1" param_number="1"/></Other>)",
        R"(<MorvaneMidiMapping channel="3"><CC cc_number="1" param_number="1"/>)",
        R"(<MorvaneMidiMapping channel="3"><CC cc_number="1" param)",
        "not xml at all",
        "",
        processingInstructionHang,
        "<MorvaneMidiMapping channel=\"\xD3",
        "<MorvaneMidiMapping channel=\"3\"><CC cc_number=\"1\" param_number=\"1\"/>\xFF</MorvaneMidiMapping>",
        deep,
    };
    for (const std::string& bytes : files)
    {
        // Only the first 80 bytes go into the trace, since the nested input is far longer.
        SCOPED_TRACE(bytes.substr(0, 80));
        MorvaneMidiManager manager;
        manager.SetChannel(9);
        manager.SetControllerMapping(100, 1);
        // Written as raw bytes because some of the inputs are not valid UTF-8 and must reach the
        // loader unchanged.
        m_file.replaceWithData(bytes.data(), bytes.size());
        EXPECT_FALSE(manager.LoadMapping(m_file));
        EXPECT_EQ(manager.GetChannel(), 9);
        EXPECT_THAT(Mappings(manager), ElementsAre("cc 100 1"));
    }

    // One manager serves both of the remaining loads. The absent file must leave it empty, or the
    // last comparison would find more than one mapping.
    MorvaneMidiManager manager;
    EXPECT_FALSE(manager.LoadMapping(m_file.getSiblingFile("absent.prefs")));

    // Closed, the same processing instructions are skipped and the file loads.
    EXPECT_TRUE(manager.LoadMapping(
        Write("<MorvaneMidiMapping><?x?><CC cc_number=\"1\" param_number=\"2\"/><?\?>></MorvaneMidiMapping>")));
    // The backslash in the literal above keeps its two question marks and the bracket from forming
    // a trigraph.
    EXPECT_THAT(Mappings(manager), ElementsAre("cc 1 2"));
}

TEST_F(MidiMappingFileTest, LoadRunsTheNoteMappingCallbackOnceForNotes)
{
    MorvaneMidiManager manager;
    int calls = 0;
    manager.OnNoteMappingChanged = [&] { ++calls; };
    ASSERT_TRUE(manager.LoadMapping(Write(R"(<MorvaneMidiMapping><CC cc_number="1" param_number="1"/></MorvaneMidiMapping>)")));
    // The file holds only a controller, so the callback must not run.
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(manager.LoadMapping(Write(
        R"(<MorvaneMidiMapping><Note note_number="36" prog_number="0"/><Note note_number="37" prog_number="1"/></MorvaneMidiMapping>)")));
    // Two notes, one call: loading reports once per file, whereas SetNoteMapping runs the callback
    // on every call.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(manager.GetNoteOf(3047), 37);
}

// The mapping the product ships, as Mappings lists it.
std::vector<std::string> DefaultMappings()
{
    std::vector<std::string> lines;
    // Sixteen consecutive notes go to sixteen consecutive parameters, from 60 with 3046 up to 75
    // with 3061.
    for (int pad = 0; pad < 16; ++pad)
        lines.push_back("note " + std::to_string(60 + pad) + " " + std::to_string(3046 + pad));
    return lines;
}

// Start-up with a "midi.prefs" that gives no mapping: the pads still play from the shipped
// mapping, the file is written anew, and a broken file is kept beside it, never lost.
TEST_F(MidiMappingFileTest, AMissingOrBrokenFileGivesTheShippedMappingAndKeepsTheBrokenOne)
{
    using Outcome = MorvaneMidiManager::MappingFileOutcome;
    const std::string saved = R"(<MorvaneMidiMapping channel="3"><CC cc_number="1" param_number="40"/>)"
                              R"(<Note note_number="36" prog_number="0"/></MorvaneMidiMapping>)";
    // A fixed formula fills the string, so every run tests the same bytes and a failure can be
    // repeated.
    std::string random(600, '\0');
    for (std::size_t i = 0; i < random.size(); ++i)
        random[i] = static_cast<char>((i * 2654435761u) >> 13);
    struct Case
    {
        const char* name;
        std::optional<std::string> bytes; // none: no file
        Outcome outcome;
    };
    const Case cases[] = {
        { "missing", std::nullopt, Outcome::kDefaultWritten },
        { "empty", std::string(), Outcome::kBrokenReplaced },
        { "cut short", saved.substr(0, saved.size() / 2), Outcome::kBrokenReplaced },
        { "random bytes", random, Outcome::kBrokenReplaced },
        { "another root", R"(<Other channel="3"/>)", Outcome::kBrokenReplaced },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Testing::ScopedTempFolder folder("kelto-midi-prefs");
        const juce::File file(juce::String((folder.Path() / "midi.prefs").string()));
        if (c.bytes)
        {
            // create makes an empty file, which is all that the case "empty" needs; the others
            // then replace its content.
            ASSERT_TRUE(file.create().wasOk());
            if (!c.bytes->empty()) // no data would delete the file
                ASSERT_TRUE(file.replaceWithData(c.bytes->data(), c.bytes->size()));
        }

        MorvaneMidiManager manager;
        const auto load = manager.LoadMappingOrDefault(file);
        EXPECT_EQ(load.outcome, c.outcome);
        // The shipped mapping brings its own channel filter, 1, which also replaces the channel 3
        // of the file that was cut short.
        EXPECT_EQ(manager.GetChannel(), 1);
        EXPECT_THAT(Mappings(manager), ElementsAreArray(DefaultMappings()));
        EXPECT_FALSE(manager.HasUnsavedChanges()) << "what plays is what the file holds";

        RecordingProcessor processor;
        // Note 75 is the last of the sixteen, so it must reach parameter 3046 + 15 = 3061, and it
        // alone.
        manager.ApplyNoteMappings(processor, juce::MidiMessage::noteOn(1, 75, juce::uint8(100)), 0, 0);
        ASSERT_EQ(processor.controlEventCalls.size(), 1u);
        EXPECT_EQ(processor.controlEventCalls[0].id, 3061);

        // A second manager reads the file from disk, which proves that the default was written and
        // not just held in memory.
        MorvaneMidiManager next;
        ASSERT_TRUE(next.LoadMapping(file)) << "written anew";
        EXPECT_THAT(Mappings(next), ElementsAreArray(DefaultMappings()));
        if (c.bytes)
        {
            EXPECT_EQ(load.backup.getFileName(), "midi.prefs.broken");
            // Compared as bytes, not as text, because the backup must equal the broken file
            // exactly even where it is not valid text.
            juce::MemoryBlock kept;
            ASSERT_TRUE(load.backup.loadFileAsData(kept));
            EXPECT_EQ(std::string(static_cast<const char*>(kept.getData()), kept.getSize()), *c.bytes);
            EXPECT_EQ(Testing::FileNamesIn(folder.Path()), (std::set<std::string>{ "midi.prefs", "midi.prefs.broken" }));
        }
        else
        {
            // With no earlier file there is nothing to set aside, so the result carries an empty
            // File and no backup appears in the folder.
            EXPECT_EQ(load.backup, juce::File());
            EXPECT_EQ(Testing::FileNamesIn(folder.Path()), std::set<std::string>{ "midi.prefs" });
        }
    }
}

TEST_F(MidiMappingFileTest, AReadableFileIsTheUsersEvenWithoutMappings)
{
    for (const char* text : { R"(<MorvaneMidiMapping channel="3"><CC cc_number="1" param_number="40"/></MorvaneMidiMapping>)",
                              "<MorvaneMidiMapping/>" })
    {
        SCOPED_TRACE(text);
        MorvaneMidiManager manager;
        const auto load = manager.LoadMappingOrDefault(Write(text));
        EXPECT_EQ(load.outcome, MorvaneMidiManager::MappingFileOutcome::kLoaded);
        // Loading must not rewrite a file it could read, not even to normalise its text.
        EXPECT_EQ(m_file.loadFileAsString(), text);
        // A root without children is a valid choice of no mappings, so the shipped notes must not
        // be filled in.
        EXPECT_THAT(Mappings(manager), ::testing::Not(::testing::Contains("note 60 3046")));
    }
}

// A second broken file never replaces the first one set aside; a file that cannot be written
// leaves the shipped mapping in memory, with nothing left to save over.
TEST_F(MidiMappingFileTest, BackupsAreNeverOverwrittenAndAnUnwritableFileStillPlays)
{
    const Testing::ScopedTempFolder folder("kelto-midi-prefs");
    const juce::File file(juce::String((folder.Path() / "midi.prefs").string()));
    // Plain text is not XML, so the load treats the file as broken and sets it aside.
    ASSERT_TRUE(file.replaceWithText("first"));
    MorvaneMidiManager first;
    const juce::File firstBackup = first.LoadMappingOrDefault(file).backup;
    // The first load has put the default mapping in this place; overwriting it with other broken
    // text forces a second backup in the same folder.
    ASSERT_TRUE(file.replaceWithText("second"));
    MorvaneMidiManager second;
    const juce::File secondBackup = second.LoadMappingOrDefault(file).backup;
    // Different names alone would not prove that both survive, so the contents are read back as
    // well.
    EXPECT_NE(secondBackup, firstBackup);
    EXPECT_EQ(firstBackup.loadFileAsString(), "first");
    EXPECT_EQ(secondBackup.loadFileAsString(), "second");

    // Its folder is a file: nothing can be written there.
    const juce::File blocked = file.getChildFile("midi.prefs");
    MorvaneMidiManager manager;
    // The outcome tells this case apart from kDefaultWritten: the mapping is the same, but no file
    // holds it.
    EXPECT_EQ(manager.LoadMappingOrDefault(blocked).outcome, MorvaneMidiManager::MappingFileOutcome::kDefaultOnly);
    EXPECT_THAT(Mappings(manager), ElementsAreArray(DefaultMappings()));
    EXPECT_FALSE(manager.HasUnsavedChanges());
}

} // namespace
} // namespace Morvane
