// The ribbon (its spring-back drag, the cursor and its countdown, the edit bracket, a ribbon
// without travel) and the double slider (one parameter per button, no fine mode).

#include "ui/graphics/DoubleSlider.h"
#include "ui/graphics/Ribbon.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"

#include "GraphicsFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace Morvane::JuceMorvaneLib;
using Morvane::Testing::PaintComponent;

// A fully opaque colour that lets the tests find the cursor in a painted image by looking for its
// bounds.
const juce::Colour kCursor(0xff30a0f0);

// Builds a ribbon with a cursor image 40 pixels wide, so the cursor's travel is the ribbon's width
// less 40. Tests compare the written parameter with where the cursor is actually painted.
class Ribbons : public Morvane::Testing::GraphicsFixture
{
protected:
    Ribbons()
    {
        m_parameters.Define(1, "Bend", 0.5f, 0.5f);
        m_resources.WritePng("cursor.png", 40, 10, kCursor);
    }

    // The width is the one thing that varies: 200 leaves a travel of 160, while 40 and 30 leave
    // none. Building again replaces the earlier ribbon, so pointers to it must be fetched anew.
    Ribbon* Build(int width = 200)
    {
        if (!m_skin.Build(R"(<components x="0" y="0" w="400" h="200"><ribbon title="Strip" x="0" y="0" w=")" +
                          std::to_string(width) + R"(" h="40" image="cursor.png" param="1"/></components>)"))
            return nullptr;
        return m_skin.Widget<Ribbon>("Strip");
    }

    // The cursor's left edge as painted; -1 when it is not drawn.
    static int CursorLeft(Ribbon& ribbon)
    {
        const juce::Rectangle<int> drawn = Morvane::Testing::BoundsOfColour(PaintComponent(ribbon), kCursor);
        return drawn.isEmpty() ? -1 : drawn.getX();
    }
};

TEST_F(Ribbons, TheTouchIsTheCentreAndTheReleaseSpringsBack)
{
    Ribbon* ribbon = Build();
    ASSERT_NE(ribbon, nullptr);
    EXPECT_EQ(ribbon->GetTravel(), 160);
    Morvane::Testing::MouseDriver mouse(m_skin.Root());
    m_parameters.ClearCalls();
    mouse.Down({ 100, 20 });
    const struct
    {
        int x;
        // The value is (x - touch + travel) / (2 x travel), with x first held to 0..160. For a
        // touch at 100, x 140 gives 200 / 320 = 0.625 and x 0 gives 60 / 320 = 0.1875. At x 300 it
        // is held to 160, giving 220 / 320 = 0.6875.
        float value;
    } drags[] = { { 140, 0.625f }, { 0, 0.1875f }, { 300, 0.6875f }, { 100, 0.5f } };
    for (const auto& drag : drags)
    {
        mouse.DragTo({ drag.x, 20 });
        EXPECT_EQ(m_parameters.Value(1), drag.value) << drag.x;
        // The cursor's left edge follows the pointer, held to the travel.
        EXPECT_EQ(CursorLeft(*ribbon), std::clamp(drag.x, 0, 160)) << drag.x;
    }
    mouse.DragTo({ 140, 20 });
    mouse.Up({ 140, 20 });
    EXPECT_EQ(m_parameters.Value(1), 0.5f);
    const auto& calls = m_parameters.Calls();
    EXPECT_EQ(calls.front(), "BeginEdit(1)");
    // The spring-back write comes before EndEdit, so the return to 0.5 belongs to the same edit as
    // the drag.
    EXPECT_EQ(calls[calls.size() - 2], "SetValue(1, 0.5, true)");
    EXPECT_EQ(calls.back(), "EndEdit(1)");
    // The cursor goes back to where the press was, not to column 80, where CursorX places a value
    // of 0.5.
    EXPECT_EQ(CursorLeft(*ribbon), 100) << "shown once more at the touch point";
}

TEST_F(Ribbons, TheCursorShowsOnChangesAndHidesWhenTheCountdownEnds)
{
    Ribbon* ribbon = Build();
    ASSERT_NE(ribbon, nullptr);
    EXPECT_EQ(CursorLeft(*ribbon), -1) << "hidden until the parameter changes";
    const struct
    {
        float value;
        int left;
    } values[] = { { 0.5f, 80 }, { 0.25f, 0 }, { 0.1f, 0 }, { 0.625f, 120 }, { 0.75f, 160 }, { 1.0f, 160 } };
    for (const auto& value : values)
    {
        m_parameters.Write(1, value.value);
        EXPECT_TRUE(ribbon->IsCountingDown());
        EXPECT_EQ(CursorLeft(*ribbon), value.left) << value.value;
        EXPECT_EQ(ribbon->CursorX(value.value), value.left);
    }
    // The cursor is stretched to the view's height.
    EXPECT_EQ(Morvane::Testing::BoundsOfColour(PaintComponent(*ribbon), kCursor).getHeight(), 40);
    // Called directly, so the countdown ends at once and the test does not have to wait for a real
    // timer.
    ribbon->timerCallback();
    EXPECT_FALSE(ribbon->IsCountingDown());
    EXPECT_EQ(CursorLeft(*ribbon), -1);
    EXPECT_EQ(ribbon->GetTouchX(), -1);
}

TEST_F(Ribbons, ADisabledRibbonOrOneWithoutTravelWritesNothing)
{
    Ribbon* ribbon = Build();
    ASSERT_NE(ribbon, nullptr);
    ribbon->setEnabled(false);
    Morvane::Testing::MouseDriver mouse(m_skin.Root());
    m_parameters.ClearCalls();
    // The handlers are called directly, so it is the ribbon's own check for being disabled that is
    // tested, whatever the driver would deliver.
    ribbon->mouseDown(mouse.MakeEvent(*ribbon, { 100, 20 }, juce::ModifierKeys::leftButtonModifier));
    ribbon->mouseDrag(mouse.MakeEvent(*ribbon, { 140, 20 }, juce::ModifierKeys::leftButtonModifier, true));
    ribbon->mouseUp(mouse.MakeEvent(*ribbon, { 140, 20 }, juce::ModifierKeys::leftButtonModifier, true));
    EXPECT_TRUE(m_parameters.Calls().empty());

    // A cursor as wide as the ribbon, then one wider than it. The travel is 0 or less, and the
    // drag formula, which divides by twice the travel, has no usable result.
    for (const int width : { 40, 30 })
    {
        ribbon = Build(width);
        ASSERT_NE(ribbon, nullptr);
        m_parameters.ClearCalls();
        // A fresh driver for the fresh skin; the earlier one was made for a root that Build has
        // since replaced.
        Morvane::Testing::MouseDriver narrowMouse(m_skin.Root());
        narrowMouse.Down({ 10, 20 });
        narrowMouse.DragTo({ 20, 20 });
        narrowMouse.Up({ 20, 20 });
        EXPECT_TRUE(m_parameters.Calls().empty()) << width;
        m_parameters.Write(1, 0.7f);
        // The parameter still shows the cursor, which has nowhere to go but the left edge.
        EXPECT_EQ(CursorLeft(*ribbon), 0) << width;
    }
}

TEST_F(Ribbons, TheNodesOwnImageIsRequired)
{
    // The style does supply an image, yet the build fails: for this attribute a predefined style
    // is no substitute.
    EXPECT_EQ(m_skin.BuildError(R"(<sharedcomponents><predefined-style title="S" image="cursor.png"/></sharedcomponents>
        <components x="0" y="0" w="400" h="200"><ribbon title="Strip" x="0" y="0" w="200" h="40" param="1"
        predefined-style="S"/></components>)"),
              "Attribute (image) required not defined");
    // A cursor that cannot be loaded: never drawn, still a control.
    ASSERT_TRUE(m_skin.Build(R"(<components x="0" y="0" w="400" h="200"><ribbon title="Strip" x="0" y="0" w="200"
        h="40" image="none.png" param="1"/></components>)"));
    Morvane::Testing::MouseDriver mouse(m_skin.Root());
    mouse.Down({ 100, 20 });
    mouse.DragTo({ 150, 20 });
    EXPECT_EQ(m_parameters.Value(1), 0.625f) << "a travel of the whole width: (150 - 100 + 200) / 400";
    mouse.Up({ 150, 20 });
    EXPECT_EQ(Morvane::Testing::CountPixels(PaintComponent(*m_skin.Widget("Strip")), { 0, 0, 200, 40 },
                                            [](juce::Colour c) { return c.getAlpha() != 0; }),
              0);
}

// Compares sliders bound to one or two parameters by dragging them with different buttons.
// Parameter 1 starts at 0.5 and parameter 2 at 0.25, so a write to the wrong one stands out.
class DoubleSliders : public Morvane::Testing::GraphicsFixture
{
protected:
    DoubleSliders()
    {
        m_parameters.Define(1, "Volume", 0.5f);
        m_parameters.Define(2, "Pan", 0.25f);
        // 64 square frames of 20 pixels, stacked vertically.
        juce::Image strip(juce::Image::ARGB, 20, 20 * 64, true);
        strip.clear(strip.getBounds(), juce::Colours::grey);
        m_resources.WritePng("knob_64.png", strip);
    }

    // The binding text has to close the element's opening tag itself, which is why kTwo begins
    // with a bracket and the single-id bindings end with one.
    Slider* Build(const std::string& element, const std::string& binding)
    {
        if (!m_skin.Build(R"(<components x="0" y="0" w="400" h="200"><)" + element +
                          R"( title="K" x="0" y="0" w="20" h="20" image="knob_64.png" )" + binding + "</" + element +
                          "></components>"))
            return nullptr;
        return m_skin.Widget<Slider>("K");
    }

    // Positive pixels move the mouse up, which raises the value. The pointer leaves the 20 pixel
    // widget on the way, so the drag has to go on outside its bounds.
    void Drag(juce::ModifierKeys buttons, int pixels)
    {
        Morvane::Testing::MouseDriver mouse(m_skin.Root());
        mouse.Down({ 10, 10 }, buttons);
        mouse.DragTo({ 10, 10 - pixels });
        mouse.Up({ 10, 10 - pixels });
    }

    static constexpr const char* kTwo = R"(><multiple_params param="1"/><multiple_params param="2"/>)";
};

TEST_F(DoubleSliders, EachButtonMovesItsOwnParameterAtTheSameRate)
{
    for (const char* element : { "double_knob", "double_fader" })
    {
        // The parameters outlive the rebuilt widget, so the second element would otherwise start
        // from the first one's results.
        m_parameters.Write(1, 0.5f);
        m_parameters.Write(2, 0.25f);
        Slider* slider = Build(element, kTwo);
        ASSERT_NE(dynamic_cast<DoubleSlider*>(slider), nullptr) << element;
        Drag(juce::ModifierKeys::leftButtonModifier, 50);
        // 50 of the 250 pixels that span the range add 0.2 to the starting 0.5.
        EXPECT_NEAR(m_parameters.Value(1), 0.7f, 1e-3) << element;
        EXPECT_EQ(m_parameters.Value(2), 0.25f) << element;
        Drag(juce::ModifierKeys::rightButtonModifier, 50);
        EXPECT_NEAR(m_parameters.Value(2), 0.45f, 1e-3) << "250 pixels for the range " << element;
        EXPECT_NEAR(m_parameters.Value(1), 0.7f, 1e-3) << element;
        Drag(juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier), 25);
        // 25 pixels add 0.1 at the normal rate; at the fine rate of 4000 pixels they would add
        // about 0.006.
        EXPECT_NEAR(m_parameters.Value(1), 0.8f, 1e-3) << "no fine mode " << element;
        EXPECT_EQ(slider->GetCurrentIndex(), 0) << "between events the first is current";
        EXPECT_FALSE(slider->IsFineMode());
    }
}

TEST_F(DoubleSliders, EachGestureEndsOnTheParameterItBeganOn)
{
    ASSERT_NE(Build("double_knob", kTwo), nullptr);
    // The right button goes first, so a gesture on the second parameter is followed by one on the
    // first, which shows that the current parameter does not stick.
    for (const auto& [buttons, id] : { std::pair { juce::ModifierKeys::rightButtonModifier, 2 },
                                       std::pair { juce::ModifierKeys::leftButtonModifier, 1 } })
    {
        m_parameters.ClearCalls();
        Drag(buttons, 30);
        std::vector<std::string> edits;
        for (const std::string& call : m_parameters.Calls())
            if (call.rfind("BeginEdit", 0) == 0 || call.rfind("EndEdit", 0) == 0)
                edits.push_back(call);
        const std::string n = std::to_string(id);
        // Comparing the whole list also rules out a second bracket, or one opened on one parameter
        // and closed on the other.
        EXPECT_EQ(edits, (std::vector<std::string> { "BeginEdit(" + n + ")", "EndEdit(" + n + ")" })) << id;
    }
}

TEST_F(DoubleSliders, APlainSliderUsesTheFineRateAndASingleIdMovesWithBothButtons)
{
    Slider* plain = Build("knob", R"(param="1">)");
    ASSERT_NE(plain, nullptr);
    // DoubleSlider derives from Slider, so the cast has to fail here to show that a plain knob was
    // built.
    ASSERT_EQ(dynamic_cast<DoubleSlider*>(plain), nullptr);
    m_parameters.Write(1, 0.5f);
    Drag(juce::ModifierKeys::rightButtonModifier, 200);
    // On a plain slider the right button selects the fine rate: 200 / 4000 adds 0.05.
    EXPECT_NEAR(m_parameters.Value(1), 0.55f, 1e-3) << "4000 pixels for the range";

    ASSERT_NE(Build("double_knob", R"(param="1">)"), nullptr);
    m_parameters.Write(1, 0.5f);
    Drag(juce::ModifierKeys::rightButtonModifier, 50);
    // With a single id the right button falls back to parameter 1 and keeps the normal rate: 50 /
    // 250 adds 0.2. Parameter 2 is defined but not bound, so it stays at 0.25.
    EXPECT_NEAR(m_parameters.Value(1), 0.7f, 1e-3);
    EXPECT_EQ(m_parameters.Value(2), 0.25f);
}

} // namespace
