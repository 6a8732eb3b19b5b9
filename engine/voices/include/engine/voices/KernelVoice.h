#pragma once

// One of the 16 voices all parts share: a running copy of a part's voice section (its
// module instances, wired by the part's connections), its state machine and its render.
// Instances and buffers come from the kernel's fixed pools. Audio thread only.

#include "engine/modules/ConnectionWord.h"
#include "engine/modules/ModuleInstance.h"

#include <cstdint>

namespace Morvane::Kelto {

class KernelGlobals;
class ModulePoolSet;

enum KernelVoiceState : int
{
    kVoiceState_FREE = 1,
    kVoiceState_STOPPED = 2,
    kVoiceState_IDLE = 3,
    kVoiceState_FINISHED = 4,
    kVoiceState_GATE_ON = 5,
    kVoiceState_PLAYING = 6,
    kVoiceState_GATE_OFF = 7,
    kVoiceState_FAST_RELEASE = 8,
    kVoiceState_FAST_RELEASING = 9,
    kVoiceState_RELEASING = 10,
};

namespace VoiceStateWord {
constexpr std::uint32_t kIndexMask = 0x1F;
constexpr int kNoteShift = 5;      // bits 5-11
constexpr int kVelocityShift = 12; // bits 12-18
constexpr int kPartShift = 19;     // bits 19-23, 31 = none
constexpr std::uint32_t kNoGraph = 1u << 24;
constexpr int kStateShift = 25;    // bits 25-29
constexpr std::uint32_t kMuted = 1u << 31;

constexpr int Note(std::uint32_t w) { return static_cast<int>((w >> kNoteShift) & 0x7F); }
constexpr int Velocity(std::uint32_t w) { return static_cast<int>((w >> kVelocityShift) & 0x7F); }
constexpr int Part(std::uint32_t w) { return static_cast<int>((w >> kPartShift) & 0x1F); }
constexpr int State(std::uint32_t w) { return static_cast<int>((w >> kStateShift) & 0x1F); }
} // namespace VoiceStateWord

constexpr int kVoiceModuleCount = 20;
constexpr int kVoiceConnectionCount = 80;

// A part's voice section as its voices build and render it (kept by the part program).
// Positions are those of the part's voice module list: the keyboard (if any) first, then
// the envelopes, then the amplifiers, then the other modules.
struct VoiceGraph
{
    struct Source
    {
        std::int8_t position;  // -1: the source slot is not in use
        bool voiceSection;     // else the program's instance at `position`
        std::uint8_t output;
        std::uint8_t signalKind;
    };

    int moduleCount = 0;                       // positions in use, at most 20
    std::int16_t kinds[kVoiceModuleCount] = {}; // ModuleKind per position
    void* records[kVoiceModuleCount] = {};      // the slot's stored record (ModuleParamHeader first)
    int keyboardPosition = -1;                  // -1 when the part has no keyboard in use
    int envelopeCount = 0;
    int amplifierCount = 0;
    int gatePositions[4] = {-1, -1, -1, -1};    // the two amplifier and two Lfo slots

    int connectionCount = 0;                    // at most 80, in table order
    const ConnectionRecord* connections = nullptr;
    Source sources[kVoiceConnectionCount] = {};
    ModuleInstance* const* programInstances = nullptr;
    std::int16_t firstConnection[kVoiceModuleCount] = {}; // -1: no incoming connection
    const std::int32_t* inputCounts[kVoiceModuleCount] = {};

    int playMode = 0;
    bool legato = false;

    int FirstEnvelope() const { return keyboardPosition >= 0 ? keyboardPosition + 1 : 0; }
    int FirstAmplifier() const { return FirstEnvelope() + envelopeCount; }
    int FirstOther() const { return FirstAmplifier() + amplifierCount; }
};

// What the voice reads of kinds it drives; the kinds register their own.
using EnvelopeStageReader = int (*)(const ModuleInstance* envelope); // 1 = finished
using AmplifierBusSetter = void (*)(ModuleInstance* amplifier, float* left, float* right);
using KeyboardGateSetter = void (*)(ModuleInstance* keyboard, int note, float value);
using KeyboardNoteOnlySetter = void (*)(ModuleInstance* keyboard, int note);
void RegisterVoiceKindHooks(EnvelopeStageReader stage, AmplifierBusSetter bus, KeyboardGateSetter gate,
                            KeyboardNoteOnlySetter note);

// Byte 12 of an amplifier's record names its output-bus pair.
constexpr int kAmplifierBusByte = 12;

struct KernelVoice
{
    KernelGlobals* globals;
    ModulePoolSet* pools;
    std::uint32_t state;
    std::uint32_t flags; // byte 0 pending note, byte 1 pending velocity, bit 16 auto-release
    const VoiceGraph* program;
    ModuleInstance** modules;  // 20, owned by the kernel
    SignalBuffer** buffers;    // 80, owned by the kernel
    std::int32_t renderCount;

    static constexpr std::uint32_t kAutoRelease = 1u << 16;

    void Init(int index, ModuleInstance** moduleArray, SignalBuffer** bufferArray, KernelGlobals* g,
              ModulePoolSet* p);

    int Index() const { return static_cast<int>(state & VoiceStateWord::kIndexMask); }
    int State() const { return VoiceStateWord::State(state); }
    int Part() const { return VoiceStateWord::Part(state); }
    int Note() const { return VoiceStateWord::Note(state); }
    int Velocity() const { return VoiceStateWord::Velocity(state); }
    bool HasGraph() const { return (state & VoiceStateWord::kNoGraph) == 0; }
    bool AutoRelease() const { return (flags & kAutoRelease) != 0; }
    int PendingNote() const { return static_cast<int>(flags & 0xFF); }
    int PendingVelocity() const { return static_cast<int>((flags >> 8) & 0xFF); }

    void SetState(int s);
    void SetPart(int part);
    void SetNote(int note);
    void SetPending(int note, int velocity);

    // 0, -1 when module instances run out, -2 when signal buffers run out (the voice is
    // then stopped).
    int Start(const VoiceGraph* graph, int note, int velocity, int part, bool autoRelease, bool reuse);
    void Retrigger(int note, int velocity, int part, bool autoRelease);
    // Release mode 1 runs each module's Release first; 2 skips it.
    void Stop(int releaseMode);
    void Gate(int note, float value);
    // buses: the part output buffers, two per bus pair index. 0, or -1 on a module error.
    int Render(float* const* buses, int busCount);
    float GetKeyboardGate() const;
    ModuleInstance* Keyboard() const;
};

struct ModuleCall;

// Filters of several voices in one pass (the Filter kind registers it): the same as each
// call's Process in turn, each call's error set as its filter left it.
using VoiceFilterBatch = void (*)(ModuleCall* calls, int count);
void RegisterVoiceFilterBatch(VoiceFilterBatch batch);
// The same for another kind rendered at or after the filters (the BodShift kind registers
// one): the voices' first modules after the filters in step, then their second ones, and so
// on, those of a kind with a batch handed to it together. Null clears; false (nothing stored)
// for a kind outside that range. The Filter kind's is RegisterVoiceFilterBatch's.
bool RegisterVoiceModuleBatch(int kind, VoiceFilterBatch batch);

// The oscillators of several voices finished in one pass (the Oscillator kind registers it):
// an instance processed with kModuleBatchedFlag may leave work of its block to the batch,
// which leaves every instance as its Process alone would have.
using VoiceOscillatorBatch = void (*)(ModuleInstance* const* oscillators, int count);
void RegisterVoiceOscillatorBatch(VoiceOscillatorBatch batch);
// The same for the amplifiers (the Vca kind registers it): the batch adds the blocks they left
// into their buses in the order it is given them, which is the order they were processed in.
void RegisterVoiceAmplifierBatch(VoiceOscillatorBatch batch);

// Several voices' blocks (voice n into buses[n]), their filters rendered together where the
// batch is registered: the same as each voice's Render in turn, the buses receiving the
// voices in the same order.
inline constexpr int kVoicesRenderedTogether = 16;
void RenderVoices(KernelVoice* const* voices, float* const* const* buses, int busCount, int count);

// The voice-on and voice-off commands of a part: in set order, stop voices of other
// parts, fade one-shot voices for a legato note, reuse or build graphs, and gate.
// Returns 0, or the failing start result (the voice is left FINISHED and the note is not
// played; the caller reports it).
int StartVoices(KernelVoice* voices, int voiceCount, const VoiceGraph* graph, int part, int note, int velocity,
                std::uint32_t voiceSet, bool legato);
void ReleaseVoices(KernelVoice* voices, int voiceCount, int note, std::uint32_t voiceSet);
// Polyphonic aftertouch: every voice of the kernel playing the note.
void SetVoicePressure(KernelVoice* voices, int voiceCount, float* pressure, int note, float value);

} // namespace Morvane::Kelto
