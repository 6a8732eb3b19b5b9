// The live map over a real preset manager: slots built from its lists, activation by the
// bound parameter, the buttons and the lists, loading on activation, cleaning, and its file
// written atomically and read back through the safe XML reader, bad files included.

#include "ui/preset/PresetLiveMapComponent.h"

#include "PresetWidgetsFixture.h"

#include "base/files/MorvaneFindFolder.h"
#include "ui/preset/PresetLoaderComponent.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/SCList.h"

#include <gtest/gtest.h>

#include "base/files/XmlFile.h"

#include <filesystem>

namespace Morvane::JuceMorvaneLib {
namespace {

namespace fs = std::filesystem;
using Testing::LogCapture;

// A live map "LM" whose lists hold the given item counts; each item a button with a loader,
// a mode and an id label and a clean button.
std::string LiveMapSkin(const std::vector<int>& lists, const std::string& attributes)
{
    std::string body;
    // Each list is a column 100 wide, so list 2 starts at x 100. Titles count from 1, while slots,
    // rows and indices in the tests count from 0.
    int x = 0;
    for (std::size_t b = 0; b < lists.size(); ++b)
    {
        const std::string list = "LM_List_" + std::to_string(b + 1);
        body += "<sclist title=\"" + list + "\" x=\"" + std::to_string(x) + "\" y=\"0\" w=\"100\" h=\"200\">";
        x += 100;
        for (int i = 1; i <= lists[b]; ++i)
        {
            const std::string item = list + "_Item_" + std::to_string(i);
            // Rows are 20 high, so item 3 sits at y 40 and a list of height 200 has room for ten.
            body += "<button title=\"" + item + "\" x=\"0\" y=\"" + std::to_string((i - 1) * 20) +
                    R"(" w="100" h="20" bg-color="FF303030">)";
            body += "<presetloader title=\"" + item + R"(_Preset" x="0" y="0" w="50" h="20"/>)";
            body += "<label title=\"" + item + R"(_Mode" x="50" y="0" w="20" h="20"/>)";
            body += "<label title=\"" + item + R"(_Id" x="70" y="0" w="10" h="20"/>)";
            body += "<button title=\"" + item + R"(_Clean" x="80" y="0" w="20" h="20" bg-color="FF000000" toggle="0"/>)";
            body += "</button>";
        }
        body += "</sclist>";
    }
    // The attributes go into the map's own tag unchanged, which lets a test leave one out or give
    // a count that does not fit the lists.
    return R"(<components x="0" y="0" w="400" h="200"><presetlivemap title="LM" x="0" y="0" w="400" h="200" )" +
           attributes + ">" + body + "</presetlivemap></components>";
}

// Shared setup for the live map tests: a parameter to bind to, helpers that build a map from
// generated skins, and short ways to read what its slots show.
class LiveMapTest : public PresetWidgetsFixture
{
protected:
    LiveMapTest()
    {
        // Parameter 5 has eight choices, and the tests that steer a map through it build eight
        // slots to match.
        auto& filter = m_parameters.Define(5, "Filter Type");
        filter.texts = { "LPF", "BPF", "HPF", "OB-LPF", "OB-BPF", "OB-HPF", "MMF 1", "MMF 2" };
    }

    PresetLiveMapComponent* BuildMap(const std::vector<int>& lists, const std::string& attributes)
    {
        // Reset ends the previous map, and a map writes its file when it is destroyed. A second
        // BuildMap in one test therefore starts from what the first one left on disk, and pointers
        // to the earlier map are no longer valid.
        Reset();
        if (!Build(LiveMapSkin(lists, attributes)))
            return nullptr;
        return Widget<PresetLiveMapComponent>("LM");
    }
    // For skins that are meant to fail: returns the error text of the build instead of a widget.
    std::string RebuildError(const std::string& skin)
    {
        Reset();
        return BuildError(skin);
    }
    // The usual place of the map file, in a tmp folder beside the resources.
    fs::path MapFile() const { return m_resources.Outside() / "tmp" / PresetLiveMapComponent::kFileName; }
    // Returns a reference into the live loader, so it follows later changes of the slot. A slot
    // out of range throws instead of reading past the end.
    static const PresetDataId& Shown(const PresetLiveMapComponent& map, std::size_t slot)
    {
        return map.GetSlots().at(slot).loader->mPresetId;
    }
    // One number per slot in slot order, 1 for a lit button, so a test can compare the whole row
    // at once.
    std::vector<int> ButtonStates(const PresetLiveMapComponent& map)
    {
        std::vector<int> states;
        for (const PresetLiveMapSlot& slot : map.GetSlots())
            states.push_back(slot.itemButton->GetButtonState());
        return states;
    }
};

TEST_F(LiveMapTest, SlotsComeFromTheListsInOrder)
{
    WriteLibrary();
    PresetLiveMapComponent* map = BuildMap({ 3, 4 }, R"(nb-comp="2" nb-items="3+4" param="5")");
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->GetSlots().size(), 7u);
    // The index runs on across the lists while the row starts again in each one: slot 3 is row 0
    // of LM_List_2 and its label reads 4.
    for (std::size_t i = 0; i < 7; ++i)
    {
        const PresetLiveMapSlot& slot = map->GetSlots()[i];
        EXPECT_EQ(slot.index, static_cast<int>(i));
        EXPECT_EQ(slot.list->GetNameUtf8(), i < 3 ? "LM_List_1" : "LM_List_2");
        EXPECT_EQ(slot.row, static_cast<int>(i < 3 ? i : i - 3));
        EXPECT_EQ(slot.idLabel->GetText(), std::to_string(i + 1));
        EXPECT_NE(slot.itemButton, nullptr);
        EXPECT_EQ(slot.loader->mPresetId, PresetDataId()) << "cleared, no file yet";
    }

    // The announced count must equal the number of items found. Here 8 are announced and 3 + 4 are
    // defined, so the build fails.
    EXPECT_EQ(RebuildError(LiveMapSkin({ 3, 4 }, R"(nb-comp="2" nb-items="8" param="5")")),
              "The LiveMap LM should have 8 items, but only 7 has been defined");
    // Two lists are announced and one exists. The missing one is named by the title it should have
    // had.
    EXPECT_NE(RebuildError(LiveMapSkin({ 3 }, R"(nb-comp="2" nb-items="3" param="5")"))
                  .find("The List container has not been defined, LM should have a child called LM_List_2"),
              std::string::npos);
    EXPECT_NE(RebuildError(LiveMapSkin({ 3 }, R"(param="5")")).find("Attribute (nb-items) required not defined"),
              std::string::npos);
}

TEST_F(LiveMapTest, TheParameterPicksTheSlotAndActivationLoads)
{
    WriteLibrary();
    PresetLiveMapComponent* map = BuildMap({ 8 }, R"(nb-items="8" param="5" load-on-active="1")");
    ASSERT_NE(map, nullptr);
    const PresetDataId snare("Drums", "Snare", "Perc");
    // The slots are filled before the parameter is written, because a preset is loaded at the
    // moment its slot becomes active.
    map->GetSlots()[7].loader->SetPreset(snare);
    map->GetSlots()[4].loader->SetPreset(PresetDataId("Kits", "Kit1", "_Multis_"));
    struct Case
    {
        float value;
        int slot;
    };
    // The expected slot is the value times 8, rounded down and held to 7: 1.0 gives 8 and so 7,
    // 0.5 gives 4, and 0.124 gives 0.992 and so 0. The empty slot comes last, so that a preset
    // loaded earlier is there to be kept.
    for (const Case c : { Case { 1.0f, 7 }, Case { 0.5f, 4 }, Case { 0.124f, 0 } })
    {
        m_parameters.Write(5, c.value);
        EXPECT_EQ(map->GetActiveIndex(), c.slot) << c.value;
        // The whole row is compared, so a button left lit by the previous slot would fail the
        // test.
        std::vector<int> expected(8, 0);
        expected[static_cast<std::size_t>(c.slot)] = 1;
        EXPECT_EQ(ButtonStates(*map), expected) << c.value;
        EXPECT_EQ(map->GetSlots()[0].list->GetCurrentIndex(), c.slot);
        if (c.slot == 7)
            EXPECT_EQ(m_manager.mCurrentState.mPreset.mId.mName, "Snare") << "loaded on activation";
        if (c.slot == 4)
            EXPECT_EQ(m_manager.mCurrentState.mPreset.mId.mName, "Kit1");
    }
    // Slot 0 is active by now, yet the filled slots keep their mode labels: these describe the
    // stored preset, not the active one.
    EXPECT_EQ(map->GetSlots()[4].modeLabel->GetText(), "Multi");
    EXPECT_EQ(map->GetSlots()[7].modeLabel->GetText(), "Single");
    EXPECT_EQ(m_manager.mCurrentState.mPreset.mId.mName, "Kit1") << "an empty slot loads nothing";

    // There is no wrap at the start: going back from slot 0 stays on slot 0.
    map->PreviousItem();
    EXPECT_EQ(map->GetActiveIndex(), 0) << "slot 0 activated again";
    map->NextItem();
    EXPECT_EQ(map->GetActiveIndex(), 1);

    // A clean click clears its slot and keeps the active one.
    map->CleanItem("LM_List_1", 7);
    // CleanItem was given a row counted from 0, so row 7 is the eighth item. With a single list,
    // row and slot index are the same.
    EXPECT_EQ(Shown(*map, 7), PresetDataId());
    EXPECT_EQ(map->GetSlots()[7].modeLabel->GetText(), "");
    EXPECT_EQ(map->GetActiveIndex(), 1);
}

TEST_F(LiveMapTest, ALoadThatReportsTheParameterBackLoadsOnce)
{
    WriteLibrary();
    PresetLiveMapComponent* map = BuildMap({ 8 }, R"(nb-items="8" param="5" load-on-active="1")");
    ASSERT_NE(map, nullptr);
    // Both slots an echo can point at hold a preset, so an echo that was obeyed would show as a
    // second load.
    map->GetSlots()[7].loader->SetPreset(PresetDataId("Drums", "Snare", "Perc"));
    map->GetSlots()[3].loader->SetPreset(PresetDataId("Drums", "Kick", "Perc"));
    // Each load reports the parameter back, once pointing at the slot loading, once at another.
    int loads = 0;
    // An echo of 1.0 points at slot 7, which is being loaded. An echo of 0.4 gives 3.2 and so
    // points at slot 3, which holds Kick.
    for (const float echoed : { 1.0f, 0.4f })
    {
        loads = 0;
        // The hook runs inside the manager's load, so the parameter write arrives while the map is
        // still activating a slot.
        m_manager.mDuringLoad = [&] {
            ++loads;
            m_parameters.Write(5, echoed);
        };
        // Moves the map away from slot 7, where the previous round left it, so that the write of
        // 1.0 below is a real change of slot. The counter is then cleared so that just that write
        // is measured.
        m_parameters.Write(5, 0.0f);
        loads = 0;
        m_parameters.Write(5, 1.0f);
        EXPECT_EQ(loads, 1) << echoed;
        // The slot that started the load wins: the echo of 0.4 neither moves the map to slot 3 nor
        // loads Kick.
        EXPECT_EQ(map->GetActiveIndex(), 7) << echoed;
        EXPECT_EQ(m_manager.mCurrentState.mPreset.mId.mName, "Snare") << echoed;
    }
    // The hook refers to local variables of this test, while the manager belongs to the fixture
    // and outlives them.
    m_manager.mDuringLoad = nullptr;
}

TEST_F(LiveMapTest, WithoutLoadOnActiveActivationLoadsNothing)
{
    WriteLibrary();
    // A known preset is made current first, so the last check can tell that activation left it
    // alone. It survives the Reset inside BuildMap.
    LoadCurrent("Drums", "Kick");
    PresetLiveMapComponent* map = BuildMap({ 3 }, R"(nb-items="3" param="5")");
    ASSERT_NE(map, nullptr);
    map->GetSlots()[1].loader->SetPreset(PresetDataId("Drums", "Pad", "Perc"));
    // The row is activated directly, without the parameter. Button and mode label follow as usual;
    // the load is the one step left out.
    map->SetActiveRow("LM_List_1", 1);
    EXPECT_EQ(map->GetActiveIndex(), 1);
    EXPECT_EQ(ButtonStates(*map), (std::vector<int> { 0, 1, 0 }));
    EXPECT_EQ(map->GetSlots()[1].modeLabel->GetText(), "Single");
    EXPECT_EQ(m_manager.mCurrentState.mPreset.mId.mName, "Kick");
}

TEST_F(LiveMapTest, AStoredPresetNoLongerCachedKeepsItsIdAndLoadsNothing)
{
    WriteLibrary();
    LoadCurrent("Drums", "Kick");
    PresetLiveMapComponent* map = BuildMap({ 2 }, R"(nb-items="2" param="5" load-on-active="1")");
    ASSERT_NE(map, nullptr);
    // Slot 1 gets an id that the manager's cache does not hold, and slot 0 is made active so that
    // the next step moves onto slot 1. The second argument is the name used for the source in log
    // lines.
    ASSERT_TRUE(map->LoadFromBytes(R"(<rootnode current-idx="0"><item idx="1" bank="Gone" preset="Away"/></rootnode>)", "m"));
    // Started after the file is read, so the line found below comes from the activation.
    LogCapture log({ "gui" }, kLogError);
    map->NextItem();
    EXPECT_EQ(map->GetActiveIndex(), 1);
    // The type is empty because the file stores just bank and preset name.
    EXPECT_EQ(Shown(*map, 1), PresetDataId("Gone", "Away", ""));
    EXPECT_EQ(m_manager.mCurrentState.mPreset.mId.mName, "Kick") << "nothing loaded";
    EXPECT_NE(log.LineWith("Preset not existing : p : Away b : Gone"), "");
}

TEST_F(LiveMapTest, TheFileIsWrittenOnDestructionAndReadBack)
{
    WriteLibrary();
    Write(MakePreset("Factory", "Kick"));
    // The preset was written straight to disk, so the manager has to scan again before its cache
    // knows it.
    m_manager.RefreshPresets();
    PresetLiveMapComponent* map = BuildMap({ 2 }, R"(nb-items="2" param="5")");
    ASSERT_NE(map, nullptr);
    map->GetSlots()[0].loader->SetPreset(PresetDataId("Factory", "Kick", "Perc"));
    map->SetActiveRow("LM_List_1", 0);
    // Destroying the map is what writes the file; nothing in this test saves it explicitly.
    Reset();
    // rapidxml parses in place and its nodes point into the text, so document and text must both
    // live as long as root is used.
    rapidxml::xml_document<char> document;
    std::string text;
    const auto* root = LoadXmlFile(MapFile().string(), document, text);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->first_attribute("current-idx")->value(), "0");
    const auto* first = root->first_node("item");
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->first_attribute("idx")->value(), "0");
    EXPECT_STREQ(first->first_attribute("bank")->value(), "Factory");
    EXPECT_STREQ(first->first_attribute("preset")->value(), "Kick");
    // An empty slot is written as an item too, with empty bank and preset, so each slot keeps its
    // line in the file.
    const auto* second = first->next_sibling("item");
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->first_attribute("idx")->value(), "1");
    EXPECT_STREQ(second->first_attribute("bank")->value(), "");
    EXPECT_STREQ(second->first_attribute("preset")->value(), "");

    map = BuildMap({ 2 }, R"(nb-items="2" param="5")");
    ASSERT_NE(map, nullptr);
    // The slot was filled with type Perc, but the type is not in the file and comes back empty.
    EXPECT_EQ(Shown(*map, 0), PresetDataId("Factory", "Kick", ""));
    EXPECT_EQ(Shown(*map, 1), PresetDataId("", "", "")) << "a cleared slot, with no type";
    EXPECT_EQ(map->GetActiveIndex(), 0);

    // A deleted preset leaves its slots empty.
    m_manager.DeletePreset("Factory", "Kick");
    // The stored id has no type, yet the deletion still finds the slot, and the slot goes back to
    // the default id.
    EXPECT_EQ(Shown(*map, 0), PresetDataId());
}

TEST_F(LiveMapTest, StoredIndicesAreHeldToTheSlots)
{
    WriteLibrary();
    PresetLiveMapComponent* map = BuildMap({ 7 }, R"(nb-items="7" param="5")");
    ASSERT_NE(map, nullptr);
    // The index is passed as text, so that a test can write values no running map would produce.
    const auto file = [](const char* current, const char* items) {
        return std::string(R"(<?xml version="1.0" encoding="utf-8"?><rootnode current-idx=")") + current + "\">" +
               items + "</rootnode>";
    };
    // With 7 slots the valid indices are 0 to 6, so items 12 and -1 are dropped without failing
    // the load. A current index of 9 is held to 7, the slot count, which stands for no active
    // slot.
    EXPECT_TRUE(map->LoadFromBytes(file("9", R"(<item idx="12" bank="Drums" preset="Tom"/><item idx="-1" bank="Drums" preset="Tom"/><item idx="x" bank="Drums" preset="Pad"/>)"), "m"));
    EXPECT_EQ(map->GetActiveIndex(), 7) << "none active";
    EXPECT_EQ(Shown(*map, 0), PresetDataId("Drums", "Pad", "")) << "no digits read as 0";
    for (std::size_t i = 1; i < 7; ++i)
        EXPECT_EQ(Shown(*map, i), PresetDataId()) << i;
    // From the state with no active slot, next stays where it is and previous goes to the last
    // slot, 6.
    map->NextItem();
    EXPECT_EQ(map->GetActiveIndex(), 7);
    map->PreviousItem();
    EXPECT_EQ(map->GetActiveIndex(), 6);
    // A negative current index is held to 0, so the first slot becomes active.
    EXPECT_TRUE(map->LoadFromBytes(file("-3", ""), "m"));
    EXPECT_EQ(map->GetActiveIndex(), 0);
}

TEST_F(LiveMapTest, BadFilesAreLoggedAndChangeNothing)
{
    WriteLibrary();
    PresetLiveMapComponent* map = BuildMap({ 3 }, R"(nb-items="3" param="5")");
    ASSERT_NE(map, nullptr);
    LogCapture log({ "gui" }, kLogInfo);
    const std::string missing = (m_folder.Path() / "none.xml").string();
    EXPECT_FALSE(map->LoadFromFile(missing));
    EXPECT_NE(log.LineWith(" File not found : " + missing), "");

    EXPECT_FALSE(map->LoadFromBytes("not xml <", "bad"));
    EXPECT_NE(log.LineWith("[XML] Error on parse live map file bad : "), "");
    // The first item is complete and the second lacks its preset. Slot 0 staying empty, and the
    // active index staying 0 instead of 2, shows that the whole file is checked before any of it
    // is applied.
    EXPECT_FALSE(map->LoadFromBytes(
        R"(<rootnode current-idx="2"><item idx="0" bank="Drums" preset="Tom"/><item idx="1" bank="Drums"/></rootnode>)",
        "partial"));
    EXPECT_NE(log.LineWith("[XML] Error on parse live map file partial : Attribute (preset) required not defined"), "");
    EXPECT_EQ(Shown(*map, 0), PresetDataId()) << "nothing of a refused file is applied";
    EXPECT_EQ(map->GetActiveIndex(), 0);

    // A slot the file names many times takes its last item.
    std::string many = R"(<rootnode current-idx="1">)";
    // A thousand repeats of one index are accepted, and the last item, Tom, replaces the Pad of
    // those before it.
    for (int i = 0; i < 1000; ++i)
        many += R"(<item idx="1" bank="Drums" preset="Pad"/>)";
    many += R"(<item idx="1" bank="Drums" preset="Tom"/></rootnode>)";
    EXPECT_TRUE(map->LoadFromBytes(many, "many"));
    EXPECT_EQ(Shown(*map, 1), PresetDataId("Drums", "Tom", ""));
    EXPECT_EQ(map->GetActiveIndex(), 1);

    // An unwritable file: logged, the old map kept.
    fs::create_directories(m_folder.Path() / "locked");
    // The target is an existing folder, which cannot be opened as a file for writing. It must
    // still be a folder afterwards.
    const std::string target = (m_folder.Path() / "locked").string();
    EXPECT_FALSE(map->SaveToFile(target));
    EXPECT_NE(log.LineWith(" Failed to save livemap on file " + target), "");
    EXPECT_TRUE(fs::is_directory(target));
}

// A system-wide install: the folder beside the resources cannot take "tmp".
TEST_F(LiveMapTest, AnUnwritableFolderSendsTheMapBelowThePreferences)
{
    WriteLibrary();
    PresetLiveMapComponent* map = BuildMap({ 1 }, R"(nb-items="1" param="5")");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetLiveMapPath(), MapFile().string()) << "'/' separators";
    fs::remove_all(m_resources.Outside() / "tmp");
    // A plain file named tmp makes creating that folder fail whatever rights the test runs with,
    // which taking away write permission would not do for an administrator.
    WriteWhole(m_resources.Outside() / "tmp", "a file where the folder would be");
    // The instance is shared by the whole process, so it exists just for the one call that needs
    // the preferences folder and is destroyed before the checks.
    MorvaneFindFolder::CreateInstance(juce::String((m_folder.Path() / "prefs").string()));
    const std::string fallback = map->GetLiveMapPath();
    MorvaneFindFolder::DestroyInstance();
    EXPECT_EQ(fallback, (m_folder.Path() / "prefs" / "tmp" / PresetLiveMapComponent::kFileName).string());
    // Gives the saved map something to hold; the path worked out above is still usable after the
    // instance is gone.
    map->GetSlots()[0].loader->SetPreset(PresetDataId("Drums", "Tom", "Perc"));
    EXPECT_TRUE(map->SaveToFile(fallback));
    EXPECT_TRUE(fs::exists(fallback));
    // The widget's own save at its end goes beside the resources again.
    fs::remove(m_resources.Outside() / "tmp");
}

} // namespace
} // namespace Morvane::JuceMorvaneLib
