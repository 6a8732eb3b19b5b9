/*
 * Places timed messages on sample frames and hands them out block by block, each with its offset
 * into the block; blocks must be asked for in rising order, because next only moves forward.
 */
#include "host-support/MidiSchedule.h"

#include <algorithm>
#include <cmath>

namespace Morvane::HostSupport {

// Keeps pointers to the message bytes, so midi must outlive the schedule unchanged.
MidiSchedule::MidiSchedule(const std::vector<TimedMidi>& midi, double sampleRate)
{
    entries.reserve(midi.size());
    for (const TimedMidi& message : midi)
        entries.push_back({static_cast<std::uint64_t>(std::llround(message.seconds * sampleRate)), &message.bytes});
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.frame < b.frame; });
}

void MidiSchedule::Take(std::uint64_t frame, int length, std::vector<Message>& out)
{
    out.clear();
    const std::uint64_t end = frame + static_cast<std::uint64_t>(std::max(length, 0));
    while (next < entries.size() && entries[next].frame < end)
    {
        const Entry& entry = entries[next++];
        // A message from before this block is delivered at offset 0 instead of being lost.
        out.push_back({static_cast<int>(entry.frame > frame ? entry.frame - frame : 0), entry.bytes});
    }
}

} // namespace Morvane::HostSupport
