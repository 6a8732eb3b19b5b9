#include "events/ZRKMidiClockOutManager.h"

#include "base/core/Log.h"
#include "events/CALockFreeQueueExt.h"
#include "LeavableThread.h"

#include <array>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace Morvane::Kelto {
namespace {

constexpr const char* kLogCategory = "internal";
constexpr std::int32_t kEmptyWord = -1;
constexpr int kMessageWords = 4;

} // namespace

// --- what the thread shares with the manager ---------------------------------------------------

struct ZRKMidiClockOutManager::Shared
{
    // Ends the thread's wait at once. Safe on the audio thread: no lock, no allocation (a
    // count moved, with a futex wake only while the thread sleeps), at most once until the
    // thread has woken.
    void Wake()
    {
        if (!wakePosted.exchange(true, std::memory_order_acq_rel))
            Post();
    }

    // The stop: wakes the thread whatever it was told before.
    void Post()
    {
        wakes.fetch_add(1, std::memory_order_release);
        wakes.notify_one();
    }

    // Message thread: the port the thread sends on from its next wake. A selection the thread
    // had not taken yet is let go here, outside the lock.
    void Select(std::shared_ptr<Platform::MidiOutputPort> output)
    {
        {
            const std::scoped_lock lock(selectionMutex);
            selected.swap(output);
            selectionPending.store(true, std::memory_order_release);
        }
        Wake();
    }

    // The thread: takes a waiting selection over into `port` and returns the port it held, to
    // be let go outside the lock (closed there when nobody else holds it).
    std::shared_ptr<Platform::MidiOutputPort> TakeSelection(std::shared_ptr<Platform::MidiOutputPort>& port)
    {
        if (!selectionPending.load(std::memory_order_acquire))
            return nullptr;
        const std::scoped_lock lock(selectionMutex);
        selectionPending.store(false, std::memory_order_relaxed);
        return std::exchange(port, std::move(selected));
    }

    CALockFreeQueueExt queue { ZRKMidiClockOutManager::kQueueSlots * kMessageWords, kMessageWords, kEmptyWord };
    // Wakes so far (a count that wraps): the thread sleeps until it moves.
    std::atomic<std::uint32_t> wakes { 0 };
    std::atomic<bool> wakePosted { false };
    std::mutex selectionMutex;
    std::shared_ptr<Platform::MidiOutputPort> selected; // under the mutex
    std::atomic<bool> selectionPending { false };       // set and cleared under the mutex
};

// --- the thread ----------------------------------------------------------------------------------

// Holds the state it shares and, while it runs, the port it sends on: a thread its manager left
// behind still has all it uses.
class ClockOutThread : public LeavableThread
{
public:
    explicit ClockOutThread(std::shared_ptr<ZRKMidiClockOutManager::Shared> shared)
        : LeavableThread("MidiClock Output"), m_shared(std::move(shared))
    {
    }

    ~ClockOutThread() override
    {
        stopThread(-1); // returns at once: only a thread that has ended is freed
        WaitForRunToEnd();
    }

private:
    void Work() override { Send(); }

    void Send()
    {
        // The thread's own hold on the port it sends on.
        std::shared_ptr<Platform::MidiOutputPort> port;
        std::array<std::int32_t, kMessageWords> words {};
        std::uint32_t seen = 0;
        while (!threadShouldExit())
        {
            // Every reason to look wakes it (clock bytes queued, a selection, the stop): no
            // timed looks while nothing is sent.
            m_shared->wakes.wait(seen, std::memory_order_acquire);
            seen = m_shared->wakes.load(std::memory_order_acquire);
            // Cleared before the queue is read: a wake posted after this finds it clear and
            // posts again, so nothing queued before a wake is left for the next one.
            m_shared->wakePosted.store(false, std::memory_order_release);
            // The previous port goes with the hold TakeSelection returns.
            while (!threadShouldExit())
            {
                m_shared->TakeSelection(port);
                if (port == nullptr || !m_shared->queue.Pop(words.data()))
                    break;
                // A selection made before this message was queued is the message's port.
                m_shared->TakeSelection(port);
                if (port != nullptr)
                    port->SendNow(juce::MidiMessage(static_cast<std::uint8_t>(words[0]), 0.0));
            }
        }
    }

    const std::shared_ptr<ZRKMidiClockOutManager::Shared> m_shared;
};

namespace {

ThreadsLeftRunning<ClockOutThread>& LeftRunning()
{
    static ThreadsLeftRunning<ClockOutThread> threads;
    return threads;
}

} // namespace

// --- the manager ---------------------------------------------------------------------------------

ZRKMidiClockOutManager::ZRKMidiClockOutManager()
    : m_shared(std::make_shared<Shared>()), m_thread(std::make_unique<ClockOutThread>(m_shared))
{
    m_thread->startThread(juce::Thread::Priority::highest);
}

ZRKMidiClockOutManager::~ZRKMidiClockOutManager()
{
    StopThread();
}

bool ZRKMidiClockOutManager::StopThread()
{
    if (m_stopped.has_value())
        return *m_stopped;
    m_thread->signalThreadShouldExit();
    m_shared->Post();
    const bool ended = m_thread->waitForThreadToExit(kStopWaitMilliseconds);
    LeftRunning().Leave(nullptr);
    m_stopped = ended;
    if (ended)
    {
        m_thread->WaitForRunToEnd();
        return true;
    }
    // Never killed: one killed inside a send would leave the port's state undefined. It holds
    // the port and the state it shares; nothing of this manager.
    MORVANE_LOG(kLogCategory, kLogWarning, "The MIDI clock output thread did not stop within ",
                kStopWaitMilliseconds, " ms: left to end by itself");
    LeftRunning().Leave(std::move(m_thread));
    return false;
}

int ZRKMidiClockOutManager::CountThreadsLeftRunning()
{
    return LeftRunning().Count();
}

void ZRKMidiClockOutManager::Attach(AudioProcessorInterface* processor, KernelGlobals* kernelContext)
{
    m_processor = processor;
    m_kernelContext = kernelContext;
}

void ZRKMidiClockOutManager::SetMidiOutput(std::shared_ptr<Platform::MidiOutputPort> output)
{
    m_pending.Select(output.get());
    m_shared->Select(std::move(output));
}

bool ZRKMidiClockOutManager::CanSend()
{
    Platform::MidiOutputPort* selected = nullptr;
    if (m_pending.Take(selected))
    {
        m_current = selected;
        m_clockOutputOn.store(true, std::memory_order_relaxed);
    }
    return m_current != nullptr && m_clockOutputOn.load(std::memory_order_relaxed);
}

bool ZRKMidiClockOutManager::Send(std::int32_t status)
{
    if (!CanSend())
        return false;
    const std::array<std::int32_t, kMessageWords> message { status, 0, 0, 0 };
    // Never waits: the audio thread is the only producer, and a busy queue is a full one.
    if (!m_shared->queue.TryPush(message.data()))
        return false;
    m_queuedSinceWake = true;
    return true;
}

bool ZRKMidiClockOutManager::SendClock() { return Send(0xF8); }
bool ZRKMidiClockOutManager::SendStart() { return Send(0xFA); }
bool ZRKMidiClockOutManager::SendStop() { return Send(0xFC); }
bool ZRKMidiClockOutManager::SendContinue() { return Send(0xFB); }

bool ZRKMidiClockOutManager::Wake()
{
    if (!m_queuedSinceWake)
        return false;
    m_queuedSinceWake = false;
    m_shared->Wake();
    return true;
}

} // namespace Morvane::Kelto
