#pragma once

// What the command-line hosts share of their command lines: the run of a command with its
// usage and error reports, option parsing ("--name value" pairs and "--flag" switches after a
// command's fixed arguments) and the options of a render.

#include "host-support/MidiInput.h"

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace Morvane::HostSupport {

// A mistake in the command line; the hosts answer it with their usage text.
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct KnownOption
{
    enum Kind
    {
        kValue,     // "--name value", at most once
        kRepeated,  // "--name value", any number of times
        kFlag,      // "--name" alone
    };
    const char* name;
    Kind kind;
};

class Options
{
public:
    bool Has(const std::string& name) const { return values.count(name) != 0; }
    // The value of an option given once ("" when absent).
    std::string Value(const std::string& name) const;
    // Every value of a repeated option, in the order given.
    std::vector<std::string> All(const std::string& name) const;

    std::map<std::string, std::vector<std::string>> values;
};

// Reads arguments[first..] against the known options. Throws UsageError for an unknown option, a
// missing value, or a value option given twice.
Options ParseOptions(const std::vector<std::string>& arguments, std::size_t first,
                     const std::vector<KnownOption>& known);

// The option's text as a finite number in [low, high]; throws UsageError
// "<option> needs a number from <low> to <high>, not '<text>'".
double ParseNumber(const std::string& option, const std::string& text, double low, double high);

// The plug-in library, the command's first argument; throws UsageError "<command> needs the
// plug-in library as its first argument".
const std::string& PluginArgument(const std::vector<std::string>& arguments);

// A host command: the arguments with the command first; throws UsageError for a mistake.
using Command = std::function<void(const std::vector<std::string>& arguments)>;

// A command whose one argument is the plug-in library; any other count is a UsageError
// "<command> needs exactly one argument, the plug-in library".
Command LibraryCommand(std::function<void(const std::string& library)> run);

// Runs a host's command line (the arguments without the program name) and returns its exit
// status: 0 success, 1 a failure while running ("<program>: error: <message>" on err), 2 a
// usage error ("<program>: <message>" and the usage on err). "--help", "-h" and "help" print
// the usage on out.
int RunCommands(const char* program, const char* usage, const std::map<std::string, Command>& commands,
                const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

// The options of a render both hosts take: --seconds S and --out FILE (both needed), --rate R,
// --block B, --tempo BPM, --channels N, --settle S, and --midi FILE or --notes LIST.
struct RenderOptions
{
    double seconds = 0.0;
    double sampleRate = 44100.0;
    int blockSize = 512;
    std::string outputPath;
    std::vector<TimedMidi> midi;
    double tempo = 120.0;
    int channels = 2;  // outputs written, from the first
    double settle = 0.0;
};

// What a host accepts beyond the common ranges.
struct RenderLimits
{
    double lowestTempo;
    double highestTempo;
    int mostChannels;
};

// The render's known options and the host's own.
std::vector<KnownOption> RenderKnownOptions(const std::vector<KnownOption>& own);
// Reads the render options into `render`, the MIDI last (ReadRenderMidi), so that the host can
// check its own options before a MIDI file is read. Throws UsageError.
void ReadRenderOptions(const Options& options, const RenderLimits& limits, RenderOptions& render);
void ReadRenderMidi(const Options& options, RenderOptions& render);

} // namespace Morvane::HostSupport
