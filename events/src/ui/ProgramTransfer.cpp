// The handshake of the program transfers: pending loads wait until the kernel is free, each
// prepare (command 33) waits in its stage for the kernel's programs-ready event (90), which
// sends the ready programs; a kernel that stays silent ends the wait with a log line. Also the
// new project's and the restored state's entry, and the report of a whole-project transfer.

#include "events/ui/ProgramTransfer.h"

#include "base/core/Log.h"
#include "engine/plumbing/AudioKernelProxy.h"
#include "engine/plumbing/KernelMessage.h"
#include "engine/plumbing/KernelProtocol.h"
#include "events/ui/PresetJobs.h"
#include "model/ZRKProgramPreset.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/jobs/ZRKPresetLoader.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "interface/ParameterIds.h"

namespace Morvane::Kelto {

namespace {

using Manager = ZRKUIEventManager;

constexpr const char* kLogCategory = "preset";

// The six assignable controls of a sampled or REX pad, and their labels.
constexpr ParamId kPadControlBases[] = { ParamId::Instrument1Param1, ParamId::Instrument1Param2, ParamId::Instrument1Param3,
                                         ParamId::Instrument1Param4, ParamId::Instrument1Param5, ParamId::Instrument1Param6 };
constexpr float kPadControlValues[] = { 0.5f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f };
constexpr const char* kSampleControlNames[] = { "Pitch", "Attack", "Decay", "Freq Shift", "Shift Rate", "Shift Range" };
constexpr const char* kRexControlNames[] = { "Pitch", "Attack", "Decay", "Slice", "Mode", "Random" };
constexpr int kSampleInstrumentType = 3;
constexpr int kRexInstrumentType = 4;

constexpr ParameterSetFlags kPadControlSet { .postToEngine = true, .updateModel = true, .mayRecordMotion = true,
                                             .trackUndo = true };
} // namespace

bool ProgramTransfer::PostBareShortRequest(AudioKernelProxy& proxy, ShortRequest kind)
{
    KernelMessage message;
    message.Clear();
    message.SetByteCount(kCommandHeaderBytes);
    message.words[1] = static_cast<std::int32_t>(ShortRequestWord(kind));
    return proxy.PostToKernel(message);
}

ZRKPresetLoader* ProgramTransfer::RunningJob() const
{
    return m_owner.RunningJob();
}

void ProgramTransfer::StartQueueDeadline()
{
    m_transferDeadline = juce::Time::getMillisecondCounter() + Manager::kQueueWaitMilliseconds;
    m_queueGaveUp = false;
}

void ProgramTransfer::OnSampleHeadReported(std::uint16_t uid)
{
    const std::lock_guard<std::mutex> lock(m_headsLock);
    if (uid < m_reportedHeads.size())
        m_reportedHeads.set(uid);
}

void ProgramTransfer::TransferPause(int milliseconds)
{
    // Only through the seam: running the message loop inside a transfer lets a host's
    // posted teardown destroy this manager under its own feet.
    m_owner.PauseThroughSeam(milliseconds);
}

// --- a restored state ---------------------------------------------------------------------------

bool ProgramTransfer::LoadStateChunk(juce::InputStream& stream)
{
    if (!m_owner.Browser().ReadState(stream))
        return false;
    // The stamp taken now is at or after the announcement just posted.
    m_restoreStamp = ZRKPresetFilterManager::LatestLoadStamp();
    OnNewProject(m_restoreStamp);
    return true;
}

bool ProgramTransfer::IsRestoreInProgress()
{
    if (m_waitStage != Manager::kNoWait || m_timedOutStage != Manager::kNoWait || m_pending.mode != -1 || m_inTransfer)
        return true;
    if (!m_transferredStamp.has_value() ||
        ZRKPresetFilterManager::IsLoadStampAfter(m_restoreStamp, *m_transferredStamp))
        return true;
    const std::lock_guard<std::mutex> lock(m_headsLock);
    return (m_awaitedHeads & ~m_reportedHeads).any();
}

void ProgramTransfer::RunPendingLoadIfFree()
{
    if (m_pending.mode != -1 && !WaitsForKernel() && !m_inTransfer)
        ExecutePendingLoad();
}

void ProgramTransfer::OnPadsChanged(int source, int target)
{
    if (WaitsForKernel())
        m_owner.StartTimer(Manager::kPendingLoadTimer, Manager::kPendingLoadMilliseconds);
    else
        ExecutePendingLoad();
    m_owner.RefreshEditorPreset(source);
    if (target >= 0)
        m_owner.RefreshEditorPreset(target);
}

void ProgramTransfer::OnNewProject(std::uint32_t loadStamp)
{
    // A restore handles its project before the announcement arrives: the announcement of a
    // project handled already (or of one before it) changes nothing more, so that what was
    // set since (a host's values right after the restore) stays.
    if (loadStamp != 0 && m_handledStamp.has_value() &&
        !ZRKPresetFilterManager::IsLoadStampAfter(loadStamp, *m_handledStamp))
        return;
    if (loadStamp != 0)
        m_handledStamp = loadStamp;
    m_owner.Instruments().SetCurrentPresetPtr(m_owner.Browser().GetCurrentPreset());
    // The announcement can arrive after a transfer that already read this project (a rate
    // reload's restore just before the launch's transfer): a second one would only silence
    // the kit again.
    const bool transferred = loadStamp != 0 && m_transferredStamp.has_value() &&
                             !ZRKPresetFilterManager::IsLoadStampAfter(loadStamp, *m_transferredStamp);
    if (!transferred)
        ReloadAllPrograms();

    constexpr ParameterSetFlags kModelOnly { .updateModel = true };
    constexpr ParameterSetFlags kToKernel { .postToEngine = true, .updateController = true, .updateModel = true,
                                            .notifyHost = true };
    m_owner.SetParameter(ParamId::LoopMode, 0.0f, kModelOnly);
    m_owner.SetParameter(ParamId::RecordOn, 0.0f, kModelOnly);
    if (m_owner.GetParameter(ParamId::LengthEdit) == 1.0f)
        m_owner.SetParameter(ParamId::LengthEdit, 0.0f, kToKernel);
    if (m_owner.GetParameter(ParamId::CopyMode) != 0.0f)
    {
        ParameterSetFlags flags = kToKernel;
        flags.notifyEditor = true;
        m_owner.SetParameter(ParamId::CopyMode, 0.0f, flags);
    }
    m_owner.SetParameter(ParamId::PadMode, 0.0f, kModelOnly);
    m_owner.SetParameter(ParamId::HeldEffectButton, -1.0f, kModelOnly);
    m_owner.SetParameter(ParamId::SongMode, 0.0f, kModelOnly);
    m_owner.RefreshEditorPreset(-1);
    m_owner.ClearHistory();
}

// --- pending loads and wait stages -------------------------------------------------------------

void ProgramTransfer::EnterWaitStage(int stage)
{
    m_waitStage = stage;
    m_timedOutStage = Manager::kNoWait;
    m_owner.StartTimer(Manager::kReadyTimeoutTimer, m_owner.ReadyTimeout());
}

void ProgramTransfer::LeaveWaitStage()
{
    m_waitStage = Manager::kNoWait;
    m_owner.StopTimer(Manager::kReadyTimeoutTimer);
}

void ProgramTransfer::OnReadyTimeout()
{
    m_owner.StopTimer(Manager::kReadyTimeoutTimer);
    if (m_inTransfer)
    {
        // A transfer is running (its pauses run the message loop): it ends by itself.
        m_owner.StartTimer(Manager::kReadyTimeoutTimer, m_owner.ReadyTimeout());
        return;
    }
    if (!m_owner.IsBusy() && m_waitStage == Manager::kNoWait && m_allReady)
        return;
    int missing = 0;
    while (missing < Manager::kProgramCount - 1 && m_ready[static_cast<std::size_t>(missing)] != 0)
        ++missing;
    MORVANE_LOG(kLogCategory, kLogNotice, "Prog not ready: ", missing);
    // The kernel did not answer: stop waiting for it, so that later loads run. Should it
    // answer after all (a host that resumed rendering), the stage takes up its transfer.
    m_timedOutStage = m_waitStage;
    m_waitStage = Manager::kNoWait;
    m_allReady = true;
    m_owner.FinishRunningJob();
    m_owner.SetBusy(false);
}

bool ProgramTransfer::ReloadAllPrograms()
{
    m_owner.SetBusy(true);
    if (m_waitStage == Manager::kWaitAllPrograms)
    {
        // The transfer that waits reads the model once the kernel is ready: it already
        // covers this project.
        return false;
    }
    m_owner.StopTimer(Manager::kPendingLoadTimer);
    m_pending = { .mode = 1 };
    if (m_waitStage != Manager::kNoWait)
    {
        m_owner.StartTimer(Manager::kPendingLoadTimer, Manager::kPendingLoadMilliseconds);
        return false;
    }
    m_pending = {};
    ClearReadyMarks();
    EnterWaitStage(Manager::kWaitAllPrograms);
    StartQueueDeadline();
    PostWithRoom([this] { return m_owner.KernelProxy().PostBeginPartLoad(0); });
    return true;
}

bool ProgramTransfer::PrepareInstrumentTransfer(int pad)
{
    if (!IsPad(pad))
        return false;
    m_owner.SetBusy(true);
    m_owner.StopTimer(Manager::kPendingLoadTimer);
    m_pending = { .mode = 2, .target = pad, .filterManager = &m_owner.Instruments(), .single = true };
    if (WaitsForKernel())
    {
        m_owner.StartTimer(Manager::kPendingLoadTimer, Manager::kPendingLoadMilliseconds);
        m_owner.StartTimer(Manager::kReadyTimeoutTimer, m_owner.ReadyTimeout());
        return false;
    }
    ExecutePendingLoad();
    return true;
}

void ProgramTransfer::ChangePadInstrumentType(int pad, int type)
{
    if (!IsPad(pad) || type < 1 || type > kRexInstrumentType)
        return;
    m_owner.CancelRunningJob();
    // The model takes the new program at once, whenever the kernel takes it: what is loaded
    // into the pad right after (a sample, a loop's slices) lands in it and stays.
    if (ZRKProgramPreset* program = m_owner.Model().GetProgramPreset(pad + 1))
        program->ResetToTemplate(type);
    m_owner.StopTimer(Manager::kPendingLoadTimer);
    m_pending = { .mode = 4, .target = pad, .type = type };
    if (WaitsForKernel())
        m_owner.StartTimer(Manager::kPendingLoadTimer, Manager::kPendingLoadMilliseconds);
    else
        ExecutePendingLoad();
    if (type != kSampleInstrumentType && type != kRexInstrumentType)
        return;
    for (std::size_t i = 0; i < std::size(kPadControlBases); ++i)
        m_owner.SetParameter(kPadControlBases[i] + pad, kPadControlValues[i], kPadControlSet);
    if (auto* preset = dynamic_cast<ZRKPreset*>(m_owner.Browser().GetCurrentPreset()))
    {
        const auto& names = type == kSampleInstrumentType ? kSampleControlNames : kRexControlNames;
        for (std::size_t i = 0; i < std::size(names); ++i)
            preset->SetInstrumentAttribute(pad, "AssignParameter_" + juce::String(static_cast<int>(i)), names[i],
                                           false);
    }
}

void ProgramTransfer::ExecutePendingLoad()
{
    m_owner.StopTimer(Manager::kPendingLoadTimer);
    if (m_pending.mode == -1)
        return;
    if (WaitsForKernel())
    {
        m_owner.StartTimer(Manager::kPendingLoadTimer, Manager::kPendingLoadMilliseconds);
        return;
    }
    const PendingLoad load = m_pending;
    m_pending = {};
    StartQueueDeadline();
    const auto prepare = [this](int program) {
        PostWithRoom(
            [this, program] { return m_owner.KernelProxy().PostBeginPartLoad(static_cast<std::uint8_t>(program)); });
    };
    switch (load.mode)
    {
    case 1:
        ClearReadyMarks();
        EnterWaitStage(Manager::kWaitAllPrograms);
        prepare(0);
        break;
    case 2:
        ClearReadyMarks();
        EnterWaitStage(Manager::kWaitOneProgram);
        prepare(load.target + 1);
        break;
    case 3:
        // A move already left the source at the default instrument (the filter manager's
        // move does it with the model change).
        ClearReadyMarks();
        EnterWaitStage(Manager::kWaitTwoPrograms);
        prepare(load.source + 1);
        prepare(load.target + 1);
        break;
    case 4:
        ClearReadyMarks();
        EnterWaitStage(Manager::kWaitTypeChange);
        prepare(load.target + 1);
        break;
    default:
        break;
    }
}

void ProgramTransfer::OnProgramsReady(std::uint32_t mask)
{
    for (int i = 0; i < Manager::kProgramCount; ++i)
        if ((mask & (1u << i)) != 0)
            m_ready[static_cast<std::size_t>(i)] = 1;
    // A whole-project transfer under way (its pauses run the message loop) takes what it
    // needs from the marks.
    if (m_inTransfer)
        return;
    if (m_waitStage == Manager::kNoWait && m_timedOutStage != Manager::kNoWait)
    {
        m_waitStage = m_timedOutStage;
        m_timedOutStage = Manager::kNoWait;
        m_owner.SetBusy(true);
    }
    switch (m_waitStage)
    {
    case Manager::kWaitAllPrograms:
    {
        int missing = -1;
        for (int i = 0; i < Manager::kProgramCount && missing < 0; ++i)
            if (m_ready[static_cast<std::size_t>(i)] == 0)
                missing = i;
        if (missing < 0)
        {
            TransferAllPrograms();
            LeaveWaitStage();
            ReportTransfer();
        }
        else
        {
            MORVANE_LOG(kLogCategory, kLogNotice, "Prog not ready: ", missing);
        }
        break;
    }
    case Manager::kWaitOneProgram:
        TransferReadyProgram();
        LeaveWaitStage();
        break;
    case Manager::kWaitTwoPrograms:
        TransferReadyProgram();
        if (TransferReadyProgram())
            LeaveWaitStage();
        else
            EnterWaitStage(Manager::kWaitOneProgram);
        break;
    case Manager::kWaitTypeChange:
        if (TransferReadyProgram())
            LeaveWaitStage();
        break;
    case Manager::kWaitInOrder:
    {
        int i = 0;
        for (; i < Manager::kProgramCount && m_ready[static_cast<std::size_t>(i)] != 0; ++i)
            TransferReadyProgram();
        if (i == Manager::kProgramCount)
            LeaveWaitStage();
        break;
    }
    default:
        // Nobody waits for these programs, yet the kernel holds their parts silent until they
        // come: a prepare sent again after a time-out reaches a kernel still loading, which
        // starts that load once the first is through and asks again.
        TransferOwedPrograms();
        break;
    }
}

void ProgramTransfer::TransferOwedPrograms()
{
    for (int i = 0; i < Manager::kProgramCount; ++i)
    {
        if (m_ready[static_cast<std::size_t>(i)] == 0)
            continue;
        StartQueueDeadline();
        TransferProgram(i + 1);
        PostWithRoom([&] { return m_owner.KernelProxy().PostFinishPartLoad(static_cast<std::uint8_t>(i + 1)); });
        // Into the kernel only: the program is the model's as it stands (a restored project's
        // when the kernel asks again after the restore), and its records stay as they were
        // read, so that the next save gives back what was restored.
        RefreshPadParameters(i, false);
    }
}

void ProgramTransfer::ReportTransfer()
{
    if (!m_owner.HasTransferListener())
        return;
    if (!m_owner.HasTransferTakenProbe())
    {
        m_owner.NotifyTransferListener();
        return;
    }
    // Reported when the kernel plays what was sent, not when it was queued: notes right
    // after the report must find the kit. A host that renders nothing still hears of the
    // new values, after the ready time-out.
    m_reportDeadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(m_owner.ReadyTimeout());
    m_reportWaiting = true;
    m_owner.StartTimer(Manager::kTransferTakenTimer, Manager::kTransferTakenMilliseconds);
}

void ProgramTransfer::OnTransferTakenTimer()
{
    if (!m_reportWaiting || !m_owner.HasTransferTakenProbe())
    {
        m_owner.StopTimer(Manager::kTransferTakenTimer);
        return;
    }
    if (!m_owner.IsTransferTaken())
    {
        if (juce::Time::getMillisecondCounter() < m_reportDeadline)
            return;
        MORVANE_LOG(kLogCategory, kLogNotice, "the kernel did not take the project in time: reported loaded");
    }
    m_owner.StopTimer(Manager::kTransferTakenTimer);
    m_reportWaiting = false;
    if (m_owner.HasTransferListener())
        m_owner.NotifyTransferListener();
}


} // namespace Morvane::Kelto
