#pragma once

// The process-wide bridge between the hardware controller and the one processor it serves
// at a time, its target. Created by the first plug-in instance's set-up and deleted with
// the last. No controller manager is attached yet: nothing identifies a controller, so the
// processor asking for the controller stays pending, there is no current target, and the
// lamp, text and command requests of the processors' controller threads go nowhere.
//
// Threads: SetTarget comes from the processors' controller threads, ForgetProcessor from
// a processor's destructor; both pointers are atomic words.

#include "interface/AudioProcessorInterface.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Morvane::Kelto {

class ZRKHWMapper
{
public:
    // Once, by the first instance's set-up; GetInstance is null before and after.
    static ZRKHWMapper& CreateInstance();
    static ZRKHWMapper* GetInstance();
    static void DeleteInstance();

    // The processor (or none) that wants the controller. Without an identified controller
    // it waits as the pending target.
    void SetTarget(AudioProcessorInterface* processor);
    AudioProcessorInterface* GetCurrentTarget() const { return m_current.load(std::memory_order_acquire); }
    AudioProcessorInterface* GetPendingTarget() const { return m_pending.load(std::memory_order_acquire); }
    // A processor goes away: it stops being the pending or current target.
    void ForgetProcessor(AudioProcessorInterface* processor);
    // Whether a controller answered the identification (never without a controller manager).
    bool IsControllerIdentified() const { return false; }

    // Requests of the target's controller thread; with no controller they are counted.
    void SetLed(int element, int value, AudioProcessorInterface* processor);
    void SendCommand(int command, const std::uint8_t* data, int length);
    void SendTwoLines(const std::string& line1, const std::string& line2);
    void SendLine(const std::string& text, bool secondLine);
    std::int64_t GetUnsentRequestCount() const { return m_unsent.load(std::memory_order_relaxed); }

private:
    ZRKHWMapper() = default;

    std::atomic<AudioProcessorInterface*> m_pending { nullptr };
    std::atomic<AudioProcessorInterface*> m_current { nullptr };
    std::atomic<std::int64_t> m_unsent { 0 };
};

} // namespace Morvane::Kelto
