// The image button made by the test builder's "test-button" (state, signal, listeners, clicks,
// painting) and tabbed groups over such buttons.

#include "ui/skin/SignalConnector.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/testing/RecordingListener.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/TabbedGroup.h"

#include "ActionsFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace Morvane::JuceMorvaneLib;
using namespace Morvane::JuceMorvaneLib::DeclarativeUI;
using Morvane::Testing::AllPixelsNear;
using Morvane::Testing::TestSkinBuilder;

// A fixture with two buttons for the state and click tests, and a row of three buttons over a row
// of labels that serve as pages for the groups.
class Buttons : public Morvane::Testing::ActionsFixture
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the widgets
    // without checking the build again.
    void SetUp() override
    {
        ASSERT_TRUE(Build(R"(<components x="0" y="0" w="200" h="100">
            <test-button title="Toggle" x="0" y="0" w="20" h="10"/>
            <test-button title="Push" x="30" y="0" w="20" h="10" toggle="0"/>
            <test-button title="B1" x="0" y="20" w="20" h="10"/><test-button title="B2" x="30" y="20" w="20" h="10"/>
            <test-button title="B3" x="60" y="20" w="20" h="10"/>
            <label title="P1" x="0" y="40" w="20" h="20"/><label title="P2" x="30" y="40" w="20" h="20"/>
            <label title="P3" x="60" y="40" w="20" h="20"/><label title="Off" x="90" y="40" w="20" h="20"/>
            </components>)"));
    }
};

TEST_F(Buttons, StateSignalListenersAndPaint)
{
    auto* button = Widget<Button>("Toggle");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetButtonState(), 0);
    Morvane::Testing::RecordingListener listener;
    button->AddListener(&listener);
    std::vector<int> emitted;
    button->m_toggleStateChanged.connect([&](int state) { emitted.push_back(state); });

    // The off look is painted before any state is set, so it also covers the button as it comes
    // out of the build.
    EXPECT_TRUE(AllPixelsNear(Morvane::Testing::PaintComponent(*button), { 0, 0, 20, 10 },
                              juce::Colour(TestSkinBuilder::kTestButtonOff)));
    button->SetButtonState(1);
    button->SetButtonState(1);
    EXPECT_EQ(emitted, (std::vector<int> { 1, 1 })) << "the same state again still emits";
    EXPECT_EQ(listener.Notices(), (std::vector<std::string> { "state Toggle", "state Toggle" }));
    EXPECT_TRUE(AllPixelsNear(Morvane::Testing::PaintComponent(*button), { 0, 0, 20, 10 },
                              juce::Colour(TestSkinBuilder::kTestButtonOn)));
    SignalSlotEntry signal;
    EXPECT_TRUE(button->GetSignal("ToggleStateChanged", signal));
    EXPECT_EQ(signal.type, kSignalInt);
    // The listener is a local, while the button belongs to the fixture and outlives it, so it has
    // to be taken off before the test ends.
    button->RemoveListener(&listener);
}

TEST_F(Buttons, ReleasesInsideToggleOrResetAndOutsideDoNothing)
{
    Morvane::Testing::MouseDriver mouse(Root());
    auto* toggle = Widget<Button>("Toggle");
    mouse.Click({ 5, 5 });
    EXPECT_EQ(toggle->GetButtonState(), 1);
    mouse.Click({ 5, 5 });
    EXPECT_EQ(toggle->GetButtonState(), 0);
    Morvane::Testing::RecordingListener listener;
    toggle->AddListener(&listener);
    // The button is off at this point after two clicks. The press lands on it and the release on
    // empty ground, which must leave the state alone.
    mouse.Down({ 5, 5 });
    mouse.Up({ 150, 80 });
    EXPECT_EQ(toggle->GetButtonState(), 0);
    // Other notices, such as those for the press itself, may arrive. A click or a change of state
    // may not.
    for (const std::string& notice : listener.Notices())
        EXPECT_TRUE(notice != "clicked Toggle" && notice != "state Toggle") << notice;
    toggle->RemoveListener(&listener);

    auto* push = Widget<Button>("Push");
    // Push has toggle="0", so a click sets it to 0 instead of flipping it. Starting from 1 makes
    // that reset visible.
    push->SetButtonState(1);
    mouse.Click({ 35, 5 });
    EXPECT_EQ(push->GetButtonState(), 0);
}

TEST_F(Buttons, TabbedGroupSelectsSignalsAndRefusesBadIndices)
{
    // The group is a local and goes before the fixture's widgets do, so they are still there when
    // it is destroyed.
    TabbedGroup group("G", false);
    group.AddTab(Widget<Button>("B1"), Widget("P1"), nullptr);
    group.AddTab(Widget<Button>("B2"), Widget("P2"), nullptr);
    group.AddTab(Widget<Button>("B3"), Widget("P3"), nullptr);
    int finished = 0;
    group.m_changeFinished.connect([&] { ++finished; });
    EXPECT_EQ(finished, 0) << "adding tabs emits nothing";

    // One call turns B2 on, turns the other two off, shows P2 alone and reports a single finished
    // change.
    group.SetActive(1);
    EXPECT_EQ(finished, 1);
    const char* buttons[] = { "B1", "B2", "B3" };
    const char* pages[] = { "P1", "P2", "P3" };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(Widget<Button>(buttons[i])->GetButtonState(), i == 1 ? 1 : 0) << i;
        EXPECT_EQ(Widget(pages[i])->isVisible(), i == 1) << i;
    }
    // With three tabs the valid indices are 0 to 2, so -1 and 3 are the nearest bad ones.
    // SetActiveWhileBuilding reports them as a skin error and SetActive does not throw; either way
    // P2 stays shown.
    for (const int bad : { -1, 3 })
    {
        EXPECT_EQ(Morvane::Testing::SkinErrorMessage([&] { group.SetActiveWhileBuilding(bad); }),
                  "Idx " + std::to_string(bad) + " not valid for tabbed button group G");
        EXPECT_EQ(Morvane::Testing::SkinErrorMessage([&] { group.SetActive(bad); }), "nothing thrown")
            << "after the build a bad index is only logged";
        EXPECT_TRUE(Widget("P2")->isVisible());
    }

    // A page that belongs to no tab leaves the selection as it was, while P3 selects the third tab
    // and hides P2.
    group.SelectTabOfPage(Widget("Off"));
    EXPECT_TRUE(Widget("P2")->isVisible()) << "no tab of that page";
    group.SelectTabOfPage(Widget("P3"));
    EXPECT_TRUE(Widget("P3")->isVisible());
    EXPECT_FALSE(Widget("P2")->isVisible());

    Morvane::Testing::MouseDriver mouse(Root());
    // The point hits B1, which spans y = 20 to 30. The group follows the click on the button
    // without a call to SetActive, and turns off B3, which was selected until now.
    mouse.Click({ 5, 25 });
    EXPECT_TRUE(Widget("P1")->isVisible());
    EXPECT_EQ(Widget<Button>("B3")->GetButtonState(), 0);
}

TEST_F(Buttons, SingleTabToggles)
{
    TabbedGroup group("Single", false);
    // A lone tab is active as soon as it is added. The third argument is the page shown while the
    // button is off.
    group.AddTab(Widget<Button>("B1"), Widget("P1"), Widget("Off"));
    EXPECT_TRUE(Widget("P1")->isVisible());
    // With one tab, naming the active index again switches it off, where a group of several would
    // keep it selected. The click below switches it back on.
    group.SetActive(0);
    EXPECT_FALSE(Widget("P1")->isVisible());
    EXPECT_TRUE(Widget("Off")->isVisible());
    EXPECT_EQ(Widget<Button>("B1")->GetButtonState(), 0);
    Morvane::Testing::MouseDriver mouse(Root());
    mouse.Click({ 5, 25 });
    EXPECT_TRUE(Widget("P1")->isVisible());
    EXPECT_FALSE(Widget("Off")->isVisible());
    // With a second tab the on and off pages would no longer follow one button, so the group
    // refuses it with a skin error.
    EXPECT_EQ(Morvane::Testing::SkinErrorMessage([&] { group.AddTab(Widget<Button>("B2"), nullptr, nullptr); }),
              "Cannot add another connection when using a tabbed group controlled by one toggle for component Single");
}

TEST(TabbedGroupLifetime, ADeletedWidgetEmptiesTheGroupAndTheRestForgetIt)
{
    const juce::Image image(juce::Image::ARGB, 4, 4, true);
    auto first = std::make_unique<Button>("First", image, image, image, image, true);
    Button second("Second", image, image, image, image, true);
    SmartComponent page("Page");
    // Holding the group and the first button by unique_ptr lets the test choose which goes first.
    // The other two widgets are plain locals declared earlier, so they outlive the group.
    auto group = std::make_unique<TabbedGroup>("G", false);
    group->AddTab(first.get(), &page, nullptr);
    group->AddTab(&second, nullptr, nullptr);
    // Losing one watched widget drops all the tabs, not just its own, and the group also takes
    // itself off the second button and the page, which are still alive.
    first.reset();
    EXPECT_TRUE(group->GetTabs().empty());
    EXPECT_FALSE(second.HasListener(group.get()));
    EXPECT_FALSE(page.HasListener(group.get()));
    // With no tabs left even index 0 is out of range, so the strict call throws while SetActive
    // below does not.
    EXPECT_NE(Morvane::Testing::SkinErrorMessage([&] { group->SetActiveWhileBuilding(0); }), "nothing thrown");
    second.SetButtonState(1);
    group->SetActive(0);
    EXPECT_EQ(second.GetButtonState(), 1) << "a group that forgot its tabs changes nothing";

    // A group that outlives nothing it watched, and one that goes first.
    auto kept = std::make_unique<TabbedGroup>("K", false);
    kept->AddTab(&second, &page, nullptr);
    // The address is noted before the reset, as kept.get() would be null afterwards and
    // HasListener needs the old pointer to look for.
    const TabbedGroup* keptAddress = kept.get();
    kept.reset();
    EXPECT_FALSE(second.HasListener(const_cast<TabbedGroup*>(keptAddress)));
    EXPECT_FALSE(page.HasListener(const_cast<TabbedGroup*>(keptAddress)));
    // A state change notifies the button's listeners, so a group still registered here would be
    // called after its destruction.
    second.SetButtonState(1);
}

} // namespace
