#pragma once

// A module parameter's stored word and its normalised value: most words scale by 16256, the
// switches count their settings. The parameter translation and the model's parameter maps
// (model/ParameterMaps.h) share it.

#include <cstdint>

namespace Morvane::Kelto {

// Normalised value x to the stored word of word of a module kind and back; most words scale
// by 16256, the switches count their settings. The stored result is taken as 16 bits.
std::int16_t QuantizeModuleParameter(int kind, int word, float x);
float NormaliseModuleParameter(int kind, int word, int stored);

} // namespace Morvane::Kelto
