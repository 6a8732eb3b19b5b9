/*
 * Turns the MIDI real-time bytes of one selected input into queued clock events with a measured
 * tempo, and those events back into beat positions. ZRKMidiInputs delivers each message with its
 * input's key, and only messages carrying the key of the current selection go further. Delivery
 * counts the ticks, measures their spacing and pushes; PopClockEvent takes the events in order and
 * keeps its own beat state, so the two halves meet in the queue alone. A start event has to be
 * queued before its first tick, because it arms the restart which that tick reports.
 */
#include "events/ZRKMidiClockInManager.h"

#include "interface/AudioProcessorInterface.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace Morvane::Kelto {
namespace {

using EventWords = std::array<std::int32_t, 8>;

constexpr std::int32_t kEmptyWord = -1;

} // namespace

ZRKMidiClockInManager::ZRKMidiClockInManager()
    : ZRKMidiClockInManager(*ZRKMidiInputs::GetInstance())
{
}

// Keeps a reference to inputs, which has to outlive this object because the destructor may still
// unsubscribe there.
ZRKMidiClockInManager::ZRKMidiClockInManager(ZRKMidiInputs& inputs)
    : m_inputs(inputs), m_queue(kQueueSlots * 8, 8, kEmptyWord)
{
}

ZRKMidiClockInManager::~ZRKMidiClockInManager()
{
    const std::int32_t key = m_key.exchange(0);
    if (key != 0)
        m_inputs.Unsubscribe(this, key);
}

void ZRKMidiClockInManager::SetParameterReader(AudioProcessorInterface* reader)
{
    m_reader.store(reader, std::memory_order_release);
}

// Must not be called from within a message delivery: deliveries run under the table lock of
// ZRKMidiInputs, and Unsubscribe takes that lock again.
void ZRKMidiClockInManager::SelectClockSource(const std::string& portName)
{
    if (portName == m_sourceName)
        return;
    // The key drops to 0 before unsubscribing, so late messages of the old port are already
    // ignored. Unsubscribe returns at once for the 0 of an empty selection.
    const std::int32_t oldKey = m_key.exchange(0, std::memory_order_acq_rel);
    m_inputs.Unsubscribe(this, oldKey);
    m_sourceName.clear();
    if (portName == kNoClockSourceName)
        return;
    const std::int32_t key = m_inputs.Subscribe(this, portName);
    // A failed subscription returns -1 and leaves the name empty, so choosing the same port again
    // makes a new attempt. Key 0, given for the own virtual port, keeps the name although no
    // message is accepted under it.
    if (key >= 0)
    {
        m_sourceName = portName;
        m_key.store(key, std::memory_order_release);
    }
}

bool ZRKMidiClockInManager::IsClockSourceActive(const std::string& portName)
{
    return portName == m_sourceName && m_inputs.IsInputOpen(portName);
}

void ZRKMidiClockInManager::HandleMidiInputMessage(std::int32_t key, Platform::MidiInputPort&,
                                                   const juce::MidiMessage& message)
{
    if (key != 0 && key == m_key.load(std::memory_order_acquire))
        HandleClockMessage(message);
}

bool ZRKMidiClockInManager::IsFollowing() const
{
    AudioProcessorInterface* reader = m_reader.load(std::memory_order_acquire);
    return reader == nullptr || reader->GetParameter(ParamId::FollowClock) != 0.0f;
}

void ZRKMidiClockInManager::HandleClockMessage(const juce::MidiMessage& message)
{
    if (message.getRawDataSize() != 1)
        return;
    const bool following = IsFollowing();
    switch (message.getRawData()[0])
    {
    case 0xF8:
        OnClockTick(message.getTimeStamp(), following);
        break;
    case 0xFA:
        ResetClock(following);
        break;
    // Continue keeps the tick count, so positions go on from where they stopped. When following,
    // the measurement starts over, or the pause would count as one very long interval.
    case 0xFB:
        m_stopped = false;
        if (following)
            ResetMeasurement();
        Queue({ kClockInContinue });
        break;
    case 0xFC:
        m_stopped = true;
        Queue({ kClockInStop });
        break;
    default:
        break;
    }
}

void ZRKMidiClockInManager::ResetMeasurement()
{
    // The first tick after a reset measures nothing yet: it reports the previous tempo.
    m_lastTickTime = 0.0;
    // Slot 0 holds the interval that matches the present tempo and slot 1 is empty. The first tick
    // writes to neither, the second replaces slot 0 with a real interval, and the third fills slot
    // 1.
    m_intervals[0] = kTickSecondsAtOneBpm / m_tempo;
    m_intervals[1] = 0.0;
    m_intervalIndex = 1;
}

void ZRKMidiClockInManager::ResetClock(bool following)
{
    m_tickCount.store(0, std::memory_order_relaxed);
    m_stopped = false;
    if (following)
        ResetMeasurement();
    Queue({ kClockInStart });
}

void ZRKMidiClockInManager::OnClockTick(double timeSeconds, bool following)
{
    // While following, ticks after a stop are neither counted nor measured. When not following
    // they still run on.
    if (m_stopped && following)
        return;

    double& slot = m_intervals[m_intervalIndex];
    if (m_lastTickTime != 0.0)
        slot = timeSeconds - m_lastTickTime;
    m_lastTickTime = timeSeconds;
    m_lastInterval = slot;
    m_intervalIndex ^= 1;

    // Averages the filled slots. If kTickSecondsAtOneBpm is 2.5 (24 ticks a beat), intervals of
    // 0.02 and 0.03 s give 2.5 * 2 / 0.05 = 100 bpm.
    int measured = 0;
    double sum = 0.0;
    for (double interval : m_intervals)
        if (interval != 0.0)
        {
            ++measured;
            sum += interval;
        }
    // Two ticks with one time stamp measure nothing: the tempo stays. A measured tempo
    // is held inside the tempo parameter's range.
    if (sum > 0.0)
        m_tempo = std::clamp(kTickSecondsAtOneBpm * measured / sum, kMinTempo, kMaxTempo);

    // A clock that is not followed may never send a start, so its first tick queues one itself.
    // This comes before the count is read below, which makes that tick number 0.
    if (!following && m_firstTick)
    {
        ResetClock(following);
        m_firstTick = false;
    }

    const std::int64_t count = m_tickCount.load(std::memory_order_relaxed);
    ClockInEvent tick;
    tick.kind = kClockInTick;
    tick.positionInBeat = static_cast<std::int32_t>(count % kTicksPerBeat);
    tick.interval = m_lastInterval;
    tick.beatsSinceStart = static_cast<double>(count) / kTicksPerBeat;
    tick.tempo = m_tempo;
    Queue(tick);
    m_tickCount.store(count + 1, std::memory_order_relaxed);
}

// The bit_cast only compiles while ClockInEvent is trivially copyable and exactly eight 32-bit
// words long. A new field needs EventWords and the queue's group size changed with it.
void ZRKMidiClockInManager::Queue(const ClockInEvent& event)
{
    // Dropped when the ring is full or a word happens to equal the empty marker.
    const auto words = std::bit_cast<EventWords>(event);
    m_queue.Push(words.data());
}

// Returns false only when the queue is empty. beatPosition and tempo are written for ticks alone
// and keep the caller's values for other kinds.
bool ZRKMidiClockInManager::PopClockEvent(std::int32_t& kind, double& beatPosition, double& tempo, bool& beatStart,
                                          bool& restart)
{
    beatStart = false;
    restart = false;
    kind = kClockInNone;

    EventWords words;
    if (!m_queue.Pop(words.data()))
        return false;
    const auto event = std::bit_cast<ClockInEvent>(words);

    switch (event.kind)
    {
    case kClockInTick:
    {
        // A beat begins when the position comes back to 0. With 24 ticks a beat, tick 23 reports
        // 23/24, and tick 24 rounds that up to exactly 1. Tick 0 after a start equals the stored
        // position 0, so only m_forceBeat makes it a beat.
        const bool beat = (event.positionInBeat != m_lastPosition && event.positionInBeat == 0) || m_forceBeat;
        m_lastPosition = event.positionInBeat;
        if (beat)
        {
            if (m_restartPending)
            {
                m_beatPosition = 0.0;
                restart = true;
                m_restartPending = false;
            }
            else
                m_beatPosition = std::ceil(m_beatPosition);
            m_lastPosition = 0;
            beatStart = true;
            m_forceBeat = false;
        }
        else
            m_beatPosition = event.beatsSinceStart;
        kind = kClockInTick;
        beatPosition = m_beatPosition;
        tempo = event.tempo;
        m_lastIntervalSeen = event.interval;
        break;
    }
    case kClockInStart:
        m_forceBeat = true;
        m_restartPending = true;
        m_beatPosition = 0.0;
        m_lastPosition = 0;
        m_paused = false;
        kind = kClockInStart;
        break;
    case kClockInStop:
        m_paused = true;
        kind = kClockInStop;
        break;
    case kClockInContinue:
        m_paused = false;
        kind = kClockInContinue;
        break;
    default:
        break;
    }
    return true;
}

// Discards events without applying them: a start lost here arms no restart, and the beat state
// stays as the last pop left it.
void ZRKMidiClockInManager::FlushClockEvents()
{
    EventWords words;
    while (m_queue.Pop(words.data()))
    {
    }
}

} // namespace Morvane::Kelto
