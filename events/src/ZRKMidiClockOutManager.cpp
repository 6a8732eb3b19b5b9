#include "events/ZRKMidiClockOutManager.h"

#include <array>

namespace Morvane::Kelto {
namespace {

constexpr std::int32_t kEmptyWord = -1;
constexpr int kMessageWords = 4;
constexpr int kSelectWaitMs = 1000;

} // namespace

ZRKMidiClockOutThread::ZRKMidiClockOutThread(CALockFreeQueueExt& queue)
    : juce::Thread("MidiClock Output"), m_queue(queue)
{
}

ZRKMidiClockOutThread::~ZRKMidiClockOutThread() = default;

void ZRKMidiClockOutThread::Select(Platform::MidiOutputPort* output)
{
    m_pending.Select(output);
    const std::uint32_t ticket = m_requested.fetch_add(1, std::memory_order_acq_rel) + 1;
    Wake();
    const std::uint32_t start = juce::Time::getMillisecondCounter();
    // Compared as a difference, so the counters may wrap.
    while (static_cast<std::int32_t>(m_adopted.load(std::memory_order_acquire) - ticket) < 0)
    {
        if (!isThreadRunning() || juce::Time::getMillisecondCounter() - start > kSelectWaitMs)
            return;
        m_adoptedEvent.wait(10);
    }
}

void ZRKMidiClockOutThread::Wake()
{
    if (!m_wakePosted.exchange(true, std::memory_order_acq_rel))
        m_wake.release();
}

void ZRKMidiClockOutThread::run()
{
    std::array<std::int32_t, kMessageWords> words {};
    while (!threadShouldExit())
    {
        // Every reason to look wakes it (clock bytes queued, a selection, the exit): no
        // timed looks while nothing is sent.
        m_wake.acquire();
        // Cleared before the queue is read: a wake posted after this finds it clear and
        // posts again, so nothing queued before a wake is left for the next one.
        m_wakePosted.store(false, std::memory_order_release);
        if (threadShouldExit())
            break;
        // Read the ticket before taking the selection: every selection it covers is taken.
        const std::uint32_t requested = m_requested.load(std::memory_order_acquire);
        Platform::MidiOutputPort* selected = nullptr;
        if (m_pending.Take(selected))
            m_current = selected;
        if (m_adopted.exchange(requested, std::memory_order_acq_rel) != requested)
            m_adoptedEvent.signal();
        if (m_current == nullptr)
            continue;
        while (m_queue.Pop(words.data()))
            m_current->SendNow(juce::MidiMessage(static_cast<std::uint8_t>(words[0]), 0.0));
    }
}

ZRKMidiClockOutManager::ZRKMidiClockOutManager()
    : m_queue(kQueueSlots * kMessageWords, kMessageWords, kEmptyWord), m_thread(m_queue)
{
    m_thread.startThread(juce::Thread::Priority::highest);
}

ZRKMidiClockOutManager::~ZRKMidiClockOutManager()
{
    m_thread.signalThreadShouldExit();
    m_thread.Wake();
    // Without a limit: it wakes at once and can only be held inside the port's send, and the
    // port is closed once this returns.
    m_thread.stopThread(-1);
}

void ZRKMidiClockOutManager::Attach(AudioProcessorInterface* processor, KernelGlobals* kernelContext)
{
    m_processor = processor;
    m_kernelContext = kernelContext;
}

void ZRKMidiClockOutManager::SetMidiOutput(Platform::MidiOutputPort* output)
{
    m_pending.Select(output);
    m_thread.Select(output);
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
    if (!m_queue.TryPush(message.data()))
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
    m_thread.Wake();
    return true;
}

} // namespace Morvane::Kelto
