/*
 * Owns one private anonymous mapping per object, taken in the constructor and unmapped by Release,
 * which the destructor and move assignment share. Discard and Populate clamp their range to the
 * mapping and then round to pages in opposite directions: inward when dropping contents, so
 * neighbouring bytes survive, and outward when preparing pages, since that keeps their bytes.
 */
#include "platform/PageMemory.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace Morvane::Platform {

PageMemory::PageMemory(std::size_t bytes)
{
    // mmap refuses a length of zero, so an empty request stays a null object.
    if (bytes == 0)
        return;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
#ifdef MADV_NOHUGEPAGE
    // Pools are touched sparsely; huge pages would make a whole 2 MB resident for each
    // touched spot.
    madvise(p, bytes, MADV_NOHUGEPAGE);
#endif
    m_data = p;
    m_size = bytes;
}

PageMemory::~PageMemory()
{
    Release();
}

PageMemory::PageMemory(PageMemory&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0))
{
}

PageMemory& PageMemory::operator=(PageMemory&& other) noexcept
{
    if (this != &other)
    {
        // Unmaps the old pages first; the self-assignment check above keeps this from destroying
        // the source.
        Release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

void PageMemory::Discard(std::size_t offset, std::size_t bytes)
{
    if (m_data == nullptr || offset >= m_size)
        return;
    if (bytes > m_size - offset)
        bytes = m_size - offset;
    auto* begin = static_cast<std::uint8_t*>(m_data) + offset;
    auto* end = begin + bytes;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, offset 1000 and 10000 bytes, only the page from 4096 to 8192 is
    // dropped; 1000 to 4095 and 8192 to 10999 are cleared by hand.
    auto* firstPage = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(begin) + page - 1) / page * page);
    auto* lastPage = reinterpret_cast<std::uint8_t*>(reinterpret_cast<std::uintptr_t>(end) / page * page);
    if (firstPage >= lastPage || madvise(firstPage, static_cast<std::size_t>(lastPage - firstPage), MADV_DONTNEED) != 0)
    {
        // Without a whole page, or if the system refuses, clearing everything still gives the
        // promised zeros.
        std::memset(begin, 0, bytes);
        return;
    }
    std::memset(begin, 0, static_cast<std::size_t>(firstPage - begin));
    std::memset(lastPage, 0, static_cast<std::size_t>(end - lastPage));
}

void PageMemory::Populate(std::size_t offset, std::size_t bytes)
{
#ifdef __linux__
    if (m_data == nullptr || offset >= m_size || bytes == 0)
        return;
    if (bytes > m_size - offset)
        bytes = m_size - offset;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(m_data) + offset;
    const std::uintptr_t firstPage = begin / page * page;
    // Rounding up can pass m_size but not the mapping's last page.
    const std::uintptr_t end = (begin + bytes + page - 1) / page * page;
    // Linux 5.14 on; an older system refuses it and the writes fault.
#ifdef MADV_POPULATE_WRITE
    constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
    constexpr int kPopulateWrite = 23;
#endif
    (void)madvise(reinterpret_cast<void*>(firstPage), end - firstPage, kPopulateWrite);
#else
    (void)offset;
    (void)bytes;
#endif
}

void PageMemory::Release()
{
    if (m_data != nullptr)
        munmap(m_data, m_size);
    // Resetting makes a second Release harmless.
    m_data = nullptr;
    m_size = 0;
}

} // namespace Morvane::Platform
