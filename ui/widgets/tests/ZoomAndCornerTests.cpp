// The zoomable view (buttons, Ctrl-drags, double-click, stretching) and the resize corner
// (limits, uniform mode, following its parent, the cache rebuild at the release).

#include "ui/testing/MouseDriver.h"
#include "ui/widgets/ZoomableComponent.h"

#include "ActionsFixture.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

namespace {

using namespace Morvane::JuceMorvaneLib;
using Morvane::JuceMorvaneLib::DeclarativeUI::SmartComponent;

// In JUCE commandModifier is the Ctrl key on Windows and Linux and the Cmd key on macOS, so these
// events carry the platform's own shortcut key.
const juce::ModifierKeys kCtrl(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::commandModifier);
// Reads kCtrl while being initialised, so it has to stay below it: constants of one source file
// are initialised in order of definition.
const juce::ModifierKeys kCtrlShift(kCtrl.getRawFlags() | juce::ModifierKeys::shiftModifier);
const juce::ModifierKeys kPlain(juce::ModifierKeys::leftButtonModifier);

class Zoom : public Morvane::Testing::ActionsFixture
{
protected:
    // A view of the size over an attached widget of the size, with zoom buttons.
    ZoomableComponent* BuildView(int viewWidth, int viewHeight, int width, int height, const std::string& extra = {})
    {
        // Lets one test build several views in turn. Pointers from the previous build must not be
        // used afterwards, so the tests fetch the view and the attached widget again.
        Reset();
        Root().setSize(1000, 1000);
        // The extra text lands inside the zoomable component's tag, so it must be attributes. The
        // buttons cover x 0 to 9 and 20 to 29, which is where the clicks at (5, 5) and (25, 5)
        // aim.
        const std::string skin = R"(<components x="0" y="0" w="1000" h="1000"><zoomablecomponent title="Z" x="0" y="0" w=")" +
                                 std::to_string(viewWidth) + "\" h=\"" + std::to_string(viewHeight) +
                                 R"(" attached_comp="A" )" + extra + R"(><label title="A" x="0" y="0" w=")" +
                                 std::to_string(width) + "\" h=\"" + std::to_string(height) +
                                 R"(" check-bounds="0"/><test-button title="h_zoom_in" x="0" y="0" w="10" h="10"/>
                                 <test-button title="h_zoom_out" x="20" y="0" w="10" h="10"/></zoomablecomponent></components>)";
        if (!Build(skin))
            return nullptr;
        return Widget<ZoomableComponent>("Z");
    }
    // The event of a press or drag at a point of the view with the modifiers.
    juce::MouseEvent At(ZoomableComponent& view, int x, int y, juce::ModifierKeys modifiers, bool dragged = false)
    {
        Morvane::Testing::MouseDriver mouse(Root());
        // MakeEvent is given the point in the root's coordinates, hence the conversion from the
        // view's. The event is only built here; the tests pass it straight to the view's handlers.
        return mouse.MakeEvent(view, Root().getLocalPoint(&view, juce::Point<int>(x, y)), modifiers, dragged);
    }
};

TEST_F(Zoom, ButtonsScaleTheWidthNeverBelowTheView)
{
    ZoomableComponent* view = BuildView(300, 200, 400, 100);
    ASSERT_NE(view, nullptr);
    SmartComponent* attached = view->GetAttachedComponent();
    ASSERT_NE(attached, nullptr);
    EXPECT_EQ(view->GetViewport().getViewedComponent(), attached);
    Morvane::Testing::MouseDriver mouse(Root());
    mouse.Click({ 5, 5 });
    // Zooming in multiplies by 1.1, 400 to 440, and zooming out by 0.9, 440 to 396. One step each
    // way therefore does not return to 400. The height stays at 100 throughout.
    EXPECT_EQ(attached->getWidth(), 440);
    mouse.Click({ 25, 5 });
    EXPECT_EQ(attached->getWidth(), 396);
    EXPECT_EQ(attached->getHeight(), 100);

    view = BuildView(400, 200, 400, 100);
    Morvane::Testing::MouseDriver again(Root());
    again.Click({ 25, 5 });
    // 400 * 0.9 would be 360, less than the view's 400, so the width is held at 400.
    EXPECT_EQ(view->GetAttachedComponent()->getWidth(), 400);
}

TEST_F(Zoom, CtrlDragsZoomByTheirOwnMovement)
{
    ZoomableComponent* view = BuildView(300, 200, 400, 100);
    ASSERT_NE(view, nullptr);
    SmartComponent* attached = view->GetAttachedComponent();
    // The press sets the anchor at y = 50, from which the first drag's 50 pixels are measured.
    view->mouseDown(At(*view, 50, 50, kCtrl));
    view->mouseDrag(At(*view, 50, 100, kCtrl, true));
    EXPECT_EQ(attached->getWidth(), 500) << "1 + 50 / 200";
    EXPECT_EQ(attached->getHeight(), 100);

    // Without Ctrl: no size change, but the anchor follows.
    view->mouseDrag(At(*view, 50, 150, kPlain, true));
    EXPECT_EQ(attached->getWidth(), 500);
    EXPECT_EQ(view->GetLastMousePosition(), juce::Point<int>(50, 150));
    // The anchor is now y = 150, so the factor is 1 + 20 / 200 and 500 becomes 550. Had the plain
    // drag left the anchor at 100, the factor would be 1 + 70 / 200 and the width 675.
    view->mouseDrag(At(*view, 50, 170, kCtrl, true));
    EXPECT_EQ(attached->getWidth(), 550) << "only the 20 pixels of this drag";

    // With Shift the height, about the view's centre.
    view = BuildView(300, 200, 400, 100);
    attached = view->GetAttachedComponent();
    view->mouseDown(At(*view, 10, 10, kCtrlShift));
    view->mouseDrag(At(*view, 10, 160, kCtrlShift, true));
    EXPECT_EQ(attached->getHeight(), 250) << "1 + 150 / 100";
    // Centred in the view's height of 200: (200 - 250) / 2 = -25, so equal parts stick out above
    // and below.
    EXPECT_EQ(attached->getY(), -25);
    EXPECT_EQ(attached->getWidth(), 400);
    // Going back up by the same 150 pixels does not restore the original height of 100, because
    // the lower limit is the view's 200. At that height the centred position is 0.
    view->mouseDrag(At(*view, 10, 10, kCtrlShift, true));
    EXPECT_EQ(attached->getHeight(), 200) << "never lower than the view";
    EXPECT_EQ(attached->getY(), 0);

    // Zooming off: nothing.
    view = BuildView(300, 200, 400, 100, R"(zooming="0")");
    view->mouseDown(At(*view, 0, 0, kCtrl));
    view->mouseDrag(At(*view, 0, 100, kCtrl, true));
    EXPECT_EQ(view->GetAttachedComponent()->getWidth(), 400);
}

TEST_F(Zoom, DoubleClickFitsStretchScalesAndZeroSizesStay)
{
    ZoomableComponent* view = BuildView(300, 200, 400, 100, R"(stretch-width="1")");
    ASSERT_NE(view, nullptr);
    SmartComponent* attached = view->GetAttachedComponent();
    // The widget starts at the view's own width, so doubling the view from 300 to 600 must double
    // it as well. The height, set to 100, ends at the view's 200.
    attached->setSize(300, 100);
    view->setSize(600, 200);
    EXPECT_EQ(attached->getBounds().getWidth(), 600);
    EXPECT_EQ(attached->getHeight(), 200);

    view->mouseDoubleClick(At(*view, 5, 5, kPlain));
    EXPECT_EQ(attached->getWidth(), 600);
    // Moved off the origin, too wide and too low, so the fit has to correct the position and both
    // dimensions to pass.
    attached->setBounds(30, 40, 800, 50);
    view->mouseDoubleClick(At(*view, 5, 5, kCtrl));
    EXPECT_EQ(attached->getBounds(), juce::Rectangle<int>(0, 0, 600, 200));

    // A widget of no width or height is left as it is.
    attached->setSize(0, 0);
    // A resize and a drag in each direction follow. The limits that elsewhere raise a small widget
    // to the view's size must not apply here, or the zeros would become 500 and 200.
    view->setSize(500, 200);
    view->mouseDown(At(*view, 0, 0, kCtrl));
    view->mouseDrag(At(*view, 0, 50, kCtrl, true));
    view->mouseDrag(At(*view, 0, 90, kCtrlShift, true));
    EXPECT_EQ(attached->getWidth(), 0);
    EXPECT_EQ(attached->getHeight(), 0);

    Reset();
    // A number out of range and, below, a word that is no number give the same message, which
    // names the attribute and the node.
    EXPECT_EQ(BuildError(R"(<components x="0" y="0" w="200" h="200"><zoomablecomponent title="Z" @ stretch-width="2"/></components>)"),
              "Invalid argument for attribute stretch-width in node Z: required 0 or 1");
    Reset();
    EXPECT_EQ(BuildError(R"(<components x="0" y="0" w="200" h="200"><zoomablecomponent title="Z" @ zooming="on"/></components>)"),
              "Invalid argument for attribute zooming in node Z: required 0 or 1");
}

class Corner : public Morvane::Testing::ActionsFixture
{
protected:
    // The corner is 10 by 10 and sits in the panel's bottom right: at (290, 90) for a panel of 300
    // by 100. Returns null when the skin does not build.
    SmartComponent* BuildPanel(int width, int height, const std::string& attributes)
    {
        Reset();
        Root().setSize(1000, 1000);
        if (!Build(R"(<components x="0" y="0" w="1000" h="1000"><label title="Panel" x="10" y="10" w=")" +
                   std::to_string(width) + "\" h=\"" + std::to_string(height) + R"(">
                   <resizablecornercomponent title="C" x=")" + std::to_string(width - 10) + "\" y=\"" +
                   std::to_string(height - 10) + R"(" w="10" h="10" is-resizing="0" )" + attributes +
                   "/></label></components>"))
            return nullptr;
        return Widget("Panel");
    }
    // Drags the corner by the distance.
    void Drag(int dx, int dy)
    {
        SmartComponent* corner = Widget("C");
        // Computed once, before the press, in the root's coordinates. The corner moves along with
        // its parent during the drag, so a point taken from it later would already include the
        // movement.
        const juce::Point<int> start = Root().getLocalPoint(corner, juce::Point<int>(5, 5));
        Morvane::Testing::MouseDriver mouse(Root());
        mouse.Down(start);
        mouse.DragTo(start + juce::Point<int>(dx, dy));
        mouse.Up(start + juce::Point<int>(dx, dy));
    }
};

TEST_F(Corner, DragsResizeTheParentWithinLimitsAndRatio)
{
    // A width of 300 - 150 = 150 is raised to the minimum of 200, and a height of 100 - 90 = 10 to
    // 80. In uniform mode 400 by 200 keeps its ratio of 2, whichever way the drag goes: 100 across
    // gives 500 by 250, 100 down gives 600 by 300. The mode is case-sensitive, so "Uniform"
    // resizes freely, and a minimum that is no number sets no limit that stops 300 - 250 = 50.
    const struct
    {
        int width;
        int height;
        const char* attributes;
        int dx;
        int dy;
        int expectedWidth;
        int expectedHeight;
    } cases[] = {
        { 300, 100, R"(min-width="200")", -150, 0, 200, 100 },
        { 300, 100, R"(min-width="200" min-height="80")", 50, -90, 350, 80 },
        { 400, 200, R"(mode="uniform")", 100, 0, 500, 250 },
        { 400, 200, R"(mode="uniform")", 0, 100, 600, 300 },
        { 400, 200, R"(mode="Uniform")", 100, 0, 500, 200 },
        { 300, 100, R"(min-width="abc")", -250, 0, 50, 100 },
    };
    for (const auto& row : cases)
    {
        // Built anew for each row, so a size or limit from one case does not carry over to the
        // next.
        SmartComponent* panel = BuildPanel(row.width, row.height, row.attributes);
        ASSERT_NE(panel, nullptr) << row.attributes;
        Drag(row.dx, row.dy);
        EXPECT_EQ(panel->getBounds(), juce::Rectangle<int>(10, 10, row.expectedWidth, row.expectedHeight))
            << row.attributes << " by " << row.dx << ", " << row.dy;
        EXPECT_EQ(Widget("C")->getPosition(), juce::Point<int>(row.expectedWidth - 10, row.expectedHeight - 10))
            << "the corner follows its parent";
    }
}

TEST_F(Corner, ReleaseRebuildsTheCachesInsideATiming)
{
    ASSERT_NE(BuildPanel(300, 100, ""), nullptr);
    // Capturing starts after the build, so the single line expected below comes from the drag and
    // its release.
    Morvane::Testing::LogCapture log({ "timing" }, Morvane::kLogNotice);
    Drag(10, 10);
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    // Only the fixed beginning of the message is compared; whatever follows the colon is left
    // unchecked.
    EXPECT_NE(lines[0].find("Reload Cache after ResizableCornerComponent change : "), std::string::npos) << lines[0];
}

TEST(CornerWithoutHeight, AUniformParentOfNoHeightKeepsItsSize)
{
    SmartComponent parent("Parent");
    // With no height there is no ratio of width to height to keep. The aspect ratio is then 0.0
    // and a drag must leave the parent's size alone.
    parent.setBounds(0, 0, 300, 0);
    ResizableCornerComponent corner("C", true, 0, 0);
    parent.addAndMakeVisible(corner);
    corner.setBounds(290, 0, 10, 10);
    // The driver works on the corner itself, as a parent of no height contains no point to click.
    // The coordinates are therefore the corner's own, and the drag is 50 across and 40 down.
    Morvane::Testing::MouseDriver mouse(corner);
    mouse.Down({ 5, 5 });
    mouse.DragTo({ 55, 45 });
    mouse.Up({ 55, 45 });
    EXPECT_EQ(parent.getBounds(), juce::Rectangle<int>(0, 0, 300, 0));
    EXPECT_EQ(corner.GetAspectRatio(), 0.0);
}

} // namespace
