// Voices grouped by a "groupvoicemanager" built from a skin file by the test builder over the
// model's parameter store and the UI library's preset manager: the edited group's voices lit,
// and a voice moved to a new group that takes a copy of the edited group's mute.

#include "ui/graphics/GroupVoiceManager.h"
#include "ui/preset/IPresetManager.h"
#include "ui/skin/SignalsSlots.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/testing/ScriptedModalRunner.h"
#include "ui/widgets/Button.h"

#include "StoreParamWrapper.h"
#include "StoreViewFixture.h"

#include <gtest/gtest.h>

namespace GroupVoicesEndToEndTests {

using namespace Morvane::JuceMorvaneLib;
using Morvane::Testing::IsNear;
using Morvane::Testing::PaintComponent;

constexpr juce::uint32 kOn = 0xff20c020;
constexpr juce::uint32 kOff = 0xff404040;
constexpr int kFirstGroupParameter = 20;

// Three voices, each a group combo box over a three-text parameter (20 + i) and an edit
// button with pictures, under a manager whose signal reaches the test's slot.
constexpr const char* kVoicesSkin = R"(<?xml version="1.0"?>
<rootnode>
  <components x="0" y="0" w="400" h="200">
    <combobox title="Group0" x="0" y="0" w="30" h="10" param="20" show-popup="0"/>
    <combobox title="Group1" x="40" y="0" w="30" h="10" param="21" show-popup="0"/>
    <combobox title="Group2" x="80" y="0" w="30" h="10" param="22" show-popup="0"/>
    <button title="Edit0" x="0" y="20" w="20" h="20" img-on="bitmap/on.png" img-off="bitmap/off.png"/>
    <button title="Edit1" x="40" y="20" w="20" h="20" img-on="bitmap/on.png" img-off="bitmap/off.png"/>
    <button title="Edit2" x="80" y="20" w="20" h="20" img-on="bitmap/on.png" img-off="bitmap/off.png"/>
  </components>
  <actions>
    <groupvoicemanager title="Voices" nb-voices="3">
      <children group_component="Group0" edit_component="Edit0"/>
      <children group_component="Group1" edit_component="Edit1"/>
      <children group_component="Group2" edit_component="Edit2"/>
    </groupvoicemanager>
    <connect title="Edited" src="Voices" signal="CurrentEditedGroupChanged" dest="Probe" slot="Record"/>
  </actions>
</rootnode>)";

// The slot the skin connects the manager's signal to.
class Probe : public DeclarativeUI::ISmartComponentListener, public DeclarativeUI::Slots
{
public:
    Probe() : ISmartComponentListener("Probe")
    {
        RegisterSlot<void(int)>("Record", DeclarativeUI::kSignalInt, [this](int group) { received.push_back(group); });
    }
    void onSmartComponentClicked(DeclarativeUI::SmartComponent*, const juce::MouseEvent&) override {}

    std::vector<int> received;
};

class GroupVoicesEndToEnd : public Morvane::Testing::StoreViewFixture
{
protected:
    GroupVoicesEndToEnd()
    {
        m_resources.WritePng("bitmap/on.png", 20, 20, juce::Colour(kOn));
        m_resources.WritePng("bitmap/off.png", 20, 20, juce::Colour(kOff));
        m_manager.mPresetParamWrapper = std::make_unique<Morvane::Testing::StoreWrapper>(&m_manager, m_handler);
        for (int voice = 0; voice < 3; ++voice)
        {
            Morvane::ParameterDescription groups;
            groups.id = kFirstGroupParameter + voice;
            groups.name = "Group";
            groups.list = true;
            groups.itemTexts.addArray({ "G1", "G2", "G3" });
            m_controllers.Define(groups.id, groups);
        }
    }

    juce::Colour PixelAt(int x, int y) { return juce::Colour(PaintComponent(m_root).getPixelAt(x, y)); }

    IPresetManager m_manager;
    Probe m_probe;
    Morvane::Testing::ScriptedModalRunner m_runner;
};

TEST_F(GroupVoicesEndToEnd, ANewGroupTakesACopyOfTheEditedGroupInTheStore)
{
    // Voices in groups 0, 0 and 2; the mutes of groups 0 and 1 differ.
    m_handler.SetParameter(Morvane::Kelto::ParamId{kFirstGroupParameter + 2}, 1.0f);
    m_handler.SetParameter(Morvane::Kelto::ParamId{7}, 1.0f);
    m_handler.SetParameter(Morvane::Kelto::ParamId{8}, 0.0f);
    Morvane::Testing::TestSkinBuilder builder(&m_root, m_controllers, &m_midi, &m_manager);
    builder.SetWriteUIState(false);
    builder.GetContext().actions["Probe"] = &m_probe;
    ASSERT_TRUE(builder.BuildUI(m_resources.Write("main.xml", kVoicesSkin).string()));
    auto* voices = dynamic_cast<GroupVoiceManager*>(builder.GetAction("Voices"));
    ASSERT_NE(voices, nullptr);
    EXPECT_EQ(voices->GetEditedGroup(), 0);
    EXPECT_EQ(m_probe.received, std::vector<int>{ 0 });
    EXPECT_TRUE(IsNear(PixelAt(10, 30), juce::Colour(kOn)));
    EXPECT_TRUE(IsNear(PixelAt(50, 30), juce::Colour(kOn)));
    EXPECT_TRUE(IsNear(PixelAt(90, 30), juce::Colour(kOff)));

    // Voice 2's combo box, answered "Create New group": group 1, a copy of group 0's mute.
    m_runner.AnswerMenu(4);
    Morvane::Testing::MouseDriver(m_root).Click({ 45, 5 });
    ASSERT_EQ(m_runner.Menus().size(), 1u);
    EXPECT_EQ(m_runner.Menus().back().items.back().text, "Create New group");
    EXPECT_FLOAT_EQ(m_handler.GetParameter(Morvane::Kelto::ParamId{kFirstGroupParameter + 1}), 0.5f);
    EXPECT_FLOAT_EQ(m_handler.GetParameter(Morvane::Kelto::ParamId{8}), 1.0f) << "mute 7 copied into mute 8";
    EXPECT_FLOAT_EQ(m_handler.GetParameter(Morvane::Kelto::ParamId{7}), 1.0f);
    EXPECT_EQ(voices->GetEditedGroup(), 1);
    EXPECT_EQ(m_probe.received, (std::vector<int>{ 0, 1 }));
    EXPECT_TRUE(IsNear(PixelAt(10, 30), juce::Colour(kOff)));
    EXPECT_TRUE(IsNear(PixelAt(50, 30), juce::Colour(kOn)));
    EXPECT_TRUE(IsNear(PixelAt(90, 30), juce::Colour(kOff)));
}

} // namespace GroupVoicesEndToEndTests
