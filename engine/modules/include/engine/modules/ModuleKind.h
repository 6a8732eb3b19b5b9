#pragma once

// The kernel's module type code. Every module instance carries it in its state word,
// every stored module record in its header, and the dispatch tables are indexed by it.
// Codes without a body in this product keep their names so stored files stay readable.

#include "engine/plumbing/EngineRecords.h" // kModuleKindCount

#include <cstdint>

namespace Morvane::Kelto {

enum class ModuleKind : std::uint8_t
{
    AudioIN = 0,
    KeyTrigg = 1,
    Keyboard = 2,
    Oscillator = 3,
    Filter = 4,
    DualStereoFilter = 5,
    Envelope = 6,
    Vca = 7,
    Lfo = 8,
    MiniMixer = 9,
    Reverb2 = 10,
    RingModFx = 11,
    Formant = 12,
    RingMod = 13,
    BodShift = 14,
    SampleHold = 15,
    JoyMixer = 16,
    TrigDelays = 17,
    EnvFollower = 18,
    ElecSwitch = 19,
    Trigger = 20,
    VoltProc = 21,
    Bypass = 22,
    BitCrusher = 23,
    Chorus = 24,
    Flanger = 25,
    Phaser = 26,
    DualFx = 27,
    Delay = 28,
    Reverb = 29,
    PlateReverb = 30,
    AutoPan = 31,
    Distortion = 32,
    Mixer20 = 33,
    ParamEQ = 34,
    PingPongDelay = 35,
    AnalogChorus = 36,
    AnalogFlanger = 37,
    AnalogPhaser = 38,
    AnalogDelay = 39,
    AnalogDualPhaser = 40,
    Sequencer = 41,
    Galaxy = 42,
    Noise = 43,
    AmbientNoise = 44,
    ProgramHeader = 45,
    Multi = 46,
    ProgInputs = 47,
    FXMixer = 48,
    Effect = 49,
    Connections = 50,
    MultiModeFilter = 51,
    ProgramMacro = 52,
    AdvJoystick = 53,
    FixedFilterBank = 54,
    GlobalKernelLevels = 55,
    Coords = 56,
    AdvancedPan = 57,
    FakeSource = 58,
    SampleServerSettings = 59,
    Switcher = 60,
    Arpeggio = 61,
    FakeDestination = 62,
    Compressor = 63,
    GlobalKernelSettings = 64,
    AdvDualLfo = 65,
    Env2D = 66,
    WaveTableOsc = 67,
    Sequence = 68,
    FloatingCoords = 69,
    OriginFakeEnv2D = 70,
    Unnamed71 = 71, // program records of other instruments, no name in this product
    ToneWheels = 72,
    CVModulator = 73,
    StereoFilter = 74,
    SampleOscillator = 75,
    Leslie = 76,
    Unnamed77 = 77,
    Unnamed78 = 78,
    Unnamed79 = 79,
    Unnamed80 = 80,
    Unnamed81 = 81,
    KarplusStrong = 82,
    SpringMass = 83,
    ZRKProgSpec = 84,
    ZRKTopSpec = 85,
    MultiOscOutputs = 86,
    BeatRepeater = 87,
    MDADegrade = 88,
    MDAFlanger = 89,
    MDARoundPanner = 90,
    MDASubBass = 91,
    MDALimiter = 92,
    Scratcher = 93,
    MMChorus = 94,
    MDADubDelay = 95,
    MDADetune = 96,
    MDALeslie = 97,
    VocalFilter = 98,
    ParamEq10 = 99,
    Sample = 100,
    SampleZone = 101,
    SampleZoneGroup = 102,
    SampleInstrument = 103,
    SamplePlayer = 104,
    RexInfo = 105,
    RexSliceInfo = 106,
    RexPlayer = 107,
};

static_assert(static_cast<int>(ModuleKind::RexPlayer) + 1 == kModuleKindCount);

constexpr int ToInt(ModuleKind kind)
{
    return static_cast<int>(kind);
}

constexpr bool IsValidModuleKind(int kind)
{
    return kind >= 0 && kind < kModuleKindCount;
}

// Pool class of a kind that is never instantiated.
constexpr std::uint8_t kNoPoolClass = 255;

// Output type codes (3 bits per output). Types 1 and 5 carry a 32-sample block; the
// others carry control values read as four lanes.
enum ModuleOutputType : std::uint8_t
{
    kOutputEnvelopeLevel = 0,
    kOutputAudio = 1,
    kOutputControl = 3,
    kOutputGate = 4,
    kOutputAudioSecond = 5,
};

constexpr bool IsAudioOutputType(int type)
{
    return type == kOutputAudio || type == kOutputAudioSecond;
}

constexpr int kMaxModuleOutputs = 10;

// Number of outputs of the kind (0-10); 0 for kinds outside 0..107.
int GetModuleOutputCount(int kind);

// Type code of output index of the kind; 0 for an output the kind does not have.
int GetModuleOutputType(int kind, int output);

// Pool class 0-6 of the kind, or kNoPoolClass.
std::uint8_t GetModulePoolClass(int kind);

// Bytes of the kind's stored record (header included); 0 for kinds without one.
int GetModuleRecordSize(int kind);

// Signal kind a program preset gives a connection from output index of the kind.
int GetConnectionSignalKind(int kind, int output);

} // namespace Morvane::Kelto
