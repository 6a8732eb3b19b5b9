#pragma once

// Rendering a plug-in into a WAV file, and the command line of kelto-host.

#include "host-support/CommandLine.h"
#include "host-support/MidiInput.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace Morvane::KeltoHost {

using HostSupport::TimedMidi;

class PluginHost;

// The channels written are at most the plug-in's outputs. `settle`: before the render, at
// most this many seconds (wall clock) of silent blocks with the transport stopped, until the
// plug-in tells the host its state is loaded (audioMasterUpdateDisplay); 0 renders at once.
struct RenderSettings : HostSupport::RenderOptions
{
    std::string library;
    std::string chunkIn;   // restored before rendering when not empty
    std::string chunkOut;  // saved after rendering when not empty
    // The host transport plays from `start` seconds until `stop` (negative: to the end).
    double start = 0.0;
    double stop = -1.0;
    // Not 0: the seed the plug-in's noise and random modules take instead of the clock's.
    std::uint32_t fixedSeed = 0;
};

struct RenderResult
{
    std::uint64_t frames = 0;
    int channels = 0;
    std::uint64_t chunkBytesSaved = 0;
    // Over every sample written.
    double rms = 0.0;
    double peak = 0.0;
    // Wall-clock seconds the settling took, restore to settled (0 without settling).
    double settleSeconds = 0.0;
};

// Renders silent blocks with the transport stopped at the pace of a real-time host (a block
// per block's length; between blocks the host waits on the plug-in's report, not in a loop of
// sleeps), until the plug-in has told the host its state is loaded (audioMasterUpdateDisplay
// since the host's calls were last cleared) and then stayed quiet for a second and a half,
// or `seconds` of wall-clock time passed; then a quarter of a second more at once. True when
// the plug-in reported its state loaded.
bool SettlePlugin(PluginHost& host, double seconds);

// Loads the plug-in, restores the chunk, lets it settle when asked, renders the first outputs (the main stereo pair by
// default) at the tempo in 4/4 with the transport playing from its start to its stop (the
// position stays where it stopped), and saves the chunk. Throws HostError.
RenderResult Render(const RenderSettings& settings);

// kelto-host with its arguments (without the program name); returns the exit status:
// 0 success, 1 a failure while running, 2 a usage error.
int RunCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

} // namespace Morvane::KeltoHost
