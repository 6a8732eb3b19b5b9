#pragma once

// The background sample loader: a thread of its own that reads whole sample files into
// memory at a target rate (converting with libresample when the file's rate differs) and
// stores each in one of 3456 slots, one per (instrument, row, column, alternative) of the
// sample-oscillator service's grid. The kernel queues requests and cancels from its audio
// thread; the audio thread reads the slots through a block epoch; the requesting loader jobs
// hear about every request on the loader thread.
//
// Threads: Request, Cancel, CurrentInstrument and the slot reads (BeginBlock, Slot,
// EndBlock) come from one audio thread and never allocate, lock or make a system call.
// Listener calls, file reading and freeing run on the loader thread.

#include "sampleserver/SPSCLockFreeFIFO.h"
#include "sampleserver/ThreadPrimitives.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace StreamingService {

// An open sample file (opened through the file layer); the loader closes what it takes.
struct SampleFileCloser
{
    void operator()(std::FILE* file) const;
};
using SampleFile = std::unique_ptr<std::FILE, SampleFileCloser>;

// The requester of a batch of loads (a loader job).
class SampleLoaderListener
{
public:
    virtual ~SampleLoaderListener() = default;
    // One request was handled: loaded, found unreadable, or dropped.
    virtual void OnSampleDone() = 0;
    // A cancel ended the batch (after the OnSampleDone calls of the requests it dropped).
    virtual void OnLoadingCancelled() = 0;
};

// Where the loader takes the rate it converts samples to (the kernel's). Read on the loader
// thread, once per load.
class SampleLoaderRateSource
{
public:
    virtual ~SampleLoaderRateSource() = default;
    virtual float GetTargetSampleRate() const = 0;
};

// A whole sample in memory: `channels` arrays of `frames` floats made for `rate` (the
// target rate truncated to an integer).
struct LoadedSample
{
    std::int32_t channels = 0;
    std::int32_t frames = 0;
    float rate = 0.0f;
    const float* data[2] = { nullptr, nullptr };
    std::unique_ptr<float[]> storage;
};

// Reads the whole sample file (AIFF, AIFC or WAV the sample server plays) at the target rate:
// as it is when the file's rate equals the target rate truncated to an integer, otherwise
// converted to floor(frames x target / file rate) frames. Float sources stay floats. Null
// for a file it cannot read, a sample without frames, one that does not fit in memory or in
// 32-bit frame counts, or a target rate that is not a usable rate; also when `abort` becomes
// true while it reads. The file is not closed.
std::unique_ptr<LoadedSample> ReadWholeSample(std::FILE* file, float targetRate,
                                              const std::atomic<bool>* abort = nullptr);

class ZRKSampleLoader
{
public:
    static constexpr int kInstrumentCount = 16;
    static constexpr int kGridSize = 6; // rows, columns and alternatives
    static constexpr int kSlotCount = kInstrumentCount * kGridSize * kGridSize * kGridSize; // 3456
    // Requests that may wait: a ring of 3456 entries, one of which always stays empty.
    static constexpr std::uint32_t kWaitingCapacity = kSlotCount - 1;
    // Dropped requests waiting to be told to their listener (and their files closed).
    static constexpr std::uint32_t kDropCapacity = kSlotCount;
    static constexpr std::uint8_t kNoInstrument = 255;
    static constexpr std::chrono::milliseconds kDefaultIdlePause { 200 };

    // slot = instrument x 216 + row x 36 + column x 6 + alternative; -1 for an instrument
    // outside 0-15 or an index outside 0-5.
    static int SlotIndex(std::uint32_t instrument, std::uint32_t row, std::uint32_t column, std::uint32_t alternative);

    enum class RequestOutcome
    {
        Queued,  // the loader took the file and will load it into the slot
        Dropped, // ring full or slot out of range: the loader took the file, will close it
                 // and tell the listener OnSampleDone
        Refused, // nothing could be queued at all: the file stays the caller's, no call
    };

    // How long Stop waits for the thread to end: it looks at the exit between the pieces of a
    // file and between requests, so only a read the file system holds (a mount that no longer
    // answers) takes longer.
    static constexpr std::chrono::milliseconds kStopWait { 1000 };
    // How long Stop waits for a listener or rate source call in progress before it logs that it
    // waits on (such a call is the caller's own short bookkeeping, and the caller may go next).
    static constexpr std::chrono::milliseconds kCallCloseWait { 1000 };

    // Starts the thread. It looks for requests every `idlePause` while the ring is empty.
    explicit ZRKSampleLoader(const SampleLoaderRateSource& rateSource,
                             std::chrono::milliseconds idlePause = kDefaultIdlePause);
    // Stops the thread (a load in progress is abandoned; see Stop, and a thread Stop left
    // running is waited for here), closes the files still queued without telling their
    // listeners, and frees every slot.
    ~ZRKSampleLoader();

    // Asks the thread to end and waits up to kStopWait for it. From the call on, the thread
    // calls no listener and not the rate source (a call in progress is waited for first), so
    // those may go once it returns. True when the thread has ended; false when it still runs
    // (inside a file read): then the owner that may not wait keeps the loader, never destroying
    // it. The same answer when asked again.
    bool Stop();
    // Whether the thread still runs.
    bool IsThreadRunning() const { return m_thread != nullptr && m_thread->IsRunning(); }
    // After a Stop that left the thread running, for an owner that keeps this loader for good:
    // the thread is never joined.
    void DetachThread()
    {
        if (m_thread != nullptr)
            m_thread->Detach();
    }
    ZRKSampleLoader(const ZRKSampleLoader&) = delete;
    ZRKSampleLoader& operator=(const ZRKSampleLoader&) = delete;

    // Audio thread. Queues loading `file` into the slot; a request without a file empties
    // the slot. The file is moved out of `file` unless the outcome is Refused.
    RequestOutcome Request(SampleFile& file, SampleLoaderListener* listener, std::uint8_t instrument, std::uint8_t row,
                           std::uint32_t column, std::uint32_t alternative);
    // Audio thread. The loader drops the requests queued before this call that it has not
    // finished: the listener of the request in hand gets OnSampleDone for each dropped
    // request of its own (a dropped request of another listener tells that one), then
    // OnLoadingCancelled; the request in hand reports nothing. Requests queued after the
    // call are not touched, and a cancel that finds none of its requests is over.
    void Cancel();
    // The instrument of the request being handled, or kNoInstrument while the loader sleeps.
    // Its slots are not to be played meanwhile.
    std::uint8_t CurrentInstrument() const;

    // Audio thread: slot reads happen between BeginBlock and EndBlock. A slot's data stays
    // valid until EndBlock even when the loader replaces it meanwhile (the old data is freed
    // only once the block that could see it has ended).
    void BeginBlock();
    // The slot's sample, or null when it is empty or the index is outside 0..3455.
    const LoadedSample* Slot(int slot) const;
    void EndBlock();

    // Requests waiting in the ring (a snapshot).
    std::uint32_t WaitingCount() const { return m_requests.Size(); }

private:
    struct LoadRequest
    {
        std::FILE* file = nullptr;
        SampleLoaderListener* listener = nullptr;
        std::int32_t slot = -1;
        std::uint8_t instrument = 0;
    };
    struct DropNotice
    {
        std::FILE* file = nullptr;
        SampleLoaderListener* listener = nullptr;
    };
    struct Retired
    {
        std::unique_ptr<LoadedSample> sample;
        std::uint32_t epoch;
    };

    static void* ThreadRoutine(void* loader);
    void Run();
    // True when the thread is asked to end.
    bool Pause();
    void Load(const LoadRequest& request);
    // Whether a cancel covers the request taken as number `taken` (taking up a cancel
    // raised since the last look).
    bool Cancels(std::uint32_t taken);
    // Drops the waiting requests the cancel covers on behalf of the request in hand; false
    // when the thread was asked to end meanwhile. A request in hand already told done is
    // told of the cancel only when the cancel dropped something after it.
    bool DropWaiting(SampleLoaderListener* inHand, bool inHandDone);
    void TellDropped();
    void Publish(int slot, std::unique_ptr<LoadedSample> sample);
    // Makes a call out of the loader (a listener, the rate source) inside the call gate; false,
    // without calling, once Stop has closed it.
    template <class Call>
    bool CallOut(Call&& call);
    // Frees the replaced data no block can see any more.
    void FreeRetired();

    const SampleLoaderRateSource& m_rateSource;
    const std::chrono::milliseconds m_idlePause;
    std::atomic<LoadedSample*> m_slots[kSlotCount];
    Morvane::Kelto::SPSCLockFreeFIFO<LoadRequest, kWaitingCapacity> m_requests;
    Morvane::Kelto::SPSCLockFreeFIFO<DropNotice, kDropCapacity> m_dropped;
    // Odd while the audio thread is between BeginBlock and EndBlock.
    std::atomic<std::uint32_t> m_epoch { 0 };
    std::atomic<bool> m_busy { false };
    std::atomic<std::uint8_t> m_currentInstrument { kNoInstrument };
    std::atomic<bool> m_cancel { false };
    // Requests are numbered as they enter the ring: a cancel covers those up to the count
    // at the call (the counts may wrap).
    std::uint32_t m_queued = 0;                      // audio thread only
    std::atomic<std::uint32_t> m_cancelThrough { 0 }; // the count at the last cancel
    std::uint32_t m_taken = 0;                       // loader thread only, as the two below
    std::uint32_t m_dropThrough = 0;
    bool m_dropping = false;
    std::atomic<bool> m_exit { false };
    std::vector<Retired> m_retired; // loader thread only
    ZRK_CAGuard m_wake { "SampleLoaderThread" };
    // A plain mutex and a condition, not a timed mutex: the timed lock goes through a call the
    // thread checker cannot see, which made every stop look like an unlock by the wrong thread.
    std::mutex m_callMutex;
    std::condition_variable m_callEnded;
    bool m_inCall = false;      // under m_callMutex
    bool m_callsClosed = false; // under m_callMutex
    std::optional<bool> m_stopped; // Stop's answer once it was asked
    std::unique_ptr<ZRK_CAPThread> m_thread;
};

} // namespace StreamingService
