#pragma once

// The command executor: drains the committed commands of the FIFO once per block, after
// the block has rendered, decodes each command's arguments and hands them to the kernel
// through KernelCommandTarget. Audio thread only.

#include "engine/plumbing/KernelCommandFifo.h"
#include "interface/ParameterChangeFlags.h"
#include "interface/ParameterIds.h"

#include <cstdint>
#include <span>

namespace Morvane::Kelto {

struct KernelErrorRecord;

// Tempo estimate from incoming MIDI clock. The kernel advances the current interval once
// per 32-frame block; each clock tick closes it.
struct ExternalMidiClock
{
    static constexpr int kIntervals = 5; // four completed, then the current one

    std::int32_t transportRunning = 0;
    float intervals[kIntervals] = {60.0f, 60.0f, 60.0f, 60.0f, 0.0f};
    float externalTempo = 120.0f;
    float smoothedTempo = 120.0f;
    std::int32_t tickInBeat = 0;

    void AdvanceBlock() { intervals[kIntervals - 1] += 1.0f; }

    // One timing-clock tick. samplePeriod is 1 / sample rate. An interval sum of zero
    // (ticks faster than one block) keeps the previous tempo.
    void Tick(float samplePeriod);
};

// A channel message that is not a note, decoded to the value the parts take.
struct ChannelMidiEvent
{
    enum Kind : int
    {
        kPolyAftertouch,   // number = note, value = data2 / 127 - 0.5
        kModWheelCoarse,   // value = data2
        kModWheelFine,     // value = data2
        kFootCoarse,       // value = data2
        kFootFine,         // value = data2
        kReleaseAll,       // controllers 120 and 123
        kChannelPressure,  // value = data1 / 127 - 0.5
        kPitchBend,        // value = ((data2 * 128 + data1) - 8192) / 16384
    };

    Kind kind;
    int status;  // the status byte as received (the channel nibble addresses parts)
    int number;  // note for aftertouch, controller number for controllers, else 0
    float value;
};

// The kernel as the executor sees it. Parts are given as carried in the command: 1..16
// for parts 0..15, 0 for global. Every call is made on the audio thread.
class KernelCommandTarget
{
public:
    virtual ~KernelCommandTarget() = default;

    // Looks at a command before it is taken; a negative answer stops execution.
    virtual int PeekCommand(std::uint32_t /*commandWord*/) { return 0; }

    // A parameter command: the flags it carried (see EncodeParameterCommandFlags).
    virtual void SetParameter(ParamId id, float value, ParameterChangeFlags flags) = 0;
    virtual void SetConnectionAmount(int part, int index, std::int16_t value) = 0;
    virtual void SetConnectionAmount2(int part, int index, std::int16_t value) = 0;
    virtual void SetConnectionMode(int part, int index, std::int16_t value) = 0;
    virtual void InsertConnection(int part, int index, const std::uint32_t (&description)[4]) = 0;
    virtual void RemoveConnection(int part, int index) = 0;
    virtual void ApplyChannelMidi(const ChannelMidiEvent& event) = 0;
    virtual void SetPartEnabled(int part, bool enabled) = 0;
    virtual void VoiceOn(std::uint32_t commandWord, std::uint32_t voiceWord, bool legato) = 0;
    virtual void VoiceOff(std::uint32_t commandWord, std::uint32_t voiceWord) = 0;
    virtual void BeginPartLoad(int part, bool flag, int argument) = 0;
    virtual void FinishPartLoad(int part, bool flag) = 0;
    virtual void SetXYPosition(int part, int control, float first, float second) = 0;
    virtual void ResetAllParts() = 0;
    virtual void SelectProgram(int part, int program) = 0;
    virtual void SetGlobalValue(float value) = 0;
    // The chunk's words after the header (selector word first).
    virtual void WriteModuleBlock(std::uint32_t commandWord, std::span<const std::uint32_t> chunk, bool raw) = 0;
    virtual void SwapPartProgram(int part, bool commit) = 0;
    virtual void StopVoice(int kernelIndex, int voice, bool markForDisplay) = 0;
    virtual void SetVoiceWeights(int part, std::int32_t firstWeight, std::int32_t secondWeight) = 0;
    virtual void WriteModuleWords(int part, int slot, std::span<const std::uint8_t> wordIndexes,
                                  std::span<const std::uint32_t> words) = 0;
    virtual void SetHold(int part, bool hold) = 0;
    virtual void SetUserWord(int part, int slot, int value) = 0;
    // The payload words after the header (parameter and slot word first).
    virtual void WriteModuleParamValue(std::uint32_t commandWord, std::span<const std::uint32_t> payload) = 0;

    // Every code the base does not execute; gets the payload words after the header.
    // A negative result is a fatal engine error.
    virtual int DispatchCommand(std::uint32_t /*commandWord*/, std::span<const std::uint32_t> /*payload*/)
    {
        return -1;
    }
};

// Drains the FIFO's committed commands. Returns the last result a command set (0 when
// none), or -2 when PeekCommand refused. A negative dispatch result records the fatal
// error (4, 23) and stops execution.
std::int32_t ExecuteCommands(KernelCommandFifo& fifo, KernelCommandTarget& target, ExternalMidiClock& clock,
                             float samplePeriod, KernelErrorRecord& errors);

} // namespace Morvane::Kelto
