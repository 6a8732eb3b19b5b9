// The preset browsers on their own: the encoder in list and filter mode with what it writes
// to the controller's display, the clear button, the columns' layout and headers, and the
// type filter that follows the selected pad.

#include "LibraryTestSupport.h"

#include "ui/testing/Painting.h"

namespace Morvane::Kelto {
namespace {

using Morvane::Testing::LibraryFixture;

// Drives the project and instrument browsers without a panel around them. The listener here stands
// in the panel's place and records rows chosen and loaded, while the fake services collect the
// texts sent to the display. The fixture builds a browser over the library's filter managers and
// feeds encoder values straight into HandleController; the PadMode value stored in m_gui selects
// filter mode when it is 1. Presets are added before the browser is made, because a browser
// already built takes new values into its columns only after the filter manager notifies it.
class RecordingListener : public ZRKBrowserListener
{
public:
    void NotifySelection() override {}
    void LoadSelected() override {}
    void LoadIndex(int index) override { loads.push_back(index); }
    // The preview flag is kept beside the row, since a choice made with the encoder has to ask for
    // a preview.
    void PresetSelected(int index, const juce::String&, bool startPreview) override
    {
        selections.emplace_back(index, startPreview);
    }
    void ShowPreset(MorvanePreset*, int) override {}
    std::vector<int> loads;
    std::vector<std::pair<int, bool>> selections;
};

class PresetBrowserTest : public LibraryFixture
{
protected:
    // Yields two factory values, one user bank and two styles: U1 and Funk each occur in two
    // presets but fill one entry. The counts and display texts below rest on these five entries.
    void AddProjects()
    {
        AddPreset("Alpha", { { "KeltoByGenreVersion", "F1" }, { "Style", "Funk" } });
        AddPreset("Beta", { { "KeltoByGenreVersion", "F2" }, { "Bank", "U1" }, { "Style", "Rock" } });
        AddPreset("Gamma", { { "Bank", "U1" }, { "Style", "Funk" } });
    }
    std::unique_ptr<ZRKProjectBrowserComponent> MakeProjects()
    {
        auto browser = std::make_unique<ZRKProjectBrowserComponent>(m_library.filters, m_gui, m_services, m_listener);
        browser->setBounds(0, 0, 839, 553);
        browser->setVisible(true);
        return browser;
    }
    std::unique_ptr<ZRKInstrumentBrowserComponent> MakeInstruments()
    {
        auto browser = std::make_unique<ZRKInstrumentBrowserComponent>(m_instruments, m_gui, m_services, m_listener);
        browser->setBounds(0, 0, 839, 553);
        browser->setVisible(true);
        return browser;
    }
    // The step goes directly to the browser and leaves the parameters stored in m_gui as the test
    // set them.
    void Turn(ZRKPresetBrowserComponent& browser, float step) { browser.HandleController(ParamId::Jog, step); }
    // A press takes both values, down and then up; one without the other is only half of it.
    void Press(ZRKPresetBrowserComponent& browser)
    {
        browser.HandleController(ParamId::Momentary, 1.0f);
        browser.HandleController(ParamId::Momentary, 0.0f);
    }
    // Lines of the last display text.
    juce::StringArray LastText()
    {
        // Calling back() on an empty vector is undefined, so a display that got no text yields no
        // lines.
        return m_services.texts.empty() ? juce::StringArray() : juce::StringArray::fromLines(m_services.texts.back().text);
    }

    RecordingListener m_listener;
};

// Each display line is 16 characters wide, with ">" on the focused row. A right turn puts the
// focus first and the next row below it; a left turn puts the row above first. From row 0 a step
// of -1 therefore gives Beta, then ">Gamma".
TEST_F(PresetBrowserTest, ListModeWrapsAndShowsTheFocusAndItsNeighbourOnTheDisplay)
{
    AddProjects();
    m_gui.SetStored(ParamId::ReleaseVelocity, 0.0f);
    auto browser = MakeProjects();
    auto& list = browser->GetList();
    ASSERT_EQ(list.GetNames(), juce::StringArray({ "Alpha", "Beta", "Gamma" }));

    struct Step
    {
        float step;
        int row;
        const char* first;
        const char* second;
    };
    // No row yet: the first turn selects row 0; then down, past the last row to the first,
    // and up past the first.
    for (const Step s : { Step { 1, 0, ">Alpha          ", " Beta           " },
                          Step { 1, 1, ">Beta           ", " Gamma          " },
                          Step { 1, 2, ">Gamma          ", " Alpha          " },
                          Step { 1, 0, ">Alpha          ", " Beta           " },
                          Step { -1, 2, " Beta           ", ">Gamma          " } })
    {
        Turn(*browser, s.step);
        EXPECT_EQ(list.GetSelectedRow(), s.row);
        EXPECT_EQ(LastText(), juce::StringArray({ s.first, s.second }));
        EXPECT_EQ(m_services.texts.back().codes, std::vector<int>({ 1, 0, 1, 1 }));
        EXPECT_EQ(m_listener.selections.back(), std::make_pair(s.row, true));
    }
    // The encoder's choice is remembered across a refresh.
    list.Refresh();
    EXPECT_EQ(list.GetSelectedName(), "Gamma");
    Press(*browser);
    // The press and its release together load the row once.
    EXPECT_EQ(m_listener.loads, std::vector<int>({ 2 }));
}

TEST_F(PresetBrowserTest, AnEmptyListIgnoresTurnsAndPresses)
{
    // No preset has been added, so there is no row to wrap to, and neither the display nor the
    // listener may hear anything.
    auto browser = MakeProjects();
    Turn(*browser, 1.0f);
    Press(*browser);
    EXPECT_TRUE(m_services.texts.empty());
    EXPECT_TRUE(m_listener.loads.empty());
    EXPECT_TRUE(m_listener.selections.empty());
}

TEST_F(PresetBrowserTest, FilterModeWalksTheNavigationOrderAndStopsAtBothEnds)
{
    AddProjects();
    AddPreset("Kick", { { "Generator", "Drum" }, { "Drum", "Kick" }, { "KeltoByGenreVersion", "F1" } });
    m_gui.SetStored(ParamId::PadMode, 1.0f);
    auto projects = MakeProjects();
    auto instruments = MakeInstruments();

    // Visits each position and notes a key only when it changes, so a column with several entries
    // appears once in the result.
    const auto keysWalked = [](ZRKPresetBrowserComponent& browser) {
        std::vector<int> keys;
        for (int p = 0; p < browser.GetNavigableTotal(); ++p)
        {
            const int key = browser.LocateFocus(p).first;
            if (keys.empty() || keys.back() != key)
                keys.push_back(key);
        }
        return keys;
    };
    EXPECT_EQ(keysWalked(*projects), std::vector<int>({ 2, 0, 3, 1, 6, 4 }));
    // The columns' five entries plus the two toggles and the clear button. Position 0 is the
    // factory toggle, 1 and 2 are F1 and F2, 3 is the user toggle, 4 is U1, 5 and 6 are Funk and
    // Rock, 7 is the clear button.
    EXPECT_EQ(projects->GetNavigableTotal(), 2 + 1 + 2 + 3);
    EXPECT_EQ(keysWalked(*instruments), std::vector<int>({ 5, 6, 2, 0, 3, 1, 4 }));

    // The encoder stops at the first and the last item.
    Turn(*projects, -1.0f);
    EXPECT_EQ(projects->GetControllerPosition(), 0);
    EXPECT_EQ(projects->GetFocusItem(), dynamic_cast<ZRKSelectableButton*>(projects->GetButton(2)));
    EXPECT_TRUE(projects->GetFocusItem()->IsSelected());
    // Turned left: the neighbour (wrapping round to the clear button, no text) comes first.
    EXPECT_EQ(LastText(), juce::StringArray({ "                ", "> Factory (all) " }));
    EXPECT_EQ(m_services.texts.back().codes, std::vector<int>({ 1, 0, 2, 2 }));
    Turn(*projects, 1.0f);
    EXPECT_EQ(LastText(), juce::StringArray({ "> F1            ", "  F2            " }));
    // A press ticks the focused value; the display shows it ticked.
    Press(*projects);
    EXPECT_EQ(m_library.filters.GetColumnSelection(0), juce::StringArray({ "F1" }));
    // The second character of a line marks a ticked value, so the name stays in the same place.
    EXPECT_EQ(LastText()[0], ">*F1            ");
    // Six turns lead from position 1 to position 7; the other fourteen have to leave the focus
    // there.
    for (int i = 0; i < 20; ++i)
        Turn(*projects, 1.0f);
    EXPECT_EQ(projects->GetControllerPosition(), projects->GetNavigableTotal() - 1);
    EXPECT_EQ(projects->LocateFocus(projects->GetControllerPosition()).first, ZRKPresetBrowserComponent::kClear);
    // Stepping back up from the clear button: the neighbour line comes first.
    Turn(*projects, -1.0f);
    EXPECT_EQ(LastText(), juce::StringArray({ "  Funk          ", "> Rock          " }));
}

TEST_F(PresetBrowserTest, TheClearButtonPressedFromTheEncoderClearsEveryColumnAndBothToggles)
{
    AddProjects();
    m_gui.SetStored(ParamId::PadMode, 1.0f);
    auto browser = MakeProjects();
    // The toggles are set with a synchronous notification, so the factory column is already ticked
    // when the selections are asserted below.
    for (int key : { 2, 3 })
        browser->GetButton(key)->setToggleState(true, juce::sendNotificationSync);
    browser->GetColumn(6)->SelectAll(true, true);
    ASSERT_EQ(m_library.filters.GetColumnSelection(0), juce::StringArray({ "F1", "F2" }));
    ASSERT_EQ(m_library.filters.GetColumnSelection(2), juce::StringArray({ "Funk", "Rock" }));

    // More turns than there are positions reach the clear button from wherever the focus starts,
    // because the encoder stops at the end.
    for (int i = 0; i < browser->GetNavigableTotal() + 2; ++i)
        Turn(*browser, 1.0f);
    ASSERT_TRUE(dynamic_cast<ZRKSelectableButton*>(browser->GetButton(4))->IsSelected());
    Press(*browser);
    // The button's click is posted as a message, so the filters are cleared only once the message
    // loop has run.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    for (int column : { 0, 1, 2 })
        EXPECT_TRUE(m_library.filters.GetColumnSelection(column).isEmpty()) << column;
    EXPECT_FALSE(browser->GetButton(2)->getToggleState());
    EXPECT_FALSE(browser->GetButton(3)->getToggleState());
}

TEST_F(PresetBrowserTest, AfterAColumnReloadTheEncoderWalksWhatTheColumnsHoldAndNeverPastTheLastEntry)
{
    AddProjects();
    auto browser = MakeProjects();
    const int before = browser->GetNavigableTotal();
    AddPreset("Delta", { { "Style", "Jazz" } });
    // Adding the preset rebuilds the manager's list, but the columns reload on this notification.
    m_library.filters.NotifyListeners(5, 0, 0, nullptr);
    EXPECT_EQ(browser->GetColumn(6)->GetItemCount(), 3);
    EXPECT_EQ(browser->GetNavigableTotal(), before + 1);
    // Positions beyond the items counted wrap; none walks past the clear button.
    for (int p : { -1, before, before + 1, 1000 })
    {
        // There are nine positions now: 8 is the last valid one, and 9 and 1000 lie beyond it. A
        // key of -1 would mean that nothing was found.
        const auto [key, offset] = browser->LocateFocus(p);
        EXPECT_NE(key, -1);
        EXPECT_GE(offset, 0);
    }
    EXPECT_EQ(browser->LocateFocus(browser->GetNavigableTotal() - 1).first, ZRKPresetBrowserComponent::kClear);
}

TEST_F(PresetBrowserTest, ProjectColumnsAreCappedAndTheUserAndStyleColumnsShrinkAlike)
{
    // Twelve entries in each column are more than the cap of 184 pixels holds: at 23 pixels a row
    // that is eight rows, while twelve would need 276.
    for (int i = 0; i < 12; ++i)
    {
        const std::string n = std::to_string(i);
        // The c_str() pointers refer to temporary strings that live until the end of this whole
        // statement, so they stay valid throughout the call.
        AddPreset(("P" + n).c_str(), { { "KeltoByGenreVersion", ("F" + n).c_str() }, { "Bank", ("U" + n).c_str() },
                                       { "Style", ("S" + n).c_str() } });
    }
    auto browser = MakeProjects();
    // 900 - 87 leaves 813 pixels for the 587 needed, so here only the cap limits the heights.
    browser->setSize(839, 900);
    EXPECT_EQ(browser->GetColumn(0)->getHeight(), 184);
    EXPECT_EQ(browser->GetColumn(1)->getHeight(), 184);
    EXPECT_EQ(browser->GetColumn(6)->getHeight(), 184);
    // 184 * 3 + 35 needed, 400 - 87 there: 274 too little, 137 off each of the other two.
    browser->setSize(839, 400);
    EXPECT_EQ(browser->GetColumn(0)->getHeight(), 184);
    EXPECT_EQ(browser->GetColumn(1)->getHeight(), 184 - 137);
    EXPECT_EQ(browser->GetColumn(6)->getHeight(), 184 - 137);
    // The sum is 330, and with its 47 pixels the style column ends at 377, three above the clear
    // button at 380.
    EXPECT_EQ(browser->GetColumn(6)->getY(), 184 + 74 + 47 + 25);
    EXPECT_EQ(browser->GetList().getBounds(), juce::Rectangle<int>(282, 0, 281, 400));
    EXPECT_EQ(browser->GetButton(4)->getPosition(), juce::Point<int>(2, 380));
}

TEST_F(PresetBrowserTest, InstrumentColumnsCapAtSixRowsTheTypeColumnShrinksTwiceAsMuchAndTheEngineNever)
{
    // Ten values per column tell the two rules apart: the engine column takes all ten rows, 230
    // pixels, while the others stop at six, 138 pixels.
    for (int i = 0; i < 10; ++i)
    {
        const std::string n = std::to_string(i);
        AddPreset(("I" + n).c_str(), { { "Generator", ("G" + n).c_str() }, { "Drum", ("D" + n).c_str() },
                                       { "KeltoByGenreVersion", ("F" + n).c_str() }, { "Bank", ("U" + n).c_str() } });
    }
    auto browser = MakeInstruments();
    browser->setSize(839, 1000);
    EXPECT_EQ(browser->GetColumn(5)->getHeight(), 230);
    for (int key : { 6, 0, 1 })
        EXPECT_EQ(browser->GetColumn(key)->getHeight(), 138) << key;
    // Room 553 - 293 = 260 for 138 * 3 + 76 = 490: 230 too little.
    browser->setSize(839, 553);
    EXPECT_EQ(browser->GetColumn(5)->getHeight(), 230);
    // Half of the missing 230 pixels comes off the type column and a quarter off each of the other
    // two. A quarter is 57.5 and is cut to 57, so the three together give up 229.
    EXPECT_EQ(browser->GetColumn(6)->getHeight(), 138 - 115);
    EXPECT_EQ(browser->GetColumn(0)->getHeight(), 138 - 57);
    EXPECT_EQ(browser->GetColumn(1)->getHeight(), 138 - 57);
    EXPECT_EQ(browser->GetList().getBounds(), juce::Rectangle<int>(290, 0, 271, 553));
}

TEST_F(PresetBrowserTest, HeadersAndSeparatorsArePaintedBelowTheirColumns)
{
    AddProjects();
    AddPreset("Kick", { { "Generator", "Drum" }, { "Drum", "Kick" } });
    // Counts bright pixels only, which shows that some title is painted in the area but not which
    // words it has.
    const auto whiteIn = [](const juce::Image& image, juce::Rectangle<int> area) {
        return Morvane::Testing::CountPixels(image, area, [](juce::Colour c) { return c.getBrightness() > 0.8f; });
    };
    const juce::Colour separator = juce::Colour::fromRGB(3, 3, 3);

    auto projects = MakeProjects();
    juce::Image image = Morvane::Testing::PaintComponent(*projects);
    // The areas are measured from the column's real bottom, because its height depends on how many
    // entries it holds. The separator starts 5 pixels below it and the next title 7.
    const int userBottom = projects->GetColumn(1)->getBottom();
    EXPECT_GT(whiteIn(image, { 100, 0, 75, 20 }), 5);          // "BANK"
    EXPECT_GT(whiteIn(image, { 100, userBottom + 7, 75, 20 }), 5);   // "STYLE"
    EXPECT_TRUE(Morvane::Testing::AllPixelsNear(image, { 0, userBottom + 5, 275, 2 }, separator));

    auto instruments = MakeInstruments();
    image = Morvane::Testing::PaintComponent(*instruments);
    const int engineBottom = instruments->GetColumn(5)->getBottom();
    const int typeBottom = instruments->GetColumn(6)->getBottom();
    EXPECT_GT(whiteIn(image, { 100, 0, 75, 20 }), 5);   // "ENGINE"
    EXPECT_TRUE(Morvane::Testing::AllPixelsNear(image, { 0, engineBottom + 5, 275, 2 }, separator));
    EXPECT_GT(whiteIn(image, { 100, engineBottom + 7, 75, 20 }), 5);   // "TYPE"
    EXPECT_TRUE(Morvane::Testing::AllPixelsNear(image, { 0, typeBottom + 5, 275, 2 }, separator));
    EXPECT_GT(whiteIn(image, { 100, typeBottom + 7, 75, 20 }), 5);   // "BANK"
}

TEST_F(PresetBrowserTest, TheTypeColumnFollowsThePadsInstrument)
{
    AddPreset("Clap 1", { { "Generator", "Drum" }, { "Drum", "Clap" } });
    AddPreset("Kick 1", { { "Generator", "Drum" }, { "Drum", "Kick" } });
    ZRKPreset* kit = AddPreset("Kit", {});
    // The type belongs to instrument 3 of the kit and not to the kit itself, so the list filtered
    // by "Clap" below does not contain "Kit".
    kit->SetInstrumentAttribute(3, "Drum", "Clap", false);
    m_instruments.SetCurrentPreset(kit);
    // The pad is sent as a fraction of 15, the highest index, so pad 3 is 0.2.
    m_gui.SetStored(ParamId::SelectedInstrument, 3.0f / 15.0f);

    auto browser = MakeInstruments();
    // Even with no stored state to restore, the type is taken from the selected pad.
    browser->RestoreState(nullptr);
    EXPECT_EQ(m_instruments.GetColumnSelection(2), juce::StringArray({ "Clap" }));
    EXPECT_EQ(browser->GetColumn(6)->GetTicked(), juce::StringArray({ "Clap" }));
    browser->GetList().Refresh();
    EXPECT_EQ(browser->GetList().GetNames(), juce::StringArray({ "Clap 1" }));
    // The type chosen so is no part of the saved state.
    auto state = browser->SaveState();
    EXPECT_EQ(state->getChildByName("active_buttons")->getChildByName("6"), nullptr);

    // A pad without a type: one empty value.
    browser->SelectTypeOfInstrument(5);
    // The selection holds one empty string and is not an empty selection.
    EXPECT_EQ(m_instruments.GetColumnSelection(2), juce::StringArray({ "" }));
}

} // namespace
} // namespace Morvane::Kelto
