// The "vumeter" and "statusbar" nodes: the part of the meter's picture each value shows, in
// timer and direct mode, and the progress bar's life from 0 to 1.

#include "ui/testing/Painting.h"
#include "ui/widgets/StatusBar.h"
#include "ui/widgets/VuMeter.h"

#include "testing/AllocationWatch.h"

#include "ActionsFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace Morvane::JuceMorvaneLib;
using Morvane::Testing::BoundsOfColour;
using Morvane::Testing::PaintComponent;

// Fully opaque and different from the backgrounds used here, so the bounds of this colour in a
// painting are exactly the part of the picture that was drawn.
constexpr juce::uint32 kBar = 0xffe03020;

// Both pictures are one flat colour, so a painted meter can be measured by that colour alone. They
// are written in the constructor because the nodes built by the tests name them by path.
class ValueDisplays : public Morvane::Testing::ActionsFixture
{
protected:
    ValueDisplays()
    {
        // With 100 rows, a level of 0.01 is one row of the upright picture; with 200 columns it is
        // two columns of the flat one.
        m_resources.WritePng("bitmap/vu.png", 10, 100, juce::Colour(kBar));
        m_resources.WritePng("bitmap/vuh.png", 200, 10, juce::Colour(kBar));
    }

    // The rows (or columns) of the meter's picture drawn: the bounds of the bar's colour.
    static juce::Rectangle<int> Drawn(VuMeter& meter) { return BoundsOfColour(PaintComponent(meter), juce::Colour(kBar)); }
};

TEST_F(ValueDisplays, TheMeterJumpsToAPeakAndFallsByATenthPerTick)
{
    m_parameters.Define(1, "Level", 1.0f);
    ASSERT_TRUE(Build(R"(<components x="0" y="0" w="200" h="100">
        <vumeter title="Vu" x="0" y="0" w="10" h="100" bg-color="FF000000" fg-image="bitmap/vu.png" param="1"/>
        </components>)"));
    auto* meter = Widget<VuMeter>("Vu");
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter->getTimerInterval(), VuMeter::kTimerMs);
    EXPECT_TRUE(meter->isOpaque());
    // The parameter is already at 1.0, but a meter in timer mode takes its value at a tick, so
    // nothing is drawn yet.
    EXPECT_TRUE(Drawn(*meter).isEmpty());

    meter->timerCallback();
    // The tick that takes the peak also applies the first fall. Amplitude 1.0 is level 0.7308, and
    // 0.9 of that is 0.6577: 65.8 rows, drawn as 66 from row 34 down to the bottom.
    EXPECT_NEAR(meter->GetLevel(), 0.9f * 0.7308f, 1e-4);
    EXPECT_EQ(Drawn(*meter), juce::Rectangle<int>(0, 34, 10, 66));
    m_parameters.Write(1, 0.0f);
    meter->timerCallback();
    // Each tick takes off a tenth of the peak, not of what is left: 0.8 * 0.7308 = 0.5846, or 58.5
    // rows, drawn as 59 from row 41.
    EXPECT_EQ(Drawn(*meter), juce::Rectangle<int>(0, 41, 10, 59));
    // Eight more ticks make ten in all, which uses up the ten tenths. The exact comparison with
    // zero waits for the eleventh.
    for (int tick = 3; tick <= 10; ++tick)
        meter->timerCallback();
    EXPECT_TRUE(Drawn(*meter).isEmpty()) << "from the tenth tick after the peak";
    meter->timerCallback();
    EXPECT_EQ(meter->GetLevel(), 0.0f);

    // The scale's points, and its ends held.
    const struct
    {
        float amplitude;
        float level;
    } scale[] = { { 1.0f, 0.7308f }, { 0.5012f, 0.4616f }, { 0.1f, 0.3286f }, { 0.001f, 0.1508f },
                  { 0.0f, 0.0f },    { -3.0f, 0.0f },      { 2.0f, 1.0f },     { 100.0f, 1.0f } };
    for (const auto& point : scale)
        EXPECT_NEAR(VuMeter::LevelOfAmplitude(point.amplitude), point.level, 2e-4) << point.amplitude;
}

TEST_F(ValueDisplays, ATickAllocatesNothing)
{
    m_parameters.Define(1, "Level", 1.0f);
    ASSERT_TRUE(Build(R"(<components x="0" y="0" w="200" h="100">
        <vumeter title="Vu" x="0" y="0" w="10" h="100" fg-image="bitmap/vu.png" param="1"/></components>)"));
    auto* meter = Widget<VuMeter>("Vu");
    // One tick before the watch starts, so that anything set up once at the first tick is not
    // counted.
    meter->timerCallback();
    Morvane::Testing::AllocationWatch watch;
    for (int tick = 0; tick < 12; ++tick)
        meter->timerCallback();
    EXPECT_EQ(watch.Stop(), 0) << watch.Seen();
}

TEST_F(ValueDisplays, DirectMetersShowTheValueItself)
{
    m_parameters.Define(1, "Level", 0.5f);
    m_parameters.Define(2, "Pan", 0.0f);
    ASSERT_TRUE(Build(R"(<components x="0" y="0" w="200" h="100">
        <vumeter title="Vu" x="0" y="0" w="10" h="100" fg-image="bitmap/vu.png" param="1" go-back-to-zero="0"/>
        <vumeter title="Flat" x="0" y="0" w="200" h="10" fg-image="bitmap/vuh.png" param="2" go-back-to-zero="0" horizontal="1"/>
        </components>)"));
    auto* meter = Widget<VuMeter>("Vu");
    auto* flat = Widget<VuMeter>("Flat");
    // With go-back-to-zero="0" there is no timer: a parameter write sets the level at once, with
    // neither the amplitude scale nor the fall.
    EXPECT_FALSE(meter->isTimerRunning());
    const struct
    {
        float value;
        juce::Rectangle<int> drawn;
        juce::Rectangle<int> flatDrawn;
    } cases[] = {
        { 0.5f, { 0, 50, 10, 50 }, { 0, 0, 100, 10 } },
        { 0.25f, { 0, 75, 10, 25 }, { 0, 0, 50, 10 } },
        { 1.5f, { 0, 0, 10, 100 }, { 0, 0, 200, 10 } }, // drawn as the nearest end
        { -1.0f, {}, {} },
    };
    for (const auto& c : cases)
    {
        m_parameters.Write(1, c.value);
        m_parameters.Write(2, c.value);
        // The level keeps the raw value, even 1.5 or -1; the limits from 0 to 1 apply to the
        // drawing.
        EXPECT_EQ(meter->GetLevel(), c.value);
        EXPECT_EQ(Drawn(*meter), c.drawn) << c.value;
        EXPECT_EQ(Drawn(*flat), c.flatDrawn) << c.value;
    }
    Reset();
    EXPECT_EQ(BuildError(R"(<components x="0" y="0" w="200" h="100"><vumeter title="Vu" @ param="1"/></components>)"),
              "Attribute (fg-image) required not defined");
}

TEST_F(ValueDisplays, TheStatusBarShowsABarFromZeroUntilATickAfterOne)
{
    m_parameters.Define(1, "Export", 0.5f);
    ASSERT_TRUE(Build(R"(<components x="0" y="0" w="200" h="100">
        <statusbar title="Status" x="0" y="80" w="120" h="12" bg-color="FF102030" param="1"/></components>)"));
    auto* status = Widget<StatusBar>("Status");
    ASSERT_NE(status, nullptr);
    // The parameter starts at 0.5, which creates no bar; it takes a write of 0 to begin one.
    EXPECT_EQ(status->GetProgressBar(), nullptr);
    // The centre of the 120 by 12 widget, which shows the plain background while there is no bar.
    const auto shown = [&] { return juce::Colour(PaintComponent(*status).getPixelAt(60, 6)); };
    EXPECT_TRUE(Morvane::Testing::IsNear(shown(), juce::Colour(0xff102030)));

    m_parameters.Write(1, 0.0f);
    juce::ProgressBar* bar = status->GetProgressBar();
    ASSERT_NE(bar, nullptr);
    // The bar leaves one row free above and below and one column at the right of the 120 by 12
    // widget.
    EXPECT_EQ(bar->getBounds(), juce::Rectangle<int>(0, 1, 119, 10));
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->getParentComponent(), status);
    m_parameters.Write(1, 0.4f);
    EXPECT_EQ(status->GetProgress(), 0.4f) << "the bar reads it";
    EXPECT_FALSE(status->isTimerRunning());
    // Just under the end is not the end: the countdown to remove the bar starts at 1.0, and until
    // its tick the same bar stays up.
    m_parameters.Write(1, 0.9999f);
    EXPECT_FALSE(status->isTimerRunning());
    m_parameters.Write(1, 1.0f);
    EXPECT_EQ(status->getTimerInterval(), StatusBar::kHideAfterMs);
    EXPECT_EQ(status->GetProgressBar(), bar);
    status->timerCallback();
    EXPECT_EQ(status->GetProgressBar(), nullptr);
    EXPECT_EQ(status->getNumChildComponents(), 0);
    EXPECT_FALSE(status->isTimerRunning());

    // 1.0 without a bar changes nothing; 0, 0.5, 0 makes a fresh bar; 0 while finishing stops the tick.
    m_parameters.Write(1, 1.0f);
    status->timerCallback();
    EXPECT_EQ(status->GetProgressBar(), nullptr);
    m_parameters.Write(1, 0.0f);
    // A SafePointer turns null when its component is deleted. Comparing raw addresses could
    // mislead, since a fresh bar may be allocated where the old one was.
    const juce::Component::SafePointer<juce::Component> first(status->GetProgressBar());
    m_parameters.Write(1, 0.5f);
    m_parameters.Write(1, 1.0f);
    // This 0 arrives while the hide timer runs. The timer has to stop along with the change of
    // bars, or its tick would remove the fresh one.
    m_parameters.Write(1, 0.0f);
    EXPECT_EQ(first, nullptr);
    ASSERT_NE(status->GetProgressBar(), nullptr);
    EXPECT_FALSE(status->isTimerRunning());
    EXPECT_EQ(status->getNumChildComponents(), 1);

    // The controller's status text replaces the percentage.
    EXPECT_EQ(status->GetShownText(), "");
    m_parameters.Parameter(1).statusText = "Writing pad 3";
    m_parameters.Write(1, 0.3f);
    EXPECT_EQ(status->GetShownText(), "Writing pad 3");
}

} // namespace
