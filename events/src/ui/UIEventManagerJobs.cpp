// The UI event manager's loader and saver jobs and the program transfers they lead to: a job
// changes the model, then every changed program reaches the kernel through the handshake
// prepare (command 33), programs ready (event 90), modules and connections, finished
// (command 35).

#include "events/ZRKUIEventManager.h"

#include "base/core/Log.h"
#include "engine/graph/Program.h"
#include "engine/modules/ModuleDispatch.h"
#include "engine/modules/ModuleInstance.h"
#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"
#include "engine/plumbing/AudioKernelProxy.h"
#include "engine/plumbing/KernelMessage.h"
#include "engine/plumbing/KernelProtocol.h"
#include "events/display/ValueDisplayState.h"
#include "model/FxSlotCatalogue.h"
#include "model/KeltoParameterLoader.h"
#include "model/ModuleRecordHeader.h"
#include "model/ZRKParameterHandler.h"
#include "model/ZRKProgramPreset.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/jobs/ZRKPresetLoader.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "interface/ParameterIds.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace Morvane::Kelto {

namespace {

constexpr const char* kLogCategory = "preset";

// Program sections as the kernel's slot table numbers them.
constexpr int kVoiceSection = 0;
constexpr int kProgramSection = 1;
constexpr int kMasterSection = 2;

struct KindCount
{
    int kind;
    int instances;
};

// An instrument program's modules, in the order the kernel takes them.
constexpr KindCount kInstrumentVoiceModules[] = { { 2, 1 },  { 3, 9 },  { 4, 4 },  { 6, 6 },  { 7, 2 },  { 8, 2 },
                                                  { 9, 4 },  { 13, 2 }, { 14, 2 }, { 59, 6 }, { 75, 1 }, { 73, 2 },
                                                  { 82, 2 }, { 83, 1 }, { 74, 1 }, { 104, 1 } };
constexpr KindCount kProgramModulesBeforeEffects[] = { { 1, 1 }, { 45, 1 }, { 47, 1 } };
constexpr KindCount kProgramModulesAfterEffects[] = { { 58, 1 },  { 62, 1 },  { 100, 1024 }, { 101, 64 },
                                                      { 102, 8 }, { 103, 1 }, { 105, 1 },    { 106, 128 } };
constexpr KindCount kLastVoiceModules[] = { { 107, 1 } };
constexpr int kEffectKind = 49;
constexpr int kProgramHeaderKind = 45;
constexpr int kConnectionsKind = 50;
// The project's modules before and after its four effect slots.
constexpr KindCount kProjectModulesBeforeEffects[] = { { 64, 1 }, { 55, 1 }, { 33, 3 }, { 5, 8 } };
constexpr KindCount kProjectModulesAfterEffects[] = { { 87, 1 }, { 85, 1 } };
constexpr int kProjectEffectSlots = 4;
constexpr int kInstrumentEffectSlots = 2;
// The program header's stored key range (16-bit words at these bytes): the pad's note.
constexpr int kStoredLowKeyByte = 50;
constexpr int kStoredHighKeyByte = 52;

// The main mixer (kind 33, instance 0): with 3836 at 1 it goes out with every level at 0.
constexpr int kMixerKind = 33;
constexpr int kMixerChannelCount = 20;
// The channel table follows the header and one word; each channel is four 32-bit fields,
// its level first.
constexpr std::size_t kMixerChannelsByte = kModuleParamHeaderBytes + 4;
constexpr std::size_t kMixerChannelBytes = 16;

// Parameters a pad's program reads, re-sent after its transfer (offsets from the pad).
constexpr int kPadParameterBases[] = { 143, 159, 175, 287, 303, 319, 191, 207, 223, 73, 89, 39, 57 };
// The six assignable controls of a sampled or REX pad, and their labels.
constexpr int kPadControlBases[] = { 143, 159, 175, 287, 303, 319 };
constexpr float kPadControlValues[] = { 0.5f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f };
constexpr const char* kSampleControlNames[] = { "Pitch", "Attack", "Decay", "Freq Shift", "Shift Rate", "Shift Range" };
constexpr const char* kRexControlNames[] = { "Pitch", "Attack", "Decay", "Slice", "Mode", "Random" };
constexpr int kSampleInstrumentType = 3;
constexpr int kRexInstrumentType = 4;

constexpr int kRestoreStepMilliseconds = 100;
// The first effect-type parameter of instruments 1-16 (slot 0 and 1) and of the project.
constexpr int kInstrumentFxTypeParameter[] = { 837, 853 };
constexpr int kFxMainParameterCount = 10;
constexpr int kFxSecondParameterCount = 16;
constexpr float kFxWordScale = 16256.0f;

constexpr ParameterSetFlags kPadControlSet { .postToEngine = true, .updateModel = true, .mayRecordMotion = true,
                                             .trackUndo = true };

bool IsPad(int pad)
{
    return pad >= 0 && pad < ZRKUIEventManager::kProgramCount;
}

// A short request with no arguments.
bool PostBareShortRequest(AudioKernelProxy& proxy, ShortRequest kind)
{
    KernelMessage message;
    message.Clear();
    message.SetByteCount(kCommandHeaderBytes);
    message.words[1] = static_cast<std::int32_t>(ShortRequestWord(kind));
    return proxy.PostToKernel(message);
}

int ActiveSampleCount(ZRKPresetChunkManager& chunks, int program)
{
    ZRKProgramPreset* preset = chunks.GetProgramPreset(program);
    if (preset == nullptr)
        return 0;
    return static_cast<int>(preset->GetSamplePathList(preset->GetSamplePathSelector()).size());
}

} // namespace

// --- jobs ------------------------------------------------------------------------------------

int ZRKUIEventManager::CurrentPad()
{
    const int pad = static_cast<int>(GetParameter(ParamId::SelectedInstrument) * 15.0f + 0.5f);
    return std::clamp(pad, 0, kProgramCount - 1);
}

void ZRKUIEventManager::RefreshEditorPreset(int pad)
{
    if (m_editorLink != nullptr)
        m_editorLink->RefreshCurrentPreset(pad);
}

void ZRKUIEventManager::TransferPause(int milliseconds)
{
    // Only through the seam: running the message loop inside a transfer lets a host's
    // posted teardown destroy this manager under its own feet.
    if (m_pause)
        m_pause(milliseconds);
}

void ZRKUIEventManager::Pause(int milliseconds)
{
    if (m_pause)
    {
        m_pause(milliseconds);
        return;
    }
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages != nullptr && messages->isThisTheMessageThread())
        messages->runDispatchLoopUntil(milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void ZRKUIEventManager::RememberFilterManager(ZRKPresetFilterManager* filterManager)
{
    // The browser's manager is heard from the start (new projects); others while their load
    // is pending.
    if (m_listened != nullptr && m_listened != &m_browser)
        m_listened->RemoveListener(this);
    m_listened = filterManager;
    if (m_listened != nullptr && m_listened != &m_browser)
        m_listened->AddListener(this);
}

void ZRKUIEventManager::CancelRunningJob()
{
    std::unique_ptr<ZRKPresetLoader> previous;
    {
        const std::lock_guard<std::mutex> lock(m_jobLock);
        previous = std::move(m_job);
    }
    if (previous != nullptr && previous->IsLoading())
    {
        m_cancelSeen = false;
        previous->FinishLoading();
        PostBareShortRequest(m_proxy, ShortRequest::CancelSampleLoads);
        m_cancelSeen = true;
    }
}

void ZRKUIEventManager::StartJob(const PendingLoad& load, std::unique_ptr<ZRKPresetLoader> job)
{
    m_busy.store(1, std::memory_order_release);
    CancelRunningJob();
    RememberFilterManager(load.filterManager);
    m_pending = load;
    ZRKPresetLoader* started = job.get();
    {
        const std::lock_guard<std::mutex> lock(m_jobLock);
        m_job = std::move(job);
    }
    // A load whose model change never leads to a transfer (refused by the model) must not
    // hold the manager busy for good.
    startTimer(kReadyTimeoutTimer, m_readyTimeout);
    started->Start();
}

void ZRKUIEventManager::FinishRunningJob()
{
    if (m_job != nullptr)
        m_job->FinishLoading();
}

void ZRKUIEventManager::OnSampleHeadLoaded(std::uint16_t uid)
{
    // The sample server's thread: the job counts under its own lock.
    const std::lock_guard<std::mutex> lock(m_jobLock);
    if (uid < m_reportedHeads.size())
        m_reportedHeads.set(uid);
    if (m_job != nullptr)
        m_job->OnSampleDone();
}

bool ZRKUIEventManager::LoadPreset(MorvanePreset* preset, ZRKPresetFilterManager* filterManager)
{
    if (IsBusy() || preset == nullptr)
        return false;
    if (filterManager == nullptr)
        filterManager = &m_browser;
    StartJob({ .mode = 1, .filterManager = filterManager },
             std::make_unique<ZRKPresetLoader>(this, filterManager, preset));
    return true;
}

bool ZRKUIEventManager::LoadPresetByIndex(int mode, int index, ZRKPresetFilterManager* filterManager,
                                          bool resetPatterns)
{
    if (IsBusy())
        return false;
    if (mode != ZRKPresetLoader::kModeProject && mode != ZRKPresetLoader::kModeKit &&
        mode != ZRKPresetLoader::kModePatterns)
        return false;
    if (filterManager == nullptr)
        filterManager = &m_browser;
    if (index < 0 || index >= filterManager->GetCount())
        return false;
    StartJob({ .mode = 1, .filterManager = filterManager },
             std::make_unique<ZRKPresetLoader>(this, mode, filterManager, index, "Loading...", resetPatterns));
    if (mode == ZRKPresetLoader::kModePatterns)
    {
        // The kernel reads the patterns where they are: no program changed, nothing to
        // transfer, so nothing else ends the job.
        m_pending = {};
        stopTimer(kReadyTimeoutTimer);
        FinishRunningJob();
        m_busy.store(0, std::memory_order_release);
        // The history's pattern entries were made on the patterns this load replaced.
        ClearHistory();
    }
    return true;
}

bool ZRKUIEventManager::LoadInstrumentPreset(MorvanePreset* preset, int source, int target)
{
    if (IsBusy() || preset == nullptr || !IsPad(source) || !IsPad(target))
        return false;
    StartJob({ .mode = 2, .target = target, .filterManager = &m_browser },
             std::make_unique<ZRKInstrumentLoader>(this, &m_browser, preset, source, target));
    return true;
}

bool ZRKUIEventManager::LoadInstrument(int index, int source, int target)
{
    if (IsBusy() || !IsPad(source) || !IsPad(target) || index < 0 || index >= m_browser.GetCount())
        return false;
    StartJob({ .mode = 2, .target = target, .filterManager = &m_browser },
             std::make_unique<ZRKInstrumentLoader>(this, &m_browser, index, source, target,
                                                   ZRKInstrumentLoader::kLoadInstrument, false));
    return true;
}

bool ZRKUIEventManager::LoadInstrumentInto(int index, int target, ZRKPresetFilterManager* filterManager,
                                           bool playAfter)
{
    if (filterManager == nullptr)
        filterManager = &m_browser;
    if (IsBusy() || !IsPad(target) || index < 0 || index >= filterManager->GetCount())
        return false;
    const int source = filterManager->GetInstrumentAt(index);
    if (!IsPad(source))
        return false;
    StartJob({ .mode = 2, .target = target, .filterManager = filterManager },
             std::make_unique<ZRKInstrumentLoader>(this, filterManager, index, source, target,
                                                   ZRKInstrumentLoader::kLoadInstrument, playAfter));
    return true;
}

bool ZRKUIEventManager::CopyInstrument(int source, int target)
{
    if (IsBusy() || !IsPad(source) || !IsPad(target))
        return false;
    StartJob({ .mode = 2, .source = source, .target = target, .filterManager = &m_browser, .single = true },
             std::make_unique<ZRKInstrumentLoader>(this, &m_browser, -1, source, target,
                                                   ZRKInstrumentLoader::kCopyInstrument, false));
    return true;
}

bool ZRKUIEventManager::MoveInstrument(int source, int target)
{
    if (IsBusy() || !IsPad(source) || !IsPad(target) || source == target)
        return false;
    StartJob({ .mode = 3, .source = source, .target = target, .filterManager = &m_browser },
             std::make_unique<ZRKInstrumentLoader>(this, &m_browser, -1, source, target,
                                                   ZRKInstrumentLoader::kMoveInstrument, false));
    return true;
}

bool ZRKUIEventManager::SwapInstruments(int source, int target)
{
    if (IsBusy() || !IsPad(source) || !IsPad(target) || source == target)
        return false;
    StartJob({ .mode = 3, .source = source, .target = target, .filterManager = &m_browser, .swap = true },
             std::make_unique<ZRKInstrumentLoader>(this, &m_browser, -1, source, target,
                                                   ZRKInstrumentLoader::kSwapInstruments, false));
    return true;
}

bool ZRKUIEventManager::PreviewInstrument(int index)
{
    if (IsBusy())
        return false;
    m_previewIndex = index;
    m_previewPad = CurrentPad();
    m_browser.CreatePreviewSnapshot();
    return LoadInstrumentInto(index, m_previewPad, &m_instruments, GetParameter(ParamId::InstrAutoPreviewEnabled) != 0.0f);
}

bool ZRKUIEventManager::WaitUntilIdle()
{
    const juce::uint32 deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(m_readyTimeout);
    while (IsBusy())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
        {
            OnReadyTimeout();
            return false;
        }
        Pause(kRestoreStepMilliseconds);
    }
    return true;
}

void ZRKUIEventManager::RestoreCurrentInstrument()
{
    // An export holds the processor: nothing may reach the kernel meanwhile.
    if (m_exporter != nullptr && m_exporter->isThreadRunning())
        return;
    const bool hadPreview = m_browser.GetPreviewSnapshot() != nullptr;
    if (!WaitUntilIdle() || !hadPreview || m_browser.GetPreviewSnapshot() == nullptr)
        return;
    const int pad = CurrentPad();
    StartJob({ .mode = 2, .target = pad, .filterManager = &m_browser },
             std::make_unique<ZRKInstrumentLoader>(this, &m_browser, -2, pad, pad,
                                                   ZRKInstrumentLoader::kLoadInstrument, false));
    m_previewIndex = -1;
    WaitUntilIdle();
}

void ZRKUIEventManager::StartRestoreCurrentInstrument(std::function<void()> done)
{
    if (done)
        m_restoreDone.push_back(std::move(done));
    if (m_restoreStage != 0)
        return;
    const bool exporting = m_exporter != nullptr && m_exporter->isThreadRunning();
    if (exporting || m_browser.GetPreviewSnapshot() == nullptr)
    {
        FinishRestore();
        return;
    }
    m_restoreStage = 1;
    m_restoreDeadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(m_readyTimeout);
    startTimer(kRestorePollTimer, kRestoreStepMilliseconds);
    OnRestorePoll();
}

void ZRKUIEventManager::OnRestorePoll()
{
    const bool late = juce::Time::getMillisecondCounter() >= m_restoreDeadline;
    if (IsBusy())
    {
        if (late)
        {
            OnReadyTimeout();
            FinishRestore();
        }
        return;
    }
    if (m_restoreStage == 1 && m_browser.GetPreviewSnapshot() != nullptr)
    {
        const int pad = CurrentPad();
        StartJob({ .mode = 2, .target = pad, .filterManager = &m_browser },
                 std::make_unique<ZRKInstrumentLoader>(this, &m_browser, -2, pad, pad,
                                                       ZRKInstrumentLoader::kLoadInstrument, false));
        m_previewIndex = -1;
        m_restoreStage = 2;
        m_restoreDeadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(m_readyTimeout);
        if (IsBusy())
            return;
    }
    FinishRestore();
}

void ZRKUIEventManager::FinishRestore()
{
    stopTimer(kRestorePollTimer);
    m_restoreStage = 0;
    // A callback may start the next restore.
    auto done = std::move(m_restoreDone);
    m_restoreDone.clear();
    for (auto& call : done)
        call();
}

bool ZRKUIEventManager::LoadUndoRedoState(int pad)
{
    if (IsBusy() || !IsPad(pad) || (m_job != nullptr && m_job->IsLoading()))
        return false;
    StartJob({ .mode = 2, .target = pad, .filterManager = &m_browser },
             std::make_unique<ZRKUndoRedoPresetLoader>(this, &m_browser, 1));
    ExecutePendingLoad();
    RefreshEditorPreset(pad);
    return true;
}

bool ZRKUIEventManager::LoadKitUndoState()
{
    if (IsBusy() || (m_job != nullptr && m_job->IsLoading()))
        return false;
    StartJob({ .mode = 1, .filterManager = &m_browser },
             std::make_unique<ZRKUndoRedoPresetLoader>(this, &m_browser, ZRKPresetLoader::kProgramSteps));
    ExecutePendingLoad();
    RefreshEditorPreset(-1);
    return true;
}

bool ZRKUIEventManager::StartPresetSaver(MorvanePreset* preset, bool copySamples, bool notCurrent)
{
    return SavePreset(preset, copySamples, notCurrent);
}

bool ZRKUIEventManager::SavePreset(MorvanePreset* preset, bool copySamples, bool loadAfter)
{
    // Refused while busy: the caller tells the user, nothing is saved silently.
    if (IsBusy())
        return false;
    if (m_presetSaver)
        return m_presetSaver(preset, copySamples, loadAfter);
    if (dynamic_cast<ZRKPreset*>(preset) == nullptr)
        return false;
    m_busy.store(1, std::memory_order_release);
    CancelRunningJob();
    auto saver = std::make_unique<ZRKPresetSaver>(this, &m_browser, preset, copySamples, loadAfter);
    ZRKPresetLoader* started = saver.get();
    {
        const std::lock_guard<std::mutex> lock(m_jobLock);
        m_job = std::move(saver);
    }
    // The saver clears busy itself once the file is written.
    started->Start();
    return true;
}

void ZRKUIEventManager::OnBrowserPresetSelected(int type, int index, bool confirmed)
{
    if ((type == 0 || type == 1) && confirmed)
    {
        LoadPresetByIndex(type == 0 ? ZRKPresetLoader::kModeProject : ZRKPresetLoader::kModeKit, index, nullptr,
                          false);
    }
    else if (type == 2 && !confirmed)
    {
        RestoreCurrentInstrument();
    }
    else if (type == 2)
    {
        if (index != m_previewIndex)
            LoadInstrumentInto(index, CurrentPad(), &m_instruments, false);
        m_previewIndex = -1;
        m_browser.DiscardPendingPreset();
    }
}

// --- a restored state ---------------------------------------------------------------------------

bool ZRKUIEventManager::LoadStateChunk(juce::InputStream& stream)
{
    if (!m_browser.ReadState(stream))
        return false;
    // The stamp taken now is at or after the announcement just posted.
    m_restoreStamp = ZRKPresetFilterManager::LatestLoadStamp();
    OnNewProject(m_restoreStamp);
    return true;
}

bool ZRKUIEventManager::IsRestoreInProgress()
{
    if (m_waitStage != kNoWait || m_timedOutStage != kNoWait || m_pending.mode != -1 || m_inTransfer)
        return true;
    if (!m_transferredStamp.has_value() ||
        ZRKPresetFilterManager::IsLoadStampAfter(m_restoreStamp, *m_transferredStamp))
        return true;
    const std::lock_guard<std::mutex> lock(m_jobLock);
    return (m_awaitedHeads & ~m_reportedHeads).any();
}

void ZRKUIEventManager::RunPendingLoadIfFree()
{
    if (m_pending.mode != -1 && !WaitsForKernel() && !m_inTransfer)
        ExecutePendingLoad();
}

// --- filter manager notifications --------------------------------------------------------------

void ZRKUIEventManager::OnFilterManagerNotification(int type, int id, int value, void*)
{
    if (type == MorvanePresetFilterManager::kMessageLoaded)
        OnNewProject(static_cast<std::uint32_t>(value));
    else if (type == ZRKPresetFilterManager::kMessagePadsChanged)
        OnPadsChanged(id, value);
}

void ZRKUIEventManager::OnPadsChanged(int source, int target)
{
    if (WaitsForKernel())
        startTimer(kPendingLoadTimer, kPendingLoadMilliseconds);
    else
        ExecutePendingLoad();
    RefreshEditorPreset(source);
    if (target >= 0)
        RefreshEditorPreset(target);
}

void ZRKUIEventManager::OnNewProject(std::uint32_t loadStamp)
{
    // A restore handles its project before the announcement arrives: the announcement of a
    // project handled already (or of one before it) changes nothing more, so that what was
    // set since (a host's values right after the restore) stays.
    if (loadStamp != 0 && m_handledStamp.has_value() &&
        !ZRKPresetFilterManager::IsLoadStampAfter(loadStamp, *m_handledStamp))
        return;
    if (loadStamp != 0)
        m_handledStamp = loadStamp;
    m_instruments.SetCurrentPresetPtr(m_browser.GetCurrentPreset());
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
    SetParameter(ParamId::LoopMode, 0.0f, kModelOnly);
    SetParameter(ParamId::RecordOn, 0.0f, kModelOnly);
    if (GetParameter(ParamId::LengthEdit) == 1.0f)
        SetParameter(ParamId::LengthEdit, 0.0f, kToKernel);
    if (GetParameter(ParamId::CopyMode) != 0.0f)
    {
        ParameterSetFlags flags = kToKernel;
        flags.notifyEditor = true;
        SetParameter(ParamId::CopyMode, 0.0f, flags);
    }
    SetParameter(ParamId::PadMode, 0.0f, kModelOnly);
    SetParameter(ParamId::HeldEffectButton, -1.0f, kModelOnly);
    SetParameter(ParamId::SongMode, 0.0f, kModelOnly);
    RefreshEditorPreset(-1);
    ClearHistory();
}

void ZRKUIEventManager::ClearHistory()
{
    if (m_undo != nullptr)
        m_undo->clearUndoHistory();
    m_recordingPassOpen = false;
    if (m_historyCleared)
        m_historyCleared();
}

// --- pending loads and wait stages -------------------------------------------------------------

void ZRKUIEventManager::ClearReadyMarks()
{
    m_ready.fill(0);
}

void ZRKUIEventManager::EnterWaitStage(int stage)
{
    m_waitStage = stage;
    m_timedOutStage = kNoWait;
    startTimer(kReadyTimeoutTimer, m_readyTimeout);
}

void ZRKUIEventManager::LeaveWaitStage()
{
    m_waitStage = kNoWait;
    stopTimer(kReadyTimeoutTimer);
}

void ZRKUIEventManager::OnReadyTimeout()
{
    stopTimer(kReadyTimeoutTimer);
    if (m_inTransfer)
    {
        // A transfer is running (its pauses run the message loop): it ends by itself.
        startTimer(kReadyTimeoutTimer, m_readyTimeout);
        return;
    }
    if (!IsBusy() && m_waitStage == kNoWait && m_allReady)
        return;
    int missing = 0;
    while (missing < kProgramCount - 1 && m_ready[static_cast<std::size_t>(missing)] != 0)
        ++missing;
    MORVANE_LOG(kLogCategory, kLogNotice, "Prog not ready: ", missing);
    // The kernel did not answer: stop waiting for it, so that later loads run. Should it
    // answer after all (a host that resumed rendering), the stage takes up its transfer.
    m_timedOutStage = m_waitStage;
    m_waitStage = kNoWait;
    m_allReady = true;
    FinishRunningJob();
    m_busy.store(0, std::memory_order_release);
}

bool ZRKUIEventManager::ReloadAllPrograms()
{
    m_busy.store(1, std::memory_order_release);
    if (m_waitStage == kWaitAllPrograms)
    {
        // The transfer that waits reads the model once the kernel is ready: it already
        // covers this project.
        return false;
    }
    stopTimer(kPendingLoadTimer);
    m_pending = { .mode = 1 };
    if (m_waitStage != kNoWait)
    {
        startTimer(kPendingLoadTimer, kPendingLoadMilliseconds);
        return false;
    }
    m_pending = {};
    ClearReadyMarks();
    EnterWaitStage(kWaitAllPrograms);
    m_transferDeadline = juce::Time::getMillisecondCounter() + kQueueWaitMilliseconds;
    m_queueGaveUp = false;
    PostWithRoom([this] { return m_proxy.PostShortCommand33(0); });
    return true;
}

bool ZRKUIEventManager::PrepareInstrumentTransfer(int pad)
{
    if (!IsPad(pad))
        return false;
    m_busy.store(1, std::memory_order_release);
    stopTimer(kPendingLoadTimer);
    m_pending = { .mode = 2, .target = pad, .filterManager = &m_instruments, .single = true };
    if (WaitsForKernel())
    {
        startTimer(kPendingLoadTimer, kPendingLoadMilliseconds);
        startTimer(kReadyTimeoutTimer, m_readyTimeout);
        return false;
    }
    ExecutePendingLoad();
    return true;
}

void ZRKUIEventManager::ChangePadInstrumentType(int pad, int type)
{
    if (!IsPad(pad) || type < 1 || type > kRexInstrumentType)
        return;
    CancelRunningJob();
    // The model takes the new program at once, whenever the kernel takes it: what is loaded
    // into the pad right after (a sample, a loop's slices) lands in it and stays.
    if (ZRKProgramPreset* program = m_chunks.GetProgramPreset(pad + 1))
        program->ResetToTemplate(type);
    stopTimer(kPendingLoadTimer);
    m_pending = { .mode = 4, .target = pad, .type = type };
    if (WaitsForKernel())
        startTimer(kPendingLoadTimer, kPendingLoadMilliseconds);
    else
        ExecutePendingLoad();
    if (type != kSampleInstrumentType && type != kRexInstrumentType)
        return;
    for (std::size_t i = 0; i < std::size(kPadControlBases); ++i)
        SetParameter(pad + kPadControlBases[i], kPadControlValues[i], kPadControlSet);
    if (auto* preset = dynamic_cast<ZRKPreset*>(m_browser.GetCurrentPreset()))
    {
        const auto& names = type == kSampleInstrumentType ? kSampleControlNames : kRexControlNames;
        for (std::size_t i = 0; i < std::size(names); ++i)
            preset->SetInstrumentAttribute(pad, "AssignParameter_" + juce::String(static_cast<int>(i)), names[i],
                                           false);
    }
}

void ZRKUIEventManager::timerCallback(int timerId)
{
    if (timerId == kPendingLoadTimer)
        ExecutePendingLoad();
    else if (timerId == kReadyTimeoutTimer)
        OnReadyTimeout();
    else if (timerId == kPreviewReleaseTimer)
        OnPreviewReleaseTimer();
    else if (timerId == kTransferTakenTimer)
        OnTransferTakenTimer();
    else if (timerId == kRestorePollTimer)
        OnRestorePoll();
}

void ZRKUIEventManager::ExecutePendingLoad()
{
    stopTimer(kPendingLoadTimer);
    if (m_pending.mode == -1)
        return;
    if (WaitsForKernel())
    {
        startTimer(kPendingLoadTimer, kPendingLoadMilliseconds);
        return;
    }
    const PendingLoad load = m_pending;
    m_pending = {};
    m_transferDeadline = juce::Time::getMillisecondCounter() + kQueueWaitMilliseconds;
    m_queueGaveUp = false;
    const auto prepare = [this](int program) {
        PostWithRoom([this, program] { return m_proxy.PostShortCommand33(static_cast<std::uint8_t>(program)); });
    };
    switch (load.mode)
    {
    case 1:
        ClearReadyMarks();
        EnterWaitStage(kWaitAllPrograms);
        prepare(0);
        break;
    case 2:
        ClearReadyMarks();
        EnterWaitStage(kWaitOneProgram);
        prepare(load.target + 1);
        break;
    case 3:
        // A move already left the source at the default instrument (the filter manager's
        // move does it with the model change).
        ClearReadyMarks();
        EnterWaitStage(kWaitTwoPrograms);
        prepare(load.source + 1);
        prepare(load.target + 1);
        break;
    case 4:
        ClearReadyMarks();
        EnterWaitStage(kWaitTypeChange);
        prepare(load.target + 1);
        break;
    default:
        break;
    }
}

void ZRKUIEventManager::OnProgramsReady(std::uint32_t mask)
{
    for (int i = 0; i < kProgramCount; ++i)
        if ((mask & (1u << i)) != 0)
            m_ready[static_cast<std::size_t>(i)] = 1;
    // A whole-project transfer under way (its pauses run the message loop) takes what it
    // needs from the marks.
    if (m_inTransfer)
        return;
    if (m_waitStage == kNoWait && m_timedOutStage != kNoWait)
    {
        m_waitStage = m_timedOutStage;
        m_timedOutStage = kNoWait;
        m_busy.store(1, std::memory_order_release);
    }
    switch (m_waitStage)
    {
    case kWaitAllPrograms:
    {
        int missing = -1;
        for (int i = 0; i < kProgramCount && missing < 0; ++i)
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
    case kWaitOneProgram:
        TransferReadyProgram();
        LeaveWaitStage();
        break;
    case kWaitTwoPrograms:
        TransferReadyProgram();
        if (TransferReadyProgram())
            LeaveWaitStage();
        else
            EnterWaitStage(kWaitOneProgram);
        break;
    case kWaitTypeChange:
        if (TransferReadyProgram())
            LeaveWaitStage();
        break;
    case kWaitInOrder:
    {
        int i = 0;
        for (; i < kProgramCount && m_ready[static_cast<std::size_t>(i)] != 0; ++i)
            TransferReadyProgram();
        if (i == kProgramCount)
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

void ZRKUIEventManager::TransferOwedPrograms()
{
    for (int i = 0; i < kProgramCount; ++i)
    {
        if (m_ready[static_cast<std::size_t>(i)] == 0)
            continue;
        m_transferDeadline = juce::Time::getMillisecondCounter() + kQueueWaitMilliseconds;
        m_queueGaveUp = false;
        TransferProgram(i + 1);
        PostWithRoom([&] { return m_proxy.PostShortCommand35(static_cast<std::uint8_t>(i + 1)); });
        // Into the kernel only: the program is the model's as it stands (a restored project's
        // when the kernel asks again after the restore), and its records stay as they were
        // read, so that the next save gives back what was restored.
        RefreshPadParameters(i, false);
    }
}

void ZRKUIEventManager::ReportTransfer()
{
    if (!m_transferListener)
        return;
    if (!m_transferTaken)
    {
        m_transferListener();
        return;
    }
    // Reported when the kernel plays what was sent, not when it was queued: notes right
    // after the report must find the kit. A host that renders nothing still hears of the
    // new values, after the ready time-out.
    m_reportDeadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(m_readyTimeout);
    m_reportWaiting = true;
    startTimer(kTransferTakenTimer, kTransferTakenMilliseconds);
}

void ZRKUIEventManager::OnTransferTakenTimer()
{
    if (!m_reportWaiting || !m_transferTaken)
    {
        stopTimer(kTransferTakenTimer);
        return;
    }
    if (!m_transferTaken())
    {
        if (juce::Time::getMillisecondCounter() < m_reportDeadline)
            return;
        MORVANE_LOG(kLogCategory, kLogNotice, "the kernel did not take the project in time: reported loaded");
    }
    stopTimer(kTransferTakenTimer);
    m_reportWaiting = false;
    if (m_transferListener)
        m_transferListener();
}

void ZRKUIEventManager::SetAllProgramsReady(std::uint32_t mask)
{
    m_allReady = (mask & 0xFFFFu) == 0xFFFFu;
}

// --- the transfer ----------------------------------------------------------------------------

bool ZRKUIEventManager::PostWithRoom(const std::function<bool()>& post)
{
    if (post())
        return true;
    // The kernel empties its queue once per block: wait for the blocks to make room, but
    // not past the transfer's deadline (a host that stopped rendering and no driver).
    while (!m_queueGaveUp && juce::Time::getMillisecondCounter() < m_transferDeadline)
    {
        if (m_kernelDriver)
            m_kernelDriver();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (post())
            return true;
    }
    if (!m_queueGaveUp)
        MORVANE_LOG(kLogCategory, kLogError, "the kernel's command queue stayed full: the transfer is incomplete");
    m_queueGaveUp = true;
    return false;
}

std::vector<std::uint8_t> ZRKUIEventManager::BuildModuleState(int program, int programKind, int kind, int instance,
                                                               bool evenUnused)
{
    const int slot = GetModuleSlotIndex(programKind, kind, instance);
    if (slot < 0)
        return {};
    int lengthWords = 0;
    const std::int16_t* stored = m_chunks.GetModuleData(program, slot, &lengthWords);
    constexpr int kHeaderWords = 4;
    if (stored == nullptr || lengthWords < kHeaderWords)
        return {};
    if (program > 0 && !evenUnused && !ModuleRecordHeader::IsUsed(stored))
        return {};
    const int bytes = GetModuleRecordSize(kind);
    if (bytes < static_cast<int>(sizeof(ModuleParamHeader)))
        return {};

    std::vector<std::int16_t> words(stored, stored + lengthWords);
    if (kind == kProgramHeaderKind && program > 0 && lengthWords * 2 > kStoredHighKeyByte + 1)
    {
        // The pad's program answers its own note.
        words[kStoredLowKeyByte / 2] = static_cast<std::int16_t>(program + 59);
        words[kStoredHighKeyByte / 2] = static_cast<std::int16_t>(program + 59);
    }

    std::vector<std::uint8_t> state(static_cast<std::size_t>(bytes), 0);
    if (const std::uint8_t* model = m_chunks.GetModulePointer(program, slot))
        std::memcpy(state.data(), model, state.size());
    auto* header = reinterpret_cast<ModuleParamHeader*>(state.data());
    header->owner = m_kernelGlobals;
    header->kind = static_cast<std::uint8_t>(kind);
    // An amplifier's instance field is the bus pair it plays into: the part's main pair,
    // where its pan places it.
    header->instance = static_cast<std::uint16_t>(kind == ToInt(ModuleKind::Vca) ? 0 : instance);
    header->section = static_cast<std::uint8_t>(programKind);
    header->part = static_cast<std::uint8_t>(program);
    header->slot = static_cast<std::uint16_t>(slot);
    if (ModuleLoadParametersFn load = GetModuleLoader(kind))
        load(words.data(), lengthWords, state.data(), m_kernelGlobals);
    header->owner = nullptr; // the kernel sets its own on the first chunk
    return state;
}

void ZRKUIEventManager::TransferModule(int program, int programKind, int kind, int instance, bool asLoad,
                                       bool evenUnused)
{
    std::vector<std::uint8_t> state = BuildModuleState(program, programKind, kind, instance, evenUnused);
    if (state.empty())
        return;
    if (kind == kMixerKind && program == 0 && instance == 0 && GetParameter(ParamId::HostKind) == 1.0f &&
        state.size() >= kMixerChannelsByte + kMixerChannelCount * kMixerChannelBytes)
    {
        const float silent = 0.0f;
        for (std::size_t c = 0; c < kMixerChannelCount; ++c)
            std::memcpy(state.data() + kMixerChannelsByte + c * kMixerChannelBytes, &silent, sizeof(silent));
    }
    PostWithRoom([&] { return PostModuleState(program, programKind, kind, instance, state, asLoad); });
}

void ZRKUIEventManager::TransferConnections(int program)
{
    ZRKProgramPreset* preset = m_chunks.GetProgramPreset(program);
    if (preset == nullptr)
        return;
    const std::uint8_t* block = preset->GetModulePointer(kConnectionsSlot);
    if (block == nullptr)
        return;
    const int bytes = preset->GetConnectionCount() * static_cast<int>(sizeof(ConnectionRecord)) +
                      kConnectionsRecordHeadBytes;
    PostWithRoom([&] {
        return m_proxy.PostBlock(0, static_cast<std::uint8_t>(kConnectionsKind), static_cast<std::uint8_t>(program),
                                 static_cast<std::uint8_t>(kProgramSection), block, bytes, 1);
    });
}

void ZRKUIEventManager::AwaitNewHeads(const std::vector<std::pair<int, std::int16_t>>& before,
                                      const SamplePathList& after)
{
    const std::lock_guard<std::mutex> lock(m_jobLock);
    for (const auto& [slot, entry] : after)
    {
        if (entry.loaded == 0 || entry.sampleId < 0 ||
            static_cast<std::size_t>(entry.sampleId) >= m_awaitedHeads.size())
            continue;
        // Only what this transfer handed over: a sample loaded before reported its head then.
        const int at = slot;
        const auto was = std::find_if(before.begin(), before.end(), [at](const auto& p) { return p.first == at; });
        if (was == before.end() || was->second != entry.sampleId)
            m_awaitedHeads.set(static_cast<std::size_t>(entry.sampleId));
    }
}

void ZRKUIEventManager::TransferProgram(int program)
{
    m_ready[static_cast<std::size_t>(program - 1)] = 0;
    m_chunks.ReleaseSamplesForProgram(program);
    const int listed = ActiveSampleCount(m_chunks, program);
    std::vector<std::pair<int, std::int16_t>> loadedBefore;
    ZRKProgramPreset* preset = m_chunks.GetProgramPreset(program);
    if (preset != nullptr)
        for (const auto& [slot, entry] : preset->GetSamplePathList(preset->GetSamplePathSelector()))
            if (entry.loaded != 0)
                loadedBefore.emplace_back(slot, entry.sampleId);
    int handedOver = 0;
    m_chunks.LoadSamplesForProgram(program, &handedOver);
    if (preset != nullptr)
        AwaitNewHeads(loadedBefore, preset->GetSamplePathList(preset->GetSamplePathSelector()));
    for (const KindCount& entry : kInstrumentVoiceModules)
        for (int i = 0; i < entry.instances; ++i)
            TransferModule(program, kVoiceSection, entry.kind, i, false);
    for (const KindCount& entry : kProgramModulesBeforeEffects)
        for (int i = 0; i < entry.instances; ++i)
            TransferModule(program, kProgramSection, entry.kind, i, false);
    for (int e = 0; e < kInstrumentEffectSlots; ++e)
        TransferModule(program, kProgramSection, kEffectKind, e, false);
    for (const KindCount& entry : kProgramModulesAfterEffects)
        for (int i = 0; i < entry.instances; ++i)
            TransferModule(program, kProgramSection, entry.kind, i, false);
    for (const KindCount& entry : kLastVoiceModules)
        for (int i = 0; i < entry.instances; ++i)
            TransferModule(program, kVoiceSection, entry.kind, i, false);
    TransferConnections(program);
    if (m_job != nullptr)
    {
        // Samples not handed to the server (missing, refused) will never be reported.
        m_job->CountSamplesAsDone(listed - handedOver);
        m_job->OnSampleLoaded();
    }
}

void ZRKUIEventManager::TransferProject()
{
    for (const KindCount& entry : kProjectModulesBeforeEffects)
        for (int i = 0; i < entry.instances; ++i)
            TransferModule(0, kMasterSection, entry.kind, i, false);
    // The effects load (their work blocks are taken on the last chunk).
    for (int e = 0; e < kProjectEffectSlots; ++e)
        TransferModule(0, kMasterSection, kEffectKind, e, true);
    for (const KindCount& entry : kProjectModulesAfterEffects)
        for (int i = 0; i < entry.instances; ++i)
            TransferModule(0, kMasterSection, entry.kind, i, false);
}

bool ZRKUIEventManager::TransferReadyProgram()
{
    int i = 0;
    while (i < kProgramCount && m_ready[static_cast<std::size_t>(i)] == 0)
        ++i;
    if (i == kProgramCount)
    {
        m_busy.store(0, std::memory_order_release);
        return false;
    }
    if (m_job != nullptr)
        m_job->AddPendingSamples(ActiveSampleCount(m_chunks, i + 1));
    m_transferDeadline = juce::Time::getMillisecondCounter() + kQueueWaitMilliseconds;
    m_queueGaveUp = false;
    TransferProgram(i + 1);
    PostWithRoom([&] { return m_proxy.PostShortCommand35(static_cast<std::uint8_t>(i + 1)); });
    RefreshPadParameters(i);
    FinishRunningJob();
    RefreshControllerWithoutEditor();
    m_busy.store(0, std::memory_order_release);
    return true;
}

void ZRKUIEventManager::TransferAllPrograms()
{
    m_inTransfer = true;
    // Taken before the model is read: a project announced up to here is in this transfer.
    const std::uint32_t stamp = ZRKPresetFilterManager::LatestLoadStamp();
    {
        const std::lock_guard<std::mutex> lock(m_jobLock);
        m_awaitedHeads.reset();
        m_reportedHeads.reset();
    }
    if (m_job != nullptr)
    {
        int samples = 0;
        for (int n = 1; n <= kProgramCount; ++n)
            samples += ActiveSampleCount(m_chunks, n);
        m_job->AddPendingSamples(samples);
    }
    TransferPause(kTransferPauseMilliseconds);
    m_transferDeadline = juce::Time::getMillisecondCounter() + kQueueWaitMilliseconds;
    m_queueGaveUp = false;
    TransferProject();
    m_cancelSeen = false;
    for (int n = 1; n <= kProgramCount; ++n)
    {
        TransferPause(kTransferPauseMilliseconds);
        m_transferDeadline = juce::Time::getMillisecondCounter() + kQueueWaitMilliseconds;
        // After a cancel the kernel still gets every program's finish, so that no part is
        // left loading.
        if (!m_cancelSeen)
            TransferProgram(n);
        PostWithRoom([&] { return m_proxy.PostShortCommand35(static_cast<std::uint8_t>(n)); });
        // Into the kernel only: the whole project keeps the records it was read with, so that
        // a state restored and saved again is the same bytes.
        if (!m_cancelSeen)
            RefreshPadParameters(n - 1, false);
    }
    bool finished = PostWithRoom([this] { return m_proxy.PostShortCommand35(0); });
    // The records carried the module words the model stored; the values the parameter store
    // holds (what the host reads back, set by automation without touching the records) are
    // written over them, read by the kernel when it gets there.
    finished = PostWithRoom([this] { return PostBareShortRequest(m_proxy, ShortRequest::ApplyStoredParameters); }) && finished;
    // Only a transfer that sent every program covers its project.
    if (finished && !m_queueGaveUp && !m_cancelSeen)
        m_transferredStamp = stamp;
    FinishRunningJob();
    m_cancelSeen = false;
    RefreshAllDisplays();
    RefreshControllerWithoutEditor();
    m_busy.store(0, std::memory_order_release);
    m_inTransfer = false;
}

void ZRKUIEventManager::RefreshControllerWithoutEditor()
{
    // An open editor brings the controller in step itself.
    if (m_editor == nullptr && m_controllerRefresh)
        m_controllerRefresh();
}

void ZRKUIEventManager::RefreshPadParameters(int pad, bool intoModel)
{
    ParameterSetFlags flags = kPadResend;
    flags.updateModel = intoModel;
    for (int base : kPadParameterBases)
        SetParameter(pad + base, GetParameter(pad + base), flags);
}

void ZRKUIEventManager::RefreshAllDisplays()
{
    constexpr int kStateParameterCount = 2987;
    for (int id = 0; id < kStateParameterCount; ++id)
        m_display.RefreshDisplay(id, m_parameters.GetParameter(id));
}

// --- effect slots ------------------------------------------------------------------------------

void ZRKUIEventManager::FillEffectParameters(int slot, int effect, int type, const std::int16_t* record)
{
    KeltoParameterLoader::GetInstance()->LoadFxParameters(slot, effect, type);
    const int base = GetFxParameterBaseIndex(slot, effect, true);
    if (base >= 0)
    {
        m_parameters.SetParameter(base + kFxDryWetIndex, static_cast<float>(record[9]) / kFxWordScale);
        m_parameters.SetParameter(base + kFxEnableIndex, record[7] != 0 ? 1.0f : 0.0f);
        const int count = GetFxParameterCount(type, true);
        for (int k = 0; k < kFxMainParameterCount; ++k)
            m_parameters.SetParameter(base + k, k < count ? GetFxParameterValue(record, type, k, true) : 0.0f);
    }
    const int second = GetFxParameterBaseIndex(slot, effect, false);
    if (second >= 0)
    {
        const int count = GetFxParameterCount(type, false);
        for (int k = 0; k < kFxSecondParameterCount; ++k)
            m_parameters.SetParameter(second + k, k < count ? GetFxParameterValue(record, type, k, false) : 0.0f);
    }
}

bool ZRKUIEventManager::ChangeEffectSlot(int instrument, int effect, bool final, int newType)
{
    const bool project = instrument == -1;
    if (!project && !IsPad(instrument))
        return false;
    if (effect < 0 || effect >= (project ? kProjectEffectSlots : kInstrumentEffectSlots))
        return false;
    const int program = project ? 0 : instrument + 1;
    const int section = project ? kMasterSection : kProgramSection;
    int lengthWords = 0;
    std::int16_t* record = m_chunks.GetModuleRecordByKind(program, section, kEffectKind, effect, &lengthWords);
    constexpr int kEffectRecordWords = 40;
    if (record == nullptr || lengthWords < kEffectRecordWords)
        return false;
    // The catalogue's slot and effect numbers: instruments 0-15, the master's two effects are
    // slot 18, the two returns slots 16 and 17.
    const int slot = project ? (effect < 2 ? 18 : 14 + effect) : instrument;
    const int slotEffect = project ? (effect < 2 ? effect : 0) : effect;
    if (newType != -1)
    {
        if (FillDefaultFxRecord(newType, slot, effect, record) == 0)
            return false;
        ApplyFxTypeFixups(newType, record);
    }
    std::uint8_t typeByte = 0;
    std::memcpy(&typeByte, reinterpret_cast<const std::uint8_t*>(record) + 23, 1);
    const int type = typeByte;
    const int typeParameter = project ? ParamId::ProjectFxType + effect
                                      : kInstrumentFxTypeParameter[effect] + instrument + 1;
    m_parameters.SetParameter(typeParameter, static_cast<float>(type - kEmptyFxType));
    FillEffectParameters(slot, slotEffect, type, record);
    m_transferDeadline = juce::Time::getMillisecondCounter() + kQueueWaitMilliseconds;
    m_queueGaveUp = false;
    TransferModule(program, section, kEffectKind, effect, !final);
    const int base = GetFxParameterBaseIndex(slot, slotEffect, true);
    if (base >= 0)
        for (int k = 0; k <= kFxDryWetIndex; ++k)
            m_display.RefreshDisplay(base + k, m_parameters.GetParameter(base + k));
    return true;
}

} // namespace Morvane::Kelto
