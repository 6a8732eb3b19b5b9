// The preset toolbar over a real preset manager on a temporary root: what its buttons show
// and its signals say, menu picks and steps loaded by its ticks, deletions after their
// questions, import and export, the save paths and their refusals, and its failures.

#include "ui/preset/MorvaneToolbarPreset.h"

#include "PresetWidgetsFixture.h"

#include "base/core/Exception.h"
#include "ui/preset/ErrorMessageDialog.h"
#include "ui/preset/SaveMultiLoaderComponent.h"
#include "ui/skin/OkCancelDialog.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ButtonControlled.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

namespace Morvane::JuceMorvaneLib {
namespace {

namespace fs = std::filesystem;
using Testing::LogCapture;
using Testing::ScriptedModalRunner;
using Strings = std::vector<std::string>;

// The order fixes the position of each button, and the ten widths of 30 fill the toolbar's 300.
// The names are also the titles by which the tests look the children up.
constexpr const char* kChildren[] = {
    MorvaneToolbarPreset::kBankChild,   MorvaneToolbarPreset::kTypeChild,   MorvaneToolbarPreset::kPresetChild,
    MorvaneToolbarPreset::kNewChild,    MorvaneToolbarPreset::kSaveChild,   MorvaneToolbarPreset::kSaveAsChild,
    MorvaneToolbarPreset::kImportChild, MorvaneToolbarPreset::kExportChild, MorvaneToolbarPreset::kPreviousChild,
    MorvaneToolbarPreset::kNextChild,
};

// The toolbar "TB" of ten 30 x 20 buttons in a row, with the attributes; a child may be left
// out or replaced by another element.
std::string ToolbarSkin(const std::string& attributes, const std::set<std::string>& omitted = {},
                        const std::map<std::string, std::string>& replaced = {}, const std::string& extra = {})
{
    std::string children;
    int x = 0;
    for (const char* name : kChildren)
    {
        const std::string place = " x=\"" + std::to_string(x) + "\" y=\"0\" w=\"30\" h=\"20\"";
        // Moves on before the check for omitted names, so leaving a button out keeps the others
        // where they were.
        x += 30;
        if (omitted.contains(name))
            continue;
        // The replacement text is an element name that may carry attributes of its own, such as a
        // param; the title and the place are added after it. It must not close the element itself.
        if (const auto found = replaced.find(name); found != replaced.end())
            children += "<" + found->second + " title=\"" + name + "\"" + place + "/>";
        else
            children += std::string("<button title=\"") + name + "\"" + place + " bg-color=\"FF303030\"/>";
    }
    // The extra markup goes inside the toolbar after its buttons, so a dialog template given there
    // becomes a child of the toolbar.
    return R"(<components x="0" y="0" w="400" h="100"><toolbar_preset title="TB" x="0" y="0" w="300" h="100" )" +
           attributes + ">" + children + extra + "</toolbar_preset></components>";
}

class ToolbarTest : public PresetWidgetsFixture
{
protected:
    // Builds the toolbar over the library with Kick current and records its signals.
    void BuildToolbar(const std::string& attributes = {}, const std::set<std::string>& omitted = {},
                      const std::map<std::string, std::string>& replaced = {}, const std::string& extra = {})
    {
        // Starts afresh so that one test can build several toolbars in turn. The library has to be
        // set up before this call.
        Reset();
        m_signals.clear();
        // A failed assertion here leaves only this helper and not the test that called it, so the
        // test goes on with m_toolbar as it was.
        ASSERT_TRUE(Build(ToolbarSkin(attributes, omitted, replaced, extra)));
        m_toolbar = Widget<MorvaneToolbarPreset>("TB");
        ASSERT_NE(m_toolbar, nullptr);
        // Connected after the build, so whatever the toolbar sends while it is being built is not
        // in m_signals.
        Record();
    }
    void Record()
    {
        // Every signal goes into the same list as text, so a test can compare the order across
        // signals and not just the number of each.
        m_toolbar->m_loadPreset.connect([this] { m_signals.push_back("LoadPreset"); });
        m_toolbar->m_loadPresetMulti.connect([this] { m_signals.push_back("LoadPresetMulti"); });
        m_toolbar->m_changeCurrentPresetName.connect([this](const std::string& text) { m_signals.push_back("Name " + text); });
        m_toolbar->m_changeCurrentPresetMultiName.connect(
            [this](const std::string& text) { m_signals.push_back("MultiName " + text); });
        m_toolbar->m_startLoadPresetMulti.connect([this] { m_signals.push_back("Start"); });
        m_toolbar->m_stopLoadPresetMulti.connect([this] { m_signals.push_back("Stop"); });
    }
    void SetUpLibrary(const std::string& bank = "Drums", const std::string& name = "Kick")
    {
        // The files have to exist before one of them can be loaded as the current preset.
        WriteLibrary();
        LoadCurrent(bank, name);
    }
    std::string Text(const char* child) { return Widget<Button>(child)->GetText(); }
    // A click at the button's centre, as a user makes it.
    void Click(Button* button)
    {
        ASSERT_NE(button, nullptr);
        Testing::MouseDriver mouse(Root());
        // The mouse driver works on the root, so the centre is converted from the button's
        // coordinates to the root's.
        mouse.Click(Root().getLocalPoint(button, button->getLocalBounds().getCentre()));
    }
    // Both ticks of a pick or a step.
    void Ticks()
    {
        // Calls the timer by hand, so no test has to wait for real time. The first tick turns the
        // pick or the selected step into the pending preset, the second one loads it.
        m_toolbar->timerCallback();
        m_toolbar->timerCallback();
    }
    // Refers to the manager's live state: each call shows the preset that is current at that
    // moment.
    const PresetDataId& CurrentId() { return m_manager.mCurrentState.mPreset.mId; }

    MorvaneToolbarPreset* m_toolbar = nullptr;
    Strings m_signals;

};

// --- Display ---

TEST_F(ToolbarTest, ButtonsShowTheCurrentPresetAndEveryChangeIsAnnounced)
{
    SetUpLibrary();
    BuildToolbar();
    EXPECT_EQ(Text(MorvaneToolbarPreset::kBankChild), "Drums");
    EXPECT_EQ(Text(MorvaneToolbarPreset::kTypeChild), "Perc");
    EXPECT_EQ(Text(MorvaneToolbarPreset::kPresetChild), "Kick");
    EXPECT_EQ(m_toolbar->GetPopupMenu().GetNavigationList().size(), 4u) << "the Drums presets of type Perc";

    m_signals.clear();
    // The same preset is set again with the second argument true, which marks it as modified. The
    // name gains a star, and a name signal goes out but no load signal.
    m_manager.SetCurrentState(m_manager.mCurrentState.mPreset, true);
    EXPECT_EQ(Text(MorvaneToolbarPreset::kPresetChild), "Kick*");
    EXPECT_EQ(m_signals, (Strings { "Name Kick*" }));

    m_signals.clear();
    // Kit1 is a multi, so its load is announced through the multi pair of signals. Pad below is a
    // single and uses the plain pair.
    LoadCurrent("Kits", "Kit1");
    EXPECT_EQ(Text(MorvaneToolbarPreset::kPresetChild), "Kit1");
    EXPECT_EQ(m_signals, (Strings { "LoadPresetMulti", "MultiName Kit1" }));
    m_signals.clear();
    LoadCurrent("Drums", "Pad");
    EXPECT_EQ(m_signals, (Strings { "LoadPreset", "Name Pad" }));
}

TEST_F(ToolbarTest, AllBanksAndTypesAreShownByName)
{
    SetUpLibrary();
    BuildToolbar(R"(all-banks-types="1")");
    EXPECT_EQ(Text(MorvaneToolbarPreset::kBankChild), "ALL BANKS");
    EXPECT_EQ(Text(MorvaneToolbarPreset::kTypeChild), "ALL TYPES");
    // Four presets in Drums and one each in Keys, Kits and Core.
    EXPECT_EQ(m_toolbar->GetPopupMenu().GetNavigationList().size(), 7u) << "every preset of every bank";
}

// --- Loading and stepping ---

TEST_F(ToolbarTest, APickLoadsOnTheSecondTick)
{
    SetUpLibrary();
    BuildToolbar();
    // The id is read from a menu built just as the click will build it, so the scripted answer
    // does not depend on fixed numbers.
    const int pad = MenuId(m_toolbar->GetPopupMenu().BuildPresetMenu(), "Pad");
    ASSERT_GT(pad, 0);
    // The answer is queued before the click, because the menu is run and answered during the click
    // itself.
    m_runner.AnswerMenu(pad);
    EXPECT_FALSE(m_toolbar->isTimerRunning()) << "no timer while idle";
    Click(m_toolbar->GetPresetButton());
    EXPECT_TRUE(m_toolbar->isTimerRunning());
    EXPECT_EQ(CurrentId().mName, "Kick") << "nothing loads before the ticks";

    m_toolbar->timerCallback();
    // The first tick only marks Pad as pending and switches the timer to the load delay; the
    // current preset changes on the next one.
    EXPECT_EQ(m_toolbar->GetPendingPreset().mId.mName, "Pad");
    EXPECT_EQ(m_toolbar->getTimerInterval(), MorvaneToolbarPreset::kLoadDelayMs);
    // Emptied between the ticks so that what follows comes from the load alone.
    m_signals.clear();
    m_toolbar->timerCallback();
    EXPECT_EQ(CurrentId().mName, "Pad");
    EXPECT_FALSE(m_toolbar->isTimerRunning());
    // The pending preset is emptied once loaded, so a later tick cannot load it again.
    EXPECT_TRUE(m_toolbar->GetPendingPreset().mId.mName.empty());
    EXPECT_EQ(Text(MorvaneToolbarPreset::kPresetChild), "Pad");
    ASSERT_FALSE(m_signals.empty());
    EXPECT_EQ(m_signals.back(), "Name Pad");
}

TEST_F(ToolbarTest, AMultiPickIsBracketedByStartAndStop)
{
    SetUpLibrary();
    // With a single bank and type in view the menu would list the Drums presets only, and Kit1
    // could not be picked.
    BuildToolbar(R"(all-banks-types="1")");
    const int kit = MenuId(m_toolbar->GetPopupMenu().BuildPresetMenu(), "Kit1");
    ASSERT_GT(kit, 0);
    m_runner.AnswerMenu(kit);
    Click(m_toolbar->GetPresetButton());
    m_signals.clear();
    Ticks();
    EXPECT_EQ(CurrentId().mName, "Kit1");
    ASSERT_GE(m_signals.size(), 3u);
    EXPECT_EQ(m_signals.front(), "Start");
    const auto stop = std::find(m_signals.begin(), m_signals.end(), "Stop");
    ASSERT_NE(stop, m_signals.end());
    // Stop comes before the load and name signals, so listeners hear the new name when the multi
    // load is already over. What is sent between Start and Stop is left open.
    EXPECT_EQ(Strings(stop, m_signals.end()), (Strings { "Stop", "LoadPresetMulti", "MultiName Kit1" }));
}

TEST_F(ToolbarTest, APickNoLongerCachedIsNotLoaded)
{
    SetUpLibrary();
    BuildToolbar();
    m_runner.AnswerMenu(MenuId(m_toolbar->GetPopupMenu().BuildPresetMenu(), "Tom"));
    Click(m_toolbar->GetPresetButton());
    // Gone from the cache before the first tick, without a notice.
    std::erase_if(m_manager.mPresetCache, [](const PresetData& preset) { return preset.mId.mName == "Tom"; });
    // The first tick looks the pick up in the cache, finds no Tom and stops there, so nothing
    // becomes pending for the second.
    Ticks();
    EXPECT_EQ(CurrentId().mName, "Kick");
    EXPECT_TRUE(m_toolbar->GetPendingPreset().mId.mName.empty());
    EXPECT_FALSE(m_toolbar->isTimerRunning());

    // Gone between the two ticks.
    m_runner.AnswerMenu(MenuId(m_toolbar->GetPopupMenu().BuildPresetMenu(), "Snare"));
    Click(m_toolbar->GetPresetButton());
    // This time the first tick still finds Snare and makes it pending. It is erased afterwards, so
    // the second tick has to check the cache again by itself.
    m_toolbar->timerCallback();
    std::erase_if(m_manager.mPresetCache, [](const PresetData& preset) { return preset.mId.mName == "Snare"; });
    m_toolbar->timerCallback();
    EXPECT_EQ(CurrentId().mName, "Kick") << "the current id is not emptied by a load of nothing";
    EXPECT_TRUE(m_toolbar->GetPendingPreset().mId.mName.empty());
}

TEST_F(ToolbarTest, RapidStepsLoadOnceTheLastSelection)
{
    SetUpLibrary();
    BuildToolbar();
    // From Kick the three steps go over Pad and Snare to Tom, the last of the four.
    for (int i = 0; i < 3; ++i)
        Click(m_toolbar->GetNextButton());
    EXPECT_EQ(m_toolbar->getTimerInterval(), MorvaneToolbarPreset::kStepPauseMs);
    // The button shows the selection while the manager still has Kick as its current preset, so
    // the two differ until the ticks have run.
    EXPECT_EQ(Text(MorvaneToolbarPreset::kPresetChild), "Tom") << "the selection is shown at once";
    EXPECT_EQ(CurrentId().mName, "Kick");
    std::size_t loads = 0;
    // Cleared right before the ticks, so the count covers this load and not the one that made Kick
    // current.
    m_wrapper->mApplied.clear();
    Ticks();
    loads = static_cast<std::size_t>(m_wrapper->mApplied[0]);
    EXPECT_EQ(loads, 1u) << "one load";
    EXPECT_EQ(CurrentId().mName, "Tom");

    // At the end of the list, and on a released parameter button, nothing more happens.
    LogCapture log({ "preset" }, kLogNotice);
    // Tom is the last entry. The call is logged, but with nothing to move to the timer is not
    // started.
    m_toolbar->GetNext(1.0);
    EXPECT_FALSE(m_toolbar->isTimerRunning());
    EXPECT_NE(log.LineWith("Load Next Preset - val:1"), "");
    EXPECT_EQ(log.LineWith("PreviousNextReloadTimer"), "");
    // The argument is the value of a parameter button: 1 is a press, 0 its release. A release
    // neither steps nor logs.
    m_toolbar->GetNext(0.0);
    m_toolbar->GetPrevious(0.0);
    EXPECT_FALSE(m_toolbar->isTimerRunning());
    EXPECT_EQ(log.LineWith("Load Previous"), "");
    Click(m_toolbar->GetPreviousButton());
    Ticks();
    EXPECT_EQ(CurrentId().mName, "Snare");
}

TEST_F(ToolbarTest, ParameterBoundStepButtonsReachTheSlots)
{
    SetUpLibrary();
    const std::map<std::string, std::string> bound {
        { MorvaneToolbarPreset::kNextChild, R"(buttoncontrolled bg-color="FF303030" param="3")" },
        { MorvaneToolbarPreset::kPreviousChild, R"(buttoncontrolled bg-color="FF303030" param="4")" },
    };
    // Next is bound to parameter 3 and Previous to parameter 4, so a write to either stands in for
    // a press of the button.
    BuildToolbar({}, {}, bound);
    m_parameters.Write(3, 1.0f);
    EXPECT_TRUE(m_toolbar->isTimerRunning());
    // The selection in the menu moves from Kick to Pad at once, and the write to parameter 4
    // brings it back.
    EXPECT_EQ(m_toolbar->GetPopupMenu().GetSelectedName(), "Pad");
    m_parameters.Write(4, 1.0f);
    EXPECT_EQ(m_toolbar->GetPopupMenu().GetSelectedName(), "Kick");
    // Stopped by hand, since the presses above left it running and would hide whether the release
    // starts it.
    m_toolbar->stopTimer();
    m_parameters.Write(3, 0.0f);
    EXPECT_FALSE(m_toolbar->isTimerRunning()) << "a release steps nothing";

    // A second join of the same signal is refused, and that is an error of the build.
    try
    {
        // The build has already called this once and joined the buttons to the slots, so a second
        // call tries the same connection again.
        m_toolbar->UpdateAfterChildrenLoading();
        // Reached only if the second join went through, so the test cannot pass without the
        // exception.
        ADD_FAILURE() << "nothing thrown";
    }
    catch (const CException& error)
    {
        // Looks for the part that names the signal and both ends; the rest of the message is free
        // to change.
        EXPECT_NE(std::string(error.what()).find("Cannot connect signal ParameterValueChanged from ButtonControlled Next "
                                                 "to slot GetNext from MorvaneToolbarPreset"),
                  std::string::npos)
            << error.what();
    }
}

// --- Deleting ---

TEST_F(ToolbarTest, DeletionsRunOnlyOnceConfirmed)
{
    SetUpLibrary();
    BuildToolbar();
    LogCapture log({ "preset" }, kLogInfo);
    // The menu answer is a command instead of a preset. The question comes up within the same
    // click, so both answers are queued before it.
    m_runner.AnswerMenu(PresetPopupMenu::kDeleteTypeInCurrentBank);
    m_runner.AnswerDialog([](MorvaneDialog& dialog) {
        EXPECT_EQ(dialog.getWidth(), 300);
        EXPECT_EQ(dialog.getHeight(), 90);
        EXPECT_EQ(dialog.GetMessageLabel().getText(),
                  "Are you sure you want to delete presets ?\nThis operation can not be reverted.");
        ScriptedModalRunner::ClickButton(dialog, "Cancel");
    });
    Click(m_toolbar->GetTypeButton());
    EXPECT_EQ(m_runner.Dialogs(), (Strings { "Delete" }));
    EXPECT_NE(log.LineWith("delete action canceled by the user"), "");
    // Cancel must leave the cache as it was, so the second round below starts from the full bank.
    EXPECT_TRUE(Cached("Drums", "Pad"));

    m_runner.AnswerMenu(PresetPopupMenu::kDeleteTypeInCurrentBank);
    m_runner.AnswerDialog([](MorvaneDialog& dialog) { ScriptedModalRunner::ClickButton(dialog, "Ok"); });
    Click(m_toolbar->GetTypeButton());
    // The current preset is Kick, of type Perc in Drums, and all four presets of that bank have
    // this type, so the bank is left empty.
    for (const char* name : { "Kick", "Pad", "Snare", "Tom" })
        EXPECT_FALSE(Cached("Drums", name)) << name;
    EXPECT_TRUE(Cached("Keys", "Lead"));
    // The file is checked as well as the cache, since a deletion that touched only the cache would
    // come back with the next refresh.
    EXPECT_FALSE(fs::exists(m_folder.Path() / "User" / "Drums" / "Pad"));
    EXPECT_FALSE(m_toolbar->isTimerRunning()) << "a command loads nothing";
}

TEST_F(ToolbarTest, DeleteCodesReachTheManager)
{
    struct Case
    {
        int code;
        const char* current;
        Strings gone;
        Strings kept;
    };
    // The cases take the bank and the type from the current preset, which is why it changes with
    // them. The factory preset Core/Bass outlives every command. Pad is used by no multi, so
    // deleting it asks nothing more.
    const Case cases[] = {
        { PresetPopupMenu::kDeleteBank, "Pad", { "Drums/Kick", "Drums/Tom" }, { "Keys/Lead", "Kits/Kit1", "Core/Bass" } },
        { PresetPopupMenu::kDeleteAllUserBanks, "Pad", { "Drums/Kick", "Keys/Lead", "Kits/Kit1" }, { "Core/Bass" } },
        { PresetPopupMenu::kDeleteTypeInAllUserBanks, "Lead", { "Keys/Lead" }, { "Drums/Kick", "Core/Bass" } },
        { PresetPopupMenu::kDeletePreset, "Pad", { "Drums/Pad" }, { "Drums/Kick", "Drums/Tom" } },
    };
    for (const Case& c : cases)
    {
        // The previous case has deleted presets, so the folder is emptied and the library written
        // anew.
        fs::remove_all(m_folder.Path());
        // Converted to a std::string so that the texts are compared and not the two pointers. Lead
        // is the one current preset that lives in Keys.
        SetUpLibrary(c.current == std::string("Lead") ? "Keys" : "Drums", c.current);
        BuildToolbar();
        EXPECT_TRUE(m_toolbar->DeleteAction(c.code)) << c.code;
        // Splits at the slash: "Drums/Kick" becomes the bank "Drums" and the name "Kick".
        for (const std::string& id : c.gone)
            EXPECT_FALSE(Cached(id.substr(0, id.find('/')), id.substr(id.find('/') + 1))) << c.code << " " << id;
        for (const std::string& id : c.kept)
            EXPECT_TRUE(Cached(id.substr(0, id.find('/')), id.substr(id.find('/') + 1))) << c.code << " " << id;
    }
    // A code that stands for no deletion is turned down with false.
    EXPECT_FALSE(m_toolbar->DeleteAction(-6));
}

TEST_F(ToolbarTest, DeletingASingleThatMultisUseAsksAgain)
{
    // Snare is part of the multi Kit1, which is what brings up the second question.
    SetUpLibrary("Drums", "Snare");
    BuildToolbar();
    LogCapture log({ "preset" }, kLogInfo);
    std::string text;
    m_runner.AnswerDialog([&](MorvaneDialog& dialog) {
        text = dialog.GetMessageLabel().getText().toStdString();
        ScriptedModalRunner::ClickButton(dialog, "Cancel");
    });
    // Called directly and not through the menu, so the general question is skipped and the one
    // about the multis is the only dialog. Its Cancel makes the action return false.
    EXPECT_FALSE(m_toolbar->DeleteAction(PresetPopupMenu::kDeletePreset));
    EXPECT_EQ(m_runner.Dialogs(), (Strings { "Deleting on other presets" }));
    // Each multi is listed by name and bank, so the user can see what the deletion would affect.
    EXPECT_EQ(text, "You will delete the preset Snare which is used in the following presets : \nKit1 on bank Kits\n"
                    "\nThis operation can not be reverted.");
    EXPECT_TRUE(Cached("Drums", "Snare"));
    EXPECT_NE(log.LineWith("delete action canceled by the user for preset p : Snare"), "");

    m_runner.AnswerDialog([](MorvaneDialog& dialog) { ScriptedModalRunner::ClickButton(dialog, "Ok"); });
    EXPECT_TRUE(m_toolbar->DeleteAction(PresetPopupMenu::kDeletePreset));
    EXPECT_FALSE(Cached("Drums", "Snare"));
}

// An uncached current preset has an empty bank and type: the commands that read them would
// have meant every user bank or type to the manager.
TEST_F(ToolbarTest, DeletionsOfAnEmptyBankOrTypeAreRefused)
{
    SetUpLibrary();
    BuildToolbar();
    // This id is not in the cache, so the selection leaves the current preset with empty fields.
    m_manager.SelectPreset(PresetDataId("Gone", "Gone", "Perc"));
    // Confirms the starting point; with a bank still set the refusals below would prove nothing.
    ASSERT_TRUE(CurrentId().mBank.empty());
    LogCapture log({ "preset" }, kLogNotice);
    for (const int code : { PresetPopupMenu::kDeleteBank, PresetPopupMenu::kDeleteTypeInCurrentBank,
                            PresetPopupMenu::kDeleteTypeInAllUserBanks })
        EXPECT_FALSE(m_toolbar->DeleteAction(code)) << code;
    // All seven presets are still there, so no command ran with an empty bank or type.
    EXPECT_EQ(m_manager.mPresetCache.size(), 7u);
    EXPECT_TRUE(fs::exists(m_folder.Path() / "User" / "Drums" / "Kick"));
    EXPECT_NE(log.LineWith(" Delete Bank refused: the current preset has no bank"), "");
    EXPECT_NE(log.LineWith(" Delete Type refused: the current preset has no type"), "");
}

// --- Import and export ---

TEST_F(ToolbarTest, FilePatternsFollowTheExtensions)
{
    SetUpLibrary();
    struct Case
    {
        const char* attributes;
        const char* import;
        const char* exported;
    };
    // In the import pattern each extension becomes "*.x;", with a closing semicolon; the export
    // pattern has none. Empty parts are skipped, so ",a,,b," gives "*.a;*.b;". An import list
    // takes the place of the extension for imports only, and without an extension the export
    // pattern is "*".
    const Case cases[] = {
        { R"(extension="abc")", "*.abc;", "*.abc" },
        { R"(extension="abc" extension-import="a,b")", "*.a;*.b;", "*.abc" },
        { R"(extension-import=",a,,b,")", "*.a;*.b;", "*" },
        { "", "*.;", "*" },
    };
    for (const Case& c : cases)
    {
        // The patterns come from the attributes, so each case needs a toolbar of its own.
        BuildToolbar(c.attributes);
        EXPECT_EQ(m_toolbar->GetImportPattern(), c.import) << c.attributes;
        EXPECT_EQ(m_toolbar->GetExportPattern(), c.exported) << c.attributes;
    }
}

TEST_F(ToolbarTest, ImportAndExportGoThroughChoosersOrToTheManager)
{
    // Pad is current, so the titles and the exported bank below are expected to name User/Drums.
    SetUpLibrary("Drums", "Pad");
    BuildToolbar(R"(extension="kpb")");
    // Export: the menu, then the chooser.
    const fs::path bundle = m_folder.Path() / "out" / "drums.kpb";
    // The folder of the bundle has to exist before the manager can write into it.
    fs::create_directories(bundle.parent_path());
    // Two answers for one click: the menu first, then the file chooser that the chosen item opens.
    m_runner.AnswerMenu(MorvaneToolbarPreset::kExportCurrentBank);
    m_runner.AnswerFile(juce::File(bundle.string()));
    Click(m_toolbar->GetExportButton());
    ASSERT_EQ(m_runner.Menus().size(), 1u);
    const auto& items = m_runner.Menus()[0].items;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, "Current Bank");
    EXPECT_EQ(items[1].text, "Current Preset");
    EXPECT_TRUE(items[1].enabled);
    EXPECT_EQ(m_runner.Menus()[0].target, m_toolbar->GetExportButton());
    ASSERT_EQ(m_runner.FileChoices().size(), 1u);
    EXPECT_EQ(m_runner.FileChoices()[0].title, "Export Bank User/Drums");
    EXPECT_EQ(m_runner.FileChoices()[0].kind, FileChoice::Kind::kSaveFile);
    EXPECT_EQ(m_runner.FileChoices()[0].patterns, "*.kpb");
    // The bank export takes the four presets of Drums and leaves the other three of the library
    // out.
    ASSERT_EQ(m_manager.mExported.size(), 4u);
    for (const PresetData& preset : m_manager.mExported)
        EXPECT_EQ(preset.mId.mBank, "Drums");
    EXPECT_TRUE(fs::exists(bundle));

    m_runner.AnswerMenu(MorvaneToolbarPreset::kExportCurrentPreset);
    // An empty file stands for a chooser that was cancelled.
    m_runner.AnswerFile({});
    Click(m_toolbar->GetExportButton());
    EXPECT_EQ(m_runner.FileChoices().back().title, "Export Preset User/Drums/Pad");
    EXPECT_EQ(m_manager.mExports.size(), 1u) << "a cancelled chooser exports nothing";

    // Import of that bundle on a library without the bank.
    m_manager.DeleteBankFolder("Drums");
    // Makes sure the bank is really gone, so that the import starts without it.
    ASSERT_FALSE(Cached("Drums", "Pad"));
    m_runner.AnswerFile(juce::File(bundle.string()));
    Click(m_toolbar->GetImportButton());
    EXPECT_EQ(m_runner.FileChoices().back().title, "Import Presets");
    EXPECT_EQ(m_runner.FileChoices().back().patterns, "*.kpb;");
    EXPECT_EQ(m_manager.mImports, (Strings { bundle.string() }));
    EXPECT_EQ(m_toolbar->GetPopupMenu().BuildBankMenu().getNumItems() > 0, true);
    m_runner.AnswerFile({});
    Click(m_toolbar->GetImportButton());
    EXPECT_EQ(m_manager.mImports.size(), 1u) << "a cancelled chooser imports nothing";

    // Without "export-bank" the manager does the whole job.
    BuildToolbar(R"(export-bank="0")");
    // The earlier choosers are still in the list, so the number is compared with this one and not
    // with zero.
    const std::size_t choices = m_runner.FileChoices().size();
    Click(m_toolbar->GetImportButton());
    Click(m_toolbar->GetExportButton());
    EXPECT_EQ(m_runner.FileChoices().size(), choices);
    // Instead of a chosen file the manager is given an empty path, for the import as for the
    // export.
    EXPECT_EQ(m_manager.mImports.back(), "");
    EXPECT_EQ(m_manager.mExports.back(), "");
    EXPECT_TRUE(m_runner.Unanswered().empty());
}

TEST_F(ToolbarTest, CurrentPresetExportIsDisabledWithoutAName)
{
    SetUpLibrary();
    BuildToolbar();
    // An uncached id leaves the current preset without a name, so there is nothing that an export
    // of it could write.
    m_manager.SelectPreset(PresetDataId("Gone", "Gone", "Perc"));
    // The answer 0 means that the menu was dismissed, and no chooser may follow it.
    m_runner.AnswerMenu(0);
    Click(m_toolbar->GetExportButton());
    ASSERT_EQ(m_runner.Menus().size(), 1u);
    EXPECT_FALSE(m_runner.Menus()[0].items.at(1).enabled);
    EXPECT_TRUE(m_runner.FileChoices().empty());
}

// --- Saving ---

TEST_F(ToolbarTest, SaveWritesACachedUserPresetInPlace)
{
    SetUpLibrary();
    BuildToolbar();
    // Changed after the load, so the stored value shows that the save took the present state and
    // not the one read from the file.
    m_wrapper->mParameters[0].value = 0.75f;
    Click(m_toolbar->GetSaveButton());
    EXPECT_TRUE(m_runner.Dialogs().empty());
    // Read back from disk, since the cache alone would not prove that the file was written.
    const PresetData stored = ReadPresetFile(m_folder.Path() / "User" / "Drums" / "Kick");
    EXPECT_FLOAT_EQ(stored.VstValues.at("common"), 0.75f);
    EXPECT_EQ(stored.mId.mType, "Perc");
}

TEST_F(ToolbarTest, SaveOfAFactoryPresetAsksForANewName)
{
    SetUpLibrary("Core", "Bass");
    BuildToolbar();
    std::vector<std::string> rows;
    // The checks run inside the answer because the dialog exists only while it is being answered.
    m_runner.AnswerDialog([&](MorvaneDialog& dialog) {
        EXPECT_EQ(dialog.getWidth(), 500);
        EXPECT_EQ(dialog.getHeight(), 200);
        EXPECT_TRUE(dialog.GetMessageLabel().getText().isEmpty());
        for (const auto& box : dialog.GetComboBoxes())
            rows.push_back(box->getText().toStdString());
        for (const auto& entry : dialog.GetEditors())
            rows.push_back(entry.editor->getText().toStdString());
        ScriptedModalRunner::ClickButton(dialog, "Ok");
    });
    Click(m_toolbar->GetSaveButton());
    EXPECT_EQ(m_runner.Dialogs(), (Strings { "Save Preset As..." }));
    // The proposal keeps the type, but it replaces the factory bank Core by Default and adds a
    // number to the name, so accepting it as it stands does not collide with the original.
    EXPECT_EQ(rows, (Strings { "Default", "Synth", "Bass_1" }));
    EXPECT_TRUE(Cached("Default", "Bass_1"));
    EXPECT_TRUE(fs::exists(m_folder.Path() / "User" / "Default" / "Bass_1"));
    // After the save under a new name, the new preset is the current one.
    EXPECT_EQ(CurrentId().mName, "Bass_1");
}

TEST_F(ToolbarTest, SoundDesignSavesFactoryPresetsInPlaceAndPaintsSaveRed)
{
    // Set before the library and the toolbar are made, so that both see factory presets as
    // writable.
    m_manager.mFactoryAllowed = true;
    SetUpLibrary("Core", "Bass");
    // Save is replaced by a button that displays its text, as the next checks look at the "SD" it
    // paints.
    BuildToolbar({}, {}, { { MorvaneToolbarPreset::kSaveChild, R"(button bg-color="FF303030" text-display="1")" } });
    EXPECT_EQ(Text(MorvaneToolbarPreset::kSaveChild), "SD");
    EXPECT_EQ(m_toolbar->GetSaveButton()->GetTextColour().getARGB(), 0xFFFF0000u);
    const juce::Image image = Testing::PaintComponent(*m_toolbar->GetSaveButton());
    // The background 303030 has a red part of 48, far below 200, so the pixels counted come from
    // the text.
    EXPECT_GT(Testing::CountPixels(image, image.getBounds(),
                                   [](juce::Colour colour) { return colour.getRed() > 200 && colour.getGreen() < 80; }),
              0)
        << "the text paints red";

    m_wrapper->mParameters[0].value = 0.25f;
    Click(m_toolbar->GetSaveButton());
    EXPECT_TRUE(m_runner.Dialogs().empty());
    // Read from the Factory folder: the preset is overwritten where it is, with no dialog and no
    // copy in a user bank.
    const PresetData stored = ReadPresetFile(m_folder.Path() / "Factory" / "Core" / "Bass");
    EXPECT_FLOAT_EQ(stored.VstValues.at("common"), 0.25f);
}

TEST_F(ToolbarTest, SaveAsRefusesFactoryNamesBadNamesAndUnconfirmedOverwrites)
{
    SetUpLibrary("Drums", "Pad");
    BuildToolbar();
    // Returns an answer for the runner. The name is captured by value because the answer runs
    // later, during the click.
    const auto typeName = [](const std::string& name) {
        return [name](MorvaneDialog& dialog) {
            ScriptedModalRunner::TypeText(dialog, "preset", juce::String::fromUTF8(name.c_str()));
            ScriptedModalRunner::ClickButton(dialog, "Ok");
        };
    };
    // The proposal.
    std::string proposed;
    m_runner.AnswerDialog([&](MorvaneDialog& dialog) {
        proposed = dialog.GetEditors().at(0).editor->getText().toStdString();
        ScriptedModalRunner::ClickButton(dialog, "Cancel");
    });
    Click(m_toolbar->GetSaveAsButton());
    EXPECT_EQ(proposed, "Pad_1");

    // A factory preset's name, in any bank.
    bool isError = false;
    std::string errorText;
    // Bass is in the factory bank Core while the save goes to Drums, so the refusal depends on the
    // name alone. The second queued answer is for the error that follows.
    m_runner.AnswerDialog(typeName("Bass"));
    m_runner.AnswerDialog([&](MorvaneDialog& dialog) {
        // The error has to be the toolbar's own kind of dialog, not a plain one with the same
        // text.
        isError = dynamic_cast<ErrorMessageDialog*>(&dialog) != nullptr;
        errorText = dialog.GetMessageLabel().getText().toStdString();
        EXPECT_EQ(dialog.getWidth(), 400);
        EXPECT_EQ(dialog.getHeight(), 90);
        ScriptedModalRunner::ClickButton(dialog, "Ok");
    });
    Click(m_toolbar->GetSaveAsButton());
    EXPECT_TRUE(isError);
    EXPECT_EQ(errorText, "The preset you chose is already a factory preset.\nYou cannot use this bank/name.");
    EXPECT_FALSE(fs::exists(m_folder.Path() / "User" / "Drums" / "Bass"));

    // An existing user name: Cancel keeps the file as it was.
    const std::string before = ReadWhole(m_folder.Path() / "User" / "Drums" / "Kick");
    // Without a changed value an unwanted overwrite would leave the same content, and the
    // comparison below could not notice it.
    m_wrapper->mParameters[0].value = 0.9f;
    // A name in use brings a second dialog, so each attempt queues the typed name and then the
    // reply to the question.
    m_runner.AnswerDialog(typeName("Kick"));
    m_runner.AnswerDialog([](MorvaneDialog& dialog) { ScriptedModalRunner::ClickButton(dialog, "Cancel"); });
    Click(m_toolbar->GetSaveAsButton());
    EXPECT_EQ(m_runner.Dialogs().back(), "Overwrite existing file ?");
    EXPECT_EQ(ReadWhole(m_folder.Path() / "User" / "Drums" / "Kick"), before);
    // ... and OK overwrites it.
    m_runner.AnswerDialog(typeName("Kick"));
    m_runner.AnswerDialog([](MorvaneDialog& dialog) { ScriptedModalRunner::ClickButton(dialog, "Ok"); });
    Click(m_toolbar->GetSaveAsButton());
    EXPECT_FLOAT_EQ(ReadPresetFile(m_folder.Path() / "User" / "Drums" / "Kick").VstValues.at("common"), 0.9f);

    // Names that would leave the bank folder are refused by the dialog's check.
    for (const char* bad : { "a/b", ".." })
    {
        const std::size_t files = m_manager.mPresetCache.size();
        std::string message;
        m_runner.AnswerDialog([&](MorvaneDialog& dialog) {
            // Types the name and presses Ok at once, so the message is read after the dialog has
            // checked the name.
            typeName(bad)(dialog);
            message = dialog.GetMessageLabel().getText().toStdString();
        });
        Click(m_toolbar->GetSaveAsButton());
        EXPECT_FALSE(message.empty()) << bad;
        EXPECT_EQ(m_manager.mPresetCache.size(), files) << bad;
    }
    // A slash taken literally would have made "a" a folder inside the bank.
    EXPECT_FALSE(fs::exists(m_folder.Path() / "User" / "Drums" / "a"));
    EXPECT_TRUE(m_runner.Unanswered().empty());
}

TEST_F(ToolbarTest, SaveDialogTakesTheTemplatesLayout)
{
    SetUpLibrary();
    BuildToolbar({}, {}, {},
                 R"(<dialog title="Toolbar_Save_Dialog" x="0" y="30" w="280" h="60" window-title="Save" padding-w="90" comp-h="24.7" edit-length="20"/>)");
    // Asserted first, since without the template the dialog falls back to its own layout and the
    // checks below would fail for another reason.
    ASSERT_NE(m_toolbar->GetSaveDialogTemplate(), nullptr);
    m_runner.AnswerDialog([](MorvaneDialog& dialog) {
        // Without a template the message is empty, as the factory save shows, so this text tells
        // that the template is in use.
        EXPECT_EQ(dialog.GetMessageLabel().getText(), "Please choose a bank, a type and a name for the preset");
        EXPECT_EQ(dialog.GetEditorInset(), 90);
        EXPECT_EQ(dialog.GetEditLength(), 20);
        // The 24.7 of comp-h is cut to whole pixels and not rounded up to 25.
        EXPECT_EQ(dialog.GetEditors().at(0).editor->getHeight(), 24);
        ScriptedModalRunner::ClickButton(dialog, "Cancel");
    });
    Click(m_toolbar->GetSaveAsButton());
    EXPECT_EQ(m_runner.Dialogs().size(), 1u);
}

TEST_F(ToolbarTest, NewHandsTheConfirmedPresetToTheManager)
{
    SetUpLibrary();
    BuildToolbar();
    m_runner.AnswerDialog([](MorvaneDialog& dialog) {
        ScriptedModalRunner::TypeText(dialog, "preset", "Fresh");
        ScriptedModalRunner::ClickButton(dialog, "Ok");
    });
    Click(m_toolbar->GetNewButton());
    EXPECT_EQ(m_runner.Dialogs(), (Strings { "New Preset..." }));
    ASSERT_EQ(m_manager.mNewPresets.size(), 1u);
    // Only the name was typed. The bank and the type come from the current preset Kick, which the
    // dialog offers at the start.
    EXPECT_EQ(m_manager.mNewPresets[0].mId, PresetDataId("Drums", "Fresh", "Perc"));

    m_runner.AnswerDialog([](MorvaneDialog& dialog) { ScriptedModalRunner::ClickButton(dialog, "Cancel"); });
    Click(m_toolbar->GetNewButton());
    EXPECT_EQ(m_manager.mNewPresets.size(), 1u) << "cancelled";
}

// A save panel standing in for the multi loader's: its answer and what it was given.
class FakeSavePanel : public ISaveCustomComponent
{
public:
    // Given a size here, so that the dialog has something to lay out.
    FakeSavePanel() : ISaveCustomComponent("Panel") { setSize(200, 40); }
    // Records whether the dialog was already set when this was called, so mPrepared also proves
    // the order: first the dialog, then Prepare.
    void Prepare() override { mPrepared = mDialog != nullptr; }
    // The name is noted before the answer is given, so a refused save is recorded as well.
    bool Save(PresetData& multi) override
    {
        mSaved.push_back(multi.mId.mName);
        return mAnswer;
    }
    bool mPrepared = false;
    bool mAnswer = true;
    Strings mSaved;
};

TEST_F(ToolbarTest, AMultiWithAModifiedGroupGoesThroughTheDialogAndItsPanel)
{
    SetUpLibrary("Kits", "Kit1");
    BuildToolbar();
    auto panel = std::make_unique<FakeSavePanel>();
    // The toolbar does not own the panel; the test keeps it and can destroy it while the toolbar
    // lives.
    m_toolbar->mSaveCustomComponent = panel.get();
    // A single modified group is enough to send a plain Save through the dialog. The second part
    // of the test marks the other group.
    m_manager.mGroupStates[1].mModified = true;
    bool shown = false;
    m_runner.AnswerDialog([&](MorvaneDialog& dialog) {
        // Checks that the very panel of the toolbar is shown in the dialog. It is noted here
        // because the content can be looked at only while the dialog is open.
        shown = dialog.GetContent() == panel.get();
        ScriptedModalRunner::TypeText(dialog, "preset", "Kit2");
        ScriptedModalRunner::ClickButton(dialog, "Ok");
    });
    Click(m_toolbar->GetSaveButton());
    EXPECT_EQ(m_runner.Dialogs(), (Strings { "Save Preset As..." })) << "not asked for, yet shown";
    EXPECT_TRUE(shown);
    EXPECT_TRUE(panel->mPrepared);
    // The link back to the dialog is cleared when that closes, so the panel holds no pointer to a
    // dialog that has gone.
    EXPECT_EQ(panel->mDialog, nullptr) << "the dialog is gone";
    EXPECT_EQ(panel->mSaved, (Strings { "Kit2" }));
    EXPECT_TRUE(Cached("Kits", "Kit2"));

    // A panel that refuses: the multi is not stored.
    panel->mAnswer = false;
    // Loads Kit1 again so that the second save starts from it and not from the Kit2 just stored.
    LoadCurrent("Kits", "Kit1");
    m_manager.mGroupStates[0].mModified = true;
    m_runner.AnswerDialog([](MorvaneDialog& dialog) {
        ScriptedModalRunner::TypeText(dialog, "preset", "Kit3");
        ScriptedModalRunner::ClickButton(dialog, "Ok");
    });
    Click(m_toolbar->GetSaveButton());
    // The panel's false stops the save before anything is written, so neither the cache nor the
    // folder may hold Kit3.
    EXPECT_FALSE(Cached("Kits", "Kit3"));
    EXPECT_FALSE(fs::exists(m_folder.Path() / "User" / "Kits" / "Kit3"));

    // A destroyed panel reads as none.
    panel.reset();
    EXPECT_EQ(m_toolbar->mSaveCustomComponent.getComponent(), nullptr);
    LoadCurrent("Kits", "Kit1");
    // No dialog answer is queued for this click: with Kit1 freshly loaded and no panel, the save
    // is expected to ask nothing.
    Click(m_toolbar->GetSaveButton());
    EXPECT_TRUE(m_runner.Unanswered().empty());
    EXPECT_TRUE(Cached("Kits", "Kit1"));
}

// --- Failures ---

TEST_F(ToolbarTest, AMissingRequiredButtonLeavesTheToolbarDeaf)
{
    SetUpLibrary();
    // Started before the build, as the error is logged while the toolbar checks its children.
    LogCapture log({ "internal" }, kLogError);
    BuildToolbar({}, { MorvaneToolbarPreset::kSaveAsChild });
    EXPECT_FALSE(m_toolbar->IsMandatoryButtonsDefined());
    ASSERT_FALSE(log.Lines().empty());
    // The text stops after the colon, so the line number in the message may change without
    // breaking the test.
    EXPECT_NE(log.Lines().at(0).find("null ptr error MorvaneToolbarPreset.cpp:"), std::string::npos) << log.Lines().at(0);
    EXPECT_NE(log.Lines().at(0).find(
                  " [ Morvane::JuceMorvaneLib::MorvaneToolbarPreset::IsMandatoryButtonsDefined ] "),
              std::string::npos);
    EXPECT_EQ(Text(MorvaneToolbarPreset::kPresetChild), "Kick") << "the texts are still written";
    // The missing Save As also costs the other buttons their listener, so the whole toolbar stops
    // reacting and not just the absent button.
    EXPECT_FALSE(m_toolbar->GetNextButton()->HasListener(m_toolbar));
    Click(m_toolbar->GetNextButton());
    EXPECT_FALSE(m_toolbar->isTimerRunning()) << "the Next click does not reach it";

    // New is the counterpart: without it the remaining buttons are still connected.
    BuildToolbar({}, { MorvaneToolbarPreset::kNewChild });
    EXPECT_TRUE(m_toolbar->IsMandatoryButtonsDefined());
    Click(m_toolbar->GetNextButton());
    EXPECT_TRUE(m_toolbar->isTimerRunning()) << "New is optional";
}

TEST_F(ToolbarTest, ManagerFailuresAreLoggedAndTheToolbarGoesOn)
{
    SetUpLibrary();
    BuildToolbar();
    // The library's own manager has no wrapper: loading and saving throw.
    m_manager.mPresetParamWrapper.reset();
    LogCapture log({ "preset" }, kLogError);
    Click(m_toolbar->GetNextButton());
    Ticks();
    // The exception is caught in the timer callback and ends as a log line. The timer has to be
    // stopped too, or the failing load would be tried again.
    EXPECT_NE(log.LineWith("MorvaneToolbarPreset load failed"), "");
    EXPECT_FALSE(m_toolbar->isTimerRunning());
    EXPECT_TRUE(m_toolbar->GetNextButton()->isEnabled());
    Click(m_toolbar->GetSaveButton());
    // Clicks have a handler of their own with another message, so the log tells a failed load from
    // a failed save.
    EXPECT_NE(log.LineWith("MorvaneToolbarPreset click failed"), "");
    Click(m_toolbar->GetNextButton());
    EXPECT_TRUE(m_toolbar->isTimerRunning()) << "still usable";
}

TEST_F(ToolbarTest, AFailedSaveIsLoggedAndThePresetsAreRefreshed)
{
    SetUpLibrary();
    BuildToolbar();
    // The bank folder is a file: nothing can be written below it.
    fs::remove_all(m_folder.Path() / "User" / "Drums");
    // The temporary stream writes and closes within this statement, so the file is complete before
    // the save runs into it.
    std::ofstream(m_folder.Path() / "User" / "Drums") << "x";
    LogCapture log({ "preset" }, kLogError);
    Click(m_toolbar->GetSaveButton());
    EXPECT_NE(log.LineWith("could not save preset ... p : Kick b : Drums"), "");
    // Pad was cached before its folder was removed. It disappears only if the failed save is
    // followed by a new reading of the files.
    EXPECT_FALSE(Cached("Drums", "Pad")) << "refreshed from the files";
}

} // namespace
} // namespace Morvane::JuceMorvaneLib
