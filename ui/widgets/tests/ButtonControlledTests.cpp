// The "buttoncontrolled" node: writes of each kind of click as the controllers see them, the
// shown state following the parameter, inversion and the view attributes.

#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/testing/RecordingListener.h"
#include "ui/skin/MidiAssignable.h"
#include "ui/widgets/ButtonControlled.h"

#include "ActionsFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace Morvane::JuceMorvaneLib;
using Strings = std::vector<std::string>;

// A fixture for buttons bound to the parameters of m_parameters, which records the calls it
// receives as text. The tests clear that record, act on a button or a parameter, and compare what
// was recorded.
class ParameterButtons : public Morvane::Testing::ActionsFixture
{
protected:
    // Parameter n belongs to the button at x = (n - 1) * 20, so a press at that x plus 5 hits it.
    // The tests call this themselves, which leaves room to define a parameter before the buttons
    // bind to it.
    bool BuildButtons()
    {
        return Build(R"(<components x="0" y="0" w="200" h="100">
            <buttoncontrolled title="Toggle" x="0" y="0" w="10" h="10" bg-color="FF00FF00" param="1"/>
            <buttoncontrolled title="ToggleDown" x="20" y="0" w="10" h="10" bg-color="FF00FF00" param="2" istrigonmousedown="1"/>
            <buttoncontrolled title="Mono" x="40" y="0" w="10" h="10" bg-color="FF00FF00" param="3" monostable="1"/>
            <buttoncontrolled title="MonoUp" x="60" y="0" w="10" h="10" bg-color="FF00FF00" param="4" monostable="1" istrigonmousedown="0"/>
            <buttoncontrolled title="Inverted" x="80" y="0" w="10" h="10" bg-color="FF00FF00" param="5" invert="1"/>
            </components>)");
    }
};

// Each case is one left press and release on a parameter that starts at 0, judged by the ordered
// calls to the parameters and by the click notices to a listener.
TEST_F(ParameterButtons, ClicksWriteThroughAnEditByKind)
{
    ASSERT_TRUE(BuildButtons());
    struct Case
    {
        const char* name;
        int id;
        int x;
        bool inside;
        bool clicked; // a click notice to the listeners
        Strings calls; // after the press, then the release
    };
    // Toggle writes on the release, so letting go outside leaves just the OnMouseDown. ToggleDown
    // writes on the press, so a release outside still counts as a click. Mono makes two complete
    // edits, 1 on the press and 0 on the release. Inverted shows 1 at parameter value 0, so the
    // click turns the shown state to 0 and writes 1.
    const Case cases[] = {
        { "Toggle", 1, 5, true, true, { "OnMouseDown(1, false)", "BeginEdit(1)", "SetValue(1, 1, true)", "EndEdit(1)" } },
        { "Toggle", 1, 5, false, false, { "OnMouseDown(1, false)" } },
        { "ToggleDown", 2, 25, false, true,
          { "OnMouseDown(2, false)", "BeginEdit(2)", "SetValue(2, 1, true)", "EndEdit(2)" } },
        { "Mono", 3, 45, true, true,
          { "OnMouseDown(3, false)", "BeginEdit(3)", "SetValue(3, 1, true)", "EndEdit(3)", "BeginEdit(3)",
            "SetValue(3, 0, true)", "EndEdit(3)" } },
        { "MonoUp", 4, 65, false, false, { "OnMouseDown(4, false)" } },
        { "Inverted", 5, 85, true, true,
          { "OnMouseDown(5, false)", "BeginEdit(5)", "SetValue(5, 1, true)", "EndEdit(5)" } },
    };
    Morvane::Testing::MouseDriver mouse(Root());
    for (const Case& c : cases)
    {
        // The starting value is written first and the record cleared after it, so the list below
        // holds nothing but the effects of the click.
        m_parameters.Write(c.id, 0.0f);
        m_parameters.ClearCalls();
        Morvane::Testing::RecordingListener listener;
        auto* button = Widget<ButtonControlled>(c.name);
        // The listener lives for one case while the button outlives it, so it has to be removed
        // before the end of the loop body.
        button->AddListener(&listener);
        mouse.Down({ c.x, 5 });
        mouse.Up(c.inside ? juce::Point<int> { c.x, 5 } : juce::Point<int> { 150, 80 });
        button->RemoveListener(&listener);
        const auto& notices = listener.Notices();
        // The notices are counted exactly, so a click reported twice fails just as a missing one
        // does.
        EXPECT_EQ(std::count(notices.begin(), notices.end(), "clicked " + std::string(c.name)), c.clicked ? 1 : 0)
            << c.name << (c.inside ? " inside" : " outside");
        Strings calls;
        // rfind with position 0 tests for a prefix. Calls starting with Get or Is are dropped, so
        // the number and order of reads may change freely while the order of the writes stays
        // fixed.
        for (const std::string& call : m_parameters.Calls())
            if (call.rfind("Get", 0) != 0 && call.rfind("Is", 0) != 0)
                calls.push_back(call);
        EXPECT_EQ(calls, c.calls) << c.name << (c.inside ? " inside" : " outside");
    }
    // No other case touches parameter 5, so this still reads the result of the Inverted click: the
    // parameter at 1, shown as 0.
    EXPECT_EQ(Widget<ButtonControlled>("Inverted")->GetButtonState(), 0) << "a click on an inverted button at 0 turns it off";
}

TEST_F(ParameterButtons, ShownStateFollowsTheParameter)
{
    // The three texts have to be there before the build below. They turn parameter 1 into a
    // stepped one, whose first item shows as off and whose second shows as on.
    m_parameters.Define(1, "Three").texts = { "a", "b", "c" };
    ASSERT_TRUE(BuildButtons());
    auto* button = Widget<ButtonControlled>("Toggle");
    std::vector<double> shown;
    // The connection is made after the build, so shown starts empty and collects just the writes
    // that follow.
    button->m_valueSignal.connect([&](double value) { shown.push_back(value); });
    m_parameters.Write(1, 0.4f);
    EXPECT_EQ(button->GetButtonState(), 1) << "item 1 of 3";
    // 0.5 is still item 1, so the shown state stays at 1 and nothing is emitted. That is why 0.5
    // is absent from the expected list.
    m_parameters.Write(1, 0.5f);
    m_parameters.Write(1, 0.2f);
    EXPECT_EQ(button->GetButtonState(), 0) << "item 0 of 3";
    // The signal carries the parameter's value, not the shown 0 or 1. The values are floats
    // widened to double, so the literals need their f: 0.4 as a double would not compare equal to
    // 0.4f.
    EXPECT_EQ(shown, (std::vector<double> { 0.4f, 0.2f })) << "only changes of the shown state are emitted";
    m_parameters.ClearCalls();
    // Parameter 3 has no texts, so a value as low as 0.25 already shows as on.
    m_parameters.Write(3, 0.25f);
    EXPECT_EQ(Widget<ButtonControlled>("Mono")->GetButtonState(), 1) << "a continuous value above 0";
    EXPECT_EQ(Widget<ButtonControlled>("Inverted")->GetButtonState(), 1) << "inverted, at 0";
    for (const std::string& call : m_parameters.Calls())
        EXPECT_EQ(call.find("SetValue"), std::string::npos) << "following the parameter writes nothing back: " << call;
}

TEST_F(ParameterButtons, SwitchSlotWritesAndRightPressIsOffered)
{
    ASSERT_TRUE(BuildButtons());
    auto* button = Widget<ButtonControlled>("Toggle");
    // Setting the state from code is a write as well: it moves the parameter to 1, not just the
    // picture.
    button->SetButtonState(1);
    EXPECT_EQ(m_parameters.Value(1), 1.0f);
    m_parameters.ClearCalls();
    button->SetButtonState(1);
    // The text "Edit" matches both BeginEdit and EndEdit, so repeating the state must not open
    // even an empty edit.
    for (const std::string& call : m_parameters.Calls())
        EXPECT_EQ(call.find("Edit"), std::string::npos) << "the parameter holds the value already: " << call;
    m_parameters.ClearCalls();
    Morvane::Testing::MouseDriver mouse(Root());
    mouse.Down({ 5, 5 }, juce::ModifierKeys::rightButtonModifier);
    ASSERT_FALSE(m_parameters.Calls().empty());
    Strings calls;
    for (const std::string& call : m_parameters.Calls())
        if (call.rfind("OnMouseDown", 0) == 0)
            calls.push_back(call);
    // The mouse button is still held here, so the offer comes with the press and not with the
    // release. The second argument is true for a right press, where the left presses of
    // ClicksWriteThroughAnEditByKind give false.
    EXPECT_EQ(calls, Strings { "OnMouseDown(1, true)" });
    mouse.Up({ 5, 5 });
}

TEST_F(ParameterButtons, ViewAttributes)
{
    m_parameters.Define(9, "Macro");
    // macro-param-id holds a name, which the build turns into an id through this function, so it
    // has to be set before Build. "Macro" resolves to 9.
    Builder().GetContext().parameterIdFromName = [this](const std::string&, const std::string& name, bool&) {
        return m_parameters.IdOfName(name);
    };
    // Styled gets both attributes through the predefined style, while Own carries macro-param-id
    // itself. The tooltip name is taken from the style and the macro parameter is not.
    ASSERT_TRUE(Build(R"(<sharedcomponents><predefined-style title="S" macro-param-id="Macro" param-tooltip-name="From style"/></sharedcomponents>
        <components x="0" y="0" w="200" h="100">
        <buttoncontrolled title="Styled" x="0" y="0" w="10" h="10" bg-color="FF00FF00" param="1" predefined-style="S"/>
        <buttoncontrolled title="Own" x="20" y="0" w="10" h="10" bg-color="FF00FF00" param="1" macro-param-id="Macro"/>
        </components>)"));
    auto* styled = Widget<ButtonControlled>("Styled");
    EXPECT_EQ(styled->GetExtraParameterController(), nullptr) << "macro-param-id is read on the node only";
    EXPECT_EQ(styled->GetDisplayName(ParamId{1}), "From style");
    // This is the counterpart to the null above: the same name written on the node does produce a
    // controller, so the lookup itself works.
    EXPECT_NE(Widget<ButtonControlled>("Own")->GetExtraParameterController(), nullptr);
}

// "multi-param" binds the button to the parameters of an index range, the first one written;
// under the learn overlay a selected button gets a black frame, a 2-pixel line centred one
// pixel in (so 2 pixels at the top and left, the last row and column at the bottom and right).
TEST_F(ParameterButtons, MultiParameterBindingAndSelectedFrame)
{
    for (int pad = 1; pad <= 3; ++pad)
        m_parameters.Define(100 + pad, "Pad " + std::to_string(pad) + " Mute").midiAssignable = true;
    Builder().GetContext().stringConstants["PARAM_IDX"] = "";
    Builder().GetContext().parameterIdFromName = [this](const std::string&, const std::string& name, bool&) {
        return m_parameters.IdOfName(name);
    };
    // PARAM_IDX in the name stands for each index from 1 to 3, both ends included: "Pad 1 Mute"
    // resolves to 101, "Pad 2 Mute" to 102 and "Pad 3 Mute" to 103.
    ASSERT_TRUE(Build(R"(<components x="0" y="0" w="200" h="100">
        <buttoncontrolled title="Pads" x="0" y="0" w="20" h="20" bg-color="FF00FF00" multi-param="Pad PARAM_IDX Mute"
                          param-idx-min="1" param-idx-max="3"/>
        </components>)"));
    auto* button = Widget<ButtonControlled>("Pads");
    ASSERT_EQ(button->GetParameterCount(), 3u);
    EXPECT_EQ((std::vector<int> { button->GetParamIdAtIndex(0), button->GetParamIdAtIndex(1), button->GetParamIdAtIndex(2) }),
              (std::vector<int> { 101, 102, 103 }));
    Morvane::Testing::MouseDriver mouse(Root());
    mouse.Click({ 5, 5 });
    EXPECT_EQ(m_parameters.Value(101), 1.0f);

    // Learning is switched on after the click has been checked, so that click is an ordinary one
    // that writes the parameter.
    m_midi.learning = true;
    MidiAssignable* record = button->GetMidiAssignable(ParamId{101});
    ASSERT_NE(record, nullptr);
    record->SetSelected(true);
    const juce::Image painted = Morvane::Testing::PaintComponent(*button);
    // The overlay (blue-violet at half alpha, no controller yet) covers the frame too.
    const juce::Colour overlay = juce::Colour(0xFF8A2BE2u).withAlpha(0.5f);
    // The overlay goes on last, so the expected colours are built in the same order. Black becomes
    // about (69, 21, 113) and the green background about (69, 149, 113), which differ clearly in
    // green.
    const juce::Colour frame = juce::Colours::black.overlaidWith(overlay);
    const juce::Colour inside = juce::Colour(0xFF00FF00u).overlaidWith(overlay);
    for (const juce::Point<int> edge : { juce::Point<int> { 10, 0 }, juce::Point<int> { 10, 1 }, juce::Point<int> { 10, 19 },
                                         juce::Point<int> { 0, 10 }, juce::Point<int> { 1, 10 }, juce::Point<int> { 19, 10 } })
        EXPECT_TRUE(Morvane::Testing::IsNear(painted.getPixelAt(edge.x, edge.y), frame))
            << "the frame at " << edge.toString() << ": " << painted.getPixelAt(edge.x, edge.y).toDisplayString(true);
    // The rectangle starts at 2 and is 17 wide, so it covers pixels 2 to 18. Rows and columns 0, 1
    // and 19 are left to the frame.
    EXPECT_TRUE(Morvane::Testing::AllPixelsNear(painted, { 2, 2, 17, 17 }, inside))
        << "the frame is 2 pixels wide: " << painted.getPixelAt(2, 10).toDisplayString(true);
}

} // namespace
