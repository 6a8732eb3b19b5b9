#pragma once

// Carries the kernel's events to the message thread and acts on them there: parameter
// values the host must hear of, the programs-ready events the UI event manager's transfers
// wait for, the controller's undo, redo and save-project requests, and the start and end
// of kernel-made changes, which it coalesces so that one
// knob gesture ends once (a timer per parameter: once the value held still for 500 ms the
// kernel is asked whether it settled, and answers with the end of the change).
//
// A thread of its own empties the kernel's event queue into a ring (a full ring drops the
// newest event); a 1 ms timer on the message thread empties the ring. Each index has one
// writer and is published after its slot's work.

#include "engine/plumbing/KernelMessage.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace Morvane::Kelto {

class AudioKernelProxy;
class ZRKUIEventManager;

// What the dispatcher asks of the processor: values, and the host's automation calls.
class KernelEventHost
{
public:
    virtual ~KernelEventHost() = default;
    virtual float GetParameterValue(int id) = 0;
    // Ids 0-768 only.
    virtual void NotifyHostOfParameter(int id, float value) = 0;
    virtual void BeginHostGesture(int id) = 0;
    virtual void EndHostGesture(int id) = 0;
    // The last transaction undone or redone; with nothing to do, the controller says so.
    virtual void Undo() = 0;
    virtual void Redo() = 0;
};

class ZRKKernelEventDispatcher : private juce::Thread, private juce::MultiTimer
{
public:
    static constexpr int kRingSlots = 1025;
    static constexpr int kParameterCount = 5384;
    static constexpr int kHostParameterCount = 769;
    static constexpr int kDrainTimer = -1;
    static constexpr int kCoalesceMilliseconds = 500;
    static constexpr int kIdleSleepMilliseconds = 20;

    // Starts the thread and the drain timer.
    ZRKKernelEventDispatcher(AudioKernelProxy& proxy, ZRKUIEventManager& manager, KernelEventHost& host);
    // Stops the timers and the thread (waits up to 200 ms for it).
    ~ZRKKernelEventDispatcher() override;

    ZRKKernelEventDispatcher(const ZRKKernelEventDispatcher&) = delete;
    ZRKKernelEventDispatcher& operator=(const ZRKKernelEventDispatcher&) = delete;

    // Message thread: handles every event the ring holds (the drain timer's work).
    void HandleKernelMessages();
    // Message thread: one event, as the kernel wrote it.
    void HandleKernelMessage(const KernelMessage& message);
    // Events the full ring dropped.
    std::uint64_t GetDroppedEvents() const { return m_dropped.load(std::memory_order_relaxed); }
    bool IsGestureOpen(int id) const;

private:
    void run() override;
    void timerCallback(int timerId) override;
    void HandleShortEvent(const KernelMessage& message);
    void EndGestures(int id);
    void EndGesture(int id);

    AudioKernelProxy& m_proxy;
    ZRKUIEventManager& m_manager;
    KernelEventHost& m_host;

    std::unique_ptr<std::array<KernelMessage, kRingSlots>> m_ring;
    alignas(64) std::atomic<int> m_write { 0 };
    alignas(64) std::atomic<int> m_read { 0 };
    std::atomic<std::uint64_t> m_dropped { 0 };

    std::array<float, kParameterCount> m_gestureStart;
    std::array<float, kParameterCount> m_lastSeen;
    std::array<std::uint8_t, kHostParameterCount> m_gestureOpen {};
};

} // namespace Morvane::Kelto
