// The "rangeselector" node: markers over a child at their parameters' values, the dimmed
// outside of a range, picking and dragging markers (the hand-over past a neighbour), marker
// pictures, events from the child in the selector's coordinates, and the build errors.

#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/widgets/RangeSelector.h"

#include "ActionsFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace Morvane::JuceMorvaneLib;
using Morvane::Testing::IsNear;
using DeclarativeUI::SmartComponent;

class RangeSelectors : public Morvane::Testing::ActionsFixture
{
protected:
    RangeSelectors()
    {
        // The values are fractions of the child's width, so over 400 pixels the markers stand at
        // 0.25 * 400 = 100 and 0.75 * 400 = 300. They are defined before the build because it
        // checks them.
        m_parameters.Define(1, "Start", 0.25f);
        m_parameters.Define(2, "Stop", 0.75f);
    }

    // A selector 400 x 100 over a white child from y 10, holding a widget "inner" at x 200.
    RangeSelector* BuildSelector(const std::string& extra = {})
    {
        // The root has the selector's size and the selector sits at its origin, so positions are
        // the same in both.
        Root().setSize(400, 100);
        const bool built = Build(R"(<components x="0" y="0" w="400" h="100">
            <rangeselector title="rs" x="0" y="0" w="400" h="100" param-id-start="1" param-id-stop="2" )" +
                                 extra + R"(>
              <smartcomponent title="rs_Child" x="0" y="10" w="400" h="90" bg-color="FFFFFFFF">
                <smartcomponent title="inner" x="200" y="0" w="100" h="90"/>
              </smartcomponent>
            </rangeselector></components>)");
        // The child is found by its title, the selector's own title with "_Child" added; without
        // such a child the build fails.
        return built ? Widget<RangeSelector>("rs") : nullptr;
    }

    // The position is given in the root's coordinates, and the event carries it relative to the
    // target. Tests can thus call the selector's handlers with events that name a nested widget.
    juce::MouseEvent EventOn(juce::Component& target, juce::Point<int> rootPosition, bool dragged = false)
    {
        Morvane::Testing::MouseDriver mouse(Root());
        return mouse.MakeEvent(target, rootPosition, juce::ModifierKeys::leftButtonModifier, dragged);
    }
};

TEST_F(RangeSelectors, MarkersAndTheDimmedOutside)
{
    RangeSelector* selector = BuildSelector();
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->MarkerX(0), 100.0f);
    EXPECT_EQ(selector->MarkerX(1), 300.0f);
    const juce::Image painted = Morvane::Testing::PaintComponent(*selector);
    // Half-transparent 0x55 grey over white gives (85 + 255) / 2 = 170 in each channel.
    const juce::Colour dimmed = juce::Colours::white.overlaidWith(juce::Colour(0xFF555555).withAlpha(0.5f));
    // The probes come close to both edges: 99 and 300 are dimmed, while 101 and 298 below are
    // clear. Columns 100 and 299, right at the edges, are not tested.
    for (const int x : { 0, 50, 99, 300, 399 })
        EXPECT_TRUE(IsNear(painted.getPixelAt(x, 50), dimmed)) << x << " " << painted.getPixelAt(x, 50).toString();
    for (const int x : { 101, 200, 298 })
        EXPECT_TRUE(IsNear(painted.getPixelAt(x, 50), juce::Colours::white)) << x;
}

TEST_F(RangeSelectors, PickAndDragWithHandOver)
{
    RangeSelector* selector = BuildSelector();
    ASSERT_NE(selector, nullptr);
    Morvane::Testing::MouseDriver mouse(Root());
    // On the selector's own strip above the child.
    mouse.Down({ 110, 5 });
    EXPECT_FALSE(selector->IsDragging()) << "a distance of 10 is too far";
    mouse.Up({ 110, 5 });
    // The marker is at 100, so this press is 5 pixels away and picks it, whereas the press at 110
    // did not.
    mouse.Down({ 105, 5 });
    EXPECT_TRUE(selector->IsDragging());
    EXPECT_EQ(selector->GetDragParamId(), 1);

    struct Step
    {
        int x;
        float start;
        float stop;
    };
    // One unbroken drag, where each step starts from the state the last one left, so the rows
    // cannot be reordered. 350 / 400 = 0.875 lies past the stop at 300, so the drag moves the stop
    // from then on. At -50 it passes the start at 200, which takes over and is held at 0. At 500
    // it passes the stop again, which is held at 1.
    const Step steps[] = {
        { 200, 0.5f, 0.75f },   // the start follows
        { 350, 0.5f, 0.875f },  // past the stop: the stop follows, the start keeps its last value
        { -50, 0.0f, 0.875f },  // back past the start, beyond the child's left end
        { 500, 0.0f, 1.0f },    // beyond the right end
    };
    for (const Step& step : steps)
    {
        mouse.DragTo({ step.x, 5 });
        EXPECT_FLOAT_EQ(m_parameters.Value(1), step.start) << step.x;
        EXPECT_FLOAT_EQ(m_parameters.Value(2), step.stop) << step.x;
    }
    mouse.Up({ 500, 5 });
    EXPECT_FALSE(selector->IsDragging());
}

TEST_F(RangeSelectors, EventsFromTheChildCountInTheSelectorsCoordinates)
{
    RangeSelector* selector = BuildSelector();
    ASSERT_NE(selector, nullptr);
    SmartComponent* child = selector->GetChildWidget();
    ASSERT_NE(child, nullptr);
    SmartComponent* inner = child->GetChild("inner");
    ASSERT_NE(inner, nullptr);
    // As JUCE hands a nested widget's events to the mouse listener: relative to that widget.
    selector->mouseDown(EventOn(*inner, { 298, 50 }));
    ASSERT_TRUE(selector->IsDragging());
    EXPECT_EQ(selector->GetDragParamId(), 2);
    // The conversion applies to drags as well: 320 / 400 = 0.8.
    selector->mouseDrag(EventOn(*inner, { 320, 50 }, true));
    EXPECT_FLOAT_EQ(m_parameters.Value(2), 0.8f);
    selector->mouseUp(EventOn(*inner, { 320, 50 }, true));

    // A child of no width gives no positions.
    child->setSize(0, 90);
    selector->mouseDown(EventOn(*selector, { 0, 5 }));
    selector->mouseDrag(EventOn(*selector, { 100, 5 }, true));
    EXPECT_FLOAT_EQ(m_parameters.Value(1), 0.25f);
    EXPECT_FLOAT_EQ(m_parameters.Value(2), 0.8f);
}

TEST_F(RangeSelectors, ThreeMarkersDimNothingAndHandOverBothWays)
{
    // The third marker stands at 0.9 * 400 = 360, and only this test defines it.
    m_parameters.Define(3, "Third", 0.9f);
    SmartComponent& root = Root();
    root.setSize(400, 100);
    // The markup used elsewhere names only a start and a stop, so a selector with three markers is
    // put together by hand. The empty picture list leaves the markers without images.
    auto owned = std::make_unique<RangeSelector>("rs", &m_parameters, std::vector<ParamId> { ParamId{1}, ParamId{2}, ParamId{3} },
                                                 std::vector<juce::Image> {});
    // Ownership moves to the root below, so this plain pointer is what the test works with
    // afterwards.
    RangeSelector* selector = owned.get();
    root.addAndMakeVisible(*selector);
    selector->setBounds(0, 0, 400, 100);
    ASSERT_EQ(root.AddChildComponent(std::move(owned)), nullptr);
    auto child = std::make_unique<SmartComponent>("rs_Child");
    child->setBounds(0, 10, 400, 90);
    child->SetBackgroundColour(juce::Colours::white);
    selector->addAndMakeVisible(*child);
    ASSERT_EQ(selector->AddChildComponent(std::move(child)), nullptr);
    // Must come after the child is added, since this step looks up the child by name.
    selector->UpdateAfterChildrenLoading();

    const juce::Image painted = Morvane::Testing::PaintComponent(*selector);
    // With two markers all three columns would lie outside the range from 100 to 300 and be
    // dimmed; with three markers they stay white.
    for (const int x : { 50, 350, 395 })
        EXPECT_TRUE(IsNear(painted.getPixelAt(x, 50), juce::Colours::white)) << x;

    selector->mouseDown(EventOn(*selector, { 300, 5 }));
    // One jump from 300 to 380 passes the third marker at 360, so the third takes 380 / 400 =
    // 0.95. The second was never moved on the way and keeps 0.75.
    selector->mouseDrag(EventOn(*selector, { 380, 5 }, true));
    EXPECT_FLOAT_EQ(m_parameters.Value(3), 0.95f) << "past the third: it follows";
    EXPECT_FLOAT_EQ(m_parameters.Value(2), 0.75f);
    // Ends the first drag, so that the next press picks the second marker afresh.
    selector->mouseUp(EventOn(*selector, { 380, 5 }));
    selector->mouseDown(EventOn(*selector, { 300, 5 }));
    // The opposite direction: 40 is left of the first marker at 100, so the first takes 40 / 400 =
    // 0.1.
    selector->mouseDrag(EventOn(*selector, { 40, 5 }, true));
    EXPECT_FLOAT_EQ(m_parameters.Value(1), 0.1f) << "past the first: it follows";
    EXPECT_FLOAT_EQ(m_parameters.Value(2), 0.75f);
}

TEST_F(RangeSelectors, MarkerPictures)
{
    // The pictures are only 10 high, and the bounds below show them stretched to the selector's
    // height of 100 with their width of 20 kept.
    m_resources.WritePng("start.png", 20, 10, juce::Colours::blue);
    m_resources.WritePng("stop.png", 20, 10, juce::Colours::green);
    RangeSelector* selector = BuildSelector(R"(selector-img-path1="start.png" selector-img-path2="stop.png")");
    ASSERT_NE(selector, nullptr);
    juce::Image painted = Morvane::Testing::PaintComponent(*selector);
    // The stop marker is at 300 and its picture covers columns 280 to 299. The start picture lies
    // on the other side of its marker, from 100 to 119, so both are drawn inside the range.
    EXPECT_EQ(Morvane::Testing::BoundsOfColour(painted, juce::Colours::green), juce::Rectangle<int>(280, 0, 20, 100))
        << "the stop picture ends at its marker";
    EXPECT_EQ(Morvane::Testing::BoundsOfColour(painted, juce::Colours::blue), juce::Rectangle<int>(100, 0, 20, 100));

    Reset();
    // From 395 the start picture would reach to 414, so it is moved left to cover 380 to 399. The
    // stop goes to 1 so that it stays above the start, as the build demands.
    m_parameters.Write(1, 395.0f / 400);
    m_parameters.Write(2, 1.0f);
    selector = BuildSelector(R"(selector-img-path1="start.png" selector-color="FFFF0000")");
    ASSERT_NE(selector, nullptr);
    painted = Morvane::Testing::PaintComponent(*selector);
    EXPECT_EQ(Morvane::Testing::BoundsOfColour(painted, juce::Colours::blue), juce::Rectangle<int>(380, 0, 20, 100))
        << "held inside the selector";
}

TEST_F(RangeSelectors, BuildErrors)
{
    struct Case
    {
        float start;
        float stop;
        std::string attributes;
        std::string child;
        std::string error;
    };
    const std::string child = R"(<smartcomponent title="rs_Child" x="0" y="10" w="400" h="90"/>)";
    // Each row breaks a single rule. The last three keep the valid values 0.25 and 0.75, so no
    // complaint about a value can hide the missing child or attribute.
    const Case cases[] = {
        { 0.75f, 0.25f, R"(param-id-start="1" param-id-stop="2")", child, "Value param 2 is lower than value param 1" },
        { 0.25f, 1.5f, R"(param-id-start="1" param-id-stop="2")", child, "Param Value should be normalized 1.500000" },
        { -0.5f, 0.5f, R"(param-id-start="1" param-id-stop="2")", child, "Param Value should be normalized -0.500000" },
        { 0.25f, 0.75f, R"(param-id-start="1" param-id-stop="2")", "",
          "Midi Zone should have a keyboard child name rs_Child" },
        { 0.25f, 0.75f, R"(param-id-stop="2")", child, "Attribute (param-id-start) required not defined" },
        { 0.25f, 0.75f, R"(param-id-start="1")", child, "Attribute (param-id-stop) required not defined" },
    };
    for (const Case& c : cases)
    {
        Reset();
        // The values must be written before the build, which compares them and checks that they
        // lie between 0 and 1.
        m_parameters.Write(1, c.start);
        m_parameters.Write(2, c.stop);
        const std::string error = BuildError(R"(<components x="0" y="0" w="400" h="100"><rangeselector title="rs" @ )" +
                                             c.attributes + ">" + c.child + "</rangeselector></components>");
        // A partial match is enough, so the message may have more text around the expected part.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

} // namespace
