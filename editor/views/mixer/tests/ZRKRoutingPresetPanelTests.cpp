// The routing preset chooser over a fake GUI interface: the file it writes, what choosing,
// saving and deleting do to the outputs and the project, and what the reader keeps.

#include "editor/views/mixer/ZRKRoutingPresetPanel.h"

#include "../../effects/tests/EffectsTestSupport.h"

#include "interface/ParameterIds.h"
#include "ui/testing/MouseDriver.h"
#include "ui/widgets/Button.h"

#include <gtest/gtest.h>

namespace Morvane::Kelto {
namespace {

// Each test gets the four button pictures and works on the routing presets file the panel itself
// uses. A preset file has to be written before Make, because the panel loads it in its
// constructor.
class RoutingPanelTest : public Morvane::Testing::EffectsFixture
{
protected:
    RoutingPanelTest()
    {
        // The buttons take their size from the pictures, and Click needs a button with an area to
        // hit.
        for (const char* image : { "SaveOff", "SaveOn", "DeleteOff", "DeleteOn" })
            m_resources.WritePng(std::string("Resources/GUI/Images/mixer/") + image + ".png", 40, 18, juce::Colours::grey);
    }
    std::unique_ptr<ZRKRoutingPresetPanel> Make()
    {
        auto panel = std::make_unique<ZRKRoutingPresetPanel>(m_gui);
        panel->setBounds(0, 0, 300, 20);
        panel->setVisible(true);
        return panel;
    }
    static juce::File File() { return MorvaneFindFolder::GetInstance()->GetRoutingPresetsFile(); }
    static void WriteFile(const juce::String& text) { File().replaceWithText(text); }
    // Builds a preset of 18 entries: the 16 instruments share one output, return 1 goes to output
    // 0 and return 2 to returnTwo.
    static juce::String Preset(const char* name, int factory, int output, int returnTwo = 1)
    {
        juce::String text = juce::String("<preset value=\"") + name + "\" factory=\"" + juce::String(factory) + "\">";
        for (int k = 0; k < 16; ++k)
            text << "<inst_track_num value=\"" << k << "\" output_num=\"" << output << "\"/>";
        text << "<return_track_num value=\"0\" output_num=\"0\"/><return_track_num value=\"1\" output_num=\""
             << returnTwo << "\"/></preset>";
        return text;
    }
    void Click(ZRKRoutingPresetPanel& panel, juce::Component& button)
    {
        Morvane::Testing::MouseDriver mouse(panel);
        // A component's bounds are relative to its parent, so the centre needs no conversion for a
        // button that is a direct child of the panel.
        mouse.Click(button.getBounds().getCentre());
    }
    // The notification is synchronous, so the outputs and the project have changed by the time
    // this returns. An unknown text fails the test.
    void Choose(ZRKRoutingPresetPanel& panel, const juce::String& text)
    {
        auto& combo = panel.GetComboBox();
        for (int i = 0; i < combo.getNumItems(); ++i)
            if (combo.getItemText(i) == text)
                return combo.setSelectedItemIndex(i, juce::sendNotificationSync);
        FAIL() << "no item " << text;
    }
};

TEST_F(RoutingPanelTest, NewNameStoresTheOutputsAndDeleteResetsThem)
{
    // Instrument k goes to output k and the returns to 0 and 1, so a swapped or shifted entry
    // shows up in the file.
    for (int k = 0; k < 16; ++k)
        m_gui.SetStored(ParamId::PartOutput1 + k, static_cast<float>(k));
    m_gui.SetStored(ParamId::ReturnOutput1, 0.0f);
    m_gui.SetStored(ParamId::ReturnOutput1 + 1, 1.0f);
    auto panel = Make();
    EXPECT_EQ(panel->GetComboBox().getNumItems(), 0) << "no file, no list";
    panel->GetNameEditor().setText("Live", false);
    // The handler is called directly, so no keyboard focus is needed.
    panel->textEditorReturnKeyPressed(panel->GetNameEditor());

    const juce::String text = File().loadFileAsString();
    EXPECT_TRUE(text.startsWith(R"(<?xml version="1.0" encoding="UTF-8"?>)"));
    const auto root = juce::parseXML(text);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getTagName(), "KeltoRoutingPresets");
    const auto* preset = root->getChildByName("preset");
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->getStringAttribute("value"), "Live");
    EXPECT_EQ(preset->getStringAttribute("factory"), "0");
    // 16 instruments plus 2 returns.
    ASSERT_EQ(preset->getNumChildElements(), 18);
    for (int k = 0; k < 18; ++k)
    {
        const auto* output = preset->getChildElement(k);
        EXPECT_EQ(output->getTagName(), k < 16 ? "inst_track_num" : "return_track_num");
        // Returns are numbered from 0 again: child 17 has value 17 - 16 = 1.
        EXPECT_EQ(output->getIntAttribute("value"), k < 16 ? k : k - 16);
        EXPECT_EQ(output->getIntAttribute("output_num"), k < 16 ? k : k - 16);
    }
    EXPECT_EQ(m_project.GetAttribute("ProjectRouting"), "Live");
    EXPECT_EQ(panel->GetComboBox().getText(), "Live");

    Click(*panel, panel->GetDeleteButton());
    EXPECT_TRUE(panel->GetPresets().empty());
    EXPECT_EQ(panel->GetComboBox().getText(), "Master");
    EXPECT_FALSE(panel->GetDeleteButton().isEnabled());
    for (int k = 0; k < 18; ++k)
    {
        // Using the panel's own mapping covers instruments and returns in one loop.
        const auto* write = m_gui.LastWrite(ZRKRoutingPresetPanel::OutputParameterId(k));
        ASSERT_NE(write, nullptr);
        EXPECT_EQ(write->value, 0.0f);
        EXPECT_EQ(write->flags, 15);
    }
    // The deleted name must leave the project and the file as well as the list.
    EXPECT_EQ(m_project.GetAttribute("ProjectRouting"), "");
    EXPECT_FALSE(File().loadFileAsString().contains("Live"));
}

TEST_F(RoutingPanelTest, FileRulesAndFactoryPresets)
{
    // The two presets called A differ in output, 3 and 4, so the 3 read below shows that the first
    // one is kept. The unknown element is skipped.
    WriteFile("<KeltoRoutingPresets>" + Preset("A", 2, 3) + Preset("A", 0, 4) + Preset("B", 0, 5)
              + "<junk value=\"x\"/></KeltoRoutingPresets>");
    auto panel = Make();
    ASSERT_EQ(panel->GetPresets().size(), 2u) << "a name twice loads once";
    EXPECT_TRUE(panel->GetPresets()[0].factory) << "factory 2 is factory";
    EXPECT_EQ(panel->GetPresets()[0].outputs[0], 3);
    Choose(*panel, "A");
    EXPECT_FALSE(panel->GetDeleteButton().isEnabled());
    EXPECT_EQ(m_gui.LastWrite(ParamId::PartOutput1 + 7)->value, 3.0f);
    EXPECT_EQ(m_project.GetAttribute("ProjectRouting"), "A");

    // Saved over, it keeps its factory flag and takes the current outputs.
    m_gui.SetStored(ParamId::PartOutput1, 9.0f);
    // The name editor is hidden, so Save takes the name A from the combo box.
    Click(*panel, panel->GetSaveButton());
    ASSERT_EQ(panel->GetPresets().size(), 2u);
    EXPECT_TRUE(panel->GetPresets()[0].factory);
    EXPECT_EQ(panel->GetPresets()[0].outputs[0], 9);
    std::vector<RoutingPreset> back;
    // The file is read again because the list in memory would look right even if the write had
    // lost the flag.
    ASSERT_TRUE(LoadRoutingPresetsFile(File(), back));
    EXPECT_TRUE(back[0].factory);
    EXPECT_EQ(back[0].outputs[0], 9);
}

TEST_F(RoutingPanelTest, ReturnOnAnExistingNameReplacesItsOutputsAndBadNamesAreRefused)
{
    WriteFile("<KeltoRoutingPresets>" + Preset("Live", 0, 2) + "</KeltoRoutingPresets>");
    auto panel = Make();
    // The file says 2, so a 6 in the list can come only from the current parameter.
    m_gui.SetStored(ParamId::PartOutput1, 6.0f);
    auto& editor = panel->GetNameEditor();
    editor.setVisible(true);
    editor.setText("Live", false);
    panel->textEditorReturnKeyPressed(editor);
    ASSERT_EQ(panel->GetPresets().size(), 1u);
    EXPECT_EQ(panel->GetPresets()[0].outputs[0], 6);

    // The names IsRefusedName turns down: the empty one and the texts the combo box uses itself.
    for (const char* name : { "", "Select preset", "-", "Master", "New Preset" })
    {
        // Shown again for each name, so that staying visible proves the refusal.
        editor.setVisible(true);
        editor.setText(name, false);
        panel->textEditorReturnKeyPressed(editor);
        EXPECT_TRUE(editor.isVisible()) << name;
        EXPECT_EQ(panel->GetPresets().size(), 1u) << name;
    }
}

TEST_F(RoutingPanelTest, ProjectsShowTheMatchingPreset)
{
    // Removing the first return's entry leaves Short with 17 outputs, one fewer than a full
    // preset.
    WriteFile("<KeltoRoutingPresets>" + Preset("Short", 0, 2).replace("<return_track_num value=\"0\" output_num=\"0\"/>", "")
              + Preset("Two", 0, 2) + "</KeltoRoutingPresets>");
    auto panel = Make();
    // These values equal preset Two entry by entry: 2 for the instruments, then 0 and 1 for the
    // returns.
    for (int k = 0; k < 16; ++k)
        m_gui.SetStored(ParamId::PartOutput1 + k, 2.0f);
    m_gui.SetStored(ParamId::ReturnOutput1, 0.0f);
    m_gui.SetStored(ParamId::ReturnOutput1 + 1, 1.0f);
    panel->SelectMatchingPreset();
    EXPECT_EQ(panel->GetComboBox().getText(), "Two") << "a preset of 17 outputs matches nothing";

    // A marker text that no preset has: it stays only if nothing matched.
    panel->GetComboBox().setText("x", juce::dontSendNotification);
    m_gui.SetStored(ParamId::ReturnOutput1 + 1, 3.0f);
    panel->SelectMatchingPreset();
    EXPECT_EQ(panel->GetComboBox().getText(), "x") << "return 2 differs";

    // The short preset applies what it has and is written back as read.
    m_gui.ClearWrites();
    Choose(*panel, "Short");
    // One write for each of the 17 outputs, all of them within 0 to 15.
    EXPECT_EQ(m_gui.Writes().size(), 17u);
    // Storing another preset rewrites the whole file, which is how Short gets written back.
    panel->GetNameEditor().setText("Other", false);
    panel->textEditorReturnKeyPressed(panel->GetNameEditor());
    std::vector<RoutingPreset> back;
    ASSERT_TRUE(LoadRoutingPresetsFile(File(), back));
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].outputs.size(), 17u);
}

TEST_F(RoutingPanelTest, FailedSaveIsAlertedAndKeepsTheList)
{
    m_gui.SetStored(ParamId::AlertsEnabled, 1.0f);
    // Creating a child makes a folder at the preset file's own path, so the file cannot be written
    // there.
    File().getChildFile("x").create();
    auto panel = Make();
    // The answer is queued first, as the alert comes up during the Return handler.
    m_runner.AnswerAlert("Ok");
    panel->GetNameEditor().setText("Live", false);
    panel->textEditorReturnKeyPressed(panel->GetNameEditor());
    EXPECT_EQ(m_runner.Alerts().size(), 1u);
    // The new preset stays in memory although the write failed.
    ASSERT_EQ(panel->GetPresets().size(), 1u);
}

} // namespace
} // namespace Morvane::Kelto
