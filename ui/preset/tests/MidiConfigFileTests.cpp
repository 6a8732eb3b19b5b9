// The MIDI configuration file: the exact text written, a round trip, the ranges read back,
// every kind of bad file leaving the store as it was, and the largest files in bounded time.

#include "ui/skin/MidiConfigManager.h"

#include "LogCapture.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace MidiConfigFileTests {

using namespace Morvane::JuceMorvaneLib;
using Morvane::Testing::LogCapture;

// Binary mode keeps line endings as they are on disk, so comparisons with the expected text are
// exact. A file that cannot be opened gives an empty string, not an exception, and then fails the
// caller's comparison.
std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteAll(const std::filesystem::path& path, const std::string& text)
{
    // Any earlier content is truncated. The stream is a temporary, so it is flushed and closed at
    // the end of this statement, before the caller loads the file.
    std::ofstream(path, std::ios::binary) << text;
}

// A substring match, so callers can give just the telling part of a line and ignore what the
// logger puts around it.
bool AnyLineHas(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// A copy named "Live", made current, with parameter 412 learnt on controller 74, channel 0.
void MakeLive(MidiConfigManager& store)
{
    // A store without a current configuration still returns an empty-named record here, so copying
    // from a new store works.
    auto record = std::make_unique<MidiConfigRecord>(store.GetCurrentConfig());
    // The store finds a record under the record's own name, not under the key given to SetConfig,
    // so the copy must be renamed before it is stored.
    record->SetName("Live");
    store.SetConfig("Live", *record);
    // Must come before the learn below, which edits the current configuration; without one, the
    // edit would go to a new empty-named configuration.
    store.SetCurrentConfig("Live");
    // ASSERT in a helper returns from the helper only: the calling test records the failure but
    // runs on.
    ASSERT_TRUE(store.SetMIDICCAssigned(ParamId{412}, 74, 0));
}

// Serves both as input for loads and as expected text for saves. A saved file ends with one more
// newline than this, which the caller has to add.
std::string FileOf(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rootnode>\n" + body + "</rootnode>\n";
}

// GoogleTest builds a new fixture object for each test, so files written by one test are not seen
// by another.
class MidiConfigFile : public ::testing::Test
{
protected:
    std::string Path(const std::string& name) const { return (m_folder.Path() / name).string(); }

    Morvane::Testing::ScopedTempFolder m_folder { "kelto-midi-config" };
};

TEST_F(MidiConfigFile, WritesTheDocumentAndReadsItBack)
{
    MidiConfigManager store;
    MakeLive(store);
    ASSERT_TRUE(store.SaveMIDIConfigs(Path("live.xml"), ""));
    // Ranges are held as 0 to 127 but written as fractions of 127 with six decimals: the default
    // range becomes 0.000000 to 1.000000. Attribute order, tabs and the closing blank line are all
    // part of the comparison.
    EXPECT_EQ(ReadAll(Path("live.xml")),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<rootnode>\n"
              "\t<defaultmidiconfig name=\"Live\"/>\n"
              "\t<midiconfig name=\"Live\">\n"
              "\t\t<assignment controller=\"74\" channel=\"0\" paramid=\"412\" min=\"0.000000\" max=\"1.000000\" "
              "isrelative=\"0\"/>\n"
              "\t</midiconfig>\n"
              "</rootnode>\n\n");

    // A second configuration with relative and ranged slots, in channel order.
    auto other = std::make_unique<MidiConfigRecord>();
    other->SetName("Other");
    // The fields are assigned, paramId, isRelative, min and max. The index is 15 * 130 + 129 =
    // 2079, the last slot of the table, so the round trip covers its far end.
    other->assignments[MidiConfigManager::GetControllerIndex(129, 15)] = { true, 9, 1, 64, 100 };
    // Marked assigned but with parameter -1, at index 1 * 130 + 3 = 133. The writer must leave it
    // out, so the loaded store differs from the saved one in this slot.
    other->assignments[MidiConfigManager::GetControllerIndex(3, 1)] = { true, -1, 0, 0, 127 }; // not written
    store.SetConfig("Other", *other);
    ASSERT_TRUE(store.SaveMIDIConfigs(Path("all.xml"), ""));
    // 64 / 127 is 0.503937 to six decimals; the slot comparison below then requires that this text
    // comes back as exactly 64.
    EXPECT_NE(ReadAll(Path("all.xml")).find("min=\"0.503937\""), std::string::npos);

    MidiConfigManager fresh;
    ASSERT_TRUE(fresh.LoadMIDIConfigs(Path("all.xml")));
    EXPECT_EQ(fresh.GetConfigNames(), (std::vector<std::string> { "Live", "Other" }));
    EXPECT_EQ(fresh.GetCurrentConfigName(), "Live");
    for (const std::string& name : { "Live", "Other" })
        for (int i = 0; i < kNbAssignableControllers; ++i)
        {
            const MidiCCAssignment& want = store.GetConfig(name).assignments[static_cast<std::size_t>(i)];
            const MidiCCAssignment& got = fresh.GetConfig(name).assignments[static_cast<std::size_t>(i)];
            // Repeats the writer's rule: a slot reaches the file only when it is assigned and has
            // a parameter. For slot 133 of "Other" this is false, so the loaded slot must be
            // unassigned.
            const bool written = want.assigned && want.paramId != -1;
            // ASSERT stops at the first wrong slot instead of reporting a failure for every later
            // one. The other fields are compared only for written slots, since the file says
            // nothing about the rest.
            ASSERT_EQ(got.assigned, written) << name << " slot " << i;
            if (written)
                EXPECT_TRUE(got.paramId == want.paramId && got.isRelative == want.isRelative && got.min == want.min &&
                            got.max == want.max)
                    << name << " slot " << i;
        }

    // Loading the same file again replaces, never appends.
    ASSERT_TRUE(fresh.LoadMIDIConfigs(Path("all.xml")));
    EXPECT_EQ(fresh.GetMidiConfigNb(), 2u);

    // A filter writes the one configuration; a filter matching nothing the current name only.
    ASSERT_TRUE(store.SaveMIDIConfigs(Path("none.xml"), "Nobody"));
    // The default line still names "Live" although no configuration follows it: the filter limits
    // the configurations, not the current name.
    EXPECT_EQ(ReadAll(Path("none.xml")), FileOf("\t<defaultmidiconfig name=\"Live\"/>\n") + "\n");
    ASSERT_TRUE(store.SaveMIDIConfigs(Path("other.xml"), "Other"));
    // The closing bracket in the pattern matters. The default line ends in "/> and so cannot
    // match, which leaves only an opening midiconfig element for "Live" to be found.
    EXPECT_EQ(ReadAll(Path("other.xml")).find("name=\"Live\">"), std::string::npos);
    EXPECT_NE(ReadAll(Path("other.xml")).find("<midiconfig name=\"Other\">"), std::string::npos);
}

TEST_F(MidiConfigFile, RangesAreHeldToTheTable)
{
    struct Case
    {
        // The range is given as text because the cases include values that are not numbers, or
        // only partly.
        const char* min;
        const char* max;
        int wantMin;
        int wantMax;
    };
    // Values are clamped to 0..1, multiplied by 127 and rounded: 0.5 gives 63.5 and so 64, 0.25
    // gives 31.75 and so 32. A minimum above the maximum is kept as it is, not swapped (127, 64).
    // Text with no number falls back to the full range, 0 for min and 127 for max. Leading blanks
    // and trailing junk around a number are tolerated, as in "  0.25x".
    const Case cases[] = {
        { "0.503937", "2", 64, 127 },   { "-0.5", "1.5", 0, 127 }, { "1.5", "0.5", 127, 64 },
        { "abc", "", 0, 1 * 127 },      { "nan", "inf", 0, 127 },  { "  0.25x", "-3", 32, 0 },
    };
    for (const Case& c : cases)
    {
        WriteAll(Path("range.xml"),
                 FileOf(std::string("<defaultmidiconfig name=\"A\"/><midiconfig name=\"A\"><assignment controller=\"1\" "
                                    "channel=\"2\" paramid=\"5\" min=\"") +
                        c.min + "\" max=\"" + c.max + "\" isrelative=\"2\"/></midiconfig>"));
        // A new store for each case, so a slot left by the case before cannot make this one pass.
        MidiConfigManager store;
        // A bad range value never refuses the file; the load succeeds and the value is brought
        // into the table's range.
        ASSERT_TRUE(store.LoadMIDIConfigs(Path("range.xml"))) << c.min;
        const MidiCCAssignment& slot = store.GetConfig("A").assignments[MidiConfigManager::GetControllerIndex(1, 2)];
        EXPECT_TRUE(slot.assigned);
        EXPECT_EQ(slot.min, c.wantMin) << c.min;
        EXPECT_EQ(slot.max, c.wantMax) << c.max;
        // The file gives isrelative="2", which must read as 0 and not as any non-zero value being
        // true.
        EXPECT_EQ(slot.isRelative, 0) << "only 1 means relative";
    }
}

TEST_F(MidiConfigFile, AssignmentsOutsideTheTableAreSkipped)
{
    // Each of the first six lines breaks one bound: controllers run from 0 to 129 and channels
    // from 0 to 15, a missing attribute counts as outside, and so does a number too large for an
    // int. The last line is valid, since " +7junk" reads as 7, and must survive its bad
    // neighbours.
    WriteAll(Path("outside.xml"), FileOf(R"(<defaultmidiconfig name="A"/><midiconfig name="A">
        <assignment controller="130" channel="0" paramid="1"/>
        <assignment controller="-1" channel="1" paramid="2"/>
        <assignment controller="5" channel="16" paramid="3"/>
        <assignment channel="0" paramid="4"/>
        <assignment controller="5" paramid="5"/>
        <assignment controller="99999999999999" channel="0" paramid="6"/>
        <assignment controller=" +7junk" channel="3" paramid="7" isrelative="1"/>
        </midiconfig>)"));
    // The capture has to exist before the load, because the skipped assignments are reported
    // during it.
    LogCapture log({ "midi" });
    MidiConfigManager store;
    ASSERT_TRUE(store.LoadMIDIConfigs(Path("outside.xml")));
    int assigned = 0;
    for (const MidiCCAssignment& slot : store.GetConfig("A").assignments)
        assigned += slot.assigned ? 1 : 0;
    EXPECT_EQ(assigned, 1);
    const MidiCCAssignment& kept = store.GetConfig("A").assignments[MidiConfigManager::GetControllerIndex(7, 3)];
    // The kept line has no min or max attribute, so it gets the full range 0 to 127.
    EXPECT_TRUE(kept.assigned && kept.paramId == 7 && kept.isRelative == 1 && kept.min == 0 && kept.max == 127);
    // Skips are summed up in a single line that names the first one only, so a file with many bad
    // assignments does not flood the log.
    ASSERT_EQ(log.Count(), 1u) << "one line tells how many were skipped";
    EXPECT_TRUE(AnyLineHas(log.Lines(), " 6 assignments skipped in " + Path("outside.xml") +
                                            ", outside the table (the first: controller 130 on channel 0)"))
        << log.Lines()[0];
}

TEST_F(MidiConfigFile, LongNamesAreCutBeforeTheLookup)
{
    // Longer than the 127 characters a record's name can hold.
    const std::string name(200, 'n');
    WriteAll(Path("long.xml"),
             FileOf("<defaultmidiconfig name=\"" + name + "\"/><midiconfig name=\"" + name + "\"></midiconfig>"));
    MidiConfigManager store;
    EXPECT_TRUE(store.LoadMIDIConfigs(Path("long.xml")));
    // The second load shows that the lookup uses the cut name. Searching with all 200 characters
    // would miss the record stored by the first load and add a duplicate, which the name list
    // below would reveal.
    EXPECT_TRUE(store.LoadMIDIConfigs(Path("long.xml")));
    EXPECT_EQ(store.GetConfigNames(), (std::vector<std::string> { std::string(127, 'n') }));
    // Only the record's name is cut. The default keeps its 200 characters, matches no record, and
    // leaves the store without a current configuration.
    EXPECT_EQ(store.GetCurrentConfigName(), "") << "the uncut default names no configuration";
}

// A store holding "Old" (current, parameter 9 on controller 1, channel 0) and "Other".
void FillOld(MidiConfigManager& store)
{
    for (const char* name : { "Old", "Other" })
    {
        auto record = std::make_unique<MidiConfigRecord>();
        record->SetName(name);
        store.SetConfig(name, *record);
    }
    // Selected before the learn, so that the assignment lands in "Old" and not in a new
    // empty-named configuration.
    store.SetCurrentConfig("Old");
    ASSERT_TRUE(store.SetMIDICCAssigned(ParamId{9}, 1, 0));
}

// The store FillOld made, untouched.
void ExpectOld(const MidiConfigManager& store, const std::string& label)
{
    // Compares the names in order, so an added, removed or moved configuration shows up as well.
    EXPECT_EQ(store.GetConfigNames(), (std::vector<std::string> { "Old", "Other" })) << label;
    EXPECT_EQ(store.GetCurrentConfigName(), "Old") << label;
    // Counted over both configurations: a total of 1 rules out an extra slot from a partly applied
    // file, and the parameter check below shows that the remaining one is the original.
    int assigned = 0;
    for (const std::string name : { "Old", "Other" })
        for (const MidiCCAssignment& slot : store.GetConfig(name).assignments)
            assigned += slot.assigned ? 1 : 0;
    EXPECT_EQ(assigned, 1) << label;
    EXPECT_EQ(store.GetConfig("Old").assignments[MidiConfigManager::GetControllerIndex(1, 0)].paramId, 9) << label;
}

// Builds empty configurations numbered from 0: a count of 255 with prefix "c" gives c0 to c254.
std::string Configs(std::size_t count, const std::string& prefix)
{
    std::string body;
    for (std::size_t i = 0; i < count; ++i)
        body += "<midiconfig name=\"" + prefix + std::to_string(i) + "\"/>";
    return body;
}

// Whatever part of a file is bad, nothing of it is stored: the store is as it was.
TEST_F(MidiConfigFile, ARefusedFileChangesNothing)
{
    // Replaces "Old" with a record using another slot and adds "New". Had any of it been applied,
    // ExpectOld would see it in the names or in the assignments.
    const std::string assigning = "<midiconfig name=\"Old\"><assignment controller=\"2\" channel=\"3\" paramid=\"4\"/>"
                                  "</midiconfig><midiconfig name=\"New\"/>";
    struct Case
    {
        const char* label;
        std::string text; // empty: no file
        const char* category;
        std::string logged;
        std::size_t lines = 1; // the XML reader logs a parse failure too
    };
    // Where the bad element allows it, it comes after the valid configurations, so a loader that
    // stored records while reading would be caught. The last case holds Old, New and c0 to c254,
    // 257 in all and one above the limit of 256.
    const Case cases[] = {
        { "missing file", "", "midi", " Error on opening XML file : filename_plug_prefmidi = " + Path("bad.xml") },
        { "malformed", "<rootnode><midiconfig name=\"A\"></rootnode>", "description",
          "[XML] Error on parse midi config file " + Path("bad.xml") + " : ", 2 },
        { "no rootnode", "<other/>", "midi", " Error on opening XML file : filename_plug_prefmidi = " },
        { "no default", FileOf(assigning), "description",
          "[XML] Error on parse midi config file " + Path("bad.xml") +
              " : Node (defaultmidiconfig) required not defined (" },
        { "default without name", FileOf(assigning + "<defaultmidiconfig/>"), "description",
          " : Attribute (name) required not defined" },
        { "config without name", FileOf("<defaultmidiconfig name=\"New\"/>" + assigning + "<midiconfig/>"), "midi",
          " MIDI configuration without a name in " + Path("bad.xml") },
        { "one configuration too many",
          FileOf("<defaultmidiconfig name=\"New\"/>" + assigning + Configs(kMaxMidiConfigsInFile - 1, "c")), "midi",
          " MIDI configuration file refused, more than 256 configurations: " + Path("bad.xml") },
    };
    for (const Case& c : cases)
    {
        // Clears the file of the previous case; the missing-file case has empty text and depends
        // on nothing being there.
        std::filesystem::remove(Path("bad.xml"));
        if (!c.text.empty())
            WriteAll(Path("bad.xml"), c.text);
        MidiConfigManager store;
        FillOld(store);
        // Started after FillOld, so that the exact line count below covers the load alone.
        LogCapture log({ "midi", "description" });
        EXPECT_FALSE(store.LoadMIDIConfigs(Path("bad.xml"))) << c.label;
        ExpectOld(store, c.label);
        EXPECT_TRUE(AnyLineHas(log.Lines(), c.logged)) << c.label << ": " << ::testing::PrintToString(log.Lines());
        EXPECT_EQ(log.Count(), c.lines) << c.label << ": " << ::testing::PrintToString(log.Lines());
    }
}

// The file that once took a minute and a gigabyte: 10,000 configurations without a default.
TEST_F(MidiConfigFile, TheTenThousandConfigurationsFileIsRefusedAtOnce)
{
    const std::string fixture = KELTO_SOURCE_DIR "/fuzz/midi_config_file/corpus/midi-configs-10000-quadratic-load.xml";
    // Needed because a missing file is refused too: the load, the timing and the unchanged store
    // would all look right without the fixture ever being read.
    ASSERT_TRUE(std::filesystem::exists(fixture));
    MidiConfigManager store;
    FillOld(store);
    LogCapture log({ "midi", "description" });
    // The steady clock is not moved by changes to the system time, so the measured interval is
    // reliable.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(store.LoadMIDIConfigs(fixture));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::milliseconds(500)) << "refused before any configuration is made";
    ExpectOld(store, "reproducer");
    // The file also lacks a default, so the message is what proves that the count was checked
    // first.
    EXPECT_TRUE(AnyLineHas(log.Lines(), "more than 256 configurations")) << ::testing::PrintToString(log.Lines());

    // As many as a file may hold load, and a name the file repeats keeps its first place with
    // its last record.
    WriteAll(Path("full.xml"),
             FileOf("<defaultmidiconfig name=\"c7\"/>" + Configs(kMaxMidiConfigsInFile - 1, "c") +
                    "<midiconfig name=\"c0\"><assignment controller=\"5\" channel=\"6\" paramid=\"7\"/></midiconfig>"));
    // The file holds 255 numbered configurations plus a repeated c0, 256 elements and so exactly
    // the limit, but only 255 different names.
    ASSERT_TRUE(store.LoadMIDIConfigs(Path("full.xml")));
    const std::vector<std::string> names = store.GetConfigNames();
    // Old and Other stay in front of the 255 new names, 257 in all: the limit applies to one file,
    // not to the store.
    ASSERT_EQ(names.size(), 2 + kMaxMidiConfigsInFile - 1);
    EXPECT_EQ(names[2], "c0");
    EXPECT_EQ(names.back(), "c254");
    EXPECT_EQ(store.IndexOfConfig("c254"), static_cast<int>(names.size()) - 1);
    // Comes from the second c0 element; the first one was empty, so the later record replaced it
    // in place.
    EXPECT_TRUE(store.GetConfig("c0").assignments[MidiConfigManager::GetControllerIndex(5, 6)].assigned);
    EXPECT_EQ(store.GetCurrentConfigName(), "c7");
    // A load replaces only the configurations the file names, so "Old" keeps its learn.
    EXPECT_EQ(store.GetConfig("Old").assignments[MidiConfigManager::GetControllerIndex(1, 0)].paramId, 9);
}

TEST_F(MidiConfigFile, AFailedSaveKeepsThePreviousFile)
{
    MidiConfigManager store;
    MakeLive(store);
    ASSERT_TRUE(store.SaveMIDIConfigs(Path("kept.xml"), ""));
    const std::string before = ReadAll(Path("kept.xml"));
    // Changes the store after the first save, so that a new file would differ from the old one and
    // an overwrite could not go unnoticed.
    store.SetMIDICCAssigned(ParamId{413}, 75, 0);
    LogCapture log({ "midi" });
    {
        // The limit lasts for the inner block only and is lifted before the file is read back.
        Morvane::Testing::ScopedFileSizeLimit limit(16);
        EXPECT_FALSE(store.SaveMIDIConfigs(Path("kept.xml"), ""));
    }
    // The whole old text must still be there: a failed save may leave neither a truncated nor a
    // half-written file under this name.
    EXPECT_EQ(ReadAll(Path("kept.xml")), before);
    EXPECT_TRUE(AnyLineHas(log.Lines(), "  Failed to save midi config pref on file " + Path("kept.xml")));
    // An empty path is reported as a failure through the result, like a failed write.
    EXPECT_FALSE(store.SaveMIDIConfigs("", ""));
}

} // namespace MidiConfigFileTests
