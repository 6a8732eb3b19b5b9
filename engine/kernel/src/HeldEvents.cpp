/*
 * Keeps a ring of event words for each part, with a hold mark and a replay mark that is set when a
 * hold ends.
 */
#include "engine/kernel/HeldEvents.h"

namespace Morvane::Kelto {

HeldEvents::HeldEvents()
{
    for (int p = 0; p < kPartCount; ++p)
        m_rings[p].owner = static_cast<std::uint8_t>(p);
}

void HeldEvents::SetHold(int commandPart, bool hold)
{
    for (int p = 0; p < kPartCount; ++p)
    {
        if (commandPart != 0 && p != commandPart - 1)
            continue;
        if (hold)
            m_hold[p] = 1;
        else if (m_hold[p] != 0)
        {
            m_hold[p] = 0;
            // Releasing a part that was not held sets no mark.
            m_replayMark[p] = 1;
        }
    }
}

void HeldEvents::Clear(int p)
{
    m_hold[p] = 0;
    m_replayMark[p] = 0;
    Ring& ring = m_rings[p];
    ring.count = ring.write = ring.read = 0;
}

std::optional<std::uint32_t> HeldEvents::Keep(int p, std::uint32_t word)
{
    Ring& ring = m_rings[p];
    std::optional<std::uint32_t> oldest;
    if (ring.count >= kCapacity)
    {
        // A full ring hands its oldest word to the caller, so count stays within kCapacity and the
        // other words keep their order.
        oldest = ring.events[ring.read];
        ring.read = static_cast<std::uint8_t>((ring.read + 1) % kCapacity);
        --ring.count;
    }
    ring.events[ring.write] = word;
    ring.write = static_cast<std::uint8_t>((ring.write + 1) % kCapacity);
    ++ring.count;
    return oldest;
}

} // namespace Morvane::Kelto
