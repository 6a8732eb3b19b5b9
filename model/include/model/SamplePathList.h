#pragma once

// The sample files a program's Sample records play: per record slot (57-1080) the file and
// what is known of it. A program keeps two lists and switches between them, so that a newly
// read list can be built while the samples of the other still play.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>

namespace Morvane::Kelto {

struct SamplePathEntry
{
    std::int16_t sampleId = 0;  // the sample server's id once loaded
    juce::String path;          // forward slashes; relative to the preset's folder while `relative`
    std::uint8_t factory = 0;   // 1: factory content (kept, not interpreted)
    std::uint8_t relative = 0;  // 1: path is relative to the folder of the preset's file
    std::uint8_t found = 0;     // 1: the file existed when the list was read; only such entries load
    std::uint8_t loaded = 0;    // 1: sampleId names a sample handed to the sample server
};

// Walked in increasing slot order.
using SamplePathList = std::map<int, SamplePathEntry>;

} // namespace Morvane::Kelto
