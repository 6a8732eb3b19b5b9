/*
 * Checks the conversions between VST2 structures and JUCE types: events from the host into a
 * MidiBuffer, a MidiBuffer out to the host in batches, and VstTimeInfo into a JUCE play head
 * position. The MIDI tests build events with VstEventList or by hand, run one conversion and
 * compare the result with plain Message copies, so offset, bytes and order are checked together.
 * The time tests fill a VstTimeInfo, vary its flags or numbers and read the resulting position.
 * Each test builds its own inputs, so the tests share no state and can run in any order.
 */
#include "platform/vst2/Conversion.h"
#include "platform/vst2/EventList.h"

#include <gtest/gtest.h>

#include <limits>

#include <vector>

namespace Morvane::Vst2 {
namespace {

// A MIDI message detached from its source: it owns its bytes, so it stays valid after the buffer
// or event list it came from is reused.
struct Message
{
    int position;
    std::vector<juce::uint8> bytes;

    // Memberwise equality lets EXPECT_EQ on two vectors fail on a wrong offset, a wrong byte, a
    // missing message or a different order.
    bool operator==(const Message&) const = default;
};

// Copies in the buffer's own order, which is by sample position. The bytes must be copied because
// metadata.data points into the buffer's storage.
std::vector<Message> Messages(const juce::MidiBuffer& buffer)
{
    std::vector<Message> messages;
    for (const auto metadata : buffer)
        messages.push_back({metadata.samplePosition, {metadata.data, metadata.data + metadata.numBytes}});
    return messages;
}

// Builds the event by hand, so tests can make ones that break the rules. The length of `bytes` is
// not checked against midiData, so pass no more than that array holds; bytes not given stay zero.
VstMidiEvent MidiEvent(int delta, std::vector<std::uint8_t> bytes)
{
    VstMidiEvent event{};
    event.type = kVstMidiType;
    event.byteSize = sizeof(VstMidiEvent);
    event.deltaFrames = delta;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        event.midiData[i] = static_cast<char>(bytes[i]);
    return event;
}

// The events go in at offsets 17, 3 and -4 and must come out at 0, 3 and 17. The program change
// must come out two bytes long, although its event has room for more, so the length has to follow
// from the status byte.
TEST(HostEvents, MidiAndSysexEnterTheBufferAtTheirOffsets)
{
    std::vector<std::uint8_t> sysex{0xF0, 0x7D, 0x01, 0x02, 0xF7};
    VstEventList list(8);
    const std::uint8_t noteOn[] = {0x90, 60, 100};
    const std::uint8_t programChange[] = {0xC3, 5};
    ASSERT_TRUE(list.AddMidi(17, noteOn, 3));
    ASSERT_TRUE(list.AddSysex(3, sysex.data(), static_cast<int>(sysex.size())));
    ASSERT_TRUE(list.AddMidi(-4, programChange, 2));

    juce::MidiBuffer buffer;
    // The result counts dropped events, so 0 means that the three were taken.
    EXPECT_EQ(AppendHostEvents(*list.Get(), buffer, 4096), 0);

    // Sorted by position; a negative offset plays at the start of the block.
    const std::vector<Message> expected{{0, {0xC3, 5}}, {3, sysex}, {17, {0x90, 60, 100}}};
    EXPECT_EQ(Messages(buffer), expected);
}

// Seven entries, the null pointer among them, must each be counted as dropped and leave the buffer
// empty.
TEST(HostEvents, MalformedEventsAreDropped)
{
    const std::vector<VstMidiEvent> malformed{
        MidiEvent(0, {0x3C, 0x40, 0x00}),  // running status has no place in a VST2 event
        MidiEvent(0, {0xF0, 0x01, 0x02}),  // SysEx travels as its own event type
        MidiEvent(0, {0xF7, 0x00, 0x00}),
    };
    VstMidiSysexEvent emptySysex{};
    emptySysex.type = kVstSysExType;
    emptySysex.dumpBytes = 4;  // but no data
    // A length past any buffer: refused, however short the message behind it really is.
    std::uint8_t shortDump[] = {0xF0, 0x01, 0xF7};
    VstMidiSysexEvent overstatedSysex{};
    overstatedSysex.type = kVstSysExType;
    overstatedSysex.dumpBytes = std::numeric_limits<VstInt32>::max();
    overstatedSysex.sysexDump = reinterpret_cast<char*>(shortDump);
    // The bytes are a valid note-on, so the type alone can be the reason for dropping this event.
    VstMidiEvent unknownType = MidiEvent(0, {0x90, 1, 1});
    unknownType.type = 99;

    // These pointers refer to locals of the test, which must stay alive and unmoved until
    // AppendHostEvents returns.
    std::vector<VstEvent*> pointers;
    for (const auto& event : malformed)
        pointers.push_back(reinterpret_cast<VstEvent*>(const_cast<VstMidiEvent*>(&event)));
    pointers.push_back(reinterpret_cast<VstEvent*>(&emptySysex));
    pointers.push_back(reinterpret_cast<VstEvent*>(&overstatedSysex));
    pointers.push_back(reinterpret_cast<VstEvent*>(&unknownType));
    pointers.push_back(nullptr);

    // A VstEvents block of any length: the header followed by the pointers.
    std::vector<VstIntPtr> storage(2 + pointers.size());
    // The storage is counted in pointer-sized slots: two for the header and one per event, nine
    // for the seven entries here. The event pointers therefore start at slot 2.
    auto* block = reinterpret_cast<VstEvents*>(storage.data());
    block->numEvents = static_cast<VstInt32>(pointers.size());
    std::copy(pointers.begin(), pointers.end(), reinterpret_cast<VstEvent**>(storage.data() + 2));

    juce::MidiBuffer buffer;
    EXPECT_EQ(AppendHostEvents(*block, buffer, 4096), static_cast<int>(pointers.size()));
    EXPECT_TRUE(buffer.isEmpty());
}

// Ten note-ons meet room for four: four are kept and the result reports the other six as dropped.
TEST(HostEvents, BufferStopsAtItsCapacityWithoutGrowing)
{
    VstEventList list(10);
    const std::uint8_t noteOn[] = {0x90, 60, 100};
    for (int i = 0; i < 10; ++i)
        list.AddMidi(i, noteOn, 3);

    // The capacity is in bytes of buffer storage, not in events, hence the helper that gives the
    // room one three-byte message takes.
    const int capacity = 4 * MidiBufferBytesFor(3);
    juce::MidiBuffer buffer;
    // Reserving first means that appending up to the capacity needs no allocation; the start
    // address compared below would normally change if the storage were reallocated.
    buffer.ensureSize(static_cast<size_t>(capacity));
    const auto* storageBefore = buffer.data.begin();

    EXPECT_EQ(AppendHostEvents(*list.Get(), buffer, capacity), 6);
    EXPECT_EQ(buffer.getNumEvents(), 4);
    EXPECT_EQ(buffer.data.begin(), storageBefore);
}

// Six messages lie in the range and the list holds two, so three batches of two are expected. Each
// offset moves by 128: the SysEx at 25 arrives at 153, between the notes from 20 and 30.
TEST(MidiOutput, BatchesCarryEveryMessageShiftedIntoTheHostBlock)
{
    juce::MidiBuffer buffer;
    const std::uint8_t sysex[] = {0xF0, 0x7D, 0x10, 0xF7};
    for (int i = 0; i < 5; ++i)
        buffer.addEvent(juce::MidiMessage::noteOn(1, 60 + i, static_cast<juce::uint8>(100)), i * 10);
    buffer.addEvent(sysex, 4, 25);
    buffer.addEvent(juce::MidiMessage::noteOff(1, 60), 64);  // outside [0, 64)

    VstEventList list(2);
    std::vector<Message> sent;
    std::vector<int> batchSizes;
    // The list is refilled for the next batch, so the callback has to copy what it needs before it
    // returns; keeping the pointers would show later messages.
    SendMidiInBatches(buffer, 0, 64, 128, list, [&](VstEvents* events) {
        batchSizes.push_back(events->numEvents);
        VstEvent* const* pointers = events->events;
        for (int i = 0; i < events->numEvents; ++i)
        {
            const VstEvent* event = pointers[i];
            // The type decides which structure lies behind the VstEvent pointer, so it is read
            // before either cast.
            if (event->type == kVstSysExType)
            {
                const auto* s = reinterpret_cast<const VstMidiSysexEvent*>(event);
                const auto* bytes = reinterpret_cast<const juce::uint8*>(s->sysexDump);
                sent.push_back({event->deltaFrames, {bytes, bytes + s->dumpBytes}});
            }
            else
            {
                const auto* m = reinterpret_cast<const VstMidiEvent*>(event);
                const auto* bytes = reinterpret_cast<const juce::uint8*>(m->midiData);
                // Three bytes suit this test because the short messages in range are note-ons; a
                // two-byte message would be compared with an extra byte.
                sent.push_back({event->deltaFrames, {bytes, bytes + 3}});
            }
        }
    });

    const std::vector<Message> expected{{128, {0x90, 60, 100}}, {138, {0x90, 61, 100}}, {148, {0x90, 62, 100}},
                                        {153, {0xF0, 0x7D, 0x10, 0xF7}}, {158, {0x90, 63, 100}},
                                        {168, {0x90, 64, 100}}};
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(batchSizes, (std::vector<int>{2, 2, 2}));
    // The last batch must be cleared as well, so that the list can be used again at once.
    EXPECT_TRUE(list.Empty());
}

// The three refused calls must not use up a slot: the list of two still takes two events
// afterwards, and then refuses the next for lack of room.
TEST(EventList, RefusesWhatDoesNotFit)
{
    VstEventList list(2);
    const std::uint8_t bytes[] = {0x90, 60, 100, 0};
    EXPECT_FALSE(list.AddMidi(0, bytes, 0));
    EXPECT_FALSE(list.AddMidi(0, bytes, 4));
    EXPECT_FALSE(list.AddSysex(0, nullptr, 3));
    EXPECT_TRUE(list.AddMidi(0, bytes, 3));
    EXPECT_TRUE(list.AddSysex(1, bytes, 4));
    EXPECT_FALSE(list.AddMidi(2, bytes, 3));
    EXPECT_EQ(list.Size(), 2);

    // The second event is the SysEx one: a block mixes both kinds in the order given.
    const VstEvent* second = list.Get()->events[1];
    EXPECT_EQ(second->type, kVstSysExType);
    // byteSize is the size of the event structure, not the length of the SysEx data, which is four
    // bytes here.
    EXPECT_EQ(second->byteSize, static_cast<VstInt32>(sizeof(VstMidiSysexEvent)));
}

// Every field tested here holds a usable value from the start, so the flags decide what appears in
// the position. Samples and seconds are expected even with no flag set.
TEST(TimeInfo, OnlyFieldsMarkedValidReachThePosition)
{
    VstTimeInfo info{};
    info.samplePos = 96000.0;
    info.sampleRate = 48000.0;
    info.ppqPos = 8.0;
    info.tempo = 135.0;
    info.barStartPos = 6.0;
    info.cycleStartPos = 4.0;
    info.cycleEndPos = 12.0;
    info.timeSigNumerator = 3;
    info.timeSigDenominator = 4;
    info.smpteFrameRate = kVstSmpte2997dfps;
    info.nanoSeconds = 5.0e9;

    // The rows are filled by position, so the order of the bools matters. `loop` means that loop
    // points are present, while `looping` is the transport's state.
    struct Case
    {
        VstInt32 flags;
        bool bpm, ppq, bar, loop, signature, frameRate, hostTime, playing, recording, looping;
    };
    const Case cases[] = {
        {0, false, false, false, false, false, false, false, false, false, false},
        {kVstTempoValid | kVstTransportPlaying, true, false, false, false, false, false, false, true, false, false},
        {kVstPpqPosValid | kVstBarsValid | kVstTimeSigValid, false, true, true, false, true, false, false, false, false,
         false},
        {kVstCyclePosValid | kVstTransportCycleActive | kVstTransportRecording, false, false, false, true, false,
         false, false, false, true, true},
        {kVstSmpteValid | kVstNanosValid, false, false, false, false, false, true, true, false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flags);
        info.flags = c.flags;
        const auto position = PositionFromTimeInfo(info, 44100.0);
        EXPECT_EQ(position.getTimeInSamples().orFallback(-1), 96000);
        // 96000 samples at the host's 48000 Hz give 2.0 seconds; using the 44100 passed as the
        // client rate would give about 2.18. The negative fallback makes a missing value fail.
        EXPECT_DOUBLE_EQ(position.getTimeInSeconds().orFallback(-1.0), 2.0);
        EXPECT_EQ(position.getBpm().hasValue(), c.bpm);
        EXPECT_EQ(position.getPpqPosition().hasValue(), c.ppq);
        EXPECT_EQ(position.getPpqPositionOfLastBarStart().hasValue(), c.bar);
        EXPECT_EQ(position.getLoopPoints().hasValue(), c.loop);
        EXPECT_EQ(position.getTimeSignature().hasValue(), c.signature);
        EXPECT_EQ(position.getFrameRate().hasValue(), c.frameRate);
        EXPECT_EQ(position.getHostTimeNs().hasValue(), c.hostTime);
        EXPECT_EQ(position.getIsPlaying(), c.playing);
        EXPECT_EQ(position.getIsRecording(), c.recording);
        EXPECT_EQ(position.getIsLooping(), c.looping);
    }

    // The loop checked presence; this part checks values. The optionals are dereferenced directly,
    // which relies on the matching flags being set here.
    info.flags = kVstTempoValid | kVstPpqPosValid | kVstBarsValid | kVstCyclePosValid | kVstTimeSigValid |
                 kVstSmpteValid;
    const auto position = PositionFromTimeInfo(info, 44100.0);
    EXPECT_DOUBLE_EQ(*position.getBpm(), 135.0);
    EXPECT_DOUBLE_EQ(*position.getPpqPosition(), 8.0);
    EXPECT_DOUBLE_EQ(*position.getPpqPositionOfLastBarStart(), 6.0);
    EXPECT_DOUBLE_EQ(position.getLoopPoints()->ppqStart, 4.0);
    EXPECT_DOUBLE_EQ(position.getLoopPoints()->ppqEnd, 12.0);
    EXPECT_EQ(position.getTimeSignature()->numerator, 3);
    EXPECT_EQ(position.getTimeSignature()->denominator, 4);
    EXPECT_EQ(position.getFrameRate()->getType(), juce::AudioPlayHead::fps2997drop);
}

// The zeroed structure leaves sampleRate at 0, so the rate passed in has to be used: 44100 / 22050
// = 2.0 seconds.
TEST(TimeInfo, SecondsFallBackToTheClientRateWhenTheHostGivesNone)
{
    VstTimeInfo info{};
    info.samplePos = 44100.0;
    EXPECT_DOUBLE_EQ(PositionFromTimeInfo(info, 22050.0).getTimeInSeconds().orFallback(-1.0), 2.0);
}

TEST(TimeInfo, PositionsBeyondTheIntegersAreClampedNotConverted)
{
    // A plain conversion of these would be undefined; the sanitizers see it.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each row pairs two independent checks, a sample position and a host time. Values in range
    // lose their fraction towards zero (-3.7 gives -3, 12.5 gives 12), and a NaN position becomes
    // 0.
    struct Case
    {
        double samplePos;
        juce::int64 samples;
        double nanoSeconds;
        juce::uint64 hostTime;
    };
    const Case cases[] = {
        {1.0e300, std::numeric_limits<juce::int64>::max(), 1.0e30, std::numeric_limits<juce::uint64>::max()},
        {-1.0e300, std::numeric_limits<juce::int64>::min(), 0.0, 0},
        {inf, std::numeric_limits<juce::int64>::max(), inf, std::numeric_limits<juce::uint64>::max()},
        {-inf, std::numeric_limits<juce::int64>::min(), 12.5, 12},
        {nan, 0, 7.0, 7},
        {-3.7, -3, 0.0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.samplePos);
        VstTimeInfo info{};
        info.samplePos = c.samplePos;
        info.nanoSeconds = c.nanoSeconds;
        info.flags = kVstNanosValid;
        const auto position = PositionFromTimeInfo(info, 44100.0);
        // The fallback of 1 occurs in no expected column, so a missing value cannot pass for a
        // converted one.
        EXPECT_EQ(position.getTimeInSamples().orFallback(1), c.samples);
        EXPECT_EQ(position.getHostTimeNs().orFallback(1), c.hostTime);
    }
}

// Drop and non-drop rates must stay distinct, while 35 mm film shares fps24 with the plain 24 fps
// rate.
TEST(TimeInfo, FrameRatesMapToJuceKinds)
{
    using Kind = juce::AudioPlayHead::FrameRateType;
    const std::pair<VstInt32, Kind> cases[] = {
        {kVstSmpte24fps, juce::AudioPlayHead::fps24},       {kVstSmpte239fps, juce::AudioPlayHead::fps23976},
        {kVstSmpte25fps, juce::AudioPlayHead::fps25},       {kVstSmpte2997fps, juce::AudioPlayHead::fps2997},
        {kVstSmpte30fps, juce::AudioPlayHead::fps30},       {kVstSmpte2997dfps, juce::AudioPlayHead::fps2997drop},
        {kVstSmpte30dfps, juce::AudioPlayHead::fps30drop},  {kVstSmpte60fps, juce::AudioPlayHead::fps60},
        {kVstSmpteFilm35mm, juce::AudioPlayHead::fps24},
    };
    VstTimeInfo info{};
    info.flags = kVstSmpteValid;
    for (const auto& [vstRate, kind] : cases)
    {
        info.smpteFrameRate = vstRate;
        // The frame rate is dereferenced unchecked, which relies on kVstSmpteValid being set
        // above; the streamed rate names the failing row.
        EXPECT_EQ(PositionFromTimeInfo(info, 44100.0).getFrameRate()->getType(), kind) << vstRate;
    }
}

} // namespace
} // namespace Morvane::Vst2
