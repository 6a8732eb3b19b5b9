// The factory library as an installed plug-in sees it: the catalogue and both browsers list
// exactly the shipped presets with their attributes, the launch preset is the demo, every
// preset loads into the model (patterns, song, sample paths, modelled programs) and saves
// back to the same bytes, and the samples are what the sample bank plays.

#include "ContentTestSupport.h"

#include "content/FactoryLibrary.h"

#include "model/DrumCategories.h"
#include "model/ModuleRecordHeader.h"
#include "model/ProgramRecordArea.h"
#include "model/ZRKParameterHandler.h"
#include "model/ZRKProgramPreset.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "model/preset/ZRKPresetManager.h"

#include "base/presets/MorvanePreferedPresetManager.h"
#include "base/presets/MorvanePresetFilterManager.h"
#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"

#include <sndfile.h>

#include <set>
#include <vector>

namespace Morvane::Kelto::Content::Testing {
namespace {

// Tests the factory library after a real install into private folders. The fixture installs the
// content and builds a catalogue on it; the tests then compare that catalogue, the browsers and
// the loaded model with the table from GetFactoryPresets. Loading goes from a catalogue entry to a
// preset object of the test's own, then into a fresh Model, whose patterns, programs and sample
// paths are inspected before the preset is saved again. The sample test at the end needs no
// install and reads the built library directly.
std::set<std::string> DrumNames()
{
    std::set<std::string> names;
    for (int n = 0; n < kDrumCategoryCount; ++n)
        if (const char* name = GetDrumCategoryName(n); name != nullptr && *name != '\0')
            names.insert(name);
    return names;
}

// A fresh model with its parameter handler, as the plug-in builds one.
struct Model
{
    explicit Model(const fs::path& folder)
        : handler(0, juce::File(juce::String((folder / "plugin.prefs").string())))
    {
        // The body runs once all members exist, so the address of the manager, declared after the
        // handler, is valid here.
        handler.SetFilterManager(&manager);
    }
    // Members are destroyed in reverse order, so the manager goes before the handler; detaching it
    // first keeps the handler from holding a pointer to a dead object.
    ~Model() { handler.SetFilterManager(nullptr); }

    ZRKParameterHandler handler;
    ZRKPresetFilterManager manager;
    // Takes the handler's address, so it has to stay declared after the handler.
    ZRKPresetChunkManager chunks { &handler };
};

class FactoryLibraryTest : public InstalledContentTest
{
protected:
    // The order is fixed: the base class works out the target folders, Install fills them and
    // creates the folder finder again, and only then can the catalogue be built from that finder.
    void SetUp() override
    {
        InstalledContentTest::SetUp();
        Install();
        m_catalogue = std::make_unique<ZRKPresetManager>(MorvaneFindFolder::GetInstance());
    }
    void TearDown() override
    {
        // The catalogue was built on the folder finder, so it is released before the base class
        // destroys that finder.
        m_catalogue.reset();
        InstalledContentTest::TearDown();
    }

    // Returns a reference, so there is no null to hand back: an unknown id throws, which
    // GoogleTest reports as a failure of the running test. The cast is needed because the
    // instrument attributes are read through ZRKPreset.
    ZRKPreset& Listed(const std::string& id)
    {
        auto* preset = dynamic_cast<ZRKPreset*>(m_catalogue->FindPresetById(juce::String(id), nullptr));
        if (preset == nullptr)
            throw std::runtime_error("not listed: " + id);
        return *preset;
    }

    // Replaced halfway by the given-samples test, which has to see a preset written after SetUp.
    std::unique_ptr<ZRKPresetManager> m_catalogue;
};

TEST_F(FactoryLibraryTest, CatalogueListsExactlyTheShippedPresetsWithTheirAttributes)
{
    std::set<std::string> listed;
    for (MorvanePreset* preset : m_catalogue->GetPresets())
        listed.insert(preset->GetId().toStdString());
    std::set<std::string> shipped;
    for (const FactoryPreset& preset : GetFactoryPresets())
        shipped.insert(preset.id);
    // Comparing whole sets fails both for a shipped preset that is not listed and for a listed one
    // that was not shipped. An id listed twice would collapse into one entry here.
    EXPECT_EQ(listed, shipped);

    const std::set<std::string> drums = DrumNames();
    for (const FactoryPreset& shippedPreset : GetFactoryPresets())
    {
        SCOPED_TRACE(shippedPreset.id);
        ZRKPreset& preset = Listed(shippedPreset.id);
        EXPECT_EQ(preset.GetName().toStdString(), shippedPreset.name);
        EXPECT_EQ(fs::path(preset.GetFile().getFullPathName().toStdString()), targets.library / shippedPreset.file);
        EXPECT_EQ(preset.GetAttribute("Fact_User"), "Factory");
        EXPECT_EQ(preset.GetAttribute("Demo"), shippedPreset.demo ? "True" : "False");
        EXPECT_EQ(preset.GetAttribute("KeltoByGenreVersion"), "HJB");
        EXPECT_FALSE(preset.GetAttribute("Style").isEmpty());
        EXPECT_EQ(preset.GetAttribute("ProjectBPM"), juce::String(shippedPreset.tempo));
        for (int i = 0; i < ZRKPreset::kInstrumentCount; ++i)
        {
            const juce::String generator = preset.GetInstrumentAttribute(i, "Generator");
            EXPECT_TRUE(generator == "Sample" || generator == "Analog" || generator == "Physical Model") << i;
            // DrumNames leaves out blank categories, so an empty Drum attribute fails this check
            // too.
            EXPECT_TRUE(drums.contains(preset.GetInstrumentAttribute(i, "Drum").toStdString())) << i;
            EXPECT_FALSE(preset.GetInstrumentAttribute(i, "Drum_name").isEmpty()) << i;
        }
    }
    // The bank code is indexed under its display name.
    juce::StringArray banks;
    // The preset itself answers with the code HJB, while the column offers the display name. The
    // leading space is part of that name, and the browser test filters by exactly this text.
    m_catalogue->CollectColumnValues("KeltoByGenreVersion", banks);
    EXPECT_TRUE(banks.contains(" Kelto Factory")) << banks.joinIntoString("|");

    // The start-up preset: position 0 of the catalogue's preferred-preset file.
    const MorvanePreferedPresetManager preferred(m_catalogue->GetPresetTypeIndex());
    EXPECT_EQ(preferred.GetPreferredPresetId(0), kDemoId);
    ASSERT_NE(m_catalogue->GetLaunchPreset(nullptr), nullptr);
    EXPECT_EQ(m_catalogue->GetLaunchPreset(nullptr)->GetId(), kDemoId);
}

TEST_F(FactoryLibraryTest, BothBrowsersListTheFactoryPresetsAndTheShippedClaps)
{
    Model model(m_folder.Path());
    MorvanePresetFilterManager browser;
    browser.Init(&model.chunks, m_catalogue.get(), 0);
    EXPECT_EQ(browser.GetCount(), static_cast<int>(GetFactoryPresets().size()));
    browser.SetFilter("KeltoByGenreVersion", " Kelto Factory", true);
    // Filtering by the factory bank must leave the count unchanged, which shows that each listed
    // preset belongs to that bank.
    EXPECT_EQ(browser.GetCount(), static_cast<int>(GetFactoryPresets().size()));

    ZRKPresetFilterManager instruments;
    instruments.InitWithPreset(&model.chunks, m_catalogue.get(), 1, nullptr);
    instruments.SetColumnName(2, "Drum");
    ASSERT_TRUE(instruments.IsInstrumentMode());
    // In instrument mode a row is one pad of a preset, not a preset: three presets would give 48
    // rows.
    EXPECT_EQ(instruments.GetCount(), 16 * static_cast<int>(GetFactoryPresets().size()));
    instruments.SetFilter("Drum", "Clap", true);
    // Rows are kept as pairs of preset id and pad, since one preset may hold several claps.
    std::set<std::pair<std::string, int>> claps;
    for (int i = 0; i < instruments.GetCount(); ++i)
        claps.insert({instruments.GetPresetAt(i)->GetId().toStdString(), instruments.GetInstrumentAt(i)});
    // The expected pairs come from the catalogue's attributes, not from the browser, so the filter
    // is checked against a separate route to the same data.
    std::set<std::pair<std::string, int>> shippedClaps;
    for (const FactoryPreset& shipped : GetFactoryPresets())
        for (int i = 0; i < ZRKPreset::kInstrumentCount; ++i)
            if (Listed(shipped.id).GetInstrumentAttribute(i, "Drum") == "Clap")
                shippedClaps.insert({shipped.id, i});
    // Without this, two empty sets would compare equal and the filter would go untested.
    EXPECT_FALSE(shippedClaps.empty());
    EXPECT_EQ(claps, shippedClaps);
}

TEST_F(FactoryLibraryTest, PresetsLoadIntoTheModelAndSaveBackToTheSameBytes)
{
    // The slot indexes depend only on section and module kind, so they are looked up once and used
    // for the programs of all presets.
    const int oscillator = GetModuleSlotIndex(kSectionVoice, ToInt(ModuleKind::Oscillator), 0);
    const int karplus = GetModuleSlotIndex(kSectionVoice, ToInt(ModuleKind::KarplusStrong), 0);
    const int springs = GetModuleSlotIndex(kSectionVoice, ToInt(ModuleKind::SpringMass), 0);
    const int player = GetModuleSlotIndex(kSectionVoice, ToInt(ModuleKind::SamplePlayer), 0);
    const int filter = GetModuleSlotIndex(kSectionVoice, ToInt(ModuleKind::Filter), 0);
    for (const FactoryPreset& shipped : GetFactoryPresets())
    {
        SCOPED_TRACE(shipped.id);
        // A new model for each preset keeps patterns or programs of the previous one from
        // satisfying the checks.
        Model model(m_folder.Path());
        ZRKPreset& listed = Listed(shipped.id);
        // A second preset object on the same file, so that loading and saving do not go through
        // the catalogue's own entry.
        ZRKPreset preset(m_catalogue.get(), listed.GetFile(), ZRKPreset::kTagName);
        ASSERT_TRUE(preset.ReadHeader());
        model.manager.SetCurrentPresetPtr(&preset);
        ASSERT_TRUE(preset.Load(&model.chunks));

        // Four patterns of bank A, one with motion lanes, and a song that plays them.
        ZRKPatternRecallInfoReader& patterns = model.chunks.GetPatternInfoReader();
        bool motion = false;
        for (int pattern = 0; pattern < 4; ++pattern)
        {
            EXPECT_FALSE(patterns.IsPatternEmpty(0, pattern)) << pattern;
            for (int track = 0; track < 16; ++track)
                for (int step = 0; step < 16; ++step)
                    motion = motion || patterns.GetStepLaneMask(0, pattern, track, step) != 0;
        }
        EXPECT_TRUE(motion);
        std::set<int> played;
        for (int g = 0; g < patterns.GetSong().GetGroupCount(); ++g)
            for (int pattern : patterns.GetSong().GetGroupPatterns(g))
                played.insert(pattern);
        // The set ignores order and repeats: the song may play a pattern several times, but it
        // must use all four and no others.
        EXPECT_EQ(played, std::set<int>({0, 1, 2, 3}));

        // Each flag turns true once some pad shows the feature and stays true; they are judged
        // after the pad loop.
        bool twoLayers = false, analog = false, plucked = false, struck = false, filtered = false;
        for (int pad = 0; pad < 16; ++pad)
        {
            ZRKProgramPreset& program = *model.chunks.GetProgramAt(pad);
            const SamplePathList& list = program.GetSamplePathList(program.GetSamplePathSelector());
            const juce::String generator = preset.GetInstrumentAttribute(pad, "Generator");
            // Ties the two together in both directions: a Sample pad must have paths, and an
            // Analog or Physical Model pad must have none.
            EXPECT_EQ(list.empty(), generator != "Sample") << pad;
            twoLayers = twoLayers || list.size() == 2;
            int layer = 0;
            for (const auto& [slot, entry] : list)
            {
                // Slots must run on without gaps from the first sample slot. The layer counter is
                // still zero-based here and is raised while the folder name is built, so the
                // second entry of pad 2 must sit in slot kFirstSampleSlot + 1 and in
                // Audio/Drum3/Layer2.
                EXPECT_EQ(slot, kFirstSampleSlot + layer);
                // The entry is flagged as relative although its path already reads back as a full
                // one, as the folder comparison below shows.
                EXPECT_EQ(entry.relative, 1);
                EXPECT_EQ(entry.factory, 1);
                // Read back against the preset's folder.
                const fs::path folder = fs::path(preset.GetFolder().getFullPathName().toStdString()) / "Audio"
                                        / ("Drum" + std::to_string(pad + 1)) / ("Layer" + std::to_string(++layer));
                EXPECT_EQ(fs::path(entry.path.toStdString()).parent_path(), folder);
                EXPECT_TRUE(fs::is_regular_file(entry.path.toStdString())) << entry.path;
            }
            if (generator == "Sample")
            {
                EXPECT_EQ(preset.GetInstrumentAttribute(pad, "SAMPLE_PACKED"), "True");
                // The sample player plays them: its zone lists each layer's sample record.
                EXPECT_TRUE(ModuleRecordHeader::IsUsed(program.GetRecord(player, nullptr))) << pad;
                const std::int16_t* zone = program.GetRecord(kFirstSampleZoneSlot, nullptr);
                // Asserted because the zone is indexed right after; a null record would crash the
                // test instead of failing it.
                ASSERT_NE(zone, nullptr);
                int k = 0;
                for (const auto& [slot, entry] : list)
                {
                    // From index 26 on, the zone holds one number per layer, counted from the
                    // first sample slot: a pad with two layers has 0 at index 26 and 1 at index
                    // 27.
                    EXPECT_EQ(zone[26 + k++], slot - kFirstSampleSlot) << pad;
                    EXPECT_TRUE(ModuleRecordHeader::IsUsed(program.GetRecord(slot, nullptr))) << pad;
                }
            }
            // An x position above 0 is taken as the sign that the program uses the module. It is
            // combined with the pad's generator, so a filter on a Sample pad does not count as
            // filtered.
            int x = 0, y = 0;
            program.GetModulePosition(oscillator, x, y);
            analog = analog || (generator == "Analog" && x > 0);
            program.GetModulePosition(karplus, x, y);
            plucked = plucked || (generator == "Physical Model" && x > 0);
            program.GetModulePosition(springs, x, y);
            struck = struck || (generator == "Physical Model" && x > 0);
            program.GetModulePosition(filter, x, y);
            filtered = filtered || (generator == "Analog" && x > 0);
        }
        // The model kit must show all four modelled features, though not on one pad; each other
        // preset needs at least one pad with exactly two sample layers.
        if (shipped.id == kModelKitId)
        {
            EXPECT_TRUE(analog && filtered && plucked && struck);
        }
        else
        {
            EXPECT_TRUE(twoLayers);
        }

        // Saved again beside it (sample paths are relative to the file's folder) without a
        // sample loaded: the very same bytes.
        const fs::path again = (targets.library / shipped.file).parent_path() / "again.dat";
        ASSERT_TRUE(preset.SaveAs(&model.chunks, juce::File(juce::String(again.string()))));
        EXPECT_TRUE(ReadAll(again) == ReadAll(targets.library / shipped.file));
        // Removed so that the installed library holds only what was shipped when the next preset
        // is handled.
        fs::remove(again);
        // The preset was declared after the model and is destroyed first, so the manager has to
        // let go of it before the loop body ends.
        model.manager.SetCurrentPresetPtr(nullptr);
    }
}

// A kit of given samples (the peer benchmark's): written through the same writers, each pad
// plays its own file as its one layer, and the plug-in launches with it; a wrong count or a
// missing file is refused.
TEST_F(FactoryLibraryTest, AKitOfGivenSamplesBecomesTheLaunchPresetWithOneFilePerPad)
{
    // Borrows the samples of the second factory preset, which must therefore have a Layer1 file
    // for each of its 16 drums.
    const fs::path audio = (targets.library / GetFactoryPresets()[1].file).parent_path() / "Audio";
    std::vector<fs::path> wavs;
    // Going by number keeps the list in pad order, so wavs[0] belongs to pad 0. Walking the parent
    // folder would promise no order, and sorting by name would put Drum10 before Drum2.
    for (int n = 1; n <= 16; ++n)
        for (const auto& file : fs::directory_iterator(audio / ("Drum" + std::to_string(n)) / "Layer1"))
            wavs.push_back(file.path());
    // Exactly 16 means one file per folder on the whole; the pad comparison further down relies on
    // this.
    ASSERT_EQ(wavs.size(), 16u);
    std::string error;
    // One file short: 15 paths must be refused, with a message that states the required number.
    EXPECT_FALSE(WriteGivenSampleKit(targets.library, "Short", {wavs.begin(), wavs.end() - 1}, 120, error));
    EXPECT_NE(error.find("16 WAV files"), std::string::npos) << error;
    std::vector<fs::path> missing = wavs;
    // The count is right this time, so the refusal has to come from the file itself, and the
    // message must name it.
    missing[3] = m_folder.Path() / "none.wav";
    EXPECT_FALSE(WriteGivenSampleKit(targets.library, "Missing", missing, 120, error));
    EXPECT_NE(error.find("none.wav"), std::string::npos) << error;

    ASSERT_TRUE(WriteGivenSampleKit(targets.library, "Peer Kit", wavs, 120, error)) << error;
    // The catalogue from SetUp was built before the kit was written, so a new one is needed to
    // list it.
    m_catalogue = std::make_unique<ZRKPresetManager>(MorvaneFindFolder::GetInstance());
    ASSERT_NE(m_catalogue->GetLaunchPreset(nullptr), nullptr);
    // The id is derived from the given name, with the space turned into an underscore, and the kit
    // takes the launch place that the demo held after the install.
    EXPECT_EQ(m_catalogue->GetLaunchPreset(nullptr)->GetId(), "F_Kit_Peer_Kit");
    Model model(m_folder.Path());
    ZRKPreset preset(m_catalogue.get(), Listed("F_Kit_Peer_Kit").GetFile(), ZRKPreset::kTagName);
    ASSERT_TRUE(preset.ReadHeader());
    model.manager.SetCurrentPresetPtr(&preset);
    ASSERT_TRUE(preset.Load(&model.chunks));
    for (int pad = 0; pad < 16; ++pad)
    {
        ZRKProgramPreset& program = *model.chunks.GetProgramAt(pad);
        const SamplePathList& list = program.GetSamplePathList(program.GetSamplePathSelector());
        // Asserted before the first entry is read below; exactly one also rules out a second layer
        // left over from the borrowed preset.
        ASSERT_EQ(list.size(), 1u) << pad;
        EXPECT_EQ(preset.GetInstrumentAttribute(pad, "Generator"), "Sample");
        // Comparing bytes shows both that the file arrived unchanged and that it landed on the
        // right pad.
        EXPECT_TRUE(ReadAll(list.begin()->second.path.toStdString()) == ReadAll(wavs[static_cast<std::size_t>(pad)]))
            << pad;
    }
    // The kit carries sounds only: its first pattern is empty, whereas the shipped presets fill
    // the first four.
    EXPECT_TRUE(model.chunks.GetPatternInfoReader().IsPatternEmpty(0, 0));
    // As in the round-trip test, the manager must drop the preset before it is destroyed ahead of
    // the model.
    model.manager.SetCurrentPresetPtr(nullptr);
}

TEST(FactorySamples, AreMono16Bit44kWav)
{
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kBuiltLibrary))
    {
        if (entry.path().extension() != ".wav")
            continue;
        ++files;
        SF_INFO info {};
        SNDFILE* file = sf_open(entry.path().c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << entry.path();
        EXPECT_EQ(info.channels, 1) << entry.path();
        EXPECT_EQ(info.samplerate, 44100) << entry.path();
        // Compares the whole format word, so the sample encoding counts as well as the container;
        // the click test masks out all but the container type.
        EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16) << entry.path();
        std::vector<float> samples(static_cast<std::size_t>(info.frames));
        EXPECT_EQ(sf_readf_float(file, samples.data(), info.frames), info.frames);
        float peak = 0.0f;
        for (float v : samples)
            peak = std::max(peak, std::fabs(v));
        // The bounds reject a sample that is nearly silent and one that reaches full scale.
        EXPECT_GT(peak, 0.3f) << entry.path();
        EXPECT_LT(peak, 1.0f) << entry.path();
        sf_close(file);
    }
    // If the walk found no WAV files, the checks in the loop would never run and the test would
    // pass; the count prevents that.
    EXPECT_GT(files, 32);
}

} // namespace
} // namespace Morvane::Kelto::Content::Testing
