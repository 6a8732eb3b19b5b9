#pragma once

// The MIDI a render plays: read from a Standard MIDI File or from a short note list.

#include <cstdint>
#include <string>
#include <vector>

namespace Morvane::HostSupport {

// One message at a time in seconds from the start.
struct TimedMidi
{
    double seconds = 0.0;
    std::vector<std::uint8_t> bytes;

    bool operator==(const TimedMidi&) const = default;
};

// The channel and SysEx messages of a Standard MIDI File (formats 0 and 1, tick or SMPTE
// division, tempo changes from any track), in time order; meta events are left out. Throws
// HostError naming what is wrong with a malformed file.
std::vector<TimedMidi> ParseMidiFile(const std::vector<std::uint8_t>& data);
std::vector<TimedMidi> ReadMidiFile(const std::string& path);

// A note list "time:note:velocity:length,..." (seconds, 0-127, 1-127, seconds > 0) as
// note-on and note-off messages on channel 1, in time order. Throws HostError.
std::vector<TimedMidi> ParseNoteList(const std::string& text);

} // namespace Morvane::HostSupport
