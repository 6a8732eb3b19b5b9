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
using HostSupport::UsageError;

namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  kelto-host info <plug-in.so>\n"
    "  kelto-host render <plug-in.so> --seconds S --out FILE.wav [--rate R] [--block B]\n"
    "             [--midi FILE.mid | --notes \"time:note:velocity:length,...\"]\n"
    "             [--chunk-in FILE] [--chunk-out FILE] [--tempo BPM] [--start S] [--stop S]\n"
    "             [--channels N] [--settle S] [--levels]\n"
    "\n"
    "render plays the plug-in for S seconds at R Hz (default 44100) in blocks of B samples\n"
    "(default 512) and writes its first N outputs (default 2) as 16-bit WAV. Notes are given\n"
    "in seconds (time, length), MIDI note 0-127 and velocity 1-127 on channel 1. The host\n"
    "transport runs at BPM (default 120) from --start (default 0) until --stop seconds (default\n"
    "the end). --chunk-in restores a saved state before rendering, --chunk-out saves the\n"
    "state afterwards. --settle lets the plug-in load its state first: silent blocks with the\n"
    "transport stopped for at most S seconds, until it reports the state loaded. --levels\n"
    "prints the RMS and peak of what was written.\n";

std::string UniqueIdText(VstInt32 id)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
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
    if (arguments.size() < 2 || arguments[1].rfind("--", 0) == 0)
        throw UsageError("render needs the plug-in library as its first argument");
    RenderSettings settings;
    settings.library = arguments[1];

    const HostSupport::Options options = HostSupport::ParseOptions(
        arguments, 2,
        {{"--seconds", KnownOption::kValue}, {"--rate", KnownOption::kValue}, {"--block", KnownOption::kValue},
         {"--out", KnownOption::kValue}, {"--midi", KnownOption::kValue}, {"--notes", KnownOption::kValue},
         {"--chunk-in", KnownOption::kValue}, {"--chunk-out", KnownOption::kValue}, {"--tempo", KnownOption::kValue},
         {"--start", KnownOption::kValue}, {"--stop", KnownOption::kValue}, {"--channels", KnownOption::kValue},
         {"--settle", KnownOption::kValue}, {"--levels", KnownOption::kFlag}});

    if (!options.Has("--seconds"))
        throw UsageError("render needs --seconds");
    if (!options.Has("--out"))
        throw UsageError("render needs --out");
    if (options.Has("--midi") && options.Has("--notes"))
        throw UsageError("--midi and --notes cannot be combined");

    settings.seconds = ParseNumber("--seconds", options.Value("--seconds"), 0.0, 3600.0);
    if (options.Has("--rate"))
        settings.sampleRate = std::floor(ParseNumber("--rate", options.Value("--rate"), 8000.0, 768000.0));
    if (options.Has("--block"))
        settings.blockSize = static_cast<int>(ParseNumber("--block", options.Value("--block"), 1.0, 65536.0));
    if (options.Has("--tempo"))
        settings.tempo = ParseNumber("--tempo", options.Value("--tempo"), 10.0, 300.0);
    if (options.Has("--start"))
        settings.start = ParseNumber("--start", options.Value("--start"), 0.0, 3600.0);
    if (options.Has("--stop"))
        settings.stop = ParseNumber("--stop", options.Value("--stop"), 0.0, 3600.0);
    if (options.Has("--channels"))
        settings.channels = static_cast<int>(ParseNumber("--channels", options.Value("--channels"), 1.0, 32.0));
    if (options.Has("--settle"))
        settings.settle = ParseNumber("--settle", options.Value("--settle"), 0.0, 600.0);
    settings.outputPath = options.Value("--out");
    settings.chunkIn = options.Value("--chunk-in");
    settings.chunkOut = options.Value("--chunk-out");
    if (options.Has("--midi"))
        settings.midi = HostSupport::ReadMidiFile(options.Value("--midi"));
    if (options.Has("--notes"))
        settings.midi = HostSupport::ParseNoteList(options.Value("--notes"));
    return settings;
}

} // namespace

int RunCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    try
    {
        if (arguments.empty())
            throw UsageError("no command given");
        const std::string& command = arguments[0];
        if (command == "--help" || command == "-h" || command == "help")
        {
            out << kUsage;
            return 0;
        }
        if (command == "info")
        {
            if (arguments.size() != 2)
                throw UsageError("info needs exactly one argument, the plug-in library");
            PrintInfo(arguments[1], out);
            return 0;
        }
        if (command == "render")
        {
            const RenderSettings settings = ParseRender(arguments);
            const bool levels = std::find(arguments.begin(), arguments.end(), "--levels") != arguments.end();
            const RenderResult result = Render(settings);
            out << "rendered " << result.frames << " frames of " << result.channels << " channel"
                << (result.channels == 1 ? "" : "s") << " into " << settings.outputPath << '\n';
            if (levels)
                out << "level: rms " << result.rms << ", peak " << result.peak << '\n';
            if (!settings.chunkOut.empty())
                out << "saved a chunk of " << result.chunkBytesSaved << " bytes into " << settings.chunkOut << '\n';
            return 0;
        }
        throw UsageError("unknown command '" + command + "'");
    }
    catch (const UsageError& error)
    {
        err << "kelto-host: " << error.what() << '\n' << kUsage;
        return 2;
    }
    catch (const std::exception& error)
    {
        err << "kelto-host: error: " << error.what() << '\n';
        return 1;
    }
}

} // namespace Morvane::KeltoHost
