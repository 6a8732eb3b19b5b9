#pragma once

// One processor's link to the hardware controller: a thread ("ZRKMidiSend") that turns the
// processor's lamp values, display requests and commands into what the controller shows,
// through the process-wide ZRKHWMapper. Only the mapper's current target reaches the
// controller; any other processor's thread drains its queues without sending. Every pair
// of display lines shown goes back to the processor (PopDisplayLines), which hands it on to
// the editor's display. Texts longer than a 16-character line scroll every 500 ms.
//
// Threads: the processor posts from any of its threads; Tick comes from the audio thread
// once per kernel block and never waits, locks or allocates (the thread wakes on its own
// 50 ms period, the display's pace); the queues are fixed rings of words made here.

#include "events/CALockFreeQueueExt.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace Morvane {
class AudioProcessorInterface;
}

namespace Morvane::Kelto {

class ValueDisplayState;
class ZRKHWMapper;

class ZRKHWMsgManager : public juce::Thread
{
public:
    static constexpr int kLineLength = 16;
    static constexpr int kLedQueueWords = 6900;
    static constexpr int kCommandWords = 128;
    static constexpr int kDisplayWords = 128;
    static constexpr int kMaxDisplayCharacters = kDisplayWords - 2;
    static constexpr int kLinesQueueWords = 36;
    static constexpr int kLinesRecordWords = 9;
    static constexpr std::int64_t kDisplayPeriodMs = 50;
    static constexpr std::int64_t kBlinkPeriodMs = 500;
    static constexpr std::int64_t kFlashMs = 50;
    static constexpr int kFlashElement = 49;

    using Clock = std::int64_t (*)();
    using LinesRecord = std::array<std::int32_t, kLinesRecordWords>;

    // Names and value texts come from `texts`, parameter values from the processor. With
    // startThread false nothing runs on its own: tests call RunOnce.
    ZRKHWMsgManager(AudioProcessorInterface* processor, ZRKHWMapper* mapper, const ValueDisplayState* texts,
                    bool runThread = true);
    ~ZRKHWMsgManager() override;

    // --- the processor's threads ---
    // One lamp value for the controller; false (dropped) on a full queue.
    bool PostParameterValue(int element, int value);
    // A text of up to 126 characters (line 1, a line break, line 2) whose first fixed1 and
    // fixed2 characters of each line never scroll. A full queue keeps it as the pending
    // request (a later one replaces it), retried at every Tick.
    bool PostDisplayText(const char* text, int length, int fixed1, int fixed2);
    // Shows the parameter's name and value text; kept pending as above.
    bool PostParameterDisplay(int id);
    bool PostCommand(int command, const std::uint8_t* data, int length);
    // The processor: one shown pair of lines (36 bytes: line 1, a line break, line 2,
    // zero-filled); false when none waits.
    bool PopDisplayLines(LinesRecord& record);
    // Audio thread, once per kernel block: pending request, refresh requests, the clip flash,
    // the 50 ms display pace and the 500 ms blink and scroll.
    void Tick();
    // A parameter the controller may show changed (its lamps come with the controller's
    // lamp state).
    void OnParameterChanged(int id, float value);
    // Rereads what the controller shows from the parameters.
    void RefreshStateFromParameters();
    // The thread makes this processor the mapper's target; then a full refresh.
    void SetRefreshPending() { m_retargetRequest.store(true, std::memory_order_release); }
    void SetFullRefreshPending() { m_fullRefresh.store(true, std::memory_order_release); }
    // Lights the clip element for at least 50 ms.
    void RequestFlash() { m_flashRequest.store(true, std::memory_order_release); }
    void ResetMapperTarget();
    // Whether this processor's link to a controller is up (a controller is identified and
    // this processor is its target).
    bool IsControllerActive() const;
    bool IsFullRefreshPending() const { return m_fullRefresh.load(std::memory_order_acquire); }
    bool HasPendingDisplayRequest() const { return m_pendingFull.load(std::memory_order_acquire); }
    int GetBlinkPhase() const { return m_blinkPhase.load(std::memory_order_relaxed); }
    // The processor is going away: nothing of it is read any more.
    void DetachProcessor();

    // juce::Thread
    void run() override;
    // One pass of the thread's loop (after its wait).
    void RunOnce();

    void SetClock(Clock clock) { m_clock = clock; }

private:
    std::int64_t Now() const { return m_clock(); }
    float Parameter(int id) const;
    std::string Name(int id) const;
    std::string Text(int id) const;
    bool IsTarget() const;
    bool PushDisplay(const std::int32_t* record);
    void KeepPending(const std::int32_t* record);
    void ProcessDisplayQueue();
    // Line 1 and line 2 of parameter id's display; false when nothing is shown.
    bool ParameterLines(int id, std::string& text);
    void ScrollTick();
    void ShowScrolled(int type);
    void SendLines(const std::string& line1, const std::string& line2, int type);
    void SetFlashElement(int value);

    std::atomic<AudioProcessorInterface*> m_processor;
    ZRKHWMapper* m_mapper;
    const ValueDisplayState* m_texts;
    Clock m_clock;

    CALockFreeQueueExt m_commands { kCommandWords, kCommandWords, -1 };
    CALockFreeQueueExt m_leds { kLedQueueWords, 2, -1 };
    CALockFreeQueueExt m_display { kDisplayWords, kDisplayWords, -1 };
    CALockFreeQueueExt m_lines { kLinesQueueWords, kLinesRecordWords, -1 };

    // The newest request the display queue had no room for; m_pendingBusy guards the copy
    // (a writer finding it busy gives up instead of waiting).
    std::array<std::int32_t, kDisplayWords> m_pending {};
    std::atomic<bool> m_pendingFull { false };
    std::atomic<bool> m_pendingBusy { false };

    // Tick's timing (audio thread only) and what it hands the thread.
    std::int64_t m_lastDisplay = 0;
    std::int64_t m_lastBlink = 0;
    std::int64_t m_flashStart = 0;
    std::atomic<int> m_blinkPhase { 0 };
    std::atomic<bool> m_flashRequest { false };
    // Set by the thread as its last act (see the destructor).
    std::atomic<bool> m_runEnded { false };
    std::atomic<bool> m_displayDue { false };
    std::atomic<bool> m_scrollDue { false };
    std::atomic<bool> m_retargetRequest { false };
    std::atomic<bool> m_fullRefresh { false };

    // The thread's display state.
    std::string m_storedLines[2];
    int m_scrollOffset[2] = {};
    int m_fixedLength[2] = {};
    int m_lastParameterShown = -1;
};

} // namespace Morvane::Kelto
