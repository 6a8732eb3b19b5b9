// The controller thread of a processor without a controller: display requests become pairs
// of 16-character lines handed back to the processor, long lines scroll, a full display
// queue keeps the newest request pending; the mapper keeps the processor that waits for a
// controller and forgets it when it goes.

#include "DisplayTestSupport.h"

#include "events/ZRKHWMapper.h"
#include "events/ZRKHWMsgManager.h"

#include "interface/AudioProcessorInterface.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "testing/AllocationWatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace {

std::int64_t gNow = 1000;

std::int64_t TestClock()
{
    return gNow;
}

class FakeProcessor : public AudioProcessorInterface
{
public:
    void SetParameter(int id, float value, ParameterChangeFlags) override { values[id] = value; }
    void HandleControlEvent(int, std::uint8_t, std::uint8_t, std::uint8_t, int, int, int) override {}
    float GetParameter(int id) override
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
        gNow += milliseconds;
        messages.Tick();
        messages.RunOnce();
        std::vector<std::string> shown;
        ZRKHWMsgManager::LinesRecord record {};
        while (messages.PopDisplayLines(record))
        {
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
    ZRKHWMapper& mapper = ZRKHWMapper::CreateInstance();
    ZRKHWMsgManager messages { &processor, &mapper, fixture.state.get(), false };
};

TEST_F(MsgManagerTest, OnlyTheNewestRequestBetweenTwoDisplayStepsIsShown)
{
    Step(0);
    PostText("first");
    EXPECT_FALSE(messages.PostDisplayText("second", 6, 0, 0)) << "one record fills the display queue";
    PostText("Copying Pattern\nA1 to A3");
    EXPECT_TRUE(messages.HasPendingDisplayRequest());
    // The thread takes the queued text; the tick then moves the newest pending one up.
    EXPECT_EQ(Step(50), std::vector<std::string>{"first\n"});
    EXPECT_EQ(Step(50), std::vector<std::string>{"Copying Pattern\nA1 to A3"});
    EXPECT_FALSE(messages.HasPendingDisplayRequest());
    EXPECT_TRUE(Step(50).empty()) << "nothing new, nothing sent";
}

TEST_F(MsgManagerTest, LongLinesAlternateBetweenStartAndEndEvery500Milliseconds)
{
    Step(0);
    PostText("Short\nABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(Step(50), std::vector<std::string>{"Short\nABCDEFGHIJKLMNOP"});
    EXPECT_EQ(Step(500), std::vector<std::string>{"Short\nEFGHIJKLMNOPQRST"});
    EXPECT_EQ(Step(500), std::vector<std::string>{"Short\nABCDEFGHIJKLMNOP"});

    // Fixed leading characters stay while the rest scrolls.
    PostText("Name: ABCDEFGHIJKLMNOPQRST\n", 6, 0);
    EXPECT_EQ(Step(50), std::vector<std::string>{"Name: ABCDEFGHIJ\n"});
    EXPECT_EQ(Step(450), std::vector<std::string>{"Name: KLMNOPQRST\n"});
}

// Parameter names come from the current project once the handler has a filter manager.
class MsgManagerNamesTest : public MsgManagerTest
{
protected:
    NamedProject m_names{*fixture.handler};
};

TEST_F(MsgManagerNamesTest, ParameterRequestsShowNameAndValueTextOrNothingWithoutAName)
{
    Step(0);
    fixture.handler->SetParameter(57, 0.75f);
    fixture.state->RefreshDisplay(57, 0.75f);
    const std::string name = fixture.state->GetParameterName(57).toStdString();
    const std::string text = fixture.state->GetParameterText(57).toStdString();
    ASSERT_FALSE(name.empty());
    messages.PostParameterDisplay(57);
    const auto shown = Step(50);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], name.substr(0, 16) + "\n" + text.substr(0, 16));

    messages.PostParameterDisplay(5384); // no such parameter, no name
    EXPECT_TRUE(Step(50).empty());
}

TEST_F(MsgManagerTest, TheMapperKeepsAWaitingProcessorUntilItGoes)
{
    messages.SetRefreshPending();
    Step(0);
    EXPECT_EQ(mapper.GetPendingTarget(), &processor);
    EXPECT_EQ(mapper.GetCurrentTarget(), nullptr) << "no controller identified";
    EXPECT_FALSE(messages.IsControllerActive());
    EXPECT_TRUE(messages.IsFullRefreshPending());
    Step(50);
    EXPECT_FALSE(messages.IsFullRefreshPending()) << "the tick rereads the state once";

    // Lamps and commands of a processor that is not the target are drained unsent.
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(messages.PostParameterValue(i, 1));
    const std::uint8_t data[] = {1, 2, 3};
    EXPECT_TRUE(messages.PostCommand(7, data, 3));
    EXPECT_FALSE(messages.PostCommand(7, data, 3)) << "the command ring holds one";
    Step(50);
    EXPECT_EQ(mapper.GetUnsentRequestCount(), 0);
    EXPECT_TRUE(messages.PostCommand(7, data, 3));

    messages.DetachProcessor();
    EXPECT_EQ(mapper.GetPendingTarget(), nullptr);
}

TEST_F(MsgManagerTest, AFullLampQueueDropsAndTheAudioThreadCallsTakeNothing)
{
    int accepted = 0;
    while (messages.PostParameterValue(accepted % 100, 1) && accepted < 10000)
        ++accepted;
    EXPECT_EQ(accepted, ZRKHWMsgManager::kLedQueueWords / 2);
    Step(0);

    Morvane::Testing::AllocationWatch watch;
    for (int i = 0; i < 100; ++i)
    {
        messages.PostParameterValue(49, i & 1);
        messages.PostDisplayText("Kit Loaded", 10, 0, 0);
        messages.PostParameterDisplay(57);
        messages.RequestFlash();
        gNow += 10;
        messages.Tick();
    }
    EXPECT_EQ(watch.Stop(), 0) << watch.Seen();
}

} // namespace
} // namespace Morvane::Kelto
