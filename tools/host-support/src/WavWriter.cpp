/*
 * Writes 16-bit PCM samples to a WAV file through a temporary file beside the target. The
 * constructor writes a header with its two size fields at zero, Write collects samples in memory,
 * and Flush passes them to the stream and counts them. Close must be called at the end: it fills
 * in the sizes and renames the file to its real name. A writer destroyed while its stream is still
 * open deletes the temporary file.
 */
#include "host-support/WavWriter.h"

#include "host-support/HostError.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <unistd.h>

namespace Morvane::HostSupport {

namespace {

constexpr int kBytesPerSample = 2;

void PutLittleEndian(std::uint8_t* out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

// NaN becomes silence, as clamping would let it through and rounding it gives no defined value.
// The scale is the same on both sides, so -1.0 gives -32767, not -32768.
std::int16_t WavWriter::ToPcm16(float sample)
{
    if (std::isnan(sample))
        return 0;
    const float clipped = std::clamp(sample, -1.0f, 1.0f);
    return static_cast<std::int16_t>(std::lround(clipped * 32767.0f));
}

WavWriter::WavWriter(const std::string& filePath, int channels, int sampleRate)
    : path(filePath), temporary(filePath + ".part-" + std::to_string(::getpid())),
      stream(temporary, std::ios::binary | std::ios::trunc), numChannels(channels)
{
    if (!stream)
        throw HostError("cannot write WAV file '" + path + "'");
    std::uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    // Bytes in one frame over all channels. Stereo gives 4, and at 44100 Hz a byte rate of 176400.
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
    // Not closed: the render stopped, and what it wrote must not pass for a whole file.
    if (stream.is_open())
    {
        stream.close();
        std::remove(temporary.c_str());
    }
}

// Takes one pointer per channel, each to at least numFrames samples, and stores them interleaved:
// left, right, left, right for stereo.
void WavWriter::Write(const std::vector<const float*>& channels, int numFrames)
{
    constexpr std::size_t kFlushBytes = std::size_t{1} << 20;
    const std::size_t held = frameBytes.size();
    // Grows the buffer behind the samples still held from earlier calls; out then starts at the
    // first new byte.
    frameBytes.resize(held + static_cast<std::size_t>(numFrames) * static_cast<std::size_t>(numChannels) * kBytesPerSample);
    std::uint8_t* out = frameBytes.data() + held;
    for (int frame = 0; frame < numFrames; ++frame)
        for (int channel = 0; channel < numChannels; ++channel, out += kBytesPerSample)
            PutLittleEndian(out, static_cast<std::uint16_t>(ToPcm16(channels[static_cast<std::size_t>(channel)][frame])),
                            kBytesPerSample);
    // Small blocks gather until there is 1 MiB, which saves a stream write per block.
    if (frameBytes.size() >= kFlushBytes)
        Flush();
}

void WavWriter::Flush()
{
    stream.write(reinterpret_cast<const char*>(frameBytes.data()), static_cast<std::streamsize>(frameBytes.size()));
    dataBytes += frameBytes.size();
    frameBytes.clear();
    if (!stream)
        throw HostError("cannot write WAV file '" + path + "'");
}

// A second call does nothing, because the stream is closed by then.
void WavWriter::Close()
{
    if (!stream.is_open())
        return;
    // Has to come first, since it brings dataBytes up to its final value and the sizes are
    // computed from that.
    Flush();
    std::uint8_t size[4];
    // The RIFF size leaves out its own first 8 bytes, so the 44-byte header counts as 36. With 100
    // stereo frames the data size is 400 and this one is 436.
    PutLittleEndian(size, static_cast<std::uint32_t>(36 + dataBytes), 4);
    stream.seekp(4);
    stream.write(reinterpret_cast<const char*>(size), 4);
    PutLittleEndian(size, static_cast<std::uint32_t>(dataBytes), 4);
    stream.seekp(40);
    stream.write(reinterpret_cast<const char*>(size), 4);
    stream.close();
    // The stream is tested after close so that a failure while writing out the last bytes also
    // keeps the file from getting its real name.
    if (!stream || std::rename(temporary.c_str(), path.c_str()) != 0)
    {
        std::remove(temporary.c_str());
        throw HostError("cannot write WAV file '" + path + "'");
    }
}

} // namespace Morvane::HostSupport
