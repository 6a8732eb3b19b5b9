#include "kelto-host/Render.h"

#include "kelto-host/PluginHost.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace Morvane::KeltoHost {

using namespace Morvane::Vst2;

namespace {

constexpr int kBytesPerSample = 2;
constexpr std::uint64_t kMaxWavDataBytes = 0xFFFFFFFFull - 36;  // the RIFF size field is 32 bits
constexpr double kRenderTempo = 120.0;

void PutLittleEndian(std::uint8_t* out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::int16_t ToPcm16(float sample)
{
    if (std::isnan(sample))
        return 0;
    const float clipped = std::clamp(sample, -1.0f, 1.0f);
    return static_cast<std::int16_t>(std::lround(clipped * 32767.0f));
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& path, const char* what)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        throw HostError(std::string("cannot open ") + what + " '" + path + "'");
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& data, const char* what)
{
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    if (stream)
        stream.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!stream)
        throw HostError(std::string("cannot write ") + what + " '" + path + "'");
}

} // namespace

WavWriter::WavWriter(const std::string& filePath, int channels, int sampleRate)
    : stream(filePath, std::ios::binary | std::ios::trunc), path(filePath), numChannels(channels)
{
    if (!stream)
        throw HostError("cannot write WAV file '" + path + "'");
    std::uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    const auto blockAlign = static_cast<std::uint32_t>(numChannels * kBytesPerSample);
    PutLittleEndian(header + 16, 16, 4);  // fmt chunk size
    PutLittleEndian(header + 20, 1, 2);   // PCM
    PutLittleEndian(header + 22, static_cast<std::uint32_t>(numChannels), 2);
    PutLittleEndian(header + 24, static_cast<std::uint32_t>(sampleRate), 4);
    PutLittleEndian(header + 28, static_cast<std::uint32_t>(sampleRate) * blockAlign, 4);
    PutLittleEndian(header + 32, blockAlign, 2);
    PutLittleEndian(header + 34, 8 * kBytesPerSample, 2);
    header[36] = 'd';
    header[37] = 'a';
    header[38] = 't';
    header[39] = 'a';
    stream.write(reinterpret_cast<const char*>(header), sizeof header);
}

WavWriter::~WavWriter()
{
    try
    {
        Close();
    }
    catch (...)
    {
    }
}

void WavWriter::Write(const std::vector<const float*>& channels, int numFrames)
{
    frameBytes.resize(static_cast<std::size_t>(numFrames) * static_cast<std::size_t>(numChannels) * kBytesPerSample);
    std::uint8_t* out = frameBytes.data();
    for (int frame = 0; frame < numFrames; ++frame)
        for (int channel = 0; channel < numChannels; ++channel, out += kBytesPerSample)
            PutLittleEndian(out, static_cast<std::uint16_t>(ToPcm16(channels[static_cast<std::size_t>(channel)][frame])),
                            kBytesPerSample);
    stream.write(reinterpret_cast<const char*>(frameBytes.data()), static_cast<std::streamsize>(frameBytes.size()));
    dataBytes += frameBytes.size();
    if (!stream)
        throw HostError("cannot write WAV file '" + path + "'");
}

void WavWriter::Close()
{
    if (!stream.is_open())
        return;
    std::uint8_t size[4];
    PutLittleEndian(size, static_cast<std::uint32_t>(36 + dataBytes), 4);
    stream.seekp(4);
    stream.write(reinterpret_cast<const char*>(size), 4);
    PutLittleEndian(size, static_cast<std::uint32_t>(dataBytes), 4);
    stream.seekp(40);
    stream.write(reinterpret_cast<const char*>(size), 4);
    stream.close();
    if (!stream)
        throw HostError("cannot write WAV file '" + path + "'");
}

RenderResult Render(const RenderSettings& settings)
{
    const auto totalFrames = static_cast<std::uint64_t>(std::llround(settings.seconds * settings.sampleRate));
    const auto rate = static_cast<int>(settings.sampleRate);

    std::vector<std::uint8_t> chunk;
    if (!settings.chunkIn.empty())
        chunk = ReadWholeFile(settings.chunkIn, "chunk file");

    PluginHost host(settings.library);
    const int channels = std::min(host.Effect().numOutputs, 2);
    if (channels <= 0)
        throw HostError("'" + settings.library + "' has no audio outputs to render");
    if (totalFrames * static_cast<std::uint64_t>(channels * kBytesPerSample) > kMaxWavDataBytes)
        throw HostError("the render is too long for a WAV file");

    if (!settings.chunkIn.empty() && host.SetChunk(chunk) == 0)
        throw HostError("the plug-in refused the chunk from '" + settings.chunkIn + "'");

    WavWriter wav(settings.outputPath, channels, rate);
    host.Start(settings.sampleRate, settings.blockSize);

    struct ScheduledEvent
    {
        std::uint64_t frame;
        const std::vector<std::uint8_t>* bytes;
    };
    std::vector<ScheduledEvent> schedule;
    for (const TimedMidi& midi : settings.midi)
        schedule.push_back({static_cast<std::uint64_t>(std::llround(midi.seconds * settings.sampleRate)), &midi.bytes});
    std::stable_sort(schedule.begin(), schedule.end(),
                     [](const ScheduledEvent& a, const ScheduledEvent& b) { return a.frame < b.frame; });

    VstTimeInfo& time = host.TimeInfo();
    time = VstTimeInfo{};
    time.sampleRate = settings.sampleRate;
    time.tempo = kRenderTempo;
    time.timeSigNumerator = 4;
    time.timeSigDenominator = 4;

    std::size_t nextEvent = 0;
    std::vector<MidiEvent> blockEvents;
    std::vector<const float*> outputs(static_cast<std::size_t>(channels));
    for (std::uint64_t frame = 0; frame < totalFrames;)
    {
        const auto length = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(settings.blockSize),
                                                                      totalFrames - frame));
        blockEvents.clear();
        while (nextEvent < schedule.size() && schedule[nextEvent].frame < frame + static_cast<std::uint64_t>(length))
        {
            blockEvents.push_back({static_cast<int>(schedule[nextEvent].frame - frame), *schedule[nextEvent].bytes});
            ++nextEvent;
        }

        const double quarters = static_cast<double>(frame) / settings.sampleRate * kRenderTempo / 60.0;
        time.samplePos = static_cast<double>(frame);
        time.ppqPos = quarters;
        time.barStartPos = std::floor(quarters / 4.0) * 4.0;
        time.flags = kVstTransportPlaying | kVstPpqPosValid | kVstTempoValid | kVstTimeSigValid | kVstBarsValid |
                     (frame == 0 ? kVstTransportChanged : 0);

        host.ProcessBlock(length, blockEvents);
        for (int channel = 0; channel < channels; ++channel)
            outputs[static_cast<std::size_t>(channel)] = host.Output(channel).data();
        wav.Write(outputs, length);
        host.TakeMidiOutput();
        frame += static_cast<std::uint64_t>(length);
    }
    wav.Close();

    RenderResult result{totalFrames, channels, 0};
    if (!settings.chunkOut.empty())
    {
        const std::vector<std::uint8_t> saved = host.GetChunk();
        WriteWholeFile(settings.chunkOut, saved, "chunk file");
        result.chunkBytesSaved = saved.size();
    }
    return result;
}

} // namespace Morvane::KeltoHost
