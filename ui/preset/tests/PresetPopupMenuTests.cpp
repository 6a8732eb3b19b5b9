// The bank, type and preset chooser: the menus as built, the choice through the runner and
// the previous/next steps.

#include "ui/preset/PresetPopupMenu.h"
#include "ui/testing/ScriptedModalRunner.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

namespace Morvane::JuceMorvaneLib {
namespace {

using Testing::ScriptedModalRunner;

// Builds chooser menus from small preset lists and flattens them to text lines, so that a whole
// menu level is compared at once. Lines prints one level, LinesAt walks down through submenu
// titles first, and AllIds gathers ids from the whole tree. Choices come from a scripted runner
// that answers in place of a user, after which the tests read the selection, the all-banks and
// all-types flags and the navigation list. Positive ids stand for presets and negative ones for
// delete commands.
PresetDataId Id(const std::string& bank, const std::string& name, const std::string& type, bool factory)
{
    PresetDataId id(bank, name, type);
    id.mIsFactory = factory;
    return id;
}

// One line per top-level entry: "---", "[header]", "sub>" + text (+ "*" ticked), or
// id ":" text (+ "*").
std::vector<std::string> Lines(const juce::PopupMenu& menu)
{
    std::vector<std::string> lines;
    // The iterator starts before the first item, so next() has to succeed before getItem() is
    // used. It stays on this level and does not enter submenus.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        const std::string tick = item.isTicked ? "*" : "";
        if (item.isSeparator)
            lines.push_back("---");
        else if (item.isSectionHeader)
            lines.push_back("[" + item.text.toStdString() + "]");
        else if (item.subMenu != nullptr)
            lines.push_back("sub>" + item.text.toStdString() + tick);
        else
            lines.push_back(std::to_string(item.itemID) + ":" + item.text.toStdString() + tick);
    }
    return lines;
}

// Gives the first submenu with this title, or null. The menu still owns the result, so the pointer
// must not outlive it.
const juce::PopupMenu* SubMenu(const juce::PopupMenu& menu, const std::string& text)
{
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().subMenu != nullptr && it.getItem().text.toStdString() == text)
            return it.getItem().subMenu.get();
    return nullptr;
}

// The menu reached through the submenus of the path.
std::vector<std::string> LinesAt(const juce::PopupMenu& menu, std::initializer_list<std::string> path)
{
    const juce::PopupMenu* at = &menu;
    for (const std::string& text : path)
    {
        at = at == nullptr ? nullptr : SubMenu(*at, text);
        // A wrong path yields a line naming the step that failed, so the comparison shows where
        // the walk stopped instead of crashing.
        if (at == nullptr)
            return { "missing " + text };
    }
    return Lines(*at);
}

std::vector<int> AllIds(const juce::PopupMenu& menu)
{
    std::vector<int> ids;
    // Passing true makes the iterator enter submenus. Separators, headers and submenu titles have
    // id 0 and are skipped.
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
        if (it.getItem().itemID != 0)
            ids.push_back(it.getItem().itemID);
    return ids;
}

struct PresetPopupMenuTest : ::testing::Test
{
    const PresetDataId pad = Id("Keys", "Pad", "Lead", true);
    const PresetDataId kick = Id("Drums", "Kick", "Perc", false);
    // The order matters, because ids follow list position. The expected values fit four ids per
    // preset: all banks with all types, all banks with one type, own bank with all types, own bank
    // with one type. Pad at position 0 starts at 1 and Kick at position 1 starts at 5, so Kick
    // under Drums and ALL TYPES is 5 + 2 = 7.
    const std::vector<PresetDataId> presets{ pad, kick };
};

TEST_F(PresetPopupMenuTest, BankMenuListsBothOriginsWithDeleteCommands)
{
    PresetPopupMenu menu(true);
    menu.SetPresets(presets, kick);
    const juce::PopupMenu bank = menu.BuildBankMenu();

    // Only the current preset's bank is ticked and named in a delete command; Keys, a factory
    // bank, has neither.
    EXPECT_EQ(Lines(bank), (std::vector<std::string>{ "sub>ALL BANKS", "---", "[Factory]", "sub>Keys", "---",
                                                      "[User]", "sub>Drums*", "---", "-2:Delete All Users Banks",
                                                      "-1:Delete Bank Drums" }));
    EXPECT_EQ(LinesAt(bank, { "Drums" }),
              (std::vector<std::string>{ "sub>ALL TYPES", "---", "sub>Perc*", "---",
                                         "-4:Delete in all users banks : Type Perc",
                                         "-3:Delete in current bank : Type Perc" }));
    EXPECT_EQ(LinesAt(bank, { "Drums", "ALL TYPES" }),
              (std::vector<std::string>{ "7:Kick*", "---", "-5:Delete Preset Kick" }));
    EXPECT_EQ(LinesAt(bank, { "Drums", "Perc" }),
              (std::vector<std::string>{ "8:Kick*", "---", "-5:Delete Preset Kick" }));
    // Under "ALL BANKS" the item ids carry the all-banks flag; the factory preset gets no
    // delete item of its own, but the menu still offers deleting the current one.
    EXPECT_EQ(LinesAt(bank, { "ALL BANKS", "ALL TYPES" }),
              (std::vector<std::string>{ "5:Kick*", "1:Pad", "---", "-5:Delete Preset Kick" }));
    EXPECT_EQ(LinesAt(bank, { "ALL BANKS", "Lead" }),
              (std::vector<std::string>{ "2:Pad", "---", "-5:Delete Preset Kick" }));
}

TEST_F(PresetPopupMenuTest, DeleteCommandsFollowTheFlagAndTheCurrentOrigin)
{
    PresetPopupMenu factoryCurrent(true);
    factoryCurrent.SetPresets(presets, pad);
    std::vector<int> ids = AllIds(factoryCurrent.BuildBankMenu());
    // A set, because the same command is repeated in several submenus.
    std::set<int> commands;
    for (const int id : ids)
        if (id < 0)
            commands.insert(id);
    // With a factory preset current, the commands aimed at the current bank or preset (-1, -3 and
    // -5) are gone; the two that act across all user banks stay.
    EXPECT_EQ(commands, (std::set<int>{ -2, -4 }));

    PresetPopupMenu noDelete(false);
    noDelete.SetPresets(presets, kick);
    // AllIds returns its ids by value, so the loop can go on after the temporary menu is
    // destroyed.
    for (const int id : AllIds(noDelete.BuildBankMenu()))
        EXPECT_GT(id, 0);

    PresetPopupMenu empty(false);
    empty.SetPresets({}, PresetDataId());
    // With no presets both origin headers remain, but the ALL BANKS entry is dropped along with
    // its separator.
    EXPECT_EQ(Lines(empty.BuildBankMenu()), (std::vector<std::string>{ "---", "[Factory]", "---", "[User]" }));
    EXPECT_TRUE(Lines(empty.BuildPresetMenu()).empty());
}

TEST_F(PresetPopupMenuTest, PresetsSharingBankAndNameShareTheFirstId)
{
    PresetPopupMenu menu(false);
    const PresetDataId kickTom = Id("Drums", "Kick", "Tom", false);
    menu.SetPresets({ kick, kickTom }, kick);
    const juce::PopupMenu bank = menu.BuildBankMenu();
    EXPECT_EQ(LinesAt(bank, { "Drums", "Perc" }), std::vector<std::string>{ "4:Kick*" });
    // By position the Tom entry would have id 8, but it reuses 4 from the first Kick. It is ticked
    // too, although the current preset is the Perc one.
    EXPECT_EQ(LinesAt(bank, { "Drums", "Tom" }), std::vector<std::string>{ "4:Kick*" });
}

TEST_F(PresetPopupMenuTest, ChoosingSetsTheSelectionAndLogsIt)
{
    ScriptedModalRunner runner;
    Testing::LogCapture log({ "gui" }, kLogNotice);
    PresetPopupMenu menu(true);
    menu.SetPresets(presets, kick);

    // 0 is what a dismissed menu returns; it passes through without a log line.
    runner.AnswerMenu(0);
    EXPECT_EQ(menu.ShowBankMenu(), 0);
    EXPECT_EQ(log.Count(), 0u);

    // Id 7 is Kick reached through its own bank and ALL TYPES, hence the all-types flag set and
    // the all-banks flag clear.
    runner.AnswerMenu(7);
    EXPECT_EQ(menu.ShowBankMenu(), 7);
    EXPECT_EQ(menu.GetSelectedBank(), "Drums");
    EXPECT_EQ(menu.GetSelectedName(), "Kick");
    EXPECT_FALSE(menu.IsAllBanks());
    EXPECT_TRUE(menu.IsAllTypes());
    EXPECT_NE(log.LineWith("presetselected on popupmenu : Name [ Kick ] - Bank [ Drums ] - "
                                                    "All Banks [ 0 ] - All Types [1] res =7"),
              "");

    // A delete command is handed back to the caller and leaves the selected name alone.
    runner.AnswerMenu(-5);
    EXPECT_EQ(menu.ShowPresetMenu(), -5);
    EXPECT_EQ(menu.GetSelectedName(), "Kick");

    // An id that maps to no preset is logged and returned as 0, so the caller sees the same result
    // as for a dismissed menu. The flags from the earlier choice of 7 survive.
    runner.AnswerMenu(99);
    EXPECT_EQ(menu.ShowTypeMenu(), 0);
    EXPECT_NE(log.LineWith("could not retrieve preset and bank names from index in map"), "");
    EXPECT_NE(log.LineWith("could not find the preset from index 99"), "");
    EXPECT_TRUE(menu.IsAllTypes());
    // Each of the four Show calls reached the runner once, the dismissed one included.
    ASSERT_EQ(runner.Menus().size(), 4u);
}

TEST_F(PresetPopupMenuTest, SteppingFollowsNameOrderAndStopsAtTheEnds)
{
    const std::vector<PresetDataId> list{ Id("Drums", "a", "Perc", false), Id("Drums", "B", "Perc", false),
                                          Id("Drums", "c", "Perc", false), Id("Other", "d", "Perc", false) };
    PresetPopupMenu menu(false);
    menu.SetPresets(list, list[1]);
    ASSERT_EQ(menu.GetNavigationList().size(), 3u);
    // The order is case-sensitive: capital B sorts before a, giving B, a, c. The preset in the
    // other bank is left out.
    EXPECT_EQ(menu.GetNavigationList()[0].mName, "B");

    // A step past either end returns end() and keeps the selection, so the next step still starts
    // from B.
    EXPECT_EQ(menu.SelectPrevious(), menu.GetNavigationList().end());
    EXPECT_EQ(menu.GetSelectedName(), "B");
    auto next = menu.SelectNext();
    ASSERT_NE(next, menu.GetNavigationList().end());
    EXPECT_EQ(next->mName, "a");
    EXPECT_EQ(menu.SelectNext()->mName, "c");
    EXPECT_EQ(menu.SelectNext(), menu.GetNavigationList().end());
    EXPECT_EQ(menu.GetSelectedName(), "c");
    EXPECT_EQ(menu.SelectPrevious()->mName, "a");

    // A selection outside the view (another bank) steps nowhere.
    menu.SetCurrentPreset(list[3]);
    menu.SetPresets(list, list[3]);
    // The list now covers bank Other, whose one preset is both first and last, so neither
    // direction has a neighbour.
    EXPECT_EQ(menu.GetNavigationList().size(), 1u);
    EXPECT_EQ(menu.SelectNext(), menu.GetNavigationList().end());
    EXPECT_EQ(menu.SelectPrevious(), menu.GetNavigationList().end());
}

TEST_F(PresetPopupMenuTest, AfterAChoiceUnderAllBanksAndAllTypesStepsCrossBothOrigins)
{
    ScriptedModalRunner runner;
    PresetPopupMenu menu(false);
    menu.SetPresets(presets, kick);
    // Before any choice the view is the current preset's bank, which holds Kick alone.
    EXPECT_EQ(menu.GetNavigationList().size(), 1u);

    runner.AnswerMenu(5);   // Kick under ALL BANKS / ALL TYPES
    ASSERT_EQ(menu.ShowBankMenu(), 5);
    EXPECT_TRUE(menu.IsAllBanks());
    EXPECT_TRUE(menu.IsAllTypes());
    // Making Kick current again does not reset the two flags, so the list keeps both banks.
    menu.SetCurrentPreset(kick);
    ASSERT_EQ(menu.GetNavigationList().size(), 2u);
    const auto next = menu.SelectNext();
    ASSERT_NE(next, menu.GetNavigationList().end());
    // By name Kick comes before Pad, so one step forward moves from the user preset to the factory
    // one, and one step back returns.
    EXPECT_EQ(*next, pad);
    EXPECT_EQ(menu.SelectPrevious()->mName, "Kick");
}

} // namespace
} // namespace Morvane::JuceMorvaneLib
