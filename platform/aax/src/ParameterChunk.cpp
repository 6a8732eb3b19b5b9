/*
 * Turns the parameters into one block of bytes and back. The writer trusts its caller for a buffer
 * of ParameterChunkSize bytes, while the reader checks each count and length before using it. It
 * returns either all records or none, and leaves unknown identifiers and odd values to its caller.
 */
#include "ParameterChunk.h"

#include "platform/aax/AAX_Exports.h"

#include <bit>
#include <cstring>

namespace Morvane::Aax::Detail {

namespace {

constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kHeaderBytes = 8;
constexpr std::size_t kMaxIdBytes = 255;
// Length, a one-byte identifier and the value: 11 bytes.
constexpr std::size_t kSmallestRecordBytes = 2 + 1 + 8;

// `out` is a reference, so each call moves the writer on.
void PutLittleEndian(unsigned char*& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        *out++ = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t GetLittleEndian(const unsigned char* in, int bytes)
{
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | in[i];
    return value;
}

std::size_t IdBytes(const AAX_IParameter& parameter)
{
    return std::min(std::strlen(parameter.Identifier()), kMaxIdBytes);
}

std::nullopt_t Refuse(const char* why)
{
    AAX_KitLog(kAAX_KitLogWarning, std::string("parameter chunk refused: ") + why);
    return std::nullopt;
}

} // namespace

// Must count as WriteParameterChunk writes: "level" and "mute" take 8 + 15 + 14 = 37 bytes.
std::uint32_t ParameterChunkSize(const AAX_CParameterManager& parameters)
{
    std::size_t size = kHeaderBytes;
    for (std::int32_t i = 0; i < parameters.NumParameters(); ++i)
        size += 2 + IdBytes(*parameters.GetParameter(i)) + 8;
    return static_cast<std::uint32_t>(size);
}

void WriteParameterChunk(const AAX_CParameterManager& parameters, unsigned char* out)
{
    PutLittleEndian(out, kVersion, 4);
    PutLittleEndian(out, static_cast<std::uint32_t>(parameters.NumParameters()), 4);
    for (std::int32_t i = 0; i < parameters.NumParameters(); ++i)
    {
        const AAX_IParameter& parameter = *parameters.GetParameter(i);
        const std::size_t idBytes = IdBytes(parameter);
        PutLittleEndian(out, idBytes, 2);
        std::memcpy(out, parameter.Identifier(), idBytes);
        out += idBytes;
        PutLittleEndian(out, std::bit_cast<std::uint64_t>(parameter.GetNormalizedValue()), 8);
    }
}

std::optional<std::vector<ParameterValue>> ReadParameterChunk(const unsigned char* data, std::size_t size)
{
    if (data == nullptr || size < kHeaderBytes)
        return Refuse("shorter than its header");
    if (GetLittleEndian(data, 4) != kVersion)
        return Refuse("unknown version");
    const std::uint64_t count = GetLittleEndian(data + 4, 4);
    // Checked before reserve, so a false count can't cause a huge allocation: 15 bytes of records
    // allow 15 / 11 = 1.
    if (count > (size - kHeaderBytes) / kSmallestRecordBytes)
        return Refuse("more records than bytes");

    std::vector<ParameterValue> values;
    values.reserve(static_cast<std::size_t>(count));
    std::size_t at = kHeaderBytes;
    for (std::uint64_t i = 0; i < count; ++i)
    {
        if (size - at < 2)
            return Refuse("a record runs past the end");
        const std::size_t idBytes = static_cast<std::size_t>(GetLittleEndian(data + at, 2));
        at += 2;
        // `at` never passes `size`, so the subtraction can't wrap.
        if (idBytes == 0 || idBytes > kMaxIdBytes || size - at < idBytes + 8)
            return Refuse("a record runs past the end or has no identifier");
        std::string id(reinterpret_cast<const char*>(data + at), idBytes);
        at += idBytes;
        // Identifiers are used as C strings, where a zero byte would cut the name short.
        if (id.find('\0') != std::string::npos)
            return Refuse("an identifier holds a zero byte");
        const double value = std::bit_cast<double>(GetLittleEndian(data + at, 8));
        at += 8;
        values.push_back({std::move(id), value});
    }
    // The count must account for every byte.
    if (at != size)
        return Refuse("bytes after the last record");
    return values;
}

} // namespace Morvane::Aax::Detail
