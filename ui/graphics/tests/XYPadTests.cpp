// The XY pad and pin: positions to values and back, the pad's drawing and refresh, the pin's
// drag inside its parent, and the guards of short bindings and degenerate sizes.

#include "ui/graphics/XYPad.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/testing/ValueControllers.h"

#include "testing/AllocationWatch.h"

#include "GraphicsFixture.h"

#include <gtest/gtest.h>

namespace XYPadTests {

using namespace Morvane::JuceMorvaneLib;
using Morvane::Testing::PaintComponent;

const juce::Colour kRed(255, 0, 0);

// Id 1 is the horizontal value and id 2 the vertical one for both the pad and the pin, and both
// start at 0. Unlike in the step sequencer, a vertical value grows downwards.
class XYPads : public Morvane::Testing::GraphicsFixture
{
protected:
    XYPads()
    {
        m_parameters.Define(1, "X", 0.0f);
        m_parameters.Define(2, "Y", 0.0f);
    }

    // The pad keeps a margin of 10 on each side, so a side of 120 leaves an active square of 100.
    // A position p stands for (p - 10) / 100: 35 gives 0.25 and 85 gives 0.75. The result is null
    // when the skin does not build.
    VocalFilterComponentXY* BuildPad(int side)
    {
        const std::string size = std::to_string(side);
        if (!m_skin.Build(R"(<components x="0" y="0" w="400" h="200"><vocalfilter title="Pad" x="0" y="0" w=")" + size +
                          R"(" h=")" + size +
                          R"("><multiple_params param="1"/><multiple_params param="2"/></vocalfilter></components>)"))
            return nullptr;
        return m_skin.Widget<VocalFilterComponentXY>("Pad");
    }

    // A pin of the size in a 120 x 120 area.
    XYParameterPin* BuildPin(int side)
    {
        // The pin's travel is the parent's side less its own: 120 - 20 = 100 pixels for a side of
        // 20, and none for a side of 120.
        const std::string size = std::to_string(side);
        if (!m_skin.Build(R"(<components x="0" y="0" w="400" h="200"><smartcomponent title="Area" x="0" y="0" w="120" h="120">
            <xyparameterpin title="Pin" x="0" y="0" w=")" +
                          size + R"(" h=")" + size + R"(" bg-color="FF00FF00">
              <multiple_params param="1"/><multiple_params param="2"/></xyparameterpin></smartcomponent></components>)"))
            return nullptr;
        return m_skin.Widget<XYParameterPin>("Pin");
    }

    // The centre of the red point in a painting.
    static juce::Point<int> RedCentre(const juce::Image& image)
    {
        // The tolerance of 60 lets in pixels that are not quite pure red, such as those smoothed
        // at the point's edge.
        return Morvane::Testing::BoundsOfColour(image, kRed, 60).getCentre();
    }
};

// One press is held through all the cases. Each drag must give exactly two writes, horizontal
// first, both with notify set. At (0, 200) both coordinates lie outside the active square and are
// held to 0 and 1.
TEST_F(XYPads, ADragAnywhereWritesBothValuesClampedToTheActiveSquare)
{
    VocalFilterComponentXY* pad = BuildPad(120);
    ASSERT_NE(pad, nullptr);
    Morvane::Testing::MouseDriver mouse(m_skin.Root());
    const struct
    {
        juce::Point<int> at;
        const char* x;
        const char* y;
    } cases[] = {
        { { 10, 10 }, "SetValue(1, 0, true)", "SetValue(2, 0, true)" },
        { { 110, 110 }, "SetValue(1, 1, true)", "SetValue(2, 1, true)" },
        { { 0, 200 }, "SetValue(1, 0, true)", "SetValue(2, 1, true)" },
        { { 35, 85 }, "SetValue(1, 0.25, true)", "SetValue(2, 0.75, true)" },
    };
    mouse.Down({ 60, 60 });
    for (const auto& drag : cases)
    {
        // Clearing inside the loop leaves out the writes of the press and of the previous case.
        m_parameters.ClearCalls();
        mouse.DragTo(drag.at);
        EXPECT_EQ(Writes(), std::vector<std::string>({ drag.x, drag.y })) << drag.at.toString();
    }
    mouse.Up({ 35, 85 });
    EXPECT_FALSE(pad->IsDragging());
    EXPECT_EQ(pad->GetX(), 0.25f);
    EXPECT_EQ(pad->GetY(), 0.75f);
}

TEST_F(XYPads, ThePointAndItsCircleAroundThePadCentre)
{
    VocalFilterComponentXY* pad = BuildPad(120);
    ASSERT_NE(pad, nullptr);
    // 0.5 lands at 10 + 0.5 * 100 = 60, the centre of the pad, so the circle through the point
    // shrinks to nothing.
    m_parameters.Write(1, 0.5f);
    m_parameters.Write(2, 0.5f);
    juce::Image image = PaintComponent(*pad);
    EXPECT_EQ(RedCentre(image), juce::Point<int>(60, 60));
    // Radius 0: nothing but the point is drawn.
    EXPECT_EQ(Morvane::Testing::CountPixels(image, { 0, 0, 120, 120 },
                                            [](juce::Colour c) { return c.getAlpha() > 0 && c.getGreen() > 100; }),
              0);

    // (0.5, 0): the point at (60, 10), the circle of radius 50 through (110, 60) and (60, 110).
    m_parameters.Write(2, 0.0f);
    image = PaintComponent(*pad);
    EXPECT_EQ(RedCentre(image), juce::Point<int>(60, 10));
    // The circle's fourth extreme, (60, 10), is left out because the red point covers it.
    for (const juce::Point<int> on : { juce::Point<int>(110, 60), juce::Point<int>(60, 110), juce::Point<int>(10, 60) })
    {
        const juce::Colour pixel = image.getPixelAt(on.x, on.y);
        // The alpha bound is loose, since smoothing can spread a thin line over neighbouring
        // pixels. The green bound tells the white line from the red point.
        EXPECT_GT(pixel.getAlpha(), 40) << on.toString();
        EXPECT_GT(pixel.getGreen(), 200) << "white at half alpha " << on.toString();
    }
    // (85, 60) is halfway between the centre and the circle, so a filled disc would show here.
    EXPECT_EQ(image.getPixelAt(85, 60).getAlpha(), 0) << "inside the circle";

    // An odd side draws on the even side below it: (1, 1) at 110, not 111.
    pad = BuildPad(121);
    // An active side of 121 - 20 = 101 would put the value 1 at 111; rounding the side down to 120
    // gives 110.
    ASSERT_NE(pad, nullptr);
    m_parameters.Write(1, 1.0f);
    m_parameters.Write(2, 1.0f);
    EXPECT_EQ(RedCentre(PaintComponent(*pad)), juce::Point<int>(110, 110));
}

TEST_F(XYPads, ThePadFollowsChangesMadeElsewhereAtItsTimerAndResizesItsChildren)
{
    m_parameters.Define(3, "Other", 0.0f);
    ASSERT_TRUE(m_skin.Build(R"(<components x="0" y="0" w="400" h="200">
        <vocalfilter title="Pad" x="0" y="0" w="120" h="120"><multiple_params param="1"/><multiple_params param="2"/>
          <smartcomponent title="Inside" x="30" y="20" w="60" h="30"/></vocalfilter></components>)"));
    auto* pad = m_skin.Widget<VocalFilterComponentXY>("Pad");
    ASSERT_NE(pad, nullptr);
    // A change that reaches no view: only the timer shows it.
    m_parameters.Parameter(1).value = 0.75f;
    // Setting the field directly goes round Write, so the pad still holds its old position until
    // its timer runs. The test calls the callback itself and needs no message loop.
    m_parameters.Parameter(2).value = 0.25f;
    EXPECT_EQ(pad->GetX(), 0.0f);
    pad->timerCallback();
    EXPECT_EQ(pad->GetX(), 0.75f);
    EXPECT_EQ(pad->GetY(), 0.25f);

    // Doubling the pad from 120 to 240 doubles the child's size from 60 x 30 to 120 x 60, but its
    // position is not scaled.
    pad->setSize(240, 240);
    const juce::Component* inside = m_skin.Widget("Inside");
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(inside->getBounds(), juce::Rectangle<int>(30, 20, 120, 60)) << "resized, kept where it was";
}

// Two margins of 10 use up a side of 20, so there is no active square to divide by. Painting at
// this size only has to finish.
TEST_F(XYPads, APadOfTwentyPixelsOrLessWritesNothing)
{
    VocalFilterComponentXY* pad = BuildPad(20);
    ASSERT_NE(pad, nullptr);
    Morvane::Testing::MouseDriver mouse(m_skin.Root());
    m_parameters.ClearCalls();
    mouse.Down({ 5, 5 });
    mouse.DragTo({ 15, 15 });
    mouse.Up({ 15, 15 });
    EXPECT_TRUE(Writes().empty());
    (void)PaintComponent(*pad);
}

TEST_F(XYPads, ThePadsRefreshAllocatesNothing)
{
    // The generator is declared before the pad, so it outlives the pad that refers to it.
    Morvane::Testing::ValueControllerGenerator values;
    values.At(1).value = 0.3f;
    values.At(2).value = 0.6f;
    VocalFilterComponentXY pad("Pad", &values, { ParamId{1}, ParamId{2} });
    pad.setSize(120, 120);
    // One refresh before the watch starts takes in the values and any first-time work, so the
    // fifty counted ticks are repeats with nothing changed.
    pad.timerCallback();
    Morvane::Testing::AllocationWatch watch;
    for (int tick = 0; tick < 50; ++tick)
        pad.timerCallback();
    EXPECT_EQ(watch.Stop(), 0) << watch.Seen();
    // This shows that the refresh did read the values, so the count of 0 does not come from a
    // callback that did nothing.
    EXPECT_EQ(pad.GetY(), 0.6f);
}

TEST_F(XYPads, ThePinSetsTheValuesOfItsPlaceAndSnapsToThemOnRelease)
{
    XYParameterPin* pin = BuildPin(20);
    ASSERT_NE(pin, nullptr);
    m_parameters.Write(1, 0.5f);
    m_parameters.Write(2, 0.25f);
    // A value places the pin at 1 + value * 100, so 0.5 gives 51 and 0.25 gives 26.
    EXPECT_EQ(pin->getPosition(), juce::Point<int>(51, 26));
    m_parameters.Write(1, 0.0f);
    m_parameters.Write(2, 0.0f);
    EXPECT_EQ(pin->getPosition(), juce::Point<int>(1, 1));

    Morvane::Testing::MouseDriver mouse(m_skin.Root());
    m_parameters.ClearCalls();
    // Down returns the component it hit. The press is 10 pixels into the pin on both axes, and the
    // pin keeps that offset during the drag.
    ASSERT_EQ(mouse.Down({ 11, 11 }), pin);
    mouse.DragTo({ 60, 35 });
    // The drag leaves the pin exactly under the mouse, at 60 - 10 = 50 and 35 - 10 = 25. A
    // position is read back as 50 / 100 = 0.5, without the extra pixel used in placing. The writes
    // carry notify false, and the pin is not moved to (51, 26) until the release.
    EXPECT_EQ(pin->getPosition(), juce::Point<int>(50, 25));
    EXPECT_EQ(Writes(), std::vector<std::string>({ "SetValue(1, 0.5, false)", "SetValue(2, 0.25, false)" }));
    m_parameters.ClearCalls();
    mouse.Up({ 60, 35 });
    EXPECT_EQ(Writes(), std::vector<std::string>({ "SetValue(1, 0.5, false)", "SetValue(2, 0.25, false)" }))
        << "the release sends both again";
    EXPECT_EQ(pin->getPosition(), juce::Point<int>(51, 26)) << "then snaps to them";

    // Kept on its parent: far past the corner is (1, 1).
    mouse.Down({ 60, 35 });
    mouse.DragTo({ 900, 900 });
    // The pin's top left corner stops at 120 - 20 = 100 on each axis, which is the value 1.
    EXPECT_EQ(pin->getPosition(), juce::Point<int>(100, 100));
    EXPECT_EQ(m_parameters.Value(1), 1.0f);
    EXPECT_EQ(m_parameters.Value(2), 1.0f);
    mouse.Up({ 900, 900 });
}

TEST_F(XYPads, APinAsLargeAsItsParentOrWithoutOneWritesNothing)
{
    // A pin of 120 in a parent of 120 has no travel, so a position cannot be turned into a value.
    XYParameterPin* pin = BuildPin(120);
    ASSERT_NE(pin, nullptr);
    Morvane::Testing::MouseDriver mouse(m_skin.Root());
    m_parameters.ClearCalls();
    mouse.Down({ 60, 60 });
    mouse.DragTo({ 70, 70 });
    mouse.Up({ 70, 70 });
    EXPECT_TRUE(Writes().empty());

    // Alone, then inside a plain JUCE component: nothing to place it in.
    XYParameterPin alone("Alone", &m_parameters, { ParamId{1}, ParamId{2} });
    alone.setBounds(5, 5, 20, 20);
    // The refresh is called by hand, and the pin must keep the bounds it was given.
    alone.UpdateFromParameter(ParamId{1});
    EXPECT_EQ(alone.getPosition(), juce::Point<int>(5, 5));
    juce::Component plain;
    plain.setSize(120, 120);
    plain.addAndMakeVisible(alone);
    alone.UpdateFromParameter(ParamId{1});
    // A plain juce::Component is a parent to JUCE but not a SmartComponent, so the pin still has
    // no area to measure against.
    EXPECT_EQ(alone.GetParentSmartComponent(), nullptr);
    EXPECT_EQ(alone.getPosition(), juce::Point<int>(5, 5));
    plain.removeChildComponent(&alone);

    // Under a widget at last: the first refresh finds it and places the pin.
    DeclarativeUI::SmartComponent area("Area");
    area.setSize(120, 120);
    area.addAndMakeVisible(alone);
    m_parameters.Write(1, 0.5f);
    m_parameters.Write(2, 0.25f);
    EXPECT_EQ(alone.GetParentSmartComponent(), &area);
    EXPECT_EQ(alone.getPosition(), juce::Point<int>(51, 26));
    // JUCE parents do not own children added by reference. The pin is declared first and outlives
    // both parents, so it is detached before they go.
    area.removeChildComponent(&alone);
}

TEST_F(XYPads, BindingsOfFewerThanTwoParametersAreRefused)
{
    // A single param attribute counts as a binding of one id. The message starts with the widget's
    // title.
    EXPECT_EQ(m_skin.BuildError(R"(<components x="0" y="0" w="400" h="200">
        <vocalfilter title="Pad" x="0" y="0" w="120" h="120" param="1"/></components>)"),
              "Pad needs 2 parameters");
    EXPECT_EQ(m_skin.BuildError(R"(<components x="0" y="0" w="400" h="200"><smartcomponent title="Area" @>
        <xyparameterpin title="Pin" x="0" y="0" w="20" h="20"><multiple_params param="1"/></xyparameterpin>
        </smartcomponent></components>)"),
              "Pin needs 2 parameters");
}

} // namespace XYPadTests
