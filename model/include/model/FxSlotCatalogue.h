#pragma once

// What every part of the system needs to know about the effect types of the effect slots,
// read from the effect kind table (interface/EffectKinds.h):
// which types a slot offers, their short names, their parameters (where each sits in the
// stored Effect record, how its word becomes a 0..1 value, whether it can be automated:
// interface/EffectParameters.h, which the parameter translation reads too),
// the plug-in parameter ids that carry them, and a fresh effect's record. No state.
//
// Slots 0-15 are the two effect slots of instruments 1-16, 16 and 17 the returns, 18 the
// master. Effect types are module kinds; the Bypass is the empty slot. The effect's word w is
// word 10 + w of its 40-word Effect record; word 9 of that record is the dry/wet amount.

#include "interface/EffectParameters.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace Morvane::Kelto {

// The short name of the type; "-" for the empty slot and any type without one.
const char* GetFxShortName(int type);

// The first plug-in parameter id of an effect's main (12 ids) or second (16 ids) block, and
// of the third block (12 ids) that holds the internal copies of the instrument slots; -1 for
// a slot and effect without one.
int GetFxParameterBaseIndex(int slot, int effect, bool main);
int GetFxInternalParameterBaseIndex(int slot, int effect);

bool IsFxTypeNotOffered(int type, int slot);
// One item per type the slot offers, in menu order: the short name, id firstItemId + type,
// ticked for currentType.
void FillFxTypeMenu(int slot, int currentType, juce::PopupMenu& menu, int firstItemId);
// For an empty slot the type items; otherwise "Disable" (slot enabled) or "Enable" with id
// firstItemId + 1, then a submenu "Change" with the type items.
void BuildFxSlotMenu(int slot, juce::PopupMenu& menu, int firstItemId, bool enabled, int currentType);

// A fresh Effect record (80 bytes) of the type for the slot: program kind 1 for the
// instrument slots, 2 for the others, the type's embedded defaults and its dry/wet. 0 (nothing
// written) for a type without defaults.
int FillDefaultFxRecord(int type, int slot, int instance, std::int16_t* record);
// The fixed words some types need whenever a slot is set to them.
void ApplyFxTypeFixups(int type, std::int16_t* record);

} // namespace Morvane::Kelto
