#include "editor/instrument/assign/KnobAssignmentTable.h"

#include "model/ZRKProgramPreset.h"
#include "model/chunk/ZRKPresetChunkManager.h"

#include <algorithm>
#include <cmath>

namespace Morvane::Kelto::KnobAssign {

namespace {

constexpr ParameterItem kOscillator[] = { { "Coarse", 10 }, { "Fine", 9 }, { "Width", 8 } };
constexpr ParameterItem kFilter[] = { { "Cutoff", 7 }, { "Resonance", 8 } };
constexpr ParameterItem kEnvelope[] = { { "Delay", 17 },         { "Attack", 8 },          { "Decay Time", 9 },
                                        { "Decay Level", 11 },   { "Release", 10 },        { "Predecay Time", 14 },
                                        { "Predecay Level", 13 }, { "Attack Slope", 12 },  { "Decay Slope", 19 },
                                        { "Release Slope", 16 } };
constexpr ParameterItem kLfo[] = { { "Rate", 8 }, { "Width", 10 }, { "Delay", 13 }, { "Fade In", 14 } };
constexpr ParameterItem kMiniMixer[] = { { "Gain 1", 7 }, { "Gain 2", 8 }, { "Gain 3", 9 }, { "Gain 4", 10 },
                                         { "Gain 5", 11 } };
constexpr ParameterItem kRingMod[] = { { "Depth", 7 }, { "Rate", 13 } };
constexpr ParameterItem kBodShift[] = { { "Shift Amount", 10 }, { "Mixture", 11 } };
constexpr ParameterItem kCVModulator[] = { { "Gain", 7 }, { "AM Offset", 9 }, { "DC Offset", 8 } };
constexpr ParameterItem kSampleOscillator[] = { { "Pitch", 7 }, { "Sample Param1", 13 }, { "Sample Param2", 14 } };
constexpr ParameterItem kKarplusStrong[] = { { "Damping", 7 }, { "Frequency", 9 }, { "Noise", 8 } };
constexpr ParameterItem kSpringMass[] = { { "Global Damping", 11 }, { "Global Mass", 9 }, { "Global Stiffness", 10 } };
constexpr ParameterItem kSampleZoneGroup[] = { { "Matrix X", 1 }, { "Matrix Y", 2 } };
constexpr ParameterItem kSamplePlayer[] = { { "Pitch", 5 } };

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
    switch (kind)
    {
        case 3: return kOscillator;
        case 4: return kFilter;
        case 6: return kEnvelope;
        case 8: return kLfo;
        case 9: return kMiniMixer;
        case 13: return kRingMod;
        case 14: return kBodShift;
        case 73: return kCVModulator;
        case 74: return kFilter;
        case 75: return kSampleOscillator;
        case 82: return kKarplusStrong;
        case 83: return kSpringMass;
        case 102: return kSampleZoneGroup;
        case 104: return kSamplePlayer;
        default: return {};
    }
}

double CableToSlider(int stored)
{
    return (stored + kUnit) / 32513.0;
}

std::int16_t SliderToCable(double x)
{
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
