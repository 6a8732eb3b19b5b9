/*
 * Opens, closes, seeks and measures C streams while keeping a process-wide count of those it
 * opened. The count decides whether running out of descriptors is answered by raising the soft
 * limit and trying again. It stays right only if streams opened here are closed through
 * CloseFileCounted.
 */
#include "sampleserver/FileLayer.h"

#include "platform/System.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace StreamingService {

namespace {

std::atomic<int> g_openFiles { 0 };

// Beyond this many sample files the limit is not raised further.
constexpr int kMaxCountedFiles = 2304;
constexpr rlim_t kMaxOpenFileLimit = 8192;

// Doubles the soft open-file limit, at most to the hard limit and kMaxOpenFileLimit.
bool RaiseOpenFileLimit()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    rlim_t ceiling = std::min(kMaxOpenFileLimit, limit.rlim_max);
    // With a soft limit of 1024 and a hard one of 4096, successive calls give 2048, then 4096,
    // then false because nothing is gained.
    const rlim_t raised = std::min(limit.rlim_cur * 2, ceiling);
    if (raised <= limit.rlim_cur)
        return false;
    limit.rlim_cur = raised;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

} // namespace

std::FILE* OpenFileRetrying(const char* path, const char* mode)
{
    if (path == nullptr || mode == nullptr)
        return nullptr;
    // Ends because a retry needs a limit that was really raised, and the raises stop at the
    // ceiling.
    for (;;)
    {
        std::FILE* file = std::fopen(path, mode);
        if (file != nullptr)
        {
            g_openFiles.fetch_add(1, std::memory_order_acq_rel);
            return file;
        }
        // Saved at once, since the printing calls below may change errno.
        const int error = errno;
        const char* reason = std::strerror(error);
        std::fprintf(stderr, "open failed: %s\n", reason);
        std::printf("error code: %s\n", reason);
        std::fflush(stdout);
        if (error != EMFILE || g_openFiles.load(std::memory_order_acquire) >= kMaxCountedFiles)
            return nullptr;
        if (!RaiseOpenFileLimit())
            return nullptr;
    }
}

std::FILE* OpenMemoryFile()
{
    const int descriptor = Morvane::Platform::CreateMemoryFile("kelto-sample");
    if (descriptor < 0)
        return nullptr;
    // The stream takes over the descriptor, so closing the stream closes both. Until this succeeds
    // the descriptor must be closed by hand.
    std::FILE* file = ::fdopen(descriptor, "w+b");
    if (file == nullptr)
    {
        const int error = errno;
        ::close(descriptor);
        // close may overwrite errno; the caller gets the reason fdopen failed.
        errno = error;
        return nullptr;
    }
    g_openFiles.fetch_add(1, std::memory_order_acq_rel);
    return file;
}

void CloseFileCounted(std::FILE* file)
{
    if (file == nullptr)
        return;
    std::fclose(file);
    g_openFiles.fetch_sub(1, std::memory_order_acq_rel);
}

bool IsFileOpen(const std::FILE* file)
{
    return file != nullptr;
}

int GetOpenFileCount()
{
    return g_openFiles.load(std::memory_order_acquire);
}

bool SeekFile(std::FILE* file, std::int64_t position)
{
    if (file == nullptr || position < 0)
        return false;
    return fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
}

// Measures by seeking to the end, then puts the position back, so a caller can go on reading where
// it was.
std::int64_t GetFileSize(std::FILE* file)
{
    if (file == nullptr)
        return -1;
    const off_t here = ftello(file);
    if (here < 0 || fseeko(file, 0, SEEK_END) != 0)
        return -1;
    const off_t size = ftello(file);
    fseeko(file, here, SEEK_SET);
    return size;
}

} // namespace StreamingService
