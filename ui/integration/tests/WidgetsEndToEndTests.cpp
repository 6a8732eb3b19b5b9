// Whole views of the product's parameters built by the test builder from fixture skin files,
// their controllers over the model's parameter store with the product's definitions: the
// parameter buttons, the choices and the value displays, as a user clicks and sees them.

#include "ui/skin/UIBuilder.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/testing/ScriptedModalRunner.h"
#include "ui/widgets/ButtonControlled.h"
#include "ui/widgets/CircularButton.h"
#include "ui/widgets/Combobox.h"
#include "ui/widgets/Slider.h"
#include "ui/widgets/StatusBar.h"

#include "interface/ParameterIds.h"

#include "ParameterStoreControllers.h"
#include "StoreViewFixture.h"

#include <gtest/gtest.h>

namespace WidgetsEndToEndTests {

using namespace Morvane::JuceMorvaneLib;
using Morvane::Testing::IsNear;
using Morvane::Testing::PaintComponent;
using Morvane::Kelto::ParamId;

constexpr juce::uint32 kOn = 0xff20c020;
constexpr juce::uint32 kOff = 0xff404040;

// The parameter buttons: mute of track 1 and the master filter type.
constexpr const char* kButtonsSkin = R"(<?xml version="1.0"?>
<rootnode>
  <components x="0" y="0" w="400" h="200">
    <buttoncontrolled title="Mute" x="0" y="0" w="20" h="20" img-on="bitmap/on.png" img-off="bitmap/off.png"
                      param="7"/>
    <circularbutton title="FilterStep" x="30" y="0" w="20" h="20" img-on="bitmap/on.png" img-off="bitmap/off.png"
                    param="5"/>
  </components>
</rootnode>)";

// The pan knob of track 1, a drop-down of the master filter type and the export's status bar.
constexpr const char* kValuesSkin = R"(<?xml version="1.0"?>
<rootnode>
  <components x="0" y="0" w="400" h="200">
    <knob title="Pan" x="130" y="40" w="32" h="32" image="bitmap/pan.png" image-nb="64" param="57"/>
    <combobox title="FilterType" x="60" y="0" w="60" h="16" param="5" header="0"/>
    <statusbar title="Export" x="0" y="100" w="200" h="12" bg-color="FF102030" param="3878"/>
  </components>
</rootnode>)";

// Frame i of the pan knob's 64-frame strip, 32 x 32 pixels each.
juce::Colour PanFrame(int frame)
{
    return juce::Colour::fromRGB(static_cast<juce::uint8>(frame * 4), static_cast<juce::uint8>(255 - frame * 4), 128);
}

const char* const kFilterTypes[] = { "LPF", "BPF", "HPF", "OB-LPF", "OB-BPF", "OB-HPF", "MMF 1", "MMF 2" };

class WidgetsEndToEnd : public Morvane::Testing::StoreViewFixture
{
protected:
    WidgetsEndToEnd()
    {
        m_resources.WritePng("bitmap/on.png", 20, 20, juce::Colour(kOn));
        m_resources.WritePng("bitmap/off.png", 20, 20, juce::Colour(kOff));
        m_controllers.SetDefinitions(Morvane::Testing::ProductParameterDefinitions());
        // The product's file gives the master filter type no list of its own; the eight types
        // are the ones the hardware display names.
        Morvane::ParameterDescription filter;
        filter.id = ParamId::MasterFilterType;
        filter.name = "Master Filter";
        filter.list = true;
        filter.defaultValue = 0.0f;
        for (const char* type : kFilterTypes)
            filter.itemTexts.add(type);
        m_controllers.Define(ParamId::MasterFilterType, filter);
    }

    Morvane::Testing::TestSkinBuilder& BuildSkin(const char* skin)
    {
        m_builder = std::make_unique<Morvane::Testing::TestSkinBuilder>(&m_root, m_controllers, &m_midi);
        m_builder->SetWriteUIState(false);
        EXPECT_TRUE(m_builder->BuildUI(m_resources.Write("main.xml", skin).string()));
        return *m_builder;
    }

    juce::Colour PixelAt(juce::Point<int> at) { return juce::Colour(PaintComponent(m_root).getPixelAt(at.x, at.y)); }

    std::unique_ptr<Morvane::Testing::TestSkinBuilder> m_builder;
};

TEST_F(WidgetsEndToEnd, ParameterButtonsWriteAndFollowTheStoreAndShowTheLearnOverlay)
{
    m_controllers.SetMidiAssignable(true);
    m_handler.SetParameter(ParamId::MasterFilterType, 4.0f / 7.0f);
    auto& builder = BuildSkin(kButtonsSkin);
    ASSERT_NE(dynamic_cast<ButtonControlled*>(builder.GetComponent("Mute")), nullptr);
    ASSERT_NE(dynamic_cast<CircularButton*>(builder.GetComponent("FilterStep")), nullptr);
    EXPECT_EQ(m_handler.GetParameter(ParamId::MixerInstTrack1Mute), 0.0f) << "the product's default";
    EXPECT_TRUE(IsNear(PixelAt({ 10, 10 }), juce::Colour(kOff)));

    Morvane::Testing::MouseDriver mouse(m_root);
    mouse.Click({ 10, 10 });
    EXPECT_EQ(m_handler.GetParameter(ParamId::MixerInstTrack1Mute), 1.0f);
    EXPECT_TRUE(IsNear(PixelAt({ 10, 10 }), juce::Colour(kOn)));
    m_controllers.Write(ParamId::MixerInstTrack1Mute, 0.0f);
    EXPECT_TRUE(IsNear(PixelAt({ 10, 10 }), juce::Colour(kOff)));

    mouse.Click({ 40, 10 });
    EXPECT_NEAR(m_handler.GetParameter(ParamId::MasterFilterType), 5.0f / 7.0f, 1e-6);
    mouse.Click({ 40, 10 });
    EXPECT_NEAR(m_handler.GetParameter(ParamId::MasterFilterType), 6.0f / 7.0f, 1e-6);

    // Learning: both paint the blue-violet overlay at half alpha over their off image.
    mouse.Leave();
    const juce::Colour learn = juce::Colour(kOff).interpolatedWith(juce::Colour(0xff8a2be2), 0.5f);
    EXPECT_TRUE(IsNear(PixelAt({ 10, 10 }), juce::Colour(kOff)));
    m_midi.learning = true;
    const juce::Image painted = PaintComponent(m_root);
    for (const juce::Point<int> at : { juce::Point<int> { 10, 10 }, juce::Point<int> { 40, 10 } })
        EXPECT_TRUE(IsNear(juce::Colour(painted.getPixelAt(at.x, at.y)), learn, 3))
            << at.toString() << " " << juce::Colour(painted.getPixelAt(at.x, at.y)).toDisplayString(true);
}

TEST_F(WidgetsEndToEnd, ThePanKnobTheFilterTypeDropDownAndTheExportStatusBar)
{
    juce::Image strip(juce::Image::ARGB, 32, 32 * 64, true);
    for (int frame = 0; frame < 64; ++frame)
        strip.clear({ 0, frame * 32, 32, 32 }, PanFrame(frame));
    m_resources.WritePng("bitmap/pan.png", strip);
    Morvane::Testing::ScriptedModalRunner menus;
    auto& builder = BuildSkin(kValuesSkin);

    // Pan from its default, 125 pixels up: the whole upper half.
    ASSERT_NE(dynamic_cast<Slider*>(builder.GetComponent("Pan")), nullptr);
    EXPECT_EQ(m_handler.GetParameter(ParamId::MixerInstTrack1Pan1), 0.5f);
    EXPECT_TRUE(IsNear(PixelAt({ 146, 56 }), PanFrame(32)));
    Morvane::Testing::MouseDriver mouse(m_root);
    mouse.Down({ 146, 56 });
    mouse.DragTo({ 146, 56 - 125 });
    mouse.Up({ 146, 56 - 125 });
    EXPECT_EQ(m_handler.GetParameter(ParamId::MixerInstTrack1Pan1), 1.0f);
    EXPECT_TRUE(IsNear(PixelAt({ 146, 56 }), PanFrame(63)));
    auto* combo = dynamic_cast<Combobox*>(builder.GetComponent("FilterType"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetText(), "LPF");

    // Picking the eighth item.
    menus.AnswerMenu(8);
    mouse.Click({ 70, 8 });
    ASSERT_EQ(menus.Menus().size(), 1u);
    ASSERT_EQ(menus.Menus().front().items.size(), 8u);
    EXPECT_EQ(menus.Menus().front().items[7].text, "MMF 2");
    EXPECT_EQ(m_handler.GetParameter(ParamId::MasterFilterType), 1.0f);
    EXPECT_EQ(combo->GetText(), "MMF 2");

    // The export's progress: a bar at 0, gone a tick after 1.
    auto* status = dynamic_cast<StatusBar*>(builder.GetComponent("Export"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->GetProgressBar(), nullptr);
    m_controllers.Write(ParamId::ExportProgress, 0.0f);
    ASSERT_NE(status->GetProgressBar(), nullptr);
    EXPECT_TRUE(status->GetProgressBar()->isVisible());
    m_controllers.Write(ParamId::ExportProgress, 0.5f);
    EXPECT_EQ(status->GetProgress(), 0.5);
    m_controllers.Write(ParamId::ExportProgress, 1.0f);
    EXPECT_NE(status->GetProgressBar(), nullptr);
    status->timerCallback();
    EXPECT_EQ(status->GetProgressBar(), nullptr);
}

} // namespace WidgetsEndToEndTests
