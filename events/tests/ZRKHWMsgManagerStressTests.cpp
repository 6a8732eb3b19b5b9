// The controller thread while the processor's threads post to it: texts and lamp values from
// two threads, the audio thread's ticks and the processor taking the shown lines back, the
// thread running on its own (run under ThreadSanitizer too).

#include "events/ZRKHWMapper.h"
#include "events/ZRKHWMsgManager.h"

#include "interface/AudioProcessorInterface.h"
#include "platform/midiport/VirtualMidiPorts.h"
#include "testing/ThreadWatch.h"
#include "testing/controller/ManualControllerScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace Morvane::Kelto {
namespace ZRKHWMsgManagerStressTests {

class SilentProcessor : public AudioProcessorInterface
{
public:
    void SetParameter(Kelto::ParamId, float, ParameterChangeFlags) override {}
    void HandleControlEvent(Kelto::ParamId, std::uint8_t, std::uint8_t, std::uint8_t, int, int, int) override {}
    float GetParameter(Kelto::ParamId) override { return 0.0f; }
};

// A controller link of its own, whose clock and message thread never move here.
struct Link
{
    Platform::VirtualMidiPorts ports;
    ZRKMidiInputs inputs { ports };
    Testing::ManualControllerScheduler scheduler;
    ZRKHWMapper mapper { scheduler, inputs, ports };
};

TEST(ZRKHWMsgManagerStress, PostsFromSeveralThreadsWhileTheThreadShowsThem)
{
    SilentProcessor processor;
    Link link;
    ZRKHWMapper& mapper = link.mapper;
    auto messages = std::make_unique<ZRKHWMsgManager>(&processor, &mapper, nullptr);
    messages->SetRefreshPending();

    std::atomic<bool> done { false };
    const auto poster = [&](const char* text) {
        for (int round = 0; round < 3000; ++round)
        {
            messages->PostDisplayText(text, static_cast<int>(std::strlen(text)), round % 3, 0);
            messages->PostParameterValue(round % 64, round & 1);
            if (round % 100 == 0)
                std::this_thread::yield();
        }
    };
    std::thread first(poster, "Copying Pattern\nA1 to A3");
    std::thread second(poster, "Erasing\nPad 3 and a line that scrolls");

    // The audio thread: ticks, flashes and takes the lines back until both posters end and
    // the last text was shown.
    std::atomic<int> shown { 0 };
    std::thread audio([&] {
        ZRKHWMsgManager::LinesRecord record {};
        while (!done.load())
        {
            messages->Tick();
            messages->RequestFlash();
            while (messages->PopDisplayLines(record))
            {
                char bytes[sizeof record + 1] = {};
                std::memcpy(bytes, record.data(), sizeof record);
                const std::string lines(bytes);
                EXPECT_NE(lines.find('\n'), std::string::npos) << lines;
                EXPECT_LE(lines.size(), 33u);
                ++shown;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    first.join();
    second.join();
    EXPECT_TRUE(Morvane::Testing::WaitUntil([&] { return shown.load() > 0; })) << "no line was shown";
    done.store(true);
    audio.join();
    EXPECT_EQ(mapper.GetPendingTarget(), &processor);
    messages.reset();
    EXPECT_EQ(mapper.GetPendingTarget(), nullptr) << "a processor that goes is forgotten";
}

// A processor goes while its thread takes up a request to become the controller's target:
// the mapper is left with no pointer to it, however the two meet.
TEST(ZRKHWMsgManagerStress, AProcessorThatGoesIsForgottenEvenWhileItsThreadRetargets)
{
    SilentProcessor processor;
    Link link;
    ZRKHWMapper& mapper = link.mapper;
    int remembered = 0;
    for (int round = 0; round < 1500; ++round)
    {
        auto messages = std::make_unique<ZRKHWMsgManager>(&processor, &mapper, nullptr);
        // Let the thread reach its wait, then wake it with the request and go at once, or a
        // little later: the thread's pass and the destructor meet at every point.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        messages->SetRefreshPending();
        messages->notify();
        const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(round % 40 * 500);
        while (std::chrono::steady_clock::now() < until)
        {
        }
        messages.reset();
        if (mapper.GetPendingTarget() == &processor)
        {
            ++remembered;
            mapper.ForgetProcessor(&processor);
        }
    }
    EXPECT_EQ(remembered, 0) << "rounds that left the mapper pointing at the processor gone";
}

} // namespace ZRKHWMsgManagerStressTests
} // namespace Morvane::Kelto
