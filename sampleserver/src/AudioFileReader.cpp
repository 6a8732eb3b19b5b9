/*
 * Finds where the samples lie in an AIFF, AIFC or WAV file and decodes runs of its frames to
 * float. ReadAudioFileHeader picks a parser by the file's first four bytes; the parser walks the
 * chunks, fills a header and has FinishHeader cut the frame count to what the file holds.
 * AudioFileHelper::ReadFrames relies on such a header: it turns a frame number into a byte
 * position, reads the stored bytes into the caller's buffer and passes them through ConvertFormat,
 * Convert and Decode, instantiated by byte order, sample size and number type.
 */
#include "sampleserver/AudioFile.h"
#include "sampleserver/FileLayer.h"

#include "ByteOrder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace StreamingService {

namespace {

using namespace Bytes;

// A short read counts as failure, so a caller that gets true may use all `count` bytes.
bool ReadAt(std::FILE* file, std::int64_t position, void* bytes, std::size_t count)
{
    return SeekFile(file, position) && std::fread(bytes, 1, count, file) == count;
}

// Compares exactly four bytes without a terminator; ids shorter than that carry their padding, as
// "fmt " does.
bool IsId(const std::uint8_t* bytes, const char* id)
{
    return std::memcmp(bytes, id, 4) == 0;
}

// The 80-bit extended number of an AIFF rate: the exponent rebiased and the 52 mantissa
// bits below the explicit integer bit kept. Negative numbers give 0; numbers beyond a
// double's range give infinity or 0.
double ExtendedToDouble(const std::uint8_t* bytes)
{
    const std::uint16_t signAndExponent = Big16(bytes);
    const std::uint64_t mantissa = Big64(bytes + 2);
    if ((signAndExponent & 0x8000) != 0)
        return 0.0;
    const int exponent = signAndExponent & 0x7fff;
    if (exponent == 0 && mantissa == 0)
        return 0.0;
    // NaN patterns land here too; UsableRate then refuses the infinity.
    if (exponent == 0x7fff)
        return std::numeric_limits<double>::infinity();
    const int unbiased = exponent - 16383;
    if (unbiased > 1023)
        return std::numeric_limits<double>::infinity();
    if (unbiased < -1022)
        return 0.0;
    // The shift by 11 brings the explicit integer bit to bit 52, where the mask drops it; the
    // lowest 11 bits are cut, not rounded. For 44100 the exponent is 16398, so unbiased is 15, and
    // the mantissa is 0xac44 in its top 16 bits.
    const std::uint64_t bits =
        (static_cast<std::uint64_t>(unbiased + 1023) << 52) | ((mantissa >> 11) & ((std::uint64_t { 1 } << 52) - 1));
    return std::bit_cast<double>(bits);
}

// Tested after narrowing to float, so a tiny rate that became 0 is refused as well.
bool UsableRate(float rate)
{
    return std::isfinite(rate) && rate > 0.0f;
}

// Cuts the frame count to what the file holds after the data offset; false when the data
// offset lies past the end.
bool FinishHeader(AudioFileHeader& header, std::uint64_t declaredFrames, std::int64_t fileSize)
{
    if (header.dataOffset < 0 || header.dataOffset > fileSize)
        return false;
    const auto bytesPerFrame = static_cast<std::uint64_t>(header.BytesPerFrame());
    // The callers have accepted a format by now, so the divisor is not 0. With 1000 frames
    // declared, 4 bytes a frame and 2000 bytes behind the data offset, 500 frames remain. Data
    // starting exactly at the file's end gives 0 frames and still succeeds.
    const std::uint64_t held = static_cast<std::uint64_t>(fileSize - header.dataOffset) / bytesPerFrame;
    header.frames = static_cast<std::uint32_t>(std::min<std::uint64_t>({ declaredFrames, held, 0xffffffffu }));
    return true;
}

// COMM and SSND may come in either order, so the frame count is settled after the walk. Other
// chunks are skipped; a COMM that can't be played refuses the whole file.
bool ReadAiff(std::FILE* file, std::int64_t fileSize, AudioFileHeader& header)
{
    std::uint8_t form[8];
    if (!ReadAt(file, 4, form, sizeof form))
        return false;
    if (IsId(form + 4, "AIFF"))
        header.fileType = kFileTypeAiff;
    else if (IsId(form + 4, "AIFC"))
        header.fileType = kFileTypeAifc;
    else
        return false;
    const bool aifc = header.fileType == kFileTypeAifc;
    // The stored size leaves out the first 8 bytes. One larger than the file is cut to it.
    const std::int64_t end = std::min<std::int64_t>(std::int64_t { Big32(form) } + 8, fileSize);

    bool haveFormat = false;
    bool haveData = false;
    std::uint64_t declaredFrames = 0;
    std::int64_t position = 12;
    while (position < end)
    {
        std::uint8_t chunk[8];
        // A cut-off chunk header ends the walk without refusing the file: what was found before it
        // still counts.
        if (!ReadAt(file, position, chunk, sizeof chunk))
            break;
        const std::uint32_t size = Big32(chunk + 4);
        // Chunks are padded to even length: a size of 5 advances 14 bytes. The sum is 64-bit and
        // at least 8 past the position, so no size can stall the walk or wrap it.
        const std::int64_t next = position + 8 + size + (size & 1);
        if (IsId(chunk, "COMM"))
        {
            const std::uint32_t wanted = aifc ? 22 : 18;
            std::uint8_t comm[22];
            if (size < wanted || !ReadAt(file, position + 8, comm, wanted))
                return false;
            const std::uint16_t channels = Big16(comm);
            const std::uint16_t bits = Big16(comm + 6);
            // Rounds up to whole bytes: 12 bits are stored in 2, 20 bits in 3. 8-bit samples give
            // 1 and are refused below.
            const int bytesPerSample = (bits + 7) / 8;
            const float rate = static_cast<float>(ExtendedToDouble(comm + 8));
            if (channels < 1 || channels > 2 || bytesPerSample < 2 || bytesPerSample > 4 || !UsableRate(rate))
                return false;
            header.bigEndian = 1;
            if (aifc)
            {
                // "sowt" is little-endian PCM, "NONE" and "twos" are big-endian; other compression
                // types have no decoder here.
                if (IsId(comm + 18, "sowt"))
                    header.bigEndian = 0;
                else if (!IsId(comm + 18, "NONE") && !IsId(comm + 18, "twos"))
                    return false;
            }
            header.channels = static_cast<std::int8_t>(channels);
            header.bytesPerSample = static_cast<std::int8_t>(bytesPerSample);
            header.sampleFormat = static_cast<std::uint8_t>(bytesPerSample);
            header.sampleRate = rate;
            declaredFrames = Big32(comm + 2);
            haveFormat = true;
        }
        else if (IsId(chunk, "SSND"))
        {
            std::uint8_t offset[4];
            if (size < 8 || !ReadAt(file, position + 8, offset, sizeof offset))
                return false;
            // Past the 8-byte chunk header and the 8 bytes of offset and block size fields: a
            // chunk at 54 with offset 0 has its samples at 70.
            header.dataOffset = position + 16 + Big32(offset);
            haveData = true;
        }
        position = next;
    }
    return haveFormat && haveData && FinishHeader(header, declaredFrames, fileSize);
}

bool ReadWav(std::FILE* file, std::int64_t fileSize, AudioFileHeader& header)
{
    std::uint8_t riff[8];
    if (!ReadAt(file, 4, riff, sizeof riff) || !IsId(riff + 4, "WAVE"))
        return false;
    header.fileType = kFileTypeWav;
    header.bigEndian = 0;
    const std::int64_t end = std::min<std::int64_t>(std::int64_t { Little32(riff) } + 8, fileSize);

    bool haveFormat = false;
    bool haveData = false;
    std::uint64_t dataBytes = 0;
    std::int64_t position = 12;
    while (position < end)
    {
        std::uint8_t chunk[8];
        if (!ReadAt(file, position, chunk, sizeof chunk))
            break;
        const std::uint32_t size = Little32(chunk + 4);
        const std::int64_t next = position + 8 + size + (size & 1);
        if (IsId(chunk, "fmt "))
        {
            // Only the 16 standard bytes are read; the rest goes with the chunk.
            std::uint8_t format[16];
            if (size < sizeof format || !ReadAt(file, position + 8, format, sizeof format))
                return false;
            const std::uint16_t tag = Little16(format);
            const std::uint16_t channels = Little16(format + 2);
            const std::uint32_t rate = Little32(format + 4);
            const std::uint32_t bytesPerSecond = Little32(format + 8);
            if (channels < 1 || channels > 2 || rate == 0)
                return false;
            // The sample size comes from the byte rate: 176400 / 44100 / 2 channels = 2 bytes. Tag
            // 1 is integer PCM, tag 3 IEEE float.
            const std::uint32_t bytesPerSample = bytesPerSecond / rate / channels;
            if (tag == 1 && bytesPerSample >= 2 && bytesPerSample <= 4)
                header.sampleFormat = static_cast<std::uint8_t>(bytesPerSample);
            else if (tag == 3 && bytesPerSample == 4)
                header.sampleFormat = kSampleFormatFloat32;
            else
                return false;
            header.channels = static_cast<std::int8_t>(channels);
            header.bytesPerSample = static_cast<std::int8_t>(bytesPerSample);
            header.sampleRate = static_cast<float>(rate);
            haveFormat = true;
        }
        else if (IsId(chunk, "data"))
        {
            header.dataOffset = position + 8;
            dataBytes = size;
            haveData = true;
        }
        position = next;
    }
    // The division below needs the channel count and sample size of a "fmt " chunk, so a file
    // without one must leave first.
    if (!haveFormat || !haveData)
        return false;
    return FinishHeader(header, dataBytes / static_cast<std::uint64_t>(header.BytesPerFrame()), fileSize);
}

// Stored sample -> the integer in the top bits of 32 -> float.
template <int Bytes, bool BigEndian>
inline std::int32_t TopAligned(const std::uint8_t* p)
{
    // Top alignment puts the sign bit at bit 31, so no size needs sign extension. Big-endian bytes
    // 12 34 56 (hex) shift by 24, 16 and 8 to 0x12345600.
    std::uint32_t v = 0;
    for (int i = 0; i < Bytes; ++i)
    {
        const int significance = BigEndian ? Bytes - 1 - i : i; // 0 = least significant
        v |= std::uint32_t { p[i] } << (32 - 8 * Bytes + 8 * significance);
    }
    return static_cast<std::int32_t>(v);
}

// Integers of every size share one scale because they are top-aligned: 16-bit 0x4000 becomes
// 0x40000000 and so 0.5, and 0x8000 gives -1. Float samples keep their bits and are not clamped.
template <int Bytes, bool BigEndian, bool Float>
inline float Decode(const std::uint8_t* p)
{
    if constexpr (Float)
        return std::bit_cast<float>(static_cast<std::uint32_t>(TopAligned<4, BigEndian>(p)));
    else
        return static_cast<float>(TopAligned<Bytes, BigEndian>(p)) * (1.0f / 2147483648.0f);
}

// A null channel is skipped. A mono file fills channel0 alone and leaves channel1 untouched, so a
// caller wanting both must copy it.
template <int Bytes, bool BigEndian, bool Float>
void Convert(const std::uint8_t* bytes, float* channel0, float* channel1, std::int32_t n, int channels)
{
    if (channels == 1)
    {
        if (channel0 != nullptr)
            for (std::int32_t i = 0; i < n; ++i)
                channel0[i] = Decode<Bytes, BigEndian, Float>(bytes + i * Bytes);
        return;
    }
    if (channel0 != nullptr && channel1 != nullptr)
    {
        for (std::int32_t i = 0; i < n; ++i)
        {
            channel0[i] = Decode<Bytes, BigEndian, Float>(bytes + 2 * i * Bytes);
            channel1[i] = Decode<Bytes, BigEndian, Float>(bytes + (2 * i + 1) * Bytes);
        }
        return;
    }
    // One channel of a stereo file (the other has nowhere to go).
    float* const target = channel0 != nullptr ? channel0 : channel1;
    // Starts at the wanted channel's sample within the frame; the stride stays a whole frame. For
    // channel 1 of 24-bit stereo, frame 2 is read at byte 2 * 2 * 3 + 3 = 15.
    const int offset = channel0 != nullptr ? 0 : Bytes;
    if (target != nullptr)
        for (std::int32_t i = 0; i < n; ++i)
            target[i] = Decode<Bytes, BigEndian, Float>(bytes + 2 * i * Bytes + offset);
}

// Chooses the format once per call, outside the sample loops. An unknown format writes nothing.
template <bool BigEndian>
void ConvertFormat(int format, const std::uint8_t* bytes, float* channel0, float* channel1, std::int32_t n,
                   int channels)
{
    switch (format)
    {
        case kSampleFormatInt16: Convert<2, BigEndian, false>(bytes, channel0, channel1, n, channels); break;
        case kSampleFormatInt24: Convert<3, BigEndian, false>(bytes, channel0, channel1, n, channels); break;
        case kSampleFormatInt32: Convert<4, BigEndian, false>(bytes, channel0, channel1, n, channels); break;
        case kSampleFormatFloat32: Convert<4, BigEndian, true>(bytes, channel0, channel1, n, channels); break;
        default: break;
    }
}

} // namespace

// 0 on success, -1 otherwise. The output is reset before the file is looked at, so a refused file
// leaves a default header. The file is not closed in either case.
int ReadAudioFileHeader(std::FILE* file, AudioFileHeader* header)
{
    if (header == nullptr)
        return -1;
    *header = AudioFileHeader {};
    if (file == nullptr)
        return -1;
    const std::int64_t fileSize = GetFileSize(file);
    std::uint8_t id[4];
    if (fileSize < 12 || !ReadAt(file, 0, id, sizeof id))
        return -1;

    // The parsers set fields before they may refuse the file, so they work on a local header that
    // is copied out on success.
    AudioFileHeader found;
    bool accepted = false;
    if (IsId(id, "FORM"))
        accepted = ReadAiff(file, fileSize, found);
    else if (IsId(id, "RIFF"))
        accepted = ReadWav(file, fileSize, found);
    if (!accepted)
        return -1;
    SeekFile(file, 0);
    *header = found;
    return 0;
}

// Fills n frames of each channel it writes, with zeros where the file has none, and returns the
// whole frames really read. `bytes` must hold n stored frames. The seek and read move the file's
// single position, so calls on one file must not overlap.
int AudioFileHelper::ReadFrames(float* channel0, float* channel1, std::uint8_t* bytes, std::int32_t n,
                                std::int64_t first) const
{
    const int channels = header.channels;
    const int bytesPerSample = header.bytesPerSample;
    // The buffer is sized by bytesPerSample but decoded with the format's own stride, so the two
    // must agree. On this return the channels are left unwritten.
    if (n <= 0 || bytes == nullptr || (channels != 1 && channels != 2) ||
        SampleFormatBytes(header.sampleFormat) != bytesPerSample)
        return 0;
    const std::int64_t bytesPerFrame = channels * bytesPerSample;
    const std::int64_t wanted = n * bytesPerFrame;

    // A start outside the file gives silence for the whole run, even when a negative start would
    // reach frame 0 within it.
    std::int64_t available = 0;
    if (first >= 0 && first < header.frames)
        available = std::min<std::int64_t>(n, header.frames - first);
    std::size_t delivered = 0;
    if (available > 0 && SeekFile(file, header.dataOffset + first * bytesPerFrame))
        delivered = std::fread(bytes, 1, static_cast<std::size_t>(available * bytesPerFrame), file);
    // Covers the file's end, a failed seek and a short read alike, since zero bytes decode to 0.0
    // in each format. For 100 frames of 4 bytes, first 90 and n 32, 40 bytes are read, 88 cleared
    // and 10 returned.
    std::memset(bytes + delivered, 0, static_cast<std::size_t>(wanted) - delivered);

    if (header.bigEndian != 0)
        ConvertFormat<true>(header.sampleFormat, bytes, channel0, channel1, n, channels);
    else
        ConvertFormat<false>(header.sampleFormat, bytes, channel0, channel1, n, channels);
    // Rounds down: a read that stops inside a frame does not count that frame.
    return static_cast<int>(static_cast<std::int64_t>(delivered) / bytesPerFrame);
}

} // namespace StreamingService
