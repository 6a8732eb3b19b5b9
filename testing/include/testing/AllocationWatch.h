#pragma once

// Counts the calls of operator new (plain and aligned) the calling thread makes while a
// watch lives. Memory taken with malloc directly (JUCE's HeapBlock) is not seen. A test
// binary gets the counting operators by linking `kelto_testing_allocation`.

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
