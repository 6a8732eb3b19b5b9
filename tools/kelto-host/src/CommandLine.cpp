#include "kelto-host/PluginHost.h"
#include "kelto-host/Render.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <map>
#include <ostream>
#include <sstream>

namespace Morvane::KeltoHost {

using namespace Morvane::Vst2;

namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  kelto-host info <plug-in.so>\n"
    "  kelto-host render <plug-in.so> --seconds S --out FILE.wav [--rate R] [--block B]\n"
    "             [--midi FILE.mid | --notes \"time:note:velocity:length,...\"]\n"
    "             [--chunk-in FILE] [--chunk-out FILE]\n"
    "\n"
    "render plays the plug-in for S seconds at R Hz (default 44100) in blocks of B samples\n"
    "(default 512) and writes its first two outputs as 16-bit WAV. Notes are given in\n"
    "seconds (time, length), MIDI note 0-127 and velocity 1-127 on channel 1. --chunk-in\n"
    "restores a saved state before rendering, --chunk-out saves the state afterwards.\n";

class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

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

double ParseNumber(const std::string& option, const std::string& text, double low, double high)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value) || value < low || value > high)
    {
        std::ostringstream message;
        message << option << " needs a number from " << low << " to " << high << ", not '" << text << "'";
        throw UsageError(message.str());
    }
    return value;
}

RenderSettings ParseRender(const std::vector<std::string>& arguments)
{
    if (arguments.size() < 2 || arguments[1].rfind("--", 0) == 0)
        throw UsageError("render needs the plug-in library as its first argument");
    RenderSettings settings;
    settings.library = arguments[1];

    std::map<std::string, std::string> options;
    for (std::size_t i = 2; i < arguments.size(); i += 2)
    {
        const std::string& option = arguments[i];
        static const char* const kKnown[] = {"--seconds", "--rate",     "--block",     "--out",
                                             "--midi",    "--notes",    "--chunk-in",  "--chunk-out"};
        if (std::find(std::begin(kKnown), std::end(kKnown), option) == std::end(kKnown))
            throw UsageError("unknown option '" + option + "'");
        if (i + 1 >= arguments.size())
            throw UsageError(option + " needs a value");
        if (!options.emplace(option, arguments[i + 1]).second)
            throw UsageError(option + " is given twice");
    }

    if (!options.count("--seconds"))
        throw UsageError("render needs --seconds");
    if (!options.count("--out"))
        throw UsageError("render needs --out");
    if (options.count("--midi") && options.count("--notes"))
        throw UsageError("--midi and --notes cannot be combined");

    settings.seconds = ParseNumber("--seconds", options["--seconds"], 0.0, 3600.0);
    if (options.count("--rate"))
        settings.sampleRate = std::floor(ParseNumber("--rate", options["--rate"], 8000.0, 768000.0));
    if (options.count("--block"))
        settings.blockSize = static_cast<int>(ParseNumber("--block", options["--block"], 1.0, 65536.0));
    settings.outputPath = options["--out"];
    settings.chunkIn = options.count("--chunk-in") ? options["--chunk-in"] : "";
    settings.chunkOut = options.count("--chunk-out") ? options["--chunk-out"] : "";
    if (options.count("--midi"))
        settings.midi = ReadMidiFile(options["--midi"]);
    if (options.count("--notes"))
        settings.midi = ParseNoteList(options["--notes"]);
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
            const RenderResult result = Render(settings);
            out << "rendered " << result.frames << " frames of " << result.channels << " channel"
                << (result.channels == 1 ? "" : "s") << " into " << settings.outputPath << '\n';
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
