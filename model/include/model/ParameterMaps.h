#pragma once

// The fixed tables that turn the names used in parameter definition files into parameter
// ids, the place of each modular module parameter in its program's records, and the
// conversion between a normalised value and the stored word of a module parameter.
//
// Modular modules' parameters are ids 4583-5225: per module kind a first id, then for each
// instance the kind's record length in words, word w of instance i being
// first id + i x words + w (the kinds Oscillator, MiniMixer, Lfo, RingMod, BodShift,
// CVModulator, KarplusStrong, Filter, StereoFilter, Envelope and SpringMass).

#include "interface/ModuleWordScale.h"
#include "interface/ParameterIds.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace Morvane::Kelto {

// The id of a product parameter name of "KeltoParameters.xml", or -1.
int GetParameterIdByName(std::string_view name);

// The id of the named parameter of the module at a voice slot (0-46), or -1 for another slot,
// a kind without modular parameters or a name the kind does not have.
int GetModuleParameterId(int slot, std::string_view name);
// The id of word of the module at a voice slot, or -1 (also for a word past the record).
int GetModuleParameterIndex(int slot, int word);
// The record length in words of the module at slot id 0-56; 0 for 50-52, 55 and other slots.
int GetModuleWordCount(int slot);

// The index (0-9) of an effect kind's parameter name (the kind's long name, "_" and the
// parameter's name), 11 for "dry_wet" with any kind, or -1.
int GetFxParameterIndex(int kind, std::string_view name);

// The effect kinds whose parameters have a definition file, and its name; null for the others.
const char* GetFxParameterFileName(int kind);

struct ModuleParameterLocation
{
    std::int32_t slot = -1;
    std::int32_t word = -1;
};

using VstToChunkParamMap = std::map<int, ModuleParameterLocation>;

// Every modular module parameter id with its slot and word, built by InitVstToChunkParamMap
// on its first call (later calls do nothing). Read it only after that call.
extern const VstToChunkParamMap& kVstToChunkParamMap;
void InitVstToChunkParamMap();
// (slot, word) of the id, (-1, -1) for an id that is no module parameter.
ModuleParameterLocation GetModuleParameterLocation(ParamId id);

} // namespace Morvane::Kelto
