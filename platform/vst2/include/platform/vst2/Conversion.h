#pragma once

// Conversions between the VST2 records and JUCE's: host events into a juce::MidiBuffer,
// a processor's MIDI back into VstEvents blocks, and VstTimeInfo into the play-head
// position. All of them run on the audio thread and allocate nothing.

#include "platform/vst2/AEffect.h"
#include "platform/vst2/EventList.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace Morvane::Vst2 {

// Bytes one message takes in a juce::MidiBuffer (position, size, data).
constexpr int MidiBufferBytesFor(int messageSize) noexcept
{
    return static_cast<int>(sizeof(juce::int32) + sizeof(juce::uint16)) + messageSize;
}

// Appends the MIDI and SysEx events of a host block to `buffer` at their deltaFrames
// (negative offsets become 0) while the buffer holds at most `capacityBytes`. Events that
// are malformed (no status byte, empty SysEx) or find no room are dropped; returns how
// many were dropped.
int AppendHostEvents(const VstEvents& events, juce::MidiBuffer& buffer, int capacityBytes) noexcept;

// Hands the messages of `buffer` whose positions lie in [begin, end) to `send` as VstEvents
// blocks of at most list.Capacity() events, with positions moved by `offset`. SysEx events
// point into `buffer`, which must stay unchanged until `send` returns.
template <typename Send>
void SendMidiInBatches(const juce::MidiBuffer& buffer, int begin, int end, int offset,
                       VstEventList& list, Send&& send)
{
    list.Clear();
    for (const auto metadata : buffer)
    {
        if (metadata.samplePosition < begin || metadata.samplePosition >= end)
            continue;
        const auto* bytes = metadata.data;
        const int size = metadata.numBytes;
        const VstInt32 delta = metadata.samplePosition + offset;
        bool added = (size > 0 && bytes[0] == 0xF0) ? list.AddSysex(delta, bytes, size)
                                                     : list.AddMidi(delta, bytes, size);
        if (!added && list.Size() >= list.Capacity() && list.Capacity() > 0)
        {
            send(list.Get());
            list.Clear();
            added = (size > 0 && bytes[0] == 0xF0) ? list.AddSysex(delta, bytes, size)
                                                   : list.AddMidi(delta, bytes, size);
        }
    }
    if (!list.Empty())
        send(list.Get());
    list.Clear();
}

// The play-head position a VstTimeInfo describes; fields whose valid flag is clear stay
// unset. `fallbackRate` converts samples to seconds when the record has no rate.
juce::AudioPlayHead::PositionInfo PositionFromTimeInfo(const VstTimeInfo& info, double fallbackRate);

// The flags the client asks audioMasterGetTime for.
inline constexpr VstInt32 kRequestedTimeFlags = kVstNanosValid | kVstPpqPosValid | kVstTempoValid |
                                                kVstBarsValid | kVstCyclePosValid | kVstTimeSigValid |
                                                kVstSmpteValid | kVstClockValid;

} // namespace Morvane::Vst2
