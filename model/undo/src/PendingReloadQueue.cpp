/*
 * Passes pad and kit reloads to the owner and keeps the ones it refuses, in order of arrival. A
 * request goes straight to the owner when nothing waits; otherwise it joins the queue, and Retry
 * works from the front until the owner refuses again. A request that has been refused for too long
 * is logged and dropped, so that it cannot hold up those behind it.
 */
#include "model/undo/PendingReloadQueue.h"

#include "model/UIEventManagerInterface.h"

#include "base/core/Log.h"

#include <algorithm>

namespace Morvane::Kelto {

PendingReloadQueue::PendingReloadQueue(UIEventManagerInterface& owner) : m_owner(owner) {}

PendingReloadQueue::~PendingReloadQueue()
{
    stopTimer();
}

std::uint32_t PendingReloadQueue::Now() const
{
    return juce::Time::getMillisecondCounter();
}

void PendingReloadQueue::RequestPadReload(int pad)
{
    if (pad < 0 || pad > 15)
        return;
    // A waiting kit reload covers every pad: a request for pad 3 is dropped when either pad 3 or
    // the kit is already in the queue.
    const bool covered = std::any_of(m_requests.begin(), m_requests.end(),
                                     [pad](const Request& r) { return r.pad == pad || r.pad == kKit; });
    if (!covered)
        Add(pad);
}

void PendingReloadQueue::RequestKitReload()
{
    // The kit reload replaces all that waits, an earlier kit request included, and its waiting
    // time starts anew.
    m_requests.clear();
    Add(kKit);
}

void PendingReloadQueue::Add(int pad)
{
    // Something waits before it: the manager is busy, the retries keep the order.
    if (m_requests.empty() && Ask(pad))
        return;
    m_requests.push_back({ pad, Now() });
    if (!isTimerRunning())
        startTimer(kRetryMilliseconds);
}

bool PendingReloadQueue::Ask(int pad)
{
    return pad == kKit ? m_owner.LoadKitUndoState() : m_owner.LoadUndoRedoState(pad);
}

void PendingReloadQueue::Retry()
{
    while (!m_requests.empty())
    {
        // A copy, because the pad is still read for the log after the entry has been popped.
        const Request head = m_requests.front();
        if (Ask(head.pad))
        {
            m_requests.pop_front();
            continue;
        }
        // A refusal within the time limit ends this pass, so a later request cannot overtake the
        // head. Past the limit the head is dropped and the loop asks for the next one at once.
        if (Now() - head.since < kGiveUpMilliseconds)
            break;
        m_requests.pop_front();
        if (head.pad == kKit)
            MORVANE_LOG("preset", kLogError, "undo: the kit reload was refused for 10 s and is given up");
        else
            MORVANE_LOG("preset", kLogError, "undo: the reload of pad ", head.pad + 1,
                        " was refused for 10 s and is given up");
    }
    if (m_requests.empty())
        stopTimer();
}

std::deque<int> PendingReloadQueue::GetWaiting() const
{
    std::deque<int> pads;
    for (const Request& r : m_requests)
        pads.push_back(r.pad);
    return pads;
}

void PendingReloadQueue::Clear()
{
    m_requests.clear();
    stopTimer();
}

} // namespace Morvane::Kelto
