#pragma once

// quillax-host: describe a plug-in, render it into a WAV file, save and restore its chunks.

#include "host-support/CommandLine.h"
#include "host-support/MidiInput.h"
#include "quillax-host/Description.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace Morvane::QuillaxHost {

class Instance;

using HostSupport::TimedMidi;

// What a render feeds the plug-in's audio input.
struct InputSignal
{
    enum Kind
    {
        kSilence,
        kRamp,  // a saw from -1 to 1 every 1024 frames
        kSine,
    };
    Kind kind = kSilence;
    double frequency = 440.0;  // sine only
};

// The input sample of a channel at a frame of the render (channel 1 is channel 0 inverted,
// so swapped channels show).
float InputSample(const InputSignal& signal, std::uint64_t frame, int channel, double sampleRate);

// `settle`: seconds of silent blocks, transport stopped, before the render.
struct RenderSettings : HostSupport::RenderOptions
{
    std::string library;
    InputSignal input;
    bool playing = true;
    bool bypass = false;
    std::string chunksPath;  // a chunk file restored before rendering when not empty
};

struct RenderResult
{
    std::uint64_t frames = 0;
    int channels = 0;
    int skippedMidi = 0;  // messages longer than a MIDI packet's four bytes
};

// Loads the plug-in, opens its first effect, restores the chunks, sets the master bypass when
// asked, and renders the outputs into a 16-bit WAV file in blocks, with the transport
// running from the start. Throws HostError.
RenderResult Render(const RenderSettings& settings);

// Renders silent blocks with the transport stopped for `seconds` of wall-clock time, paced so
// that a guest's own threads load a restored state as they would in a host.
void Settle(Instance& instance, double seconds, int blockSize);

// The description as quillax-host prints it.
void PrintDescription(const Description& description, std::ostream& out);

// quillax-host with its arguments (without the program name); returns the exit status:
// 0 success, 1 a failure while running, 2 a usage error.
int RunCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

} // namespace Morvane::QuillaxHost
