// A view of the product's parameters with the two-parameter controls, built by the test
// builder from a fixture skin file over the model's parameter store: a double knob on pad 1's
// volume and pan, a joystick on pad 2's and a spring-back ribbon on pad 3's pan.

#include "ui/graphics/DoubleSlider.h"
#include "ui/graphics/Joystick.h"
#include "ui/graphics/Ribbon.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"

#include "interface/ParameterIds.h"

#include "ParameterStoreControllers.h"
#include "StoreViewFixture.h"

#include <gtest/gtest.h>

namespace XYAndDoubleSliderEndToEndTests {

using namespace Morvane::JuceMorvaneLib;
using Morvane::Kelto::ParamId;
using Morvane::Testing::PaintComponent;

// Builds a fresh set of views for each test from this skin and generated images, then moves the
// controls with simulated mouse events and compares the store with what is painted. The filmstrips
// carry their frame number in the red channel, so one pixel tells which frame a control shows.
// Start values go into the store before BuildSkin, and the controls are looked up only after it.
// The order of the multiple_params matters: the knob lists volume first, the joystick pan first.
constexpr const char* kSkin = R"(<?xml version="1.0"?>
<rootnode>
  <components x="0" y="0" w="400" h="200">
    <double_knob title="Pad1" x="0" y="0" w="32" h="32" image="bitmap/knob_64.png">
      <multiple_params param="39"/><multiple_params param="57"/>
    </double_knob>
    <joystick title="Stick" x="50" y="0" w="20" h="20" image="bitmap/stick_61.png">
      <multiple_params param="58"/><multiple_params param="40"/>
    </joystick>
    <ribbon title="Bend" x="100" y="0" w="200" h="20" image="bitmap/cursor.png" param="59"/>
  </components>
</rootnode>)";

// The strips have no blue at all, so a search for this colour cannot hit a knob or joystick frame.
const juce::Colour kCursor(0xff30a0f0);

// Frame k of a strip: (k, 255 - k, 0).
juce::Image Strip(int frames, int side)
{
    juce::Image strip(juce::Image::ARGB, side, side * frames, true);
    // Red holds the frame number directly, which works up to 256 frames, where the byte would
    // wrap.
    for (int k = 0; k < frames; ++k)
        strip.clear({ 0, k * side, side, side },
                    juce::Colour(static_cast<juce::uint8>(k), static_cast<juce::uint8>(255 - k), 0));
    return strip;
}

class XYAndDoubleSliderEndToEnd : public Morvane::Testing::StoreViewFixture
{
protected:
    XYAndDoubleSliderEndToEnd()
    {
        // The number ending each strip's name equals the frame count passed here; the skin states
        // no count of its own, so keep the two alike.
        m_resources.WritePng("bitmap/knob_64.png", Strip(64, 32));
        m_resources.WritePng("bitmap/stick_61.png", Strip(61, 20));
        m_resources.WritePng("bitmap/cursor.png", 40, 20, kCursor);
        m_controllers.SetDefinitions(Morvane::Testing::ProductParameterDefinitions());
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
    // build the test goes on to its own null checks. The builder is kept in a member so that it
    // outlives this call.
    Morvane::Testing::TestSkinBuilder& BuildSkin()
    {
        m_builder = std::make_unique<Morvane::Testing::TestSkinBuilder>(&m_root, m_controllers, &m_midi);
        m_builder->SetWriteUIState(false);
        EXPECT_TRUE(m_builder->BuildUI(m_resources.Write("main.xml", kSkin).string()));
        return *m_builder;
    }

    // Paints the whole root on each call, so it sees the state at that moment.
    int RedAt(juce::Point<int> at) { return juce::Colour(PaintComponent(m_root).getPixelAt(at.x, at.y)).getRed(); }

    float Value(const ParamId& id) { return m_handler.GetParameter(id); }

    std::unique_ptr<Morvane::Testing::TestSkinBuilder> m_builder;
};

TEST_F(XYAndDoubleSliderEndToEnd, TheDoubleKnobMovesVolumeWithTheLeftButtonAndPanWithTheRight)
{
    m_handler.SetParameter(ParamId::MixerInstTrack1Volume1, 0.5f);
    m_handler.SetParameter(ParamId::MixerInstTrack1Pan1, 0.25f);
    auto& builder = BuildSkin();
    auto* knob = dynamic_cast<DoubleSlider*>(builder.GetComponent("Pad1"));
    ASSERT_NE(knob, nullptr);
    // Volume 0.5 shows frame 32 of 0 to 63; the pan's 0.25 would be near frame 16.
    EXPECT_EQ(RedAt({ 16, 16 }), 32);

    Morvane::Testing::MouseDriver mouse(m_root);
    mouse.Down({ 16, 16 });
    // 125 pixels up add 0.5, here 0.5 to 1.0 and below, with the right button, 0.25 to 0.75. The
    // pointer may leave the view during the drag.
    mouse.DragTo({ 16, 16 - 125 });
    mouse.Up({ 16, 16 - 125 });
    EXPECT_NEAR(Value(ParamId::MixerInstTrack1Volume1), 1.0f, 1e-5);
    EXPECT_EQ(Value(ParamId::MixerInstTrack1Pan1), 0.25f);
    EXPECT_EQ(RedAt({ 16, 16 }), 63);

    mouse.Down({ 16, 16 }, juce::ModifierKeys::rightButtonModifier);
    mouse.DragTo({ 16, 16 - 125 });
    mouse.Up({ 16, 16 - 125 });
    EXPECT_NEAR(Value(ParamId::MixerInstTrack1Pan1), 0.75f, 1e-5);
    EXPECT_NEAR(Value(ParamId::MixerInstTrack1Volume1), 1.0f, 1e-5);
    EXPECT_EQ(RedAt({ 16, 16 }), 63) << "the knob keeps showing the volume";
    EXPECT_EQ(knob->GetCurrentIndex(), 0);
    EXPECT_EQ(knob->GetDisplayText(0), "6.00") << "the volume's own mapping, -60 to 6";
}

TEST_F(XYAndDoubleSliderEndToEnd, TheJoystickAndTheRibbonPaintAndReact)
{
    m_handler.SetParameter(ParamId::MixerInstTrack2Pan1, 0.5f);
    m_handler.SetParameter(ParamId::MixerInstTrack2Volume1, 0.5f);
    auto& builder = BuildSkin();
    auto* stick = dynamic_cast<Joystick*>(builder.GetComponent("Stick"));
    ASSERT_NE(stick, nullptr);
    // Frame 30 is the middle of the 61 frames, 0 to 60.
    EXPECT_EQ(RedAt({ 60, 10 }), 30) << "the centre of the diamond";
    EXPECT_EQ(stick->GetDisplayText(0), "0.00") << "pan at the middle of -1 to 1";

    Morvane::Testing::MouseDriver mouse(m_root);
    mouse.Down({ 60, 10 });
    mouse.DragTo({ 70, 10 });
    mouse.Up({ 70, 10 });
    // A purely horizontal drag raises both values, pan by 0.042 and volume by 0.038, so neither
    // axis belongs to one parameter alone.
    EXPECT_NEAR(Value(ParamId::MixerInstTrack2Pan1), 0.542f, 1e-4);
    EXPECT_NEAR(Value(ParamId::MixerInstTrack2Volume1), 0.538f, 1e-4);
    m_controllers.Write(ParamId::MixerInstTrack2Pan1, 0.25f);
    // The volume is read back since the drag left it off 0.5, and 61 has to match the strip's
    // frame count.
    EXPECT_EQ(RedAt({ 60, 10 }), Joystick::FrameOfValues(0.25f, Value(ParamId::MixerInstTrack2Volume1), 61));
    m_controllers.Write(ParamId::MixerInstTrack2Pan1, 1.0f);
    m_controllers.Write(ParamId::MixerInstTrack2Volume1, 0.0f);
    EXPECT_EQ(RedAt({ 60, 10 }), 0);

    auto* ribbon = dynamic_cast<Ribbon*>(builder.GetComponent("Bend"));
    ASSERT_NE(ribbon, nullptr);
    mouse.Down({ 200, 10 });
    mouse.DragTo({ 240, 10 });
    // Checked while the button is still down, because the release below puts the value back to
    // 0.5.
    EXPECT_EQ(Value(ParamId::MixerInstTrack3Pan1), 0.625f);
    const juce::Rectangle<int> cursor = Morvane::Testing::BoundsOfColour(PaintComponent(m_root), kCursor);
    // The cursor image is 40 x 20 and its left edge stands at the pointer's x.
    EXPECT_EQ(cursor, juce::Rectangle<int>(240, 0, 40, 20));
    mouse.Up({ 240, 10 });
    EXPECT_EQ(Value(ParamId::MixerInstTrack3Pan1), 0.5f);
    // Called by hand so the test need not wait for a timer; the cursor disappears with this tick,
    // not with the release.
    ribbon->timerCallback();
    EXPECT_TRUE(Morvane::Testing::BoundsOfColour(PaintComponent(m_root), kCursor).isEmpty());
}

} // namespace XYAndDoubleSliderEndToEndTests
