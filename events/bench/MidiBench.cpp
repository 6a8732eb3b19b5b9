// Costs of the audio-thread operations of the MIDI managers: each send, record or pop, and
// a drain of 127 recorded events. Each iteration times one batch by hand (refilling and
// emptying stay outside the timed part); "per_op" is the time of one operation.

#include "events/ZRKMidiClockInManager.h"
#include "events/ZRKMidiClockOutManager.h"
#include "events/ZRKMidiRecordManager.h"

#include "engine/kernel/PluginSoftwareKernel.h"
#include "interface/AudioProcessorInterface.h"
#include "platform/midiport/VirtualMidiPorts.h"
#include "interface/ParameterIds.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace Morvane::Kelto;

// Measures the MIDI clock output, clock input and record managers one batch at a time, with a
// plain JUCE buffer loop as a yardstick. Each benchmark prepares its queue or buffer, hands the
// measured calls to TimeBatch, and restores the starting state before the next batch. TimeBatch
// supplies the iteration time itself, so the benchmarks are registered with UseManualTime. PerOp
// then divides that time down to one call where a batch consists of equal calls. The two fixtures
// share Parameters, a fixed table of settings that their managers read.
class Parameters : public Morvane::AudioProcessorInterface
{
public:
    Parameters()
    {
        // SetParameter does nothing, so the values stored here hold for the whole run.
        m_values[ParamId::HostKind].store(3.0f);
        m_values[ParamId::RecordInput].store(1.0f);
        m_values[ParamId::RecordSequencer].store(1.0f);
        m_values[ParamId::PlayState].store(1.0f);
        m_values[ParamId::FollowClock].store(1.0f);
    }
    void SetParameter(ParamId, float, Morvane::ParameterChangeFlags) override {}
    void HandleControlEvent(ParamId, std::uint8_t, std::uint8_t, std::uint8_t, int, int, int) override {}
    float GetParameter(ParamId id) override { return m_values[static_cast<std::size_t>(id)].load(); }

private:
    // Value-initialised, so an id the constructor does not set reads as 0. The index is not
    // checked: ids must stay below 5384.
    std::array<std::atomic<float>, 5384> m_values {};
};

using Clock = std::chrono::steady_clock;

// Times `body` and books it as this iteration's time.
template <class Body>
void TimeBatch(benchmark::State& state, Body&& body)
{
    const auto start = Clock::now();
    body();
    // SetIterationTime expects seconds, which is the default unit of duration<double>.
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
}

void PerOp(benchmark::State& state, int batch)
{
    // The rate is batch times iterations over total time, and kInvert turns it into time per call:
    // 10 iterations of 64 calls taking 6.4 us in all give 6.4 us / 640 = 10 ns.
    state.counters["per_op"] =
        benchmark::Counter(batch, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Counts what the clock thread sends and keeps nothing.
class CountingOutput : public Morvane::Platform::MidiOutputPort
{
public:
    const std::string& GetName() const override { return m_name; }
    const std::string& GetIdentifier() const override { return m_name; }
    // The release pairs with the acquire load in BM_ClockSend, which waits on this count.
    void SendNow(const juce::MidiMessage&) override { sent.fetch_add(1, std::memory_order_release); }

    std::atomic<std::size_t> sent { 0 };

private:
    std::string m_name = "count";
};

// The send method is a template argument, so both registrations share one loop and no run-time
// choice of method enters the timing.
template <bool (ZRKMidiClockOutManager::*Send)()>
void BM_ClockSend(benchmark::State& state)
{
    const auto output = std::make_shared<CountingOutput>();
    // A running total, because the output's count is never reset: with batches of 64, the third
    // wait ends at 192.
    std::size_t queued = 0;
    {
        ZRKMidiClockOutManager manager;
        manager.SetMidiOutput(output);
        constexpr int kBatch = ZRKMidiClockOutManager::kQueueSlots;
        for (auto _ : state)
        {
            TimeBatch(state, [&] {
                for (int i = 0; i < kBatch; ++i)
                    benchmark::DoNotOptimize((manager.*Send)());
            });
            queued += kBatch;
            // Let the thread empty the queue before the next batch.
            manager.Wake();
            // Ends only once every queued send has reached SendNow, so each call in the batch must
            // produce one message.
            while (output->sent.load(std::memory_order_acquire) < queued)
                std::this_thread::yield();
        }
        PerOp(state, kBatch);
    }
}
BENCHMARK_TEMPLATE(BM_ClockSend, &ZRKMidiClockOutManager::SendClock)->Name("ClockOut/SendClock x64")->UseManualTime();
BENCHMARK_TEMPLATE(BM_ClockSend, &ZRKMidiClockOutManager::SendStart)->Name("ClockOut/SendStart x64")->UseManualTime();

// Members are built in this order and destroyed in reverse: the ports must exist before the inputs
// that refer to them, and the inputs before the manager.
struct ClockInFixture
{
    Morvane::Platform::VirtualMidiPorts ports;
    ZRKMidiInputs inputs { ports };
    Parameters parameters;
    ZRKMidiClockInManager manager { inputs };
    double time = 1.0;

    ClockInFixture()
    {
        manager.SetParameterReader(&parameters);
        // A MIDI Start puts the manager in its running state before any clocks; the flush then
        // keeps what it queued out of the first batch.
        manager.HandleClockMessage(juce::MidiMessage(0xFA, 0.0));
        manager.FlushClockEvents();
    }

    void Fill(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            // Time carries on between calls, so stamps keep rising across batches. At 24 clocks
            // per quarter note, 0.02 s gives 0.48 s a beat, or 125 BPM.
            time += 0.02;
            manager.HandleClockMessage(juce::MidiMessage(0xF8, time));
        }
    }
};

void BM_PopClockEvent(benchmark::State& state)
{
    ClockInFixture fixture;
    std::int32_t kind = 0;
    double position = 0.0;
    double tempo = 0.0;
    bool beatStart = false;
    bool restart = false;
    constexpr int kBatch = ZRKMidiClockInManager::kQueueSlots;
    for (auto _ : state)
    {
        fixture.Fill(kBatch);
        TimeBatch(state, [&] {
            // Pops as many events as Fill supplied, so the timed part itself leaves the queue
            // ready for the next batch.
            for (int i = 0; i < kBatch; ++i)
                benchmark::DoNotOptimize(fixture.manager.PopClockEvent(kind, position, tempo, beatStart, restart));
        });
    }
    PerOp(state, kBatch);
}
BENCHMARK(BM_PopClockEvent)->Name("ClockIn/PopClockEvent x16")->UseManualTime();

void BM_FlushClockEvents(benchmark::State& state)
{
    ClockInFixture fixture;
    for (auto _ : state)
    {
        fixture.Fill(ZRKMidiClockInManager::kQueueSlots);
        // Without PerOp, the reported time is that of the whole flush, not of one event.
        TimeBatch(state, [&] { fixture.manager.FlushClockEvents(); });
    }
}
BENCHMARK(BM_FlushClockEvents)->Name("ClockIn/FlushClockEvents of 16")->UseManualTime();

class TestKernel : public PluginSoftwareKernel
{
};

struct RecordFixture
{
    Parameters parameters;
    TestKernel kernel;
    ZRKMidiRecordManager manager;
    juce::MidiBuffer buffer;

    RecordFixture()
    {
        manager.Bind(&parameters, &kernel);
        manager.UpdateFromTransport(ZRKMidiRecordManager::kTransportStarted);
        // Reserved up front so that growing the buffer does not enter the timing. JUCE stores a
        // three-byte message in 9 bytes, so 127 notes take 1143.
        buffer.ensureSize(4096);
    }

    void Fill(std::uint8_t status)
    {
        // Even events get bit 0x10 added: 0x80 yields 0x90, 0x80, 0x90 and so on, note-ons
        // alternating with note-offs. The first data byte runs from 0 to 126, within MIDI's seven
        // bits, and the last argument rises by one every eight events, from 0 to 15.
        for (int i = 0; i < kEventsPerRing; ++i)
            manager.RecordSequencerEvent(static_cast<std::uint8_t>(status | (i % 2 == 0 ? 0x10 : 0x00)),
                                         static_cast<std::uint8_t>(i), 100, i / 8);
    }

    void Drain()
    {
        buffer.clear();
        manager.DrainToMidiBuffer(0, 0, 4096, buffer);
    }

    static constexpr int kEventsPerRing = 127;
};

void BM_RecordMidiEvent(benchmark::State& state)
{
    RecordFixture fixture;
    for (auto _ : state)
    {
        TimeBatch(state, [&] {
            for (int i = 0; i < RecordFixture::kEventsPerRing; ++i)
                fixture.manager.RecordMidiEvent(0x90, static_cast<std::uint8_t>(i), 100);
        });
        // Empties the ring outside the timing, so each batch records into the same free space.
        fixture.Drain();
    }
    PerOp(state, RecordFixture::kEventsPerRing);
}
BENCHMARK(BM_RecordMidiEvent)->Name("Record/RecordMidiEvent x127")->UseManualTime();

void BM_RecordSequencerEvent(benchmark::State& state)
{
    RecordFixture fixture;
    for (auto _ : state)
    {
        // Fill is the timed body here, so its loop and status arithmetic count towards the result.
        TimeBatch(state, [&] { fixture.Fill(0x80); });
        fixture.Drain();
    }
    PerOp(state, RecordFixture::kEventsPerRing);
}
BENCHMARK(BM_RecordSequencerEvent)->Name("Record/RecordSequencerEvent x127")->UseManualTime();

// 127 notes into an empty buffer with room reserved.
void BM_DrainNotes(benchmark::State& state)
{
    RecordFixture fixture;
    for (auto _ : state)
    {
        // Cleared before every drain; otherwise notes from earlier iterations would pile up and
        // lengthen JUCE's search for each insertion.
        fixture.buffer.clear();
        fixture.Fill(0x80);
        TimeBatch(state, [&] { fixture.manager.DrainToMidiBuffer(0, 0, 4096, fixture.buffer); });
    }
}
BENCHMARK(BM_DrainNotes)->Name("Record/DrainToMidiBuffer of 127 notes")->UseManualTime();

// The manager's own share: 127 pressure events are consumed but never reach the buffer.
void BM_DrainPressure(benchmark::State& state)
{
    RecordFixture fixture;
    for (auto _ : state)
    {
        fixture.Fill(0xA0);
        TimeBatch(state, [&] { fixture.manager.DrainToMidiBuffer(0, 0, 4096, fixture.buffer); });
    }
}
BENCHMARK(BM_DrainPressure)->Name("Record/DrainToMidiBuffer of 127 pressure events")->UseManualTime();

// What JUCE's buffer alone costs for the same 127 notes: each add looks for its place
// from the start of the buffer.
void BM_JuceAddEvents(benchmark::State& state)
{
    juce::MidiBuffer buffer;
    buffer.ensureSize(4096);
    for (auto _ : state)
    {
        buffer.clear();
        TimeBatch(state, [&] {
            for (int i = 0; i < RecordFixture::kEventsPerRing; ++i)
            {
                const std::uint8_t bytes[3] = { 0x90, static_cast<std::uint8_t>(i), 100 };
                // Eight events share each position: 0 to 7 land at 0, 8 to 15 at 32, and the last,
                // 126, at 480. Positions never fall, so each event goes to the end, after a walk
                // past all earlier ones.
                buffer.addEvent(bytes, 3, i / 8 * 32);
            }
        });
    }
}
BENCHMARK(BM_JuceAddEvents)->Name("juce::MidiBuffer::addEvent x127 (reference)")->UseManualTime();

} // namespace
