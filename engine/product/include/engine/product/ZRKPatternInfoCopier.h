#pragma once

// The pattern snapshot: a thread that copies the project's pattern banks and song into an
// image of its own when the kernel asks (when recording starts), so that the editor side
// can read the patterns as they were before the recording, for undo.
//
// The audio thread only publishes the source through an atomic pointer and wakes the thread
// (a futex wake while it sleeps, no lock); it never waits. The thread sleeps until a request,
// a released image or its exit wakes it, and clears the pointer only after the copy has
// finished, so a reader that got the image from
// TryGetSnapshot never sees a copy in progress. A reader holds the image it got until it
// lets it go (ReleaseSnapshot): a copy asked for meanwhile waits on the thread, as a
// recording pass may start again while the editor still reads the last image.
//
// The reader announces itself and then checks that no copy is pending; the thread checks
// for a reader after it found the pending source and before it writes. All four accesses
// are sequentially consistent, so either the reader sees the pending copy and withdraws,
// or the thread sees the reader and waits.
//
// The thread touches only a state it shares with the copier, and the source of a copy, which
// it reads a slice at a time inside a gate its owner closes before the source goes
// (CloseSource): closing abandons the copy and waits for one slice at most. So the copier
// may go before its thread: a thread that has not ended kStopWaitMilliseconds after it was
// woken to stop is left to end by itself (logged), the shared state going with the last of
// them.

#include "engine/product/KernelSeams.h"
#include "platform/PageMemory.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace Morvane::Kelto {

class ZRKPatternInfoCopier
{
public:
    static constexpr std::size_t kBankBytes = PatternLayout::kBankBytes;
    static constexpr int kBanks = PatternLayout::kBanks;
    static constexpr std::size_t kImageBytes = kBankBytes * kBanks;
    // A copy reads its source this much at a time, and looks between slices whether the source
    // was closed: closing it waits for one slice at most.
    static constexpr std::size_t kSliceBytes = std::size_t{1} << 20;
    // How long closing the source waits for the slice being read before it logs that it waits
    // on (a slice is a plain memory copy: only a machine that does not schedule the thread
    // takes that long, and the source must not go under it).
    static constexpr int kSourceCloseWaitMilliseconds = 1000;
    // How long a stop waits for the thread: it wakes at once, so only a machine that does not
    // schedule it takes longer.
    static constexpr int kStopWaitMilliseconds = 1000;

    // Fills a fresh image with the project's default patterns.
    using DefaultFill = void (*)(std::uint8_t* banks, std::size_t bytes);

    // Starts the thread.
    ZRKPatternInfoCopier();
    // Closes the source and stops the thread (see CloseSource and Stop).
    ~ZRKPatternInfoCopier();

    ZRKPatternInfoCopier(const ZRKPatternInfoCopier&) = delete;
    ZRKPatternInfoCopier& operator=(const ZRKPatternInfoCopier&) = delete;

    // How a never-copied image is filled when first asked for (null: zeros).
    void SetDefaultFill(DefaultFill fill) { m_fill = fill; }

    // Audio thread: asks for a copy of the four banks at `banks` and of `song`. The banks
    // must stay valid until the copy is done (TryGetSnapshot gives non-null again) or the
    // source is closed; the song is taken at once, as its publisher may replace it any block.
    // False when a copy is still pending or the source is closed.
    bool RequestCopy(const std::uint8_t* banks, const SongImage* song);

    // The image when no copy is pending, else null (ask again later). An image given is held,
    // unchanged, until ReleaseSnapshot; each must be released. A never-copied image gets its
    // default fill on the first ask (the reader side is one thread).
    const std::uint8_t* TryGetSnapshot();
    void ReleaseSnapshot();
    // The song of the image; read it while holding the image.
    const SongImage& GetSong() const;
    // The owner of the banks calls it before freeing them, once no more copies can be asked
    // for: a copy pending or in progress is abandoned (its image is never handed out), no
    // copy is taken from then on, and it returns once the thread no longer reads the source.
    // A slice being read is waited for: past kSourceCloseWaitMilliseconds with an error line.
    void CloseSource();
    // Wakes the thread to stop and waits up to kStopWaitMilliseconds for it to end: true when
    // it has; false when it is left to end by itself (logged once). The same answer when
    // asked again. Closes the source first.
    bool Stop();
    // Threads left to end by themselves that have not ended yet.
    static int CountThreadsLeftRunning();

    int GetCopyCount() const;
    // The looks for a pending copy the thread has begun.
    int GetLookCount() const;
    // The wakes so far (requests and released images), and the count as it stood when the
    // thread's last finished look began: once that reaches a count read after a call, the
    // thread has acted on the call.
    std::uint32_t GetWakeCount() const;
    std::uint32_t GetLookedAtWake() const;

    // Tests: where the thread calls the observer, which may hold it there.
    enum class ThreadPoint
    {
        kLook,  // at the start of each look, outside the source
        kSlice, // inside the source's gate, before it reads a slice
    };
    // Tests: called on every copier's thread at each point (null: none, as in the product).
    static void SetThreadObserver(void (*observer)(ThreadPoint));

private:
    // What the thread shares with the copier.
    struct Shared;

    std::shared_ptr<Shared> m_shared;
    // Stop's answer once it was asked.
    std::optional<bool> m_stopped;
    bool m_filled = false;
    DefaultFill m_fill = nullptr;
};

} // namespace Morvane::Kelto
