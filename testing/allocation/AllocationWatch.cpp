// The counting behind AllocationWatch (see its header for what is counted and how each
// build sees it). Everything here runs inside malloc, free, mutex locks and opens of every
// thread of the test program, so it must neither allocate, lock nor throw.

#include "testing/AllocationWatch.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KELTO_WATCH_SANITIZER_ALLOCATOR 1
#endif
#if defined(__SANITIZE_THREAD__)
#define KELTO_WATCH_THREAD_SANITIZER 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KELTO_WATCH_SANITIZER_ALLOCATOR 1
#endif
#if __has_feature(thread_sanitizer)
#define KELTO_WATCH_THREAD_SANITIZER 1
#endif
#endif

#define KELTO_INTERPOSED extern "C" __attribute__((visibility("default")))

namespace {

// Constant-initialised, so reaching it from inside malloc never runs an initialiser.
struct ThreadState
{
    bool watching;
    bool printStacks;
    Morvane::Testing::WatchCounts counts;
};
constinit thread_local ThreadState t_state{};

#if defined(KELTO_WATCH_SANITIZER_ALLOCATOR)
extern "C" void __sanitizer_print_stack_trace();
#endif

// With KELTO_WATCH_STACKS set, a sanitizer build prints where each counted call came from:
// a failing watch then names its caller. The watch is paused while the runtime prints.
void PrintStack()
{
#if defined(KELTO_WATCH_SANITIZER_ALLOCATOR)
    t_state.watching = false;
    __sanitizer_print_stack_trace();
    t_state.watching = true;
#endif
}

enum class Event
{
    Allocation,
    Release,
    Lock,
    Open,
};

void Count(Event event)
{
    if (!t_state.watching)
        return;
    if (t_state.printStacks)
        PrintStack();
    switch (event)
    {
    case Event::Allocation:
        ++t_state.counts.allocations;
        break;
    case Event::Release:
        ++t_state.counts.releases;
        break;
    case Event::Lock:
        ++t_state.counts.locks;
        break;
    case Event::Open:
        ++t_state.counts.opens;
        break;
    }
}

// The next definition of a function after the program's own (the C library's, or a
// sanitizer runtime's in front of it), looked up once. dlsym may allocate, which is why the
// allocation functions below do not use it.
template <typename Fn>
Fn Next(std::atomic<Fn>& cache, const char* name)
{
    Fn fn = cache.load(std::memory_order_acquire);
    if (fn == nullptr)
    {
        fn = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
        if (fn == nullptr)
            std::abort(); // the C library always has them
        cache.store(fn, std::memory_order_release);
    }
    return fn;
}

} // namespace

namespace Morvane::Testing {

AllocationWatch::AllocationWatch()
{
    t_state.counts = {};
    t_state.printStacks = std::getenv("KELTO_WATCH_STACKS") != nullptr;
    t_state.watching = true;
}

AllocationWatch::~AllocationWatch()
{
    Stop();
}

int AllocationWatch::Stop()
{
    if (m_watching)
    {
        t_state.watching = false;
        m_watching = false;
        m_final = t_state.counts;
    }
    return m_final.Total();
}

WatchCounts AllocationWatch::Seen() const
{
    return m_watching ? t_state.counts : m_final;
}

bool AllocationWatch::SeesEverything()
{
#if defined(KELTO_WATCH_THREAD_SANITIZER)
    return false;
#else
    return true;
#endif
}

} // namespace Morvane::Testing

// --- allocations ----------------------------------------------------------------------------

#if defined(KELTO_WATCH_SANITIZER_ALLOCATOR)

// The runtime calls these on the allocating (or releasing) thread for every block it hands
// out or takes back, operator new and delete included.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                                         void (*freeHook)(const volatile void*));

namespace {

void OnSanitizerAllocation(const volatile void*, std::size_t)
{
    Count(Event::Allocation);
}

void OnSanitizerRelease(const volatile void* p)
{
    if (p != nullptr)
        Count(Event::Release);
}

[[maybe_unused]] const bool g_hooksInstalled =
    __sanitizer_install_malloc_and_free_hooks(&OnSanitizerAllocation, &OnSanitizerRelease) != 0;

} // namespace

#else

// glibc's own allocator under its second names: calling them needs no lookup, so nothing
// here can recurse into itself.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* p, std::size_t size);
extern "C" void* __libc_memalign(std::size_t alignment, std::size_t size);
extern "C" void __libc_free(void* p);

KELTO_INTERPOSED void* malloc(std::size_t size) noexcept
{
    Count(Event::Allocation);
    return __libc_malloc(size);
}

KELTO_INTERPOSED void* calloc(std::size_t count, std::size_t size) noexcept
{
    Count(Event::Allocation);
    return __libc_calloc(count, size);
}

KELTO_INTERPOSED void* realloc(void* p, std::size_t size) noexcept
{
    Count(Event::Allocation);
    if (p != nullptr)
        Count(Event::Release);
    return __libc_realloc(p, size);
}

KELTO_INTERPOSED void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    Count(Event::Allocation);
    return __libc_memalign(alignment, size);
}

KELTO_INTERPOSED int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept
{
    Count(Event::Allocation);
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0)
        return EINVAL;
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}

KELTO_INTERPOSED void free(void* p) noexcept
{
    if (p != nullptr)
        Count(Event::Release);
    __libc_free(p);
}

#endif

// --- locks and opens --------------------------------------------------------------------------

#if !defined(KELTO_WATCH_THREAD_SANITIZER)

namespace {

int CountedLock(int result)
{
    if (result == 0)
        Count(Event::Lock);
    return result;
}

// open and openat carry a mode only when they may create the file.
bool TakesMode(int flags)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

mode_t ModeArgument(int flags, std::va_list args)
{
    return TakesMode(flags) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

} // namespace

using MutexFn = int (*)(pthread_mutex_t*);
using TimedMutexFn = int (*)(pthread_mutex_t*, const struct timespec*);
using RwLockFn = int (*)(pthread_rwlock_t*);
using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);
using FopenFn = std::FILE* (*)(const char*, const char*);

// Calls the next definition of `name` (of type Fn); each use keeps its own cache.
#define KELTO_FORWARD(Fn, name, ...)                                                                            \
    ([] {                                                                                                       \
        static constinit std::atomic<Fn> cache{nullptr};                                                        \
        return Next(cache, #name);                                                                              \
    }())(__VA_ARGS__)

KELTO_INTERPOSED int pthread_mutex_lock(pthread_mutex_t* m) noexcept
{
    return CountedLock(KELTO_FORWARD(MutexFn, pthread_mutex_lock, m));
}

KELTO_INTERPOSED int pthread_mutex_trylock(pthread_mutex_t* m) noexcept
{
    return CountedLock(KELTO_FORWARD(MutexFn, pthread_mutex_trylock, m));
}

KELTO_INTERPOSED int pthread_mutex_timedlock(pthread_mutex_t* m, const struct timespec* until) noexcept
{
    return CountedLock(KELTO_FORWARD(TimedMutexFn, pthread_mutex_timedlock, m, until));
}

KELTO_INTERPOSED int pthread_rwlock_rdlock(pthread_rwlock_t* l) noexcept
{
    return CountedLock(KELTO_FORWARD(RwLockFn, pthread_rwlock_rdlock, l));
}

KELTO_INTERPOSED int pthread_rwlock_wrlock(pthread_rwlock_t* l) noexcept
{
    return CountedLock(KELTO_FORWARD(RwLockFn, pthread_rwlock_wrlock, l));
}

KELTO_INTERPOSED int pthread_rwlock_tryrdlock(pthread_rwlock_t* l) noexcept
{
    return CountedLock(KELTO_FORWARD(RwLockFn, pthread_rwlock_tryrdlock, l));
}

KELTO_INTERPOSED int pthread_rwlock_trywrlock(pthread_rwlock_t* l) noexcept
{
    return CountedLock(KELTO_FORWARD(RwLockFn, pthread_rwlock_trywrlock, l));
}

KELTO_INTERPOSED int open(const char* path, int flags, ...)
{
    std::va_list args;
    va_start(args, flags);
    const mode_t mode = ModeArgument(flags, args);
    va_end(args);
    Count(Event::Open);
    return KELTO_FORWARD(OpenFn, open, path, flags, mode);
}

KELTO_INTERPOSED int open64(const char* path, int flags, ...)
{
    std::va_list args;
    va_start(args, flags);
    const mode_t mode = ModeArgument(flags, args);
    va_end(args);
    Count(Event::Open);
    return KELTO_FORWARD(OpenFn, open64, path, flags, mode);
}

KELTO_INTERPOSED int openat(int folder, const char* path, int flags, ...)
{
    std::va_list args;
    va_start(args, flags);
    const mode_t mode = ModeArgument(flags, args);
    va_end(args);
    Count(Event::Open);
    return KELTO_FORWARD(OpenAtFn, openat, folder, path, flags, mode);
}

KELTO_INTERPOSED int openat64(int folder, const char* path, int flags, ...)
{
    std::va_list args;
    va_start(args, flags);
    const mode_t mode = ModeArgument(flags, args);
    va_end(args);
    Count(Event::Open);
    return KELTO_FORWARD(OpenAtFn, openat64, folder, path, flags, mode);
}

KELTO_INTERPOSED std::FILE* fopen(const char* path, const char* mode)
{
    Count(Event::Open);
    return KELTO_FORWARD(FopenFn, fopen, path, mode);
}

KELTO_INTERPOSED std::FILE* fopen64(const char* path, const char* mode)
{
    Count(Event::Open);
    return KELTO_FORWARD(FopenFn, fopen64, path, mode);
}

#endif
