// The controller thread while the processor's threads post to it: texts and lamp values from
// two threads, the audio thread's ticks and the processor taking the shown lines back, the
// thread running on its own; its stop while it sends, and while the controller's output holds
// a send (run under ThreadSanitizer too).

#include "ControllerLinkSupport.h"
#include "LogCapture.h"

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

// A controller found on virtual ports, with a processor as the mapper's target. On the heap: a
// thread checker takes a reused stack address for the same mutex, and a thread that never
// ends is given what it still uses for good.
struct IdentifiedLink
{
    static constexpr const char* kOutput = "Kelto Controller";

    IdentifiedLink() { identified = Identify(); }

    // The processor becomes the target of a controller found again (a stop releases it).
    bool Identify()
    {
        mapper->SetTarget(processor.get());
        return link->FindController(mapper->GetManager(), { simulator.get() }, false);
    }

    ~IdentifiedLink()
    {
        link->ports.OpenSendGate();
        if (ZRKHWMsgManager::CountThreadsLeftRunning() > leftBefore)
        {
            // Still inside a send: never freed under it.
            (void)mapper.release();
            (void)simulator.release();
            (void)link.release();
            (void)processor.release();
        }
    }

    const int leftBefore = ZRKHWMsgManager::CountThreadsLeftRunning();
    std::unique_ptr<Testing::PortsAndClock> link = std::make_unique<Testing::PortsAndClock>();
    std::unique_ptr<Testing::ControllerSimulator> simulator = std::make_unique<Testing::ControllerSimulator>(
        link->ports, kOutput, kOutput, Testing::ControllerSimulator::kFullController);
    std::unique_ptr<ZRKHWMapper> mapper = std::make_unique<ZRKHWMapper>(link->scheduler, link->inputs, link->ports);
    std::unique_ptr<Testing::RecordingProcessor> processor = std::make_unique<Testing::RecordingProcessor>();
    bool identified = false;
};

using std::chrono::milliseconds;
using std::chrono::steady_clock;

bool WaitForNoThreadLeft(int count)
{
    return Morvane::Testing::WaitUntil([&] { return ZRKHWMsgManager::CountThreadsLeftRunning() <= count; });
}

// The device holds the thread inside a lamp's send past the stop's bound: the stop leaves it
// with one warning, the release of the controller closes the output without waiting for it
// either, and once let go the thread sends nothing more and touches nothing of its manager or
// processor, both gone by then.
TEST(ZRKHWMsgManagerStress, AThreadHeldInASendIsLeftAfterTheBoundAndTouchesNothingOfItsOwnerAfter)
{
    Morvane::Testing::LogCapture capture({ "midi" }, kLogWarning);
    IdentifiedLink l;
    ASSERT_TRUE(l.identified);
    auto messages = std::make_unique<ZRKHWMsgManager>(l.processor.get(), l.mapper.get(), nullptr);
    const std::size_t sent = l.link->ports.CountSent(IdentifiedLink::kOutput);

    l.link->ports.CloseSendGate();
    // Two lamps: a thread that went on after the first would send the second.
    ASSERT_TRUE(messages->PostParameterValue(ControllerElement::kPlay, 1));
    ASSERT_TRUE(messages->PostParameterValue(ControllerElement::kStop, 1));
    messages->notify();
    ASSERT_TRUE(l.link->ports.WaitForSent(IdentifiedLink::kOutput, sent + 1, 5000));

    auto started = steady_clock::now();
    messages.reset();
    auto waited = steady_clock::now() - started;
    EXPECT_GE(waited, milliseconds(ZRKHWMsgManager::kStopWaitMilliseconds));
    EXPECT_LT(waited, milliseconds(ZRKHWMsgManager::kStopWaitMilliseconds + 2000));
    EXPECT_EQ(capture.Count(), 1u);
    EXPECT_NE(capture.LineWith("The controller thread did not stop within 1000 ms: left to end by itself"), "");
    EXPECT_EQ(ZRKHWMsgManager::CountThreadsLeftRunning(), l.leftBefore + 1);
    EXPECT_EQ(l.mapper->GetCurrentTarget(), nullptr) << "the stop released the controller all the same";
    l.processor.reset();

    // The message thread's release of the controller, posted by the stop.
    started = steady_clock::now();
    l.link->scheduler.RunPosted();
    waited = steady_clock::now() - started;
    EXPECT_GE(waited, milliseconds(ZRKHWManager::kHeldSendWaitMs));
    EXPECT_LT(waited, milliseconds(ZRKHWManager::kHeldSendWaitMs + 2000));
    EXPECT_EQ(capture.Count(), 2u);
    EXPECT_NE(capture.LineWith("The controller output was held by a send for 1000 ms: closed without its goodbye "
                               "when the send returns"),
              "");

    l.link->ports.OpenSendGate();
    EXPECT_TRUE(WaitForNoThreadLeft(l.leftBefore));
    EXPECT_EQ(l.link->ports.CountSent(IdentifiedLink::kOutput), sent + 1) << "no second lamp, no goodbye";
    EXPECT_EQ(capture.Count(), 2u);
}

// The ordinary stop waits for the thread, which ends with its manager: a send that returns
// within the bound, or none under way. Nothing is left and nothing logged.
TEST(ZRKHWMsgManagerStress, AStopWithinTheBoundWaitsForTheThreadAndLeavesNothing)
{
    struct Case
    {
        const char* name;
        int holdMs; // how long the device holds the lamp's send, -1: no send under way
    };
    for (const Case& c : { Case { "no send", -1 }, Case { "a send held 200 ms", 200 } })
    {
        SCOPED_TRACE(c.name);
        Morvane::Testing::LogCapture capture({ "midi" }, kLogWarning);
        IdentifiedLink l;
        ASSERT_TRUE(l.identified);
        auto messages = std::make_unique<ZRKHWMsgManager>(l.processor.get(), l.mapper.get(), nullptr);
        const std::size_t sent = l.link->ports.CountSent(IdentifiedLink::kOutput);
        std::thread release;
        if (c.holdMs >= 0)
        {
            l.link->ports.CloseSendGate();
            ASSERT_TRUE(messages->PostParameterValue(ControllerElement::kPlay, 1));
            messages->notify();
            ASSERT_TRUE(l.link->ports.WaitForSent(IdentifiedLink::kOutput, sent + 1, 5000));
            release = std::thread([&] {
                std::this_thread::sleep_for(milliseconds(c.holdMs));
                l.link->ports.OpenSendGate();
            });
        }
        const auto started = steady_clock::now();
        messages.reset();
        EXPECT_LT(steady_clock::now() - started, milliseconds(ZRKHWMsgManager::kStopWaitMilliseconds));
        if (release.joinable())
            release.join();
        EXPECT_EQ(ZRKHWMsgManager::CountThreadsLeftRunning(), l.leftBefore);
        EXPECT_EQ(capture.Count(), 0u);
        // Everything may go now.
        l.processor.reset();
        l.link->scheduler.RunPosted();
        EXPECT_EQ(capture.Count(), 0u);
    }
}

// Processors go while their threads send lamps and lines to the controller: the stop meets
// the pass before, inside and after a send, and no thread reaches its manager after it.
TEST(ZRKHWMsgManagerStress, ThreadsStoppedWhileTheySendEndWithTheirManagers)
{
    Morvane::Testing::LogCapture capture({ "midi" }, kLogWarning);
    IdentifiedLink l;
    ASSERT_TRUE(l.identified);
    const std::string text = "Copying Pattern\nA1 to A3";
    for (int round = 0; round < 100; ++round)
    {
        ASSERT_TRUE(l.Identify());
        auto messages = std::make_unique<ZRKHWMsgManager>(l.processor.get(), l.mapper.get(), nullptr);
        messages->SetRefreshPending();
        for (int i = 0; i < 20; ++i)
            (void)messages->PostParameterValue(i, (round + i) & 1);
        (void)messages->PostDisplayText(text.c_str(), static_cast<int>(text.size()), 0, 0);
        messages->Tick();
        messages->notify();
        const auto until = steady_clock::now() + std::chrono::microseconds(round % 30 * 20);
        while (steady_clock::now() < until)
        {
        }
        messages.reset();
        l.link->Settle({ l.simulator.get() });
    }
    EXPECT_EQ(ZRKHWMsgManager::CountThreadsLeftRunning(), l.leftBefore);
    EXPECT_EQ(capture.Count(), 0u);
}

} // namespace ZRKHWMsgManagerStressTests
} // namespace Morvane::Kelto
