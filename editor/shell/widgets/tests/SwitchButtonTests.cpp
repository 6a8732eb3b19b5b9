// Switch buttons as a user meets them: which of the eight images shows, what a click, a
// Ctrl-click and a parameter echo do, where the alpha lets clicks through, and the shortcut
// caption.

#include "editor/shell/widgets/SwitchButton.h"
#include "ui/skin/Colour.h"
#include "ui/testing/ImageFixtures.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"

#include "WidgetsFixture.h"

namespace SwitchButtonTests {

using Morvane::ShortcutLabel;
using Morvane::TQGuiInterface;
using Morvane::TQSwitchButton;
using Morvane::Kelto::ParamId;
using Morvane::Kelto::ZRKSwitchButton;
using Morvane::Testing::PaintComponent;

// Side of each image made by ImagesOf. The clicks and pixel reads at (5, 5) rely on it being
// larger than 5, and two buttons placed 100 apart cannot overlap.
constexpr int kSide = 10;

// Image i is a solid colour whose red channel is 20 + 20 i, so a pixel names the image.
juce::Colour ColourOf(int index)
{
    // Index 0 gives red 20 and index 7 gives 160, so the values fit a byte and neighbours differ
    // by 20, well beyond the colour tolerances used below.
    return juce::Colour(juce::uint8(20 + 20 * index), 40, 60);
}

// The images of the mask's bits (bit i: image i present).
TQSwitchButton::Images ImagesOf(unsigned mask)
{
    // Entries whose bit is clear stay default-constructed, which makes them invalid images. 0xFE,
    // for example, leaves out only index 0.
    TQSwitchButton::Images images;
    for (int i = 0; i < TQSwitchButton::kImageCount; ++i)
        if ((mask >> i) & 1u)
            images[std::size_t(i)] = Morvane::Testing::SolidImage(kSide, kSide, ColourOf(i));
    return images;
}

// juce::Image equality compares the shared pixel data, not the pixels, so the image must come from
// a button built with this same set. Invalid entries are skipped, so a null image gives -1 instead
// of matching an absent one.
int IndexOf(const TQSwitchButton::Images& images, const juce::Image& image)
{
    for (int i = 0; i < TQSwitchButton::kImageCount; ++i)
        if (images[std::size_t(i)].isValid() && images[std::size_t(i)] == image)
            return i;
    return -1;
}

class SwitchButtons : public Morvane::Testing::WidgetsFixture
{
};

TEST_F(SwitchButtons, TheImageChosenFollowsOnOverDownAndTheImagesPresent)
{
    constexpr unsigned kAll = 0xFF;
    // Takes indices from 0, while the comments in the table below number the images from 1.
    // without({ 6, 5 }) clears 0x40 and 0x20 from 0xFF and gives 0x9F, dropping images 7 and 6.
    const auto without = [](std::initializer_list<int> missing) {
        unsigned mask = kAll;
        for (const int i : missing)
            mask &= ~(1u << i);
        return mask;
    };
    struct Row
    {
        unsigned mask;
        bool on, over, down;
        int expected; // image index, 0-based
    };
    // Indices 3 and 7 are never expected here because they belong to the disabled state. When 6, 5
    // and 4 are missing, a pressed button that is on goes to 2 even though 3 is present.
    const Row rows[] = {
        { kAll, false, false, false, 0 },
        { kAll, false, true, false, 1 },
        { kAll, false, true, true, 2 },
        { kAll, true, false, false, 4 },
        { kAll, true, true, false, 5 },
        { kAll, true, true, true, 6 },
        // Pressed and on: the first present of 7, 6, 5, then 3, then the under-the-mouse rule.
        { without({ 6 }), true, true, true, 5 },
        { without({ 6, 5 }), true, true, true, 4 },
        { without({ 6, 5, 4 }), true, true, true, 2 },
        { without({ 6, 5, 4, 2 }), true, true, true, 1 },
        { without({ 6, 5, 4, 2, 1 }), true, true, true, 0 },
        // Pressed and off without image 3: the off under-the-mouse image, else the plain one.
        { without({ 2 }), false, true, true, 1 },
        { without({ 2, 1 }), false, true, true, 0 },
        // Under the mouse and on: 6, else 5, else the off images.
        { without({ 5 }), true, true, false, 4 },
        { without({ 5, 4 }), true, true, false, 1 },
        // Plain and on without image 5: image 1.
        { without({ 4 }), true, false, false, 0 },
    };
    for (const Row& row : rows)
    {
        // Kept in a local so that IndexOf can compare the button's answer with the very images it
        // was given.
        const TQSwitchButton::Images images = ImagesOf(row.mask);
        TQSwitchButton button(&m_gui, ParamId{}, images);
        // The on state is read from the button itself, while over and down are arguments of
        // CurrentImage, so no mouse is needed for this table.
        Morvane::SetButtonToggleStateSilently(button, row.on);
        EXPECT_EQ(IndexOf(images, button.CurrentImage(row.over, row.down)), row.expected)
            << "mask " << row.mask << " on " << row.on << " over " << row.over << " down " << row.down;
    }

    // Disabled: image 8 on, 4 off; without them the plain image at half opacity.
    struct DisabledRow
    {
        unsigned mask;
        bool on;
        int expected;
        // Expected opacity from 0 to 255. Half of 255 is 127.5, so the check allows a difference
        // of 1 for either rounding.
        int alpha;
    };
    const DisabledRow disabledRows[] = { { kAll, true, 7, 255 },
                                         { kAll, false, 3, 255 },
                                         { without({ 7 }), true, 4, 128 },
                                         { without({ 7, 4 }), true, 0, 128 },
                                         { without({ 3 }), false, 0, 128 } };
    for (const DisabledRow& row : disabledRows)
    {
        TQSwitchButton button(&m_gui, ParamId{}, ImagesOf(row.mask));
        Morvane::SetButtonToggleStateSilently(button, row.on);
        // Place returns the widget, which lets the disabling follow in the same statement.
        Place(button, 0, 0).setEnabled(false);
        // The half opacity is applied while painting, so this table has to look at a pixel and not
        // at CurrentImage.
        const juce::Colour pixel = PaintComponent(button).getPixelAt(5, 5);
        EXPECT_NEAR(pixel.getAlpha(), row.alpha, 1) << "mask " << row.mask << " on " << row.on;
        // The alpha is forced back to 255 so that only the colour is compared. The tolerance of 3
        // absorbs rounding from the half-transparent pixel and still cannot confuse two images.
        EXPECT_TRUE(Morvane::Testing::IsNear(pixel.withAlpha(juce::uint8(255)), ColourOf(row.expected), 3))
            << "mask " << row.mask << " on " << row.on << ": " << pixel.toDisplayString(true);
    }
}

TEST_F(SwitchButtons, AClickWritesTheNewStateAndEchoesAboveOneHalfTurnItOn)
{
    // Stored before the button is built, because the button takes its starting state from the
    // parameter without waiting for an echo.
    m_gui.SetStored(ParamId{7}, 0.5f);
    TQSwitchButton button(&m_gui, ParamId{7}, ImagesOf(0xFF));
    Place(button, 20, 20);
    EXPECT_FALSE(button.getToggleState()) << "0.5 is off";

    Morvane::Testing::MouseDriver mouse(m_section);
    // The driver works in the section's coordinates, so (25, 25) is the point (5, 5) of the button
    // placed at (20, 20).
    mouse.Click({ 25, 25 });
    EXPECT_TRUE(button.getToggleState());
    // An assertion that stops the test, since the lines after it index the first write.
    ASSERT_EQ(m_gui.Writes().size(), 1u);
    EXPECT_EQ(m_gui.Writes()[0].id, 7);
    EXPECT_EQ(m_gui.Writes()[0].value, 1.0f);
    EXPECT_EQ(m_gui.Writes()[0].flags, TQGuiInterface::kUserEdit);

    // The click left the button on, and the expected states run off, on, off, on, so each echo has
    // to flip the state and a button that ignored one would fail.
    for (const auto& [value, on] : { std::pair { 0.5f, false }, { 0.51f, true }, { 0.0f, false }, { 1.0f, true } })
    {
        m_gui.PostParameterValue(Morvane::Kelto::ParamId{7}, value, true);
        EXPECT_EQ(button.getToggleState(), on) << value;
    }
    // The one write is still the click's. Writing an echo back would send every incoming value out
    // again as a user edit.
    EXPECT_EQ(m_gui.Writes().size(), 1u) << "echoes write nothing back";
}

TEST_F(SwitchButtons, AlphaBelow64LetsTheClickThroughAndTheProductButtonTakesItsWholeImage)
{
    // Left half alpha 63, right half 64.
    juce::Image image(juce::Image::ARGB, 20, 10, true);
    // Image::clear replaces the pixels instead of blending, so the stored alpha is exactly 63 here
    // and 64 in the other half.
    image.clear({ 0, 0, 10, 10 }, juce::Colours::white.withAlpha(juce::uint8(63)));
    image.clear({ 10, 0, 10, 10 }, juce::Colours::white.withAlpha(juce::uint8(64)));
    TQSwitchButton::Images images;
    images[0] = image;
    TQSwitchButton alpha(&m_gui, ParamId{}, images);
    // The two halves pin the limit: alpha 63 is passed through and 64 is already a hit.
    EXPECT_FALSE(alpha.hitTest(5, 5));
    EXPECT_TRUE(alpha.hitTest(15, 5));
    ZRKSwitchButton whole(&m_gui, ParamId{}, images);
    EXPECT_TRUE(whole.hitTest(5, 5));
    // The image is 20 wide, so its columns run from 0 to 19 and x = 20 is the first one outside.
    EXPECT_FALSE(whole.hitTest(20, 5));
    TQSwitchButton blank(&m_gui, ParamId{}, TQSwitchButton::Images {});
    EXPECT_TRUE(blank.hitTest(3, 3)) << "no image: the whole button";
}

TEST_F(SwitchButtons, CtrlClickLearnsOnIdsAboveZeroAndClicksOnZero)
{
    // The two buttons differ only in their parameter id, so the different outcome of the same
    // Ctrl-click comes from the id alone.
    TQSwitchButton learning(&m_gui, ParamId{7}, ImagesOf(0xFF));
    TQSwitchButton zero(&m_gui, ParamId{0}, ImagesOf(0xFF));
    Place(learning, 0, 0);
    Place(zero, 100, 0);
    Morvane::Testing::MouseDriver mouse(m_section);
    // JUCE's commandModifier is the Ctrl key on Windows and Linux and the Command key on macOS.
    const juce::ModifierKeys ctrl(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::commandModifier);

    mouse.Click({ 5, 5 }, ctrl);
    ASSERT_EQ(m_gui.Bubbles().size(), 1u);
    EXPECT_EQ(m_gui.Bubbles()[0].what, "ShowMidiCc");
    EXPECT_EQ(m_gui.Bubbles()[0].id, 7);
    EXPECT_EQ(m_gui.Bubbles()[0].near, &learning);
    EXPECT_FALSE(learning.getToggleState());
    EXPECT_TRUE(m_gui.Writes().empty());

    mouse.Click({ 105, 5 }, ctrl);
    // Still the bubble of the first click: id 0 asks for none and the click toggles and writes as
    // a plain one would.
    EXPECT_EQ(m_gui.Bubbles().size(), 1u);
    EXPECT_TRUE(zero.getToggleState());
    ASSERT_EQ(m_gui.Writes().size(), 1u);
    EXPECT_EQ(m_gui.Writes()[0].id, 0);
}

TEST_F(SwitchButtons, WithoutAFirstImageNeitherBoundNorToggling)
{
    // Stored as 1 so that a button that did bind to the parameter would show itself by being on.
    m_gui.SetStored(ParamId{7}, 1.0f);
    TQSwitchButton button(&m_gui, ParamId{7}, ImagesOf(0xFE));
    // Place sets only the position, and the clicks need an area to land on. The tests that supply
    // a valid first image leave this step out.
    button.setSize(kSide, kSide);
    Place(button, 0, 0);
    EXPECT_FALSE(button.getToggleState()) << "the value is not taken";
    // The id passed to the constructor was 7, so -1 shows that it was dropped. This is also why
    // the Ctrl-click below opens no bubble.
    EXPECT_EQ(button.GetParameterId(), -1);
    Morvane::Testing::MouseDriver mouse(m_section);
    mouse.Click({ 5, 5 });
    EXPECT_FALSE(button.getToggleState());
    m_gui.PostParameterValue(Morvane::Kelto::ParamId{7}, 1.0f, true);
    EXPECT_FALSE(button.getToggleState()) << "not listening";
    const juce::ModifierKeys ctrl(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::commandModifier);
    mouse.Click({ 5, 5 }, ctrl);
    EXPECT_TRUE(m_gui.Bubbles().empty());

    // Whether the button is bound is settled at construction, so a full set of images given now
    // does not revive it.
    button.SetImages(ImagesOf(0xFF));
    mouse.Click({ 5, 5 });
    EXPECT_FALSE(button.getToggleState()) << "later images change only the images";
    EXPECT_TRUE(m_gui.Writes().empty());
}

TEST_F(SwitchButtons, TheShortcutLabelSitsCentredBelowAndStaysWhenTheButtonMoves)
{
    TQSwitchButton button(&m_gui, ParamId{7}, ImagesOf(0xFF));
    Place(button, 100, 50);
    // The bounds checked below show what the last two arguments do: an x of -1 centres the label
    // on the button and a y of -2 puts it directly underneath.
    button.SetShortcutLabel("MUTE", &m_section, ParamId{3885}, -1, -2);
    ShortcutLabel* label = button.GetShortcutLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getParentComponent(), &m_section);
    EXPECT_EQ(label->getName(), "shortcut");
    EXPECT_FALSE(label->isVisible());

    m_gui.PostParameterValue(Morvane::Kelto::ParamId{3885}, 1.0f, true);
    EXPECT_TRUE(label->isVisible());
    // With the numbers filled in, x is 100 + (10 - 200) / 2 = 5 and y is 50 + 10 = 60.
    EXPECT_EQ(label->getBounds(), juce::Rectangle<int>(100 + (kSide - 200) / 2, 50 + kSide, 200, 20));
    EXPECT_FALSE(button.getToggleState()) << "the shortcut parameter is not the button's";

    button.setBounds(250, 120, kSide + 4, kSide + 4);
    EXPECT_EQ(label->getBounds(), juce::Rectangle<int>(100 + (kSide - 200) / 2, 50 + kSide, 200, 20));
    m_gui.PostParameterValue(Morvane::Kelto::ParamId{3885}, 0.0f, true);
    EXPECT_FALSE(label->isVisible());

    EXPECT_EQ(label->findColour(juce::Label::textColourId), ShortcutLabel::BlueColour());
    button.SetShortcutLabelColour(true);
    EXPECT_EQ(label->findColour(juce::Label::textColourId), ShortcutLabel::HighlightColour());

    // A label given while the overlay is on is placed at once; an explicit place is kept.
    button.SetShortcutLabel("SOLO", &m_section, ParamId{3885}, 7, -1, juce::Colours::green);
    // The overlay was switched off above, so this value turns it on again before the new label's
    // bounds are read.
    m_gui.PostParameterValue(Morvane::Kelto::ParamId{3885}, 1.0f, true);
    // The label is fetched anew because the second SetShortcutLabel replaced the one the local
    // pointer refers to. Its y of -1 means 12 above the button's current top: 120 - 12 = 108.
    EXPECT_EQ(button.GetShortcutLabel()->getBounds(), juce::Rectangle<int>(7, 120 - 12, 200, 20));
    EXPECT_EQ(button.GetShortcutLabel()->findColour(juce::Label::textColourId), juce::Colours::green);
    EXPECT_EQ(m_section.getNumChildComponents(), 2) << "the button and the new label: the first went";
}

TEST_F(SwitchButtons, ImageBytesThatDoNotDecodeGiveEmptyImages)
{
    // The data set is filled with pointers and lengths, so both strings are named locals that
    // outlive the button's construction.
    const std::string png = Morvane::Testing::PngBytes(kSide, kSide, ColourOf(4));
    const std::string garbage = "not an image at all";
    TQSwitchButton::ImageDataSet data;
    data[0] = { garbage.data(), garbage.size() };
    data[4] = { png.data(), png.size() };
    m_gui.SetStored(ParamId{7}, 1.0f);
    TQSwitchButton button(&m_gui, ParamId{7}, data);
    EXPECT_FALSE(button.GetImages()[0].isValid());
    ASSERT_TRUE(button.GetImages()[4].isValid());
    EXPECT_TRUE(button.getToggleState()) << "bound: the first image's bytes were given";
    button.setSize(kSide, kSide);
    Place(button, 0, 0);
    EXPECT_TRUE(Morvane::Testing::IsNear(PaintComponent(button).getPixelAt(5, 5), ColourOf(4)));
    // Off calls for the first image, which did not decode, so nothing at all may be painted.
    Morvane::SetButtonToggleStateSilently(button, false);
    EXPECT_EQ(Morvane::Testing::CountPixels(PaintComponent(button), { 0, 0, kSide, kSide },
                                            [](juce::Colour c) { return c.getAlpha() != 0; }),
              0);
}

TEST_F(SwitchButtons, HoverTintsOffButtonsOnlyAndThePanelStretchesItsImage)
{
    // An opaque white tint covers the image completely, so a tinted pixel reads white and an
    // untinted one keeps its image's colour.
    Morvane::JuceMorvaneLib::AColour::GetInstance()->SetColour("sc-hover", juce::Colours::white);
    TQSwitchButton button(&m_gui, ParamId{}, ImagesOf(0xFF));
    Place(button, 0, 0);
    Morvane::Testing::MouseDriver mouse(m_section);
    mouse.MoveTo({ 5, 5 });
    EXPECT_TRUE(Morvane::Testing::IsNear(PaintComponent(button).getPixelAt(5, 5), juce::Colours::white));
    Morvane::SetButtonToggleStateSilently(button, true);
    // The mouse has not moved, so this is the on image for hovering, index 5, without the tint.
    EXPECT_TRUE(Morvane::Testing::IsNear(PaintComponent(button).getPixelAt(5, 5), ColourOf(5)));

    Morvane::TQPanel panel;
    panel.SetBackgroundImage(Morvane::Testing::QuarteredImage(4, 4, juce::Colours::red, juce::Colours::green,
                                                              juce::Colours::blue, juce::Colours::yellow),
                             true);
    EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(0, 0, 4, 4));
    // Ten times the image's size, so each 2 by 2 quarter becomes 20 by 20. Unstretched, the image
    // would not reach (38, 38).
    panel.setSize(40, 40);
    const juce::Image painted = PaintComponent(panel);
    EXPECT_TRUE(Morvane::Testing::IsNear(painted.getPixelAt(38, 38), juce::Colours::blue, 8));
    EXPECT_TRUE(Morvane::Testing::IsNear(painted.getPixelAt(1, 1), juce::Colours::red, 8));
}

} // namespace SwitchButtonTests
