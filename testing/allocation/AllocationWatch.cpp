#include "testing/AllocationWatch.h"

#include <cstdlib>
#include <new>

namespace {

// Per thread, so allocations of other threads (message loop, log writer) never count.
thread_local bool t_watching = false;
thread_local int t_allocations = 0;

void* CountedAllocate(std::size_t size)
{
    if (t_watching)
        ++t_allocations;
    return std::malloc(size == 0 ? 1 : size);
}

} // namespace

namespace Morvane::Testing {

AllocationWatch::AllocationWatch()
{
    t_allocations = 0;
    t_watching = true;
}

AllocationWatch::~AllocationWatch()
{
    Stop();
}

int AllocationWatch::Stop()
{
    if (m_watching)
    {
        t_watching = false;
        m_watching = false;
    }
    return t_allocations;
}

} // namespace Morvane::Testing

void* operator new(std::size_t size)
{
    if (void* p = CountedAllocate(size))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    if (void* p = CountedAllocate(size))
        return p;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return CountedAllocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return CountedAllocate(size);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
