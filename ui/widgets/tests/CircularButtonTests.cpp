// The "circularbutton" node: steps through a discrete parameter's entries, wrapping, when and
// where it steps, and the parameters it refuses.

#include "ui/testing/MouseDriver.h"
#include "ui/widgets/CircularButton.h"

#include "ActionsFixture.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using namespace Morvane::JuceMorvaneLib;

// Parameters are made by each test before it builds a skin, because a button reads its entries
// through the parameter named in "param". The first test calls StepValue directly to check the
// arithmetic, and the second goes through the mouse to check the timing.
class CircularButtons : public Morvane::Testing::ActionsFixture
{
protected:
    // The texts are the entries the button steps through, spread evenly over 0 to 1: four texts
    // give 0, 1/3, 2/3 and 1. A parameter defined without this helper has no texts and serves as
    // the one that is not discrete.
    void Define(int id, int texts, float value)
    {
        auto& parameter = m_parameters.Define(id, "P" + std::to_string(id), value);
        for (int i = 0; i < texts; ++i)
            parameter.texts.push_back(std::to_string(i));
    }
};

TEST_F(CircularButtons, StepsWrapAndReduceTheStep)
{
    Define(1, 4, 0.0f);
    ASSERT_TRUE(Build(R"(<components x="0" y="0" w="200" h="100"><circularbutton title="C" @ bg-color="FF00FF00" param="1"/></components>)"));
    auto* button = Widget<CircularButton>("C");
    ASSERT_NE(button, nullptr);
    struct Case
    {
        int step;
        float from;
        std::vector<float> writes;
    };
    // The step counts modulo the entries, here 4. A step of 5 moves by 1, and a step of 4 writes
    // the value it started from. INT_MAX leaves 3, so it goes from entry 0 to entry 3, while
    // INT_MIN leaves 0 and stays at 1. A start between entries is rounded first: 0.5 * 3 = 1.5
    // becomes entry 2, and one step more gives 1.
    const Case cases[] = {
        { 1, 0.0f, { 1.0f / 3, 2.0f / 3, 1.0f, 0.0f } },
        { -1, 0.0f, { 1.0f, 2.0f / 3 } },
        { 5, 0.0f, { 1.0f / 3 } },
        { 4, 2.0f / 3, { 2.0f / 3 } },
        { 1, 0.5f, { 1.0f } },
        { INT_MAX, 0.0f, { 1.0f } },
        { INT_MIN, 1.0f, { 1.0f } },
    };
    for (const Case& c : cases)
    {
        // The step is the widget's own; set as a skin would, through a fresh build.
        Reset();
        // The start is written before the build, so the new button finds it in place.
        m_parameters.Write(1, c.from);
        ASSERT_TRUE(Build(R"(<components x="0" y="0" w="200" h="100"><circularbutton title="C" @ bg-color="FF00FF00" param="1" step=")" +
                          std::to_string(c.step) + R"("/></components>)"));
        // Looked up again on each pass, since the earlier pointer belongs to the tree of the build
        // before.
        button = Widget<CircularButton>("C");
        // Each expected value follows one more step from the last, so the first case goes round
        // all four entries and back to 0.
        for (const float expected : c.writes)
        {
            button->StepValue();
            EXPECT_NEAR(m_parameters.Value(1), expected, 1e-6) << "step " << c.step << " from " << c.from;
        }
    }
}

TEST_F(CircularButtons, WhenItStepsAndWhatItRefuses)
{
    Define(1, 4, 0.0f);
    Define(2, 4, 0.0f);
    Define(3, 1, 0.0f);
    m_parameters.Define(4, "Continuous", 0.5f);
    ASSERT_TRUE(Build(R"(<components x="0" y="0" w="200" h="100">
        <circularbutton title="Up" x="0" y="0" w="10" h="10" bg-color="FF00FF00" param="1"/>
        <circularbutton title="Down" x="20" y="0" w="10" h="10" bg-color="FF00FF00" param="2" monostable="1"/>
        <circularbutton title="One" x="40" y="0" w="10" h="10" bg-color="FF00FF00" param="3"/>
        <circularbutton title="None" x="60" y="0" w="10" h="10" bg-color="FF00FF00" param="4"/>
        </components>)"));
    Morvane::Testing::MouseDriver mouse(Root());
    mouse.Down({ 5, 5 });
    // The press alone must not write; only the lit state shows that the button is held.
    EXPECT_EQ(m_parameters.Value(1), 0.0f);
    EXPECT_EQ(Widget<CircularButton>("Up")->GetButtonState(), 1) << "on while held";
    // This point lies over none of the four buttons.
    mouse.Up({ 150, 80 });
    EXPECT_NEAR(m_parameters.Value(1), 1.0f / 3, 1e-6) << "steps at a release outside too";
    EXPECT_EQ(Widget<CircularButton>("Up")->GetButtonState(), 0);
    mouse.Down({ 25, 5 });
    EXPECT_NEAR(m_parameters.Value(2), 1.0f / 3, 1e-6) << "monostable steps at the press";
    mouse.Up({ 25, 5 });
    // The release must not step again, which would give 2/3.
    EXPECT_NEAR(m_parameters.Value(2), 1.0f / 3, 1e-6);
    // A start other than 0 makes the write of 0 visible.
    m_parameters.Write(3, 0.7f);
    mouse.Click({ 45, 5 });
    EXPECT_EQ(m_parameters.Value(3), 0.0f) << "one text always writes 0";

    Morvane::Testing::LogCapture log({ "param" }, Morvane::kLogError);
    // Cleared so that the calls searched below come from this click alone.
    m_parameters.ClearCalls();
    mouse.Click({ 65, 5 });
    EXPECT_EQ(m_parameters.Value(4), 0.5f);
    // The value alone would not show a write of the same 0.5, so the recorded calls are searched
    // too.
    for (const std::string& call : m_parameters.Calls())
        EXPECT_EQ(call.find("SetValue"), std::string::npos) << call;
    EXPECT_FALSE(log.LineWith("Parameter is not discrete for circular button").empty());

    Reset();
    EXPECT_NE(BuildError(R"(<components x="0" y="0" w="200" h="100"><circularbutton title="S" @ param="1" step="two"/></components>)"),
              "");
}

} // namespace
