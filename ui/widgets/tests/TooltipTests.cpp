// Tooltips driven by synthetic mouse events over registered widgets. The managers' and the
// bubble's timer callbacks are called directly (their periods checked), and the bubble reads
// a clock the test moves; the bubble is a real desktop window (the test command's Xvfb).

#include "ui/skin/Tooltip.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/RecordingControllers.h"
#include "ui/testing/ScriptedModalRunner.h"
#include "ui/testing/SkinErrors.h"
#include "ui/testing/SkinText.h"
#include "ui/testing/WidgetScopes.h"
#include "ui/widgets/Combobox.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace TooltipTests {

using namespace Morvane::JuceMorvaneLib;
using namespace Morvane::JuceMorvaneLib::DeclarativeUI;
using Morvane::Testing::LogCapture;
using Morvane::Testing::MouseDriver;
using Morvane::Testing::ParsedSkin;
using Morvane::Testing::RecordingControllerGenerator;
using Morvane::Testing::RecordingView;

// The time moves forward by hand and is not reset between tests, so checks compare a deadline with
// g_now plus a delay, not with a fixed number.
juce::uint32 g_now = 1000;

juce::uint32 TestClock()
{
    return g_now;
}

// A view whose value text cannot be read.
class BrokenView : public RecordingView
{
public:
    using RecordingView::RecordingView;
    // The exception's text "no text" has to turn up in the log line that NoExceptionLeavesATimer
    // looks for.
    std::string GetParameterValueText(ParamId) override { throw std::runtime_error("no text"); }
};

// The root is 200 by 100 with three 40 by 40 widgets in its upper half: (20, 20) hits the knob,
// (70, 20) the combo box, (120, 20) the label and (190, 90) nothing but the root. The strip from y
// = 60 down is free for widgets a test places itself.
class TooltipTest : public ::testing::Test
{
protected:
    TooltipTest()
    {
        m_parameters.Define(10, "Cutoff", 0.2f);
        m_parameters.Define(11, "Resonance", 0.4f);
        m_parameters.Define(12, "Drive", 0.6f);
        m_root.setSize(200, 100);
        m_root.setVisible(true);
        Place(m_knob, { 10, 10, 40, 40 });
        Place(m_combo, { 60, 10, 40, 40 });
        Place(m_label, { 110, 10, 40, 40 });
        m_label.SetTooltipText("Mute the track");
    }

    // A bubble that faded out left a copy of itself fading on the desktop: the messages run
    // until it went, or it would outlive JUCE's window system.
    ~TooltipTest() override
    {
        // This body runs before the members are destroyed, so JUCE is still up and can dispatch.
        // The count bounds the wait at about 100 runs of 10 ms, so an animation that does not end
        // cannot hang the run.
        auto& animator = juce::Desktop::getInstance().getAnimator();
        for (int i = 0; i < 100 && animator.isAnimating(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    }

    // The root does not own what it is given. A widget local to a test detaches itself from the
    // root in its own destructor, which runs before the fixture's.
    void Place(SmartComponent& widget, juce::Rectangle<int> bounds)
    {
        m_root.addAndMakeVisible(widget);
        widget.setBounds(bounds);
    }

    // A param manager whose bubble reads the test's clock.
    std::unique_ptr<ParamTooltipManager> MakeParamManager(const char* node = "<param_tooltip/>")
    {
        // The parsed skin is gone when this function returns, so the manager must have read what
        // it needs from the node by then.
        ParsedSkin skin(node);
        auto manager = std::make_unique<ParamTooltipManager>(ParamTooltip::Create(skin.Root(), "ParamTooltip"));
        // Set before any hover, so that each hide deadline is counted in g_now's time.
        manager->GetBubble().SetClock(&TestClock);
        return manager;
    }

    // The order of the members matters: JUCE is initialised first and shut down last, the
    // parameters exist before the widgets that hold their address, and the mouse driver goes
    // before the root it drives.
    juce::ScopedJuceInitialiser_GUI m_juce;
    Morvane::Testing::ScopedSkinSingletons m_singletons;
    RecordingControllerGenerator m_parameters;
    SmartComponent m_root { "Root" };
    RecordingView m_knob { "Knob", &m_parameters, { 10 } };
    Combobox m_combo { "Combo", &m_parameters, ParamId{11} };
    SmartComponent m_label { "Label" };
    MouseDriver m_mouse { m_root };
};

TEST_F(TooltipTest, HoverShowsTheValueAndFollowsItLeavingHidesIt)
{
    const auto manager = MakeParamManager();
    manager->AddComponent(&m_knob, &m_knob);
    Tooltip& bubble = manager->GetBubble();

    m_mouse.MoveTo({ 20, 20 });
    // Entering the widget just arms the manager: the widget becomes current and the 500 ms delay
    // starts, but the bubble stays hidden until the first tick.
    EXPECT_EQ(manager->GetCurrent(), &m_knob);
    EXPECT_EQ(manager->getTimerInterval(), 500);
    EXPECT_FALSE(bubble.isVisible());
    manager->timerCallback();
    EXPECT_TRUE(bubble.isVisible());
    EXPECT_TRUE(bubble.isOnDesktop());
    EXPECT_EQ(bubble.GetText(), "Cutoff: 0.20");
    // The first tick swaps the 500 ms delay for a 50 ms refresh, which is what lets the text
    // follow the parameter below.
    EXPECT_EQ(manager->getTimerInterval(), 50);

    // Rebuilt on every tick, in the one window put on the desktop at first.
    juce::ComponentPeer* window = bubble.getPeer();
    m_parameters.Write(10, 0.5f);
    manager->timerCallback();
    EXPECT_EQ(bubble.GetText(), "Cutoff: 0.50");
    EXPECT_EQ(bubble.getPeer(), window);

    // Leaving stops the manager's timer and hands the hiding to the bubble, which polls its own
    // deadline. With g_now at 1000 the deadline is 1050: a tick at 1049 keeps the bubble, one at
    // exactly 1050 hides it and ends the polling.
    m_mouse.MoveTo({ 190, 90 });
    EXPECT_FALSE(manager->isTimerRunning());
    EXPECT_EQ(manager->GetCurrent(), nullptr);
    EXPECT_EQ(bubble.GetHideDeadline(), g_now + 50);
    EXPECT_EQ(bubble.getTimerInterval(), 77);
    g_now += 49;
    bubble.timerCallback();
    EXPECT_TRUE(bubble.isVisible());
    g_now += 1;
    bubble.timerCallback();
    EXPECT_FALSE(bubble.isVisible());
    EXPECT_FALSE(bubble.isTimerRunning());
}

TEST_F(TooltipTest, ReleasingHidesAfterHalfASecondAndADragBringsItBack)
{
    const auto manager = MakeParamManager();
    manager->AddComponent(&m_knob, &m_knob);
    Tooltip& bubble = manager->GetBubble();
    m_mouse.MoveTo({ 20, 20 });
    manager->timerCallback();
    // The release moves the deadline to 500 ms, ten times the delay used when the mouse leaves.
    m_mouse.Click({ 20, 20 });
    EXPECT_EQ(bubble.GetHideDeadline(), g_now + 500);
    EXPECT_TRUE(bubble.isVisible()); // a knob's click keeps it up until then

    // A drag while the manager waits for nothing starts it at once.
    m_mouse.Down({ 20, 20 });
    // Stopped by hand to reach the idle state. The drag then starts the timer at the 50 ms
    // refresh, skipping the 500 ms hover delay.
    manager->stopTimer();
    m_mouse.DragTo({ 25, 30 });
    EXPECT_EQ(manager->GetCurrent(), &m_knob);
    EXPECT_EQ(manager->getTimerInterval(), 50);
    // Another drag leaves the running timer alone.
    manager->startTimer(500);
    m_mouse.DragTo({ 26, 31 });
    EXPECT_EQ(manager->getTimerInterval(), 500);
    m_mouse.Up({ 26, 31 });

    // Clicking the bubble keeps it up.
    g_now += 1000;
    bubble.mouseDown(m_mouse.MakeEvent(bubble, {}, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ(bubble.GetHideDeadline(), 0u);
    bubble.timerCallback();
    EXPECT_TRUE(bubble.isVisible());
}

TEST_F(TooltipTest, AComboBoxPressHidesAValueTooltipAtOnce)
{
    // A combo box with texts to offer; its menu is answered as dismissed.
    m_parameters.Parameter(11).texts = { "A", "B" };
    // In place before the click, because a press on the combo box opens its menu and a real modal
    // loop would block the test.
    Morvane::Testing::ScriptedModalRunner menus;
    const auto manager = MakeParamManager();
    manager->AddComponent(&m_knob, &m_knob);
    // The combo box is registered with the knob as its second argument, so the widget under the
    // mouse and the one given with it differ.
    manager->AddComponent(&m_combo, &m_knob);
    Tooltip& bubble = manager->GetBubble();
    m_mouse.MoveTo({ 70, 20 });
    manager->timerCallback();
    ASSERT_TRUE(bubble.isVisible());
    m_mouse.Click({ 70, 20 });
    EXPECT_FALSE(bubble.isVisible());
    // The mouse is still over the combo box, so a running timer would bring the bubble back over
    // the menu at its next tick.
    EXPECT_FALSE(manager->isTimerRunning());

    // The counterpart: the same manager starts again when the knob is entered, and the same click
    // leaves the bubble up there.
    m_mouse.MoveTo({ 20, 20 });
    manager->timerCallback();
    m_mouse.Click({ 20, 20 });
    EXPECT_TRUE(bubble.isVisible());
}

TEST_F(TooltipTest, TheTextManagerShowsAWidgetsTextAndAnyClickHidesIt)
{
    auto bubble = std::make_unique<Tooltip>();
    // The clock is set before the bubble is moved into the manager; from then on it is reached
    // through GetBubble().
    bubble->SetClock(&TestClock);
    TextTooltipManager manager(std::move(bubble));
    manager.AddComponent(&m_label, &m_label);
    m_mouse.MoveTo({ 120, 20 });
    manager.timerCallback();
    EXPECT_TRUE(manager.GetBubble().isVisible());
    EXPECT_EQ(manager.GetBubble().GetText(), "Mute the track");
    // Any click hides it (a widget that clicks at the press, so the release does not set the
    // delay again), and drags bring nothing.
    m_label.SetClickOnMouseDown(true);
    m_mouse.Down({ 120, 20 });
    EXPECT_EQ(manager.GetBubble().GetHideDeadline(), g_now + 50);
    // The press also clears the current widget, although the mouse has not left the label. The
    // drag that follows therefore finds the timer stopped and leaves it so, unlike a drag under
    // the value manager.
    EXPECT_EQ(manager.GetCurrent(), nullptr);
    m_mouse.DragTo({ 125, 25 });
    EXPECT_FALSE(manager.isTimerRunning());
    g_now += 50;
    manager.GetBubble().timerCallback();
    EXPECT_FALSE(manager.GetBubble().isVisible());
    m_mouse.Up({ 125, 25 });
}

TEST_F(TooltipTest, ValueTextsOfOneOrEveryActiveBinding)
{
    RecordingView multi("Multi", &m_parameters, { 10, 11, 12 });
    Place(multi, { 10, 60, 30, 30 });
    ParsedSkin skin(R"(<param_tooltip display-all-notified="1"/>)");
    struct Case
    {
        const char* node;
        const char* text;
    };
    // Without the flag, or with 0, the text is the first binding's alone and has no line break.
    // With 1, each of the three bindings adds a line, and the last one ends in a line break too.
    for (const Case& test : { Case { "<param_tooltip/>", "Cutoff: 0.20" },
                              Case { R"(<param_tooltip display-all-notified="0"/>)", "Cutoff: 0.20" },
                              Case { R"(<param_tooltip display-all-notified="1"/>)",
                                     "Cutoff: 0.20\nResonance: 0.40\nDrive: 0.60\n" } })
    {
        const auto manager = MakeParamManager(test.node);
        manager->AddComponent(&multi, &multi);
        SignalSlotEntry notifyAll;
        ASSERT_TRUE(multi.GetSlot("Parameter_NotifyAll", notifyAll));
        // The slot arrives inside a boost::any, so the cast must name its exact signature; any
        // other type throws bad_any_cast. It is called before the hover, so the bindings have been
        // notified by the time the text is built.
        boost::any_cast<SlotFunction<void()>>(notifyAll.value)();
        m_mouse.MoveTo({ 20, 70 });
        manager->timerCallback();
        EXPECT_EQ(manager->GetBubble().GetText(), test.text) << test.node;
        // Moving off the widget lets the next pass, with its new manager, begin with a fresh enter
        // event.
        m_mouse.MoveTo({ 190, 90 });
    }
    // One binding shows its display name whatever the flag.
    const auto manager = MakeParamManager(R"(<param_tooltip display-all-notified="1"/>)");
    manager->AddComponent(&m_knob, &m_knob);
    // The display name replaces the parameter's own name, so "Cutoff" becomes "Tone" while the
    // value part stays 0.20. The flag is on, yet no line break is added.
    m_knob.SetDisplayName("Tone");
    m_mouse.MoveTo({ 20, 20 });
    manager->timerCallback();
    EXPECT_EQ(manager->GetBubble().GetText(), "Tone: 0.20");
    // The flag accepts 0 or 1 and nothing else, so a word such as "yes" makes Create fail with a
    // message naming the attribute and the node.
    EXPECT_EQ(Morvane::Testing::SkinErrorMessage([] {
                  ParsedSkin bad(R"(<param_tooltip display-all-notified="yes"/>)");
                  ParamTooltip::Create(bad.Root(), "ParamTooltip");
              }),
              "Invalid argument for attribute display-all-notified in node ParamTooltip: required 0 or 1");
}

TEST_F(TooltipTest, RegistrationsAndTheShowFlag)
{
    LogCapture log({ "gui" }, Morvane::kLogError);
    auto manager = MakeParamManager();
    manager->AddComponent(&m_knob, &m_knob);
    // The second registration is refused and logged, and the count stays at 1. The expected log
    // text has no space between the message and the widget's name.
    manager->AddComponent(&m_knob, &m_knob);
    EXPECT_EQ(manager->GetRegisteredCount(), 1u);
    EXPECT_FALSE(log.LineWith("Component already recorded in tooltip managerKnob").empty());

    manager->m_showTooltip = false;
    m_mouse.MoveTo({ 20, 20 });
    // Two ticks with the flag off: the timer still goes from its 500 ms delay to the 50 ms refresh
    // and keeps running, so turning the flag on again needs no new hover.
    manager->timerCallback();
    manager->timerCallback();
    EXPECT_FALSE(manager->GetBubble().isVisible());
    EXPECT_EQ(manager->getTimerInterval(), 50);

    // A widget under the mouse that is not registered is reported, not shown.
    manager->m_showTooltip = true;
    // Called directly, because the manager does not listen to an unregistered widget and a mouse
    // move over the label would not reach it.
    manager->onSmartComponentEntered(&m_label, m_mouse.MakeEvent(m_label, { 120, 20 }, {}));
    manager->timerCallback();
    EXPECT_FALSE(log.LineWith("Component Label not found in map, should never happened").empty());
    EXPECT_FALSE(manager->GetBubble().isVisible());

    // Gone, it no longer listens.
    ISmartComponentListener* listener = manager.get();
    ASSERT_TRUE(m_knob.HasListener(listener));
    manager.reset();
    EXPECT_FALSE(m_knob.HasListener(listener));
}

TEST_F(TooltipTest, DeletingTheWidgetHidesTheBubbleAndForgetsIt)
{
    const auto manager = MakeParamManager();
    // On the heap, so the test can delete it while its bubble is showing.
    auto pad = std::make_unique<RecordingView>("Pad", &m_parameters, std::vector<int> { 11 });
    Place(*pad, { 10, 60, 30, 30 });
    manager->AddComponent(pad.get(), pad.get());
    m_mouse.MoveTo({ 20, 70 });
    manager->timerCallback();
    ASSERT_EQ(manager->GetBubble().GetText(), "Resonance: 0.40");
    // Deleting the widget has to undo everything that refers to it: the registration, the current
    // pointer and the running timer. The bubble is not hidden on the spot but after the usual 50
    // ms, on its own tick.
    pad.reset();
    EXPECT_EQ(manager->GetRegisteredCount(), 0u);
    EXPECT_EQ(manager->GetCurrent(), nullptr);
    EXPECT_FALSE(manager->isTimerRunning());
    g_now += 50;
    manager->GetBubble().timerCallback();
    EXPECT_FALSE(manager->GetBubble().isVisible());
}

TEST_F(TooltipTest, NoExceptionLeavesATimer)
{
    LogCapture log({ "gui" }, Morvane::kLogError);
    const auto manager = MakeParamManager();
    BrokenView broken("Broken", &m_parameters, { 12 });
    Place(broken, { 10, 60, 30, 30 });
    manager->AddComponent(&broken, &broken);
    m_mouse.MoveTo({ 20, 70 });
    // The value text is read inside this tick, so the exception starts there and must be caught
    // there, not thrown into JUCE's message loop. It is logged with its text, and the interval of
    // 50 shows that the timer goes on.
    manager->timerCallback();
    EXPECT_FALSE(log.LineWith("Exception in the tooltip manager's timer : no text").empty());
    EXPECT_EQ(manager->getTimerInterval(), 50);
}

TEST_F(TooltipTest, ARealBubbleWrapsLongTexts)
{
    Tooltip bubble;
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "word ";
    // 40 times five characters make 200, too long for one line within the 256 pixel limit. No
    // manager is involved, and the bubble keeps its own clock.
    bubble.ShowText(&m_knob, text);
    const juce::TextLayout& layout = bubble.GetTextLayout();
    EXPECT_LE(layout.getWidth(), 256.0f);
    EXPECT_GT(layout.getNumLines(), 1);
    // JUCE reports an interval of 0 for a stopped timer: showing a text does not by itself start
    // the countdown to hide it.
    EXPECT_EQ(bubble.getTimerInterval(), 0);
    int width = 0;
    int height = 0;
    bubble.getContentSize(width, height);
    // The bubble adds 16 pixels to each dimension after the layout's size is cut to a whole
    // number: a layout 240.7 wide gives 240 + 16 = 256.
    EXPECT_EQ(width, int(layout.getWidth()) + 16);
    EXPECT_EQ(height, int(layout.getHeight()) + 16);
    EXPECT_TRUE(bubble.isAlwaysOnTop());
    EXPECT_TRUE(bubble.isVisible());
}

} // namespace TooltipTests
