// The two-slot edit windows: both panels made anew for every track, the returns' two slots,
// the surfaces by kind and the kind menu of "SELECT_FX" by track.

#include "editor/views/effects/ZRKFxEditWindow.h"

#include "editor/views/effects/ZRKFxEditPanel.h"
#include "editor/views/effects/ZRKFxPanel.h"

#include "EffectsTestSupport.h"

#include "ui/testing/MouseDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace Morvane::Kelto {
namespace ZRKFxEditWindowTests {

// Drives the two-slot effect windows from raw model records through to what the user sees and
// picks. Record builds a zeroed record that carries only a kind, SetTrack hands two of them to the
// window, and the tests then look at the panels it made. Menu choices travel through the scripted
// runner and come out in the recording owner. Surfaces must be written before SetTrack, since the
// panels load their files when they are made.
std::array<std::int16_t, 40> Record(std::uint8_t kind)
{
    std::array<std::int16_t, 40> record {};
    std::memcpy(reinterpret_cast<std::uint8_t*>(record.data()) + 23, &kind, 1);
    return record;
}

class FxEditWindowTest : public Morvane::Testing::EffectsFixture
{
protected:
    FxEditWindowTest()
    {
        for (const char* file : { "Bypass.xml", "Chorus.xml", "MDAFlanger.xml", "Delay.xml", "PlateReverb.xml" })
            WriteSurface(file);
        // Wide enough for the second panel: a surface of 421 by 130 placed at (447, 10) ends at
        // 868 and 140.
        m_window.setSize(880, 150);
        m_window.setVisible(true);
    }
    // The kind menu of the panel's surface, as the user opens it.
    std::vector<int> MenuOf(ZRKFxPanel& panel, int answer = 0)
    {
        // The answer is set before the click, so that it is ready when the menu opens. The default
        // 0 stands for a dismissed menu.
        m_runner.AnswerMenu(answer);
        auto* edit = panel.GetEditPanel();
        auto* select = edit->GetSelectComponent();
        Morvane::Testing::MouseDriver mouse(m_window);
        mouse.Click(m_window.getLocalPoint(select, select->getLocalBounds().getCentre()));
        // The click only starts a timer, and the menu opens from its callback. Calling the
        // callback by hand spares the test a running message loop.
        EXPECT_TRUE(edit->isTimerRunning());
        edit->timerCallback();
        std::vector<int> ids;
        // The runner keeps earlier menus too, so the last one belongs to this click.
        for (const auto& item : m_runner.Menus().back().items)
            ids.push_back(item.id);
        return ids;
    }

    // Declared in the derived fixture, so it is destroyed before the base's interface, owner and
    // generator that it was given.
    ZRKMixerFxEditWindow m_window { m_gui, &m_owner, &m_generator };
};

TEST_F(FxEditWindowTest, EachTrackMakesBothPanelsAnewAndRereadsTheirFiles)
{
    auto chorus = Record(24);
    auto empty = Record(22);
    m_window.SetTrack(0, { chorus.data(), empty.data() }, &m_project);
    const ZRKFxPanel* first = &m_window.GetPanel(0);
    EXPECT_EQ(first->GetKind(), 24);
    EXPECT_EQ(first->GetPanelFile(), "Chorus.xml");
    EXPECT_TRUE(first->GetPresets().empty());
    EXPECT_EQ(m_window.GetPanel(0).getPosition(), juce::Point<int>(7, 10));
    EXPECT_EQ(m_window.GetPanel(1).getPosition(), juce::Point<int>(447, 10));

    WritePresets(24, true, R"(<KeltoFxPresets><preset value="Wide" factory="1"><param value="0.5" kind="0" id="0"/></preset></KeltoFxPresets>)");
    // Same track and same records as before, so the new preset can only appear if the panels are
    // rebuilt and read their files again. The panel is fetched anew because the earlier pointer
    // refers to a replaced one.
    m_window.SetTrack(0, { chorus.data(), empty.data() }, &m_project);
    EXPECT_EQ(m_window.GetPanel(0).GetPresets().size(), 1u);

    ZRKStudioFxPanel studio { m_gui, &m_owner, &m_generator };
    studio.SetTrack(0, { chorus.data(), empty.data() }, &m_project);
    // The studio variant stacks its panels with a gap of 13, where the mixer window sets them side
    // by side.
    EXPECT_EQ(studio.GetPanel(1).getY(), studio.GetPanel(0).getBottom() + 13);
}

TEST_F(FxEditWindowTest, ReturnsShowReturnOneThenReturnTwoAndPanelOneChoosesForReturnTwo)
{
    auto flanger = Record(89);
    auto delay = Record(28);
    m_window.SetTrack(16, { flanger.data(), delay.data() }, &m_project);
    EXPECT_EQ(m_window.GetPanel(0).GetKind(), 89);
    EXPECT_EQ(m_window.GetPanel(1).GetKind(), 28);
    EXPECT_EQ(m_window.GetPanel(1).GetTrack(), 16);
    EXPECT_EQ(m_window.GetPanel(1).GetSlot(), 1);
    MenuOf(m_window.GetPanel(1), 30);
    // The choice is reported under the name the window was given, track 16 slot 1, and not as
    // track 17.
    EXPECT_EQ(m_owner.chosen, (std::vector<std::tuple<int, int, int>> { { 16, 1, 30 } }));
}

TEST_F(FxEditWindowTest, KindsWithoutASurfaceOfTheirOwnGetTheEmptyOne)
{
    auto scratcher = Record(93);
    auto unknown = Record(200);
    m_window.SetTrack(3, { scratcher.data(), unknown.data() }, &m_project);
    EXPECT_EQ(m_window.GetPanel(0).GetPanelFile(), "Bypass.xml");
    EXPECT_EQ(m_window.GetPanel(1).GetPanelFile(), "Bypass.xml");
}

TEST_F(FxEditWindowTest, KindMenuOffersWhatTheTrackAllows)
{
    auto empty = Record(22);
    struct Case
    {
        int track;
        std::vector<int> absent;
        std::vector<int> present;
    };
    // One case each for the returns, the master and an instrument. Kinds 10 and 30 are offered on
    // the first two but not on the instrument, while 24 and 40 are offered only there.
    const Case cases[] = {
        { 16, { 23, 24, 32, 34, 40, 63 }, { 22, 28, 30, 10 } },
        { 18, { 24, 28, 40 }, { 23, 63, 30, 10 } },
        { 5, { 10, 30 }, { 23, 24, 28, 40 } },
    };
    for (const auto& c : cases)
    {
        m_window.SetTrack(c.track, { empty.data(), empty.data() }, &m_project);
        const auto ids = MenuOf(m_window.GetPanel(0));
        for (int kind : c.absent)
            EXPECT_EQ(std::count(ids.begin(), ids.end(), kind), 0) << c.track << ": " << kind;
        // A count of exactly one also catches a kind listed twice.
        for (int kind : c.present)
            EXPECT_EQ(std::count(ids.begin(), ids.end(), kind), 1) << c.track << ": " << kind;
    }
    EXPECT_TRUE(m_owner.chosen.empty()) << "a dismissed menu changes nothing";
}

} // namespace ZRKFxEditWindowTests
} // namespace Morvane::Kelto
