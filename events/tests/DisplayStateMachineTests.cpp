/*
 * Plays whole erase, copy and pattern-length dialogues against the display machine and checks the
 * texts, lit elements, parameter values and kernel events that come out. Selections, modes and
 * lengths go in between calls of Step(), which stands for one audio block. The fakes record the
 * output, while a real kernel proxy carries the commits. The number of steps matters, since a
 * dialogue's text and its commit come from different ones. Messages expire by a clock that moves
 * only when a test moves it.
 */
#include "DisplayTestSupport.h"

#include "events/display/ControllerDisplayServices.h"
#include "events/display/DisplayStateMachine.h"

#include "engine/plumbing/AudioKernelProxy.h"
#include "interface/AudioProcessorInterface.h"
#include "model/ZRKPatternRecallInfoReader.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace DisplayStateMachineTests {

// Milliseconds. At namespace scope because the clock lambda captures nothing; the fixture resets
// it, as it outlives each test.
std::int64_t gNow = 0;

// Keeps parameters by id, so a test can preset what the machine reads and see what it writes back.
class FakeProcessor : public AudioProcessorInterface
{
public:
    void SetParameter(Kelto::ParamId id, float value, ParameterChangeFlags) override { values[id] = value; }
    void HandleControlEvent(Kelto::ParamId, std::uint8_t, std::uint8_t, std::uint8_t, int, int, int) override {}
    float GetParameter(Kelto::ParamId id) override
    {
        // A lookup, not operator[], so that reading adds no entry. An unset parameter reads 0,
        // which makes bank A the current bank where a test sets none.
        const auto it = values.find(id);
        return it == values.end() ? 0.0f : it->second;
    }

    std::map<int, float> values;
};

// The processor's display side as the machine sees it: a touching text stamps the machine.
class FakeDisplay : public ControllerDisplayServices
{
public:
    explicit FakeDisplay(DisplayStateMachine& machine) : m_machine(machine) {}

    void SendDisplayText(const char* text, int length, bool post, bool touch) override
    {
        // The length bounds the text; no terminator is relied on.
        texts.emplace_back(text, static_cast<std::size_t>(length));
        EXPECT_TRUE(post);
        // A touch restarts the two seconds of a message. The resting text comes without one, so it
        // does not count as a message itself.
        if (touch)
            m_machine.Touch();
    }
    void SendControllerValue(int element, int value, bool post) override
    {
        EXPECT_TRUE(post);
        lit.push_back({element, value});
    }
    void GetPresetDisplayText(char* buffer, int& length) override
    {
        // The length is the buffer's capacity on entry and the count written on return. A longer
        // text is cut and no terminator is added.
        const int n = std::min(length, static_cast<int>(resting.size()));
        std::copy_n(resting.data(), n, buffer);
        length = n;
    }

    std::vector<std::string> texts;
    std::vector<std::pair<int, int>> lit;
    std::string resting = "Groove One\nKit: Dry";

private:
    DisplayStateMachine& m_machine;
};

class DisplayStateMachineTest : public ::testing::Test
{
protected:
    DisplayStateMachineTest()
    {
        gNow = 10000;
        machine.SetClock([] { return gNow; });
        machine.SetServices(&display);
        machine.SetKernelEvents(&kernel);
        machine.SetModelLink(f.model.get());
    }

    // The mode change as the kernel's parameter handler makes it.
    void SetMode(int mode)
    {
        // Both halves are needed, as the fake processor passes nothing on to the machine. The
        // stored 3837 also lets a test see the machine set it back to 0.
        processor.values[3837] = static_cast<float>(mode);
        machine.SetCopyEraseMode(mode);
    }

    // Takes one event off the queue, so the next call sees the one after it; an empty result means
    // there was none.
    std::vector<std::int32_t> PopEvent()
    {
        KernelMessage message;
        if (!kernel.PopKernelEvent(message))
            return {};
        return {message.words, message.words + 10};
    }

    DisplayFixture f;
    FakeProcessor processor;
    // Declared after the processor, whose address it takes, and before the display, which holds a
    // reference to it.
    DisplayStateMachine machine{&processor};
    FakeDisplay display{machine};
    AudioKernelProxy kernel{16, 16, 16};
};

TEST_F(DisplayStateMachineTest, EraseOfAPadCommitsOnTheNextBlockAndEndsTheMode)
{
    SetMode(1);
    machine.Step();
    ASSERT_EQ(display.texts.size(), 1u);
    EXPECT_EQ(display.texts[0], "Erase: Press\nPad, Pattern or Bank");

    machine.AddCopyEraseSelection(1, 2);
    // Pad index 2 is element 53 + 2 = 55. The parameter is written by the selection itself, before
    // any step.
    EXPECT_EQ(processor.values[3838], 55.0f);
    machine.Step();
    ASSERT_EQ(display.texts.size(), 2u);
    EXPECT_EQ(display.texts[1], "Erasing\nPad 3 ");
    EXPECT_EQ(display.lit, (std::vector<std::pair<int, int>>{{55, 1}}));
    EXPECT_TRUE(PopEvent().empty()) << "the commit waits for the next block";

    machine.Step();
    // The selection travels as its kind and index, 1 and 2, and the same step empties the places.
    EXPECT_EQ(PopEvent(), (std::vector<std::int32_t>{16, 0x2853, 1, 2, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(machine.GetSelections()[0].kind, DisplayStateMachine::kNoSelection);

    // Until the mode ends nothing more is taken.
    machine.AddCopyEraseSelection(1, 5);
    machine.AddCopyEraseSelection(2, 1);
    EXPECT_EQ(machine.GetSelections()[0].kind, DisplayStateMachine::kNoSelection);

    // The erase text was touched at 10000: at 11999 it still stands, at 12000 it expires. The
    // expiry brings back the resting text and also ends the mode.
    gNow += 1999;
    machine.Step();
    EXPECT_EQ(display.texts.size(), 2u);
    EXPECT_EQ(processor.values[3837], 1.0f);
    gNow += 1;
    machine.Step();
    ASSERT_EQ(display.texts.size(), 3u);
    EXPECT_EQ(display.texts[2], "Groove One\nKit: Dry");
    EXPECT_EQ(processor.values[3837], 0.0f);
    EXPECT_FALSE(machine.IsMessageShown()) << "the resting text does not touch";
}

TEST_F(DisplayStateMachineTest, CopyOfPatternA1ToA3)
{
    // The parameter runs from 0 to 1 over eight types: 4/7 x 7 = 4, "OB-BPF", the text that
    // follows the commit.
    processor.values[5] = 4.0f / 7;
    SetMode(2);
    machine.Step();
    machine.AddCopyEraseSelection(1, 0); // pads are not copied
    machine.AddCopyEraseSelection(4, 39);
    EXPECT_EQ(machine.GetSelections()[0].kind, DisplayStateMachine::kNoSelection);
    machine.AddCopyEraseSelection(2, 0);
    machine.Step();
    machine.AddCopyEraseSelection(2, 2);
    machine.Step();
    EXPECT_EQ(display.texts, (std::vector<std::string>{"Copy: Press\nPattern or Bank", "Copy Pattern\nA1",
                                                        "Copying Pattern\nA1 to A3"}));
    // Patterns light 16 + index: A1 is 16 and A3 is 18.
    EXPECT_EQ(display.lit, (std::vector<std::pair<int, int>>{{16, 1}, {18, 1}}));
    EXPECT_EQ(processor.values[3839], 18.0f);

    machine.Step();
    // Four kind and index pairs: source (2, 0), destination (2, 2), then two unused places as (0,
    // -1).
    EXPECT_EQ(PopEvent(), (std::vector<std::int32_t>{40, 0x2953, 2, 0, 2, 2, 0, -1, 0, -1}));
    ASSERT_EQ(display.texts.size(), 4u);
    EXPECT_EQ(display.texts[3], "Master Filter\nOB-BPF");
    EXPECT_EQ(machine.GetState(), 9);
    machine.Step();
    EXPECT_EQ(machine.GetState(), 0);
}

TEST_F(DisplayStateMachineTest, BankCopiesAndTheDestinationBankReplaced)
{
    // A bank qualifies the pattern after it, and a destination without a bank stays in the
    // source's: bank B, 4, 6 reads B4 to B6. The element is that of the last selection, 32 + index
    // for a bank (C is 34) and 16 + index for a pattern.
    const struct
    {
        std::vector<std::pair<int, int>> selections;
        const char* text;
        int element;
    } rows[] = {
        {{{3, 0}, {3, 2}}, "Copying Bank\nA to C", 34},
        {{{3, 1}, {2, 3}, {2, 5}}, "Copying Pattern\nB4 to B6", 21},
        {{{2, 1}, {3, 3}, {2, 0}}, "Copy Pattern\nA2 to D1", 16},
        // A later bank replaces the destination bank in the third place.
        {{{3, 0}, {2, 1}, {3, 2}, {3, 3}, {2, 3}}, "Copying Pattern\nA2 to D4", 19},
        {{{3, 2}}, "Copy Bank\nC", 34},
    };
    for (const auto& row : rows)
    {
        SetMode(2);
        machine.Step();
        for (const auto& [kind, index] : row.selections)
            machine.AddCopyEraseSelection(kind, index);
        // Leaves only what the next step lights, so back() cannot be an element of an earlier row.
        display.lit.clear();
        machine.Step();
        EXPECT_EQ(display.texts.back(), row.text);
        ASSERT_FALSE(display.lit.empty());
        EXPECT_EQ(display.lit.back().first, row.element);
        // Cancel and start over.
        SetMode(0);
        // A cancel needs two steps, through state 6 to 0. The five seconds below outlast its
        // message, so the next row starts at rest.
        machine.Step();
        machine.Step();
        machine.ClearSelections();
        gNow += 5000;
        machine.Step();
    }
}

TEST_F(DisplayStateMachineTest, CancelWhileWaiting)
{
    SetMode(1);
    machine.Step();
    SetMode(0);
    machine.Step();
    EXPECT_EQ(display.texts.back(), "Erase cancelled");
    EXPECT_EQ(machine.GetState(), 6);
    machine.Step();
    EXPECT_EQ(machine.GetState(), 0);
    // Switching from erase to copy while waiting prompts nothing new but copies from then on.
    SetMode(1);
    machine.Step();
    SetMode(2);
    machine.Step();
    machine.Step();
    machine.AddCopyEraseSelection(1, 4);
    EXPECT_EQ(machine.GetSelections()[0].kind, DisplayStateMachine::kNoSelection);
}

TEST_F(DisplayStateMachineTest, PatternLengthShownEditedAndStored)
{
    // Bank 1 and pattern 2, the pair whose length the reader is given below.
    processor.values[3140] = 1.0f;
    processor.values[3141] = 2.0f;
    f.model->GetPatternInfoReader().SetPatternLength(1, 2, 16);
    machine.ShowPatternLength(1);
    machine.Step();
    machine.ShowNewPatternLength(32);
    machine.Step();
    // A step without a new length sends no further text.
    machine.Step();
    machine.ShowPatternLength(0);
    machine.Step();
    EXPECT_EQ(display.texts, (std::vector<std::string>{"Pattern Length\n   16 Step(s)", "Pattern Length\n   32 Step(s)",
                                                        "New Length Set\n   32 Step(s)"}));
    // Closing the length display has stored the edit, in the pattern info and in parameter 3149.
    EXPECT_EQ(f.model->GetPatternInfoReader().GetPatternLength(1, 2), 32);
    EXPECT_EQ(processor.values[3149], 32.0f);
    // The fake processor keeps only the raw value, so the test stores the display itself.
    f.state->StoreValue(ParamId{3149}, 32.0f, 13);
    EXPECT_EQ(f.state->GetParameterText(ParamId::PatternLength), "32 steps");
}

class DisplayStateMachineNamesTest : public DisplayStateMachineTest
{
protected:
    NamedProject m_names{*f.handler};
};

TEST_F(DisplayStateMachineNamesTest, EraseTakesAutomationByItsName)
{
    SetMode(1);
    machine.Step();
    machine.AddCopyEraseSelection(4, 39);
    machine.Step();
    const std::string name = f.handler->GetParameterName(ParamId::MixerInstTrack1Volume1).toStdString();
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(display.texts.back(), "Erasing\nAutomation " + name);
    EXPECT_TRUE(display.lit.empty()) << "automation has no element";
    machine.Step();
    EXPECT_EQ(PopEvent(), (std::vector<std::int32_t>{16, 0x2853, 4, 39, 0, 0, 0, 0, 0, 0}));
}

TEST_F(DisplayStateMachineNamesTest, ALongListIsCutAt127Characters)
{
    SetMode(1);
    machine.Step();
    // As many as the machine has places for; their joined names run past the limit.
    for (int id : {39, 40, 41, 42, 43, 44, 45, 46})
        machine.AddCopyEraseSelection(4, id);
    machine.Step();
    const std::string& text = display.texts.back();
    EXPECT_EQ(text.size(), 127u);
    // Searching back from position 0 is a prefix test: the cut falls at the end and the heading
    // stays whole.
    EXPECT_EQ(text.rfind("Erasing\nAutomation ", 0), 0u);
}

} // namespace DisplayStateMachineTests
} // namespace Morvane::Kelto
