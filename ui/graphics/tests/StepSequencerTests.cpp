// The step sequencer: its bars, the tools, edits and the presses it ignores.

#include "ui/graphics/StepSequencer.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"

#include "GraphicsFixture.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace Morvane::JuceMorvaneLib;
using Morvane::Testing::PaintComponent;

// Both colours repeat the off-color and accent-color that Sequencer writes into the skin, so they
// have to change together.
const juce::Colour kOff(0xff2040c0);
const juce::Colour kAccent(0xffe0a020);

// n steps on ids 1..3n + 1: values 1..n, the current step n + 1, joins, then accents.
std::string Sequencer(int steps, int width, const std::string& attributes = "", int ids = -1)
{
    // A negative count asks for the full set, 3 * 16 + 1 = 49 ids for 16 steps. The refusal test
    // passes 48 to come out one short.
    if (ids < 0)
        ids = 3 * steps + 1;
    std::string skin = R"(<components x="0" y="0" w="400" h="200"><step-sequencer title="Steps" x="0" y="0" w=")" +
                       std::to_string(width) + R"(" h="100" off-color="ff2040c0" accent-color="ffe0a020" )" +
                       attributes + ">";
    for (int id = 1; id <= ids; ++id)
        skin += R"(<multiple_params param=")" + std::to_string(id) + R"("/>)";
    return skin + "</step-sequencer></components>";
}

class Steps : public Morvane::Testing::GraphicsFixture
{
protected:
    // The parameters are defined before the skin that binds them. With 4 steps, ids 1 to 4 are the
    // values, 5 the current step, 6 to 9 the joins and 10 to 13 the accents. Values start at 0.5,
    // the middle line, and the rest at 0. The result is null when the skin does not build, so
    // callers assert on it.
    StepSequencer* Build(int steps, int width)
    {
        m_steps = steps;
        for (int id = 1; id <= 3 * steps + 1; ++id)
            m_parameters.Define(id, "S" + std::to_string(id), id <= steps ? 0.5f : 0.0f);
        if (!m_skin.Build(Sequencer(steps, width, "max-step=\"" + std::to_string(steps) + "\"")))
            return nullptr;
        return m_skin.Widget<StepSequencer>("Steps");
    }

    std::vector<float> Values()
    {
        std::vector<float> values;
        for (int id = 1; id <= m_steps; ++id)
            values.push_back(m_parameters.Value(id));
        return values;
    }

    // The centre of step i at value v (view height 100).
    static juce::Point<int> At(int step, float value)
    {
        // This holds only while the steps start at x = 16 and are 20 wide, as they are at widths
        // 95, 175 and 335 for 4, 8 and 16 steps. At(2, 0.2f) is (66, 80), since y runs down.
        // Rounding keeps a float product just below a whole pixel from losing that pixel.
        return { 16 + 20 * step + 10, static_cast<int>(std::lround(100.0f - value * 100.0f)) };
    }

    int m_steps = 0;
};

TEST_F(Steps, BarsStandOnTheMiddleLineInTheirColoursAndTheCurrentStepIsAnOutline)
{
    StepSequencer* view = Build(16, 335);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetStepWidth(), 20);
    EXPECT_EQ(view->BarOf(0), juce::Rectangle<int>(16, 50, 19, 0)) << "0.5 is a bar of no height";

    // With 16 steps the joins begin at id 18 and the accents at id 34, so id 35 is the accent of
    // step 1.
    m_parameters.Write(1, 1.0f);         // step 0 up to the top
    m_parameters.Write(2, 0.25f);        // step 1 down a quarter
    m_parameters.Write(18, 1.0f);        // step 0 joined
    m_parameters.Write(35, 0.5f);        // step 1 accented (on from 0.5)
    m_parameters.Write(17, 0.1f);        // the current step: trunc(1.6) = 1
    // A joined bar fills all 20 pixels, where an unjoined one leaves a gap of one. The value 1.0
    // reaches from the middle line at 50 up to 0, and 0.25 hangs 25 below the line.
    EXPECT_EQ(view->BarOf(0), juce::Rectangle<int>(16, 0, 20, 50));
    EXPECT_EQ(view->BarOf(1), juce::Rectangle<int>(36, 50, 19, 25));
    EXPECT_EQ(view->GetCurrentStep(), 1);

    const juce::Image image = PaintComponent(*view);
    EXPECT_TRUE(Morvane::Testing::IsNear(image.getPixelAt(25, 20), kOff.withAlpha(0.8f), 3));
    EXPECT_TRUE(Morvane::Testing::IsNear(image.getPixelAt(36, 60), kAccent)) << "the outline's left edge";
    EXPECT_EQ(image.getPixelAt(45, 60).getAlpha(), 0) << "the current step is not filled";

    // 1.0 * 16 would be step 16, one past the end, so the last step, 15, is expected.
    m_parameters.Write(17, 1.0f);
    EXPECT_EQ(view->GetCurrentStep(), 15);
    // NaN has no defined conversion to an int, so the view has to settle on a step itself: the
    // first.
    m_parameters.Write(17, std::nanf(""));
    EXPECT_EQ(view->GetCurrentStep(), 0);
    m_parameters.Write(1, 3.0f);
    EXPECT_EQ(view->BarOf(0).getY(), 0) << "values from outside are drawn held";
}

TEST_F(Steps, TheLineToolWritesTheStraightLineFromTheDragStartEitherWay)
{
    StepSequencer* view = Build(8, 175);
    ASSERT_NE(view, nullptr);
    view->SelectCurrentTool(StepSequencer::kLine);
    Morvane::Testing::MouseDriver mouse(m_skin.Root());
    mouse.Down(At(2, 0.2f));
    mouse.DragTo(At(6, 0.6f));
    std::vector<float> values = Values();
    // The line rises 0.4 over four steps, so 0.1 a step; entry i belongs to step 2 + i.
    const float forward[] = { 0.2f, 0.3f, 0.4f, 0.5f, 0.6f };
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(values[static_cast<std::size_t>(2 + i)], forward[i], 1e-5f) << i;
    // The button is still down, so this belongs to the press at step 2 and now runs to the left of
    // it.
    mouse.DragTo(At(0, 0.0f));
    mouse.Up(At(0, 0.0f));
    values = Values();
    EXPECT_NEAR(values[0], 0.0f, 1e-5f);
    EXPECT_NEAR(values[1], 0.1f, 1e-5f);
    EXPECT_NEAR(values[2], 0.2f, 1e-5f) << "the start step included";
}

TEST_F(Steps, ToolsDrawResetAndActOnEveryStep)
{
    StepSequencer* view = Build(4, 95);
    ASSERT_NE(view, nullptr);
    Morvane::Testing::MouseDriver mouse(m_skin.Root());
    m_parameters.ClearCalls();
    mouse.Click(At(1, 0.8f));
    EXPECT_NEAR(m_parameters.Value(2), 0.8f, 1e-5f);
    const std::vector<std::string>& calls = m_parameters.Calls();
    ASSERT_FALSE(calls.empty());
    // The click changes step 1 only, yet the edit opens at the first value id and closes at the
    // last.
    EXPECT_EQ(calls.front(), "BeginEdit(1)");
    EXPECT_EQ(calls.back(), "EndEdit(4)");

    mouse.Down(At(1, 0.8f));
    // A y of -50 would stand for 1.5, while x = 40 is still inside step 1, which spans 36 to 56.
    mouse.DragTo({ 40, -50 });
    mouse.Up({ 40, -50 });
    EXPECT_EQ(m_parameters.Value(2), 1.0f) << "written values are held within 0..1";

    view->SelectCurrentTool(StepSequencer::kReset);
    // The height of the click, 0.9, plays no part: the reset tool writes 0.5.
    mouse.Click(At(1, 0.9f));
    EXPECT_EQ(m_parameters.Value(2), 0.5f);

    // Selecting a whole-row tool does its work at once, without a press. The results are random,
    // so only their range can be checked.
    view->SelectCurrentTool(StepSequencer::kRandomiseAll);
    for (const float v : Values())
        EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << v;
    view->SelectCurrentTool(StepSequencer::kResetAll);
    EXPECT_EQ(Values(), std::vector<float>(4, 0.5f));
    mouse.Click(At(2, 0.9f));
    EXPECT_EQ(m_parameters.Value(3), 0.5f) << "after a whole-row tool, presses write nothing";
    view->SelectCurrentTool(StepSequencer::kDraw);
    mouse.Click(At(2, 0.9f));
    EXPECT_NEAR(m_parameters.Value(3), 0.9f, 1e-5f);
    EXPECT_TRUE(view->HasSlot("selectCurrentTool"));
}

TEST_F(Steps, PressesTheViewIgnoresWriteNothingAfterwards)
{
    // Left of the steps.
    StepSequencer* view = Build(4, 95);
    ASSERT_NE(view, nullptr);
    Morvane::Testing::MouseDriver mouse(m_skin.Root());
    m_parameters.ClearCalls();
    // The press at x = 5 lies left of the first step at 16. Dragging onto step 2 afterwards must
    // not begin an edit either, hence the check on all calls and not just on writes.
    mouse.Down({ 5, 20 });
    mouse.DragTo(At(2, 0.9f));
    mouse.Up(At(2, 0.9f));
    EXPECT_TRUE(m_parameters.Calls().empty());

    // Too narrow for its steps: one log line, the mouse ignored.
    Morvane::Testing::LogCapture log({ "gui" }, Morvane::kLogWarning);
    // The capture is in place before this build, so a warning logged while building is caught too.
    view = Build(16, 20);
    ASSERT_NE(view, nullptr);
    Morvane::Testing::MouseDriver narrow(m_skin.Root());
    EXPECT_EQ(view->GetStepWidth(), 0);
    EXPECT_FALSE(log.LineWith("too narrow").empty());
    m_parameters.ClearCalls();
    // x = 17 is past the left margin of 16, so here it is the step width of 0 that makes the view
    // ignore the press.
    narrow.Down({ 17, 20 });
    narrow.DragTo({ 18, 30 });
    narrow.Up({ 18, 30 });
    EXPECT_TRUE(m_parameters.Calls().empty());
}

TEST_F(Steps, SkinsWithoutEnoughStepsOrIdsAreRefused)
{
    // All 49 parameters exist, so a refusal can only come from the skin's own attributes and ids.
    for (int id = 1; id <= 49; ++id)
        m_parameters.Define(id, "S" + std::to_string(id), 0.5f);
    EXPECT_EQ(m_skin.BuildError(Sequencer(16, 335, R"(max-step="1")")), "Invalid number of steps, must be at least 2");
    // Leaving max-step out is refused with the same message as a value below 2.
    EXPECT_EQ(m_skin.BuildError(Sequencer(16, 335)), "Invalid number of steps, must be at least 2");
    EXPECT_EQ(m_skin.BuildError(Sequencer(16, 335, R"(max-step="16")", 48)), "Steps needs 49 parameters");
}

} // namespace
