#pragma once

// The sample preview's source: the first channel of the previewed file, read into memory off
// the audio thread when the file loads (at most kMaxFrames frames), played by the kernel in
// its own blocks. The kernel takes it through the UI event manager's preview hand-over and
// pulls it on the audio thread: those calls read memory and atomics only (no lock, no
// allocation, no file). Everything else runs on the message thread.
//
// Letting go: the kernel keeps a hand-over until it is replaced, so the source is given back
// by handing over its release token, a source that is never ready: the kernel then forgets
// what it held and marks the token, and as hand-overs are taken in order nothing of this
// source is read after that mark. ReleaseFromKernel waits a bounded time for it; a source
// still unmarked then is kept (DeferRelease) and freed only once marked.

#include "interface/SamplePreviewSource.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace Morvane::Kelto {

class ZRKAudioSource final : public SamplePreviewSource, public juce::ChangeBroadcaster
{
public:
    // About 5.8 minutes at 48 kHz (64 MB of samples); a longer file plays its first part.
    static constexpr std::int64_t kMaxFrames = std::int64_t { 1 } << 24;
    // The hand-over of the UI event manager: the source whose handle the kernel receives
    // (null taken back).
    using HandOver = std::function<void(SamplePreviewSource*)>;

    ZRKAudioSource() = default;
    ~ZRKAudioSource() override;

    // --- message thread ---
    // New samples (the first channel), only while the kernel holds nothing of this source;
    // false (nothing changed) otherwise.
    bool SetSamples(juce::AudioBuffer<float>&& samples);
    // Plays from the start: marks it started (for good) and tells the change listeners.
    void Start();
    // Stops; the kernel drops it at its next block. Tells the change listeners.
    void Stop();
    bool IsPlaying() const;
    bool WasStarted() const { return m_started; }
    // The kernel's mark: set while it plays this source.
    bool IsEngineHeld() const { return m_engineHeld.load(std::memory_order_acquire); }
    bool HasSamples() const { return m_length > 0; }

    // Stops and hands the release token over; true when the kernel marked it within the
    // bound (then nothing of this source is read any more).
    bool ReleaseFromKernel(const HandOver& handOver, int timeoutMs);
    bool IsReleased() const { return m_token.released.load(std::memory_order_acquire); }

    // Keeps a source the kernel has not let go of yet and frees it once it has (checked on
    // the message thread every 100 ms); one that is released already goes at once.
    static void DeferRelease(std::unique_ptr<ZRKAudioSource> source);
    static int DeferredCount();
    // How many of those checks have run (a test waits for the next one).
    static int DeferredChecks();

    // --- audio thread (the kernel) ---
    bool IsReady() override;
    void SetPlaying(bool playing) override;
    void SetNextReadPosition(std::int64_t frame) override;
    std::int64_t GetNextReadPosition() override;
    std::int64_t GetTotalLength() override;
    void GetNextBlock(float* samples, int frames) override;

private:
    // The never-ready source whose hand-over takes this one back.
    struct ReleaseToken final : SamplePreviewSource
    {
        bool IsReady() override { return false; }
        void SetPlaying(bool) override { released.store(true, std::memory_order_release); }
        void SetNextReadPosition(std::int64_t) override {}
        std::int64_t GetNextReadPosition() override { return 0; }
        std::int64_t GetTotalLength() override { return 0; }
        void GetNextBlock(float* samples, int frames) override;

        std::atomic<bool> released { false };
    };

    juce::AudioBuffer<float> m_samples;
    std::int64_t m_length = 0;
    std::atomic<std::int64_t> m_position { 0 };
    std::atomic<bool> m_playing { false };
    std::atomic<bool> m_engineHeld { false };
    bool m_started = false;
    ReleaseToken m_token;
};

} // namespace Morvane::Kelto
