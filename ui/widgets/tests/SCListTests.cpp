// The "sclist" node: its items found by name, keys moving the current item (through a
// scripted key state), clicks on items and clean buttons, and the stacking of items in fit
// mode.

#include "ui/testing/MouseDriver.h"
#include "ui/widgets/SCList.h"

#include "ActionsFixture.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace {

using namespace Morvane::JuceMorvaneLib;
using Strings = std::vector<std::string>;

// A list of `count` items 20 pixels high, stacked, each item with a clean button.
std::string ListSkin(int count, bool fit)
{
    std::string items;
    for (int n = 1; n <= count; ++n)
    {
        // Titles count from 1 while the list's indices count from 0, so "L_Item_3" is index 2. The
        // clean button is found the same way, by the item's title with "_Clean" added.
        const std::string name = "L_Item_" + std::to_string(n);
        items += "<label title=\"" + name + "\" x=\"0\" y=\"" + std::to_string(20 * (n - 1)) +
                 R"(" w="100" h="20"><label title=")" + name + R"(_Clean" x="90" y="0" w="10" h="10"/></label>)";
    }
    // The height follows the items, but at least 10, so a list without items still has a size.
    return std::string(R"(<components x="0" y="0" w="200" h="1000"><sclist title="L" x="0" y="0" w="100" h=")") +
           std::to_string(std::max(20 * count, 10)) + "\"" + (fit ? R"( fit-on-child-resize="1")" : "") + ">" + items +
           "</sclist></components>";
}

class Lists : public Morvane::Testing::ActionsFixture
{
protected:
    SCList* BuildList(int count, bool fit = false)
    {
        // Clears the last build first, so one test can build several lists. A pointer to an
        // earlier list is not usable after this call.
        Reset();
        if (!Build(ListSkin(count, fit)))
            return nullptr;
        auto* list = Widget<SCList>("L");
        if (list == nullptr)
            return nullptr;
        // keyStateChanged does not say which key changed, so the list asks this function about
        // each key it knows. The set stands in for the keyboard.
        list->SetKeyState([this](int code) { return held.contains(code); });
        list->m_lastActive.connect([this](const std::string& name, int index) {
            emitted.push_back(name + " active " + std::to_string(index));
        });
        list->m_cleanItem.connect([this](const std::string& name, int index) {
            emitted.push_back(name + " clean " + std::to_string(index));
        });
        return list;
    }
    // Holds the key, tells the list, lets go; what the list emitted.
    Strings Press(SCList& list, int key)
    {
        emitted.clear();
        // The key counts as held only during the call, so one Press is one step. The call must
        // also report the key as consumed, whether or not the list acts on it.
        held = { key };
        EXPECT_TRUE(list.keyStateChanged(true));
        held.clear();
        return emitted;
    }
    std::set<int> held;
    Strings emitted;
};

TEST_F(Lists, ItemsAreNamedChildrenUpToTheFirstGap)
{
    ASSERT_TRUE(Build(R"(<components x="0" y="0" w="200" h="200"><sclist title="L" x="0" y="0" w="100" h="100">
        <label title="L_Item_1" x="0" y="0" w="100" h="20"/><label title="L_Item_2" x="0" y="20" w="100" h="20"/>
        <label title="L_Item_4" x="0" y="40" w="100" h="20"/></sclist></components>)"));
    auto* list = Widget<SCList>("L");
    ASSERT_NE(list, nullptr);
    // Item 3 is missing, so the search stops there and "L_Item_4" is not an item, although it is a
    // child of the list.
    ASSERT_EQ(list->GetItems().size(), 2u);
    EXPECT_EQ(list->GetItems()[1].component->GetNameUtf8(), "L_Item_2");
    EXPECT_EQ(list->GetItems()[0].cleanButton.getComponent(), nullptr);
    // No item is current until a key or a click chooses one.
    EXPECT_EQ(list->GetCurrentIndex(), -1);
    EXPECT_TRUE(list->getWantsKeyboardFocus());

    Reset();
    EXPECT_EQ(BuildError(R"(<components x="0" y="0" w="200" h="200"><sclist title="L" @ fit-on-child-resize="yes"/></components>)"),
              "Invalid argument for attribute fit-on-child-resize in node L: required 0 or 1");
}

TEST_F(Lists, KeysMoveTheCurrentItemWithinTheList)
{
    const int up = juce::KeyPress::upKey;
    const int down = juce::KeyPress::downKey;
    const int pageUp = juce::KeyPress::pageUpKey;
    const int pageDown = juce::KeyPress::pageDownKey;
    const struct
    {
        int items;
        int start; // reached with Down presses from -1 (none when -1)
        // A page is a tenth of the list, rounded up: 1 for 10 items, 2 for 11 or 20, 3 for 21 or
        // 30. Page up from 10 in a list of 30 thus gives 7, and from 1 it stops at 0.
        int key;
        // Moving up is held at 0 and moving down at the last index. In an empty list the last
        // index is -1, so Down stays at -1 while Up gives 0 although there is no item.
        int expected;
    } cases[] = {
        { 2, -1, down, 0 }, { 2, -1, up, 0 },
        { 0, -1, up, 0 }, { 0, -1, pageUp, 0 }, { 0, -1, down, -1 }, { 0, -1, pageDown, -1 },
        { 3, 2, down, 2 }, { 3, 2, up, 1 },
        { 10, 0, pageDown, 1 }, { 11, 0, pageDown, 2 }, { 20, 0, pageDown, 2 }, { 21, 0, pageDown, 3 },
        { 30, 0, pageDown, 3 }, { 30, 29, pageDown, 29 }, { 30, 10, pageUp, 7 }, { 30, 1, pageUp, 0 },
    };
    for (const auto& row : cases)
    {
        SCList* list = BuildList(row.items);
        ASSERT_NE(list, nullptr);
        // Starts at -1 because that is the index of a new list: reaching 2 takes three presses,
        // and a start of -1 takes none.
        for (int i = -1; i < row.start; ++i)
            Press(*list, down);
        ASSERT_EQ(list->GetCurrentIndex(), row.start);
        // The signal comes even when the index does not change, as with Down on the last of three
        // items.
        EXPECT_EQ(Press(*list, row.key), (Strings { "L active " + std::to_string(row.expected) }))
            << row.items << " items from " << row.start << ", key " << row.key;
        EXPECT_EQ(list->GetCurrentIndex(), row.expected);
    }

    // No key of the four held: nothing, still consumed.
    SCList* list = BuildList(3);
    EXPECT_TRUE(Press(*list, juce::KeyPress::leftKey).empty());
    // The keys are tested in order: Up wins over Down.
    held = { down, up };
    emitted.clear();
    list->keyStateChanged(true);
    // Two keys are held but only one signal is sent, so a call handles a single key.
    EXPECT_EQ(emitted, (Strings { "L active 0" }));
}

TEST_F(Lists, AThrowingReceiverOfAKeyIsLogged)
{
    SCList* list = BuildList(2);
    ASSERT_NE(list, nullptr);
    // Connected in addition to the fixture's own receiver, so the signal now has one that throws.
    list->m_lastActive.connect([](const std::string&, int) { throw std::runtime_error("receiver failed"); });
    Morvane::Testing::LogCapture log({ "gui" }, Morvane::kLogError);
    held = { juce::KeyPress::downKey };
    EXPECT_TRUE(list->keyStateChanged(true));
    // The exception neither leaves keyStateChanged nor undoes the move: the new index stands, and
    // one line is logged.
    EXPECT_EQ(list->GetCurrentIndex(), 0);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find("receiver failed"), std::string::npos) << log.Lines()[0];
}

TEST_F(Lists, ClicksOnItemsAndCleanButtons)
{
    SCList* list = BuildList(3);
    ASSERT_NE(list, nullptr);
    Morvane::Testing::MouseDriver mouse(Root());
    // Items are 20 high, so y 25 is in the second one, index 1, and x 10 is well clear of its
    // clean button.
    mouse.Click({ 10, 25 });
    EXPECT_EQ(emitted, (Strings { "L active 1" }));
    EXPECT_EQ(list->GetCurrentIndex(), 1);
    emitted.clear();
    // The third item starts at y 40 and its clean button covers x 90 to 99 and y 40 to 49. Only
    // the clean signal is sent, with no "active" beside it.
    mouse.Click({ 95, 45 });
    EXPECT_EQ(emitted, (Strings { "L clean 2" }));
    EXPECT_EQ(list->GetCurrentIndex(), 1) << "a clean button keeps the current item";
    // Keys go on from the item chosen by the click, here from 1 to 2.
    EXPECT_EQ(Press(*list, juce::KeyPress::downKey), (Strings { "L active 2" }));
}

TEST_F(Lists, FitModeStacksItemsBelowTheOneThatResized)
{
    SCList* list = BuildList(5, true);
    ASSERT_NE(list, nullptr);
    auto item = [&](int index) { return list->GetItems()[static_cast<std::size_t>(index)].component.getComponent(); };
    // The second item grows by 20, so each item after it moves down by 20 and the first two stay.
    // The last one starts at 100, and the list's height becomes 100 + 20 = 120.
    item(1)->setSize(100, 40);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(item(i)->getY(), i < 2 ? 20 * i : 20 * i + 20) << i;
    EXPECT_EQ(list->getHeight(), 120);
    EXPECT_EQ(item(4)->getWidth(), 100);

    // An item out of the layout keeps its place and does not advance the others.
    list->SetItemInLayout(2, false);
    item(2)->setTopLeftPosition(0, 500);
    item(1)->setSize(100, 20);
    EXPECT_EQ(item(2)->getY(), 500);
    EXPECT_EQ(item(3)->getY(), 40);
    EXPECT_EQ(item(4)->getY(), 60);
    EXPECT_EQ(list->getHeight(), 80);

    // The items take the list's width.
    list->setSize(150, list->getHeight());
    EXPECT_EQ(item(0)->getWidth(), 150);
    EXPECT_EQ(item(0)->getHeight(), 20);

    // Not in fit mode: a resize moves nothing.
    SCList* plain = BuildList(3);
    plain->GetItems()[0].component->setSize(100, 50);
    EXPECT_EQ(plain->GetItems()[1].component->getY(), 20);
}

TEST_F(Lists, ReorganizeFromAnInvalidStartLogsAndMovesNothing)
{
    SCList* list = BuildList(3, true);
    ASSERT_NE(list, nullptr);
    // Moving an item does not start a restack, so the position of 300 remains as a sign of whether
    // a later call moved anything.
    list->GetItems()[2].component->setTopLeftPosition(0, 300);
    Morvane::Testing::LogCapture log({ "gui" }, Morvane::kLogError);
    list->ReorganizeToFit(5);
    list->ReorganizeToFit(-1);
    EXPECT_EQ(list->GetItems()[2].component->getY(), 300);
    EXPECT_EQ(list->getHeight(), 60);
    const Strings lines = log.Lines();
    // Two calls but one line: index 5 is logged, while -1 is ignored silently.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("SCList: ReorganizeToFit called with invalid index 5 (size = 3)"), std::string::npos)
        << lines[0];
    // An index equal to the number of items has nothing below it to place.
    list->ReorganizeToFit(3);
    EXPECT_EQ(list->GetItems()[2].component->getY(), 300) << "nothing after the last item";
    // Stacks what follows the first item, so index 2 goes back to 2 * 20 = 40.
    list->ReorganizeToFit(0);
    EXPECT_EQ(list->GetItems()[2].component->getY(), 40);
}

} // namespace
