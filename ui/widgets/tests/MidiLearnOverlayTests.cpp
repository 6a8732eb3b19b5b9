// The MIDI-learn record of a binding: its label, the overlay colours and when it shows, and
// a parameter button covering exactly its image's visible pixels under it.

#include "ui/testing/ImageFixtures.h"
#include "ui/testing/Painting.h"
#include "ui/widgets/ButtonControlled.h"

#include "ActionsFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace Morvane::JuceMorvaneLib;

class MidiLearnOverlay : public Morvane::Testing::ActionsFixture
{
protected:
    // The colour the overlay leaves on a context (as a fill with it shows), or null when it
    // answers false.
    static std::optional<juce::uint32> OverlayColour(const MidiAssignable& record)
    {
        // The image starts fully transparent, so the pixel read later holds nothing but the one
        // fill made below.
        juce::Image image(juce::Image::ARGB, 40, 40, true);
        bool shown = false;
        {
            // The Graphics must be destroyed before the pixel is read, so that its drawing into
            // the image is complete. The green is set beforehand as a marker: if the overlay
            // declines, the fill must still come out green.
            juce::Graphics g(image);
            g.setColour(juce::Colours::green);
            shown = record.PaintLearnOverlay(g);
            g.fillRect(10, 10, 1, 1);
        }
        const juce::Colour left = image.getPixelAt(10, 10);
        if (!shown)
        {
            EXPECT_EQ(left, juce::Colours::green) << "the context is left as it was";
            return std::nullopt;
        }
        // Drops the low four bits of each channel, since storing a half-transparent colour with
        // premultiplied alpha rounds its channels slightly. A red of 0x8A becomes 0x80 and a green
        // of 0x2B becomes 0x20. Expected values need the same mask.
        return left.getARGB() & 0xF0F0F0F0u;
    }
};

TEST_F(MidiLearnOverlay, LabelColoursAndWhenItShows)
{
    juce::Image half(juce::Image::ARGB, 20, 20, true);
    // Only columns 0 to 9 are opaque; columns 10 to 19 stay transparent, which the painting checks
    // at the end depend on.
    half.clear({ 0, 0, 10, 20 }, juce::Colours::white);
    m_resources.Write("bitmap/half.png", Morvane::Testing::PngBytes(half));
    // Only parameter 7 can be learnt. Parameter 8 keeps the fixture's setting and serves as the
    // counter-example.
    m_parameters.Parameter(7).midiAssignable = true;
    ASSERT_TRUE(Build(R"(<components x="0" y="0" w="200" h="100">
        <buttoncontrolled title="Learnt" x="0" y="0" w="20" h="20" img-on="bitmap/half.png" img-off="bitmap/half.png" param="7"/>
        <buttoncontrolled title="Plain" x="30" y="0" w="20" h="20" img-on="bitmap/half.png" img-off="bitmap/half.png" param="8"/>
        </components>)"));
    auto* button = Widget<ButtonControlled>("Learnt");
    MidiAssignable& record = *button->GetMidiAssignable(ParamId{7});
    const auto* label = record.GetLearnLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getBounds(), juce::Rectangle<int>(0, 5, 20, 15));
    EXPECT_FALSE(label->isVisible());
    // Both flags start as true so that a call that left them alone would fail the check. The label
    // must let clicks through to the button it lies on.
    bool self = true;
    bool children = true;
    label->getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self || children);
    EXPECT_EQ(label->GetFont().getHeight(), 10.0f);
    EXPECT_EQ(label->GetTextColour(), juce::Colours::black);

    EXPECT_FALSE(OverlayColour(record)) << "the manager is not learning";
    EXPECT_FALSE(OverlayColour(*Widget<ButtonControlled>("Plain")->GetMidiAssignable(ParamId{8}))) << "not learnable";
    m_midi.learning = true;
    EXPECT_EQ(OverlayColour(record), juce::Colour(0xFF8A2BE2u).withAlpha(0.5f).getARGB() & 0xF0F0F0F0u);
    // Learning is still on here; having a controller is what turns the overlay from violet to red.
    record.SetController(12);
    EXPECT_EQ(OverlayColour(record), juce::Colour(0xFFFF0000u).withAlpha(0.5f).getARGB() & 0xF0F0F0F0u);
    // The button's own flag is not touched. JUCE reports a component as disabled when a parent is,
    // and the overlay follows that.
    Root().setEnabled(false);
    EXPECT_FALSE(OverlayColour(record)) << "a widget in a disabled parent";
    Root().setEnabled(true);

    // The button covers its image's visible half only.
    const juce::Image painted = Morvane::Testing::PaintComponent(*button);
    // Learning is on and a controller is set, so the tint is red at half alpha. Over white it
    // leaves red near 255 and brings green down to about 127, within the limits below.
    const juce::Colour white = painted.getPixelAt(5, 10);
    EXPECT_NE(white, juce::Colours::white) << "the visible pixels are tinted";
    EXPECT_GE(white.getRed(), 250);
    EXPECT_LT(white.getGreen(), 200) << "half red over white";
    // Column 15 lies in the transparent half, so the overlay follows the picture's shape and not
    // the button's rectangle.
    EXPECT_EQ(painted.getPixelAt(15, 10).getAlpha(), 0) << "transparent pixels stay so";
}

} // namespace
