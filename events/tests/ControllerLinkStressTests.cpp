// The controller link with every thread at work (run under ThreadSanitizer too): the
// scripted controller answering on its own thread, its messages arriving on the MIDI thread
// while the targets change and processors go, the processors' controller threads sending
// while the message thread releases and finds the controller again, and a firmware transfer.

#include "events/ControllerSysEx.h"
#include "events/ZRKHWMapper.h"
#include "events/ZRKHWMsgManager.h"

#include "ControllerLinkSupport.h"
#include "model/ModelDialogInterface.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <thread>

namespace Morvane::Kelto {
namespace ControllerLinkStressTests {

using Testing::Bytes;
using Testing::ControllerSimulator;
using Testing::RecordingProcessor;

constexpr const char* kController = "Kelto Controller";

struct Link
{
    Testing::PortsAndClock link;
    ControllerSimulator simulator { link.ports, kController, kController, ControllerSimulator::kFullController };
    ZRKHWMapper mapper { link.scheduler, link.inputs, link.ports };

    void Settle() { link.Settle({ &simulator }); }

    bool Find() { return link.FindController(mapper.GetManager(), { &simulator }, false); }
};

// Processors come and go while the controller plays their pads: none is reached once the
// mapper forgot it, whatever the MIDI thread was doing.
TEST(ControllerLinkStress, PadsPlayWhileTargetsChangeAndProcessorsGo)
{
    Link link;
    link.mapper.GetManager().StartScan(false, false);
    ASSERT_TRUE(link.Find());

    std::atomic<bool> done { false };
    std::thread controller([&] {
        for (int i = 0; !done.load(); ++i)
        {
            link.simulator.SendNote(i % 8, 1 + i % 100);
            if (i % 64 == 0)
                link.link.ports.WaitUntilDelivered(1000);
        }
    });
    std::atomic<int> reached { 0 };
    for (int round = 0; round < 300; ++round)
    {
        auto processor = std::make_unique<RecordingProcessor>();
        link.mapper.SetTarget(processor.get());
        std::this_thread::yield();
        reached += static_cast<int>(processor->TakeRecords().size());
        if (round % 2 == 0)
            link.mapper.SetTarget(nullptr);
        link.mapper.ForgetProcessor(processor.get());
        processor.reset();
        link.link.scheduler.RunPosted();
        if (!link.mapper.IsControllerIdentified())
        {
            link.mapper.GetManager().StartScan(false, false);
            ASSERT_TRUE(link.Find());
        }
    }
    done.store(true);
    controller.join();
    link.Settle();
    EXPECT_GT(reached.load(), 0);
}

// Two processors' controller threads send their lamps while the message thread hands the
// controller from one to the other, releases it and finds it again.
TEST(ControllerLinkStress, ControllerThreadsSendWhileTheControllerIsReleasedAndFound)
{
    Link link;
    RecordingProcessor first;
    RecordingProcessor second;
    auto firstThread = std::make_unique<ZRKHWMsgManager>(&first, &link.mapper, nullptr);
    auto secondThread = std::make_unique<ZRKHWMsgManager>(&second, &link.mapper, nullptr);
    link.mapper.GetManager().StartScan(false, false);
    ASSERT_TRUE(link.Find());

    std::atomic<bool> done { false };
    auto poster = [&](ZRKHWMsgManager& messages) {
        for (int i = 0; !done.load(); ++i)
        {
            messages.PostParameterValue(i % 69, i & 1);
            if (i % 16 == 0)
            {
                messages.notify();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
    };
    std::thread a(poster, std::ref(*firstThread));
    std::thread b(poster, std::ref(*secondThread));
    for (int round = 0; round < 40; ++round)
    {
        link.mapper.SetTarget(round % 2 == 0 ? static_cast<AudioProcessorInterface*>(&first) : &second);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (round % 4 == 3)
        {
            link.mapper.SetTarget(nullptr);
            link.Settle();
            link.mapper.GetManager().StartScan(false, false);
            ASSERT_TRUE(link.Find());
        }
        link.Settle();
    }
    done.store(true);
    a.join();
    b.join();
    firstThread.reset();
    secondThread.reset();
    link.Settle();
    int lamps = 0;
    for (const Bytes& message : link.simulator.GetReceived())
    {
        const bool lamp = message.size() == 3 && (message[0] == 0x90 || message[0] == 0x80) && message[1] == 16;
        const bool sysEx = message.size() >= 6 && message.front() == 0xF0 && message.back() == 0xF7;
        EXPECT_TRUE(lamp || sysEx);
        lamps += lamp ? 1 : 0;
    }
    EXPECT_GT(lamps, 0);
}

class OkDialogs : public ModelDialogInterface
{
public:
    void ShowAlertMessage(AlertIcon, const juce::String& title, const juce::String&) override { lastAlert = title; }
    ModelAnswer AskQuestion(const ModelQuestion& question) override { return { question.results.front(), false }; }

    juce::String lastAlert;
};

// A whole update: the loader answers on its own thread, its replies reach the update thread
// from the MIDI thread, the message thread releases and scans.
TEST(ControllerLinkStress, AFirmwareTransferWithResends)
{
    Morvane::Testing::ScopedTempFolder temp;
    const auto file = temp.Path() / "Kelto_V1.1.2.12.ktu";
    Bytes image(3000);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 13);
    {
        std::ofstream out(file, std::ios::binary);
        out << "K.E.L.T.O.\n";
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    Link link;
    link.mapper.GetManager().SetProgressWindowShown(false);
    link.link.scheduler.SetIdleCheck([&] {
        return link.link.ports.WaitUntilDelivered(0) && link.simulator.IsIdle() && link.mapper.GetManager().IsUpdateIdle();
    });
    for (int frame = 5; frame < 100; frame += 17)
        link.simulator.ScriptLoaderReply(frame, frame % 2 == 0 ? ControllerSimulator::LoaderReply::Repeat
                                                               : ControllerSimulator::LoaderReply::RepeatAgain);
    link.mapper.GetManager().StartScan(false, false);
    ASSERT_TRUE(link.Find());

    RecordingProcessor user;
    user.Set(5383, 1.0f);
    OkDialogs dialogs;
    // A processor's controller thread keeps asking to send meanwhile: nothing goes out.
    std::atomic<bool> done { false };
    std::thread lamps([&] {
        while (!done.load())
        {
            link.mapper.SetLed(3, 1, &user);
            std::this_thread::yield();
        }
    });
    EXPECT_TRUE(link.mapper.GetManager().RunUpdate(juce::File(file.string()), { &user, &dialogs }));
    done.store(true);
    lamps.join();
    link.Settle();
    EXPECT_EQ(dialogs.lastAlert, "Update success!!");
    EXPECT_EQ(link.simulator.GetLoadedImage(), image);
    const auto received = link.simulator.GetReceived();
    const auto isFrame = [](const Bytes& m, int command) { return m.size() >= 10 && m[0] == 0xF0 && m[8] == command; };
    const auto first = std::find_if(received.begin(), received.end(), [&](const Bytes& m) { return isFrame(m, 0); });
    const auto last = std::find_if(received.rbegin(), received.rend(), [&](const Bytes& m) { return isFrame(m, 2); });
    ASSERT_NE(first, received.end());
    ASSERT_NE(last, received.rend());
    EXPECT_EQ(std::count_if(first, last.base(), [](const Bytes& m) { return m.size() == 3; }), 0)
        << "no lamp between the first and the last frame of the update";
}

} // namespace ControllerLinkStressTests
} // namespace Morvane::Kelto
