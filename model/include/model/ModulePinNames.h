#pragma once

// The display names of the inputs and outputs of the module kinds, as the modular editor
// shows them on a module's pins.

namespace Morvane::Kelto {

// The name of input (output) pin of the kind; null for a kind without names or a pin at or
// beyond the kind's count.
const char* GetModuleInputName(int kind, int pin);
const char* GetModuleOutputName(int kind, int pin);

} // namespace Morvane::Kelto
