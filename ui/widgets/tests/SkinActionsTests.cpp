// The action kinds a skin's "actions" section builds: tabbed groups, view links and their
// switching slot, the kinds not built yet, and the "preferences" shared component.

#include "ui/skin/Animation.h"
#include "ui/skin/Layout.h"
#include "ui/skin/PreferencesManager.h"
#include "ui/skin/Tooltip.h"
#include "ui/skin/ViewLinked.h"
#include "ui/testing/MouseDriver.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/TabbedGroup.h"

#include "ActionsFixture.h"
#include "LogCapture.h"
#include "SkinFixtures.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace Morvane::JuceMorvaneLib;
using namespace Morvane::JuceMorvaneLib::DeclarativeUI;

// Gives this suite its own name over the shared fixture, and serves ViewLinks below as a base. The
// tests feed a skin body to Build or BuildError, then look the results up by title with Action and
// Widget. Tests that build more than one skin in the same body call Reset in between, because
// gtest makes a fresh fixture per test, not per loop pass.
class SkinActions : public Morvane::Testing::ActionsFixture
{
};

// The geometry matters to the mouse test: B1 covers x 0 to 19 and B2 x 20 to 39, both on rows 0 to
// 9. "Plain" is a label, so it doubles as a widget that cannot act as a tab button and as a
// neutral target for connections.
constexpr const char* kTwoTabs = R"(<components x="0" y="0" w="200" h="100">
  <test-button title="B1" x="0" y="0" w="20" h="10"/><test-button title="B2" x="20" y="0" w="20" h="10"/>
  <label title="P1" x="0" y="20" w="50" h="50"/><label title="P2" x="60" y="20" w="50" h="50"/>
  <label title="Plain" @/></components>)";

// Puts the components ahead of the actions, whose nodes refer to those widgets by title. The
// result has no root tag, the same form the seed-skin test produces by cutting the tags off.
std::string WithActions(const std::string& actions)
{
    return std::string(kTwoTabs) + "<actions>" + actions + "</actions>";
}

// The first build has no default node and must select the first tab: button B1 at state 1 with
// page P1 shown, B2 at 0 with P2 hidden.
TEST_F(SkinActions, TabbedGroupTakesItsTabsAndItsDefault)
{
    // Shared by all the builds here, so that between the table rows nothing but the default node
    // differs.
    const std::string tabs = R"(<controller control="B1" component="P1"/><controller control="B2" component="P2"/>)";
    ASSERT_TRUE(Build(WithActions(R"(<tabbed_group title="Tabs">)" + tabs + "</tabbed_group>")));
    auto* group = Action<TabbedGroup>("Tabs");
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->GetTabs().size(), 2u);
    EXPECT_EQ(Widget<Button>("B1")->GetButtonState(), 1);
    EXPECT_EQ(Widget<Button>("B2")->GetButtonState(), 0);
    EXPECT_TRUE(Widget("P1")->isVisible());
    EXPECT_FALSE(Widget("P2")->isVisible());

    // A default by page or by index.
    const struct
    {
        const char* defaultNode;
        const char* visiblePage;
    } defaults[] = { { R"(<default component="P2"/>)", "P2" }, { R"(<default idx="1"/>)", "P2" },
                     { R"(<default idx="0"/>)", "P1" } };
    for (const auto& row : defaults)
    {
        // The next build reuses the same titles, and a title that is already taken is an error, as
        // the last row of TabbedGroupErrors shows.
        Reset();
        ASSERT_TRUE(Build(WithActions(R"(<tabbed_group title="Tabs">)" + tabs + row.defaultNode + "</tabbed_group>")))
            << row.defaultNode;
        EXPECT_TRUE(Widget(row.visiblePage)->isVisible()) << row.defaultNode;
        // The comparison goes through std::string because two const char* would be compared by
        // address, not by text. Page P2 belongs to button B2 and P1 to B1, so a row needs to name
        // the page alone.
        EXPECT_EQ(Widget<Button>(row.visiblePage == std::string("P2") ? "B2" : "B1")->GetButtonState(), 1)
            << row.defaultNode;
    }
}

// Also covers the errors of animations and view links. The messages are compared in full, so
// rewording one in the builder means changing its row here.
TEST_F(SkinActions, TabbedGroupErrors)
{
    const std::string tabs = R"(<controller control="B1" component="P1"/><controller control="B2" component="P2"/>)";
    // Several rows sit right at a limit. A default node with neither page nor index is reported as
    // index -1; with two tabs the valid indices are 0 and 1, so 2 is the first one refused; 1001
    // steps is one above the maximum. "Increasing" fails because mode names are case-sensitive:
    // ViewLinks builds the same mode as "increasing".
    const struct
    {
        // Held as std::string because some rows are concatenated from tabs at run time; a pointer
        // into such a temporary would dangle once the table is built.
        std::string actions;
        std::string error;
    } cases[] = {
        { R"(<tabbed_group title="G">)" + tabs + "<default/></tabbed_group>",
          "Idx -1 not valid for tabbed button group G" },
        { R"(<tabbed_group title="G"><controller control="Plain" component="P1"/></tabbed_group>)",
          "Controller (Plain) on group G should be a toggle button" },
        { R"(<tabbed_group title="G"><controller component="P1"/></tabbed_group>)",
          "Attribute (control) required not defined" },
        { R"(<tabbed_group title="G"><controller control="Nope"/></tabbed_group>)", "Widget (Nope) not found on node G" },
        { R"(<resizable_tabbed_group title="G">)" + tabs + R"(<default idx="2"/></resizable_tabbed_group>)",
          "Idx 2 not valid for tabbed button group G" },
        { R"(<animation title="A" component="P1" time-ms="100" nb-step="1001" type="hide"/>)",
          "Too many steps for animation: 1001 (at most 1000)" },
        { R"(<animation title="A" time-ms="100" nb-step="2" type="hide"/>)", "Attribute (component) required not defined" },
        { R"(<animation title="A" component="Nope" time-ms="100" nb-step="2" type="hide"/>)",
          "Widget (Nope) not found on node animation" },
        { R"(<view_linked title="L" mode="Increasing"><multiple_params param="1"/></view_linked>)",
          "Unknown mode Increasing for ViewLinked" },
        { R"(<tabbed_group title="P1">)" + tabs + "</tabbed_group>", "Name already used for component P1." },
    };
    for (const auto& row : cases)
    {
        Reset();
        EXPECT_EQ(BuildError(WithActions(row.actions)), row.error) << row.actions;
    }
}

TEST_F(SkinActions, ClickOnATabButtonSwitchesPagesAndConnectTakesTheGroupsSignals)
{
    // The first connection has one named target, whose visibility later proves that the signal
    // arrived. The second goes to every component, including some without the slot, and must not
    // make the build fail.
    const std::string actions = R"(<tabbed_group title="Tabs"><controller control="B1" component="P1"/>
        <controller control="B2" component="P2"/></tabbed_group>
      <connect title="Close" src="Tabs" signal="ChangeFinished" slot="CloseComponentVoid" dest="Plain"/>
      <connect title="Every" src="Tabs" signal="ChangeFinished" slot="UpdateOnColorChanged" dest="*"/>)";
    ASSERT_TRUE(Build(WithActions(actions)));
    // "*" reached every widget; the group itself has no such slot and was passed over.
    EXPECT_TRUE(Widget("Plain")->isVisible());

    Morvane::Testing::MouseDriver mouse(Root());
    // x 25 lies inside B2, which spans 20 to 39, so the click selects the second tab.
    mouse.Click({ 25, 5 });
    EXPECT_EQ(Widget<Button>("B1")->GetButtonState(), 0);
    EXPECT_EQ(Widget<Button>("B2")->GetButtonState(), 1);
    EXPECT_FALSE(Widget("P1")->isVisible());
    EXPECT_TRUE(Widget("P2")->isVisible());
    EXPECT_FALSE(Widget("Plain")->isVisible()) << "ChangeFinished reached the connected slot";

    // Clicking the selected tab again keeps it selected.
    mouse.Click({ 25, 5 });
    // A toggle button on its own would switch off at the second click; the group has to hold it at
    // 1, otherwise no page would be selected.
    EXPECT_EQ(Widget<Button>("B2")->GetButtonState(), 1);
    EXPECT_TRUE(Widget("P2")->isVisible());
}

// One failing kind must not stop the section. Build returns false, yet the layouts on both sides
// of the failing node exist, which shows that the builder went on to the nodes behind it.
TEST_F(SkinActions, UnknownAndNotYetBuiltKindsLeaveANullEntryAndReportFalse)
{
    Morvane::Testing::LogCapture log({ "gui" }, Morvane::kLogError);
    for (const char* kind : { "mystery", "groupvoicemanagers" })
    {
        Reset();
        const std::string actions = std::string("<layout title=\"Before\"/><") + kind +
                                    " title=\"X\"/><layout title=\"After\"/>";
        EXPECT_FALSE(Build(WithActions(actions))) << kind;
        EXPECT_NE(Action<Layout>("Before"), nullptr) << kind;
        EXPECT_NE(Action<Layout>("After"), nullptr) << kind;
        // The key and its value are checked separately: the title is registered, and what it holds
        // is null. Code that looks an action up by title therefore has to cope with a null result
        // even for a title the skin declares.
        EXPECT_TRUE(Builder().GetContext().actions.contains("X")) << kind;
        EXPECT_EQ(Builder().GetAction("X"), nullptr) << kind;
    }
}

TEST_F(SkinActions, SeedSkinsWithEveryKindBuildWithoutSkinErrors)
{
    // Counts the skins that pass the filter. Without the check at the end, a filter that matched
    // nothing would let the test succeed without building a single skin.
    int withActions = 0;
    for (const std::string& skin : Morvane::Testing::kFixtureBuilderSkins)
    {
        if (skin.find("function-generator") == std::string::npos)
            continue;
        ++withActions;
        Reset();
        // Cuts the root tags off by length: skip the 10 characters of the opening tag and keep
        // size minus 21, the length of both tags together. A skin of 100 characters yields the 79
        // from offset 10. This relies on the skin starting and ending with exactly these tags,
        // without a trailing line break.
        const std::string body = skin.substr(std::string("<rootnode>").size(),
                                             skin.size() - std::string("<rootnode></rootnode>").size());
        // "nothing thrown" is what BuildError returns when the build raises no exception.
        EXPECT_EQ(BuildError(body), "nothing thrown") << skin;
    }
    EXPECT_EQ(withActions, 2);
}

// --- View links ---

class ViewLinks : public SkinActions
{
protected:
    // Builds a link over parameters 1, 2 and 3, starting at 0.1, 0.2 and 0.3, so they are distinct
    // and already in increasing order. An empty mode leaves the attribute out altogether, which
    // tests the default mode rather than an empty name.
    ViewLinked* Link(const std::string& mode)
    {
        Reset();
        for (const auto& [id, value] : { std::pair { 1, 0.1f }, { 2, 0.2f }, { 3, 0.3f } })
            m_parameters.Define(id, "P" + std::to_string(id), value);
        const std::string modeAttribute = mode.empty() ? "" : " mode=\"" + mode + "\"";
        // EXPECT, not ASSERT: gtest's fatal assertions work only in functions that return void,
        // and this one returns the link. Callers check the pointer themselves if they use it.
        EXPECT_TRUE(Build(WithActions("<view_linked title=\"L\"" + modeAttribute +
                                      "><multiple_params param=\"1\"/><multiple_params param=\"2\"/>"
                                      "<multiple_params param=\"3\"/></view_linked>")));
        // Drops the calls made while building, so that Writes starts from an empty list.
        m_parameters.ClearCalls();
        return Action<ViewLinked>("L");
    }

    // Keeps the recorded calls that begin with "SetValue", in the order they were made; queries
    // and edit gestures are left out.
    std::vector<std::string> Writes() const
    {
        std::vector<std::string> writes;
        for (const std::string& call : m_parameters.Calls())
            if (call.rfind("SetValue", 0) == 0)
                writes.push_back(call);
        return writes;
    }
};

TEST_F(ViewLinks, NotifiedLinkWritesTheOthersOnceAndFollowsItsActiveFlags)
{
    ViewLinked* link = Link("");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetMode(), kLinkNotified);
    m_parameters.Write(1, 0.7f);
    // Write itself adds no SetValue entry, so the list holds just what the link wrote: the two
    // other parameters, once each.
    EXPECT_EQ(Writes(), (std::vector<std::string> { "SetValue(2, 0.7, true)", "SetValue(3, 0.7, true)" }))
        << "the propagation's own writes start no second one";
    EXPECT_FLOAT_EQ(m_parameters.Value(2), 0.7f);
    EXPECT_FLOAT_EQ(m_parameters.Value(3), 0.7f);
    m_parameters.ClearCalls();
    m_parameters.Write(1, 0.7f);
    EXPECT_TRUE(Writes().empty()) << "equal values are not written again";

    // Parameter 2 out of the link, through the slot a "connect" reaches.
    SignalSlotEntry slot;
    ASSERT_TRUE(link->GetSlot("Parameter_NotifyIdx", slot));
    EXPECT_EQ(slot.type, kSignalIntInt);
    // any_cast throws unless the stored type is exactly this one. The first argument is a
    // zero-based index into the link, so 1 means parameter 2, and 0 switches it off.
    boost::any_cast<SlotFunction<void(int, int)>>(slot.value)(1, 0);
    m_parameters.Write(1, 0.4f);
    EXPECT_FLOAT_EQ(m_parameters.Value(2), 0.7f);
    EXPECT_FLOAT_EQ(m_parameters.Value(3), 0.4f);
    m_parameters.ClearCalls();
    // Inactivity works in both directions: parameter 2 kept 0.7 when 1 moved to 0.4, and now its
    // own change is not passed on either.
    m_parameters.Write(2, 0.9f);
    EXPECT_TRUE(Writes().empty()) << "an inactive parameter reaches nobody";
}

TEST_F(ViewLinks, IncreasingLinkKeepsTheOrder)
{
    Link("increasing");
    m_parameters.Write(1, 0.2f);
    m_parameters.Write(2, 0.5f);
    m_parameters.Write(3, 0.8f);
    m_parameters.Write(2, 0.9f);
    EXPECT_FLOAT_EQ(m_parameters.Value(1), 0.2f);
    EXPECT_FLOAT_EQ(m_parameters.Value(3), 0.9f);
    m_parameters.Write(3, 0.8f);
    m_parameters.Write(2, 0.1f);
    EXPECT_FLOAT_EQ(m_parameters.Value(1), 0.1f);
    EXPECT_FLOAT_EQ(m_parameters.Value(3), 0.8f);
}

TEST_F(ViewLinks, LinkOverAPlainParamHoldsNothingAndWritesNothing)
{
    ASSERT_TRUE(Build(WithActions(R"(<view_linked title="L" param="1"/>)")));
    auto* link = Action<ViewLinked>("L");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetParameterCount(), 0u);
    m_parameters.ClearCalls();
    m_parameters.Write(1, 0.5f);
    // Called directly as well, since a link that holds no parameter need not be notified by the
    // write above. The check then covers all recorded calls, queries included, not just writes.
    link->UpdateFromParameter(ParamId{1});
    EXPECT_TRUE(m_parameters.Calls().empty());
}

// --- Preferences ---

TEST_F(SkinActions, PreferencesSwitchAnimationsAndTooltips)
{
    const std::string body = R"(<sharedcomponents><param_tooltip/><preferences>
        <show-animation param="5"/><show-tooltip param="6"/></preferences></sharedcomponents>)" +
                             WithActions(R"(<animation title="Fade" component="P1" time-ms="300" nb-step="3"
                                 type="hide" alpha-fading="1"/>)");
    ASSERT_TRUE(Build(body));
    PreferencesManager* preferences = Builder().GetPreferencesManager();
    ASSERT_NE(preferences, nullptr);
    auto* animation = Action<Animation>("Fade");
    ASSERT_NE(animation, nullptr);
    EXPECT_TRUE(animation->IsEnabled()) << "building applies nothing";
    m_parameters.Write(5, 0.0f);
    EXPECT_FALSE(animation->IsEnabled());
    // 0.3 already counts as on, so a switch that changed over at 0.5 would fail here.
    m_parameters.Write(5, 0.3f);
    EXPECT_TRUE(animation->IsEnabled());

    m_parameters.Write(6, 0.0f);
    EXPECT_FALSE(Builder().GetParamTooltipManager()->m_showTooltip);
    m_parameters.Write(6, 1.0f);
    EXPECT_TRUE(Builder().GetParamTooltipManager()->m_showTooltip);

    Reset();
    // The node name has one "s" too many; an unknown child is an error, not something to skip.
    EXPECT_EQ(BuildError(R"(<sharedcomponents><preferences><show-animations param="5"/></preferences></sharedcomponents>)" +
                         std::string(kTwoTabs)),
              "preferences - Node not existing show-animations");
    Reset();
    EXPECT_EQ(BuildError(R"(<sharedcomponents><preferences><show-tooltip/></preferences></sharedcomponents>)" +
                         std::string(kTwoTabs)),
              "No parameter attribute for node PreferencesManager");
    Reset();
    // An empty preferences node is allowed: the manager exists and simply follows no parameter.
    ASSERT_TRUE(Build(R"(<sharedcomponents><preferences/></sharedcomponents>)" + std::string(kTwoTabs)));
    EXPECT_EQ(Builder().GetPreferencesManager()->GetParameterCount(), 0u);
}

TEST(PreferencesMidiValues, ConvertBothWays)
{
    // The scale is 127 with rounding to the nearest integer: 0.0039 gives 0.495 and so 0, 0.004
    // gives 0.508 and so 1, and 0.5 gives 63.5 and so 64. Negative input is not clamped: -0.01
    // gives -1.27 and so -1.
    const std::pair<float, int> toMidi[] = { { 0.0039f, 0 }, { 0.004f, 1 }, { -0.01f, -1 }, { 0.5f, 64 }, { 1.0f, 127 },
                                             { 0.0f, 0 } };
    for (const auto& [value, midi] : toMidi)
        EXPECT_EQ(NormalizedToMidiValue(value), midi) << value;
    // Casting NaN or a float beyond the int range straight to int is undefined behaviour in C++,
    // so both need a defined result: 0 and the largest int.
    EXPECT_EQ(NormalizedToMidiValue(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(NormalizedToMidiValue(1e30f), std::numeric_limits<int>::max());
    EXPECT_NEAR(MidiValueToNormalized(64), 0.503937f, 1e-6f);
    // 255 / 127 is about 2.008: values above 127 are not limited to 1.
    EXPECT_NEAR(MidiValueToNormalized(255), 2.008f, 1e-3f);
    EXPECT_FLOAT_EQ(MidiValueToNormalized(127), 1.0f);
    // 383 gives the same result as 127, whereas 383 / 127 would be about 3.02. A multiple of 256
    // drops out before the division.
    EXPECT_FLOAT_EQ(MidiValueToNormalized(256 + 127), 1.0f);
}

} // namespace
