// The "combobox" node: display orders and their errors, the text shown for a value, the menu
// offered and what a pick writes, presses that open nothing, and writes refused on a
// position without a value.

#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/testing/ScriptedModalRunner.h"
#include "ui/widgets/Combobox.h"

#include "ActionsFixture.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

namespace {

using namespace Morvane::JuceMorvaneLib;
using Morvane::Testing::ScriptedModalRunner;
using Strings = std::vector<std::string>;

// The runner lives as long as the test and answers each menu with a set id, so that a click
// returns without a user. It also records the menus, and their items and target are read from
// there.
class Comboboxes : public Morvane::Testing::ActionsFixture
{
protected:
    // The parameters share the name "Wave", which shows up as the heading of the menu unless the
    // skin changes it.
    void Define(int id, const Strings& texts, float value = 0.0f)
    {
        m_parameters.Define(id, "Wave", value).texts = texts;
    }

    // Starts afresh each time, so a pointer from an earlier call must not be used after the next
    // one. A failed build gives null, which callers check first.
    Combobox* BuildCombo(const std::string& attributes)
    {
        Reset();
        if (!Build(R"(<components x="0" y="0" w="200" h="100"><combobox title="Combo" x="10" y="10" w="40" h="10" param="1" )" +
                   attributes + "/></components>"))
            return nullptr;
        return Widget<Combobox>("Combo");
    }

    // The items of the menu a click opens (answered with the id), as "id:text" with "*" when ticked.
    Strings OpenMenu(int answer = 0)
    {
        // Set before the click, because the menu is answered while the click is still being
        // handled. Ids start at 1, and 0 dismisses the menu.
        m_runner.AnswerMenu(answer);
        const std::size_t before = m_runner.Menus().size();
        Morvane::Testing::MouseDriver(Root()).Click({ 15, 15 });
        Strings items;
        // Told apart from an empty list, which means that a menu did open but had no items.
        if (m_runner.Menus().size() == before)
            return { "no menu" };
        for (const auto& item : m_runner.Menus().back().items)
            items.push_back(std::to_string(item.id) + ":" + item.text.toStdString() + (item.ticked ? "*" : ""));
        return items;
    }

    ScriptedModalRunner m_runner;
};

TEST_F(Comboboxes, DisplayOrdersListTheTextsAndBadOnesFailTheBuild)
{
    Define(1, { "A", "B", "C" });
    struct Case
    {
        const char* order;
        Strings menu;
    };
    // An order lists text indices by position, and an item's id is its position plus 1. For
    // "2_0_1" the first item is text 2, "C", and the tick is on "A", now second, because the value
    // is 0. An empty piece is skipped, a repeated one is listed twice, and in "2_2" nothing is
    // ticked, since "A" is not in the menu.
    const Case cases[] = {
        { nullptr, { "1:A*", "2:B", "3:C" } },
        { "2_0_1", { "1:C", "2:A*", "3:B" } },
        { "0__1", { "1:A*", "2:B" } },
        { "2_2", { "1:C", "2:C" } },
        { "", {} },
    };
    for (const Case& c : cases)
    {
        // A null order leaves the attribute out and keeps all texts, while an empty one writes the
        // attribute with nothing in it and lists none.
        const std::string order = c.order != nullptr ? std::string("display-order=\"") + c.order + "\"" : "";
        // The heading is turned off so that the lists hold only the items.
        ASSERT_NE(BuildCombo("header=\"0\" " + order), nullptr) << order;
        EXPECT_EQ(OpenMenu(), c.menu) << order;
    }

    // Three texts allow at most three pieces, each from 0 to 2. Four pieces fail by their number,
    // while 3 and -1 fail by their range.
    const struct
    {
        const char* order;
        const char* error;
    } errors[] = {
        { "0_1_2_3", "display-order 0_1_2_3 attribute on component Combo not well formed (idxVstX_idxVstY_...)" },
        { "0_3", "display-order 0_3 attribute on component Combo out of order for indexParam 3" },
        { "-1", "display-order -1 attribute on component Combo out of order for indexParam -1" },
    };
    for (const auto& e : errors)
    {
        Reset();
        EXPECT_EQ(BuildError(std::string(R"(<components x="0" y="0" w="200" h="100"><combobox title="Combo" @ param="1" display-order=")") +
                             e.order + R"("/></components>)"),
                  e.error);
    }
    Reset();
    EXPECT_NE(BuildError(R"(<components x="0" y="0" w="200" h="100"><combobox title="Combo" @ param="1" display-order="0_x"/></components>)"),
              "nothing thrown")
        << "a piece that is no number";
}

TEST_F(Comboboxes, TheTextFollowsTheValueCutToItsLongestWhileTheSignalsCarryTheWholeText)
{
    Define(1, { "Sine", "Triangle", "Square", "Sawtooth" });
    Combobox* combo = BuildCombo(R"(nb-char-max="3")");
    ASSERT_NE(combo, nullptr);
    Strings emitted;
    DeclarativeUI::SignalSlotEntry text;
    DeclarativeUI::SignalSlotEntry index;
    ASSERT_TRUE(combo->GetSignal("TextChanged", text));
    ASSERT_TRUE(combo->GetSignal("SwitchIdx", index));
    // The entry holds a pointer to the signal inside a boost::any, so the cast must name the exact
    // signature or it throws.
    boost::any_cast<DeclarativeUI::Signal<void(const std::string&)>*>(text.value)->connect(
        [&](const std::string& shown) { emitted.push_back("text " + shown); });
    boost::any_cast<DeclarativeUI::Signal<void(int)>*>(index.value)->connect(
        [&](int item) { emitted.push_back("index " + std::to_string(item)); });

    Morvane::Testing::LogCapture log({ "gui" }, Morvane::kLogError);
    // With four texts the item is the value times 3, rounded: 0.74 gives 2.22 and item 2, 0.25
    // gives 0.75 and item 1. Values outside 0 to 1 are logged and end at the nearest item, so -0.5
    // shows the first and 7 the last.
    const struct
    {
        float value;
        const char* shown;
        int item;
        const char* logged;
    } cases[] = {
        { 1.0f, "Saw", 3, nullptr },
        { 0.74f, "Squ", 2, nullptr },
        { 0.25f, "Tri", 1, nullptr },
        { -0.5f, "Sin", 0, "Combobox updated to a negative value" },
        { 7.0f, "Saw", 3, "Combobox updated to a > 1 value" },
    };
    for (const auto& c : cases)
    {
        // Both records are cleared for each row, so a signal or message from one value cannot pass
        // for the next.
        emitted.clear();
        log.Clear();
        m_parameters.Write(1, c.value);
        EXPECT_EQ(combo->GetText(), c.shown) << c.value;
        // The signal carries the text as the parameter has it, while GetText gives its first three
        // characters.
        const std::string whole = m_parameters.Parameter(1).texts[static_cast<std::size_t>(c.item)];
        EXPECT_EQ(emitted, (Strings { "text " + whole, "index " + std::to_string(c.item) })) << c.value;
        // Where no message is expected, the search uses the words both messages begin with, so
        // either of them would fail the row.
        EXPECT_EQ(log.LineWith(c.logged != nullptr ? c.logged : "Combobox updated").empty(), c.logged == nullptr) << c.value;
    }

    // The slot writes an item's value, without an edit around it.
    m_parameters.ClearCalls();
    DeclarativeUI::SignalSlotEntry slot;
    ASSERT_TRUE(combo->GetSlot("SwitchToIdx", slot));
    // Item 1 of four is 1/3, and the shown text follows the write at once.
    boost::any_cast<DeclarativeUI::SlotFunction<void(int)>>(slot.value)(1);
    EXPECT_EQ(m_parameters.Calls(), (Strings { "SetValue(1, 0.333333, true)" }));
    EXPECT_EQ(combo->GetText(), "Tri");
}

// The order "2_0" has two positions, "C" and then "A". The value 0.5 means text 1, "B", which has
// no position, so the display value becomes -1 and the box keeps showing "A".
TEST_F(Comboboxes, AnItemLeftOutOfTheOrderLogsAndKeepsTheText)
{
    Define(1, { "A", "B", "C" }, 0.0f);
    Combobox* combo = BuildCombo(R"(display-order="2_0")");
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetText(), "A");
    Morvane::Testing::LogCapture log({ "parameters" }, Morvane::kLogError);
    m_parameters.Write(1, 0.5f);
    EXPECT_EQ(combo->GetDisplayValue(), -1);
    EXPECT_FALSE(log.LineWith("Combobox::UpdateTextValue failed - invalid mDisplayValue").empty());
    EXPECT_NE(log.LineWith("Combobox::UpdateTextValue failed\n[LOG] ## paramIdx = -1"), "");
    EXPECT_EQ(combo->GetText(), "A");

    // Nor does a commit from there write anything; an empty position neither.
    m_parameters.ClearCalls();
    // Cleared because the update above logged the same "paramIdx = -1", which would satisfy the
    // check below by itself.
    log.Clear();
    combo->CommitDisplayValue();
    // Positions 0 and 1 are filled, so 2 is the first empty one. The commit before this tries -1
    // and the one after it tries 2, and neither may reach the parameter.
    combo->SetDisplayValue(2);
    combo->CommitDisplayValue();
    EXPECT_TRUE(m_parameters.Calls().empty());
    EXPECT_NE(log.LineWith("paramIdx = -1"), "") << "the empty position";

    // A fourth text: the next update drops the skin's order for the identity.
    m_parameters.Parameter(1).texts.push_back("D");
    // With four texts 1/3 is entry 1. The list is rebuilt as 0 to 3, so "B", which the skin had
    // left out, has a position again.
    m_parameters.Write(1, 1.0f / 3);
    EXPECT_EQ(combo->GetDisplayToParam(), (std::vector<int> { 0, 1, 2, 3 }));
    EXPECT_EQ(combo->GetText(), "B");
}

TEST_F(Comboboxes, LearningFillsTheBoxWithTheOverlayColour)
{
    Define(1, { "A", "B" });
    // Set before the build, so the combo box is made for a parameter that can be assigned.
    m_parameters.Parameter(1).midiAssignable = true;
    Combobox* combo = BuildCombo(R"(bg-color="FF404040")");
    ASSERT_NE(combo, nullptr);
    const juce::Colour plain(0xff404040);
    const juce::Image before = Morvane::Testing::PaintComponent(*combo);
    EXPECT_TRUE(Morvane::Testing::AllPixelsNear(before, { 0, 0, 3, 10 }, plain)) << before.getPixelAt(1, 1).toDisplayString(true);
    // Nothing is rebuilt between the two pictures, so the second one shows that the learning state
    // is read while painting.
    m_midi.learning = true;
    const juce::Image learning = Morvane::Testing::PaintComponent(*combo);
    // The expected colour lies halfway between background and overlay, about (101, 53, 145), with
    // 3 allowed for rounding. The strip checked is the left 3 pixels of the box over its full
    // height.
    EXPECT_TRUE(Morvane::Testing::AllPixelsNear(learning, { 0, 0, 3, 10 }, plain.interpolatedWith(juce::Colour(0xff8a2be2), 0.5f), 3))
        << learning.getPixelAt(1, 1).toDisplayString(true);
}

// "Combo" and "Quiet" share parameter 1, so the value checked at the end covers both. "Named" has
// one text and starts at 0.7, which makes a write of 0 visible, and "Taken" has a controller that
// takes right presses.
TEST_F(Comboboxes, APickWritesInsideAnEditAndADismissalNothing)
{
    Define(1, { "A", "B", "C", "D" }, 0.0f);
    m_parameters.Define(2, "Single", 0.7f).texts = { "Only" };
    m_parameters.Parameter(3).texts = { "x", "y" };
    m_parameters.Parameter(3).takesRightPress = true;
    ASSERT_TRUE(Build(R"(<components x="0" y="0" w="200" h="100">
        <combobox title="Combo" x="10" y="10" w="40" h="10" param="1"/>
        <combobox title="Named" x="60" y="10" w="40" h="10" param="2" header-name="Pick one"/>
        <combobox title="Quiet" x="110" y="10" w="40" h="10" param="1" show-popup="0"/>
        <combobox title="Taken" x="160" y="10" w="30" h="10" param="3"/>
        </components>)"));
    auto* combo = Widget<Combobox>("Combo");
    // Id 3 is position 2 of four, so the pick writes 2/3. The tick in this list still shows the
    // value from before the pick.
    EXPECT_EQ(OpenMenu(3), (Strings { "0:Wave", "1:A*", "2:B", "3:C", "4:D" })) << "the parameter's name heads the list";
    EXPECT_EQ(m_runner.Menus().back().target, combo);
    EXPECT_NEAR(m_parameters.Value(1), 2.0f / 3, 1e-6);
    EXPECT_EQ(combo->GetText(), "C");
    Strings writes;
    // Keeps the calls on parameter 1 that belong to the pick, without the press notice and the
    // calls that begin with "Create".
    for (const std::string& call : m_parameters.Calls())
        if (call.find("(1") != std::string::npos && call.rfind("OnMouseDown", 0) != 0 && call.rfind("Create", 0) != 0)
            writes.push_back(call);
    EXPECT_EQ(writes, (Strings { "BeginEdit(1)", "SetValue(1, 0.666667, true)", "EndEdit(1)" }));

    m_parameters.ClearCalls();
    // The tick has moved to the item picked before. Answering 0 leaves only the press notice, with
    // no edit opened.
    EXPECT_EQ(OpenMenu(0), (Strings { "0:Wave", "1:A", "2:B", "3:C*", "4:D" }));
    EXPECT_EQ(m_parameters.Calls(), (Strings { "OnMouseDown(1, false)" })) << "dismissed";

    Morvane::Testing::MouseDriver mouse(Root());
    m_runner.AnswerMenu(1);
    mouse.Click({ 65, 15 });
    ASSERT_FALSE(m_runner.Menus().empty());
    // The heading is the first entry of the menu, so the sole item comes after it.
    EXPECT_EQ(m_runner.Menus().back().items.front().text, "Pick one");
    EXPECT_EQ(m_parameters.Value(2), 0.0f) << "one text always writes 0";

    // No menu: "show-popup" 0 (the press still reaches the signal), a press the controller takes.
    const std::size_t menus = m_runner.Menus().size();
    int pressed = 0;
    // Connected to show that the press arrived although no menu opened.
    Widget("Quiet")->m_mouseDownVoidSignal.connect([&] { ++pressed; });
    mouse.Click({ 115, 15 });
    EXPECT_EQ(pressed, 1);
    // The right button is the one this parameter's controller takes, and the menu must stay shut
    // for it.
    mouse.Click({ 165, 15 }, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ(m_runner.Menus().size(), menus);
    // Compared exactly: neither the dismissal nor the press on "Quiet" may have written the value
    // again in another form.
    EXPECT_EQ(m_parameters.Value(1), 2.0f / 3);
    EXPECT_EQ(m_parameters.Value(3), 0.0f);
    // Dismissed this time, as only the opening of the menu counts here.
    m_runner.AnswerMenu(0);
    mouse.Click({ 165, 15 });
    EXPECT_EQ(m_runner.Menus().size(), menus + 1) << "a left press the controller does not take";
}

} // namespace
