#pragma once

// The project attributes a preset keeps for the parameter value store: the instrument kinds
// ("Generator") and drum categories ("Drum") of the 16 instruments and the tempo
// ("ProjectBPM"), read into the store's slots or written back into the preset.

namespace Morvane::Kelto {

class ZRKPreset;
struct ParameterValueStore;

// Instrument kinds and drum categories of the 16 instruments, and with withTempo the tempo,
// from a preset's attributes.
void ReadInstrumentAttributes(ParameterValueStore& store, const ZRKPreset& preset, bool withTempo);
// Instrument source's kind and category into instrument target's slots (0-15; others: nothing).
void ReadOneInstrumentAttributes(ParameterValueStore& store, const ZRKPreset& preset, int source, int target);
// While the store's filter manager is set: the tempo and the 16 instrument kinds into the preset.
void WriteProjectAttributes(const ParameterValueStore& store, ZRKPreset& preset);

} // namespace Morvane::Kelto
