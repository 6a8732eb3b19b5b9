#pragma once

// The product's preset: a whole project file of the preset library, with an attribute map of
// its own for each of the 16 instruments (pads 1 to 16 are instruments 0 to 15) beside the
// preset's attributes. Keys of the instrument maps follow the preset-level rules: a key the
// owner marks multi-valued keeps one entry per value, any other key one entry.
//
// Instrument keys the product uses: "Generator" (instrument kind), "Drum" (drum category),
// "Drum_name", "AssignParameter_0" to "AssignParameter_5" (labels of the six assignable
// knobs), the sample path keys.

#include "base/presets/MorvanePreset.h"

#include <array>
#include <memory>

namespace Morvane::Kelto {

class ZRKPreset : public MorvanePreset
{
public:
    static constexpr int kInstrumentCount = 16;

    using MorvanePreset::MorvanePreset;
    ZRKPreset(const ZRKPreset& other) = default;

    std::unique_ptr<MorvanePreset> Clone() const override;

    // The first value of key in instrument i's map, or "" (also for i outside 0-15).
    juce::String GetInstrumentAttribute(int instrument, const juce::String& key) const;
    // Stores key = value in instrument i's map by the preset-level rule; nothing for i
    // outside 0-15.
    void SetInstrumentAttribute(int instrument, const juce::String& key, const juce::String& value, bool notify);
    // Instrument i's map (i in 0-15).
    const AttributeMap& GetInstrumentAttributes(int instrument) const;

private:
    static bool IsInstrument(int instrument) { return instrument >= 0 && instrument < kInstrumentCount; }

    std::array<AttributeMap, kInstrumentCount> m_instrumentAttributes;
};

} // namespace Morvane::Kelto
