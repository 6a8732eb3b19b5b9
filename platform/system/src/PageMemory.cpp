#include "platform/PageMemory.h"

#include <new>
#include <utility>

#include <sys/mman.h>

namespace Morvane::Platform {

PageMemory::PageMemory(std::size_t bytes)
{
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
        Release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

void PageMemory::Release()
{
    if (m_data != nullptr)
        munmap(m_data, m_size);
    m_data = nullptr;
    m_size = 0;
}

} // namespace Morvane::Platform
