// The library panel: its tab row and ParamId::ReleaseVelocity, the delayed instrument preview and its undoing,
// selections and loads by tab, and the encoder moving from the tab row into the browsers.

#include "LibraryTestSupport.h"
#include "LogCapture.h"

#include "editor/testing/SkinText.h"

namespace Morvane::Kelto {
namespace {

using Morvane::Testing::LibraryFixture;

class BrowserPanelTest : public LibraryFixture
{
protected:
    // The browser the panel shows: 0 project, 2 instrument, 3 disk, -1 none.
    int VisibleBrowser(ZRKBrowserPanel& panel)
    {
        const bool project = panel.GetProjectBrowser().isVisible();
        const bool instrument = panel.GetInstrumentBrowser().isVisible();
        const bool disk = panel.GetSampleBrowser().isVisible();
        if (project + instrument + disk != 1)
            return -1;
        return project ? 0 : instrument ? 2 : 3;
    }
};

TEST_F(BrowserPanelTest, ATabClickWrites3042AndShowsThatTabsBrowser)
{
    auto panel = MakePanel();
    panel->SetShown(true);
    struct Row
    {
        int tab;
        int browser;
    };
    for (const Row row : { Row { 2, 2 }, Row { 1, 0 }, Row { 3, 3 }, Row { 0, 0 } })
    {
        SCOPED_TRACE(row.tab);
        m_services.controlWrites.clear();
        panel->GetSelector().GetButton(row.tab).triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        ASSERT_EQ(m_services.controlWrites.size(), 1u);
        EXPECT_EQ(m_services.controlWrites[0], std::make_pair(static_cast<int>(ParamId::ReleaseVelocity),
                                                              static_cast<float>(row.tab)));
        EXPECT_EQ(panel->GetTab(), row.tab);
        EXPECT_EQ(VisibleBrowser(*panel), row.browser);
        for (int i = 0; i < ZRKBrowserSelector::kTabCount; ++i)
            EXPECT_EQ(panel->GetSelector().GetButton(i).getToggleState(), i == row.tab);
    }
}

TEST_F(BrowserPanelTest, BoundsOfTheSelectorItsButtonsAndTheBrowsers)
{
    auto panel = MakePanel();
    panel->setSize(900, 640);
    EXPECT_EQ(panel->GetSelector().getBounds(), juce::Rectangle<int>(900 / 2 - 166, 6, 332, 40));
    for (int i = 0; i < ZRKBrowserSelector::kTabCount; ++i)
        EXPECT_EQ(panel->GetSelector().GetButton(i).getBounds(), juce::Rectangle<int>(75 * i, 4, 75, 26));
    for (juce::Component* browser : { static_cast<juce::Component*>(&panel->GetProjectBrowser()),
                                      static_cast<juce::Component*>(&panel->GetInstrumentBrowser()),
                                      static_cast<juce::Component*>(&panel->GetSampleBrowser()) })
        EXPECT_EQ(browser->getBounds(), juce::Rectangle<int>(19, 52, 839, 553));
    EXPECT_EQ(panel->getName(), "Please select a file");
    EXPECT_EQ(panel->GetSelector().GetButton(2).getButtonText(), "INSTR.");
}

// The panel's and its browsers' children come from the library skin: an edited value moves
// its child, a removed key keeps the shipped value with a message.
TEST_F(BrowserPanelTest, ThePanelAndItsBrowsersFollowTheLibrarySkinsPlaces)
{
    std::string skin = Morvane::Testing::ReadShippedSkin("library.xml");
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="browser" x="19" y="52")x", R"x(<place key="browser" x="21" y="50")x");
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="selector" x="PW/2-166" y="6" w="332" h="40"/>)x", "");
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="list" x="282" y="22" w="275" h="PH-22"/>)x",
                                    R"x(<place key="list" x="282" y="30" w="275" h="PH-30"/>)x");
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="instrument-list" x="290")x", R"x(<place key="instrument-list" x="295")x");
    m_resources.Write("Resources/GUI/library.xml", skin);
    Morvane::Testing::LogCapture log({ "gui" }, kLogWarning);
    auto panel = MakePanel();
    panel->setSize(900, 640);
    EXPECT_EQ(panel->GetSelector().getBounds(), juce::Rectangle<int>(900 / 2 - 166, 6, 332, 40));
    EXPECT_NE(log.LineWith("has no place selector: the shipped one is used"), "");
    EXPECT_EQ(panel->GetSampleBrowser().getBounds(), juce::Rectangle<int>(21, 50, 839, 553));
    EXPECT_EQ(panel->GetSampleBrowser().GetList().getBounds(), juce::Rectangle<int>(282, 30, 275, 553 - 30));
    EXPECT_EQ(panel->GetInstrumentBrowser().GetList().getBounds(), juce::Rectangle<int>(295, 0, 271, 553));
    EXPECT_EQ(panel->GetProjectBrowser().GetList().getBounds(), juce::Rectangle<int>(282, 0, 281, 553));
}

TEST_F(BrowserPanelTest, TheTabHeardWhileHiddenChangesNothingAndShowingSelectsTheRememberedTab)
{
    auto panel = MakePanel(0, 2);
    EXPECT_EQ(VisibleBrowser(*panel), -1);
    m_services.Send(ParamId::ReleaseVelocity, 3.0f);
    EXPECT_EQ(panel->GetTab(), 2);
    EXPECT_EQ(VisibleBrowser(*panel), -1);

    panel->SetShown(true);
    EXPECT_EQ(VisibleBrowser(*panel), 2);
    EXPECT_EQ(panel->GetSelector().GetChosenTab(), 2);
    EXPECT_TRUE(panel->GetSelector().GetButton(2).getToggleState());

    // Shown: the tab follows ParamId::ReleaseVelocity; values that are no tab are ignored.
    m_services.Send(ParamId::ReleaseVelocity, 3.0f);
    EXPECT_EQ(VisibleBrowser(*panel), 3);
    for (float bad : { -1.0f, 4.0f, 7.5f, std::numeric_limits<float>::quiet_NaN() })
    {
        m_services.Send(ParamId::ReleaseVelocity, bad);
        EXPECT_EQ(panel->GetTab(), 3);
        EXPECT_EQ(VisibleBrowser(*panel), 3);
    }
    panel->SelectTab(9);
    EXPECT_EQ(panel->GetTab(), 3);
}

TEST_F(BrowserPanelTest, QuickSelectionsStartOnePreviewAfterTheLastAndEveryExitRestoresThePad)
{
    AddPreset("Kick", { { "Generator", "Drum" } });
    AddPreset("Snare", { { "Generator", "Drum" } });
    auto panel = MakePanel(0, 2);
    panel->SetShown(true);

    for (int index : { 0, 1, 0, 1 })
        panel->PresetSelected(index, "x", true);
    EXPECT_TRUE(panel->IsPreviewPending());
    EXPECT_EQ(panel->GetPreviewDelay(), 500);
    EXPECT_TRUE(m_services.previews.empty());
    panel->timerCallback(ZRKBrowserPanel::kPreviewTimer);
    EXPECT_EQ(m_services.previews, std::vector<int>({ 1 }));
    EXPECT_FALSE(panel->IsPreviewPending());

    // The tab shown, passed on again (the root view hears the kernel's echo of the tab's
    // click), is no choice: neither a pending nor a running preview is undone.
    panel->PresetSelected(0, "Kick", true);
    panel->SelectTab(2);
    EXPECT_TRUE(panel->IsPreviewPending());
    panel->timerCallback(ZRKBrowserPanel::kPreviewTimer);
    panel->SelectTab(2);
    EXPECT_TRUE(panel->IsInstrumentPreviewRunning());
    EXPECT_EQ(m_services.restores, 0);

    // Each way out puts the pad's instrument back once; the guard holds until the restore
    // reports its end, without waiting on the message thread.
    struct Exit
    {
        const char* what;
        std::function<void()> leave;
    };
    const std::vector<Exit> exits {
        { "tab chosen", [&] { panel->SelectTab(0); } },
        { "library hidden", [&] { panel->SetShown(false); } },
        { "pad changed", [&] { m_services.Send(ParamId::SelectedInstrument, 3.0f / 15.0f); } },
    };
    for (const Exit& exit : exits)
    {
        SCOPED_TRACE(exit.what);
        panel->SetShown(true);
        panel->SelectTab(2);
        m_services.FinishRestore();
        panel->PresetSelected(0, "Kick", true);
        panel->timerCallback(ZRKBrowserPanel::kPreviewTimer);
        ASSERT_TRUE(panel->IsInstrumentPreviewRunning());
        const int before = m_services.restores;
        exit.leave();
        EXPECT_EQ(m_services.restores, before + 1);
        EXPECT_TRUE(panel->IsRestoring());
        // Nothing more is restored while the first restore runs.
        panel->StopInstrumentPreview();
        EXPECT_EQ(m_services.restores, before + 1);
        m_services.FinishRestore();
        EXPECT_FALSE(panel->IsRestoring());
        EXPECT_FALSE(panel->IsInstrumentPreviewRunning());
    }

    // A preview due while the pad's instrument is on its way back waits for it.
    panel->SelectTab(2);
    panel->PresetSelected(0, "Kick", true);
    panel->timerCallback(ZRKBrowserPanel::kPreviewTimer);
    panel->SelectTab(0);
    panel->SelectTab(2);
    panel->PresetSelected(1, "Snare", true);
    const std::size_t started = m_services.previews.size();
    panel->timerCallback(ZRKBrowserPanel::kPreviewTimer);
    EXPECT_EQ(m_services.previews.size(), started);
    EXPECT_TRUE(panel->IsPreviewPending());
    m_services.FinishRestore();
    panel->timerCallback(ZRKBrowserPanel::kPreviewTimer);
    EXPECT_EQ(m_services.previews.back(), 1);
}

TEST_F(BrowserPanelTest, APreviewWaitingWhenTheLibraryGoesNeverStartsAndALoadLeavesNothingToRestore)
{
    AddPreset("Kick", { { "Generator", "Drum" } });
    auto panel = MakePanel(0, 2);
    panel->SetShown(true);
    panel->PresetSelected(0, "Kick", true);
    panel->SetShown(false);
    EXPECT_FALSE(panel->IsPreviewPending());
    EXPECT_TRUE(m_services.previews.empty());

    panel->SetShown(true);
    panel->PresetSelected(0, "Kick", true);
    panel->timerCallback(ZRKBrowserPanel::kPreviewTimer);
    panel->LoadSelected();
    EXPECT_EQ(m_services.presetSelections.back(), std::make_tuple(2, 0, true));
    panel->SelectTab(0);
    EXPECT_EQ(m_services.restores, 0);
}

TEST_F(BrowserPanelTest, ARefreshOfTheInstrumentListNeverStartsAPreview)
{
    AddPreset("Kick", { { "Generator", "Drum" } });
    auto panel = MakePanel(0, 2);
    panel->SetShown(true);
    auto& list = panel->GetInstrumentBrowser().GetList();
    list.SetRememberedName("Kick");
    list.Refresh();
    EXPECT_EQ(list.GetSelectedRow(), 0);
    EXPECT_EQ(panel->GetSelectedIndex(), 0);
    EXPECT_FALSE(panel->IsPreviewPending());

    // A refresh without the remembered preset selects nothing.
    list.SetRememberedName("Gone");
    list.Refresh();
    EXPECT_EQ(list.GetSelectedRow(), -1);
    EXPECT_EQ(list.GetListBox().getNumSelectedRows(), 0);
}

TEST_F(BrowserPanelTest, SelectionsAndLoadsGoToTheEventManagerWithTheTabsMode)
{
    ZRKPreset* first = AddPreset("First", { { "Bank", "Mine" } });
    AddPreset("Second", { { "Bank", "Mine" } });
    auto panel = MakePanel();
    panel->SetShown(true);
    for (int tab : { 0, 1 })
    {
        panel->SelectTab(tab);
        panel->PresetSelected(1, "Second", true);
        EXPECT_FALSE(panel->IsPreviewPending());
        panel->NotifySelection();
        EXPECT_EQ(m_services.presetSelections.back(), std::make_tuple(tab, 1, false));
        panel->LoadSelected();
        EXPECT_EQ(m_services.presetSelections.back(), std::make_tuple(tab, 1, true));
    }

    // Mode 0 shows on "KIT"; mode 2 on "PROJECT" is remembered and shown when a tab is chosen.
    panel->SelectTab(1);
    panel->ShowPreset(first, 0);
    EXPECT_EQ(panel->GetProjectBrowser().GetPreview().GetShownPreset(), first);
    panel->SelectTab(0);
    panel->GetProjectBrowser().GetPreview().ShowPreset(nullptr, 0);
    panel->ShowPreset(first, 2);
    EXPECT_EQ(panel->GetProjectBrowser().GetPreview().GetShownPreset(), nullptr);
    EXPECT_EQ(panel->GetLastShownPreset(), first);
    panel->SelectTab(2);
    EXPECT_EQ(panel->GetInstrumentBrowser().GetPreview().GetShownPreset(), first);

    // A preset its preview deleted is never shown again (the panel's pointer to it is stale).
    panel->GetInstrumentBrowser().GetPreview().ShowPreset(nullptr, 2);
    panel->SelectTab(0);
    EXPECT_EQ(panel->GetLastShownPreset(), nullptr);
    EXPECT_EQ(panel->GetProjectBrowser().GetPreview().GetShownPreset(), nullptr);
}

TEST_F(BrowserPanelTest, ADoubleClickedRowAndAnEncoderPressInTheListLoad)
{
    AddPreset("First", { { "Bank", "Mine" } });
    AddPreset("Second", { { "Bank", "Mine" } });
    auto panel = MakePanel();
    panel->SetShown(true);
    auto& list = panel->GetProjectBrowser().GetList();
    Morvane::Testing::MouseDriver mouse(*panel);
    list.listBoxItemDoubleClicked(1, mouse.MakeEvent(list, {}, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ(m_services.presetSelections.back(), std::make_tuple(0, 1, true));

    // Encoder: one step down from row 1 wraps to row 0, then a press and release loads it.
    m_services.Send(ParamId::Jog, 1.0f);
    m_services.Send(ParamId::Momentary, 1.0f);
    m_services.Send(ParamId::Momentary, 0.0f);
    EXPECT_EQ(m_services.presetSelections.back(), std::make_tuple(0, 0, true));
}

TEST_F(BrowserPanelTest, TheEncoderWalksTheTabRowThenEntersTheBrowser)
{
    auto panel = MakePanel();
    panel->SetShown(true);
    m_services.Send(ParamId::PadMode, 1.0f);
    m_services.Send(ParamId::Jog, -1.0f);
    EXPECT_EQ(panel->GetControllerPosition(), 0);

    m_services.Send(ParamId::Jog, 2.0f);
    EXPECT_EQ(panel->GetControllerPosition(), 2);
    EXPECT_EQ(panel->GetSelector().GetFocusedTab(), 2);
    EXPECT_TRUE(panel->GetSelector().GetButton(2).IsSelected());
    // A press and release on the focused tab chooses it (the click is posted).
    m_services.Send(ParamId::Momentary, 1.0f);
    m_services.Send(ParamId::Momentary, 0.0f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_EQ(panel->GetTab(), 2);

    // Past the last tab the focus goes into the browser's filters.
    m_services.Send(ParamId::Jog, 2.0f);
    EXPECT_GE(panel->GetControllerPosition(), 4);
    EXPECT_FALSE(panel->GetSelector().GetButton(2).IsSelected());
}

} // namespace
} // namespace Morvane::Kelto
