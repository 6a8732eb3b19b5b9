#include "plugin/EditorDialogs.h"

#include <gtest/gtest.h>

namespace Morvane {
namespace {

// The assignment menus reach JUCE with their ids, texts and ticks, every entry enabled, in
// the editor's look (or the default one).
TEST(EditorDialogs, ChoicesBecomeAPopupMenuInTheGivenLook)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::LookAndFeel_V4 look;
    const MenuChoices choices = {{1, "none", false}, {2, "0", true}, {3, "127", false}};
    for (juce::LookAndFeel* lookAndFeel : {static_cast<juce::LookAndFeel*>(nullptr), static_cast<juce::LookAndFeel*>(&look)})
    {
        juce::PopupMenu menu = BuildPopupMenu(choices, lookAndFeel);
        std::size_t i = 0;
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next(); ++i)
        {
            ASSERT_LT(i, choices.size());
            const auto& item = it.getItem();
            EXPECT_EQ(item.itemID, choices[i].id);
            EXPECT_EQ(item.text.toStdString(), choices[i].text);
            EXPECT_EQ(item.isTicked, choices[i].ticked);
            EXPECT_TRUE(item.isEnabled);
        }
        EXPECT_EQ(i, choices.size());
    }
}

} // namespace
} // namespace Morvane
