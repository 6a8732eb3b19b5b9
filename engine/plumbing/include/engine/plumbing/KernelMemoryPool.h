#pragma once

// Large sample memory for modules that need long buffers: 27,000 blocks of 4 KB handed
// out first-fit as runs of whole blocks. The blocks come from the system as zero pages and
// become resident only when a module takes and writes them.

#include "platform/PageMemory.h"

#include <cstdint>

namespace Morvane::Kelto {

class KernelMemoryPool
{
public:
    static constexpr std::int32_t kBlockCount = 27000;
    static constexpr std::int32_t kBlockWords = 1024;
    static constexpr std::int32_t kBlockBytes = kBlockWords * 4;

    KernelMemoryPool();

    KernelMemoryPool(const KernelMemoryPool&) = delete;
    KernelMemoryPool& operator=(const KernelMemoryPool&) = delete;

    // Marks every block free.
    void Init();

    // The lowest run of ceil(words / 1024) free blocks (at least one), zeroed; null when
    // no such run exists or words is negative.
    void* Allocate(std::int64_t words);

    // Frees the run of ceil(words / 1024) blocks that starts at address. An address that
    // is not the start of a block of this pool, or a run past its end, frees nothing.
    void Free(void* address, std::int64_t words);

    std::int32_t CountFreeBlocks() const;

    const void* FirstBlock() const { return m_blocks.Data(); }

private:
    static std::int64_t BlocksFor(std::int64_t words);

    Platform::PageMemory m_blocks;
    Platform::PageMemory m_mapMemory;
    std::int32_t* m_map = nullptr; // 1 free, -1 in use
};

} // namespace Morvane::Kelto
