/*
 * Holds one channel of decoded samples that the kernel pulls block by block while the UI starts
 * and stops it. Both sides share the playing flag and the read position as atomics; the samples
 * and their length are plain data, so SetSamples changes them only while the kernel doesn't hold
 * the source. To free a source, ReleaseFromKernel offers the kernel a token in its place, and
 * DeferRelease keeps the source until it is released.
 */
#include "editor/views/previews/ZRKAudioSource.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace Morvane::Kelto {

namespace {

// The sources the kernel had not let go of when their owner went.
class DeferredSources : private juce::Timer
{
public:
    static DeferredSources& Get()
    {
        static DeferredSources sources;
        return sources;
    }

    void Add(std::unique_ptr<ZRKAudioSource> source)
    {
        m_sources.push_back(std::move(source));
        // Checks every 100 ms, and timerCallback stops the timer once the list is empty.
        startTimer(100);
    }
    int Count() const { return static_cast<int>(m_sources.size()); }
    int Checks() const { return m_checks; }

private:
    ~DeferredSources() override
    {
        // At process exit the kernel is gone: what is left is released with the heap.
        for (auto& source : m_sources)
            (void)source.release();
    }

    void timerCallback() override
    {
        // Erasing an entry destroys its source, so it waits until the kernel has released it.
        std::erase_if(m_sources, [](const std::unique_ptr<ZRKAudioSource>& s) { return s->IsReleased(); });
        ++m_checks;
        if (m_sources.empty())
            stopTimer();
    }

    std::vector<std::unique_ptr<ZRKAudioSource>> m_sources;
    int m_checks = 0;
};

} // namespace

ZRKAudioSource::~ZRKAudioSource() = default;

bool ZRKAudioSource::SetSamples(juce::AudioBuffer<float>&& samples)
{
    // Replacing the buffer now would take away memory that the kernel may be reading, so the old
    // samples stay.
    if (IsEngineHeld())
        return false;
    m_playing.store(false, std::memory_order_release);
    m_samples = std::move(samples);
    // Without a channel the length is 0, which keeps GetNextBlock from reading channel 0.
    m_length = m_samples.getNumChannels() > 0 ? m_samples.getNumSamples() : 0;
    m_position.store(0, std::memory_order_release);
    return true;
}

void ZRKAudioSource::Start()
{
    m_started = true;
    m_position.store(0, std::memory_order_release);
    // Set after the position, so a thread that sees the flag also sees the rewind. An empty source
    // doesn't start, but listeners are still told.
    m_playing.store(m_length > 0, std::memory_order_release);
    sendSynchronousChangeMessage();
}

void ZRKAudioSource::Stop()
{
    m_playing.store(false, std::memory_order_release);
    sendSynchronousChangeMessage();
}

bool ZRKAudioSource::IsPlaying() const
{
    // The flag stays set when the samples run out; with 1000 frames, position 1000 is what ends
    // playing.
    return m_playing.load(std::memory_order_acquire) && m_position.load(std::memory_order_acquire) < m_length;
}

bool ZRKAudioSource::ReleaseFromKernel(const HandOver& handOver, int timeoutMs)
{
    m_playing.store(false, std::memory_order_release);
    // The token is handed over only while it is unreleased, so a repeated call doesn't send it
    // again.
    if (!m_token.released.load(std::memory_order_acquire))
        handOver(&m_token);
    // Polls every 5 ms, and a timeout of 0 just reports the present state.
    for (int waited = 0; !IsReleased() && waited < timeoutMs; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return IsReleased();
}

void ZRKAudioSource::DeferRelease(std::unique_ptr<ZRKAudioSource> source)
{
    // A source that is already released is destroyed as this function's argument goes away.
    if (source == nullptr || source->IsReleased())
        return;
    DeferredSources::Get().Add(std::move(source));
}

int ZRKAudioSource::DeferredCount()
{
    return DeferredSources::Get().Count();
}

int ZRKAudioSource::DeferredChecks()
{
    return DeferredSources::Get().Checks();
}

bool ZRKAudioSource::IsReady()
{
    return m_playing.load(std::memory_order_acquire) && m_length > 0;
}

void ZRKAudioSource::SetPlaying(bool playing)
{
    m_engineHeld.store(playing, std::memory_order_release);
}

void ZRKAudioSource::SetNextReadPosition(std::int64_t frame)
{
    m_position.store(std::clamp<std::int64_t>(frame, 0, m_length), std::memory_order_release);
}

std::int64_t ZRKAudioSource::GetNextReadPosition()
{
    return m_position.load(std::memory_order_acquire);
}

std::int64_t ZRKAudioSource::GetTotalLength()
{
    return m_length;
}

void ZRKAudioSource::GetNextBlock(float* samples, int frames)
{
    if (frames <= 0)
        return;
    const std::int64_t position = m_position.load(std::memory_order_acquire);
    // With 1000 frames, position 900 and a request for 256, 100 are copied, 156 are zeroed and the
    // position becomes 1000. At the end the block is all silence.
    const std::int64_t available = std::clamp<std::int64_t>(m_length - position, 0, frames);
    if (available > 0)
        std::memcpy(samples, m_samples.getReadPointer(0, static_cast<int>(position)),
                    static_cast<std::size_t>(available) * sizeof(float));
    std::fill(samples + available, samples + frames, 0.0f);
    m_position.store(position + available, std::memory_order_release);
}

void ZRKAudioSource::ReleaseToken::GetNextBlock(float* samples, int frames)
{
    // The token yields silence for as long as the kernel reads it, and a negative count writes
    // nothing.
    std::fill(samples, samples + std::max(frames, 0), 0.0f);
}

} // namespace Morvane::Kelto
