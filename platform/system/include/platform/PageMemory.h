#pragma once

// Large zeroed memory straight from the system (anonymous mapping). Pages become resident
// only when first written, so a pool that is never used costs address space, not memory.

#include <cstddef>

namespace Morvane::Platform {

class PageMemory
{
public:
    PageMemory() = default;
    // Page-aligned (4 KB or more), zero-filled; throws std::bad_alloc when the system refuses.
    explicit PageMemory(std::size_t bytes);
    ~PageMemory();

    PageMemory(PageMemory&& other) noexcept;
    PageMemory& operator=(PageMemory&& other) noexcept;
    PageMemory(const PageMemory&) = delete;
    PageMemory& operator=(const PageMemory&) = delete;

    void* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }

    // Hands the pages of the range back to the system: they read as zeros again and are no
    // longer resident. The range is widened to whole pages only where it already covers them;
    // partial pages at its ends are cleared instead.
    void Discard(std::size_t offset, std::size_t bytes);

    // Makes the pages covering the range resident and writable in one call, keeping their
    // bytes: a range about to be written whole then costs no page fault per page (a fault is
    // dear, most of all in a virtual machine). Where the system cannot, the first writes map
    // the pages as before. Not for the audio thread (a system call).
    void Populate(std::size_t offset, std::size_t bytes);

    void Release();

private:
    void* m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace Morvane::Platform
