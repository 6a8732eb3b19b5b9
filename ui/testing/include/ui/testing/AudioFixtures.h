#pragma once

// Audio files for UI tests, fuzz seeds and benchmarks: WAV through the sample server's writer,
// AIFF laid out here (the server reads it and writes none), Ogg Vorbis through JUCE's writer.

#include "sampleserver/AudioFile.h"
#include "sampleserver/FileLayer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Morvane::Testing {

// A mono 16-bit WAV of the samples. False when it cannot be written.
inline bool WriteWav(const std::filesystem::path& path, const std::vector<float>& samples, float rate)
{
    StreamingService::AudioFileHeader header;
    header.sampleRate = rate;
    header.frames = static_cast<std::uint32_t>(samples.size());
    header.fileType = StreamingService::kFileTypeWav;
    header.sampleFormat = StreamingService::kSampleFormatInt16;
    header.channels = 1;
    header.bytesPerSample = 2;
    header.dataOffset = StreamingService::AudioFileHelper::kWavHeaderBytes;
    std::FILE* out = StreamingService::OpenFileRetrying(path.c_str(), "wb");
    if (out == nullptr)
        return false;
    std::uint8_t head[StreamingService::AudioFileHelper::kWavHeaderBytes];
    bool ok = StreamingService::AudioFileHelper::FillAifHeader(header, head) == 0 &&
              std::fwrite(head, 1, sizeof head, out) == sizeof head;
    std::vector<std::uint8_t> bytes(samples.size() * 2 + 2);
    ok = ok && StreamingService::AudioFileHelper(out, header)
                       .WriteFrames(samples.data(), nullptr, bytes.data(), static_cast<std::int32_t>(samples.size()),
                                    0) == 0;
    StreamingService::CloseFileCounted(out);
    return ok;
}

// A mono 16-bit AIFF of the samples.
inline bool WriteAiff(const std::filesystem::path& path, const std::vector<float>& samples, int rate)
{
    std::string bytes;
    const auto be32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += static_cast<char>((v >> shift) & 0xFF);
    };
    const auto be16 = [&](std::uint16_t v) {
        bytes += static_cast<char>(v >> 8);
        bytes += static_cast<char>(v & 0xFF);
    };
    const auto frames = static_cast<std::uint32_t>(samples.size());
    const std::uint32_t dataBytes = frames * 2;
    bytes += "FORM";
    be32(4 + 26 + 16 + dataBytes);
    bytes += "AIFF";
    bytes += "COMM";
    be32(18);
    be16(1);
    be32(frames);
    be16(16);
    // The rate as an 80-bit extended float: exponent 16383 + e, then the mantissa's top bit set.
    int exponent = 0;
    while ((rate >> (exponent + 1)) != 0)
        ++exponent;
    be16(static_cast<std::uint16_t>(16383 + exponent));
    be32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(rate) << (31 - exponent)));
    be32(0);
    bytes += "SSND";
    be32(8 + dataBytes);
    be32(0);
    be32(0);
    for (const float sample : samples)
        be16(static_cast<std::uint16_t>(static_cast<std::int16_t>(sample * 32767.0f)));
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A mono Ogg Vorbis file of the samples.
inline bool WriteOgg(const std::filesystem::path& path, const std::vector<float>& samples, int rate)
{
    juce::File file(path.string());
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (!stream->openedOk())
        return false;
    juce::OggVorbisAudioFormat ogg;
    std::unique_ptr<juce::AudioFormatWriter> writer(ogg.createWriterFor(stream.get(), rate, 1, 16, {}, 0));
    if (writer == nullptr)
        return false;
    (void)stream.release();
    const float* channels[] = { samples.data() };
    return writer->writeFromFloatArrays(channels, 1, static_cast<int>(samples.size()));
}

// Seconds of a constant level at the rate.
inline std::vector<float> Level(double seconds, float level, int rate = 1000)
{
    return std::vector<float>(static_cast<std::size_t>(seconds * rate), level);
}

} // namespace Morvane::Testing
