// The selector wheel (positions reported by the controllers, presses) and the full edition's
// encoders of the selected instrument.

#include "editor/sequencer/main/InstrumentSelector.h"

#include "MainFixture.h"

#include "ui/testing/MouseDriver.h"

namespace Morvane::Kelto {
namespace {

class InstrumentSelectorTest : public Morvane::Testing::MainFixture
{
protected:
    // The wheel sits at the origin and is visible, so its local coordinates can be used for the
    // mouse as they are.
    InstrumentSelectorTest()
    {
        m_wheel = std::make_unique<ZRKInstrumentSelector>(&m_gui, nullptr, ZRKInstrumentSelector::kFrames);
        m_wheel->setTopLeftPosition(0, 0);
        m_wheel->setVisible(true);
    }

    // Reports a position the way a controller does, through parameter 3846 with a refresh.
    void Position(float value) { m_gui.SetParameterValue(Kelto::ParamId{3846}, value, TQGuiInterface::kRefresh); }

    std::unique_ptr<ZRKInstrumentSelector> m_wheel;
};

TEST_F(InstrumentSelectorTest, ShowsTheReportedPositionModulo23)
{
    struct Case
    {
        float reported;
        int shown;
    };
    // The remainder is kept within 0 to 22 for negative reports too: 47 - 2 * 23 = 1 and -1 + 23 =
    // 22. Fractions are cut off first, so 5.9 shows 5.
    for (const Case c : { Case { 47.0f, 1 }, Case { -1.0f, 22 }, Case { 22.0f, 22 }, Case { -23.0f, 0 }, Case { 5.9f, 5 } })
    {
        Position(c.reported);
        EXPECT_EQ(m_wheel->GetShownPosition(), c.shown) << c.reported;
    }
    Position(47.0f);
    // The slider's own value is the position as a fraction of the turn, here 1/23.
    EXPECT_NEAR(m_wheel->getValue(), 0.04347826, 1e-6);
    // The tune offset moves it the same way; values of no integer show a position all the same.
    m_gui.SetParameterValue(Kelto::ParamId{3891}, -16.0f, TQGuiInterface::kRefresh);
    // -16 + 23 = 7. The offset replaces the shown position; added to the 1 shown before, it would
    // give 8.
    EXPECT_EQ(m_wheel->GetShownPosition(), 7);
    // None of these can be cast to an int, so the test asks only for some position within the
    // wheel's range.
    for (const float odd : { std::numeric_limits<float>::quiet_NaN(), 1.0e20f, -std::numeric_limits<float>::infinity() })
    {
        Position(odd);
        EXPECT_GE(m_wheel->GetShownPosition(), 0);
        EXPECT_LT(m_wheel->GetShownPosition(), 23);
    }
}

TEST_F(InstrumentSelectorTest, APressWritesThePressAndTheReleaseOnlyInTheThreeWheelModes)
{
    Morvane::Testing::MouseDriver mouse(*m_wheel);
    const auto centre = m_wheel->getLocalBounds().getCentre();
    struct Case
    {
        float wheelMode;
        std::vector<float> writes;
    };
    // Modes 0 and 2 write 1 on the press and 0 on the release, mode 3 writes the press alone, and
    // modes 4 and -1 write nothing.
    for (const Case& c : { Case { 0.0f, { 1.0f, 0.0f } }, Case { 2.0f, { 1.0f, 0.0f } }, Case { 3.0f, { 1.0f } },
                           Case { 4.0f, {} }, Case { -1.0f, {} } })
    {
        m_gui.ClearWrites();
        m_gui.SetStored(MainWindow::kWheelMode, c.wheelMode);
        mouse.Click(centre);
        EXPECT_EQ(WritesOf(ZRKInstrumentSelector::kPressed), c.writes) << c.wheelMode;
    }
}

TEST_F(InstrumentSelectorTest, ADragTurnsTheWheelAndTheReleaseIsNoPress)
{
    Position(5.0f);
    m_gui.SetStored(MainWindow::kWheelMode, 1.0f);
    Morvane::Testing::MouseDriver mouse(*m_wheel);
    const auto start = m_wheel->getLocalBounds().getCentre();
    mouse.Down(start);
    // Moves one pixel at a time, 25 in all, so the wheel has to add up small steps. Dragging down
    // turns it back, here from 5 to 3.
    for (int dy = 1; dy <= 25; ++dy)
        mouse.DragTo(start.translated(0, dy));
    mouse.Up(start.translated(0, 25));
    // The press is written when the button goes down; after a drag the release adds no 0.
    EXPECT_EQ(WritesOf(ZRKInstrumentSelector::kPressed), std::vector<float> { 1.0f });
    EXPECT_EQ(m_wheel->GetShownPosition(), 3);
}

TEST_F(InstrumentSelectorTest, AShiftClickPressesWithTheSelectModeHeld)
{
    Morvane::Testing::MouseDriver mouse(*m_wheel);
    mouse.Click(m_wheel->getLocalBounds().getCentre(),
                juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    std::vector<std::pair<int, float>> writes;
    for (const auto& write : m_gui.Writes())
        writes.emplace_back(write.id, write.value);
    // The order matters: the select mode has to be on before the press is written, and is put back
    // to 0 only after it.
    EXPECT_EQ(writes, (std::vector<std::pair<int, float>> { { MainWindow::kPadMode, 1.0f },
                                                            { ZRKInstrumentSelector::kPressed, 1.0f },
                                                            { MainWindow::kPadMode, 0.0f } }));
    // Already in the select mode: the press alone.
    m_gui.ClearWrites();
    // The mode is on already, so it is neither written before the press nor reset after it, which
    // would end a mode the user had chosen.
    m_gui.SetStored(MainWindow::kPadMode, 1.0f);
    mouse.Click(m_wheel->getLocalBounds().getCentre(),
                juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    EXPECT_EQ(m_gui.Writes().size(), 1u);
}

TEST_F(InstrumentSelectorTest, TheEditSectionsKnobsFollowTheSelectedInstrument)
{
    ZRKInstrumentEditSection section(&m_gui, nullptr, nullptr, nullptr);
    // The size is set by hand because no parent lays the section out; the knob's position below is
    // relative to it.
    section.setBounds(0, 0, 375, 70);
    using Knob = ZRKInstrumentEditSection;
    m_gui.SetParameterValue(MainWindow::kSelectedInstrument, 5 * MainWindow::kInstrumentStep, TQGuiInterface::kRefresh);
    EXPECT_EQ(section.GetKnob(Knob::kVolume).GetParameterId(), 44);
    EXPECT_EQ(section.GetKnob(Knob::kVolume).GetMotionParameterId(), 3232);
    EXPECT_EQ(section.GetKnob(Knob::kReso).GetParameterId(), 212);
    EXPECT_EQ(section.GetKnob(Knob::kReso).GetMotionParameterId(), 3216);
    // This is 0.3f widened to a double, so the comparison holds only if the exponent starts out as
    // a float.
    EXPECT_DOUBLE_EQ(section.GetKnob(Knob::kAux2).GetExponent(), 0.30000001192092896);
    EXPECT_EQ(section.GetKnob(Knob::kCutoff).getPosition(), juce::Point<int>(6, 23));
    // A selection of no instrument keeps the knobs where they are.
    for (const float odd : { 1.5f, -0.2f, std::numeric_limits<float>::quiet_NaN() })
    {
        m_gui.SetParameterValue(MainWindow::kSelectedInstrument, odd, TQGuiInterface::kRefresh);
        EXPECT_EQ(section.GetKnob(Knob::kVolume).GetParameterId(), 44);
    }
    // The selected instrument's values arrive under their own ids.
    m_gui.SetParameterValue(Kelto::ParamId{3124}, 0.25f, TQGuiInterface::kRefresh);
    EXPECT_NEAR(section.GetKnob(Knob::kVolume).getValue(), 0.25, 1e-3);
}

} // namespace
} // namespace Morvane::Kelto
