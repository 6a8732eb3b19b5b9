// Sliders painted as a user sees them: the strip's frame for the value, where a frame is
// fitted, fader cursors and bars, the learn overlay, the knob's pixel hit test, strips
// rescaled by the cache, and strips that have no frame to draw.

#include "ui/testing/ImageFixtures.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/widgets/Slider.h"

#include "ActionsFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace Morvane::JuceMorvaneLib;
using Morvane::Testing::BoundsOfColour;
using Morvane::Testing::BoundsOfPixels;
using Morvane::Testing::IsNear;
using Morvane::Testing::PaintComponent;

// With kSide this makes a strip 8 pixels wide and 512 high, the size the checks further down count
// with.
constexpr int kFrames = 64;
constexpr int kSide = 8;

// The colour of frame i of the test strip: each of the 64 frames its own.
juce::Colour FrameColour(int frame)
{
    // Red rises by 4 per frame while green falls by 4. Frame 63 gives 252 and 3, so the casts stay
    // within 0 to 255 and no two frames share a colour.
    return juce::Colour::fromRGB(static_cast<juce::uint8>(frame * 4), static_cast<juce::uint8>(255 - frame * 4), 128);
}

class SliderPainting : public Morvane::Testing::ActionsFixture
{
protected:
    // "bitmap/strip_64.png": 64 frames of 8 x 8, each of its own colour.
    void WriteStrip()
    {
        // Frame i fills rows 8i to 8i + 7, so frame 63 starts on row 504.
        juce::Image strip(juce::Image::ARGB, kSide, kSide * kFrames, true);
        for (int frame = 0; frame < kFrames; ++frame)
            strip.clear({ 0, frame * kSide, kSide, kSide }, FrameColour(frame));
        // The "_64" in the name is what tells the slider how many frames the strip holds.
        m_resources.WritePng("bitmap/strip_64.png", strip);
    }

    // "bitmap/round_4.png": 4 frames of 16 x 16, an opaque disc on transparent corners.
    void WriteRoundStrip()
    {
        // Cleared to transparent first, so that what the discs leave free has alpha 0. The frames
        // are identical; these tests look at the shape and not at the frame chosen.
        juce::Image strip(juce::Image::ARGB, 16, 64, true);
        juce::Graphics g(strip);
        g.setColour(juce::Colours::orange);
        for (int frame = 0; frame < 4; ++frame)
            g.fillEllipse(0.0f, float(frame * 16), 16.0f, 16.0f);
        m_resources.WritePng("bitmap/round_4.png", strip);
    }

    // Any alpha above 0 counts, so the soft edge of a drawing belongs to its bounds too.
    static auto Opaque()
    {
        return [](juce::Colour colour) { return colour.getAlpha() > 0; };
    }
};

TEST_F(SliderPainting, TheStripShowsTheFrameOfTheValue)
{
    WriteStrip();
    m_parameters.Define(1, "P", 1.0f);
    // Three texts make this parameter discrete, with entries at 0, 0.5 and 1. Mirroring leaves the
    // middle one where it is, so the reversed knob shows frame 32 as well.
    m_parameters.Define(2, "Q", 0.5f).texts = { "a", "b", "c" };
    ASSERT_TRUE(Build(R"(<components x="0" y="0" w="200" h="100">
        <knob title="K" x="0" y="0" w="8" h="8" param="1" image="bitmap/strip_64.png"/>
        <knob title="D" x="10" y="0" w="8" h="8" param="2" image="bitmap/strip_64.png" style-reverse="1"/>
        </components>)"));
    auto* knob = Widget<Slider>("K");
    struct Case
    {
        float value;
        int frame;
    };
    // 1.0 must stay on the last frame, 63, instead of stepping past the strip, and 0.999 already
    // reaches that frame. 0.5 belongs to frame 32.
    for (const Case c : { Case { 1.0f, 63 }, Case { 0.5f, 32 }, Case { 0.0f, 0 }, Case { 0.999f, 63 } })
    {
        m_parameters.Write(1, c.value);
        EXPECT_TRUE(IsNear(PaintComponent(*knob).getPixelAt(4, 4), FrameColour(c.frame))) << c.value;
    }
    // Reversed and snapped to the middle of three entries: position 0.5.
    EXPECT_TRUE(IsNear(PaintComponent(*Widget<Slider>("D")).getPixelAt(4, 4), FrameColour(32)));
    // Rebuilt at twice the size, the strip is rescaled once and shows the same frame.
    m_parameters.Write(1, 1.0f);
    // The rescaled strip belongs to the cache, so the new size is followed by ReloadCache. Each
    // frame grows from 8 x 8 to 16 x 16, which makes the strip 16 x 1024.
    knob->setSize(16, 16);
    knob->ReloadCache();
    EXPECT_EQ(knob->GetStripImage().getBounds(), juce::Rectangle<int>(0, 0, 16, 16 * kFrames));
    const juce::Image twice = PaintComponent(*knob);
    // The tolerance leaves room for small colour changes from resampling.
    EXPECT_TRUE(IsNear(twice.getPixelAt(8, 8), FrameColour(63), 4));
    EXPECT_EQ(BoundsOfPixels(twice, Opaque()), juce::Rectangle<int>(0, 0, 16, 16));
}

TEST_F(SliderPainting, AFrameIsFittedFromTheTopLeftCorner)
{
    // Two frames of 80 x 80. In a widget of 40 x 60 the width allows a scale of 0.5 and the height
    // 0.75; the smaller one wins and gives 40 x 40. The bounds start at row 0, so the 20 spare
    // rows are all below the frame, not shared out above and below it.
    m_resources.WritePng("bitmap/wide_2.png", 80, 160, juce::Colours::red);
    m_parameters.Define(1, "P", 0.3f);
    ASSERT_TRUE(Build(R"(<components x="0" y="0" w="200" h="100">
        <knob title="K" x="0" y="0" w="40" h="60" param="1" image="bitmap/wide_2.png"/>
        </components>)"));
    EXPECT_EQ(BoundsOfPixels(PaintComponent(*Widget<Slider>("K")), Opaque()), juce::Rectangle<int>(0, 0, 40, 40));
}

TEST_F(SliderPainting, FadersBarsAndCursors)
{
    m_resources.WritePng("bitmap/cursor.png", 20, 10, juce::Colours::white);
    m_parameters.Define(1, "P", 0.25f);
    ASSERT_TRUE(Build(R"(<components x="0" y="0" w="200" h="100">
        <fader title="Up" x="0" y="0" w="20" h="100" param="1" style="kVerticalFader" bg-color="ff00ff00" origin="100"/>
        <fader title="Down" x="30" y="0" w="20" h="100" param="1" style="kVerticalFader" bg-color="ff00ff00" origin="0"/>
        <fader title="Cursor" x="60" y="0" w="20" h="100" param="1" style="kVerticalFader" image="bitmap/cursor.png"/>
        <fader title="Bar" x="90" y="0" w="40" h="10" param="1" style="kHorizontalBar" bg-color="ff000080"
               fg-color="ffff0000"/>
        </components>)"));
    const juce::Colour green(0xff00ff00);
    // Both faders stand at 0.25, which is row 75 of 100 counted from the top. With the origin at
    // 100 the bar fills the 25 rows below that point; with the origin at 0 it fills the 75 rows
    // above it.
    EXPECT_EQ(BoundsOfColour(PaintComponent(*Widget<Slider>("Up")), green), juce::Rectangle<int>(0, 75, 20, 25));
    EXPECT_EQ(BoundsOfColour(PaintComponent(*Widget<Slider>("Down")), green), juce::Rectangle<int>(0, 0, 20, 75));
    // The cursor travels its free 90 rows: at 0.25 it starts on row 67.
    EXPECT_EQ(BoundsOfPixels(PaintComponent(*Widget<Slider>("Cursor")), Opaque()), juce::Rectangle<int>(0, 67, 20, 10));
    const juce::Image bar = PaintComponent(*Widget<Slider>("Bar"));
    // A quarter of the 40 columns is 10 in the foreground colour; the background keeps the other
    // 30.
    EXPECT_EQ(BoundsOfColour(bar, juce::Colours::red), juce::Rectangle<int>(0, 0, 10, 10));
    EXPECT_EQ(BoundsOfColour(bar, juce::Colour(0xff000080)), juce::Rectangle<int>(10, 0, 30, 10));
    m_parameters.Write(1, 0.0f);
    EXPECT_TRUE(BoundsOfColour(PaintComponent(*Widget<Slider>("Up")), green).isEmpty())
        << "at 0 the bar from the bottom row is one row below the widget";
    // At 0 the value's row is the bottom edge, so a bar that starts at the top covers all 100
    // rows.
    EXPECT_EQ(BoundsOfColour(PaintComponent(*Widget<Slider>("Down")), green), juce::Rectangle<int>(0, 0, 20, 100));
}

TEST_F(SliderPainting, DraggableNumbersAndTheLearnOverlay)
{
    WriteRoundStrip();
    m_parameters.Define(1, "P", 0.5f).midiAssignable = true;
    m_parameters.Define(2, "Q", 0.5f);
    ASSERT_TRUE(Build(R"(<components x="0" y="0" w="200" h="100">
        <knob title="K" x="0" y="0" w="16" h="16" param="1" image="bitmap/round_4.png"/>
        <knob title="T" x="20" y="0" w="60" h="20" param="2" style="kDraggableText" bg-color="ff000000"
              text-color="ffffffff"/>
        </components>)"));
    const juce::Image text = PaintComponent(*Widget<Slider>("T"));
    // A loose lower bound, because the exact pixels depend on the font that draws the digits.
    EXPECT_GT(Morvane::Testing::CountPixels(text, text.getBounds(), [](juce::Colour c) { return c.getBrightness() > 0.5f; }),
              5)
        << "the value's text \"0.500\" is written";
    // Switched on after the build, so the next paint has to pick the state up by itself.
    m_midi.learning = true;
    const juce::Image learnt = PaintComponent(*Widget<Slider>("K"));
    // Half orange, (255, 165, 0), and half overlay, (138, 43, 226), comes to about (196, 104,
    // 113).
    EXPECT_TRUE(IsNear(learnt.getPixelAt(8, 8), juce::Colours::orange.interpolatedWith(juce::Colour(0xFF8A2BE2u), 0.5f), 4));
    EXPECT_EQ(learnt.getPixelAt(0, 0).getAlpha(), 0) << "the overlay covers the frame's visible pixels only";
}

TEST_F(SliderPainting, HoverAndForegroundTintsCoverTheFrameOnly)
{
    WriteRoundStrip();
    m_parameters.Define(1, "P", 0.5f);
    // F gets a fully transparent hover colour so that hovering adds nothing, and what is seen on
    // it later comes from its foreground colour alone.
    ASSERT_TRUE(Build(R"(<components x="0" y="0" w="200" h="100">
        <knob title="K" x="0" y="0" w="16" h="16" param="1" image="bitmap/round_4.png" hover-color="ff0000ff"/>
        <knob title="F" x="20" y="0" w="16" h="16" param="1" image="bitmap/round_4.png" hover-color="00000000"
              fg-color="ff00ff00"/>
        </components>)"));
    auto* knob = Widget<Slider>("K");
    EXPECT_TRUE(IsNear(PaintComponent(*knob).getPixelAt(8, 8), juce::Colours::orange));
    Morvane::Testing::MouseDriver mouse(Root());
    mouse.MoveTo({ 8, 8 });
    const juce::Image hovered = PaintComponent(*knob);
    // The hover colour is opaque, so inside the disc it replaces the orange completely; the corner
    // next to it must stay transparent.
    EXPECT_TRUE(IsNear(hovered.getPixelAt(8, 8), juce::Colours::blue));
    EXPECT_EQ(hovered.getPixelAt(0, 0).getAlpha(), 0);
    // The pointer is still over the knob here, so the tint goes away because of the disabled state
    // alone.
    knob->setEnabled(false);
    EXPECT_TRUE(IsNear(PaintComponent(*knob).getPixelAt(8, 8), juce::Colours::orange)) << "no hover tint when disabled";
    // The centre of F, which starts at x 20. The tint asserted next must be the foreground green
    // although the pointer is on the knob.
    mouse.MoveTo({ 28, 8 });
    const juce::Image tinted = PaintComponent(*Widget<Slider>("F"));
    EXPECT_TRUE(IsNear(tinted.getPixelAt(8, 8), juce::Colours::lime));
    EXPECT_EQ(tinted.getPixelAt(0, 0).getAlpha(), 0);
}

// The same picture on three sliders. K tests the pixels and is missed at its corner, All has that
// test switched off, and F is a fader, which takes the click at its corner without any attribute.
TEST_F(SliderPainting, TransparentKnobCornersLetClicksThrough)
{
    WriteRoundStrip();
    m_parameters.Define(1, "P", 0.5f);
    ASSERT_TRUE(Build(R"(<components x="0" y="0" w="200" h="100">
        <knob title="K" x="0" y="0" w="16" h="16" param="1" image="bitmap/round_4.png"/>
        <knob title="All" x="20" y="0" w="16" h="16" param="1" image="bitmap/round_4.png" alpha-hit-test="0"/>
        <fader title="F" x="40" y="0" w="16" h="16" param="1" style="kVerticalFader" image="bitmap/round_4.png"/>
        </components>)"));
    struct Case
    {
        const char* name;
        // In the root's coordinates, one pixel in from the widget's corner. That pixel is about
        // 9.2 from the centre of a disc with radius 8, so it is transparent; adding 7 to both
        // coordinates gives the centre.
        juce::Point<int> corner;
        bool cornerHits;
    };
    for (const Case& c : { Case { "K", { 1, 1 }, false }, Case { "All", { 21, 1 }, true }, Case { "F", { 41, 1 }, true } })
    {
        auto* slider = Widget<Slider>(c.name);
        // getComponentAt returns the topmost component that accepts the point, so for K a
        // component other than the knob has to receive the click.
        EXPECT_EQ(Root().getComponentAt(c.corner) == slider, c.cornerHits) << c.name;
        EXPECT_EQ(Root().getComponentAt(c.corner + juce::Point<int>(7, 7)), slider) << c.name << " centre";
    }
}

TEST_F(SliderPainting, StripsWithoutAFrameDrawNothing)
{
    // 64 frames named in a strip 4 pixels high, a frame count beyond any image, no image.
    m_resources.WritePng("bitmap/thin_64.png", 8, 4, juce::Colours::red);
    // Two billion still fits an int, but 8 rows for each of these frames would not, so arithmetic
    // on the rescaled height has to be guarded against overflow.
    m_resources.WritePng("bitmap/many_2000000000.png", 8, 8, juce::Colours::red);
    m_parameters.Define(1, "P", 1.0f);
    ASSERT_TRUE(Build(R"(<components x="0" y="0" w="200" h="100">
        <knob title="Thin" x="0" y="0" w="8" h="8" param="1" image="bitmap/thin_64.png"/>
        <knob title="Many" x="10" y="0" w="8" h="8" param="1" image="bitmap/many_2000000000.png"/>
        <knob title="None" x="20" y="0" w="8" h="8" param="1"/>
        <fader title="Fader" x="30" y="0" w="8" h="8" param="1" style="kVerticalFader" image="bitmap/thin_64.png"/>
        </components>)"));
    for (const char* name : { "Thin", "Many", "None", "Fader" })
    {
        auto* slider = Widget<Slider>(name);
        EXPECT_TRUE(BoundsOfPixels(PaintComponent(*slider), Opaque()).isEmpty()) << name;
        EXPECT_TRUE(slider->hitTest(0, 0)) << name << ": without a frame every point hits";
        // Without any area there is nothing to scale to or to test against. The hit test's result
        // is ignored; the point is that neither call fails.
        slider->setSize(0, 0);
        slider->ReloadCache();
        (void)slider->hitTest(0, 0);
        slider->setSize(8, 8);
        slider->ReloadCache();
        // 64 frames of 8 x 8 are 4096 pixels, the most a strip may take here. The width is widened
        // to 64 bits before multiplying, so the product cannot overflow and slip under the limit.
        EXPECT_LE(std::int64_t(slider->GetStripImage().getWidth()) * slider->GetStripImage().getHeight(), 8 * 512) << name;
    }
    EXPECT_EQ(Widget<Slider>("Many")->GetStripImage().getHeight(), 8) << "too large to rescale: the source is kept";
}

} // namespace
