#include "engine/product/SamplePreviewSource.h"

#include <atomic>
#include <mutex>

namespace Morvane::Kelto {

namespace {

// A place of the table. Its turn changes before its source is taken away, so a reader that
// sees the same turn before and after reading the source read a source that was there.
struct Place
{
    std::atomic<std::uint32_t> turn { 0 };
    std::atomic<SamplePreviewSource*> source { nullptr };
};

Place gPlaces[SamplePreviewSource::kTablePlaces];
// Sources are made and destroyed off the audio thread; only they take it.
std::mutex gTaking;

constexpr std::uint64_t HandleOf(int place, std::uint32_t turn)
{
    return static_cast<std::uint64_t>(turn) << 32 | static_cast<std::uint64_t>(place + 1);
}

} // namespace

SamplePreviewSource::SamplePreviewSource()
{
    const std::lock_guard<std::mutex> lock(gTaking);
    for (int p = 0; p < kTablePlaces; ++p)
    {
        Place& place = gPlaces[p];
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

SamplePreviewSource::~SamplePreviewSource()
{
    if (m_handle == 0)
        return;
    const std::lock_guard<std::mutex> lock(gTaking);
    Place& place = gPlaces[(m_handle & 0xFFFFFFFFu) - 1];
    place.turn.fetch_add(1, std::memory_order_acq_rel);
    place.source.store(nullptr, std::memory_order_release);
}

SamplePreviewSource* SamplePreviewSource::Find(std::uint64_t handle)
{
    const std::uint64_t number = handle & 0xFFFFFFFFu;
    const auto turn = static_cast<std::uint32_t>(handle >> 32);
    if (number == 0 || number > static_cast<std::uint64_t>(kTablePlaces) || turn == 0)
        return nullptr;
    const Place& place = gPlaces[number - 1];
    if (place.turn.load(std::memory_order_acquire) != turn)
        return nullptr;
    SamplePreviewSource* source = place.source.load(std::memory_order_acquire);
    if (place.turn.load(std::memory_order_acquire) != turn)
        return nullptr;
    return source;
}

} // namespace Morvane::Kelto
