// The "combobox-custom" node: where its panel opens and the skins it refuses, and a choice
// made on the panel as a user makes it.

#include "ui/testing/MouseDriver.h"
#include "ui/testing/ScriptedModalRunner.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ComboboxCustom.h"

#include "ActionsFixture.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

namespace ComboboxCustomTests {

using namespace Morvane::JuceMorvaneLib;
using Strings = std::vector<std::string>;

// A panel of three item buttons and a close button, hidden, built before the combo box.
std::string Panel(int items = 3)
{
    // The names carry the link to the combo box: the panel's own name, then "_Item" with a number
    // from 1, or "_Close". Three items cover x 0 to 60 and the close button 60 to 80, which leaves
    // 80 to 100 as bare background to click on.
    std::string panel = R"(<label title="Wave" x="0" y="0" w="100" h="20" bg-color="FF202020" hide="1">)";
    for (int k = 1; k <= items; ++k)
        panel += "<button title=\"Wave_Item" + std::to_string(k) + "\" x=\"" + std::to_string((k - 1) * 20) +
                 R"(" y="0" w="20" h="20" bg-color="FF00FF00"/>)";
    return panel + R"(<button title="Wave_Close" x="60" y="0" w="20" h="20" bg-color="FFFF0000"/></label>)";
}

// The combo box covers (30, 50) to (70, 60), so the click at (35, 55) used throughout presses it.
// By default the panel opens with its corner at (30, 30), and the item and close button clicks are
// worked out from there.
class CustomComboboxes : public Morvane::Testing::ActionsFixture
{
protected:
    // With three texts, 0.5 is the middle entry, "Square", which belongs to Wave_Item2.
    CustomComboboxes() { m_parameters.Define(1, "Wave", 0.5f).texts = { "Sine", "Square", "Saw" }; }

    // The panel stands before the combo box in the skin, because the combo box looks it up while
    // it is being built.
    std::string Skin(const std::string& attributes, int items = 3)
    {
        return R"(<components x="0" y="0" w="200" h="100">)" + Panel(items) +
               R"(<combobox-custom title="Combo" x="30" y="50" w="40" h="10" param="1" custom-comp="Wave" )" + attributes +
               "/></components>";
    }
};

TEST_F(CustomComboboxes, ThePanelOpensAtItsPlaceOrTheBuildFails)
{
    // Without attributes the panel sits right above the box and flush with its left edge: y is 50
    // - 20 = 30. The relative pair is added to the box's own corner, 30 + 10 and 50 + 0. The plain
    // pair is the position itself.
    const struct
    {
        const char* attributes;
        juce::Point<int> at;
    } places[] = {
        { "", { 30, 30 } },
        { R"(custom-comp-x-rel="10" custom-comp-y-rel="0")", { 40, 50 } },
        { R"(custom-comp-x="5" custom-comp-y="70")", { 5, 70 } },
    };
    for (const auto& place : places)
    {
        Reset();
        ASSERT_TRUE(Build(Skin(place.attributes))) << place.attributes;
        auto* combo = Widget<ComboboxCustom>("Combo");
        EXPECT_EQ(combo->GetWindowPosition(), place.at) << place.attributes;
        EXPECT_EQ(combo->GetItemCount(), 3u);
        Morvane::Testing::MouseDriver(Root()).Click({ 35, 55 });
        EXPECT_TRUE(Widget("Wave")->isVisible()) << place.attributes;
        EXPECT_EQ(Widget("Wave")->getPosition(), place.at) << place.attributes;
        EXPECT_EQ(Widget<Button>("Wave_Item2")->GetButtonState(), 1) << "the current item on";
        EXPECT_EQ(Widget<Button>("Wave_Item1")->GetButtonState(), 0);
    }

    // The sizes add up as follows: a relative x of 150 gives 30 + 150 = 180, and 180 + 100 passes
    // the parent's 200; y 90 + 20 passes its 100. Giving y alone leaves x at -1. Two items for
    // three texts leave the third without its button.
    const struct
    {
        std::string skin;
        const char* error;
    } errors[] = {
        { Skin(R"(custom-comp-y="10")"), "Custom Component not well positionned - x:-1" },
        { Skin(R"(custom-comp-x-rel="150")"), "Custom Component too large - x:180 w:100 pw:200 for component Combo" },
        { Skin(R"(custom-comp-x="0" custom-comp-y="90")"), "Custom Component too high - y:90 h:20 ph:100 for component Combo" },
        { Skin("", 2), "The item has not been defined Wave_Item3 for component Combo" },
        { R"(<components x="0" y="0" w="200" h="100"><combobox-custom title="Combo" @ param="1"/></components>)",
          "Attribute (custom-comp) required not defined" },
        { R"(<components x="0" y="0" w="200" h="100"><label title="L" @/><combobox-custom title="Combo" @ param="1" custom-comp="Wave"/></components>)",
          "The custom component Wave has not been found." },
    };
    for (const auto& e : errors)
    {
        Reset();
        EXPECT_EQ(BuildError(e.skin), e.error);
    }
    Reset();
    // Here the combo box comes before its panel. Finding the text at position 0 compares only the
    // start of the message, so more may follow it.
    EXPECT_EQ(BuildError(R"(<components x="0" y="0" w="200" h="100"><combobox-custom title="Combo" x="0" y="40" w="10" h="10" param="1" custom-comp="Wave"/>)" +
                         Panel() + "</components>")
                  .rfind("The RootComponent has not yet loaded its children so the custom component Wave cannot be found.", 0),
              0u);
}

TEST_F(CustomComboboxes, AnItemClickWritesAndHidesThePanelOnTheTickTheCloseButtonAtOnce)
{
    ASSERT_TRUE(Build(Skin("")));
    auto* combo = Widget<ComboboxCustom>("Combo");
    auto* panel = Widget("Wave");
    Morvane::Testing::MouseDriver mouse(Root());

    // No press pending: an item click writes nothing.
    panel->setVisible(true);
    panel->setTopLeftPosition(30, 30);
    mouse.Click({ 45, 40 });
    EXPECT_EQ(m_parameters.Value(1), 0.5f);
    // Hidden again, so that the check below proves it was the combo box that opened it.
    panel->setVisible(false);

    mouse.Click({ 35, 55 });
    ASSERT_TRUE(panel->isVisible());
    m_parameters.ClearCalls();
    mouse.Click({ 45, 40 }); // Wave_Item1 at (30, 30, 20, 20)
    Strings writes;
    // Reads and the press notice are left out; what remains is the order of the edit and its
    // write.
    for (const std::string& call : m_parameters.Calls())
        if (call.rfind("Get", 0) != 0 && call.rfind("OnMouseDown", 0) != 0)
            writes.push_back(call);
    // The first of three items stands for the value 0.
    EXPECT_EQ(writes, (Strings { "BeginEdit(1)", "SetValue(1, 0, true)", "EndEdit(1)" }));
    EXPECT_EQ(combo->GetText(), "Sine");
    EXPECT_TRUE(panel->isVisible()) << "until the tick";
    EXPECT_EQ(combo->getTimerInterval(), ComboboxCustom::kHideAfterChoiceMs);
    // The tick is called directly, so the test need not wait for the timer.
    combo->timerCallback();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(combo->isTimerRunning());

    // The close button hides it at once and writes nothing; so does the panel's background.
    for (const juce::Point<int> at : { juce::Point<int> { 100, 40 }, juce::Point<int> { 120, 40 } })
    {
        mouse.Click({ 35, 55 });
        ASSERT_TRUE(panel->isVisible());
        m_parameters.ClearCalls();
        panel->setTopLeftPosition(30, 30);
        mouse.Click(at);
        EXPECT_FALSE(panel->isVisible()) << at.toString();
        // Still the 0 written by the choice of "Sine" above.
        EXPECT_EQ(m_parameters.Value(1), 0.0f);
        // If the choice stayed pending, a later click on an item would write although the panel
        // had been closed without one.
        EXPECT_FALSE(combo->IsAwaitingChoice());
    }
}

// The build accepted three items for three texts, but the texts can grow afterwards, so the press
// has to check the items again.
TEST_F(CustomComboboxes, APanelMissingAnItemSinceTheBuildOpensNothing)
{
    ASSERT_TRUE(Build(Skin("")));
    auto* panel = Widget("Wave");

    // A fourth text with no item for it: the press logs and opens nothing.
    m_parameters.Parameter(1).texts.push_back("Noise");
    Morvane::Testing::LogCapture log({ "gui" }, Morvane::kLogError);
    Morvane::Testing::MouseDriver mouse(Root());
    mouse.Click({ 35, 55 });
    EXPECT_FALSE(panel->isVisible());
    EXPECT_NE(log.LineWith("The item has not been defined Wave_Item4 for component Combo"), "");
    // A press that failed must leave no choice pending.
    EXPECT_FALSE(Widget<ComboboxCustom>("Combo")->IsAwaitingChoice());

}

// A panel the test owns, so that it can go before the combo box or after it.
TEST_F(CustomComboboxes, ThePanelAndTheComboBoxMayGoInEitherOrder)
{
    using DeclarativeUI::SmartComponent;
    // Each button is shown through its raw pointer first and then handed over to the panel; after
    // the move the local pointer is empty and could no longer be passed on.
    const auto makePanel = [] {
        auto panel = std::make_unique<SmartComponent>("Wave");
        for (const char* name : { "Wave_Item1", "Wave_Item2", "Wave_Item3", "Wave_Close" })
        {
            auto button = std::make_unique<Button>(name, juce::Image(), juce::Image());
            panel->addAndMakeVisible(button.get());
            EXPECT_EQ(panel->AddChildComponent(std::move(button)), nullptr);
        }
        return panel;
    };
    for (const bool panelFirst : { true, false })
    {
        auto panel = makePanel();
        // The combo box gets only a plain pointer to the panel, which the test keeps owning.
        auto combo = std::make_unique<ComboboxCustom>("Combo", &m_parameters, ParamId{1}, panel.get(), -1, -1, false);
        EXPECT_EQ(combo->GetItemCount(), 3u);
        SmartComponent* close = panel->GetChild("Wave_Close");
        // The combo box listens to the close button as well as the items, so it has to let go of
        // each of them in either order.
        EXPECT_TRUE(close->HasListener(combo.get()));
        if (panelFirst)
        {
            panel.reset();
            EXPECT_EQ(combo->GetWindow(), nullptr);
            EXPECT_EQ(combo->GetItemCount(), 0u);
            // A tick can still arrive after the panel has gone, so it must cope with having no
            // window.
            combo->timerCallback();
            combo.reset(); // touches nothing deleted (the sanitizer run checks it)
        }
        else
        {
            // Kept as an address to look up after the combo box is deleted; the test does not
            // follow it.
            const DeclarativeUI::ISmartComponentListener* gone = combo.get();
            combo.reset();
            // The panel itself, its close button and one item stand for the places where a
            // listener could be left behind.
            for (SmartComponent* watched : { panel.get(), close, panel->GetChild("Wave_Item2") })
                EXPECT_FALSE(watched->HasListener(const_cast<DeclarativeUI::ISmartComponentListener*>(gone)));
        }
    }
    // A null panel is refused in the constructor, so no combo box comes to exist without a window.
    EXPECT_EQ(Morvane::Testing::SkinErrorMessage(
                  [&] { ComboboxCustom("Combo", &m_parameters, ParamId{1}, nullptr, -1, -1, false); }),
              "The window associated to ComboboxCustom Combo has not been found. It needs to be defined in the root XML");
}

} // namespace ComboboxCustomTests
