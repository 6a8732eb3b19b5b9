#include "events/ZRKKernelEventDispatcher.h"

#include "engine/plumbing/AudioKernelProxy.h"
#include "events/ZRKUIEventManager.h"
#include "model/undo/ZRKSimpleAction.h"

#include <bit>

namespace Morvane::Kelto {

namespace {

bool InRange(int id, int first, int last)
{
    return id >= first && id <= last;
}

// Kernel-made changes of these parameters become undo entries when they end.
bool IsUndoableParameter(int id)
{
    return InRange(id, 0, 2) || InRange(id, 7, 104) || id == 110 || InRange(id, 143, 238) || InRange(id, 287, 768) ||
           InRange(id, 770, 817) || InRange(id, 834, 869) || InRange(id, 1635, 1637) || InRange(id, 1735, 1750) ||
           InRange(id, 2988, 3043) || InRange(id, 3045, 3084) || id == 3854 || id == 3861;
}

// Byte k of the event (byte 0 is its code).
std::uint8_t EventByte(const KernelMessage& message, int k)
{
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(message.words[1 + k / 4]) >> (8 * (k % 4)));
}

// The 32-bit word at byte 4k of the event.
std::int32_t EventWord(const KernelMessage& message, int k)
{
    return message.words[1 + k];
}

float EventFloat(const KernelMessage& message, int k)
{
    return std::bit_cast<float>(message.words[1 + k]);
}

} // namespace

ZRKKernelEventDispatcher::ZRKKernelEventDispatcher(AudioKernelProxy& proxy, ZRKUIEventManager& manager,
                                                   KernelEventHost& host)
    : juce::Thread("ZRKKernelEventDispatcher")
    , m_proxy(proxy)
    , m_manager(manager)
    , m_host(host)
    , m_ring(std::make_unique<std::array<KernelMessage, kRingSlots>>())
{
    m_gestureStart.fill(-1.0f);
    m_lastSeen.fill(-1.0f);
    startThread();
    startTimer(kDrainTimer, 1);
}

ZRKKernelEventDispatcher::~ZRKKernelEventDispatcher()
{
    // The coalescing timers go with the multi-timer base.
    stopTimer(kDrainTimer);
    stopThread(200);
}

void ZRKKernelEventDispatcher::run()
{
    KernelMessage message;
    while (!threadShouldExit())
    {
        bool any = false;
        while (m_proxy.PopKernelEvent(message))
        {
            if (threadShouldExit())
                return;
            any = true;
            const int write = m_write.load(std::memory_order_relaxed);
            const int next = (write + 1) % kRingSlots;
            if (next == m_read.load(std::memory_order_acquire))
            {
                m_dropped.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            (*m_ring)[static_cast<std::size_t>(write)] = message;
            m_write.store(next, std::memory_order_release);
        }
        if (!any)
            wait(kIdleSleepMilliseconds);
    }
}

void ZRKKernelEventDispatcher::HandleKernelMessages()
{
    int read = m_read.load(std::memory_order_relaxed);
    while (read != m_write.load(std::memory_order_acquire))
    {
        const KernelMessage message = (*m_ring)[static_cast<std::size_t>(read)];
        read = (read + 1) % kRingSlots;
        m_read.store(read, std::memory_order_release);
        HandleKernelMessage(message);
    }
}

void ZRKKernelEventDispatcher::HandleKernelMessage(const KernelMessage& message)
{
    switch (EventByte(message, 0))
    {
    case 12:
    {
        // A value the kernel set: bit 1 asks for the host to hear of it.
        const int id = EventByte(message, 1) | EventByte(message, 2) << 8;
        const std::uint8_t flags = EventByte(message, 3);
        if ((flags & 2) != 0 && id < kHostParameterCount)
            m_host.NotifyHostOfParameter(id, EventFloat(message, 1));
        // Bit 0 is for the MIDI learn manager, which comes with the editor.
        break;
    }
    case 18:
        // Incoming MIDI for MIDI learn: only an open editor learns.
        break;
    case 83:
        HandleShortEvent(message);
        break;
    case 90:
        m_manager.OnProgramsReady(static_cast<std::uint32_t>(EventWord(message, 0)) >> 8 & 0xFFFFFFu);
        break;
    case 93:
        m_manager.SetAllProgramsReady(static_cast<std::uint32_t>(EventWord(message, 0)) >> 8 & 0xFFFFu);
        break;
    default:
        break;
    }
}

void ZRKKernelEventDispatcher::HandleShortEvent(const KernelMessage& message)
{
    switch (EventByte(message, 1))
    {
    case 13:
        m_manager.SetCancelSeen();
        break;
    case 20:
        m_manager.ReloadAllPrograms();
        break;
    case 34:
    {
        // A change began: remember where it started, and watch it settle.
        const int id = EventWord(message, 1);
        if (id < 0 || id >= kParameterCount)
            break;
        const float value = EventFloat(message, 2);
        const float endMark = EventFloat(message, 3);
        const bool gesture = EventWord(message, 4) != 0;
        m_gestureStart[static_cast<std::size_t>(id)] = value;
        m_lastSeen[static_cast<std::size_t>(id)] = value;
        if (id != 3 && id != 4 && id != 6 && id != 109 && id != 110)
            startTimer(id, kCoalesceMilliseconds);
        if (id == 6 || id == 110)
        {
            EndGestures(id);
            if (endMark == 1.0f)
                break;
        }
        if (gesture && id < kHostParameterCount)
        {
            EndGesture(id);
            m_gestureOpen[static_cast<std::size_t>(id)] = 1;
            m_host.BeginHostGesture(id);
        }
        break;
    }
    case 35:
    {
        // The change ended: the host's gesture closes; a real change becomes an undo entry.
        const int id = EventWord(message, 1);
        if (id < 0 || id >= kParameterCount)
            break;
        const float final = EventFloat(message, 2);
        EndGesture(id);
        const float start = m_gestureStart[static_cast<std::size_t>(id)];
        if (start != -1.0f && final != start && IsUndoableParameter(id))
            m_manager.PerformUndoableAction(std::make_unique<ZRKSimpleAction>(id, final, start, &m_manager));
        m_gestureStart[static_cast<std::size_t>(id)] = -1.0f;
        break;
    }
    case 38:
        // The controller's undo (1) and redo (anything else) buttons.
        if (message.ByteCount() < 8)
            break;
        if (EventWord(message, 1) == 1)
            m_host.Undo();
        else
            m_host.Redo();
        break;
    case 43:
        // The controller's save button: the browser's current project is saved.
        m_manager.SaveCurrentProject();
        break;
    default:
        // Sub-kind 24 (MIDI learn) and the kernel listeners' events belong to the editor.
        break;
    }
}

void ZRKKernelEventDispatcher::EndGesture(int id)
{
    if (id < 0 || id >= kHostParameterCount || m_gestureOpen[static_cast<std::size_t>(id)] == 0)
        return;
    m_gestureOpen[static_cast<std::size_t>(id)] = 0;
    m_host.EndHostGesture(id);
}

void ZRKKernelEventDispatcher::EndGestures(int id)
{
    EndGesture(id);
    // The paired controls end with it.
    if (id == 6)
    {
        EndGesture(3);
        EndGesture(4);
    }
    else if (id == 110)
    {
        EndGesture(109);
    }
}

bool ZRKKernelEventDispatcher::IsGestureOpen(int id) const
{
    return id >= 0 && id < kHostParameterCount && m_gestureOpen[static_cast<std::size_t>(id)] != 0;
}

void ZRKKernelEventDispatcher::timerCallback(int timerId)
{
    if (timerId == kDrainTimer)
    {
        HandleKernelMessages();
        return;
    }
    if (timerId < 0 || timerId >= kParameterCount)
        return;
    const auto index = static_cast<std::size_t>(timerId);
    const float value = m_host.GetParameterValue(timerId);
    if (value != m_lastSeen[index])
    {
        m_lastSeen[index] = value;
        return;
    }
    stopTimer(timerId);
    m_lastSeen[index] = -1.0f;
    m_manager.PostCoalescedParameter(timerId, value);
}

} // namespace Morvane::Kelto
