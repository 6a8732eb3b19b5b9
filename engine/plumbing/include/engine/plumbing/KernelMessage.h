#pragma once

// The fixed-size slot that carries commands into the kernel and events out of it.

#include <cstdint>
#include <cstring>

namespace Morvane::Kelto {

// Word 0 holds the byte count n of the command stream; stream byte k sits in bits
// 8*(k%4) .. 8*(k%4)+7 of word 1 + k/4. Bytes beyond n are zero. Any word may hold any
// value: the queues keep a slot's state apart from its words.
struct KernelMessage
{
    static constexpr int kWordCount = 67;
    static constexpr int kMaxBytes = (kWordCount - 1) * 4; // 264

    std::int32_t words[kWordCount];

    void Clear() { std::memset(words, 0, sizeof(words)); }

    std::int32_t ByteCount() const { return words[0]; }
    void SetByteCount(std::int32_t count) { words[0] = count; }

    // Byte k of the command stream (0 <= k < kMaxBytes).
    std::uint8_t GetByte(int k) const
    {
        const auto word = static_cast<std::uint32_t>(words[1 + k / 4]);
        return static_cast<std::uint8_t>(word >> (8 * (k % 4)));
    }

    void SetByte(int k, std::uint8_t value)
    {
        auto word = static_cast<std::uint32_t>(words[1 + k / 4]);
        const int shift = 8 * (k % 4);
        word = (word & ~(0xFFu << shift)) | (std::uint32_t(value) << shift);
        words[1 + k / 4] = static_cast<std::int32_t>(word);
    }

    // The stream words (word 1 on), as the parser takes them.
    const std::int32_t* Stream() const { return words + 1; }
};

static_assert(sizeof(KernelMessage) == 268, "a kernel message is 67 words");

} // namespace Morvane::Kelto
