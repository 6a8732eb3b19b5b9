#pragma once

// The kernel's way to the one translation of parameter changes: the display state is the
// translation's context, and the display a module's setter gives is stored back into it.

#include "engine/product/ModuleParamWrites.h"

namespace Morvane::Kelto {

class ValueDisplayState;

class DisplayTranslation final : public KernelParameterTranslator
{
public:
    explicit DisplayTranslation(ValueDisplayState& state) : m_state(state) {}

    void Translate(int id, float value, ModuleParamWrites& writes, int& displayEntry, float& displayValue,
                   int& unit) override;
    void StoreDisplay(int id, float displayValue, int unit) override;
    void SetCurrentInstrument(int instrument) override;

private:
    ValueDisplayState& m_state;
};

} // namespace Morvane::Kelto
