#pragma once

// The assignments of an instrument's six knobs as the windows edit them: the stored record of
// its program's slot 56 (a four-word header, then 24 entries of fifteen words, entry 4k + d for
// knob k and destination d), the parameters that show them, the choosers' item ids and the
// conversions between stored ranges and the windows' sliders. Pure data and functions.

#include "editor/instrument/paths/ModuleKnobParameters.h"

#include "interface/ControlAssignments.h"
#include "interface/ParameterIds.h"
#include "interface/RecordSlots.h"

#include <cstdint>
#include <span>

namespace Morvane::Kelto {

class ZRKPresetChunkManager;

namespace KnobAssign {

constexpr int kKnobs = kMacroKnobs;
constexpr int kDestinations = kKnobDestinations;
constexpr int kEntries = kKnobs * kDestinations;
constexpr int kHeaderWords = 4;
// A record shorter than this holds no assignments: every entry reads as empty.
constexpr int kTableWords = kHeaderWords + kEntries * ControlEntryWords::kWords;
// The header word a choice of destination clears.
constexpr int kChoiceHeaderWord = 3;

// The window parameters of destination e of the shown instrument are
// ParamId::AssignKnob1Destination1Target (Minimum, Maximum) + e; a cable's target value is
// ParamId::CableAmount1 plus its index in the connection list, no target this.
constexpr int kNoTarget = -1;

// Stored ranges are in 1/16256.
constexpr int kUnit = 16256;
// Where a cable's range may go.
constexpr int kCableMin = -kUnit;
constexpr int kCableMax = kUnit;

// Chooser item ids. Module: "None", slot s = s + 1, sample group j = 1146 + j. Parameter:
// "None", a module parameter = its word, a cable = its connection key with the cable mark.
constexpr int kNoneId = -1;
constexpr int kGroupCount = 8;
constexpr int kCableMark = 7 << 28;
constexpr int kModeAbsoluteId = 1;
constexpr int kModeRelativeId = 2;

// The record and length of program i's slot 56, through the model; empty when the program or
// its record is missing or shorter than a whole table.
std::span<std::int16_t> GetTable(ZRKPresetChunkManager* chunks, int instrument);
// Entry e's fifteen words (e = 4k + d), inside a table GetTable gave.
inline std::int16_t* Entry(std::span<std::int16_t> table, int e)
{
    return table.data() + kHeaderWords + e * ControlEntryWords::kWords;
}
// Every word 0 but max = 16256 (an Absolute module parameter with no target).
void ResetEntry(std::int16_t* entry);

constexpr int EntryIndex(int knob, int destination)
{
    return kDestinations * knob + destination;
}

// The item id of the cable (source slot, output) -> (destination slot, input).
constexpr int CableItemId(int sourceSlot, int sourceOutput, int destinationSlot, int destinationInput)
{
    return (sourceOutput & 0xF) | (sourceSlot & 0x7F) << 4 | (destinationInput & 0xF) << 16 |
           (destinationSlot & 0x7F) << 20 | kCableMark;
}
constexpr bool IsCableItem(int id)
{
    return id > 0 && (id & kCableMark) == kCableMark;
}

// A module parameter the parameter chooser offers: its text and record word.
using ParameterItem = ModuleKnobParameter;
// The items of a module kind (the kind table's); empty for kinds without assignable parameters.
std::span<const ParameterItem> GetParameterItems(int kind);

// A cable's stored range value s (-16256..16256) as a slider value 0..1, and back.
double CableToSlider(int stored);
std::int16_t SliderToCable(double x);
// A module parameter's stored range value (0..16256) as a slider value, and back.
double ModuleToSlider(int stored);
std::int16_t SliderToModule(double x);

// Targets whose range the sliders do not edit: the SampleOscillator's two sample parameters
// and the sample groups' matrix position.
bool HasFixedRange(int slot, int word);

} // namespace KnobAssign

} // namespace Morvane::Kelto
