/*
 * Turns the words of the kelto-host command line into a plug-in description or a rendered WAV
 * file. RunCommandLine maps each command name to a handler and leaves the dispatch and the exit
 * status to the shared HostSupport code. The info path loads the plug-in and prints its record;
 * the render path first turns the arguments into RenderSettings, then hands them to Render and
 * prints the figures it returns. Nothing here keeps state between commands, and results go to the
 * stream the caller passes.
 */
#include "kelto-host/PluginHost.h"
#include "kelto-host/Render.h"

#include "host-support/CommandLine.h"
#include "host-support/MidiInput.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cmath>
#include <ostream>
#include <sstream>

namespace Morvane::KeltoHost {

using namespace Morvane::Vst2;
using HostSupport::KnownOption;
using HostSupport::ParseNumber;

namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  kelto-host info <plug-in.so>\n"
    "  kelto-host render <plug-in.so> --seconds S --out FILE.wav [--rate R] [--block B]\n"
    "             [--midi FILE.mid | --notes \"time:note:velocity:length,...\"]\n"
    "             [--chunk-in FILE] [--chunk-out FILE] [--tempo BPM] [--start S] [--stop S]\n"
    "             [--channels N] [--settle S] [--levels] [--fixed-seeds N]\n"
    "\n"
    "render plays the plug-in for S seconds at R Hz (default 44100) in blocks of B samples\n"
    "(default 512) and writes its first N outputs (default 2) as 16-bit WAV. Notes are given\n"
    "in seconds (time, length), MIDI note 0-127 and velocity 1-127 on channel 1. The host\n"
    "transport runs at BPM (default 120) from --start (default 0) until --stop seconds (default\n"
    "the end). --chunk-in restores a saved state before rendering, --chunk-out saves the\n"
    "state afterwards. --settle lets the plug-in load its state first: silent blocks with the\n"
    "transport stopped for at most S seconds, until it reports the state loaded. --levels\n"
    "prints the RMS and peak of what was written. --fixed-seeds gives the plug-in's noise and\n"
    "random modules the seed N (1 or more) instead of one from the clock, so that renders\n"
    "compare sample for sample.\n";

// Takes the four bytes from the highest down: 0x4B656C74 reads as "Kelt". One unprintable byte
// gives an empty text, so PrintInfo shows an id such as 1 as hex alone.
std::string UniqueIdText(VstInt32 id)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        // The id is signed, so it is shifted as unsigned to keep sign bits out. isprint also needs
        // a value in the range of unsigned char.
        const auto c = static_cast<unsigned char>((static_cast<std::uint32_t>(id) >> shift) & 0xFFu);
        if (!std::isprint(c))
            return "";
        text += static_cast<char>(c);
    }
    return text;
}

std::string FlagsText(VstInt32 flags)
{
    static const std::pair<VstInt32, const char*> kNames[] = {
        {effFlagsHasEditor, "editor"},       {effFlagsCanReplacing, "replacing"},
        {effFlagsProgramChunks, "chunks"},   {effFlagsIsSynth, "synth"},
        {effFlagsNoSoundInStop, "no-sound-in-stop"}, {effFlagsCanDoubleReplacing, "double-replacing"},
    };
    std::ostringstream text;
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", static_cast<std::uint32_t>(flags));
    text << hex;
    // Collects the bits the table names, so that what remains in flags afterwards is reported
    // instead of dropped. Flags 0x111 print as "0x00000111 editor replacing synth".
    VstInt32 known = 0;
    for (const auto& [bit, name] : kNames)
    {
        known |= bit;
        if ((flags & bit) != 0)
            text << ' ' << name;
    }
    if ((flags & ~known) != 0)
        text << " (and other bits)";
    return text.str();
}

void PrintInfo(const std::string& library, std::ostream& out)
{
    PluginHost host(library);
    const PluginInfo info = host.Info();
    char id[16];
    std::snprintf(id, sizeof id, "0x%08x", static_cast<std::uint32_t>(info.uniqueId));
    const std::string idText = UniqueIdText(info.uniqueId);
    out << "name: " << info.name << '\n'
        << "vendor: " << info.vendor << '\n'
        << "product: " << info.product << '\n'
        << "unique id: " << (idText.empty() ? std::string(id) : idText + " (" + id + ")") << '\n'
        << "version: " << info.version << '\n'
        << "inputs: " << info.numInputs << '\n'
        << "outputs: " << info.numOutputs << '\n'
        << "parameters: " << info.numParams << '\n'
        << "programs: " << info.numPrograms << '\n'
        << "flags: " << FlagsText(info.flags) << '\n';
}

RenderSettings ParseRender(const std::vector<std::string>& arguments)
{
    RenderSettings settings;
    settings.library = HostSupport::PluginArgument(arguments);
    // Reading starts at index 2, past the command word and the library path. The table adds this
    // command's own options to the shared render ones.
    const HostSupport::Options options = HostSupport::ParseOptions(
        arguments, 2,
        HostSupport::RenderKnownOptions({{"--chunk-in", KnownOption::kValue}, {"--chunk-out", KnownOption::kValue},
                                         {"--start", KnownOption::kValue}, {"--stop", KnownOption::kValue},
                                         {"--levels", KnownOption::kFlag}, {"--fixed-seeds", KnownOption::kValue}}));
    HostSupport::ReadRenderOptions(options, {.lowestTempo = 10.0, .highestTempo = 300.0, .mostChannels = 32}, settings);
    // Without the option the defaults of RenderSettings stand. That matters for the stop: its
    // default -1 means the end, a value the range from 0 does not let the user type.
    if (options.Has("--start"))
        settings.start = ParseNumber("--start", options.Value("--start"), 0.0, 3600.0);
    if (options.Has("--stop"))
        settings.stop = ParseNumber("--stop", options.Value("--stop"), 0.0, 3600.0);
    settings.chunkIn = options.Value("--chunk-in");
    settings.chunkOut = options.Value("--chunk-out");
    // The range starts at 1 because a fixedSeed of 0 means the clock's seed, and ends at 2^32 - 1
    // so that the cast to 32 bits loses nothing.
    if (options.Has("--fixed-seeds"))
        settings.fixedSeed = static_cast<std::uint32_t>(ParseNumber("--fixed-seeds", options.Value("--fixed-seeds"), 1.0, 4294967295.0));
    HostSupport::ReadRenderMidi(options, settings);
    return settings;
}

void RenderCommand(const std::vector<std::string>& arguments, std::ostream& out)
{
    const RenderSettings settings = ParseRender(arguments);
    // The flag changes only what is printed here, so it is looked up in the arguments and not
    // carried in RenderSettings.
    const bool levels = std::find(arguments.begin(), arguments.end(), "--levels") != arguments.end();
    const RenderResult result = Render(settings);
    out << "rendered " << result.frames << " frames of " << result.channels << " channel"
        << (result.channels == 1 ? "" : "s") << " into " << settings.outputPath << '\n';
    if (levels)
        out << "level: rms " << result.rms << ", peak " << result.peak << '\n';
    if (!settings.chunkOut.empty())
        out << "saved a chunk of " << result.chunkBytesSaved << " bytes into " << settings.chunkOut << '\n';
}

} // namespace

// PrintInfo takes one library path, so LibraryCommand wraps it into a handler of an argument list
// like the render one.
int RunCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    return HostSupport::RunCommands(
        "kelto-host", kUsage,
        {{"info", HostSupport::LibraryCommand([&](const std::string& library) { PrintInfo(library, out); })},
         {"render", [&](const std::vector<std::string>& command) { RenderCommand(command, out); }}},
        arguments, out, err);
}

} // namespace Morvane::KeltoHost
