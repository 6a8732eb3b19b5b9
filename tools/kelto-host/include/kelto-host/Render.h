#pragma once

// Rendering a plug-in into a WAV file, and the command line of kelto-host.

#include "host-support/MidiInput.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace Morvane::KeltoHost {

using HostSupport::TimedMidi;

struct RenderSettings
{
    std::string library;
    double seconds = 0.0;
    double sampleRate = 44100.0;
    int blockSize = 512;
    std::string outputPath;
    std::vector<TimedMidi> midi;
    std::string chunkIn;   // restored before rendering when not empty
    std::string chunkOut;  // saved after rendering when not empty
};

struct RenderResult
{
    std::uint64_t frames = 0;
    int channels = 0;
    std::uint64_t chunkBytesSaved = 0;
};

// Loads the plug-in, restores the chunk, renders the main stereo pair (outputs 1 and 2;
// a mono plug-in gives one channel) at 120 bpm in 4/4 with the transport playing from the
// start, and saves the chunk. Throws HostError.
RenderResult Render(const RenderSettings& settings);

// kelto-host with its arguments (without the program name); returns the exit status:
// 0 success, 1 a failure while running, 2 a usage error.
int RunCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

} // namespace Morvane::KeltoHost
