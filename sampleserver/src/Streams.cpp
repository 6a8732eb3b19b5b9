#include "sampleserver/StreamServer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

namespace StreamingService {

namespace {

bool IsClient(std::int32_t client)
{
    return client >= 0 && client < kMaxClientNb;
}

// Whether a window read of `back` held and `n` new frames may use the stream at all.
bool WindowReadable(std::int32_t client, const StreamRecord* stream, std::int32_t back, std::int32_t n)
{
    return IsClient(client) && stream != nullptr && back >= 0 && back <= kBlockFrames && n >= 0 &&
           n <= kBlockFrames && stream->free.load(std::memory_order_acquire) == 0;
}

// Channel c of block k of a forward stream: the object's head for the first, else the
// stream's current one.
const float* StreamBlock(const SampleObject& object, const StreamRecord& stream, std::int64_t k, int c)
{
    return k == 0 ? object.head[c].load(std::memory_order_acquire) : stream.current[c].load(std::memory_order_acquire);
}

void WriteZeros(float* out0, float* out1, std::int32_t n)
{
    if (n <= 0)
        return;
    if (out0 != nullptr)
        std::memset(out0, 0, static_cast<std::size_t>(n) * sizeof(float));
    if (out1 != nullptr)
        std::memset(out1, 0, static_cast<std::size_t>(n) * sizeof(float));
}

void Reversed(float* out, const float* block, std::int64_t from, std::int64_t count)
{
    for (std::int64_t i = 0; i < count; ++i)
        out[i] = block[from - i];
}

// Where a window's new frames go: `back` frames into its buffer (null stays null).
float* Skipped(float* out, std::int32_t back)
{
    return out != nullptr && back > 0 ? out + back : out;
}

} // namespace

StreamRecord* StreamServer::StreamOfHandle(std::int32_t handle)
{
    if (handle < 0)
        return nullptr;
    const std::int32_t index = handle & 0xffff;
    const std::int32_t uid = (handle >> 16) & 0xffff;
    if (index >= kMaxStreamNb || uid >= kMaxSampleObjectNb)
        return nullptr;
    return &m_streams[index];
}

// ---- audio thread ----

std::int32_t StreamServer::OpenStream(std::int32_t client, std::uint16_t uid)
{
    if (!IsClient(client) || uid >= kMaxSampleObjectNb)
        return -1;
    StreamRecord* stream = nullptr;
    for (StreamRecord& candidate : m_streams)
    {
        std::uint8_t isFree = 1;
        // Several clients' audio threads take records from the one table.
        if (candidate.free.load(std::memory_order_relaxed) != 0 &&
            candidate.free.compare_exchange_strong(isFree, 0, std::memory_order_acq_rel))
        {
            stream = &candidate;
            break;
        }
    }
    if (stream == nullptr)
        return -1;
    const SampleObject& object = *m_objects.ObjectAt(uid);
    for (int c = 0; c < 2; ++c)
        stream->current[c].store(object.head[c].load(std::memory_order_acquire), std::memory_order_relaxed);
    stream->position.store(0, std::memory_order_relaxed);
    const std::int32_t handle = stream->index | (std::int32_t { uid } << 16);
    // A sample held whole plays from its own blocks: nothing to take or read for the stream.
    stream->resident = object.resident.load(std::memory_order_acquire);
    if (stream->resident != 0)
        return handle;
    if (!Post(client, { kCommandOpenStream, 0, client, handle, 0, 0 }, false))
    {
        stream->free.store(1, std::memory_order_release);
        return -1;
    }
    return handle;
}

std::int32_t StreamServer::ReadStream(std::int32_t client, std::int32_t handle, float* out0, float* out1,
                                      std::int32_t n, std::int32_t restart, std::int32_t* channels,
                                      std::uint8_t* blockRequested)
{
    StreamRecord* stream = StreamOfHandle(handle);
    if (!IsClient(client) || stream == nullptr || n < 0 || n > kBlockFrames ||
        stream->free.load(std::memory_order_acquire) != 0)
    {
        WriteZeros(out0, out1, n);
        return -1;
    }
    if (m_pending[client].count > 0)
        FlushPending(client);
    SampleObject& object = *m_objects.ObjectAt(static_cast<std::uint16_t>((handle >> 16) & 0xffff));

    std::int64_t position = stream->position.load(std::memory_order_relaxed);
    const bool resident = stream->resident != 0;
    float* current[2];
    float* next[2] = { stream->next[0].load(std::memory_order_acquire), stream->next[1].load(std::memory_order_acquire) };
    if (restart == 1)
        position = 0;
    if (position < kBlockFrames)
        for (int c = 0; c < 2; ++c)
            current[c] = object.head[c].load(std::memory_order_acquire);
    else
        for (int c = 0; c < 2; ++c)
            current[c] = stream->current[c].load(std::memory_order_acquire);

    const AudioFileHelper* helper = m_objects.GetAudioHelper(object.helperId.load(std::memory_order_acquire));
    if (helper == nullptr)
    {
        WriteZeros(out0, out1, n);
        return -1;
    }
    const int fileChannels = helper->header.channels;
    if (channels != nullptr)
        *channels = fileChannels;

    const std::int64_t start = object.startFrame.load(std::memory_order_relaxed);
    const std::int64_t length = object.endFrame.load(std::memory_order_relaxed) - start;
    const bool reverse = object.mode.load(std::memory_order_relaxed) == kModeReverse;
    if (position >= length)
    {
        stream->position.store(static_cast<std::int32_t>(position), std::memory_order_relaxed);
        WriteZeros(out0, out1, n);
        return 0;
    }

    const std::int64_t w = position / kBlockFrames;
    const std::int64_t a = (position + n) / kBlockFrames;
    const std::int64_t blocks = length / kBlockFrames + (length % kBlockFrames != 0 ? 1 : 0);
    const std::int64_t remainder = length % kBlockFrames;
    std::int64_t fromCurrent = n;
    std::int64_t fromNext = 0;
    // The read takes its first frames from the block it leaves and the rest from the block
    // it enters, which becomes the current one.
    float* leaving[2] = { current[0], current[1] };
    float* entering[2] = { next[0], next[1] };
    if (resident)
    {
        // The sample's own blocks: no pair changes hands and nothing is asked for.
        for (int c = 0; c < 2; ++c)
        {
            leaving[c] = ResidentBlock(object, w, c);
            entering[c] = ResidentBlock(object, a, c);
            current[c] = entering[c];
            next[c] = m_silence;
        }
        if (w != a)
        {
            fromCurrent = a * kBlockFrames - position;
            fromNext = n - fromCurrent;
        }
    }
    else if (w != a)
    {
        fromCurrent = a * kBlockFrames - position;
        fromNext = n - fromCurrent;
        if (w == 0 && a == 1)
        {
            // Leaving the head: pair B holds block 1, pair A takes block 2.
            for (int c = 0; c < 2; ++c)
            {
                entering[c] = stream->pairB[c].load(std::memory_order_acquire);
                next[c] = stream->pairA[c].load(std::memory_order_acquire);
            }
        }
        else
        {
            for (int c = 0; c < 2; ++c)
                next[c] = leaving[c];
        }
        for (int c = 0; c < 2; ++c)
            current[c] = entering[c];
    }
    // The block left is asked for again only once this read is done with it (below).
    const bool askNext = !resident && w != a && a + 1 < blocks;
    const std::int64_t offset = position - w * kBlockFrames;
    float* outs[2] = { out0, fileChannels == 2 ? out1 : nullptr };

    if (!reverse)
    {
        // A read that crosses the range end goes on with the file's frames in the block holding
        // the end, as far as the file has them. A block past the range's last one is never read:
        // the pair it would come from holds an earlier block, so its frames are zeros.
        const std::int64_t takeNext = a < blocks ? fromNext : 0;
        for (int c = 0; c < 2; ++c)
        {
            if (outs[c] == nullptr)
                continue;
            std::memcpy(outs[c], leaving[c] + offset, static_cast<std::size_t>(fromCurrent) * sizeof(float));
            std::memcpy(outs[c] + fromCurrent, entering[c], static_cast<std::size_t>(takeNext) * sizeof(float));
            std::memset(outs[c] + fromCurrent + takeNext, 0, static_cast<std::size_t>(fromNext - takeNext) * sizeof(float));
        }
    }
    else
    {
        // Blocks are read back to front; the range's last block is its remainder long. Frames
        // past the range end are zeros, so no index leaves its block.
        const auto blockSize = [&](std::int64_t k) {
            return k == blocks - 1 && remainder != 0 ? remainder : std::int64_t { kBlockFrames };
        };
        const std::int64_t valid = std::min<std::int64_t>(n, length - position);
        const std::int64_t takeCurrent = std::min(fromCurrent, valid);
        const std::int64_t takeNext = std::min(fromNext, valid - takeCurrent);
        for (int c = 0; c < 2; ++c)
        {
            if (outs[c] == nullptr)
                continue;
            Reversed(outs[c], leaving[c], blockSize(w) - offset - 1, takeCurrent);
            if (takeNext > 0)
                Reversed(outs[c] + takeCurrent, entering[c], blockSize(a) - 1, takeNext);
            std::memset(outs[c] + takeCurrent + takeNext, 0,
                        static_cast<std::size_t>(n - takeCurrent - takeNext) * sizeof(float));
        }
    }

    for (int c = 0; c < 2; ++c)
    {
        stream->current[c].store(current[c], std::memory_order_relaxed);
        stream->next[c].store(next[c], std::memory_order_release);
    }
    stream->position.store(static_cast<std::int32_t>(position + n), std::memory_order_relaxed);
    // Posted last: the worker fills the pair `next` names once it pops the command, so the
    // pointers are published and the copy out of the block left is over before then.
    if (askNext)
    {
        Post(client, { kCommandReadBlock, 0, 0, handle, static_cast<std::int32_t>(a + 1), 1 }, true);
        if (blockRequested != nullptr)
            *blockRequested = 1;
    }
    return 1;
}

std::int32_t StreamServer::ReadStreamWindow(std::int32_t client, std::int32_t handle, std::int32_t back,
                                            std::int32_t n, std::int32_t restart, float* out0, float* out1,
                                            const float** view, std::int32_t* channels,
                                            std::uint8_t* blockRequested)
{
    // The read of nearly every block of a sounding voice is the one in place, tried first with
    // nothing but loads and compares on its way; every other read goes through the buffers.
    StreamRecord* stream = StreamOfHandle(handle);
    if (WindowReadable(client, stream, back, n))
    {
        const SampleObject& object = *m_objects.ObjectAt(static_cast<std::uint16_t>((handle >> 16) & 0xffff));
        const AudioFileHelper* helper = m_objects.GetAudioHelper(object.helperId.load(std::memory_order_acquire));
        // The reader holds frames held - back .. held - 1; a restart reads on from frame 0.
        const std::int64_t position = restart == 1 ? 0 : stream->position.load(std::memory_order_relaxed);
        const std::int64_t length = object.endFrame.load(std::memory_order_relaxed) -
                                    object.startFrame.load(std::memory_order_relaxed);
        const std::int64_t w = position / kBlockFrames;
        // Only forward play keeps the frames in file order, and only the block holding the
        // position is the reader's: the one before it may already be refilling.
        if (helper != nullptr && object.mode.load(std::memory_order_relaxed) != kModeReverse &&
            position - back >= w * kBlockFrames && position + n < length && (position + n) / kBlockFrames == w)
        {
            // In place: no pair changes hands, so nothing is asked of the worker.
            if (m_pending[client].count > 0)
                FlushPending(client);
            const int fileChannels = helper->header.channels;
            if (channels != nullptr)
                *channels = fileChannels;
            const std::int64_t offset = position - back - w * kBlockFrames;
            view[0] = StreamBlock(object, *stream, w, 0) + offset;
            view[1] = fileChannels == 2 ? StreamBlock(object, *stream, w, 1) + offset : view[0];
            stream->position.store(static_cast<std::int32_t>(position + n), std::memory_order_relaxed);
            return 1;
        }
    }
    view[0] = out0;
    view[1] = out1;
    return ReadWindowIntoBuffers(client, handle, back, n, restart, out0, out1, channels, blockRequested);
}

std::int32_t StreamServer::ReadWindowIntoBuffers(std::int32_t client, std::int32_t handle, std::int32_t back,
                                                 std::int32_t n, std::int32_t restart, float* out0, float* out1,
                                                 std::int32_t* channels, std::uint8_t* blockRequested)
{
    StreamRecord* stream = StreamOfHandle(handle);
    if (!WindowReadable(client, stream, back, n))
        return ReadStream(client, handle, Skipped(out0, back), Skipped(out1, back), n, restart, channels,
                          blockRequested);
    const SampleObject& object = *m_objects.ObjectAt(static_cast<std::uint16_t>((handle >> 16) & 0xffff));
    const AudioFileHelper* helper = m_objects.GetAudioHelper(object.helperId.load(std::memory_order_acquire));
    // A sample freed under its reader: the held frames may have been read in place, so the
    // buffers hold whatever an older read left there.
    if (helper == nullptr)
        WriteZeros(out0, out1, back);
    if (helper == nullptr || object.mode.load(std::memory_order_relaxed) == kModeReverse)
        return ReadStream(client, handle, Skipped(out0, back), Skipped(out1, back), n, restart, channels,
                          blockRequested);
    // A reader served in place holds no frames of its own: the held ones are copied from the
    // block holding them while it is still the reader's, before the read below may hand it
    // back. Short of the range end (where a read no longer moves the position) they are the
    // frames a copying reader holds; an in-place read always stops short of it.
    const std::int64_t held = stream->position.load(std::memory_order_relaxed);
    const std::int64_t length = object.endFrame.load(std::memory_order_relaxed) -
                                object.startFrame.load(std::memory_order_relaxed);
    const std::int64_t heldBlock = held / kBlockFrames;
    const std::int64_t heldFirst = held - back;
    if (heldFirst >= heldBlock * kBlockFrames && held < length)
    {
        const int fileChannels = helper->header.channels;
        float* outs[2] = { out0, fileChannels == 2 ? out1 : nullptr };
        for (int c = 0; c < 2; ++c)
            if (outs[c] != nullptr)
                std::memcpy(outs[c], StreamBlock(object, *stream, heldBlock, c) + (heldFirst - heldBlock * kBlockFrames),
                            static_cast<std::size_t>(back) * sizeof(float));
    }
    return ReadStream(client, handle, Skipped(out0, back), Skipped(out1, back), n, restart, channels, blockRequested);
}

void StreamServer::SendStreamCommand3(std::int32_t client, std::int32_t handle)
{
    StreamRecord* stream = StreamOfHandle(handle);
    if (!IsClient(client) || stream == nullptr)
        return;
    if (stream->resident != 0 && stream->free.load(std::memory_order_acquire) == 0)
    {
        // It holds no blocks: the record is free at once.
        stream->resident = 0;
        for (int c = 0; c < 2; ++c)
            stream->current[c].store(m_silence, std::memory_order_relaxed);
        stream->position.store(0, std::memory_order_relaxed);
        stream->free.store(1, std::memory_order_release);
        return;
    }
    Post(client, { kCommandCloseStream, 0, client, handle, 0, 0 }, true);
}

bool StreamServer::FinishStreamCommands(std::int32_t client, std::chrono::milliseconds limit)
{
    if (!IsClient(client))
        return false;
    // The caller is the queue's producer: what waits beside the queue goes in first.
    const auto drained = [&] { return (m_pending[client].count == 0 || FlushPending(client)) && IsQueueDrained(client); };
    // Most blocks of a render post nothing (streams of samples held whole never do): no wait.
    if (drained())
        return true;
    if (!IsWorkerRunning())
        return false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    m_drainWaiters.fetch_add(1, std::memory_order_seq_cst);
    // Posts from the audio thread never signal the worker; this wait does, once.
    WakeWorker();
    bool done = false;
    {
        std::unique_lock<std::mutex> lock(m_drainMutex);
        // Each worker pass tells the waiters; a queue full of pending commands empties over several.
        while (!(done = drained()) && IsWorkerRunning())
        {
            if (m_drained.wait_until(lock, deadline) == std::cv_status::timeout)
            {
                done = drained();
                break;
            }
            if (m_pending[client].count != 0)
                WakeWorker();
        }
    }
    m_drainWaiters.fetch_sub(1, std::memory_order_seq_cst);
    return done;
}

// ---- worker ----

void StreamServer::ReadRangeBlock(const AudioFileHelper& helper, const SampleObject& object, std::int32_t block,
                                  float* const target[2])
{
    if (block <= 0)
        return;
    const std::int64_t start = object.startFrame.load();
    const std::int64_t end = object.endFrame.load();
    std::int64_t first = start + std::int64_t { block } * kBlockFrames;
    std::int32_t count = kBlockFrames;
    if (object.mode.load() == kModeReverse)
    {
        first = end - (std::int64_t { block } + 1) * kBlockFrames;
        if (first < start)
        {
            first = start;
            count = static_cast<std::int32_t>((end - start) % kBlockFrames);
        }
    }
    // The pool clears on reuse only what it was told was written.
    for (int c = 0; c < 2; ++c)
        if (target[c] != m_silence)
            m_pool.Written(target[c], count);
    ReadIntoBlocks(helper, target, first, count);
}

void StreamServer::ReadStreamBlock(StreamRecord& stream, SampleObject& object, std::int32_t block,
                                   float* const target[2])
{
    if (block == 0)
    {
        for (int c = 0; c < 2; ++c)
            stream.next[c].store(object.head[c].load(std::memory_order_acquire), std::memory_order_release);
        return;
    }
    const AudioFileHelper* helper = m_objects.GetAudioHelper(object.helperId.load(std::memory_order_acquire));
    if (helper == nullptr || block < 0)
        return;
    ReadRangeBlock(*helper, object, block, target);
}

void StreamServer::ExecuteOpenStream(const WorkerThreadCommand& command)
{
    StreamRecord* stream = StreamOfHandle(command.p2);
    if (stream == nullptr || stream->free.load(std::memory_order_acquire) != 0)
        return;
    SampleObject& object = *m_objects.ObjectAt(static_cast<std::uint16_t>((command.p2 >> 16) & 0xffff));
    const AudioFileHelper* helper = m_objects.GetAudioHelper(object.helperId.load(std::memory_order_acquire));
    if (helper == nullptr)
    {
        for (int c = 0; c < 2; ++c)
        {
            stream->pairA[c].store(m_silence, std::memory_order_release);
            stream->pairB[c].store(m_silence, std::memory_order_release);
            stream->next[c].store(m_silence, std::memory_order_release);
        }
        return;
    }
    const int channels = std::clamp<int>(helper->header.channels, 0, 2);
    for (std::atomic<float*>* pair : { stream->pairA, stream->pairB })
        for (int c = 0; c < channels; ++c)
        {
            // Written only by ReadStreamBlock, which reports what it writes.
            float* block = m_pool.TakeReported();
            if (block == nullptr)
                return; // the missing buffers stay silent
            pair[c].store(block, std::memory_order_release);
            if (pair == stream->pairB)
                stream->next[c].store(block, std::memory_order_release);
        }
    if (object.endFrame.load() - object.startFrame.load() > kBlockFrames)
    {
        float* target[2] = { stream->next[0].load(), stream->next[1].load() };
        ReadStreamBlock(*stream, object, 1, target);
    }
}

void StreamServer::ExecuteReadBlock(const WorkerThreadCommand& command)
{
    StreamRecord* stream = StreamOfHandle(command.p2);
    if (stream == nullptr || stream->free.load(std::memory_order_acquire) != 0)
        return;
    SampleObject& object = *m_objects.ObjectAt(static_cast<std::uint16_t>((command.p2 >> 16) & 0xffff));
    float* target[2] = { stream->next[0].load(std::memory_order_acquire),
                         stream->next[1].load(std::memory_order_acquire) };
    ReadStreamBlock(*stream, object, command.p3, target);
}

void StreamServer::ExecuteCloseStream(const WorkerThreadCommand& command)
{
    StreamRecord* stream = StreamOfHandle(command.p2);
    if (stream == nullptr || stream->free.load(std::memory_order_acquire) != 0)
        return;
    for (int c = 0; c < 2; ++c)
    {
        ReturnBlock(stream->pairA[c].exchange(m_silence));
        ReturnBlock(stream->pairB[c].exchange(m_silence));
        stream->current[c].store(m_silence, std::memory_order_relaxed);
        stream->next[c].store(m_silence, std::memory_order_relaxed);
    }
    stream->position.store(0, std::memory_order_relaxed);
    stream->free.store(1, std::memory_order_release);
}

} // namespace StreamingService
