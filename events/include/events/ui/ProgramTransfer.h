#pragma once

// The UI event manager's program transfers, behind the manager's entry points of the same
// names (ZRKUIEventManager.h says what each does): a changed model reaches the kernel through
// the handshake prepare (command 33), programs ready (event 90), every module record and the
// connection table of each ready program, finished (command 35). It keeps the pending load a
// job or an edit leaves, the wait stage and ready marks, the restore's progress (load stamps,
// sample heads awaited), the report of a whole-project transfer to the host, and the effect
// slots' transfer. Message thread only, except the sample heads, which the sample server's
// thread reports under their own lock.

#include "events/ZRKUIEventManager.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace Morvane::Kelto {

enum class ShortRequest : std::uint8_t;

// What has to reach the kernel once it is free (mode -1: nothing): 1 the whole project,
// 2 one pad (target), 3 two pads (source and target, swapped or moved), 4 a pad's new
// instrument type.
struct PendingLoad
{
    int mode = -1;
    int source = -1;
    int target = -1;
    ZRKPresetFilterManager* filterManager = nullptr;
    int type = -1;
    bool swap = false;
    bool single = false;
};

class ProgramTransfer
{
public:
    // What the transfers need of the UI event manager they belong to: its model, kernel
    // proxy, display state, timers, busy mark, seams and running job.
    class Owner
    {
    public:
        virtual ~Owner() = default;
        virtual ZRKPresetChunkManager& Model() = 0;
        virtual ZRKParameterHandler& Parameters() = 0;
        virtual ValueDisplayState& Display() = 0;
        virtual AudioKernelProxy& KernelProxy() = 0;
        virtual KernelGlobals* KernelContext() = 0;
        // The browser's filter manager and the instruments' one.
        virtual ZRKPresetFilterManager& Browser() = 0;
        virtual ZRKPresetFilterManager& Instruments() = 0;
        // The open editor (null: none).
        virtual TQGuiInterface* Editor() = 0;
        virtual float GetParameter(ParamId id) = 0;
        virtual void SetParameter(ParamId id, float value, const ParameterSetFlags& flags) = 0;
        virtual bool PostModuleState(int program, int programKind, int kind, int instance,
                                     std::span<const std::uint8_t> state, bool asLoad) = 0;
        // The manager's timers (ZRKUIEventManager's timer ids) and the ready time-out.
        virtual void StartTimer(int timer, int milliseconds) = 0;
        virtual void StopTimer(int timer) = 0;
        virtual int ReadyTimeout() = 0;
        virtual bool IsBusy() = 0;
        virtual void SetBusy(bool busy) = 0;
        virtual void RefreshEditorPreset(int pad) = 0;
        virtual void ClearHistory() = 0;
        // The seams: the message loop's pause (false, having waited not at all, without one);
        // one step of the kernel
        // (false without a driver); the host's report of a whole-project transfer and the
        // probe whether the kernel took it (false without one); the processor's refresh of the
        // controller's outputs (nothing without one).
        virtual bool PauseThroughSeam(int milliseconds) = 0;
        virtual bool DriveKernel() = 0;
        virtual bool HasTransferListener() = 0;
        virtual void NotifyTransferListener() = 0;
        virtual bool HasTransferTakenProbe() = 0;
        virtual bool IsTransferTaken() = 0;
        virtual void RefreshController() = 0;
        // The loader or saver job under way (null: none), finished or cancelled.
        virtual ZRKPresetLoader* RunningJob() = 0;
        virtual void FinishRunningJob() = 0;
        virtual void CancelRunningJob() = 0;
    };

    explicit ProgramTransfer(Owner& owner) : m_owner(owner) {}
    ProgramTransfer(const ProgramTransfer&) = delete;
    ProgramTransfer& operator=(const ProgramTransfer&) = delete;

    static bool IsPad(int pad) { return pad >= 0 && pad < ZRKUIEventManager::kProgramCount; }
    // A short request with no arguments.
    static bool PostBareShortRequest(AudioKernelProxy& proxy, ShortRequest kind);

    // Pending loads and the handshake.
    void SetPendingLoad(const PendingLoad& load) { m_pending = load; }
    bool ReloadAllPrograms();
    bool PrepareInstrumentTransfer(int pad);
    void ChangePadInstrumentType(int pad, int type);
    void ExecutePendingLoad();
    void OnProgramsReady(std::uint32_t mask);
    void SetAllProgramsReady(std::uint32_t mask) { m_allReady = (mask & 0xFFFFu) == 0xFFFFu; }
    void OnReadyTimeout();
    void OnTransferTakenTimer();
    int GetWaitStage() const { return m_waitStage; }
    void SetCancelSeen(bool seen) { m_cancelSeen = seen; }
    bool IsCancelSeen() const { return m_cancelSeen; }

    // New projects and restored states. A new project is in the model (a load or a restored
    // state), announced with the filter manager's load stamp (0: unknown); a project a
    // whole-project transfer already read is not transferred again.
    void OnNewProject(std::uint32_t loadStamp);
    void OnPadsChanged(int source, int target);
    bool LoadStateChunk(juce::InputStream& stream);
    bool IsRestoreInProgress();
    // A load left pending behind another transfer runs once the kernel is free (what its
    // retry timer does, which cannot fire while the message thread waits for a restore).
    void RunPendingLoadIfFree();
    // The sample server's thread: a sample's head is in memory.
    void OnSampleHeadReported(std::uint16_t uid);

    // Module states and effect slots.
    // A transfer's posts wait for queue room until a deadline this starts.
    void StartQueueDeadline();
    // The module state of one module of a program (0 the project) built from the model's
    // record in the kernel's form; empty when there is none. Records not in use count only
    // with `evenUnused` (an emptied sample record).
    std::vector<std::uint8_t> BuildModuleState(int program, int programKind, int kind, int instance,
                                               bool evenUnused = false);
    // That module state sent (raw unless `asLoad`).
    void TransferModule(int program, int programKind, int kind, int instance, bool asLoad, bool evenUnused = false);
    // The pad's values sent again (also written into its records with `intoModel`).
    void RefreshPadParameters(int pad, bool intoModel = true);
    // The stored values of the typed fields a program's records hold (its layers' direction
    // and gain, its zone's mode) taken from the records just sent, which the kernel plays (it
    // leaves those fields out when it applies the stored values): what the editor's knobs and
    // the host read. Into the store, the display and the editor's views only: no model edit,
    // no kernel command, no undo entry. Not for a restored state, which is saved again as it
    // was read.
    void RefreshTypedFieldValues(int program);
    bool ChangeEffectSlot(int instrument, int effect, bool final, int newType);

private:
    ZRKPresetLoader* RunningJob() const;
    bool WaitsForKernel() const { return m_waitStage != ZRKUIEventManager::kNoWait || !m_allReady; }
    void ClearReadyMarks() { m_ready.fill(0); }
    void EnterWaitStage(int stage);
    void LeaveWaitStage();
    // The host hears of a whole-project transfer (at once, or once the kernel took it).
    void ReportTransfer();
    void TransferPause(int milliseconds);
    // Posts, retrying while the kernel's queue is full, until the deadline of the transfer.
    bool PostWithRoom(const std::function<bool()>& post);
    void TransferAllPrograms();
    bool TransferReadyProgram();
    // Sends every program the kernel asked for outside any wait, each with its finish.
    void TransferOwedPrograms();
    void TransferProgram(int program);
    void TransferProject();
    void TransferConnections(int program);
    // The samples a program's transfer handed the sample server, whose heads a restore waits
    // for (with the heads reported since the whole transfer began).
    void AwaitNewHeads(const std::vector<std::pair<int, std::int16_t>>& before, const SamplePathList& after);
    void RefreshAllDisplays();
    void RefreshControllerWithoutEditor();
    void FillEffectParameters(int slot, int effect, int type, const std::int16_t* record);

    Owner& m_owner;
    PendingLoad m_pending;
    bool m_inTransfer = false;
    bool m_cancelSeen = false;
    int m_waitStage = ZRKUIEventManager::kNoWait;
    // The stage a time-out ended, taken up again should the kernel answer late.
    int m_timedOutStage = ZRKUIEventManager::kNoWait;
    std::array<std::uint8_t, ZRKUIEventManager::kProgramCount> m_ready {};
    // A fresh kernel has nothing under way; it reports when that changes.
    bool m_allReady = true;
    juce::uint32 m_transferDeadline = 0;
    bool m_queueGaveUp = false;
    bool m_reportWaiting = false;
    juce::uint32 m_reportDeadline = 0;
    // The load stamp the last complete whole-project transfer saw before it read the model.
    std::optional<std::uint32_t> m_transferredStamp;
    // The newest announced project already handled (a restore handles its own before the
    // announcement arrives), and the project the last restore read.
    std::optional<std::uint32_t> m_handledStamp;
    std::uint32_t m_restoreStamp = 0;
    // Reported by the sample server's thread.
    std::mutex m_headsLock;
    std::bitset<StreamingService::kMaxSampleObjectNb> m_awaitedHeads;
    std::bitset<StreamingService::kMaxSampleObjectNb> m_reportedHeads;
};

} // namespace Morvane::Kelto
