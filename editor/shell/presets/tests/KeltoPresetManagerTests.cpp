// The editor's preset manager over a private product library, a real catalogue and preset
// filter manager, the test editor (its kit check of the mobile export is the product's) and
// a scripted modal runner; the UI event manager's jobs and saver are recorded.

#include "ProductPresetTestSupport.h"
#include "ScriptedEventOwner.h"
#include "support/LogCapture.h"

#include "editor/shell/presets/KeltoPresetManager.h"
#include "editor/testing/FakeEditorProcessor.h"
#include "editor/testing/TestEditor.h"

#include "base/midi/MorvaneMidiManager.h"
#include "interface/ParameterIds.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "ui/preset/PresetList.h"
#include "ui/testing/ScriptedModalRunner.h"
#include "ui/testing/WidgetScopes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace Morvane::Kelto {
namespace {

using JuceMorvaneLib::PresetData;
using JuceMorvaneLib::PresetDataId;

// Takes the place of the saver that would write a kit out. It notes the kit's id, not its pointer,
// so a test can look the kit up again later, and answers true so that the caller carries on as
// after a successful start.
class RecordingSaver : public Testing::ScriptedEventOwner
{
public:
    bool StartPresetSaver(MorvanePreset* preset, bool copySamples, bool) override
    {
        saved.emplace_back(preset->GetId(), copySamples);
        return true;
    }
    std::vector<std::pair<juce::String, bool>> saved;
};

// Notes what the manager asks for without loading anything. The current kit therefore does not
// change after a load, and tests that need another one call MakeCurrent.
class RecordingJobs : public PresetManagerJobs
{
public:
    bool LoadKit(MorvanePreset* preset, ZRKPresetFilterManager*) override
    {
        kits.push_back(preset->GetId());
        return true;
    }
    bool LoadInstrument(MorvanePreset* preset, int source, int target) override
    {
        instruments.emplace_back(preset->GetId(), source, target);
        return true;
    }
    void RestoreCurrentInstrument() override { ++restores; }
    // Hands out the address of a member, so this object has to outlive the manager that uses it.
    UIEventManagerInterface* GetSaver() override { return &saver; }

    std::vector<juce::String> kits;
    std::vector<std::tuple<juce::String, int, int>> instruments;
    int restores = 0;
    RecordingSaver saver;
};

// Builds a library of three kits, two from the user and one from the factory, and a manager over
// it with "Groove" as the current kit. Each kit has a trait that some tests depend on, so changing
// one here affects several expectations below.
class KeltoPresetManagerTest : public Testing::ProductLibraryTest
{
protected:
    void SetUp() override
    {
        ProductLibraryTest::SetUp();
        // Has no bank, and its second instrument has a type but no name; the fallback bank and the
        // fallback instrument name are checked through these gaps.
        WriteProductPreset("User", "Groove", "U_groove", { { "Style", "Funk" } },
                           { { 0, "Drum_name", "Big Kick" }, { 0, "Drum", "Kick" }, { 1, "Drum", "Snare" } }, "groove");
        // Carries a bank code instead of a bank name, and its one named instrument sits in slot 2,
        // so a load that mixes up source and target slot shows.
        WriteProductPreset("Factory", "Deep", "F_deep", { { "KeltoByGenreVersion", "HJB" }, { "Style", "House" } },
                           { { 2, "Drum_name", "Airy" }, { 2, "Drum", "Ride" } }, "deep");
        // The generator in slot 7 is what later makes the mobile export refuse this kit.
        WriteProductPreset("User", "Strings", "U_strings", { { "Bank", "Mine" } },
                           { { 7, "Generator", "Physical Model" } }, "strings");
        // The filter manager needs its catalogue and current kit before the preset manager is
        // built, because tests read a filled cache without refreshing first.
        m_filter->InitWithPreset(&m_model, &Catalogue(), 0, Listed("U_groove"));
        m_editor.SetPresetFilterManager(m_filter.get());
        // Refusals show an alert only while this is on; the export tests turn it off to check the
        // log-only path.
        m_processor.SetStored(ParamId::AlertsEnabled, 1.0f);
        m_manager = std::make_unique<KeltoPresetManager>(&m_editor, &m_jobs);
    }

    void TearDown() override
    {
        // Undone in reverse: the manager goes while the editor and filter still exist, and the
        // editor drops its raw filter pointer before the filter is destroyed.
        m_manager.reset();
        m_editor.SetPresetFilterManager(nullptr);
        m_filter.reset();
        ProductLibraryTest::TearDown();
    }

    // Answers a pointer into the manager's cache, which a refresh or clear makes stale; tests that
    // need the entry for longer copy it. The kind is part of the match because a project and an
    // instrument may share a name. Null when nothing matches.
    const PresetData* Cached(const std::string& name, int kind)
    {
        for (const PresetData& entry : m_manager->mPresetCache)
            if (entry.mId.mName == name && entry.mKind == kind)
                return &entry;
        return nullptr;
    }

    // Makes the kit of that identity current, as a load would.
    void MakeCurrent(const juce::String& id)
    {
        m_filter->SetCurrentPresetPtr(nullptr);
        m_filter->InitWithPreset(&m_model, &Catalogue(), 0, Listed(id));
        // The manager keeps its own copy of the current entry, so without this refresh the tests
        // would still read the former kit from mCurrentState.
        m_manager->RefreshPresets();
    }

    // Load timers fire from the message loop, so plain sleeping would never trigger them. The loop
    // runs in slices of 5 ms until the time is up.
    static void RunMessagesFor(int milliseconds)
    {
        const auto until = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
        while (juce::Time::getMillisecondCounter() < until)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }

    Testing::RecordingModel m_model;
    // Goes before the catalogue it listens to.
    std::unique_ptr<ZRKPresetFilterManager> m_filter = std::make_unique<ZRKPresetFilterManager>();
    // Declared ahead of the processor and editor, so it is set up before them and torn down after
    // them.
    Morvane::Testing::ScopedSkinSingletons m_singletons;
    Morvane::Testing::FakeEditorProcessor m_processor;
    MorvaneMidiManager m_midi;
    // Takes the processor and MIDI manager by reference and pointer, hence its place after both.
    Morvane::Testing::TestEditor m_editor { m_processor, &m_midi };
    Morvane::Testing::ScriptedModalRunner m_runner;
    RecordingJobs m_jobs;
    std::unique_ptr<KeltoPresetManager> m_manager;
};

// Checks how one kit becomes cache entries: one for each of its sixteen slots in order, and last
// the project entry that lists them as children.
TEST_F(KeltoPresetManagerTest, EveryKitGivesSixteenInstrumentEntriesThenItsProjectEntry)
{
    // A user kit without a bank (the catalogue gives listed ones "Default").
    ZRKPreset kit(nullptr, juce::File(), ZRKPreset::kTagName);
    kit.SetId("U_groove");
    kit.SetName("Groove");
    kit.SetAttribute("Fact_User", "User", false);
    kit.SetAttribute("Style", "Funk", false);
    kit.SetInstrumentAttribute(0, "Drum_name", "Big Kick", false);
    kit.SetInstrumentAttribute(0, "Drum", "Kick", false);
    kit.SetInstrumentAttribute(1, "Drum", "Snare", false);
    // Works on the kit alone, so the bank fallback can be checked on a kit the catalogue has never
    // touched.
    const std::vector<PresetData> entries = KeltoPresetManager::MakeEntries(kit);
    ASSERT_EQ(entries.size(), 17u);
    const PresetData& project = entries.back();
    EXPECT_EQ(project.mKind, PresetData::kWhole);
    EXPECT_EQ(project.mId, PresetDataId("Default", "Groove", "Funk"));
    // An instrument entry carries its slot under "idx"; the project has none, and a load into a
    // group later fails for that reason.
    EXPECT_FALSE(project.InternalValues.contains("idx"));
    ASSERT_EQ(project.mChildren.size(), 16u);
    for (int slot = 0; slot < 16; ++slot)
    {
        const PresetData& instrument = entries[static_cast<std::size_t>(slot)];
        EXPECT_EQ(instrument.mKind, PresetData::kSingle);
        EXPECT_EQ(project.mChildren[static_cast<std::size_t>(slot)], instrument.mId);
        // Instruments carry the id of the kit they belong to, since a load needs the kit as well
        // as the slot.
        EXPECT_EQ(instrument.InternalValues.at("UID"), "U_groove");
        EXPECT_EQ(instrument.InternalValues.at("idx"), std::to_string(slot));
        EXPECT_EQ(instrument.mId.mBank, "") << "instruments keep the empty bank";
    }
    EXPECT_EQ(entries[0].mId.mName, "Big Kick");
    EXPECT_EQ(entries[0].mId.mType, "Kick");
    // Without a name of its own, an instrument is called after the kit and its slot counted from
    // 1: slot 1 of Groove gives "Groove_Drum2".
    EXPECT_EQ(entries[1].mId.mName, "Groove_Drum2");
    EXPECT_EQ(entries[1].mId.mType, "Snare");

    // The catalogue's three kits, seventeen entries each; a factory kit's bank is the display
    // name of its code, on the project and its instruments.
    EXPECT_EQ(m_manager->mPresetCache.size(), 3u * 17u);
    const PresetData* deep = Cached("Deep", PresetData::kWhole);
    ASSERT_NE(deep, nullptr);
    EXPECT_TRUE(deep->mId.mIsFactory);
    // The leading space belongs to the display name, and comparisons must include it.
    EXPECT_EQ(deep->mId.mBank, " Kelto Factory");
    ASSERT_NE(Cached("Airy", PresetData::kSingle), nullptr);
    EXPECT_EQ(Cached("Airy", PresetData::kSingle)->mId.mBank, " Kelto Factory");
    EXPECT_EQ(Cached("Strings", PresetData::kWhole)->mId.mBank, "Mine");

    // The current kit is the current entry; its instruments are the group states.
    EXPECT_EQ(m_manager->mCurrentState.mPreset.mId.mName, "Groove");
    ASSERT_EQ(m_manager->mGroupStates.size(), 16u);
    EXPECT_EQ(m_manager->mGroupStates[0].mPreset.mId.mName, "Big Kick");
    EXPECT_EQ(m_manager->mGroupStates[0].mPreset.InternalValues.at("idx"), "0");
}

// The cache is emptied before each notification, so a refresh shows as a full cache and an ignored
// kind as an empty one.
TEST_F(KeltoPresetManagerTest, OnlyTheNotificationsOfChangedPresetsRefreshTheCache)
{
    for (const int kind : { 3, 4, 7, 11, 12 })
    {
        m_manager->mPresetCache.clear();
        m_manager->OnFilterManagerNotification(kind, 0, 0, nullptr);
        EXPECT_TRUE(m_manager->mPresetCache.empty()) << kind;
    }
    // A refresh is complete, not partial: all 51 entries are back whichever of these kinds
    // arrives.
    for (const int kind : { 1, 2, 5, 6, 8, 9, 10, 13 })
    {
        m_manager->mPresetCache.clear();
        m_manager->OnFilterManagerNotification(kind, 0, 0, nullptr);
        EXPECT_EQ(m_manager->mPresetCache.size(), 51u) << kind;
    }
}

// Both requests are accepted, but they share one timer and one pending entry, so the later one
// replaces the earlier.
TEST_F(KeltoPresetManagerTest, TwoLoadsWithinTheDelayLoadOnlyTheSecondOnce)
{
    ASSERT_TRUE(m_manager->Load(*Cached("Deep", PresetData::kWhole)));
    ASSERT_TRUE(m_manager->Load(*Cached("Strings", PresetData::kWhole)));
    EXPECT_TRUE(m_jobs.kits.empty()) << "the widget's gesture ends first";
    // Has to be longer than the load delay; if that delay is raised, this wait must grow with it.
    RunMessagesFor(200);
    // Comparing the whole list shows both that Deep was dropped and that Strings was loaded once,
    // not twice.
    EXPECT_EQ(m_jobs.kits, std::vector<juce::String> { "U_strings" });
    EXPECT_FALSE(m_manager->IsLoadPending(KeltoPresetManager::kKitLoadTimer));
}

// Kit and instrument loads wait on separate timers. Were the pending entry shared, the kit request
// in the middle would overwrite the instrument waiting to load.
TEST_F(KeltoPresetManagerTest, AnInstrumentEntryLoadsItsSlotIntoTheGroupAndEachTimerKeepsItsEntry)
{
    // A copy, so its id stays usable whatever happens to the cache in between.
    const PresetData airy = *Cached("Airy", PresetData::kSingle);
    ASSERT_TRUE(m_manager->LoadPresetInGroup(airy.mId, 5));
    // A kit asked for meanwhile loads as a kit; the instrument keeps its own entry.
    ASSERT_TRUE(m_manager->Load(*Cached("Groove", PresetData::kWhole)));
    EXPECT_TRUE(m_manager->IsLoadPending(KeltoPresetManager::kInstrumentLoadTimer));
    // The callbacks are called directly so the test need not wait for the delay. The kit goes
    // first to show that finishing it leaves the instrument's entry alone.
    m_manager->timerCallback(KeltoPresetManager::kKitLoadTimer);
    m_manager->timerCallback(KeltoPresetManager::kInstrumentLoadTimer);
    EXPECT_EQ(m_jobs.kits, std::vector<juce::String> { "U_groove" });
    ASSERT_EQ(m_jobs.instruments.size(), 1u);
    // Airy sits in slot 2 of Deep and was asked for in group 5, which gives source 2 and target 5.
    EXPECT_EQ(m_jobs.instruments[0], std::make_tuple(juce::String("F_deep"), 2, 5));
    EXPECT_FALSE(m_manager->IsLoadPending(KeltoPresetManager::kInstrumentLoadTimer));

    // Refused before anything is armed.
    EXPECT_FALSE(m_manager->LoadPresetInGroup(PresetDataId("Nowhere", "None", "Kick"), 5));
    // Groups run from 0 to 15, so 16 is the first one out of range.
    EXPECT_FALSE(m_manager->LoadPresetInGroup(airy.mId, 16));
    EXPECT_FALSE(m_manager->IsLoadPending(KeltoPresetManager::kInstrumentLoadTimer));
}

// These failures come to light when the timer fires, not when the load is requested, so every case
// fires the timer by hand before it reads the log.
TEST_F(KeltoPresetManagerTest, LoadsThatCannotBeMadeLogOneLineAndLoadNothing)
{
    Morvane::Testing::LogCapture log({ "preset" }, kLogError);
    PresetData unknown;
    unknown.mId = PresetDataId("Nowhere", "None", "Kick");
    m_manager->Load(unknown);
    m_manager->timerCallback(KeltoPresetManager::kKitLoadTimer);
    EXPECT_NE(log.LineWith("tried to load a preset that is not in the cache of the preset manager: p : None"), "");

    // A copy, so that removing the id leaves the cached entry whole. The name is still found in
    // the cache, which leads to the second message rather than the first.
    PresetData noUid = *Cached("Deep", PresetData::kWhole);
    noUid.InternalValues.erase("UID");
    m_manager->Load(noUid);
    m_manager->timerCallback(KeltoPresetManager::kKitLoadTimer);
    EXPECT_NE(log.LineWith("tried to load a preset that has a wrong UID: p : Deep"), "");

    // The project entry has no slot to load into a group.
    ASSERT_TRUE(m_manager->LoadPresetInGroup(Cached("Deep", PresetData::kWhole)->mId, 5));
    m_manager->timerCallback(KeltoPresetManager::kInstrumentLoadTimer);
    EXPECT_NE(log.LineWith("unable to determine src instrument number to load"), "");
    EXPECT_TRUE(m_jobs.kits.empty());
    EXPECT_TRUE(m_jobs.instruments.empty());
}

// The entry's id finds the kit it came from, and its name decides the rest: an unchanged name
// writes into that kit, a changed one makes a new user kit.
TEST_F(KeltoPresetManagerTest, SavingUnderTheSameNameWritesTheNamedKitAndANewNameMakesANewUserKit)
{
    PresetData entry = m_manager->mCurrentState.mPreset;
    entry.mId.mBank = "Live";
    entry.mId.mType = "Disco";
    entry.InternalValues["PresetAuthor"] = "Ann";
    // The bank goes to the "Bank" attribute, the type to "Style", and the author from the entry's
    // internal values to the attribute of the same name.
    ASSERT_TRUE(m_manager->SavePreset(entry));
    ZRKPreset* groove = Listed("U_groove");
    EXPECT_EQ(groove->GetAttribute("Bank"), "Live");
    EXPECT_EQ(groove->GetAttribute("Style"), "Disco");
    EXPECT_EQ(groove->GetAttribute("PresetAuthor"), "Ann");
    EXPECT_EQ(groove->GetAttribute("Fact_User"), "User");
    // The current instrument is restored once for the save, and the saver is then asked for the
    // same kit.
    EXPECT_EQ(m_jobs.restores, 1);
    ASSERT_EQ(m_jobs.saver.saved.size(), 1u);
    EXPECT_EQ(m_jobs.saver.saved[0].first, "U_groove");

    // A factory kit saved under a new name with sound-designer mode off: a user kit of that
    // name gets the bank; the factory kit stays as it was.
    MakeCurrent("F_deep");
    PresetData renamed = m_manager->mCurrentState.mPreset;
    renamed.mId.mName = "My Deep";
    renamed.mId.mBank = "Live";
    ASSERT_TRUE(m_manager->SavePreset(renamed));
    ASSERT_EQ(m_jobs.saver.saved.size(), 2u);
    // The saver received the new kit's id, which is the way to find it here, as the id is not
    // known beforehand.
    ZRKPreset* copy = Listed(m_jobs.saver.saved[1].first);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetName(), "My Deep");
    EXPECT_EQ(copy->GetAttribute("Fact_User"), "User");
    EXPECT_EQ(copy->GetAttribute("Bank"), "Live");
    EXPECT_EQ(Listed("F_deep")->GetAttribute("Fact_User"), "Factory");
    // Deep never had this attribute, so an empty value shows that the save wrote nothing into the
    // factory kit.
    EXPECT_EQ(Listed("F_deep")->GetAttribute("Bank"), "");

    PresetData noUid = entry;
    noUid.InternalValues.erase("UID");
    // Without an id the kit cannot be found; the save is refused and the saver is not asked, so
    // the count stays at 2.
    EXPECT_FALSE(m_manager->SavePreset(noUid));
    EXPECT_EQ(m_jobs.saver.saved.size(), 2u);
}

// The preset toolbar's deletions: user kits go from the library and the lists; a factory kit
// stays whatever names it.
TEST_F(KeltoPresetManagerTest, DeletionsTakeUserKitsOutOfTheLibraryAndNeverAFactoryKit)
{
    // The paths are taken first because a deleted kit can no longer be looked up in the catalogue.
    const juce::File groove = Listed("U_groove")->GetFile();
    const juce::File strings = Listed("U_strings")->GetFile();
    const juce::File deep = Listed("F_deep")->GetFile();
    const PresetData* deepEntry = Cached("Deep", PresetData::kWhole);
    ASSERT_NE(deepEntry, nullptr);
    // Copied out of the entry, since the deletions rebuild the cache and leave deepEntry pointing
    // at nothing valid.
    const std::string factoryBank = deepEntry->mId.mBank;
    ASSERT_EQ(m_manager->mCurrentState.mPreset.mId.mName, "Groove");

    // "Delete Preset" names the toolbar's current entry, the current project's: its kit goes
    // even when the listed kit's bank reads otherwise (a user kit without one is listed in
    // "Default").
    m_filter->GetCurrentPreset()->SetAttribute("Bank", "Live", false);
    m_manager->RefreshPresets();
    ASSERT_EQ(m_manager->mCurrentState.mPreset.mId.mBank, "Live");
    ASSERT_EQ(Cached("Groove", PresetData::kWhole)->mId.mBank, "Default");
    // The listed entry reads "Default", so a search of the cache for "Live" would miss it; the kit
    // is found through the current entry.
    m_manager->DeletePreset("Live", "Groove");
    EXPECT_FALSE(groove.existsAsFile());
    EXPECT_EQ(Listed("U_groove"), nullptr);
    EXPECT_EQ(Cached("Groove", PresetData::kWhole), nullptr);
    EXPECT_TRUE(strings.existsAsFile());

    // The factory kit is named correctly in all three calls, so it survives because of what it is
    // and not because nothing matched.
    m_manager->DeletePreset(factoryBank, "Deep");
    m_manager->DeletePresets(factoryBank, "House");
    m_manager->DeleteBankFolder(factoryBank);
    EXPECT_TRUE(deep.existsAsFile());
    EXPECT_NE(Cached("Deep", PresetData::kWhole), nullptr);

    // Bank and type must both match: Strings is in "Mine" but has no type "Funk".
    m_manager->DeletePresets("Mine", "Funk");
    EXPECT_TRUE(strings.existsAsFile()) << "no kit of that bank has that type";
    // An empty bank name is not tied to one bank: Strings, listed in "Mine", goes too, while the
    // factory kit and the user folder remain.
    m_manager->DeleteBankFolder("");
    EXPECT_FALSE(strings.existsAsFile());
    EXPECT_EQ(Cached("Strings", PresetData::kWhole), nullptr);
    EXPECT_TRUE(deep.existsAsFile());
    EXPECT_TRUE(LibraryFile("User").isDirectory()) << "the user area stays";
}

// A new preset is added to the library and saved without becoming the current kit.
TEST_F(KeltoPresetManagerTest, NewPresetsAndNamesInUse)
{
    PresetData entry = m_manager->mCurrentState.mPreset;
    // The name of the entry itself counts as used, so an unchanged entry answers true.
    EXPECT_TRUE(m_manager->IsPresetNameUsed(entry));
    entry.mId.mName = "groove";   // names compare byte by byte
    EXPECT_FALSE(m_manager->IsPresetNameUsed(entry));

    entry.mId.mName = "Fresh";
    entry.mId.mBank = "Live";
    entry.mId.mType = "Dub";
    m_manager->OnNewPreset(entry);
    // Pending messages are run first, so the catalogue and cache are read in their settled state.
    Morvane::Testing::PumpMessages();
    ASSERT_EQ(m_jobs.saver.saved.size(), 1u);
    ZRKPreset* fresh = Listed(m_jobs.saver.saved[0].first);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetName(), "Fresh");
    EXPECT_EQ(fresh->GetAttribute("Bank"), "Live");
    EXPECT_EQ(fresh->GetAttribute("Style"), "Dub");
    // The saver is asked not to copy samples.
    EXPECT_FALSE(m_jobs.saver.saved[0].second);
    EXPECT_TRUE(m_manager->IsPresetNameUsed(entry));
    // The current kit is still the one the user had.
    EXPECT_EQ(m_filter->GetCurrentPreset()->GetId(), "U_groove");
}

// The stored parameter is read at each call, so a change takes effect without a refresh or a new
// manager.
TEST_F(KeltoPresetManagerTest, SoundDesignerModeAllowsSavingFactoryPresets)
{
    EXPECT_FALSE(m_manager->CanSaveFactoryPresets());
    m_processor.SetStored(ParamId::AllSamples, 1.0f);
    EXPECT_TRUE(m_manager->CanSaveFactoryPresets());
}

} // namespace
} // namespace Morvane::Kelto

namespace Morvane::Kelto {
namespace {

// Adds a separate output folder and a way to look at file headers. Menus, choosers and alerts run
// inside the export call, so tests queue the answers before making it.
class KeltoPresetExportTest : public KeltoPresetManagerTest
{
protected:
    // An empty name gives the output folder itself, which tests use to create it and to list what
    // is in it.
    juce::File Out(const std::string& name) const { return juce::File((m_root / "out").string()).getChildFile(name); }

    // Reads no more than the file holds, so a short file gives a shorter string and the comparison
    // fails cleanly.
    static std::string Head(const juce::File& file, int bytes)
    {
        juce::MemoryBlock data;
        file.loadFileAsData(data);
        return std::string(static_cast<const char*>(data.getData()),
                           std::min<std::size_t>(data.getSize(), static_cast<std::size_t>(bytes)));
    }
};

// The menu choice fixes the edition, and the edition fixes the extension: whatever the user typed
// is given ".ktk" or ".vtk".
TEST_F(KeltoPresetExportTest, ExportsTheCurrentKitAsAPresetFileOfTheChosenEdition)
{
    ASSERT_TRUE(Out("").createDirectory());
    m_runner.AnswerMenu(KeltoPresetManager::kExportForKelto);
    // The wrong extension is deliberate: it must be replaced, not kept or added to, so "mine.mid"
    // must not exist afterwards.
    m_runner.AnswerFile(Out("mine.mid"));
    ASSERT_TRUE(m_manager->ExportPreset({}, {}));
    ASSERT_EQ(m_runner.Menus().size(), 1u);
    ASSERT_EQ(m_runner.Menus()[0].items.size(), 2u);
    EXPECT_EQ(m_runner.Menus()[0].items[0].text, "Export for Kelto");
    EXPECT_EQ(m_runner.Menus()[0].items[1].text, "Export for Vestro");
    ASSERT_EQ(m_runner.FileChoices().size(), 1u);
    EXPECT_EQ(m_runner.FileChoices()[0].kind, JuceMorvaneLib::FileChoice::Kind::kSaveFile);
    EXPECT_EQ(m_runner.FileChoices()[0].title, "Export Preset User/Default/Groove");
    EXPECT_EQ(m_runner.FileChoices()[0].patterns, "*.ktk");
    EXPECT_EQ(Head(Out("mine.ktk"), 9), "PFM_start");
    EXPECT_FALSE(Out("mine.mid").exists());
    EXPECT_EQ(m_jobs.restores, 1);

    m_runner.AnswerMenu(KeltoPresetManager::kExportForVestro);
    // Without an extension the edition's own is added.
    m_runner.AnswerFile(Out("mobile"));
    ASSERT_TRUE(m_manager->ExportPreset({}, {}));
    EXPECT_EQ(m_runner.FileChoices()[1].patterns, "*.vtk");
    EXPECT_EQ(Head(Out("mobile.vtk"), 9), "PFM_start");

    // The file imports back as a new user kit.
    const std::size_t before = Catalogue().GetPresets().size();
    // An empty answer alone proves little, as a cancelled import gives the same; the grown
    // catalogue is the real evidence.
    EXPECT_TRUE(m_manager->ImportPreset(Out("mine.ktk").getFullPathName().toStdString()).empty());
    Morvane::Testing::PumpMessages();
    // Groove is still in the library, so one kit more shows that the import adds a kit beside it
    // instead of replacing it.
    EXPECT_EQ(Catalogue().GetPresets().size(), before + 1);
}

// The check comes after the menu, which picks the edition, and before the chooser, so nobody picks
// a file for an export that cannot happen.
TEST_F(KeltoPresetExportTest, AKitWithAPhysicalModelIsNotExportedForTheMobileEdition)
{
    ASSERT_TRUE(Out("").createDirectory());
    MakeCurrent("U_strings");
    m_runner.AnswerMenu(KeltoPresetManager::kExportForVestro);
    // Queued although it should not be used: if the check came too late, the chooser would take
    // this answer and the test would notice.
    m_runner.AnswerFile(Out("strings"));
    m_runner.AnswerAlert("Ok");
    EXPECT_FALSE(m_manager->ExportPreset({}, {}));
    ASSERT_EQ(m_runner.Alerts().size(), 1u);
    EXPECT_EQ(m_runner.Alerts()[0].title, "Unable to export project to Vestro");
    EXPECT_EQ(m_runner.Alerts()[0].message, "This project contains Physical Model or REX Instruments.");
    EXPECT_EQ(m_runner.Alerts()[0].icon, juce::MessageBoxIconType::NoIcon);
    EXPECT_TRUE(m_runner.FileChoices().empty()) << "refused before the chooser";
    EXPECT_TRUE(Out("").findChildFiles(juce::File::findFilesAndDirectories, true).isEmpty());
    // The refusal also comes before the current instrument is restored.
    EXPECT_EQ(m_jobs.restores, 0);
}

// Runs the failures one after another in the same folder, so the listing at the end covers them
// all at once.
TEST_F(KeltoPresetExportTest, RefusedAndFailedExportsWriteNothingAndAnswerFalse)
{
    ASSERT_TRUE(Out("").createDirectory());
    Morvane::Testing::LogCapture log({ "preset" }, kLogError);

    // An existing file is kept, even though the chooser asked about overwriting it.
    ASSERT_TRUE(Out("kept.ktk").replaceWithText("old"));
    m_runner.AnswerMenu(KeltoPresetManager::kExportForKelto);
    // The existing file has another extension than the chosen one, so the chooser saw no clash;
    // the test for an existing file must use the final name, "kept.ktk".
    m_runner.AnswerFile(Out("kept.mid"));
    m_runner.AnswerAlert("Ok");
    EXPECT_FALSE(m_manager->ExportPreset({}, {}));
    EXPECT_EQ(Out("kept.ktk").loadFileAsString(), "old");
    EXPECT_NE(log.LineWith("This file cannot be exported, it already exist: " + Out("kept.ktk").getFullPathName().toStdString()), "");

    // A target below a file cannot be written: nothing is left of it.
    ASSERT_TRUE(Out("blocker").replaceWithText("x"));
    m_runner.AnswerMenu(KeltoPresetManager::kExportForKelto);
    m_runner.AnswerFile(Out("blocker").getChildFile("kit.ktk"));
    m_runner.AnswerAlert("Ok");
    EXPECT_FALSE(m_manager->ExportPreset({}, {}));
    EXPECT_NE(log.LineWith("preset not exported: "), "");
    EXPECT_EQ(Out("blocker").loadFileAsString(), "x");
    ASSERT_EQ(m_runner.Alerts().size(), 2u);
    EXPECT_TRUE(m_runner.Alerts()[0].message.startsWith("This file cannot be exported, it already exists:"));
    EXPECT_TRUE(m_runner.Alerts()[1].message.startsWith("The preset could not be exported to:"));

    // With dialogs off, the same refusal is only logged.
    m_processor.SetStored(ParamId::AlertsEnabled, 0.0f);
    m_runner.AnswerMenu(KeltoPresetManager::kExportForKelto);
    m_runner.AnswerFile(Out("kept.ktk"));
    EXPECT_FALSE(m_manager->ExportPreset({}, {}));
    EXPECT_EQ(m_runner.Alerts().size(), 2u);

    // Dismissed menu, cancelled chooser.
    m_runner.AnswerMenu(0);
    EXPECT_FALSE(m_manager->ExportPreset({}, {}));
    m_runner.AnswerMenu(KeltoPresetManager::kExportForKelto);
    // An empty file is the chooser's way of saying it was cancelled.
    m_runner.AnswerFile(juce::File());
    EXPECT_FALSE(m_manager->ExportPreset({}, {}));
    // Just the two files the test made itself, so the failed exports left no partial or temporary
    // file behind.
    const std::set<std::string> expected { "kept.ktk", "blocker" };
    EXPECT_EQ(FilesUnder(Out("")), expected);
    EXPECT_TRUE(m_runner.Unanswered().empty());
}

// An empty path makes the import ask for a file. Cancelling and a wrong choice both give an empty
// answer, so the log and the catalogue tell them apart.
TEST_F(KeltoPresetExportTest, ImportAsksForOneRegularFile)
{
    Morvane::Testing::LogCapture log({ "preset" }, kLogError);
    m_runner.AnswerFile(juce::File());
    EXPECT_TRUE(m_manager->ImportPreset({}).empty());
    ASSERT_EQ(m_runner.FileChoices().size(), 1u);
    EXPECT_EQ(m_runner.FileChoices()[0].title, "Import Presets");
    EXPECT_EQ(m_runner.FileChoices()[0].patterns, "*.ktk;*.vtk;*.ktd;*.kts;*.kte");

    const std::size_t before = Catalogue().GetPresets().size();
    // Answers the chooser with a folder, which is refused and logged without touching the
    // catalogue.
    m_runner.AnswerFile(Library());
    EXPECT_TRUE(m_manager->ImportPreset({}).empty());
    EXPECT_NE(log.LineWith("can only import regular files : " + Library().getFullPathName().toStdString()), "");
    EXPECT_EQ(Catalogue().GetPresets().size(), before);
}

} // namespace
} // namespace Morvane::Kelto
