// Curves carried as float blocks: where the points land, short and missing blocks, the step
// quantization, the trails and their fading, the tracked curve's gate and the timer; the
// editor's drag preview, in-place writes, edit-mode toggle and undo and redo.

#include "ui/graphics/CurveView.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"

#include "testing/AllocationWatch.h"

#include "CurveBlocks.h"
#include "GraphicsFixture.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace CurveViewTests {

using namespace Morvane::JuceMorvaneLib;
using Morvane::Testing::LogCapture;
using Morvane::Testing::PaintComponent;
using Points = std::vector<juce::Point<float>>;

// Every point a path moves or draws to, in order.
Points PathPoints(const juce::Path& path)
{
    // Curve and close elements are skipped, so an ellipse adds no more than its starting point.
    Points points;
    juce::Path::Iterator it(path);
    while (it.next())
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            points.emplace_back(it.x1, it.y1);
    return points;
}

std::size_t LinesWith(LogCapture& log, const std::string& text)
{
    // A line counts once however often it holds the text, and whatever stands before or after it.
    const auto lines = log.Lines();
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

// The highest alpha in an area of an image.
int PeakAlpha(const juce::Image& image, juce::Rectangle<int> area)
{
    // An empty area gives 0. The peak finds a stroke's strongest row without the caller having to
    // know which row that is.
    int peak = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            peak = std::max(peak, static_cast<int>(image.getPixelAt(x, y).getAlpha()));
    return peak;
}

class Curves : public Morvane::Testing::GraphicsFixture
{
protected:
    // The gate test writes a parameter and checks the view in the next statement, so the echo must
    // not wait for a message loop.
    Curves() { m_parameters.SetSynchronousEcho(true); }

    // A view of the element with the given roles, bound to ids 1, 2, ... in order.
    template <class View = CurveSmallView>
    View* Build(const char* element, const std::vector<std::string>& roles, const std::string& attributes = {},
                int width = 160, int height = 100)
    {
        // The id is the role's place in the list plus one, so a test must define its parameters in
        // the same order: with Curve, Tracking and Active, Active is parameter 3.
        std::string children;
        for (std::size_t i = 0; i < roles.size(); ++i)
            children += R"(<multiple_params param=")" + std::to_string(i + 1) + R"(" title=")" + roles[i] + R"("/>)";
        const std::string skin = R"(<components x="0" y="0" w="400" h="200"><)" + std::string(element) +
                                 R"( title="C" x="0" y="0" w=")" + std::to_string(width) + R"(" h=")" +
                                 std::to_string(height) + "\" " + attributes + ">" + children + "</" + element +
                                 "></components>";
        // Null stands for a skin that did not build; callers assert on it before they use the
        // view.
        if (!m_skin.Build(skin))
            return nullptr;
        return m_skin.Widget<View>("C");
    }

    // A falling ramp of n points from +1 to -1.
    static std::vector<float> Ramp(int n)
    {
        std::vector<float> values(static_cast<std::size_t>(n));
        // Ramp(4) is 1, 1/3, -1/3, -1. A single point is given 0, because n - 1 would be a zero
        // divisor.
        for (int i = 0; i < n; ++i)
            values[static_cast<std::size_t>(i)] = n == 1 ? 0.0f : 1.0f - 2.0f * static_cast<float>(i) / static_cast<float>(n - 1);
        return values;
    }
};

TEST_F(Curves, PointIDrawsAtIWidthOverNAndTheHalfHeightRow)
{
    m_parameters.Define(1, "Curve");
    const std::vector<float> values { 1.0f, 0.5f, 0.0f, -0.5f, -1.0f, 0.25f, 0.7f, -0.3f };
    m_parameters.SetFloats(1, values);
    CurveSmallView* view = Build("curve-small-view", { "Curve" });
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetPointCount(), 8);
    // Neither of the roles that need regular refreshing is bound, so the view has to be told of
    // changes.
    EXPECT_FALSE(view->IsTimerOn());
    const Points points = PathPoints(view->GetCurvePath());
    ASSERT_EQ(points.size(), 9u) << "the start, then one line per point";
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        // The path's first point is its start, so value i sits at i + 1. Points are 160 / 8 = 20
        // pixels apart, and heights are cut to whole pixels: 0.25 gives 37.5 and lands on 37.
        EXPECT_FLOAT_EQ(points[i + 1].x, static_cast<float>(i) * 160.0f / 8.0f) << i;
        EXPECT_FLOAT_EQ(points[i + 1].y, std::trunc((1.0f - values[i]) * 100.0f * 0.5f)) << i;
    }

    // No "color": opaque white; a flat curve at 0 shows on rows 49 and 50.
    m_parameters.SetFloats(1, std::vector<float>(8, 0.0f));
    // Without a timer, new floats in the block show after an explicit update.
    view->UpdateFromParameter(ParamId{1});
    const juce::Image image = PaintComponent(*view);
    const juce::Colour pixel = image.getPixelAt(80, 50);
    EXPECT_GT(pixel.getAlpha(), 100);
    // The line at y 50 is shared between two pixel rows and is part transparent in each, so alpha
    // gets a lower bound and the colour is compared with alpha set aside.
    EXPECT_EQ(pixel.withAlpha(1.0f), juce::Colours::white);
}

TEST_F(Curves, ShortAndMissingBlocksLogAndDrawNothing)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        // Tells whether a path is built, which is not the same as whether a pixel is painted: the
        // single point has a path but leaves no mark.
        bool drawn;
        const char* logged;
    };
    const float one = 0.5f;
    std::string four(4, '\0');
    // Copies the float's own bytes, since the block is given as raw bytes and 0.5 has to be
    // readable from it.
    std::memcpy(four.data(), &one, 4);
    const Case cases[] = {
        { "one point", four, true, nullptr },
        { "three bytes", std::string(3, '\0'), false, "Data number incorrect Curve" },
        { "no block", std::string(), false, "Data not found for parameter" },
    };
    for (const Case& c : cases)
    {
        m_parameters.Define(1, "Curve").data = c.bytes;
        // Opened before the build, because the block is first read, and the error logged, while
        // the view is being built.
        LogCapture log({ "parameters" }, Morvane::kLogError);
        CurveSmallView* view = Build("curve-small-view", { "Curve" });
        ASSERT_NE(view, nullptr) << c.what;
        EXPECT_EQ(view->GetCurvePath().isEmpty(), !c.drawn) << c.what;
        if (c.drawn)
        {
                // One point of 0.5 in a view 100 high lies at (1 - 0.5) * 50 = 25, at the left
                // edge.
                EXPECT_EQ(PathPoints(view->GetCurvePath()).front(), juce::Point<float>(0.0f, 25.0f)) << c.what;
        }
        if (c.logged != nullptr)
        {
                // At least one line, not exactly one, so the view may read its block more than
                // once.
                EXPECT_GE(LinesWith(log, c.logged), 1u) << c.what;
        }
        // The right-hand side is true for all three cases: two build no path, and the third has
        // four bytes, a lone point whose line has no length.
        EXPECT_EQ(Morvane::Testing::CountPixels(PaintComponent(*view), view->getLocalBounds(),
                                                [](juce::Colour p) { return p.getAlpha() > 0; }) == 0,
                  !c.drawn || c.bytes.size() == 4)
            << c.what;
    }
}

TEST_F(Curves, UnknownAndUnnamedRolesAreLoggedAndStartNoTimer)
{
    m_parameters.Define(1, "Curve");
    m_parameters.SetFloats(1, Ramp(4));
    LogCapture log({ "parameters" }, Morvane::kLogError);
    // Two titles that are no known role and one binding without a title, so the two messages can
    // be counted apart. The first title begins like Curve but must not match it.
    const std::string skin = R"(<components x="0" y="0" w="400" h="200"><curve-small-view title="C" x="0" y="0" w="40" h="40">
      <multiple_params param="1" title="Curvature"/><multiple_params param="2" title="Trail"/>
      <multiple_params param="3"/></curve-small-view></components>)";
    ASSERT_TRUE(m_skin.Build(skin));
    auto* view = m_skin.Widget<CurveSmallView>("C");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(LinesWith(log, "Invalid param name for curve view"), 2u);
    EXPECT_EQ(LinesWith(log, "No param name for curve view"), 1u) << "the id without a title";
    EXPECT_FALSE(view->IsTimerOn());
    EXPECT_EQ(view->RoleId("Curve"), -1);
    // No role is called Curve here, yet parameter 1 still supplies the four points.
    EXPECT_EQ(view->GetPointCount(), 4) << "the block comes from the first binding";

    // Either role is enough by itself to need the timer.
    for (const char* role : { "Remanence", "Tracking" })
    {
        CurveSmallView* timed = Build("curve-small-view", { "Curve", role });
        ASSERT_NE(timed, nullptr);
        EXPECT_TRUE(timed->IsTimerOn()) << role;
    }
}

TEST_F(Curves, QuantizationStepOneShowsRunsOfThreePoints)
{
    m_parameters.Define(1, "Curve");
    m_parameters.SetFloats(1, Ramp(16));
    DefineItems(2, 8, 0.0f);
    struct Case
    {
        float value;
        int steps;
    };
    // The value selects one of eight items: 0.13 is expected to give 16 steps and 0.26 to give 12,
    // while the first and last items turn quantization off.
    for (const Case c : { Case { 0.0f, 0 }, Case { 0.13f, 16 }, Case { 0.26f, 12 }, Case { 1.0f, 0 } })
    {
        m_parameters.Parameter(2).value = c.value;
        CurveSmallView* view = Build("curve-small-view", { "Curve", "Quantization" });
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->GetQuantizationSteps(), c.steps) << c.value;
        const Points points = PathPoints(view->GetCurvePath());
        ASSERT_EQ(points.size(), 17u);
        // The length of a run follows from 48 and not from the 16 points: 16 steps hold 3 points
        // each and 12 steps hold 4. Point 5 in runs of 3 has the height of point (5 / 3) * 3 = 3.
        const int run = c.steps == 0 ? 1 : 48 / c.steps;
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(points[static_cast<std::size_t>(i) + 1].y, points[static_cast<std::size_t>((i / run) * run) + 1].y)
                << "value " << c.value << " point " << i;
        if (c.steps == 0)
        {
                // The ramp falls by more than 6 pixels from point to point, so equal neighbours
                // here would mean that quantization was still on.
                EXPECT_NE(points[2].y, points[1].y) << "every point shows its own value";
        }
    }
}

// Adds the position block to the curve. 64 points over 256 pixels make 4 pixels per point, so
// position 40 lies at x 160, and a flat curve keeps the trails at y 50.
class Trails : public Curves
{
protected:
    static constexpr int kPoints = 64;
    static constexpr int kColumns = 4;

    // 32 rows of kColumns positions, all empty (-1) except those given.
    static std::vector<float> Rows(const std::vector<std::vector<float>>& given)
    {
        // The block is stored row after row: a row is one trail, and its columns run from the
        // newest position to the oldest. Cells not given stay at -1, which means empty.
        std::vector<float> rows(CurveSmallView::kRemanenceRows * kColumns, -1.0f);
        for (std::size_t r = 0; r < given.size(); ++r)
            for (std::size_t k = 0; k < given[r].size(); ++k)
                rows[r * kColumns + k] = given[r][k];
        return rows;
    }

    // With the curve hidden, the trails alone are painted (the curve runs where they run):
    // a tracked curve whose gate is off.
    CurveSmallView* BuildTrails(const std::vector<std::vector<float>>& rows, bool curveHidden = false)
    {
        m_parameters.Define(1, "Curve");
        m_parameters.SetFloats(1, std::vector<float>(kPoints, 0.0f));
        m_parameters.Define(2, "Remanence");
        m_parameters.SetFloats(2, Rows(rows));
        // The id is 4 because Active is the fourth role of the hidden build; the plain build binds
        // the first two parameters alone.
        m_parameters.Define(4, "Active", 0.0f);
        // An untracked curve would be painted over the trails at the same height and spoil the
        // alpha measurements, so a closed gate is used to keep it away.
        if (curveHidden)
            return Build("curve-small-view", { "Curve", "Remanence", "Tracking", "Active" }, {}, 256, 100);
        return Build("curve-small-view", { "Curve", "Remanence" }, {}, 256, 100);
    }
};

TEST_F(Trails, EachColumnHoldsOneStepOfEveryTrailAndFades)
{
    // Row 0 walks back 40 -> 30 -> 20 -> 10; row 1 has an older position right of a newer one;
    // rows 2 and 3 begin out of the curve and empty.
    CurveSmallView* view =
        BuildTrails({ { 40, 30, 20, 10 }, { 60, 62, 50, 50 }, { 70, 1, 1, 1 }, { -1, 5, 4, 3 } }, true);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->GetRemanenceColumns(), kColumns);
    const auto& paths = view->GetRemanencePaths();
    // One path per column, not per trail, so that a whole column can be stroked with one alpha.
    ASSERT_EQ(paths.size(), static_cast<std::size_t>(kColumns));
    // Two head dots (rows 0 and 1), 4 pixels per point.
    EXPECT_EQ(paths[0].getBounds().getX(), 38.0f * 4.0f);
    // The dots reach two points to either side of positions 40 and 60, so the bounds run from 38
    // to 62. A dot for position 70 would reach beyond that, and row 3 has no head because it
    // begins with -1, although its later positions are valid.
    EXPECT_EQ(paths[0].getBounds().getRight(), 62.0f * 4.0f);
    const Points step1 = PathPoints(paths[1]);
    ASSERT_FALSE(step1.empty());
    EXPECT_EQ(step1.front(), juce::Point<float>(160.0f, 50.0f));
    // The last entry is the bare move made for row 1, which puts the end of row 0's step one place
    // before it.
    EXPECT_EQ(step1[step1.size() - 2], juce::Point<float>(120.0f, 50.0f)) << "row 0 follows the curve from 40 to 30";
    EXPECT_EQ(step1.back(), juce::Point<float>(248.0f, 50.0f)) << "row 1's step to the right only moves";

    // Alphas 1.0, 0.8, 0.64, 0.512 of a 1.5-pixel stroke: columns 1..3 compared with the same
    // stroke at full alpha.
    juce::Image reference(juce::Image::ARGB, 256, 100, true);
    {
        // A 1.5-pixel stroke at y 50 covers no pixel row completely, so its peak is below 255 even
        // at full alpha; the trails are measured against this peak.
        juce::Graphics g(reference);
        juce::Path line;
        line.startNewSubPath(0.0f, 50.0f);
        line.lineTo(256.0f, 50.0f);
        g.setColour(juce::Colours::white);
        g.strokePath(line, juce::PathStrokeType(1.5f));
    }
    const int full = PeakAlpha(reference, { 100, 45, 10, 10 });
    const juce::Image image = PaintComponent(*view);
    // The step runs from x 120 to 160, but the area ends at 148 because the head dot begins at 152
    // and would raise the peak. The next two areas likewise keep clear of the joins between
    // columns.
    EXPECT_NEAR(PeakAlpha(image, { 124, 45, 24, 10 }), full * 0.8, 3) << "40 -> 30";
    EXPECT_NEAR(PeakAlpha(image, { 84, 45, 30, 10 }), full * 0.64, 3) << "30 -> 20";
    EXPECT_NEAR(PeakAlpha(image, { 44, 45, 30, 10 }), full * 0.512, 3) << "20 -> 10";
    // Rows 45 to 48 lie above the stroke, so what is found there belongs to the dot of row 1.
    EXPECT_GE(PeakAlpha(image, { 236, 45, 8, 4 }), full - 10) << "the head dot at full alpha";
    EXPECT_EQ(image.getPixelAt(240, 48).withAlpha(1.0f), juce::Colours::white);
}

TEST_F(Trails, ShrunkBlocksAndNoColumnsReadNothingOutside)
{
    CurveSmallView* view = BuildTrails({ { 63, 50, 40, 30 } });
    ASSERT_NE(view, nullptr);
    // The curve shrinks to 8 points: row 0 now lies outside it and draws nothing.
    m_parameters.SetFloats(1, std::vector<float>(8, 0.0f));
    // Tick is called directly, so the test does not have to wait for the timer.
    view->Tick();
    for (const juce::Path& path : view->GetRemanencePaths())
        EXPECT_TRUE(path.isEmpty());
    // Fewer than 128 bytes of positions: no column, no trail.
    m_parameters.SetFloats(2, std::vector<float>(31, 3.0f));
    // A column takes one float for each of the 32 rows, 128 bytes; 31 floats are 124 bytes and do
    // not fill one.
    view->Tick();
    EXPECT_EQ(view->GetRemanenceColumns(), 0);
    EXPECT_TRUE(view->GetRemanencePaths().empty());
    // The positions go away: logged, no trail.
    LogCapture log({ "parameters" }, Morvane::kLogError);
    // An empty block is reported as missing, unlike the short one above, which just yields no
    // columns.
    m_parameters.Parameter(2).data.clear();
    view->Tick();
    EXPECT_GE(LinesWith(log, "Data not found for parameter"), 1u);
    EXPECT_TRUE(view->GetRemanencePaths().empty());
}

TEST_F(Trails, TheTimerFollowsThePositions)
{
    CurveSmallView* view = BuildTrails({ { 10, 5, 1, 0 } });
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->IsTimerOn());
    m_parameters.SetFloats(2, Rows({ { 50, 45, 44, 43 } }));
    view->Tick();
    // No update was sent, so the new head at 50, with its dot beginning at 48, can only come from
    // the tick reading the block again.
    EXPECT_EQ(view->GetRemanencePaths()[0].getBounds().getX(), 48.0f * 4.0f);
}

TEST_F(Curves, TheTimerRebuildAllocatesNothingAfterItsFirstRun)
{
    m_parameters.Define(1, "Curve");
    m_parameters.SetFloats(1, Morvane::Testing::WaveCurve(512));
    m_parameters.Define(2, "Remanence");
    m_parameters.SetFloats(2, Morvane::Testing::WalkingTrails(512, 8, 3));
    CurveSmallView* view = Build("curve-small-view", { "Curve", "Remanence" }, {}, 400, 200);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->GetRemanenceColumns(), 8);
    // This first run may still grow its buffers; the watch is opened after it and so sees the
    // repeated work alone.
    view->Tick();
    Morvane::Testing::AllocationWatch watch;
    view->Tick();
    // Taken before the checks, so that memory used by the test macros is not counted.
    const Morvane::Testing::WatchCounts seen = watch.Seen();
    EXPECT_EQ(seen.allocations + seen.releases, 0) << seen;
    // The oldest column has content, which shows that the rebuild without allocations had real
    // trails to build.
    EXPECT_FALSE(view->GetRemanencePaths()[7].isEmpty());
}

TEST_F(Curves, ActiveGatesTheTrackedCurve)
{
    m_parameters.Define(1, "Curve");
    m_parameters.SetFloats(1, std::vector<float>(16, 0.0f));
    m_parameters.Define(2, "Tracking");
    m_parameters.Define(3, "Active", 0.0f);
    const auto drawn = [](CurveSmallView& view) {
        return Morvane::Testing::CountPixels(PaintComponent(view), view.getLocalBounds(),
                                             [](juce::Colour p) { return p.getAlpha() > 0; });
    };
    CurveSmallView* gated = Build("curve-small-view", { "Curve", "Tracking", "Active" }, R"(color="ff20c040")");
    ASSERT_NE(gated, nullptr);
    EXPECT_FALSE(gated->IsTrackingShown());
    // With Tracking bound, the curve itself depends on the gate: at 0 not one pixel is painted,
    // although the block is valid.
    EXPECT_EQ(drawn(*gated), 0);
    // The write alone must open the gate; no tick or update is called by the test.
    m_parameters.Write(3, 1.0f);
    EXPECT_TRUE(gated->IsTrackingShown());
    EXPECT_GT(drawn(*gated), 0);

    CurveSmallView* open = Build("curve-small-view", { "Curve", "Tracking" }, R"(color="ff20c040")");
    ASSERT_NE(open, nullptr);
    // One value per point, sized from the 16-point block. No Active role is bound, and the curve
    // is then shown.
    EXPECT_EQ(open->TrackingValues().size(), 16u);
    const juce::Image image = PaintComponent(*open);
    // The pixel is part transparent, and recovering its colour from that loses a little precision,
    // hence the tolerance of 4.
    EXPECT_TRUE(Morvane::Testing::IsNear(image.getPixelAt(80, 50).withAlpha(1.0f), juce::Colour(0xff20c040), 4))
        << "forward at first, unfaded";
    // Faded values draw fainter; an unknown direction hides the curve.
    std::fill(open->TrackingValues().begin(), open->TrackingValues().end(), 50);
    open->Tick();
    // The same pixel is compared with the image taken before the fading, so the difference comes
    // from the values alone.
    EXPECT_LT(PaintComponent(*open).getPixelAt(80, 50).getAlpha(), image.getPixelAt(80, 50).getAlpha());
    open->SetTrackingDirection(0);
    open->Tick();
    EXPECT_EQ(drawn(*open), 0);
}

// Works on 64 points across 252 pixels, which puts the points 4 pixels apart: the index is the
// pixel's x divided by 4 and rounded, so 63 gives 16 and 189 gives 47.
class Editor : public Curves
{
protected:
    static constexpr int kPoints = 64;

    CurveEditor* BuildEditor(const std::vector<std::string>& roles = { "Curve" })
    {
        m_parameters.Define(1, "Curve");
        m_parameters.SetFloats(1, std::vector<float>(kPoints, 0.0f));
        CurveEditor* editor = Build<CurveEditor>("curve-editor", roles, {}, 252, 100);
        // Made after the build, since the mouse is driven on the root of the skin just built; a
        // test that builds a second editor gets a new driver with it.
        if (editor != nullptr)
            m_mouse = std::make_unique<Morvane::Testing::MouseDriver>(m_skin.Root());
        return editor;
    }

    // A stroke from one pixel to another, released there.
    void Stroke(juce::Point<int> from, juce::Point<int> to)
    {
        // The drag step is essential: a press and a release with no drag between them write
        // nothing, even at different places.
        m_mouse->Down(from);
        m_mouse->DragTo(to);
        m_mouse->Up(to);
    }

    // The signature cannot be deduced and must be the exact type stored in the slot, void(int) for
    // SetActive for instance, because any_cast throws on any other type.
    template <class Signature, class... Arguments>
    static void CallSlot(DeclarativeUI::Slots& slots, const std::string& name, Arguments... arguments)
    {
        DeclarativeUI::SignalSlotEntry entry;
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_TRUE(slots.GetSlot(name, entry)) << name;
        boost::any_cast<DeclarativeUI::SlotFunction<Signature>>(entry.value)(arguments...);
    }

    std::unique_ptr<Morvane::Testing::MouseDriver> m_mouse;
};

TEST_F(Editor, ADragPreviewsTheStraightLineFromThePressInMagenta)
{
    CurveEditor* editor = BuildEditor();
    ASSERT_NE(editor, nullptr);
    // Pixel x 2k + ... : x = 2 px / 252 - 1, point index (x + 1) * 31.5, rounded.
    m_mouse->Down({ 63, 25 });
    m_mouse->DragTo({ 189, 75 });
    EXPECT_TRUE(editor->IsPreviewing());
    const std::vector<float> forward = editor->GetEditBuffer();
    ASSERT_EQ(forward.size(), static_cast<std::size_t>(kPoints));
    EXPECT_NEAR(forward[16], 0.5f, 0.02f);
    // Points 16 and 47 carry 0.5 and -0.5, and halfway is 31.5, so point 32 is slightly below
    // zero; the tolerance of 0.02 covers this.
    EXPECT_NEAR(forward[32], 0.0f, 0.02f);
    EXPECT_NEAR(forward[47], -0.5f, 0.02f);
    const juce::Image image = PaintComponent(*editor);
    // The area lies well inside the line's ends. Strong red and blue with little green picks out
    // magenta from the curve's own colour, and the alpha limit drops the faintest edge pixels.
    EXPECT_GT(Morvane::Testing::CountPixels(image, { 80, 30, 90, 40 },
                                            [](juce::Colour p) {
                                                return p.getAlpha() > 40 && p.getRed() > 200 && p.getGreen() < 60 &&
                                                       p.getBlue() > 200;
                                            }),
              20);
    EXPECT_EQ(m_parameters.Floats(1), std::vector<float>(kPoints, 0.0f)) << "nothing written before the release";
    m_mouse->Up({ 189, 75 });

    // The same stroke right to left gives the same range and line.
    m_parameters.SetFloats(1, std::vector<float>(kPoints, 0.0f));
    m_mouse->Down({ 189, 75 });
    m_mouse->DragTo({ 63, 25 });
    EXPECT_EQ(editor->GetEditBuffer(), forward);
    m_mouse->Up({ 63, 25 });
}

TEST_F(Editor, AReleaseWritesTheRangeInPlaceAndUndoAndRedoWalkTheCurves)
{
    CurveEditor* editor = BuildEditor();
    ASSERT_NE(editor, nullptr);
    CallSlot<void(int)>(*editor, "SetActive", 2);
    EXPECT_EQ(editor->GetEditMode(), 2);
    // Cleared after the slot call, so that the list checked below holds the stroke's write alone.
    m_parameters.ClearCalls();

    Stroke({ 63, 25 }, { 189, 25 });
    const std::vector<float> first = m_parameters.Floats(1);
    // The stroke runs from point 16 to point 47, and the written range leaves out the first and
    // includes the last.
    EXPECT_EQ(first[16], 0.0f) << "the press point itself is not written";
    EXPECT_FLOAT_EQ(first[17], 0.5f);
    EXPECT_FLOAT_EQ(first[47], 0.5f);
    EXPECT_EQ(first[48], 0.0f);
    // A release switches the mode between 2 and 7; the second stroke below brings it back to 2.
    EXPECT_EQ(editor->GetEditMode(), 7);
    EXPECT_FALSE(editor->IsPreviewing());
    // One write for the whole block, 64 floats of 4 bytes, even though just 31 points changed.
    EXPECT_EQ(m_parameters.Calls(), std::vector<std::string>({ "SetData(1, 256 bytes, false)" }));

    Stroke({ 0, 75 }, { 30, 75 });
    const std::vector<float> second = m_parameters.Floats(1);
    EXPECT_FLOAT_EQ(second[5], -0.5f);
    EXPECT_EQ(editor->GetEditMode(), 2);
    // The stack holds the current curve on top, so three entries allow two steps back.
    EXPECT_EQ(editor->GetUndoDepth(), 3u) << "the original curve, then one per release";

    CallSlot<void()>(*editor, "Undo");
    EXPECT_EQ(m_parameters.Floats(1), first);
    CallSlot<void()>(*editor, "Redo");
    EXPECT_EQ(m_parameters.Floats(1), second);
    CallSlot<void()>(*editor, "Undo");
    CallSlot<void()>(*editor, "Undo");
    EXPECT_EQ(m_parameters.Floats(1), std::vector<float>(kPoints, 0.0f)) << "back to the curve before the first edit";
    // One undo more than there are edits: the original curve stays, and the redo depth must still
    // be 2.
    CallSlot<void()>(*editor, "Undo");
    EXPECT_EQ(m_parameters.Floats(1), std::vector<float>(kPoints, 0.0f));
    EXPECT_EQ(editor->GetRedoDepth(), 2u);

    // A release that changes nothing keeps the redo stack; a change empties it.
    m_mouse->Click({ 100, 50 });
    EXPECT_EQ(editor->GetRedoDepth(), 2u);
    Stroke({ 200, 90 }, { 240, 90 });
    EXPECT_EQ(editor->GetRedoDepth(), 0u);
    CallSlot<void()>(*editor, "Redo");
    // Row 90 of 100 gives 1 - 2 * 0.9 = -0.8, and pixel 240 is point 60, the last one written.
    // Redo had nothing left to apply, so the stroke is still in place.
    EXPECT_FLOAT_EQ(m_parameters.Floats(1)[60], -0.8f);
}

TEST_F(Editor, ShrunkBlocksAndUnboundCurvesStayInsideTheBlock)
{
    CurveEditor* editor = BuildEditor();
    ASSERT_NE(editor, nullptr);
    // Leaves 64-point snapshots on the undo stack for the shrunk block to meet.
    Stroke({ 0, 25 }, { 251, 25 });
    // The block shrinks to 8 points: a stroke writes within them, and the snapshots of 64
    // points are not copied into it.
    m_parameters.SetFloats(1, std::vector<float>(8, 0.0f));
    Stroke({ 0, 75 }, { 251, 75 });
    // With 8 points, pixel 251 rounds to the last index, 7. Point 0 keeps its value because it is
    // the press point.
    EXPECT_EQ(m_parameters.Floats(1), std::vector<float>({ 0.0f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f }));
    CallSlot<void()>(*editor, "Undo");
    // Undo must not bring the old length back; the size is the one thing checked here.
    EXPECT_EQ(m_parameters.Floats(1).size(), 8u);
    // Three bytes: logged, nothing written.
    m_parameters.Parameter(1).data = std::string(3, '\x7f');
    LogCapture log({ "parameters" }, Morvane::kLogError);
    Stroke({ 0, 75 }, { 251, 75 });
    EXPECT_EQ(m_parameters.Parameter(1).data, std::string(3, '\x7f'));
    EXPECT_GE(LinesWith(log, "Data number incorrect Curve"), 1u);

    // "Curve" not bound: the block of the first binding, the buffer sized all the same.
    CurveEditor* unnamed = BuildEditor({ "Shape" });
    ASSERT_NE(unnamed, nullptr);
    m_mouse->Down({ 0, 25 });
    // Released far from the press but without a drag step, which is why the curve stays flat.
    m_mouse->Up({ 251, 25 });
    EXPECT_EQ(m_parameters.Floats(1), std::vector<float>(kPoints, 0.0f)) << "a release without a drag writes nothing";
    Stroke({ 0, 25 }, { 251, 25 });
    // Pixel 251 divided by 4 rounds to 63, so the stroke reaches the very last point of a block
    // found without its role name.
    EXPECT_FLOAT_EQ(m_parameters.Floats(1)[kPoints - 1], 0.5f);
}

} // namespace CurveViewTests
