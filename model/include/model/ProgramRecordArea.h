#pragma once

// Where each stored record of a program lives: every slot of the voice and program sections
// (0-1282) has a fixed place and capacity in one area of 72,080 bytes, with the module
// position list of the modular editor in the place of the FloatingCoords slot. The
// Connections slot has no place: the connections live in the program's ConnectionManager.

#include "engine/modules/ModuleSlotTable.h"

#include <cstdint>

namespace Morvane::Kelto {

constexpr int kRecordAreaBytes = 72080;
// A program stream never exceeds this; it is read and built in a buffer of this size.
constexpr int kProgramStreamMaxBytes = 72089;

constexpr int kLastProgramRecordSlot = 1282;
constexpr int kVoiceSlotCount = 47; // slots 0-46, the modules of the instrument program
constexpr int kMaxPlacedModules = 20;

// The slots the model reaches by number are the slot table's (engine/modules/ModuleSlotTable.h).

// The position list: an int16 count, then 20 entries of five int16 (program kind, kind,
// instance, x, y); an unused entry holds -1 in all five.
constexpr int kPositionCountPlace = 1834;
constexpr int kPositionListPlace = 1836;
constexpr int kMaxPositions = 20;

struct RecordPlace
{
    int offset;   // bytes from the start of the area; -1 when the slot has no record here
    int capacity; // bytes
};

// The place of the slot's record; {-1, 0} for slots 52 and 55 and any slot outside 0-1282.
RecordPlace GetRecordPlace(int slot);

} // namespace Morvane::Kelto
