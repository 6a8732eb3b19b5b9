#include "sampleserver/SampleLoader.h"

#include "sampleserver/AudioFile.h"
#include "sampleserver/FileLayer.h"

#include "ResampleChannel.h"

#include "base/core/Log.h"
#include "base/core/Singleton.h"

#include <pthread.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <thread>

namespace StreamingService {

namespace {

constexpr std::int32_t kPieceFrames = 65536;

// Reads frames [0, frames) of the file into the channels, piece by piece; false when
// `abort` is raised meanwhile.
bool ReadAllFrames(const AudioFileHelper& reader, float* channel0, float* channel1, std::int64_t frames,
                   std::uint8_t* bytes, const std::atomic<bool>* abort)
{
    for (std::int64_t first = 0; first < frames; first += kPieceFrames)
    {
        if (abort != nullptr && abort->load(std::memory_order_relaxed))
            return false;
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(kPieceFrames, frames - first));
        reader.ReadFrames(channel0 + first, channel1 != nullptr ? channel1 + first : nullptr, bytes, n, first);
    }
    return true;
}

// Room for channels x frames floats, cleared; null when memory runs out.
std::unique_ptr<float[]> Floats(std::int64_t count)
{
    return std::unique_ptr<float[]>(new (std::nothrow) float[static_cast<std::size_t>(count)]());
}

} // namespace

void SampleFileCloser::operator()(std::FILE* file) const
{
    CloseFileCounted(file);
}

std::unique_ptr<LoadedSample> ReadWholeSample(std::FILE* file, float targetRate, const std::atomic<bool>* abort)
{
    if (file == nullptr || !std::isfinite(targetRate) || targetRate < 1.0f || targetRate >= 2147483648.0f)
        return nullptr;
    AudioFileHeader header;
    if (ReadAudioFileHeader(file, &header) != 0)
        return nullptr;
    const int channels = header.channels;
    const std::int64_t frames = header.frames;
    const float sourceRate = header.sampleRate;
    if ((channels != 1 && channels != 2) || frames <= 0 || frames > INT32_MAX || !std::isfinite(sourceRate) ||
        sourceRate <= 0.0f)
        return nullptr;

    const auto wholeRate = static_cast<std::int64_t>(targetRate);
    const bool sameRate = sourceRate == static_cast<float>(wholeRate);
    std::int64_t outFrames = frames;
    if (!sameRate)
    {
        // floor(frames x target / source), exact in integers when both rates are whole.
        if (sourceRate == std::floor(sourceRate) && targetRate == std::floor(targetRate))
            outFrames = frames * wholeRate / static_cast<std::int64_t>(sourceRate);
        else
            outFrames = static_cast<std::int64_t>(std::floor(static_cast<double>(frames) * targetRate / sourceRate));
        if (outFrames <= 0 || outFrames > INT32_MAX)
            return nullptr;
    }

    auto sample = std::unique_ptr<LoadedSample>(new (std::nothrow) LoadedSample);
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[kPieceFrames * 2 * 4]);
    if (sample == nullptr || bytes == nullptr)
        return nullptr;
    sample->storage = Floats(outFrames * channels);
    if (sample->storage == nullptr)
        return nullptr;
    float* out[2] = { sample->storage.get(), channels == 2 ? sample->storage.get() + outFrames : nullptr };

    const AudioFileHelper reader(file, header);
    if (sameRate)
    {
        if (!ReadAllFrames(reader, out[0], out[1], frames, bytes.get(), abort))
            return nullptr;
    }
    else
    {
        std::unique_ptr<float[]> source = Floats(frames * channels);
        if (source == nullptr)
            return nullptr;
        float* in[2] = { source.get(), channels == 2 ? source.get() + frames : nullptr };
        if (!ReadAllFrames(reader, in[0], in[1], frames, bytes.get(), abort))
            return nullptr;
        const double ratio = static_cast<double>(targetRate) / static_cast<double>(sourceRate);
        for (int c = 0; c < channels; ++c)
            if (!ResampleChannel(in[c], static_cast<int>(frames), out[c], static_cast<int>(outFrames), ratio))
                return nullptr;
    }
    sample->channels = channels;
    sample->frames = static_cast<std::int32_t>(outFrames);
    sample->rate = static_cast<float>(wholeRate);
    sample->data[0] = out[0];
    sample->data[1] = out[1];
    return sample;
}

int ZRKSampleLoader::SlotIndex(std::uint32_t instrument, std::uint32_t row, std::uint32_t column,
                               std::uint32_t alternative)
{
    if (instrument >= kInstrumentCount || row >= kGridSize || column >= kGridSize || alternative >= kGridSize)
        return -1;
    return static_cast<int>(instrument * 216 + row * 36 + column * 6 + alternative);
}

ZRKSampleLoader::ZRKSampleLoader(const SampleLoaderRateSource& rateSource, std::chrono::milliseconds idlePause)
    : m_rateSource(rateSource), m_idlePause(idlePause)
{
    for (auto& slot : m_slots)
        slot.store(nullptr, std::memory_order_relaxed);
    m_thread = std::make_unique<ZRK_CAPThread>(&ThreadRoutine, this, 0, false, false);
    m_thread->Start();
}

ZRKSampleLoader::~ZRKSampleLoader()
{
    // Joined without a limit once Stop's bound has passed: an owner that may not wait calls
    // Stop itself and keeps a loader whose thread is still reading.
    Stop();
    m_thread.reset();
    LoadRequest request;
    while (m_requests.Pop(request))
        CloseFileCounted(request.file);
    DropNotice notice;
    while (m_dropped.Pop(notice))
        CloseFileCounted(notice.file);
    for (auto& slot : m_slots)
        std::unique_ptr<LoadedSample>(slot.exchange(nullptr)).reset();
    m_retired.clear();
}

bool ZRKSampleLoader::Stop()
{
    if (m_stopped.has_value())
        return *m_stopped;
    m_exit.store(true, std::memory_order_release);
    m_wake.Notify();
    {
        std::unique_lock lock(m_callMutex);
        m_callsClosed = true;
        if (!m_callEnded.wait_for(lock, kCallCloseWait, [this] { return !m_inCall; }))
        {
            // Inside a listener's or the rate source's code: they may go as soon as this returns.
            auto* log = Morvane::CSingleton<Morvane::CLog>::GetInstance();
            log->LogArgs("internal", Morvane::kLogError, "The sample loader was still calling out after ",
                         kCallCloseWait.count(), " ms: waiting for the call to end");
            m_callEnded.wait(lock, [this] { return !m_inCall; });
        }
    }
    const auto until = std::chrono::steady_clock::now() + kStopWait;
    while (IsThreadRunning() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_stopped = !IsThreadRunning();
    return *m_stopped;
}

template <class Call>
bool ZRKSampleLoader::CallOut(Call&& call)
{
    {
        const std::scoped_lock lock(m_callMutex);
        if (m_callsClosed)
            return false;
        m_inCall = true;
    }
    // Told under the lock, also when the call throws: once the stop sees the call ended, this
    // loader may go at once.
    struct CallEnd
    {
        ZRKSampleLoader& loader;
        ~CallEnd()
        {
            const std::scoped_lock lock(loader.m_callMutex);
            loader.m_inCall = false;
            loader.m_callEnded.notify_all();
        }
    } const end { *this };
    call();
    return true;
}

ZRKSampleLoader::RequestOutcome ZRKSampleLoader::Request(SampleFile& file, SampleLoaderListener* listener,
                                                         std::uint8_t instrument, std::uint8_t row,
                                                         std::uint32_t column, std::uint32_t alternative)
{
    const int slot = SlotIndex(instrument, row, column, alternative);
    if (slot >= 0 && m_requests.Push(LoadRequest { file.get(), listener, slot, instrument }))
    {
        ++m_queued;
        (void)file.release();
        return RequestOutcome::Queued;
    }
    // A dropped request still reaches its listener, so a job counting its samples never
    // waits for ever; its file is closed on the loader thread.
    if (file == nullptr && listener == nullptr)
        return RequestOutcome::Dropped;
    if (!m_dropped.Push(DropNotice { file.get(), listener }))
        return RequestOutcome::Refused;
    (void)file.release();
    return RequestOutcome::Dropped;
}

void ZRKSampleLoader::Cancel()
{
    m_cancelThrough.store(m_queued, std::memory_order_relaxed);
    m_cancel.store(true, std::memory_order_release);
}

std::uint8_t ZRKSampleLoader::CurrentInstrument() const
{
    return m_busy.load(std::memory_order_acquire) ? m_currentInstrument.load(std::memory_order_acquire) : kNoInstrument;
}

void ZRKSampleLoader::BeginBlock()
{
    m_epoch.fetch_add(1, std::memory_order_seq_cst);
}

const LoadedSample* ZRKSampleLoader::Slot(int slot) const
{
    if (slot < 0 || slot >= kSlotCount)
        return nullptr;
    return m_slots[slot].load(std::memory_order_seq_cst);
}

void ZRKSampleLoader::EndBlock()
{
    m_epoch.fetch_add(1, std::memory_order_seq_cst);
}

void* ZRKSampleLoader::ThreadRoutine(void* loader)
{
    // Linux keeps 15 characters of a thread's name.
    pthread_setname_np(pthread_self(), "SampleLoaderThr");
    try
    {
        static_cast<ZRKSampleLoader*>(loader)->Run();
    }
    catch (...)
    {
        // Nothing leaves the loader thread; a listener that throws ends the loading.
    }
    return nullptr;
}

bool ZRKSampleLoader::Pause()
{
    // The wake event stays set once the destructor raised it, so no exit is missed.
    const bool took = m_wake.Lock();
    if (!m_exit.load(std::memory_order_acquire))
        m_wake.WaitFor(static_cast<std::uint64_t>(std::chrono::nanoseconds(m_idlePause).count()));
    if (took)
        m_wake.Unlock();
    return m_exit.load(std::memory_order_acquire);
}

void ZRKSampleLoader::Run()
{
    for (;;)
    {
        m_busy.store(false, std::memory_order_release);
        TellDropped();
        FreeRetired();
        if (Pause())
            return;
        TellDropped();

        LoadRequest request;
        if (!m_requests.Pop(request))
            continue;
        ++m_taken;
        // Busy only with a request in hand: a look that finds none would otherwise name the
        // instrument loaded last, and the audio thread would silence that part meanwhile.
        m_currentInstrument.store(request.instrument, std::memory_order_release);
        m_busy.store(true, std::memory_order_release);
        for (;;)
        {
            if (m_exit.load(std::memory_order_acquire))
            {
                CloseFileCounted(request.file);
                return;
            }
            if (!Cancels(m_taken))
                Load(request);
            CloseFileCounted(request.file);
            const bool done = !Cancels(m_taken);
            if (request.listener != nullptr && done)
                CallOut([&] { request.listener->OnSampleDone(); });
            if (Cancels(m_taken))
            {
                if (!DropWaiting(request.listener, done))
                    return;
                break;
            }
            TellDropped();
            FreeRetired();
            if (!m_requests.Pop(request))
                break;
            ++m_taken;
            m_currentInstrument.store(request.instrument, std::memory_order_release);
        }
    }
}

bool ZRKSampleLoader::Cancels(std::uint32_t taken)
{
    if (m_cancel.exchange(false, std::memory_order_acquire))
    {
        m_dropThrough = m_cancelThrough.load(std::memory_order_relaxed);
        m_dropping = true;
    }
    // Taken in queue order: once a request queued after the cancel comes, nothing it covers
    // is left.
    if (m_dropping && static_cast<std::int32_t>(taken - m_dropThrough) > 0)
        m_dropping = false;
    return m_dropping;
}

bool ZRKSampleLoader::DropWaiting(SampleLoaderListener* inHand, bool inHandDone)
{
    LoadRequest dropped;
    bool droppedAny = false;
    // Only what the cancel covers, all of it in the ring: what came after it stands.
    while (static_cast<std::int32_t>(m_dropThrough - m_taken) > 0 && m_requests.Pop(dropped))
    {
        ++m_taken;
        droppedAny = true;
        CloseFileCounted(dropped.file);
        if (m_exit.load(std::memory_order_acquire))
            return false;
        SampleLoaderListener* told = dropped.listener == inHand || dropped.listener == nullptr ? inHand : dropped.listener;
        if (told != nullptr)
            CallOut([told] { told->OnSampleDone(); });
    }
    m_dropping = false;
    // A cancel that came after the request in hand was told done, with nothing waiting,
    // cancelled nothing: its listener keeps the one answer it had.
    if (inHand != nullptr && (!inHandDone || droppedAny))
        CallOut([inHand] { inHand->OnLoadingCancelled(); });
    return true;
}

void ZRKSampleLoader::TellDropped()
{
    DropNotice notice;
    while (!m_exit.load(std::memory_order_acquire) && m_dropped.Pop(notice))
    {
        CloseFileCounted(notice.file);
        if (notice.listener != nullptr)
            CallOut([&notice] { notice.listener->OnSampleDone(); });
    }
}

void ZRKSampleLoader::Load(const LoadRequest& request)
{
    std::unique_ptr<LoadedSample> sample;
    if (request.file != nullptr)
    {
        float rate = 0.0f;
        if (!CallOut([&] { rate = m_rateSource.GetTargetSampleRate(); }))
            return;
        sample = ReadWholeSample(request.file, rate, &m_exit);
    }
    Publish(request.slot, std::move(sample));
}

void ZRKSampleLoader::Publish(int slot, std::unique_ptr<LoadedSample> sample)
{
    std::unique_ptr<LoadedSample> old(m_slots[slot].exchange(sample.release(), std::memory_order_seq_cst));
    if (old == nullptr)
        return;
    // The audio thread may still read the old data until its block ends: an even epoch
    // means no block is running, and any later block finds the new pointer.
    const std::uint32_t epoch = m_epoch.load(std::memory_order_seq_cst);
    if ((epoch & 1) == 0)
        return;
    try
    {
        m_retired.reserve(m_retired.size() + 1);
    }
    catch (const std::bad_alloc&)
    {
        // No room to keep it: wait here for the block to end instead.
        while (m_epoch.load(std::memory_order_seq_cst) == epoch && !m_exit.load(std::memory_order_acquire))
            std::this_thread::yield();
        return;
    }
    m_retired.push_back(Retired { std::move(old), epoch });
}

void ZRKSampleLoader::FreeRetired()
{
    const std::uint32_t epoch = m_epoch.load(std::memory_order_seq_cst);
    std::erase_if(m_retired, [&](const Retired& retired) { return retired.epoch != epoch; });
}

} // namespace StreamingService
