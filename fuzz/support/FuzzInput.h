#pragma once

// A reader of a fuzz input (little-endian numbers; a number past the end reads as zero, bytes
// past it are not there), a writer for seed programs, and the check that stops a run.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Morvane::Quillax::Fuzzing {

class Input
{
public:
    Input(const std::uint8_t* data, std::size_t size) : mData(data), mLeft(size) {}
    bool Empty() const { return mLeft == 0; }
    std::uint64_t Number(int bytes)
    {
        std::uint64_t value = 0;
        for (int i = 0; i < bytes && mLeft > 0; ++i, --mLeft)
            value |= static_cast<std::uint64_t>(*mData++) << (8 * i);
        return value;
    }
    std::int32_t Int32() { return static_cast<std::int32_t>(static_cast<std::uint32_t>(Number(4))); }
    double Double()
    {
        const std::uint64_t bits = Number(8);
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // Up to `count` bytes, as many as are left.
    std::vector<std::uint8_t> Bytes(std::size_t count)
    {
        count = std::min(count, mLeft);
        std::vector<std::uint8_t> taken(mData, mData + count);
        mData += count;
        mLeft -= count;
        return taken;
    }

private:
    const std::uint8_t* mData;
    std::size_t mLeft;
};

inline void Append(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void Check(bool condition, const char* what)
{
    if (!condition)
    {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

} // namespace Morvane::Quillax::Fuzzing
