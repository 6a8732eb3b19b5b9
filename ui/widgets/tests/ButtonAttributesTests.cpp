// The "button" node: its images from the skin's files, the four kinds of click, the alpha hit
// test and the skin errors of its attributes.

#include "ui/testing/ImageFixtures.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/widgets/Button.h"

#include "ActionsFixture.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Morvane::JuceMorvaneLib;
using Morvane::Testing::PngBytes;

// A fixture for skin-built image buttons. WriteImages has to run before Build when the markup
// names those pictures, because the build loads them from m_resources. Red then reads back which
// file ended up in a slot, and CallSlot drives a button through its named slots as a skin
// connection would.
class ButtonNodes : public Morvane::Testing::ActionsFixture
{
protected:
    // Files "b<Name>.png" of one colour each, told apart by their red component.
    void WriteImages()
    {
        // The counter follows the list order, so On gets 10, Off 11, HoverOn 12, HoverOff 13 and
        // Other 14. ImagePathsAreLoadedInTableOrder compares against these numbers, so a new name
        // belongs at the end of the list.
        int red = 10;
        for (const char* name : { "On", "Off", "HoverOn", "HoverOff", "Other" })
            m_resources.Write(std::string("bitmap/b") + name + ".png", PngBytes(4, 4, juce::Colour::fromRGB(red++, 0, 0)));
    }
    // Signature must be given explicitly and match the stored function type exactly:
    // boost::any_cast throws on a different type, even one whose arguments would convert.
    template <class Signature, class... Arguments>
    static void CallSlot(Button& button, const std::string& name, Arguments... arguments)
    {
        DeclarativeUI::SignalSlotEntry entry;
        // A fatal assertion returns from CallSlot alone, so after an unknown slot name the calling
        // test carries on without the call having happened.
        ASSERT_TRUE(button.GetSlot(name, entry)) << name;
        boost::any_cast<DeclarativeUI::SlotFunction<Signature>>(entry.value)(arguments...);
    }
    // An invalid image gives -1, which no red component from 0 to 255 can equal, so a missing
    // picture never passes for a black one.
    static int Red(const ImageSlot& slot) { return slot.image.isValid() ? slot.image.getPixelAt(0, 0).getRed() : -1; }
};

TEST_F(ButtonNodes, ImagePathsAreLoadedInTableOrder)
{
    WriteImages();
    ASSERT_TRUE(Build(R"(<components x="0" y="0" w="200" h="100">
        <button title="Full" x="0" y="0" w="4" h="4" img-path="bitmap/b"/>
        <button title="NoHover" x="10" y="0" w="4" h="4" img-path="bitmap/b" no-hover-img="1"/>
        <button title="Override" x="20" y="0" w="4" h="4" img-on="bitmap/bOther.png" img-path="bitmap/b"/>
        </components>)"));
    const auto* full = Widget<Button>("Full");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->GetImageSlot(Button::kOn).path, "bitmap/bOn.png");
    EXPECT_EQ((std::vector<int> { Red(full->GetImageSlot(Button::kOn)), Red(full->GetImageSlot(Button::kOff)),
                                  Red(full->GetImageSlot(Button::kHoverOn)), Red(full->GetImageSlot(Button::kHoverOff)) }),
              (std::vector<int> { 10, 11, 12, 13 }));
    // The hover slots keep the paths of their own files while holding the pixels of the plain
    // pictures: 10 and 11 here, not the 12 and 13 of the hover files. Path and image therefore
    // have to be checked separately.
    const auto* noHover = Widget<Button>("NoHover");
    EXPECT_EQ(noHover->GetImageSlot(Button::kHoverOn).path, "bitmap/bHoverOn.png");
    EXPECT_EQ(noHover->GetImageSlot(Button::kHoverOff).path, "bitmap/bHoverOff.png");
    EXPECT_EQ(Red(noHover->GetImageSlot(Button::kHoverOn)), 10);
    EXPECT_EQ(Red(noHover->GetImageSlot(Button::kHoverOff)), 11);
    const auto* override = Widget<Button>("Override");
    // The markup puts img-on before img-path, yet Other (14) wins over On (10), so the order of
    // the attributes in the text does not decide.
    EXPECT_EQ(Red(override->GetImageSlot(Button::kOn)), 14) << "img-on is applied after img-path";
    // The hover picture of the on state follows img-on too; otherwise bHoverOn.png from img-path
    // would give 12 here.
    EXPECT_EQ(Red(override->GetImageSlot(Button::kHoverOn)), 14);
}

// Each kind of button gets a press released inside it and another released outside, with the state
// read after both halves of the gesture.
TEST_F(ButtonNodes, PressAndReleaseByKind)
{
    ASSERT_TRUE(Build(R"(<components x="0" y="0" w="200" h="100">
        <button title="Toggle" x="0" y="0" w="10" h="10" bg-color="FF00FF00" bg-active-color="FFFF0000"/>
        <button title="ToggleDown" x="20" y="0" w="10" h="10" bg-color="FF00FF00" istrigonmousedown="1"/>
        <button title="Mono" x="40" y="0" w="10" h="10" bg-color="FF00FF00" monostable="1"/>
        <button title="MonoUp" x="60" y="0" w="10" h="10" bg-color="FF00FF00" monostable="1" istrigonmousedown="0"/>
        </components>)"));
    // x is in the coordinates of the root, five pixels into a button ten pixels wide: ToggleDown
    // starts at 20, so it is pressed at 25. The remaining numbers are button states, each counted
    // from a start at 0.
    struct Case
    {
        const char* name;
        int x;
        int afterPress;
        int afterReleaseInside;
        int afterReleaseOutside;
    };
    // Toggle changes on a release inside, so a release outside leaves it at 0. ToggleDown has
    // already changed on the press, and where the release lands no longer matters. Mono is on just
    // while held, and drops back to 0 on a release outside as well. MonoUp reads 0 at both points,
    // because the state is sampled after each mouse event and not during it.
    const Case cases[] = {
        { "Toggle", 5, 0, 1, 0 },
        { "ToggleDown", 25, 1, 1, 1 },
        { "Mono", 45, 1, 0, 0 },
        { "MonoUp", 65, 0, 0, 0 },
    };
    Morvane::Testing::MouseDriver mouse(Root());
    for (const Case& c : cases)
        for (const bool inside : { true, false })
        {
            auto* button = Widget<Button>(c.name);
            ASSERT_NE(button, nullptr) << c.name;
            // The button is shared by both passes, and ToggleDown leaves the inside pass at 1.
            // Without this reset its next press would not start from the 0 that the table assumes.
            button->SetButtonState(0);
            std::vector<int> emitted;
            auto connection = button->m_toggleStateChanged.connect([&](int state) { emitted.push_back(state); });
            mouse.Down({ c.x, 5 });
            EXPECT_EQ(button->GetButtonState(), c.afterPress) << c.name;
            // The point (150, 80) lies within the 200 by 100 root but on none of the four buttons,
            // which end at x = 70 and y = 10.
            mouse.Up(inside ? juce::Point<int> { c.x, 5 } : juce::Point<int> { 150, 80 });
            EXPECT_EQ(button->GetButtonState(), inside ? c.afterReleaseInside : c.afterReleaseOutside)
                << c.name << (inside ? " inside" : " outside");
            // The lambda refers to emitted, which ends with this pass while the button lives on.
            // The connection has to go first, or the next SetButtonState would write to a dead
            // vector.
            connection.disconnect();
        }
}

TEST_F(ButtonNodes, AlphaHitTestAndSlots)
{
    // Two pixels stretched over a button 20 wide give each a half: x = 5 falls on the left one and
    // x = 15 on the right one. Their alphas, 0x3f = 63 and 0x40 = 64, sit on either side of the
    // threshold.
    juce::Image off(juce::Image::ARGB, 2, 1, true);
    off.setPixelAt(0, 0, juce::Colour(0x3f000000u));
    off.setPixelAt(1, 0, juce::Colour(0x40000000u));
    m_resources.Write("bitmap/alpha.png", PngBytes(off));
    ASSERT_TRUE(Build(R"(<components x="0" y="0" w="200" h="100">
        <button title="Alpha" x="0" y="0" w="20" h="10" img-off="bitmap/alpha.png" img-on="bitmap/alpha.png"/>
        <button title="Whole" x="30" y="0" w="20" h="10" img-off="bitmap/alpha.png" img-on="bitmap/alpha.png" alpha-hit-test="0"/>
        </components>)"));
    auto* alpha = Widget<Button>("Alpha");
    EXPECT_FALSE(alpha->hitTest(5, 5)) << "alpha 63 lets the click through";
    EXPECT_TRUE(alpha->hitTest(15, 5)) << "alpha 64 takes it";
    // The same point and the same picture were refused on Alpha, so the difference comes from
    // alpha-hit-test="0" alone.
    EXPECT_TRUE(Widget<Button>("Whole")->hitTest(5, 5));

    std::vector<int> emitted;
    alpha->m_toggleStateChanged.connect([&](int state) { emitted.push_back(state); });
    // The signature differs by slot: SwitchOn takes nothing, while ChangeToggleState takes the new
    // state as an int. The three calls give 1, 1 and 0.
    CallSlot<void()>(*alpha, "SwitchOn");
    CallSlot<void()>(*alpha, "SwitchOn");
    CallSlot<void(int)>(*alpha, "ChangeToggleState", 0);
    EXPECT_EQ(emitted, (std::vector<int> { 1, 1, 0 })) << "switching on a button that is on still emits";
}

TEST_F(ButtonNodes, SkinErrors)
{
    EXPECT_EQ(BuildError(R"(<components x="0" y="0" w="200" h="100"><button title="B" x="0" y="0" w="10" bg-color="FF00FF00"/></components>)"),
              "Attribute (h) required not defined");
    // The first build was given up halfway by its error, so the fixture is cleared before the next
    // markup is built.
    Reset();
    // The colour has alpha 00 over white, which the button reserves as its default. The text is
    // compared exactly, and the title B runs straight into the word "as" in it.
    EXPECT_EQ(BuildError(R"(<components x="0" y="0" w="200" h="100"><button title="B" @ text-color-active="00FFFFFF"/></components>)"),
              "Cannot use transparentwhite colour for attribute text-color-active on component Bas it is the default value");
}

// What a user sees of a button, not hovered: the on or off image (a "no-hover-img" button shows
// them too), the width-by-width square in the background colour of a button without images,
// and the disabled tint over the image.
TEST_F(ButtonNodes, PaintedPictures)
{
    // Just the on and off pictures exist here. The buttons with img-path but no no-hover-img still
    // build, so absent hover files do not fail a build.
    m_resources.Write("bitmap/wOn.png", PngBytes(4, 4, juce::Colours::white));
    m_resources.Write("bitmap/wOff.png", PngBytes(4, 4, juce::Colours::blue));
    ASSERT_TRUE(Build(R"(<components x="0" y="0" w="200" h="100">
        <button title="NoHover" x="0" y="0" w="8" h="8" img-path="bitmap/w" no-hover-img="1"/>
        <button title="Bare" x="10" y="0" w="12" h="6" bg-color="FF00FF00"/>
        <button title="Dim" x="30" y="0" w="8" h="8" img-path="bitmap/w" disable="1"/>
        <button title="DimRed" x="40" y="0" w="8" h="8" img-path="bitmap/w" disable="1" disable-color="80FF0000"/>
        </components>)"));
    auto* bare = Widget<Button>("Bare");
    EXPECT_EQ(bare->GetFallbackImage().getBounds(), juce::Rectangle<int>(0, 0, 12, 12)) << "width by width";

    const juce::Colour white = juce::Colours::white;
    struct Case
    {
        const char* name;
        std::uint8_t state;
        juce::Colour expected;
    };
    // Over the white on image, 0x80FF0000 has an alpha of about one half and leaves roughly (255,
    // 127, 127). Dim names no colour of its own and expects the default tint 0xD4555555, a grey of
    // about 114. Bare looks the same in both states because it sets bg-color and no active colour.
    const Case cases[] = {
        { "NoHover", 1, white },
        { "NoHover", 0, juce::Colours::blue },
        { "Bare", 1, juce::Colour(0xFF00FF00u) },
        { "Bare", 0, juce::Colour(0xFF00FF00u) },
        { "Dim", 1, white.overlaidWith(juce::Colour(0xD4555555u)) },
        { "DimRed", 1, white.overlaidWith(juce::Colour(0x80FF0000u)) },
    };
    for (const Case& c : cases)
    {
        auto* button = Widget<Button>(c.name);
        // The state can be set on a disabled button too: Dim and DimRed expect the white on image
        // under their tint, not the blue off image.
        button->SetButtonState(c.state);
        const juce::Image painted = Morvane::Testing::PaintComponent(*button);
        // The message samples pixel (2, 2), which lies inside even the 8 by 8 buttons, so a
        // failure shows a real colour.
        EXPECT_TRUE(Morvane::Testing::AllPixelsNear(painted, painted.getBounds(), c.expected))
            << c.name << " in state " << int(c.state) << ": " << painted.getPixelAt(2, 2).toDisplayString(true);
    }
}

TEST_F(ButtonNodes, AButtonWithoutImagesSaysSoOnceAndStillPaints)
{
    // The capture starts before Build and lasts until the final check, so the message is caught
    // whether building or painting logs it.
    Morvane::Testing::LogCapture log({ "description" }, Morvane::kLogError);
    ASSERT_TRUE(Build(R"(<components x="0" y="0" w="200" h="100"><button title="Empty" x="0" y="0" w="8" h="8"/></components>)"));
    auto* button = Widget<Button>("Empty");
    std::vector<juce::Colour> faces;
    for (const std::uint8_t state : { 0, 1 })
    {
        button->SetButtonState(state);
        // The background is fully transparent, so an alpha above 0 in the middle can only come
        // from what the button itself painted.
        const juce::Image painted = Morvane::Testing::PaintComponent(*button, 1.0f, juce::Colours::transparentBlack);
        EXPECT_EQ(painted.getBounds(), juce::Rectangle<int>(0, 0, 8, 8));
        // Its plain look: a face where it is, on and off told apart.
        faces.push_back(painted.getPixelAt(4, 4));
        EXPECT_GT(faces.back().getAlpha(), 0) << int(state);
    }
    // The loop paints state 0 before state 1, so faces[0] is the off look and faces[1] the on
    // look.
    EXPECT_NE(faces[0], faces[1]);
    EXPECT_EQ(button->GetFallbackImage().getBounds(), juce::Rectangle<int>(0, 0, 8, 8));
    EXPECT_NE(log.LineWith("ALL the 4 images are null!!!!!!!!!\n[LOG] ## getName().toStdString() = Empty"), "");
}

} // namespace
