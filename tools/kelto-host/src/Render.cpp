#include "kelto-host/Render.h"

#include "kelto-host/PluginHost.h"

#include "host-support/Files.h"
#include "host-support/MidiSchedule.h"
#include "host-support/WavWriter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace Morvane::KeltoHost {

using namespace Morvane::Vst2;
using namespace Morvane::HostSupport;

namespace {

void RestoreVariable(const char* name, const std::optional<std::string>& value)
{
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

constexpr int kBytesPerSample = 2;
// Rendered after the plug-in reported its state loaded: the commands of the load still
// queued in the plug-in take a few of its blocks.
constexpr double kSecondsAfterSettle = 0.25;
// One load can queue another behind it (a rate change after the plug-in rendered reloads
// the state once more): settled is reported, then no report for this long.
constexpr double kQuietSeconds = 1.5;

} // namespace

bool SettlePlugin(PluginHost& host, double seconds)
{
    VstTimeInfo& time = host.TimeInfo();
    const VstTimeInfo kept = time;
    time.flags &= ~(kVstTransportPlaying | kVstTransportChanged);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    const auto quiet = std::chrono::duration<double>(kQuietSeconds);
    // Blocks come at the pace a real-time host gives them (the load moves on as the kernel
    // takes its commands, a block at a time); between them the host waits on the plug-in's
    // report itself, which ends the wait at once.
    const auto blockTime = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(host.BlockSize() / std::max(host.SampleRate(), 1.0)));
    // Reports counted since the host cleared its calls (a restore may report before this).
    std::uint64_t reports = 0;
    auto lastReport = Clock::now();
    for (auto now = Clock::now(); now < deadline; now = Clock::now())
    {
        if (const std::uint64_t seen = host.CallCount(audioMasterUpdateDisplay); seen != reports)
        {
            reports = seen;
            lastReport = now;
        }
        else if (reports > 0 && now - lastReport >= quiet)
        {
            break;
        }
        host.ProcessBlock(host.BlockSize());
        host.TakeMidiOutput();
        const auto until = std::min(Clock::now() + blockTime, deadline);
        for (;;)
        {
            const std::uint64_t seen = host.WaitForCall(audioMasterUpdateDisplay, reports, until - Clock::now());
            if (seen != reports)
            {
                reports = seen;
                lastReport = Clock::now();
            }
            if (Clock::now() >= until)
                break;
        }
    }
    const auto after = static_cast<int>(std::ceil(kSecondsAfterSettle * host.SampleRate() / host.BlockSize()));
    for (int i = 0; i < after; ++i)
        host.ProcessBlock(host.BlockSize());
    host.TakeMidiOutput();
    time = kept;
    return reports > 0;
}

RenderResult Render(const RenderSettings& settings)
{
    const auto totalFrames = static_cast<std::uint64_t>(std::llround(settings.seconds * settings.sampleRate));
    const auto rate = static_cast<int>(settings.sampleRate);

    std::vector<std::uint8_t> chunk;
    if (!settings.chunkIn.empty())
        chunk = ReadWholeFile(settings.chunkIn, "chunk file");

    // The plug-in reads the seed from its environment when an instance is made (the name is
    // the engine's kFixedSeedsVariable); the process's own setting comes back afterwards.
    std::optional<std::string> seedBefore;
    if (const char* before = std::getenv("KELTO_FIXED_SEEDS"))
        seedBefore = before;
    if (settings.fixedSeed != 0)
        setenv("KELTO_FIXED_SEEDS", std::to_string(settings.fixedSeed).c_str(), 1);
    else
        unsetenv("KELTO_FIXED_SEEDS");
    std::optional<PluginHost> made;
    try
    {
        made.emplace(settings.library);
    }
    catch (...)
    {
        RestoreVariable("KELTO_FIXED_SEEDS", seedBefore);
        throw;
    }
    RestoreVariable("KELTO_FIXED_SEEDS", seedBefore);
    PluginHost& host = *made;
    const int channels = std::min(host.Effect().numOutputs, std::max(settings.channels, 1));
    if (channels <= 0)
        throw HostError("'" + settings.library + "' has no audio outputs to render");
    if (totalFrames * static_cast<std::uint64_t>(channels * kBytesPerSample) > WavWriter::kMaxDataBytes)
        throw HostError("the render is too long for a WAV file");

    // A restore reports its state loaded while the chunk is set or right after: what the
    // settling waits for is counted from here.
    const auto settleFrom = std::chrono::steady_clock::now();
    host.ClearCalls();
    if (!settings.chunkIn.empty() && host.SetChunk(chunk) == 0)
        throw HostError("the plug-in refused the chunk from '" + settings.chunkIn + "'");

    WavWriter wav(settings.outputPath, channels, rate);
    // Rendered far faster than real time: told so, the plug-in lets each block wait for the
    // work its own threads owe it (long samples stream from disk a block ahead).
    host.SetProcessLevel(kVstProcessLevelOffline);
    host.Start(settings.sampleRate, settings.blockSize);

    MidiSchedule schedule(settings.midi, settings.sampleRate);
    std::vector<MidiSchedule::Message> blockMessages;

    VstTimeInfo& time = host.TimeInfo();
    time = VstTimeInfo{};
    time.sampleRate = settings.sampleRate;
    time.tempo = settings.tempo;
    time.timeSigNumerator = 4;
    time.timeSigDenominator = 4;
    time.flags = kVstPpqPosValid | kVstTempoValid | kVstTimeSigValid | kVstBarsValid;
    if (settings.settle > 0.0 && !SettlePlugin(host, settings.settle))
        throw HostError("the plug-in did not report its state loaded within " + std::to_string(settings.settle) +
                        " seconds");
    const double settleSeconds =
        settings.settle > 0.0 ? std::chrono::duration<double>(std::chrono::steady_clock::now() - settleFrom).count() : 0.0;

    std::vector<MidiEvent> blockEvents;
    bool wasPlaying = false;
    std::vector<const float*> outputs(static_cast<std::size_t>(channels));
    double squares = 0.0;
    double peak = 0.0;
    for (std::uint64_t frame = 0; frame < totalFrames;)
    {
        const auto length = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(settings.blockSize),
                                                                      totalFrames - frame));
        schedule.Take(frame, length, blockMessages);
        blockEvents.clear();
        for (const MidiSchedule::Message& message : blockMessages)
            blockEvents.push_back({message.offset, *message.bytes});

        const double seconds = static_cast<double>(frame) / settings.sampleRate;
        const bool playing = seconds >= settings.start && (settings.stop < 0.0 || seconds < settings.stop);
        const double played = std::max(0.0, (settings.stop >= 0.0 ? std::min(seconds, settings.stop) : seconds) -
                                                 settings.start);
        const double quarters = played * settings.tempo / 60.0;
        time.samplePos = static_cast<double>(frame);
        time.ppqPos = quarters;
        time.barStartPos = std::floor(quarters / 4.0) * 4.0;
        time.flags = (playing ? kVstTransportPlaying : 0) | kVstPpqPosValid | kVstTempoValid | kVstTimeSigValid |
                     kVstBarsValid | (playing != wasPlaying || frame == 0 ? kVstTransportChanged : 0);
        wasPlaying = playing;

        host.ProcessBlock(length, blockEvents);
        for (int channel = 0; channel < channels; ++channel)
            outputs[static_cast<std::size_t>(channel)] = host.Output(channel).data();
        wav.Write(outputs, length);
        for (const float* channel : outputs)
            for (int i = 0; i < length; ++i)
            {
                squares += static_cast<double>(channel[i]) * channel[i];
                peak = std::max(peak, static_cast<double>(std::fabs(channel[i])));
            }
        host.TakeMidiOutput();
        frame += static_cast<std::uint64_t>(length);
    }
    wav.Close();

    RenderResult result{totalFrames, channels, 0};
    if (totalFrames > 0)
        result.rms = std::sqrt(squares / static_cast<double>(totalFrames * static_cast<std::uint64_t>(channels)));
    result.peak = peak;
    result.settleSeconds = settleSeconds;
    if (!settings.chunkOut.empty())
    {
        const std::vector<std::uint8_t> saved = host.GetChunk();
        WriteWholeFile(settings.chunkOut, saved, "chunk file");
        result.chunkBytesSaved = saved.size();
    }
    return result;
}

} // namespace Morvane::KeltoHost
