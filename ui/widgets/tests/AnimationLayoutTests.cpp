// Animations of widgets (timer steps called directly, their periods checked) and layouts
// stacking widgets, animated on a clock the test moves.

#include "ui/skin/Animation.h"
#include "ui/skin/Layout.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/TabbedGroup.h"

#include "ActionsFixture.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using namespace Morvane::JuceMorvaneLib;
using namespace Morvane::JuceMorvaneLib::DeclarativeUI;

// One step of an 8-bit opacity, the most by which a stored value may differ from the one computed.
constexpr float kAlphaTolerance = 1.0f / 255;

// A 40 x 20 panel inside the fixture's root, on which the tests run their animations by calling
// the timer callback themselves.
class Animations : public Morvane::Testing::ActionsFixture
{
protected:
    Animations()
    {
        m_panel.setBounds(0, 0, 40, 20);
        Root().addAndMakeVisible(m_panel);
    }
    // The panel is a member of this class and is destroyed before the root, which belongs to the
    // base.
    ~Animations() override { Root().removeChildComponent(&m_panel); }

    // Three steps in 300 ms give a period of 100 ms. "show" fades from 0 to 1 and any other type
    // from 1 to 0.
    static AnimationParams Fade(const std::string& type, int steps = 3)
    {
        AnimationParams params;
        params.timeMs = 300;
        params.stepCount = steps;
        params.type = type;
        params.fading = true;
        params.alphaBegin = type == "show" ? 0.0f : 1.0f;
        params.alphaEnd = type == "show" ? 1.0f : 0.0f;
        return params;
    }

    // Steps the run to its end, writing down the opacity and the next period of each step.
    std::vector<std::pair<float, int>> Run(Animation& animation)
    {
        std::vector<std::pair<float, int>> steps;
        // The guard ends the loop after 100 ticks, so an animation that never stops fails the test
        // and does not hang it.
        for (int guard = 0; animation.IsRunning() && guard < 100; ++guard)
        {
            animation.timerCallback();
            // The tick that ends the run is not written down, so the list holds only steps after
            // which the animation goes on.
            if (animation.IsRunning())
                steps.emplace_back(m_panel.getAlpha(), animation.GetPeriodMs());
        }
        return steps;
    }

    SmartComponent m_panel { "Panel" };
};

// Follows a hide from the request to the end. The animation holds the request back, plays the fade
// and only then lets the panel disappear.
TEST_F(Animations, HideFadesOutThenHides)
{
    Animation animation("Fade", Fade("hide"), &m_panel, "");
    m_panel.setVisible(true); // the first request passes without effect
    EXPECT_FALSE(animation.IsRunning());
    // This second request starts the run, and the panel must stay visible for the fade to be seen.
    m_panel.setVisible(false);
    EXPECT_TRUE(m_panel.isVisible()) << "the hide waits for the run";
    EXPECT_TRUE(animation.IsRunning());
    // The first tick is due after 1 ms, so the fade begins without waiting a whole period.
    EXPECT_EQ(animation.GetPeriodMs(), 1);
    m_panel.setVisible(false);
    EXPECT_EQ(animation.GetStep(), 0) << "an identical request neither restarts nor passes";
    animation.timerCallback();
    // Repeats the request in the middle of the run as well; the step stays at 1.
    m_panel.setVisible(false);
    EXPECT_EQ(animation.GetStep(), 1);

    // JUCE keeps the opacity in 8 bits.
    const auto steps = Run(animation);
    // Three steps from 1 to 0 have the opacities 1, 0.5 and 0. The first was taken by hand above,
    // so two remain, and a further tick hides the panel.
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_NEAR(steps[0].first, 0.5f, kAlphaTolerance);
    EXPECT_NEAR(steps[1].first, 0.0f, kAlphaTolerance);
    // 300 ms divided by 3 steps.
    EXPECT_EQ(steps[0].second, 100);
    EXPECT_EQ(steps[1].second, 100);
    EXPECT_FALSE(m_panel.isVisible());
    EXPECT_EQ(m_panel.GetCacheImage(), nullptr);
}

// The reverse of the hide: the panel has to be visible from the start for the fade to show, so the
// request passes at once and the opacity rises afterwards.
TEST_F(Animations, ShowAppearsAtOnceAndFadesIn)
{
    Animation animation("Fade", Fade("show"), &m_panel, "");
    m_panel.setVisible(true);
    // Makes the next show a real change, as the panel is visible after the first request.
    m_panel.setVisible(false);
    EXPECT_FALSE(m_panel.isVisible()) << "a show animation lets a hide through";
    m_panel.setVisible(true);
    EXPECT_TRUE(m_panel.isVisible());
    animation.timerCallback();
    // The first step sets the beginning of the fade.
    EXPECT_FLOAT_EQ(m_panel.getAlpha(), 0.0f);
    (void)Run(animation);
    EXPECT_FLOAT_EQ(m_panel.getAlpha(), 1.0f);
    EXPECT_TRUE(m_panel.isVisible());
}

// A rising fade runs from its begin to its end. For a falling one the rows expect 1 - end first
// and 1 - begin last: 0.5 to 0.2 gives 0.8 and then 0.5, and 1 to 0 in a single step gives just 0.
TEST_F(Animations, FadeBoundsAndOneStepRuns)
{
    const struct
    {
        float begin;
        float end;
        int steps;
        std::vector<float> alphas;
    } cases[] = {
        { 0.5f, 0.2f, 2, { 0.8f, 0.5f } },
        { 0.2f, 0.5f, 2, { 0.2f, 0.5f } },
        { 1.0f, 0.0f, 1, { 0.0f } }, // one step: the end of the fade
    };
    for (const auto& row : cases)
    {
        AnimationParams params = Fade("hide", row.steps);
        params.alphaBegin = row.begin;
        params.alphaEnd = row.end;
        Animation animation("Fade", params, &m_panel, "");
        // Uses up the first request, which passes without effect, so that the hide starts the run.
        m_panel.setVisible(true);
        m_panel.setVisible(false);
        std::vector<float> alphas;
        for (int guard = 0; animation.IsRunning() && guard < 10; ++guard)
        {
            const int before = animation.GetStep();
            animation.timerCallback();
            // Only ticks that advance the step count; the closing tick plays none, so the list is
            // as long as the number of steps.
            if (animation.GetStep() > before)
                alphas.push_back(m_panel.getAlpha());
        }
        ASSERT_EQ(alphas.size(), row.alphas.size()) << row.begin << " " << row.end;
        for (std::size_t i = 0; i < alphas.size(); ++i)
            EXPECT_NEAR(alphas[i], row.alphas[i], kAlphaTolerance) << row.begin << " " << row.end << " step " << i;
        // Calls the JUCE method directly, past the SmartComponent's own, so that the panel is
        // shown again without another request to the animation still attached. The opacity is
        // restored for the next row too.
        m_panel.juce::Component::setVisible(true);
        m_panel.setAlpha(1.0f);
    }
}

// Disabling lets show and hide requests take effect at once, without a fade. Animations of a
// button's state ignore the setting and still run.
TEST_F(Animations, DisabledShowAndHidePassWhileButtonAnimationsPlay)
{
    Animation animation("Fade", Fade("hide"), &m_panel, "");
    animation.SetEnabled(false);
    m_panel.setVisible(true);
    m_panel.setVisible(false);
    EXPECT_FALSE(m_panel.isVisible());
    EXPECT_FALSE(animation.IsRunning());

    const juce::Image image(juce::Image::ARGB, 4, 4, true);
    Button button("Button", image, image, image, image, true);
    Root().addAndMakeVisible(button);
    Animation on("On", Fade("on"), &button, "");
    on.SetEnabled(false);
    // The change of state to 1 is what sets off an animation of type "on".
    button.SetButtonState(1);
    EXPECT_TRUE(on.IsRunning());
    // The button is a local, so it leaves the fixture's root before it is destroyed.
    Root().removeChildComponent(&button);
}

// Plays four images of one colour each, so the colour in the middle of the panel tells which frame
// is on show.
TEST_F(Animations, FramesPlayInReverseIntoTheCacheImage)
{
    const juce::Colour colours[] = { juce::Colours::red, juce::Colours::green, juce::Colours::blue,
                                     juce::Colours::yellow };
    // The file numbers start at 1: red is in glow_1 and yellow in glow_4.
    for (int i = 0; i < 4; ++i)
        m_resources.WritePng("anim/glow_" + std::to_string(i + 1) + ".png", 8, 8, colours[i]);
    AnimationParams params;
    params.timeMs = 400;
    params.stepCount = 4;
    params.type = "hide";
    params.framePath = "anim/glow_";
    params.reverse = true;
    Animation animation("Glow", params, &m_panel, "");
    ASSERT_EQ(animation.GetFrames().size(), 4u);
    m_panel.setVisible(true);
    m_panel.setVisible(false);
    for (int step = 0; step < 4; ++step)
    {
        animation.timerCallback();
        ASSERT_NE(m_panel.GetCacheImage(), nullptr);
        // Reversed, step 0 shows colours[3], yellow, and step 3 shows colours[0], red. The point
        // 20, 10 is the centre of the 40 x 20 panel.
        EXPECT_EQ(m_panel.GetCacheImage()->getPixelAt(20, 10), colours[3 - step]) << step;
    }
    // The fifth tick ends the run and takes the last frame away.
    animation.timerCallback();
    EXPECT_EQ(m_panel.GetCacheImage(), nullptr);
}

// The animation does not own its widget and outlives it here. It has to notice the deletion, stop
// and drop its pointer, so that a later tick does no harm.
TEST_F(Animations, ADeletedWidgetStopsTheRun)
{
    auto widget = std::make_unique<SmartComponent>("Gone");
    Animation animation("Fade", Fade("hide"), widget.get(), "");
    widget->setVisible(true);
    widget->setVisible(false);
    ASSERT_TRUE(animation.IsRunning());
    widget.reset();
    EXPECT_FALSE(animation.IsRunning());
    EXPECT_EQ(animation.GetWidget(), nullptr);
    animation.timerCallback(); // touches nothing
}

TEST_F(Animations, SkinAttributesAndErrors)
{
    // W is a label and B a button: types "on" and "off" are refused for the first and accepted for
    // the second.
    const std::string components = R"(<components x="0" y="0" w="200" h="100"><label title="W" @/>
        <test-button title="B" @/></components>)";
    const struct
    {
        const char* node;
        std::string error;
    } cases[] = {
        { R"(<animation title="A" component="W" time-ms="1" nb-step="1" type="blink"/>)",
          "Type not known for animation A. Enabled are show or hide" },
        { R"(<animation title="A" component="W" time-ms="1" nb-step="1" type="on"/>)",
          "W should be a button to have access to type on or off" },
        { R"(<animation title="A" component="W" nb-step="1" type="show"/>)", "Attribute (time-ms) required not defined" },
        { R"(<animation title="A" component="W" time-ms="1" type="show"/>)", "Attribute (nb-step) required not defined" },
        { R"(<animation title="A" component="W" time-ms="1" nb-step="1"/>)", "Attribute (type) required not defined" },
        { R"(<animation title="A" component="W" time-ms="1" nb-step="1" type="show" reverse="2"/>)",
          "Invalid argument for attribute reverse in node animation: required 0 or 1" },
        { R"(<animation title="A" component="B" time-ms="1" nb-step="1" type="off"/>)", "nothing thrown" },
    };
    // Each row starts from a reset fixture, so a failed build leaves nothing behind for the next.
    for (const auto& row : cases)
    {
        Reset();
        EXPECT_EQ(BuildError(components + "<actions>" + row.node + "</actions>"), row.error) << row.node;
    }

    // "alpha-fading" 0 leaves the fade off; 1 chooses the type's fade, "alpha-end" replaces its end.
    Reset();
    ASSERT_TRUE(Build(components + R"(<actions>
        <animation title="Off" component="W" time-ms="1" nb-step="2" type="hide" alpha-fading="0"/>
        <animation title="On" component="W" time-ms="1" nb-step="2" type="show" alpha-fading="1" alpha-end="0.5"/>
        </actions>)"));
    // A negative opacity means that there is no fade; 0 could not mean it, being a valid opacity.
    EXPECT_LT(Action<Animation>("Off")->GetParams().alphaBegin, 0.0f);
    EXPECT_LT(Action<Animation>("Off")->GetParams().alphaEnd, 0.0f);
    // The beginning comes from the type "show", the end from the attribute.
    EXPECT_FLOAT_EQ(Action<Animation>("On")->GetParams().alphaBegin, 0.0f);
    EXPECT_FLOAT_EQ(Action<Animation>("On")->GetParams().alphaEnd, 0.5f);
}

// --- Layouts ---

class Layouts : public Morvane::Testing::ActionsFixture
{
protected:
    // The skin of a box with three labels 20, 30 and 40 high, 90 together, and a layout of the
    // given kind over them. Extra nodes are put before the layout; if there are some, the layout
    // is also tied to a group titled "Tabs", which they must define.
    static std::string Stack(const std::string& kind, const std::string& extra = {})
    {
        return R"(<components x="0" y="0" w="200" h="100">
            <label title="Box" x="0" y="0" w="100" h="90">
              <label title="A" x="0" y="0" w="100" h="20"/><label title="B" x="0" y="0" w="100" h="30"/>
              <label title="C" x="0" y="0" w="100" h="40"/></label>
            <test-button title="T1" @/><test-button title="T2" @/></components><actions>)" +
               extra + "<" + kind + R"( title="L" component="Box")" +
               (extra.empty() ? "" : R"( tabbed-group="Tabs")") +
               R"(><smartcomponent title="A"/><smartcomponent title="B"/><smartcomponent title="C"/></)" + kind +
               "></actions>";
    }

    std::vector<int> Ys() { return { Widget("A")->getY(), Widget("B")->getY(), Widget("C")->getY() }; }
};

// Tops are the sums of the visible heights above: 0, 20 and 20 + 30 = 50.
TEST_F(Layouts, StackFollowsVisibility)
{
    ASSERT_TRUE(Build(Stack("layout")));
    EXPECT_EQ(Ys(), (std::vector<int> { 0, 20, 50 }));
    EXPECT_EQ(Widget("Box")->getHeight(), 90);
    Widget("B")->setVisible(false);
    // The hidden B takes no room, so C moves up to 20 and the box shrinks to 20 + 40 = 60. B keeps
    // its own height and gets its place back when shown.
    EXPECT_EQ(Ys(), (std::vector<int> { 0, 20, 20 }));
    EXPECT_EQ(Widget("Box")->getHeight(), 60);
    EXPECT_EQ(Widget("B")->getHeight(), 30);
    Widget("B")->setVisible(true);
    EXPECT_EQ(Ys(), (std::vector<int> { 0, 20, 50 }));
}

// A layout tied to a tabbed group waits for the group to finish a change, and so stacks once and
// not at each widget shown or hidden on the way.
TEST_F(Layouts, WithATabbedGroupOnlyChangeFinishedRestacks)
{
    const std::string tabs = R"(<tabbed_group title="Tabs"><controller control="T1" component="A"/>
        <controller control="T2" component="C"/></tabbed_group>)";
    ASSERT_TRUE(Build(Stack("layout", tabs)));
    // Tab 1 shows A and hides C.
    EXPECT_EQ(Widget("Box")->getHeight(), 50);
    Widget("B")->setVisible(false);
    EXPECT_EQ(Widget("Box")->getHeight(), 50) << "a visibility change alone does not re-stack";
    // Counted from 0, this is the second tab: A is hidden and C shown. B was hidden before, so C
    // stands alone at the top with its height of 40.
    Action<TabbedGroup>("Tabs")->SetActive(1);
    EXPECT_EQ(Widget("Box")->getHeight(), 40);
    EXPECT_EQ(Widget("C")->getY(), 0);
}

// The rows cover names that do not resolve and malformed children. "Other" exists but is a layout
// and no tabbed group, so it is reported like a missing one. "Out" exists too, but outside the
// box, and a layout accepts only widgets within its component.
TEST_F(Layouts, ErrorsOfTheNode)
{
    const std::string components = R"(<components x="0" y="0" w="200" h="100"><label title="Box" @>
        <label title="In" @/></label><label title="Out" @/></components>)";
    const struct
    {
        const char* node;
        std::string error;
    } cases[] = {
        { R"(<layout title="L" component="Nope"/>)", "The layout component Nope has not been found." },
        { R"(<layout title="Other"/><layout title="L" tabbed-group="Other"/>)",
          "The layout component Other has not been found." },
        { R"(<layout title="L" tabbed-group="Missing"/>)", "The layout component Missing has not been found." },
        { R"(<layout title="L"><widget title="In"/></layout>)", "[LAYOUT] Unknown node widget" },
        { R"(<layout title="L"><smartcomponent/></layout>)", "Attribute (title) required not defined" },
        { R"(<layout title="L" component="Box"><smartcomponent title="Out"/></layout>)",
          "The layout child component Out has not been found." },
    };
    for (const auto& row : cases)
    {
        Reset();
        EXPECT_EQ(BuildError(components + "<actions>" + row.node + "</actions>"), row.error) << row.node;
    }
}

// Deleting one stacked widget makes the layout give up the others as well, and its own destruction
// leaves no listener behind.
TEST(LayoutLifetime, ADeletedWidgetLeavesTheLayoutInertAndUnhooked)
{
    SmartComponent box("Box");
    SmartComponent a("A");
    SmartComponent c("C");
    // Held by pointer so that it can be deleted in the middle of the test.
    auto b = std::make_unique<SmartComponent>("B");
    for (SmartComponent* widget : { &a, b.get(), &c })
    {
        widget->setSize(100, 20);
        box.addAndMakeVisible(*widget);
    }
    {
        Layout layout("L", LayoutAttributes { &box, { &a, b.get(), &c }, nullptr });
        layout.UpdateLayout();
        // Two widgets of 20 lie above it.
        EXPECT_EQ(c.getY(), 40);
        b.reset();
        // The whole list is emptied, not just the entry of the deleted widget, and the two checks
        // below show that the survivors are no longer listened to.
        EXPECT_TRUE(layout.GetWidgets().empty());
        EXPECT_FALSE(a.HasListener(&layout));
        EXPECT_FALSE(c.HasListener(&layout));
        // Nothing reacts any more: C keeps its place, and the box keeps the 3 x 20 = 60 of the
        // first stacking.
        c.setVisible(false);
        EXPECT_EQ(c.getY(), 40);
        EXPECT_EQ(box.getHeight(), 60);
    }
    // The layout is gone and no widget kept it: a visibility change reaches nothing.
    a.setVisible(false);
}

// Replaces the layout's clock by a counter that the tests move, so that positions depend on exact
// times and not on the speed of the machine.
class AnimatedLayouts : public Layouts
{
protected:
    AnimatedLayout* Animated(const std::string& extra = {})
    {
        EXPECT_TRUE(Build(Stack("animated-layout", extra)));
        auto* layout = Action<AnimatedLayout>("L");
        layout->SetClock([this] { return m_now; });
        return layout;
    }
    // The clock counts nanoseconds, hence the factor of a million. The tick follows at once, as no
    // timer is waited for.
    void Advance(int milliseconds, AnimatedLayout& layout)
    {
        m_now += std::int64_t(milliseconds) * 1000000;
        layout.timerCallback();
    }

    std::int64_t m_now = 1;
};

// Slides are linear in time and stop exactly at their target. A box that grows does so before the
// slides, so nothing is cut off; one that shrinks waits for them.
TEST_F(AnimatedLayouts, MovesSlideWithoutOvershootAndShrinksWait)
{
    AnimatedLayout* layout = Animated();
    EXPECT_EQ(Ys(), (std::vector<int> { 0, 20, 50 })) << "the first stacking jumps";
    EXPECT_EQ(layout->GetDurationMs(), 500);

    // A grows by 30: it is the top widget and jumps; B and C slide 30 down; the box grows at once
    // (its children's resizing puts them at their new places, the first tick back at the start).
    Widget("A")->setSize(100, 50);
    layout->UpdateLayout();
    EXPECT_EQ(Widget("Box")->getHeight(), 120);
    // A stays at 0 and needs no move, so only B and C are pending.
    ASSERT_EQ(layout->GetPendingMoves(), 2u);
    layout->timerCallback(); // the first tick starts the clocks
    EXPECT_EQ(Ys(), (std::vector<int> { 0, 20, 50 }));
    std::vector<int> bYs;
    for (int tick = 0; tick < 6; ++tick)
    {
        // 30 pixels in 500 ms are 6 per 100 ms: from 20, B passes 26, 32, 38 and 44 and arrives at
        // 50. The sixth tick, at 600 ms, must leave it there.
        Advance(100, *layout);
        bYs.push_back(Widget("B")->getY());
    }
    EXPECT_EQ(bYs, (std::vector<int> { 26, 32, 38, 44, 50, 50 }));
    EXPECT_EQ(Widget("C")->getY(), 80);
    EXPECT_EQ(layout->GetPendingMoves(), 0u);
    EXPECT_FALSE(layout->IsTicking());

    // A shrinks back: the box keeps its height until the first move ends.
    Widget("A")->setSize(100, 20);
    layout->UpdateLayout();
    EXPECT_EQ(Widget("Box")->getHeight(), 120);
    layout->timerCallback();
    // After 400 of the 500 ms the moves are still under way, so the box is still at 120; the next
    // 200 ms end them and let it shrink to 90.
    Advance(400, *layout);
    EXPECT_EQ(Widget("Box")->getHeight(), 120);
    Advance(200, *layout);
    EXPECT_EQ(Widget("Box")->getHeight(), 90);
    EXPECT_EQ(Ys(), (std::vector<int> { 0, 20, 50 }));
}

// A child's time counts only along with a step count: "Half" gives the time alone and keeps the
// 500 ms, while "Set" gives both and gets 300 ms and 5 steps.
TEST_F(AnimatedLayouts, ChildTimesAndDeletion)
{
    Reset();
    ASSERT_TRUE(Build(R"(<components x="0" y="0" w="200" h="100"><label title="A" x="0" y="0" w="10" h="20"/>
        <label title="B" x="0" y="0" w="10" h="20"/></components><actions>
        <animated-layout title="Half"><smartcomponent title="A" time-ms="300"/><smartcomponent title="B"/></animated-layout>
        <animated-layout title="Set"><smartcomponent title="A" time-ms="300" nb-step="5"/></animated-layout>
        </actions>)"));
    EXPECT_EQ(Action<AnimatedLayout>("Half")->GetDurationMs(), 500);
    EXPECT_EQ(Action<AnimatedLayout>("Set")->GetDurationMs(), 300);
    EXPECT_EQ(Action<AnimatedLayout>("Set")->GetStepCount(), 5);

    auto* layout = Action<AnimatedLayout>("Half");
    // A grows from 20 to 40 and stays at the top, so B is the one widget that has to slide.
    Widget("A")->setSize(10, 40);
    layout->UpdateLayout();
    ASSERT_EQ(layout->GetPendingMoves(), 1u);
    EXPECT_TRUE(layout->IsTicking());
    // As B's destructor would tell it (B stays, without the layout).
    Widget("B")->RemoveListener(layout);
    // Losing a widget while a slide is pending drops the move, stops the timer and unhooks the
    // layout from A too. The tick that follows has nothing left to do.
    layout->onSmartComponentDeleted(Widget("B"));
    EXPECT_EQ(layout->GetPendingMoves(), 0u);
    EXPECT_FALSE(layout->IsTicking());
    EXPECT_FALSE(Widget("A")->HasListener(layout));
    layout->timerCallback();
}

} // namespace
