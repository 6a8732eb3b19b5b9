// The joystick: the diamond strip's frame of each pair of values as painted, the turned
// relative drag with its fine mode and clamps, the double-click reset, a disabled joystick,
// the value texts, the rescaled strip and the skin's errors.

#include "ui/graphics/Joystick.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"

#include "GraphicsFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace Morvane::JuceMorvaneLib;
using Morvane::Testing::PaintComponent;

// The order matters: the first binding is the X value, index 0, and the second is Y, index 1.
constexpr const char* kBinding = R"(<multiple_params param="1"/><multiple_params param="2"/>)";

// Each strip frame carries its own number as its red level, so painting the joystick and reading
// one pixel tells which frame was drawn.
class Joysticks : public Morvane::Testing::GraphicsFixture
{
protected:
    Joysticks()
    {
        // Both parameters start at 0.5 with a default of 1.0. A reset goes to half the default, so
        // it comes back to 0.5.
        m_parameters.Define(1, "X", 0.5f, 1.0f);
        m_parameters.Define(2, "Y", 0.5f, 1.0f);
        // The same strip is stored under two names, with and without the frame count that is read
        // from the end of a file name.
        m_resources.WritePng("stick_61.png", Strip(61));
        m_resources.WritePng("stick.png", Strip(61));
        m_resources.WritePng("short_5.png", Strip(5));
    }

    // A 10-pixel-wide strip whose frame k is filled with (k, 0, 0).
    static juce::Image Strip(int frames)
    {
        juce::Image strip(juce::Image::ARGB, 10, 10 * frames, true);
        // Red is an 8-bit level, so frame numbers stay readable up to 255; the longest strip here
        // ends at 60.
        for (int k = 0; k < frames; ++k)
            strip.clear({ 0, 10 * k, 10, 10 }, juce::Colour(static_cast<juce::uint8>(k), 0, 0));
        return strip;
    }

    // The binding can't be left out through the attributes. A test for missing parameters has to
    // write its own markup.
    std::string Node(const std::string& attributes) const
    {
        return R"(<components x="0" y="0" w="400" h="200"><joystick title="Stick" x="0" y="0" w="10" h="10" )" +
               attributes + ">" + kBinding + "</joystick></components>";
    }

    Joystick* Build(const std::string& attributes = R"(image="stick_61.png" fg-color="00000000")")
    {
        // A failed build gives null, so callers assert on the pointer before using it. After a
        // further Build they take the new pointer.
        if (!m_skin.Build(Node(attributes)))
            return nullptr;
        return m_skin.Widget<Joystick>("Stick");
    }

    int RedAt(Joystick& stick, int x = 5, int y = 5)
    {
        // The component is painted afresh on each call, so the result reflects the parameter
        // values at that moment.
        return juce::Colour(PaintComponent(stick).getPixelAt(x, y)).getRed();
    }
};

TEST_F(Joysticks, EachPairOfValuesShowsItsFrameOfTheDiamond)
{
    Joystick* stick = Build();
    ASSERT_NE(stick, nullptr);
    EXPECT_EQ(stick->GetFrames(), 61);
    // The expected frames fit a diamond with rows of 1, 3, 5, 7, 9, 11, 9, 7, 5, 3 and 1 frames,
    // 61 in all. Y minus X picks the row and X plus Y the place in it. For 0.25 and 0.5 the row is
    // 5 * 0.25, about one below the middle; it holds frames 36 to 44 around 40, and 5 * -0.25
    // moves one to the left, giving 39.
    const struct
    {
        float x, y;
        int frame;
    } cases[] = { { 0.5f, 0.5f, 30 }, { 0.0f, 0.0f, 25 },  { 1.0f, 1.0f, 35 },  { 1.0f, 0.0f, 0 },
                  { 0.0f, 1.0f, 60 }, { 0.25f, 0.5f, 39 }, { 0.5f, 0.25f, 19 } };
    for (const auto& pair : cases)
    {
        m_parameters.Write(1, pair.x);
        m_parameters.Write(2, pair.y);
        EXPECT_EQ(RedAt(*stick), pair.frame) << pair.x << ", " << pair.y;
        // The static function has to agree with the painted frame, so both are held against the
        // same number.
        EXPECT_EQ(Joystick::FrameOfValues(pair.x, pair.y, 61), pair.frame);
    }
    // Values outside 0..1 and a short strip stay within the strip.
    for (const float v : { -3.0f, 4.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        // NaN is in the list because it fails every comparison, so a simple range check would let
        // it through to become a frame index.
        EXPECT_GE(Joystick::FrameOfValues(v, 0.5f, 61), 0);
        EXPECT_LE(Joystick::FrameOfValues(0.5f, v, 61), 60);
    }
    // The pair 0 and 1 asks for frame 60, but this strip ends at frame 4, which is the one that
    // must be drawn.
    stick = Build(R"(image="short_5.png")");
    ASSERT_NE(stick, nullptr);
    m_parameters.Write(1, 0.0f);
    m_parameters.Write(2, 1.0f);
    EXPECT_EQ(RedAt(*stick), 4) << "frame 60 of a five-frame strip is its last";
}

TEST_F(Joysticks, ADragIsTurnedOntoTheAxesFromThePressValues)
{
    Joystick* stick = Build();
    ASSERT_NE(stick, nullptr);
    Morvane::Testing::MouseDriver mouse(m_skin.Root());
    // Holding ctrl or using the right button selects the fine mode, which moves the values by a
    // sixteenth.
    const struct
    {
        juce::ModifierKeys modifiers;
        float scale;
    } modes[] = {
        { juce::ModifierKeys::leftButtonModifier, 1.0f },
        { juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier), 1.0f / 16 },
        { juce::ModifierKeys::rightButtonModifier, 1.0f / 16 },
    };
    for (const auto& mode : modes)
    {
        m_parameters.Write(1, 0.5f);
        m_parameters.Write(2, 0.5f);
        // The writes above are recorded too. Without clearing them, the first call would not be
        // BeginEdit(1).
        m_parameters.ClearCalls();
        mouse.Down({ 5, 5 }, mode.modifiers);
        // This stop on the way must not change the result at the next point.
        mouse.DragTo({ 9, 5 });
        mouse.DragTo({ 15, 5 });
        // Ten pixels to the right raise both values, because the axes are turned against the
        // screen. In fine mode the X step is 0.0420 / 16, about 0.0026.
        EXPECT_NEAR(m_parameters.Value(1), 0.5f + 0.0420f * mode.scale, 1e-4);
        EXPECT_NEAR(m_parameters.Value(2), 0.5f + 0.0380f * mode.scale, 1e-4);
        // Ten pixels below the press point and level with it horizontally: X falls and Y rises.
        // The offsets are from 0.5, the values at the press, not from those reached by the drag to
        // the right.
        mouse.DragTo({ 5, 15 });
        EXPECT_NEAR(m_parameters.Value(1), 0.5f - 0.0380f * mode.scale, 1e-4);
        EXPECT_NEAR(m_parameters.Value(2), 0.5f + 0.0380f * mode.scale, 1e-4);
        mouse.Up({ 5, 15 });
        const auto& calls = m_parameters.Calls();
        // Both edits open before any value is written, and the gesture closes with the second
        // parameter's end, so a host sees one complete gesture for each.
        EXPECT_EQ(calls.front(), "BeginEdit(1)");
        EXPECT_EQ(calls[1], "BeginEdit(2)");
        EXPECT_EQ(calls.back(), "EndEdit(2)");
    }
    // Far past the view both values end at their bounds.
    mouse.Down({ 5, 5 });
    // The clamp lands exactly on 1.0, which is why plain equality is used here rather than a
    // tolerance.
    mouse.DragTo({ 1000, 5 });
    EXPECT_EQ(m_parameters.Value(1), 1.0f);
    EXPECT_EQ(m_parameters.Value(2), 1.0f);
    // Still the same press: reaching the upper bound must not stop the drag from going all the way
    // to the lower one.
    mouse.DragTo({ -1000, 5 });
    EXPECT_EQ(m_parameters.Value(1), 0.0f);
    EXPECT_EQ(m_parameters.Value(2), 0.0f);
    mouse.Up({ -1000, 5 });
}

TEST_F(Joysticks, ADoubleClickResetsBothToHalfTheirDefaultAndCtrlOnlyRewritesThem)
{
    Joystick* stick = Build();
    ASSERT_NE(stick, nullptr);
    Morvane::Testing::MouseDriver mouse(m_skin.Root());
    // Neither value equals the reset target of 0.5, so both a reset and the lack of one can be
    // seen.
    m_parameters.Write(1, 0.9f);
    m_parameters.Write(2, 0.1f);
    m_parameters.ClearCalls();
    // With ctrl held each value is written once more as it is, with false as the last argument of
    // the write.
    stick->mouseDoubleClick(mouse.MakeEvent(*stick, { 5, 5 }, juce::ModifierKeys::ctrlModifier));
    ASSERT_EQ(Writes().size(), 2u);
    for (const std::string& write : Writes())
        EXPECT_TRUE(write.ends_with(", false)")) << write;
    EXPECT_EQ(m_parameters.Value(1), 0.9f);
    EXPECT_EQ(m_parameters.Value(2), 0.1f);
    stick->mouseDoubleClick(mouse.MakeEvent(*stick, { 5, 5 }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ(m_parameters.Value(1), 0.5f);
    EXPECT_EQ(m_parameters.Value(2), 0.5f);

    // Only Y forbids the reset, yet X has to stay at 0.9 as well: the two are reset together or
    // not at all.
    m_parameters.Parameter(2).resetable = false;
    m_parameters.Write(1, 0.9f);
    stick->mouseDoubleClick(mouse.MakeEvent(*stick, { 5, 5 }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ(m_parameters.Value(1), 0.9f) << "both must allow the reset";
}

TEST_F(Joysticks, ADisabledJoystickIgnoresTheMouse)
{
    Joystick* stick = Build();
    ASSERT_NE(stick, nullptr);
    stick->setEnabled(false);
    Morvane::Testing::MouseDriver mouse(m_skin.Root());
    m_parameters.ClearCalls();
    // The handlers are called directly, so it is their own check of the enabled state that is
    // tested.
    stick->mouseDown(mouse.MakeEvent(*stick, { 5, 5 }, juce::ModifierKeys::leftButtonModifier));
    stick->mouseDrag(mouse.MakeEvent(*stick, { 50, 5 }, juce::ModifierKeys::leftButtonModifier, true));
    stick->mouseUp(mouse.MakeEvent(*stick, { 50, 5 }, juce::ModifierKeys::leftButtonModifier, true));
    stick->mouseDoubleClick(mouse.MakeEvent(*stick, { 5, 5 }, juce::ModifierKeys::leftButtonModifier));
    // The whole call list is checked, not just the writes, so an opened or closed edit would fail
    // the test as well.
    EXPECT_TRUE(m_parameters.Calls().empty());
}

TEST_F(Joysticks, ValueTextsFollowTheMappingAndItsPrecision)
{
    // Without a precision the text has three significant digits: 0.25 gives 0.250, 25 gives 25.0
    // and 150 has no decimals. A precision of 40 is cut to 15 decimals. With no mapping the raw
    // value is shown.
    const struct
    {
        const char* attributes;
        float value;
        const char* text;
    } cases[] = {
        { R"(mapping-min="0" mapping-max="100" mapping-precision="1")", 0.25f, "25.0" },
        { R"(mapping-min="0" mapping-max="100")", 0.25f, "25.0" },
        { "", 0.25f, "0.250" },
        { "", 0.0f, "0.00" },
        { R"(mapping-min="0" mapping-max="200")", 0.75f, "150" },
        { R"(mapping-min="0" mapping-max="1" mapping-precision="40")", 0.5f, "0.500000000000000" },
    };
    for (const auto& text : cases)
    {
        Joystick* stick = Build(std::string(R"(image="stick_61.png" )") + text.attributes);
        ASSERT_NE(stick, nullptr) << text.attributes;
        m_parameters.Write(1, text.value);
        m_parameters.Write(2, text.value);
        EXPECT_EQ(stick->GetDisplayText(0), text.text) << text.attributes;
        EXPECT_EQ(stick->GetDisplayText(1), text.text) << text.attributes;
    }
}

TEST_F(Joysticks, TheStripIsRescaledToTheViewOnlyInReloadCache)
{
    Joystick* stick = Build();
    ASSERT_NE(stick, nullptr);
    stick->setSize(20, 20);
    // Resizing alone leaves the strip at 61 frames of 10 pixels, 610 high.
    EXPECT_EQ(stick->GetDisplayImage().getHeight(), 610);
    stick->ReloadCache();
    EXPECT_EQ(stick->GetDisplayImage().getWidth(), 20);
    // After the reload each frame is as large as the view, so the height is 20 * 61, or 1220.
    EXPECT_EQ(stick->GetDisplayImage().getHeight(), 20 * 61);
    m_parameters.Write(1, 0.25f);
    m_parameters.Write(2, 0.5f);
    EXPECT_EQ(RedAt(*stick, 10, 10), 39);
    // This point lies outside a 10-pixel frame, so it only has colour if the frame was really
    // enlarged to the view.
    EXPECT_EQ(RedAt(*stick, 18, 18), 39);
}

TEST_F(Joysticks, SkinErrorsAndAMissingImage)
{
    // A number too large for an int counts as no number at all, so the second case asks for
    // image-nb just like a name without one. Either mapping bound on its own is an error that
    // names the other.
    const struct
    {
        const char* attributes;
        const char* error;
    } cases[] = {
        { R"(image="stick.png")", "Attribute (image-nb) required not defined" },
        { R"(image="stick_99999999999.png")", "Attribute (image-nb) required not defined" },
        { R"(image="stick_61.png" mapping="nope" mapping-min="0" mapping-max="1")", "Potard Mapping not found nope" },
        { R"(image="stick_61.png" mapping="linear" mapping-max="1")", "Attribute (mapping-min) required not defined" },
        { R"(image="stick_61.png" mapping-min="0")", "Attribute (mapping-max) required not defined" },
    };
    for (const auto& bad : cases)
        EXPECT_EQ(m_skin.BuildError(Node(bad.attributes)), bad.error) << bad.attributes;
    // A single param attribute binds one value, while the joystick needs one for each axis.
    EXPECT_EQ(m_skin.BuildError(R"(<components x="0" y="0" w="400" h="200">
        <joystick title="Stick" x="0" y="0" w="10" h="10" image="stick_61.png" param="1"/></components>)"),
              "Stick needs 2 parameters");

    // "stick.png" with its count works; an image that cannot be loaded draws nothing but works.
    ASSERT_NE(Build(R"(image="stick.png" image-nb="61")"), nullptr);
    // The name still supplies the frame count, so the build goes through and only the picture is
    // missing.
    Joystick* stick = Build(R"(image="missing_61.png")");
    ASSERT_NE(stick, nullptr);
    EXPECT_EQ(Morvane::Testing::CountPixels(PaintComponent(*stick), { 0, 0, 10, 10 },
                                            [](juce::Colour c) { return c.getAlpha() != 0; }),
              0);
    Morvane::Testing::MouseDriver mouse(m_skin.Root());
    mouse.Down({ 5, 5 });
    mouse.DragTo({ 15, 5 });
    mouse.Up({ 15, 5 });
    // The same step as in the drag test, 0.5 + 0.042, so dragging does not depend on the image.
    EXPECT_NEAR(m_parameters.Value(1), 0.542f, 1e-4);
}

} // namespace
