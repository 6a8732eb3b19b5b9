#pragma once

// Counts, on the calling thread only, what a real-time path must never do while a watch
// lives:
// - memory taken or given back: malloc, calloc, realloc, aligned_alloc, posix_memalign and
//   free, and so operator new and delete (they allocate through malloc) and JUCE's buffers;
// - locks taken: pthread mutexes (std::mutex, JUCE's CriticalSection) and read-write locks
//   (std::shared_mutex); a trylock counts only when it succeeds;
// - files opened: open, openat and fopen (and their 64-bit names).
// Other threads (message loop, log writer) never count.
//
// A test program gets the counting by linking `kelto_testing_allocation`. How it sees the
// calls depends on the build:
// - without a sanitizer, the program defines these functions itself, which puts them in
//   front of the C library's for every library of the process, and forwards to the C
//   library's own;
// - under AddressSanitizer or ThreadSanitizer the sanitizer runtime owns the allocator, so
//   its allocation hooks report allocations and releases instead;
// - under ThreadSanitizer locks and opens are not counted: its runtime intercepts those
//   functions to follow synchronisation, and defining them in the program would blind it
//   (ThreadSanitizer reports lock misuse itself). Its runtime does not report
//   aligned_alloc and posix_memalign to the hooks either. SeesEverything() says so.

#include <ostream>

namespace Morvane::Testing {

struct WatchCounts
{
    int allocations = 0; // malloc, calloc, realloc, aligned_alloc, posix_memalign
    int releases = 0;    // free (realloc of a block counts as one of each)
    int locks = 0;
    int opens = 0;

    int Total() const { return allocations + releases + locks + opens; }

    WatchCounts& operator+=(const WatchCounts& other)
    {
        allocations += other.allocations;
        releases += other.releases;
        locks += other.locks;
        opens += other.opens;
        return *this;
    }
};

inline std::ostream& operator<<(std::ostream& out, const WatchCounts& c)
{
    return out << c.allocations << " allocations, " << c.releases << " releases, " << c.locks << " locks, "
               << c.opens << " opens";
}

class AllocationWatch
{
public:
    AllocationWatch();
    ~AllocationWatch();
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;

    // Ends the watch and returns how many calls of every kind it saw together.
    int Stop();
    // What it saw, by kind (so far, or in all once stopped).
    WatchCounts Seen() const;

    // False when this build misses some of the calls (ThreadSanitizer, see above).
    static bool SeesEverything();

private:
    bool m_watching = true;
    WatchCounts m_final;
};

} // namespace Morvane::Testing
