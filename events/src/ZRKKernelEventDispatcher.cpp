#include "events/ZRKKernelEventDispatcher.h"

#include "base/core/Log.h"
#include "base/midi/MorvaneMidiManager.h"
#include "engine/plumbing/AudioKernelProxy.h"
#include "engine/product/ControlParameterMap.h"
#include "engine/product/PatternRecord.h"
#include "events/TQParameterMessenger.h"
#include "events/ZRKUIEventManager.h"
#include "model/ZRKPatternRecallInfoReader.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/undo/ZRKMemoryBlockAction.h"
#include "model/undo/ZRKPatternAction.h"
#include "model/undo/ZRKSimpleAction.h"
#include "interface/ParameterIds.h"

#include <algorithm>
#include <bit>
#include <cstring>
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

// Kernel-made changes of these parameters become undo entries when they end.
bool IsUndoableParameter(int id)
{
    return InRange(id, 0, 2) || InRange(id, 7, 104) || id == 110 || InRange(id, 143, 238) || InRange(id, 287, 768) ||
           InRange(id, 770, 817) || InRange(id, 834, 869) || InRange(id, 1635, 1637) || InRange(id, 1735, 1750) ||
           InRange(id, 2988, 3043) || InRange(id, 3045, 3084) || id == 3854 || id == 3861;
}

// The event's byte count, held to what a slot carries.
int EventBytes(const KernelMessage& message)
{
    return std::clamp(message.ByteCount(), 0, KernelMessage::kMaxBytes);
}

// Byte k of the event (byte 0 is its code); 0 beyond the event.
std::uint8_t EventByte(const KernelMessage& message, int k)
{
    return k >= 0 && k < EventBytes(message) ? message.GetByte(k) : 0;
}

// The little-endian 32-bit word at byte k (a multiple of 4); 0 when it is not wholly inside
// the event.
std::int32_t EventInt(const KernelMessage& message, int k)
{
    return k >= 0 && k + 4 <= EventBytes(message) ? message.words[1 + k / 4] : 0;
}

float EventFloat(const KernelMessage& message, int k)
{
    return std::bit_cast<float>(EventInt(message, k));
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

// --- dispatcher ---------------------------------------------------------------------------

ZRKKernelEventDispatcher::ZRKKernelEventDispatcher(AudioKernelProxy& proxy, ZRKUIEventManager& manager,
                                                   KernelEventHost& host)
    : juce::Thread("ZRKKernelEventDispatcher")
    , m_proxy(proxy)
    , m_manager(manager)
    , m_host(host)
{
    m_gestureStart.fill(-1.0f);
    m_lastSeen.fill(-1.0f);
    startThread();
    startTimer(kDrainTimer, 1);
    m_manager.SetOpenChangeSettler([this] { SettleOpenChanges(); });
    m_manager.SetHistoryClearedListener([this] { ForgetPendingEntries(); });
}

ZRKKernelEventDispatcher::~ZRKKernelEventDispatcher()
{
    m_manager.SetOpenChangeSettler(nullptr);
    m_manager.SetHistoryClearedListener(nullptr);
    // The coalescing timers go with the multi-timer base.
    stopTimer(kDrainTimer);
    stopTimer(kRecordTimer);
    // The thread only sleeps between polls and wakes when asked to exit, so it is waited for
    // however long a loaded machine takes to schedule it: a thread killed after a timeout
    // would still start or run on this object once it is gone.
    signalThreadShouldExit();
    notify();
    if (!waitForThreadToExit(kStopWaitMilliseconds))
    {
        MORVANE_LOG(kLogCategory, kLogWarning, "The kernel event thread did not stop within ", kStopWaitMilliseconds,
                    " ms: waiting for it");
        waitForThreadToExit(-1);
    }
}

void ZRKKernelEventDispatcher::SetEditor(MorvaneMidiManagerInterface* midi, TQParameterMessenger* messenger)
{
    m_midi = midi;
    m_messenger = messenger;
}

void ZRKKernelEventDispatcher::run()
{
    KernelMessage message;
    while (!threadShouldExit())
    {
        bool any = false;
        while (m_proxy.PopKernelEvent(message))
        {
            if (threadShouldExit())
                return;
            any = true;
            m_ring.Push(message); // a full ring drops the newest event
        }
        if (!any)
            wait(kIdleSleepMilliseconds);
    }
}

void ZRKKernelEventDispatcher::HandleKernelMessages()
{
    KernelMessage message;
    while (m_ring.Pop(message))
        HandleKernelMessage(message);
}

void ZRKKernelEventDispatcher::HandleKernelMessage(const KernelMessage& message)
{
    switch (EventByte(message, 0))
    {
    case 12:
        HandleParameterEvent(message);
        break;
    case 18:
        HandleMidiEvent(message);
        break;
    case 83:
        HandleShortEvent(message);
        NotifyEditor(EventByte(message, 1), message);
        break;
    case 90:
        m_manager.OnProgramsReady(static_cast<std::uint32_t>(EventByte(message, 1)) |
                                  static_cast<std::uint32_t>(EventByte(message, 2)) << 8 |
                                  static_cast<std::uint32_t>(EventByte(message, 3)) << 16);
        break;
    case 93:
        m_manager.SetAllProgramsReady(static_cast<std::uint32_t>(EventByte(message, 1)) |
                                      static_cast<std::uint32_t>(EventByte(message, 2)) << 8);
        break;
    default:
        MORVANE_LOG(kLogCategory, kLogInfo, "Kernel event of code ", static_cast<int>(EventByte(message, 0)),
                    " ignored");
        break;
    }
}

void ZRKKernelEventDispatcher::HandleParameterEvent(const KernelMessage& message)
{
    // A value the kernel set: bit 0 is for the MIDI learn manager, bit 1 for the host.
    const int id = EventByte(message, 1) | EventByte(message, 2) << 8;
    if (id >= kParameterCount)
    {
        MORVANE_LOG(kLogCategory, kLogWarning, "Kernel value of unknown parameter ", id, " ignored");
        return;
    }
    const std::uint8_t flags = EventByte(message, 3);
    const float value = EventFloat(message, 4);
    if ((flags & 1) != 0 && m_midi != nullptr)
    {
        m_midi->NotifyActivity();
        m_midi->NotifyParameterValue(id, value);
    }
    if ((flags & 2) != 0 && id < kHostParameterCount)
        m_host.NotifyHostOfParameter(id, value);
}

void ZRKKernelEventDispatcher::HandleMidiEvent(const KernelMessage& message)
{
    // Incoming MIDI for MIDI learn: only an open editor learns.
    if (m_midi == nullptr)
        return;
    const std::uint8_t status = EventByte(message, 1);
    // Three bytes carry no system-exclusive message, and data is no status.
    if (status < 0x80 || status == 0xF0 || status == 0xF7)
    {
        MORVANE_LOG(kLogCategory, kLogWarning, "Kernel MIDI event with status ", static_cast<int>(status), " ignored");
        return;
    }
    const std::uint8_t bytes[3] = { status, EventByte(message, 2), EventByte(message, 3) };
    const int length = juce::MidiMessage::getMessageLengthFromFirstByte(status);
    m_midi->NotifyActivity();
    m_midi->HandleIncomingMidi(juce::MidiMessage(bytes, length));
}

void ZRKKernelEventDispatcher::HandleShortEvent(const KernelMessage& message)
{
    switch (EventByte(message, 1))
    {
    case 13:
        m_manager.SetCancelSeen();
        break;
    case 20:
        m_manager.ReloadAllPrograms();
        break;
    case 34:
        StartChange(message);
        break;
    case 35:
        EndChange(message);
        break;
    case 38:
        // The controller's undo (1) and redo (anything else) buttons.
        if (EventBytes(message) < 8)
            break;
        if (EventInt(message, 4) == 1)
            m_host.Undo();
        else
            m_host.Redo();
        break;
    case 39:
        AddPatternEdit(message);
        break;
    case 40:
        Erase(message);
        break;
    case 41:
        Copy(message);
        break;
    case 42:
        StartRecordWait();
        break;
    case 43:
        // The controller's save button: the browser's current project is saved.
        m_manager.SaveCurrentProject();
        break;
    default:
        // Sub-kind 37 and the views' events: only the editor hears of them.
        break;
    }
}

void ZRKKernelEventDispatcher::NotifyEditor(int subKind, const KernelMessage& message)
{
    if (m_midi == nullptr)
        return;
    if (subKind == 24)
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
    const int id = EventInt(message, 4);
    if (id < 0 || id >= kParameterCount)
    {
        MORVANE_LOG(kLogCategory, kLogWarning, "Kernel change of unknown parameter ", id, " ignored");
        return;
    }
    const float value = EventFloat(message, 8);
    const float endMark = EventFloat(message, 12);
    // The kernel's own answer to a settle question is shorter and carries no flag: 0.
    const bool gesture = EventInt(message, 16) != 0;
    const bool coalesced = id != 3 && id != 4 && id != 6 && id != 109 && id != 110;
    // The kernel's answer that a change moved on while it was asked continues that change:
    // it keeps the value the change started from.
    if (!coalesced || m_gestureStart[static_cast<std::size_t>(id)] == -1.0f)
        m_gestureStart[static_cast<std::size_t>(id)] = value;
    m_lastSeen[static_cast<std::size_t>(id)] = value;
    if (coalesced)
        startTimer(id, kCoalesceMilliseconds);
    if (id == 6 || id == 110)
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
    const int id = EventInt(message, 4);
    if (id < 0 || id >= kParameterCount)
    {
        MORVANE_LOG(kLogCategory, kLogWarning, "Kernel change of unknown parameter ", id, " ignored");
        return;
    }
    const float final = EventFloat(message, 8);
    EndGesture(id);
    const float start = m_gestureStart[static_cast<std::size_t>(id)];
    m_gestureStart[static_cast<std::size_t>(id)] = -1.0f;
    AddChangeEntry(id, start, final);
}

void ZRKKernelEventDispatcher::AddChangeEntry(int id, float start, float final)
{
    if (start != -1.0f && final != start && IsUndoableParameter(id))
        m_manager.PerformUndoableAction(std::make_unique<ZRKSimpleAction>(id, final, start, &m_manager));
}

void ZRKKernelEventDispatcher::SettleOpenChanges()
{
    // All of them end before any entry is made: making one calls back here.
    struct Ended
    {
        int id;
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
        const float value = m_host.GetParameterValue(id);
        ended.push_back({ id, m_gestureStart[index], value });
        m_gestureStart[index] = -1.0f;
        m_lastSeen[index] = -1.0f;
        // The kernel watches the parameter until it is asked; a move since starts a new change.
        m_manager.PostCoalescedParameter(id, value);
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
    // Kind at 4; bank, pattern, step and track in bytes 8-11; the value index in byte 12;
    // the new value at 16 and the old one at 20.
    if (EventBytes(message) < 24)
    {
        MORVANE_LOG(kLogCategory, kLogWarning, "Short pattern edit event ignored");
        return;
    }
    const int kind = EventInt(message, 4);
    const int bank = EventByte(message, 8);
    const int pattern = EventByte(message, 9);
    const int step = EventByte(message, 10);
    const int track = EventByte(message, 11);
    const int valueIndex = EventByte(message, 12);
    if (!InRange(kind, 0, ZRKPatternAction::kKindCount - 1) || bank >= kPatternBanks || pattern >= kPatternsPerBank ||
        step >= kPatternSteps || track >= kPatternTracks || valueIndex >= kLaneValues)
    {
        MORVANE_LOG(kLogCategory, kLogWarning, "Pattern edit of kind ", kind, " at ", bank, "/", pattern, "/", step,
                    "/", track, " ignored");
        return;
    }
    m_manager.PerformUndoableAction(std::make_unique<ZRKPatternAction>(
        kind, bank, pattern, step, track, static_cast<std::uint32_t>(EventInt(message, 16)),
        static_cast<std::uint32_t>(EventInt(message, 20)), &m_manager.GetChunkManager()->GetPatternInfoReader(),
        &m_manager, valueIndex));
}

void ZRKKernelEventDispatcher::RefreshMotionLanes(const LaneMasks& lanes)
{
    for (int track = 0; track < kPatternTracks; ++track)
        for (int lane = 0; lane < kStepLanes; ++lane)
            if ((lanes[static_cast<std::size_t>(track)] >> lane & 1u) != 0)
                m_manager.PostShortEvent83(track, lane);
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
    const int what = EventInt(message, 4);
    const int which = EventInt(message, 8);
    const int bank = IndexFromValue(m_host.GetParameterValue(ParamId::Bank), kPatternBanks);
    const int pattern = IndexFromValue(m_host.GetParameterValue(ParamId::Pattern), kPatternsPerBank);
    ControlParameterIds motion;
    const bool valid =
        bank >= 0 && pattern >= 0 &&
        ((what == kErasePad && InRange(which, 0, kPatternTracks - 1)) ||
         (what == kErasePattern && InRange(which, 0, kPatternsPerBank - 1)) ||
         (what == kEraseBank && InRange(which, 0, kPatternBanks - 1)) ||
         (what == kEraseMotion &&
          GetControlParameterIds(which,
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
        text << "Motion " << m_manager.GetParameterName(which);
        break;
    }
    RefreshMotionLanes(lanes);
    action->SetDescription(text);
    m_manager.PerformUndoableAction(std::move(action));
}

void ZRKKernelEventDispatcher::Copy(const KernelMessage& message)
{
    int kinds[4] {};
    int values[4] {};
    for (int i = 0; i < 4; ++i)
    {
        kinds[i] = EventInt(message, 4 + 8 * i);
        values[i] = EventInt(message, 8 + 8 * i);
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

void ZRKKernelEventDispatcher::EndGesture(int id)
{
    if (id < 0 || id >= kHostParameterCount || m_gestureOpen[static_cast<std::size_t>(id)] == 0)
        return;
    m_gestureOpen[static_cast<std::size_t>(id)] = 0;
    m_host.EndHostGesture(id);
}

void ZRKKernelEventDispatcher::EndGestures(int id)
{
    EndGesture(id);
    // The paired controls end with it.
    if (id == 6)
    {
        EndGesture(3);
        EndGesture(4);
    }
    else if (id == 110)
    {
        EndGesture(109);
    }
}

bool ZRKKernelEventDispatcher::IsGestureOpen(int id) const
{
    return id >= 0 && id < kHostParameterCount && m_gestureOpen[static_cast<std::size_t>(id)] != 0;
}

void ZRKKernelEventDispatcher::timerCallback(int timerId)
{
    if (timerId == kDrainTimer)
    {
        HandleKernelMessages();
        return;
    }
    if (timerId == kRecordTimer)
    {
        PollRecordSnapshot();
        return;
    }
    if (timerId < 0 || timerId >= kParameterCount)
        return;
    const auto index = static_cast<std::size_t>(timerId);
    const float value = m_host.GetParameterValue(timerId);
    if (value != m_lastSeen[index])
    {
        m_lastSeen[index] = value;
        return;
    }
    stopTimer(timerId);
    m_lastSeen[index] = -1.0f;
    m_manager.PostCoalescedParameter(timerId, value);
}

} // namespace Morvane::Kelto
