// The MIDI configuration file: the exact text written, a round trip, the ranges read back,
// and every kind of bad file leaving the store as the rules say.

#include "ui/preset/MidiConfigManager.h"

#include "LogCapture.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

using namespace Morvane::JuceMorvaneLib;
using Morvane::Testing::LogCapture;

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteAll(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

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
    auto record = std::make_unique<MidiConfigRecord>(store.GetCurrentConfig());
    record->SetName("Live");
    store.SetConfig("Live", *record);
    store.SetCurrentConfig("Live");
    ASSERT_TRUE(store.SetMIDICCAssigned(412, 74, 0));
}

std::string FileOf(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rootnode>\n" + body + "</rootnode>\n";
}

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
    other->assignments[MidiConfigManager::GetControllerIndex(129, 15)] = { true, 9, 1, 64, 100 };
    other->assignments[MidiConfigManager::GetControllerIndex(3, 1)] = { true, -1, 0, 0, 127 }; // not written
    store.SetConfig("Other", *other);
    ASSERT_TRUE(store.SaveMIDIConfigs(Path("all.xml"), ""));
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
            const bool written = want.assigned && want.paramId != -1;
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
    EXPECT_EQ(ReadAll(Path("none.xml")), FileOf("\t<defaultmidiconfig name=\"Live\"/>\n") + "\n");
    ASSERT_TRUE(store.SaveMIDIConfigs(Path("other.xml"), "Other"));
    EXPECT_EQ(ReadAll(Path("other.xml")).find("name=\"Live\">"), std::string::npos);
    EXPECT_NE(ReadAll(Path("other.xml")).find("<midiconfig name=\"Other\">"), std::string::npos);
}

TEST_F(MidiConfigFile, RangesAreHeldToTheTable)
{
    struct Case
    {
        const char* min;
        const char* max;
        int wantMin;
        int wantMax;
    };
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
        MidiConfigManager store;
        ASSERT_TRUE(store.LoadMIDIConfigs(Path("range.xml"))) << c.min;
        const MidiCCAssignment& slot = store.GetConfig("A").assignments[MidiConfigManager::GetControllerIndex(1, 2)];
        EXPECT_TRUE(slot.assigned);
        EXPECT_EQ(slot.min, c.wantMin) << c.min;
        EXPECT_EQ(slot.max, c.wantMax) << c.max;
        EXPECT_EQ(slot.isRelative, 0) << "only 1 means relative";
    }
}

TEST_F(MidiConfigFile, AssignmentsOutsideTheTableAreSkipped)
{
    WriteAll(Path("outside.xml"), FileOf(R"(<defaultmidiconfig name="A"/><midiconfig name="A">
        <assignment controller="130" channel="0" paramid="1"/>
        <assignment controller="-1" channel="1" paramid="2"/>
        <assignment controller="5" channel="16" paramid="3"/>
        <assignment channel="0" paramid="4"/>
        <assignment controller="5" paramid="5"/>
        <assignment controller="99999999999999" channel="0" paramid="6"/>
        <assignment controller=" +7junk" channel="3" paramid="7" isrelative="1"/>
        </midiconfig>)"));
    LogCapture log({ "midi" });
    MidiConfigManager store;
    ASSERT_TRUE(store.LoadMIDIConfigs(Path("outside.xml")));
    int assigned = 0;
    for (const MidiCCAssignment& slot : store.GetConfig("A").assignments)
        assigned += slot.assigned ? 1 : 0;
    EXPECT_EQ(assigned, 1);
    const MidiCCAssignment& kept = store.GetConfig("A").assignments[MidiConfigManager::GetControllerIndex(7, 3)];
    EXPECT_TRUE(kept.assigned && kept.paramId == 7 && kept.isRelative == 1 && kept.min == 0 && kept.max == 127);
    EXPECT_EQ(log.Count(), 6u) << "one line per skipped assignment";
}

TEST_F(MidiConfigFile, LongNamesAreCutBeforeTheLookup)
{
    const std::string name(200, 'n');
    WriteAll(Path("long.xml"),
             FileOf("<defaultmidiconfig name=\"" + name + "\"/><midiconfig name=\"" + name + "\"></midiconfig>"));
    MidiConfigManager store;
    EXPECT_TRUE(store.LoadMIDIConfigs(Path("long.xml")));
    EXPECT_TRUE(store.LoadMIDIConfigs(Path("long.xml")));
    EXPECT_EQ(store.GetConfigNames(), (std::vector<std::string> { std::string(127, 'n') }));
    EXPECT_EQ(store.GetCurrentConfigName(), "") << "the uncut default names no configuration";
}

TEST_F(MidiConfigFile, BadFilesLeaveWhatTheRulesSay)
{
    struct Case
    {
        const char* label;
        std::string text; // empty: no file
        const char* category;
        std::string logged;
        std::vector<std::string> names; // after loading into a store holding "Old" (current)
    };
    const Case cases[] = {
        { "missing file", "", "midi", " Error on opening XML file : filename_plug_prefmidi = " + Path("bad.xml"),
          { "Old" } },
        { "malformed", "<rootnode><midiconfig name=\"A\"></rootnode>", "description",
          "[XML] Error on parse midi config file " + Path("bad.xml") + " : ", { "Old" } },
        { "no rootnode", "<other/>", "midi", " Error on opening XML file : filename_plug_prefmidi = ", { "Old" } },
        { "no default", FileOf("<midiconfig name=\"A\"/><midiconfig name=\"B\"/>"), "description",
          "[XML] Error on parse midi config file " + Path("bad.xml") +
              " : Node (defaultmidiconfig) required not defined (",
          { "Old", "A", "B" } },
        { "default without name", FileOf("<midiconfig name=\"A\"/><defaultmidiconfig/>"), "description",
          " : Attribute (name) required not defined", { "Old", "A" } },
        { "config without name", FileOf("<defaultmidiconfig name=\"A\"/><midiconfig name=\"A\"/><midiconfig/>"
                                        "<midiconfig name=\"C\"/>"),
          "", "", { "Old", "A" } },
    };
    for (const Case& c : cases)
    {
        std::filesystem::remove(Path("bad.xml"));
        if (!c.text.empty())
            WriteAll(Path("bad.xml"), c.text);
        MidiConfigManager store;
        auto old = std::make_unique<MidiConfigRecord>();
        old->SetName("Old");
        store.SetConfig("Old", *old);
        store.SetCurrentConfig("Old");
        LogCapture log({ "midi", "description" });
        EXPECT_FALSE(store.LoadMIDIConfigs(Path("bad.xml"))) << c.label;
        EXPECT_EQ(store.GetConfigNames(), c.names) << c.label;
        EXPECT_EQ(store.GetCurrentConfigName(), "Old") << c.label;
        if (*c.category != '\0')
            EXPECT_TRUE(AnyLineHas(log.Lines(), c.logged)) << c.label << ": " << ::testing::PrintToString(log.Lines());
    }
}

TEST_F(MidiConfigFile, AFailedSaveKeepsThePreviousFile)
{
    MidiConfigManager store;
    MakeLive(store);
    ASSERT_TRUE(store.SaveMIDIConfigs(Path("kept.xml"), ""));
    const std::string before = ReadAll(Path("kept.xml"));
    store.SetMIDICCAssigned(413, 75, 0);
    LogCapture log({ "midi" });
    {
        Morvane::Testing::ScopedFileSizeLimit limit(16);
        EXPECT_FALSE(store.SaveMIDIConfigs(Path("kept.xml"), ""));
    }
    EXPECT_EQ(ReadAll(Path("kept.xml")), before);
    EXPECT_TRUE(AnyLineHas(log.Lines(), "  Failed to save midi config pref on file " + Path("kept.xml")));
    EXPECT_FALSE(store.SaveMIDIConfigs("", ""));
}

} // namespace
