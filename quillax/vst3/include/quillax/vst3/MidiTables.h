#pragma once

// What the MIDI conversion reads of a VST3 guest, built off the audio thread: per channel the
// parameter ids of controllers 0-127, channel aftertouch (128) and pitch bend (129), and the
// program-change parameter with its step count.

#include "platform/vst3host/Vst3Kit.h"

#include <array>
#include <cstdint>

namespace Morvane::Quillax {

inline constexpr int kMidiChannels = 16;
inline constexpr int kControllerEntries = 130;
inline constexpr int kChannelAftertouchEntry = 128;
inline constexpr int kPitchBendEntry = 129;
inline constexpr std::int32_t kNoParameter = -1;

struct MidiTables
{
    bool hasControllerMap = false;  // the controller showed an IMidiMapping
    std::array<std::array<std::int32_t, kControllerEntries>, kMidiChannels> controllers{};
    std::array<std::int32_t, kMidiChannels> programChangeParameter{};
    std::array<std::int32_t, kMidiChannels> programChangeSteps{};

    MidiTables()
    {
        for (auto& table : controllers)
            table.fill(kNoParameter);
        programChangeParameter.fill(kNoParameter);
        programChangeSteps.fill(0);
    }
};

} // namespace Morvane::Quillax
