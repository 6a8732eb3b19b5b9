#pragma once

// Byte images of small AIFF, AIFC and WAV files, built field by field so a test can state
// exactly what a reader meets (odd chunk sizes, foreign tags, short files).

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace StreamingService::TestFiles {

using Bytes = std::vector<std::uint8_t>;

inline void Append(Bytes& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
}

inline void Little(Bytes& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void Big(Bytes& out, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A chunk: id, size and body (padded to even length unless told not to).
inline Bytes Chunk(const std::string& id, const Bytes& body, bool bigEndian, bool pad = true)
{
    Bytes out;
    Append(out, id);
    if (bigEndian)
        Big(out, body.size(), 4);
    else
        Little(out, body.size(), 4);
    out.insert(out.end(), body.begin(), body.end());
    if (pad && (body.size() & 1) != 0)
        out.push_back(0);
    return out;
}

// Container: "RIFF" <size> "WAVE" chunks..., or "FORM" <size> "AIFF"/"AIFC" chunks...
inline Bytes Container(const std::string& id, const std::string& type, const std::vector<Bytes>& chunks,
                       bool bigEndian)
{
    Bytes body;
    Append(body, type);
    for (const Bytes& chunk : chunks)
        body.insert(body.end(), chunk.begin(), chunk.end());
    return Chunk(id, body, bigEndian);
}

struct WavFormat
{
    std::uint16_t tag = 1;
    std::uint16_t channels = 2;
    std::uint32_t rate = 44100;
    int bytesPerSample = 2;
    int extraBytes = 0; // after the 16 standard ones
};

inline Bytes WavFmt(const WavFormat& format)
{
    Bytes body;
    Little(body, format.tag, 2);
    Little(body, format.channels, 2);
    Little(body, format.rate, 4);
    Little(body, std::uint64_t { format.rate } * format.channels * static_cast<std::uint64_t>(format.bytesPerSample), 4);
    Little(body, format.channels * static_cast<std::uint64_t>(format.bytesPerSample), 2);
    Little(body, 8 * static_cast<std::uint64_t>(format.bytesPerSample), 2);
    body.insert(body.end(), static_cast<std::size_t>(format.extraBytes), 0);
    return Chunk("fmt ", body, false);
}

// A WAV file of the given sample bytes (already interleaved, little-endian).
inline Bytes Wav(const WavFormat& format, const Bytes& data)
{
    return Container("RIFF", "WAVE", { WavFmt(format), Chunk("data", data, false) }, false);
}

// 16-bit little-endian samples.
inline Bytes Samples16(const std::vector<std::int16_t>& samples)
{
    Bytes out;
    for (std::int16_t s : samples)
        Little(out, static_cast<std::uint16_t>(s), 2);
    return out;
}

// The 80-bit extended form of a whole, positive rate.
inline Bytes Extended(std::uint32_t rate)
{
    Bytes out;
    int exponent = 31;
    std::uint64_t mantissa = rate;
    while ((mantissa & 0x80000000u) == 0)
    {
        mantissa <<= 1;
        --exponent;
    }
    Big(out, static_cast<std::uint64_t>(16383 + exponent), 2);
    Big(out, mantissa << 32, 8);
    return out;
}

struct AiffFormat
{
    bool aifc = false;
    std::string compression = "NONE"; // AIFC only
    std::uint16_t channels = 2;
    std::uint32_t frames = 0;
    std::uint16_t bits = 16;
    std::uint32_t rate = 44100;
};

inline Bytes AiffComm(const AiffFormat& format)
{
    Bytes body;
    Big(body, format.channels, 2);
    Big(body, format.frames, 4);
    Big(body, format.bits, 2);
    const Bytes rate = Extended(format.rate);
    body.insert(body.end(), rate.begin(), rate.end());
    if (format.aifc)
    {
        Append(body, format.compression);
        body.push_back(0); // empty compression name
        body.push_back(0);
    }
    return Chunk("COMM", body, true);
}

inline Bytes AiffSsnd(const Bytes& data, std::uint32_t offset = 0)
{
    Bytes body;
    Big(body, offset, 4);
    Big(body, 0, 4);
    body.insert(body.end(), static_cast<std::size_t>(offset), 0);
    body.insert(body.end(), data.begin(), data.end());
    return Chunk("SSND", body, true);
}

// An AIFF or AIFC file of the given sample bytes (in the byte order the format declares).
inline Bytes Aiff(const AiffFormat& format, const Bytes& data)
{
    return Container("FORM", format.aifc ? "AIFC" : "AIFF", { AiffComm(format), AiffSsnd(data) }, true);
}

} // namespace StreamingService::TestFiles
