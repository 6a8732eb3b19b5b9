/*
 * Translates what a VST2 host sends into JUCE's types: a list of MIDI and SysEx events into a
 * MidiBuffer, and a time record into a PositionInfo. The two exported functions are independent
 * and keep no state; EffectClient calls the first from its event queueing and the second when the
 * processor asks for its play position. Host values are checked or clamped on the way through, so
 * unusable events are counted as dropped and out-of-range positions become limits. Appending
 * events stays within a byte capacity given by the caller, which lets the caller reserve the
 * storage beforehand.
 */
#include "platform/vst2/Conversion.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Morvane::Vst2 {

namespace {

bool AddWithinCapacity(juce::MidiBuffer& buffer, const juce::uint8* bytes, int size, int position,
                       int capacityBytes) noexcept
{
    // Against the room left: a host's size near the type's limit must not wrap the sum.
    const int room = capacityBytes - static_cast<int>(buffer.data.size()) - MidiBufferBytesFor(0);
    // Refusing the event here keeps addEvent inside the storage the caller reserved, so it does
    // not have to grow the buffer on the audio path.
    if (size > room)
        return false;
    return buffer.addEvent(bytes, size, position);
}

} // namespace

// Appends to whatever the buffer already holds and returns how many events were left out: null
// entries, unknown types, malformed messages and those that no longer fit.
int AppendHostEvents(const VstEvents& events, juce::MidiBuffer& buffer, int capacityBytes) noexcept
{
    int dropped = 0;
    // The pointer array runs past the two slots the declared record names.
    VstEvent* const* list = events.events;
    for (int i = 0; i < events.numEvents; ++i)
    {
        const VstEvent* event = list[i];
        if (event == nullptr)
        {
            ++dropped;
            continue;
        }
        // RenderSlice skips negative positions, so an offset of -5 is moved to 0 to keep the event
        // audible.
        const int position = std::max(event->deltaFrames, 0);
        bool added = false;
        if (event->type == kVstMidiType)
        {
            const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
            const auto* bytes = reinterpret_cast<const juce::uint8*>(midi->midiData);
            // No running status in VST2 events, and SysEx travels as its own type.
            if (bytes[0] >= 0x80 && bytes[0] != 0xF0 && bytes[0] != 0xF7)
            {
                // The length follows from the status byte, for example 3 for a note-on (0x90) and
                // 2 for a program change (0xC0), so unused bytes of midiData are not copied.
                const int size = juce::MidiMessage::getMessageLengthFromFirstByte(bytes[0]);
                added = AddWithinCapacity(buffer, bytes, size, position, capacityBytes);
            }
        }
        else if (event->type == kVstSysExType)
        {
            const auto* sysex = reinterpret_cast<const VstMidiSysexEvent*>(event);
            const auto* bytes = reinterpret_cast<const juce::uint8*>(sysex->sysexDump);
            if (bytes != nullptr && sysex->dumpBytes > 1 && bytes[0] == 0xF0)
                added = AddWithinCapacity(buffer, bytes, sysex->dumpBytes, position, capacityBytes);
        }
        if (!added)
            ++dropped;
    }
    return dropped;
}

namespace {

juce::AudioPlayHead::FrameRate FrameRateOf(VstInt32 smpteRate)
{
    using FrameRate = juce::AudioPlayHead::FrameRate;
    switch (smpteRate)
    {
        case kVstSmpte24fps:
        case kVstSmpteFilm16mm:
        case kVstSmpteFilm35mm: return FrameRate().withBaseRate(24);
        // Pull-down divides the base rate by 1.001, so base 24 gives about 23.976 frames per
        // second.
        case kVstSmpte239fps: return FrameRate().withBaseRate(24).withPullDown();
        case kVstSmpte25fps: return FrameRate().withBaseRate(25);
        case kVstSmpte249fps: return FrameRate().withBaseRate(25).withPullDown();
        case kVstSmpte2997fps: return FrameRate().withBaseRate(30).withPullDown();
        case kVstSmpte30fps: return FrameRate().withBaseRate(30);
        case kVstSmpte2997dfps: return FrameRate().withBaseRate(30).withPullDown().withDrop();
        case kVstSmpte30dfps: return FrameRate().withBaseRate(30).withDrop();
        case kVstSmpte599fps: return FrameRate().withBaseRate(60).withPullDown();
        case kVstSmpte60fps: return FrameRate().withBaseRate(60);
        // An unknown rate gives a default FrameRate, whose base rate is 0.
        default: return FrameRate();
    }
}

// A host's position as an integer: 0 when it is not a number, the type's limit when it lies
// beyond it (a plain conversion of such a value is undefined).
template <typename Integer>
Integer IntegerFromHost(double value)
{
    if (std::isnan(value))
        return 0;
    // The limits as doubles: the lower one exact, the upper one rounded up to a power of two.
    constexpr double low = static_cast<double>(std::numeric_limits<Integer>::min());
    constexpr double high = static_cast<double>(std::numeric_limits<Integer>::max());
    // For an unsigned type the lower limit is 0, so negative values end here.
    if (value <= low)
        return std::numeric_limits<Integer>::min();
    // The test includes equality because the 64-bit signed maximum, 2^63 - 1, becomes 2^63 as a
    // double, and converting that value would already overflow.
    if (value >= high)
        return std::numeric_limits<Integer>::max();
    return static_cast<Integer>(value);
}

} // namespace

juce::AudioPlayHead::PositionInfo PositionFromTimeInfo(const VstTimeInfo& info, double fallbackRate)
{
    juce::AudioPlayHead::PositionInfo position;
    const VstInt32 flags = info.flags;

    position.setTimeInSamples(IntegerFromHost<juce::int64>(info.samplePos));
    // The division uses the unrounded sample position: 88200 samples at 44100 Hz give 2.0 seconds.
    // With no positive rate from either source the time in seconds stays unset.
    const double rate = info.sampleRate > 0.0 ? info.sampleRate : fallbackRate;
    if (rate > 0.0)
        position.setTimeInSeconds(info.samplePos / rate);

    // Fields guarded by a validity flag stay empty when the host did not set it, so the processor
    // can tell a missing tempo or position from a zero one.
    if ((flags & kVstTempoValid) != 0)
        position.setBpm(info.tempo);
    if ((flags & kVstTimeSigValid) != 0)
        position.setTimeSignature(juce::AudioPlayHead::TimeSignature{info.timeSigNumerator, info.timeSigDenominator});
    if ((flags & kVstPpqPosValid) != 0)
        position.setPpqPosition(info.ppqPos);
    if ((flags & kVstBarsValid) != 0)
        position.setPpqPositionOfLastBarStart(info.barStartPos);
    if ((flags & kVstCyclePosValid) != 0)
        position.setLoopPoints(juce::AudioPlayHead::LoopPoints{info.cycleStartPos, info.cycleEndPos});
    if ((flags & kVstSmpteValid) != 0)
        position.setFrameRate(FrameRateOf(info.smpteFrameRate));
    if ((flags & kVstNanosValid) != 0 && info.nanoSeconds >= 0.0)
        position.setHostTimeNs(IntegerFromHost<juce::uint64>(info.nanoSeconds));

    position.setIsPlaying((flags & kVstTransportPlaying) != 0);
    position.setIsRecording((flags & kVstTransportRecording) != 0);
    position.setIsLooping((flags & kVstTransportCycleActive) != 0);
    return position;
}

} // namespace Morvane::Vst2
