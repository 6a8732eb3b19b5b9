#include "sampleserver/StreamServer.h"

#include "base/core/Log.h"
#include "base/core/Singleton.h"
#include "platform/System.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace StreamingService {

namespace {

constexpr std::uint64_t kWorkerLookNanoseconds = 100000000; // an idle worker looks every 100 ms
constexpr std::int32_t kWorkerPriority = 31;

std::atomic<void (*)()> g_workerObserver { nullptr };

bool IsClient(std::int32_t client)
{
    return client >= 0 && client < kMaxClientNb;
}

// Once per file: a streaming voice would say it again every block.
void LogShortRead(const AudioFileHelper& helper, std::int64_t from, std::int64_t to)
{
    if (helper.shortReadLogged.exchange(true, std::memory_order_relaxed))
        return;
    auto* log = Morvane::CSingleton<Morvane::CLog>::GetInstance();
    log->LogArgs("preset", Morvane::kLogError, "sample file ", helper.helperId, " gave no frames ", from, "..", to - 1,
                 " of the ", helper.header.frames, " its header promised (changed or shortened while loaded): "
                 "they play as silence");
}

// A header the server can play from: what ReadAudioFileHeader accepts, with frames.
bool IsPlayable(const AudioFileHeader& header)
{
    return (header.channels == 1 || header.channels == 2) && header.frames > 0 &&
           SampleFormatBytes(header.sampleFormat) != 0 &&
           SampleFormatBytes(header.sampleFormat) == header.bytesPerSample;
}

} // namespace

StreamServer::StreamServer(ZRK_CAGuard& guard, int residentBudget)
    : m_guard(guard), m_scratch(kScratchBytes), m_silence(m_pool.Take()), m_objects(m_silence),
      m_residentBudget(std::max(residentBudget, 0))
{
    for (int c = 0; c < kMaxClientNb; ++c)
    {
        m_clientFree[c].store(1, std::memory_order_relaxed);
        m_listeners[c].store(nullptr, std::memory_order_relaxed);
        m_inListenerCall[c].store(0, std::memory_order_relaxed);
    }
    for (int q = 0; q < kQueueCount; ++q)
    {
        m_posted[q].store(0, std::memory_order_relaxed);
        m_executed[q].store(0, std::memory_order_relaxed);
    }
    for (int i = 0; i < kMaxStreamNb; ++i)
    {
        StreamRecord& stream = m_streams[i];
        stream.index = i;
        for (int c = 0; c < 2; ++c)
        {
            stream.pairA[c].store(m_silence, std::memory_order_relaxed);
            stream.pairB[c].store(m_silence, std::memory_order_relaxed);
            stream.current[c].store(m_silence, std::memory_order_relaxed);
            stream.next[c].store(m_silence, std::memory_order_relaxed);
        }
    }
    m_thread = std::make_unique<ZRK_CAPThread>(&StreamServer::WorkerRoutine, this, kWorkerPriority, false, false);
}

StreamServer::~StreamServer()
{
    // The worker uses this object to its end: past the bound it is still waited for here (the
    // process-wide server is kept instead, see DestroyServer).
    if (!StopWorker())
        while (m_thread->IsRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Files of samples still loaded belong to the server.
    for (int i = 0; i < kMaxAudioFileHelperNb; ++i)
        if (AudioFileHelper* helper = m_objects.GetAudioHelper(i); helper->free.load() == 0)
            m_objects.ReleaseAudioHelper(i);
}

void StreamServer::StartWorker()
{
    m_stop.store(false, std::memory_order_release);
    m_thread->Start();
}

bool StreamServer::StopWorker()
{
    if (!m_thread->IsRunning())
        return true;
    m_stop.store(true, std::memory_order_release);
    m_guard.Notify();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMilliseconds);
    while (m_thread->IsRunning() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A render waiting for its commands gives up now rather than at its limit.
    TellDrainWaiters();
    return !m_thread->IsRunning();
}

void StreamServer::SetWorkerObserver(void (*observer)())
{
    g_workerObserver.store(observer, std::memory_order_release);
}

void* StreamServer::WorkerRoutine(void* server)
{
    // Named, so that a profile by thread shows it (Linux keeps 15 characters).
    pthread_setname_np(pthread_self(), "SampleServer");
    static_cast<StreamServer*>(server)->WorkerLoop();
    return nullptr;
}

void StreamServer::WorkerLoop()
{
    for (;;)
    {
        if (auto* observer = g_workerObserver.load(std::memory_order_acquire))
            observer();
        bool work = false;
        bool idleLook = false; // a whole look went by without a command
        try
        {
            const bool took = m_guard.Lock();
            work = HasWork();
            while (!work && !m_stop.load(std::memory_order_acquire))
            {
                const bool timedOut = m_guard.WaitFor(kWorkerLookNanoseconds);
                work = HasWork();
                if (timedOut)
                {
                    idleLook = !work;
                    break;
                }
            }
            if (took)
                m_guard.Unlock();
        }
        catch (const ZRK_CAException&)
        {
            // The guard failed: fall back to a plain sleep for this look.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            work = HasWork();
        }
        if (m_stop.load(std::memory_order_acquire))
            return;
        if (work)
            RunWorkerPass();
        else if (idleLook)
            m_pool.Trim(); // no stream moved for a look: giving pages back costs no one now
    }
}

bool StreamServer::HasWork() const
{
    for (const CommandQueue& queue : m_queues)
        if (!queue.IsEmpty())
            return true;
    return false;
}

void StreamServer::RunWorkerPass()
{
    m_workerBusy.store(true);
    for (int queue = 0; queue < kQueueCount; ++queue)
    {
        WorkerThreadCommand command;
        if (!m_queues[queue].Pop(command))
            continue;
        try
        {
            Execute(queue, command);
        }
        catch (...)
        {
            // A listener or the file layer threw: the command ends here, the worker goes on.
        }
        m_executed[queue].store(m_executed[queue].load(std::memory_order_relaxed) + 1, std::memory_order_seq_cst);
    }
    m_workerBusy.store(false);
    TellDrainWaiters();
}

void StreamServer::TellDrainWaiters()
{
    // A waiter counts itself before it looks at the queues, the pass counted its commands
    // before this look: one of the two sees the other. Taking the mutex once orders the
    // notification after a waiter that looked and is about to wait.
    if (m_drainWaiters.load(std::memory_order_seq_cst) == 0)
        return;
    {
        const std::lock_guard<std::mutex> lock(m_drainMutex);
    }
    m_drained.notify_all();
}

void StreamServer::Execute(int queue, const WorkerThreadCommand& command)
{
    if (queue == kMainQueue)
    {
        switch (command.code)
        {
            case kCommandLoadHead: ExecuteLoadHead(command); break;
            case kCommandExchangeFile: ExecuteExchangeFile(command); break;
            case kCommandFreeSample: ExecuteFreeSample(command); break;
            case kCommandSetRange: ExecuteSetRange(command); break;
            default: break;
        }
        return;
    }
    switch (command.code)
    {
        case kCommandOpenStream: ExecuteOpenStream(command); break;
        case kCommandReadBlock: ExecuteReadBlock(command); break;
        case kCommandCloseStream: ExecuteCloseStream(command); break;
        default: break;
    }
}

// ---- posting ----

bool StreamServer::FlushPending(int queue)
{
    PendingCommands& pending = m_pending[queue];
    int sent = 0;
    while (sent < pending.count && m_queues[queue].Push(pending.items[sent]))
        ++sent;
    if (sent > 0)
    {
        std::copy(pending.items + sent, pending.items + pending.count, pending.items);
        pending.count -= sent;
    }
    return pending.count == 0;
}

bool StreamServer::Post(int queue, const WorkerThreadCommand& command, bool mayWait)
{
    bool accepted = FlushPending(queue) && m_queues[queue].Push(command);
    if (!accepted && mayWait && m_pending[queue].count < kPendingCapacity)
    {
        m_pending[queue].items[m_pending[queue].count++] = command;
        accepted = true;
    }
    if (accepted)
        m_posted[queue].store(m_posted[queue].load(std::memory_order_relaxed) + 1, std::memory_order_release);
    // Only the message thread posts into the main queue; it may make a system call.
    if (accepted && queue == kMainQueue)
        m_guard.Notify();
    return accepted;
}

bool StreamServer::PushCommand(int queue, const WorkerThreadCommand& command)
{
    if (queue < 0 || queue >= kQueueCount || !m_queues[queue].Push(command))
        return false;
    m_posted[queue].store(m_posted[queue].load(std::memory_order_relaxed) + 1, std::memory_order_release);
    return true;
}

bool StreamServer::IsQueueDrained(int queue) const
{
    // Sequentially consistent: FinishStreamCommands counts itself as a waiter before it looks.
    return m_executed[queue].load(std::memory_order_seq_cst) == m_posted[queue].load(std::memory_order_seq_cst);
}

void StreamServer::WakeWorker()
{
    m_guard.Notify();
}

// ---- clients ----

std::int32_t StreamServer::RegisterClient(SampleServerListener* listener)
{
    for (int c = 0; c < kMaxClientNb; ++c)
    {
        std::uint8_t isFree = 1;
        // Instances may be made on several threads at once: a client is taken by one exchange.
        if (m_clientFree[c].load(std::memory_order_relaxed) != 0 &&
            m_clientFree[c].compare_exchange_strong(isFree, 0, std::memory_order_acq_rel))
        {
            m_listeners[c].store(listener);
            return c;
        }
    }
    return -1;
}

std::int32_t StreamServer::UnregisterClient(std::int32_t client)
{
    if (!IsClient(client))
        return -1;
    m_listeners[client].store(nullptr);
    m_clientFree[client].store(1, std::memory_order_release);
    // The listener may be destroyed once this returns: wait out a call the worker is making.
    if (m_thread->GetThreadId() != Morvane::Platform::GetCurrentThreadId())
        while (m_inListenerCall[client].load() != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
}

void StreamServer::Report(std::int32_t client, ListenerCall call, std::uint16_t uid)
{
    if (!IsClient(client))
        return;
    // Announce the call before reading the listener, so UnregisterClient either sees the
    // call or this reads the cleared listener.
    m_inListenerCall[client].store(1);
    if (SampleServerListener* listener = m_listeners[client].load())
    {
        try
        {
            switch (call)
            {
                case ListenerCall::HeadLoaded: listener->OnSampleHeadLoaded(uid); break;
                case ListenerCall::FileReplaced: listener->OnSampleFileReplaced(uid); break;
                case ListenerCall::BuffersFreed: listener->OnSampleBuffersFreed(uid); break;
            }
        }
        catch (...)
        {
        }
    }
    m_inListenerCall[client].store(0);
}

// ---- sample calls (message thread) ----

std::int32_t StreamServer::PercentToFrame(std::int32_t percent, std::uint32_t frames)
{
    percent = std::clamp(percent, 0, 100);
    // Single precision, as the stored ranges were always computed.
    const float scale = static_cast<float>(frames - 1) * 0.01f;
    const float frame = static_cast<float>(percent) * scale;
    return frame >= 2147483520.0f ? 2147483520 : static_cast<std::int32_t>(frame);
}

std::uint16_t StreamServer::LoadSample(std::int32_t client, std::FILE* file, const SampleRange& range,
                                       const AudioFileHeader& header)
{
    if (file == nullptr || !IsPlayable(header))
        return kNoSampleUID;
    const std::uint16_t uid = m_objects.FindFreeSampleObject();
    const std::int32_t helperId = m_objects.FindFreeAudioHelper();
    if (uid == kNoSampleUID || helperId < 0)
        return kNoSampleUID;

    AudioFileHelper& helper = *m_objects.GetAudioHelper(helperId);
    helper.file = file;
    helper.header = header;
    helper.free.store(0, std::memory_order_release);

    const std::int32_t startPercent = std::clamp(range.startPercent, 0, 100);
    const std::int32_t endPercent = std::clamp(range.endPercent, startPercent, 100);
    SampleObject& object = *m_objects.ObjectAt(uid);
    object.mode.store(range.mode, std::memory_order_relaxed);
    object.startFrame.store(PercentToFrame(startPercent, header.frames), std::memory_order_relaxed);
    object.endFrame.store(PercentToFrame(endPercent, header.frames), std::memory_order_relaxed);
    object.helperId.store(helperId, std::memory_order_release);
    object.free.store(0, std::memory_order_release);

    if (!Post(kMainQueue, { kCommandLoadHead, 0, client, uid, 0, 0 }, false))
    {
        // Refused: undo everything; the file stays the caller's.
        helper.file = nullptr;
        m_objects.ReleaseAudioHelper(helperId);
        m_objects.ReleaseSampleObject(uid);
        return kNoSampleUID;
    }
    return uid;
}

std::int32_t StreamServer::LoadSampleFile(std::int32_t client, std::uint16_t uid, std::FILE* file,
                                          const AudioFileHeader& header)
{
    if (file == nullptr || uid >= kMaxSampleObjectNb || !IsPlayable(header))
        return -1;
    const std::int32_t helperId = m_objects.FindFreeAudioHelper();
    if (helperId < 0)
        return -1;
    AudioFileHelper& helper = *m_objects.GetAudioHelper(helperId);
    helper.file = file;
    helper.header = header;
    helper.free.store(0, std::memory_order_release);
    if (!Post(kMainQueue, { kCommandExchangeFile, 0, client, uid, helperId, 0 }, false))
    {
        helper.file = nullptr;
        m_objects.ReleaseAudioHelper(helperId);
        return -1;
    }
    return helperId;
}

void StreamServer::SetSampleRange(std::uint16_t uid, const SampleRange& range)
{
    SampleObject* object = m_objects.GetSampleObject(uid);
    if (object == nullptr)
        return;
    const AudioFileHelper* helper = m_objects.GetAudioHelper(object->helperId.load(std::memory_order_acquire));
    if (helper == nullptr || helper->header.frames == 0)
        return;
    const std::int32_t startPercent = std::clamp(range.startPercent, 0, 100);
    const std::int32_t endPercent = std::clamp(range.endPercent, startPercent, 100);
    Post(kMainQueue,
         { kCommandSetRange, 0, uid, range.mode, PercentToFrame(startPercent, helper->header.frames),
           PercentToFrame(endPercent, helper->header.frames) },
         true);
}

void StreamServer::FreeSampleBuffers(std::int32_t client, std::uint16_t uid)
{
    Post(kMainQueue, { kCommandFreeSample, 0, client, uid, 0, 0 }, true);
}

const SampleObject* StreamServer::GetSampleInfo(std::uint16_t uid)
{
    return m_objects.GetSampleObject(uid);
}

// ---- sample commands (worker) ----

void StreamServer::ReturnBlock(float* block)
{
    if (block != m_silence)
        m_pool.Return(block);
}

void StreamServer::ReadIntoBlocks(const AudioFileHelper& helper, float* const target[2], std::int64_t first,
                                  std::int32_t count)
{
    if (count <= 0)
        return;
    count = std::min(count, kBlockFrames);
    // The silence block is never written: such a channel stays silent.
    float* channel0 = target[0] != m_silence ? target[0] : nullptr;
    float* channel1 = target[1] != m_silence ? target[1] : nullptr;
    if (channel0 == nullptr && channel1 == nullptr)
        return;
    const int read = helper.ReadFrames(channel0, channel1, static_cast<std::uint8_t*>(m_scratch.Data()), count, first);
    // The header promised these frames: a file that shrank since (or whose disk failed) gives
    // silence where they are missing, never a read past its end, and says so.
    const std::int64_t promised = std::clamp<std::int64_t>(std::int64_t { helper.header.frames } - first, 0, count);
    if (read < promised)
        LogShortRead(helper, first + read, first + promised);
}

void StreamServer::ReadHead(const AudioFileHelper& helper, float* const target[2], std::uint8_t mode,
                            std::int32_t start, std::int32_t end)
{
    if (mode != kModeReverse)
    {
        ReadIntoBlocks(helper, target, start, kBlockFrames);
        return;
    }
    // The reverse head is the range's last block, in file order.
    const std::int64_t length = std::int64_t { end } - start;
    const std::int64_t first = std::int64_t { end } - kBlockFrames;
    if (first < start)
        ReadIntoBlocks(helper, target, start, static_cast<std::int32_t>(length % kBlockFrames));
    else
        ReadIntoBlocks(helper, target, first, kBlockFrames);
}

void StreamServer::ExecuteLoadHead(const WorkerThreadCommand& command)
{
    const auto uid = static_cast<std::uint16_t>(command.p2 & 0xffff);
    SampleObject* object = m_objects.GetSampleObject(uid);
    if (object == nullptr)
        return;
    if (const AudioFileHelper* helper = m_objects.GetAudioHelper(object->helperId.load(std::memory_order_acquire)))
    {
        const int channels = std::clamp<int>(helper->header.channels, 0, 2);
        float* blocks[2] = { object->head[0].load(), object->head[1].load() };
        bool complete = true;
        for (int c = 0; c < channels && complete; ++c)
            if (blocks[c] == m_silence)
            {
                blocks[c] = m_pool.Take();
                complete = blocks[c] != nullptr;
                if (!complete)
                    blocks[c] = m_silence;
            }
        if (complete)
            ReadHead(*helper, blocks, object->mode.load(), object->startFrame.load(),
                     object->endFrame.load());
        // Published only when filled, so a reader never sees a half-read head.
        for (int c = 0; c < 2; ++c)
            object->head[c].store(blocks[c], std::memory_order_release);
        if (complete)
            ReadResidentTail(*object, *helper);
    }
    Report(command.p1, ListenerCall::HeadLoaded, uid);
}

void StreamServer::ExecuteExchangeFile(const WorkerThreadCommand& command)
{
    const auto uid = static_cast<std::uint16_t>(command.p2 & 0xffff);
    const std::int32_t newId = command.p3;
    SampleObject* object = m_objects.GetSampleObject(uid);
    AudioFileHelper* newHelper = m_objects.GetAudioHelper(newId);
    const std::int32_t oldId = object != nullptr ? object->helperId.load() : -1;
    AudioFileHelper* oldHelper = m_objects.GetAudioHelper(oldId);
    if (object == nullptr || newHelper == nullptr || oldHelper == nullptr)
    {
        // The new file was handed over with the call; nobody else will close it.
        if (newHelper != nullptr && newHelper->free.load() == 0 && newId != oldId)
            m_objects.ReleaseAudioHelper(newId);
        return;
    }
    EndResident(*object);
    const int oldChannels = oldHelper->header.channels;
    const int newChannels = newHelper->header.channels;
    float* blocks[2] = { object->head[0].load(), object->head[1].load() };
    if (oldChannels == 2 && newChannels == 1 && blocks[1] != m_silence)
    {
        float* released = blocks[1];
        blocks[1] = m_silence;
        object->head[1].store(m_silence, std::memory_order_release);
        ReturnBlock(released);
    }
    else if (oldChannels == 1 && newChannels == 2 && blocks[1] == m_silence)
    {
        // Without a free block channel 1 stays silent.
        if (float* block = m_pool.Take())
            blocks[1] = block;
    }
    float* target[2] = { blocks[0], newChannels == 2 ? blocks[1] : m_silence };
    ReadIntoBlocks(*newHelper, target, 0, kBlockFrames);
    object->head[1].store(blocks[1], std::memory_order_release);
    object->helperId.store(newId, std::memory_order_release);
    m_objects.ReleaseAudioHelper(oldId);
    if (target[0] != m_silence)
        ReadResidentTail(*object, *newHelper);
    Report(command.p1, ListenerCall::FileReplaced, uid);
}

void StreamServer::ExecuteFreeSample(const WorkerThreadCommand& command)
{
    const auto uid = static_cast<std::uint16_t>(command.p2 & 0xffff);
    SampleObject* object = m_objects.GetSampleObject(uid);
    if (object == nullptr)
        return;
    EndResident(*object);
    for (int c = 0; c < 2; ++c)
        ReturnBlock(object->head[c].exchange(m_silence));
    ReturnTail(*object);
    const std::int32_t helperId = object->helperId.load();
    m_objects.ReleaseSampleObject(uid);
    m_objects.ReleaseAudioHelper(helperId);
    Report(command.p1, ListenerCall::BuffersFreed, uid);
}

void StreamServer::ExecuteSetRange(const WorkerThreadCommand& command)
{
    const auto uid = static_cast<std::uint16_t>(command.p1 & 0xffff);
    const auto mode = static_cast<std::uint8_t>(command.p2 & 0xff);
    const std::int32_t start = command.p3;
    const std::int32_t end = command.p4;
    SampleObject* object = m_objects.GetSampleObject(uid);
    if (object == nullptr)
        return;
    const AudioFileHelper* helper = m_objects.GetAudioHelper(object->helperId.load());
    if (helper == nullptr)
        return;
    const bool same = object->mode.load() == mode && object->startFrame.load() == start &&
                      object->endFrame.load() == end;
    if (same)
        return;
    EndResident(*object);
    float* blocks[2] = { object->head[0].load(), object->head[1].load() };
    if (helper->header.channels != 2)
        blocks[1] = m_silence;
    ReadHead(*helper, blocks, mode, start, end);
    object->mode.store(mode);
    object->startFrame.store(start);
    object->endFrame.store(end);
    if (blocks[0] != m_silence)
        ReadResidentTail(*object, *helper);
}

// ---- samples held whole (worker) ----

float* StreamServer::ResidentBlock(const SampleObject& object, std::int64_t k, int c) const
{
    if (k == 0)
        return object.head[c].load(std::memory_order_acquire);
    if (k > 0 && k <= object.tailBlocks.load(std::memory_order_acquire))
        return object.tail[k - 1][c].load(std::memory_order_relaxed);
    return m_silence;
}

void StreamServer::EndResident(SampleObject& object)
{
    // Streams opened from now on take pairs; those still playing from the sample's blocks
    // keep them (they stay the sample's until it is freed).
    object.resident.store(0, std::memory_order_release);
}

void StreamServer::ReadResidentTail(SampleObject& object, const AudioFileHelper& helper)
{
    const std::int64_t length = std::int64_t { object.endFrame.load() } - object.startFrame.load();
    const std::int64_t blocks = (length + kBlockFrames - 1) / kBlockFrames;
    // Without a budget every sample streams, even one its head holds whole.
    if (m_residentBudget == 0 || length <= 0 || blocks > kMaxResidentBlocks)
        return;
    const int channels = helper.header.channels == 2 ? 2 : 1;
    const auto needed = static_cast<std::int32_t>(blocks - 1);
    std::int32_t held = object.tailBlocks.load(std::memory_order_relaxed);
    if ((needed - held) * channels > m_residentBudget - m_residentBlocks)
        return;
    for (; held < needed; ++held)
    {
        // A channel the file lacks reads the silence block, as its head does.
        float* taken[2] = { m_pool.Take(), channels == 2 ? m_pool.Take() : m_silence };
        if (taken[0] == nullptr || taken[1] == nullptr)
        {
            // The pool ran dry: the sample streams; what it took before stays its own.
            ReturnBlock(taken[0]);
            ReturnBlock(taken[1]);
            object.tailBlocks.store(held, std::memory_order_release);
            return;
        }
        for (int c = 0; c < 2; ++c)
            object.tail[held][c].store(taken[c], std::memory_order_relaxed);
        m_residentBlocks += channels;
    }
    object.tailBlocks.store(held, std::memory_order_release);
    for (std::int32_t k = 1; k <= needed; ++k)
    {
        float* target[2] = { object.tail[k - 1][0].load(std::memory_order_relaxed),
                             object.tail[k - 1][1].load(std::memory_order_relaxed) };
        if (channels == 1)
            target[1] = m_silence;
        ReadRangeBlock(helper, object, k, target);
    }
    object.resident.store(1, std::memory_order_release);
}

void StreamServer::ReturnTail(SampleObject& object)
{
    const std::int32_t held = object.tailBlocks.exchange(0, std::memory_order_acq_rel);
    for (std::int32_t k = 0; k < held; ++k)
        for (int c = 0; c < 2; ++c)
        {
            float* block = object.tail[k][c].exchange(m_silence, std::memory_order_relaxed);
            if (block != m_silence && block != nullptr)
            {
                m_pool.Return(block);
                --m_residentBlocks;
            }
        }
}

} // namespace StreamingService
