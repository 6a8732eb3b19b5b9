// Tabbed groups as skins build them: slots and signals, the one-tab toggle, groups bound to a
// parameter, selection on mouse entry, indices outside the tabs, and the resizable groups that
// fit a base widget to the page shown.

#include "ui/skin/SignalConnector.h"
#include "ui/testing/MouseDriver.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ResizableTabbedGroup.h"
#include "ui/widgets/TabbedGroup.h"

#include "ActionsFixture.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace TabbedGroupTests {

using namespace Morvane::JuceMorvaneLib;
using namespace Morvane::JuceMorvaneLib::DeclarativeUI;
using Strings = std::vector<std::string>;

// Looks a slot up by name and calls it through the stored boost::any. The Signature must be the
// very type the slot was registered with, since any_cast converts nothing and throws bad_any_cast
// on a mismatch; so a slot taking an int is called as void(int) and one without arguments as
// void().
template <class Signature, class... Arguments>
void CallSlot(Slots& slots, const std::string& name, Arguments... arguments)
{
    SignalSlotEntry entry;
    // On an unknown name this leaves only the helper, before the cast of an entry that was not
    // filled; the calling test is marked failed but runs on.
    ASSERT_TRUE(slots.GetSlot(name, entry)) << name;
    boost::any_cast<SlotFunction<Signature>>(entry.value)(arguments...);
}

// Three tab buttons B0-B2 over three pages P0-P2 inside a base panel (which does not rescale
// them), an off page and a plain label.
constexpr const char* kTabs = R"(<components x="0" y="0" w="400" h="400">
  <test-button title="B0" x="0" y="0" w="20" h="10"/><test-button title="B1" x="30" y="0" w="20" h="10"/>
  <test-button title="B2" x="60" y="0" w="20" h="10"/>
  <label title="Base" x="100" y="0" w="120" h="350">
    <label title="P0" x="0" y="20" w="50" h="300" is-resizing="0"/>
    <label title="P1" x="0" y="20" w="80" h="120" is-resizing="0"/>
    <label title="P2" x="0" y="20" w="60" h="60" is-resizing="0"/>
  </label>
  <label title="Off" x="0" y="20" w="20" h="20"/><label title="Plain" x="0" y="390" w="10" h="10"/>
</components>)";

// Holds no default node, so that callers can append their own before the closing group tag.
std::string ThreeTabs()
{
    return R"(<controller control="B0" component="P0"/><controller control="B1" component="P1"/>
              <controller control="B2" component="P2"/>)";
}

// Puts the same widgets in front of each test's actions and reads the results back as short digit
// strings, so one comparison covers a whole set of pages or buttons.
class TabbedGroups : public Morvane::Testing::ActionsFixture
{
protected:
    bool BuildActions(const std::string& actions)
    {
        return Build(std::string(kTabs) + "<actions>" + actions + "</actions>");
    }
    // For builds expected to fail: gives back the error text, or "nothing thrown" when the build
    // succeeds.
    std::string BuildActionsError(const std::string& actions)
    {
        return BuildError(std::string(kTabs) + "<actions>" + actions + "</actions>");
    }
    // "1" for each visible widget of the names, else "0".
    std::string Visible(std::initializer_list<const char*> names)
    {
        // Digits follow the order of the names given. JUCE's isVisible is the component's own
        // flag, so a hidden parent does not turn a page's digit to 0.
        std::string shown;
        for (const char* name : names)
            shown += Widget(name)->isVisible() ? '1' : '0';
        return shown;
    }
    // One digit per button from B0 to B2, so "010" means that B1 alone is on. The sum gives a
    // readable digit only for states 0 to 9.
    std::string States()
    {
        std::string states;
        for (const char* name : { "B0", "B1", "B2" })
            states += static_cast<char>('0' + Widget<Button>(name)->GetButtonState());
        return states;
    }
    // Writes down the group's two signals in order.
    void Record(TabbedGroup& group)
    {
        // Both receivers append to the fixture's one list, so entries from several recorded groups
        // mix in order of arrival. Only what is emitted after connecting is seen.
        group.m_switchVisible.connect([this](int index) { signals.push_back("SwitchVisible(" + std::to_string(index) + ")"); });
        group.m_changeFinished.connect([this] { signals.push_back("ChangeFinished"); });
    }
    // Record does not empty this list; a test that records a second group clears it first.
    Strings signals;
};

TEST_F(TabbedGroups, SlotsSelectHideAndShowWithSignalsInOrder)
{
    ASSERT_TRUE(BuildActions(R"(<tabbed_group title="Tabs">)" + ThreeTabs() + "</tabbed_group>"));
    auto* group = Action<TabbedGroup>("Tabs");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(States(), "100") << "the first tab is selected once built";
    EXPECT_EQ(Visible({ "P0", "P1", "P2" }), "100");
    // Connected after the build, so the initial selection of the first tab leaves no entry in the
    // list.
    Record(*group);

    CallSlot<void(int)>(*group, "SetActive", 1);
    EXPECT_EQ(States(), "010");
    EXPECT_EQ(Visible({ "P0", "P1", "P2" }), "010");
    // Comparing the whole list checks the order and also that one selection emits each signal
    // once.
    EXPECT_EQ(signals, (Strings { "SwitchVisible(1)", "ChangeFinished" }));

    CallSlot<void()>(*group, "HidePage_2");
    // The slot carries its index in its name and hides the button together with the page: B2 and
    // P2 are gone, while B0 and the selected P1 stay.
    EXPECT_EQ(Visible({ "B2", "P2", "B0", "P1" }), "0011");
    CallSlot<void()>(*group, "SetActivePage_0");
    EXPECT_EQ(States(), "100");
    CallSlot<void()>(*group, "AllVisible");
    // Undoes the hiding of B2 and P2 as well, and shows the pages together although only one tab
    // is selected.
    EXPECT_EQ(Visible({ "B0", "B1", "B2", "P0", "P1", "P2" }), "111111");

    // Adding tabs emits nothing.
    TabbedGroup fresh("Fresh", false);
    // The list still holds the entries of the first group, so it is cleared before the tabs are
    // added; otherwise the emptiness check would fail on old signals.
    Record(fresh);
    signals.clear();
    fresh.AddTab(Widget<Button>("B0"), Widget("P0"), nullptr);
    fresh.AddTab(Widget<Button>("B1"), Widget("P1"), nullptr);
    EXPECT_TRUE(signals.empty());
}

TEST_F(TabbedGroups, AThrowingReceiverIsLoggedAndGoesNoFurther)
{
    ASSERT_TRUE(BuildActions(R"(<tabbed_group title="Tabs">)" + ThreeTabs() + "</tabbed_group>"));
    auto* group = Action<TabbedGroup>("Tabs");
    // Throws at the end of a selection, when pages and buttons have already been switched. An
    // exception that got out of the group would end this test as a failure.
    group->m_changeFinished.connect([] { throw std::runtime_error("receiver failed"); });
    Morvane::Testing::LogCapture log({ "gui" }, Morvane::kLogError);
    CallSlot<void(int)>(*group, "SetActive", 2);
    Morvane::Testing::MouseDriver mouse(Root());
    // The point lies in B1, which covers x from 30 to 50 and y from 0 to 10, so page 1 replaces
    // page 2 chosen by the slot.
    mouse.Click({ 35, 5 });
    EXPECT_EQ(Visible({ "P0", "P1", "P2" }), "010") << "the click selected before the receiver threw";
    Strings caught;
    // Keeps only the lines about this exception and cuts what stands before "Exception in ", so
    // the comparison does not depend on the log's prefix. The two entries differ in naming the
    // slot or the click as the place of the throw.
    for (const std::string& line : log.Lines())
        if (line.find("receiver failed") != std::string::npos)
            caught.push_back(line.substr(line.find("Exception in ")));
    EXPECT_EQ(caught, (Strings { "Exception in SetActive of tabbed group Tabs : receiver failed\n",
                                 "Exception in a click of tabbed group Tabs : receiver failed\n" }));
}

TEST_F(TabbedGroups, OneTabWithAnOffComponentToggles)
{
    ASSERT_TRUE(BuildActions(R"(<tabbed_group title="One"><controller control="B0" component="P0" component_off="Off"/></tabbed_group>)"));
    auto* group = Action<TabbedGroup>("One");
    Record(*group);
    // With a single tab the index is a state, not a tab: 0 shows the off component and 1 shows the
    // page, so index 1 is valid here although there is only one tab.
    CallSlot<void()>(*group, "SetActivePage_0");
    EXPECT_EQ(Visible({ "P0", "Off" }), "01");
    EXPECT_EQ(Widget<Button>("B0")->GetButtonState(), 0);
    EXPECT_EQ(signals, (Strings { "ChangeFinished" })) << "the toggle form emits no SwitchVisible";
    CallSlot<void()>(*group, "SetActivePage_1");
    EXPECT_EQ(Visible({ "P0", "Off" }), "10");

    Morvane::Testing::MouseDriver mouse(Root());
    // The button was on after SetActivePage_1, so this click turns it off and the next one turns
    // it on again, the component following each time.
    mouse.Click({ 5, 5 });
    EXPECT_EQ(Visible({ "P0", "Off" }), "01") << "the button turned off";
    mouse.Click({ 5, 5 });
    EXPECT_EQ(Visible({ "P0", "Off" }), "10");
}

TEST_F(TabbedGroups, IndicesOutsideTheTabsFailTheBuildButOnlyLogLater)
{
    // With three tabs the valid indices are 0 to 2. A default node without idx or param is refused
    // too, as is 3, one past the end.
    for (const char* defaultNode : { "<default/>", R"(<default idx="3"/>)", R"(<default idx="-2"/>)" })
    {
        Reset();
        const std::string error =
            BuildActionsError(R"(<resizable_tabbed_group title="G">)" + ThreeTabs() + defaultNode + "</resizable_tabbed_group>");
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // message begins with "Idx ".
        EXPECT_EQ(error.rfind("Idx ", 0), 0u) << defaultNode << ": " << error;
        EXPECT_NE(error.find(" not valid for tabbed button group G"), std::string::npos) << error;
    }

    Reset();
    // Four texts over three tabs let the parameter name an item that has no tab. The build accepts
    // this because the option that checks the number of texts is not set.
    m_parameters.Define(3, "Page").texts = { "a", "b", "c", "d" };
    ASSERT_TRUE(BuildActions(R"(<tabbed_group title="Tabs">)" + ThreeTabs() + R"(</tabbed_group>
        <tabbed_group title="Bound">)" + ThreeTabs() + R"(<default param="3"/></tabbed_group>)"));
    auto* group = Action<TabbedGroup>("Tabs");
    Morvane::Testing::LogCapture log({ "gui" }, Morvane::kLogError);
    CallSlot<void(int)>(*group, "SetActive", 3);
    CallSlot<void(int)>(*group, "SetActive", -1);
    EXPECT_EQ(States(), "100") << "nothing changed";
    m_parameters.Write(3, 1.0f); // item 3 of 4 texts: no such tab
    EXPECT_EQ(States(), "100");
    group->HidePage(7);
    const Strings lines = log.Lines();
    // Two SetActive calls, one parameter write and one HidePage make four entries. The assertion
    // stops the test here, so the indexing below stays in range.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("Idx 3 not valid for tabbed button group Tabs"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("Idx -1 not valid"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("Idx 3 not valid for tabbed button group Bound"), std::string::npos) << lines[2];
    // This entry contains line breaks of its own, yet the capture returns it as one string, so the
    // index and the group name are matched together with the message.
    EXPECT_NE(lines[3].find("Inavlid index for TabbedGroup::HidePage \n[LOG] ## inIdx = 7\n[LOG] ## mName = Tabs"),
              std::string::npos)
        << lines[3];
}

TEST_F(TabbedGroups, BoundGroupFollowsItsParameterAndClicksWriteIt)
{
    m_parameters.Define(3, "Page").texts = { "a", "b", "c" };
    // Written before the build, so the bound group starts on its last tab: 1.0 falls on item 2 of
    // three texts.
    m_parameters.Write(3, 1.0f);
    // "Mirror" shows what the bound group's "SwitchVisible" told once the view was built.
    ASSERT_TRUE(Build(R"(<components x="0" y="0" w="400" h="400">
      <test-button title="B0" x="0" y="0" w="20" h="10"/><test-button title="B1" x="30" y="0" w="20" h="10"/>
      <test-button title="B2" x="60" y="0" w="20" h="10"/>
      <test-button title="C0" x="0" y="20" w="20" h="10"/><test-button title="C1" x="30" y="20" w="20" h="10"/>
      <test-button title="C2" x="60" y="20" w="20" h="10"/>
      <label title="P0" x="0" y="40" w="10" h="10"/><label title="P1" x="0" y="40" w="10" h="10"/>
      <label title="P2" x="0" y="40" w="10" h="10"/>
      <label title="M0" x="0" y="60" w="10" h="10"/><label title="M1" x="0" y="60" w="10" h="10"/>
      <label title="M2" x="0" y="60" w="10" h="10"/></components>
      <actions><tabbed_group title="Bound">)" + ThreeTabs() + R"(<default param="3"/></tabbed_group>
      <tabbed_group title="Mirror"><controller component="M0" control="C0"/><controller component="M1" control="C1"/>
        <controller component="M2" control="C2"/><default idx="0"/></tabbed_group>
      <connect title="C" src="Bound" signal="SwitchVisible" slot="SetActive" dest="Mirror"/></actions>)"));
    auto* group = Action<TabbedGroupControlled>("Bound");
    ASSERT_NE(group, nullptr);
    // Mirror's own default is tab 0, so seeing M2 proves that the signal was sent after the
    // connection was made, not lost during the build.
    EXPECT_EQ(Visible({ "M0", "M1", "M2" }), "001") << "SwitchVisible(2) once the view was built";

    // 0.5 times three texts is 1.5, which gives tab 1.
    m_parameters.Write(3, 0.5f);
    EXPECT_EQ(Visible({ "P0", "P1", "P2" }), "010");
    EXPECT_EQ(group->GetTabIndexFromParameter(), 1);

    // Leaves only the calls caused by the click in the list compared below.
    m_parameters.ClearCalls();
    Morvane::Testing::MouseDriver mouse(Root());
    mouse.Click({ 65, 5 });
    // The click on B2 writes the value of the last item, 1.0, enclosed in one begin and end of an
    // edit. The page then follows from the parameter's change.
    EXPECT_EQ(m_parameters.Calls(), (Strings { "BeginEdit(3)", "SetValue(3, 1, true)", "EndEdit(3)" }));
    EXPECT_EQ(m_parameters.Value(3), 1.0f);
    EXPECT_EQ(Visible({ "P0", "P1", "P2" }), "001");

    // SetActive follows the parameter whatever index it is given; "ActivateParameter" writes.
    CallSlot<void(int)>(*group, "SetActive", 0);
    EXPECT_EQ(Visible({ "P0", "P1", "P2" }), "001");
    // Index 0 is written as value 0.0, and the group switches to P0 because its parameter changed.
    CallSlot<void(int)>(*group, "ActivateParameter", 0);
    EXPECT_EQ(m_parameters.Value(3), 0.0f);
    EXPECT_EQ(Visible({ "P0", "P1", "P2" }), "100");
}

TEST_F(TabbedGroups, TabIndexOfTheParameterValue)
{
    m_parameters.Define(3, "Page").texts = { "a", "b", "c" };
    m_parameters.Define(4, "Free");
    ASSERT_TRUE(BuildActions(R"(<tabbed_group title="Three">)" + ThreeTabs() + R"(<default param="3"/></tabbed_group>
        <tabbed_group title="Free"><controller component="Off"/><controller component="Plain"/><default param="4"/></tabbed_group>)"));
    auto* three = Action<TabbedGroupControlled>("Three");
    // The value is multiplied by the number of texts and the fraction dropped: 0.33 gives 0.99 and
    // tab 0, 0.34 gives 1.02 and tab 1. The top is held at 2, while -0.5 gives -1.5 and is
    // expected as -1, an index that no tab has. The huge value and NaN are there because
    // converting a float that does not fit into an int is undefined in C++.
    const struct
    {
        float value;
        int index;
    } cases[] = { { 0.0f, 0 }, { 0.33f, 0 }, { 0.34f, 1 }, { 0.5f, 1 }, { 0.99f, 2 }, { 1.0f, 2 }, { 7.0f, 2 },
                  { -0.5f, -1 }, { 1e30f, 2 }, { std::numeric_limits<float>::quiet_NaN(), 0 } };
    for (const auto& row : cases)
    {
        // Set directly in the field instead of through Write; only the index worked out on request
        // is compared, not the page shown.
        m_parameters.Parameter(3).value = row.value;
        EXPECT_EQ(three->GetTabIndexFromParameter(), row.index) << row.value;
    }
    m_parameters.Parameter(4).value = 0.9f;
    EXPECT_EQ(Action<TabbedGroupControlled>("Free")->GetTabIndexFromParameter(), 0) << "no texts";
}

TEST_F(TabbedGroups, BoundGroupParameterCheck)
{
    // Several tabs need one text each. A single tab needs two, one for off and one for on, which
    // is why three texts are refused and two accepted for B0 alone.
    const struct
    {
        std::vector<std::string> texts;
        std::string controllers;
        std::string error;
    } cases[] = {
        { { "a", "b" }, ThreeTabs(), "There is no as many parameter id as buttons in the radio button comp: 3 param: 2" },
        { { "a", "b", "c" }, ThreeTabs(), "nothing thrown" },
        { { "a", "b", "c" }, R"(<controller control="B0" component="P0"/>)",
          "Parameter used for tabbed group with 2 elements should have 2 items instead of 3" },
        { { "a", "b" }, R"(<controller control="B0" component="P0"/>)", "nothing thrown" },
    };
    for (const auto& row : cases)
    {
        Reset();
        m_parameters.Define(3, "Page").texts = row.texts;
        // Has to come after Reset and before the build: Reset drops the option, which the last
        // check of this test relies on.
        Builder().SetOptions(UIBuilder::kOptionCheckTabbedGroupParameter);
        EXPECT_EQ(BuildActionsError(R"(<tabbed_group title="G">)" + row.controllers + R"(<default param="3"/></tabbed_group>)"),
                  row.error)
            << row.controllers;
    }
    // Without the option nothing is checked.
    Reset();
    // The same two texts over three tabs as in the first row, now built without an error.
    m_parameters.Define(3, "Page").texts = { "a", "b" };
    EXPECT_EQ(BuildActionsError(R"(<tabbed_group title="G">)" + ThreeTabs() + R"(<default param="3"/></tabbed_group>)"),
              "nothing thrown");
}

TEST_F(TabbedGroups, SelectionOnMouseEntryAndPartialTabs)
{
    m_parameters.Define(3, "Page").texts = { "a", "b", "c" };
    ASSERT_TRUE(BuildActions(R"(<tabbed_group title="Hover" select-on-mouse-entry="1">)" + ThreeTabs() + R"(</tabbed_group>
        <tabbed_group title="Pages"><controller component="Off"/><controller component="Plain"/><default param="3"/></tabbed_group>)"));
    Morvane::Testing::MouseDriver mouse(Root());
    // Enters B2 without pressing, which is enough to select its tab in this group.
    mouse.MoveTo({ 65, 5 });
    EXPECT_EQ(Visible({ "P0", "P1", "P2" }), "001");
    EXPECT_EQ(States(), "001");
    // The button still toggles itself on a click, but the group does not react, so button state
    // and shown page part ways here.
    mouse.Click({ 65, 5 });
    EXPECT_EQ(Widget<Button>("B2")->GetButtonState(), 0) << "the toggle turned itself off";
    EXPECT_EQ(Visible({ "P0", "P1", "P2" }), "001") << "a click selects nothing";

    auto* hover = Action<TabbedGroup>("Hover");
    hover->SelectTabOfPage(Widget("Plain"));
    EXPECT_EQ(Visible({ "P0", "P1", "P2" }), "001") << "no tab of that page";
    hover->SelectTabOfPage(Widget("P0"));
    EXPECT_EQ(Visible({ "P0", "P1", "P2" }), "100");

    // Tabs made of a page only, bound to a parameter.
    m_parameters.Write(3, 0.5f);
    // 0.5 over three texts gives index 1, the second of the two tabs. Tabs without a button switch
    // their pages all the same.
    EXPECT_EQ(Visible({ "Off", "Plain" }), "01");
}

// --- Resizable groups ---

TEST_F(TabbedGroups, ResizableGroupFitsItsBaseByFlags)
{
    // The base starts at 120 by 350 and P0 is 50 by 300. Flag value 2 fits the height alone, 300 +
    // 40 = 340, and 3 fits both sides. In the second row the selected tab has no page, so only the
    // margins 10 and 40 remain. Without flags the height is fitted, and the margin may be an
    // expression.
    const struct
    {
        const char* attributes;
        const char* controllers;
        int width;
        int height;
    } cases[] = {
        { R"(resize-flags="2" base-h="40")", R"(<controller control="B0" component="P0"/><controller control="B1"/>)", 120, 340 },
        { R"(resize-flags="3" base-w="10" base-h="40")", R"(<controller control="B0"/><controller control="B1" component="P1"/>)", 10, 40 },
        { R"(resize-flags="0" base-w="10" base-h="40")", R"(<controller control="B0" component="P0"/><controller control="B1"/>)", 120, 350 },
        { R"(base-h="20 * 2")", R"(<controller control="B0" component="P0"/><controller control="B1"/>)", 120, 340 },
    };
    for (const auto& row : cases)
    {
        Reset();
        // The default index selects tab 0 during the build, and that selection is what triggers
        // the fit.
        ASSERT_TRUE(BuildActions(std::string(R"(<resizable_tabbed_group title="R" base-component="Base" )") +
                                 row.attributes + ">" + row.controllers + R"(<default idx="0"/></resizable_tabbed_group>)"))
            << row.attributes;
        EXPECT_EQ(Widget("Base")->getWidth(), row.width) << row.attributes;
        EXPECT_EQ(Widget("Base")->getHeight(), row.height) << row.attributes;
        EXPECT_EQ(Widget("Base")->getPosition(), juce::Point<int>(100, 0)) << row.attributes;
    }
}

TEST_F(TabbedGroups, ResizableGroupFollowsClicksAndTheShownPageOnly)
{
    ASSERT_TRUE(BuildActions(R"(<resizable_tabbed_group title="R" base-component="Base" resize-flags="3" base-w="4" base-h="6">)" +
                             ThreeTabs() + "</resizable_tabbed_group>"));
    auto* base = Widget("Base");
    EXPECT_EQ(base->getHeight(), 350) << "no selection yet, no fit";
    Morvane::Testing::MouseDriver mouse(Root());
    mouse.Click({ 35, 5 });
    EXPECT_EQ(Visible({ "P0", "P1" }), "01");
    // P1 is 80 by 120, plus the margins 4 and 6. The base does not rescale its pages, so fitting
    // it leaves P1's size unchanged and the sum stays stable.
    EXPECT_EQ(base->getBounds(), juce::Rectangle<int>(100, 0, 84, 126)) << "a click fits the base too";

    Widget("P1")->setSize(90, 200);
    EXPECT_EQ(base->getBounds(), juce::Rectangle<int>(100, 0, 94, 206)) << "the shown page drags the base along";
    // Following P2 would have shrunk the base to 14 by 16.
    Widget("P2")->setSize(10, 10);
    EXPECT_EQ(base->getBounds(), juce::Rectangle<int>(100, 0, 94, 206)) << "a hidden page does not";

    // Without a base nothing is resized and nothing fails.
    Reset();
    // No base component is named, so the margin has nothing to act on and the panel called Base
    // keeps its height of 350.
    ASSERT_TRUE(BuildActions(R"(<resizable_tabbed_group title="R" base-h="40">)" + ThreeTabs() + R"(<default idx="1"/></resizable_tabbed_group>)"));
    EXPECT_EQ(Widget("Base")->getHeight(), 350);
}

TEST_F(TabbedGroups, ResizableOneTabAndBoundForms)
{
    ASSERT_TRUE(BuildActions(R"(<resizable_tabbed_group title="One" base-component="Base" base-h="5">
        <controller control="B0" component="P2"/></resizable_tabbed_group>)"));
    auto* group = Action<ResizableTabbedGroup>("One");
    ASSERT_NE(group, nullptr);
    group->SetSingleTabState(false);
    EXPECT_EQ(Widget("Base")->getHeight(), 5) << "off without an off component: the margins only";
    group->SetSingleTabState(true);
    // P2 is 60 high, plus the margin of 5.
    EXPECT_EQ(Widget("Base")->getHeight(), 65);

    Reset();
    m_parameters.Define(3, "Page").texts = { "a", "b", "c" };
    ASSERT_TRUE(BuildActions(R"(<resizable_tabbed_group title="Bound" base-component="Base" base-h="10">)" + ThreeTabs() +
                             R"(<default param="3"/></resizable_tabbed_group>)"));
    // The parameter starts on the first item, so P0 gives 300 + 10.
    EXPECT_EQ(Widget("Base")->getHeight(), 310);
    Morvane::Testing::MouseDriver mouse(Root());
    // The click only writes the parameter; the group then selects P2 and fits the base to 60 + 10.
    mouse.Click({ 65, 5 });
    EXPECT_EQ(m_parameters.Value(3), 1.0f);
    EXPECT_EQ(Widget("Base")->getHeight(), 70) << "the parameter's notice fits the base";
}

TEST(ResizableTabbedGroupLifetime, TheBaseIsWatchedAndForgottenAlone)
{
    const juce::Image image(juce::Image::ARGB, 4, 4, true);
    Button first("First", image, image, image, image, true);
    Button second("Second", image, image, image, image, true);
    SmartComponent page("Page");
    page.setSize(30, 30);
    // Base and group are held by pointers so that the test can destroy either one first and check
    // both orders.
    auto base = std::make_unique<SmartComponent>("Base");
    auto group = std::make_unique<ResizableTabbedGroup>("G", false);
    group->AddTab(&first, &page, nullptr);
    group->AddTab(&second, nullptr, nullptr);
    group->SetBaseComponent(base.get(), 5, 5);
    EXPECT_TRUE(base->HasListener(group.get()));
    group->SetActive(0);
    // The page's height of 30 plus the margin of 5.
    EXPECT_EQ(base->getHeight(), 35);

    // The group is still listening to the base at this point and has to drop its pointer, or the
    // next selection would resize a destroyed component.
    base.reset();
    EXPECT_EQ(group->GetBaseComponent(), nullptr);
    EXPECT_EQ(group->GetTabs().size(), 2u) << "the tabs stay";
    // Selects a tab that has no page in a group that has no base; the button must still turn on.
    group->SetActive(1);
    EXPECT_EQ(second.GetButtonState(), 1);

    // A base that outlives its group is left without the group.
    SmartComponent kept("Kept");
    group->SetBaseComponent(&kept, 0, 0);
    // Taken while the group lives, because group.get() is null after the reset. Afterwards the
    // pointer serves only as the address to look for among the listeners.
    auto* listener = static_cast<ISmartComponentListener*>(static_cast<TabbedGroup*>(group.get()));
    EXPECT_TRUE(kept.HasListener(listener));
    group.reset();
    EXPECT_FALSE(kept.HasListener(listener));
    // The group takes itself off its tab widgets as well as off its base, so widgets that live
    // longer do not notify a destroyed group.
    EXPECT_FALSE(first.HasListener(listener));
}

} // namespace TabbedGroupTests
