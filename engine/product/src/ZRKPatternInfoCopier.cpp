#include "engine/product/ZRKPatternInfoCopier.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace Morvane::Kelto {

// Linux keeps 15 characters of a thread's name (a longer one is not set at all).
ZRKPatternInfoCopier::ZRKPatternInfoCopier() : juce::Thread("ZRKPatternCopy"), m_image(kImageBytes)
{
    // Below normal: the copy is not urgent, only before the editor asks for the image.
    startThread(juce::Thread::Priority::low);
}

ZRKPatternInfoCopier::~ZRKPatternInfoCopier()
{
    // Waits for the thread however long a copy in progress takes: the loop looks at the exit
    // flag between copies, and a thread killed in the middle of one would never be cleaned up.
    signalThreadShouldExit();
    Wake();
    stopThread(-1);
    // The thread has ended; JUCE hands that over inside its own library, which the race
    // detector cannot see, so the end of `run` is also published through our own flag.
    if (m_runStarted.load(std::memory_order_acquire))
        while (!m_runFinished.load(std::memory_order_acquire))
            std::this_thread::yield();
}

bool ZRKPatternInfoCopier::RequestCopy(const std::uint8_t* banks, const SongImage* song)
{
    if (banks == nullptr || m_pendingBanks.load(std::memory_order_acquire) != nullptr)
        return false;
    m_pendingSong = song != nullptr ? *song : SongImage{};
    m_pendingBanks.store(banks, std::memory_order_seq_cst);
    Wake();
    return true;
}

void ZRKPatternInfoCopier::Wake()
{
    m_wakes.fetch_add(1, std::memory_order_seq_cst);
    m_wakes.notify_all();
}

void ZRKPatternInfoCopier::WaitUntilIdle()
{
    while (m_pendingBanks.load(std::memory_order_acquire) != nullptr && isThreadRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

const std::uint8_t* ZRKPatternInfoCopier::TryGetSnapshot()
{
    m_readers.fetch_add(1, std::memory_order_seq_cst);
    if (m_pendingBanks.load(std::memory_order_seq_cst) != nullptr)
    {
        m_readers.fetch_sub(1, std::memory_order_release);
        // The copy may have looked while this reader counted and gone back to sleep.
        Wake();
        return nullptr;
    }
    auto* image = static_cast<std::uint8_t*>(m_image.Data());
    if (!m_filled && m_copies.load(std::memory_order_acquire) == 0)
    {
        if (m_fill != nullptr)
            m_fill(image, kImageBytes);
        m_filled = true;
    }
    return image;
}

void ZRKPatternInfoCopier::ReleaseSnapshot()
{
    m_readers.fetch_sub(1, std::memory_order_release);
    // A copy asked for meanwhile waited for this.
    Wake();
}

void ZRKPatternInfoCopier::run()
{
    m_runStarted.store(true, std::memory_order_release);
    RunCopies();
    m_runFinished.store(true, std::memory_order_release);
}

void ZRKPatternInfoCopier::RunCopies()
{
    while (!threadShouldExit())
    {
        // Read before the look: a wake after it moves the count, and the wait ends at once.
        const std::uint32_t seen = m_wakes.load(std::memory_order_seq_cst);
        m_looks.fetch_add(1, std::memory_order_seq_cst);
        const std::uint8_t* banks = m_pendingBanks.load(std::memory_order_seq_cst);
        // An image a reader holds waits until it is let go (its release wakes the thread).
        if (banks != nullptr && m_readers.load(std::memory_order_seq_cst) == 0)
        {
            std::memcpy(m_image.Data(), banks, kImageBytes);
            m_song = m_pendingSong;
            m_copies.fetch_add(1, std::memory_order_release);
            // Published only now: a reader never sees a copy half done.
            m_pendingBanks.store(nullptr, std::memory_order_seq_cst);
        }
        m_lookedAt.store(seen, std::memory_order_release);
        if (!threadShouldExit())
            m_wakes.wait(seen, std::memory_order_seq_cst);
    }
}

} // namespace Morvane::Kelto
