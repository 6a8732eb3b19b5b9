/*
 * Maps module kind numbers to names and names back to numbers. One constexpr table indexed by kind
 * serves both directions; it is merged from the list here and the long names in the effect
 * descriptors, and a compile-time check keeps the two sources apart. A kind may be without a name:
 * its slot is null, which the number lookup returns as it is and the name lookup skips.
 */
#include "engine/modules/ModuleKindNames.h"

#include "engine/modules/ModuleKind.h"
#include "interface/EffectKinds.h"

#include <array>

namespace Morvane::Kelto {

namespace {

struct KindName
{
    ModuleKind kind;
    const char* name;
};

// The kinds that are not effect kinds; the effect kind table names those.
constexpr KindName kOtherKindNames[] = {
    {ModuleKind::AudioIN, "AudioIN"}, {ModuleKind::KeyTrigg, "KeyTrigg"}, {ModuleKind::Keyboard, "Keyboard"},
    {ModuleKind::Oscillator, "Oscillator"}, {ModuleKind::Filter, "Filter"},
    {ModuleKind::DualStereoFilter, "DualStereoFilter"}, {ModuleKind::Envelope, "Envelope"},
    {ModuleKind::Vca, "Vca"}, {ModuleKind::Lfo, "Lfo"}, {ModuleKind::MiniMixer, "MiniMixer"},
    {ModuleKind::RingModFx, "RingModFx"}, {ModuleKind::Formant, "Formant"}, {ModuleKind::RingMod, "RingMod"},
    {ModuleKind::BodShift, "BodShift"}, {ModuleKind::SampleHold, "SampleHold"}, {ModuleKind::JoyMixer, "JoyMixer"},
    {ModuleKind::TrigDelays, "TrigDelays"}, {ModuleKind::EnvFollower, "EnvFollower"},
    {ModuleKind::ElecSwitch, "ElecSwitch"}, {ModuleKind::Trigger, "Trigger"}, {ModuleKind::VoltProc, "VoltProc"},
    {ModuleKind::Flanger, "Flanger"}, {ModuleKind::Phaser, "Phaser"}, {ModuleKind::DualFx, "DualFx"},
    {ModuleKind::AutoPan, "AutoPan"}, {ModuleKind::Mixer20, "Mixer20"},
    {ModuleKind::PingPongDelay, "PingPongDelay"}, {ModuleKind::AnalogChorus, "AnalogChorus"},
    {ModuleKind::AnalogFlanger, "AnalogFlanger"}, {ModuleKind::AnalogPhaser, "AnalogPhaser"},
    {ModuleKind::AnalogDelay, "AnalogDelay"}, {ModuleKind::Sequencer, "Sequencer"}, {ModuleKind::Galaxy, "Galaxy"},
    {ModuleKind::Noise, "Noise"}, {ModuleKind::AmbientNoise, "AmbientNoise"},
    {ModuleKind::ProgramHeader, "ProgramHeader"}, {ModuleKind::Multi, "Multi"},
    {ModuleKind::ProgInputs, "ProgInputs"}, {ModuleKind::FXMixer, "FXMixer"}, {ModuleKind::Effect, "Effect"},
    {ModuleKind::Connections, "Connections"}, {ModuleKind::MultiModeFilter, "MultiModeFilter"},
    {ModuleKind::ProgramMacro, "ProgramMacro"}, {ModuleKind::AdvJoystick, "AdvJoystick"},
    {ModuleKind::FixedFilterBank, "FixedFilterBank"}, {ModuleKind::GlobalKernelLevels, "GlobalKernelLevels"},
    {ModuleKind::Coords, "Coords"}, {ModuleKind::AdvancedPan, "AdvancedPan"},
    {ModuleKind::FakeSource, "FakeSource"}, {ModuleKind::SampleServerSettings, "SampleServerSettings"},
    {ModuleKind::Switcher, "Switcher"}, {ModuleKind::Arpeggio, "Arpeggio"},
    {ModuleKind::FakeDestination, "FakeDestination"}, {ModuleKind::GlobalKernelSettings, "GlobalKernelSettings"},
    {ModuleKind::AdvDualLfo, "AdvDualLfo"}, {ModuleKind::Env2D, "Env2D"},
    {ModuleKind::WaveTableOsc, "WaveTableOsc"}, {ModuleKind::Sequence, "Sequence"},
    {ModuleKind::FloatingCoords, "FloatingCoords"}, {ModuleKind::OriginFakeEnv2D, "OriginFakeEnv2D"},
    {ModuleKind::ToneWheels, "ToneWheels"}, {ModuleKind::CVModulator, "CVModulator"},
    {ModuleKind::StereoFilter, "StereoFilter"}, {ModuleKind::SampleOscillator, "SampleOscillator"},
    {ModuleKind::Leslie, "Leslie"}, {ModuleKind::KarplusStrong, "KarplusStrong"},
    {ModuleKind::SpringMass, "SpringMass"}, {ModuleKind::ZRKProgSpec, "ZRKProgSpec"},
    {ModuleKind::ZRKTopSpec, "ZRKTopSpec"}, {ModuleKind::MultiOscOutputs, "MultiOscOutputs"},
    {ModuleKind::BeatRepeater, "BeatRepeater"}, {ModuleKind::Sample, "Sample"},
    {ModuleKind::SampleZone, "SampleZone"}, {ModuleKind::SampleZoneGroup, "SampleZoneGroup"},
    {ModuleKind::SampleInstrument, "SampleInstrument"}, {ModuleKind::SamplePlayer, "SamplePlayer"},
    {ModuleKind::RexInfo, "RexInfo"}, {ModuleKind::RexSliceInfo, "RexSliceInfo"},
    {ModuleKind::RexPlayer, "RexPlayer"},
};

using NameTable = std::array<const char*, kModuleKindCount>;

constexpr NameTable BuildLongNames()
{
    // Value-initialised, so a slot is null until one of the two loops fills it.
    NameTable names{};
    for (const KindName& entry : kOtherKindNames)
        names[static_cast<std::size_t>(ToInt(entry.kind))] = entry.name;
    // The loops don't compete for a slot, because NamedOnce has already refused a kind found in
    // both sources.
    for (const EffectDescriptor& row : kEffectDescriptors)
        names[static_cast<std::size_t>(ToInt(row.kind))] = row.longName;
    return names;
}

// No kind is named by both lists, and every effect kind has its name.
constexpr bool NamedOnce()
{
    // A slot that isn't null marks a kind already met, so a kind listed twice in kOtherKindNames
    // is refused as well.
    NameTable seen{};
    for (const KindName& entry : kOtherKindNames)
    {
        if (seen[static_cast<std::size_t>(ToInt(entry.kind))] != nullptr)
            return false;
        seen[static_cast<std::size_t>(ToInt(entry.kind))] = entry.name;
    }
    // A row without a long name would leave its kind's slot null, and the kind could then not be
    // found by name.
    for (const EffectDescriptor& row : kEffectDescriptors)
        if (row.longName == nullptr || seen[static_cast<std::size_t>(ToInt(row.kind))] != nullptr)
            return false;
    return true;
}
// Breaks the build when a kind is added to one source and still stands in the other. It doesn't
// demand a name for every kind number.
static_assert(NamedOnce());

constexpr NameTable kLongNames = BuildLongNames();

} // namespace

// Null comes back for a number out of range and for a kind without a name, so callers have to test
// for it. The range is checked before the cast, since -1 as size_t would be a huge index. The
// table keeps the pointer; the caller doesn't free the string.
const char* GetModuleKindName(int kind)
{
    return kind >= 0 && kind < kModuleKindCount ? kLongNames[static_cast<std::size_t>(kind)] : nullptr;
}

// Walks the kinds upwards and returns the first exact match, or -1 if there is none. Case counts:
// "vca" does not equal "Vca".
int FindModuleKindByName(std::string_view name)
{
    // The null test has to come before the comparison, because building a string_view from a null
    // pointer is undefined.
    for (int kind = 0; kind < kModuleKindCount; ++kind)
        if (kLongNames[static_cast<std::size_t>(kind)] != nullptr && name == kLongNames[static_cast<std::size_t>(kind)])
            return kind;
    return -1;
}

} // namespace Morvane::Kelto
