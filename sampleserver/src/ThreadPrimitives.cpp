/*
 * Wraps the standard mutex, condition variable and thread so that a lock knows its owner and
 * system errors surface as ZRK_CAException. The mutex keeps its holder's thread id in m_owner,
 * where 0 means no holder. The guard builds on it: a waiter must hold the lock, gives it up while
 * it sleeps on m_event, and wakes once SetEvent has raised m_signalled. The thread class runs a
 * routine through Entry, and m_running decides whether Start may launch another.
 */
#include "sampleserver/ThreadPrimitives.h"

#include "platform/System.h"

#include <chrono>
#include <cstdio>
#include <system_error>

namespace StreamingService {

namespace {

std::uint32_t CurrentThread()
{
    return Morvane::Platform::GetCurrentThreadId();
}

} // namespace

// ---- ZRK_CAMutex ----

ZRK_CAMutex::ZRK_CAMutex(const char* name) : m_name(name != nullptr ? name : "") {}

ZRK_CAMutex::~ZRK_CAMutex() = default;

// Returns true when this call took the lock and false when the thread already held it. Nested
// calls are not counted, so a caller that got false must leave Unlock to the outer one.
bool ZRK_CAMutex::Lock()
{
    if (IsOwnedByCurrentThread())
        return false;
    try
    {
        m_mutex.lock();
    }
    catch (const std::system_error& error)
    {
        throw ZRK_CAException(error.code().value());
    }
    m_owner.store(CurrentThread(), std::memory_order_release);
    return true;
}

void ZRK_CAMutex::Unlock()
{
    if (!IsOwnedByCurrentThread())
        return;
    // The owner is cleared while the mutex is still held; after unlock() another thread may have
    // stored its id, and a late 0 would wipe that out.
    m_owner.store(0, std::memory_order_release);
    m_mutex.unlock();
}

// True means the thread holds the lock; tookLock tells whether this call took it and so owes the
// Unlock.
bool ZRK_CAMutex::Try(bool& tookLock)
{
    tookLock = false;
    if (IsOwnedByCurrentThread())
        return true;
    if (!m_mutex.try_lock())
        return false;
    m_owner.store(CurrentThread(), std::memory_order_release);
    tookLock = true;
    return true;
}

bool ZRK_CAMutex::IsFree() const
{
    return m_owner.load(std::memory_order_acquire) == 0;
}

bool ZRK_CAMutex::IsOwnedByCurrentThread() const
{
    return m_owner.load(std::memory_order_acquire) == CurrentThread();
}

// ---- ZRK_CAGuard ----

ZRK_CAGuard::ZRK_CAGuard(const char* name) : ZRK_CAMutex(name) {}

bool ZRK_CAGuard::WaitWithLimit(bool limited, std::uint64_t nanoseconds)
{
    if (!IsOwnedByCurrentThread())
        throw ZRK_CAException(1);
    // The caller holds m_mutex; the wait releases and re-takes it.
    std::unique_lock<std::mutex> lock(m_mutex, std::adopt_lock);
    // Other threads can take the mutex during the wait, so the owner id is dropped first and
    // stored again once the mutex is back.
    m_owner.store(0, std::memory_order_release);
    bool timedOut = false;
    try
    {
        if (limited)
        {
            // Whole milliseconds, as the limit is counted.
            const auto limit = std::chrono::milliseconds(nanoseconds / 1000000u);
            // wait_for returns the predicate's last value, so a signal found when the limit ends
            // is no timeout. A limit of 1,999,999 ns waits 1 ms.
            timedOut = !m_event.wait_for(lock, limit, [this] { return m_signalled; });
        }
        else
        {
            m_event.wait(lock, [this] { return m_signalled; });
        }
    }
    catch (const std::system_error& error)
    {
        m_owner.store(CurrentThread(), std::memory_order_release);
        lock.release();
        throw ZRK_CAException(error.code().value());
    }
    m_owner.store(CurrentThread(), std::memory_order_release);
    m_signalled = false;
    lock.release(); // the caller keeps owning the mutex
    return timedOut;
}

void ZRK_CAGuard::Wait()
{
    WaitWithLimit(false, 0);
}

bool ZRK_CAGuard::WaitFor(std::uint64_t nanoseconds)
{
    return WaitWithLimit(true, nanoseconds);
}

bool ZRK_CAGuard::WaitUntil(std::uint64_t hostNanoseconds)
{
    const std::uint64_t now = HostTimeNanoseconds();
    if (now >= hostNanoseconds)
    {
        // A deadline already passed counts as a timeout without waiting, but the caller must hold
        // the lock here too, as in WaitFor.
        if (!IsOwnedByCurrentThread())
            throw ZRK_CAException(1);
        return true;
    }
    return WaitFor(hostNanoseconds - now);
}

// The flag changes only under the mutex, so a waiter cannot miss it between its check and its
// sleep. A thread that already holds the mutex must not lock it again, hence the two branches.
void ZRK_CAGuard::SetEvent(bool all)
{
    if (IsOwnedByCurrentThread())
    {
        m_signalled = true;
    }
    else
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signalled = true;
    }
    if (all)
        m_event.notify_all();
    else
        m_event.notify_one();
}

void ZRK_CAGuard::Notify()
{
    SetEvent(false);
}

void ZRK_CAGuard::NotifyAll()
{
    SetEvent(true);
}

std::uint64_t HostTimeNanoseconds()
{
    // The frequency never changes; it is read once.
    static const double s_nanosecondsPerTick =
        1.0e9 / static_cast<double>(Morvane::Platform::QueryPerformanceFrequency());
    // At a frequency of 10 MHz a tick is 100 ns, so a counter of 50,000 gives 5,000,000.
    return static_cast<std::uint64_t>(static_cast<double>(Morvane::Platform::QueryPerformanceCounter()) *
                                      s_nanosecondsPerTick);
}

// ---- ZRK_CAPThread ----

ZRK_CAPThread::ZRK_CAPThread(ThreadRoutine routine, void* argument, std::int32_t priority, bool fixedPriority,
                             bool autoDelete)
    : m_routine(routine), m_argument(argument), m_priority(priority), m_fixedPriority(fixedPriority),
      m_autoDelete(autoDelete)
{
}

// An auto-deleting thread was detached in Start, so it does not try to join itself when Entry
// destroys the object.
ZRK_CAPThread::~ZRK_CAPThread()
{
    if (m_thread.joinable())
        m_thread.join();
}

void ZRK_CAPThread::Detach()
{
    if (m_thread.joinable())
        m_thread.detach();
}

void ZRK_CAPThread::Start()
{
    if (m_running.exchange(true, std::memory_order_acq_rel))
        return;
    // The previous thread has ended (its routine returned); collect it.
    if (m_thread.joinable())
        m_thread.join();
    // Copied before the thread exists, because an auto-deleting object may be gone by the time the
    // flag is needed.
    const bool autoDelete = m_autoDelete;
    try
    {
        std::thread thread(&ZRK_CAPThread::Entry, this);
        if (autoDelete)
            thread.detach(); // `this` may be gone as soon as the routine returns
        else
            m_thread = std::move(thread);
    }
    catch (const std::system_error& error)
    {
        m_running.store(false, std::memory_order_release);
        throw ZRK_CAException(error.code().value());
    }
}

void ZRK_CAPThread::Entry(ZRK_CAPThread* self)
{
    self->m_threadId.store(CurrentThread(), std::memory_order_release);
    // An exception that left the thread function would end the whole process through
    // std::terminate.
    try
    {
        if (self->m_routine != nullptr)
            self->m_routine(self->m_argument);
    }
    catch (...)
    {
        std::printf("aie aie aie\n");
        std::fflush(stdout);
    }
    if (self->m_autoDelete)
    {
        // A thread made to delete itself owns its object from here on.
        std::unique_ptr<ZRK_CAPThread> owned(self);
        return;
    }
    self->m_threadId.store(0, std::memory_order_release);
    // Last touch of the object: whoever waits for the end may free it now.
    self->m_running.store(false, std::memory_order_release);
}

} // namespace StreamingService
