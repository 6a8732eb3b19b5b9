#pragma once

// One processor's link to the hardware controller: a thread ("ZRKMidiSend") that turns the
// processor's lamp values, display requests and commands into what the controller shows,
// through the process-wide ZRKHWMapper. Only the mapper's current target reaches the
// controller; any other processor's thread drains its queues without sending. Every pair
// of display lines shown goes back to the processor (PopDisplayLines), which hands it on to
// the editor's display. Texts longer than a 16-character line scroll every 500 ms.
//
// It also keeps the controller's lamp state: a snapshot of the parameters the lamps show,
// the reaction of the lamps to each parameter change (OnParameterChanged), the full and
// partial refreshes and the 500 ms blinking. Lamp requests go straight onto the lamp queue,
// or through the processor's lamp entry (ControllerSurfaceServices), which can also show
// them on the editor's picture of the controller ("mirrored").
//
// Threads: the processor posts from any of its threads. Tick comes from the audio thread
// once per kernel block; the thread that ticks is the audio thread, whose posts only try the
// queues (a busy or full queue drops the lamp, keeps a display request pending) and never
// wake the thread (it wakes on its own 50 ms period, the display's pace). Posts from other
// threads wait their turn at a queue. Nothing here allocates on those paths; the queues are
// fixed rings of words made here. The snapshot is words shared without a lock: a refresh
// reading parameters while they change sees some old and some new.
//
// The thread's stop waits kStopWaitMilliseconds at most. The thread works on this object only
// through a gate the stop closes, which it lets go of only while it sends to the controller;
// one held in a send past the bound is left to end by itself (one warning), and coming back
// to the closed gate it touches nothing of this object or its processor again. What it sends
// through (the mapper and the controller's output) outlives it.

#include "events/CALockFreeQueueExt.h"
#include "interface/ParameterIds.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Morvane {
class AudioProcessorInterface;
}

namespace Morvane::Kelto {

class ControllerSendThread;
class ControllerSurfaceServices;
class ValueDisplayState;
class ZRKHWMapper;

// The thread's way into its manager: the manager's code runs only under the mutex with the
// gate open; the stop closes it. The thread sleeps on `wake` between passes.
struct ControllerPassGate
{
    std::mutex mutex;
    bool closed = false;
    juce::WaitableEvent wake;
};

// The full controller's lamp elements (the LE edition maps them to its own, see its sender).
namespace ControllerElement {
constexpr int kFirstStep = 0;          // 0-15, also option lamps in instrument-select mode
constexpr int kFirstPattern = 16;      // 16-31
constexpr int kFirstBank = 32;         // 32-35
constexpr int kFollowPairFirst = 36;   // 36 and 37: pressed together they toggle "Follow Mode"
constexpr int kFollowPairSecond = 37;
constexpr int kInstrumentSelectMode = 38;
constexpr int kSoloMode = 39;
constexpr int kMuteMode = 40;
constexpr int kShowInstruments = 44;
constexpr int kSongMode = 45;
constexpr int kLoopMode = 46;
constexpr int kAccentMode = 47;
constexpr int kSubMode = 48;
constexpr int kFlash = 49;
constexpr int kPlay = 50;
constexpr int kStop = 51;
constexpr int kRecord = 52;
constexpr int kFirstPadState = 53;     // 53-60
constexpr int kFirstPadSelect = 61;    // 61-68
constexpr int kFirstStepModeCleared = 72; // 72-83
constexpr int kLastStepModeCleared = 83;
constexpr int kFirstStepPage = 84;     // 84-87
constexpr int kReleaseVelocity2 = 88;  // ReleaseVelocity = 2, 1, 0
constexpr int kReleaseVelocity1 = 89;
constexpr int kReleaseVelocity0 = 90;
constexpr int kSubMode2 = 95;
constexpr int kSubMode1 = 96;
constexpr int kLast = 96;
// The six performance modes (PerformanceMode = 0-5) and the four step-mode indicators.
constexpr std::array<int, 6> kPerformanceModes { 41, 42, 43, 92, 93, 94 };
constexpr std::array<int, 4> kStepModeIndicators { 69, 70, 71, 91 };
} // namespace ControllerElement

class ZRKHWMsgManager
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
    static constexpr int kFlashElement = ControllerElement::kFlash;
    // The ticks a change of the held step buttons waits before the step lamps follow.
    static constexpr int kHeldStepsRefreshTicks = 100;
    // How long the stop waits for the thread before it leaves it to end by itself.
    static constexpr int kStopWaitMilliseconds = 1000;

    using Clock = std::int64_t (*)();
    using LinesRecord = std::array<std::int32_t, kLinesRecordWords>;

    // Names and value texts come from `texts`, parameter values from the processor, lamps go
    // through the processor's ControllerSurfaceServices when it has them (else straight onto
    // the lamp queue). With runThread false nothing runs on its own: tests call RunOnce.
    ZRKHWMsgManager(AudioProcessorInterface* processor, ZRKHWMapper* mapper, const ValueDisplayState* texts,
                    bool runThread = true);
    ~ZRKHWMsgManager();

    ZRKHWMsgManager(const ZRKHWMsgManager&) = delete;
    ZRKHWMsgManager& operator=(const ZRKHWMsgManager&) = delete;

    // --- the processor's threads ---
    // One lamp value (element 0-96, value 0-127) for the controller; false (dropped) on a
    // full queue, from the audio thread also while another thread pushes.
    bool PostParameterValue(int element, int value);
    // A text of up to 126 characters (line 1, a line break, line 2) whose first fixed1 and
    // fixed2 characters of each line never scroll. A request that cannot be queued is kept
    // as the pending request (a later one replaces it), retried at every Tick.
    bool PostDisplayText(const char* text, int length, int fixed1, int fixed2);
    // Shows the parameter's name and value text (nothing for a parameter without a name);
    // kept pending as above.
    bool PostParameterDisplay(ParamId id);
    bool PostCommand(int command, const std::uint8_t* data, int length);
    // The processor: one shown pair of lines (36 bytes: line 1, a line break, line 2,
    // zero-filled); false when none waits.
    bool PopDisplayLines(LinesRecord& record);
    // Audio thread, once per kernel block: pending request, refresh requests, the clip flash,
    // the 50 ms display pace and the 500 ms blink and scroll. The thread that ticks is the
    // audio thread.
    void Tick();
    // The calling thread is the audio thread (the processor's rendering thread): its posts
    // never wait.
    void MarkAudioThread() { m_audioThread.store(std::this_thread::get_id(), std::memory_order_relaxed); }
    // The lamps follow one parameter change (ids the lamps do not show change nothing and
    // wake nothing). Any of the processor's threads.
    void OnParameterChanged(ParamId id, float value);
    // Rereads the snapshot from the parameters and, when this processor is the controller's
    // target, sets every lamp.
    void RefreshStateFromParameters();
    // The step lamps (pads in instrument-select mode: the option lamps).
    void RefreshPadLeds();
    // The pattern and bank lamps from the current pattern and bank.
    void RefreshBankPatternLeds();
    // Step page, release velocity and step mode lamps.
    void RefreshModeLeds();
    void RefreshPerformanceModeLeds();
    // The playhead on the step lamps.
    void UpdateStepLed(int step);
    // Whether instrument 0-15 is on the 8 pads ("Show Instruments" shows 8-15).
    bool IsPadVisible(int instrument);

    // The thread makes this processor the mapper's target; then a full refresh.
    void SetRefreshPending() { m_retargetRequest.store(true, std::memory_order_release); }
    void SetFullRefreshPending() { m_fullRefresh.store(true, std::memory_order_release); }
    // Lights the clip element for at least 50 ms.
    void RequestFlash() { m_flashRequest.store(true, std::memory_order_release); }
    void ResetMapperTarget();
    // Whether this processor's link to a controller is up (a controller is identified and
    // this processor is its target).
    bool IsControllerActive() const;
    // Whether the controller manager's scan runs. Message thread.
    bool IsScanning();
    bool IsFullRefreshPending() const { return m_fullRefresh.load(std::memory_order_acquire); }
    bool HasPendingDisplayRequest() const { return m_pendingFull.load(std::memory_order_acquire); }
    int GetBlinkPhase() const { return m_blinkPhase.load(std::memory_order_relaxed); }
    // The processor is going away: nothing of it is read any more.
    void DetachProcessor();

    // Wakes the thread for a pass now.
    void notify();
    // Whether the thread was woken since its last pass, waiting up to `milliseconds` (a
    // manager built without its thread: whether it would have been); takes the wake.
    bool wait(int milliseconds);
    // One pass of the thread's loop (after its wait).
    void RunOnce();
    // The threads whose stop gave up waiting and which have not ended yet (process-wide).
    static int CountThreadsLeftRunning();
    // The thread's own reader of the lamp queue, for a manager built without its thread
    // (tests): the oldest lamp request; false when none waits.
    bool PopLedRequest(int& element, int& value);

    void SetClock(Clock clock) { m_clock = clock; }

    // Told at the end of every pass, on the thread of the pass: whose pass it was and whether
    // it scrolled (a 500 ms step: the display's scroll and the lamps' blink). The tests'
    // variant of the plug-in counts them, so that a test knows what an instance had the
    // chance to send; none is set in the product.
    using PassObserver = void (*)(AudioProcessorInterface* processor, bool scrolled);
    static void SetPassObserver(PassObserver observer);

private:
    friend class ControllerSendThread;

    // A pass holding its gate. Outside runs a send with the gate let go: false when the
    // gate was closed meanwhile, and then nothing of the manager may be touched any more.
    struct Pass
    {
        std::unique_lock<std::mutex>& lock;
        ControllerPassGate& gate;

        template <class Send>
        bool Outside(Send&& send)
        {
            lock.unlock();
            send();
            lock.lock();
            return !gate.closed;
        }
    };

    // One row of the lamps' reaction to a parameter change: ids first-last set the lamps
    // `onElements` straight to whether the value is not 0, set the pad refresh countdown
    // (0: leave it), then `react` does the rest and says whether the thread wakes.
    using Reaction = bool (ZRKHWMsgManager::*)(ParamId id, float value);
    struct LedRow
    {
        std::int16_t first;
        std::int16_t last;
        std::array<std::int8_t, 2> onElements;
        std::int16_t padCountdown;
        Reaction react;
    };
    static const LedRow kLedRows[];
    static const LedRow* FindLedRow(ParamId id);

    std::int64_t Now() const { return m_clock(); }
    float Parameter(ParamId id) const;
    // A parameter holding a plain number, as an integer; INT32_MIN when it is none.
    int IntParameter(ParamId id) const;
    bool IsOn(ParamId id) const { return Parameter(id) != 0.0f; }
    std::string Name(ParamId id) const;
    std::string Text(ParamId id) const;
    bool IsTarget() const;
    bool OnAudioThread() const;
    bool Push(CALockFreeQueueExt& queue, const std::int32_t* record);
    void Wake();
    bool PushDisplay(const std::int32_t* record);
    void KeepPending(const std::int32_t* record);
    // The pass with the gate held; false when it found the gate closed after a send.
    bool RunPass(Pass& pass);
    // The display's steps; false as RunPass.
    bool ProcessDisplayQueue(Pass& pass);
    // Line 1 and line 2 of parameter id's display; false when nothing is shown.
    bool ParameterLines(ParamId id, std::string& text);
    bool ScrollTick(Pass& pass);
    bool ShowScrolled(Pass& pass, int type);
    bool SendLines(Pass& pass, const std::string& line1, const std::string& line2, int type);
    void StopThread();
    void SetFlashElement(int value);

    // Lamp requests: straight onto the queue, through the processor's entry with the editor
    // mirroring them, or through it without.
    void Led(int element, bool on) { PostParameterValue(element, on ? 1 : 0); }
    void Mirrored(int element, bool on, bool wake = false);
    void ViaProcessor(int element, bool on);
    void BlinkStep(int phase);
    // What step lamp i shows without the playhead.
    bool StepLampValue(int i);
    bool AnyGroupMember(ParamId first);

    // The reactions of kLedRows.
    bool ReleaseVelocityChanged(ParamId id, float value);
    bool InstrumentChanged(ParamId id, float value);
    bool ShowInstrumentsChanged(ParamId id, float value);
    bool PadModeChanged(ParamId id, float value);
    bool BankChanged(ParamId id, float value);
    bool PatternChanged(ParamId id, float value);
    bool QueuedBankChanged(ParamId id, float value);
    bool QueuedPatternChanged(ParamId id, float value);
    bool PlayPositionChanged(ParamId id, float value);
    bool StepPageChanged(ParamId id, float value);
    bool LengthViewChanged(ParamId id, float value);
    bool SongModeChanged(ParamId id, float value);
    bool SongPositionChanged(ParamId id, float value);
    bool FullRefreshChanged(ParamId id, float value);
    bool MetronomeChanged(ParamId id, float value);
    bool EditionChanged(ParamId id, float value);
    bool FollowPressChanged(ParamId id, float value);
    bool KnobsSpeedChanged(ParamId id, float value);
    bool FullVelocityChanged(ParamId id, float value);
    bool PerformanceValueChanged(ParamId id, float value);
    bool PerformanceModeChanged(ParamId id, float value);
    bool MuteOrSoloChanged(ParamId id, float value);

    std::atomic<AudioProcessorInterface*> m_processor;
    std::atomic<ControllerSurfaceServices*> m_services;
    ZRKHWMapper* m_mapper;
    const ValueDisplayState* m_texts;
    Clock m_clock;
    static std::atomic<PassObserver> s_passObserver;
    // The thread that ticks.
    std::atomic<std::thread::id> m_audioThread {};

    CALockFreeQueueExt m_commands { kCommandWords, kCommandWords, -1 };
    CALockFreeQueueExt m_leds { kLedQueueWords, 2, -1 };
    CALockFreeQueueExt m_display { kDisplayWords, kDisplayWords, -1 };
    CALockFreeQueueExt m_lines { kLinesQueueWords, kLinesRecordWords, -1 };

    // The newest request the display queue had no room for; m_pendingBusy guards the copy
    // (the audio thread finding it busy gives up instead of waiting).
    std::array<std::int32_t, kDisplayWords> m_pending {};
    std::atomic<bool> m_pendingFull { false };
    std::atomic<bool> m_pendingBusy { false };

    // Tick's timing (audio thread only) and what it hands the thread.
    std::int64_t m_lastDisplay = 0;
    std::int64_t m_lastBlink = 0;
    std::int64_t m_flashStart = 0;
    std::atomic<int> m_blinkPhase { 0 };
    std::atomic<bool> m_flashRequest { false };
    // The stop has begun: a pass drains no more.
    std::atomic<bool> m_stopping { false };
    std::atomic<bool> m_displayDue { false };
    std::atomic<bool> m_scrollDue { false };
    std::atomic<bool> m_retargetRequest { false };
    std::atomic<bool> m_fullRefresh { false };

    // The lamps' snapshot of the parameters (-1: none).
    std::atomic<int> m_queuedPattern { -1 };
    std::atomic<int> m_queuedBank { -1 };
    std::atomic<int> m_currentPattern { 0 };
    std::atomic<int> m_currentBank { 0 };
    std::atomic<int> m_currentInstrument { 0 };
    std::atomic<int> m_shownStep { 0 };
    std::atomic<bool> m_playBlinks { false };
    std::atomic<bool> m_stopped { true };
    std::atomic<bool> m_songMode { false };
    std::atomic<int> m_songPosition { 0 };
    std::atomic<int> m_nextSongPosition { -1 };
    std::atomic<int> m_stepPage { 0 };
    std::atomic<int> m_padRefreshCountdown { 0 };
    std::atomic<bool> m_bankPatternRefresh { false };
    std::atomic<bool> m_lengthView { false };
    std::atomic<bool> m_someSoloed { false };
    std::atomic<bool> m_someMuted { false };
    std::array<std::atomic<float>, 6> m_performanceValues {};
    std::atomic<int> m_subMode { 0 };

    // The thread's display state.
    std::string m_storedLines[2];
    int m_scrollOffset[2] = {};
    int m_fixedLength[2] = {};
    int m_lastParameterShown = -1;

    // Shared with the thread, which may outlive this object.
    const std::shared_ptr<ControllerPassGate> m_gate = std::make_shared<ControllerPassGate>();
    std::unique_ptr<ControllerSendThread> m_thread;
};

} // namespace Morvane::Kelto
