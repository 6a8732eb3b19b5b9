// The hardware controller end to end: the tests' variant of the built plug-in (the same
// library with its MIDI ports taken from this process, fixtures/TestProcessPorts.cpp) in the
// command-line host's library form, the scripted controller on this process's virtual ports
// behind the second of two outputs. The plug-in finds it, tells its processor which
// controller it is, keeps only its input, and plays a pad when the controller's pad is hit;
// its buttons change modes, which the controller's display and lamps show, and a second
// instance leaves the controller alone until it is the one that asks for it.

#include "TestKitSupport.h"

#include "events/ControllerSysEx.h"
#include "platform/midiport/VirtualMidiPorts.h"
#include "testing/controller/ControllerSimulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace {

std::atomic<Morvane::Platform::MidiPortProvider*> gPorts { nullptr };
std::atomic<float (*)(int)> gTargetProbe { nullptr };
std::atomic<std::uint64_t (*)()> gPassProbe { nullptr };

} // namespace

// What the tests' variant of the plug-in looks for in the process that loads it.
extern "C" __attribute__((visibility("default"))) Morvane::Platform::MidiPortProvider* KeltoTestMidiPorts()
{
    return gPorts.load();
}

extern "C" __attribute__((visibility("default"))) void KeltoTestRegisterTargetProbe(float (*probe)(int))
{
    gTargetProbe.store(probe);
}

extern "C" __attribute__((visibility("default"))) void KeltoTestRegisterPassProbe(std::uint64_t (*probe)())
{
    gPassProbe.store(probe);
}

namespace Morvane::Kelto::Testing {
namespace KeltoVstControllerTests {

constexpr const char* kController = "Kelto Controller";
constexpr const char* kSynth = "Synth";

struct PortsInUse
{
    explicit PortsInUse(Platform::MidiPortProvider& ports) { gPorts.store(&ports); }
    ~PortsInUse() { gPorts.store(nullptr); }
};

// Renders blocks until `done` or `seconds` pass; the controller's work goes on in real time.
bool RenderUntil(PluginHost& host, const std::function<bool()>& done, double seconds = 20.0)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        host.ProcessBlock(kBlock);
        host.TakeMidiOutput();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

float TargetParameter(int id)
{
    const auto probe = gTargetProbe.load();
    return probe != nullptr ? probe(id) : -1.0f;
}

// Scrolling passes of the controller link's thread made by instances other than the target.
std::uint64_t OtherScrollPasses()
{
    const auto probe = gPassProbe.load();
    return probe != nullptr ? probe() : 0;
}

TEST(KeltoVstControllerTest, TheControllerIsFoundIdentifiedAndPlaysAPad)
{
    Platform::VirtualMidiPorts ports;
    ports.AddOutput(kSynth);
    ports.AddInput(kSynth);
    ControllerSimulator controller(ports, kController, kController, ControllerSimulator::kFullController);
    const PortsInUse inUse(ports);
    const Bytes chunk = TestKitChunk();

    const std::size_t seenBefore = controller.GetReceived().size();
    const std::size_t synthBefore = ports.CountSent(kSynth);
    auto host = std::make_unique<PluginHost>(KELTO_VST_PORTS_LIBRARY);
    ASSERT_NE(host->SetChunk(chunk), 0);
    Morvane::KeltoHost::StartStopped(*host, kRate, kBlock, 120.0);
    ASSERT_TRUE(Morvane::KeltoHost::SettlePlugin(*host, kSettleSeconds));
    ASSERT_NE(gTargetProbe.load(), nullptr) << "the variant registered its reader";

    // The first instance asks for the controller: a second later the outputs are probed in
    // turn, and the controller's reply connects it.
    ASSERT_TRUE(RenderUntil(*host, [] { return TargetParameter(3849) == 1.0f; }));
    host->ProcessBlock(kBlock);
    EXPECT_EQ(TargetParameter(3850), 1.0f);
    EXPECT_EQ(TargetParameter(3851), 1.0f);
    EXPECT_EQ(TargetParameter(3852), 2.0f);
    EXPECT_EQ(TargetParameter(3853), 7.0f);
    const auto synth = ports.GetSent(kSynth, synthBefore);
    ASSERT_FALSE(synth.empty());
    EXPECT_EQ(synth[0].bytes, (Bytes { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 })) << "output 0 probed first";
    const auto received = controller.GetReceived();
    ASSERT_GT(received.size(), seenBefore);
    EXPECT_EQ(received[seenBefore], (Bytes { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 }));

    // Only the controller's input stays open.
    EXPECT_TRUE(RenderUntil(*host, [&] { return ports.CountOpenInputs(kSynth) == 0; }, 5.0));
    EXPECT_EQ(ports.CountOpenInputs(kController), 1);

    // Its pad 3 (note 2) plays the kit's pad 3.
    const auto silence = Play(*host, 4096, {});
    EXPECT_LT(Rms(silence.channels[0]), 1e-4);
    controller.SendNote(2, 100);
    ports.WaitUntilDelivered(5000);
    const auto take = Play(*host, 8192, {});
    EXPECT_GT(Rms(take.channels[0]), 1e-3) << "the pad sounds";
    host.reset();
}

// The display lines (commands 5 and 6) the controller received from message `from` on, as
// "5:text".
std::vector<std::string> DisplayFrames(const ControllerSimulator& controller, std::size_t from)
{
    std::vector<std::string> frames;
    const auto received = controller.GetReceived();
    for (std::size_t i = from; i < received.size(); ++i)
        if (received[i].size() > 9 && received[i][0] == 0xF0 && (received[i][8] == 5 || received[i][8] == 6))
        {
            const auto payload = ControllerSimulator::FramePayload(received[i]);
            frames.push_back(std::to_string(received[i][8]) + ":" + std::string(payload.begin(), payload.end()));
        }
    return frames;
}

bool Received(const ControllerSimulator& controller, std::size_t from, const Bytes& message)
{
    const auto received = controller.GetReceived();
    return std::find(received.begin() + static_cast<std::ptrdiff_t>(std::min(from, received.size())), received.end(),
                     message) != received.end();
}

TEST(KeltoVstControllerTest, ButtonsChangeModesThatTheDisplayAndLampsShowForTheTargetOnly)
{
    Platform::VirtualMidiPorts ports;
    ControllerSimulator controller(ports, kController, kController, ControllerSimulator::kFullController);
    const PortsInUse inUse(ports);
    const Bytes chunk = TestKitChunk();
    auto host = std::make_unique<PluginHost>(KELTO_VST_PORTS_LIBRARY);
    ASSERT_NE(host->SetChunk(chunk), 0);
    Morvane::KeltoHost::StartStopped(*host, kRate, kBlock, 120.0);
    ASSERT_TRUE(Morvane::KeltoHost::SettlePlugin(*host, kSettleSeconds));
    ASSERT_TRUE(RenderUntil(*host, [] { return TargetParameter(3849) == 1.0f; }));

    // Button 48 (note 17, velocity 48) starts erasing: the display asks what to erase, its
    // second line too long for the display's 16 characters, so it shows its end at the next
    // 500 ms scroll step.
    std::size_t from = controller.GetReceived().size();
    controller.SendNote(17, 48);
    ports.WaitUntilDelivered(5000);
    ASSERT_TRUE(RenderUntil(*host, [] { return TargetParameter(3837) == 1.0f; }, 5.0));
    const auto shows = [&](const std::vector<std::string>& lines) {
        const auto frames = DisplayFrames(controller, from);
        auto at = frames.begin();
        for (const std::string& line : lines)
        {
            at = std::find(at, frames.end(), line);
            if (at == frames.end())
                return false;
        }
        return true;
    };
    EXPECT_TRUE(RenderUntil(*host, [&] { return shows({ "5:  Erase: Press  ", "6:Pad, Pattern or " }); }, 5.0));
    const auto shown = std::chrono::steady_clock::now();
    EXPECT_TRUE(RenderUntil(*host, [&] { return shows({ "6:Pad, Pattern or ", "6: Pattern or Bank" }); }, 5.0));
    EXPECT_LE(std::chrono::steady_clock::now() - shown, std::chrono::milliseconds(1500))
        << "the line scrolls within a scroll step";

    // The same button ends it; pattern 3 (button 18) becomes the pattern while stopped, and
    // a tick after the kernel set it lights its lamp (note on, key 16, element 18).
    controller.SendNote(17, 48);
    ports.WaitUntilDelivered(5000);
    ASSERT_TRUE(RenderUntil(*host, [] { return TargetParameter(3837) == 0.0f; }, 5.0));
    from = controller.GetReceived().size();
    controller.SendNote(17, 18);
    ports.WaitUntilDelivered(5000);
    ASSERT_TRUE(RenderUntil(*host, [] { return TargetParameter(3141) == 2.0f; }, 5.0));
    EXPECT_TRUE(RenderUntil(*host, [&] { return Received(controller, from, { 0x90, 0x10, 0x12 }); }, 5.0));

    // A second instance restores a project and plays: what it would show reaches nothing.
    auto second = std::make_unique<PluginHost>(KELTO_VST_PORTS_LIBRARY);
    ASSERT_NE(second->SetChunk(chunk), 0);
    Morvane::KeltoHost::StartStopped(*second, kRate, kBlock, 120.0);
    ASSERT_TRUE(Morvane::KeltoHost::SettlePlugin(*second, kSettleSeconds));
    // What either instance had queued for the message thread (one library: one thread) has
    // run, and what it sent has arrived.
    RunQueuedPluginMessages(*second);
    ports.WaitUntilDelivered(5000);
    from = controller.GetReceived().size();
    // Two scrolling passes of its link's thread begun after the mark: the second drains the
    // lamps the first one's blink step queued, and a retarget would have happened in either.
    ASSERT_NE(gPassProbe.load(), nullptr) << "the variant registered its pass counter";
    const std::uint64_t passes = OtherScrollPasses();
    EXPECT_TRUE(RenderUntil(*second, [&] { return OtherScrollPasses() >= passes + 2; }))
        << "the second instance's link kept scrolling";
    ports.WaitUntilDelivered(5000);
    EXPECT_EQ(controller.GetReceived().size(), from) << "the second instance reaches nothing";
    EXPECT_EQ(TargetParameter(3141), 2.0f) << "the controller still serves the first";
    second.reset();
    host.reset();

    // Alone again, a new instance asks for the controller as it starts; once it is the
    // target, a full refresh brings the lamps in step: pattern 1, bank A and stop lit.
    from = controller.GetReceived().size();
    auto third = std::make_unique<PluginHost>(KELTO_VST_PORTS_LIBRARY);
    ASSERT_NE(third->SetChunk(chunk), 0);
    Morvane::KeltoHost::StartStopped(*third, kRate, kBlock, 120.0);
    ASSERT_TRUE(Morvane::KeltoHost::SettlePlugin(*third, kSettleSeconds));
    ASSERT_TRUE(RenderUntil(*third, [] { return TargetParameter(3849) == 1.0f; }));
    EXPECT_TRUE(RenderUntil(*third, [&] {
        return Received(controller, from, { 0x90, 0x10, 0x10 }) && Received(controller, from, { 0x90, 0x10, 0x20 }) &&
               Received(controller, from, { 0x90, 0x10, 0x33 });
    }, 5.0));
    third.reset();
}

} // namespace KeltoVstControllerTests
} // namespace Morvane::Kelto::Testing
