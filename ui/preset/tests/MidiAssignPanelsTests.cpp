// The MIDI assignment dialog and the MIDI configuration toolbar over the kit's manager, with
// menus, dialogs and choosers answered by a script; and a view that holds them end to end.

#include "ui/preset/MorvaneToolbarMidiConfig.h"
#include "ui/preset/ParamMidiAssignDialog.h"
#include "ui/skin/OkCancelDialog.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/testing/ScriptedModalRunner.h"
#include "ui/widgets/ATopLevelComponent.h"
#include "ui/widgets/ErrorMessageManager.h"

#include "ActionsFixture.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using namespace Morvane::JuceMorvaneLib;
using Morvane::Testing::ScriptedModalRunner;

constexpr int kNotifier = 900;
// The same number is written out as param="901" in kToolbar, so the two change together.
constexpr int kLearnMode = 901;

// Common ground for the dialog and toolbar tests: it joins the manager to the two parameters, then
// lets each test build its view on first use. Tests that need other ids change them before that
// first build.
class MidiPanels : public Morvane::Testing::ActionsFixture
{
protected:
    MidiPanels()
    {
        m_midi.notifierParamId = kNotifier;
        m_midi.learnModeParamId = kLearnMode;
        m_parameters.Define(kLearnMode, "Learn", 1.0f);
        m_parameters.Define(kNotifier, "Notifier", 0.0f);
        Root().setSize(600, 400);
        for (const char* name : { "Pressed", "Hover", "Inactive" })
            m_resources.WritePng(std::string("bitmap/predefined/CrossBtn_") + name + ".png", 18, 18,
                                 juce::Colours::white);
    }

    // Builds the view on the first call and returns the same dialog afterwards. The knob's centre
    // is 400 + 20 / 2 by 300 + 20 / 2, so 410, 310, which the placement check below relies on.
    // EXPECT is used because ASSERT needs a void function.
    ParamMidiAssignDialog& Dialog()
    {
        if (GetMidiAssignDialog(Builder()) == nullptr)
        {
            EXPECT_TRUE(Build(R"(<sharedcomponents><dialog_midi_assign/></sharedcomponents>
                <components x="0" y="0" w="600" h="400"><button title="Knob" x="400" y="300" w="20" h="20" bg-color="FF00FF00"/></components>)"));
        }
        return *GetMidiAssignDialog(Builder());
    }

    // A configuration "Live", current, with parameter 412 on controller 7, channel 2.
    void MakeLive(int controller = 7, int channel = 2)
    {
        // The record is deleted right after SetConfig, so later use of "Live" counts on the
        // manager holding its own copy.
        MidiConfigRecord* record = new MidiConfigRecord();
        record->SetName("Live");
        m_midi.SetConfig("Live", *record);
        delete record;
        m_midi.SetCurrentConfig("Live");
        // The assignment goes into the current configuration, so it has to follow
        // SetCurrentConfig. A failed ASSERT here leaves MakeLive only; the test itself runs on.
        ASSERT_TRUE(m_midi.SetMIDICCAssigned(ParamId{412}, controller, channel));
    }

    // Looks the slot up in whichever configuration is current at the call, so switching
    // configurations changes what the same arguments refer to. Channels count from 0 here and from
    // 1 in the dialog's text.
    const MidiCCAssignment& Slot(int controller, int channel)
    {
        return m_midi.GetCurrentConfig().assignments[MidiConfigManager::GetControllerIndex(controller, channel)];
    }
};

TEST_F(MidiPanels, DialogShowsTheAssignment)
{
    ParamMidiAssignDialog& dialog = Dialog();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.getBounds().getWidth(), 310);
    EXPECT_EQ(dialog.getBounds().getHeight(), 120);
    EXPECT_EQ(dialog.GetQuitButton().getBounds(), juce::Rectangle<int>(279, 11, 18, 18));
    EXPECT_EQ(dialog.GetMinSlider().getBounds(), juce::Rectangle<int>(223, 58, 45, 50));
    EXPECT_EQ(dialog.GetRelativeToggle().getBounds(), juce::Rectangle<int>(12, 80, 100, 20));
    EXPECT_EQ(dialog.GetUnassignButton().getBounds(), juce::Rectangle<int>(110, 75, 80, 20));
    EXPECT_EQ(dialog.GetTitleLabel().getText(), "MIDI Control Setup");

    MakeLive();
    m_midi.names[412] = "Cutoff";
    // The dialog's bottom right corner is expected at the knob's centre: with its size of 310 by
    // 120, the top left falls at 100, 190.
    dialog.ShowForParameter(ParamId{412}, *Widget("Knob"));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.getBounds().getBottomRight(), juce::Point<int>(410, 310)) << "the pointer at the widget";
    EXPECT_EQ(dialog.GetParameterNameLabel().getText(), "Cutoff");
    EXPECT_EQ(dialog.GetStatusLabel().getText(), "ASSIGNED TO:");
    EXPECT_EQ(dialog.GetAssignmentLabel().getText(), "CC# 7, Ch 3");
    EXPECT_EQ(dialog.GetMinSlider().getValue(), 0.0);
    EXPECT_EQ(dialog.GetMaxSlider().getValue(), 1.0);
    EXPECT_TRUE(dialog.GetRelativeToggle().isEnabled());
    EXPECT_FALSE(dialog.GetRelativeToggle().getToggleState());
    EXPECT_NE(dialog.GetStatusLabel().findColour(juce::Label::textColourId), juce::Colour(0xFF808080u));

    // Aftertouch and pitch-bend as the manager answers.
    for (const auto& [controller, text] : { std::pair { 128, "Aftertouch" }, std::pair { 129, "Pitch-bend" } })
    {
        // A parameter can hold several assignments at once, so the old one is removed with -1, -1
        // first; otherwise it would remain beside the new controller.
        m_midi.SetMIDICCAssigned(ParamId{412}, -1, -1);
        m_midi.SetMIDICCAssigned(ParamId{412}, controller, 0);
        dialog.UpdateDialog();
        EXPECT_EQ(dialog.GetAssignmentLabel().getText(), text);
    }

    // Parameter 77 has no assignment, so the refresh is expected to grey the captions, disable the
    // controls and put them at fixed values: the toggle on and the maximum at 1.
    dialog.SetTarget(ParamId{77});
    dialog.UpdateDialog();
    EXPECT_EQ(dialog.GetStatusLabel().getText(), "UNASSIGNED");
    EXPECT_EQ(dialog.GetAssignmentLabel().getText(), "");
    for (juce::Label* caption : { &dialog.GetStatusLabel(), &dialog.GetMinCaption(), &dialog.GetMaxCaption() })
        EXPECT_EQ(caption->findColour(juce::Label::textColourId), juce::Colour(0xFF808080u));
    EXPECT_FALSE(dialog.GetUnassignButton().isEnabled());
    EXPECT_FALSE(dialog.GetMinSlider().isEnabled());
    EXPECT_FALSE(dialog.GetMaxSlider().isEnabled());
    EXPECT_FALSE(dialog.GetRelativeToggle().isEnabled());
    EXPECT_TRUE(dialog.GetRelativeToggle().getToggleState());
    EXPECT_EQ(dialog.GetMaxSlider().getValue(), 1.0);

    // An unassigned target's sliders write nothing.
    const std::vector<std::string> before = m_midi.GetConfigNames();
    // Being disabled does not stop setValue from code, and the synchronous notification runs the
    // slider's listeners before the checks that follow.
    dialog.GetMinSlider().setValue(0.7, juce::sendNotificationSync);
    EXPECT_EQ(m_midi.GetConfigNames(), before);
    EXPECT_FALSE(Slot(0, 0).assigned);
}

TEST_F(MidiPanels, DialogFollowsNotifierAndLearnMode)
{
    ParamMidiAssignDialog& dialog = Dialog();
    MakeLive();
    dialog.ShowForParameter(ParamId{412}, *Widget("Knob"));
    // The assignment is moved through the manager alone, so the label is out of date until the
    // dialog is told through the notifier.
    m_midi.SetMIDICCAssigned(ParamId{412}, -1, -1);
    m_midi.SetMIDICCAssigned(ParamId{412}, 9, 0);
    m_parameters.Write(kNotifier, 5.0f); // another parameter
    EXPECT_EQ(dialog.GetAssignmentLabel().getText(), "CC# 7, Ch 3");
    m_parameters.Write(kNotifier, -1.0f);
    EXPECT_EQ(dialog.GetAssignmentLabel().getText(), "CC# 9, Ch 1");

    // At 0.5 the dialog stays open and at 0 it closes, though nothing here calls the dialog
    // itself: it reacts to the parameter.
    m_parameters.Write(kLearnMode, 0.5f);
    EXPECT_TRUE(dialog.isVisible());
    m_parameters.Write(kLearnMode, 0.0f);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(MidiPanels, DialogEditsTheSlot)
{
    ParamMidiAssignDialog& dialog = Dialog();
    MakeLive(7, 2);
    // A second assignment on a lower controller but a higher channel. The label still shows
    // controller 7, which tells channel order from controller order.
    ASSERT_TRUE(m_midi.SetMIDICCAssigned(ParamId{412}, 3, 5));
    dialog.ShowForParameter(ParamId{412}, *Widget("Knob"));
    ASSERT_EQ(dialog.GetAssignmentLabel().getText(), "CC# 7, Ch 3");

    // The slider's 0 to 1 maps to 0 to 127: 0.5 * 127 = 63.5, stored as 64. The untouched maximum
    // stays at 127.
    dialog.GetMinSlider().setValue(0.5, juce::sendNotificationSync);
    EXPECT_EQ(dialog.GetBubbleText(), "0.50");
    EXPECT_EQ(Slot(7, 2).min, 64);
    EXPECT_EQ(Slot(7, 2).max, 127);
    // triggerClick only posts the click, so the message loop has to run for a moment before the
    // slot can be checked.
    dialog.GetRelativeToggle().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_EQ(Slot(7, 2).isRelative, 1);

    // UNASSIGN removes the first in channel order, announces the target, then shows the other.
    m_parameters.ClearCalls();
    dialog.GetUnassignButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_FALSE(Slot(7, 2).assigned);
    EXPECT_TRUE(Slot(3, 5).assigned);
    // Unlike the toolbar's menu actions, which write -1, this writes the parameter concerned.
    EXPECT_EQ(m_parameters.Value(kNotifier), 412.0f);
    EXPECT_EQ(dialog.GetAssignmentLabel().getText(), "CC# 3, Ch 6");

    // The quit button closes it.
    Morvane::Testing::MouseDriver mouse(Root());
    // The driver works in Root's coordinates, so the centre of the 18 by 18 button is converted
    // from the button's own.
    const juce::Point<int> quit = Root().getLocalPoint(&dialog.GetQuitButton(), juce::Point<int>(9, 9));
    mouse.Click(quit);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(MidiPanels, DialogWithoutNotifierOrLearnModeParameters)
{
    // Set before Dialog() builds the view: the dialog is then expected to have registered no
    // parameters, which GetParameterCount checks.
    m_midi.notifierParamId = -1;
    m_midi.learnModeParamId = -1;
    ParamMidiAssignDialog& dialog = Dialog();
    EXPECT_EQ(dialog.GetParameterCount(), 0u);
    MakeLive();
    dialog.ShowForParameter(ParamId{412}, *Widget("Knob"));
    // Drops the calls made so far, so that the list checked below holds only those made from the
    // unassign click on. The dialog must then refresh without help from a notifier.
    m_parameters.ClearCalls();
    dialog.GetUnassignButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_FALSE(Slot(7, 2).assigned);
    EXPECT_TRUE(m_parameters.Calls().empty());
    EXPECT_EQ(dialog.GetStatusLabel().getText(), "UNASSIGNED");
}

// A manager whose extra controllers are told by the test.
class ClassifyingManager : public Morvane::Testing::StubMidiAssignmentManager
{
public:
    bool IsAftertouch(int controller) override { return controller == aftertouch; }
    bool IsPitchBend(int controller) override { return controller == pitchBend; }

    // -1 matches none of the controllers used here, so by default the manager recognises neither
    // kind.
    int aftertouch = -1;
    int pitchBend = -1;
};

TEST_F(MidiPanels, ExtraControllersAsTheManagerAnswersAndNoExceptionLeavesARefresh)
{
    ClassifyingManager manager;
    manager.notifierParamId = kNotifier;
    // Constructed directly rather than from a view, with the second id left at its default. The
    // manager is declared first, so it outlives the dialog that was given its address.
    ParamMidiAssignDialog dialog(&manager, &m_parameters, { ParamId{kNotifier}, ParamId() });
    ASSERT_TRUE(manager.SetMIDICCAssigned(ParamId{412}, 128, 0));
    dialog.SetTarget(ParamId{412});
    manager.pitchBend = 128;
    dialog.UpdateDialog();
    EXPECT_EQ(dialog.GetAssignmentLabel().getText(), "Pitch-bend");
    // Controller 128 now answers to both questions, and aftertouch is expected to win over
    // pitch-bend.
    manager.aftertouch = 128;
    dialog.UpdateDialog();
    EXPECT_EQ(dialog.GetAssignmentLabel().getText(), "Aftertouch");

    // Neither: the assertion is reported, throwing where "gui" is logged at the exception
    // level; a refresh from the notifier stops there and the label keeps its text.
    manager.aftertouch = manager.pitchBend = -1;
    Morvane::Testing::LogCapture log({ "gui" }, Morvane::kLogExcept);
    EXPECT_ANY_THROW(dialog.UpdateDialog());
    EXPECT_NO_THROW(m_parameters.Write(kNotifier, -1.0f));
    EXPECT_EQ(dialog.GetAssignmentLabel().getText(), "Aftertouch");
}

TEST_F(MidiPanels, DialogBackgroundMatchesTheReference)
{
    ParamMidiAssignDialog& dialog = Dialog();
    // Child components are hidden so that only the dialog's own painting reaches the image; the
    // dialog itself starts hidden and has to be shown.
    for (int i = 0; i < dialog.getNumChildComponents(); ++i)
        dialog.getChildComponent(i)->setVisible(false);
    dialog.setVisible(true);
    const juce::Image image = Morvane::Testing::PaintComponent(dialog);
    EXPECT_TRUE(Morvane::Testing::IsNear(image.getPixelAt(150, 20),
                                         juce::Colour(0xE8323232u).interpolatedWith(juce::Colour(0xE8252525u), 0.1f)
                                             .overlaidWith(juce::Colour(0xE82A2F39u)),
                                         3))
        << "header " << image.getPixelAt(150, 20).toString();
    EXPECT_TRUE(image.getPixelAt(305, 5).isTransparent()) << "no pointer at the top right";
    EXPECT_FALSE(image.getPixelAt(305, 114).isTransparent()) << "the pointer at the bottom right";
    EXPECT_TRUE(image.getPixelAt(5, 114).isTransparent());
    const auto reference = std::filesystem::path(KELTO_SOURCE_DIR) / "ui/preset/tests/reference/midi-assign-dialog.png";
    EXPECT_LE(Morvane::Testing::CountPixelsUnlikeReference(image, reference, 4), 20);
}

// --- Toolbar ---

constexpr const char* kToolbar = R"(<toolbar_midiconfig title="MidiBar" x="0" y="0" w="100" h="20" extension="xml">
    <buttoncontrolled title="Toolbar_MidiConfig_AssignOn" x="0" y="0" w="20" h="20" bg-color="FF00FF00" param="901"/>
    <button title="Toolbar_MidiConfig_MidiMenu" x="30" y="0" w="20" h="20" bg-color="FF00FF00" monostable="1"/>
    </toolbar_midiconfig>)";

// Adds the toolbar view and the modal script to the panels' fixture. Menus, dialogs and choosers
// are answered during the click that opens them, so a test queues its answers first and clicks
// afterwards.
class MidiToolbar : public MidiPanels
{
protected:
    // The node matters only on the first call in a test; once the widget exists, later calls
    // return it and ignore the argument.
    MorvaneToolbarMidiConfig& Toolbar(const std::string& node = kToolbar)
    {
        if (Widget<MorvaneToolbarMidiConfig>("MidiBar") == nullptr)
            EXPECT_TRUE(Build(R"(<components x="0" y="0" w="600" h="400">)" + node + "</components>"));
        return *Widget<MorvaneToolbarMidiConfig>("MidiBar");
    }

    std::vector<ScriptedModalRunner::ShownMenu::Item> OpenMenu(int answer)
    {
        // Queued before the click, since the menu is answered while the click is handled. The
        // point 40, 10 is the centre of the menu button, 30 + 20 / 2 by 20 / 2. An answer of 0
        // chooses nothing and serves to list the items.
        m_runner.AnswerMenu(answer);
        Morvane::Testing::MouseDriver mouse(Root());
        mouse.Click({ 40, 10 });
        std::vector<ScriptedModalRunner::ShownMenu::Item> items;
        // back() needs at least one menu, so when none was shown the result is empty and a
        // caller's size check reports it.
        if (!m_runner.Menus().empty())
            for (const auto& item : m_runner.Menus().back().items)
                if (item.id != 0) // the section header
                    items.push_back(item);
        return items;
    }

    void CopyAs(const std::string& name, bool overwrite = false)
    {
        // The dialog's script must be in place before the menu answer opens the dialog. With
        // overwrite, the Ok click first raises the name clash, and the extra button then settles
        // it.
        m_runner.AnswerDialog([name, overwrite](MorvaneDialog& dialog) {
            ScriptedModalRunner::TypeText(dialog, "midiconfig", name);
            ScriptedModalRunner::ClickButton(dialog, "Ok");
            if (overwrite)
                ScriptedModalRunner::ClickButton(dialog, "Overwrite");
        });
        OpenMenu(MorvaneToolbarMidiConfig::kCopy);
    }

    ScriptedModalRunner m_runner;
    Morvane::Testing::ScopedTempFolder m_files { "kelto-midi-toolbar" };
};

TEST_F(MidiToolbar, MenuItemsAndCopy)
{
    MorvaneToolbarMidiConfig& toolbar = Toolbar();
    EXPECT_NE(toolbar.GetAssignOnButton(), nullptr);
    const auto empty = OpenMenu(0);
    ASSERT_EQ(empty.size(), 4u);
    EXPECT_EQ(empty[0].text, "Copy Current Config... ");
    EXPECT_TRUE(empty[0].enabled);
    EXPECT_FALSE(empty[1].enabled) << empty[1].text;
    EXPECT_TRUE(empty[2].enabled && empty[2].id == 3);
    EXPECT_FALSE(empty[3].enabled) << empty[3].text;

    m_parameters.ClearCalls();
    CopyAs("Live");
    EXPECT_EQ(m_runner.Dialogs(), std::vector<std::string>({ "Copy Current Config... " }));
    EXPECT_EQ(m_midi.GetConfigNames(), std::vector<std::string>({ "Live" }));
    EXPECT_EQ(m_midi.GetCurrentConfigName(), "Live");
    EXPECT_EQ(m_parameters.Value(kNotifier), -1.0f) << "announced";
    // Gives "Live" something to carry, so that the check on "Studio" below shows the content was
    // copied and not the name alone.
    ASSERT_TRUE(m_midi.SetMIDICCAssigned(ParamId{412}, 7, 2));

    CopyAs("Studio");
    const auto items = OpenMenu(0);
    // Four fixed items and two configurations. Configuration ids follow the fixed ones from 5 on,
    // so 5 is "Live" here, the id chosen later through OpenMenu(5).
    ASSERT_EQ(items.size(), 6u);
    EXPECT_TRUE(items[1].enabled && items[3].enabled);
    EXPECT_EQ(items[4].text, "Live");
    EXPECT_EQ(items[4].id, 5);
    EXPECT_FALSE(items[4].ticked);
    EXPECT_TRUE(items[5].ticked) << "the copy is current";
    EXPECT_TRUE(Slot(7, 2).assigned) << "the copy holds the assignments";

    // Copying onto an existing name asks first: OK disabled, a third button.
    bool okEnabled = true;
    // okEnabled starts true, so the later check also fails if the script never ran. Both variables
    // are filled in while the dialog exists, through references that outlive the OpenMenu call.
    juce::String error;
    m_runner.AnswerDialog([&](MorvaneDialog& dialog) {
        ScriptedModalRunner::TypeText(dialog, "midiconfig", "Live");
        ScriptedModalRunner::ClickButton(dialog, "Ok");
        okEnabled = static_cast<OkCancelDialog&>(dialog).GetOkButton().isEnabled();
        error = dialog.GetMessageLabel().getText();
    });
    OpenMenu(MorvaneToolbarMidiConfig::kCopy);
    EXPECT_FALSE(okEnabled);
    EXPECT_EQ(error, MorvaneToolbarMidiConfig::kNameExists);
    EXPECT_EQ(m_midi.GetCurrentConfigName(), "Studio") << "nothing stored yet";
    m_midi.SetCurrentConfig("Studio");
    // Marks "Studio" with an assignment "Live" lacks, so that finding it in "Live" proves the
    // overwrite.
    m_midi.SetMIDICCAssigned(ParamId{5}, 1, 1);
    CopyAs("Live", true);
    EXPECT_EQ(m_midi.GetConfigNames(), std::vector<std::string>({ "Live", "Studio" }));
    EXPECT_TRUE(m_midi.GetConfig("Live").assignments[MidiConfigManager::GetControllerIndex(1, 1)].assigned)
        << "overwritten with the current one";

    // A cancelled dialog changes nothing.
    m_runner.AnswerDialog([](MorvaneDialog& dialog) {
        ScriptedModalRunner::TypeText(dialog, "midiconfig", "Other");
        ScriptedModalRunner::ClickButton(dialog, "Cancel");
    });
    OpenMenu(MorvaneToolbarMidiConfig::kCopy);
    EXPECT_EQ(m_midi.GetMidiConfigNb(), 2u);

    // A configuration item makes it current and announces.
    m_parameters.Write(kNotifier, 0.0f);
    // The notifier was set to 0 above, so the -1 checked next has to come from this choice.
    OpenMenu(5);
    EXPECT_EQ(m_midi.GetCurrentConfigName(), "Live");
    EXPECT_EQ(m_parameters.Value(kNotifier), -1.0f);

    // Delete makes the next one current.
    m_runner.AnswerDialog([](MorvaneDialog& dialog) { ScriptedModalRunner::ClickButton(dialog, "Ok"); });
    OpenMenu(MorvaneToolbarMidiConfig::kDelete);
    EXPECT_EQ(m_midi.GetConfigNames(), std::vector<std::string>({ "Studio" }));
    EXPECT_EQ(m_midi.GetCurrentConfigName(), "Studio");
    EXPECT_TRUE(m_runner.Unanswered().empty());
}

TEST_F(MidiToolbar, ImportAndExport)
{
    Toolbar();
    CopyAs("Live");
    ASSERT_TRUE(m_midi.SetMIDICCAssigned(ParamId{412}, 74, 0));
    CopyAs("Studio");
    // Copying made "Studio" current; export writes the current configuration, so "Live" is
    // selected again.
    m_midi.SetCurrentConfig("Live");

    const juce::File exported(juce::String((m_files.Path() / "live.xml").string()));
    exported.replaceWithText("old");
    m_runner.AnswerFile(exported);
    OpenMenu(MorvaneToolbarMidiConfig::kExport);
    ASSERT_EQ(m_runner.FileChoices().size(), 1u);
    EXPECT_EQ(m_runner.FileChoices()[0].patterns, "*.xml");
    EXPECT_EQ(m_runner.FileChoices()[0].kind, FileChoice::Kind::kSaveFile);
    const std::string text = exported.loadFileAsString().toStdString();
    EXPECT_NE(text.find("<midiconfig name=\"Live\">"), std::string::npos) << text;
    EXPECT_EQ(text.find("Studio"), std::string::npos) << "the current configuration only";

    // A cancelled chooser changes nothing.
    m_runner.AnswerFile(juce::File());
    OpenMenu(MorvaneToolbarMidiConfig::kImport);
    EXPECT_EQ(m_midi.GetMidiConfigNb(), 2u);

    // Removed so that the import has to bring it back from the file. The notifier is reset for a
    // like reason, to make the announcement visible.
    m_midi.DeleteConfig("Live");
    m_parameters.Write(kNotifier, 0.0f);
    m_runner.AnswerFile(exported);
    OpenMenu(MorvaneToolbarMidiConfig::kImport);
    EXPECT_EQ(m_runner.FileChoices().back().title, "Import MIDI Configuration File ");
    EXPECT_EQ(m_midi.GetCurrentConfigName(), "Live");
    EXPECT_TRUE(Slot(74, 0).assigned);
    EXPECT_EQ(m_parameters.Value(kNotifier), -1.0f) << "the imported configuration is current: announced";
    EXPECT_TRUE(m_runner.Alerts().empty());

    // A file refused (here the one of 10,000 configurations) changes nothing, promptly, and
    // the user is told.
    m_parameters.Write(kNotifier, 0.0f);
    m_runner.AnswerFile(juce::File(KELTO_SOURCE_DIR "/fuzz/midi_config_file/corpus/midi-configs-10000-quadratic-load.xml"));
    m_runner.AnswerAlert("OK");
    // The time covers the click, the menu, the chooser and the refused load, all of which finish
    // before OpenMenu returns.
    const auto start = std::chrono::steady_clock::now();
    OpenMenu(MorvaneToolbarMidiConfig::kImport);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    // "Live" now comes last because the import added the deleted name again.
    EXPECT_EQ(m_midi.GetConfigNames(), std::vector<std::string>({ "Studio", "Live" }));
    EXPECT_EQ(m_midi.GetCurrentConfigName(), "Live");
    EXPECT_EQ(m_parameters.Value(kNotifier), 0.0f);
    ASSERT_EQ(m_runner.Alerts().size(), 1u);
    EXPECT_EQ(m_runner.Alerts()[0].message, MorvaneToolbarMidiConfig::kImportRefused);
    EXPECT_TRUE(m_runner.Unanswered().empty());
}

TEST_F(MidiToolbar, AnyFileWithoutExtensionAndNoAnnouncementWithoutNotifier)
{
    m_midi.notifierParamId = -1;
    std::string node = kToolbar;
    // The attribute must match kToolbar's text exactly; if it were not found, replace would throw
    // std::out_of_range.
    node.replace(node.find(R"( extension="xml")"), std::strlen(R"( extension="xml")"), "");
    MorvaneToolbarMidiConfig& toolbar = Toolbar(node);
    EXPECT_EQ(toolbar.GetFilePattern(), "*");
    m_parameters.ClearCalls();
    CopyAs("Live");
    EXPECT_EQ(m_midi.GetCurrentConfigName(), "Live");
    for (const std::string& call : m_parameters.Calls())
        EXPECT_EQ(call.find("SetValue"), std::string::npos) << call;
}

// --- End to end ---

TEST_F(MidiToolbar, AViewWithAWindowToolbarAndSharedPanels)
{
    // One button drives two connections: it opens the window and raises a notification. The
    // toolbar sits two levels down, in a component inside the window, and the MIDI dialog is a
    // shared component of the view.
    ASSERT_TRUE(Build(std::string(R"(<sharedcomponents><errormanager/><dialog_midi_assign/></sharedcomponents>
        <components x="0" y="0" w="600" h="400">
          <button title="Open" x="560" y="0" w="20" h="20" bg-color="FF00FF00" monostable="1"/>
          <window title="MidiWindow" window-title="MIDI" x="0" y="0" w="200" h="100">
            <smartcomponent title="Holder" x="0" y="40" w="200" h="40">)") +
                      kToolbar + R"(</smartcomponent>
          </window>
        </components>
        <actions>
          <connect title="c1" src="Open" dest="MidiWindow" signal="MouseDownVoid" slot="OpenComponentVoid"/>
          <connect title="c2" src="Open" dest="Error Message Manager" signal="MouseDown" slot="show-error-notif"/>
        </actions>)"));
    auto* window = Widget<AWindow>("MidiWindow");
    ASSERT_NE(window, nullptr);
    ASSERT_NE(GetMidiAssignDialog(Builder()), nullptr);
    EXPECT_FALSE(GetMidiAssignDialog(Builder())->isVisible());
    Morvane::Testing::MouseDriver mouse(Root());
    mouse.Click({ 570, 10 });
    EXPECT_TRUE(window->isVisible());
    // The window opens centred in the 600 by 400 root, not at its x and y of 0: (600 - 200) / 2 =
    // 200 and (400 - 100) / 2 = 150.
    EXPECT_EQ(window->getBounds(), juce::Rectangle<int>(200, 150, 200, 100));
    ErrorMessageManager& errors = *GetErrorMessageManager(Builder());
    EXPECT_TRUE(errors.GetNotification().isVisible());
    EXPECT_EQ(errors.GetNotification().GetText(), "Open");

    // The menu button inside the window.
    const auto menuCentre = Root().getLocalPoint(Widget("Toolbar_MidiConfig_MidiMenu"), juce::Point<int>(10, 10));
    // menuCentre was taken after the window opened, since the window's position decides where the
    // button lies in Root. The menu's answer and the dialog's script are both used up by the one
    // click below.
    m_runner.AnswerMenu(MorvaneToolbarMidiConfig::kCopy);
    m_runner.AnswerDialog([](MorvaneDialog& dialog) {
        ScriptedModalRunner::TypeText(dialog, "midiconfig", "Live");
        ScriptedModalRunner::ClickButton(dialog, "Ok");
    });
    mouse.Click(menuCentre);
    ASSERT_TRUE(m_midi.SetMIDICCAssigned(ParamId{412}, 74, 0));
    const juce::File exported(juce::String((m_files.Path() / "live.xml").string()));
    m_runner.AnswerMenu(MorvaneToolbarMidiConfig::kExport);
    m_runner.AnswerFile(exported);
    mouse.Click(menuCentre);
    EXPECT_TRUE(m_runner.Unanswered().empty());

    // A second manager loads the file, so the configuration, its assignment and its being current
    // have to come from the export and not from m_midi.
    Morvane::Testing::StubMidiAssignmentManager fresh;
    ASSERT_TRUE(fresh.LoadMIDIConfigs(exported.getFullPathName().toStdString()));
    EXPECT_EQ(fresh.GetCurrentConfigName(), "Live");
    EXPECT_TRUE(fresh.GetCurrentConfig().assignments[MidiConfigManager::GetControllerIndex(74, 0)].assigned);

    // The timer's tick is called directly, so the test needs no wait for the notification to
    // disappear.
    errors.TickNotificationTimer();
    EXPECT_FALSE(errors.GetNotification().isVisible());
}

} // namespace
