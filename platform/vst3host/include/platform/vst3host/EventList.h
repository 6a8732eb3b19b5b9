#pragma once

// A fixed list of VST3 events for one process call: room made once, the process path only
// adds, reads and empties.

#include "platform/vst3host/Vst3Kit.h"

#include <vector>

namespace Morvane::Vst3 {

class EventList final : public SbVst::IEventList
{
public:
    static constexpr int kDefaultCapacity = 2048;

    explicit EventList(int capacity = kDefaultCapacity);
    EventList(const EventList&) = delete;
    EventList& operator=(const EventList&) = delete;

    void Clear() { mCount = 0; }
    int Capacity() const { return static_cast<int>(mEvents.size()); }

    Sb::tresult PLUGIN_API queryInterface(const Sb::TUID queried, void** object) override;
    Sb::uint32 PLUGIN_API addRef() override { return 1; }
    Sb::uint32 PLUGIN_API release() override { return 1; }
    Sb::int32 PLUGIN_API getEventCount() override { return mCount; }
    Sb::tresult PLUGIN_API getEvent(Sb::int32 index, SbVst::Event& event) override;
    // kResultFalse once the list is full: the event is lost.
    Sb::tresult PLUGIN_API addEvent(SbVst::Event& event) override;

private:
    std::vector<SbVst::Event> mEvents;
    Sb::int32 mCount = 0;
};

} // namespace Morvane::Vst3
