#pragma once

// The UI event manager's loader and saver jobs, behind the manager's entry points of the same
// names (ZRKUIEventManager.h says what each does): project, kit, pattern and instrument loads,
// copies, moves and swaps of instruments, instrument previews and their restore, undo
// reloads and the preset save. Each is refused while the manager is busy; otherwise it
// cancels what is left of the previous job, leaves the program transfer its pending load and
// starts the job, which changes the model (the transfer then moves the changed programs into
// the kernel). One job at a time. Message thread only, except the sample count, which the
// sample server's thread reports under the job's lock.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>
#include <mutex>

namespace Morvane {
class MorvanePreset;
}

namespace Morvane::Kelto {

class ZRKPresetFilterManager;
class ZRKPresetLoader;
class ZRKUIEventManager;
struct PendingLoad;

class PresetJobs
{
public:
    // The manager it belongs to: its browser and instrument filter managers, busy mark, seams
    // and program transfer.
    explicit PresetJobs(ZRKUIEventManager& owner);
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
    // The restore without holding the message thread (ZRKUIEventManager's).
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

    ZRKUIEventManager& m_owner;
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
