#pragma once

// The UI event manager's loader and saver jobs, behind the manager's entry points of the same
// names (ZRKUIEventManager.h says what each does): project, kit, pattern and instrument loads,
// copies, moves and swaps of instruments, instrument previews and their restore, undo
// reloads and the preset save. Each is refused while the manager is busy; otherwise it
// cancels what is left of the previous job, leaves the program transfer its pending load and
// starts the job, which changes the model (the transfer then moves the changed programs into
// the kernel). One job at a time. Message thread only, except the sample count, which the
// sample server's thread reports under the job's lock.

#include "interface/ParameterIds.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>
#include <mutex>

namespace Morvane {
class MorvanePreset;
class MorvanePresetFilterManagerListener;
}

namespace Morvane::Kelto {

class AudioKernelProxy;
class UIEventManagerInterface;
class ZRKPresetFilterManager;
class ZRKPresetLoader;
struct PendingLoad;

class PresetJobs
{
public:
    // What the jobs need of the UI event manager they belong to: its browser and instrument
    // filter managers, busy mark, timers, seams and program transfer.
    class Owner
    {
    public:
        virtual ~Owner() = default;
        // What a job runs against, and who hears of a filter manager's loads.
        virtual UIEventManagerInterface& JobHost() = 0;
        virtual MorvanePresetFilterManagerListener& FilterListener() = 0;
        // The browser's filter manager and the instruments' one.
        virtual ZRKPresetFilterManager& Browser() = 0;
        virtual ZRKPresetFilterManager& Instruments() = 0;
        virtual AudioKernelProxy& KernelProxy() = 0;
        virtual float GetParameter(ParamId id) = 0;
        virtual int CurrentPad() = 0;
        virtual bool IsBusy() = 0;
        virtual void SetBusy(bool busy) = 0;
        // The manager's timers (ZRKUIEventManager's timer ids) and the ready time-out.
        virtual void StartTimer(int timer, int milliseconds) = 0;
        virtual void StopTimer(int timer) = 0;
        virtual int ReadyTimeout() = 0;
        virtual void RefreshEditorPreset(int pad) = 0;
        virtual void ClearHistory() = 0;
        // A WAV render runs: it holds the processor.
        virtual bool IsExporting() = 0;
        // The seams: the message loop's pause (false, having waited not at all, without one)
        // and the saver that stands in for the save job (false without one, else its answer in
        // `saved`).
        virtual bool PauseThroughSeam(int milliseconds) = 0;
        virtual bool SaveThroughSeam(MorvanePreset* preset, bool copySamples, bool loadAfter, bool& saved) = 0;
        // The program transfer's side of a job.
        virtual void SetPendingLoad(const PendingLoad& load) = 0;
        virtual void SetCancelSeen(bool seen) = 0;
        virtual void OnReadyTimeout() = 0;
        virtual void ExecutePendingLoad() = 0;
    };

    explicit PresetJobs(Owner& owner);
    ~PresetJobs();
    PresetJobs(const PresetJobs&) = delete;
    PresetJobs& operator=(const PresetJobs&) = delete;

    bool LoadPreset(MorvanePreset* preset, ZRKPresetFilterManager* filterManager);
    bool LoadPresetByIndex(int mode, int index, ZRKPresetFilterManager* filterManager, bool resetPatterns);
    bool LoadInstrumentPreset(MorvanePreset* preset, int source, int target);
    bool LoadInstrument(int index, int source, int target);
    bool LoadInstrumentInto(int index, int target, ZRKPresetFilterManager* filterManager, bool playAfter);
    bool CopyInstrument(int source, int target);
    bool MoveInstrument(int source, int target);
    bool SwapInstruments(int source, int target);
    bool PreviewInstrument(int index);
    void RestoreCurrentInstrument();
    // RestoreCurrentInstrument without holding the message thread: the restore starts once the
    // manager is idle and `done` runs once it is through or the ready time-out passed (at once
    // when nothing is to be put back). Calls made meanwhile join the restore under way.
    void StartRestoreCurrentInstrument(std::function<void()> done);
    void OnRestorePoll();
    bool LoadUndoRedoState(int pad);
    bool LoadKitUndoState();
    bool SavePreset(MorvanePreset* preset, bool copySamples, bool loadAfter);
    void OnBrowserPresetSelected(int type, int index, bool confirmed);

    // Cancels the running job: it completes at once (handing over its undo action), and the
    // kernel drops the sample loads of one still loading.
    void CancelRunningJob();
    // The running job completes once no samples are pending.
    void FinishRunningJob();
    // The running job (message thread; null: none).
    ZRKPresetLoader* GetRunningJob() const { return m_job.get(); }
    // The sample server's thread: a sample finished, counted for the job.
    void OnSampleHeadLoaded();

private:
    // Cancels the running job, leaves the pending load and starts the job (owned).
    void StartJob(const PendingLoad& load, std::unique_ptr<ZRKPresetLoader> job);
    void RememberFilterManager(ZRKPresetFilterManager* filterManager);
    void Pause(int milliseconds);
    // Lets the message loop run until busy is 0 or the ready time-out passed; false then.
    bool WaitUntilIdle();

    Owner& m_owner;
    // The sample server's thread reaches the job under m_jobLock.
    std::unique_ptr<ZRKPresetLoader> m_job;
    std::mutex m_jobLock;
    ZRKPresetFilterManager* m_listened = nullptr;
    int m_previewIndex = -1;
    int m_previewPad = -1;
    // A restore under StartRestoreCurrentInstrument: 0 none, 1 waiting for idle, 2 its job
    // runs; what to call at its end, and when the wait gives up.
    void FinishRestore();
    int m_restoreStage = 0;
    std::vector<std::function<void()>> m_restoreDone;
    std::uint32_t m_restoreDeadline = 0;
};

} // namespace Morvane::Kelto
