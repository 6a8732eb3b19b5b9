// The save panel of a multi preset over a fake group table: its rows, the name checks that
// drive OK, the overwrite warning and the save of the changed groups.

#include "ui/preset/SaveMultiLoaderComponent.h"

#include "PresetManagerTestSupport.h"
#include "PresetTestSupport.h"

#include "LogCapture.h"
#include "testing/TestEnvironment.h"
#include "ui/preset/PresetList.h"
#include "ui/skin/OkCancelDialog.h"
#include "ui/testing/ScriptedModalRunner.h"
#include "ui/widgets/ChangeNameComponent.h"

#include <gtest/gtest.h>

namespace Morvane::JuceMorvaneLib {
namespace SaveMultiLoaderComponentTests {

using Testing::ScopedTempFolder;
using Testing::ScriptedModalRunner;

// Drives the save panel of a multi preset without a real group editor. This fake supplies which
// preset sits on which group, the recording manager supplies the modified flags and the cache of
// taken names, and the panel turns both into rename rows when Prepare is called. Text or button
// changes in a row then run the name check, which sets the row's comment and the dialog's OK
// button. The later tests call Save, which stores the changed group under its new name and renames
// the matching children of the multi passed in.
class FakeGroupTable : public IPresetGroupTable
{
public:
    // Hands out a copy, so a test that edits mTable has to call Prepare again before the panel can
    // show the change.
    std::vector<PresetMultiLoaderChild> GetGroupTable() const override { return mTable; }
    std::vector<PresetMultiLoaderChild> mTable;
};

PresetMultiLoaderChild Record(int group, const PresetDataId& id)
{
    PresetMultiLoaderChild record;
    record.index = group;
    record.group = group;
    record.presetId = id;
    return record;
}

// Three groups all play Kick, but only groups 0 and 2 are modified, so group 1 shows what happens
// to an unchanged one. The dialog, table and manager are declared before the panel, which points
// to them and is therefore destroyed first.
struct SaveMultiLoaderTest : ::testing::Test
{
    SaveMultiLoaderTest()
    {
        kick = MakePreset("Drums", "Kick");
        PresetData multi = MakePreset("Drums", "M1");
        multi.mKind = PresetData::kMulti;
        multi.mChildren = { kick.mId, PresetDataId("Drums", "Snare", "Perc") };
        // The order matters: the save fixture takes the multi from index 1.
        manager.mPresetCache = { kick, multi };
        manager.mGroupStates.resize(3);
        manager.mGroupStates[0].mModified = true;
        manager.mGroupStates[2].mModified = true;
        table.mTable = { Record(0, kick.mId), Record(1, kick.mId), Record(2, kick.mId) };
        // Must be set before Prepare, whose checks are expected to reach the OK button of this
        // dialog.
        panel.mDialog = &dialog;
        panel.setSize(300, 0);
    }

    // Only for modified groups: the row of an unmodified group exists but has a null rename, so
    // Row(1) would dereference null here.
    ChangeNameComponent& Row(std::size_t index) { return *panel.GetRows().at(index).rename; }
    static void Type(ChangeNameComponent& row, const std::string& text)
    {
        // The false keeps the editor from notifying its listeners itself; the direct call below
        // then runs the check once and at once, with no message loop.
        row.GetEditor().setText(juce::String::fromUTF8(text.c_str()), false);
        row.textEditorTextChanged(row.GetEditor());
    }
    static void SwitchOff(ChangeNameComponent& row)
    {
        // Setting the state and reacting to it are two steps; the warning dialog and the new
        // comment are expected from the second.
        row.GetButton().SetButtonState(0);
        row.UpdateButtonState();
    }
    bool OkEnabled() const { return dialog.GetOkButton().isEnabled(); }

    PresetData kick;
    RecordingManager manager;
    FakeGroupTable table;
    OkCancelDialog dialog { "Save Preset", "", [](MorvaneDialog*) { return true; } };
    SaveMultiLoaderComponent panel { "Multi_SMLC", &table, &manager };
};

TEST_F(SaveMultiLoaderTest, RowsOnlyForModifiedGroups)
{
    panel.Prepare();
    // There is one entry per group, modified or not, so an index into the rows is also a group
    // index.
    ASSERT_EQ(panel.GetRows().size(), 3u);
    EXPECT_EQ(panel.GetRows()[1].rename, nullptr);
    EXPECT_EQ(Row(0).GetNameUtf8(), "Save_0");
    // Labels count groups from 1 while the component names count from 0, so group 0 is "Save_0"
    // but "group 1".
    EXPECT_EQ(Row(0).GetLabel().GetText(), "Save Preset Kick on group 1 as...");
    EXPECT_EQ(Row(2).GetNameUtf8(), "Save_2");
    EXPECT_EQ(Row(2).GetLabel().GetText(), "Save Preset Kick on group 3 as...");
    // Kick is already in the cache, so the proposal is a free name and OK can start enabled.
    EXPECT_EQ(Row(0).GetEditor().getText(), "Kick_1");
    EXPECT_EQ(panel.getHeight(), (Row(0).GetRowCount() + Row(2).GetRowCount()) * 30);
    // Two rows of two lines at 30 pixels each: (2 + 2) * 30 = 120.
    EXPECT_EQ(panel.getHeight(), 120);
    EXPECT_TRUE(OkEnabled());

    for (auto& state : manager.mGroupStates)
        state.mModified = false;
    // With no flag set and one group at -1, the entries remain but take up no height.
    table.mTable[1].group = -1;
    panel.Prepare();
    EXPECT_EQ(panel.getHeight(), 0);
    EXPECT_EQ(panel.GetRows().size(), 3u);
}

TEST_F(SaveMultiLoaderTest, NamesAreCheckedAsTyped)
{
    panel.Prepare();
    const std::string character = "Please use alphanumeric characters or any of ' _-.&(){}[]'";
    // Pairs of typed name and expected comment, where an empty comment means accepted. The length
    // limit is tested on both sides, 128 and 129, and the taken names cover a single and a multi
    // preset.
    const std::pair<std::string, std::string> cases[] = {
        { std::string(128, 'a'), "" },
        { std::string(129, 'a'), "The name's length cannot exceed 128 characters" },
        { "", "Please enter a name for this config" },
        { ".", "Please enter a name for this config" },
        { "..", "Please enter a name for this config" },
        { "a/b", character },
        { "a:b", character },
        { "It's (A&B) [1]", "" },
        { "Kick", "This file already exist, provide another name !" },
        { "M1", "This file already exist, provide another name !" },
    };
    for (const auto& [name, comment] : cases)
    {
        // The editor itself stops at 128 characters; the panel's own check is what is tested.
        Row(0).GetEditor().setInputRestrictions(0);
        Type(Row(0), name);
        EXPECT_EQ(Row(0).GetComment().GetText(), comment) << name;
        EXPECT_EQ(OkEnabled(), comment.empty()) << name;
        // An error comment takes a third line in the row, so the row grows from 2 to 3 and shrinks
        // again once the name passes.
        EXPECT_EQ(Row(0).GetRowCount(), comment.empty() ? 2 : 3) << name;
    }
}

TEST_F(SaveMultiLoaderTest, OkStaysDisabledWhileAnyRowFails)
{
    panel.Prepare();
    Type(Row(0), "a/b");
    EXPECT_FALSE(OkEnabled());
    Type(Row(2), "Fresh");
    // A good name in row 2 must not enable OK while row 0 still holds "a/b"; the button depends on
    // both rows and not on the last one edited.
    EXPECT_FALSE(OkEnabled());
    Type(Row(0), "Other");
    EXPECT_TRUE(OkEnabled());
}

TEST_F(SaveMultiLoaderTest, SwitchingOffWarnsAndCancelGoesBackToRename)
{
    ScriptedModalRunner runner;
    panel.Prepare();

    juce::String warning;
    // The answer is queued first because the dialog opens and closes inside SwitchOff. Its message
    // is copied out while the dialog still exists.
    runner.AnswerDialog([&](MorvaneDialog& shown) {
        warning = shown.GetMessageLabel().getText();
        ScriptedModalRunner::ClickButton(shown, "Ok");
    });
    SwitchOff(Row(0));
    // M1 is listed because Kick is among its children in the cache.
    EXPECT_TRUE(warning.contains("You will overwrite the preset Kick which is used in the following presets : \nM1 on bank Drums\n"))
        << warning;
    EXPECT_EQ(Row(0).GetComment().GetText(), "WARNING : Save will overwrite preset Kick");
    EXPECT_FALSE(Row(0).IsButtonOn());
    // Overwriting is permitted once confirmed, so the warning comment, unlike an error, leaves OK
    // enabled.
    EXPECT_TRUE(OkEnabled());
    // The editor's later text-change report of the switch-off shows no second warning.
    Row(0).textEditorTextChanged(Row(0).GetEditor());
    ASSERT_EQ(runner.Dialogs(), std::vector<std::string>{ "Overwriting on other presets" });

    runner.AnswerDialog([](MorvaneDialog& shown) { ScriptedModalRunner::ClickButton(shown, "Cancel"); });
    // Cancel turns the rename button on again with the preset's own name in the editor. That name
    // is taken, so the row fails its check and OK goes off.
    SwitchOff(Row(2));
    EXPECT_TRUE(Row(2).IsButtonOn());
    EXPECT_EQ(Row(2).GetEditor().getText(), "Kick");
    EXPECT_EQ(Row(2).GetComment().GetText(), "This file already exist, provide another name !");
    EXPECT_FALSE(OkEnabled());
    EXPECT_TRUE(runner.Unanswered().empty());
}

struct SaveMultiLoaderSaveTest : SaveMultiLoaderTest
{
    SaveMultiLoaderSaveTest()
    {
        manager.mPresetsRoot = folder.Path().string();
        manager.mCurrentState.mPreset = manager.mPresetCache[1];
        multi = manager.mPresetCache[1];
        // Kick appears twice, so one stored group has to rename two children and leave Snare
        // alone.
        multi.mChildren = { kick.mId, kick.mId, PresetDataId("Drums", "Snare", "Perc") };
        // Only group 0 changed.
        manager.mGroupStates[2].mModified = false;
    }

    // Not part of the constructor, because the failure test first needs a manager without a
    // wrapper.
    void AddWrapper()
    {
        auto wrapper = std::make_unique<TableWrapper>(&manager);
        wrapper->AddGroups(3);
        // Set before the wrapper is moved into the manager. This is the value the save test finds
        // again as "g0.a".
        wrapper->mParameters[10].value = 0.625f;
        manager.mPresetParamWrapper = std::move(wrapper);
    }

    ScopedTempFolder folder { "kelto-save-multi" };
    PresetData multi;
};

TEST_F(SaveMultiLoaderSaveTest, StoresTheGroupOnceAndRenamesItsChildren)
{
    AddWrapper();
    panel.Prepare();
    ASSERT_TRUE(panel.Save(multi));
    EXPECT_EQ(multi.mChildren[0], PresetDataId("Drums", "Kick_1", "Perc"));
    EXPECT_EQ(multi.mChildren[1], PresetDataId("Drums", "Kick_1", "Perc"));
    EXPECT_EQ(multi.mChildren[2].mName, "Snare");
    PresetData stored;
    ASSERT_TRUE(FindPresetInCache(manager.mPresetCache, "Drums", "Kick_1", stored));
    // The group is stored as a single preset even though the manager's current preset is a multi.
    EXPECT_EQ(stored.mKind, PresetData::kSingle);
    // The value comes from the wrapper's live parameter; the cached Kick holds only "gain" and
    // "pitch".
    EXPECT_FLOAT_EQ(stored.VstValues["g0.a"], 0.625f);
    // Two children share the new name, yet the cache must gain one record and not one per child.
    EXPECT_EQ(std::count_if(manager.mPresetCache.begin(), manager.mPresetCache.end(),
                            [](const PresetData& p) { return p.mId.mName == "Kick_1"; }),
              1);
}

TEST_F(SaveMultiLoaderSaveTest, FailuresKeepTheNamesAndAnswerFalse)
{
    Testing::LogCapture log({ "preset", "gui" }, kLogError);
    // No wrapper: capturing the group throws.
    panel.Prepare();
    const PresetData before = multi;
    // The exception thrown while capturing must end as a false answer and a log line, not reach
    // the caller.
    EXPECT_FALSE(panel.Save(multi));
    EXPECT_EQ(multi.mChildren, before.mChildren);
    EXPECT_NE(log.LineWith("You need to define a mPresetParamWrapper"), "");

    // A row that fails again at save (OK re-enabled by the dialog's own field) stores nothing.
    AddWrapper();
    // Silent text change: the row's check does not run, so together with the forced OK button the
    // panel looks valid while holding a taken name. Save therefore has to check the names again
    // itself.
    Row(0).GetEditor().setText("Kick", false);
    dialog.SetOkEnabled(true);
    EXPECT_FALSE(panel.Save(multi));
    EXPECT_EQ(multi.mChildren, before.mChildren);
    // Still only Kick and M1, so nothing was stored before the refusal.
    EXPECT_EQ(manager.mPresetCache.size(), 2u);
    EXPECT_FALSE(OkEnabled());
    EXPECT_EQ(Row(0).GetComment().GetText(), "This file already exist, provide another name !");

    // A store that fails (a relative root writes nothing).
    Row(0).GetEditor().setText("Kick_1", false);
    manager.mPresetsRoot = "./";
    EXPECT_FALSE(panel.Save(multi));
    EXPECT_EQ(multi.mChildren, before.mChildren);
}

} // namespace SaveMultiLoaderComponentTests
} // namespace Morvane::JuceMorvaneLib
