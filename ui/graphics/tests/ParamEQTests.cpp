// The EQ view: its axis and labels, the curve in the ParamEQ's own terms, handles, picking,
// left and right drags, and the skins it refuses.

#include "ui/graphics/ParamEQ.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"

#include "GraphicsFixture.h"

#include "testing/AllocationWatch.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ParamEQTests {

using namespace Morvane::JuceMorvaneLib;
using Morvane::Testing::PaintComponent;

// The same colour that EqSkin gives the view, so painted pixels can be compared with it directly.
const juce::Colour kInk(0xffffffff);

// Roles 0..13 bound to parameters 1..14.
enum Role
{
    // The enumerators are parameter ids, one higher than the role index. The shelves have three
    // roles and the peaks four, because a shelf has no width.
    kLowFrequency = 1,
    kLowGain,
    kLowOn,
    kPeak1Frequency,
    kPeak1Gain,
    kPeak1Width,
    kPeak1On,
    kPeak2Frequency,
    kPeak2Gain,
    kPeak2Width,
    kPeak2On,
    kHighFrequency,
    kHighGain,
    kHighOn,
};

// Passing fewer ids than kRoles makes a binding that the view has to refuse.
std::string EqSkin(const std::string& attributes, int ids = ParamEQ::kRoles)
{
    std::string skin = R"(<components x="0" y="0" w="600" h="300"><param-eq title="EQ" x="0" y="0" w="600" h="300" color="ffffffff" )" +
                       attributes + ">";
    for (int id = 1; id <= ids; ++id)
        skin += R"(<multiple_params param=")" + std::to_string(id) + R"("/>)";
    return skin + "</param-eq></components>";
}

// The curve's row at a column (-1 when the path has no point there).
float RowAt(const juce::Path& path, int column)
{
    for (juce::Path::Iterator it(path); it.next();)
        if (float(column) == it.x1)
            return it.y1;
    return -1.0f;
}

// Runs the view in its own 600 by 300 skin, while resources, parameters and MIDI come from the
// base fixture. Tests write parameters through Set and read the effect from the path, the handles
// or the call log, with no explicit refresh in between. Bands are 0 to 3 for HandleCentre (low
// shelf, peak 1, peak 2, high shelf), but GetSelectedBand counts them from 1 and gives -1 for
// none.
class EqView : public Morvane::Testing::GraphicsFixture
{
protected:
    EqView()
    {
        for (int id = 1; id <= ParamEQ::kRoles; ++id)
            m_parameters.Define(id, "P" + std::to_string(id), 0.5f);
        // Puts the four switches at 0 after the loop has given them 0.5, a value that would count
        // as on. Tests thus start with the bands off and turn on what they need.
        for (const int on : { kLowOn, kPeak1On, kPeak2On, kHighOn })
            m_parameters.Define(on, "On" + std::to_string(on), 0.0f);
    }

    ParamEQ* Build(const std::string& attributes = "")
    {
        if (!m_eqSkin.Build(EqSkin(attributes)))
            return nullptr;
        return m_eqSkin.Widget<ParamEQ>("EQ");
    }

    void Set(std::initializer_list<std::pair<int, float>> values)
    {
        for (const auto& [id, value] : values)
            m_parameters.Write(id, value);
    }

    // Leaves out the log entries that begin with Create(, so that a test can count positions from
    // the first edit.
    std::vector<std::string> EditCalls() const
    {
        std::vector<std::string> calls;
        for (const std::string& call : m_parameters.Calls())
            if (!call.starts_with("Create("))
                calls.push_back(call);
        return calls;
    }

    Morvane::Testing::SkinFragment m_eqSkin { m_resources, m_parameters, &m_midi, 600, 300 };
};

TEST(ParamEQMaths, FrequencyLabelsCutToOneDecimal)
{
    struct Case
    {
        double value;
        const char* text;
    };
    // Cut, not rounded: 1596 is 1.596K and shows as 1.5K, 632.46 shows as 632.4. Whole numbers
    // carry no decimal.
    const Case cases[] = { { 20, "20" }, { 1596, "1.5K" }, { 20000, "20K" }, { -20, "-20" }, { 12, "12" }, { 632.46, "632.4" } };
    for (const Case& c : cases)
        EXPECT_EQ(FormatFrequency(c.value), c.text) << c.value;
}

TEST(ParamEQMaths, TheDefaultAxisAndItsGrids)
{
    const ParamEQAxis axis(600, 300, ParamEQAttributes {});
    const auto frequencies = axis.FrequencyLabels();
    ASSERT_EQ(frequencies.size(), 12u);
    EXPECT_EQ(frequencies.front().text, "12Hz");
    EXPECT_EQ(frequencies.back().text, "20K");
    // Two fewer than the labels: not every label has a grid line.
    EXPECT_EQ(axis.FrequencyLines().size(), 10u);
    // A frequency of 0 is the knob's 20 Hz, not the axis' 12 Hz; 0.5 is 632 Hz.
    EXPECT_EQ(axis.NormToX(0.0f), axis.FrequencyToX(20.0));
    EXPECT_GT(axis.NormToX(0.0f), ParamEQAxis::kLeft);
    // 0.5 is the geometric middle of 20 and 20000, about 632.46 Hz. The position is cut to a whole
    // column, which is why the way back through XToNorm needs a tolerance.
    EXPECT_EQ(static_cast<int>(axis.NormToX(0.5f)), 331);
    EXPECT_NEAR(axis.XToNorm(331), 0.5f, 0.005f);

    std::vector<juce::String> gains;
    for (const auto& label : axis.GainLabels())
        gains.push_back(label.text);
    EXPECT_EQ(gains, (std::vector<juce::String> { "-40 db", "-20 db", "0 db", "20 db", "40 db" }));
    const auto rows = axis.GainLines();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[1].zero);
    EXPECT_FALSE(rows[0].zero || rows[2].zero);
    // The curve's rows: +20 dB on 75, -40 dB on the bottom edge.
    EXPECT_EQ(axis.RowOfGain(20.0), 75);
    EXPECT_EQ(axis.RowOfGain(-40.0), 286);
    EXPECT_EQ(axis.RowOfGain(-60.0), 286) << "held within the plot";
}

TEST_F(EqView, AllBandsOffDrawAFlatRowNoHandlesAndPickNothing)
{
    ParamEQ* eq = Build();
    ASSERT_NE(eq, nullptr);
    // 0 dB is halfway up the 281 rows: 286 - 140.5 = 145.5, cut to 145.
    const int flat = static_cast<int>(std::trunc((300 - 14) - 40.0 * (300 - 14 - 5) / 80.0));
    for (const int column : { 36, 200, 331, 500 })
        EXPECT_EQ(RowAt(eq->GetResponsePath(), column), float(flat)) << column;
    // An x of -1 marks a band that has no handle.
    for (int b = 0; b < kParamEQBands; ++b)
        EXPECT_EQ(eq->HandleCentre(b).x, -1);

    const juce::Image image = PaintComponent(*eq);
    // The 0 dB line in the full colour; the -20 dB line at half alpha.
    const auto zero = eq->Axis().GainLines()[1].y;
    EXPECT_TRUE(Morvane::Testing::IsNear(image.getPixelAt(100, zero), kInk));
    EXPECT_NEAR(image.getPixelAt(100, eq->Axis().GainLines()[0].y).getAlpha(), 128, 2);

    Morvane::Testing::MouseDriver mouse(m_eqSkin.Root());
    m_parameters.ClearCalls();
    // With frequency and gain at 0.5, this is the very spot where the peaks' handles would be if
    // they were on. Not even a BeginEdit may appear.
    mouse.Click({ 331, 145 });
    EXPECT_TRUE(EditCalls().empty());
}

TEST_F(EqView, TheCurveShowsTheEffectsGains)
{
    ParamEQ* eq = Build();
    ASSERT_NE(eq, nullptr);
    // Peak 1 alone at full gain: +20 dB at 632 Hz.
    Set({ { kPeak1Frequency, 0.5f }, { kPeak1Gain, 1.0f }, { kPeak1Width, 0.5f }, { kPeak1On, 1.0f } });
    EXPECT_EQ(RowAt(eq->GetResponsePath(), 331), 75.0f);
    // Handle and curve use different vertical scales. The handle spreads gain 0..1 over the whole
    // plot, so gain 1 is row 5, while the curve shows the same band's +20 dB on row 75.
    EXPECT_EQ(eq->HandleCentre(1), juce::Point<int>(331, 5)) << "a full gain's handle at the top edge";

    // The low shelf alone at gain 0: -40 dB at the bottom (within its last tenth of a dB at
    // 20 Hz), -20 dB at its corner.
    Set({ { kPeak1On, 0.0f }, { kLowFrequency, 0.5f }, { kLowGain, 0.0f }, { kLowOn, 1.0f } });
    const ParamEQAxis axis = eq->Axis();
    // One row is about 0.28 dB, so a shelf that is still a tenth of a dB short of -40 at 20 Hz may
    // land one row off.
    EXPECT_NEAR(RowAt(eq->GetResponsePath(), static_cast<int>(axis.FrequencyToX(20.0))), 286.0f, 1.0f);
    EXPECT_NEAR(RowAt(eq->GetResponsePath(), 331), float(axis.RowOfGain(-20.0)), 1.0f);
    // A switch read as on from any value above 0.
    Set({ { kLowOn, 0.01f } });
    EXPECT_NEAR(RowAt(eq->GetResponsePath(), static_cast<int>(axis.FrequencyToX(20.0))), 286.0f, 1.0f);
    // Values from outside 0..1 or not finite are drawn held.
    Set({ { kLowGain, std::nanf("") }, { kLowFrequency, 7.0f } });
    EXPECT_EQ(eq->HandleCentre(0).x, ParamEQAxis::kLeft + axis.FrequencySpan()) << "at the axis' high edge";
}

TEST_F(EqView, ARebuildOfTheCurveAllocatesNothingAfterTheFirst)
{
    ParamEQ* eq = Build();
    ASSERT_NE(eq, nullptr);
    Set({ { kLowOn, 1.0f }, { kPeak1On, 1.0f }, { kPeak2On, 1.0f }, { kHighOn, 1.0f } });
    // The first build may allocate the path's storage, so it has to happen before the watch
    // starts.
    eq->BuildResponsePath();
    Morvane::Testing::AllocationWatch watch;
    eq->BuildResponsePath();
    // Stop comes before the other checks, so that their own allocations are not counted.
    EXPECT_EQ(watch.Stop(), 0);
    EXPECT_FALSE(eq->GetResponsePath().isEmpty());
}

TEST_F(EqView, PickingTakesTheNearestHandleWithinReachAndTheLowerBandOnTies)
{
    ParamEQ* eq = Build();
    ASSERT_NE(eq, nullptr);
    // Bands 2 and 3 on one spot, band 1 away.
    Set({ { kPeak1On, 1.0f }, { kPeak2On, 1.0f }, { kLowOn, 1.0f }, { kLowFrequency, 0.1f } });
    const juce::Point<int> spot = eq->HandleCentre(1);
    ASSERT_EQ(spot, eq->HandleCentre(2));
    Morvane::Testing::MouseDriver mouse(m_eqSkin.Root());

    struct Case
    {
        juce::Point<int> offset;
        int band;
    };
    // sqrt(3 x 10): about 5.5 pixels.
    const Case cases[] = { { { 0, 0 }, 2 }, { { 5, 0 }, 2 }, { { 3, 4 }, 2 }, { { 6, 0 }, -1 }, { { 4, 5 }, -1 } };
    for (const Case& c : cases)
    {
        // A pick moves the handle to the mouse: back to the spot first.
        Set({ { kPeak1Frequency, 0.5f }, { kPeak1Gain, 0.5f }, { kPeak2Frequency, 0.5f }, { kPeak2Gain, 0.5f } });
        mouse.Down(spot + c.offset);
        EXPECT_EQ(eq->GetSelectedBand(), c.band) << c.offset.toString();
        mouse.Up(spot + c.offset);
        // The selection lasts just as long as the button is held.
        EXPECT_EQ(eq->GetSelectedBand(), -1);
    }
}

TEST_F(EqView, ALeftDragWritesFrequencyAndGainInsideOneEdit)
{
    ParamEQ* eq = Build();
    ASSERT_NE(eq, nullptr);
    Set({ { kPeak1On, 1.0f } });
    const juce::Point<int> start = eq->HandleCentre(1);
    Morvane::Testing::MouseDriver mouse(m_eqSkin.Root());
    m_parameters.ClearCalls();
    mouse.Down(start);
    mouse.DragTo({ 331, 75 });
    mouse.Up({ 331, 75 });
    const std::vector<std::string> calls = EditCalls();
    // Three BeginEdit, three EndEdit and at least one write each for frequency and gain; the index
    // arithmetic below relies on this.
    ASSERT_GE(calls.size(), 8u);
    EXPECT_EQ(calls[0], "BeginEdit(4)");
    EXPECT_EQ(calls[1], "BeginEdit(5)");
    // Parameter 6, the width, is opened and closed along with the others although a left drag does
    // not write it.
    EXPECT_EQ(calls[2], "BeginEdit(6)");
    EXPECT_EQ(calls[calls.size() - 3], "EndEdit(4)");
    EXPECT_EQ(calls.back(), "EndEdit(6)");
    // Covers what lies between the three opening and three closing calls. The bound is written as
    // i + 3 so that the unsigned size is never subtracted from.
    for (std::size_t i = 3; i + 3 < calls.size(); ++i)
        EXPECT_TRUE(calls[i].starts_with("SetValue(4,") || calls[i].starts_with("SetValue(5,")) << calls[i];
    EXPECT_NEAR(m_parameters.Value(kPeak1Frequency), 0.5f, 0.005f);
    // Row 75 is 211 rows above the bottom: 211 / 281 = 0.7509.
    EXPECT_NEAR(m_parameters.Value(kPeak1Gain), 0.751f, 0.002f);
    EXPECT_EQ(m_parameters.Value(kPeak1Width), 0.5f);
    EXPECT_EQ(eq->HandleCentre(1), juce::Point<int>(331, 75)) << "the handle follows";
    // A boost of A^2 at gain 0.751: about +10 dB.
    EXPECT_NEAR(RowAt(eq->GetResponsePath(), 331), float(eq->Axis().RowOfGain(10.04)), 1.0f);

    // Dragged past the plot: held at 0..1.
    mouse.Down({ 331, 75 });
    mouse.DragTo({ 700, 400 });
    mouse.Up({ 700, 400 });
    EXPECT_EQ(m_parameters.Value(kPeak1Frequency), 1.0f);
    EXPECT_EQ(m_parameters.Value(kPeak1Gain), 0.0f);
}

TEST_F(EqView, ARightDragChangesOnlyThePeaksWidthByOneUnitPerPlotHeight)
{
    ParamEQ* eq = Build();
    ASSERT_NE(eq, nullptr);
    // Peak 2 stays off, so the handle at the middle belongs to peak 1 alone, and the low shelf is
    // moved aside for the second half.
    Set({ { kPeak1On, 1.0f }, { kLowOn, 1.0f }, { kLowFrequency, 0.1f } });
    Morvane::Testing::MouseDriver mouse(m_eqSkin.Root());
    const juce::ModifierKeys right = juce::ModifierKeys::rightButtonModifier;
    const juce::Point<int> peak = eq->HandleCentre(1);

    mouse.Down(peak, right);
    mouse.DragTo(peak + juce::Point<int>(40, 70)); // a quarter of the plot height down
    // Downwards narrows: 70 rows take 70 / 281, about 0.249, off the width and leave about 0.251.
    // The 40 columns sideways have no effect.
    EXPECT_NEAR(m_parameters.Value(kPeak1Width), 0.5f - 70.0f / 281.0f, 1e-4f);
    EXPECT_EQ(m_parameters.Value(kPeak1Frequency), 0.5f) << "the frequency stays";
    EXPECT_EQ(m_parameters.Value(kPeak1Gain), 0.5f);
    // A whole plot height above the press would add 1 to the starting 0.5 and give 1.5.
    mouse.DragTo(peak + juce::Point<int>(0, -281));
    EXPECT_EQ(m_parameters.Value(kPeak1Width), 1.0f) << "held at 1";
    mouse.Up(peak);

    const juce::Point<int> shelf = eq->HandleCentre(0);
    m_parameters.ClearCalls();
    mouse.Down(shelf, right);
    mouse.DragTo(shelf + juce::Point<int>(30, 50));
    mouse.Up(shelf);
    // A shelf has no width to change, so a right drag on it must write no value; opening and
    // closing an edit is allowed here.
    for (const std::string& call : EditCalls())
        EXPECT_FALSE(call.starts_with("SetValue(")) << call;
}

TEST_F(EqView, SkinsTheAxisCannotUseAreRefused)
{
    struct Case
    {
        const char* attributes;
        const char* message;
    };
    // The first two cases give one end of the range without the other. In the fourth, 1999 falls
    // just short of twice the minimum of 1000.
    const Case cases[] = {
        { R"(min-freq="20")", "One of the attributes (freq-min or freq-max) is not defined" },
        { R"(max-freq="20000")", "One of the attributes (freq-min or freq-max) is not defined" },
        { R"(min-freq="0" max-freq="20000")", "(min-freq)" },
        { R"(min-freq="1000" max-freq="1999")", "(max-freq)" },
        { R"(dB-lines="0")", "(dB-lines)" },
        { R"(freq-lines="-1")", "(freq-lines)" },
    };
    for (const Case& c : cases)
        EXPECT_NE(m_eqSkin.BuildError(EqSkin(c.attributes)).find(c.message), std::string::npos) << c.attributes;
    EXPECT_NE(m_eqSkin.BuildError(EqSkin("", 13)).find("EQ needs 14 parameters"), std::string::npos);
    // The text that BuildError returns for a skin that builds, so this pair of limits is accepted.
    EXPECT_EQ(m_eqSkin.BuildError(EqSkin(R"(min-freq="20" max-freq="20000")")), "nothing thrown");
}

TEST_F(EqView, AViewTooSmallForItsMarginsDrawsAndPicksNothing)
{
    ParamEQ* eq = Build();
    ASSERT_NE(eq, nullptr);
    Set({ { kPeak1On, 1.0f } });
    // Resized after building: the view must cope with a size change at run time, not just with the
    // size in its skin.
    eq->setSize(40, 300);
    EXPECT_TRUE(eq->GetResponsePath().isEmpty());
    const juce::Image image = PaintComponent(*eq);
    // Nothing at all is painted, neither grid nor labels, even with a band switched on.
    EXPECT_EQ(Morvane::Testing::CountPixels(image, image.getBounds(), [](juce::Colour c) { return c.getAlpha() > 0; }), 0);
    Morvane::Testing::MouseDriver mouse(m_eqSkin.Root());
    m_parameters.ClearCalls();
    mouse.Click({ 20, 150 });
    EXPECT_TRUE(EditCalls().empty());
}

} // namespace ParamEQTests
