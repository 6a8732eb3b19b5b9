/*
 * Turns a list of argument strings into checked options and render settings, and turns the outcome
 * of a command into an exit status. RunCommands picks a handler by the first argument and passes
 * it the whole list. ParseOptions gathers the raw strings by option name, checked against a table
 * of known names, and ReadRenderOptions and ReadRenderMidi convert them to typed settings
 * afterwards. Mistakes found here are thrown as UsageError, which RunCommands catches and reports
 * together with the usage text.
 */
#include "host-support/CommandLine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <utility>

namespace Morvane::HostSupport {

// Gives the first stored string. An absent option and a flag both give an empty string, so the
// result cannot tell whether a flag was set.
std::string Options::Value(const std::string& name) const
{
    const auto found = values.find(name);
    return found == values.end() || found->second.empty() ? std::string() : found->second.front();
}

std::vector<std::string> Options::All(const std::string& name) const
{
    const auto found = values.find(name);
    return found == values.end() ? std::vector<std::string>() : found->second;
}

// Reads options from index first onward, so a caller can step over the command name and the
// library. Names must match a known entry exactly; "--out=x" is an unknown option.
Options ParseOptions(const std::vector<std::string>& arguments, std::size_t first,
                     const std::vector<KnownOption>& known)
{
    Options options;
    for (std::size_t i = first; i < arguments.size(); ++i)
    {
        const std::string& option = arguments[i];
        const auto declared = std::find_if(known.begin(), known.end(),
                                           [&](const KnownOption& candidate) { return option == candidate.name; });
        if (declared == known.end())
            throw UsageError("unknown option '" + option + "'");
        // Indexing creates the entry, and whether it already holds a string tells a first use from
        // a repeat.
        auto& values = options.values[option];
        if (declared->kind == KnownOption::kFlag)
        {
            if (!values.empty())
                throw UsageError(option + " is given twice");
            // The empty string marks the flag as seen; without it the repeat check above would
            // find nothing.
            values.push_back("");
            continue;
        }
        if (i + 1 >= arguments.size())
            throw UsageError(option + " needs a value");
        if (declared->kind == KnownOption::kValue && !values.empty())
            throw UsageError(option + " is given twice");
        // Takes the next argument as it stands, even one that begins with dashes, and moves i past
        // it so that it is not read as an option.
        values.push_back(arguments[++i]);
    }
    return options;
}

// Both bounds are part of the range. The option name serves only the error message.
double ParseNumber(const std::string& option, const std::string& text, double low, double high)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The end pointer must reach the end of the text, so "12x" fails at the x. The isfinite test
    // is needed for NaN, which passes both range comparisons.
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value) || value < low || value > high)
    {
        std::ostringstream message;
        message << option << " needs a number from " << low << " to " << high << ", not '" << text << "'";
        throw UsageError(message.str());
    }
    return value;
}

const std::string& PluginArgument(const std::vector<std::string>& arguments)
{
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The size is checked first because arguments[1] may not exist.
    if (arguments.size() < 2 || arguments[1].rfind("--", 0) == 0)
        throw UsageError(arguments.front() + " needs the plug-in library as its first argument");
    return arguments[1];
}

Command LibraryCommand(std::function<void(const std::string& library)> run)
{
    return [action = std::move(run)](const std::vector<std::string>& arguments)
    {
        // The command name counts too, so one library makes a size of 2.
        if (arguments.size() != 2)
            throw UsageError(arguments.front() + " needs exactly one argument, the plug-in library");
        action(arguments[1]);
    };
}

// Returns 0 for success or help, 2 for a usage mistake, and 1 for another standard exception,
// which is reported without the usage text.
int RunCommands(const char* program, const char* usage, const std::map<std::string, Command>& commands,
                const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    try
    {
        if (arguments.empty())
            throw UsageError("no command given");
        const std::string& command = arguments[0];
        if (command == "--help" || command == "-h" || command == "help")
        {
            out << usage;
            return 0;
        }
        const auto found = commands.find(command);
        if (found == commands.end())
            throw UsageError("unknown command '" + command + "'");
        // The handler gets the command name at index 0, which is why PluginArgument and
        // LibraryCommand look for the library at index 1.
        found->second(arguments);
        return 0;
    }
    catch (const UsageError& error)
    {
        err << program << ": " << error.what() << '\n' << usage;
        return 2;
    }
    catch (const std::exception& error)
    {
        err << program << ": error: " << error.what() << '\n';
        return 1;
    }
}

std::vector<KnownOption> RenderKnownOptions(const std::vector<KnownOption>& own)
{
    std::vector<KnownOption> known = {
        {"--seconds", KnownOption::kValue}, {"--out", KnownOption::kValue},   {"--rate", KnownOption::kValue},
        {"--block", KnownOption::kValue},   {"--midi", KnownOption::kValue},  {"--notes", KnownOption::kValue},
        {"--tempo", KnownOption::kValue},   {"--channels", KnownOption::kValue}, {"--settle", KnownOption::kValue},
    };
    // The host's own options go last, and ParseOptions takes the first match, so one that repeats
    // a name above would have no effect.
    known.insert(known.end(), own.begin(), own.end());
    return known;
}

// Writes the optional fields only when their option is given, so the defaults in render survive.
// Required and conflicting options are checked before the first field is written, but a bad number
// further down leaves the earlier fields changed.
void ReadRenderOptions(const Options& options, const RenderLimits& limits, RenderOptions& render)
{
    if (!options.Has("--seconds"))
        throw UsageError("render needs --seconds");
    if (!options.Has("--out"))
        throw UsageError("render needs --out");
    if (options.Has("--midi") && options.Has("--notes"))
        throw UsageError("--midi and --notes cannot be combined");
    render.seconds = ParseNumber("--seconds", options.Value("--seconds"), 0.0, 3600.0);
    render.outputPath = options.Value("--out");
    // The range is checked before rounding down, so 48000.7 becomes 48000 and 7999.9 is refused.
    if (options.Has("--rate"))
        render.sampleRate = std::floor(ParseNumber("--rate", options.Value("--rate"), 8000.0, 768000.0));
    // The cast drops any fraction: 64.9 gives 64.
    if (options.Has("--block"))
        render.blockSize = static_cast<int>(ParseNumber("--block", options.Value("--block"), 1.0, 65536.0));
    if (options.Has("--tempo"))
        render.tempo = ParseNumber("--tempo", options.Value("--tempo"), limits.lowestTempo, limits.highestTempo);
    if (options.Has("--channels"))
        render.channels = static_cast<int>(
            ParseNumber("--channels", options.Value("--channels"), 1.0, static_cast<double>(limits.mostChannels)));
    if (options.Has("--settle"))
        render.settle = ParseNumber("--settle", options.Value("--settle"), 0.0, 600.0);
}

// With neither option, render.midi stays as it was. ReadRenderOptions refuses the two together;
// without that check the note list would replace the file's events.
void ReadRenderMidi(const Options& options, RenderOptions& render)
{
    if (options.Has("--midi"))
        render.midi = ReadMidiFile(options.Value("--midi"));
    if (options.Has("--notes"))
        render.midi = ParseNoteList(options.Value("--notes"));
}

} // namespace Morvane::HostSupport
