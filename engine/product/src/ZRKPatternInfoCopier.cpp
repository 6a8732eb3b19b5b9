#include "engine/product/ZRKPatternInfoCopier.h"

#include "base/core/Log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace Morvane::Kelto {

namespace {

constexpr const char* kLogCategory = "internal";

std::atomic<int> g_threadsLeftRunning{0};
std::atomic<void (*)(ZRKPatternInfoCopier::ThreadPoint)> g_threadObserver{nullptr};

void Observe(ZRKPatternInfoCopier::ThreadPoint point)
{
    if (auto* observer = g_threadObserver.load(std::memory_order_acquire))
        observer(point);
}

} // namespace

struct ZRKPatternInfoCopier::Shared
{
    // The thread: copies what is asked until asked to stop.
    void Run();
    // The thread: the pending copy, slice by slice; false when the source was closed first.
    bool CopySource(const std::uint8_t* banks);
    void Wake()
    {
        wakes.fetch_add(1, std::memory_order_seq_cst);
        wakes.notify_all();
    }

    Platform::PageMemory image{kImageBytes};
    SongImage song;
    std::atomic<const std::uint8_t*> pendingBanks{nullptr};
    // Written by the audio thread only while no copy is pending.
    SongImage pendingSong;
    std::atomic<int> copies{0};
    std::atomic<int> looks{0};
    std::atomic<std::uint32_t> wakes{0};
    std::atomic<std::uint32_t> lookedAt{0};
    // Readers holding the image.
    std::atomic<int> readers{0};
    std::atomic<bool> stop{false};
    // Set with sourceClosed, for the audio thread, which takes no lock.
    std::atomic<bool> refuseRequests{false};

    // The source's gate.
    std::mutex sourceMutex;
    std::condition_variable sourceLeft;
    bool sourceClosed = false; // under sourceMutex
    bool inSource = false;     // under sourceMutex: the thread reads a slice

    // The thread's end.
    std::mutex endMutex;
    std::condition_variable endedSignal;
    bool ended = false;       // under endMutex
    bool leftRunning = false; // under endMutex: the copier stopped waiting for it
};

void ZRKPatternInfoCopier::Shared::Run()
{
    // Linux keeps 15 characters of a thread's name (a longer one is not set at all).
    juce::Thread::setCurrentThreadName("ZRKPatternCopy");
    while (!stop.load(std::memory_order_acquire))
    {
        // Read before the look: a wake after it moves the count, and the wait ends at once.
        const std::uint32_t seen = wakes.load(std::memory_order_seq_cst);
        looks.fetch_add(1, std::memory_order_seq_cst);
        Observe(ThreadPoint::kLook);
        const std::uint8_t* banks = pendingBanks.load(std::memory_order_seq_cst);
        // An image a reader holds waits until it is let go (its release wakes the thread). A
        // closed source leaves the copy pending for good: its image is never handed out.
        if (banks != nullptr && !refuseRequests.load(std::memory_order_acquire)
            && readers.load(std::memory_order_seq_cst) == 0 && CopySource(banks))
        {
            song = pendingSong;
            copies.fetch_add(1, std::memory_order_release);
            // Published only now: a reader never sees a copy half done.
            pendingBanks.store(nullptr, std::memory_order_seq_cst);
        }
        lookedAt.store(seen, std::memory_order_release);
        if (!stop.load(std::memory_order_acquire))
            wakes.wait(seen, std::memory_order_seq_cst);
    }
    bool wasLeft = false;
    {
        const std::scoped_lock lock(endMutex);
        ended = true;
        wasLeft = leftRunning;
    }
    endedSignal.notify_all();
    if (wasLeft)
        g_threadsLeftRunning.fetch_sub(1, std::memory_order_acq_rel);
}

bool ZRKPatternInfoCopier::Shared::CopySource(const std::uint8_t* banks)
{
    auto* target = static_cast<std::uint8_t*>(image.Data());
    for (std::size_t at = 0; at < kImageBytes; at += kSliceBytes)
    {
        {
            const std::scoped_lock lock(sourceMutex);
            if (sourceClosed || stop.load(std::memory_order_acquire))
                return false;
            inSource = true;
        }
        Observe(ThreadPoint::kSlice);
        std::memcpy(target + at, banks + at, std::min(kSliceBytes, kImageBytes - at));
        {
            const std::scoped_lock lock(sourceMutex);
            inSource = false;
        }
        sourceLeft.notify_all();
    }
    return true;
}

// --- the copier ----------------------------------------------------------------------------

ZRKPatternInfoCopier::ZRKPatternInfoCopier() : m_shared(std::make_shared<Shared>())
{
    try
    {
        // Detached: it holds the state it shares, so it may outlive this object.
        std::thread([shared = m_shared] { shared->Run(); }).detach();
    }
    catch (const std::system_error& error)
    {
        MORVANE_LOG(kLogCategory, kLogError, "The pattern snapshot thread could not start (", error.what(),
                    "): recording keeps no undo image");
        m_shared->refuseRequests.store(true, std::memory_order_release);
        const std::scoped_lock lock(m_shared->endMutex);
        m_shared->ended = true;
    }
}

ZRKPatternInfoCopier::~ZRKPatternInfoCopier()
{
    Stop();
}

bool ZRKPatternInfoCopier::RequestCopy(const std::uint8_t* banks, const SongImage* song)
{
    Shared& shared = *m_shared;
    if (banks == nullptr || shared.refuseRequests.load(std::memory_order_acquire)
        || shared.pendingBanks.load(std::memory_order_acquire) != nullptr)
        return false;
    shared.pendingSong = song != nullptr ? *song : SongImage{};
    shared.pendingBanks.store(banks, std::memory_order_seq_cst);
    shared.Wake();
    return true;
}

void ZRKPatternInfoCopier::CloseSource()
{
    Shared& shared = *m_shared;
    shared.refuseRequests.store(true, std::memory_order_release);
    std::unique_lock lock(shared.sourceMutex);
    shared.sourceClosed = true;
    if (shared.sourceLeft.wait_for(lock, std::chrono::milliseconds(kSourceCloseWaitMilliseconds),
                                   [&shared] { return !shared.inSource; }))
        return;
    // Inside one slice all this time: the source would go under it, so it is waited for.
    MORVANE_LOG(kLogCategory, kLogError, "The pattern snapshot did not leave its source within ",
                kSourceCloseWaitMilliseconds, " ms: waiting for its slice to end");
    shared.sourceLeft.wait(lock, [&shared] { return !shared.inSource; });
}

bool ZRKPatternInfoCopier::Stop()
{
    if (m_stopped.has_value())
        return *m_stopped;
    CloseSource();
    Shared& shared = *m_shared;
    shared.stop.store(true, std::memory_order_release);
    shared.Wake();
    std::unique_lock lock(shared.endMutex);
    m_stopped = shared.endedSignal.wait_for(lock, std::chrono::milliseconds(kStopWaitMilliseconds),
                                            [&shared] { return shared.ended; });
    if (!*m_stopped)
    {
        // Never killed: it holds nothing of ours but the state it shares, and the source is
        // closed to it.
        shared.leftRunning = true;
        g_threadsLeftRunning.fetch_add(1, std::memory_order_acq_rel);
        MORVANE_LOG(kLogCategory, kLogWarning, "The pattern snapshot thread did not stop within ",
                    kStopWaitMilliseconds, " ms: left to end by itself");
    }
    return *m_stopped;
}

int ZRKPatternInfoCopier::CountThreadsLeftRunning()
{
    return g_threadsLeftRunning.load(std::memory_order_acquire);
}

void ZRKPatternInfoCopier::SetThreadObserver(void (*observer)(ThreadPoint))
{
    g_threadObserver.store(observer, std::memory_order_release);
}

const std::uint8_t* ZRKPatternInfoCopier::TryGetSnapshot()
{
    Shared& shared = *m_shared;
    shared.readers.fetch_add(1, std::memory_order_seq_cst);
    if (shared.pendingBanks.load(std::memory_order_seq_cst) != nullptr)
    {
        shared.readers.fetch_sub(1, std::memory_order_release);
        // The copy may have looked while this reader counted and gone back to sleep.
        shared.Wake();
        return nullptr;
    }
    auto* image = static_cast<std::uint8_t*>(shared.image.Data());
    if (!m_filled && shared.copies.load(std::memory_order_acquire) == 0)
    {
        if (m_fill != nullptr)
            m_fill(image, kImageBytes);
        m_filled = true;
    }
    return image;
}

void ZRKPatternInfoCopier::ReleaseSnapshot()
{
    m_shared->readers.fetch_sub(1, std::memory_order_release);
    // A copy asked for meanwhile waited for this.
    m_shared->Wake();
}

const SongImage& ZRKPatternInfoCopier::GetSong() const
{
    return m_shared->song;
}

int ZRKPatternInfoCopier::GetCopyCount() const
{
    return m_shared->copies.load(std::memory_order_acquire);
}

int ZRKPatternInfoCopier::GetLookCount() const
{
    return m_shared->looks.load(std::memory_order_seq_cst);
}

std::uint32_t ZRKPatternInfoCopier::GetWakeCount() const
{
    return m_shared->wakes.load(std::memory_order_seq_cst);
}

std::uint32_t ZRKPatternInfoCopier::GetLookedAtWake() const
{
    return m_shared->lookedAt.load(std::memory_order_acquire);
}

} // namespace Morvane::Kelto
