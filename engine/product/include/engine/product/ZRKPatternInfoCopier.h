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

#include "engine/product/KernelSeams.h"
#include "platform/PageMemory.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Morvane::Kelto {

class ZRKPatternInfoCopier : public juce::Thread
{
public:
    static constexpr std::size_t kBankBytes = PatternLayout::kBankBytes;
    static constexpr int kBanks = PatternLayout::kBanks;
    static constexpr std::size_t kImageBytes = kBankBytes * kBanks;

    // Fills a fresh image with the project's default patterns.
    using DefaultFill = void (*)(std::uint8_t* banks, std::size_t bytes);

    ZRKPatternInfoCopier();
    ~ZRKPatternInfoCopier() override;

    // How a never-copied image is filled when first asked for (null: zeros).
    void SetDefaultFill(DefaultFill fill) { m_fill = fill; }

    // Audio thread: asks for a copy of the four banks at `banks` and of `song`. The banks
    // must stay valid until the copy is done (TryGetSnapshot gives non-null again); the song
    // is taken at once, as its publisher may replace it any block. False when a copy is
    // still pending.
    bool RequestCopy(const std::uint8_t* banks, const SongImage* song);

    // The image when no copy is pending, else null (ask again later). An image given is held,
    // unchanged, until ReleaseSnapshot; each must be released. A never-copied image gets its
    // default fill on the first ask (the reader side is one thread).
    const std::uint8_t* TryGetSnapshot();
    void ReleaseSnapshot();
    // The song of the image; read it while holding the image.
    const SongImage& GetSong() const { return m_song; }
    // Waits until no copy is pending, so that the source may go: the owner of the banks
    // calls it before freeing them (after no more copies can be asked for, and with no image
    // held: a copy waits for its reader).
    void WaitUntilIdle();
    int GetCopyCount() const { return m_copies.load(std::memory_order_acquire); }
    // The looks for a pending copy the thread has begun.
    int GetLookCount() const { return m_looks.load(std::memory_order_seq_cst); }
    // The wakes so far (requests and released images), and the count as it stood when the
    // thread's last finished look began: once that reaches a count read after a call, the
    // thread has acted on the call.
    std::uint32_t GetWakeCount() const { return m_wakes.load(std::memory_order_seq_cst); }
    std::uint32_t GetLookedAtWake() const { return m_lookedAt.load(std::memory_order_acquire); }

    void run() override;

private:
    void RunCopies();
    void Wake();

    Platform::PageMemory m_image;
    SongImage m_song;
    std::atomic<const std::uint8_t*> m_pendingBanks{nullptr};
    // Written by the audio thread only while no copy is pending.
    SongImage m_pendingSong;
    std::atomic<int> m_copies{0};
    std::atomic<int> m_looks{0};
    std::atomic<std::uint32_t> m_wakes{0};
    std::atomic<std::uint32_t> m_lookedAt{0};
    // Readers holding the image.
    std::atomic<int> m_readers{0};
    std::atomic<bool> m_runStarted{false};
    std::atomic<bool> m_runFinished{false};
    bool m_filled = false;
    DefaultFill m_fill = nullptr;
};

} // namespace Morvane::Kelto
