/*
 * Carries project settings between a preset's text attributes and the numeric parameter store.
 * Reading sets the generator kind and drum category for all instruments or for one, and optionally
 * the tempo; writing stores the tempo and generator kinds, but not the categories. The position of
 * a name in kInstrumentKinds is its parameter value, so both directions depend on that order.
 */
#include "model/preset/PresetStoreAttributes.h"

#include "model/DrumCategories.h"
#include "model/ParameterValueStore.h"
#include "model/preset/ZRKPreset.h"

#include "base/files/NumberText.h"

#include <cmath>
#include <iterator>
#include <optional>

namespace Morvane::Kelto {

namespace {

constexpr const char* kInstrumentKinds[] = {"", "Analog", "Physical Model", "Sample", "Rex"};

void ReadInstrument(ParameterValueStore& store, const ZRKPreset& preset, int source, int target)
{
    const juce::String kind = preset.GetInstrumentAttribute(source, "Generator");
    // An empty kind matches entry 0. A name missing from the table leaves the target's parameter
    // as it was.
    for (int k = 0; k < static_cast<int>(std::size(kInstrumentKinds)); ++k)
        if (kind == kInstrumentKinds[k])
        {
            SetParameterValue(store, kFirstInstrumentKindParameter + target, static_cast<float>(k));
            break;
        }
    // An empty "Drum", and category 0, count as the last category.
    const std::optional<int> category = ReadDrumCategory(preset.GetInstrumentAttribute(source, "Drum").toStdString());
    // Text that cannot be read as a category ends up here as well, through value_or(0).
    const int stored = category.value_or(0) == 0 ? kUnknownDrumCategory : *category;
    SetParameterValue(store, kFirstDrumCategoryParameter + target, static_cast<float>(stored));
}

} // namespace

void ReadInstrumentAttributes(ParameterValueStore& store, const ZRKPreset& preset, bool withTempo)
{
    for (int i = 0; i < ZRKPreset::kInstrumentCount; ++i)
        ReadInstrument(store, preset, i, i);
    if (!withTempo)
        return;
    float bpm = 0.0f;
    // Absent, or no finite number: 0 (not the tempo of 0 beats per minute).
    if (!ReadLeadingFloat(preset.GetAttribute("ProjectBPM").toStdString(), bpm) || !std::isfinite(bpm))
        bpm = 0.0f;
    // Maps 10 to 300 beats per minute onto 0 to 1, so 155 gives 145 / 290 = 0.5.
    // WriteProjectAttributes applies the inverse.
    SetParameterValue(store, kTempoParameter, bpm == 0.0f ? 0.0f : (bpm - 10.0f) / 290.0f);
}

void ReadOneInstrumentAttributes(ParameterValueStore& store, const ZRKPreset& preset, int source, int target)
{
    if (target >= 0 && target < ZRKPreset::kInstrumentCount && source >= 0 && source < ZRKPreset::kInstrumentCount)
        ReadInstrument(store, preset, source, target);
}

void WriteProjectAttributes(const ParameterValueStore& store, ZRKPreset& preset)
{
    if (store.filterManager == nullptr)
        return;
    preset.SetAttribute("ProjectBPM", FloatText(GetParameterValue(store, kTempoParameter) * 290.0f + 10.0f), true);
    for (int i = 0; i < ZRKPreset::kInstrumentCount; ++i)
    {
        const float kind = GetParameterValue(store, kFirstInstrumentKindParameter + i);
        // The range is tested before the cast because the value indexes the table; NaN fails both
        // comparisons and is written as an empty name.
        const bool named = kind >= 0.0f && kind < static_cast<float>(std::size(kInstrumentKinds));
        preset.SetInstrumentAttribute(i, "Generator", named ? kInstrumentKinds[static_cast<int>(kind)] : "", true);
    }
}

} // namespace Morvane::Kelto
