#pragma once

// Note releases a part holds back while its hold is on (a sustain), replayed in their order
// once the hold is off.

#include <cstdint>
#include <optional>

namespace Morvane::Kelto {

class HeldEvents
{
public:
    static constexpr int kPartCount = 16;
    static constexpr int kCapacity = 32;

    // One part's held releases, oldest at `read`.
    struct Ring
    {
        std::uint32_t events[kCapacity];
        std::uint8_t count;
        std::uint8_t write;
        std::uint8_t read;
        std::uint8_t owner;
    };

    HeldEvents();

    // Part 0 names every part, 1..16 one part. Turning a hold off marks the part for replay.
    void SetHold(int commandPart, bool hold);
    bool IsHolding(int p) const { return m_hold[p] != 0; }
    // Hold off, without a replay.
    void DropHold(int p) { m_hold[p] = 0; }
    // Hold off, nothing held, nothing to replay (a part that starts loading).
    void Clear(int p);

    // Keeps a release word; when the ring is full its oldest word makes room and is returned
    // for the caller to play now.
    std::optional<std::uint32_t> Keep(int p, std::uint32_t word);

    // The hold went off since the last replay.
    bool ReplayDue(int p) const { return m_replayMark[p] != 0 && m_hold[p] == 0; }
    // Hands every held word to `play`, oldest first, and ends the replay.
    template <class Play>
    void Replay(int p, Play&& play)
    {
        m_replayMark[p] = 0;
        Ring& ring = m_rings[p];
        while (ring.count > 0)
        {
            const std::uint32_t word = ring.events[ring.read];
            ring.read = static_cast<std::uint8_t>((ring.read + 1) % kCapacity);
            --ring.count;
            play(word);
        }
    }

    const Ring& Events(int p) const { return m_rings[p]; }

private:
    Ring m_rings[kPartCount] = {};
    std::int32_t m_hold[kPartCount] = {};
    std::uint8_t m_replayMark[kPartCount] = {};
};

} // namespace Morvane::Kelto
