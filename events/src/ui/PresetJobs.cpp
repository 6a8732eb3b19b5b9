// The loader and saver jobs: each starter is refused while busy, cancels the job before it,
// leaves the program transfer what has to reach the kernel and starts its job.

#include "events/ui/PresetJobs.h"

#include "engine/plumbing/KernelProtocol.h"
#include "events/ZRKUIEventManager.h"
#include "events/ui/ProgramTransfer.h"
#include "model/jobs/ZRKPresetLoader.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "interface/ParameterIds.h"

#include <chrono>
#include <thread>

namespace Morvane::Kelto {

namespace {

// Step between two checks of the busy state, used by the blocking wait and by the restore timer
// alike.
constexpr int kRestoreStepMilliseconds = 100;

bool IsPad(int pad)
{
    return ProgramTransfer::IsPad(pad);
}

} // namespace

PresetJobs::PresetJobs(Owner& owner) : m_owner(owner) {}

// Out of line: the job's type is complete here.
PresetJobs::~PresetJobs() = default;

// Waits without freezing the application. On the message thread it keeps dispatching messages, so
// the timers and callbacks that may end a job still run; on other threads it sleeps. State read
// before a pause can therefore have changed after it.
void PresetJobs::Pause(int milliseconds)
{
    if (m_owner.PauseThroughSeam(milliseconds))
        return;
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages != nullptr && messages->isThisTheMessageThread())
        messages->runDispatchLoopUntil(milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void PresetJobs::RememberFilterManager(ZRKPresetFilterManager* filterManager)
{
    // The browser's manager is heard from the start (new projects); others while their load
    // is pending.
    if (m_listened != nullptr && m_listened != &m_owner.Browser())
        m_listened->RemoveListener(&m_owner.FilterListener());
    m_listened = filterManager;
    // The browser's manager is never added or removed here; doing so would register its listener
    // twice or end its permanent registration.
    if (m_listened != nullptr && m_listened != &m_owner.Browser())
        m_listened->AddListener(&m_owner.FilterListener());
}

// Takes the job out under the lock but finishes it outside, so OnSampleHeadLoaded on the sample
// server's thread is not held up meanwhile and finds no job to count for. The job is destroyed
// when this method returns.
void PresetJobs::CancelRunningJob()
{
    std::unique_ptr<ZRKPresetLoader> previous;
    {
        const std::lock_guard<std::mutex> lock(m_jobLock);
        previous = std::move(m_job);
    }
    if (previous == nullptr)
        return;
    // Read before FinishNow, because the answer is needed again afterwards to decide whether
    // sample loads must be cancelled.
    const bool loading = previous->IsLoading();
    if (loading)
        m_owner.SetCancelSeen(false);
    // Completed before it goes, whatever it still waited for: its undo action (a kit's) is
    // handed over now, before the next job's, and the editor's progress ends.
    previous->FinishNow();
    if (loading)
    {
        ProgramTransfer::PostBareShortRequest(m_owner.KernelProxy(), ShortRequest::CancelSampleLoads);
        m_owner.SetCancelSeen(true);
    }
}

// Common start of the load jobs; callers have already checked that the manager is not busy. Busy
// is set first and the old job is finished before the new pending load is recorded, so the old job
// cannot act on the new load's data.
void PresetJobs::StartJob(const PendingLoad& load, std::unique_ptr<ZRKPresetLoader> job)
{
    m_owner.SetBusy(true);
    CancelRunningJob();
    RememberFilterManager(load.filterManager);
    m_owner.SetPendingLoad(load);
    ZRKPresetLoader* started = job.get();
    {
        const std::lock_guard<std::mutex> lock(m_jobLock);
        m_job = std::move(job);
    }
    // Started through the raw pointer after the lock is released, since m_jobLock is not recursive
    // and sample reports take it too. m_job keeps the ownership.
    started->Start();
    // A load whose model change never leads to a transfer (refused by the model) must not
    // hold the manager busy for good. Timed from the end of the model change, which can take
    // seconds (a kit's undo images): timed from before it, the time-out could end a kit job
    // before its own new-project announcement was handled, whose history clear then took the
    // job's entry with it.
    m_owner.StartTimer(ZRKUIEventManager::kReadyTimeoutTimer, m_owner.ReadyTimeout());
}

// Ends the job but leaves it in m_job; the next CancelRunningJob takes it out.
void PresetJobs::FinishRunningJob()
{
    if (m_job != nullptr)
        m_job->FinishLoading();
}

void PresetJobs::OnSampleHeadLoaded()
{
    // The sample server's thread: the job counts under its own lock.
    const std::lock_guard<std::mutex> lock(m_jobLock);
    // A report that arrives after the job was taken out finds null and is ignored.
    if (m_job != nullptr)
        m_job->OnSampleDone();
}

bool PresetJobs::LoadPreset(MorvanePreset* preset, ZRKPresetFilterManager* filterManager)
{
    if (m_owner.IsBusy() || preset == nullptr)
        return false;
    // A null manager stands for the browser's own, here and in the other starters that take one.
    if (filterManager == nullptr)
        filterManager = &m_owner.Browser();
    StartJob({ .mode = 1, .filterManager = filterManager },
             std::make_unique<ZRKPresetLoader>(&m_owner.JobHost(), filterManager, preset));
    return true;
}

bool PresetJobs::LoadPresetByIndex(int mode, int index, ZRKPresetFilterManager* filterManager, bool resetPatterns)
{
    if (m_owner.IsBusy())
        return false;
    // This mode selects what the loader reads. It is separate from the pending load's mode, which
    // is 1 for all three kinds.
    if (mode != ZRKPresetLoader::kModeProject && mode != ZRKPresetLoader::kModeKit &&
        mode != ZRKPresetLoader::kModePatterns)
        return false;
    if (filterManager == nullptr)
        filterManager = &m_owner.Browser();
    if (index < 0 || index >= filterManager->GetCount())
        return false;
    StartJob({ .mode = 1, .filterManager = filterManager },
             std::make_unique<ZRKPresetLoader>(&m_owner.JobHost(), mode, filterManager, index, "Loading...", resetPatterns));
    // StartJob has set the busy flag, a pending load and the time-out timer, and each of them is
    // undone in this branch.
    if (mode == ZRKPresetLoader::kModePatterns)
    {
        // The kernel reads the patterns where they are: no program changed, nothing to
        // transfer, so nothing else ends the job.
        m_owner.SetPendingLoad({});
        m_owner.StopTimer(ZRKUIEventManager::kReadyTimeoutTimer);
        FinishRunningJob();
        m_owner.SetBusy(false);
        // The history's pattern entries were made on the patterns this load replaced.
        m_owner.ClearHistory();
    }
    return true;
}

// Here source is the pad inside the given preset and target the pad of the current kit that
// receives it. Mode 2 marks a load that concerns a single target pad.
bool PresetJobs::LoadInstrumentPreset(MorvanePreset* preset, int source, int target)
{
    if (m_owner.IsBusy() || preset == nullptr || !IsPad(source) || !IsPad(target))
        return false;
    StartJob({ .mode = 2, .target = target, .filterManager = &m_owner.Browser() },
             std::make_unique<ZRKInstrumentLoader>(&m_owner.JobHost(), &m_owner.Browser(), preset, source, target));
    return true;
}

bool PresetJobs::LoadInstrument(int index, int source, int target)
{
    if (m_owner.IsBusy() || !IsPad(source) || !IsPad(target) || index < 0 || index >= m_owner.Browser().GetCount())
        return false;
    StartJob({ .mode = 2, .target = target, .filterManager = &m_owner.Browser() },
             std::make_unique<ZRKInstrumentLoader>(&m_owner.JobHost(), &m_owner.Browser(), index, source, target,
                                                   ZRKInstrumentLoader::kLoadInstrument, false));
    return true;
}

bool PresetJobs::LoadInstrumentInto(int index, int target, ZRKPresetFilterManager* filterManager, bool playAfter)
{
    if (filterManager == nullptr)
        filterManager = &m_owner.Browser();
    if (m_owner.IsBusy() || !IsPad(target) || index < 0 || index >= filterManager->GetCount())
        return false;
    // The source pad comes from the list entry itself. An entry that does not name a valid pad is
    // refused before any job starts.
    const int source = filterManager->GetInstrumentAt(index);
    if (!IsPad(source))
        return false;
    StartJob({ .mode = 2, .target = target, .filterManager = filterManager },
             std::make_unique<ZRKInstrumentLoader>(&m_owner.JobHost(), filterManager, index, source, target,
                                                   ZRKInstrumentLoader::kLoadInstrument, playAfter));
    return true;
}

bool PresetJobs::CopyInstrument(int source, int target)
{
    if (m_owner.IsBusy() || !IsPad(source) || !IsPad(target))
        return false;
    // Index -1 is passed because the instrument comes from a pad and not from the list. Copying a
    // pad onto itself is accepted, whereas move and swap refuse equal pads.
    StartJob({ .mode = 2, .source = source, .target = target, .filterManager = &m_owner.Browser(), .single = true },
             std::make_unique<ZRKInstrumentLoader>(&m_owner.JobHost(), &m_owner.Browser(), -1, source, target,
                                                   ZRKInstrumentLoader::kCopyInstrument, false));
    return true;
}

bool PresetJobs::MoveInstrument(int source, int target)
{
    if (m_owner.IsBusy() || !IsPad(source) || !IsPad(target) || source == target)
        return false;
    // Move and swap use mode 3 and name both pads in the pending load; swap also sets its own
    // flag.
    StartJob({ .mode = 3, .source = source, .target = target, .filterManager = &m_owner.Browser() },
             std::make_unique<ZRKInstrumentLoader>(&m_owner.JobHost(), &m_owner.Browser(), -1, source, target,
                                                   ZRKInstrumentLoader::kMoveInstrument, false));
    return true;
}

bool PresetJobs::SwapInstruments(int source, int target)
{
    if (m_owner.IsBusy() || !IsPad(source) || !IsPad(target) || source == target)
        return false;
    StartJob({ .mode = 3, .source = source, .target = target, .filterManager = &m_owner.Browser(), .swap = true },
             std::make_unique<ZRKInstrumentLoader>(&m_owner.JobHost(), &m_owner.Browser(), -1, source, target,
                                                   ZRKInstrumentLoader::kSwapInstruments, false));
    return true;
}

bool PresetJobs::PreviewInstrument(int index)
{
    if (m_owner.IsBusy())
        return false;
    m_previewIndex = index;
    m_previewPad = m_owner.CurrentPad();
    // The snapshot is taken before the load starts, because the load replaces what the pad holds
    // and RestoreCurrentInstrument needs the snapshot to bring it back.
    m_owner.Browser().CreatePreviewSnapshot();
    return LoadInstrumentInto(index, m_previewPad, &m_owner.Instruments(),
                              m_owner.GetParameter(ParamId::InstrAutoPreviewEnabled) != 0.0f);
}

// Checks every 100 ms until busy clears or the time-out has passed. With a time-out of 250 ms the
// checks fall at about 0, 100, 200 and 300, and the last one gives up, reports the time-out and
// returns false.
bool PresetJobs::WaitUntilIdle()
{
    const juce::uint32 deadline =
        juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(m_owner.ReadyTimeout());
    while (m_owner.IsBusy())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
        {
            m_owner.OnReadyTimeout();
            return false;
        }
        Pause(kRestoreStepMilliseconds);
    }
    return true;
}

void PresetJobs::RestoreCurrentInstrument()
{
    // An export holds the processor: nothing may reach the kernel meanwhile.
    if (m_owner.IsExporting())
        return;
    // Read before the wait and checked again after it, since messages handled during the wait can
    // remove the snapshot. A restore needs it at both moments.
    const bool hadPreview = m_owner.Browser().GetPreviewSnapshot() != nullptr;
    if (!WaitUntilIdle() || !hadPreview || m_owner.Browser().GetPreviewSnapshot() == nullptr)
        return;
    const int pad = m_owner.CurrentPad();
    StartJob({ .mode = 2, .target = pad, .filterManager = &m_owner.Browser() },
             std::make_unique<ZRKInstrumentLoader>(&m_owner.JobHost(), &m_owner.Browser(), -2, pad, pad,
                                                   ZRKInstrumentLoader::kLoadInstrument, false));
    // The pad no longer holds the previewed instrument, so confirming that same entry later must
    // load it again.
    m_previewIndex = -1;
    WaitUntilIdle();
}

// Counterpart of RestoreCurrentInstrument that does not block: it polls by timer and calls done at
// the end. A call made while a restore is running only adds its callback to that run. With an
// export running or no snapshot, the callbacks run at once.
void PresetJobs::StartRestoreCurrentInstrument(std::function<void()> done)
{
    if (done)
        m_restoreDone.push_back(std::move(done));
    if (m_restoreStage != 0)
        return;
    const bool exporting = m_owner.IsExporting();
    if (exporting || m_owner.Browser().GetPreviewSnapshot() == nullptr)
    {
        FinishRestore();
        return;
    }
    // Stage 0 is no restore, 1 is waiting for the manager to become idle, 2 is the restoring load
    // under way.
    m_restoreStage = 1;
    m_restoreDeadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(m_owner.ReadyTimeout());
    m_owner.StartTimer(ZRKUIEventManager::kRestorePollTimer, kRestoreStepMilliseconds);
    // Polled once directly, so an idle manager starts the restore without waiting for the first
    // timer step.
    OnRestorePoll();
}

void PresetJobs::OnRestorePoll()
{
    const bool late = juce::Time::getMillisecondCounter() >= m_restoreDeadline;
    // The deadline counts only while the manager is busy; an idle manager moves on even if the
    // deadline has passed.
    if (m_owner.IsBusy())
    {
        if (late)
        {
            m_owner.OnReadyTimeout();
            FinishRestore();
        }
        return;
    }
    if (m_restoreStage == 1 && m_owner.Browser().GetPreviewSnapshot() != nullptr)
    {
        const int pad = m_owner.CurrentPad();
        StartJob({ .mode = 2, .target = pad, .filterManager = &m_owner.Browser() },
                 std::make_unique<ZRKInstrumentLoader>(&m_owner.JobHost(), &m_owner.Browser(), -2, pad, pad,
                                                       ZRKInstrumentLoader::kLoadInstrument, false));
        m_previewIndex = -1;
        m_restoreStage = 2;
        // The load gets a full time-out of its own, whatever the wait before it used up.
        m_restoreDeadline =
            juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(m_owner.ReadyTimeout());
        // If the load has already finished by now, control falls through and the restore ends in
        // this same call.
        if (m_owner.IsBusy())
            return;
    }
    FinishRestore();
}

void PresetJobs::FinishRestore()
{
    m_owner.StopTimer(ZRKUIEventManager::kRestorePollTimer);
    m_restoreStage = 0;
    // A callback may start the next restore.
    auto done = std::move(m_restoreDone);
    // A moved-from container is valid but its contents are unspecified, so it is emptied
    // explicitly. The stage is already 0 here, which lets a callback start a new restore.
    m_restoreDone.clear();
    for (auto& call : done)
        call();
}

bool PresetJobs::LoadUndoRedoState(int pad)
{
    // Also refused while a job is still loading although busy is clear, because StartJob would cut
    // that load short.
    if (m_owner.IsBusy() || !IsPad(pad) || (m_job != nullptr && m_job->IsLoading()))
        return false;
    StartJob({ .mode = 2, .target = pad, .filterManager = &m_owner.Browser() },
             std::make_unique<ZRKUndoRedoPresetLoader>(&m_owner.JobHost(), &m_owner.Browser(), 1));
    // The transfer is carried out at once instead of waiting for an announcement, and the editor's
    // preset is refreshed only after it.
    m_owner.ExecutePendingLoad();
    m_owner.RefreshEditorPreset(pad);
    return true;
}

bool PresetJobs::LoadKitUndoState()
{
    if (m_owner.IsBusy() || (m_job != nullptr && m_job->IsLoading()))
        return false;
    // The kit version covers all program steps where the pad version passes 1, and -1 in place of
    // a pad refreshes without naming one.
    StartJob({ .mode = 1, .filterManager = &m_owner.Browser() },
             std::make_unique<ZRKUndoRedoPresetLoader>(&m_owner.JobHost(), &m_owner.Browser(), ZRKPresetLoader::kProgramSteps));
    m_owner.ExecutePendingLoad();
    m_owner.RefreshEditorPreset(-1);
    return true;
}

bool PresetJobs::SavePreset(MorvanePreset* preset, bool copySamples, bool loadAfter)
{
    // Refused while busy: the caller tells the user, nothing is saved silently.
    if (m_owner.IsBusy())
        return false;
    // The seam may take over the save; saved then carries its result and no job is created.
    if (bool saved = false; m_owner.SaveThroughSeam(preset, copySamples, loadAfter, saved))
        return saved;
    // Only a ZRKPreset can be saved. A null pointer fails the cast as well and is refused here.
    if (dynamic_cast<ZRKPreset*>(preset) == nullptr)
        return false;
    // A save does not go through StartJob: it has no pending load, changes no listener and starts
    // no time-out timer.
    m_owner.SetBusy(true);
    CancelRunningJob();
    auto saver = std::make_unique<ZRKPresetSaver>(&m_owner.JobHost(), &m_owner.Browser(), preset, copySamples, loadAfter);
    ZRKPresetLoader* started = saver.get();
    {
        const std::lock_guard<std::mutex> lock(m_jobLock);
        m_job = std::move(saver);
    }
    // The saver clears busy itself once the file is written.
    started->Start();
    return true;
}

void PresetJobs::OnBrowserPresetSelected(int type, int index, bool confirmed)
{
    // Types 0 and 1 load a project or a kit, and only when confirmed; merely selecting one does
    // nothing.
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
        // A confirmed instrument that was just previewed is already on the pad and is not loaded
        // again. After a preview of entry 12, confirming 12 keeps it, while confirming 15 loads
        // 15.
        if (index != m_previewIndex)
            LoadInstrumentInto(index, m_owner.CurrentPad(), &m_owner.Instruments(), false);
        m_previewIndex = -1;
        m_owner.Browser().DiscardPendingPreset();
    }
}

} // namespace Morvane::Kelto
