/*
 * Checks the display table and the display machine on their own, with null in place of the kernel
 * context and the processor. The table part stores value and unit pairs and reads back values,
 * units and texts; the machine part covers message expiry and the places for selections.
 */
#include "events/display/DisplayStateMachine.h"
#include "events/display/ValueDisplayState.h"
#include "interface/ParameterIds.h"

#include <gtest/gtest.h>

#include <memory>

namespace Morvane::Kelto {
namespace DisplayStateTests {

TEST(ValueDisplayStateTests, CurrentInstrumentFollowsOnlyItsParameter)
{
    // The value is clamped to 0..1 and scaled by 15 to the nearest whole number: 0.5 gives 7.5, so
    // 8, and 2.0 gives 15.
    auto state = std::make_unique<ValueDisplayState>(nullptr);
    const struct
    {
        float value;
        int instrument;
    } cases[] = {{1.0f, 15}, {0.5f, 8}, {0.0f, 0}, {2.0f, 15}, {-1.0f, 0}};
    for (const auto& c : cases)
    {
        state->StoreValue(ParamId::SelectedInstrument, c.value, 13);
        EXPECT_EQ(state->GetCurrentInstrument(), c.instrument) << c.value;
    }
    state->StoreValue(ParamId::SelectedInstrument, 0.2f, 13);
    // Another id must not move the instrument: it stays at 0.2 x 15 = 3.
    state->StoreValue(ParamId{3123}, 1.0f, 13);
    EXPECT_EQ(state->GetCurrentInstrument(), 3);
}

TEST(ValueDisplayStateTests, StoresPairsAndIgnoresIdsOutsideTheTable)
{
    auto state = std::make_unique<ValueDisplayState>(nullptr);
    // 5384 is the last entry. Stores beyond either end are dropped, and reads there give 0 and the
    // default unit.
    state->StoreValue(ParamId{5384}, 12.5f, 5);
    state->StoreValue(ParamId{5385}, 1.0f, 1);
    state->StoreValue(ParamId{-1}, 1.0f, 1);
    EXPECT_EQ(state->GetDisplayValue(ParamId{5384}), 12.5f);
    EXPECT_EQ(state->GetUnit(ParamId{5384}), 5);
    EXPECT_EQ(state->GetDisplayValue(ParamId{5385}), 0.0f);
    EXPECT_EQ(state->GetUnit(ParamId{-1}), ValueDisplayState::kDefaultUnit);
    // 5384 has an entry but is no parameter: it has no text.
    EXPECT_EQ(state->GetParameterText(ParamId{5384}), "");
    state->StoreValue(ParamId{5383}, 12.5f, 5);
    EXPECT_EQ(state->GetParameterText(ParamId{5383}), "12 ms");
    // Without a model no module gives a display.
    EXPECT_EQ(state->GetTextForValue(ParamId::MixerInstTrack1Volume1, 0.5f), "");
    EXPECT_EQ(state->GetParameterName(ParamId::LegacyTempo), "");
}

std::int64_t gNow = 0;

TEST(DisplayStateMachineTests, MessageExpiresTwoSecondsAfterItsLastTouch)
{
    DisplayStateMachine machine(nullptr);
    machine.SetClock([] { return gNow; });
    gNow = 1000;
    machine.Step();
    EXPECT_FALSE(machine.IsMessageShown());
    machine.Touch();
    gNow = 2999;
    machine.Step();
    EXPECT_TRUE(machine.IsMessageShown());
    // Restarts the two seconds at 2999: 4998 is 1999 ms later and still shown, 4999 is 2000 ms and
    // expired.
    machine.Touch();
    gNow = 4998;
    machine.Step();
    EXPECT_TRUE(machine.IsMessageShown());
    gNow = 4999;
    machine.Step();
    EXPECT_FALSE(machine.IsMessageShown());
}

TEST(DisplayStateMachineTests, SelectionsTakeTheFirstFreePlaceUntilEight)
{
    DisplayStateMachine machine(nullptr);
    machine.AddCopyEraseSelection(1, 3);
    // Kinds 0 and 5 are refused and use up no place. The pad and the automation take places 0 and
    // 1, patterns 0 to 5 take 2 to 7, and patterns 6 to 9 are dropped.
    machine.AddCopyEraseSelection(0, 5);
    machine.AddCopyEraseSelection(5, 5);
    machine.AddCopyEraseSelection(4, 210);
    for (int i = 0; i < 10; ++i)
        machine.AddCopyEraseSelection(2, i);
    const auto s = machine.GetSelections();
    EXPECT_EQ(s[0], (DisplayStateMachine::CopyEraseSelection {1, 3}));
    EXPECT_EQ(s[1], (DisplayStateMachine::CopyEraseSelection {4, 210}));
    EXPECT_EQ(s[7], (DisplayStateMachine::CopyEraseSelection {2, 5}));
    machine.ClearSelections();
    EXPECT_EQ(machine.GetSelections()[0].kind, DisplayStateMachine::kNoSelection);
}

} // namespace DisplayStateTests
} // namespace Morvane::Kelto
