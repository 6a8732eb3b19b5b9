// The effect panel over a fake GUI interface: presets chosen, marked as modified, saved and
// deleted, the files it reads and writes, and what it shows for the empty slot.

#include "editor/views/effects/ZRKFxPanel.h"

#include "editor/views/effects/ZRKFxEditPanel.h"

#include "EffectsTestSupport.h"
#include "LogCapture.h"

#include "editor/testing/SkinText.h"

#include "interface/ParameterIds.h"
#include "ui/testing/MouseDriver.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/Slider.h"

#include <gtest/gtest.h>

namespace Morvane::Kelto {
namespace {

// Drives real effect panels and checks where their results land: the writes recorded by the fake
// GUI, the project's attributes, the preset files read back from disk and the child components. A
// test puts preset files, surfaces and stored values in place before it calls Make, because a
// panel takes its list and first state from them. It then acts through the combo box, mouse clicks
// or parameter changes. The fake GUI and the project belong to the fixture, so two panels of one
// test share them. For track 0, slot 0, a preset's parameter id n is GUI parameter 335 + n.
constexpr int kChorus = 24;
// One value for each of the seven main parameters, ids 0 to 6, with no two alike, so a value that
// lands on the wrong parameter shows up.
const char* const kWide = R"(<KeltoFxPresets><preset value="Wide" factory="1">)"
                          R"(<param value="0.5" kind="0" id="0"/><param value="0.25" kind="0" id="1"/>)"
                          R"(<param value="0.75" kind="0" id="2"/><param value="1" kind="0" id="3"/>)"
                          R"(<param value="0" kind="0" id="4"/><param value="0.125" kind="0" id="5"/>)"
                          R"(<param value="0.375" kind="0" id="6"/></preset></KeltoFxPresets>)";

class FxPanelTest : public Morvane::Testing::EffectsFixture
{
protected:
    // The surface has to exist before Make builds a panel, since Make names Chorus.xml by default.
    FxPanelTest() { WriteSurface("Chorus.xml"); }

    // Builds the panel, binds it to its track and slot, and only then shows it. Preset files and
    // stored values a test relies on must be written before this call.
    std::unique_ptr<ZRKFxPanel> Make(int kind, int track = 0, int slot = 0, const std::string& file = "Chorus.xml")
    {
        auto panel = std::make_unique<ZRKFxPanel>(m_gui, &m_owner, kind, &m_generator, file);
        panel->SetTrack(track, slot, nullptr, &m_project);
        panel->setVisible(true);
        return panel;
    }
    // Picks an item by its exact text, so a name that carries the modified mark is a different
    // item text. The synchronous notification lets the panel finish its work before the next
    // check. FAIL returns from this helper only; the calling test goes on.
    static void Choose(ZRKFxPanel& panel, const juce::String& text)
    {
        auto& combo = panel.GetComboBox();
        for (int i = 0; i < combo.getNumItems(); ++i)
            if (combo.getItemText(i) == text)
            {
                combo.setSelectedItemIndex(i, juce::sendNotificationSync);
                return;
            }
        FAIL() << "no item " << text;
    }
    // getBounds is relative to the parent, so the point is right only for a direct child of the
    // panel.
    void Click(ZRKFxPanel& panel, juce::Component& button)
    {
        Morvane::Testing::MouseDriver mouse(panel);
        mouse.Click(button.getBounds().getCentre());
    }
    // The prefix is fixed, so this reads only what belongs to track 0, slot 0, the defaults of
    // Make.
    juce::String Attribute(const char* suffix) const { return m_project.GetAttribute(juce::String("Track_0_FX_0_") + suffix); }
};

TEST_F(FxPanelTest, ChoosingAFactoryPresetWritesItsValuesAtOnceAndMarksTheProject)
{
    WritePresets(kChorus, true, kWide);
    auto panel = Make(kChorus);
    // Drops whatever building the panel wrote, so that the list below holds the writes of the
    // choice alone.
    m_gui.ClearWrites();
    Choose(*panel, "Wide");

    std::vector<int> ids;
    for (const auto& write : m_gui.Writes())
    {
        ids.push_back(write.id);
        EXPECT_EQ(write.flags, 31);
    }
    // The order counts too: ids 0 to 6 must arrive as 335 to 341, one write each.
    EXPECT_EQ(ids, (std::vector<int> { 335, 336, 337, 338, 339, 340, 341 }));
    EXPECT_FLOAT_EQ(m_gui.GetParameterValue(ParamId{336}), 0.25f);
    // The number is one-based: the first preset of the list is stored as 1.
    EXPECT_EQ(Attribute("PresetNum"), "1");
    EXPECT_EQ(Attribute("PresetModified"), "False");
    EXPECT_FALSE(panel->GetDeleteButton().isEnabled());
    EXPECT_EQ(panel->GetComboBox().getText(), "Wide");
    EXPECT_FALSE(panel->IsModified());

    // A knob of the slot moved: one mark, however many moves follow.
    m_gui.SetParameterValue(ParamId{336}, 0.3f, TQGuiInterface::kControllerEdit);
    EXPECT_EQ(panel->GetComboBox().getText(), "Wide*");
    EXPECT_EQ(Attribute("PresetModified"), "True");
    // A marker value: if the panel wrote the attribute again on a later move, "seen" would be
    // replaced by "True" and the last check would fail.
    m_project.SetAttribute("Track_0_FX_0_PresetModified", "seen", false);
    m_gui.SetParameterValue(ParamId{336}, 0.4f, TQGuiInterface::kControllerEdit);
    m_gui.SetParameterValue(ParamId{337}, 0.4f, TQGuiInterface::kControllerEdit);
    EXPECT_EQ(panel->GetComboBox().getText(), "Wide*");
    EXPECT_EQ(Attribute("PresetModified"), "seen");
}

TEST_F(FxPanelTest, ListsFactoryThenUserAndShowsWhatMatches)
{
    WritePresets(kChorus, true, kWide);
    // The user file repeats the name Wide with another value. Only one Wide may remain, so the
    // three entries of both files make a list of two.
    WritePresets(kChorus, false,
                 R"(<KeltoFxPresets><preset value="Wide" factory="0"><param value="0.9" kind="0" id="0"/></preset>)"
                 R"(<preset value="Mine" factory="2"><param value="0.9" kind="0" id="0"/></preset></KeltoFxPresets>)");
    // Stored before the panel is built, since the panel compares the current values with its
    // presets then. 0.9 differs from Wide's 0.5 for id 0 and equals the only value of Mine.
    m_gui.SetStored(ParamId{335}, 0.9f);
    auto panel = Make(kChorus);
    ASSERT_EQ(panel->GetPresets().size(), 2u);
    EXPECT_TRUE(panel->GetPresets()[0].factory) << "the factory file's Wide";
    EXPECT_FLOAT_EQ(panel->GetPresets()[0].values[0].value, 0.5f);
    EXPECT_FALSE(panel->GetPresets()[1].factory) << "factory 2 is a user preset";
    auto& combo = panel->GetComboBox();
    // Two presets and the closing "New Preset" entry. Item ids are the index plus one, so index 1
    // has id 2.
    ASSERT_EQ(combo.getNumItems(), 3);
    EXPECT_EQ(combo.getItemText(2), "New Preset");
    EXPECT_EQ(combo.getItemId(1), 2);
    EXPECT_EQ(combo.getText(), "Mine") << "the first preset whose values all match";
    Choose(*panel, "Mine");
    EXPECT_TRUE(panel->GetDeleteButton().isEnabled());

    // 0.1 fits neither 0.5 nor 0.9, so a new panel shows the prompt, although Mine was just chosen
    // for the same slot.
    m_gui.SetStored(ParamId{335}, 0.1f);
    auto other = Make(kChorus);
    EXPECT_EQ(other->GetComboBox().getText(), "Select Preset");
}

TEST_F(FxPanelTest, ValuesOutsideTheKindOrTheRangeAreSkipped)
{
    // Chorus has 7 main parameters and no second block.
    WritePresets(kChorus, true,
                 R"(<KeltoFxPresets><preset value="Odd" factory="1"><param value="0.5" kind="0" id="7"/>)"
                 R"(<param value="0.5" kind="0" id="10"/><param value="-1" kind="0" id="-1"/>)"
                 R"(<param value="1.5" kind="0" id="1"/><param value="nan" kind="0" id="2"/>)"
                 R"(<param value="0.5" kind="0" id="3"/></preset></KeltoFxPresets>)");
    auto panel = Make(kChorus);
    m_gui.ClearWrites();
    Choose(*panel, "Odd");
    ASSERT_EQ(m_gui.Writes().size(), 1u);
    EXPECT_EQ(m_gui.Writes()[0].id, 338);
}

TEST_F(FxPanelTest, TheEmptySlotShowsOnlyThePowerButtonAndTheSurface)
{
    WriteSurface("Bypass.xml");
    // The preset holds an unknown element and no parameter, yet it still counts as one entry of
    // the list.
    WritePresets(22, true, R"(<KeltoFxPresets><preset value="None" factory="1"><x/></preset></KeltoFxPresets>)");
    auto panel = Make(22, 0, 0, "Bypass.xml");
    EXPECT_TRUE(panel->GetPowerButton().isVisible());
    EXPECT_FALSE(panel->GetFader().isVisible());
    EXPECT_FALSE(panel->GetSaveButton().isVisible());
    EXPECT_FALSE(panel->GetDeleteButton().isVisible());
    EXPECT_FALSE(panel->GetComboBox().isVisible());
    ASSERT_NE(panel->GetEditPanel(), nullptr);
    EXPECT_TRUE(panel->GetEditPanel()->isVisible());
    EXPECT_NE(panel->GetEditPanel()->GetSelectComponent(), nullptr);
    EXPECT_EQ(panel->GetPresets().size(), 1u) << "its files are still read";
}

TEST_F(FxPanelTest, SavingOverAFactoryNameAsksForANewOne)
{
    WritePresets(kChorus, true, kWide);
    auto panel = Make(kChorus);
    Choose(*panel, "Wide");
    // Saving a factory preset cannot replace it, so the click opens the name editor, filled with
    // the current name, instead of writing a file.
    Click(*panel, panel->GetSaveButton());
    auto& editor = panel->GetNameEditor();
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(editor.getText(), "Wide");
    // Calling the listener directly stands for the Return key. Wide is taken, so the editor stays
    // open and no user file appears.
    panel->textEditorReturnKeyPressed(editor);
    EXPECT_TRUE(editor.isVisible()) << "an existing name is refused";
    EXPECT_FALSE(GetFxPresetsFile(kChorus, false).exists());

    editor.setText("Mine", false);
    // The save must take the parameter's value at the time of Return: 0.75 goes into the file, not
    // the 0.5 that choosing Wide had set.
    m_gui.SetStored(ParamId{335}, 0.75f);
    panel->textEditorReturnKeyPressed(editor);
    EXPECT_FALSE(editor.isVisible());
    EXPECT_EQ(panel->GetComboBox().getText(), "Mine");

    const juce::String text = GetFxPresetsFile(kChorus, false).loadFileAsString();
    EXPECT_TRUE(text.startsWith(R"(<?xml version="1.0" encoding="UTF-8"?>)"));
    EXPECT_TRUE(text.contains(R"(<preset value="Wide" factory="1">)")) << "factory presets are written too";
    EXPECT_TRUE(text.contains(R"(<preset value="Mine" factory="0">)"));
    std::vector<FxPreset> back;
    LoadFxPresetsFile(GetFxPresetsFile(kChorus, false), back);
    // Wide comes first and Mine is added behind it, hence index 1 below.
    ASSERT_EQ(back.size(), 2u);
    ASSERT_EQ(back[1].values.size(), 7u) << "the kind's seven main parameters";
    EXPECT_FLOAT_EQ(back[1].values[0].value, 0.75f);
    EXPECT_EQ(back[1].values[6].id, 6);
}

TEST_F(FxPanelTest, SaveOverAUserPresetAndDeleteWithTheModifiedMark)
{
    WritePresets(kChorus, false,
                 R"(<KeltoFxPresets><preset value="Mine" factory="0"><param value="0.5" kind="0" id="0"/></preset></KeltoFxPresets>)");
    auto panel = Make(kChorus);
    Choose(*panel, "Mine");
    // A change after the choice sets the mark, and 0.25 is the value the save has to store over
    // 0.5.
    m_gui.SetParameterValue(ParamId{335}, 0.25f, TQGuiInterface::kControllerEdit);
    ASSERT_EQ(panel->GetComboBox().getText(), "Mine*");
    // For a user preset the save goes straight to the file under the same name: no name editor, no
    // second entry, and the mark is gone.
    Click(*panel, panel->GetSaveButton());
    EXPECT_FALSE(panel->GetNameEditor().isVisible());
    EXPECT_EQ(panel->GetComboBox().getText(), "Mine");
    std::vector<FxPreset> back;
    LoadFxPresetsFile(GetFxPresetsFile(kChorus, false), back);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_FLOAT_EQ(back[0].values[0].value, 0.25f);

    m_gui.SetParameterValue(ParamId{335}, 0.5f, TQGuiInterface::kControllerEdit);
    ASSERT_EQ(panel->GetComboBox().getText(), "Mine*");
    // The text is "Mine*" at this point, so the deletion must find the preset despite the mark.
    Click(*panel, panel->GetDeleteButton());
    EXPECT_TRUE(panel->GetPresets().empty());
    // The vector still holds the entry read earlier, which could otherwise be taken for one left
    // in the file.
    back.clear();
    LoadFxPresetsFile(GetFxPresetsFile(kChorus, false), back);
    EXPECT_TRUE(back.empty());
}

TEST_F(FxPanelTest, AFailedSaveKeepsTheListAndIsAlertedWhenAlertsAreOn)
{
    m_gui.SetStored(ParamId::AlertsEnabled, 1.0f);
    // The user file's place is taken by a folder.
    GetFxPresetsFile(kChorus, false).getChildFile("x").create();
    auto panel = Make(kChorus);
    // The answer is set up ahead of time, because the alert is raised inside the save further
    // down.
    m_runner.AnswerAlert("Ok");
    Choose(*panel, "New Preset");
    ASSERT_TRUE(panel->GetNameEditor().isVisible());
    panel->GetNameEditor().setText("Kept", false);
    panel->textEditorReturnKeyPressed(panel->GetNameEditor());
    ASSERT_EQ(m_runner.Alerts().size(), 1u);
    ASSERT_EQ(panel->GetPresets().size(), 1u);
    EXPECT_EQ(panel->GetPresets()[0].name, "Kept");
}

TEST_F(FxPanelTest, PowerButtonFollowsAndWritesTheDisableSwitch)
{
    // The parameter is a disable switch, so it runs against the button: 1 shows state 0 and 0
    // shows state 1.
    m_gui.SetStored(ParamId{345}, 1.0f);
    auto panel = Make(kChorus);
    EXPECT_EQ(panel->GetPowerButton().GetButtonState(), 0);
    m_gui.SetParameterValue(ParamId{345}, 0.0f, TQGuiInterface::kControllerEdit);
    EXPECT_EQ(panel->GetPowerButton().GetButtonState(), 1);
    Click(*panel, panel->GetPowerButton());
    ASSERT_NE(m_gui.LastWrite(ParamId{345}), nullptr);
    // The button was on, so the click writes 1 to disable the slot. That also tells this write
    // from the 0 set just before.
    EXPECT_FLOAT_EQ(m_gui.LastWrite(ParamId{345})->value, 1.0f);
    EXPECT_EQ(m_gui.LastWrite(ParamId{345})->flags, 15);
}

TEST_F(FxPanelTest, FaderFollowsTheSlotsDryWet)
{
    // Tracks 16 to 18 are 12 apart, and so are their slots: 730, 742 and 754 for slot 0. Track 16,
    // slot 1 therefore expects the same 742 as track 17, slot 0.
    const std::tuple<int, int, int> cases[] = { { 0, 0, 346 }, { 3, 1, 538 + 36 }, { 16, 0, 730 }, { 16, 1, 742 },
                                                { 17, 0, 742 }, { 18, 0, 754 }, { 18, 1, 766 } };
    for (const auto& [track, slot, id] : cases)
    {
        auto panel = Make(kChorus, track, slot);
        auto& fader = panel->GetFader();
        EXPECT_EQ(fader.GetParamIdAtIndex(fader.GetCurrentIndex()), id) << track << "," << slot;
    }
}

// The panel's own children and pictures come from the effects skin: the shipped places without
// a file (the delete and save buttons right-aligned by their pictures' width), an edited value
// moves its child or changes its picture, a removed key keeps the shipped value with a message.
TEST_F(FxPanelTest, ItsChildrenFollowTheEffectsSkinsPlaces)
{
    using R = juce::Rectangle<int>;
    {
        auto panel = Make(kChorus);
        // The test pictures: delete and save 40 wide, power 20.
        EXPECT_EQ(panel->GetDeleteButton().getBounds(), R(ZRKFxPanel::kWidth - 40, 1, 40, 18));
        // Save is placed from the delete button's left edge: PW - 40, less its own width of 40,
        // plus the skin's offset of 3.
        EXPECT_EQ(panel->GetSaveButton().getBounds(), R(ZRKFxPanel::kWidth - 80 + 3, 1, 40, 18));
        EXPECT_EQ(panel->GetPowerButton().getBounds(), R(-1, 0, 20, 18));
        EXPECT_EQ(panel->GetComboBox().getBounds(), R(244, 1, 114, 16));
        // The name editor covers exactly the combo box, whose place it takes while a name is
        // typed.
        EXPECT_EQ(panel->GetNameEditor().getBounds(), R(244, 1, 114, 16));
        EXPECT_EQ(panel->GetFader().getBounds(), R(ZRKFxPanel::kWidth - 51, 28, 29, 114));
    }
    std::string skin = Morvane::Testing::ReadShippedSkin("effects.xml");
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="delete" x="PW" y="1")x", R"x(<place key="delete" x="PW-10" y="4")x");
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="save" x="3")x", R"x(<place key="save" x="-2")x");
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="fader" x="PW-51")x", R"x(<place key="fader" x="PW-60")x");
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="presets" x="244" y="1" w="114" h="16"/>)x", "");
    Morvane::Testing::ReplaceInSkin(skin, R"x(<image key="power-on" path="Resources/GUI/Images/FX/Shared/PowerButtonOn.png"/>)x",
                                    R"x(<image key="power-on" path="Resources/GUI/Images/FX/Shared/SaveButtonOn.png"/>)x");
    m_resources.Write("Resources/GUI/effects.xml", skin);
    // The capture must be running before the panel is built, because the message about the missing
    // key comes while the panel reads its places.
    Morvane::Testing::LogCapture log({ "gui" }, kLogWarning);
    auto panel = Make(kChorus);
    EXPECT_EQ(panel->GetDeleteButton().getBounds(), R(ZRKFxPanel::kWidth - 50, 4, 40, 18));
    // Only the x of save was edited, yet its y is 4 as well: it follows the delete button. Its x
    // is delete's left edge PW - 50, less 2, less its width of 40.
    EXPECT_EQ(panel->GetSaveButton().getBounds(), R(ZRKFxPanel::kWidth - 50 - 2 - 40, 4, 40, 18));
    EXPECT_EQ(panel->GetFader().getBounds(), R(ZRKFxPanel::kWidth - 60, 28, 29, 114));
    EXPECT_EQ(panel->GetComboBox().getBounds(), R(244, 1, 114, 16));
    EXPECT_NE(log.LineWith("has no place presets: the shipped one is used"), "");
    // The power button's size is its new picture's.
    EXPECT_EQ(panel->GetPowerButton().getWidth(), 40);
}

} // namespace
} // namespace Morvane::Kelto
