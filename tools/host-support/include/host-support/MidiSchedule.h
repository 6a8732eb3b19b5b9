#pragma once

// The MIDI of a render placed on sample frames and handed out block by block.

#include "host-support/MidiInput.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Morvane::HostSupport {

class MidiSchedule
{
public:
    struct Message
    {
        int offset = 0;  // frame within the block
        const std::vector<std::uint8_t>* bytes = nullptr;
    };

    // Keeps pointers into `midi`, which must outlive the schedule. Messages at the same frame
    // keep their order.
    MidiSchedule(const std::vector<TimedMidi>& midi, double sampleRate);

    // Replaces `out` with the messages of frames [frame, frame + length) that were not taken
    // yet; blocks are asked for in order.
    void Take(std::uint64_t frame, int length, std::vector<Message>& out);

private:
    struct Entry
    {
        std::uint64_t frame;
        const std::vector<std::uint8_t>* bytes;
    };
    std::vector<Entry> entries;
    std::size_t next = 0;
};

} // namespace Morvane::HostSupport
