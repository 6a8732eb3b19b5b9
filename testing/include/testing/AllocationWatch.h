#pragma once

// Counts the heap allocations the calling thread makes while a watch lives. A test binary
// gets the counting operator new and delete by linking `kelto_testing_allocation`.

namespace Morvane::Testing {

class AllocationWatch
{
public:
    AllocationWatch();
    ~AllocationWatch();
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;

    // Ends the watch and returns how many allocations it saw.
    int Stop();

private:
    bool m_watching = true;
};

} // namespace Morvane::Testing
