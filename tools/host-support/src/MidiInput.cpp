/*
 * Turns a Standard MIDI File or a typed note list into messages with times in seconds, sorted by
 * time. For a file, ParseMidiFile checks the header and hands each track chunk to ReadTrack, which
 * adds events and tempo changes, both stamped with absolute ticks, to lists shared by all tracks.
 * Only when every track is read are the lists sorted and ticks turned into seconds, because a
 * tempo change in one track applies to the others. ParseNoteList needs no tempo, as its times are
 * already seconds. Bad input ends in a HostError that says what was wrong.
 */
#include "host-support/MidiInput.h"

#include "host-support/HostError.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace Morvane::HostSupport {

namespace {

// The tempo in force until the first tempo event: half a second per quarter note, or 120 bpm.
constexpr double kDefaultMicrosecondsPerQuarter = 500000.0;

// The tick counts from the start of the track, not from the previous event, so events of different
// tracks can be compared. The track index settles the order at equal ticks.
struct TickEvent
{
    std::uint64_t tick = 0;
    int track = 0;
    std::vector<std::uint8_t> bytes;
};

struct TempoChange
{
    std::uint64_t tick = 0;
    double microsecondsPerQuarter = kDefaultMicrosecondsPerQuarter;
};

// A cursor over bytes it does not own, so the buffer must outlive it. Reads that would pass the
// end throw, with context naming the part of the file, and position therefore stays at or below
// end.
class Reader
{
public:
    Reader(const std::uint8_t* begin, std::size_t size, std::string where)
        : data(begin), end(size), context(std::move(where))
    {
    }

    bool AtEnd() const { return position >= end; }
    std::size_t Remaining() const { return end - position; }

    std::uint8_t Byte()
    {
        Need(1);
        return data[position++];
    }

    std::uint8_t Peek()
    {
        Need(1);
        return data[position];
    }

    std::uint32_t BigEndian(int bytes)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | Byte();
        return value;
    }

    // Each byte carries seven bits, highest first, and a set top bit means another follows. The
    // bytes 0x83 0x60 give 3 * 128 + 96 = 480. Four bytes are the most the format allows, so the
    // value fits in 28 bits.
    std::uint32_t VariableLength()
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
        {
            const std::uint8_t byte = Byte();
            value = (value << 7) | (byte & 0x7Fu);
            if ((byte & 0x80u) == 0)
                return value;
        }
        throw HostError("MIDI file: a variable-length number in " + context + " is longer than four bytes");
    }

    std::vector<std::uint8_t> Bytes(std::size_t count)
    {
        Need(count);
        std::vector<std::uint8_t> bytes(data + position, data + position + count);
        position += count;
        return bytes;
    }

    void Skip(std::size_t count)
    {
        Need(count);
        position += count;
    }

private:
    void Need(std::size_t count) const
    {
        // Compares with what is left instead of adding count to position, a sum that a huge count
        // could overflow.
        if (count > end - position)
            throw HostError("MIDI file: " + context + " ends early");
    }

    const std::uint8_t* data;
    std::size_t end;
    std::size_t position = 0;
    std::string context;
};

// Expects a channel status, 0x80 to 0xEF. The low four bits are the channel and are masked off:
// 0x99 is a note-on with two data bytes, while 0xC0, a program change, has one.
int ChannelMessageDataBytes(std::uint8_t status)
{
    const int kind = status & 0xF0;
    return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
}

// Adds up the delta times to get absolute ticks, and appends to events and tempos without clearing
// them. Reading stops at the end-of-track event, or at the end of the chunk if there is none.
void ReadTrack(Reader& track, int trackIndex, std::vector<TickEvent>& events, std::vector<TempoChange>& tempos)
{
    std::uint64_t tick = 0;
    std::uint8_t runningStatus = 0;
    while (!track.AtEnd())
    {
        tick += track.VariableLength();
        // Only looks at the byte. Below 0x80 it is the first data byte of a message that reuses
        // the last status, and it must stay in place for the loop that reads data bytes.
        std::uint8_t status = track.Peek();
        if (status >= 0x80)
            track.Byte();
        else if (runningStatus != 0)
            status = runningStatus;
        else
            throw HostError("MIDI file: track " + std::to_string(trackIndex + 1) +
                            " has data without a status byte");

        if (status == 0xFF)
        {
            const std::uint8_t type = track.Byte();
            const std::uint32_t length = track.VariableLength();
            // The body is taken before the type is examined, so meta events of no interest here
            // are stepped over by their length.
            std::vector<std::uint8_t> body = track.Bytes(length);
            runningStatus = 0;
            if (type == 0x2F)
                return;  // end of track
            if (type == 0x51 && length == 3)
            {
                // Three bytes, highest first: 0x07 0xA1 0x20 is 500000 microseconds per quarter. A
                // value of 0 is dropped and the tempo before it stays in force.
                const double microseconds = (body[0] << 16) | (body[1] << 8) | body[2];
                if (microseconds > 0)
                    tempos.push_back({tick, microseconds});
            }
        }
        else if (status == 0xF0)
        {
            const std::uint32_t length = track.VariableLength();
            // The length in the file counts only the bytes after 0xF0, so the status is put back
            // in front to make a complete message.
            std::vector<std::uint8_t> bytes{0xF0};
            std::vector<std::uint8_t> body = track.Bytes(length);
            bytes.insert(bytes.end(), body.begin(), body.end());
            events.push_back({tick, trackIndex, std::move(bytes)});
            runningStatus = 0;
        }
        else if (status == 0xF7)
        {
            // Continued or escaped SysEx packets are not played.
            track.Skip(track.VariableLength());
            runningStatus = 0;
        }
        else if (status >= 0xF0)
        {
            // 0xF0, 0xF7 and 0xFF are handled above, which leaves 0xF1 to 0xF6 and 0xF8 to 0xFE.
            throw HostError("MIDI file: track " + std::to_string(trackIndex + 1) + " holds the status byte " +
                            std::to_string(status) + ", which a file may not contain");
        }
        else
        {
            std::vector<std::uint8_t> bytes{status};
            for (int i = 0; i < ChannelMessageDataBytes(status); ++i)
            {
                const std::uint8_t byte = track.Byte();
                // Data bytes have a clear top bit. A set one means that a new message begins
                // before this one is complete.
                if (byte >= 0x80)
                    throw HostError("MIDI file: track " + std::to_string(trackIndex + 1) +
                                    " has a message cut short by a status byte");
                bytes.push_back(byte);
            }
            events.push_back({tick, trackIndex, std::move(bytes)});
            // Remembered so that the next event may leave out its status byte. The SysEx and meta
            // branches reset it to 0, so after them a status byte is required.
            runningStatus = status;
        }
    }
}

} // namespace

// Accepts formats 0 and 1. The result is ordered by tick, then by track, then by position within
// the track.
std::vector<TimedMidi> ParseMidiFile(const std::vector<std::uint8_t>& data)
{
    Reader file(data.data(), data.size(), "the file");
    // The size test comes first so that a tiny or empty file is reported as not being MIDI, not as
    // one that ends early.
    if (data.size() < 4 || file.BigEndian(4) != 0x4D546864u)  // "MThd"
        throw HostError("MIDI file: not a Standard MIDI File (no MThd header)");
    const std::uint32_t headerLength = file.BigEndian(4);
    // This also keeps the unsigned headerLength - 6 below from wrapping round.
    if (headerLength < 6)
        throw HostError("MIDI file: the header is too short");
    const std::uint32_t format = file.BigEndian(2);
    const std::uint32_t trackCount = file.BigEndian(2);
    const std::uint32_t division = file.BigEndian(2);
    // A header may be longer than the three fields read here; the extra bytes are stepped over.
    file.Skip(headerLength - 6);
    if (format > 1)
        throw HostError("MIDI file: format " + std::to_string(format) + " is not supported (only 0 and 1)");
    if (division == 0)
        throw HostError("MIDI file: the time division is 0");

    std::vector<TickEvent> events;
    std::vector<TempoChange> tempos;
    std::uint32_t tracksRead = 0;
    // Counts only track chunks, so chunks of other types do not use up the number of tracks the
    // header promises.
    while (tracksRead < trackCount)
    {
        if (file.AtEnd())
            throw HostError("MIDI file: the file ends after " + std::to_string(tracksRead) + " of " +
                            std::to_string(trackCount) + " tracks");
        const std::uint32_t type = file.BigEndian(4);
        const std::uint32_t length = file.BigEndian(4);
        if (length > file.Remaining())
            throw HostError("MIDI file: a chunk is longer than the file");
        std::vector<std::uint8_t> body = file.Bytes(length);
        if (type != 0x4D54726Bu)  // "MTrk"; other chunks are skipped
            continue;
        // The track gets a reader over its own chunk, so a damaged event cannot run on into the
        // next one.
        Reader track(body.data(), body.size(), "track " + std::to_string(tracksRead + 1));
        ReadTrack(track, static_cast<int>(tracksRead), events, tempos);
        ++tracksRead;
    }

    // The stable sort keeps events of one track at one tick in file order.
    std::stable_sort(events.begin(), events.end(), [](const TickEvent& a, const TickEvent& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.track < b.track;
    });
    // Among changes at the same tick, the one read last stays last and is the one left in force.
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });

    std::vector<TimedMidi> result;
    result.reserve(events.size());
    if ((division & 0x8000u) != 0)
    {
        // SMPTE division: frames per second (negative in the high byte) and ticks per frame.
        const int framesPerSecond = -static_cast<int>(static_cast<std::int8_t>(division >> 8));
        const int ticksPerFrame = static_cast<int>(division & 0xFFu);
        if (framesPerSecond <= 0 || ticksPerFrame == 0)
            throw HostError("MIDI file: the SMPTE time division is invalid");
        // The value 29 stands for the 29.97 frame rate. Tempo changes have no effect on this kind
        // of timing.
        const double rate = (framesPerSecond == 29 ? 29.97 : framesPerSecond) * ticksPerFrame;
        for (TickEvent& event : events)
            result.push_back({static_cast<double>(event.tick) / rate, std::move(event.bytes)});
        return result;
    }

    // Seconds of a stretch of ticks at one tempo, in one rounding where the numbers allow.
    const double ticksPerQuarterInMicroseconds = static_cast<double>(division) * 1e6;
    // At 480 ticks per quarter and 500000 microseconds, 240 ticks give 240 * 500000 / 480000000 =
    // 0.25 seconds.
    const auto secondsOf = [ticksPerQuarterInMicroseconds](std::uint64_t ticks, double microsecondsPerQuarter) {
        return static_cast<double>(ticks) * microsecondsPerQuarter / ticksPerQuarterInMicroseconds;
    };
    std::size_t nextTempo = 0;
    std::uint64_t segmentTick = 0;
    double segmentSeconds = 0.0;
    double microsecondsPerQuarter = kDefaultMicrosecondsPerQuarter;
    // Walks events and tempo changes together. segmentTick and segmentSeconds mark where the
    // current tempo began. With 480 ticks per quarter, 500000 microseconds at first and 1000000
    // from tick 480, an event at tick 960 falls at 0.5 + 1.0 = 1.5 seconds.
    for (TickEvent& event : events)
    {
        while (nextTempo < tempos.size() && tempos[nextTempo].tick <= event.tick)
        {
            // Closes the old stretch with the tempo that held during it, so this must come before
            // microsecondsPerQuarter is replaced.
            segmentSeconds += secondsOf(tempos[nextTempo].tick - segmentTick, microsecondsPerQuarter);
            segmentTick = tempos[nextTempo].tick;
            microsecondsPerQuarter = tempos[nextTempo].microsecondsPerQuarter;
            ++nextTempo;
        }
        result.push_back({segmentSeconds + secondsOf(event.tick - segmentTick, microsecondsPerQuarter),
                          std::move(event.bytes)});
    }
    return result;
}

// Loads the whole file, then adds its path to any error from ParseMidiFile, which knows only the
// bytes.
std::vector<TimedMidi> ReadMidiFile(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        throw HostError("cannot open MIDI file '" + path + "'");
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    try
    {
        return ParseMidiFile(data);
    }
    catch (const HostError& error)
    {
        throw HostError(std::string(error.what()) + " ('" + path + "')");
    }
}

namespace {

double ParseSeconds(const std::string& text, const std::string& entry, const char* what)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod also accepts "inf" and "nan", so a finite value has to be asked for.
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value) || value < 0.0)
        throw HostError("note list: '" + entry + "' has an invalid " + what + " (seconds, 0 or more)");
    return value;
}

int ParseInteger(const std::string& text, const std::string& entry, const char* what, int low, int high)
{
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // A number too large for long comes back from strtol as the largest or smallest long, which
    // the range test refuses.
    if (text.empty() || end != text.c_str() + text.size() || value < low || value > high)
        throw HostError("note list: '" + entry + "' has an invalid " + what + " (" + std::to_string(low) + " to " +
                        std::to_string(high) + ")");
    return static_cast<int>(value);
}

} // namespace

// Entries have the form time:note:velocity:length, separated by commas, with times in seconds.
// Each becomes a note-on and a note-off on the first channel.
std::vector<TimedMidi> ParseNoteList(const std::string& text)
{
    // Keeps the kind of message beside it, so that the sort need not look into the status byte.
    struct Pending
    {
        TimedMidi midi;
        bool isNoteOn;
    };
    std::vector<Pending> pending;
    std::stringstream entries(text);
    std::string entry;
    // Empty text yields no entry and is caught after the loop. An empty entry between two commas
    // has no fields and fails the count of four.
    while (std::getline(entries, entry, ','))
    {
        std::vector<std::string> fields;
        std::stringstream parts(entry);
        std::string field;
        while (std::getline(parts, field, ':'))
            fields.push_back(field);
        if (fields.size() != 4)
            throw HostError("note list: '" + entry + "' is not time:note:velocity:length");
        const double time = ParseSeconds(fields[0], entry, "time");
        const int note = ParseInteger(fields[1], entry, "note", 0, 127);
        // Starts at 1 because in MIDI a note-on with velocity 0 means note off.
        const int velocity = ParseInteger(fields[2], entry, "velocity", 1, 127);
        const double length = ParseSeconds(fields[3], entry, "length");
        if (length <= 0.0)
            throw HostError("note list: '" + entry + "' has a length of 0");
        // "0.5:62:90:0.25" gives a note-on at 0.5 and a note-off at 0.75.
        pending.push_back({{time, {0x90, static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(velocity)}}, true});
        pending.push_back({{time + length, {0x80, static_cast<std::uint8_t>(note), 0}}, false});
    }
    if (pending.empty())
        throw HostError("note list: no notes given");

    // At the same time a note ends before the next one starts, so a repeated note sounds.
    std::stable_sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) {
        return a.midi.seconds != b.midi.seconds ? a.midi.seconds < b.midi.seconds : (!a.isNoteOn && b.isNoteOn);
    });
    std::vector<TimedMidi> result;
    result.reserve(pending.size());
    for (Pending& item : pending)
        result.push_back(std::move(item.midi));
    return result;
}

} // namespace Morvane::HostSupport
