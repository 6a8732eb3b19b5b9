#include "engine/modules/ModuleKindNames.h"

#include "engine/plumbing/EngineRecords.h" // kModuleKindCount

namespace Morvane::Kelto {

namespace {

constexpr const char* kLongNames[kModuleKindCount] = {
    "AudioIN",          "KeyTrigg",         "Keyboard",         "Oscillator",      "Filter",
    "DualStereoFilter", "Envelope",         "Vca",              "Lfo",             "MiniMixer",
    "Reverb2",          "RingModFx",        "Formant",          "RingMod",         "BodShift",
    "SampleHold",       "JoyMixer",         "TrigDelays",       "EnvFollower",     "ElecSwitch",
    "Trigger",          "VoltProc",         "Bypass",           "BitCrusher",      "Chorus",
    "Flanger",          "Phaser",           "DualFx",           "Delay",           "Reverb",
    "PlateReverb",      "AutoPan",          "Distortion",       "Mixer20",         "ParamEQ",
    "PingPongDelay",    "AnalogChorus",     "AnalogFlanger",    "AnalogPhaser",    "AnalogDelay",
    "AnalogDualPhaser", "Sequencer",        "Galaxy",           "Noise",           "AmbientNoise",
    "ProgramHeader",    "Multi",            "ProgInputs",       "FXMixer",         "Effect",
    "Connections",      "MultiModeFilter",  "ProgramMacro",     "AdvJoystick",     "FixedFilterBank",
    "GlobalKernelLevels", "Coords",         "AdvancedPan",      "FakeSource",      "SampleServerSettings",
    "Switcher",         "Arpeggio",         "FakeDestination",  "Compressor",      "GlobalKernelSettings",
    "AdvDualLfo",       "Env2D",            "WaveTableOsc",     "Sequence",        "FloatingCoords",
    "OriginFakeEnv2D",  nullptr,            "ToneWheels",       "CVModulator",     "StereoFilter",
    "SampleOscillator", "Leslie",           nullptr,            nullptr,           nullptr,
    nullptr,            nullptr,            "KarplusStrong",    "SpringMass",      "ZRKProgSpec",
    "ZRKTopSpec",       "MultiOscOutputs",  "BeatRepeater",     "MDADegrade",      "MDAFlanger",
    "MDARoundPanner",   "MDASubBass",       "MDALimiter",       "Scratcher",       "MMChorus",
    "MDADubDelay",      "MDADetune",        "MDALeslie",        "VocalFilter",     "ParamEq10",
    "Sample",           "SampleZone",       "SampleZoneGroup",  "SampleInstrument", "SamplePlayer",
    "RexInfo",          "RexSliceInfo",     "RexPlayer",
};

} // namespace

const char* GetModuleKindName(int kind)
{
    return kind >= 0 && kind < kModuleKindCount ? kLongNames[kind] : nullptr;
}

int FindModuleKindByName(std::string_view name)
{
    for (int kind = 0; kind < kModuleKindCount; ++kind)
        if (kLongNames[kind] != nullptr && name == kLongNames[kind])
            return kind;
    return -1;
}

} // namespace Morvane::Kelto
