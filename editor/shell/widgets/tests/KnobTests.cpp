// Knobs as a user meets them: the frame drawn for a value, where clicks land, the hover bubble
// on an injected clock, press, drag and release through the GUI interface, echoes, the
// highlight frame, the exponent mapping, the motion menu and the encoder's skin strips.

#include "editor/shell/widgets/HighlightFrame.h"
#include "editor/shell/widgets/Knob.h"
#include "interface/ParameterIds.h"
#include "testing/AllocationWatch.h"
#include "ui/skin/EmbeddedResources.h"
#include "ui/testing/ImageFixtures.h"
#include "ui/testing/ModalRuns.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/testing/ScriptedModalRunner.h"

#include "WidgetsFixture.h"

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace KnobTests {

using Morvane::TQBKnob;
using Morvane::TQGuiInterface;
using Morvane::TQKnob;
using Morvane::Kelto::ParamId;
using Morvane::Kelto::ZRKBKnob;
using Morvane::Kelto::ZRKEncoder;
using Morvane::Testing::PaintComponent;

// At most 64 frames fit NumberedStrip's colour code: red 4 i is stored in a byte, and the last
// frame, 63, already has red 252.
constexpr int kFrames = 64;
constexpr int kSide = 8;
constexpr int kId = 39;
constexpr int kMotionId = 3227;
const juce::ModifierKeys kLeft(juce::ModifierKeys::leftButtonModifier);
// JUCE's commandModifier is the Ctrl key on Windows and Linux and the Command key on macOS, so the
// learn tests press the right key on each platform.
const juce::ModifierKeys kCtrl(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::commandModifier);
const juce::ModifierKeys kRight(juce::ModifierKeys::rightButtonModifier);

// Frame i is opaque with red 4 i, so a pixel names its frame.
juce::Image NumberedStrip(int frames = kFrames, int side = kSide)
{
    // The frames lie one below the other, frame 0 on top: the default strip is 8 wide and 64 * 8 =
    // 512 high.
    juce::Image strip(juce::Image::ARGB, side, side * frames, true);
    for (int i = 0; i < frames; ++i)
        strip.clear({ 0, i * side, side, side }, juce::Colour(juce::uint8(4 * i), 100, 200));
    return strip;
}

// Paints the knob and reads its middle pixel back through NumberedStrip's code: red 124 is frame
// 31, red 252 frame 63. It means something only for knobs that carry that strip. A transparent
// pixel has red 0 and reads as frame 0, so tests that expect an empty paint count pixels instead.
int FrameShown(juce::Component& knob)
{
    return PaintComponent(knob).getPixelAt(knob.getWidth() / 2, knob.getHeight() / 2).getRed() / 4;
}

// SetClock is handed the plain function TestClock, which can capture nothing, so its time lives in
// a global. The fixture's constructor puts it back to 5000 before each test, so no test inherits
// another's time.
juce::uint32 g_now = 0;
juce::uint32 TestClock()
{
    return g_now;
}

class Knobs : public Morvane::Testing::WidgetsFixture
{
protected:
    // GoogleTest builds a fresh fixture for each test. The encoded strip is a member because knobs
    // are given a pointer and a size; as locals of the test body they are gone before these bytes
    // are.
    Knobs() : m_png(Morvane::Testing::PngBytes(NumberedStrip())) { g_now = 5000; }

    std::string m_png;
};

TEST_F(Knobs, AStripOf64FramesDrawsTheFrameOfTheValue)
{
    // Stored before the knob exists and not posted afterwards, so frame 63 below can come only
    // from the knob reading its parameter while it is built.
    m_gui.SetStored(ParamId{kId}, 1.0f);
    TQBKnob knob(&m_gui, ParamId{kId}, m_png.data(), m_png.size(), kFrames);
    EXPECT_EQ(knob.getBounds(), juce::Rectangle<int>(0, 0, kSide, kSide));
    EXPECT_EQ(FrameShown(knob), 63);
    // The pairs fit value * 63 cut to a whole number, not rounded: 0.5 gives 31.5 and frame 31,
    // 0.999 gives 62.94 and frame 62. The last frame therefore belongs to the full value alone.
    for (const auto& [value, frame] : { std::pair { 0.5f, 31 }, { 0.0f, 0 }, { 0.999f, 62 }, { 1.0f, 63 } })
    {
        m_gui.PostParameterValue(ParamId{kId}, value, true);
        EXPECT_EQ(knob.GetFrameIndex(), frame) << value;
        EXPECT_EQ(FrameShown(knob), frame) << value;
    }
    // A larger knob draws the frame unscaled in its middle.
    knob.setSize(kSide + 10, kSide + 4);
    // The knob is now 18 x 12 around an 8 x 8 frame, which leaves (18 - 8) / 2 = 5 columns on the
    // left and (12 - 8) / 2 = 2 rows on top.
    const juce::Image painted = PaintComponent(knob);
    EXPECT_EQ(Morvane::Testing::BoundsOfPixels(painted, [](juce::Colour c) { return c.getAlpha() != 0; }),
              juce::Rectangle<int>(5, 2, kSide, kSide));
}

TEST_F(Knobs, FrameCountsBelowOneCountAsOneAndShortImagesDrawNothing)
{
    TQBKnob single(&m_gui, ParamId{kId}, m_png.data(), m_png.size(), 0);
    EXPECT_EQ(single.GetStrip().GetFrameCount(), 1);
    EXPECT_EQ(single.getBounds(), juce::Rectangle<int>(0, 0, kSide, kSide * kFrames)) << "the whole image, one frame";

    // Ten rows cannot hold 64 frames: no frame, no click, no division by zero.
    const std::string shortPng = Morvane::Testing::PngBytes(NumberedStrip(1, 10));
    TQBKnob shortStrip(&m_gui, ParamId{kId}, shortPng.data(), shortPng.size(), kFrames);
    // Sized by hand so that the empty paint and the refused click come from the strip and not from
    // a knob without any area.
    shortStrip.setSize(10, 10);
    m_gui.PostParameterValue(ParamId{kId}, 1.0f, true);
    EXPECT_EQ(Morvane::Testing::CountPixels(PaintComponent(shortStrip), { 0, 0, 10, 10 },
                                            [](juce::Colour c) { return c.getAlpha() != 0; }),
              0);
    EXPECT_FALSE(shortStrip.hitTest(5, 5));

    // Bytes that are no image: an empty strip that draws only the highlight frame.
    const std::string garbage = "\x89PNG but not really";
    TQBKnob broken(&m_gui, ParamId{kId}, garbage.data(), garbage.size(), kFrames);
    EXPECT_FALSE(broken.GetStrip().GetImage().isValid());
    broken.setSize(20, 20);
    EXPECT_FALSE(broken.hitTest(10, 10));
    // Shifted value 2 asks for the green frame, which is drawn without help from the strip. That
    // is why the count below looks for green pixels, while the inner square from 5 to 14 has to
    // stay transparent.
    m_gui.PostShiftedParameterValue(ParamId{kId}, 2.0f, true);
    const juce::Image painted = PaintComponent(broken);
    EXPECT_GT(Morvane::Testing::CountPixels(painted, painted.getBounds(),
                                            [](juce::Colour c) { return c.getGreen() > 60 && c.getRed() < 30; }),
              10);
    EXPECT_EQ(Morvane::Testing::CountPixels(painted, { 5, 5, 10, 10 }, [](juce::Colour c) { return c.getAlpha() != 0; }),
              0);
}

// The limit is tested from both sides, 126 and 127. Two frames in a 2 x 2 image make each frame
// one row high, so the two prepared pixels are the whole of frame 0.
TEST_F(Knobs, PixelsOfAlpha126OrLessTakeNoClick)
{
    juce::Image strip(juce::Image::ARGB, 2, 2, true);
    strip.setPixelAt(0, 0, juce::Colours::white.withAlpha(juce::uint8(126)));
    strip.setPixelAt(1, 0, juce::Colours::white.withAlpha(juce::uint8(127)));
    TQBKnob knob(&m_gui, ParamId{kId}, strip, 2);
    EXPECT_FALSE(knob.hitTest(0, 0));
    EXPECT_TRUE(knob.hitTest(1, 0));
    EXPECT_FALSE(knob.hitTest(2, 0)) << "outside the image";

    // Through the mouse: a press on a transparent corner does not reach the knob.
    TQBKnob round(&m_gui, ParamId{kId}, m_png.data(), m_png.size(), kFrames);
    Place(round, 10, 10);
    Morvane::Testing::MouseDriver mouse(m_section);
    EXPECT_EQ(mouse.Down({ 12, 12 }), &round);
    mouse.Up({ 12, 12 });
}

TEST_F(Knobs, TheHoverBubbleShowsAtTheFirstTickPastTheDelayAndOnlyThenTheWheelTurns)
{
    m_gui.SetPreferenceAnswer("MrvPopupDelayTime", "1000");
    m_gui.SetStored(ParamId{kId}, 0.5f);
    TQBKnob knob(&m_gui, ParamId{kId}, m_png.data(), m_png.size(), kFrames);
    // The clock goes in before the mouse enters, because the delay is counted from the moment of
    // entry, here 5000. Time read from another clock would make the elapsed values below
    // meaningless.
    knob.SetClock(&TestClock);
    Place(knob, 0, 0);
    Morvane::Testing::MouseDriver mouse(m_section);
    mouse.MoveTo({ 4, 4 });
    EXPECT_TRUE(knob.isTimerRunning());
    EXPECT_EQ(knob.getTimerInterval(), 100);

    // Calls the handler directly, so whether the value moves depends on the knob's own wheel
    // switch and not on how the event would be routed.
    const auto wheel = [&] {
        juce::MouseWheelDetails details {};
        details.deltaY = 0.5f;
        knob.mouseWheelMove(mouse.MakeEvent(knob, { 4, 4 }, {}), details);
    };
    // The delay has to be exceeded, not just reached: at 1000 of 1000 there is still no bubble, at
    // 1001 there is one.
    for (const juce::uint32 elapsed : { 100u, 900u, 1000u })
    {
        g_now = 5000 + elapsed;
        Morvane::Testing::AllocationWatch watch;
        // The tick is called by hand, so the test neither waits for real time nor runs a message
        // loop.
        knob.timerCallback();
        // The counts are taken before the first check, since the checks may allocate and would be
        // blamed on the tick.
        const Morvane::Testing::WatchCounts seen = watch.Seen();
        EXPECT_EQ(seen.allocations + seen.releases, 0) << "the hover tick: " << seen;
        EXPECT_TRUE(m_gui.Bubbles().empty()) << elapsed;
        EXPECT_FALSE(knob.isScrollWheelEnabled());
        wheel();
        EXPECT_EQ(knob.getValue(), 0.5) << "the wheel is off before the bubble";
    }
    g_now = 5000 + 1001;
    knob.timerCallback();
    ASSERT_EQ(m_gui.Bubbles().size(), 1u);
    EXPECT_EQ(m_gui.Bubbles()[0].what, "ShowParameter");
    EXPECT_EQ(m_gui.Bubbles()[0].id, kId);
    EXPECT_TRUE(knob.isScrollWheelEnabled());
    EXPECT_FALSE(knob.isTimerRunning()) << "nothing pending: the timer stops";
    wheel();
    EXPECT_NE(knob.getValue(), 0.5);

    // Leaving undoes both effects of the hover: the bubble goes and the wheel is locked again, so
    // the next visit has to wait out the delay anew.
    mouse.MoveTo({ 200, 200 });
    EXPECT_EQ(m_gui.Bubbles().back().what, "HideParameter");
    EXPECT_FALSE(knob.isScrollWheelEnabled());

    // With hover bubbles off in the preferences, no timer runs.
    m_gui.SetPreferenceAnswer("MrvEditShowPopupOnOver", "no");
    // The same knob enters again without being rebuilt, which shows that the preference is asked
    // at the time of the hover and not kept from construction.
    mouse.MoveTo({ 4, 4 });
    EXPECT_FALSE(knob.isTimerRunning());
}

// Both knobs are bound to the same parameter, so a posted value is meant for each of them. The
// difference lies in the drag: the plain knob drops a value that arrives while it is held, the
// product knob takes it.
TEST_F(Knobs, ADraggedPlainKnobIgnoresEchoesAProductKnobFollowsThem)
{
    m_gui.SetStored(ParamId{kId}, 0.5f);
    TQBKnob plain(&m_gui, ParamId{kId}, m_png.data(), m_png.size(), kFrames);
    ZRKBKnob product(&m_gui, ParamId{kId}, NumberedStrip(), kFrames, 1, ParamId{});
    Place(plain, 0, 0);
    Place(product, 50, 0);
    Morvane::Testing::MouseDriver mouse(m_section);

    mouse.Down({ 4, 4 });
    mouse.DragTo({ 4, 2 });
    // Two pixels up are worth 2 * 0.004, so the knob stands near 0.508 when the echo of 0.1
    // arrives.
    const double dragged = plain.getValue();
    EXPECT_GT(dragged, 0.5);
    m_gui.PostParameterValue(ParamId{kId}, 0.1f, true);
    EXPECT_EQ(plain.getValue(), dragged) << "the hand wins over the echo";
    mouse.Up({ 4, 2 });
    // Posted a second time because the value sent during the drag left no trace on the knob.
    m_gui.PostParameterValue(ParamId{kId}, 0.1f, true);
    EXPECT_NEAR(plain.getValue(), 0.1, 1e-9) << "released, it follows again";

    mouse.Down({ 54, 4 });
    mouse.DragTo({ 54, 2 });
    m_gui.PostParameterValue(ParamId{kId}, 0.9f, true);
    EXPECT_NEAR(product.getValue(), 0.9, 1e-9);
    mouse.Up({ 54, 2 });
}

TEST_F(Knobs, PressDragAndReleaseWriteThroughTheGuiInterface)
{
    m_gui.SetStored(ParamId{kId}, 0.5f);
    TQBKnob plain(&m_gui, ParamId{kId}, m_png.data(), m_png.size(), kFrames);
    Place(plain, 0, 0);
    Morvane::Testing::MouseDriver mouse(m_section);
    mouse.Down({ 4, 4 });
    ASSERT_FALSE(m_gui.Writes().empty());
    EXPECT_EQ(m_gui.Writes()[0].value, 0.5f) << "the press sends the value it starts from";
    EXPECT_EQ(m_gui.Bubbles()[0].what, "ShowParameter") << "the bubble shows on the press";
    // From 4 up to -46 are 50 pixels, a fifth of the 250 that cover the range: 0.5 becomes 0.7,
    // well over the 0.6 asked for below.
    mouse.DragTo({ 4, -46 });
    mouse.Up({ 4, -46 });
    for (const auto& write : m_gui.Writes())
    {
        EXPECT_EQ(write.id, kId);
        EXPECT_EQ(write.flags, TQGuiInterface::kUserEdit);
    }
    // Writes are floats and the knob's value is a double, hence the small tolerance.
    EXPECT_NEAR(m_gui.Writes().back().value, plain.getValue(), 1e-6);
    EXPECT_GT(plain.getValue(), 0.6);
    EXPECT_EQ(m_gui.Bubbles().back().what, "HideParameter");

    // The product knob writes its mapped value with the echo at once.
    m_gui.ClearWrites();
    ZRKBKnob product(&m_gui, ParamId{kId}, NumberedStrip(), kFrames, 1, ParamId{});
    product.SetExponent(0.3);
    Place(product, 50, 0);
    mouse.Down({ 54, 4 });
    mouse.DragTo({ 54, -20 });
    mouse.Up({ 54, -20 });
    ASSERT_FALSE(m_gui.Writes().empty());
    // The two kinds of knob differ in the flag: all writes of the plain knob's drag carried
    // kUserEdit, all of this one's carry kControllerEdit. Listeners can tell them apart by it, so
    // the flags are part of what must not change.
    for (const auto& write : m_gui.Writes())
        EXPECT_EQ(write.flags, TQGuiInterface::kControllerEdit);
    // The write is a parameter value and getValue a knob position, so the position has to go
    // through the exponent before the two can be compared.
    EXPECT_NEAR(m_gui.Writes().back().value, std::pow(product.getValue(), 0.3), 1e-6);

    // Disabled, it takes nothing.
    m_gui.ClearWrites();
    product.setEnabled(false);
    mouse.Down({ 54, 4 });
    mouse.DragTo({ 54, -40 });
    mouse.Up({ 54, -40 });
    EXPECT_TRUE(m_gui.Writes().empty());
}

// Two knobs end up on the same parameter, one through its constructor and one through
// SetParameterId. Only the first turns a Ctrl press into learning; the second treats it as an
// ordinary press and writes.
TEST_F(Knobs, CtrlPressLearnsOnKnobsBuiltWithAParameterOnly)
{
    m_gui.SetStored(ParamId{kId}, 0.25f);
    TQBKnob learning(&m_gui, ParamId{kId}, m_png.data(), m_png.size(), kFrames);
    TQBKnob later(&m_gui, ParamId{}, m_png.data(), m_png.size(), kFrames);
    EXPECT_EQ(later.getValue(), 0.0) << "no parameter: the slider's start";
    later.SetParameterId(ParamId{kId});
    EXPECT_EQ(later.getValue(), 0.25);
    Place(learning, 0, 0);
    Place(later, 50, 0);
    Morvane::Testing::MouseDriver mouse(m_section);

    mouse.Down({ 4, 4 }, kCtrl);
    mouse.DragTo({ 4, -40 });
    mouse.Up({ 4, -40 });
    EXPECT_EQ(m_gui.Bubbles()[0].what, "ShowMidiCc");
    EXPECT_EQ(m_gui.Bubbles()[0].id, kId);
    EXPECT_EQ(learning.getValue(), 0.25) << "the knob does not move";
    EXPECT_TRUE(m_gui.Writes().empty());

    m_gui.ClearBubbles();
    mouse.Down({ 54, 4 }, kCtrl);
    mouse.Up({ 54, 4 });
    EXPECT_FALSE(m_gui.Writes().empty()) << "a plain press";
    for (const auto& bubble : m_gui.Bubbles())
        EXPECT_NE(bubble.what, "ShowMidiCc");

    // Taking the parameter away neither keeps the 0.25 nor goes back to the 0 the knob was built
    // with: it lands on 0.5.
    later.SetParameterId(ParamId{});
    EXPECT_EQ(later.getValue(), 0.5);
}

TEST_F(Knobs, AShiftedValueNamesTheHighlightFrame)
{
    // A transparent strip: what shows is the frame alone.
    TQBKnob knob(&m_gui, ParamId{kId}, juce::Image(juce::Image::ARGB, 20, 20, true), 1);
    const auto frame = [&] {
        return Morvane::Testing::BoundsOfPixels(PaintComponent(knob), [](juce::Colour c) { return c.getAlpha() > 0; });
    };
    const juce::Point<int> onTheLine(1, 10); // the outline at (1, 1), 18 x 18
    struct Row
    {
        float shifted;
        juce::Colour colour;
    };
    // Four kinds have a colour of their own. Any other, tried here with 7, is drawn in red like
    // kind 0, though GetHighlightKind still reports the 7.
    for (const Row& row : { Row { 0.0f, juce::Colour(0xFFFF0000u) }, Row { 1.0f, juce::Colour(0xFFFFFF00u) },
                            Row { 2.0f, juce::Colour(0xFF008000u) }, Row { 3.0f, juce::Colour(0xFF0000FFu) },
                            Row { 7.0f, juce::Colour(0xFFFF0000u) } })
    {
        m_gui.PostShiftedParameterValue(ParamId{kId}, row.shifted, true);
        EXPECT_EQ(knob.GetHighlightKind(), int(row.shifted));
        const juce::Colour seen = PaintComponent(knob).getPixelAt(onTheLine.x, onTheLine.y);
        EXPECT_GT(seen.getAlpha(), 60) << row.shifted;
        // The outline is antialiased and the sampled pixel may be partly transparent. Its alpha is
        // checked first and then set to 255, so that the comparison is about the colour alone.
        EXPECT_TRUE(Morvane::Testing::IsNear(seen.withAlpha(juce::uint8(255)), row.colour, 3))
            << row.shifted << ": " << seen.toDisplayString(true);
        EXPECT_EQ(frame(), juce::Rectangle<int>(0, 0, 20, 20)) << "the outline's antialiased edges reach the border";
    }
    m_gui.PostShiftedParameterValue(ParamId{kId}, -1.0f, true);
    EXPECT_EQ(knob.GetHighlightKind(), -1);
    EXPECT_TRUE(frame().isEmpty()) << "-1: no frame";
    // This 2 would show as a green frame if the knob did not compare ids, so the kind staying at
    // -1 proves the filter.
    m_gui.PostShiftedParameterValue(ParamId{kId + 1}, 2.0f, true);
    EXPECT_EQ(knob.GetHighlightKind(), -1) << "another parameter's shift";
}

// ToParameter raises the knob position to the exponent and ToKnob undoes it with one over the
// exponent. With 0.3, parameter 0.5 sits at position 0.0992 and 0.8 at 0.4753. The ends 0 and 1
// map to themselves, and the table gives them as constants because the logarithm of 0 is not
// finite.
TEST_F(Knobs, TheExponentMapsValuesBothWays)
{
    m_gui.SetStored(ParamId{kId}, 0.5f);
    ZRKBKnob knob(&m_gui, ParamId{kId}, NumberedStrip(), kFrames, 1, ParamId{});
    EXPECT_EQ(knob.getValue(), 0.5) << "exponent 1: the identity";
    knob.SetExponent(0.3);
    const struct
    {
        double parameter;
        double knob;
    } rows[] = { { 0.0, 0.0 }, { 1.0, 1.0 }, { 0.5, std::exp(std::log(0.5) / 0.3) }, { 0.8, std::exp(std::log(0.8) / 0.3) } };
    for (const auto& row : rows)
    {
        EXPECT_NEAR(knob.ToKnob(row.parameter), row.knob, 1e-12) << row.parameter;
        EXPECT_NEAR(knob.ToParameter(row.knob), row.parameter, 1e-12) << row.parameter;
    }
    EXPECT_NEAR(knob.ToParameter(0.25), std::pow(0.25, 0.3), 1e-12);
    m_gui.PostParameterValue(ParamId{kId}, 0.5f, true);
    // The position is rounded to the slider's step, 0.0992 to 0.099, so half a step is the largest
    // error that can occur. ToKnob itself, tested above, is exact to 1e-12.
    EXPECT_NEAR(knob.getValue(), std::exp(std::log(0.5) / 0.3), 0.0005) << "the echo through ToKnob (steps of 0.001)";
    // SetValue takes a parameter value, not a position: 0.8 goes through ToKnob and shows as
    // 0.475.
    knob.SetValue(0.8f, juce::dontSendNotification);
    EXPECT_NEAR(knob.getValue(), std::exp(std::log(0.8) / 0.3), 0.0005);
}

TEST_F(Knobs, TheMotionMenuAsksTheEditorAndSendsTheSwitchAtOnce)
{
    Morvane::Testing::ScriptedModalRunner runner;
    Morvane::Testing::RecordingGuiMessages messages(m_gui, { ToInt(Morvane::GuiMessageKind::MotionMenu) });
    ZRKEncoder knob(&m_gui, ParamId{kId}, 1, ParamId{kMotionId});
    Place(knob, 0, 0);
    Morvane::Testing::MouseDriver mouse(m_section);
    const juce::Point<int> centre = knob.getBounds().getCentre();

    m_gui.SetControlOn(ParamId{kId}, true);
    // The answer is queued before the click because the menu runs inside it; by the time Click
    // returns, the menu has been shown, answered and acted on.
    runner.AnswerMenu(ZRKBKnob::kMenuSwitchMotion);
    mouse.Click(centre, kRight);
    ASSERT_EQ(runner.Menus().size(), 1u);
    ASSERT_EQ(runner.Menus()[0].items.size(), 2u);
    EXPECT_EQ(runner.Menus()[0].items[0].text, "Disable motion");
    EXPECT_EQ(runner.Menus()[0].items[1].id, 4582);
    EXPECT_EQ(runner.Menus()[0].items[1].text, "Edit motion");
    ASSERT_EQ(messages.All().size(), 1u) << "sent at once";
    // The message names the knob's own parameter, kId, and not the motion parameter the knob was
    // built with.
    EXPECT_EQ(messages.All()[0].ints, (std::vector<std::int32_t> { 0, kId, 1 }));
    EXPECT_TRUE(m_gui.Writes().empty()) << "the right button moves nothing";

    m_gui.SetControlOn(ParamId{kId}, false);
    runner.AnswerMenu(ZRKBKnob::kMenuEditMotion);
    mouse.Click(centre, kRight);
    EXPECT_EQ(runner.Menus()[1].items[0].text, "Enable motion");
    // Pending messages are delivered first, so one that was merely posted late could not slip past
    // the count.
    Morvane::Testing::DispatchMessages(10);
    EXPECT_EQ(messages.All().size(), 1u) << "\"Edit motion\" sends nothing";
    // JUCE menus return 0 when they are closed without a choice, and the knob must not take that
    // for a command.
    runner.AnswerMenu(0);
    mouse.Click(centre, kRight);
    EXPECT_EQ(messages.All().size(), 1u) << "dismissed";

    // Without a motion parameter no menu opens.
    ZRKEncoder still(&m_gui, ParamId{kId + 1}, 1, ParamId{});
    Place(still, 100, 0);
    mouse.Click(still.getBounds().getCentre(), kRight);
    // Three right clicks on the first knob opened three menus, and the click on this one has added
    // none.
    EXPECT_EQ(runner.Menus().size(), 3u);
    EXPECT_TRUE(runner.Unanswered().empty());

    // The motion partner's echo moves the knob too.
    m_gui.PostParameterValue(ParamId{kMotionId}, 0.75f, true);
    EXPECT_NEAR(knob.getValue(), 0.75, 1e-9);
}

TEST_F(Knobs, TheEncoderDrawsImage26OfTheSkinAndEditionAndFollowsSkinChanges)
{
    using Morvane::JuceMorvaneLib::EmbeddedResources;
    m_gui.SetStored(ParamId{kId}, 1.0f);
    ZRKEncoder encoder(&m_gui, ParamId{kId}, 1, ParamId{});
    const juce::Image strip = EmbeddedResources::GetImage(ZRKEncoder::kStripImage, 0, 0);
    ASSERT_TRUE(strip.isValid());
    EXPECT_EQ(encoder.getBounds(), juce::Rectangle<int>(0, 0, strip.getWidth(), strip.getWidth()));
    // Cuts frame 63 out of a whole strip, the one an encoder at value 1 shows. The stored value of
    // 1 above is therefore a condition for each comparison in this test.
    const auto expected = [](const juce::Image& image) {
        const int frameHeight = image.getHeight() / ZRKEncoder::kFrames;
        return image.getClippedImage({ 0, 63 * frameHeight, image.getWidth(), frameHeight });
    };
    const juce::Image skin0 = PaintComponent(encoder);
    // Walks the area of the first image only, so both are expected to have the size of one frame.
    // A single pixel beyond IsNear's tolerance makes them differ.
    const auto samePixels = [](const juce::Image& a, const juce::Image& b) {
        int unlike = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                unlike += Morvane::Testing::IsNear(a.getPixelAt(x, y), b.getPixelAt(x, y)) ? 0 : 1;
        return unlike == 0;
    };
    EXPECT_TRUE(samePixels(skin0, expected(strip)));

    // Sent as a live change, not just stored, because the encoder already exists and has to swap
    // its strip while it keeps its value.
    m_gui.SetParameterValue(Morvane::Kelto::ParamId::SkinIndex, 2.0f, TQGuiInterface::kRefresh);
    const juce::Image skin2 = PaintComponent(encoder);
    EXPECT_FALSE(samePixels(skin0, skin2)) << "a new skin, new pixels";
    EXPECT_TRUE(samePixels(skin2, expected(EmbeddedResources::GetImage(ZRKEncoder::kStripImage, 2, 0))));
    EXPECT_NEAR(encoder.getValue(), 1.0, 1e-9) << "the skin is not the knob's value";

    // The edition picks the variant.
    m_gui.SetStored(Morvane::Kelto::ParamId::SkinIndex, 0.0f);
    m_gui.SetStored(ParamId{4533}, 1.0f);
    // A new encoder is built after both values are stored, so skin 0 and variant 1 are what it
    // finds at construction. The wheel below is made under the same two values.
    ZRKEncoder edition(&m_gui, ParamId{kId}, 1, ParamId{});
    EXPECT_TRUE(samePixels(PaintComponent(edition), expected(EmbeddedResources::GetImage(ZRKEncoder::kStripImage, 0, 1))));

    Morvane::Kelto::ZRKWheelEncoder wheel(&m_gui, ParamId{kId}, 32);
    const juce::Image wheelStrip = EmbeddedResources::GetImage(Morvane::Kelto::ZRKWheelEncoder::kStripImage, 0, 1);
    EXPECT_EQ(wheel.getBounds(), juce::Rectangle<int>(0, 0, wheelStrip.getWidth(), wheelStrip.getWidth()));
    EXPECT_EQ(wheel.GetStrip().GetFrameCount(), 32);
}

TEST_F(Knobs, TheShortcutLabelBelowStaysWhenTheKnobMoves)
{
    TQBKnob knob(&m_gui, ParamId{kId}, m_png.data(), m_png.size(), kFrames);
    Place(knob, 100, 60);
    m_gui.SetStored(ParamId{3885}, 1.0f);
    knob.SetShortcutLabel("CUTOFF", &m_section, ParamId{3885}, -1, -2);
    ASSERT_NE(knob.GetShortcutLabel(), nullptr);
    EXPECT_TRUE(knob.GetShortcutLabel()->isVisible());
    // Shown at once, so placed at once.
    const juce::Rectangle<int> placed(100 + (kSide - 200) / 2, 60 + kSide, 200, 20);
    EXPECT_EQ(knob.GetShortcutLabel()->getBounds(), placed);
    knob.setTopLeftPosition(10, 10);
    EXPECT_EQ(knob.GetShortcutLabel()->getBounds(), placed);
    m_gui.PostParameterValue(ParamId{3885}, 0.0f, true);
    EXPECT_FALSE(knob.GetShortcutLabel()->isVisible());
    EXPECT_EQ(knob.getValue(), 0.0) << "the shortcut parameter is not the knob's";

    // Hidden at first, the label is placed at the knob's first move (y -1: 12 above).
    m_gui.SetStored(ParamId{3885}, 0.0f);
    TQBKnob other(&m_gui, ParamId{kId}, m_png.data(), m_png.size(), kFrames);
    // Added without a position, so that the move to (200, 100) really is the first one. The second
    // move must leave the label at y 88; following the knob would give 138.
    m_section.addAndMakeVisible(other);
    other.SetShortcutLabel("RES", &m_section, ParamId{3885}, 30, -1);
    other.setTopLeftPosition(200, 100);
    other.setTopLeftPosition(250, 150);
    EXPECT_EQ(other.GetShortcutLabel()->getBounds(), juce::Rectangle<int>(30, 100 - 12, 200, 20));
}

TEST_F(Knobs, APaintAllocatesNothingOfOurs)
{
    m_gui.SetStored(ParamId{kId}, 0.5f);
    ZRKEncoder encoder(&m_gui, ParamId{kId}, 1, ParamId{kMotionId});
    // Turns the highlight frame on, so that paint does both drawings that byHand repeats.
    m_gui.PostShiftedParameterValue(ParamId{kId}, 1.0f, true);
    juce::Image target(juce::Image::ARGB, encoder.getWidth(), encoder.getHeight(), true);
    const auto paint = [&] {
        juce::Graphics g(target);
        encoder.paint(g);
    };
    // What JUCE's renderer takes for the same two drawings, done by hand.
    const auto byHand = [&] {
        juce::Graphics g(target);
        g.drawImage(encoder.GetStrip().GetImage(), 0, 0, 48, 48, 0, 0, 48, 48);
        Morvane::Kelto::PaintHighlightFrame(g, 1, 0, 0, encoder.getWidth() - 1, encoder.getHeight() - 1);
    };
    paint();
    // Each way of drawing runs once uncounted, so what only a first run allocates, such as filling
    // caches, is in neither count.
    byHand();
    Morvane::Testing::AllocationWatch juce;
    byHand();
    const Morvane::Testing::WatchCounts renderer = juce.Seen();
    juce.Stop();
    Morvane::Testing::AllocationWatch watch;
    // JUCE's renderer allocates for itself, so zero cannot be demanded. The knob passes if it
    // takes no more than the same image and outline drawn without it.
    paint();
    const Morvane::Testing::WatchCounts seen = watch.Seen();
    EXPECT_LE(seen.allocations, renderer.allocations) << seen << " against the renderer's " << renderer;
}

// A knob whose binding's calls are recorded, passed on to the binding the knob makes.
template <class Knob>
class Recording : public Knob
{
public:
    using Knob::Knob;
    std::vector<std::string> calls;

protected:
    // C++ does not dispatch a virtual call from the Knob constructor to this override, and calls
    // would not exist yet. Recording works only as long as the knob makes its binding after
    // construction.
    std::unique_ptr<Morvane::JuceMorvaneLib::IParameterController> MakeParameterController() override
    {
        // Passes everything on, so the knob behaves as usual, and logs only the three calls that
        // make up a gesture. The log entry comes before the forwarded call, which keeps the order
        // right even if that call leads to another.
        class Recorder : public Morvane::JuceMorvaneLib::IParameterController
        {
        public:
            Recorder(std::unique_ptr<Morvane::JuceMorvaneLib::IParameterController> inner,
                      std::vector<std::string>& calls)
                : m_inner(std::move(inner)), m_calls(calls)
            {
            }
            float GetValue() override { return m_inner->GetValue(); }
            std::pair<double, double> GetRange() override { return m_inner->GetRange(); }
            bool IsValid() override { return m_inner->IsValid(); }
            bool IsDiscrete() override { return m_inner->IsDiscrete(); }
            int GetNbTexts() override { return m_inner->GetNbTexts(); }
            bool IsResetable() override { return m_inner->IsResetable(); }
            float GetDefaultValue() override { return m_inner->GetDefaultValue(); }
            std::string GetName() override { return m_inner->GetName(); }
            std::string GetValueText() override { return m_inner->GetValueText(); }
            std::vector<std::string> GetTextArray() override { return m_inner->GetTextArray(); }
            Morvane::MappingTools::Mapping GetMapping() override { return m_inner->GetMapping(); }
            bool IsMidiAssignable(Morvane::JuceMorvaneLib::IMidiAssignmentManager* manager,
                                  Morvane::JuceMorvaneLib::DeclarativeUI::SmartComponent* widget,
                                  IParameterController* controller) override
            {
                return m_inner->IsMidiAssignable(manager, widget, controller);
            }
            void SetValue(double value, bool notify) override
            {
                m_calls.push_back("SetValue");
                m_inner->SetValue(value, notify);
            }
            void SetRange(std::pair<double, double> range, bool notify) override { m_inner->SetRange(range, notify); }
            void BeginEdit() override
            {
                m_calls.push_back("BeginEdit");
                m_inner->BeginEdit();
            }
            void EndEdit() override
            {
                m_calls.push_back("EndEdit");
                m_inner->EndEdit();
            }

        private:
            std::unique_ptr<IParameterController> m_inner;
            // A reference to the knob's list, so a test can read and clear the log while the
            // binding stays in place. Bindings made later write to the same list.
            std::vector<std::string>& m_calls;
        };
        // The qualified name picks Knob's own version; an unqualified call would come back here
        // without end.
        return std::make_unique<Recorder>(Knob::MakeParameterController(), calls);
    }
};
using RecordingKnob = Recording<TQBKnob>;

// The calls without the writes between the first and the last.
std::vector<std::string> Framing(const std::vector<std::string>& calls)
{
    std::vector<std::string> framing;
    for (const std::string& call : calls)
        if (call != "SetValue")
            framing.push_back(call);
    return framing;
}

TEST_F(Knobs, ADragIsOneGestureOfTheBindingWhoseEndsWriteTheValueShown)
{
    m_gui.SetStored(ParamId{kId}, 0.5f);
    RecordingKnob knob(&m_gui, ParamId{kId}, m_png.data(), m_png.size(), kFrames);
    Place(knob, 0, 0);
    Morvane::Testing::MouseDriver mouse(m_section);

    mouse.Down({ 4, 4 });
    EXPECT_TRUE(knob.IsGestureOpen());
    // One write after the press, before any movement, comes from BeginEdit. EndEdit writes again
    // at the release, so a gesture sends at least two values even if the hand never moves.
    ASSERT_EQ(m_gui.Writes().size(), 1u);
    EXPECT_EQ(m_gui.Writes()[0].value, 0.5f) << "BeginEdit sends the value the press starts from";
    mouse.DragTo({ 4, -21 });
    mouse.DragTo({ 4, -46 });
    mouse.Up({ 4, -46 });
    EXPECT_FALSE(knob.IsGestureOpen());
    EXPECT_EQ(Framing(knob.calls), (std::vector<std::string> { "BeginEdit", "EndEdit" }));
    EXPECT_EQ(knob.calls.front(), "BeginEdit");
    EXPECT_EQ(knob.calls.back(), "EndEdit");
    // BeginEdit, a SetValue for each of the two DragTo steps, EndEdit. The steps of 25 pixels each
    // bring 0.5 to 0.6 and then 0.7.
    EXPECT_EQ(knob.calls.size(), 4u) << "one write per step of the drag";
    EXPECT_FLOAT_EQ(m_gui.Writes().back().value, 0.7f) << "the release sends the value shown";
    for (const auto& write : m_gui.Writes())
        EXPECT_EQ(write.flags, TQGuiInterface::kUserEdit);

    // A release whose press went elsewhere ends nothing.
    knob.calls.clear();
    knob.mouseUp(mouse.MakeEvent(knob, { 4, 4 }, kLeft));
    EXPECT_TRUE(knob.calls.empty());

    // A turn of the product knob's wheel is a gesture of its own.
    Recording<ZRKBKnob> product(&m_gui, ParamId{kId}, NumberedStrip(), kFrames, 1, ParamId{});
    Place(product, 50, 0);
    // Switched on by hand here, since a knob otherwise waits for its hover bubble before it takes
    // the wheel.
    product.setScrollWheelEnabled(true);
    m_gui.ClearWrites();
    juce::MouseWheelDetails details {};
    details.deltaY = 0.5f;
    product.mouseWheelMove(mouse.MakeEvent(product, { 54, 4 }, {}), details);
    EXPECT_EQ(product.calls, (std::vector<std::string> { "BeginEdit", "SetValue", "EndEdit" }));
    ASSERT_EQ(m_gui.Writes().size(), 3u);
    // The 0.7 was left in the parameter by the other knob's drag, and this knob read it when it
    // was built. An edit to the drag above changes this number too.
    EXPECT_FLOAT_EQ(m_gui.Writes()[0].value, 0.7f) << "the value before the turn";
    EXPECT_GT(m_gui.Writes()[2].value, 0.7f);
    EXPECT_EQ(m_gui.Writes()[2].value, m_gui.Writes()[1].value);
}

TEST_F(Knobs, TwoHundredFiftyPixelsTurnTheWholeRangeInStepsOfAThousandth)
{
    // Travel up from the press, and the value reached from 0.5.
    const struct
    {
        // Positive travel is upwards. One pixel is 1 / 250 = 0.004, so 25 pixels give 0.5 + 0.1 =
        // 0.6. At 125 the end is reached, and the longer rows show that the value stops there
        // instead of wrapping.
        int travel;
        double value;
    } rows[] = { { 1, 0.504 }, { 25, 0.6 }, { 50, 0.7 }, { 125, 1.0 }, { 200, 1.0 }, { -1, 0.496 }, { -125, 0.0 },
                 { -300, 0.0 } };
    for (const auto& row : rows)
    {
        m_gui.SetStored(ParamId{kId}, 0.5f);
        TQBKnob knob(&m_gui, ParamId{kId}, m_png.data(), m_png.size(), kFrames);
        ZRKBKnob product(&m_gui, ParamId{kId + 1}, NumberedStrip(), kFrames, 1, ParamId{});
        m_gui.SetStored(ParamId{kId + 1}, 0.5f);
        // The knob was built before its value was stored; setting the same parameter again makes
        // it read the 0.5.
        product.SetParameterId(ParamId{kId + 1});
        Place(knob, 0, 100);
        Place(product, 50, 100);
        Morvane::Testing::MouseDriver mouse(m_section);
        for (const int x : { 4, 54 })
        {
            mouse.Down({ x, 104 });
            // The 30 pixels sideways are there to count for nothing: only the vertical travel may
            // show in the value.
            mouse.DragTo({ x + 30, 104 - row.travel }) ;
            mouse.Up({ x + 30, 104 - row.travel });
        }
        EXPECT_NEAR(knob.getValue(), row.value, 1e-9) << row.travel;
        EXPECT_NEAR(product.getValue(), row.value, 1e-9) << row.travel << " (the product knob)";
        EXPECT_NEAR(m_gui.LastWrite(ParamId{kId})->value, row.value, 1e-6) << row.travel;
        // Cleared for each row, so that LastWrite cannot find a value left over from the row
        // before.
        m_gui.ClearWrites();
    }
}

TEST_F(Knobs, ALearnPressOwnsItsGestureUntilTheRelease)
{
    m_gui.SetStored(ParamId{kId}, 0.25f);
    RecordingKnob knob(&m_gui, ParamId{kId}, m_png.data(), m_png.size(), kFrames);
    Place(knob, 0, 0);
    Morvane::Testing::MouseDriver mouse(m_section);
    // A plain press and drag first: nothing of it may carry into the learn press.
    mouse.Down({ 4, 4 });
    mouse.DragTo({ 4, -21 });
    mouse.Up({ 4, -21 });
    const double before = knob.getValue();
    m_gui.ClearWrites();
    m_gui.ClearBubbles();
    knob.calls.clear();

    mouse.Down({ 4, 4 }, kCtrl);
    ASSERT_FALSE(m_gui.Bubbles().empty());
    EXPECT_EQ(m_gui.Bubbles()[0].what, "ShowMidiCc");
    EXPECT_FALSE(knob.IsGestureOpen());
    // Ctrl let go during the drag: still the learn press's.
    knob.mouseDrag(mouse.MakeEvent(knob, { 4, -80 }, kLeft, true));
    mouse.Up({ 4, -80 });
    EXPECT_EQ(knob.getValue(), before);
    EXPECT_TRUE(m_gui.Writes().empty());
    EXPECT_TRUE(knob.calls.empty()) << "no gesture on the binding";

    // The next plain press is a gesture again.
    mouse.Down({ 4, 4 });
    mouse.Up({ 4, 4 });
    // A click without movement opens and closes the gesture with no SetValue between.
    EXPECT_EQ(knob.calls, (std::vector<std::string> { "BeginEdit", "EndEdit" }));
}

TEST_F(Knobs, ARebindingDuringADragEndsTheGestureOnTheParameterItBeganOn)
{
    m_gui.SetStored(ParamId{kId}, 0.5f);
    m_gui.SetStored(ParamId{kId + 1}, 0.1f);
    RecordingKnob knob(&m_gui, ParamId{kId}, m_png.data(), m_png.size(), kFrames);
    Place(knob, 0, 0);
    Morvane::Testing::MouseDriver mouse(m_section);
    mouse.Down({ 4, 4 });
    mouse.DragTo({ 4, -21 });
    // Changing the parameter closes the open gesture on the old one first, at 0.5 + 25 * 0.004 =
    // 0.6. Without that EndEdit the old parameter would stay grabbed, as the coming release no
    // longer belongs to it.
    knob.SetParameterId(ParamId{kId + 1});
    EXPECT_EQ(Framing(knob.calls), (std::vector<std::string> { "BeginEdit", "EndEdit" }));
    EXPECT_NEAR(m_gui.LastWrite(ParamId{kId})->value, 0.6, 1e-6) << "ended where the hand left it";
    m_gui.ClearWrites();
    // The button is still down, but the press was made for the other parameter. The rest of the
    // drag and the release therefore write nothing, and the knob goes on showing the new
    // parameter's 0.1.
    mouse.DragTo({ 4, -46 });
    mouse.Up({ 4, -46 });
    EXPECT_TRUE(m_gui.Writes().empty()) << "the new parameter was not grabbed";
    EXPECT_NEAR(knob.getValue(), 0.1, 1e-9);
}

} // namespace KnobTests
