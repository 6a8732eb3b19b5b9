/*
 * Builds a 44-byte RIFF/WAVE header in memory and writes float audio to a file as interleaved
 * little-endian samples. FillAifHeader touches no file, so its caller has to write the bytes out.
 * WriteFrames picks a conversion by sample format, encodes into the caller's buffer and writes
 * that at the position of its first frame. Both refuse a header whose bytesPerSample disagrees
 * with its sampleFormat, because sizes and offsets rest on it.
 */
#include "sampleserver/AudioFile.h"
#include "sampleserver/FileLayer.h"

#include "ByteOrder.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace StreamingService {

namespace {

using namespace Bytes;

// Integer formats store values inside +-0.9999; a value that is not a number counts as low.
inline float Limit(float x)
{
    if (x >= 1.0f)
        return 0.9999f;
    if (x > -1.0f)
        return x;
    return -0.9999f;
}

// Integer samples are limited, scaled and truncated toward zero: 1.0 in 16 bits becomes 0.9999,
// times 32767 is 32763.7, stored as 32763. Floats keep their exact bits and bypass Limit.
template <int Bytes, bool Float>
inline void Encode(float x, std::uint8_t* p)
{
    if constexpr (Float)
    {
        PutLittle32(p, std::bit_cast<std::uint32_t>(x));
    }
    else if constexpr (Bytes == 2)
    {
        PutLittle16(p, static_cast<std::uint32_t>(static_cast<std::int32_t>(Limit(x) * 32767.0f)));
    }
    else if constexpr (Bytes == 3)
    {
        const auto v = static_cast<std::uint32_t>(static_cast<std::int32_t>(Limit(x) * 8388607.0f));
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
        p[2] = static_cast<std::uint8_t>(v >> 16);
    }
    else
    {
        // 2^31 itself does not fit an int32; the limit of 0.9999 keeps the product inside, so the
        // cast is defined.
        PutLittle32(p, static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<double>(Limit(x)) * 2147483648.0)));
    }
}

// For mono, channel1 is not read and may be null. Stereo samples alternate: with 3-byte samples,
// frame 1 puts channel 0 at byte 6 and channel 1 at byte 9.
template <int Bytes, bool Float>
void Convert(const float* channel0, const float* channel1, std::uint8_t* bytes, std::int32_t n, int channels)
{
    if (channels == 1)
    {
        for (std::int32_t i = 0; i < n; ++i)
            Encode<Bytes, Float>(channel0[i], bytes + i * Bytes);
        return;
    }
    for (std::int32_t i = 0; i < n; ++i)
    {
        Encode<Bytes, Float>(channel0[i], bytes + 2 * i * Bytes);
        Encode<Bytes, Float>(channel1[i], bytes + (2 * i + 1) * Bytes);
    }
}

} // namespace

// Fills bytes 0 to 43 with a WAV header whatever header.fileType says, or returns -1 before
// writing anything.
int AudioFileHelper::FillAifHeader(const AudioFileHeader& header, std::uint8_t* bytes)
{
    const int channels = header.channels;
    const int bytesPerSample = SampleFormatBytes(header.sampleFormat);
    // The rate test is a negated range so that a NaN fails it too; the integer cast below needs a
    // value in range.
    if (bytes == nullptr || (channels != 1 && channels != 2) || bytesPerSample == 0 ||
        bytesPerSample != header.bytesPerSample || !(header.sampleRate >= 0.0f && header.sampleRate < 4.0e9f))
        return -1;
    const auto rate = static_cast<std::uint64_t>(header.sampleRate);
    const std::uint64_t dataBytes = std::uint64_t { header.frames } * static_cast<std::uint64_t>(channels * bytesPerSample);
    const std::uint64_t bytesPerSecond = rate * static_cast<std::uint64_t>(channels * bytesPerSample);
    // A data chunk of odd size is followed by a pad byte, which the RIFF size counts.
    const std::uint64_t padded = dataBytes + (dataBytes & 1);
    // Both values go into 32-bit fields. Three mono 24-bit frames are 9 data bytes, padded to 10,
    // so the RIFF size is 46 while the data size stays 9.
    if (padded > 0xffffffffu - 36 || bytesPerSecond > 0xffffffffu)
        return -1;

    std::memcpy(bytes, "RIFF", 4);
    PutLittle32(bytes + 4, static_cast<std::uint32_t>(36 + padded));
    std::memcpy(bytes + 8, "WAVE", 4);
    std::memcpy(bytes + 12, "fmt ", 4);
    PutLittle32(bytes + 16, 16);
    // In the WAV format tag, 3 means IEEE float and 1 means integer PCM.
    PutLittle16(bytes + 20, header.sampleFormat == kSampleFormatFloat32 ? 3 : 1);
    PutLittle16(bytes + 22, static_cast<std::uint32_t>(channels));
    PutLittle32(bytes + 24, static_cast<std::uint32_t>(rate));
    PutLittle32(bytes + 28, static_cast<std::uint32_t>(bytesPerSecond));
    PutLittle16(bytes + 32, static_cast<std::uint32_t>(channels * bytesPerSample));
    PutLittle16(bytes + 34, static_cast<std::uint32_t>(bytesPerSample * 8));
    std::memcpy(bytes + 36, "data", 4);
    PutLittle32(bytes + 40, static_cast<std::uint32_t>(dataBytes));
    return 0;
}

// The caller's buffer must hold n * channels * bytesPerSample bytes; it is overwritten with the
// encoded piece.
int AudioFileHelper::WriteFrames(const float* channel0, const float* channel1, std::uint8_t* bytes, std::int32_t n,
                                 std::int64_t first) const
{
    const int channels = header.channels;
    const int bytesPerSample = SampleFormatBytes(header.sampleFormat);
    if (n < 0 || first < 0 || bytes == nullptr || channel0 == nullptr || (channels != 1 && channels != 2) ||
        (channels == 2 && channel1 == nullptr) || bytesPerSample == 0 || bytesPerSample != header.bytesPerSample)
        return -1;
    switch (header.sampleFormat)
    {
        case kSampleFormatInt16: Convert<2, false>(channel0, channel1, bytes, n, channels); break;
        case kSampleFormatInt24: Convert<3, false>(channel0, channel1, bytes, n, channels); break;
        case kSampleFormatInt32: Convert<4, false>(channel0, channel1, bytes, n, channels); break;
        default: Convert<4, true>(channel0, channel1, bytes, n, channels); break;
    }
    const std::int64_t bytesPerFrame = channels * bytesPerSample;
    const auto count = static_cast<std::size_t>(n * bytesPerFrame);
    // The position is computed from `first`, not from where the last call stopped, so a piece does
    // not depend on the one before it.
    if (!SeekFile(file, header.dataOffset + first * bytesPerFrame) || std::fwrite(bytes, 1, count, file) != count)
        return -1;
    const bool oddData = ((std::int64_t { header.frames } * bytesPerFrame) & 1) != 0;
    // Only a piece that ends at header.frames adds the pad byte, as the file position is then just
    // past the data.
    if (oddData && first + n == header.frames && std::fputc(0, file) == EOF)
        return -1;
    return 0;
}

} // namespace StreamingService
