/*
 * Finds an instrument's assignment table inside its program's record and converts range values
 * between stored words and slider positions. GetTable hands out a view, not a copy, so writes
 * through Entry or ResetEntry change the record itself. The slider-to-stored conversions clamp
 * first, which keeps their results inside the stored limits.
 */
#include "editor/instrument/assign/KnobAssignmentTable.h"

#include "model/ZRKProgramPreset.h"
#include "model/chunk/ZRKPresetChunkManager.h"

#include <algorithm>
#include <cmath>

namespace Morvane::Kelto::KnobAssign {

namespace {

constexpr int kSampleOscillatorSlot = 41;

double Clamped(double x)
{
    // Slider values come back through parameters a host may set to anything.
    return std::isfinite(x) ? std::clamp(x, 0.0, 1.0) : 0.0;
}

} // namespace

std::span<std::int16_t> GetTable(ZRKPresetChunkManager* chunks, int instrument)
{
    if (chunks == nullptr || instrument < 0 || instrument >= kModelPadCount)
        return {};
    ZRKProgramPreset* program = chunks->GetProgramAt(instrument);
    if (program == nullptr)
        return {};
    int words = 0;
    std::int16_t* record = program->GetRecord(kProgSpecSlot, &words);
    if (record == nullptr || words < kTableWords)
        return {};
    return { record, static_cast<std::size_t>(words) };
}

void ResetEntry(std::int16_t* entry)
{
    std::fill(entry, entry + ControlEntryWords::kWords, std::int16_t { 0 });
    entry[ControlEntryWords::kRangeEnd] = kUnit;
}

std::span<const ParameterItem> GetParameterItems(int kind)
{
    return getModuleKnobParameters(kind);
}

double CableToSlider(int stored)
{
    // Dividing by 32513, one more than the span of 32512, puts 16256 just below 1 (0.99997);
    // SliderToCable still rounds that back to 16256.
    return (stored + kUnit) / 32513.0;
}

std::int16_t SliderToCable(double x)
{
    // Rounds to one of 16257 steps that lie two apart: 0.25 gives 4064, and 2 * 4064 - 16256 =
    // -8128.
    return static_cast<std::int16_t>(2 * static_cast<int>(Clamped(x) * kUnit + 0.5) - kUnit);
}

double ModuleToSlider(int stored)
{
    return stored / static_cast<double>(kUnit);
}

std::int16_t SliderToModule(double x)
{
    return static_cast<std::int16_t>(static_cast<int>(Clamped(x) * kUnit + 0.5));
}

bool HasFixedRange(int slot, int word)
{
    if (slot == kSampleOscillatorSlot)
        return word == 13 || word == 14;
    if (slot >= kFirstSampleZoneGroupSlot && slot < kFirstSampleZoneGroupSlot + kGroupCount)
        return word == 1 || word == 2;
    return false;
}

} // namespace Morvane::Kelto::KnobAssign
