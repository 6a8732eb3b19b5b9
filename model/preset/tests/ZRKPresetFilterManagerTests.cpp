// The product filter manager with a message loop: loads of the current preset, pad
// operations through snapshots, instrument lists, the samples question and the state layers.

#include "ProductPresetTestSupport.h"
#include "ScriptedEventOwner.h"

#include "base/files/MorvaneFindFolder.h"
#include "base/presets/MorvanePreferedPresetManager.h"
#include "base/messages/TQGuiInterface.h"
#include "engine/product/KernelParameterReader.h"
#include "model/ModelDialogInterface.h"
#include "model/UIEventManagerInterface.h"
#include "model/preset/ZRKPresetFilterManager.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <tuple>

namespace Morvane::Kelto {
namespace ZRKPresetFilterManagerTests {

using namespace Morvane::Kelto::Testing;

// One notification, field by field, so that lists of them compare with ==. The data field is
// compared as an address: an equal notice names the very same preset object, not merely one with
// the same id.
struct Notice
{
    int type;
    int id;
    int value;
    void* data;
    bool operator==(const Notice& other) const
    {
        return std::tie(type, id, value, data) == std::tie(other.type, other.id, other.value, other.data);
    }
};

// GoogleTest finds this by argument lookup, so a failed comparison prints the four fields instead
// of raw bytes.
std::ostream& operator<<(std::ostream& out, const Notice& n)
{
    return out << "{" << n.type << ", " << n.id << ", " << n.value << ", " << n.data << "}";
}

class RecordingListener : public MorvanePresetFilterManagerListener
{
public:
    void OnFilterManagerNotification(int type, int id, int value, void* data) override
    {
        // The manager's own kinds; the catalogue's relayed ones are not looked at here.
        if (type == 4 || type == 9 || type == 13)
            notices.push_back({ type, id, value, data });
    }
    // One list for all managers of a test: notices of two managers stand here in order of arrival
    // until Notices() takes them.
    std::vector<Notice> notices;
};

// Reads come from values and writes go only to writes, so a value the manager sets is not seen by
// a later read unless the test copies it over.
class FakeEditor : public TQGuiInterface
{
public:
    void SendGuiMessage(int, std::unique_ptr<TQGuiMessage>, bool) override {}
    void SetParameterValue(ParamId id, float value, int flags) override { writes.push_back({ id, value, flags }); }
    float GetParameterValue(ParamId id) override { return values[id]; }
    std::map<int, float> values;
    std::vector<std::tuple<int, float, int>> writes;
};

class FakeParameters : public KernelParameterReader
{
public:
    float GetParameter(ParamId id) override { return values[id]; }
    std::map<int, float> values;
};

// Answers at once with what the test put in answer and keeps the question, so a test can check
// both whether it was asked and how it was worded.
class ScriptedDialogs : public ModelDialogInterface
{
public:
    void ShowAlertMessage(AlertIcon, const juce::String&, const juce::String&) override {}
    ModelAnswer AskQuestion(const ModelQuestion& question) override
    {
        questions.push_back(question);
        return answer;
    }
    ModelAnswer answer;
    std::vector<ModelQuestion> questions;
};

// Replaces the base's silent acceptance with a record of the arguments. No file is written, so
// tests that use it judge the request to save, not a saved file.
class FakeEvents : public Testing::ScriptedEventOwner
{
public:
    bool StartPresetSaver(MorvanePreset* preset, bool copySamples, bool notCurrent) override
    {
        saves.push_back({ preset, copySamples, notCurrent });
        return true;
    }
    std::vector<std::tuple<MorvanePreset*, bool, bool>> saves;
};

// Fixture with three listed presets and one model and listener shared by all managers of a test.
// Each payload names its preset, so a call such as "ReadChunk deep" tells whose state reached the
// model.
class FilterManager : public ProductLibraryTest
{
protected:
    void SetUp() override
    {
        ProductLibraryTest::SetUp();
        // Clap lies on four pads in all: 0 and 1 of Deep, 3 of Other and 4 of Banked. The counts
        // in the instrument list test rest on this spread, so a pad added here changes them.
        WriteProductPreset("Factory", "Deep", "F_deep", { { "KeltoByGenreVersion", "HJB" } },
                           { { 0, "Drum", "Clap" }, { 0, "Drum_name", "Clap 2" }, { 1, "Drum", "Clap" },
                             { 1, "Drum_name", "Deep Clap" }, { 2, "Drum", "Ride" }, { 2, "Drum_name", "Airy" } },
                           "deep");
        WriteProductPreset("Factory", "Other", "F_other", { { "KeltoByGenreVersion", "ABC" } },
                           { { 3, "Drum", "Clap" } }, "other");
        WriteProductPreset("User", "Banked", "U_banked", { { "Bank", "User1" } },
                           { { 4, "Drum", "Clap" }, { 5, "Drum", "Snare Drum" } }, "banked");
        // Differs from the three payloads: "present" in a recorded call means the state came out
        // of the model itself, through a snapshot, and not from a library file.
        m_model.state = "present";
        Catalogue();
    }

    // The managers hold the address of the catalogue, which the base class destroys, so they have
    // to go first.
    void TearDown() override
    {
        m_managers.clear();
        ProductLibraryTest::TearDown();
    }

    // A preset given as initial becomes current without a model call or a notice: the tests that
    // pass one expect neither in their lists. The manager lives behind a pointer, so the returned
    // reference stays valid when the vector grows with the next one.
    ZRKPresetFilterManager& Make(int type, MorvanePreset* initial = nullptr)
    {
        m_managers.push_back(std::make_unique<ZRKPresetFilterManager>());
        ZRKPresetFilterManager& manager = *m_managers.back();
        manager.InitWithPreset(&m_model, &Catalogue(), type, initial);
        manager.AddListener(&m_listener);
        return manager;
    }

    // A "loaded" notice carries a new load stamp each time: checked here, then left out of
    // the comparisons.
    std::vector<Notice> Notices()
    {
        // Runs the message loop first, so notices still queued are counted too. The swap then
        // empties the shared list, and each call returns only what came since the one before.
        PumpMessages();
        std::vector<Notice> notices;
        notices.swap(m_listener.notices);
        for (Notice& notice : notices)
            if (notice.type == MorvanePresetFilterManager::kMessageLoaded)
            {
                const auto stamp = static_cast<std::uint32_t>(notice.value);
                // A stamp must be nonzero, later than the previous one seen in this test, and not
                // later than the newest one handed out. The first notice of a test has no
                // predecessor, so only the other two checks bear on it.
                EXPECT_NE(stamp, 0u);
                EXPECT_TRUE(!m_lastStamp || ZRKPresetFilterManager::IsLoadStampAfter(stamp, *m_lastStamp));
                EXPECT_FALSE(ZRKPresetFilterManager::IsLoadStampAfter(stamp, ZRKPresetFilterManager::LatestLoadStamp()));
                m_lastStamp = stamp;
                notice.value = 0;
            }
        return notices;
    }
    // Empty until the first loaded notice. It is kept across managers, so the rising order is
    // checked over all of them together.
    std::optional<std::uint32_t> m_lastStamp;

    // Takes the calls and leaves the list empty, so an expectation covers only what happened since
    // the last one. Called on its own, it discards what the preparation of a test caused.
    std::vector<std::string> Calls()
    {
        std::vector<std::string> calls;
        calls.swap(m_model.calls);
        return calls;
    }

    RecordingModel m_model;
    RecordingListener m_listener;
    std::vector<std::unique_ptr<ZRKPresetFilterManager>> m_managers;
};

// For type 0 the state goes to the model first, and only a load it accepts changes the current
// preset. For type 1 the listed preset becomes current itself.
TEST_F(FilterManager, ProjectTypeAppliesAPrivateCopyAndTellsOnlyWhenTheModelTookIt)
{
    ZRKPresetFilterManager& manager = Make(0);
    ZRKPreset* deep = Listed("F_deep");
    manager.SetCurrentPreset(deep);
    MorvanePreset* current = manager.GetCurrentPreset();
    ASSERT_NE(current, deep);
    EXPECT_EQ(current->GetId(), "F_deep");
    EXPECT_EQ(Calls(), std::vector<std::string>({ "ReadChunk deep" }));
    EXPECT_EQ(Notices(), std::vector<Notice>({ { 9, 0, 0, current }, { 4, 0, 0, current } }));
    // The edit must reach the copy alone: the listed preset still gives the empty value of an
    // attribute that was never set.
    current->SetAttribute("Style", "Edited", true);
    EXPECT_EQ(deep->GetAttribute("Style"), "");

    m_model.refuse = true;
    // The refused load shows up as a call, since the model was asked, but the earlier copy stays
    // current and no notice goes out.
    manager.SetCurrentPreset(Listed("F_other"));
    EXPECT_EQ(manager.GetCurrentPreset(), current);
    EXPECT_EQ(Calls(), std::vector<std::string>({ "ReadChunk other" }));
    EXPECT_TRUE(Notices().empty());

    // The instrument type points at the listed preset itself.
    m_model.refuse = false;
    ZRKPresetFilterManager& instruments = Make(1);
    instruments.SetCurrentPreset(deep);
    EXPECT_EQ(instruments.GetCurrentPreset(), deep);
    // The second field of the 4 notice follows the manager's type: 0 for the project manager
    // above, 1 here.
    EXPECT_EQ(Notices(), std::vector<Notice>({ { 9, 0, 0, deep }, { 4, 1, 0, deep } }));
}

// Copy, move and swap write the model's state to a temporary file and load single pads back from
// it, then carry the pad attributes of the current preset along.
TEST_F(FilterManager, PadOperationsGoThroughASnapshotOfTheModel)
{
    // A file that is not the manager's own lies in the temporary folder from the start. Finding
    // exactly this set again later shows that snapshots are removed and that their removal leaves
    // other files alone.
    WriteBytes(ToFile(fs::path(MorvaneFindFolder::GetInstance()->GetTempFolder().getFullPathName().toStdString())
                      / "temp_other_instance.dat"),
               "not ours");
    const auto foreign = TemporaryFiles();
    FakeEditor editor;
    // The parameter at 3102 plus the pad number gives the pad's kind. Pad 1 gets kind 2, which the
    // move from pad 1 passes on as "ResetInstrument 2 1".
    editor.values[3102 + 1] = 2.0f;
    ZRKPresetFilterManager& manager = Make(0, Listed("F_deep"));
    manager.SetEditor(&editor);
    auto* current = dynamic_cast<ZRKPreset*>(manager.GetCurrentPreset());
    ASSERT_NE(current, nullptr);
    // Cleared here so that the modified flag checked below can only come from the pad operations.
    current->SetModified(false);

    ASSERT_TRUE(manager.CopyInstrument(0, 5, true));
    EXPECT_EQ(current->GetInstrumentAttribute(5, "Drum_name"), "Clap 2");
    ASSERT_TRUE(manager.MoveInstrument(1, 4));
    EXPECT_EQ(current->GetInstrumentAttribute(4, "Drum_name"), "Deep Clap");
    EXPECT_TRUE(current->GetInstrumentAttributes(1).empty());
    ASSERT_TRUE(manager.SwapInstruments(3, 3));
    EXPECT_TRUE(current->IsModified());
    // A copy is one load, a move is a load followed by a reset of the source pad, and a swap is
    // two loads. Swapping pad 3 with itself therefore gives the same line twice. The reset has to
    // come after the load, which still needs the pad's state.
    EXPECT_EQ(Calls(), std::vector<std::string>({ "LoadInstrument 0 5 present", "LoadInstrument 1 4 present",
                                                  "ResetInstrument 2 1", "LoadInstrument 3 3 present",
                                                  "LoadInstrument 3 3 present" }));
    // A copy names its target pad and -1, as no second pad changes. A move names source and
    // target, here 1 and 4, and a swap names both its pads.
    EXPECT_EQ(Notices(), std::vector<Notice>({ { 13, 5, -1, current }, { 13, 1, 4, current }, { 13, 3, 3, current } }));
    EXPECT_EQ(TemporaryFiles(), foreign);

    // Without an editor the pad's kind comes from the parameters.
    manager.SetEditor(nullptr);
    FakeParameters parameters;
    parameters.values[3102 + 2] = 3.0f;
    manager.SetParameterReader(&parameters);
    ASSERT_TRUE(manager.MoveInstrument(2, 6));
    EXPECT_EQ(Calls(), std::vector<std::string>({ "LoadInstrument 2 6 present", "ResetInstrument 3 2" }));
    // Takes the notice of the move just made, so that the empty list expected below speaks of the
    // failed operations alone.
    Notices();

    // A snapshot that cannot be written: nothing changes, not even the source pad of a move.
    m_model.failWrite = true;
    // A copy by value, since current is the object the operations would change.
    const auto before = *current;
    EXPECT_FALSE(manager.MoveInstrument(0, 7));
    EXPECT_FALSE(manager.CopyInstrument(0, 7, true));
    EXPECT_FALSE(manager.SwapInstruments(0, 7));
    // Looks at all 16 pads and not just 0 and 7, so a change that lands on the wrong pad is
    // noticed as well.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(current->GetInstrumentAttributes(i), before.GetInstrumentAttributes(i)) << i;
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(Notices().empty());
    // A snapshot that failed must not leave a partial file behind either.
    EXPECT_EQ(TemporaryFiles(), foreign);
}

// Before any load the current preset is the catalogue's default preset itself, by address. The
// first edit has to put a copy in its place, or it would change and mark the preset that the
// catalogue gives to others.
TEST_F(FilterManager, EditsBeforeAnyLoadGoToACopyOfTheDefaultProject)
{
    ZRKPresetFilterManager& manager = Make(0);
    MorvanePreset* defaultPreset = Catalogue().GetDefaultPreset(&m_model);
    EXPECT_EQ(manager.GetCurrentPreset(), defaultPreset);
    ASSERT_TRUE(manager.CopyInstrument(0, 1, false));
    ASSERT_NE(manager.GetCurrentPreset(), defaultPreset);
    EXPECT_EQ(manager.GetCurrentPreset()->GetId(), "New Project");
    EXPECT_FALSE(defaultPreset->IsModified());
    EXPECT_TRUE(manager.GetCurrentPreset()->IsModified());
}

// An instance starts with the project used last, else the library's launch project, else the
// default project: something always loads, and what could not is told with its reason.
TEST_F(FilterManager, TheStartProjectIsTheFirstThatLoadsAndAFailureIsToldWhy)
{
    // The managers go before the rescan, which destroys the catalogue they point to. The file
    // holds an integer 0, the id and a closing zero byte, and it is written before the new
    // catalogue is made so that the choice counts for it.
    const auto preferLaunch = [this](const std::string& id) {
        m_managers.clear();
        WriteBytes(LibraryFile(MorvanePreferedPresetManager::GetFileName(0).toStdString()),
                   Int32Bytes(0) + id + std::string(1, '\0'));
        Rescanned();
    };
    struct Start
    {
        juce::String id;
        juce::String problem;
        bool substitute;
    };
    // Makes a new manager for each start and returns values instead of the preset pointer, so a
    // result outlives the managers and catalogue that preferLaunch throws away.
    const auto start = [this](const juce::String& saved) {
        ZRKPresetFilterManager& manager = Make(0);
        const ZRKPresetFilterManager::StartProject started = manager.ApplyStartProject(saved);
        Start result { manager.GetCurrentPreset()->GetId(), started.problem, started.substitute };
        EXPECT_EQ(Notices().back().type, MorvanePresetFilterManager::kMessageCurrentChanged) << "a project was applied";
        return result;
    };
    // Cuts the last six bytes, which belong to the compressed model state at the end of the file.
    // The header stays whole, so the preset is still listed under its name and only its load
    // fails.
    const auto damage = [](const juce::File& file) {
        juce::MemoryBlock bytes;
        ASSERT_TRUE(file.loadFileAsData(bytes));
        ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize() - 6));
    };
    // Kept as a string, because each rescan replaces the catalogue and the default preset with it.
    const juce::String defaultId = Catalogue().GetDefaultPreset(&m_model)->GetId();

    preferLaunch("F_deep");
    // The one used last; else (deleted since, or none saved) the launch project: nothing to tell.
    for (const auto& [saved, started] : { std::pair{ "U_banked", "U_banked" }, std::pair{ "U_deleted_since", "F_deep" },
                                          std::pair{ "", "F_deep" } })
    {
        SCOPED_TRACE(saved);
        const Start s = start(saved);
        EXPECT_EQ(s.id, started);
        EXPECT_EQ(s.problem, "");
        EXPECT_FALSE(s.substitute);
    }

    // The saved project is present but unreadable, so the launch project takes over. Unlike a
    // saved project that is gone, this is told, with the file and the project started instead.
    damage(Listed("U_banked")->GetFile());
    Start s = start("U_banked");
    EXPECT_EQ(s.id, "F_deep");
    EXPECT_TRUE(s.substitute);
    EXPECT_TRUE(s.problem.contains("\"Banked\" could not be read") && s.problem.contains("Banked.dat")
                && s.problem.endsWith("Kelto starts with \"Deep\" instead."))
        << s.problem;

    preferLaunch("F_not_in_the_library");
    // No saved id and a launch id the library lacks: only the default project is left. A missing
    // launch project is told, whereas a missing saved one passes in silence.
    s = start("");
    EXPECT_EQ(s.id, defaultId);
    EXPECT_TRUE(s.substitute);
    EXPECT_TRUE(s.problem.contains("\"F_not_in_the_library\" is missing from the library")
                && s.problem.endsWith("Kelto starts with the default project."))
        << s.problem;

    // Now the saved and the launch project are the same damaged file. Comparing the first and last
    // position of the phrase makes sure the reason is given once, not once for each attempt.
    damage(Listed("F_deep")->GetFile());
    preferLaunch("F_deep");
    s = start("F_deep");
    EXPECT_EQ(s.id, defaultId);
    EXPECT_TRUE(s.substitute);
    EXPECT_TRUE(s.problem.startsWith("The project \"Deep\" could not be read")
                && s.problem.indexOf("could not be read") == s.problem.lastIndexOf("could not be read")
                && s.problem.endsWith("Kelto starts with the default project."))
        << s.problem;

    // Told at every start, also when the project used last loads (the default one among them).
    ASSERT_TRUE(LibraryFile("Factory").deleteRecursively());
    preferLaunch("F_deep");
    const juce::String missing =
        "The factory library is missing: \"" + LibraryFile("Factory").getFullPathName() + "\" was not found.";
    // With the factory folder gone, F_deep is gone too. The text must open with the missing
    // library and still end with what was started instead.
    s = start("F_deep");
    EXPECT_EQ(s.id, defaultId);
    EXPECT_TRUE(s.substitute);
    EXPECT_TRUE(s.problem.startsWith(missing) && s.problem.endsWith("Kelto starts with the default project."))
        << s.problem;
    // Cleared by hand because Rescanned() destroys the catalogue but knows nothing of the managers
    // that use it.
    m_managers.clear();
    WriteProductPreset("User", "Mine", "U_mine", {}, {}, "mine");
    Rescanned();
    for (const juce::String& saved : { juce::String("U_mine"), defaultId })
    {
        s = start(saved);
        EXPECT_EQ(s.id, saved);
        // The two results are independent: problem is filled because of the missing folder, while
        // substitute stays false because the requested project did load.
        EXPECT_FALSE(s.substitute) << "the project asked for started";
        EXPECT_TRUE(s.problem.startsWith(missing) && s.problem.endsWith("to restore it.")) << s.problem;
    }
}

// Kit, patterns and single instrument each take one part of another preset into the current
// project, which stays the same object throughout.
TEST_F(FilterManager, OtherLoadsOfTheCurrentProject)
{
    ZRKPresetFilterManager& manager = Make(0, Listed("U_banked"));
    auto* current = dynamic_cast<ZRKPreset*>(manager.GetCurrentPreset());
    // A kit replaces all pads: pad 0 takes Deep's "Clap 2", and pad 4, which had a Clap in Banked
    // but has nothing in Deep, ends up empty. The Kit attribute takes the name of the source.
    ASSERT_TRUE(manager.LoadKit(Listed("F_deep"), true));
    EXPECT_EQ(current->GetAttribute("Kit"), "Deep");
    EXPECT_EQ(current->GetInstrumentAttribute(0, "Drum_name"), "Clap 2");
    EXPECT_TRUE(current->GetInstrumentAttributes(4).empty());

    current->SetAttribute("Style", "unsaved", true);
    ASSERT_TRUE(manager.LoadPatterns(Listed("F_other")));
    EXPECT_EQ(current->GetAttribute("Style"), "");   // re-read from its file
    // The current project is refused as its own source. It leaves no line in the calls compared
    // below.
    EXPECT_FALSE(manager.LoadPatterns(current));

    ASSERT_TRUE(manager.LoadInstrumentOf(Listed("F_other"), 3, 0, true));
    EXPECT_EQ(current->GetInstrumentAttribute(0, "Drum"), "Clap");
    // The banks are reset before the new patterns are read. The last line takes pad 3 of Other to
    // pad 0 of the project.
    EXPECT_EQ(Calls(), std::vector<std::string>({ "LoadKit deep", "ResetBanks", "LoadPatterns other",
                                                  "LoadInstrument 3 0 other" }));
    // The 4 notice carries the listed preset the patterns came from, while the other two carry the
    // current project.
    EXPECT_EQ(Notices(), std::vector<Notice>({ { 9, 0, 0, current },
                                               { 4, 0, 0, Listed("F_other") },
                                               { 13, 0, -1, current } }));

    manager.CreatePreviewSnapshot();
    ZRKPreset* preview = manager.GetPreviewSnapshot();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(manager.GetPresetAt(-1), preview);
    EXPECT_EQ(preview->GetName(), "Banked_preview");
    // A second request keeps the first snapshot: same object and still a single temporary file.
    // Discarding it removes both the entry at index -1 and the file.
    manager.CreatePreviewSnapshot();
    EXPECT_EQ(manager.GetPreviewSnapshot(), preview);
    EXPECT_EQ(TemporaryFiles().size(), 1u);
    manager.DiscardPendingPreset();
    EXPECT_EQ(manager.GetPresetAt(-1), nullptr);
    EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(FilterManager, SavingTheCurrentCopyShowsItsPadsInTheListedPreset)
{
    ZRKPresetFilterManager& manager = Make(0, Listed("F_deep"));
    auto* current = dynamic_cast<ZRKPreset*>(manager.GetCurrentPreset());
    ASSERT_TRUE(manager.CopyInstrument(2, 9, false));
    // Changed after the pad copy, so the "edited" read back below proves that saving asks the
    // model for its state at that moment.
    m_model.state = "edited";
    ASSERT_TRUE(manager.SavePreset(current, false));
    EXPECT_EQ(Listed("F_deep")->GetInstrumentAttribute(9, "Drum_name"), "Airy");
    // Read from disk with a fresh preset and a fresh model, so the check does not rest on anything
    // the manager or the catalogue keeps in memory.
    ZRKPreset reread(nullptr, LibraryFile("Factory/Deep/Deep.dat"), ZRKPreset::kTagName);
    RecordingModel model;
    ASSERT_TRUE(reread.Load(&model));
    EXPECT_EQ(reread.GetInstrumentAttribute(9, "Drum_name"), "Airy");
    EXPECT_EQ(model.calls, std::vector<std::string>({ "ReadChunk edited" }));
}

TEST_F(FilterManager, NewProjectAndSavingAFactoryPresetAsANumberedCopy)
{
    ZRKPresetFilterManager& manager = Make(0, Listed("F_deep"));
    m_model.state = "initial";
    MorvanePreset* made = manager.NewProject("Fresh");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetName(), "Fresh");
    EXPECT_TRUE(made->IsUserPreset());
    EXPECT_TRUE(LibraryFile("User/Fresh/Fresh.dat").existsAsFile());
    std::vector<std::string> expected { "ReadChunk initial" };
    // After the state is read, the samples of all 16 programs are released, counted from 1 and not
    // from 0 as the pads are.
    for (int p = 1; p <= 16; ++p)
        expected.push_back("Release " + std::to_string(p));
    EXPECT_EQ(Calls(), expected);

    FakeEvents events;
    // These bytes are no preset, so the search for a free number has to look at the files and not
    // just at the listed presets. Deep2 is occupied, which leaves Deep3.
    WriteBytes(LibraryFile("Factory/Deep/Deep2.dat"), "taken");
    manager.SaveProject(Listed("F_deep"), &events);
    ASSERT_EQ(events.saves.size(), 1u);
    MorvanePreset* copy = std::get<0>(events.saves[0]);
    EXPECT_EQ(copy->GetName(), "Deep3");
    EXPECT_TRUE(copy->IsUserPreset());
    // The copy is saved as a preset other than the current one, so the project being worked on
    // stays Deep.
    EXPECT_TRUE(std::get<2>(events.saves[0]));
}

// Once a column is named "Drum", an entry of the list is a preset together with one of its pads,
// and the filters and the sort work on these pairs.
TEST_F(FilterManager, InstrumentModeListsFiltersAndNamesSingleInstruments)
{
    ZRKPresetFilterManager& manager = Make(1);
    EXPECT_FALSE(manager.IsInstrumentMode());
    EXPECT_EQ(manager.GetInstrumentAt(0), -1);
    manager.SetColumnName(2, "Drum");
    ASSERT_TRUE(manager.IsInstrumentMode());
    // Three presets with 16 pads each. Pads without attributes count as well.
    EXPECT_EQ(manager.GetCount(), 48);

    // Bank-like columns unite; others narrow.
    manager.SetFilter("Bank", "User1", true);
    // The two bank filters add up: 16 pads of Banked and 16 of Deep make 32, and Other stays out.
    // The Drum filter then narrows these to pad 4 of Banked and pads 0 and 1 of Deep.
    manager.SetFilter("KeltoByGenreVersion", " Kelto Factory", true);
    EXPECT_EQ(manager.GetCount(), 32);
    manager.SetFilter("Drum", "Clap", true);
    ASSERT_EQ(manager.GetCount(), 3);
    EXPECT_TRUE(manager.HasMatchingPresets("Bank", "User1"));
    EXPECT_FALSE(manager.HasMatchingPresets("KeltoByGenreVersion", "= ABC Expansion Pack ="));
    juce::StringArray names;
    manager.GetNames(names);
    // Pad 4 of Banked has no name of its own, so one is made from the preset and the pad counted
    // from 1, giving 5. "Clap 2" gets its preset in brackets, while "Deep Clap", which already
    // contains it, stays as it is.
    EXPECT_EQ(names, juce::StringArray({ "Banked_Drum5", "Clap 2 (Deep)", "Deep Clap" }));
    EXPECT_EQ(manager.GetInstrumentAt(1), 0);
    EXPECT_EQ(manager.GetPresetAt(1), Listed("F_deep"));
    EXPECT_EQ(manager.IndexOfInstrument(Listed("F_deep"), 1), 2);
    // Pad 5 of Deep exists but the filter leaves it out, and that gives -1 just as a null preset
    // does. An index past the end, here 3 of 3, also gives -1.
    EXPECT_EQ(manager.IndexOfInstrument(Listed("F_deep"), 5), -1);
    EXPECT_EQ(manager.IndexOfInstrument(nullptr, 1), -1);
    EXPECT_EQ(manager.GetInstrumentAt(3), -1);

    manager.SetSort("", 0);   // descending
    names.clear();
    manager.GetNames(names);
    EXPECT_EQ(names, juce::StringArray({ "Deep Clap", "Clap 2 (Deep)", "Banked_Drum5" }));

    // Equal values order by preset name, then by instrument.
    manager.ClearFilters(false);
    manager.SetFilter("KeltoByGenreVersion", "= ABC Expansion Pack =", true);
    manager.SetSort("", 1);
    // Only the 16 pads of Other are left, so the preset name cannot decide and the pads have to
    // come out as 0 to 15.
    ASSERT_EQ(manager.GetCount(), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(manager.GetInstrumentAt(i), i);
}

// Only the header is rewritten: the model now holds "present", yet reading the file again must
// still give "deep".
TEST_F(FilterManager, SavingTheHeaderRecordsWhetherTheSequencerIsEmpty)
{
    ZRKPresetFilterManager& manager = Make(1);
    ZRKPreset* deep = Listed("F_deep");
    // Both values in turn on the same file, so the second pass also shows that an existing "1" is
    // replaced by "0".
    for (const bool empty : { true, false })
    {
        m_model.patternsEmpty = empty;
        ASSERT_TRUE(manager.RewritePresetHeader(deep));
        ZRKPreset reread(nullptr, deep->GetFile(), ZRKPreset::kTagName);
        ASSERT_TRUE(reread.ReadHeader());
        EXPECT_EQ(reread.GetAttribute("SEQ_EMPTY"), empty ? "1" : "0");
        RecordingModel model;
        ASSERT_TRUE(reread.Load(&model));
        EXPECT_EQ(model.calls, std::vector<std::string>({ "ReadChunk deep" }));
    }
}

// The save is started in every case, also after a "No": mode, samples and answer only decide
// whether the samples are copied with it.
TEST_F(FilterManager, SamplesCopyQuestion)
{
    FakeEditor editor;
    ScriptedDialogs dialogs;
    FakeEvents events;
    ZRKPresetFilterManager& manager = Make(0, Listed("U_banked"));
    manager.SetDialogs(&dialogs);
    MorvanePreset* other = Listed("F_deep");

    // The first five fields set the scene, mode being the value of parameter 2991. The last two
    // say what is expected: whether samples are copied and whether the question came up.
    struct Case
    {
        int mode;
        bool samples;
        bool allow;
        bool editor;
        ModelAnswer answer;
        bool copy;
        bool asked;
    };
    // The allow flag holds back only the copy made without asking: mode 1 with allow off copies
    // nothing, while mode 2 with allow off still asks and follows the "Yes".
    const Case cases[] = {
        { 0, true, true, true, { 1, false }, false, false },    // never
        { 1, true, true, true, { 1, false }, true, false },     // always
        { 1, true, false, true, { 1, false }, false, false },   // always, but not allowed
        { 1, false, true, true, { 1, false }, false, false },   // nothing to copy
        { 2, true, false, true, { 1, false }, true, true },     // asked: yes
        { 2, true, true, true, { 0, false }, false, true },     // asked: no
        { 2, true, true, false, { 1, false }, false, false },   // no editor to ask with
        { 2, true, true, true, { 1, true }, true, true },       // yes, don't ask again
    };
    for (const Case& c : cases)
    {
        events.values[2991] = static_cast<float>(c.mode);
        // Programs from an earlier row are dropped first, so a row without samples finds no
        // program at all.
        m_model.firstProgram.reset();
        if (c.samples)
            m_model.GiveSamples();
        manager.SetEditor(c.editor ? &editor : nullptr);
        dialogs.answer = c.answer;
        dialogs.questions.clear();
        editor.writes.clear();
        events.saves.clear();
        manager.AskSaveSamplesCopy(&events, other, c.allow);
        ASSERT_EQ(events.saves.size(), 1u);
        EXPECT_EQ(std::get<0>(events.saves[0]), other);
        EXPECT_EQ(std::get<1>(events.saves[0]), c.copy) << c.mode << c.samples << c.allow << c.editor;
        EXPECT_TRUE(std::get<2>(events.saves[0]));
        ASSERT_EQ(dialogs.questions.size(), c.asked ? 1u : 0u) << c.mode << c.samples << c.allow << c.editor;
        if (c.asked)
        {
            const ModelQuestion& q = dialogs.questions[0];
            EXPECT_EQ(q.title, "Save a copy?");
            EXPECT_EQ(q.message, "Do you want to save a copy of the audio samples with the project?");
            EXPECT_EQ(q.icon, AlertIcon::None);
            EXPECT_EQ(q.buttons, juce::StringArray({ "Yes", "No" }));
            EXPECT_EQ(q.results, std::vector<int>({ 1, 0 }));
            EXPECT_EQ(q.toggleText, "Don't ask me again");
            EXPECT_EQ(q.toggleWidth, 100);
            EXPECT_EQ(q.toggleHeight, 20);
        }
        // With the toggle on, the "Yes" is stored through the editor as mode 1, which means
        // always. The row loop sets the mode afresh from events, so this write does not affect
        // later rows.
        const auto expectedWrites = c.answer.toggleOn && c.asked
                                        ? std::vector<std::tuple<int, float, int>>({ { 2991, 1.0f, 15 } })
                                        : std::vector<std::tuple<int, float, int>>();
        EXPECT_EQ(editor.writes, expectedWrites);
    }

    // The current preset is saved as the current one.
    events.saves.clear();
    manager.AskSaveSamplesCopy(&events, manager.GetCurrentPreset(), true);
    EXPECT_FALSE(std::get<2>(events.saves.at(0)));
}

TEST_F(FilterManager, StateLayersRoundTrip)
{
    ZRKPresetFilterManager& writer = Make(0, Listed("F_deep"));
    m_model.state = "saved state";
    juce::MemoryOutputStream out;
    writer.WriteState(out);
    const std::string bytes = ToStd(out);
    // The state opens with the preset's id and its closing zero, seven bytes, then the marker 04
    // 00. From byte 9 on it is a complete preset image, which the next lines load on its own.
    ASSERT_EQ(bytes.substr(0, 9), Text("F_deep") + std::string("\x04\x00", 2));
    ZRKPreset image(nullptr, juce::File(), ZRKPreset::kTagName);
    juce::MemoryInputStream imageIn(bytes.data() + 9, bytes.size() - 9, false);
    RecordingModel imageModel;
    ASSERT_TRUE(image.LoadFromStream(&imageModel, imageIn));
    EXPECT_EQ(image.GetId(), "F_deep");
    EXPECT_EQ(imageModel.calls, std::vector<std::string>({ "ReadChunk saved state" }));
    Calls();
    Notices();

    ZRKPresetFilterManager& reader = Make(0);
    // Set before the read to show that restoring a project leaves the manager out of instrument
    // mode.
    reader.SetColumnName(0, "Drum");
    juce::MemoryInputStream in(bytes.data(), bytes.size(), false);
    ASSERT_TRUE(reader.ReadState(in));
    MorvanePreset* current = reader.GetCurrentPreset();
    EXPECT_EQ(current->GetId(), "F_deep");
    EXPECT_NE(current, Listed("F_deep"));
    EXPECT_FALSE(reader.IsInstrumentMode());
    EXPECT_EQ(Calls(), std::vector<std::string>({ "ReadChunk saved state" }));
    // Restoring sends only the 9 notice, where SetCurrentPreset sends a 4 after it.
    EXPECT_EQ(Notices(), std::vector<Notice>({ { 9, 0, 0, current } }));

    // An older state: the model state follows the identity directly; an unknown identity
    // stands for the default project.
    const std::string direct = Text("U_gone") + StateBytes("old");   // begins 03 00
    juce::MemoryInputStream directIn(direct.data(), direct.size(), false);
    // The length of "old" is 3, so the bytes after the id are 03 00 and not the marker 04 00. That
    // is how the older form is told apart here.
    ASSERT_TRUE(reader.ReadState(directIn));
    EXPECT_EQ(reader.GetCurrentPreset()->GetId(), "New Project");
    EXPECT_EQ(Calls(), std::vector<std::string>({ "ReadChunk old" }));
    EXPECT_EQ(Notices(), std::vector<Notice>({ { 9, 0, 0, reader.GetCurrentPreset() } }));

    // Writing fails with the model: nothing is written.
    m_model.failWrite = true;
    juce::MemoryOutputStream failed;
    writer.WriteState(failed);
    EXPECT_EQ(failed.getDataSize(), 0u);
}

// A host's state keeps sample paths relative to the listed preset's folder: the model reads
// it with the listed file in place, yet nothing is written to that file.
TEST_F(FilterManager, StateIsReadWithTheListedFileYetNeverWritesTheLibrarysFiles)
{
    // An old header with the old bank flag: its upgrade stays in the restored preset.
    const std::string image = PresetFileBytes("<ZRKProject><PresetId ids=\"F_deep\" name=\"Deep\" version=\"5\"/>"
                                              "<PresetAttributes FrwPreset=\"True\"/></ZRKProject>",
                                              "old state");
    const std::string state = Text("F_deep") + std::string("\x04\x00", 2) + image;
    const juce::File file = Listed("F_deep")->GetFile();
    // Taken before the read, so the comparison at the end covers everything the restore does.
    const std::string before = ReadBytes(file);
    ZRKPresetFilterManager& manager = Make(0);
    juce::MemoryInputStream in(state.data(), state.size(), false);
    ASSERT_TRUE(manager.ReadState(in));
    EXPECT_EQ(m_model.readFile.getFullPathName(), file.getFullPathName());
    // The old flag FrwPreset="True" arrives as KeltoByGenreVersion "FRW" in the restored preset,
    // although that preset names the listed file as its own.
    EXPECT_EQ(manager.GetCurrentPreset()->GetAttribute("KeltoByGenreVersion"), "FRW");
    EXPECT_EQ(manager.GetCurrentPreset()->GetFile(), file);
    EXPECT_EQ(ReadBytes(file), before);
    EXPECT_EQ(Calls(), std::vector<std::string>({ "ReadChunk old state" }));
}

TEST_F(FilterManager, StateCutAnywhereChangesNothing)
{
    ZRKPresetFilterManager& writer = Make(0, Listed("F_deep"));
    juce::MemoryOutputStream out;
    writer.WriteState(out);
    const std::string bytes = ToStd(out);

    // Starts from a different project than the state holds, so a restore that went through by
    // mistake would show as a changed current preset.
    ZRKPresetFilterManager& reader = Make(0, Listed("F_other"));
    MorvanePreset* current = reader.GetCurrentPreset();
    Calls();
    Notices();
    // Tries each proper beginning of the state, from no bytes to all but the last. The model
    // accepts what it is given here, so the refusal has to come from the manager.
    for (size_t cut = 0; cut < bytes.size(); ++cut)
    {
        juce::MemoryInputStream in(bytes.data(), cut, false);
        EXPECT_FALSE(reader.ReadState(in)) << cut;
        // Stops at the first change, because the later cuts would be compared with a preset that
        // is no longer current.
        ASSERT_EQ(reader.GetCurrentPreset(), current) << cut;
    }
    // Cut states never reach the model; the older form hands whatever follows to it, and
    // the model refuses what it cannot read.
    for (const std::string& call : Calls())
        EXPECT_EQ(call.rfind("ReadChunk", 0), 0u);
    EXPECT_TRUE(Notices().empty());

    // The bytes are complete now, so the model's refusal is the one reason left to fail, and it
    // too must leave the current preset in place.
    m_model.refuse = true;
    juce::MemoryInputStream whole(bytes.data(), bytes.size(), false);
    EXPECT_FALSE(reader.ReadState(whole));
    EXPECT_EQ(reader.GetCurrentPreset(), current);
}

} // namespace ZRKPresetFilterManagerTests
} // namespace Morvane::Kelto
