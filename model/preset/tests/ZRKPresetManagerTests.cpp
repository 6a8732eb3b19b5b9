// The product catalogue over a library folder: its columns, instrument index, default
// project, naming rules, author images and the factory stamp.

#include "ProductPresetTestSupport.h"

#include "base/files/MorvaneFindFolder.h"
#include "model/DrumCategories.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace Morvane::Kelto {
namespace {

using namespace Morvane::Kelto::Testing;

// Writes the same 2x2 PNG whatever the file's extension. A juce::FileOutputStream appends to a
// file that already exists, so each test writes a given path only once with this helper. An ASSERT
// that fails here returns from the helper alone, and the calling test carries on.
void WriteImage(const juce::File& file)
{
    juce::Image image(juce::Image::RGB, 2, 2, true);
    file.getParentDirectory().createDirectory();
    juce::FileOutputStream out(file);
    ASSERT_TRUE(out.openedOk());
    ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));
}

// Seeds the library with two factory and two user presets. The expected counts below (4 presets,
// 64 pairs, 6 after two copies) depend on this set, so a preset added here changes them.
class ProductCatalogue : public ProductLibraryTest
{
protected:
    void SetUp() override
    {
        ProductLibraryTest::SetUp();
        // The first list holds attributes of the whole preset, the second holds attributes of one
        // instrument as index, name and value. Instrument 0 has both a category and a name of its
        // own, and instrument 1 has a category only, so the naming tests can tell the two apart.
        WriteProductPreset("Factory", "Deep", "F_deep", { { "KeltoByGenreVersion", "HJB" }, { "Style", "House" } },
                           { { 0, "Drum", "Clap" }, { 0, "Drum_name", "Clap 2" }, { 1, "Drum", "Ride" } }, "deep");
        WriteProductPreset("Factory", "Grid", "F_grid", { { "KeltoByGenreVersion", "ABC" } },
                           { { 2, "Drum", "Clap" }, { 2, "Drum_name", "Grid Clap" }, { 2, "Generator", "Analog" } },
                           "grid");
        // Carries the same HJB code as the factory preset Deep, so the index test can show that
        // the code counts only on factory presets.
        WriteProductPreset("User", "Mine", "U_mine", { { "KeltoByGenreVersion", "HJB" } },
                           { { 5, "Drum", "Snare Drum" } }, "mine");
        // Has a bank but no KeltoByGenreVersion, which lets the stamp test check that a user
        // preset neither gains a code nor loses its bank.
        WriteProductPreset("User", "Banked", "U_banked", { { "Bank", "User1" } }, { { 4, "Drum", "Clap" } }, "banked");
    }
};

TEST_F(ProductCatalogue, ColumnsBanksAndTheInstrumentIndex)
{
    ZRKPresetManager& catalogue = Catalogue();
    EXPECT_EQ(catalogue.GetColumnNameAt(1), "KeltoByGenreVersion");
    EXPECT_EQ(catalogue.GetColumnNameAt(2), "Drum");
    EXPECT_EQ(catalogue.GetColumnNameAt(4), "Generator");
    EXPECT_EQ(catalogue.GetPresets().size(), 4u);

    // A user preset without a bank gets "Default" when indexed; one with a bank keeps it.
    catalogue.RebuildValueIndex();
    EXPECT_EQ(Listed("U_mine")->GetAttribute("Bank"), "Default");
    EXPECT_EQ(Listed("U_banked")->GetAttribute("Bank"), "User1");
    juce::StringArray banks;
    catalogue.GetColumnValues("Bank", banks);
    EXPECT_TRUE(banks.contains("Default"));
    EXPECT_TRUE(banks.contains("User1"));

    struct Case
    {
        const char* column;
        const char* value;
        std::set<PresetInstrument> pairs;
    };
    // KeltoByGenreVersion belongs to the whole preset, so a match is expected to bring in all 16
    // of its instruments, while a match on Drum or Generator brings in just the instrument that
    // holds the value.
    std::set<PresetInstrument> deepAll;
    for (int i = 0; i < 16; ++i)
        deepAll.emplace("F_deep", i);
    std::set<PresetInstrument> gridAll;
    for (int i = 0; i < 16; ++i)
        gridAll.emplace("F_grid", i);
    // The version column is searched by display name, not by stored code: " Kelto Factory", with
    // its leading space, finds F_deep, while the raw "HJB" finds nothing. "Clap" crosses factory
    // and user presets and returns instruments 0, 2 and 4, one from each of three presets.
    for (const Case& c : {
             Case { "KeltoByGenreVersion", " Kelto Factory", deepAll },
             Case { "KeltoByGenreVersion", "= ABC Expansion Pack =", gridAll },
             Case { "KeltoByGenreVersion", "HJB", {} },
             Case { "Drum", "Clap", { { "F_deep", 0 }, { "F_grid", 2 }, { "U_banked", 4 } } },
             Case { "Drum", "Snare Drum", { { "U_mine", 5 } } },
             Case { "Generator", "Analog", { { "F_grid", 2 } } },
         })
    {
        // Declared inside the loop so that each case starts with an empty set and no earlier
        // result can leak into the comparison.
        std::set<PresetInstrument> pairs;
        catalogue.GetPresetInstrumentPairsWith(c.column, c.value, pairs);
        EXPECT_EQ(pairs, c.pairs) << c.column << " " << c.value;
    }
    // The user preset's code is not indexed.
    std::set<juce::String> ids;
    catalogue.CollectPresetIds("KeltoByGenreVersion", " Kelto Factory", ids);
    EXPECT_EQ(ids, std::set<juce::String>({ "F_deep" }));
    juce::StringArray drums;
    catalogue.GetColumnValues("Drum", drums);
    EXPECT_TRUE(drums.contains("Ride"));
    // 4 presets times 16 instruments, whether or not an instrument has attributes of its own.
    EXPECT_EQ(catalogue.GetAllPairs().size(), 64u);
}

TEST_F(ProductCatalogue, NamingRules)
{
    ZRKPresetManager& catalogue = Catalogue();
    const ZRKPreset& deep = *Listed("F_deep");
    // Instrument 4 has no Drum_name, so the name is built from the preset name and the one-based
    // number: 4 becomes "Deep_Drum5". Instrument 0 has one, and it wins over its category "Clap".
    EXPECT_EQ(ZRKPresetManager::GetDrumName(deep, 4), "Deep_Drum5");
    EXPECT_EQ(ZRKPresetManager::GetDrumName(deep, 0), "Clap 2");
    EXPECT_EQ(ZRKPresetManager::GetDrumCategory(deep, 1), "Ride");
    EXPECT_EQ(GetDrumCategoryIndex("Synth"), 17);
    // An empty category and an unknown one are kept apart: "" gives 0, while "Gong" gives 18, one
    // past "Synth".
    EXPECT_EQ(GetDrumCategoryIndex(""), 0);
    EXPECT_EQ(GetDrumCategoryIndex("Gong"), 18);

    struct Bank
    {
        const char* code;
        const char* name;
    };
    // Known codes map to fixed names that start with a space. A code without such a name, here
    // ABC, is wrapped as "= ABC Expansion Pack =".
    for (const Bank& b : { Bank { "HJB", " Kelto Factory" }, Bank { "FRW", " Kelto Ferrowen" },
                           Bank { "Kelto2", " Kelto 2 Factory" }, Bank { "Template", " Template" },
                           Bank { "ABC", "= ABC Expansion Pack =" } })
        EXPECT_EQ(ZRKPresetManager::GetBankDisplayName(b.code), b.name);

    // Answers for the single id 12 + 12 + 323 = 347 and returns an empty string otherwise. The
    // lane 12, instrument 1 case therefore passes only if the lookup asks for exactly that id.
    const auto names = [](ParamId id) {
        return id == ParamId{12 + 12 + 323} ? juce::String("FILTER CUTOFF") : juce::String();
    };
    struct Lane
    {
        int lane;
        int instrument;
        const char* name;
    };
    ZRKPreset knobs(&catalogue, juce::File(), ZRKPreset::kTagName);
    knobs.SetInstrumentAttribute(1, "AssignParameter_0", "freq shift", false);
    // Lane 6 is the first assignable knob, so on instrument 1 it shows the stored "freq shift" in
    // display case. Lane 8 is the third knob (8 - 6 + 1 = 3) and has no assignment, which gives
    // "Parameter 3". Lanes -1 and 39 have no name and yield an empty string.
    for (const Lane& l : { Lane { 0, 0, "Cutoff" }, Lane { 5, 3, "Aux 2" }, Lane { 8, 1, "Parameter 3" },
                           Lane { 6, 1, "Freq Shift" }, Lane { 12, 1, "Filter Cutoff" }, Lane { 36, 0, "Repeat" },
                           Lane { 38, 0, "Velocity" }, Lane { 39, 0, "" }, Lane { -1, 0, "" } })
        EXPECT_EQ(ZRKPresetManager::GetAutomationLaneName(l.lane, l.instrument, &knobs, names), l.name) << l.lane;

    // Words are put in title case, but an upper-case "LPF" stays as it is, while a lower-case
    // "hpf" is treated like an ordinary word and becomes "Hpf".
    for (const auto& [text, shown] : std::vector<std::pair<const char*, const char*>> {
             { "CUTOFF FREQ", "Cutoff Freq" }, { "LPF CUTOFF", "LPF Cutoff" }, { "hpf q", "Hpf Q" }, { "", "" } })
        EXPECT_EQ(FormatParameterDisplayName(text), shown);

    EXPECT_EQ(ZRKPresetManager::GetFxTrackName(2, 1), "Track_2_FX_1_PresetModified");
    EXPECT_EQ(ZRKPresetManager::GetFxTrackPresetNumName(2, 1), "Track_2_FX_1_PresetNum");
    // The groups do not follow the category order: 4 maps to 9, yet 5 maps back to 1. Each pair
    // has to be looked up, not computed.
    const std::vector<std::pair<int, int>> groups { { 1, 0 }, { 2, 3 }, { 4, 9 }, { 9, 15 }, { 12, 7 }, { 17, 10 },
                                                    { 5, 1 } };
    for (const auto& [category, group] : groups)
        EXPECT_EQ(ZRKPresetManager::HostKeyGroupForCategory(category), group) << category;
    // 3081 and 3082 are neighbours with different results, 0 and 17, so this pins the edge between
    // two ranges.
    for (const auto& [id, group] : std::vector<std::pair<int, int>> { { 3062, 1 }, { 3066, 0 }, { 3081, 0 }, { 3082, 17 } })
        EXPECT_EQ(ZRKPresetManager::ClassifyPadNoteParameter(ParamId{id}), group) << id;
}

TEST_F(ProductCatalogue, AuthorImageIsStoredOrFoundBesideThePreset)
{
    ZRKPresetManager& catalogue = Catalogue();
    ZRKPreset* deep = Listed("F_deep");
    const juce::File folder = LibraryFile("Factory/Deep");
    const juce::File fallback =
        MorvaneFindFolder::GetInstance()->GetResourcesFolder().getChildFile("Project/DefaultProject.png");

    // A null preset gives an empty file, whereas a preset without any image gives the default
    // project picture.
    EXPECT_EQ(catalogue.GetAuthorImage(nullptr), juce::File());
    EXPECT_EQ(catalogue.GetAuthorImage(deep), fallback);

    WriteImage(folder.getChildFile("Deep.jpg"));   // PNG bytes: JUCE reads by content
    EXPECT_EQ(catalogue.GetAuthorImage(deep), folder.getChildFile("Deep.jpg"));
    // The lookup stores the name it finds in the preset. That is why the attribute is removed
    // before the next lookup: otherwise the stored "Deep.jpg" would be in play and the preference
    // for Deep.png over Deep.jpg would not be tested.
    EXPECT_EQ(deep->GetAttribute("PresetAuthorImage"), "Deep.jpg");
    WriteImage(folder.getChildFile("Deep.png"));
    deep->RemoveAttribute("PresetAuthorImage", {});
    EXPECT_EQ(catalogue.GetAuthorImage(deep), folder.getChildFile("Deep.png"));

    WriteImage(folder.getChildFile("Face.png"));
    deep->SetAttribute("PresetAuthorImage", "Face.png", false);
    // A stored name that loads comes before the images named after the preset, although Deep.png
    // and Deep.jpg both still exist.
    EXPECT_EQ(catalogue.GetAuthorImage(deep), folder.getChildFile("Face.png"));

    // A stored image that does not load is dropped from the preset and its file.
    WriteBytes(folder.getChildFile("Face.png"), "not an image");
    EXPECT_EQ(catalogue.GetAuthorImage(deep), folder.getChildFile("Deep.png"));
    EXPECT_EQ(deep->GetAttribute("PresetAuthorImage"), "Deep.png");
    // A separate object reads the header from disk, so this checks the file itself and not just
    // the preset in memory.
    ZRKPreset reread(nullptr, deep->GetFile(), ZRKPreset::kTagName);
    ASSERT_TRUE(reread.ReadHeader());
    EXPECT_EQ(reread.GetAttribute("PresetAuthorImage"), "Deep.png");

    // Outside the folder never counts.
    WriteImage(LibraryFile("Elsewhere.png"));
    // From Factory/Deep the path climbs to the library root, where a valid image does exist. It
    // can thus be refused only for its location, not because it is missing or unreadable.
    deep->SetAttribute("PresetAuthorImage", "../../Elsewhere.png", false);
    EXPECT_EQ(catalogue.GetAuthorImage(deep), folder.getChildFile("Deep.png"));
}

TEST_F(ProductCatalogue, DefaultProjectIsBuiltOnceFromTheModel)
{
    ZRKPresetManager& catalogue = Catalogue();
    RecordingModel model;
    model.state = "initial state";
    auto* preset = dynamic_cast<ZRKPreset*>(catalogue.GetDefaultPreset(&model));
    ASSERT_NE(preset, nullptr);
    // The second call passes no model and still gets the same object, so the model is needed only
    // for the first build.
    EXPECT_EQ(catalogue.GetDefaultPreset(nullptr), preset);
    EXPECT_EQ(preset->GetId(), "New Project");
    EXPECT_EQ(preset->GetName(), "New Project");
    EXPECT_EQ(preset->GetAttribute("Fact_User"), "Factory");
    EXPECT_EQ(preset->GetAttribute("Demo"), "False");
    const char* pads[] = { "Bass Drum", "Snare Drum", "Closed Hi-Hat", "Open Hi-Hat", "Hi-Tom", "Mid-Tom",
                           "Low-Tom",   "Crash",      "Clap",          "Rimshot",     "Ride",   "Cym",
                           "Perc",      "Perc",       "Fx",            "Fx" };
    const char* knobs[] = { "Pitch", "Attack", "Decay", "Freq Shift", "Shift Rate", "Shift Range" };
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(preset->GetInstrumentAttribute(i, "Drum"), pads[i]) << i;
        EXPECT_EQ(preset->GetInstrumentAttribute(i, "Generator"), "Sample");
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(preset->GetInstrumentAttribute(i, "AssignParameter_" + juce::String(k)), knobs[k]);
    }
    // Its file is a private temporary one holding the model's state, and goes with the catalogue.
    const juce::File file = preset->GetFile();
    EXPECT_TRUE(file.isAChildOf(MorvaneFindFolder::GetInstance()->GetTempFolder()));
    EXPECT_TRUE(file.getFileName().startsWith("temp_"));
    EXPECT_TRUE(file.getFileName().endsWith("zrk_default_preset"));
    RecordingModel reader;
    ZRKPreset reread(nullptr, file, ZRKPreset::kTagName);
    ASSERT_TRUE(reread.Load(&reader));
    EXPECT_EQ(reader.calls, std::vector<std::string>({ "ReadChunk initial state" }));
    // The default project is reachable only through its getter and is not listed among the preset
    // ids.
    EXPECT_EQ(std::count(catalogue.GetPresetIds().begin(), catalogue.GetPresetIds().end(), "New Project"), 0);
    // From here on neither the catalogue reference nor the preset pointer may be used.
    m_catalogue.reset();
    EXPECT_FALSE(file.exists());
}

TEST_F(ProductCatalogue, AddPresetReportsItsProgressAndListsSixteenInstruments)
{
    ZRKPresetManager& catalogue = Catalogue();
    auto preset = std::make_unique<ZRKPreset>(&catalogue, juce::File(), ZRKPreset::kTagName);
    // The id is set before the preset is moved into the catalogue, since the local pointer is null
    // afterwards and the pairs are keyed by id.
    preset->SetId("U_new");
    std::vector<double> steps;
    catalogue.AddPreset(std::move(preset), false, [&](double p) { steps.push_back(p); });
    ASSERT_EQ(steps.size(), 16u);
    // One report per instrument. Both ends fit 0.2 + 0.3 * n / 16: n = 1 gives 0.21875 and n = 16
    // gives 0.5.
    EXPECT_DOUBLE_EQ(steps.front(), 0.21875);
    EXPECT_DOUBLE_EQ(steps.back(), 0.5);
    EXPECT_EQ(catalogue.GetAllPairs().count({ "U_new", 15 }), 1u);
}

TEST_F(ProductCatalogue, FactoryStampReachesOnlyFactoryPresets)
{
    ZRKPresetManager& catalogue = Catalogue();
    catalogue.RefreshLibrary();
    // Runs the messages queued by the refresh before the results are checked.
    PumpMessages();
    for (const char* id : { "F_deep", "F_grid" })
    {
        // F_grid started with the code ABC, so the stamp replaces an existing value and does not
        // merely fill a gap.
        EXPECT_EQ(Listed(id)->GetAttribute("KeltoByGenreVersion"), "HJB") << id;
        EXPECT_EQ(Listed(id)->GetAttribute("Bank"), "") << id;
    }
    ZRKPreset grid(nullptr, LibraryFile("Factory/Grid/Grid.dat"), ZRKPreset::kTagName);
    ASSERT_TRUE(grid.ReadHeader());
    EXPECT_EQ(grid.GetAttribute("KeltoByGenreVersion"), "HJB");
    ZRKPreset banked(nullptr, LibraryFile("User/Banked/Banked.dat"), ZRKPreset::kTagName);
    ASSERT_TRUE(banked.ReadHeader());
    EXPECT_EQ(banked.GetAttribute("Bank"), "User1");
    EXPECT_EQ(banked.GetAttribute("KeltoByGenreVersion"), "");
}

TEST_F(ProductCatalogue, DamagedFilesAreSkippedAndKept)
{
    const std::string good = ReadBytes(LibraryFile("Factory/Deep/Deep.dat"));
    // Keeps the first 30 bytes of a valid preset, so the file begins correctly and then breaks
    // off.
    WriteBytes(LibraryFile("Factory/Cut/Cut.dat"), good.substr(0, 30));
    WriteBytes(LibraryFile("Factory/Noise/Noise.dat"), "XML\0garbage");
    ZRKPresetManager& catalogue = Rescanned();
    EXPECT_EQ(catalogue.GetPresets().size(), 4u);
    EXPECT_TRUE(LibraryFile("Factory/Cut/Cut.dat").existsAsFile());
    EXPECT_TRUE(LibraryFile("Factory/Noise/Noise.dat").existsAsFile());
}

TEST_F(ProductCatalogue, CopiesMadeInOneSecondGetDistinctIdentities)
{
    ZRKPresetManager& catalogue = Catalogue();
    RecordingModel model;
    // Both copies come from the same source, one straight after the other, so neither the source
    // nor the time of saving is enough to tell their ids apart.
    MorvanePreset* first = catalogue.SavePresetAs(&model, Listed("F_deep"), false, "Copy A", false);
    MorvanePreset* second = catalogue.SavePresetAs(&model, Listed("F_deep"), false, "Copy B", false);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->GetId(), second->GetId());
    // The copy of a factory preset gets a user id, and its file goes to a folder named after it
    // under User.
    EXPECT_TRUE(first->GetId().startsWith("U_"));
    EXPECT_EQ(catalogue.GetPresets().size(), 6u);
    EXPECT_EQ(catalogue.GetAllPairs().count({ second->GetId(), 15 }), 1u);
    EXPECT_TRUE(LibraryFile("User/Copy B/Copy B.dat").existsAsFile());
}

TEST_F(ProductCatalogue, ProcessWideCatalogue)
{
    // Expects that no earlier test left an instance behind. The fixture's own catalogue does not
    // count as the process-wide one.
    EXPECT_EQ(ZRKPresetManager::GetInstance(), nullptr);
    ZRKPresetManager* made = ZRKPresetManager::CreateInstance();
    EXPECT_EQ(ZRKPresetManager::CreateInstance(), made);
    EXPECT_EQ(ZRKPresetManager::GetInstance(), made);
    EXPECT_EQ(made->GetPresets().size(), 4u);
    // Needed for the tests that follow as well, since the instance would outlive this one. The
    // pointer held in made is invalid after this call.
    ZRKPresetManager::DestroyInstance();
    EXPECT_EQ(ZRKPresetManager::GetInstance(), nullptr);
}

} // namespace
} // namespace Morvane::Kelto
