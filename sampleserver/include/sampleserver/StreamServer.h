#pragma once

// The sample server object behind the free functions of SampleServer.h: block pool, sample
// object tables, command queues, stream records and worker. Tests build one directly to run
// worker passes by hand.

#include "sampleserver/SPSCLockFreeFIFO.h"
#include "sampleserver/SampleServer.h"
#include "sampleserver/ThreadPrimitives.h"

#include "platform/PageMemory.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace StreamingService {

// All sample memory: 3200 blocks of 32768 floats (400 MiB) from zero pages, so nothing is
// resident until a block is written. Used by the worker only (and while the server is built).
//
// A returned block keeps its pages: handing pages back to the system (madvise) flushes the
// TLB of every CPU running one of the process's threads, audio threads included, and the
// next writer of the block takes a page fault per page. Streams open and close with every
// note, so returned blocks stay mapped and are reused first (the most recently returned
// first, still in cache); a reused block is cleared on the worker when taken. Pages go back
// only in Trim, which the worker calls once it has had nothing to do for a whole look (no
// stream opened, advanced or closed), for the resident free blocks above kKeptResident.
//
// Clearing costs what was written: each block keeps how many leading frames may be nonzero.
// A block from Take may be written anywhere, so it counts as written whole. A block from
// TakeReported is written only where its taker reports with Written first (the stream
// pairs: most streams play from the head alone and never write theirs), so taking it again
// clears just that.
class BlockPool
{
public:
    static constexpr int kBlockCount = 3200;
    static constexpr std::size_t kBlockBytes = kBlockFrames * sizeof(float);
    // Free blocks kept resident through a trim: 8 MiB, enough for the streams of a busy kit.
    static constexpr int kKeptResident = 64;

    BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // A zeroed block, or null when none is free.
    float* Take();
    // The same, for a taker that reports every write into the block with Written.
    float* TakeReported();
    // Frames 0..frames - 1 of a block from TakeReported are about to be written; other
    // blocks are ignored.
    void Written(const float* block, std::int32_t frames);
    // Puts the block first in the free list, its pages kept; null, foreign and free blocks
    // are ignored.
    void Return(float* block);
    // Hands the pages of the resident free blocks beyond the `keep` most recently returned
    // back to the system; the number of blocks released.
    int Trim(int keep = kKeptResident);

    int FreeCount() const { return m_freeCount; }
    // Free blocks whose pages may be resident (returned and not trimmed since).
    int ResidentFreeCount() const { return m_residentFree; }
    // The block's index, or -1 when it is not one of the pool's blocks.
    int IndexOf(const float* block) const;
    const void* Memory() const { return m_memory.Data(); }

private:
    float* BlockAt(std::int32_t index) const;
    float* Take(bool reported);

    Morvane::Platform::PageMemory m_memory;
    std::int32_t m_firstFree = 0;
    std::int32_t m_freeCount = kBlockCount;
    std::int32_t m_residentFree = 0;
    alignas(4096) std::int32_t m_next[kBlockCount];
    std::uint8_t m_taken[kBlockCount] = {}; // a block returned twice is not listed twice
    std::uint8_t m_written[kBlockCount] = {}; // taken since it was last zero pages
    std::uint8_t m_reported[kBlockCount] = {}; // taken with TakeReported
    // Frames from 0 that may be nonzero; the rest of the block is zeros.
    std::int32_t m_dirtyFrames[kBlockCount] = {};
};

class SampleObjectManager
{
public:
    explicit SampleObjectManager(float* silence);
    SampleObjectManager(const SampleObjectManager&) = delete;
    SampleObjectManager& operator=(const SampleObjectManager&) = delete;

    // The record of a UID below kMaxSampleObjectNb, allocated or not; else logs and null.
    SampleObject* GetSampleObject(std::uint16_t uid);
    // Back to the initial state (the caller has returned the head blocks).
    void ReleaseSampleObject(std::uint16_t uid);
    // Closes the helper's file, clears it and frees it.
    void ReleaseAudioHelper(std::int32_t helperId);
    // The lowest free index, or kNoSampleUID / -1; changes nothing.
    std::uint16_t FindFreeSampleObject() const;
    std::int32_t FindFreeAudioHelper() const;
    // Null for a UID of kMaxSampleObjectNb or more, without logging (for audio threads).
    SampleObject* ObjectAt(std::uint16_t uid) { return uid < kMaxSampleObjectNb ? &m_objects[uid] : nullptr; }
    // Null for an id outside 0..4607 (no log). Inline: every stream read asks.
    AudioFileHelper* GetAudioHelper(std::int32_t helperId)
    {
        return helperId >= 0 && helperId < kMaxAudioFileHelperNb ? &m_helpers[helperId] : nullptr;
    }
    const AudioFileHelper* GetAudioHelper(std::int32_t helperId) const
    {
        return helperId >= 0 && helperId < kMaxAudioFileHelperNb ? &m_helpers[helperId] : nullptr;
    }

private:
    void ResetSampleObject(SampleObject& object);

    float* m_silence;
    SampleObject m_objects[kMaxSampleObjectNb];
    AudioFileHelper m_helpers[kMaxAudioFileHelperNb];
};

struct WorkerThreadCommand
{
    std::int32_t code = 0;
    std::int32_t unused = 0;
    std::int32_t p1 = 0;
    std::int32_t p2 = 0;
    std::int32_t p3 = 0;
    std::int32_t p4 = 0;
};
static_assert(sizeof(WorkerThreadCommand) == 24);

enum WorkerCommandCode : std::int32_t
{
    kCommandOpenStream = 0,   // client queue {client, handle}
    kCommandReadBlock = 1,    // client queue {-, handle, block, pair 1}
    kCommandCloseStream = 3,  // client queue {client, handle}
    kCommandLoadHead = 4,     // main queue {client, UID}
    kCommandExchangeFile = 5, // main queue {client, UID, new helper}
    kCommandFreeSample = 6,   // main queue {client, UID}
    kCommandSetRange = 7,     // main queue {UID, mode, start, end}
};

// Pointers of a stream: the audio thread swaps current and next; the worker fills the pair
// a command names and sets pairs A and B when it opens the stream.
struct StreamRecord
{
    std::atomic<std::uint8_t> free { 1 };
    std::int32_t index = 0;
    std::atomic<float*> pairA[2];
    std::atomic<float*> pairB[2];
    std::atomic<float*> current[2];
    std::atomic<float*> next[2];
    std::atomic<std::int32_t> position { 0 }; // frames played since the start of the range
    // Opened on a sample held whole: it plays the sample's blocks, has no pairs, and neither
    // its open nor its close reaches the worker. Its owner's audio thread only.
    std::uint8_t resident = 0;
};

class StreamServer
{
public:
    static constexpr int kQueueCapacity = 1152;
    static constexpr int kMainQueue = kMaxClientNb; // queues 0..3 belong to the clients
    static constexpr int kQueueCount = kMaxClientNb + 1;
    // Close, free and block requests that found their queue full wait here until their
    // producer's next call.
    static constexpr int kPendingCapacity = 64;
    static constexpr std::size_t kScratchBytes = kBlockFrames * 2 * 4;
    // Blocks beyond the heads that samples held whole may take together (128 MiB); the
    // samples loaded once it is spent stream.
    static constexpr int kResidentBlockLimit = 1024;

    using CommandQueue = Morvane::Kelto::SPSCLockFreeFIFO<WorkerThreadCommand, kQueueCapacity>;

    // Builds the server; its worker waits on `guard` once started. `residentBudget`: the
    // blocks beyond the heads that samples held whole may take (0: every sample streams, as
    // the tests of the streams' own machinery want).
    explicit StreamServer(ZRK_CAGuard& guard, int residentBudget = kResidentBlockLimit);
    ~StreamServer();
    StreamServer(const StreamServer&) = delete;
    StreamServer& operator=(const StreamServer&) = delete;

    // How long StopWorker waits for the worker: it wakes at once and looks at the stop flag
    // after every pass, so only a pass held in a file read (a mount that no longer answers)
    // takes longer.
    static constexpr int kStopWaitMilliseconds = 1000;

    void StartWorker();
    // Sets the stop flag and waits up to kStopWaitMilliseconds for the worker to end: true when
    // it has (or never started); false when it still runs, and then this server must be kept
    // until it ends (the destructor waits for it).
    bool StopWorker();
    // Tests: called on the worker at the start of each of its looks for work (null: none, as in
    // the product).
    static void SetWorkerObserver(void (*observer)());

    std::int32_t RegisterClient(SampleServerListener* listener);
    std::int32_t UnregisterClient(std::int32_t client);
    std::uint16_t LoadSample(std::int32_t client, std::FILE* file, const SampleRange& range,
                             const AudioFileHeader& header);
    std::int32_t LoadSampleFile(std::int32_t client, std::uint16_t uid, std::FILE* file,
                                const AudioFileHeader& header);
    void SetSampleRange(std::uint16_t uid, const SampleRange& range);
    void FreeSampleBuffers(std::int32_t client, std::uint16_t uid);
    const SampleObject* GetSampleInfo(std::uint16_t uid);

    std::int32_t OpenStream(std::int32_t client, std::uint16_t uid);
    std::int32_t ReadStream(std::int32_t client, std::int32_t handle, float* out0, float* out1, std::int32_t n,
                            std::int32_t restart, std::int32_t* channels, std::uint8_t* blockRequested);
    std::int32_t ReadStreamWindow(std::int32_t client, std::int32_t handle, std::int32_t back, std::int32_t n,
                                  std::int32_t restart, float* out0, float* out1, const float** view,
                                  std::int32_t* channels, std::uint8_t* blockRequested);
    void SendStreamCommand3(std::int32_t client, std::int32_t handle);
    // Renders that are not real time only (it waits): see StreamingService::FinishStreamCommands.
    bool FinishStreamCommands(std::int32_t client, std::chrono::milliseconds limit);

    // Worker side: whether any queue holds a command, and one pass (at most one command
    // from each client queue in order 0..3, then one from the main queue).
    bool HasWork() const;
    void RunWorkerPass();

    // Views for tests and tools.
    SampleObjectManager& Objects() { return m_objects; }
    BlockPool& Pool() { return m_pool; }
    // Blocks the samples held whole take beyond their heads.
    int ResidentBlocks() const { return m_residentBlocks; }
    float* Silence() const { return m_silence; }
    const StreamRecord& Stream(int index) const { return m_streams[index]; }
    std::uint32_t QueueSize(int queue) const { return m_queues[queue].Size(); }
    // Every command the queue's producer posted (pending ones included) has been executed.
    bool IsQueueDrained(int queue) const;
    // Posts straight into a queue, as its producer would; false when it is full.
    bool PushCommand(int queue, const WorkerThreadCommand& command);
    // Wakes an idle worker at once instead of at its next 100 ms look.
    void WakeWorker();
    bool IsWorkerRunning() const { return m_thread && m_thread->IsRunning(); }

    // Frame of a whole percentage (0..100) of a file of `frames` frames (> 0).
    static std::int32_t PercentToFrame(std::int32_t percent, std::uint32_t frames);

private:
    struct PendingCommands
    {
        WorkerThreadCommand items[kPendingCapacity];
        int count = 0;
    };

    static void* WorkerRoutine(void* server);
    void WorkerLoop();

    // Producer side: flushes the queue's waiting commands, then pushes. `mayWait` commands
    // that do not fit join the waiting list; others are refused.
    bool Post(int queue, const WorkerThreadCommand& command, bool mayWait);
    bool FlushPending(int queue);

    void Execute(int queue, const WorkerThreadCommand& command);
    void ExecuteOpenStream(const WorkerThreadCommand& command);
    void ExecuteReadBlock(const WorkerThreadCommand& command);
    void ExecuteCloseStream(const WorkerThreadCommand& command);
    void ExecuteLoadHead(const WorkerThreadCommand& command);
    void ExecuteExchangeFile(const WorkerThreadCommand& command);
    void ExecuteFreeSample(const WorkerThreadCommand& command);
    void ExecuteSetRange(const WorkerThreadCommand& command);

    enum class ListenerCall
    {
        HeadLoaded,
        FileReplaced,
        BuffersFreed
    };
    void Report(std::int32_t client, ListenerCall call, std::uint16_t uid);

    // Reads `count` frames from `first` of the helper's file into the blocks of `target`
    // that are not the silence block.
    void ReadIntoBlocks(const AudioFileHelper& helper, float* const target[2], std::int64_t first,
                        std::int32_t count);
    // The head of a range: forward its first block, reverse its last.
    void ReadHead(const AudioFileHelper& helper, float* const target[2], std::uint8_t mode, std::int32_t start,
                  std::int32_t end);
    // Block k (from 1) of the object's range into the target blocks: forward the frames from
    // start + k blocks, in reverse the k-th block back from the end.
    void ReadRangeBlock(const AudioFileHelper& helper, const SampleObject& object, std::int32_t block,
                        float* const target[2]);
    // Block k of the stream's range into the target pair (block 0 is the head: the pair is
    // pointed at it).
    void ReadStreamBlock(StreamRecord& stream, SampleObject& object, std::int32_t block, float* const target[2]);
    // After the head of the object's range was read: the rest of a range of a few blocks is
    // read into the object's own blocks, and it is marked held whole, when the budget allows.
    void ReadResidentTail(SampleObject& object, const AudioFileHelper& helper);
    // Marks the object as streaming before its range, file or blocks change.
    static void EndResident(SampleObject& object);
    // Returns the object's tail blocks (it is being freed).
    void ReturnTail(SampleObject& object);
    // Block k of a sample held whole, channel c (the silence block past what it holds).
    float* ResidentBlock(const SampleObject& object, std::int64_t k, int c) const;
    // After a worker pass: a thread waiting in FinishStreamCommands looks again.
    void TellDrainWaiters();
    void ReturnBlock(float* block);
    StreamRecord* StreamOfHandle(std::int32_t handle);
    // ReadStreamWindow where the window is not served in place: into the caller's buffers.
    // Kept out of line, so that the read in place keeps its values in registers.
    [[gnu::noinline]] std::int32_t ReadWindowIntoBuffers(std::int32_t client, std::int32_t handle, std::int32_t back, std::int32_t n,
                                       std::int32_t restart, float* out0, float* out1, std::int32_t* channels,
                                       std::uint8_t* blockRequested);

    ZRK_CAGuard& m_guard;
    std::atomic<std::uint8_t> m_clientFree[kMaxClientNb];
    std::atomic<SampleServerListener*> m_listeners[kMaxClientNb];
    std::atomic<int> m_inListenerCall[kMaxClientNb];
    CommandQueue m_queues[kQueueCount];
    PendingCommands m_pending[kQueueCount];          // each touched by its queue's producer only
    std::atomic<std::uint64_t> m_posted[kQueueCount]; // written by the producer
    std::atomic<std::uint64_t> m_executed[kQueueCount]; // written by the worker
    Morvane::Platform::PageMemory m_scratch;
    BlockPool m_pool;
    float* m_silence;
    SampleObjectManager m_objects;
    std::unique_ptr<ZRK_CAPThread> m_thread;
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_workerBusy { false };
    const int m_residentBudget;
    int m_residentBlocks = 0; // the worker's
    // FinishStreamCommands waits on this, told after every worker pass while anyone waits.
    std::mutex m_drainMutex;
    std::condition_variable m_drained;
    std::atomic<int> m_drainWaiters { 0 };
    StreamRecord m_streams[kMaxStreamNb];
};

// The published server, or null.
StreamServer* GetServer();

} // namespace StreamingService
