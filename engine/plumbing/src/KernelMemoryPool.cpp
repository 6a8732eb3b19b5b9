/*
 * Hands out zeroed runs of fixed-size blocks from one memory area, tracked by a map with one entry
 * per block. Allocate takes the first run that is long enough, and Free marks it available again.
 * No size is stored with a run, so the caller must pass Free the same word count it asked for.
 */
#include "engine/plumbing/KernelMemoryPool.h"

#include <cstring>

namespace Morvane::Kelto {

KernelMemoryPool::KernelMemoryPool()
    : m_blocks(static_cast<std::size_t>(kBlockCount) * kBlockBytes),
      m_mapMemory(static_cast<std::size_t>(kBlockCount) * sizeof(std::int32_t)),
      m_map(static_cast<std::int32_t*>(m_mapMemory.Data()))
{
    Init();
}

void KernelMemoryPool::Init()
{
    // In the map, 1 marks a free block and -1 a taken one.
    for (std::int32_t i = 0; i < kBlockCount; ++i)
        m_map[i] = 1;
}

std::int64_t KernelMemoryPool::BlocksFor(std::int64_t words)
{
    // Rounds up, so kBlockWords + 1 words need two blocks; zero words still take one.
    const std::int64_t n = (words + kBlockWords - 1) / kBlockWords;
    return n < 1 ? 1 : n;
}

void* KernelMemoryPool::Allocate(std::int64_t words)
{
    if (words < 0 || words > std::int64_t(kBlockCount) * kBlockWords)
        return nullptr;
    const std::int64_t n = BlocksFor(words);

    std::int64_t run = 0;
    for (std::int32_t c = 0; c < kBlockCount; ++c)
    {
        // A taken block resets the run, so only adjacent free blocks count.
        run = m_map[c] == 1 ? run + 1 : 0;
        if (run == n)
        {
            // With n = 3 and the run ending at c = 7, the first block is 5.
            const std::int64_t first = c - n + 1;
            for (std::int64_t i = first; i <= c; ++i)
                m_map[i] = -1;
            auto* address = static_cast<std::uint8_t*>(m_blocks.Data()) + first * kBlockBytes;
            std::memset(address, 0, static_cast<std::size_t>(n) * kBlockBytes);
            return address;
        }
    }
    return nullptr;
}

void KernelMemoryPool::Free(void* address, std::int64_t words)
{
    if (address == nullptr || words < 0 || words > std::int64_t(kBlockCount) * kBlockWords)
        return;
    const auto base = reinterpret_cast<std::uintptr_t>(m_blocks.Data());
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    // Only the start of a block is accepted, since the division below would otherwise round down
    // to a block the caller didn't name.
    if (at < base || (at - base) % kBlockBytes != 0)
        return;
    const std::int64_t c = static_cast<std::int64_t>((at - base) / kBlockBytes);
    const std::int64_t n = BlocksFor(words);
    if (c + n > kBlockCount)
        return;
    for (std::int64_t i = c; i < c + n; ++i)
        m_map[i] = 1;
}

std::int32_t KernelMemoryPool::CountFreeBlocks() const
{
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < kBlockCount; ++i)
        count += m_map[i] == 1 ? 1 : 0;
    return count;
}

} // namespace Morvane::Kelto
