#pragma once

#include "interface/ParameterIds.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace Morvane::Kelto {

// The state the host saves and restores (the chunk): built and applied on the message thread.
// It owns the last chunk built or restored (a save gives it while the state cannot be built),
// the restore waiting for the message thread, the host values set while it waited, and the
// waits: a host's save for the build, a host's restore for the message thread, and the
// message thread for the kernel to play the restored project.
class HostState
{
public:
    // The ids a host sets.
    static constexpr int kHostParameterCount = 769;
    // How long a save from another thread waits for the message thread before it gives the
    // last chunk built or restored.
    static constexpr int kSaveWaitMilliseconds = 10000;
    // How long a restore may take before the host goes on (the rest then loads behind its
    // blocks): the state read, every program in the kernel, the heads of its samples loaded.
    // A host's thread that restores or prepares at a new rate waits this long at most, plus
    // as long again (two seconds at most) for the message thread to get to it.
    static constexpr int kRestoreWaitMilliseconds = 10000;
    // Kernel blocks after a load was taken in which its level ramps from silence arrive: the
    // mixer's channel gains move 0.05 of the way per block, within 1% after 100.
    static constexpr std::int32_t kLoadRampBlocks = 100;

    // What the host state needs of the processor it belongs to.
    class Owner
    {
    public:
        virtual ~Owner() = default;
        // False for an instance without a model (beyond the instance limit): nothing is saved
        // or restored.
        virtual bool HasModel() = 0;
        virtual void WriteModelState(juce::OutputStream& out) = 0;
        // The reload of every program starts with the read.
        virtual bool ReadModelState(juce::InputStream& in) = 0;
        // A load or transfer runs: the model is between states.
        virtual bool IsModelBusy() = 0;
        virtual bool IsRenderingThread() = 0;
        // ApplyPendingRestore, later on the message thread.
        virtual void QueueRestore() = 0;
        // A host value set while a restore waited, set again after it.
        virtual void SetHostValue(ParamId id, float value) = 0;
        // After a restore was read: the host's displays of the restored values.
        virtual void RefreshHostDisplays() = 0;
        // Following the kernel's load: false when nothing tells when the kernel is ready (its
        // events read elsewhere); the kernel's and the load's events handled; whether the
        // project is still being sent; one step of the kernel for the load.
        virtual bool CanFollowLoad() = 0;
        virtual void HandleLoadEvents() = 0;
        virtual bool IsRestoreInProgress() = 0;
        virtual void DriveKernelForLoad() = 0;
    };

    explicit HostState(Owner& owner);
    ~HostState();
    HostState(const HostState&) = delete;
    HostState& operator=(const HostState&) = delete;

    // Work queued for the message thread finds the state gone from here on (the owner is being
    // deleted).
    void Detach();

    // Tests shorten the waits (milliseconds); set before any other thread saves or restores.
    void SetSaveWait(int milliseconds) { m_saveWait = milliseconds; }
    void SetRestoreWait(int milliseconds) { m_restoreWait = milliseconds; }
    int GetRestoreWait() const { return m_restoreWait; }
    // A host's thread waits this long for a restore or reload: the restore's own bound, and
    // as long again (at most two seconds) for the message thread to get to it.
    int GetHostWait() const;

    // The host's save, any thread: the restore still waiting, else (while the model is
    // between states) the last chunk, else the state built on the message thread, waited for
    // at most the save wait (past it the last chunk).
    void Save(juce::MemoryBlock& destData);
    // The host's restore: applied at once on the message thread; queued from the rendering
    // thread; any other thread waits while the message thread applies it, at most the host
    // wait.
    void Restore(const void* data, int sizeInBytes);
    // Message thread: the restore waiting, if any.
    void ApplyPendingRestore();

    // Message thread: the state as a zlib stream, kept as the last chunk.
    void BuildChunk(juce::MemoryBlock& destData);
    // Message thread: a chunk (zlib stream or plain state) read into the model; false when it
    // was refused (the state is kept). The host values set while it waited are set again.
    bool ApplyChunk(const void* data, int sizeInBytes);
    // Message thread, after a restored state was read: drives the kernel and hands its events
    // over until the restored project plays (sent whole, taken by the kernel, every part
    // ready, its samples' heads loaded), or the restore wait has passed (logged; the load goes
    // on). False then.
    bool FinishRestore();
    bool FinishRestore(int waitMilliseconds);

    // Any thread: a host value; kept while a restore waits, to be set again after it.
    void NoteHostValue(ParamId id, float value);
    bool IsRestorePending() const { return m_restorePending.load(std::memory_order_acquire); }

    // Rendering thread, after each kernel block: whether the kernel is still taking a load (a
    // whole-project transfer it has not finished, or a part not yet ready to play) and its
    // block count.
    void PublishKernelSettling(bool settling, std::int32_t kernelBlocks);
    bool IsKernelSettling() const { return m_kernelSettling.load(std::memory_order_acquire); }

    // Runs the work on the message thread and waits for it, at most `timeoutMs`; directly
    // when there is no message thread or the caller is it. False when the wait timed out (the
    // work then still runs later, on the message thread, with its own copy of what it needs).
    static bool RunOnMessageThread(std::function<void()> work, int timeoutMs);
    // Whether the caller is the message thread, without a lock (hosts ask from their audio
    // thread); whether work meant for it must be handed over (there is one, the caller is
    // another thread).
    static bool OnMessageThread();
    static bool OffMessageThread();

private:
    // Message thread, before a save is built: a load still running is finished first.
    void FinishLoadBeforeSave();
    void StoreLastChunk(const void* data, std::size_t size);
    void ApplyLateHostValues();

    Owner& m_owner;
    std::mutex m_restoreMutex;
    juce::MemoryBlock m_pendingRestore;
    std::mutex m_lastChunkMutex;
    juce::MemoryBlock m_lastChunk;
    int m_saveWait = kSaveWaitMilliseconds;
    int m_restoreWait = kRestoreWaitMilliseconds;
    // While a restore waits for the message thread, the host values set meanwhile (NaN:
    // none), any thread.
    std::atomic<bool> m_restorePending { false };
    std::array<std::atomic<float>, kHostParameterCount> m_lateHostValues;
    // The kernel's load state after a block; how many times it was published (a restore
    // trusts only a state published after its transfer was sent); the kernel's block count
    // then.
    std::atomic<bool> m_kernelSettling { false };
    std::atomic<std::uint32_t> m_settlePublishes { 0 };
    std::atomic<std::int32_t> m_publishedKernelBlocks { 0 };

    // Work queued for the message thread holds the state weakly: its owner may be deleted
    // first.
    JUCE_DECLARE_WEAK_REFERENCEABLE(HostState)
};

} // namespace Morvane::Kelto
