#pragma once

// The one place that knows which module words a plug-in parameter drives. One change (id,
// value) becomes up to four module writes and the entry (or the value and unit) that the
// displays show. The kernel applies the writes to its live modules on the audio thread, the
// UI event manager to the model's stored records, the display state runs only the display
// entry's setter. The translation changes no module itself: it reads parameter values and
// the model's records through its context, stores the display of a few display-only ids and
// hands four ids to the sample editor as record field edits. It sits below the kernel, which
// calls it directly; the model above is reached only through the context.
//
// Everything here runs on the audio thread: no allocation, no lock, no throw. Values outside
// 0..1 or not finite convert to integers with saturation.

#include "engine/plumbing/EngineRecords.h"
#include "engine/product/ModuleParamWrites.h"
#include "interface/ControlAssignments.h"
#include "interface/ParameterIds.h"
#include "interface/TranslationContext.h"

#include <array>
#include <cstdint>

namespace Morvane::Kelto {

// Valid parameter ids are 0 to kTranslatedParameterCount - 1; display tables hold one more
// entry, which nothing stores.
constexpr int kTranslatedParameterCount = 5384;
constexpr int kDisplayTableEntries = 5385;

struct ParameterChange
{
    ParamId id{0};
    float value = 0.0f;
};

// The display entry that says the display value itself is final.
constexpr int kDisplayValueIsFinal = -1;
// Unit of plain numbers, the translation's default.
constexpr int kDefaultDisplayUnit = 13;

void MapParameterToModuleWrites(TranslationContext& state, const ParameterChange& change, ModuleParamWrites& writes,
                                int& displayEntry, float& displayValue, int& unit,
                                unsigned effects = kTranslationAllEffects);

// The assignment from its 30 stored bytes (little-endian words).
KnobAssignment ReadKnobAssignment(const std::uint8_t* bytes);

// Fills one entry from one destination of macro knob g (0-5), destination d (0-3), of
// instrument 0-15. A record that names no valid target (a missing module, a program kind,
// kind or parameter out of range) gives the invalid entry.
void ApplyKnobAssignment(TranslationContext& state, int knob, int destination, const KnobAssignment& assignment,
                         ModuleParamWrite& entry, float value, int instrument, float& displayValue);

// Fills one entry for effect parameter c of effect slot b of target a (0-15 an instrument's
// inserts, 16 and 17 the returns, 18 the master effects). Mode 1: the twelve-per-effect
// ranges, mode 0 the sixteen-per-effect ones.
void MapEffectParameter(TranslationContext& state, int target, int effectSlot, int parameterNumber,
                        ModuleParamWrite& entry, float value, int mode);

// Record field edits handed to the sink (no entry is written).
void PostRexSliceEdit(TranslationContext& state, const ParameterChange& change, ModuleParamWrites& writes,
                      int instrument);
void PostLayerEdit(TranslationContext& state, const ParameterChange& change, ModuleParamWrites& writes,
                   int instrument, int layer);

// Float to integer with saturation (NaN gives 0), truncating toward zero.
std::int32_t SaturatingInt(double x);
std::int16_t SaturatingInt16(double x);

} // namespace Morvane::Kelto
