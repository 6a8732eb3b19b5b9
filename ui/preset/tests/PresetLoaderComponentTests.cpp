// The preset loader over a real preset manager: its modes, a pick announced around the menu,
// a dismissal, the modified marker, clearing, and a disabled loader.

#include "ui/preset/PresetLoaderComponent.h"

#include "PresetWidgetsFixture.h"

#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"

#include <gtest/gtest.h>

#include <set>

namespace Morvane::JuceMorvaneLib {
namespace {

using Strings = std::vector<std::string>;

// Drives a preset loader with mouse clicks and prepared menu answers and checks what it shows,
// stores and announces. BuildLoader makes the widget and connects its two signals to one list, so
// their order can be compared. A test sets the menu answer first and then calls Press, since the
// menu is answered while the click is handled. The picked number is turned into a preset id, which
// the loader keeps and shows without loading it into the manager.
class LoaderTest : public PresetWidgetsFixture
{
protected:
    PresetLoaderComponent* BuildLoader(const std::string& attributes = {})
    {
        // The previous loader is destroyed first, so a pointer from an earlier call must not be
        // used again.
        Reset();
        if (!Build(R"(<components x="0" y="0" w="200" h="100"><presetloader title="PL" x="10" y="10" w="80" h="20" )" +
                   attributes + "/></components>"))
            return nullptr;
        auto* loader = Widget<PresetLoaderComponent>("PL");
        if (loader != nullptr)
        {
            // Connected after the build, so signals sent while the widget is set up are not
            // recorded. BuildLoader does not empty the list, so a test that needs a fresh start
            // clears it.
            loader->m_openPopupSignal.connect([this](const std::string& name) { m_signals.push_back("open " + name); });
            loader->m_componentChanged.connect([this](const std::string& name) { m_signals.push_back("changed " + name); });
        }
        return loader;
    }
    void Press()
    {
        Testing::MouseDriver mouse(Root());
        // The loader covers x 10 to 90 and y 10 to 30, so the point 20, 20 lies inside it.
        mouse.Down({ 20, 20 });
        mouse.Up({ 20, 20 });
    }

    Strings m_signals;
};

TEST_F(LoaderTest, ModesChooseTheKindsOffered)
{
    WriteLibrary();
    struct Case
    {
        const char* attributes;
        int kind;
        std::size_t offered;
    };
    // The library holds 6 single presets and 1 multi, which gives 7 for any kind and 0 for whole
    // presets. The mode is compared with its case, so "Single" is not recognised and offers the
    // same as no mode.
    const Case cases[] = {
        { R"(mode="single")", PresetData::kSingle, 6 },  { R"(mode="multi-linked")", PresetData::kMulti, 1 },
        { R"(mode="multi-embedded")", PresetData::kWhole, 0 }, { R"(mode="all")", PresetData::kAnyKind, 7 },
        { R"(mode="Single")", PresetData::kAnyKind, 7 },       { "", PresetData::kAnyKind, 7 },
    };
    for (const Case& c : cases)
    {
        PresetLoaderComponent* loader = BuildLoader(c.attributes);
        ASSERT_NE(loader, nullptr) << c.attributes;
        EXPECT_EQ(loader->GetKindFilter(), c.kind) << c.attributes;
        // The distinct presets the bank menu offers, in any of its sub-menus.
        const juce::PopupMenu menu = loader->GetPopupMenu().BuildBankMenu();
        // A preset can appear in more than one sub-menu, so the texts go into a set and each
        // counts once. Entries without a positive id, and those that open a sub-menu, are not
        // presets.
        std::set<juce::String> offered;
        for (juce::PopupMenu::MenuItemIterator items(menu, true); items.next();)
            if (items.getItem().itemID > 0 && items.getItem().subMenu == nullptr)
                offered.insert(items.getItem().text);
        EXPECT_EQ(offered.size(), c.offered) << c.attributes;
    }
}

TEST_F(LoaderTest, APickIsAnnouncedAroundTheMenuAndADismissalOnlyBefore)
{
    WriteLibrary();
    LoadCurrent("Drums", "Kick");
    PresetLoaderComponent* loader = BuildLoader(R"(mode="single")");
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->GetText(), "Kick") << "the current preset at first";

    // The number is read from a menu built just for this. The list does not change before the
    // click, so the loader's own menu uses the same number.
    const int pad = MenuId(loader->GetPopupMenu().BuildBankMenu(), "Pad");
    ASSERT_GT(pad, 0);
    m_runner.AnswerMenu(pad);
    bool openedBeforeMenu = false;
    // A second listener on the same signal: at that moment the runner must not have shown a menu
    // yet.
    loader->m_openPopupSignal.connect([&](const std::string&) { openedBeforeMenu = m_runner.Menus().empty(); });
    Press();
    EXPECT_TRUE(openedBeforeMenu);
    EXPECT_EQ(m_signals, (Strings { "open PL", "changed PL" }));
    EXPECT_EQ(loader->mPresetId, PresetDataId("Drums", "Pad", "Perc"));
    EXPECT_EQ(loader->GetText(), "Pad");
    EXPECT_EQ(m_manager.mCurrentState.mPreset.mId.mName, "Kick") << "a loader loads nothing";

    m_signals.clear();
    // JUCE reports a dismissed menu as 0. The loader then keeps its preset and sends no change.
    m_runner.AnswerMenu(0);
    Press();
    EXPECT_EQ(m_signals, (Strings { "open PL" }));
    EXPECT_EQ(loader->mPresetId.mName, "Pad");
}

TEST_F(LoaderTest, APickNoLongerCachedGivesTheDefaultId)
{
    WriteLibrary();
    PresetLoaderComponent* loader = BuildLoader();
    ASSERT_NE(loader, nullptr);
    // The number is looked up while Tom is still cached. Tom is then removed, so the click answers
    // with a number whose preset is gone.
    const int tom = MenuId(loader->GetPopupMenu().BuildBankMenu(), "Tom");
    std::erase_if(m_manager.mPresetCache, [](const PresetData& preset) { return preset.mId.mName == "Tom"; });
    m_runner.AnswerMenu(tom);
    Press();
    // The pick is not ignored: the loader drops to the default id and an empty text.
    EXPECT_EQ(loader->mPresetId, PresetDataId());
    EXPECT_EQ(loader->GetText(), "");
}

TEST_F(LoaderTest, MarkerFollowsTheGroupAndClearEmptiesTheLoader)
{
    WriteLibrary();
    LoadCurrent("Kits", "Kit1");
    PresetLoaderComponent* loader = BuildLoader(R"(mode="single")");
    ASSERT_NE(loader, nullptr);
    const PresetDataId snare("Drums", "Snare", "Perc");
    loader->SetPreset(snare);
    EXPECT_EQ(loader->GetText(), "Snare");
    // The flag is set directly on the group's state, so SetPreset is called again to make the
    // loader rebuild its text with the star.
    m_manager.mGroupStates[1].mModified = true;
    loader->SetPreset(snare);
    EXPECT_EQ(loader->GetText(), "Snare*");

    // The second argument becomes the menu's current preset, which gives Clear something to reset
    // there.
    loader->SetPresetList({ snare, PresetDataId("Drums", "Tom", "Perc") }, snare);
    EXPECT_EQ(loader->GetPopupMenu().GetCurrentPreset(), snare);
    loader->Clear();
    EXPECT_EQ(loader->GetText(), "");
    EXPECT_EQ(loader->mPresetId, PresetDataId());
    EXPECT_EQ(loader->GetPopupMenu().GetCurrentPreset(), PresetDataId());
}

TEST_F(LoaderTest, ADisabledLoaderIsDeafAndPaintsItsDisableColour)
{
    WriteLibrary();
    PresetLoaderComponent* loader = BuildLoader(R"(bg-color="FF000000" disable-color="FF2040C0")");
    ASSERT_NE(loader, nullptr);
    loader->setEnabled(false);
    // An answer is waiting even though none should be used, so a click that got through would pick
    // Pad and send both signals.
    m_runner.AnswerMenu(MenuId(loader->GetPopupMenu().BuildBankMenu(), "Pad"));
    Press();
    EXPECT_TRUE(m_signals.empty());
    EXPECT_TRUE(m_runner.Menus().empty());
    const juce::Image disabled = Testing::PaintComponent(*loader);
    // The whole area is compared, so the disable colour must cover the black background
    // completely.
    EXPECT_TRUE(Testing::AllPixelsNear(disabled, disabled.getBounds(), juce::Colour(0xFF2040C0u)));

    loader->setEnabled(true);
    const juce::Image enabled = Testing::PaintComponent(*loader);
    EXPECT_EQ(Testing::CountPixels(enabled, enabled.getBounds(),
                                   [](juce::Colour colour) { return Testing::IsNear(colour, juce::Colour(0xFF2040C0u)); }),
              0);
    // The disabled click used up no answer, so the one prepared above is still waiting and the
    // same click now picks Pad.
    Press();
    EXPECT_EQ(m_signals, (Strings { "open PL", "changed PL" }));
}

} // namespace
} // namespace Morvane::JuceMorvaneLib
