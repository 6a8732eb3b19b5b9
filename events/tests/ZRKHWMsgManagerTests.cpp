// The controller thread of a processor without a controller: display requests become pairs
// of 16-character lines handed back to the processor, long lines scroll, a full display
// queue keeps the newest request pending; the mapper keeps the processor that waits for a
// controller and forgets it when it goes.

#include "ControllerLinkSupport.h"
#include "DisplayTestSupport.h"

#include "events/ZRKHWMapper.h"
#include "events/ZRKHWMsgManager.h"
#include "events/ZRKHWMessageSenders.h"
#include "testing/controller/ControllerSimulator.h"

#include "interface/AudioProcessorInterface.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "platform/midiport/VirtualMidiPorts.h"
#include "testing/AllocationWatch.h"
#include "testing/controller/ManualControllerScheduler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace ZRKHWMsgManagerTests {

// Milliseconds, moved by hand in the Step helpers. It is a global because the clock is handed over
// as a plain function, and it outlives each test, so both fixtures set it back to 1000.
std::int64_t gNow = 1000;

std::int64_t TestClock()
{
    return gNow;
}

// An id that was not set reads as 0.0f and adds no entry to the map. Control events are dropped.
class FakeProcessor : public AudioProcessorInterface
{
public:
    void SetParameter(Kelto::ParamId id, float value, ParameterChangeFlags) override { values[id] = value; }
    void HandleControlEvent(Kelto::ParamId, std::uint8_t, std::uint8_t, std::uint8_t, int, int, int) override {}
    float GetParameter(Kelto::ParamId id) override
    {
        const auto it = values.find(id);
        return it == values.end() ? 0.0f : it->second;
    }

    std::map<int, float> values;
};

class MsgManagerTest : public ::testing::Test
{
protected:
    MsgManagerTest()
    {
        gNow = 1000;
        messages.SetClock(&TestClock);
    }

    // The lines the thread's next pass hands back, as text ("line 1\nline 2").
    std::vector<std::string> Step(std::int64_t milliseconds)
    {
        // The order matters: the tick sees the new time and moves a pending text into the queue,
        // then the pass takes it from there. With the two swapped, a pending text would appear one
        // step later.
        gNow += milliseconds;
        messages.Tick();
        messages.RunOnce();
        std::vector<std::string> shown;
        ZRKHWMsgManager::LinesRecord record {};
        while (messages.PopDisplayLines(record))
        {
            // One zeroed byte more than the record, so the text ends even when the record is full.
            char bytes[sizeof record + 1] = {};
            std::memcpy(bytes, record.data(), sizeof record);
            shown.emplace_back(bytes);
        }
        return shown;
    }

    void PostText(const std::string& text, int fixed1 = 0, int fixed2 = 0)
    {
        messages.PostDisplayText(text.c_str(), static_cast<int>(text.size()), fixed1, fixed2);
    }

    DisplayFixture fixture;
    FakeProcessor processor;
    // A controller link of its own, whose clock and message thread never move here.
    Platform::VirtualMidiPorts ports;
    ZRKMidiInputs inputs { ports };
    Testing::ManualControllerScheduler scheduler;
    ZRKHWMapper mapper { scheduler, inputs, ports };
    // Declared last, so it is destroyed first, while the processor, mapper and state it points to
    // still exist. With false as the last argument the tests run each pass themselves through
    // RunOnce.
    ZRKHWMsgManager messages { &processor, &mapper, fixture.state.get(), false };
};

TEST_F(MsgManagerTest, OnlyTheNewestRequestBetweenTwoDisplayStepsIsShown)
{
    Step(0);
    PostText("first");
    // False means that the queue was full, not that the text is lost: it waits as the pending
    // request until a newer one replaces it, as the next post does here.
    EXPECT_FALSE(messages.PostDisplayText("second", 6, 0, 0)) << "one record fills the display queue";
    PostText("Copying Pattern\nA1 to A3");
    EXPECT_TRUE(messages.HasPendingDisplayRequest());
    // The thread takes the queued text; the tick then moves the newest pending one up.
    EXPECT_EQ(Step(50), std::vector<std::string>{"first\n"});
    // Two steps are needed because the first tick still found "first" in the queue; this one finds
    // it empty and moves the pending text up.
    EXPECT_EQ(Step(50), std::vector<std::string>{"Copying Pattern\nA1 to A3"});
    EXPECT_FALSE(messages.HasPendingDisplayRequest());
    EXPECT_TRUE(Step(50).empty()) << "nothing new, nothing sent";
}

TEST_F(MsgManagerTest, LongLinesAlternateBetweenStartAndEndEvery500Milliseconds)
{
    Step(0);
    PostText("Short\nABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(Step(50), std::vector<std::string>{"Short\nABCDEFGHIJKLMNOP"});
    // The line has 20 characters and the display 16, so the end view starts at offset 20 - 16 = 4,
    // at E. "Short" fits and stays.
    EXPECT_EQ(Step(500), std::vector<std::string>{"Short\nEFGHIJKLMNOPQRST"});
    EXPECT_EQ(Step(500), std::vector<std::string>{"Short\nABCDEFGHIJKLMNOP"});

    // Fixed leading characters stay while the rest scrolls.
    PostText("Name: ABCDEFGHIJKLMNOPQRST\n", 6, 0);
    EXPECT_EQ(Step(50), std::vector<std::string>{"Name: ABCDEFGHIJ\n"});
    // The first 6 characters stay, which leaves 10 for the other 20: first A to J, then K to T.
    // The switch comes 50 + 450 = 500 ms after the previous one, so a new text does not restart
    // the period.
    EXPECT_EQ(Step(450), std::vector<std::string>{"Name: KLMNOPQRST\n"});
}

// Parameter names come from the current project once the handler has a filter manager.
class MsgManagerNamesTest : public MsgManagerTest
{
protected:
    // Built after the base fixture, whose handler it uses, and destroyed before it.
    NamedProject m_names{*fixture.handler};
};

TEST_F(MsgManagerNamesTest, ParameterRequestsShowNameAndValueTextOrNothingWithoutAName)
{
    Step(0);
    fixture.handler->SetParameter(ParamId::MixerInstTrack1Pan1, 0.75f);
    fixture.state->RefreshDisplay(ParamId::MixerInstTrack1Pan1, 0.75f);
    const std::string name = fixture.state->GetParameterName(ParamId::MixerInstTrack1Pan1).toStdString();
    const std::string text = fixture.state->GetParameterText(ParamId::MixerInstTrack1Pan1).toStdString();
    // Without a name nothing would be shown, and the checks below would fail for a misleading
    // reason.
    ASSERT_FALSE(name.empty());
    messages.PostParameterDisplay(ParamId::MixerInstTrack1Pan1);
    const auto shown = Step(50);
    ASSERT_EQ(shown.size(), 1u);
    // Both strings come from the state, so the test follows whatever names the project gives; each
    // line is cut to its first 16 characters.
    EXPECT_EQ(shown[0], name.substr(0, 16) + "\n" + text.substr(0, 16));

    messages.PostParameterDisplay(ParamId{5384}); // no such parameter, no name
    EXPECT_TRUE(Step(50).empty());
}

TEST_F(MsgManagerTest, TheMapperKeepsAWaitingProcessorUntilItGoes)
{
    messages.SetRefreshPending();
    // The request takes effect in the thread's pass, so the mapper knows the processor only after
    // this step.
    Step(0);
    EXPECT_EQ(mapper.GetPendingTarget(), &processor);
    EXPECT_EQ(mapper.GetCurrentTarget(), nullptr) << "no controller identified";
    EXPECT_FALSE(messages.IsControllerActive());
    EXPECT_TRUE(messages.IsFullRefreshPending());
    Step(50);
    EXPECT_TRUE(messages.IsFullRefreshPending()) << "kept for when it becomes the target";

    // Lamps and commands of a processor that is not the target are drained unsent.
    const std::uint32_t sentBefore = GetControllerMessageCount();
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(messages.PostParameterValue(i, 1));
    const std::uint8_t data[] = {1, 2, 3};
    EXPECT_TRUE(messages.PostCommand(7, data, 3));
    // The ring stays full until a pass drains it. The post after the next step succeeds again,
    // which shows that the command was taken out although it was not sent.
    EXPECT_FALSE(messages.PostCommand(7, data, 3)) << "the command ring holds one";
    Step(50);
    EXPECT_EQ(GetControllerMessageCount(), sentBefore) << "nothing reached a sender";
    EXPECT_TRUE(messages.PostCommand(7, data, 3));

    // Takes effect at once, without another pass.
    messages.DetachProcessor();
    EXPECT_EQ(mapper.GetPendingTarget(), nullptr);
}

TEST_F(MsgManagerTest, AFullLampQueueDropsAndTheAudioThreadCallsTakeNothing)
{
    int accepted = 0;
    // The 10000 limit ends the loop should the queue never refuse. A refused post is not counted,
    // so accepted is the queue's real capacity.
    while (messages.PostParameterValue(accepted % 97, 1) && accepted < 10000)
        ++accepted;
    // Each lamp takes two words of the queue.
    EXPECT_EQ(accepted, ZRKHWMsgManager::kLedQueueWords / 2);
    Step(0);

    // Starts after the pass above, because Step itself allocates. No pass runs in the loop, so
    // from the second round on the display posts also meet a full queue.
    Morvane::Testing::AllocationWatch watch;
    for (int i = 0; i < 100; ++i)
    {
        messages.PostParameterValue(49, i & 1);
        messages.PostDisplayText("Kit Loaded", 10, 0, 0);
        messages.PostParameterDisplay(ParamId::MixerInstTrack1Pan1);
        messages.RequestFlash();
        gNow += 10;
        messages.Tick();
    }
    EXPECT_EQ(watch.Stop(), 0) << watch.Seen();
}

// The names and value texts of the current project on the controller of the processor that is
// the mapper's target.
class ControllerDisplayTest : public ::testing::Test
{
protected:
    // The target is set before the controller is found, so that the processor takes it over on
    // identification. The closing step gets the first pass out of the way before a test starts
    // counting frames.
    ControllerDisplayTest()
    {
        gNow = 1000;
        messages.SetClock(&TestClock);
        other.SetClock(&TestClock);
        mapper.SetTarget(&processor);
        EXPECT_TRUE(link.FindController(mapper.GetManager(), { &simulator }, false));
        Step(0);
    }

    // The lines shown after the clock moved on, and the display frames the controller got.
    std::vector<std::string> Step(std::int64_t milliseconds, ZRKHWMsgManager* thread = nullptr)
    {
        ZRKHWMsgManager& m = thread != nullptr ? *thread : messages;
        gNow += milliseconds;
        m.Tick();
        m.RunOnce();
        // Lets the frames sent by the pass reach the simulator before a test reads them.
        link.Settle({ &simulator });
        std::vector<std::string> shown;
        ZRKHWMsgManager::LinesRecord record {};
        while (m.PopDisplayLines(record))
        {
            char bytes[sizeof record + 1] = {};
            std::memcpy(bytes, record.data(), sizeof record);
            shown.emplace_back(bytes);
        }
        return shown;
    }

    // The display lines the controller received since `from` (its messages), as "5:text".
    std::vector<std::string> Frames(std::size_t from)
    {
        // from is the number of messages received earlier, so the scan starts at the first new
        // one.
        std::vector<std::string> frames;
        const auto received = simulator.GetReceived();
        for (std::size_t i = from; i < received.size(); ++i)
        {
            const auto& message = received[i];
            // The length is tested first because the command is read at index 8. Commands 5 and 6
            // carry the first and second display line; other messages are skipped.
            if (message.size() < 9 || message[0] != 0xF0 || (message[8] != 5 && message[8] != 6))
                continue;
            const auto payload = Testing::ControllerSimulator::FramePayload(message);
            frames.push_back(std::to_string(message[8]) + ":" + std::string(payload.begin(), payload.end()));
        }
        return frames;
    }

    DisplayFixture fixture;
    NamedProject names { *fixture.handler };
    FakeProcessor processor;
    FakeProcessor otherProcessor;
    Testing::PortsAndClock link;
    Testing::ControllerSimulator simulator { link.ports, "Kelto Controller", "Kelto Controller",
                                             Testing::ControllerSimulator::kFullController };
    ZRKHWMapper mapper { link.scheduler, link.inputs, link.ports };
    ZRKHWMsgManager messages { &processor, &mapper, fixture.state.get(), false };
    // Shares the mapper with messages, but its processor is never made the target.
    ZRKHWMsgManager other { &otherProcessor, &mapper, fixture.state.get(), false };
};

TEST_F(ControllerDisplayTest, ParametersShownInPairsOrWithTheNameTheyPointAt)
{
    struct Row
    {
        int id;
        std::map<int, float> parameters;
        std::vector<std::string> shown;
    };
    // An empty shown list means that the request yields no lines at all. Either id of a pair gives
    // the same two lines, as 3 and 4 do. For an assignment the value is itself a parameter id; -1,
    // NAN and 5383 lead to no name and show nothing.
    const Row rows[] = {
        { 3, {}, { "LPF Cut: 0.00\nLPF Res: 0.00" } },
        { 4, {}, { "LPF Cut: 0.00\nLPF Res: 0.00" } },
        { 3124, {}, { " 1 BD Pan:0.00\n 1 BD Vol:0.00" } },
        { 3125, {}, { " 1 BD Pan:0.00\n 1 BD Vol:0.00" } },
        { 3126, {}, { " 1 BD Cut:0.00\n 1 BD Res:  0.00" } },
        { 3127, {}, { " 1 BD Cut:0.00\n 1 BD Res:  0.00" } },
        { 3128, {}, { " 1 BD S1: 0.00\n 1 BD S2: 0.00" } },
        { 3129, {}, { " 1 BD S1: 0.00\n 1 BD S2: 0.00" } },
        { 3146, {}, { "Current Steps\n 1 - 16" } },
        { 3146, { { 3131, 1.0f } }, {} },
        { 3146, { { 3837, 2.0f } }, {} },
        // An encoder's assignment: its name, and the name it points at without two words.
        { 786, { { 786, 39.0f } }, { " 1 BD Param 2 \nBD Vol          " } },
        { 771, { { 771, 335.0f } }, { " 2  Param 1 \n Fx 1 Parameter " } },
        { 771, { { 771, 5383.0f } }, {} },
        { 771, { { 771, -1.0f } }, {} },
        { 771, { { 771, NAN } }, {} },
        { 143, {}, { " 1 BD \n0.00" } },
        { 5383, {}, {} },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.id);
        // Replaces the whole map, so no value of an earlier row remains.
        processor.values = row.parameters;
        messages.PostParameterDisplay(ParamId{row.id});
        EXPECT_EQ(Step(50), row.shown);
        // The lines of this later pass are discarded, so a scroll step of this row is not taken
        // for output of the next.
        Step(1000);
    }
}

TEST_F(ControllerDisplayTest, AScrollingParameterShownAgainResendsOnlyItsSecondLine)
{
    processor.values[771] = 335.0f;
    std::size_t from = simulator.GetReceived().size();
    messages.PostParameterDisplay(ParamId::KnobAssignment2);
    Step(50);
    // The controller gets each line centred in 16 characters: the 12 of " 2  Param 1 " gain two
    // spaces on either side. The second line has 17 characters, so it scrolls by one.
    EXPECT_EQ(Frames(from), (std::vector<std::string> { "5:   2  Param 1   ", "6: Fx 1 Parameter " }));
    from = simulator.GetReceived().size();
    EXPECT_EQ(Step(500), (std::vector<std::string> { " 2  Param 1 \nFx 1 Parameter 1" }));
    EXPECT_EQ(Frames(from), (std::vector<std::string> { "5:   2  Param 1   ", "6:Fx 1 Parameter 1" }));
    from = simulator.GetReceived().size();
    messages.PostParameterDisplay(ParamId::KnobAssignment2);
    EXPECT_EQ(Step(50), (std::vector<std::string> { " 2  Param 1 \nFx 1 Parameter 1" }));
    // The processor gets both lines back, the controller only the second. The scroll position also
    // survives the repeated request: the line still shows its end.
    EXPECT_EQ(Frames(from), (std::vector<std::string> { "6:Fx 1 Parameter 1" }));
}

TEST_F(ControllerDisplayTest, TwoShortLinesGoOutOnceUnscrolledAndOnlyFromTheTarget)
{
    std::size_t from = simulator.GetReceived().size();
    const std::string text = "Copying Pattern\nA1 to A3";
    messages.PostDisplayText(text.c_str(), static_cast<int>(text.size()), 0, 0);
    EXPECT_EQ(Step(50), std::vector<std::string> { text });
    // The 15 characters of the first line gain one space in front, the 8 of the second four on
    // each side; the lines handed back to the processor stay unpadded.
    EXPECT_EQ(Frames(from), (std::vector<std::string> { "5: Copying Pattern", "6:    A1 to A3    " }));
    from = simulator.GetReceived().size();
    EXPECT_TRUE(Step(500).empty());
    EXPECT_TRUE(Step(500).empty());
    EXPECT_TRUE(Frames(from).empty()) << "nothing scrolls";

    // Another processor's thread shows its lines to its processor, not to the controller.
    other.PostDisplayText(text.c_str(), static_cast<int>(text.size()), 0, 0);
    EXPECT_EQ(Step(50, &other), std::vector<std::string> { text });
    // from still dates from before the two idle steps, so this covers them as well as the other
    // processor's pass.
    EXPECT_TRUE(Frames(from).empty());
}

} // namespace ZRKHWMsgManagerTests
} // namespace Morvane::Kelto
