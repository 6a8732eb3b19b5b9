/*
 * Paints the envelope, filter and spring-mass pictures into images and checks the pixels, along
 * with the scale and size helpers behind them. A test fills a record, gives its address to a view,
 * paints the view at a fixed size and compares pixels, fill counts or the layout with numbers
 * worked out in the test. The views read the record through that pointer when they paint, so the
 * record must outlive its view and may change between paints. At 421 x 130 the plot starts in
 * column 5, is 390 pixels wide and has its floor in row 115.
 */
#include "editor/instrument/pictures/ModuleCurveViews.h"

#include "testing/TestEnvironment.h"
#include "ui/testing/Painting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Morvane::Kelto {
namespace {

using Morvane::Testing::IsNear;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Sustain comes last because only it has a default. breakTime stays 0, so a test that wants a
// break stage sets it and lowers breakLevel itself.
EnvelopeRecord Envelope(float delay, float attack, float decay, float release, float sustain = 0.5f)
{
    EnvelopeRecord r{};
    r.delayMs = delay;
    r.attackMs = attack;
    r.decayMs = decay;
    r.releaseMs = release;
    r.sustain = sustain;
    r.breakLevel = 1.0f; // no break stage
    r.attackCurve = 2.0f;
    r.decayCurve = 3.0f;
    r.releaseCurve = 4.0f;
    return r;
}

juce::Image Paint(juce::Component& view, int w, int h)
{
    view.setSize(w, h);
    return Morvane::Testing::PaintComponent(view);
}

bool IsFill(juce::Colour c)
{
    return IsNear(c, CurveColours::Fill, 12);
}

// Fill pixels of a column between the top and the plot's floor.
int FillHeight(const juce::Image& image, int x, int base)
{
    // With base 110 this covers rows 0 to 114 and leaves out the grey axis in row 115. A level of
    // 0.5 fills about 55 rows.
    return Morvane::Testing::CountPixels(image, {x, 0, 1, base + 5}, IsFill);
}

// The scale must lie strictly above the total: 10 ms gives 50, not 10. Totals beyond the largest
// scale stay at 31250. Ticks are tenths of the scale cut to whole numbers, so in seconds 3.125,
// 6.25 and 9.375 become 3, 6 and 9.
TEST(EnvelopeScaleTest, FullScaleIsTheFirstAboveTheTotalAndTicksFollowIt)
{
    struct Case
    {
        float total;
        int full;
        std::array<int, 10> ticks;
        bool seconds;
    };
    const Case cases[] = {
        {120.0f, 250, {25, 50, 75, 100, 125, 150, 175, 200, 225, 250}, false},
        {20000.0f, 31250, {3, 6, 9, 12, 15, 18, 21, 25, 28, 31}, true},
        {0.0f, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, false},
        {10.0f, 50, {5, 10, 15, 20, 25, 30, 35, 40, 45, 50}, false},
        {6249.0f, 6250, {625, 1250, 1875, 2500, 3125, 3750, 4375, 5000, 5625, 6250}, false},
        {1.0e9f, 31250, {3, 6, 9, 12, 15, 18, 21, 25, 28, 31}, true},
    };
    for (const Case& c : cases)
    {
        const EnvelopeScale scale = GetEnvelopeScale(c.total);
        EXPECT_EQ(scale.fullScaleMs, c.full) << c.total;
        EXPECT_EQ(scale.ticks, c.ticks) << c.total;
        EXPECT_EQ(scale.seconds, c.seconds) << c.total;
    }
}

// breakTime is set from the start but counts only once breakLevel leaves 1. The sum then goes from
// 150 to 1110: the 1000 ms break comes in and the 40 ms decay drops out.
TEST(EnvelopeScaleTest, TotalCountsTheBreakAndDecayOnlyWhenTheyShow)
{
    EnvelopeRecord r = Envelope(10.0f, 20.0f, 40.0f, 80.0f, 0.5f);
    r.breakTime = 1000.0f;
    EXPECT_FLOAT_EQ(EnvelopeTotalMs(r), 10.0f + 20.0f + 80.0f + 40.0f); // level factor 1: no break
    r.breakLevel = 0.25f;
    EXPECT_FLOAT_EQ(EnvelopeTotalMs(r), 10.0f + 20.0f + 80.0f + 1000.0f); // factor below the hold level: no decay
    // A delay that is not a number counts as 0, so the sum falls by 10 to 1100.
    r.delayMs = kNaN;
    EXPECT_FLOAT_EQ(EnvelopeTotalMs(r), 20.0f + 80.0f + 1000.0f);
}

// The stages last 30 + 40 + 50 = 120 ms, so 250 ms spread over 390 pixels. The ends fall at
// columns 5, 51, 51, 113 and 191, because each width is cut to whole pixels before it is added: 30
// ms is 46.8 pixels and counts as 46.
TEST(EnvelopeCurveViewTest, SegmentEndsFollowTheExponentialStepPerColumn)
{
    EnvelopeRecord r = Envelope(0.0f, 30.0f, 40.0f, 50.0f, 0.5f);
    EnvelopeCurveView view(&r);
    const juce::Image image = Paint(view, 421, 130);
    const EnvelopeLayout& layout = view.GetLayout();
    ASSERT_EQ(layout.plotWidth, 390);
    ASSERT_EQ(layout.base, 110);
    EXPECT_EQ(layout.fullScaleMs, 250);
    const double msPerPixel = 250.0 / 390.0;
    const int expectedX[5] = {5, 5 + int(390 * 30.0 / 250), 0, 0, 0};
    EXPECT_EQ(layout.x[0], expectedX[0]);
    EXPECT_EQ(layout.x[1], expectedX[1]);
    EXPECT_EQ(layout.x[2], layout.x[1]); // no break stage
    EXPECT_EQ(layout.x[3], layout.x[2] + int(390 * 40.0 / 250));
    EXPECT_EQ(layout.x[4], layout.x[3] + int(390 * 50.0 / 250));

    // The attack, decay and release ends as the envelope's own segment gives them.
    struct Stage
    {
        float from, to, ms, k;
        int columns;
    };
    const Stage stages[] = {{0.0f, 1.0f, 30.0f, 2.0f, layout.x[1] - layout.x[0]},
                            {0.5f, 0.5f, 40.0f, 3.0f, layout.x[3] - layout.x[2]},
                            {0.5f, 0.0f, 50.0f, 4.0f, layout.x[4] - layout.x[3]}};
    // Entry 1 of endY belongs to the break stage, which this record lacks, so the three stages map
    // to entries 0, 2 and 3.
    const int endIndex[] = {0, 2, 3};
    for (int s = 0; s < 3; ++s)
    {
        const Stage& st = stages[s];
        ExpSegment seg{};
        seg.Init(st.from, st.to, static_cast<float>(st.ms / (st.k * msPerPixel)), st.k);
        float v = 0.0f;
        for (int c = 0; c < st.columns; ++c)
            v = seg.Next();
        // Level 1 lies in row 5 and level 0 in row 115. The cut to int is made on the scaled
        // distance from the top, before the 5 is added: 0.5 gives 5 + 55 = 60.
        EXPECT_EQ(layout.endY[endIndex[s]], 5 - int((v - 1.0) * 110)) << s;
    }
    // The rise is filled, the time before the first dot is not.
    EXPECT_GT(FillHeight(image, layout.x[1] - 1, 110), 80);
    EXPECT_GT(FillHeight(image, layout.x[3] - 5, 110), 40);
    EXPECT_EQ(FillHeight(image, layout.x[4] + 10, 110), 0);
    // Grey axes, the floor at base + 5.
    EXPECT_TRUE(IsNear(image.getPixelAt(300, 115), CurveColours::Grey, 8));
    EXPECT_TRUE(IsNear(image.getPixelAt(5, 20), CurveColours::Grey, 8));
}

TEST(EnvelopeCurveViewTest, LongEnvelopesTakeTheSecondsScale)
{
    EnvelopeRecord r = Envelope(0.0f, 5000.0f, 5000.0f, 10000.0f, 0.5f);
    EnvelopeCurveView view(&r);
    const juce::Image image = Paint(view, 421, 130);
    EXPECT_EQ(view.GetLayout().fullScaleMs, 31250);
    // The unit's box at the right holds black text.
    EXPECT_GT(Morvane::Testing::CountPixels(image, {421 - 20, 95, 20, 15}, [](juce::Colour c) { return c.getBrightness() < 0.5f; }),
              0);
}

// The segment formula in the test above divides by the curvature, so 0 and values near it need a
// straight line instead. The attack takes 100 of 250 ms, or 156 pixels, and its middle column 83
// must be filled to half the plot's height.
TEST(EnvelopeCurveViewTest, FlatCurvatureDrawsAStraightSegment)
{
    EnvelopeRecord r = Envelope(0.0f, 100.0f, 0.0f, 100.0f, 1.0f);
    r.attackCurve = 0.0f;
    r.releaseCurve = 1.0e-6f;
    EnvelopeCurveView view(&r);
    const juce::Image image = Paint(view, 421, 130);
    const EnvelopeLayout& layout = view.GetLayout();
    ASSERT_GT(layout.x[1], layout.x[0] + 100);
    EXPECT_EQ(layout.endY[0], 5);
    // Halfway along, a straight rise stands at half height (the fill's top).
    const int mid = (layout.x[0] + layout.x[1]) / 2;
    EXPECT_NEAR(FillHeight(image, mid, 110), 55, 3);
}

// Bad records only have to paint to the end and give a valid image. The narrow view is held to
// more: at width 30 no plot fits, and then not even the axes may appear.
TEST(EnvelopeCurveViewTest, BadRecordsDrawSomethingSaneOrNothing)
{
    const EnvelopeRecord cases[] = {
        Envelope(kNaN, kNaN, kNaN, kNaN, kNaN),
        Envelope(kInf, -kInf, 1.0e30f, -1.0e30f, 1.0e30f),
        Envelope(-100.0f, -100.0f, -5.0f, 3.0e38f, -2.0f),
    };
    for (EnvelopeRecord r : cases)
    {
        r.attackCurve = kNaN;
        r.decayCurve = -1.0e30f;
        r.releaseCurve = 1.0e-30f;
        EnvelopeCurveView view(&r);
        const juce::Image image = Paint(view, 421, 130);
        EXPECT_TRUE(image.isValid());
    }
    EnvelopeRecord r = Envelope(0.0f, 10.0f, 10.0f, 10.0f);
    EnvelopeCurveView narrow(&r);
    const juce::Image image = Paint(narrow, 30, 130);
    EXPECT_EQ(Morvane::Testing::CountPixels(image, image.getBounds(), [](juce::Colour c) { return !c.isTransparent(); }), 0);
}

// Both views use the same cutoff near 1 kHz, so one curve must be flat where the other falls.
// Column 20 lies at the low end of the frequency axis, column 380 at the high end.
TEST(FilterCurveViewTest, LowPassStartsAtTheZeroLineAndHighPassMirrorsIt)
{
    FilterRecord lowPass{};
    lowPass.cutoff = 0.0f;
    lowPass.mode = 0;
    FilterCurveView lowView(&lowPass);
    lowView.setSize(421, 130);
    // Find the record cutoff that gives about 1 kHz through the filter's own curve.
    for (float x = 0.0f; x <= 1.0f; x += 0.001f)
    {
        lowPass.cutoff = x;
        if (FilterModule::GetCutoffCurve(lowPass) >= 1000.0f)
            break;
    }
    ASSERT_NEAR(FilterModule::GetCutoffCurve(lowPass), 1000.0f, 30.0f);
    // Copied only after the search, so that the high pass gets the cutoff it found.
    FilterRecord highPass = lowPass;
    highPass.mode = 4;
    FilterCurveView highView(&highPass);

    const juce::Image low = Paint(lowView, 421, 130);
    const juce::Image high = Paint(highView, 421, 130);
    const int base = 110;
    // The 0 line is in row 110 / 3 + 5 = 41, which leaves 115 - 41 = 74 filled rows. The falling
    // side must show fewer than 37.
    const int zeroHeight = base + 5 - (base / 3 + 5); // fill from the 0 line to the floor
    EXPECT_NEAR(FillHeight(low, 20, base), zeroHeight, 3);
    EXPECT_LT(FillHeight(low, 380, base), zeroHeight / 2);
    EXPECT_LT(FillHeight(high, 20, base), zeroHeight / 2);
    EXPECT_NEAR(FillHeight(high, 380, base), zeroHeight, 3);
    // Dashed decade lines at a quarter of the plot each.
    EXPECT_GT(Morvane::Testing::CountPixels(low, {96, 5, 3, 110}, [](juce::Colour c) { return c.getBrightness() < 0.6f; }), 40);
}

// Types 0 to 7 have a curve; -1, 8 and 9 must leave the plot without fill. One view serves all
// passes and picks up each new type from the record at the next paint.
TEST(FilterCurveViewTest, EveryTypeDrawsWithinThePlotAndUnknownTypesDrawNoCurve)
{
    StereoFilterRecord record{};
    record.filter.cutoff = 0.5f;
    record.filter.resonance = 0.7f;
    StereoFilterCurveView view(&record);
    for (int type = -1; type <= 9; ++type)
    {
        record.filter.type = type;
        const juce::Image image = Paint(view, 421, 130);
        const int fill = Morvane::Testing::CountPixels(image, image.getBounds(), IsFill);
        if (type < 0 || type > 7)
            EXPECT_EQ(fill, 0) << type;
        else
            EXPECT_GT(fill, 100) << type;
        // Nothing of the curve below the floor, where the labels are.
        EXPECT_EQ(Morvane::Testing::CountPixels(image, {6, 116, 400, 14}, IsFill), 0) << type;
    }
}

TEST(FilterCurveViewTest, NarrowViewsAndBadRecordsDrawNothingUndefined)
{
    FilterRecord r{};
    r.cutoff = 0.5f;
    FilterCurveView view(&r);
    const juce::Image narrow = Paint(view, 34, 130);
    EXPECT_EQ(Morvane::Testing::CountPixels(narrow, narrow.getBounds(), IsFill), 0);
    EXPECT_EQ(Morvane::Testing::CountPixels(narrow, narrow.getBounds(), [](juce::Colour c) { return !c.isTransparent(); }), 0);

    const float values[] = {kNaN, kInf, -kInf, 0.0f, -1.0f, 1.0e30f};
    for (float v : values)
    {
        r.cutoff = v;
        r.resonance = v;
        r.mode = 7;
        EXPECT_TRUE(Paint(view, 421, 130).isValid());
        StereoFilterRecord s{};
        s.filter.cutoff = v;
        s.filter.resonance = v;
        s.filter.type = 3;
        StereoFilterCurveView stereo(&s);
        EXPECT_TRUE(Paint(stereo, 421, 130).isValid());
    }
}

// Both indices count the masses from 0 and are passed on unchecked, so that a test can ask for one
// outside the five masses.
SpringMassRecord Springs(int in, int out)
{
    SpringMassRecord r{};
    r.massScale = 1.0f;
    r.stiffnessScale = 1.0f;
    for (float& m : r.mass)
        m = 8.0f;
    for (float& s : r.springStiffness)
        s = 1.0e5f;
    r.excitedMass = in;
    r.listenedMass = out;
    return r;
}

// Brightness ignores alpha, so an unpainted transparent pixel would count as black too. The counts
// of 0 below therefore rely on the view painting its white ground.
bool IsBlack(juce::Colour c)
{
    return c.getBrightness() < 0.25f;
}

// The walls stand at x 36 and 462, six steps of 71 pixels apart. Point 0 is the left wall, so mass
// m sits at PointX(m + 1).
TEST(SpringMassViewTest, MassesSitOnTheLineWithTheArrowsOverInputAndOutput)
{
    SpringMassRecord r = Springs(1, 3);
    SpringMassView view(&r);
    const juce::Image image = Paint(view, 500, 220);
    for (int j = 1; j <= 5; ++j)
        EXPECT_TRUE(IsNear(image.getPixelAt(SpringMassView::PointX(j), 110), CurveColours::Mass, 8)) << j;
    // Walls at the two ends.
    EXPECT_TRUE(IsBlack(image.getPixelAt(36, 90)));
    EXPECT_TRUE(IsBlack(image.getPixelAt(36 + 6 * 71, 130)));
    for (int m = 0; m < 5; ++m)
    {
        const int x = SpringMassView::PointX(m + 1);
        EXPECT_EQ(IsBlack(image.getPixelAt(x, 60)), m == 1) << m;  // input arrow above
        EXPECT_EQ(IsBlack(image.getPixelAt(x, 160)), m == 3) << m; // output arrow below
    }
    EXPECT_TRUE(IsBlack(image.getPixelAt(0, 0)));
    EXPECT_TRUE(IsNear(image.getPixelAt(2, 2), juce::Colours::white));
}

// Index 5 is one past the last mass and -1 lies before the first. The two strips contain rows 60
// and 160, where the test above finds the arrows.
TEST(SpringMassViewTest, OutOfRangeIndicesDrawNoArrowAndBadMassesTheSmallest)
{
    SpringMassRecord r = Springs(5, -1);
    r.mass[0] = 0.0f;
    r.mass[1] = kNaN;
    r.springStiffness[0] = -3.0f;
    r.springStiffness[1] = kNaN;
    SpringMassView view(&r);
    const juce::Image image = Paint(view, 500, 220);
    EXPECT_EQ(Morvane::Testing::CountPixels(image, {20, 20, 460, 50}, IsBlack), 0);
    EXPECT_EQ(Morvane::Testing::CountPixels(image, {20, 150, 460, 60}, IsBlack), 0);
    EXPECT_FLOAT_EQ(SpringMassView::MassDiameter(0.0f), SpringMassView::MassDiameter(kNaN));
    EXPECT_LT(SpringMassView::MassDiameter(-1.0f), SpringMassView::MassDiameter(8.0f));
    // The shade has a floor: stiffnesses of 0 and minus infinity look the same as 1.
    EXPECT_FLOAT_EQ(SpringMassView::SpringShade(0.0f), SpringMassView::SpringShade(1.0f));
    EXPECT_FLOAT_EQ(SpringMassView::SpringShade(1.0e5f), 1.0f);
    EXPECT_FLOAT_EQ(SpringMassView::SpringShade(-kInf), SpringMassView::SpringShade(1.0f));
}

TEST(CurvePicturesTest, PlotWidthAndTruncationAreSafeForAnyInput)
{
    struct Case
    {
        int width;
        int plot;
    };
    // Each row fits the width less 25, cut down to a multiple of 10 and not below 0: 421 gives 396
    // and so 390, 44 gives 19 and so 10, 34 gives 9 and so 0.
    for (const Case c : {Case{421, 390}, Case{35, 10}, Case{34, 0}, Case{25, 0}, Case{-100, 0}, Case{44, 10}})
        EXPECT_EQ(CurvePlotWidth(c.width), c.plot) << c.width;
    // Converting a NaN or an out-of-range double to int is undefined in C++, so the helper must
    // settle these cases before it converts. Ordinary values are cut towards zero: -2.7 gives -2,
    // not -3.
    EXPECT_EQ(SafeTruncate(std::nan("")), 0);
    EXPECT_EQ(SafeTruncate(-2.7), -2);
    EXPECT_GT(SafeTruncate(1.0e300), 1000000);
}

} // namespace
} // namespace Morvane::Kelto
