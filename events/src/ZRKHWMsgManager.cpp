/*
 * Collects lamp, command and display requests in queues and sends them to the controller from a
 * separate thread. Tick does the timed work on the audio thread: it requests refreshes, runs the
 * flash and the blinking, and raises flags that tell a pass when the display is due. A pass drains
 * the queues through the mapper under the gate's lock and leaves the gate for each send. If the
 * gate was closed meanwhile, false travels up the call chain and the manager must not be touched
 * again. Only the processor that is the mapper's current target has its requests sent.
 */
#include "events/ZRKHWMsgManager.h"

#include "LeavableThread.h"

#include "base/core/Log.h"
#include "events/ControllerSurfaceServices.h"
#include "events/ZRKHWMapper.h"
#include "events/display/ValueDisplayState.h"
#include "interface/AudioProcessorInterface.h"
#include "interface/ParameterIds.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Morvane::Kelto {

// One observer for all managers; null means there is none.
std::atomic<ZRKHWMsgManager::PassObserver> ZRKHWMsgManager::s_passObserver { nullptr };

// Holds the gate it shares with its manager; the manager it reaches only through the gate.
class ControllerSendThread : public LeavableThread
{
public:
    ControllerSendThread(ZRKHWMsgManager& owner, std::shared_ptr<ControllerPassGate> gate)
        : LeavableThread("ZRKMidiSend"), m_owner(owner), m_gate(std::move(gate))
    {
    }

    ~ControllerSendThread() override
    {
        stopThread(-1); // returns at once: only a thread that has ended is freed
        WaitForRunToEnd();
    }

private:
    void Work() override
    {
        // The thread only sleeps between passes and wakes when asked to exit.
        while (!threadShouldExit())
        {
            // The timeout brings a pass about once per display period even when nobody signals,
            // which requests from the audio thread rely on.
            m_gate->wake.wait(static_cast<double>(ZRKHWMsgManager::kDisplayPeriodMs));
            if (threadShouldExit())
                break;
            // StopThread sets closed under this same lock, so m_owner is not used once the gate is
            // closed. After RunPass returns false the manager may be gone, so the loop ends
            // without reading it.
            std::unique_lock<std::mutex> lock(m_gate->mutex);
            ZRKHWMsgManager::Pass pass { lock, *m_gate };
            if (m_gate->closed || !m_owner.RunPass(pass))
                break;
        }
    }

    ZRKHWMsgManager& m_owner;
    const std::shared_ptr<ControllerPassGate> m_gate;
};

namespace {

constexpr const char* kLogCategory = "midi";

ThreadsLeftRunning<ControllerSendThread>& LeftRunning()
{
    // One list for the whole process, so a thread left here can outlive the manager that started
    // it.
    static ThreadsLeftRunning<ControllerSendThread> threads;
    return threads;
}

// The kind of request, held in word 0 of a display record.
constexpr int kDisplayText = 1;
constexpr int kDisplayParameter = 2;
// One past the highest parameter id that a knob assignment may show.
constexpr int kParameterCount = 5384;

std::int64_t MillisecondCounter()
{
    return static_cast<std::int64_t>(juce::Time::getMillisecondCounterHiRes());
}

// Everything up to and including the first space, when something remains after it.
std::string DropFirstWord(const std::string& text)
{
    const auto space = text.find(' ');
    if (space == std::string::npos || space + 1 >= text.size())
        return text;
    return text.substr(space + 1);
}

} // namespace

// With runThread false there is no thread, and passes happen through RunOnce. The thread is
// started last because its first pass may read any of the members set before.
ZRKHWMsgManager::ZRKHWMsgManager(AudioProcessorInterface* processor, ZRKHWMapper* mapper,
                                 const ValueDisplayState* texts, bool runThread)
    : m_processor(processor), m_services(SurfaceServicesOf(processor)),
      m_mapper(mapper), m_texts(texts), m_clock(&MillisecondCounter)
{
    m_pending.fill(-1);
    if (runThread)
    {
        m_thread = std::make_unique<ControllerSendThread>(*this, m_gate);
        m_thread->startThread(juce::Thread::Priority::normal);
    }
}

ZRKHWMsgManager::~ZRKHWMsgManager()
{
    // The gate closes before the mapper forgets the processor: a pass under way could make
    // the processor its target again after that.
    StopThread();
    // IsTarget compares against m_processor, so this has to come before that pointer is cleared.
    if (m_mapper != nullptr && IsTarget())
        m_mapper->SetTarget(nullptr);
    if (m_mapper != nullptr)
        m_mapper->ForgetProcessor(m_processor.load());
    m_services.store(nullptr);
    m_processor.store(nullptr);
}

void ZRKHWMsgManager::StopThread()
{
    // Set first: a running pass checks it before each lamp or command it pops, so a long queue
    // does not hold up the lock below.
    m_stopping.store(true, std::memory_order_release);
    if (m_thread != nullptr)
    {
        // The exit flag goes up before the signal, so the woken thread sees it and leaves its loop
        // instead of running another pass.
        m_thread->signalThreadShouldExit();
        m_gate->wake.signal();
    }
    {
        // Waits for a pass in this object's code, which never waits for the controller; one
        // inside a send finds the gate closed when it returns and ends there.
        const std::lock_guard<std::mutex> lock(m_gate->mutex);
        m_gate->closed = true;
    }
    // Without a thread, closing the gate is enough: RunOnce finds it closed and skips its pass.
    if (m_thread == nullptr)
        return;
    const bool ended = m_thread->waitForThreadToExit(kStopWaitMilliseconds);
    LeftRunning().Leave(nullptr);
    if (ended)
    {
        m_thread->WaitForRunToEnd();
        m_thread.reset();
        return;
    }
    // Never killed: one killed inside a send would leave the output's state undefined. It
    // holds the gate and sends through the mapper, which outlives it; nothing of this object.
    MORVANE_LOG(kLogCategory, kLogWarning, "The controller thread did not stop within ", kStopWaitMilliseconds,
                " ms: left to end by itself");
    LeftRunning().Leave(std::move(m_thread));
}

int ZRKHWMsgManager::CountThreadsLeftRunning()
{
    return LeftRunning().Count();
}

void ZRKHWMsgManager::notify()
{
    m_gate->wake.signal();
}

bool ZRKHWMsgManager::wait(int milliseconds)
{
    return m_gate->wake.wait(static_cast<double>(milliseconds));
}

// The thread may go on running after this. With a null processor a pass returns early and leaves
// the queues as they are, and Parameter reads 0.
void ZRKHWMsgManager::DetachProcessor()
{
    if (m_mapper != nullptr)
        m_mapper->ForgetProcessor(m_processor.load());
    m_services.store(nullptr);
    m_processor.store(nullptr);
}

bool ZRKHWMsgManager::OnAudioThread() const
{
    // Relaxed order is enough, since a thread only asks whether the stored id is its own.
    return m_audioThread.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

bool ZRKHWMsgManager::Push(CALockFreeQueueExt& queue, const std::int32_t* record)
{
    // Several threads push: the others wait their turn, the audio thread never does.
    return OnAudioThread() ? queue.TryPush(record) : queue.Push(record);
}

void ZRKHWMsgManager::Wake()
{
    // Waking takes the event's lock: the audio thread leaves the thread to its 50 ms period.
    if (!OnAudioThread())
        notify();
}

// Queues a lamp request for a later pass without waking the thread. False means that the element
// or value is out of range or that the queue refused it; unlike a display request, it is not kept
// for another try.
bool ZRKHWMsgManager::PostParameterValue(int element, int value)
{
    if (element < 0 || element > ControllerElement::kLast || value < 0 || value > 127)
        return false;
    const std::int32_t words[2] = { element, value };
    return Push(m_leds, words);
}

// Takes from the queue that RunPass drains, so a request taken here is not sent by a pass. The
// outputs keep their values when the queue is empty.
bool ZRKHWMsgManager::PopLedRequest(int& element, int& value)
{
    std::int32_t words[2];
    if (!m_leds.Pop(words))
        return false;
    element = words[0];
    value = words[1];
    return true;
}

// The record holds the kind, the two fixed lengths and then one character per word, ended by 0.
// False means the queue refused it; KeepPending then tries to hold it for a later Tick.
bool ZRKHWMsgManager::PostDisplayText(const char* text, int length, int fixed1, int fixed2)
{
    std::int32_t record[kDisplayWords];
    std::fill(std::begin(record), std::end(record), 0);
    record[0] = kDisplayText;
    // No line keeps more fixed characters than it shows.
    record[1] = std::clamp(fixed1, 0, kLineLength) | std::clamp(fixed2, 0, kLineLength) << 8;
    const int n = text != nullptr ? std::clamp(length, 0, kMaxDisplayCharacters) : 0;
    // Stops at a 0 character even within length, because the reader takes 0 as the end. The cast
    // keeps bytes above 0x7F from becoming negative words.
    for (int i = 0; i < n && text[i] != 0; ++i)
        record[2 + i] = static_cast<std::uint8_t>(text[i]);
    if (PushDisplay(record))
        return true;
    KeepPending(record);
    return false;
}

bool ZRKHWMsgManager::PostParameterDisplay(ParamId id)
{
    std::int32_t record[kDisplayWords];
    std::fill(std::begin(record), std::end(record), 0);
    record[0] = kDisplayParameter;
    record[1] = id.value;
    if (PushDisplay(record))
        return true;
    KeepPending(record);
    return false;
}

// The record holds the command, the byte count and then one byte per word. Bytes beyond
// kCommandWords - 2 are dropped, and null data counts as length 0. When the queue refuses the
// record, the caller gets false and nothing is kept.
bool ZRKHWMsgManager::PostCommand(int command, const std::uint8_t* data, int length)
{
    std::int32_t record[kCommandWords];
    std::fill(std::begin(record), std::end(record), 0);
    const int n = data != nullptr ? std::clamp(length, 0, kCommandWords - 2) : 0;
    record[0] = command;
    record[1] = n;
    for (int i = 0; i < n; ++i)
        record[2 + i] = data[i];
    return Push(m_commands, record);
}

bool ZRKHWMsgManager::PopDisplayLines(LinesRecord& record)
{
    return m_lines.Pop(record.data());
}

bool ZRKHWMsgManager::PushDisplay(const std::int32_t* record)
{
    return Push(m_display, record);
}

// A slot for one record behind a spin flag. A newer record overwrites an older one, which suits
// the display because a pass shows only the last request it finds.
void ZRKHWMsgManager::KeepPending(const std::int32_t* record)
{
    // Another thread holds the pending record for a moment: the audio thread gives up (its
    // request is lost, as on a full queue), the others wait.
    const bool audio = OnAudioThread();
    while (m_pendingBusy.exchange(true, std::memory_order_acquire))
    {
        if (audio)
            return;
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#endif
        std::this_thread::yield();
    }
    std::copy(record, record + kDisplayWords, m_pending.begin());
    // Raised while the busy flag is still held, so whoever gets that flag next finds a complete
    // record.
    m_pendingFull.store(true, std::memory_order_release);
    m_pendingBusy.store(false, std::memory_order_release);
}

// Timing comes from comparing Now with stored times, so the periods are only as exact as the calls
// are frequent. Flash and display work is posted or flagged for a pass, not sent from here.
void ZRKHWMsgManager::Tick()
{
    MarkAudioThread();
    // Makes one try at the busy flag and never waits: if a poster holds it, the record stays for
    // the next call. The full flag is cleared only once the queue has taken the record.
    if (m_pendingFull.load(std::memory_order_acquire) && !m_pendingBusy.exchange(true, std::memory_order_acquire))
    {
        if (m_display.TryPush(m_pending.data()))
            m_pendingFull.store(false, std::memory_order_release);
        m_pendingBusy.store(false, std::memory_order_release);
    }
    // A processor that is not the controller's target keeps its refresh for when it is.
    if (m_fullRefresh.load(std::memory_order_acquire) && IsTarget())
        RefreshStateFromParameters();
    if (m_bankPatternRefresh.exchange(false, std::memory_order_acq_rel))
        RefreshBankPatternLeds();
    // Counts calls of Tick, not milliseconds: a countdown of 3 refreshes the pads in the third
    // call.
    if (const int countdown = m_padRefreshCountdown.load(std::memory_order_relaxed); countdown > 0)
    {
        m_padRefreshCountdown.store(countdown - 1, std::memory_order_relaxed);
        if (countdown == 1)
            RefreshPadLeds();
    }

    const std::int64_t now = Now();
    // The exchange stands first so that a request is consumed even while the element is lit; such
    // a request does not lengthen the flash.
    if (m_flashRequest.exchange(false, std::memory_order_acq_rel) || m_flashStart != 0)
    {
        if (m_flashStart == 0)
        {
            // 0 stands for no flash, so a flash that begins at time 0 is stored as 1.
            m_flashStart = std::max<std::int64_t>(now, 1);
            SetFlashElement(1);
        }
        else if (now >= m_flashStart + kFlashMs)
        {
            m_flashStart = 0;
            SetFlashElement(0);
        }
    }
    if (now >= m_lastDisplay + kDisplayPeriodMs)
    {
        m_lastDisplay = now;
        // Only a flag: the next pass takes it and reads the display queue.
        m_displayDue.store(true, std::memory_order_release);
    }
    if (now >= m_lastBlink + kBlinkPeriodMs)
    {
        const int phase = 1 - m_blinkPhase.load(std::memory_order_relaxed);
        m_blinkPhase.store(phase, std::memory_order_relaxed);
        m_lastBlink = now;
        m_scrollDue.store(true, std::memory_order_release);
        const float jog = Parameter(ParamId::JogStamp);
        // The stamp must lie more than 1000 ms behind the clock: with a stamp of 5000 the blinking
        // starts at 6001, not at 6000. A stamp of 0 means no jog.
        if (jog != 0.0f && std::isfinite(jog) && static_cast<double>(jog) + 1000.0 < static_cast<double>(now))
        {
            // Jog mode blinks its text instead of scrolling.
            m_scrollDue.store(false, std::memory_order_release);
            static constexpr char kJog[] = "Jog Mode\n";
            static constexpr char kBlank[] = "         ";
            // Both texts hold 9 characters, the line break included, so one length serves for
            // either.
            PostDisplayText(phase == 1 ? kJog : kBlank, 9, 0, 0);
        }
        BlinkStep(phase);
    }
}

void ZRKHWMsgManager::SetFlashElement(int value)
{
    PostParameterValue(kFlashElement, value);
}

void ZRKHWMsgManager::ResetMapperTarget()
{
    if (m_mapper != nullptr)
        m_mapper->SetTarget(nullptr);
}

bool ZRKHWMsgManager::IsScanning()
{
    return m_mapper != nullptr && m_mapper->GetManager().IsScanning();
}

bool ZRKHWMsgManager::IsControllerActive() const
{
    return m_mapper != nullptr && m_mapper->IsControllerIdentified() && IsTarget();
}

// False without a mapper or a processor, so true also means that m_mapper is not null. RunPass and
// SendLines rely on this when they send.
bool ZRKHWMsgManager::IsTarget() const
{
    AudioProcessorInterface* processor = m_processor.load(std::memory_order_acquire);
    return m_mapper != nullptr && processor != nullptr && m_mapper->GetCurrentTarget() == processor;
}

float ZRKHWMsgManager::Parameter(ParamId id) const
{
    AudioProcessorInterface* processor = m_processor.load(std::memory_order_acquire);
    return processor != nullptr ? processor->GetParameter(id) : 0.0f;
}

// Rounds down, so -0.5 gives -1 and not index 0. NaN, infinities and magnitudes above a million
// give INT_MIN, which ParameterLines rejects as negative.
int ZRKHWMsgManager::IntParameter(ParamId id) const
{
    const float value = Parameter(id);
    // Values far outside every index count as none (no undefined conversion).
    if (!std::isfinite(value) || std::fabs(value) > 1.0e6f)
        return INT_MIN;
    return static_cast<int>(std::floor(value));
}

std::string ZRKHWMsgManager::Name(ParamId id) const
{
    return m_texts != nullptr ? m_texts->GetParameterName(id).toStdString() : std::string();
}

std::string ZRKHWMsgManager::Text(ParamId id) const
{
    return m_texts != nullptr ? m_texts->GetParameterText(id).toStdString() : std::string();
}

void ZRKHWMsgManager::RunOnce()
{
    // This reference keeps the mutex alive until the lock is released, even if the manager goes
    // away during a send.
    const std::shared_ptr<ControllerPassGate> gate = m_gate;
    std::unique_lock<std::mutex> lock(gate->mutex);
    Pass pass { lock, *gate };
    if (!gate->closed)
        (void)RunPass(pass);
}

// The caller holds the gate's lock. True means the gate is still open, even if there was nothing
// to do; false means it closed during a send, and the caller must leave the manager alone.
bool ZRKHWMsgManager::RunPass(Pass& pass)
{
    // Sends go outside the gate with what they need in locals: after one, nothing of this
    // object is read before the gate was found open.
    AudioProcessorInterface* processor = m_processor.load(std::memory_order_acquire);
    if (processor == nullptr)
        return true;
    ZRKHWMapper* const mapper = m_mapper;
    // Handled before the target is read below, so requests already queued go out in this same
    // pass. The full refresh is left to Tick.
    if (m_retargetRequest.exchange(false, std::memory_order_acq_rel) && mapper != nullptr)
    {
        mapper->SetTarget(processor);
        m_fullRefresh.store(true, std::memory_order_release);
    }
    // Read once for both queues. When the processor is not the target, lamp and command records
    // are still popped but dropped, so old ones do not go out after a later change of target.
    const bool target = IsTarget();
    std::int32_t led[2];
    while (!m_stopping.load(std::memory_order_acquire) && m_leds.Pop(led))
        if (target)
        {
            // The LE edition's lamps depend on the step mode: read here, where the processor
            // is still there.
            const float stepMode = processor->GetParameter(ParamId::StepMode);
            if (!pass.Outside([&] { mapper->SetLed(led[0], led[1], stepMode); }))
                return false;
        }
    std::int32_t command[kCommandWords];
    while (!m_stopping.load(std::memory_order_acquire) && m_commands.Pop(command))
        if (target)
        {
            std::uint8_t data[kCommandWords];
            const int n = std::clamp(command[1], 0, kCommandWords - 2);
            for (int i = 0; i < n; ++i)
                data[i] = static_cast<std::uint8_t>(command[2 + i]);
            if (!pass.Outside([&] { mapper->SendCommand(command[0], data, n); }))
                return false;
        }
    // Tick raises this flag at most once per kDisplayPeriodMs, which limits how often queued
    // display requests reach the controller. Until then they stay in the queue.
    if (m_displayDue.exchange(false, std::memory_order_acq_rel) && !ProcessDisplayQueue(pass))
        return false;
    const bool scrolled = m_scrollDue.exchange(false, std::memory_order_acq_rel);
    if (scrolled && !ScrollTick(pass))
        return false;
    // Reached only by a pass that had a processor and found the gate open after its sends.
    if (const PassObserver observer = s_passObserver.load(std::memory_order_acquire))
        observer(processor, scrolled);
    return true;
}

void ZRKHWMsgManager::SetPassObserver(PassObserver observer)
{
    s_passObserver.store(observer, std::memory_order_release);
}

// Builds two lines separated by a line break. The paired cases show both parameters whichever of
// the two was posted. False means there is nothing to show, and the display keeps what it has.
bool ZRKHWMsgManager::ParameterLines(ParamId id, std::string& text)
{
    auto named = [&](ParamId p, const char* separator) { return Name(p) + separator + Text(p); };
    switch (id.value)
    {
    case ParamId::MasterFilterCutoff.value:
    case ParamId::MasterFilterResonance.value:
        text = named(ParamId::MasterFilterCutoff, ": ") + "\n" + named(ParamId::MasterFilterResonance, ": ");
        return true;
    case ParamId::SelectedLevel.value:
    case ParamId::SelectedPan.value:
        text = named(ParamId::SelectedPan, ":") + "\n" + named(ParamId::SelectedLevel, ":");
        return true;
    case ParamId::SelectedCutoff.value:
    case ParamId::SelectedResonance.value:
        text = named(ParamId::SelectedCutoff, ":") + "\n" + named(ParamId::SelectedResonance, ":  ");
        return true;
    case ParamId::SelectedSend1.value:
    case ParamId::SelectedSend2.value:
        text = named(ParamId::SelectedSend1, ": ") + "\n" + named(ParamId::SelectedSend2, ": ");
        return true;
    case ParamId::CurrentSteps.value:
    {
        const std::string name = Name(id);
        if (Parameter(ParamId::PadMode) == 1.0f || Parameter(ParamId::CopyMode) != 0.0f || name.empty())
            return false;
        text = name + "\n" + Text(id);
        return true;
    }
    default:
        break;
    }
    const std::string name = Name(id);
    if (name.empty())
        return false;
    if (id >= ParamId::KnobAssignment1 && id <= ParamId::KnobAssignment48)
    {
        // The name of the parameter the assignment points at, without its first two words;
        // an assignment pointing outside the parameters shows nothing.
        const int w = IntParameter(id);
        // The offset is the assignment's place in its group of 16, counted from 0: the 19th gives
        // 18 % 16 = 2. From Instrument1Effect1Param1 upwards each place is 12 ids apart, so the
        // same place gives 24.
        int k = (id - ParamId::KnobAssignment1) % 16;
        if (w >= ParamId::Instrument1Effect1Param1.value)
            k *= 12;
        // Keeps w + k a valid id: with k = 24 the largest w accepted is 5359, which leads to 5383.
        // The INT_MIN from IntParameter is caught by the first test.
        if (w < 0 || w >= kParameterCount - k)
            return false;
        std::string target = DropFirstWord(DropFirstWord(Name(ParamId{w + k})));
        // Fills up with blanks but never shortens, so a longer name stays whole and can scroll.
        target.resize(std::max<std::size_t>(target.size(), kLineLength), ' ');
        text = name + "\n" + target;
        return true;
    }
    text = name + "\n" + Text(id);
    return true;
}

// Returns false only when a send found the gate closed. An empty queue, an unknown kind or a
// parameter without lines counts as done and sends nothing.
bool ZRKHWMsgManager::ProcessDisplayQueue(Pass& pass)
{
    // Only the newest request counts.
    std::int32_t record[kDisplayWords];
    std::int32_t newest[kDisplayWords] = {};
    bool any = false;
    while (m_display.Pop(record))
    {
        std::copy(std::begin(record), std::end(record), std::begin(newest));
        any = true;
    }
    if (!any)
        return true;
    std::string text;
    if (newest[0] == kDisplayText)
    {
        for (int i = 2; i < kDisplayWords && newest[i] != 0; ++i)
            text.push_back(static_cast<char>(newest[i]));
        m_scrollOffset[0] = m_scrollOffset[1] = 0;
        m_fixedLength[0] = newest[1] & 0xFF;
        m_fixedLength[1] = (newest[1] >> 8) & 0xFF;
    }
    else if (newest[0] == kDisplayParameter)
    {
        const ParamId id{newest[1]};
        if (!ParameterLines(id, text))
            return true;
        if (auto* services = m_services.load(std::memory_order_acquire))
            services->OnParameterDisplayed();
        // The same parameter posted again keeps its scroll position, so a changing value does not
        // throw a long line back to its start.
        if (id.value != m_lastParameterShown)
        {
            m_scrollOffset[0] = m_scrollOffset[1] = 0;
            m_fixedLength[0] = m_fixedLength[1] = 0;
            m_lastParameterShown = id.value;
        }
    }
    else
    {
        return true;
    }
    const auto newline = text.find('\n');
    const std::string line1 = text.substr(0, newline);
    const std::string line2 = newline == std::string::npos ? std::string() : text.substr(newline + 1);
    // When both lines fit, the stored copies are emptied, which stops ScrollTick from moving them.
    if (line1.size() <= kLineLength && line2.size() <= kLineLength)
    {
        m_storedLines[0].clear();
        m_storedLines[1].clear();
        return SendLines(pass, line1, line2, 0);
    }
    m_storedLines[0] = line1;
    m_storedLines[1] = line2;
    if (m_scrollOffset[0] == 0 && m_scrollOffset[1] == 0)
        return SendLines(pass, line1.substr(0, kLineLength), line2.substr(0, kLineLength), 0);
    // Reached when a parameter is posted again in mid-scroll. Type 2 sends just the second line
    // and leaves the first one on the display as it is.
    return ShowScrolled(pass, 2);
}

bool ZRKHWMsgManager::ScrollTick(Pass& pass)
{
    if (m_storedLines[0].empty() && m_storedLines[1].empty())
    {
        m_scrollOffset[0] = m_scrollOffset[1] = 0;
        return true;
    }
    // A long line alternates between its start and its end.
    for (int i = 0; i < 2; ++i)
    {
        const int length = static_cast<int>(m_storedLines[i].size());
        if (length <= kLineLength)
            continue;
        m_scrollOffset[i] += length - kLineLength;
        if (m_scrollOffset[i] > length - kLineLength)
            m_scrollOffset[i] = 0;
    }
    return ShowScrolled(pass, 0);
}

bool ZRKHWMsgManager::ShowScrolled(Pass& pass, int type)
{
    std::string shown[2];
    for (int i = 0; i < 2; ++i)
    {
        const std::string& line = m_storedLines[i];
        const auto fixed = static_cast<std::size_t>(std::clamp(m_fixedLength[i], 0, kLineLength));
        // Capped at the line's size, because substr throws when its start lies beyond the end.
        const auto from = std::min(line.size(), static_cast<std::size_t>(m_scrollOffset[i]) + fixed);
        shown[i] = line.substr(0, std::min(fixed, line.size())) + line.substr(from, kLineLength - fixed);
    }
    return SendLines(pass, shown[0], shown[1], type);
}

// Type 0 sends both lines, 1 the first alone and any other value the second alone. Returns false
// when the gate was closed during the send.
bool ZRKHWMsgManager::SendLines(Pass& pass, const std::string& line1, const std::string& line2, int type)
{
    // The copy for PopDisplayLines holds both lines, each cut to kLineLength, with a line break
    // between them and zeros after. It is queued even when the processor is not the target; if the
    // queue refuses it, the send below still happens.
    char bytes[4 * kLinesRecordWords] = {};
    const std::size_t n1 = std::min<std::size_t>(line1.size(), kLineLength);
    const std::size_t n2 = std::min<std::size_t>(line2.size(), kLineLength);
    std::memcpy(bytes, line1.data(), n1);
    bytes[n1] = '\n';
    std::memcpy(bytes + n1 + 1, line2.data(), n2);
    LinesRecord record {};
    std::memcpy(record.data(), bytes, sizeof bytes);
    (void)m_lines.Push(record.data());
    if (!IsTarget())
        return true;
    // The lines are the caller's locals, never this object's.
    ZRKHWMapper* const mapper = m_mapper;
    return pass.Outside([&] {
        if (type == 0)
            mapper->SendTwoLines(line1, line2);
        else if (type == 1)
            mapper->SendLine(line1, false);
        else
            mapper->SendLine(line2, true);
    });
}

} // namespace Morvane::Kelto
