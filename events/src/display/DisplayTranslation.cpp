/*
 * Keeps one display state that StoreDisplay and SetCurrentInstrument update and Translate uses to
 * map a parameter to module writes.
 */
#include "events/display/DisplayTranslation.h"

#include "events/display/ParameterTranslation.h"
#include "events/display/ValueDisplayState.h"

namespace Morvane::Kelto {

void DisplayTranslation::Translate(int id, float value, ModuleParamWrites& writes, int& displayEntry,
                                   float& displayValue, int& unit)
{
    ResetModuleParamWrites(writes);
    displayEntry = -1;
    // Tested before the cast to uint16_t, which would turn -1 into 65535. The writes are already
    // reset, so a refused id leaves no old ones behind.
    if (id < 0 || id >= kTranslatedParameterCount)
        return;
    MapParameterToModuleWrites(m_state, ParameterChange{static_cast<std::uint16_t>(id), value}, writes, displayEntry,
                               displayValue, unit, kTranslationAllEffects);
}

void DisplayTranslation::StoreDisplay(int id, float displayValue, int unit)
{
    m_state.StoreValue(id, displayValue, unit);
}

void DisplayTranslation::SetCurrentInstrument(int instrument)
{
    m_state.SetCurrentInstrument(instrument);
}

} // namespace Morvane::Kelto
