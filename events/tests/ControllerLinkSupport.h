#pragma once

// What the controller link's tests share: virtual ports with the MIDI inputs on them, the
// hand-moved scheduler, processors that record what reaches them, a listener that records
// the manager's events, and the step that lets every thread finish what is on its way.

#include "events/ZRKHWManager.h"
#include "events/ZRKHWMidiMessage.h"

#include "interface/AudioProcessorInterface.h"
#include "platform/midiport/VirtualMidiPorts.h"
#include "testing/controller/ControllerSimulator.h"
#include "testing/controller/ManualControllerScheduler.h"

#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Morvane::Kelto::Testing {

using Bytes = std::vector<std::uint8_t>;

inline const Bytes kIdentityRequest { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 };

// One controller event record as a processor got it.
struct ControllerRecord
{
    std::int32_t kind = 0;
    std::int32_t id = 0;
    std::int32_t value = 0;
    std::int32_t flags = 0;

    bool operator==(const ControllerRecord&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ControllerRecord& r)
{
    return out << "{" << r.kind << ", " << r.id << ", " << r.value << ", " << r.flags << "}";
}

// Parameters readable from any thread, and every controller record and parameter set kept.
class RecordingProcessor : public AudioProcessorInterface
{
public:
    static constexpr int kParameterCount = 5384;

    void Set(int id, float value) { m_values[static_cast<std::size_t>(id)].store(value); }

    void SetParameter(Kelto::ParamId id, float value, ParameterChangeFlags) override
    {
        if (id < 0 || id >= kParameterCount)
            return;
        Set(id, value);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sets.emplace_back(id, value);
    }
    void HandleControlEvent(Kelto::ParamId, std::uint8_t, std::uint8_t, std::uint8_t, int, int, int) override {}
    float GetParameter(Kelto::ParamId id) override
    {
        return id >= 0 && id < kParameterCount ? m_values[static_cast<std::size_t>(id)].load() : 0.0f;
    }
    bool PostControllerEvent(std::int32_t kind, std::int32_t id, std::int32_t value, std::int32_t flags) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.push_back({ kind, id, value, flags });
        return true;
    }

    std::vector<ControllerRecord> TakeRecords()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_records, {});
    }
    std::vector<std::pair<int, float>> TakeSets()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_sets, {});
    }

private:
    std::array<std::atomic<float>, kParameterCount> m_values {};
    std::mutex m_mutex;
    std::vector<ControllerRecord> m_records;
    std::vector<std::pair<int, float>> m_sets;
};

inline ControllerRecord FloatRecord(std::int32_t kind, std::int32_t id, float value, std::int32_t flags)
{
    return { kind, id, std::bit_cast<std::int32_t>(value), flags };
}

struct ManagerEvent
{
    int event = 0;
    int a = 0;
    int b = 0;
    Bytes message;
    // The manager's scheduler clock when it came.
    std::int64_t at = 0;

    bool operator==(const ManagerEvent& other) const
    {
        return event == other.event && a == other.a && b == other.b && message == other.message;
    }
};

inline std::ostream& operator<<(std::ostream& out, const ManagerEvent& e)
{
    return out << "{event " << e.event << ", " << e.a << ", " << e.b << ", " << e.message.size() << " bytes}";
}

class RecordingListener : public ZRKHWManagerListener
{
public:
    explicit RecordingListener(ControllerScheduler& clock) : m_clock(clock) {}

    void OnControllerEvent(int event, int a, int b, const ZRKHWMidiMessage* message) override
    {
        ManagerEvent e { event, a, b, {}, m_clock.Now() };
        if (message != nullptr)
            e.message.assign(message->getRawData(), message->getRawData() + message->getRawDataSize());
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(e));
    }

    std::vector<ManagerEvent> Take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_events, {});
    }

private:
    ControllerScheduler& m_clock;
    std::mutex m_mutex;
    std::vector<ManagerEvent> m_events;
};

// Virtual ports, the MIDI inputs on them and the scheduler, made before and gone after
// whatever the test builds on them.
struct PortsAndClock
{
    Platform::VirtualMidiPorts ports;
    ZRKMidiInputs inputs { ports };
    ManualControllerScheduler scheduler;

    // Lets every thread finish what is on its way: messages in delivery, the simulators'
    // answers, the calls posted to the message thread (the test's thread).
    void Settle(std::initializer_list<const ControllerSimulator*> simulators = {})
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;)
        {
            ports.WaitUntilDelivered(5000);
            bool idle = true;
            for (const auto* simulator : simulators)
                idle = idle && simulator->IsIdle();
            if (scheduler.RunPosted() == 0 && idle && ports.WaitUntilDelivered(0))
                return;
            if (std::chrono::steady_clock::now() > limit)
                return;
            if (!idle)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Moves the clock on until the manager identified a controller (three seconds at most),
    // after starting a scan when asked.
    bool FindController(ZRKHWManager& manager, std::initializer_list<const ControllerSimulator*> simulators,
                        bool startScan)
    {
        if (startScan)
            manager.StartScan(false, false);
        return scheduler.AdvanceUntil(
            [&] {
                Settle(simulators);
                return manager.IsIdentified();
            },
            3000);
    }

    std::vector<Bytes> Sent(const std::string& output, std::size_t from = 0) const
    {
        std::vector<Bytes> sent;
        for (const auto& message : ports.GetSent(output, from))
            sent.push_back(message.bytes);
        return sent;
    }
};

} // namespace Morvane::Kelto::Testing
