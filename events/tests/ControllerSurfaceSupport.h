#pragma once

// What the controller surface's tests share: a processor with parameters, a pattern store and
// the controller services, which records its lamp requests and controller events; a
// millisecond clock the test moves; a thread that stands for the audio thread (the one that
// ticks the controller thread).

#include "events/ControllerSurfaceServices.h"
#include "events/ZRKHWMsgManager.h"

#include "interface/AudioProcessorInterface.h"
#include "model/ZRKPatternRecallInfoReader.h"

#include <array>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

namespace Morvane::Kelto::Testing {

// The clock the controller thread and the item mappings read.
inline std::atomic<std::int64_t> gSurfaceNow { 1000 };
inline std::int64_t SurfaceClock()
{
    return gSurfaceNow.load();
}

// A lamp request made through the processor's entry.
struct ProcessorLamp
{
    int element = 0;
    int value = 0;
    bool mirrored = false;
    bool wake = false;
    bool operator==(const ProcessorLamp&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ProcessorLamp& l)
{
    return out << "{" << l.element << ", " << l.value << (l.mirrored ? ", mirrored" : ", via") << (l.wake ? ", wake" : "")
               << "}";
}

// One controller event record: kind, id, value (a float's bits for kinds 0 and 4), flags.
struct SurfaceRecord
{
    std::int32_t kind = 0;
    std::int32_t id = 0;
    std::int32_t value = 0;
    std::int32_t flags = 0;
    bool operator==(const SurfaceRecord&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const SurfaceRecord& r)
{
    out << "{" << r.kind << ", " << r.id << ", ";
    if (r.kind == 0 || r.kind == 4)
        out << std::bit_cast<float>(r.value) << "f";
    else
        out << r.value;
    return out << ", " << r.flags << "}";
}

inline SurfaceRecord FloatEvent(std::int32_t kind, std::int32_t id, float value, std::int32_t flags)
{
    return { kind, id, std::bit_cast<std::int32_t>(value), flags };
}

class SurfaceProcessor : public AudioProcessorInterface, public ControllerSurfaceServices
{
public:
    static constexpr int kParameterCount = 5384;

    void Set(int id, float value) { m_values[static_cast<std::size_t>(id)].store(value); }
    void ClearParameters()
    {
        for (auto& value : m_values)
            value.store(0.0f);
    }

    // AudioProcessorInterface
    void SetParameter(Kelto::ParamId id, float value, ParameterChangeFlags) override
    {
        if (id >= 0 && id < kParameterCount)
            Set(id, value);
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

    // ControllerSurfaceServices: lamps are recorded and, with a controller thread to forward
    // to, queued there as the processor does.
    void SendControllerValue(int element, int value, bool post, bool wake) override
    {
        if (m_recordLamps.load())
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lamps.push_back({ element, value, post, wake });
        }
        if (auto* messages = m_forward.load())
        {
            messages->PostParameterValue(element, value);
            if (wake)
                messages->notify();
        }
    }
    ZRKPatternRecallInfoReader* GetPatternStore() override { return &store; }
    bool AreControllerEventsBlocked() override { return blocked.load(); }
    int GetControllerLedMode() override { return ledMode.load(); }
    void OnParameterDisplayed() override { ++displayed; }

    // Lamp requests through the entry go on to this controller thread too (null: recorded
    // only); recording can be switched off for runs that only count.
    void ForwardLampsTo(ZRKHWMsgManager* messages) { m_forward.store(messages); }
    void RecordLamps(bool record) { m_recordLamps.store(record); }

    std::vector<ProcessorLamp> TakeLamps()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_lamps, {});
    }
    std::vector<SurfaceRecord> TakeRecords()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_records, {});
    }

    ZRKPatternRecallInfoReader store;
    std::atomic<bool> blocked { false };
    std::atomic<int> ledMode { 3 };
    std::atomic<int> displayed { 0 };

private:
    std::array<std::atomic<float>, kParameterCount> m_values {};
    std::atomic<ZRKHWMsgManager*> m_forward { nullptr };
    std::atomic<bool> m_recordLamps { true };
    std::mutex m_mutex;
    std::vector<ProcessorLamp> m_lamps;
    std::vector<SurfaceRecord> m_records;
};

// A thread of its own that runs what it is handed, one call at a time, and returns when the
// call is done: the audio thread of a test.
class AudioThread
{
public:
    AudioThread() : m_thread([this] { Loop(); }) {}
    ~AudioThread()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void Run(const std::function<void()>& call)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_call = &call;
        m_wake.notify_all();
        m_wake.wait(lock, [this] { return m_call == nullptr; });
    }

private:
    void Loop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;)
        {
            m_wake.wait(lock, [this] { return m_stop || m_call != nullptr; });
            if (m_stop)
                return;
            (*m_call)();
            m_call = nullptr;
            m_wake.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    const std::function<void()>* m_call = nullptr;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace Morvane::Kelto::Testing
