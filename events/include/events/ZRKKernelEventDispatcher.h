#pragma once

// Carries the kernel's events to the message thread and acts on them there: parameter
// values the host and the MIDI learn manager must hear of, incoming MIDI for MIDI learn, the
// programs-ready events the UI event manager's transfers wait for, the controller's undo,
// redo and save-project requests, the start and end of kernel-made changes, pattern edits,
// copies, erasures and recording passes as undo entries, and the events the editor's views
// listen to. It coalesces kernel-made changes so that one knob gesture ends once (a timer per
// parameter: once the value held still for 500 ms the kernel is asked whether it settled,
// and answers with the end of the change).
//
// A thread of its own sleeps until the kernel's event queue is posted to, empties it into a
// ring (a full ring drops the newest event) and has the message thread empty the ring (one
// asynchronous call for what it moved). Nothing polls: with no events, neither thread wakes.
// Each index has one writer and is published after its slot's work.
//
// The thread touches only the kernel's proxy and a small state it shares with the dispatcher
// (the ring, its flags), never the dispatcher itself. Its stop is bounded: a thread that has
// not ended kStopWaitMilliseconds after it was woken to stop is left to end by itself (logged);
// the shared state goes with the last of them, and whoever owns the proxy keeps it for it.
//
// Kernel events are outside bytes: every field is read within the event's byte count (a
// field beyond it reads 0) and never beyond 264 bytes; ids, banks, patterns, tracks and
// kinds out of range are ignored with a log line.

#include "engine/plumbing/KernelMessage.h"
#include "interface/ParameterIds.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace Morvane {
class MorvaneMidiManagerInterface;
class TQParameterMessenger;
}

namespace Morvane::Kelto {

class AudioKernelProxy;
class ZRKPatternRecallInfoReader;
class ZRKUIEventManager;

// What the dispatcher asks of the processor: values, and the host's automation calls.
class KernelEventHost
{
public:
    virtual ~KernelEventHost() = default;
    virtual float GetParameterValue(ParamId id) = 0;
    // Ids 0-768 only.
    virtual void NotifyHostOfParameter(ParamId id, float value) = 0;
    virtual void BeginHostGesture(ParamId id) = 0;
    virtual void EndHostGesture(ParamId id) = 0;
    // The last transaction undone or redone; with nothing to do, the controller says so.
    virtual void Undo() = 0;
    virtual void Redo() = 0;
    // The kernel's image of the pattern area from before a recording pass, once its copy is
    // complete; null while the copy is under way (or when there is none). An image given stays
    // as it is until ReleasePatternSnapshot: the kernel's next copy waits for it.
    virtual const std::uint8_t* TryGetPatternSnapshot() { return nullptr; }
    virtual void ReleasePatternSnapshot() {}
};

// The ring between the dispatcher's thread (the one writer) and the message thread (the one
// reader): 1025 slots, at most 1024 events held.
class KernelEventRing
{
public:
    static constexpr int kSlots = 1025;

    KernelEventRing() : m_slots(std::make_unique<std::array<KernelMessage, kSlots>>()) {}

    // Writer: false (the event dropped and counted) when the ring is full.
    bool Push(const KernelMessage& message);
    // Reader: false when the ring is empty.
    bool Pop(KernelMessage& out);
    // Events held; exact for either side about its own index.
    int Size() const;
    std::uint64_t GetDropped() const { return m_dropped.load(std::memory_order_relaxed); }

private:
    std::unique_ptr<std::array<KernelMessage, kSlots>> m_slots;
    alignas(64) std::atomic<int> m_write { 0 };
    alignas(64) std::atomic<int> m_read { 0 };
    alignas(64) std::atomic<std::uint64_t> m_dropped { 0 };
};

class ZRKKernelEventDispatcher : private juce::MultiTimer
{
public:
    static constexpr int kRingSlots = KernelEventRing::kSlots;
    static constexpr int kParameterCount = 5384;
    static constexpr int kHostParameterCount = 769;
    // Re-armed while a recording pass waits for the kernel's image of the patterns.
    static constexpr int kRecordTimer = -2;
    static constexpr int kRecordRetryMilliseconds = 100;
    // A pass whose image is not ready by then is given up (no undo entry).
    static constexpr int kRecordGiveUpMilliseconds = 5000;
    static constexpr int kCoalesceMilliseconds = 500;
    // How long a stop waits for the thread: it wakes at once, so only a machine that does not
    // schedule it, or a wake that never returns, takes longer.
    static constexpr int kStopWaitMilliseconds = 1000;

    // Starts the thread.
    ZRKKernelEventDispatcher(AudioKernelProxy& proxy, ZRKUIEventManager& manager, KernelEventHost& host);
    // Stops the timers and the thread (see Stop).
    ~ZRKKernelEventDispatcher() override;

    // Wakes the thread to stop and waits up to kStopWaitMilliseconds for it to end: true when
    // it has; false when it is left to end by itself (logged once), and then the proxy must
    // outlive it. The same answer when asked again.
    bool Stop();
    // Threads left to end by themselves that have not ended yet.
    static int CountThreadsLeftRunning();
    // Tests: called on the thread at the start of each pass (its first, and each after it
    // wakes), before it reads the kernel's queue (null: none, as in the product).
    static void SetWakeObserver(void (*observer)());

    ZRKKernelEventDispatcher(const ZRKKernelEventDispatcher&) = delete;
    ZRKKernelEventDispatcher& operator=(const ZRKKernelEventDispatcher&) = delete;

    // The editor's MIDI manager and messenger while it is open (both null when it closes):
    // without them MIDI learn and the views' kernel listeners are not served. Not owned.
    void SetEditor(MorvaneMidiManagerInterface* midi, TQParameterMessenger* messenger);

    // Message thread: handles every event the ring holds (what the thread asks it to do).
    void HandleKernelMessages();
    // Any thread: the thread looks at the kernel's queue now (a restore that waits for the
    // kernel's answers on the message thread).
    void Wake();
    // Message thread: one event, as the kernel wrote it.
    void HandleKernelMessage(const KernelMessage& message);
    // Events the full ring dropped.
    std::uint64_t GetDroppedEvents() const;
    // Events waiting in the ring.
    int GetPendingEvents() const;
    bool IsGestureOpen(ParamId id) const;
    // Message thread: every change still settling ends now at the value it holds (an undo
    // entry when it is one), before an edit made after it or an undo. The kernel is asked
    // as the timer would ask it, and its answer ends nothing more.
    void SettleOpenChanges();
    // A recording pass waits for the kernel's image of the patterns.
    bool IsRecordPending() const { return m_recordDeadline != 0; }
    // How long a recording pass waits for the image before it is given up.
    void SetRecordWaitLimit(int milliseconds) { m_recordWaitLimit = milliseconds; }
    // Message thread: what the user is told once the kernel stopped after a broken invariant
    // (logged once, when its event came); empty while it plays. An editor opened later shows it.
    const juce::String& GetEngineStoppedText() const { return m_engineStopped; }

private:
    // What the thread shares with the dispatcher.
    struct Pump;

    void timerCallback(int timerId) override;
    void HandleParameterEvent(const KernelMessage& message);
    void HandleMidiEvent(const KernelMessage& message);
    void HandleShortEvent(const KernelMessage& message);
    void NotifyEditor(int subKind, const KernelMessage& message);
    void StartChange(const KernelMessage& message);
    void EndChange(const KernelMessage& message);
    // The undo entry of a change that ended, when it changed an undoable parameter.
    void AddChangeEntry(ParamId id, float start, float final);
    void AddPatternEdit(const KernelMessage& message);
    void Erase(const KernelMessage& message);
    void Copy(const KernelMessage& message);
    // The history was cleared for a new project: nothing that waits makes an entry.
    void ForgetPendingEntries();
    void StartRecordWait();
    void NoteEngineStopped(const KernelMessage& message);
    void PollRecordSnapshot();
    // Per track, a bit per motion lane.
    using LaneMasks = std::array<std::uint64_t, 16>;
    // The lanes of the tracks that hold data in the pattern.
    static LaneMasks LanesWithData(ZRKPatternRecallInfoReader& store, int bank, int pattern, int firstTrack,
                                   int lastTrack);
    // Tells the kernel of every lane (command 83, sub-kind 44).
    void RefreshMotionLanes(const LaneMasks& lanes);
    void EndGestures(ParamId id);
    void EndGesture(ParamId id);

    AudioKernelProxy& m_proxy;
    ZRKUIEventManager& m_manager;
    KernelEventHost& m_host;
    MorvaneMidiManagerInterface* m_midi = nullptr;
    TQParameterMessenger* m_messenger = nullptr;

    std::shared_ptr<Pump> m_pump;
    // Stop's answer once it was asked.
    std::optional<bool> m_stopped;

    std::array<float, kParameterCount> m_gestureStart;
    std::array<float, kParameterCount> m_lastSeen;
    std::array<std::uint8_t, kHostParameterCount> m_gestureOpen {};
    // Millisecond counter after which a waiting recording pass is given up; 0: none waits.
    juce::uint32 m_recordDeadline = 0;
    int m_recordWaitLimit = kRecordGiveUpMilliseconds;
    juce::String m_engineStopped;
};

} // namespace Morvane::Kelto
