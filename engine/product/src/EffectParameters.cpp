/*
 * Answers questions about an effect type's parameters from the effect kind table and reads their
 * values out of stored Effect records. Each type has a main and a second block of parameters, and
 * most lookups go through Parameter, which gives null for an unknown type or an index outside the
 * block. Callers then get a neutral answer such as 0, false or an empty name.
 */
#include "engine/product/EffectParameters.h"

#include "engine/product/DefaultModuleRecords.h"
#include "interface/EffectKinds.h"

#include <span>

namespace Morvane::Kelto {

namespace {

using Parameters = std::span<const EffectParameter>;

Parameters BlockParameters(int type, bool main)
{
    const EffectDescriptor* row = FindEffectKind(type);
    if (row == nullptr)
        return {};
    return main ? row->mainParameters : row->secondParameters;
}

const EffectParameter* Parameter(int type, int index, bool main)
{
    const Parameters parameters = BlockParameters(type, main);
    return index >= 0 && static_cast<std::size_t>(index) < parameters.size()
               ? &parameters[static_cast<std::size_t>(index)]
               : nullptr;
}

constexpr int kEmbedded = kEffectEmbeddedWord;

} // namespace

int GetFxParameterCount(int type, bool main)
{
    return static_cast<int>(BlockParameters(type, main).size());
}

int GetFxParameterWord(int type, int index, bool main)
{
    // The empty type answers 12 for each index in both blocks, ahead of the enable and dry/wet
    // cases.
    if (type == kEmptyFxType)
        return 12;
    // The enable and the dry/wet close the main block only.
    if (main && index == kFxEnableIndex)
        return kFxWordEnable;
    if (main && index == kFxDryWetIndex)
        return kFxWordDryWet;
    const EffectParameter* parameter = Parameter(type, index, main);
    return parameter != nullptr ? parameter->word : kFxWordNone;
}

const char* GetFxParameterName(int type, int word)
{
    // The main block is searched first, so its name wins if both blocks use the word.
    for (bool main : {true, false})
        for (const EffectParameter& parameter : BlockParameters(type, main))
            if (parameter.word == word)
                return parameter.name;
    return "";
}

int GetFxParameterDivisor(int type, int index)
{
    const EffectParameter* parameter = Parameter(type, index, true);
    return parameter != nullptr ? parameter->divisor : 0;
}

float GetFxParameterValue(const std::int16_t* effectRecord, int type, int index, bool main)
{
    const EffectParameter* parameter = Parameter(type, index, main);
    if (parameter == nullptr || effectRecord == nullptr)
        return 0.0f;
    // The table counts words from the start of the embedded record. The type comes from the caller
    // and is not compared with the one stored there.
    int stored = effectRecord[kEmbedded + parameter->word];
    // A highest step of 0 means no upper limit. Negative values are not raised.
    if (parameter->highestStep != 0 && stored > parameter->highestStep)
        stored = parameter->highestStep;
    switch (parameter->divisor)
    {
        // Full scale is 16256, so a stored 8128 reads as 0.5.
        case kEffectFullScale: return static_cast<float>(stored) / 16256.0f;
        case 15: return static_cast<float>(stored) / 15.0f;
        case 9: return static_cast<float>(stored) / 9.0f;
        case 2: return static_cast<float>(stored) * 0.5f;
        default: return static_cast<float>(stored);
    }
}

bool IsFxParameterAutomatable(int type, int index)
{
    const EffectParameter* parameter = Parameter(type, index, true);
    return parameter != nullptr && parameter->automatable;
}

} // namespace Morvane::Kelto
