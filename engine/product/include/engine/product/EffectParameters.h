#pragma once

// The parameters of each effect type, as the effect kind table (interface/EffectKinds.h)
// lists them: where each sits in the stored Effect record, how its word becomes a 0..1
// value, whether it can be automated. No state. The parameter translation and the model's
// effect slot catalogue (model/FxSlotCatalogue.h) read them.
//
// Effect types are module kinds; the Bypass is the empty slot. The effect's word w is word
// 10 + w of its 40-word Effect record; word 9 of that record is the dry/wet amount.

#include "interface/EffectKinds.h"

#include <cstdint>

namespace Morvane::Kelto {

constexpr int kEmptyFxType = ToInt(EffectKind::Bypass);
constexpr int kFxEnableIndex = 10;
constexpr int kFxDryWetIndex = 11;

// GetFxParameterWord answers for the enable and dry/wet indexes and missing parameters.
constexpr int kFxWordEnable = -3;
constexpr int kFxWordDryWet = -1;
constexpr int kFxWordNone = -2;

// Parameters of the type in its main block (0-10), or in its second block (10 for type 98,
// else 0).
int GetFxParameterCount(int type, bool main);
// The embedded word of parameter index: 12 for any index of the empty slot; in the main block
// kFxWordEnable for index 10 and kFxWordDryWet for 11; kFxWordNone when the type has no such
// parameter.
int GetFxParameterWord(int type, int index, bool main);
// The name of the parameter stored at embedded word; "" for a word without one.
const char* GetFxParameterName(int type, int word);
// What the stored word of main parameter index is divided by: 16256, 15, 9, 2 or 1 (raw);
// 0 for the empty slot and for an index the type does not have.
int GetFxParameterDivisor(int type, int index);
// The parameter's value from an Effect record (40 words); 0 for a type or index without one.
float GetFxParameterValue(const std::int16_t* effectRecord, int type, int index, bool main);
bool IsFxParameterAutomatable(int type, int index);

} // namespace Morvane::Kelto
