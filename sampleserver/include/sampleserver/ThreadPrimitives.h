#pragma once

// The sample server's locks and thread: a non-recursive mutex that knows its owner, a mutex
// with an event to wait for, a thread object, and a nanosecond host time base over the
// platform's performance counter.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

namespace StreamingService {

class ZRK_CAException : public std::exception
{
public:
    explicit ZRK_CAException(std::int32_t code) : m_code(code) {}
    std::int32_t Code() const { return m_code; }
    const char* what() const noexcept override { return "ZRK_CAException"; }

private:
    std::int32_t m_code;
};

// Not recursive: Lock by the owner returns false at once and one Unlock releases.
class ZRK_CAMutex
{
public:
    explicit ZRK_CAMutex(const char* name);
    virtual ~ZRK_CAMutex();
    ZRK_CAMutex(const ZRK_CAMutex&) = delete;
    ZRK_CAMutex& operator=(const ZRK_CAMutex&) = delete;

    // True when this call took the mutex, false when the caller already owned it.
    virtual bool Lock();
    // Releases only when the caller owns the mutex; otherwise does nothing.
    virtual void Unlock();
    // False only when another thread holds the mutex; `tookLock` tells whether this call
    // took it (the caller may have owned it already).
    virtual bool Try(bool& tookLock);
    virtual bool IsFree() const;
    virtual bool IsOwnedByCurrentThread() const;

    const std::string& GetName() const { return m_name; }

protected:
    std::string m_name;
    // Written only by the thread that holds m_mutex; read by anyone.
    std::atomic<std::uint32_t> m_owner { 0 };
    std::mutex m_mutex;
};

// A mutex with a manual-reset event. The waits release the mutex while they wait and always
// own it again when they return; they reset the event.
class ZRK_CAGuard : public ZRK_CAMutex
{
public:
    explicit ZRK_CAGuard(const char* name);

    // The caller must own the guard, else ZRK_CAException with code 1.
    virtual void Wait();
    // True on timeout.
    virtual bool WaitFor(std::uint64_t nanoseconds);
    // Absolute time of HostTimeNanoseconds; true on timeout (also when it has passed).
    virtual bool WaitUntil(std::uint64_t hostNanoseconds);
    // Set the event; callable with or without owning the guard.
    virtual void Notify();
    virtual void NotifyAll();

private:
    bool WaitWithLimit(bool limited, std::uint64_t nanoseconds);
    void SetEvent(bool all);

    std::condition_variable m_event;
    bool m_signalled = false; // guarded by m_mutex
};

// Nanoseconds of the platform's performance counter.
std::uint64_t HostTimeNanoseconds();

// A thread running one function. Linux has no use for the priority values: they are kept,
// and the thread runs at normal priority.
class ZRK_CAPThread
{
public:
    using ThreadRoutine = void* (*)(void* argument);

    ZRK_CAPThread(ThreadRoutine routine, void* argument, std::int32_t priority, bool fixedPriority,
                  bool autoDelete);
    // Waits for a started thread (it must end by itself).
    virtual ~ZRK_CAPThread();
    ZRK_CAPThread(const ZRK_CAPThread&) = delete;
    ZRK_CAPThread& operator=(const ZRK_CAPThread&) = delete;

    // Does nothing while the thread runs. An auto-delete object deletes itself when its
    // routine returns; the caller must not touch it after Start.
    virtual void Start();
    // For an owner that keeps this object for good while its thread may still run: the thread
    // is never joined, and ends by itself.
    void Detach();

    // The kernel id of the running thread; 0 before it starts and after its routine returned.
    std::uint32_t GetThreadId() const { return m_threadId.load(std::memory_order_acquire); }
    // True from Start until the routine has returned (covers the moment before the id is set).
    bool IsRunning() const { return m_running.load(std::memory_order_acquire); }

    std::int32_t GetPriority() const { return m_priority; }

private:
    static void Entry(ZRK_CAPThread* self);

    std::thread m_thread;
    std::atomic<std::uint32_t> m_threadId { 0 };
    std::atomic<bool> m_running { false };
    ThreadRoutine m_routine;
    void* m_argument;
    std::int32_t m_priority;
    bool m_timeConstraint = false;
    bool m_fixedPriority;
    bool m_autoDelete;
};

} // namespace StreamingService
