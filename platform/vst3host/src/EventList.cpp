/*
 * Keeps events in a vector sized once by the constructor: addEvent fills the next free slot and
 * getEvent copies one out by index.
 */
#include "platform/vst3host/EventList.h"

namespace Morvane::Vst3 {

// A capacity of zero or less gives a list that refuses every event.
EventList::EventList(int capacity) : mEvents(static_cast<std::size_t>(capacity > 0 ? capacity : 0)) {}

Sb::tresult EventList::queryInterface(const Sb::TUID queried, void** object)
{
    if (object == nullptr)
        return Sb::kInvalidArgument;
    if (Sb::FUnknownPrivate::iidEqual(queried, SbVst::IEventList::iid) || Sb::FUnknownPrivate::iidEqual(queried, Sb::FUnknown::iid))
    {
        *object = static_cast<SbVst::IEventList*>(this);
        return Sb::kResultOk;
    }
    *object = nullptr;
    return Sb::kNoInterface;
}

Sb::tresult EventList::getEvent(Sb::int32 index, SbVst::Event& event)
{
    if (index < 0 || index >= mCount)
        return Sb::kResultFalse;
    event = mEvents[static_cast<std::size_t>(index)];
    return Sb::kResultOk;
}

Sb::tresult EventList::addEvent(SbVst::Event& event)
{
    // Nothing grows here: with capacity 2 the third event is refused and the first two stay.
    if (mCount >= static_cast<Sb::int32>(mEvents.size()))
        return Sb::kResultFalse;
    mEvents[static_cast<std::size_t>(mCount++)] = event;
    return Sb::kResultOk;
}

} // namespace Morvane::Vst3
