#pragma once

// The parameters of each effect type, as the effect kind table (EffectKinds.h) lists them:
// where each sits in the stored Effect record, how its word becomes a 0..1 value, whether it
// can be automated. No state. The parameter translation, the model's effect slot catalogue
// and the editor's effect panels read them.
//
// Effect types are module kinds; the Bypass is the empty slot. The effect's word w is word
// 10 + w of its 40-word Effect record; word 9 of that record is the dry/wet amount.

#include "interface/EffectKinds.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace Morvane::Kelto {

constexpr int kEmptyFxType = ToInt(EffectKind::Bypass);
constexpr int kFxEnableIndex = 10;
constexpr int kFxDryWetIndex = 11;

// GetFxParameterWord answers for the enable and dry/wet indexes and missing parameters.
constexpr int kFxWordEnable = -3;
constexpr int kFxWordDryWet = -1;
constexpr int kFxWordNone = -2;

namespace FxParameterDetail {

constexpr std::span<const EffectParameter> BlockParameters(int type, bool main)
{
    const EffectDescriptor* row = FindEffectKind(type);
    if (row == nullptr)
        return {};
    return main ? row->mainParameters : row->secondParameters;
}

constexpr const EffectParameter* Parameter(int type, int index, bool main)
{
    const std::span<const EffectParameter> parameters = BlockParameters(type, main);
    return index >= 0 && static_cast<std::size_t>(index) < parameters.size()
               ? &parameters[static_cast<std::size_t>(index)]
               : nullptr;
}

} // namespace FxParameterDetail

// Parameters of the type in its main block (0-10), or in its second block (10 for type 98,
// else 0).
constexpr int GetFxParameterCount(int type, bool main)
{
    return static_cast<int>(FxParameterDetail::BlockParameters(type, main).size());
}

// The embedded word of parameter index: 12 for any index of the empty slot; in the main block
// kFxWordEnable for index 10 and kFxWordDryWet for 11; kFxWordNone when the type has no such
// parameter.
constexpr int GetFxParameterWord(int type, int index, bool main)
{
    if (type == kEmptyFxType)
        return 12;
    // The enable and the dry/wet close the main block only.
    if (main && index == kFxEnableIndex)
        return kFxWordEnable;
    if (main && index == kFxDryWetIndex)
        return kFxWordDryWet;
    const EffectParameter* parameter = FxParameterDetail::Parameter(type, index, main);
    return parameter != nullptr ? parameter->word : kFxWordNone;
}

// The name of the parameter stored at embedded word; "" for a word without one.
constexpr const char* GetFxParameterName(int type, int word)
{
    for (bool main : {true, false})
        for (const EffectParameter& parameter : FxParameterDetail::BlockParameters(type, main))
            if (parameter.word == word)
                return parameter.name;
    return "";
}

// What the stored word of main parameter index is divided by: 16256, 15, 9, 2 or 1 (raw);
// 0 for the empty slot and for an index the type does not have.
constexpr int GetFxParameterDivisor(int type, int index)
{
    const EffectParameter* parameter = FxParameterDetail::Parameter(type, index, true);
    return parameter != nullptr ? parameter->divisor : 0;
}

// The parameter's value from an Effect record (40 words); 0 for a type or index without one.
inline float GetFxParameterValue(const std::int16_t* effectRecord, int type, int index, bool main)
{
    const EffectParameter* parameter = FxParameterDetail::Parameter(type, index, main);
    if (parameter == nullptr || effectRecord == nullptr)
        return 0.0f;
    int stored = effectRecord[kEffectEmbeddedWord + parameter->word];
    if (parameter->highestStep != 0 && stored > parameter->highestStep)
        stored = parameter->highestStep;
    switch (parameter->divisor)
    {
        case kEffectFullScale: return static_cast<float>(stored) / 16256.0f;
        case 15: return static_cast<float>(stored) / 15.0f;
        case 9: return static_cast<float>(stored) / 9.0f;
        case 2: return static_cast<float>(stored) * 0.5f;
        default: return static_cast<float>(stored);
    }
}

constexpr bool IsFxParameterAutomatable(int type, int index)
{
    const EffectParameter* parameter = FxParameterDetail::Parameter(type, index, true);
    return parameter != nullptr && parameter->automatable;
}

} // namespace Morvane::Kelto
