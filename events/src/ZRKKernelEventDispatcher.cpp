#include "events/ZRKKernelEventDispatcher.h"

#include "base/core/Log.h"
#include "base/midi/MorvaneMidiManager.h"
#include "engine/plumbing/AudioKernelProxy.h"
#include "engine/plumbing/KernelProtocol.h"
#include "engine/product/ControlParameterMap.h"
#include "engine/product/PatternRecord.h"
#include "events/TQParameterMessenger.h"
#include "events/ZRKUIEventManager.h"
#include "events/ui/ProgramTransfer.h"
#include "model/ZRKPatternRecallInfoReader.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/undo/ZRKMemoryBlockAction.h"
#include "model/undo/ZRKPatternAction.h"
#include "model/undo/ZRKSimpleAction.h"
#include "interface/ParameterIds.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace Morvane::Kelto {

namespace {

constexpr const char* kLogCategory = "internal";


// Kinds of the copy pairs, and what an erasure erases.
constexpr int kPatternPair = 2;
constexpr int kBankPair = 3;
constexpr int kErasePad = 1;
constexpr int kErasePattern = 2;
constexpr int kEraseBank = 3;
constexpr int kEraseMotion = 4;

bool InRange(int id, int first, int last)
{
    return id >= first && id <= last;
}

// Kernel-made changes of these parameters become undo entries when they end: the ones the
// editor follows for undo, one list with the control map's.
bool IsUndoableParameter(ParamId id)
{
    return IsGuiNotifiedParameter(id);
}

// The event's byte count, held to what a slot carries.
int EventBytes(const KernelMessage& message)
{
    return KernelEventView(message).Bytes();
}

// Byte k of the event (byte 0 is its code); 0 beyond the event.
std::uint8_t EventByte(const KernelMessage& message, int k)
{
    return KernelEventView(message).Byte(k);
}

// A bank, pattern or track index held as a parameter value: -1 unless it is a whole number
// below count.
int IndexFromValue(float value, int count)
{
    if (!(value >= 0.0f && value < static_cast<float>(count)))
        return -1;
    return static_cast<int>(value);
}

juce::String BankLetter(int bank)
{
    return juce::String::charToString(static_cast<juce::juce_wchar>('A' + bank));
}

} // namespace

// --- ring ---------------------------------------------------------------------------------

bool KernelEventRing::Push(const KernelMessage& message)
{
    const int write = m_write.load(std::memory_order_relaxed);
    const int next = (write + 1) % kSlots;
    if (next == m_read.load(std::memory_order_acquire))
    {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    (*m_slots)[static_cast<std::size_t>(write)] = message;
    m_write.store(next, std::memory_order_release);
    return true;
}

bool KernelEventRing::Pop(KernelMessage& out)
{
    const int read = m_read.load(std::memory_order_relaxed);
    if (read == m_write.load(std::memory_order_acquire))
        return false;
    out = (*m_slots)[static_cast<std::size_t>(read)];
    m_read.store((read + 1) % kSlots, std::memory_order_release);
    return true;
}

int KernelEventRing::Size() const
{
    const int write = m_write.load(std::memory_order_acquire);
    const int read = m_read.load(std::memory_order_acquire);
    return (write - read + kSlots) % kSlots;
}

// --- the thread and what it shares -----------------------------------------------------------

namespace {

std::atomic<int> g_threadsLeftRunning { 0 };
std::atomic<void (*)()> g_wakeObserver { nullptr };

} // namespace

struct ZRKKernelEventDispatcher::Pump : std::enable_shared_from_this<Pump>
{
    explicit Pump(AudioKernelProxy& kernelProxy) : proxy(kernelProxy) {}

    // The thread: empties the kernel's queue into the ring until asked to stop.
    void Run();
    // The thread: has the message thread empty the ring (once until it has).
    void RequestDelivery();

    AudioKernelProxy& proxy;
    KernelEventRing ring;
    std::atomic<bool> stop { false };
    std::atomic<bool> deliveryPending { false };
    // The dispatcher while it lives; read and cleared on the message thread.
    std::atomic<ZRKKernelEventDispatcher*> owner { nullptr };
    std::mutex mutex;
    std::condition_variable endedSignal;
    bool ended = false;     // under the mutex
    bool leftRunning = false; // under the mutex: the dispatcher stopped waiting for it
};

void ZRKKernelEventDispatcher::Pump::Run()
{
    // Linux keeps 15 characters of a thread's name (a longer one is not set at all).
    juce::Thread::setCurrentThreadName("ZRKKernelEvents");
    KernelMessage message;
    while (!stop.load(std::memory_order_acquire))
    {
        if (auto* observer = g_wakeObserver.load(std::memory_order_acquire))
            observer();
        // Read before the queue is emptied: a post after the last pop moves it, and the wait
        // below returns at once.
        const std::uint32_t seen = proxy.KernelEventsPosted();
        bool any = false;
        while (!stop.load(std::memory_order_acquire) && proxy.PopKernelEvent(message))
        {
            any = true;
            ring.Push(message); // a full ring drops the newest event
        }
        if (any)
            RequestDelivery();
        else if (!stop.load(std::memory_order_acquire))
            proxy.WaitForKernelEvents(seen);
    }
    bool wasLeft = false;
    {
        const std::scoped_lock lock(mutex);
        ended = true;
        wasLeft = leftRunning;
    }
    endedSignal.notify_all();
    if (wasLeft)
        g_threadsLeftRunning.fetch_sub(1, std::memory_order_acq_rel);
}

void ZRKKernelEventDispatcher::Pump::RequestDelivery()
{
    if (deliveryPending.exchange(true, std::memory_order_acq_rel))
        return;
    // The call holds the state only weakly: one that comes after the last holder let go
    // does nothing.
    const bool posted = juce::MessageManager::callAsync([weak = weak_from_this()] {
        if (const auto pump = weak.lock())
        {
            pump->deliveryPending.store(false, std::memory_order_release);
            if (auto* dispatcher = pump->owner.load(std::memory_order_acquire))
                dispatcher->HandleKernelMessages();
        }
    });
    if (!posted)
        deliveryPending.store(false, std::memory_order_release);
}

// --- dispatcher ---------------------------------------------------------------------------

ZRKKernelEventDispatcher::ZRKKernelEventDispatcher(AudioKernelProxy& proxy, ZRKUIEventManager& manager,
                                                   KernelEventHost& host)
    : m_proxy(proxy)
    , m_manager(manager)
    , m_host(host)
    , m_pump(std::make_shared<Pump>(proxy))
{
    m_gestureStart.fill(-1.0f);
    m_lastSeen.fill(-1.0f);
    m_pump->owner.store(this, std::memory_order_release);
    try
    {
        // Detached: it holds the state it shares, so it may outlive this object.
        std::thread([pump = m_pump] { pump->Run(); }).detach();
    }
    catch (const std::system_error& error)
    {
        MORVANE_LOG(kLogCategory, kLogError, "The kernel event thread could not start (", error.what(),
                    "): kernel events are not handled");
        const std::scoped_lock lock(m_pump->mutex);
        m_pump->ended = true;
    }
    m_manager.SetOpenChangeSettler([this] { SettleOpenChanges(); });
    m_manager.SetHistoryClearedListener([this] { ForgetPendingEntries(); });
}

ZRKKernelEventDispatcher::~ZRKKernelEventDispatcher()
{
    m_manager.SetOpenChangeSettler(nullptr);
    m_manager.SetHistoryClearedListener(nullptr);
    // The coalescing timers go with the multi-timer base.
    stopTimer(kRecordTimer);
    Stop();
    // A delivery still queued finds nobody to deliver to.
    m_pump->owner.store(nullptr, std::memory_order_release);
}

bool ZRKKernelEventDispatcher::Stop()
{
    if (m_stopped.has_value())
        return *m_stopped;
    m_pump->stop.store(true, std::memory_order_release);
    m_proxy.WakeKernelEventReader();
    std::unique_lock lock(m_pump->mutex);
    m_stopped = m_pump->endedSignal.wait_for(lock, std::chrono::milliseconds(kStopWaitMilliseconds),
                                             [this] { return m_pump->ended; });
    if (!*m_stopped)
    {
        // Never killed: it holds nothing of ours but the state it shares, and the proxy, which
        // its owner keeps for it.
        m_pump->leftRunning = true;
        g_threadsLeftRunning.fetch_add(1, std::memory_order_acq_rel);
        MORVANE_LOG(kLogCategory, kLogWarning, "The kernel event thread did not stop within ", kStopWaitMilliseconds,
                    " ms: left to end by itself");
    }
    return *m_stopped;
}

int ZRKKernelEventDispatcher::CountThreadsLeftRunning()
{
    return g_threadsLeftRunning.load(std::memory_order_acquire);
}

void ZRKKernelEventDispatcher::SetWakeObserver(void (*observer)())
{
    g_wakeObserver.store(observer, std::memory_order_release);
}

std::uint64_t ZRKKernelEventDispatcher::GetDroppedEvents() const
{
    return m_pump->ring.GetDropped();
}

int ZRKKernelEventDispatcher::GetPendingEvents() const
{
    return m_pump->ring.Size();
}

void ZRKKernelEventDispatcher::SetEditor(MorvaneMidiManagerInterface* midi, TQParameterMessenger* messenger)
{
    m_midi = midi;
    m_messenger = messenger;
}

void ZRKKernelEventDispatcher::Wake()
{
    m_proxy.WakeKernelEventReader();
}

void ZRKKernelEventDispatcher::HandleKernelMessages()
{
    KernelMessage message;
    while (m_pump->ring.Pop(message))
        HandleKernelMessage(message);
}

void ZRKKernelEventDispatcher::HandleKernelMessage(const KernelMessage& message)
{
    const KernelEventView view(message);
    switch (static_cast<KernelEventCode>(view.Code()))
    {
    case KernelEventCode::ParameterValue:
        HandleParameterEvent(message);
        break;
    case KernelEventCode::Midi:
        HandleMidiEvent(message);
        break;
    case KernelEventCode::Short:
        HandleShortEvent(message);
        NotifyEditor(view.ShortKind(), message);
        break;
    case KernelEventCode::PartsLoaded:
        m_manager.OnProgramsReady(DecodePartsLoaded(view));
        break;
    case KernelEventCode::PartsReady:
        m_manager.SetAllProgramsReady(DecodePartsReady(view));
        break;
    default:
        MORVANE_LOG(kLogCategory, kLogInfo, "Kernel event of code ", static_cast<int>(view.Code()), " ignored");
        break;
    }
}

void ZRKKernelEventDispatcher::HandleParameterEvent(const KernelMessage& message)
{
    // A value the kernel set, for the MIDI learn manager, the host or both.
    const ParameterValueEvent event = DecodeParameterValue(KernelEventView(message));
    const ParamId id = event.id;
    if (id >= kParameterCount)
    {
        MORVANE_LOG(kLogCategory, kLogWarning, "Kernel value of unknown parameter ", id.value, " ignored");
        return;
    }
    if ((event.parties & ParameterValueEvent::kForMidiLearn) != 0 && m_midi != nullptr)
    {
        m_midi->NotifyActivity();
        m_midi->NotifyParameterValue(id, event.value);
    }
    if ((event.parties & ParameterValueEvent::kForHost) != 0 && id < kHostParameterCount)
        m_host.NotifyHostOfParameter(id, event.value);
}

void ZRKKernelEventDispatcher::HandleMidiEvent(const KernelMessage& message)
{
    // Incoming MIDI for MIDI learn: only an open editor learns.
    if (m_midi == nullptr)
        return;
    const MidiBytes midi = DecodeMidiBytes(KernelEventView(message));
    // Three bytes carry no system-exclusive message, and data is no status.
    if (midi.status < 0x80 || midi.status == 0xF0 || midi.status == 0xF7)
    {
        MORVANE_LOG(kLogCategory, kLogWarning, "Kernel MIDI event with status ", static_cast<int>(midi.status),
                    " ignored");
        return;
    }
    const std::uint8_t bytes[3] = { midi.status, midi.data1, midi.data2 };
    const int length = juce::MidiMessage::getMessageLengthFromFirstByte(midi.status);
    m_midi->NotifyActivity();
    m_midi->HandleIncomingMidi(juce::MidiMessage(bytes, length));
}

void ZRKKernelEventDispatcher::HandleShortEvent(const KernelMessage& message)
{
    const KernelEventView view(message);
    switch (static_cast<KernelShortEvent>(view.ShortKind()))
    {
    case KernelShortEvent::LoadCancelSeen:
        m_manager.Transfer().SetCancelSeen(true);
        break;
    case KernelShortEvent::ReloadAllPrograms:
        m_manager.ReloadAllPrograms();
        break;
    case KernelShortEvent::ChangeStarted:
        StartChange(message);
        break;
    case KernelShortEvent::ChangeEnded:
        EndChange(message);
        break;
    case KernelShortEvent::ControllerUndo:
        if (const auto request = DecodeControllerUndo(view))
        {
            if (request->undo)
                m_host.Undo();
            else
                m_host.Redo();
        }
        break;
    case KernelShortEvent::StepToggled:
        AddPatternEdit(message);
        break;
    case KernelShortEvent::Erase:
        Erase(message);
        break;
    case KernelShortEvent::Copy:
        Copy(message);
        break;
    case KernelShortEvent::RecordingStarted:
        StartRecordWait();
        break;
    case KernelShortEvent::SaveProject:
        // The controller's save button: the browser's current project is saved.
        m_manager.SaveCurrentProject();
        break;
    case KernelShortEvent::EngineStopped:
        NoteEngineStopped(message);
        break;
    default:
        // Sub-kind 37 and the views' events: only the editor hears of them.
        break;
    }
}

void ZRKKernelEventDispatcher::NoteEngineStopped(const KernelMessage& message)
{
    // The kernel reports its stop once; a second report (a kernel rebuilt and broken again)
    // adds nothing the user can act on.
    if (m_engineStopped.isNotEmpty())
        return;
    const EngineStoppedEvent stop = DecodeEngineStopped(KernelEventView(message));
    MORVANE_LOG(kLogCategory, kLogError, "The kernel stopped after a broken invariant (codes ", stop.firstCode, ", ",
                stop.secondCode, "): the instance stays silent until it is loaded again");
    m_engineStopped = "The sound engine stopped after an internal error (" + juce::String(stop.firstCode) + "/" +
                      juce::String(stop.secondCode) + ") and stays silent. Save your work and load Kelto again.";
}

void ZRKKernelEventDispatcher::NotifyEditor(int subKind, const KernelMessage& message)
{
    if (m_midi == nullptr)
        return;
    if (subKind == ToByte(KernelShortEvent::LearnResult))
    {
        // A learned controller (0) or note (1).
        const std::uint8_t number = EventByte(message, 3);
        switch (EventByte(message, 2))
        {
        case 0: m_midi->LearnController(number); break;
        case 1: m_midi->LearnNote(number); break;
        default: break;
        }
        return;
    }
    if (m_messenger == nullptr)
        return;
    // The views read the event's words, the code word first.
    const int words = (EventBytes(message) + 3) / 4;
    std::vector<std::int32_t> ints(message.words + 1, message.words + 1 + words);
    m_messenger->NotifyObjectListeners(subKind, TQGuiMessage({}, std::move(ints)));
}

void ZRKKernelEventDispatcher::StartChange(const KernelMessage& message)
{
    // A change began: remember where it started, and watch it settle.
    const ChangeEvent change = DecodeChangeEvent(KernelEventView(message));
    const ParamId id = change.id;
    if (id < 0 || id >= kParameterCount)
    {
        MORVANE_LOG(kLogCategory, kLogWarning, "Kernel change of unknown parameter ", id.value, " ignored");
        return;
    }
    const float value = change.value;
    const float endMark = change.endMark;
    // The kernel's own answer to a settle question is shorter and carries no flag: 0.
    const bool gesture = change.gesture;
    const bool coalesced =
        id != ParamId::MasterFilterCutoff && id != ParamId::MasterFilterResonance && id != ParamId::MasterFilterBypass &&
        id != ParamId::SlicerSize && id != ParamId::SlicerBypass;
    // The kernel's answer that a change moved on while it was asked continues that change:
    // it keeps the value the change started from.
    if (!coalesced || m_gestureStart[static_cast<std::size_t>(id)] == -1.0f)
        m_gestureStart[static_cast<std::size_t>(id)] = value;
    m_lastSeen[static_cast<std::size_t>(id)] = value;
    if (coalesced)
        startTimer(id, kCoalesceMilliseconds);
    if (id == ParamId::MasterFilterBypass || id == ParamId::SlicerBypass)
    {
        EndGestures(id);
        if (endMark == 1.0f)
            return;
    }
    if (gesture && id < kHostParameterCount)
    {
        EndGesture(id);
        m_gestureOpen[static_cast<std::size_t>(id)] = 1;
        m_host.BeginHostGesture(id);
    }
}

void ZRKKernelEventDispatcher::EndChange(const KernelMessage& message)
{
    // The change ended: the host's gesture closes; a real change becomes an undo entry.
    const ChangeEvent change = DecodeChangeEvent(KernelEventView(message));
    const ParamId id = change.id;
    if (id < 0 || id >= kParameterCount)
    {
        MORVANE_LOG(kLogCategory, kLogWarning, "Kernel change of unknown parameter ", id.value, " ignored");
        return;
    }
    const float final = change.value;
    EndGesture(id);
    const float start = m_gestureStart[static_cast<std::size_t>(id)];
    m_gestureStart[static_cast<std::size_t>(id)] = -1.0f;
    AddChangeEntry(id, start, final);
}

void ZRKKernelEventDispatcher::AddChangeEntry(ParamId id, float start, float final)
{
    if (start != -1.0f && final != start && IsUndoableParameter(id))
        m_manager.PerformUndoableAction(std::make_unique<ZRKSimpleAction>(id, final, start, &m_manager));
}

void ZRKKernelEventDispatcher::SettleOpenChanges()
{
    // All of them end before any entry is made: making one calls back here.
    struct Ended
    {
        ParamId id;
        float start;
        float final;
    };
    std::vector<Ended> ended;
    for (int id = 0; id < kParameterCount; ++id)
    {
        const auto index = static_cast<std::size_t>(id);
        if (m_gestureStart[index] == -1.0f || !isTimerRunning(id))
            continue;
        stopTimer(id);
        const float value = m_host.GetParameterValue(ParamId{id});
        ended.push_back({ ParamId{id}, m_gestureStart[index], value });
        m_gestureStart[index] = -1.0f;
        m_lastSeen[index] = -1.0f;
        // The kernel watches the parameter until it is asked; a move since starts a new change.
        m_manager.PostCoalescedParameter(ParamId{id}, value);
    }
    for (const Ended& change : ended)
        AddChangeEntry(change.id, change.start, change.final);
}

void ZRKKernelEventDispatcher::ForgetPendingEntries()
{
    // The changes run on: the kernel is still asked whether they settled and their host
    // gestures still end, but they end without an entry.
    m_gestureStart.fill(-1.0f);
    m_recordDeadline = 0;
    stopTimer(kRecordTimer);
}

void ZRKKernelEventDispatcher::AddPatternEdit(const KernelMessage& message)
{
    const std::optional<PatternEditEvent> edit = DecodePatternEdit(KernelEventView(message));
    if (!edit)
    {
        MORVANE_LOG(kLogCategory, kLogWarning, "Short pattern edit event ignored");
        return;
    }
    const int kind = edit->kind;
    const int bank = edit->bank;
    const int pattern = edit->pattern;
    const int step = edit->step;
    const int track = edit->track;
    if (!InRange(kind, 0, ZRKPatternAction::kKindCount - 1) || bank >= kPatternBanks || pattern >= kPatternsPerBank ||
        step >= kPatternSteps || track >= kPatternTracks)
    {
        MORVANE_LOG(kLogCategory, kLogWarning, "Pattern edit of kind ", kind, " at ", bank, "/", pattern, "/", step,
                    "/", track, " ignored");
        return;
    }
    m_manager.PerformUndoableAction(std::make_unique<ZRKPatternAction>(
        kind, bank, pattern, step, track, edit->newValue, edit->oldValue,
        &m_manager.GetChunkManager()->GetPatternInfoReader(), &m_manager, 0));
}

void ZRKKernelEventDispatcher::RefreshMotionLanes(const LaneMasks& lanes)
{
    for (int track = 0; track < kPatternTracks; ++track)
        for (int lane = 0; lane < kStepLanes; ++lane)
            if ((lanes[static_cast<std::size_t>(track)] >> lane & 1u) != 0)
                m_manager.PostMotionLaneRefresh(track, lane);
}

ZRKKernelEventDispatcher::LaneMasks ZRKKernelEventDispatcher::LanesWithData(ZRKPatternRecallInfoReader& store, int bank,
                                                                            int pattern, int firstTrack,
                                                                            int lastTrack)
{
    LaneMasks lanes {};
    for (int track = firstTrack; track <= lastTrack; ++track)
        for (int lane = 0; lane < kStepLanes; ++lane)
            if (store.TrackLaneHasData(bank, pattern, track, lane))
                lanes[static_cast<std::size_t>(track)] |= std::uint64_t { 1 } << lane;
    return lanes;
}

void ZRKKernelEventDispatcher::Erase(const KernelMessage& message)
{
    const EraseEvent erase = DecodeErase(KernelEventView(message));
    const int what = erase.what;
    const int which = erase.which;
    const int bank = IndexFromValue(m_host.GetParameterValue(ParamId::Bank), kPatternBanks);
    const int pattern = IndexFromValue(m_host.GetParameterValue(ParamId::Pattern), kPatternsPerBank);
    ControlParameterIds motion;
    const bool valid =
        bank >= 0 && pattern >= 0 &&
        ((what == kErasePad && InRange(which, 0, kPatternTracks - 1)) ||
         (what == kErasePattern && InRange(which, 0, kPatternsPerBank - 1)) ||
         (what == kEraseBank && InRange(which, 0, kPatternBanks - 1)) ||
         (what == kEraseMotion &&
          GetControlParameterIds(ParamId{which},
                                 SelectedInstrumentFromValue(m_host.GetParameterValue(ParamId::SelectedInstrument)),
                                 motion) &&
          InRange(motion.instrument, 0, kPatternTracks - 1) && InRange(motion.kind, 0, kStepLanes - 1)));
    if (!valid)
    {
        MORVANE_LOG(kLogCategory, kLogWarning, "Erase ", what, " of ", which, " in bank ", bank, " pattern ", pattern,
                    " ignored");
        return;
    }
    ZRKPatternRecallInfoReader& store = m_manager.GetChunkManager()->GetPatternInfoReader();
    std::uint8_t* area = store.GetRecordingBanks();
    auto action = std::make_unique<ZRKMemoryBlockAction>(&m_manager, area, kPatternStoreBytes, area,
                                                         kPatternStoreBytes, "Erase", true);
    // The kernel hears of the cleared motion lanes once the store holds the erasure.
    LaneMasks lanes {};
    juce::String text = "Erase ";
    switch (what)
    {
    case kErasePad:
        lanes = LanesWithData(store, bank, pattern, which, which);
        store.ClearTrack(bank, pattern, which);
        text << "Pad " << (which + 1);
        break;
    case kErasePattern:
        if (which == pattern)
            lanes = LanesWithData(store, bank, pattern, 0, kPatternTracks - 1);
        store.ResetPattern(bank, which, true);
        text << "Pattern " << BankLetter(bank) << (which + 1);
        break;
    case kEraseBank:
        if (which == bank)
            lanes = LanesWithData(store, bank, pattern, 0, kPatternTracks - 1);
        store.ResetBank(which, true);
        text << "Bank " << BankLetter(which);
        break;
    default:
        store.ClearTrackLane(bank, pattern, motion.instrument, motion.kind);
        lanes[static_cast<std::size_t>(motion.instrument)] = std::uint64_t { 1 } << motion.kind;
        text << "Motion " << m_manager.GetParameterName(ParamId{which});
        break;
    }
    RefreshMotionLanes(lanes);
    action->SetDescription(text);
    m_manager.PerformUndoableAction(std::move(action));
}

void ZRKKernelEventDispatcher::Copy(const KernelMessage& message)
{
    const CopyEvent copy = DecodeCopy(KernelEventView(message));
    int kinds[CopyEvent::kSelections] {};
    int values[CopyEvent::kSelections] {};
    for (std::size_t i = 0; i < copy.selections.size(); ++i)
    {
        kinds[i] = copy.selections[i].kind;
        values[i] = copy.selections[i].value;
    }
    const int bank = IndexFromValue(m_host.GetParameterValue(ParamId::Bank), kPatternBanks);
    // From (bank, pattern) to (bank, pattern); a pattern of -1 copies the whole bank.
    int fromBank = -1, fromPattern = -1, toBank = -1, toPattern = -1;
    bool wholeBank = false;
    if (kinds[0] == kPatternPair)
    {
        fromBank = bank;
        fromPattern = values[0];
        toBank = bank;
        toPattern = 0;
        if (kinds[1] == kPatternPair)
        {
            toPattern = values[1];
        }
        else if (kinds[1] == kBankPair && kinds[2] == kPatternPair)
        {
            toBank = values[1];
            toPattern = values[2];
        }
    }
    else if (kinds[0] == kBankPair && kinds[1] == kPatternPair)
    {
        fromBank = values[0];
        fromPattern = values[1];
        if (kinds[2] == kPatternPair)
        {
            toBank = fromBank;
            toPattern = values[2];
        }
        else if (kinds[2] == kBankPair && kinds[3] == kPatternPair)
        {
            toBank = values[2];
            toPattern = values[3];
        }
    }
    else if (kinds[0] == kBankPair && kinds[1] == kBankPair)
    {
        wholeBank = true;
        fromBank = values[0];
        toBank = values[1];
    }
    const bool banksValid = InRange(fromBank, 0, kPatternBanks - 1) && InRange(toBank, 0, kPatternBanks - 1);
    const bool patternsValid =
        wholeBank || (InRange(fromPattern, 0, kPatternsPerBank - 1) && InRange(toPattern, 0, kPatternsPerBank - 1));
    if (!banksValid || !patternsValid)
    {
        MORVANE_LOG(kLogCategory, kLogWarning, "Copy of pairs ", kinds[0], ":", values[0], " ", kinds[1], ":",
                    values[1], " ", kinds[2], ":", values[2], " ", kinds[3], ":", values[3], " in bank ", bank,
                    " ignored");
        return;
    }
    ZRKPatternRecallInfoReader& store = m_manager.GetChunkManager()->GetPatternInfoReader();
    std::uint8_t* area = store.GetRecordingBanks();
    auto action = std::make_unique<ZRKMemoryBlockAction>(&m_manager, area, kPatternStoreBytes, area,
                                                         kPatternStoreBytes, "Copy", true);
    juce::String text = "Copy ";
    if (wholeBank)
    {
        std::memmove(store.GetPattern(toBank, 0), store.GetPattern(fromBank, 0), kPatternBankBytes);
        text << "Bank " << BankLetter(fromBank) << " to " << BankLetter(toBank);
    }
    else
    {
        std::memmove(store.GetPattern(toBank, toPattern), store.GetPattern(fromBank, fromPattern), kPatternRecordBytes);
        text << "Pattern " << BankLetter(fromBank) << (fromPattern + 1) << " to " << BankLetter(toBank)
             << (toPattern + 1);
    }
    action->SetDescription(text);
    m_manager.PerformUndoableAction(std::move(action));
}

void ZRKKernelEventDispatcher::StartRecordWait()
{
    // A pass already waiting waits on for the newer one.
    m_manager.BeginRecordingPass();
    m_recordDeadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(std::max(0, m_recordWaitLimit));
    if (m_recordDeadline == 0)
        m_recordDeadline = 1;
    PollRecordSnapshot();
    if (m_recordDeadline != 0)
        startTimer(kRecordTimer, kRecordRetryMilliseconds);
}

void ZRKKernelEventDispatcher::PollRecordSnapshot()
{
    if (m_recordDeadline == 0)
    {
        stopTimer(kRecordTimer);
        return;
    }
    if (const std::uint8_t* before = m_host.TryGetPatternSnapshot())
    {
        stopTimer(kRecordTimer);
        m_recordDeadline = 0;
        std::uint8_t* area = m_manager.GetChunkManager()->GetPatternInfoReader().GetRecordingBanks();
        // The action keeps its own compressed image: the kernel's is let go once it is made.
        std::unique_ptr<ZRKRecordAction> action;
        try
        {
            action = std::make_unique<ZRKRecordAction>(&m_manager, before, area);
        }
        catch (...)
        {
            m_host.ReleasePatternSnapshot();
            throw;
        }
        m_host.ReleasePatternSnapshot();
        m_manager.PerformUndoableAction(std::move(action));
        return;
    }
    // Wrap-safe: the deadline lies less than half the counter's range ahead.
    if (static_cast<std::int32_t>(juce::Time::getMillisecondCounter() - m_recordDeadline) >= 0)
    {
        stopTimer(kRecordTimer);
        m_recordDeadline = 0;
        MORVANE_LOG(kLogCategory, kLogWarning, "The kernel's pattern image did not come: the recording pass has no undo");
    }
}

void ZRKKernelEventDispatcher::EndGesture(ParamId id)
{
    if (id < 0 || id >= kHostParameterCount || m_gestureOpen[static_cast<std::size_t>(id)] == 0)
        return;
    m_gestureOpen[static_cast<std::size_t>(id)] = 0;
    m_host.EndHostGesture(id);
}

void ZRKKernelEventDispatcher::EndGestures(ParamId id)
{
    EndGesture(id);
    // The paired controls end with it.
    if (id == ParamId::MasterFilterBypass)
    {
        EndGesture(ParamId::MasterFilterCutoff);
        EndGesture(ParamId::MasterFilterResonance);
    }
    else if (id == ParamId::SlicerBypass)
    {
        EndGesture(ParamId::SlicerSize);
    }
}

bool ZRKKernelEventDispatcher::IsGestureOpen(ParamId id) const
{
    return id >= 0 && id < kHostParameterCount && m_gestureOpen[static_cast<std::size_t>(id)] != 0;
}

void ZRKKernelEventDispatcher::timerCallback(int timerId)
{
    if (timerId == kRecordTimer)
    {
        PollRecordSnapshot();
        return;
    }
    if (timerId < 0 || timerId >= kParameterCount)
        return;
    // A change's timer is known by its parameter's id.
    const ParamId id{timerId};
    const auto index = static_cast<std::size_t>(timerId);
    const float value = m_host.GetParameterValue(id);
    if (value != m_lastSeen[index])
    {
        m_lastSeen[index] = value;
        return;
    }
    stopTimer(timerId);
    m_lastSeen[index] = -1.0f;
    m_manager.PostCoalescedParameter(id, value);
}

} // namespace Morvane::Kelto
