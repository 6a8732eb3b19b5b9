// The pattern recall sections and the erase buttons: what a user's clicks light and send,
// stopped, playing and in song mode, and what the controller's lights and the copy/erase mode
// show.

#include "editor/sequencer/main/PatternRecall.h"
#include "editor/testing/SkinText.h"

#include "MainFixture.h"

#include "LogCapture.h"

#include "ui/testing/MouseDriver.h"
#include "ui/widgets/Button.h"

#include <fstream>
#include <iterator>

namespace Morvane::Kelto {
namespace {

using Morvane::Testing::MouseDriver;

// As the tests below use it, 0 is off, 1 is erase and 2 is copy.
constexpr ParamId kCopyMode = ParamId::CopyMode;

// The section is driven from three sides here: clicks on its buttons, parameter values sent with
// kRefresh, and the controller's lights through Led. Banks and patterns count from zero
// throughout, so index 4 is the fifth pattern button, and -1 stands for nothing pending.
class PatternRecallTest : public Morvane::Testing::MainFixture
{
protected:
    // Builds the section for edition 0. The edition is stored before construction, and so is any
    // state a test wants the section to start with: the playing test stores its pattern, play
    // state and switches first and only then calls this.
    std::unique_ptr<ZRKKeltoPatternRecallSection> MakeFull()
    {
        m_gui.SetStored(MainWindow::kEditionParameter, 0.0f);
        auto section = std::make_unique<ZRKKeltoPatternRecallSection>(&m_gui, nullptr, nullptr, nullptr);
        section->setBounds(0, 0, 275, 230);
        section->setVisible(true);
        return section;
    }

    // Posted GUI messages reach the section the way the editor delivers them.
    void ClickAndDeliver(juce::Button& button)
    {
        // juce::Button::triggerClick posts the click instead of running it, so without the Deliver
        // that follows a test would still see the state from before the click.
        button.triggerClick();
        Deliver();
    }

    // Returns the lit indices in ascending order. Comparing the whole list also catches a button
    // that is lit when it should not be, which a check of one button would miss.
    std::vector<int> LitPatterns(const ZRKKeltoPatternRecallSection& s) const
    {
        std::vector<int> lit;
        for (int j = 0; j < ZRKKeltoPatternRecallSection::kPatterns; ++j)
            if (s.GetPatternButton(j).getToggleState())
                lit.push_back(j);
        return lit;
    }
    std::vector<int> LitBanks(const ZRKKeltoPatternRecallSection& s) const
    {
        std::vector<int> lit;
        for (int i = 0; i < ZRKKeltoPatternRecallSection::kBanks; ++i)
            if (s.GetBankButton(i).getToggleState())
                lit.push_back(i);
        return lit;
    }
};

TEST_F(PatternRecallTest, StoppedABankThenAPatternBecomeCurrentAtOnce)
{
    const auto section = MakeFull();
    // Collects ChoosePattern messages and no other kind. The single message counted after both
    // clicks means that the bank click sent none and the pattern click completed the choice.
    Morvane::Testing::RecordedGuiMessages sent(m_gui, { ToInt(Morvane::GuiMessageKind::ChoosePattern) });
    EXPECT_EQ(LitBanks(*section), std::vector<int> { 0 });
    EXPECT_EQ(LitPatterns(*section), std::vector<int> { 0 });

    ClickAndDeliver(section->GetBankButton(2));
    // While stopped, a bank click on its own just queues the bank. It takes a pattern click to
    // make the two current.
    EXPECT_EQ(WritesOf(ParamId::QueuedBank), std::vector<float> { 2.0f });
    ClickAndDeliver(section->GetPatternButton(4));
    ASSERT_EQ(sent.All().size(), 1u);
    // The pattern comes first and the bank second: pattern 4 of bank 2.
    EXPECT_EQ(sent.All()[0].ints, (std::vector<std::int32_t> { 4, 2 }));
    EXPECT_EQ(LitBanks(*section), std::vector<int> { 2 });
    EXPECT_EQ(LitPatterns(*section), std::vector<int> { 4 });
    EXPECT_EQ(section->GetCurrentBank(), 2);
    EXPECT_EQ(section->GetCurrentPattern(), 4);
    // Nothing is left waiting, because a stopped sequencer has no pattern end to wait for.
    EXPECT_EQ(section->GetPendingBank(), -1);
}

TEST_F(PatternRecallTest, PlayingAChoiceWaitsUnlessSwitchingIsInstantOutsideSongMode)
{
    struct Case
    {
        const char* what;
        float song;
        float instant;
        bool waits;
    };
    // While playing, a choice waits when song mode is on or instant switching is off. That leaves
    // one case of the four that switches at once: song off with instant on.
    for (const Case c : { Case { "song off, instant off", 0, 0, true }, Case { "song off, instant on", 0, 1, false },
                          Case { "song on, instant on", 1, 1, true }, Case { "song on, instant off", 1, 0, true } })
    {
        SCOPED_TRACE(c.what);
        // The cases share one m_gui, and a waiting case ends by setting the pattern to 6. Without
        // this reset the next section would start there instead of at 0.
        m_gui.SetStored(ParamId::Pattern, 0.0f);
        m_gui.SetStored(ParamId::PlayState, 1.0f);
        m_gui.SetStored(ParamId::SongOnOff, c.song);
        // ParamId::Quantise carries the instant switch here: 1 lets a choice take effect at once
        // outside song mode.
        m_gui.SetStored(ParamId::Quantise, c.instant);
        const auto section = MakeFull();
        ClickAndDeliver(section->GetPatternButton(4));
        if (!c.waits)
        {
            EXPECT_EQ(LitPatterns(*section), std::vector<int> { 4 });
            EXPECT_EQ(section->GetCurrentPattern(), 4);
            continue;
        }
        // The current one stays lit; 5 waits, lit by its own click.
        EXPECT_EQ(LitPatterns(*section), (std::vector<int> { 0, 4 }));
        EXPECT_EQ(section->GetPendingPattern(), 4);
        // A second choice replaces the first: 4 goes dark and 6 becomes the pending pattern, so at
        // most one waits. The current pattern 0 stays lit and current throughout.
        ClickAndDeliver(section->GetPatternButton(6));
        EXPECT_EQ(LitPatterns(*section), (std::vector<int> { 0, 6 }));
        EXPECT_EQ(section->GetPendingPattern(), 6);
        EXPECT_EQ(section->GetCurrentPattern(), 0);
        // The engine's switch at the end of the pattern.
        m_gui.SetParameterValue(ParamId::Pattern, 6.0f, TQGuiInterface::kRefresh);
        EXPECT_EQ(LitPatterns(*section), std::vector<int> { 6 });
        // The arrival of the new current pattern is what clears the pending one. If it stayed set,
        // the section would go on showing a switch that has already happened.
        EXPECT_EQ(section->GetPendingPattern(), -1);
    }
}

TEST_F(PatternRecallTest, CopyEraseModeLightsEveryButtonAndFreezesTheChoice)
{
    const auto section = MakeFull();
    // Mode 2 is sent while bank 0 and pattern 0 are current. The 16 and 4 lights that follow are a
    // display of the mode and must not change what is current.
    m_gui.SetParameterValue(kCopyMode, 2.0f, TQGuiInterface::kRefresh);
    EXPECT_EQ(LitPatterns(*section).size(), 16u);
    EXPECT_EQ(LitBanks(*section).size(), 4u);
    // A bank click still writes ParamId::QueuedBank, but nothing becomes pending or current.
    ClickAndDeliver(section->GetBankButton(3));
    EXPECT_EQ(WritesOf(ParamId::QueuedBank), std::vector<float> { 3.0f });
    EXPECT_EQ(section->GetPendingBank(), -1);
    ClickAndDeliver(section->GetPatternButton(9));
    EXPECT_EQ(section->GetCurrentPattern(), 0);
    m_gui.SetParameterValue(kCopyMode, 0.0f, TQGuiInterface::kRefresh);
    // When the mode ends, the lights are rebuilt from the current bank and pattern. Both are still
    // 0, although bank 3 and pattern 9 were clicked in between.
    EXPECT_EQ(LitPatterns(*section), std::vector<int> { 0 });
    EXPECT_EQ(LitBanks(*section), std::vector<int> { 0 });
}

TEST_F(PatternRecallTest, LightsFollowTheControllerAndRefuseIndicesOutOfRange)
{
    const auto section = MakeFull();
    // The controller numbers the pattern lights from 16 and the bank lights from 32, so these are
    // pattern 7 and bank 3.
    Led(16 + 7, true);
    Led(32 + 3, true);
    // Turns off pattern 0, which was lit from the start. Each light message changes its own button
    // and no other, which is why bank 0 stays lit beside bank 3.
    Led(16, false);
    EXPECT_EQ(LitPatterns(*section), std::vector<int> { 7 });
    EXPECT_EQ(LitBanks(*section), (std::vector<int> { 0, 3 }));
    Led(36, true); // no button of the section
    Led(99, true);
    EXPECT_EQ(LitBanks(*section), (std::vector<int> { 0, 3 }));

    // Current bank and pattern from CurrentPattern, only inside the store.
    const auto send = [&](int kind, std::int32_t pattern, std::int32_t bank) {
        m_gui.SendGuiMessage(kind, std::make_unique<TQGuiMessage>(std::vector<float> {}, std::vector<std::int32_t> { pattern, bank }),
                             true);
    };
    send(ToInt(Morvane::GuiMessageKind::CurrentPattern), 11, 1);
    // Unlike a single light, a current pattern message sets both rows: pattern 7 and banks 0 and 3
    // go dark without being turned off one by one.
    EXPECT_EQ(LitPatterns(*section), std::vector<int> { 11 });
    EXPECT_EQ(LitBanks(*section), std::vector<int> { 1 });
    // 16 and 4 are the first indices past the 16 patterns and 4 banks. The other pairs cover
    // negative values and values far beyond the rows. Both message kinds have to ignore them and
    // keep pattern 11 and bank 1, because the indices would otherwise reach past the buttons.
    for (const auto& [pattern, bank] : std::vector<std::pair<int, int>> { { 16, 4 }, { -1, -1 }, { 300, 260 }, { 127, 9 } })
    {
        send(ToInt(Morvane::GuiMessageKind::CurrentPattern), pattern, bank);
        send(ToInt(Morvane::GuiMessageKind::ChoosePattern), pattern, bank);
        EXPECT_EQ(section->GetCurrentPattern(), 11);
        EXPECT_EQ(section->GetCurrentBank(), 1);
        EXPECT_EQ(section->GetPendingBank(), -1);
    }
    // The same rule for values that arrive as parameters: pattern 40 does not exist, so 11 stays
    // lit.
    m_gui.SetStored(ParamId::Bank, 7.0f);
    m_gui.SetParameterValue(ParamId::Pattern, 40.0f, TQGuiInterface::kRefresh);
    EXPECT_EQ(LitPatterns(*section), std::vector<int> { 11 });
    // A kit makes the stored current pattern lit again; a stored bank out of range lights none.
    m_gui.SetStored(ParamId::Pattern, 2.0f);
    // The section accepts a null preset here and still reads the stored pattern again.
    section->SetPreset(nullptr);
    EXPECT_EQ(LitPatterns(*section), std::vector<int> { 2 });
    // Bank 7 is still stored from the step above, and the banks end at 3.
    EXPECT_TRUE(LitBanks(*section).empty());
}

TEST_F(PatternRecallTest, TheSongButtonTogglesSongModeAndOnlyTheFullOneFollowsItsLight)
{
    // Edition 0 gets the full section and edition 1 the base class. The test holds both through a
    // pointer to the base class, so the same steps run on each.
    for (int edition : { 0, 1 })
    {
        SCOPED_TRACE(edition);
        m_gui.SetStored(MainWindow::kEditionParameter, static_cast<float>(edition));
        std::unique_ptr<ZRKPatternRecallSection> section;
        if (edition == 0)
            section = std::make_unique<ZRKKeltoPatternRecallSection>(&m_gui, nullptr, nullptr, nullptr);
        else
            section = std::make_unique<ZRKPatternRecallSection>(&m_gui, nullptr, nullptr, nullptr);
        section->setBounds(0, 0, 275, 230);
        section->setVisible(true);
        auto& song = section->GetSongButton();
        // The search below needs a button with an area. With no width it could not find a point to
        // click.
        ASSERT_GT(song.getWidth(), 0);
        m_gui.ClearWrites();
        MouseDriver mouse(*section);
        m_gui.SetStored(ParamId::SongOnOff, 0.0f);
        // A point of the song button no pattern button lies over.
        juce::Point<int> onSong = HitPoint(song);
        // Pattern buttons may cover the song button, and getComponentAt returns the topmost
        // component. The scan therefore looks for a point where that is the song button itself. It
        // does not start if the first guess already fits.
        for (int y = song.getY(); y < song.getBottom() && section->getComponentAt(onSong) != &song; ++y)
            for (int x = song.getX(); x < song.getRight(); ++x)
                if (section->getComponentAt(juce::Point<int>(x, y)) == &song)
                {
                    // The break leaves just the inner loop. The outer loop stops because its
                    // condition now finds the song button under onSong.
                    onSong = { x, y };
                    break;
                }
        // Without this check a click on a covering pattern button would look like a failure of the
        // song button.
        ASSERT_EQ(section->getComponentAt(onSong), &song);
        mouse.Click(onSong);
        EXPECT_EQ(WritesOf(ParamId::SongOnOff), std::vector<float> { 1.0f });
        Deliver();
        EXPECT_EQ(song.GetButtonState(), 1);
        m_gui.SetParameterValue(ParamId::SongOnOff, 0.0f, TQGuiInterface::kRefresh);
        EXPECT_EQ(song.GetButtonState(), 0);
        Led(ZRKPatternRecallSection::kSongLight, true);
        // The light is sent right after the state was set to 0, so a 1 can come only from the
        // light. The full section takes it over, the other one ignores it.
        EXPECT_EQ(song.GetButtonState(), edition == 0 ? 1 : 0);
        // Clicks away from the buttons pass through the section.
        EXPECT_FALSE(section->hitTest(270, 225));
    }
}

TEST_F(PatternRecallTest, EraseButtonsEnterTheirModeOnAShortPressAndSendKind35OnALongOne)
{
    struct Case
    {
        int edition;
        float padMode;
        float before;
        float after;
    };
    // The full button goes from 0 to 1, or to 2 with the pad mode on, and from 2 back to 0. The
    // KeltoLE button ignores the pad mode and switches erase alone: 0 becomes 1, 1 becomes 0, and
    // 2 goes straight to 1.
    for (const Case c : { Case { 0, 0, 0, 1 }, Case { 0, 1, 0, 2 }, Case { 0, 0, 2, 0 }, Case { 1, 1, 0, 1 },
                          Case { 1, 0, 1, 0 }, Case { 1, 0, 2, 1 } })
    {
        SCOPED_TRACE(testing::Message() << c.edition << " " << c.padMode << " " << c.before);
        m_gui.SetStored(MainWindow::kEditionParameter, static_cast<float>(c.edition));
        m_gui.SetStored(MainWindow::kPadMode, c.padMode);
        m_gui.SetStored(kCopyMode, c.before);
        std::unique_ptr<ZRKEraseButton> erase;
        if (c.edition == 0)
            erase = std::make_unique<ZRKEraseButton>(&m_gui);
        else
            erase = std::make_unique<ZRKKeltoLEEraseButton>(&m_gui);
        juce::Component root;
        root.setSize(100, 100);
        root.setVisible(true);
        // The root gives the button a parent to receive mouse events through. It does not take
        // ownership, which stays with the unique_ptr.
        root.addAndMakeVisible(*erase);
        MouseDriver mouse(root);
        Morvane::Testing::RecordedGuiMessages sent(m_gui, { ToInt(Morvane::GuiMessageKind::LongPress) });
        m_gui.ClearWrites();

        const auto centre = HitPoint(*erase);
        mouse.Down(centre);
        // The press starts the timer that tells a short press from a long one. The mode may change
        // only at the release, since at the press it is not yet known which of the two it will be.
        EXPECT_TRUE(erase->isTimerRunning());
        mouse.Up(centre);
        EXPECT_EQ(WritesOf(kCopyMode), std::vector<float> { c.after });
        EXPECT_TRUE(sent.All().empty());

        m_gui.ClearWrites();
        mouse.Down(centre);
        // Calling the callback directly stands for the timer running out, so the test need not
        // wait. It sends the long press message, and the release that follows must not change the
        // mode as well.
        erase->timerCallback(); // 2000 ms held
        mouse.Up(centre);
        EXPECT_TRUE(WritesOf(kCopyMode).empty());
        EXPECT_EQ(sent.All().size(), 1u);
        // A JUCE timer repeats until it is stopped. Left running, it would send the message again.
        EXPECT_FALSE(erase->isTimerRunning());
    }
}

TEST_F(PatternRecallTest, TheKeltoLEEraseButtonIsDarkInCopyMode)
{
    m_gui.SetStored(MainWindow::kEditionParameter, 1.0f);
    ZRKKeltoLEEraseButton le(&m_gui);
    ZRKEraseButton full(&m_gui);
    // Each row holds the mode, then the expected light of the KeltoLE button and of the full one.
    // The full button is lit in both modes, the KeltoLE button in erase alone. Both listen to the
    // same m_gui, so one refresh reaches them together.
    for (const auto& [mode, leLit, fullLit] : std::vector<std::tuple<float, bool, bool>> { { 1, true, true }, { 2, false, true }, { 0, false, false } })
    {
        m_gui.SetParameterValue(kCopyMode, mode, TQGuiInterface::kRefresh);
        EXPECT_EQ(le.getToggleState(), leLit) << mode;
        EXPECT_EQ(full.getToggleState(), fullLit) << mode;
    }
}

// The ring's buttons go where the main page skin says: an edited value moves its button, a
// removed key keeps the shipped value with a message.
TEST_F(PatternRecallTest, TheRingsButtonsFollowTheMainSkinsPlaces)
{
    {
        // The places with the shipped skin, as a baseline for the edited one. The block ends the
        // section's life before the skin is rewritten.
        const auto shipped = MakeFull();
        EXPECT_EQ(shipped->GetPatternButton(2).getPosition(), juce::Point<int>(183, 27));
        EXPECT_EQ(shipped->GetBankButton(1).getPosition(), juce::Point<int>(-2, 77));
    }
    std::string skin = Morvane::Testing::ReadShippedSkin("main.xml");
    // The skin's keys count from one, so pattern3 is button 2 and bank2 is button 1. Only x is
    // edited, which is why y is still 27 in the check below.
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="pattern3" x="183")x", R"x(<place key="pattern3" x="190")x");
    Morvane::Testing::ReplaceInSkin(skin, R"x(<place key="bank2" x="-2" y="77" w="0" h="0"/>)x", "");
    m_resources.Write("Resources/GUI/main.xml", skin);
    // The capture starts before the section is built, because the message about the missing place
    // is logged while the section looks up its places.
    Morvane::Testing::LogCapture log({ "gui" }, kLogWarning);
    const auto section = MakeFull();
    EXPECT_EQ(section->GetPatternButton(2).getPosition(), juce::Point<int>(190, 27));
    EXPECT_EQ(section->GetBankButton(1).getPosition(), juce::Point<int>(-2, 77));
    EXPECT_NE(log.LineWith("has no place bank2: the shipped one is used"), "");
}

} // namespace
} // namespace Morvane::Kelto
