/*
 * Drives play state, pattern loop and song order through host parameters, keeping the transport
 * flag and song position itself. A loop update stores the level count and divide first, then
 * derives the loop position from those stored values. Song playback has two halves that share the
 * SongGroup and SongEntry parameters: one moves them on to an entry with a pattern, the other
 * queues the pattern they point at. Without a pattern reader, the loop and song calls change
 * nothing.
 */
#include "engine/product/KernelSequencerControl.h"

#include "engine/product/KernelSeams.h"
#include "interface/ParameterIds.h"

#include <algorithm>
#include <cmath>

namespace Morvane::Kelto {

namespace {

// A pattern length as the loop arithmetic may use it: at least one step, at most 64.
int ClampPatternLength(int n)
{
    // Keeps the halvings and the logarithm below usable: a reported length of 0 becomes 1, and 100
    // becomes 64.
    return std::clamp(n, 1, 64);
}

} // namespace

void KernelSequencerControl::Start(double position)
{
    // A negative position resumes: the stored song position stays as it is.
    if (position >= 0.0)
        m_songPosition = position;
    m_transportRunning = true;
    // The pattern player follows the play state.
    m_host.SetParameter(ParamId::PlayState, 1.0f);
}

void KernelSequencerControl::Halt(bool stop)
{
    m_transportRunning = false;
    if (stop)
        m_songPosition = 0.0;
    // A stop sends 0 and has rewound the position; a halt that keeps the position sends 2. Start
    // sends 1.
    m_host.SetParameter(ParamId::PlayState, stop ? 0.0f : 2.0f);
}

void KernelSequencerControl::SetSongPosition(double position)
{
    // NaN and infinities are dropped before the stored position or the player can take them;
    // negative values pass.
    if (!std::isfinite(position))
        return;
    m_songPosition = position;
    if (KernelPatternPlayer* player = m_host.GetPatternPlayer())
        player->SetHostPosition(position);
}

void KernelSequencerControl::UpdatePatternLoop(int bank, int pattern, bool reset)
{
    PatternInfoReader* patterns = m_host.GetPatternReader();
    if (patterns == nullptr)
        return;
    const int n = ClampPatternLength(patterns->GetPatternLength(bank, pattern, reset));
    // Number of halvings left below a half-length loop: 16 steps give log2 = 4, so i = 3 (8 to 4,
    // 2, 1). Lengths 1 to 3 give -1 or 0, which must not reach the division by i.
    const int i = n >= 2 ? static_cast<int>(std::floor(std::log2(static_cast<double>(n)))) - 1 : -1;
    // The old level count has to be read before LoopLevels is overwritten below, because the
    // divide is carried over relative to it.
    const float e = Param(ParamId::LoopLevels);
    int f = static_cast<int>(Param(ParamId::LoopDivide) * e) + i - static_cast<int>(e);
    f = f >= 0 && i > 0 ? f / i : 0;
    m_host.SetParameter(ParamId::LoopLevels, static_cast<float>(std::max(i, 0)));
    if (!reset)
        m_host.SetParameter(ParamId::LoopDivide, static_cast<float>(std::clamp(f, 0, 1)));
    UpdatePlayPosition(bank, pattern, false);
}

void KernelSequencerControl::UpdatePlayPosition(int bank, int pattern, bool reset)
{
    PatternInfoReader* patterns = m_host.GetPatternReader();
    if (patterns == nullptr)
        return;
    const int n = ClampPatternLength(patterns->GetPatternLength(bank, pattern, reset));
    // With 16 steps, 3 levels and a divide of 1, h goes 8, 4, 2, 1. It stays at 1 or more, which
    // the divisions by h rely on.
    int h = std::max(n / 2, 1);
    for (float count = Param(ParamId::LoopDivide) * std::floor(Param(ParamId::LoopLevels)); count > 0.0f && h > 1;
         count -= 1.0f)
        h /= 2;
    const int m = h >= 1 ? (m_step / h) * h : 0;
    int o = m;
    KernelPatternPlayer* player = m_host.GetPatternPlayer();
    if (Param(ParamId::LoopMoveMode) > 0.0f && !reset && player != nullptr)
        o = player->GetCurrentPosition();
    // The last of the n / h windows must map to 1, hence one less: 16 steps with h = 4 give t = 3,
    // and o = 12 stores 12 / 3 / 4 = 1. A single window keeps t at 1, never 0.
    int t = n / h;
    if (t > 1)
        t -= 1;
    // Wraps into 1 to n, not 0 to n - 1: with n = 16, position 17 becomes 1 and 32 becomes 16.
    if (o > n)
        o = (o - 1) % n + 1;
    m_host.SetParameter(ParamId::LoopPosition, static_cast<float>(o) / static_cast<float>(t) / static_cast<float>(h));
}

void KernelSequencerControl::StartSongAtPosition()
{
    PatternInfoReader* patterns = m_host.GetPatternReader();
    const SongImage* song = patterns != nullptr ? patterns->GetSongImage() : nullptr;
    if (song == nullptr)
        return;
    const int s = static_cast<int>(Param(ParamId::SongGroup));
    const int e = static_cast<int>(Param(ParamId::SongEntry));
    if (s < 0 || s >= std::min(song->groupCount, SongImage::kMaxGroups))
        return;
    const SongImage::Group& group = song->groups[s];
    if (e < 0 || e >= std::min(group.entryCount, SongImage::kMaxEntries))
        return;
    const int code = group.codes[e];
    if (code < 0)
        return;
    // Each entry plays its whole pass: the queue ids' changes below wait for the pass to end
    // whether or not patterns chosen by hand do.
    m_queueingSongEntry = true;
    // The code packs bank and pattern: 37 is bank 2, pattern 5. The flag has to cover both calls,
    // so no return may come before it is cleared.
    m_host.SetParameter(ParamId::QueuedBank, static_cast<float>(code / 16));
    m_host.SetParameter(ParamId::QueuedPattern, static_cast<float>(code % 16));
    m_queueingSongEntry = false;
}

void KernelSequencerControl::AdvanceSong()
{
    PatternInfoReader* patterns = m_host.GetPatternReader();
    const SongImage* song = patterns != nullptr ? patterns->GetSongImage() : nullptr;
    if (song == nullptr)
        return;
    const int groups = std::min(song->groupCount, SongImage::kMaxGroups);
    const int first = static_cast<int>(Param(ParamId::SongGroup));
    if (first < 0 || first >= groups)
        return;
    int s = first;
    int e = static_cast<int>(Param(ParamId::SongEntry));
    // An entry without a pattern queues nothing, and the song moves on only where a pattern
    // changes: it is passed over, as far as the song holds an entry with a pattern.
    for (int tries = 0; tries < SongImage::kMaxGroups * (SongImage::kMaxEntries + 1); ++tries)
    {
        // Past a group's last entry the song follows the group's link, or repeats the same group
        // if the link is out of range.
        if (++e >= song->groups[s].entryCount)
        {
            const int next = song->groups[s].next;
            if (next >= 0 && next < groups)
                s = next;
            e = 0;
        }
        const SongImage::Group& group = song->groups[s];
        if (e >= 0 && e < std::min(group.entryCount, SongImage::kMaxEntries) && group.codes[e] >= 0)
            break;
    }
    if (s != first)
        m_host.SetParameter(ParamId::SongGroup, static_cast<float>(s));
    m_host.SetParameter(ParamId::SongEntry, static_cast<float>(e));
}

} // namespace Morvane::Kelto
