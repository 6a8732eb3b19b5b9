/*
 * Implements three commands that load a plug-in outside a real host: one prints its description,
 * one renders audio from its first effect into a WAV file, one checks that its saved state
 * survives a round trip. RunCommandLine picks the command, whose function parses its options,
 * loads the module and takes the front effect of the description. Render then drives one Instance
 * block by block: fill inputs, queue MIDI, set the transport, process, write the outputs. Failures
 * leave as exceptions, UsageError for bad arguments and HostError for what the plug-in did.
 */
#include "quillax-host/CommandLine.h"

#include "quillax-host/ChunkFile.h"
#include "quillax-host/Instance.h"
#include "quillax-host/PluginModule.h"

#include "host-support/CommandLine.h"
#include "host-support/Files.h"
#include "host-support/MidiSchedule.h"
#include "host-support/WavWriter.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <ostream>
#include <sstream>
#include <thread>

namespace Morvane::QuillaxHost {

using HostSupport::KnownOption;
using HostSupport::ParseNumber;
using HostSupport::UsageError;

namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  quillax-host describe <plug-in.so>\n"
    "  quillax-host render <plug-in.so> --seconds S --out FILE.wav [--rate R] [--block B]\n"
    "               [--notes \"time:note:velocity:length,...\" | --midi FILE.mid]\n"
    "               [--input silence|ramp|sine:HZ] [--tempo BPM] [--transport playing|stopped]\n"
    "               [--bypass] [--channels N] [--chunks FILE] [--settle S]\n"
    "  quillax-host chunks <plug-in.so> [--in FILE] [--out FILE] [--set ID=VALUE]...\n"
    "\n"
    "describe prints what the plug-in tells its host. render plays its first effect for S\n"
    "seconds at R Hz (default 44100) in blocks of B samples (default 512) and writes its first\n"
    "N outputs (default 2) as 16-bit WAV; --bypass switches the master bypass on, --chunks\n"
    "restores a chunk file first, --settle renders S seconds of silent blocks, the transport\n"
    "stopped, before the render (a guest loads a restored state while it plays). chunks lists an instance's chunks (after restoring --in and\n"
    "setting parameters), saves them into --out and restores them into a second instance,\n"
    "which must give the same chunks back.\n";

// Render sets this parameter to 1.0 for --bypass; a plug-in that does not accept it makes the
// render fail rather than run without the bypass.
constexpr const char* kBypassID = "MasterBypassID";

// Shows a code as its four bytes, highest first, when all four are printable: 0x41424344 gives
// 'ABCD'. A single unprintable byte turns the whole code into decimal, so 1, whose top byte is
// zero, gives 1 without quotes.
std::string CodeText(std::uint32_t code)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        // The unsigned type matters: std::isprint is undefined for negative values other than EOF,
        // which a signed char above 0x7F would become.
        const auto c = static_cast<unsigned char>(code >> shift);
        if (!std::isprint(c))
            return std::to_string(code);
        text += static_cast<char>(c);
    }
    return "'" + text + "'";
}

std::string Hex(std::uint32_t value)
{
    // The longest text is 0x and eight digits with the closing zero, 11 characters, so it is never
    // cut.
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// Resolves a relative path against the current directory and folds "." and ".." by text alone,
// without following symbolic links or asking whether the file exists.
std::string Absolute(const std::string& path)
{
    return std::filesystem::absolute(path).lexically_normal().string();
}

void PrintField(const Field& field, std::ostream& out)
{
    out << "    field " << field.index << ": " << FieldKindName(field.kind);
    // Only these three kinds carry details beyond index and kind; the others end after the kind's
    // name.
    switch (field.kind)
    {
    case FieldKind::MidiNode:
        out << " \"" << field.name << "\", type " << field.nodeType << ", mask " << Hex(field.channelMask);
        break;
    case FieldKind::DataInPort: out << ", packets of " << field.packetSize << " bytes, type " << field.portType; break;
    case FieldKind::PrivateData: out << ", " << field.dataSize << " bytes, options " << field.options; break;
    default: break;
    }
    out << '\n';
}

// The plug-in's description; throws HostError when it describes no effect.
Description DescribeEffects(const PluginModule& module, const std::string& library)
{
    Description description = module.Describe();
    // A failing result rejects the plug-in even if it added effects before it failed. Past this
    // check the list is not empty, which is what lets the callers take effects.front().
    if (description.result != AAX_SUCCESS || description.effects.empty())
        throw HostError("'" + library + "' describes no effect (" + std::to_string(description.result) + ")");
    return description;
}

std::vector<Chunk> ReadChunks(const std::string& path)
{
    const auto bytes = HostSupport::ReadWholeFile(path, "chunk file");
    return ReadChunkFile(bytes.data(), bytes.size());
}

} // namespace

// Depends on the absolute frame number alone, not on the block, so the same signal comes out
// whatever the block size.
float InputSample(const InputSignal& signal, std::uint64_t frame, int channel, double sampleRate)
{
    float sample = 0.0f;
    switch (signal.kind)
    {
    case InputSignal::kSilence: break;
    // A sawtooth with a period of 1024 frames: frame 0 gives -1, frame 512 gives 0, frame 1023
    // gives about 0.998, and frame 1024 starts again at -1.
    case InputSignal::kRamp: sample = -1.0f + static_cast<float>(frame % 1024) / 512.0f; break;
    // Half amplitude, so the sine stays within -0.5 to 0.5. The phase is computed in double from
    // the frame number, which avoids the drift of a phase added up sample by sample.
    case InputSignal::kSine:
        sample = static_cast<float>(
            0.5 * std::sin(2.0 * std::numbers::pi * signal.frequency * static_cast<double>(frame) / sampleRate));
        break;
    }
    // The second channel is the first one inverted, so swapped or mixed channels show up in the
    // output. Channels from the third on equal the first.
    return channel == 1 ? -sample : sample;
}

void PrintDescription(const Description& description, std::ostream& out)
{
    out << "result: " << description.result << '\n';
    out << "manufacturer: " << description.manufacturer.value_or("(none)") << '\n';
    for (const std::string& package : description.packages)
        out << "package: " << package << '\n';
    if (description.packageVersion)
        out << "package version: " << *description.packageVersion << '\n';
    for (const std::string& refusal : description.refusals)
        out << "refused: " << refusal << '\n';
    out << "effects: " << description.effects.size() << '\n';
    for (const Effect& effect : description.effects)
    {
        out << "effect " << effect.identifier << '\n';
        for (const std::string& name : effect.names)
            out << "  name: " << name << '\n';
        for (const std::uint32_t category : effect.categories)
            out << "  category: " << category << '\n';
        out << "  procedures:";
        for (const Procedure& procedure : effect.procedures)
            out << ' ' << procedure.id;
        out << '\n';
        for (std::size_t c = 0; c < effect.components.size(); ++c)
        {
            const Component& component = effect.components[c];
            out << "  component " << c << '\n';
            // Sorts a copy, since the description is const and keeps the fields in the order the
            // plug-in declared them.
            std::vector<Field> fields = component.fields;
            std::stable_sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) { return a.index < b.index; });
            for (const Field& field : fields)
                PrintField(field, out);
            for (const Stem& stem : component.auxOutputStems)
                out << "    stem " << stem.name << ": format " << stem.format << '\n';
            out << "    channels: " << component.InputChannels() << " in, " << component.OutputChannels() << " out\n";
            out << "    process procedure: " << (component.processProc != nullptr ? "native" : "none") << '\n';
            for (const Property& property : component.processProperties)
                out << "    property " << property.id << " = " << property.value << '\n';
        }
    }
}

// Runs blocks with the transport stopped at position zero for a span of wall-clock time, not of
// audio: how many blocks that makes depends on the machine. The transport is left changed, so the
// caller must set it again before rendering.
void Settle(Instance& instance, double seconds, int blockSize)
{
    TransportState& transport = instance.Transport();
    transport.playing = false;
    transport.ticks = 0;
    transport.sampleLocation = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline)
    {
        ProcessBlock({&instance}, blockSize);
        // Takes the MIDI output of the block and drops it, so that none is left over for the
        // render.
        instance.TakeMidiOutput();
        // Gives the plug-in's own threads time to work between blocks and keeps the loop from
        // spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

RenderResult Render(const RenderSettings& settings)
{
    // Rounds to the nearest frame: 0.5 seconds at 44100 Hz are 22050 frames.
    const auto totalFrames = static_cast<std::uint64_t>(std::llround(settings.seconds * settings.sampleRate));
    // The chunk file is read before the module is loaded, so an unreadable file ends the command
    // before any plug-in code runs.
    std::vector<Chunk> chunks;
    if (!settings.chunksPath.empty())
        chunks = ReadChunks(settings.chunksPath);

    PluginModule module(Absolute(settings.library));
    const Description description = DescribeEffects(module, settings.library);
    const Effect& effect = description.effects.front();
    // The instance is declared after the module and the description, so it is destroyed before
    // both of them, also when an exception unwinds.
    auto instance = Instance::Open(effect, module.ClassFactory(kAAX_ProcPtrID_Create_EffectParameters),
                                   static_cast<float>(settings.sampleRate), settings.blockSize);

    if (settings.channels > instance->OutputChannels())
        throw HostError("'" + settings.library + "' has " + std::to_string(instance->OutputChannels()) +
                        " outputs, not " + std::to_string(settings.channels));
    // Two bytes for each 16-bit sample: stereo at 44100 Hz takes 176400 bytes a second. Checking
    // here stops an oversized render before the writer is constructed.
    if (totalFrames * static_cast<std::uint64_t>(settings.channels * 2) > HostSupport::WavWriter::kMaxDataBytes)
        throw HostError("the render is too long for a WAV file");
    instance->RestoreChunks(chunks);
    // Comes after the restore, so that the switch has the last word over a bypass value held in
    // the chunks.
    if (settings.bypass && instance->SetParameter(kBypassID, 1.0) != AAX_SUCCESS)
        throw HostError("'" + settings.library + "' has no master bypass");

    HostSupport::WavWriter wav(settings.outputPath, settings.channels, static_cast<int>(settings.sampleRate));
    HostSupport::MidiSchedule schedule(settings.midi, settings.sampleRate);
    std::vector<HostSupport::MidiSchedule::Message> messages;
    std::vector<const float*> outputs(static_cast<std::size_t>(settings.channels));
    RenderResult result{totalFrames, settings.channels, 0};

    // A reference into the instance: what is assigned to it below is what the next ProcessBlock
    // works with.
    TransportState& transport = instance->Transport();
    // Set ahead of Settle, which changes the other transport values but leaves the tempo alone.
    transport.tempo = settings.tempo;
    if (settings.settle > 0.0)
        Settle(*instance, settings.settle, settings.blockSize);
    // Wipes what settling left behind. The tempo goes with it and has to be set a second time.
    transport = TransportState{};
    transport.tempo = settings.tempo;
    transport.playing = settings.playing;
    for (std::uint64_t frame = 0; frame < totalFrames;)
    {
        // The last block may be shorter: 1000 frames in blocks of 512 run as 512 and 488.
        const auto length = static_cast<std::int32_t>(
            std::min<std::uint64_t>(static_cast<std::uint64_t>(settings.blockSize), totalFrames - frame));
        // Fills every input the effect has, however many outputs are written to the file.
        for (int channel = 0; channel < instance->InputChannels(); ++channel)
            for (std::int32_t i = 0; i < length; ++i)
                instance->Input(channel)[i] =
                    InputSample(settings.input, frame + static_cast<std::uint64_t>(i), channel, settings.sampleRate);
        schedule.Take(frame, length, messages);
        for (const auto& message : messages)
        {
            // A packet takes one to four bytes. Empty and longer messages, such as most system
            // exclusive ones, are counted and left out, which also keeps the copy below inside
            // mData.
            if (message.bytes->empty() || message.bytes->size() > 4)
            {
                ++result.skippedMidi;
                continue;
            }
            AAX_CMidiPacket packet;
            packet.mTimestamp = static_cast<std::uint32_t>(message.offset);
            packet.mLength = static_cast<std::uint32_t>(message.bytes->size());
            std::copy(message.bytes->begin(), message.bytes->end(), packet.mData);
            instance->QueueMidi(packet);
        }
        // Position in quarter notes from the start: frame 22050 at 44100 Hz is 0.5 seconds, which
        // at 120 BPM makes one quarter, so kTicksPerQuarter ticks. It is computed afresh from the
        // frame number, so rounding does not add up over blocks.
        const double quarters = static_cast<double>(frame) / settings.sampleRate * settings.tempo / 60.0;
        // The sample location moves on even with the transport stopped; only the ticks stay at
        // zero then.
        transport.sampleLocation = static_cast<std::int64_t>(frame);
        transport.ticks = settings.playing ? std::llround(quarters * static_cast<double>(kTicksPerQuarter)) : 0;

        ProcessBlock({instance.get()}, length);
        // The output pointers are fetched again after each block rather than kept from the one
        // before.
        for (int channel = 0; channel < settings.channels; ++channel)
            outputs[static_cast<std::size_t>(channel)] = instance->Output(channel);
        wav.Write(outputs, length);
        instance->TakeMidiOutput();
        frame += static_cast<std::uint64_t>(length);
    }
    wav.Close();
    return result;
}

namespace {

RenderSettings ParseRender(const std::vector<std::string>& arguments)
{
    RenderSettings settings;
    settings.library = HostSupport::PluginArgument(arguments);
    // Option parsing starts at index 2, behind the command and the plug-in path.
    const HostSupport::Options options = HostSupport::ParseOptions(
        arguments, 2,
        HostSupport::RenderKnownOptions({{"--input", KnownOption::kValue}, {"--transport", KnownOption::kValue},
                                         {"--bypass", KnownOption::kFlag}, {"--chunks", KnownOption::kValue}}));
    HostSupport::ReadRenderOptions(options, {.lowestTempo = 1.0, .highestTempo = 999.0, .mostChannels = 64}, settings);
    if (options.Has("--transport"))
    {
        const std::string transport = options.Value("--transport");
        if (transport != "playing" && transport != "stopped")
            throw UsageError("--transport is playing or stopped, not '" + transport + "'");
        settings.playing = transport == "playing";
    }
    if (options.Has("--input"))
    {
        const std::string input = options.Value("--input");
        // An absent --input leaves the default of RenderSettings; a word outside the three forms
        // is a usage error, not silence.
        if (input == "silence")
            settings.input.kind = InputSignal::kSilence;
        else if (input == "ramp")
            settings.input.kind = InputSignal::kRamp;
        else if (input.rfind("sine:", 0) == 0)
        {
            settings.input.kind = InputSignal::kSine;
            settings.input.frequency = ParseNumber("--input sine", input.substr(5), 1.0, 100000.0);
        }
        else
            throw UsageError("--input is silence, ramp or sine:HZ, not '" + input + "'");
    }
    settings.bypass = options.Has("--bypass");
    // Render takes an empty path to mean that there are no chunks to restore.
    settings.chunksPath = options.Value("--chunks");
    HostSupport::ReadRenderMidi(options, settings);
    return settings;
}

void RenderCommand(const std::vector<std::string>& arguments, std::ostream& out)
{
    const RenderSettings settings = ParseRender(arguments);
    const RenderResult result = Render(settings);
    std::fflush(stdout);
    out << "rendered " << result.frames << " frames of " << result.channels << " channel"
        << (result.channels == 1 ? "" : "s") << " into " << settings.outputPath << '\n';
    if (result.skippedMidi > 0)
        out << "skipped " << result.skippedMidi << " MIDI messages longer than four bytes\n";
}

void Describe(const std::string& library, std::ostream& out)
{
    const PluginModule module(Absolute(library));
    const Description description = module.Describe();
    // The plug-in prints through C stdio; ours follows it.
    std::fflush(stdout);
    // Printed before the result is judged, so a failed description still shows its effects and
    // refusals.
    PrintDescription(description, out);
    if (description.result != AAX_SUCCESS)
        throw HostError("the description failed (" + std::to_string(description.result) + ")");
}

// Round trip of the state: restore and set parameters in a first instance, save its chunks,
// restore them into a second and compare. Options, values and the --in file are all read before
// the plug-in is loaded, so mistakes there end the command early.
void Chunks(const std::vector<std::string>& arguments, std::ostream& out)
{
    const std::string& library = HostSupport::PluginArgument(arguments);
    const HostSupport::Options options = HostSupport::ParseOptions(
        arguments, 2, {{"--in", KnownOption::kValue}, {"--out", KnownOption::kValue}, {"--set", KnownOption::kRepeated}});
    std::vector<std::pair<std::string, double>> sets;
    for (const std::string& set : options.All("--set"))
    {
        // Splits at the first equals sign: "gain=0.5" sets gain to 0.5, while "=0.5" has no ID and
        // is refused. Values are limited to 0 to 1.
        const auto equals = set.find('=');
        if (equals == std::string::npos || equals == 0)
            throw UsageError("--set is ID=VALUE, not '" + set + "'");
        sets.emplace_back(set.substr(0, equals), ParseNumber("--set " + set.substr(0, equals), set.substr(equals + 1), 0.0, 1.0));
    }
    std::vector<Chunk> restored;
    if (options.Has("--in"))
        restored = ReadChunks(options.Value("--in"));

    const PluginModule module(Absolute(library));
    const Description description = DescribeEffects(module, library);
    const Effect& effect = description.effects.front();
    const AAX_BinaryClassFactory& factory = module.ClassFactory(kAAX_ProcPtrID_Create_EffectParameters);

    std::vector<Chunk> saved;
    {
        auto first = Instance::Open(effect, factory);
        first->RestoreChunks(restored);
        // Applied after the restore and in command-line order, so a parameter set here overrides
        // the chunks, and a later --set of the same ID comes last.
        for (const auto& [id, value] : sets)
            if (first->SetParameter(id, value) != AAX_SUCCESS)
                throw HostError("the plug-in refused " + id + "=" + std::to_string(value));
        saved = first->SaveChunks();
    }
    std::fflush(stdout);
    for (const Chunk& chunk : saved)
        out << "chunk " << CodeText(chunk.id) << ": " << chunk.data.size() << " bytes\n";
    if (options.Has("--out"))
    {
        // Written before the comparison below, so the file is there even when the round trip
        // fails.
        HostSupport::WriteWholeFile(options.Value("--out"), WriteChunkFile(saved), "chunk file");
        out << "saved " << saved.size() << " chunks into " << options.Value("--out") << '\n';
    }

    auto second = Instance::Open(effect, factory);
    second->RestoreChunks(saved);
    const std::vector<Chunk> again = second->SaveChunks();
    std::fflush(stdout);
    // Compares the whole lists, so a different number or order of chunks fails as much as
    // different data.
    if (again != saved)
        throw HostError("a new instance restored from the chunks gives other chunks back");
    out << "restored into a new instance: the same chunks\n";
}

} // namespace

int RunCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    // The handlers hold out by reference, so they must not be kept beyond this call.
    return HostSupport::RunCommands(
        "quillax-host", kUsage,
        {{"describe", HostSupport::LibraryCommand([&](const std::string& library) { Describe(library, out); })},
         {"render", [&](const std::vector<std::string>& command) { RenderCommand(command, out); }},
         {"chunks", [&](const std::vector<std::string>& command) { Chunks(command, out); }}},
        arguments, out, err);
}

} // namespace Morvane::QuillaxHost
