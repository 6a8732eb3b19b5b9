/*
 * A shared blink clock: on each tick it flips a phase between 0 and 1 and reports it to the
 * listeners registered under each id from kFirstId to kLastId.
 */
#include "events/ZRKTimer.h"

#include <vector>

namespace Morvane::Kelto {

ZRKTimer::ZRKTimer()
{
    startTimer(kBlinkMilliseconds);
}

ZRKTimer::~ZRKTimer()
{
    stopTimer();
}

void ZRKTimer::AddListener(int id, ZRKTimerListener* listener)
{
    if (listener != nullptr)
        m_listeners.emplace(id, listener);
}

void ZRKTimer::RemoveListener(int id, ZRKTimerListener* listener)
{
    const auto [first, last] = m_listeners.equal_range(id);
    // Erases duplicates of the pair too; erase returns the next iterator, as the erased one is
    // invalid.
    for (auto it = first; it != last;)
        it = it->second == listener ? m_listeners.erase(it) : std::next(it);
}

void ZRKTimer::Tick()
{
    m_phase = m_phase == 0 ? 1 : 0;
    for (int id = kFirstId; id <= kLastId; ++id)
    {
        // A listener may leave (or another join) while it is called: call a snapshot of the
        // id's listeners that are still registered.
        const auto [first, last] = m_listeners.equal_range(id);
        if (first == last)
            continue;
        std::vector<ZRKTimerListener*> listeners;
        for (auto it = first; it != last; ++it)
            listeners.push_back(it->second);
        for (ZRKTimerListener* listener : listeners)
        {
            const auto [from, to] = m_listeners.equal_range(id);
            for (auto it = from; it != to; ++it)
                if (it->second == listener)
                {
                    listener->OnTimer(id, m_phase);
                    // The callback may have erased this entry, so the iterator must not be
                    // advanced. A listener added twice is called twice, through its two snapshot
                    // entries.
                    break;
                }
        }
    }
}

} // namespace Morvane::Kelto
