#include "sampleserver/StreamServer.h"

#include "platform/System.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace StreamingService {

namespace {

constexpr std::uint64_t kWorkerLookNanoseconds = 100000000; // an idle worker looks every 100 ms
constexpr std::int32_t kWorkerPriority = 31;

bool IsClient(std::int32_t client)
{
    return client >= 0 && client < kMaxClientNb;
}

// A header the server can play from: what ReadAudioFileHeader accepts, with frames.
bool IsPlayable(const AudioFileHeader& header)
{
    return (header.channels == 1 || header.channels == 2) && header.frames > 0 &&
           SampleFormatBytes(header.sampleFormat) != 0 &&
           SampleFormatBytes(header.sampleFormat) == header.bytesPerSample;
}

} // namespace

StreamServer::StreamServer(ZRK_CAGuard& guard)
    : m_guard(guard), m_scratch(kScratchBytes), m_silence(m_pool.Take()), m_objects(m_silence)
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
    StopWorker();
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

void StreamServer::StopWorker()
{
    if (!m_thread->IsRunning())
        return;
    m_stop.store(true, std::memory_order_release);
    m_guard.Notify();
    while (m_thread->IsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void* StreamServer::WorkerRoutine(void* server)
{
    static_cast<StreamServer*>(server)->WorkerLoop();
    return nullptr;
}

void StreamServer::WorkerLoop()
{
    for (;;)
    {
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
        m_executed[queue].store(m_executed[queue].load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    m_workerBusy.store(false);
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
    return m_executed[queue].load(std::memory_order_acquire) == m_posted[queue].load(std::memory_order_acquire);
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
    helper.ReadFrames(channel0, channel1, static_cast<std::uint8_t*>(m_scratch.Data()), count, first);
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
    Report(command.p1, ListenerCall::FileReplaced, uid);
}

void StreamServer::ExecuteFreeSample(const WorkerThreadCommand& command)
{
    const auto uid = static_cast<std::uint16_t>(command.p2 & 0xffff);
    SampleObject* object = m_objects.GetSampleObject(uid);
    if (object == nullptr)
        return;
    for (int c = 0; c < 2; ++c)
        ReturnBlock(object->head[c].exchange(m_silence));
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
    if (!same)
    {
        float* blocks[2] = { object->head[0].load(), object->head[1].load() };
        if (helper->header.channels != 2)
            blocks[1] = m_silence;
        ReadHead(*helper, blocks, mode, start, end);
    }
    object->mode.store(mode);
    object->startFrame.store(start);
    object->endFrame.store(end);
}

} // namespace StreamingService
