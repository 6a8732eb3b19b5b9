// The preset bar in a whole view over the model's parameter store: presets written by the file
// store, picked in the bar's menu and loaded by its ticks into the store through the manager's
// wrapper; the mute button and a label joined to the bar's name signal follow. A live map bound
// to the master filter type recalls its slot's preset when the store's value moves.

#include "ui/preset/IPresetManager.h"
#include "ui/preset/MorvaneToolbarPreset.h"
#include "ui/preset/PresetList.h"
#include "ui/preset/PresetLiveMapComponent.h"
#include "ui/preset/PresetLoaderComponent.h"
#include "ui/preset/PresetParamWrapper.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/testing/ScriptedModalRunner.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ButtonControlled.h"

#include "interface/ParameterIds.h"

#include "ParameterStoreControllers.h"
#include "StoreViewFixture.h"

#include <gtest/gtest.h>

namespace PresetToolbarEndToEndTests {

using namespace Morvane::JuceMorvaneLib;
using Morvane::Kelto::ParamId;

// Fill colours of the two button images; the tests compare single pixels with them to tell whether
// a button is painted on or off.
constexpr juce::uint32 kOn = 0xff20c020;
constexpr juce::uint32 kOff = 0xff404040;

// The preset button covers x 60 to 89, so a click at (75, 10) hits it, and the mute button's
// centre is (10, 50). The "connect" action passes the name sent by the bar's signal to the label's
// SetText.
constexpr const char* kToolbarSkin = R"(<?xml version="1.0"?>
<rootnode>
  <components x="0" y="0" w="400" h="200">
    <toolbar_preset title="Toolbar" x="0" y="0" w="300" h="20" extension="kpb">
      <button title="Toolbar_Preset_Bank" x="0" y="0" w="30" h="20" bg-color="FF303030"/>
      <button title="Toolbar_Preset_Type" x="30" y="0" w="30" h="20" bg-color="FF303030"/>
      <button title="Toolbar_Preset_Preset" x="60" y="0" w="30" h="20" bg-color="FF303030"/>
      <button title="Toolbar_Preset_New" x="90" y="0" w="30" h="20" bg-color="FF303030"/>
      <button title="Toolbar_Preset_Save" x="120" y="0" w="30" h="20" bg-color="FF303030"/>
      <button title="Toolbar_Preset_SaveAs" x="150" y="0" w="30" h="20" bg-color="FF303030"/>
      <button title="Toolbar_Preset_Import" x="180" y="0" w="30" h="20" bg-color="FF303030"/>
      <button title="Toolbar_Preset_Export" x="210" y="0" w="30" h="20" bg-color="FF303030"/>
      <button title="Toolbar_Preset_Previous" x="240" y="0" w="30" h="20" bg-color="FF303030"/>
      <button title="Toolbar_Preset_Next" x="270" y="0" w="30" h="20" bg-color="FF303030"/>
    </toolbar_preset>
    <buttoncontrolled title="Mute" x="0" y="40" w="20" h="20" img-on="bitmap/on.png" img-off="bitmap/off.png" param="7"/>
    <label title="Name" x="40" y="40" w="100" h="20"/>
  </components>
  <actions>
    <connect title="ShowName" src="Toolbar" signal="ChangeCurrentPresetName" slot="SetText" dest="Name"/>
  </actions>
</rootnode>)";

// Mute 7 through the views' controllers, so the bound views hear of each write.
class MuteWrapper : public PresetParamWrapper
{
public:
    MuteWrapper(IPresetManager* manager, Morvane::Testing::ParameterStoreControllers& controllers)
        : PresetParamWrapper(manager), m_controllers(controllers)
    {
    }

    // The key is "mute" whatever the index, which works because GetParameterIndices lists a single
    // parameter. A preset without the key leaves the parameter as it is.
    void ApplyParameter(const PresetData& preset, std::uint32_t index) override
    {
        if (const auto found = preset.VstValues.find("mute"); found != preset.VstValues.end())
            m_controllers.Write(static_cast<int>(index), found->second);
    }
    // Reads straight from the store, as reading has nobody to tell, and overwrites a value the
    // preset already had under the key.
    void StoreParameter(PresetData& preset, std::uint32_t index) override
    {
        preset.VstValues["mute"] = m_controllers.Handler().GetParameter(Morvane::Kelto::ParamId{static_cast<int>(index)});
    }
    // The same answer for every index, so no parameter is given a numbered group.
    std::int32_t GetParameterGroup(std::uint32_t) override { return -1; }
    // Appends to the list without clearing it. A second index here would need its own key in the
    // two methods above, or both parameters would share one value.
    void GetParameterIndices(std::vector<std::uint32_t>& indices) override
    {
        indices.push_back(ParamId::MixerInstTrack1Mute);
    }

private:
    // Held by reference: the controllers come from the fixture's base class, which is destroyed
    // after the manager and its wrapper.
    Morvane::Testing::ParameterStoreControllers& m_controllers;
};

class PresetToolbarEndToEnd : public Morvane::Testing::StoreViewFixture
{
protected:
    PresetToolbarEndToEnd()
    {
        m_resources.WritePng("bitmap/on.png", 20, 20, juce::Colour(kOn));
        m_resources.WritePng("bitmap/off.png", 20, 20, juce::Colour(kOff));
        m_manager.mPresetsRoot = (m_resources.Outside() / "presets").string();
        // Set before any test body runs, since loading a preset goes through this wrapper to reach
        // the store.
        m_manager.mPresetParamWrapper = std::make_unique<MuteWrapper>(&m_manager, m_controllers);
        m_view.setSize(400, 200);
        m_view.setVisible(true);
    }
    // Lets the builder go while the view, the manager and the controllers it points to still
    // exist.
    ~PresetToolbarEndToEnd() override { m_builder.reset(); }

    // Only builds the preset in memory; the caller writes it to disk. The name alone tells two of
    // them apart, as bank and type are fixed.
    static PresetData Single(const std::string& name, float mute)
    {
        PresetData preset;
        preset.mId = PresetDataId("Drums", name, "Kit");
        preset.VstValues = { { "mute", mute } };
        return preset;
    }

    // Declared first and so destroyed last of these members, after the manager, the view and the
    // builder.
    Morvane::Testing::ScriptedModalRunner m_runner;
    IPresetManager m_manager;
    // The view of this test: its bar listens to the manager, so it goes first.
    DeclarativeUI::SmartComponent m_view { "Editor" };
    // Empty until the test has prepared its presets, so that each test decides what the manager
    // holds when the view is built.
    std::unique_ptr<Morvane::Testing::TestSkinBuilder> m_builder;
};

TEST_F(PresetToolbarEndToEnd, APickedPresetMutesTrackOneAndEveryViewShowsIt)
{
    // The files are written directly into the presets root, past the manager, which therefore has
    // to refresh before its cache holds them.
    ASSERT_TRUE(Single("Open", 0.0f).SaveToFile(m_manager.mPresetsRoot));
    ASSERT_TRUE(Single("Muted", 1.0f).SaveToFile(m_manager.mPresetsRoot));
    m_manager.RefreshPresets();
    // The order of the cache is not assumed: with just two presets, "Open" is either the first or
    // the last. Starting from it puts the mute at 0, so the later pick is a visible change.
    ASSERT_TRUE(m_manager.Load(m_manager.mPresetCache.front().mId.mName == "Open" ? m_manager.mPresetCache.front()
                                                                                   : m_manager.mPresetCache.back()));

    // Built after the load, so the bar's very first display already has a name to show and to send
    // to the label.
    m_builder = std::make_unique<Morvane::Testing::TestSkinBuilder>(&m_view, m_controllers, &m_midi, &m_manager);
    m_builder->SetWriteUIState(false);
    ASSERT_TRUE(m_builder->BuildUI(m_resources.Write("main.xml", kToolbarSkin).string()));
    auto* toolbar = dynamic_cast<MorvaneToolbarPreset*>(m_builder->GetComponent("Toolbar"));
    auto* label = dynamic_cast<DeclarativeUI::SmartComponent*>(m_builder->GetComponent("Name"));
    ASSERT_NE(toolbar, nullptr);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(toolbar->GetPresetButton()->GetText(), "Open");
    EXPECT_EQ(label->GetText(), "Open") << "the first display reaches the label";

    // The id is found by the item's text, including in submenus; it stays 0, which no JUCE menu
    // item may use, when "Muted" is not there.
    const juce::PopupMenu menu = toolbar->GetPopupMenu().BuildPresetMenu();
    int muted = 0;
    for (juce::PopupMenu::MenuItemIterator items(menu, true); items.next();)
        if (items.getItem().text == "Muted")
            muted = items.getItem().itemID;
    ASSERT_GT(muted, 0);
    // Queued before the click, which opens the menu and takes this answer.
    m_runner.AnswerMenu(muted);
    Morvane::Testing::MouseDriver mouse(m_view);
    mouse.Click({ 75, 10 });
    // The pick alone must leave the store untouched, because the bar loads from its timer.
    EXPECT_EQ(m_handler.GetParameter(ParamId::MixerInstTrack1Mute), 0.0f) << "not before the ticks";
    // The timer is called by hand, so the test neither waits nor depends on a running message
    // loop. The results are checked only after both ticks.
    toolbar->timerCallback();
    toolbar->timerCallback();

    EXPECT_EQ(m_manager.mCurrentState.mPreset.mId.mName, "Muted");
    EXPECT_EQ(m_handler.GetParameter(ParamId::MixerInstTrack1Mute), 1.0f);
    // Painted after the load: the mute button shows its on image because the wrapper wrote through
    // the controllers that the view is bound to.
    const juce::Image painted = Morvane::Testing::PaintComponent(m_view);
    EXPECT_TRUE(Morvane::Testing::IsNear(juce::Colour(painted.getPixelAt(10, 50)), juce::Colour(kOn)));
    EXPECT_EQ(toolbar->GetPresetButton()->GetText(), "Muted");
    EXPECT_EQ(label->GetText(), "Muted");

    // The same preset set again with the modified flag: no parameter changes, yet the bar adds a
    // star to the name and the label receives it through the signal.
    m_manager.SetCurrentState(m_manager.mCurrentState.mPreset, true);
    EXPECT_EQ(toolbar->GetPresetButton()->GetText(), "Muted*");
    EXPECT_EQ(label->GetText(), "Muted*");
}

// A live map of eight slots bound to the master filter type (eight texts), loading on
// activation.
std::string LiveMapSkin()
{
    // Eight items of height 20 fill the list's 160, item i at y = (i - 1) * 20. Each holds a
    // loader titled after it with "_Preset" added, starting at x = 30, so the first 30 pixels show
    // the item's own image.
    std::string items;
    for (int i = 1; i <= 8; ++i)
    {
        const std::string item = "LM_List_1_Item_" + std::to_string(i);
        items += "<button title=\"" + item + "\" x=\"0\" y=\"" + std::to_string((i - 1) * 20) +
                 R"(" w="100" h="20" img-on="bitmap/on.png" img-off="bitmap/off.png">)" + "<presetloader title=\"" +
                 item + R"(_Preset" x="30" y="0" w="70" h="20"/></button>)";
    }
    // The mute button stands at x = 200, clear of the map's 100 pixels, so that its pixels and
    // those of the items can be sampled from one image.
    return R"(<?xml version="1.0"?><rootnode><components x="0" y="0" w="400" h="200">)"
           R"(<buttoncontrolled title="Mute" x="200" y="0" w="20" h="20" img-on="bitmap/on.png" img-off="bitmap/off.png" param="7"/>)"
           R"(<presetlivemap title="LM" x="0" y="0" w="100" h="160" nb-items="8" param="5" load-on-active="1">)"
           R"(<sclist title="LM_List_1" x="0" y="0" w="100" h="160">)" +
           items + "</sclist></presetlivemap></components></rootnode>";
}

TEST_F(PresetToolbarEndToEnd, TheFilterTypeRecallsTheLiveMapSlot)
{
    // The parameter is described before the skin is built. Its eight texts match the eight slots,
    // so each text has a slot of its own.
    Morvane::ParameterDescription filter;
    filter.id = ParamId::MasterFilterType;
    filter.name = "Master Filter";
    filter.list = true;
    for (const char* type : { "LPF", "BPF", "HPF", "OB-LPF", "OB-BPF", "OB-HPF", "MMF 1", "MMF 2" })
        filter.itemTexts.add(type);
    m_controllers.Define(ParamId::MasterFilterType, filter);
    // The test makes no call to Load, so "Muted" can become current only through the live map.
    ASSERT_TRUE(Single("Open", 0.0f).SaveToFile(m_manager.mPresetsRoot));
    ASSERT_TRUE(Single("Muted", 1.0f).SaveToFile(m_manager.mPresetsRoot));
    m_manager.RefreshPresets();

    m_builder = std::make_unique<Morvane::Testing::TestSkinBuilder>(&m_view, m_controllers, &m_midi, &m_manager);
    m_builder->SetWriteUIState(false);
    ASSERT_TRUE(m_builder->BuildUI(m_resources.Write("main.xml", LiveMapSkin()).string()));
    auto* map = dynamic_cast<PresetLiveMapComponent*>(m_builder->GetComponent("LM"));
    ASSERT_NE(map, nullptr);
    // Checked with an assertion because the next line indexes slot 7 directly.
    ASSERT_EQ(map->GetSlots().size(), 8u);
    // Only the last slot gets a preset, and before the write, since the recall takes what the slot
    // holds at that moment.
    map->GetSlots()[7].loader->SetPreset(PresetDataId("Drums", "Muted", "Kit"));

    // The top of the range selects the last of eight texts, index 7. The write goes through the
    // controllers, which is how the map hears of it.
    m_controllers.Write(ParamId::MasterFilterType, 1.0f);
    EXPECT_EQ(map->GetActiveIndex(), 7);
    EXPECT_EQ(m_manager.mCurrentState.mPreset.mId.mName, "Muted");
    // The recall runs the full path: the map asks for the load, the manager applies the preset
    // through MuteWrapper, and the value arrives in the store.
    EXPECT_EQ(m_handler.GetParameter(ParamId::MixerInstTrack1Mute), 1.0f);
    // One image serves all three checks: (10, 150) lies in item 8, (10, 10) in item 1 and (210,
    // 10) in the mute button.
    const juce::Image painted = Morvane::Testing::PaintComponent(m_view);
    EXPECT_TRUE(Morvane::Testing::IsNear(juce::Colour(painted.getPixelAt(10, 150)), juce::Colour(kOn)))
        << "slot 7's item lit";
    EXPECT_TRUE(Morvane::Testing::IsNear(juce::Colour(painted.getPixelAt(10, 10)), juce::Colour(kOff)));
    EXPECT_TRUE(Morvane::Testing::IsNear(juce::Colour(painted.getPixelAt(210, 10)), juce::Colour(kOn)))
        << "the mute button follows the loaded preset";
}

} // namespace PresetToolbarEndToEndTests
