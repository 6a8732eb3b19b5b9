#pragma once

// The texts people read for parameter values: the host's parameter text, the editor's
// views and the controller's display. A value is shown by its display unit (the codes the
// module setters and the parameter translation report); a few ids have texts of their own.
// Nothing here throws; an id the system does not know gives the empty text.

#include "interface/ModuleParamWrites.h"
#include "interface/ParameterIds.h"
#include "interface/TranslationContext.h"

#include <string>

namespace Morvane::Kelto {

class KernelGlobals;
class ValueDisplayState;

// The text of display value x in unit `unit`.
std::string FormatValueByUnit(int unit, float x);

// The text of the stored pair (x, unit) of id: the id's own text where it has one, else the
// unit's. Parameter values and the pattern store are read through the state's model.
std::string FormatParameterText(const ValueDisplayState& state, ParamId id, float x, int unit);

enum class DisplayOutcome
{
    kNone,       // the display entry names no module that exists: nothing to show
    kFinal,      // the translation's display value is final
    kFromSetter, // the display entry's module setter gave the display
};

// The display of a change of id to value and where it came from (see ComputeDisplayValue).
DisplayOutcome ResolveDisplayValue(ValueDisplayState& state, KernelGlobals* kernel, ParamId id, float value,
                                   float& displayValue, int& unit, unsigned effects = kTranslationNoEffects);

// The same for a translation already made: displayValue and unit hold the translation's on
// entry, the display entry's module setter (if any) runs on a copy of the model's module.
DisplayOutcome ResolveDisplayOfWrites(ValueDisplayState& state, KernelGlobals* kernel, const ModuleParamWrites& writes,
                                      int displayEntry, float& displayValue, int& unit);

// The display value and unit that a change of id to value would show: the translation's,
// then the display entry's module setter on a copy of the model's module (the model itself
// is not changed). True when a setter ran, false when the translation's display was final or
// the module is missing. `effects` are those the translation may have (none for a query).
bool ComputeDisplayValue(ValueDisplayState& state, KernelGlobals* kernel, ParamId id, float value, float& displayValue,
                         int& unit, unsigned effects = kTranslationNoEffects);

// The text a change of id to value would show, or the empty text when the id's display does
// not come from a module (ComputeDisplayValue false). The per-id texts are not used here.
std::string FormatTextForValue(ValueDisplayState& state, KernelGlobals* kernel, ParamId id, float value);

} // namespace Morvane::Kelto
