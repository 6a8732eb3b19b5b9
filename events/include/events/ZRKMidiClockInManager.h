#pragma once

// Follows an external MIDI clock arriving on a physical input port. The one-byte
// real-time messages Timing Clock, Start, Continue and Stop are read on the port's
// delivery thread; the tempo is measured from the tick intervals, and each message becomes
// a ClockInEvent in a ring that the processor pops on the audio thread.

#include "interface/ParameterIds.h"
#include "events/CALockFreeQueueExt.h"
#include "events/ZRKMidiInputs.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Morvane {
class AudioProcessorInterface;
}

namespace Morvane::Kelto {

// The editor's clock source selector talks to this.
class MidiClockSelectorListener
{
public:
    virtual ~MidiClockSelectorListener() = default;
    virtual void SelectClockSource(const std::string& portName) = 0;
    virtual bool IsClockSourceActive(const std::string& portName) = 0;
};

enum ClockInEventKind : std::int32_t
{
    kClockInTick = 1,
    kClockInStart = 2,
    kClockInStop = 3,
    kClockInContinue = 4,
    kClockInNone = 5, // what PopClockEvent reports when nothing was waiting
};

// One queued clock message: eight 32-bit words in the ring. Other kinds than ticks carry
// zeros beyond the kind.
struct ClockInEvent
{
    std::int32_t kind = 0;
    std::int32_t positionInBeat = 0; // tick count mod 24
    double interval = 0.0;           // seconds
    double beatsSinceStart = 0.0;    // tick count / 24
    double tempo = 0.0;              // beats per minute
};
static_assert(sizeof(ClockInEvent) == 8 * sizeof(std::int32_t));

class ZRKMidiClockInManager : public MidiClockSelectorListener, public ZRKMidiInputListener
{
public:
    static constexpr const char* kNoClockSourceName = "NO MIDI CLOCK";
    static constexpr int kQueueSlots = 16;
    static constexpr int kTicksPerBeat = 24;
    // A tempo of T beats per minute puts ticks 2.5 / T seconds apart (60 / 24).
    static constexpr double kTickSecondsAtOneBpm = 2.5;
    // The range of the processor's tempo parameter; measured tempos are held inside it.
    static constexpr double kMinTempo = 10.0;
    static constexpr double kMaxTempo = 300.0;

    // On the process-wide MIDI inputs.
    ZRKMidiClockInManager();
    explicit ZRKMidiClockInManager(ZRKMidiInputs& inputs);
    ~ZRKMidiClockInManager() override;

    ZRKMidiClockInManager(const ZRKMidiClockInManager&) = delete;
    ZRKMidiClockInManager& operator=(const ZRKMidiClockInManager&) = delete;

    // Reads the clock-follow switch (FollowClock, non-zero = follow); without a reader
    // the manager follows.
    void SetParameterReader(AudioProcessorInterface* reader);

    // Message thread: subscribes to the named port ("NO MIDI CLOCK": none).
    void SelectClockSource(const std::string& portName) override;
    bool IsClockSourceActive(const std::string& portName) override;
    const std::string& GetClockSourceName() const { return m_sourceName; }
    std::int32_t GetSubscriptionKey() const { return m_key.load(std::memory_order_acquire); }

    // Port delivery thread.
    void HandleMidiInputMessage(std::int32_t key, Platform::MidiInputPort& source,
                                const juce::MidiMessage& message) override;
    // Only one-byte messages count; everything else is ignored.
    void HandleClockMessage(const juce::MidiMessage& message);
    // Ticks seen since the last Start (including those whose event was dropped).
    std::int64_t GetTickCount() const { return m_tickCount.load(std::memory_order_relaxed); }

    // Audio thread: the next event, read into the processor's terms. False (kind
    // kClockInNone, both flags false) when nothing is waiting.
    bool PopClockEvent(std::int32_t& kind, double& beatPosition, double& tempo, bool& beatStart, bool& restart);
    // Audio thread, while rendering offline: drops every waiting event.
    void FlushClockEvents();

private:
    bool IsFollowing() const;
    void ResetClock(bool following);
    void ResetMeasurement();
    void OnClockTick(double timeSeconds, bool following);
    void Queue(const ClockInEvent& event);

    ZRKMidiInputs& m_inputs;
    std::atomic<AudioProcessorInterface*> m_reader { nullptr };

    // Message thread.
    std::string m_sourceName;
    std::atomic<std::int32_t> m_key { 0 };

    // Port delivery thread.
    bool m_firstTick = true;
    bool m_stopped = true;
    std::atomic<std::int64_t> m_tickCount { 0 };
    double m_tempo = 120.0;
    int m_intervalIndex = 0;
    double m_lastTickTime = 0.0; // 0: no tick yet
    double m_lastInterval = 0.0;
    double m_intervals[2] = { kTickSecondsAtOneBpm / 120.0, kTickSecondsAtOneBpm / 120.0 };

    CALockFreeQueueExt m_queue;

    // Audio thread.
    std::int32_t m_lastPosition = -1;
    bool m_forceBeat = false;
    bool m_restartPending = false;
    bool m_paused = false;
    double m_beatPosition = 0.0;
    double m_lastIntervalSeen = 0.0;
};

} // namespace Morvane::Kelto
