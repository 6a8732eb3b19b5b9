/*
 * Tests the MIDI file reader and the note list parser. The helpers build files byte by byte: Event
 * and Tempo make single events, Concat joins them into a track body, and File adds the chunk
 * headers and the track count. Tests can therefore state ticks and expected seconds side by side,
 * or damage one detail of an otherwise sound file. Error cases look for a part of the message, not
 * the whole text.
 */
#include "host-support/HostError.h"
#include "host-support/MidiInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Morvane::HostSupport {
namespace {

using Bytes = std::vector<std::uint8_t>;

void Append(Bytes& out, const Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

// Writes the highest byte first: 480 in two bytes is 0x01 0xE0.
Bytes BigEndian(std::uint32_t value, int bytes)
{
    Bytes out;
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return out;
}

// The reverse of the reader's decoding. The last byte is made first, with its top bit clear, and
// the others go in front with it set: 480 becomes 0x83 0x60.
Bytes VariableLength(std::uint32_t value)
{
    Bytes out{static_cast<std::uint8_t>(value & 0x7F)};
    while ((value >>= 7) != 0)
        out.insert(out.begin(), static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
    return out;
}

// The length is taken from the events given, so it is right unless a test alters the bytes later.
Bytes Track(const Bytes& events)
{
    Bytes out{'M', 'T', 'r', 'k'};
    Append(out, BigEndian(static_cast<std::uint32_t>(events.size()), 4));
    Append(out, events);
    return out;
}

// The 6 is the header length: three fields of two bytes each. The track count follows from the
// list, so an empty list promises none.
Bytes File(std::uint32_t format, std::uint32_t division, const std::vector<Bytes>& tracks)
{
    Bytes out{'M', 'T', 'h', 'd', 0, 0, 0, 6};
    Append(out, BigEndian(format, 2));
    Append(out, BigEndian(static_cast<std::uint32_t>(tracks.size()), 2));
    Append(out, BigEndian(division, 2));
    for (const Bytes& track : tracks)
        Append(out, Track(track));
    return out;
}

// delta, then the event bytes.
Bytes Event(std::uint32_t delta, const Bytes& bytes)
{
    Bytes out = VariableLength(delta);
    Append(out, bytes);
    return out;
}

// 0x51 is the meta type for tempo, and 0x03 its length in bytes.
Bytes Tempo(std::uint32_t delta, std::uint32_t microsecondsPerQuarter)
{
    Bytes bytes{0xFF, 0x51, 0x03};
    Append(bytes, BigEndian(microsecondsPerQuarter, 3));
    return Event(delta, bytes);
}

Bytes EndOfTrack()
{
    return Event(0, {0xFF, 0x2F, 0x00});
}

Bytes Concat(const std::vector<Bytes>& parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        Append(out, part);
    return out;
}

// The tempo events are in the first track and the notes in the second, so the times come out right
// only if tempo applies across tracks.
TEST(MidiFile, MergesTracksThroughTheTempoMap)
{
    // 480 ticks per quarter; 120 bpm for the first quarter, then 60 bpm.
    const Bytes conductor = Concat({Event(0, {0xFF, 0x03, 0x04, 'T', 'e', 's', 't'}), Tempo(0, 500000),
                                    Tempo(480, 1000000), EndOfTrack()});
    // The ticks add up to 240, 480, 960, 960 and 1200 for the messages expected. The last lies 720
    // ticks past the change to 60 bpm: 0.5 + 1.5 = 2.0 seconds.
    const Bytes notes = Concat({
        Event(240, {0x99, 36, 100}),           // 0.25 s
        Event(240, {38, 90}),                  // running status: 0.5 s
        Event(480, {0x89, 36, 0}),             // 1.5 s
        Event(0, {0xF0, 0x03, 0x7D, 0x01, 0xF7}),
        Event(0, {0xF7, 0x01, 0xF8}),          // an escaped packet, not played
        Event(240, {0xC0, 5}),                 // 2.0 s
        EndOfTrack(),
        Event(0, {0x90, 1, 1}),                // after the end of the track: ignored
    });
    // The second message gets back the status byte that the file leaves out, and the SysEx message
    // its leading 0xF0.
    const std::vector<TimedMidi> expected{
        {0.25, {0x99, 36, 100}}, {0.5, {0x99, 38, 90}}, {1.5, {0x89, 36, 0}},
        {1.5, {0xF0, 0x7D, 0x01, 0xF7}}, {2.0, {0xC0, 5}},
    };
    EXPECT_EQ(ParseMidiFile(File(1, 480, {conductor, notes})), expected);
}

// The first track has the higher status byte and note, so an order by message bytes would fail
// here. Tick 96 of 480 at the default tempo is 0.1 seconds.
TEST(MidiFile, EventsAtTheSameTickKeepTrackOrder)
{
    const Bytes first = Concat({Event(96, {0x91, 61, 2}), EndOfTrack()});
    const Bytes second = Concat({Event(96, {0x90, 60, 1}), EndOfTrack()});
    const std::vector<TimedMidi> expected{{0.1, {0x91, 61, 2}}, {0.1, {0x90, 60, 1}}};
    EXPECT_EQ(ParseMidiFile(File(1, 480, {first, second})), expected);
}

TEST(MidiFile, SmpteDivisionCountsTicksPerFrame)
{
    // 25 frames per second, 40 ticks per frame: 1000 ticks per second; tempo plays no part.
    const std::uint32_t division = (static_cast<std::uint32_t>(static_cast<std::uint8_t>(-25)) << 8) | 40;
    // The tempo event is there to be ignored: 1500 ticks at 1000 per second are 1.5 seconds
    // whatever it says.
    const Bytes track = Concat({Tempo(0, 250000), Event(1500, {0x90, 60, 100}), EndOfTrack()});
    const auto parsed = ParseMidiFile(File(0, division, {track}));
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_DOUBLE_EQ(parsed[0].seconds, 1.5);
}

TEST(MidiFile, MalformedFilesAreReportedWithTheReason)
{
    const Bytes note = Event(0, {0x90, 60, 100});
    // Cutting two bytes leaves the track's stated length as it was, so the chunk now claims more
    // than the file holds.
    Bytes truncated = File(0, 480, {Concat({note, EndOfTrack()})});
    truncated.resize(truncated.size() - 2);
    Bytes missingTrack = File(1, 480, {});
    // Index 11 is the low byte of the track count, after 8 bytes of chunk header and 2 of format.
    missingTrack[11] = 2;  // the header promises two tracks

    struct Case
    {
        const char* what;
        Bytes file;
        const char* message;
    };
    // Each file breaks one rule. In "endless number" the first four bytes all have the top bit
    // set, so the reader gives up without looking at the fifth. "event ends early" lacks the
    // velocity byte, and the error names the track because the track has its own reader.
    const Case cases[] = {
        {"not a MIDI file", {'R', 'I', 'F', 'F', 0, 0, 0, 0}, "not a Standard MIDI File"},
        {"empty", {}, "not a Standard MIDI File"},
        {"format 2", File(2, 480, {Concat({note, EndOfTrack()})}), "format 2 is not supported"},
        {"division 0", File(0, 0, {}), "time division is 0"},
        {"missing track", missingTrack, "ends after 0 of 2 tracks"},
        {"truncated", truncated, "longer than the file"},
        {"data without status", File(0, 480, {Concat({Event(0, {60, 100}), EndOfTrack()})}), "without a status byte"},
        {"message cut short", File(0, 480, {Concat({Event(0, {0x90, 60, 0x80}), EndOfTrack()})}), "cut short"},
        {"event ends early", File(0, 480, {Event(0, {0x90, 60})}), "track 1 ends early"},
        {"endless number", File(0, 480, {Bytes{0x81, 0x81, 0x81, 0x81, 0x01}}), "longer than four bytes"},
        {"system message", File(0, 480, {Concat({Event(0, {0xF8}), EndOfTrack()})}), "may not contain"},
    };
    for (const Case& c : cases)
    {
        // Adds the name of the case to any failure below, as all cases share the same lines.
        SCOPED_TRACE(c.what);
        try
        {
            ParseMidiFile(c.file);
            ADD_FAILURE() << "no error";
        }
        catch (const HostError& error)
        {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

TEST(NoteList, BecomesNoteOnsAndOffsInTimeOrder)
{
    // The entries are out of time order on purpose, and note 60 ends at 0.5, the moment it starts
    // again.
    const auto parsed = ParseNoteList("0.5:62:90:0.25,0:60:127:0.5,0.5:60:64:1");
    const std::vector<TimedMidi> expected{
        {0.0, {0x90, 60, 127}},
        {0.5, {0x80, 60, 0}},  // ends before the same note starts again
        {0.5, {0x90, 62, 90}},
        {0.5, {0x90, 60, 64}},
        {0.75, {0x80, 62, 0}},
        {1.5, {0x80, 60, 0}},
    };
    // The two note-ons at 0.5 keep the order in which they were typed, 62 before 60, because the
    // sort is stable.
    EXPECT_EQ(parsed, expected);
}

TEST(NoteList, MalformedEntriesAreNamed)
{
    // Covers too few and too many fields, text that is not a number, and values just outside each
    // range. The note "6o" ends in a letter, so the number stops before the end of the text.
    const std::pair<const char*, const char*> cases[] = {
        {"", "no notes given"},
        {"1:60:100", "is not time:note:velocity:length"},
        {"1:60:100:1:5", "is not time:note:velocity:length"},
        {"x:60:100:1", "invalid time"},
        {"-1:60:100:1", "invalid time"},
        {"1:128:100:1", "invalid note"},
        {"1:6o:100:1", "invalid note"},
        {"1:60:0:1", "invalid velocity"},
        {"1:60:128:1", "invalid velocity"},
        {"1:60:100:0", "length of 0"},
        {"1:60:100:inf", "invalid length"},
        {"1:60:100:1,,2:60:100:1", "is not time:note:velocity:length"},
    };
    for (const auto& [text, message] : cases)
    {
        SCOPED_TRACE(text);
        try
        {
            ParseNoteList(text);
            ADD_FAILURE() << "no error";
        }
        catch (const HostError& error)
        {
            // The full message also quotes the entry, so only the part that names the mistake is
            // looked for.
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }
}

} // namespace
} // namespace Morvane::HostSupport
