#pragma once

// The editor's sample preview as the product kernel plays it: a positionable source the
// editor owns and keeps alive while it is set in the kernel (it clears the kernel's pointer
// before releasing it). Every call but construction and destruction comes from the audio
// thread: implementations take no lock, never allocate and never wait.

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Morvane::Kelto {

class SamplePreviewSource;

namespace SamplePreviewTable {

constexpr int kPlaces = 256;

// A place of the table. Its turn changes before its source is taken away, so a reader that
// sees the same turn before and after reading the source read a source that was there.
struct Place
{
    std::atomic<std::uint32_t> turn { 0 };
    std::atomic<SamplePreviewSource*> source { nullptr };
};

// One table for the process (inline: one definition however many libraries include this).
inline Place places[kPlaces];
// Sources are made and destroyed off the audio thread; only they take it.
inline std::mutex taking;

constexpr std::uint64_t HandleOf(int place, std::uint32_t turn)
{
    return static_cast<std::uint64_t>(turn) << 32 | static_cast<std::uint64_t>(place + 1);
}

} // namespace SamplePreviewTable

// Commands name a source by its handle, never by its address: each source takes a place in a
// process-wide table while it lives, and a handle names that place and the source's turn in
// it, so that a command naming a source gone (or one never made) finds nothing.
class SamplePreviewSource
{
public:
    static constexpr int kTablePlaces = SamplePreviewTable::kPlaces;

    SamplePreviewSource();
    virtual ~SamplePreviewSource();
    SamplePreviewSource(const SamplePreviewSource&) = delete;
    SamplePreviewSource& operator=(const SamplePreviewSource&) = delete;

    // This source's handle; 0 (which names no source) when every place was taken.
    std::uint64_t Handle() const { return m_handle; }
    // The living source a handle names, null for any other handle. Audio thread: no lock.
    static SamplePreviewSource* Find(std::uint64_t handle);

    // Whether the source has its sample and can be played.
    virtual bool IsReady() = 0;
    // The playing mark the kernel sets when the preview starts and clears when it refuses it.
    virtual void SetPlaying(bool playing) = 0;
    virtual void SetNextReadPosition(std::int64_t frame) = 0;
    virtual std::int64_t GetNextReadPosition() = 0;
    virtual std::int64_t GetTotalLength() = 0;
    // The next `frames` frames of the sample's first channel; frames past the end are 0.
    virtual void GetNextBlock(float* samples, int frames) = 0;

private:
    std::uint64_t m_handle = 0;
};

inline SamplePreviewSource::SamplePreviewSource()
{
    using namespace SamplePreviewTable;
    const std::lock_guard<std::mutex> lock(taking);
    for (int p = 0; p < kTablePlaces; ++p)
    {
        Place& place = places[p];
        if (place.source.load(std::memory_order_relaxed) != nullptr)
            continue;
        // Turn 0 is never handed out: handle 0 names no source.
        std::uint32_t turn = place.turn.load(std::memory_order_relaxed) + 1;
        if (turn == 0)
            turn = 1;
        place.source.store(this, std::memory_order_relaxed);
        place.turn.store(turn, std::memory_order_release);
        m_handle = HandleOf(p, turn);
        return;
    }
}

inline SamplePreviewSource::~SamplePreviewSource()
{
    if (m_handle == 0)
        return;
    using namespace SamplePreviewTable;
    const std::lock_guard<std::mutex> lock(taking);
    Place& place = places[(m_handle & 0xFFFFFFFFu) - 1];
    place.turn.fetch_add(1, std::memory_order_acq_rel);
    place.source.store(nullptr, std::memory_order_release);
}

inline SamplePreviewSource* SamplePreviewSource::Find(std::uint64_t handle)
{
    const std::uint64_t number = handle & 0xFFFFFFFFu;
    const auto turn = static_cast<std::uint32_t>(handle >> 32);
    if (number == 0 || number > static_cast<std::uint64_t>(kTablePlaces) || turn == 0)
        return nullptr;
    const SamplePreviewTable::Place& place = SamplePreviewTable::places[number - 1];
    if (place.turn.load(std::memory_order_acquire) != turn)
        return nullptr;
    SamplePreviewSource* source = place.source.load(std::memory_order_acquire);
    if (place.turn.load(std::memory_order_acquire) != turn)
        return nullptr;
    return source;
}

} // namespace Morvane::Kelto
