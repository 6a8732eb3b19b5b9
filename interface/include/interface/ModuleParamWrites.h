#pragma once

// The module writes one parameter change turns into, as the translation fills them and the
// kernel and the UI event manager apply them, and the seam through which the kernel reaches
// the one translation (it lives above the engine, with the display state).

#include "interface/ModuleParamValue.h"
#include "interface/ParameterIds.h"

#include <array>
#include <cstdint>

namespace Morvane::Kelto {

enum ModuleParamWriteKind : std::int32_t
{
    kWriteConnectionAmount = 0,
    kWriteParameterWord = 1,
    kWriteTypedField = 2,
};

// One write the translation asks for. Consumers walk the entries in order and stop at the
// first whose program, slot or parameter (for connection amounts also either destination
// word) is negative.
struct ModuleParamWrite
{
    std::int32_t kind = kWriteParameterWord;
    std::int16_t program = -1;  // 0 the project, 1-16 instrument programs
    std::int16_t value = -1;    // stored value (16256 = 1.0); -1 for typed fields
    std::int16_t slot = -1;     // connection amounts: the source slot
    std::int16_t parameter = -1; // connection amounts: the source output
    std::int16_t destinationSlot = -1;
    std::int16_t destinationInput = -1;
    ModuleParamValue fieldValue; // typed fields only; invalid otherwise

    // Whether a consumer applies this entry (and so goes on to the next).
    bool IsValid() const
    {
        if (program < 0 || slot < 0 || parameter < 0)
            return false;
        return kind != kWriteConnectionAmount || (destinationSlot >= 0 && destinationInput >= 0);
    }
};

constexpr int kMaxModuleParamWrites = 4;
using ModuleParamWrites = std::array<ModuleParamWrite, kMaxModuleParamWrites>;

// Every entry back to the empty one, as callers prepare the list before each translation.
inline void ResetModuleParamWrites(ModuleParamWrites& writes)
{
    for (ModuleParamWrite& entry : writes)
        entry = ModuleParamWrite{};
}

// A translation in place of the one the kernel calls (ParameterTranslation.h), for tests that
// script the writes; called on the audio thread: no allocation, no lock.
class KernelParameterTranslator
{
public:
    virtual ~KernelParameterTranslator() = default;
    // Fills the writes of (id, value) and the index of the write whose display is reported
    // (negative: none), with the display value and unit the translation itself gives.
    virtual void Translate(ParamId id, float value, ModuleParamWrites& writes, int& displayEntry, float& displayValue,
                           int& unit) = 0;
    // The display a module's setter gave for the id.
    virtual void StoreDisplay(ParamId id, float displayValue, int unit) = 0;
    // 0-15: the instrument the selected-instrument ids address.
    virtual void SetCurrentInstrument(int instrument) = 0;
};

} // namespace Morvane::Kelto
