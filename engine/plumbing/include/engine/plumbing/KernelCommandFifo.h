#pragma once

// The kernel's store of parsed command words. The words of one command are pushed and
// then committed together, so the executor never sees half a command. Audio thread only.

#include <cstdint>

namespace Morvane::Kelto {

struct KernelCommandFifo
{
    static constexpr int kSize = 8192;
    static constexpr int kMask = kSize - 1;
    static constexpr int kCapacity = kSize - 1; // one word is kept free

    std::int32_t state = 0;
    std::int32_t freeWords = kCapacity;
    std::int32_t committedWords = 0;
    std::int32_t writeIndex = 0;
    std::int32_t pendingWords = 0;
    std::int32_t committedWriteIndex = 0;
    std::int32_t readIndex = 0;
    std::uint32_t storage[kSize] = {};

    // Back to empty: every command not yet executed is lost.
    void Reset()
    {
        state = 0;
        freeWords = kCapacity;
        committedWords = 0;
        writeIndex = 0;
        pendingWords = 0;
        committedWriteIndex = 0;
        readIndex = 0;
    }

    // Adds one pending word; false when the ring is full.
    bool Push(std::uint32_t word)
    {
        if (freeWords <= 0)
            return false;
        storage[writeIndex] = word;
        writeIndex = (writeIndex + 1) & kMask;
        --freeWords;
        ++pendingWords;
        return true;
    }

    // Pushes all n words or none of the pending ones of this call.
    bool PushAll(const std::uint32_t* words, int n)
    {
        if (n > freeWords)
            return false;
        for (int i = 0; i < n; ++i)
            Push(words[i]);
        return true;
    }

    void Commit()
    {
        committedWriteIndex = writeIndex;
        committedWords += pendingWords;
        pendingWords = 0;
    }

    void Rollback()
    {
        writeIndex = committedWriteIndex;
        freeWords += pendingWords;
        pendingWords = 0;
    }

    // The committed word at offset from the read index (offset < committedWords).
    std::uint32_t Peek(int offset = 0) const { return storage[(readIndex + offset) & kMask]; }

    // Takes the next committed word; the caller checks committedWords first.
    std::uint32_t Pop()
    {
        const std::uint32_t word = storage[readIndex];
        readIndex = (readIndex + 1) & kMask;
        --committedWords;
        ++freeWords;
        return word;
    }
};

} // namespace Morvane::Kelto
