/*
 * Records each part's load, enable and unload state in per-part arrays, along with the part a load
 * command names and the last ready mask taken.
 */
#include "engine/kernel/PartLifecycle.h"

namespace Morvane::Kelto {

PartLifecycle::PartLifecycle()
{
    for (State& state : m_state)
        state = kPart_EMPTY;
}

void PartLifecycle::NoteLoadCommand(int commandPart)
{
    // Zero means all parts, and leaves m_partBeingLoaded as it was.
    if (commandPart == 0)
        m_allPartsLoading = 1;
    else
    {
        m_allPartsLoading = 0;
        m_partBeingLoaded = commandPart;
    }
}

void PartLifecycle::StartUnloading(int p)
{
    m_enabled[p] = 0;
    m_staged[p] = 0;
    m_state[p] = kPart_UNLOADING;
    m_unloadCountdown[p] = kUnloadBlocks;
}

void PartLifecycle::FinishLoad(int p, bool loaded)
{
    if (!loaded)
    {
        m_active[p] = 0;
        return;
    }
    m_active[p] = 1;
    m_enabled[p] = 1;
    m_staged[p] = 0;
}

bool PartLifecycle::TakeNewReadyMask(std::uint16_t mask)
{
    // A zero mask is refused without replacing the stored one.
    if (mask == 0 || mask == m_readyMask)
        return false;
    m_readyMask = mask;
    return true;
}

} // namespace Morvane::Kelto
