// The controller surface with every writer at once (run under ThreadSanitizer too): the
// audio thread ticks and changes parameters, the message thread changes parameters, posts
// lamps and texts and refreshes, the controller's messages arrive on the MIDI input thread
// and go through the item mapping, and the controller thread sends what is queued.

#include "ControllerLinkSupport.h"
#include "ControllerSurfaceSupport.h"

#include "events/ZRKHWMapper.h"
#include "events/ZRKHWMsgManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace Morvane::Kelto {
namespace ControllerSurfaceStressTests {

using Testing::ControllerSimulator;
using Testing::SurfaceProcessor;

// Ids of every kind of row of the lamps' table, with values in and out of their ranges. No
// step is held: held-step edits write the pattern store in place, which the engine and the
// step lamps read without a lock by the store's design.
constexpr int kIds[] = { 7, 10, 23, 30, 105, 2990, 3042, 3122, 3130, 3131, 3140, 3141, 3142, 3143, 3144, 3145, 3146,
                         3150, 3151, 3153, 3154, 3155, 3161, 3837, 3849, 3858, 3861, 3890, 3899, 3917, 4520 };
constexpr float kValues[] = { 0.0f, 1.0f, 2.0f, 3.0f, 0.5f, 17.0f, -1.0f };

TEST(ControllerSurfaceStress, AudioMessageAndMidiThreadsDriveTheSurfaceTogether)
{
    Testing::PortsAndClock link;
    ControllerSimulator simulator { link.ports, "Kelto Controller", "Kelto Controller",
                                    ControllerSimulator::kFullController };
    ZRKHWMapper mapper { link.scheduler, link.inputs, link.ports };
    SurfaceProcessor processor;
    processor.RecordLamps(false);
    mapper.SetTarget(&processor);
    ASSERT_TRUE(link.FindController(mapper.GetManager(), { &simulator }, false));
    auto messages = std::make_unique<ZRKHWMsgManager>(&processor, &mapper, nullptr);
    processor.ForwardLampsTo(messages.get());

    std::atomic<bool> done { false };
    std::atomic<int> ticks { 0 };
    std::thread audio([&] {
        ZRKHWMsgManager::LinesRecord record {};
        for (int i = 0; !done.load(); ++i)
        {
            const int id = kIds[i % std::size(kIds)];
            const float value = kValues[i % std::size(kValues)];
            processor.Set(id, value);
            messages->OnParameterChanged(ParamId{id}, value);
            messages->Tick();
            if (i % 7 == 0)
                messages->PostDisplayText("Kit Loaded", 10, 0, 0);
            if (i % 11 == 0)
                messages->RequestFlash();
            while (messages->PopDisplayLines(record))
            {
            }
            ++ticks;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    std::thread message([&] {
        for (int i = 0; !done.load(); ++i)
        {
            const int id = kIds[(i * 5) % std::size(kIds)];
            const float value = kValues[(i * 3) % std::size(kValues)];
            processor.Set(id, value);
            messages->OnParameterChanged(ParamId{id}, value);
            messages->PostParameterValue(i % 69, i & 1);
            messages->PostParameterDisplay(ParamId{i % 2 == 0 ? 3 : 3146});
            if (i % 50 == 0)
            {
                messages->RefreshStateFromParameters();
                messages->SetFullRefreshPending();
            }
            if (i % 16 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    // The controller: encoders, buttons, pads, pressure, the touch strip (MIDI input thread).
    for (int round = 0; round < 300; ++round)
    {
        simulator.SendControlChange(round % 36, 60 + round % 9);
        simulator.SendNote(17, round % 56, round % 2 == 0);
        simulator.SendNote(round % 8, 100, round % 3 != 0);
        simulator.SendPressure(round % 8, round % 128);
        simulator.SendNote(64 + round % 2, 50, round % 4 < 2);
        if (round % 20 == 0)
            link.Settle({ &simulator });
    }
    link.Settle({ &simulator });
    while (ticks.load() < 200)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    done.store(true);
    audio.join();
    message.join();
    processor.ForwardLampsTo(nullptr);
    messages.reset();
    link.Settle({ &simulator });

    EXPECT_FALSE(processor.TakeRecords().empty()) << "the controller's messages reached the processor";
    int lamps = 0;
    for (const Testing::Bytes& m : simulator.GetReceived())
        lamps += m.size() == 3 && m[1] == 16 ? 1 : 0;
    EXPECT_GT(lamps, 0) << "lamps reached the controller";
}

// Two threads that are not the audio thread post lamps at once: each waits its turn at the
// queue, so none of their lamps is lost while the queue has room.
TEST(ControllerSurfaceStress, LampsPostedFromTwoThreadsAtOnceAreAllQueued)
{
    SurfaceProcessor processor;
    ZRKHWMsgManager messages { &processor, nullptr, nullptr, false };
    constexpr int kEach = 1500; // both together fit the queue
    std::atomic<int> accepted { 0 };
    std::atomic<bool> go { false };
    const auto poster = [&](int first) {
        while (!go.load())
        {
        }
        for (int i = 0; i < kEach; ++i)
            accepted += messages.PostParameterValue(first + i % 8, i & 1) ? 1 : 0;
    };
    std::thread a(poster, 0);
    std::thread b(poster, 16);
    go.store(true);
    a.join();
    b.join();
    EXPECT_EQ(accepted.load(), 2 * kEach);
    int popped = 0;
    int element = 0;
    int value = 0;
    while (messages.PopLedRequest(element, value))
        ++popped;
    EXPECT_EQ(popped, 2 * kEach);
}

} // namespace ControllerSurfaceStressTests
} // namespace Morvane::Kelto
