// The "knob" and "fader" nodes: values set through the display precision, drags, fader jumps,
// double clicks, the text box, the timed return, the UI state and the skin errors.

#include "ui/testing/KeyDriver.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/RecordingControllers.h"
#include "ui/widgets/FileBaseName.h"
#include "ui/widgets/Slider.h"

#include "ActionsFixture.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Morvane::JuceMorvaneLib;
using Morvane::Testing::MouseDriver;
using Strings = std::vector<std::string>;

// The two kinds of press used below. Ctrl makes a drag finer and turns a double click from a reset
// into a rounding.
const juce::ModifierKeys kLeft = juce::ModifierKeys::leftButtonModifier;
const juce::ModifierKeys kCtrlLeft(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);

// Wraps single slider nodes and sorts the recorded parameter calls into written values and edit
// gestures, so that a test can check what was written apart from how the edit was framed.
class SliderNodes : public Morvane::Testing::ActionsFixture
{
protected:
    // The node has to carry the title "S". Returns null when the build reports failure, so callers
    // assert the pointer before using it.
    Slider* Build1(const std::string& node)
    {
        if (!Build(R"(<components x="0" y="0" w="200" h="100">)" + node + "</components>"))
            return nullptr;
        return Widget<Slider>("S");
    }

    // The values written to the parameter, in order.
    std::vector<float> Written(int id) const
    {
        // The prefix ends in a comma and a space, so id 1 does not also match id 10. stof stops at
        // the first character that is not part of a number: from "0.25, false)" it reads 0.25.
        std::vector<float> values;
        const std::string prefix = "SetValue(" + std::to_string(id) + ", ";
        for (const std::string& call : m_parameters.Calls())
            if (call.rfind(prefix, 0) == 0)
                values.push_back(std::stof(call.substr(prefix.size())));
        return values;
    }

    // The calls that are no queries.
    Strings Gestures() const
    {
        // What remains is the framing of an edit: BeginEdit, OnMouseDown and EndEdit.
        Strings calls;
        for (const std::string& call : m_parameters.Calls())
            if (call.rfind("Get", 0) != 0 && call.rfind("Is", 0) != 0 && call.rfind("SetValue", 0) != 0)
                calls.push_back(call);
        return calls;
    }

    // Sends a complete press and release before the double click itself, because the slider stores
    // state at the press that must not leak into what the double click does. The double click is
    // called directly on the slider.
    static void DoubleClick(MouseDriver& mouse, Slider& slider, juce::Point<int> at, juce::ModifierKeys modifiers)
    {
        mouse.Down(at, modifiers);
        mouse.Up(at);
        slider.mouseDoubleClick(mouse.MakeEvent(slider, at, modifiers));
    }
};

TEST_F(SliderNodes, CoarseDragsKeepTheFinePartAndCtrlDoubleClickRoundsIt)
{
    // On the 0 to 10 range this is 3.47: the coarse precision of 0 decimals sees 3, the fine one
    // of 2 decimals also sees the 0.47.
    m_parameters.Define(1, "Cutoff", 0.347f, 0.5f);
    Slider* slider = Build1(R"(<knob title="S" x="0" y="0" w="40" h="40" param="1" mapping-min="0" mapping-max="10"
                                   mapping-precision="0" mapping-precision-finetune="2"/>)");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->GetDisplayText(0), "3.47");
    std::vector<std::pair<double, double>> scaled;
    // Collects the emitted pairs of id and value. The id arrives as a double too, hence the
    // comparison with 1.0 below.
    slider->m_valueScaledChanged.connect([&](double id, double value) { scaled.emplace_back(id, value); });
    MouseDriver mouse(Root());
    mouse.Down({ 20, 30 });
    // 25 pixels up are a tenth of the range: one unit of 0..10.
    mouse.DragTo({ 20, 5 });
    // 3.47 plus one unit: the coarse step moves the whole part and carries the 0.47 along instead
    // of landing on 4.
    EXPECT_NEAR(slider->GetMapping().PositionToValue(m_parameters.Value(1)), 4.47f, 1e-4f);
    EXPECT_EQ(slider->GetDisplayText(0), "4.47");
    ASSERT_EQ(scaled.size(), 1u);
    EXPECT_EQ(scaled[0].first, 1.0);
    EXPECT_NEAR(scaled[0].second, 4.47, 1e-4) << "the value in the mapping's range";
    // 50 pixels above the press, so two units above 3.47. The point is outside the widget, and the
    // drag still counts.
    mouse.DragTo({ 20, -20 });
    EXPECT_NEAR(slider->GetMapping().PositionToValue(m_parameters.Value(1)), 5.47f, 1e-4f);
    mouse.Up({ 20, -20 });
    // Puts the starting value back, so that the rounding begins from 3.47 again and must give 3,
    // which is 0.3 on the parameter.
    m_parameters.Write(1, 0.347f);
    DoubleClick(mouse, *slider, { 20, 30 }, kCtrlLeft);
    EXPECT_FLOAT_EQ(m_parameters.Value(1), 0.3f);
    EXPECT_EQ(slider->GetDisplayText(0), "3");
}

TEST_F(SliderNodes, AResetToTheDefaultLandsOnTheDefaultItself)
{
    // The press before a double click keeps the old value's fine part (0.47); the reset must
    // not add it to the default.
    m_parameters.Define(1, "Cutoff", 0.347f, 0.5f);
    Slider* slider = Build1(R"(<knob title="S" x="0" y="0" w="40" h="40" param="1" mapping-min="0" mapping-max="10"
                                   mapping-precision="0" mapping-precision-finetune="2"/>)");
    ASSERT_NE(slider, nullptr);
    MouseDriver mouse(Root());
    DoubleClick(mouse, *slider, { 20, 20 }, kLeft);
    // With the old fine part added, the result would be 5.47, or 0.547 on the parameter.
    EXPECT_FLOAT_EQ(m_parameters.Value(1), 0.5f);
    EXPECT_EQ(slider->GetDisplayText(0), "5");
}

// The value 3.47 sits at position 0.653, which is 6.53 on the mapped scale. Dragging up by a tenth
// lowers the value by one unit to 2.47, so the part that is kept must be the 0.47 of the value and
// not the 0.53 of the position.
TEST_F(SliderNodes, AReversedSliderKeepsTheFinePartOfItsOwnValue)
{
    m_parameters.Define(1, "Cutoff", 0.347f);
    Slider* slider = Build1(R"(<knob title="S" x="0" y="0" w="40" h="40" param="1" mapping-min="0" mapping-max="10"
                                   mapping-precision="0" mapping-precision-finetune="2" style-reverse="1"/>)");
    ASSERT_NE(slider, nullptr);
    MouseDriver mouse(Root());
    mouse.Down({ 20, 20 });
    // Up raises the position, which lowers the value of a reversed slider.
    mouse.DragTo({ 20, -5 });
    mouse.Up({ 20, -5 });
    EXPECT_NEAR(slider->GetMapping().PositionToValue(m_parameters.Value(1)), 2.47f, 1e-4f);
}

TEST_F(SliderNodes, DragsAreRelativeToThePressAndFramedByOneEdit)
{
    struct Case
    {
        const char* node;
        juce::ModifierKeys modifiers;
        juce::Point<int> press;
        juce::Point<int> drag; // from the press
        float value;
    };
    // A full range takes 250 pixels, so 125 give 0.5, and dragging down from 0 stays at 0. Ctrl or
    // the right button makes the drag 16 times finer: 250 pixels give 0.0625. The fader is pressed
    // at x 5, within half its cursor of 20 around position 0, and follows the 125 horizontal
    // pixels while ignoring the 60 vertical ones.
    const Case cases[] = {
        { R"(<knob title="S" x="0" y="0" w="40" h="40" param="1"/>)", kLeft, { 20, 20 }, { 0, -250 }, 1.0f },
        { R"(<knob title="S" x="0" y="0" w="40" h="40" param="1"/>)", kLeft, { 20, 20 }, { 0, -125 }, 0.5f },
        { R"(<knob title="S" x="0" y="0" w="40" h="40" param="1"/>)", kLeft, { 20, 20 }, { 0, 40 }, 0.0f },
        { R"(<knob title="S" x="0" y="0" w="40" h="40" param="1"/>)", kCtrlLeft, { 20, 20 }, { 0, -250 }, 0.0625f },
        { R"(<knob title="S" x="0" y="0" w="40" h="40" param="1"/>)", juce::ModifierKeys::rightButtonModifier,
          { 20, 20 }, { 0, -250 }, 0.0625f },
        // Horizontal kinds follow the horizontal distance; a press on their cursor keeps the value.
        { R"(<fader title="S" x="0" y="0" w="100" h="20" param="1" style="kHorizontalFader" fader-cursor-size="20"/>)",
          kLeft, { 5, 10 }, { 125, 60 }, 0.5f },
    };
    for (const Case& c : cases)
    {
        Reset();
        m_parameters.Define(1, "P");
        Slider* slider = Build1(c.node);
        ASSERT_NE(slider, nullptr) << c.node;
        // The build makes calls of its own, which would otherwise show up among the gestures.
        m_parameters.ClearCalls();
        MouseDriver mouse(Root());
        mouse.Down(c.press, c.modifiers);
        EXPECT_EQ(m_parameters.Value(1), 0.0f) << "the press itself does not move a knob: " << c.node;
        // Stops halfway first. Distances are measured from the press, so the second move replaces
        // the first; adding the two up would give one and a half times the distance.
        mouse.DragTo(c.press + c.drag / 2);
        mouse.DragTo(c.press + c.drag);
        mouse.Up(c.press + c.drag);
        EXPECT_NEAR(m_parameters.Value(1), c.value, 1e-6f) << c.node;
        // Two moves, still one edit: the host sees a single begin and end around the whole drag.
        // The flag of OnMouseDown tells whether the right button was used.
        EXPECT_EQ(Gestures(), (Strings { "BeginEdit(1)", std::string("OnMouseDown(1, ") +
                                            (c.modifiers.isRightButtonDown() ? "true" : "false") + ")",
                                         "EndEdit(1)" }))
            << c.node;
    }
}

// The calls must pair up whatever the mouse events look like, since an edit left open or closed
// twice would confuse whoever tracks the gesture.
TEST_F(SliderNodes, EveryEndEditMatchesABeginEdit)
{
    m_parameters.Define(1, "P");
    Slider* slider = Build1(R"(<knob title="S" x="0" y="0" w="40" h="40" param="1"/>)");
    ASSERT_NE(slider, nullptr);
    m_parameters.ClearCalls();
    MouseDriver mouse(Root());
    // A release that follows no press (the press went to a learn bubble or a disabled slider).
    slider->mouseUp(mouse.MakeEvent(*slider, { 20, 20 }, kLeft));
    EXPECT_TRUE(Gestures().empty());
    // A press whose release never came: the next press ends it before beginning its own.
    mouse.Down({ 20, 20 });
    // Sent straight to the slider, because the driver already holds the button down and this
    // stands for a second press without a release.
    slider->mouseDown(mouse.MakeEvent(*slider, { 20, 20 }, kLeft));
    mouse.Up({ 20, 20 });
    EXPECT_EQ(Gestures(), (Strings { "BeginEdit(1)", "OnMouseDown(1, false)", "EndEdit(1)", "BeginEdit(1)",
                                     "OnMouseDown(1, false)", "EndEdit(1)" }));
}

// A view that deletes the slider when the parameter changes, as a panel rebuilt for the new
// value would: the write's echo comes back inside the slider's own callback.
class DeletingView : public Morvane::Testing::RecordingView
{
public:
    // Listens to parameter 1 through the recording base and keeps a reference to the test's own
    // pointer, so deleting the slider also sets that pointer to null.
    DeletingView(Morvane::Testing::RecordingControllerGenerator& parameters, std::unique_ptr<Slider>& slider)
        : RecordingView("Deleter", &parameters, { 1 }), m_slider(slider)
    {
    }
    // Records first and deletes second, so the update that removes the slider is counted. Should
    // another update come, reset on an empty pointer does nothing.
    void UpdateFromParameter(ParamId parameterId) override
    {
        RecordingView::UpdateFromParameter(parameterId);
        m_slider.reset();
    }

private:
    // A reference, not ownership: the pointer has to outlive this view. In the test the view is
    // declared later and is therefore destroyed first.
    std::unique_ptr<Slider>& m_slider;
};

// Each write notifies the view synchronously, so the slider is gone by the time its own call
// returns. After writing, the slider's code must therefore not touch its members again.
TEST_F(SliderNodes, ASliderDeletedByTheEchoOfItsWriteTouchesNothingMore)
{
    // The write that deletes: a knob's drag, a fader's jump at the press, a step of the timed
    // return.
    enum class Write
    {
        kDrag,
        kJump,
        kReturn
    };
    for (const Write write : { Write::kDrag, Write::kJump, Write::kReturn })
    {
        Reset();
        m_parameters.Define(1, "P", 0.5f, 0.0f);
        SliderAttributes attributes;
        // A press does not move a knob, so the jump at the press needs a fader.
        attributes.style = write == Write::kJump ? Slider::kVerticalFader : Slider::kRotaryKnob;
        attributes.automaticResetMs = 100;
        // Made by hand instead of from a skin, because the test must own the slider in a
        // unique_ptr that the view can clear. The root gets it without taking ownership, and a
        // JUCE component detaches itself from its parent when destroyed.
        std::unique_ptr<Slider> slider = std::make_unique<Slider>("S", attributes, &m_parameters, ParamId{1});
        slider->setBounds(0, 0, 20, 100);
        Root().setBounds(0, 0, 200, 200);
        Root().addAndMakeVisible(*slider);
        MouseDriver mouse(Root());
        // The click that starts the return timer has to come before the deleting view exists, so
        // that the first write the view can see is the timer's own step.
        if (write == Write::kReturn)
        {
            mouse.Click({ 10, 50 });
            ASSERT_TRUE(slider->GetResetTimer().isTimerRunning());
        }
        DeletingView deleter(m_parameters, slider);
        // Runs one step directly instead of waiting for the timer.
        if (write == Write::kReturn)
            slider->StepReset();
        else
        {
            // On the fader, row 90 means 0.1 instead of 0.5, so the press already writes and
            // deletes. On the knob the write comes with the drag. The remaining mouse events then
            // arrive with no slider left.
            mouse.Down({ 10, 90 });
            mouse.DragTo({ 10, 40 });
            mouse.Up({ 10, 40 });
        }
        EXPECT_EQ(slider, nullptr) << int(write);
        // Read from the view, which is still alive. A second update would mean that the deleted
        // slider had gone on writing.
        EXPECT_EQ(deleter.updates.size(), 1u) << "one write, then nothing of the slider: " << int(write);
    }
}

TEST_F(SliderNodes, DiscreteParametersTakeTheirEntries)
{
    struct Case
    {
        int texts;
        float position;
        float value;
    };
    // Five entries divide the positions into five equal bands: 0.19 * 5 is 0.95, so entry 0, and
    // 0.99 * 5 is 4.95, so entry 4, which has the value 1. Position 1.0 would come out as entry 5
    // and has to stay on 4. A single entry always has the value 0; spreading it over count minus
    // one would divide by zero.
    const Case cases[] = {
        { 5, 0.99f, 1.0f }, { 5, 0.5f, 0.5f }, { 5, 0.19f, 0.0f }, { 5, 1.0f, 1.0f }, { 1, 0.7f, 0.0f }, { 1, 1.0f, 0.0f },
    };
    for (const Case& c : cases)
    {
        Reset();
        m_parameters.Define(1, "P").texts = Strings(static_cast<std::size_t>(c.texts), "t");
        Slider* slider = Build1(R"(<knob title="S" x="0" y="0" w="40" h="40" param="1"/>)");
        ASSERT_NE(slider, nullptr);
        slider->SetPosition(c.position);
        EXPECT_EQ(m_parameters.Value(1), c.value) << c.texts << " entries at " << c.position;
    }
}

TEST_F(SliderNodes, FaderPressJumpsUnlessItLandsOnTheCursor)
{
    m_parameters.Define(1, "P", 0.5f);
    Slider* slider = Build1(R"(<fader title="S" x="0" y="0" w="20" h="100" param="1" style="kVerticalFader"
                                    fader-cursor-size="20"/>)");
    ASSERT_NE(slider, nullptr);
    MouseDriver mouse(Root());
    // Within half the cursor (10 pixels) of the position: kept.
    mouse.Click({ 10, 59 });
    EXPECT_EQ(m_parameters.Value(1), 0.5f);
    // Off the cursor, the press itself sets the value: row 10 of 100 from the top is 0.9.
    mouse.Click({ 10, 10 });
    EXPECT_FLOAT_EQ(m_parameters.Value(1), 0.9f);
    // Row 15 lies only 5 pixels from the cursor at row 10, so with the setting left on the value
    // would have stayed 0.9.
    slider->SetCursorClickKeepsValue(false);
    mouse.Click({ 10, 15 });
    EXPECT_FLOAT_EQ(m_parameters.Value(1), 0.85f);
    // A locked slider still jumps on the press but leaves the value alone while dragged.
    slider->SetDragLocked(true);
    // The press at row 50 gives 0.5; the drag to the top edge must then change nothing.
    mouse.Down({ 10, 50 });
    mouse.DragTo({ 10, 0 });
    mouse.Up({ 10, 0 });
    EXPECT_FLOAT_EQ(m_parameters.Value(1), 0.5f);
}

TEST_F(SliderNodes, AutomaticResetReturnsToTheDefaultInTenSteps)
{
    m_parameters.Define(1, "P", 0.0f, 0.25f);
    m_parameters.Define(2, "Q", 0.0f, 0.25f);
    m_parameters.Define(3, "R", 0.0f, 0.25f);
    // Three knobs tell the cases apart: an expression worth 100 ms, an explicit 0 and no
    // attribute. The last two must both leave the timer off.
    ASSERT_TRUE(Build(R"(<components x="0" y="0" w="200" h="100">
        <knob title="Timed" x="0" y="0" w="40" h="40" param="1" automatic-reset-ms="50 * 2"/>
        <knob title="Off" x="50" y="0" w="40" h="40" param="2" automatic-reset-ms="0"/>
        <knob title="None" x="100" y="0" w="40" h="40" param="3"/>
        </components>)"));
    MouseDriver mouse(Root());
    for (const int x : { 20, 70, 120 })
    {
        mouse.Down({ x, 20 });
        // 250 pixels up take each knob from 0 to 1, well away from its default of 0.25. The return
        // begins with the release.
        mouse.DragTo({ x, 20 - 250 });
        mouse.Up({ x, 20 - 250 });
    }
    auto* timed = Widget<Slider>("Timed");
    EXPECT_TRUE(timed->GetResetTimer().isTimerRunning());
    // 100 ms spread over ten steps.
    EXPECT_EQ(timed->GetResetTimer().getTimerInterval(), 10);
    EXPECT_FALSE(Widget<Slider>("Off")->GetResetTimer().isTimerRunning());
    EXPECT_FALSE(Widget<Slider>("None")->GetResetTimer().isTimerRunning());
    std::vector<float> seen;
    for (int tick = 0; tick < 10; ++tick)
    {
        ASSERT_TRUE(timed->GetResetTimer().isTimerRunning()) << "tick " << tick;
        // Called by hand, so the test does not depend on real time passing.
        timed->GetResetTimer().timerCallback();
        seen.push_back(m_parameters.Value(1));
    }
    // The distance of 0.75 shrinks by a tenth per tick: 0.925 after the first, 0.25 after the
    // tenth.
    for (int tick = 0; tick < 10; ++tick)
        EXPECT_NEAR(seen[std::size_t(tick)], 0.25f + 0.75f * float(9 - tick) / 10.0f, 1e-6f) << "tick " << tick;
    EXPECT_EQ(seen.back(), 0.25f) << "the last step lands exactly on the default";
    EXPECT_FALSE(timed->GetResetTimer().isTimerRunning());
    // Without a timed return the dragged value stays where the mouse left it.
    EXPECT_EQ(m_parameters.Value(2), 1.0f);
    EXPECT_EQ(m_parameters.Value(3), 1.0f);
}

TEST_F(SliderNodes, TextBoxOfADiscreteDraggableNumber)
{
    auto& parameter = m_parameters.Define(1, "P");
    // Turned off so that the double click opens the text box instead of restoring the default.
    parameter.resetable = false;
    // Sixteen entries lie 1/15 apart, so entry 11 has the value 11/15.
    for (int i = 0; i < 16; ++i)
        parameter.texts.push_back("t" + std::to_string(i));
    Slider* slider = Build1(R"(<knob title="S" x="0" y="0" w="40" h="20" param="1" style="kDraggableText"
                                   discrete-value-offset="1"/>)");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->GetText(), "t0");
    MouseDriver mouse(Root());
    juce::TextEditor& box = slider->GetTextBox();
    DoubleClick(mouse, *slider, { 20, 10 }, kLeft);
    ASSERT_TRUE(box.isVisible());
    EXPECT_EQ(box.getBounds(), slider->getLocalBounds());
    // While the box is open the slider is modal, so a click elsewhere reaches it as an input
    // attempt and can close the box.
    EXPECT_TRUE(slider->isCurrentlyModal(false));
    // The box shows the entry's number plus the offset, 0 + 1, whereas the slider itself shows the
    // entry's text, "t0".
    EXPECT_EQ(box.getText(), "1");
    box.setText({});
    // The offset is taken off again: 12 means entry 11.
    Morvane::Testing::TypeText(box, "12");
    slider->textEditorReturnKeyPressed(box);
    EXPECT_FLOAT_EQ(m_parameters.Value(1), 11.0f / 15.0f);
    EXPECT_EQ(slider->GetText(), "t11");
    EXPECT_FALSE(box.isVisible());
    EXPECT_FALSE(slider->isCurrentlyModal(false));

    Morvane::Testing::LogCapture log({ "gui" }, Morvane::kLogWarning);
    DoubleClick(mouse, *slider, { 20, 10 }, kLeft);
    EXPECT_EQ(box.getText(), "12");
    // Text that is no number makes the parser throw. The slider must catch that, log the text and
    // the exception's type, keep the old value and still close the box.
    box.setText("abc");
    slider->textEditorReturnKeyPressed(box);
    EXPECT_FLOAT_EQ(m_parameters.Value(1), 11.0f / 15.0f);
    EXPECT_FALSE(box.isVisible());
    EXPECT_FALSE(log.LineWith("ignores the typed value \"abc\": std::invalid_argument").empty());

    // Escape and a click elsewhere close the box and change nothing.
    DoubleClick(mouse, *slider, { 20, 10 }, kLeft);
    // A valid entry on purpose: if Escape applied it, the value would change to entry 2.
    box.setText("3");
    slider->textEditorEscapeKeyPressed(box);
    EXPECT_FALSE(box.isVisible());
    DoubleClick(mouse, *slider, { 20, 10 }, kLeft);
    // Calls the modal handler directly in place of a click outside the box.
    slider->inputAttemptWhenModal();
    EXPECT_FALSE(box.isVisible());
    EXPECT_FALSE(slider->isCurrentlyModal(false));
    EXPECT_FLOAT_EQ(m_parameters.Value(1), 11.0f / 15.0f);
}

TEST_F(SliderNodes, TypedValuesOnReversedSliders)
{
    m_parameters.Define(1, "P", 0.2f).resetable = false;
    m_parameters.Define(2, "Q").resetable = false;
    m_parameters.Parameter(2).texts = Strings(4, "t");
    ASSERT_TRUE(Build(R"(<components x="0" y="0" w="200" h="100">
        <knob title="S" x="0" y="0" w="40" h="20" param="1" style="kDraggableText" style-reverse="1"/>
        <knob title="D" x="50" y="0" w="40" h="20" param="2" style="kDraggableText" style-reverse="1"/>
        </components>)"));
    auto* slider = Widget<Slider>("S");
    EXPECT_FLOAT_EQ(slider->GetPosition(), 0.8f);
    EXPECT_EQ(slider->GetDisplayText(0), "0.200");
    MouseDriver mouse(Root());
    DoubleClick(mouse, *slider, { 20, 10 }, kLeft);
    EXPECT_EQ(slider->GetTextBox().getText(), "0.200");
    // Confirming the unchanged text has to be a round trip. Mirroring the typed number like a
    // position would write 0.8.
    slider->textEditorReturnKeyPressed(slider->GetTextBox());
    EXPECT_FLOAT_EQ(m_parameters.Value(1), 0.2f);

    // An index beyond the last entry is the last entry, never a value below 0.
    auto* discrete = Widget<Slider>("D");
    m_parameters.Write(2, 0.0f);
    DoubleClick(mouse, *discrete, { 70, 10 }, kLeft);
    // Limited to entry 3 first and mirrored second, which gives 1 - 3/3 = 0. Mirroring 99 directly
    // would give 1 - 99/3 = -32.
    discrete->GetTextBox().setText("99");
    discrete->textEditorReturnKeyPressed(discrete->GetTextBox());
    EXPECT_EQ(m_parameters.Value(2), 0.0f) << "entry 3 of a reversed slider is value 0";
    // Looks at each write and not just at the last value, so an out-of-range value that is
    // corrected afterwards is caught as well.
    for (const float value : Written(2))
        EXPECT_GE(value, 0.0f);
}

TEST_F(SliderNodes, AShortTextListShowsAnEmptyTextAndLogs)
{
    // With two texts the value 1 is entry 1, the last one.
    m_parameters.Define(1, "P", 1.0f).texts = { "a", "b" };
    Slider* slider = Build1(R"(<knob title="S" x="0" y="0" w="40" h="20" param="1" style="kDraggableText"/>)");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->GetText(), "b");
    Morvane::Testing::LogCapture log({ "gui" }, Morvane::kLogError);
    // The parameter now claims more entries than it has texts.
    m_parameters.Parameter(1).texts.resize(1);
    m_parameters.Write(1, 1.0f);
    // Index 1 is outside a list of one, so the slider must not read it: it shows an empty text and
    // logs the index, the list's size and its own name.
    EXPECT_EQ(slider->GetText(), "");
    EXPECT_FALSE(log.LineWith("No value text 1 of 1 for slider S").empty());
}

TEST_F(SliderNodes, StateFileValueIsCheckedBeforeItIsApplied)
{
    m_parameters.Define(1, "P", 0.5f);
    Slider* slider = Build1(R"(<knob title="S" x="0" y="0" w="40" h="40" param="1"/>)");
    ASSERT_NE(slider, nullptr);
    const auto state = slider->GetState();
    EXPECT_EQ(state.at("slidervalue"), "0.500000");
    EXPECT_EQ(state.at("name"), "S");
    // "nan" and the infinities are accepted by the usual number parsers, so they need a check of
    // their own. "1e99" is beyond the range of a float, and the others are no numbers at all.
    for (const char* bad : { "nan", "inf", "-inf", "abc", "", "1e99" })
    {
        m_parameters.ClearCalls();
        // The new name is valid and must still not be applied: a refused state changes neither
        // name nor value, so the check has to come before both.
        EXPECT_FALSE(slider->SetState({ { "name", "Renamed" }, { "slidervalue", bad } })) << bad;
        EXPECT_EQ(m_parameters.Value(1), 0.5f) << bad;
        EXPECT_EQ(slider->GetNameUtf8(), "S") << bad;
    }
    // A state without the value is refused too.
    EXPECT_FALSE(slider->SetState({ { "name", "S" } }));
    m_parameters.ClearCalls();
    EXPECT_TRUE(slider->SetState({ { "name", "S" }, { "slidervalue", "0.250000" } }));
    // Restoring is one plain write: no edit gesture around it, no query, and false as the last
    // argument.
    EXPECT_EQ(m_parameters.Calls(), Strings { "SetValue(1, 0.25, false)" });
}

// JUCE runs these callbacks from its message loop, where no caller is prepared for an exception,
// so each has to catch its own.
TEST_F(SliderNodes, NoExceptionLeavesItsCallbacks)
{
    m_parameters.Define(1, "P");
    Slider* slider = Build1(R"(<knob title="S" x="0" y="0" w="40" h="40" param="1" automatic-reset-ms="100"/>)");
    ASSERT_NE(slider, nullptr);
    MouseDriver mouse(Root());
    // A complete click in the good state first, which also starts the timed return, so the timer
    // callback below has work to do.
    mouse.Down({ 20, 20 });
    mouse.Up({ 20, 20 });
    // A failed rebind leaves the view without bindings: every query throws.
    EXPECT_ANY_THROW(slider->SetParameterIds({}));
    // Makes sure the breakage is real. If queries still worked, the block below would prove
    // nothing.
    ASSERT_ANY_THROW(slider->GetPosition());
    Morvane::Testing::LogCapture log({ "gui" }, Morvane::kLogError);
    EXPECT_NO_THROW({
        mouse.Down({ 20, 20 });
        mouse.DragTo({ 20, 0 });
        mouse.Up({ 20, 0 });
        slider->mouseDoubleClick(mouse.MakeEvent(*slider, { 20, 20 }, kLeft));
        slider->GetResetTimer().timerCallback();
        slider->UpdateFromParameter(ParamId{1});
        slider->textEditorReturnKeyPressed(slider->GetTextBox());
        (void)slider->hitTest(1, 1);
    });
    // The exceptions must be caught and reported, not dropped silently.
    EXPECT_GT(log.Count(), 0u);
}

TEST_F(SliderNodes, SkinErrorsAndTheUnknownStyle)
{
    m_parameters.Define(1, "P");
    // The name carries no frame count: an error for a knob, a single image for a fader.
    m_resources.WritePng("bitmap/knob.png", 8, 16, juce::Colours::red);
    struct Case
    {
        const char* node;
        // Null means that some error is required while its wording is left open.
        const char* message;
    };
    // Two rows use the raw string delimiter x because their text contains a closing parenthesis
    // followed by a quote, which would end a plain raw string early.
    const Case cases[] = {
        { R"(<knob title="S" @ param="1" discrete-value-offset="1"/>)",
          "The slider attribute discrete-value-offset can be used only for discrete parameters." },
        { R"(<knob title="S" @ param="1" mapping-max="3"/>)", "Attribute (mapping-min) required not defined" },
        { R"x(<knob title="S" @ param="1" mapping="X(2)" mapping-min="3"/>)x", "Attribute (mapping-max) required not defined" },
        { R"(<knob title="S" @ param="1" image="bitmap/knob.png"/>)", "Attribute (image-nb) required not defined" },
        { R"x(<knob title="S" @ param="1" mapping="Wobble(2)" mapping-min="0" mapping-max="1"/>)x", nullptr },
    };
    for (const Case& c : cases)
    {
        Reset();
        const std::string error = BuildError(std::string(R"(<components x="0" y="0" w="200" h="100">)") + c.node +
                                             "</components>");
        if (c.message != nullptr)
            EXPECT_EQ(error, c.message) << c.node;
        else
            EXPECT_NE(error, "nothing thrown") << c.node;
    }
    // A fader's strip without a count in its name is a single image; "image-nb" counts it.
    Reset();
    Morvane::Testing::LogCapture log({ "description" }, Morvane::kLogWarning);
    ASSERT_TRUE(Build(R"(<components x="0" y="0" w="200" h="100">
        <fader title="F" x="0" y="0" w="8" h="16" param="1" style="kVerticalFader" image="bitmap/knob.png"/>
        <fader title="N" x="10" y="0" w="8" h="8" param="1" style="kVerticalFader" image="bitmap/knob.png" image-nb="2"/>
        <knob title="U" @ param="1" style="kSpinner"/>
        </components>)"));
    // 0 stands for a picture without frames, drawn as a cursor.
    EXPECT_EQ(Widget<Slider>("F")->GetFrameCount(), 0);
    EXPECT_EQ(Widget<Slider>("F")->GetFaderCursorSize(), 16) << "a vertical fader's cursor is its image's height";
    EXPECT_EQ(Widget<Slider>("N")->GetFrameCount(), 2);
    EXPECT_EQ(Widget<Slider>("N")->GetFaderCursorSize(), 4) << "16 / 2 / 2";
    // An unknown style is just a warning: the build succeeds and the node becomes a rotary knob.
    EXPECT_EQ(Widget<Slider>("U")->GetStyle(), Slider::kRotaryKnob);
    EXPECT_FALSE(log.LineWith("unknown style :kSpinner, set it to default value kRotaryKnob").empty());
}

TEST_F(SliderNodes, AttributesFromTheNodeAndItsStyle)
{
    m_parameters.Define(1, "P").texts = Strings(4, "t");
    m_resources.WritePng("bitmap/strip_4.png", 8, 32, juce::Colours::red);
    // Style, reversal and origin come from the predefined style, the rest from the node itself.
    // BASE is 3, so the expressions give an origin of 6, a return time of 300 ms and a cursor of
    // 4. SDIR is replaced inside the image path, and the count of 4 comes from the file name.
    ASSERT_TRUE(Build(R"(<constants><double name="BASE" value="3"/><string name="SDIR" value="bitmap"/></constants>
        <sharedcomponents><predefined-style title="Faders" style="kHorizontalBar" style-reverse="1" origin="BASE * 2"/>
        </sharedcomponents>
        <components x="0" y="0" w="200" h="100">
        <fader title="S" x="0" y="0" w="8" h="8" param="1" predefined-style="Faders" image="SDIR/strip_4.png"
               automatic-reset-ms="BASE * 100" discrete-value-offset="-1" fader-cursor-size="BASE + 1"
               mapping-precision="1"/>
        </components>)"));
    auto* slider = Widget<Slider>("S");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->GetStyle(), Slider::kHorizontalBar);
    EXPECT_TRUE(slider->IsReversed());
    EXPECT_EQ(slider->GetOrigin(), 6);
    EXPECT_EQ(slider->GetFrameCount(), 4);
    EXPECT_EQ(slider->GetAutomaticResetMs(), 300);
    EXPECT_EQ(slider->GetDiscreteValueOffset(), -1);
    EXPECT_EQ(slider->GetFaderCursorSize(), 4);
    EXPECT_EQ(slider->GetMapping().precision, 1);
    EXPECT_EQ(slider->GetMapping().fineTunePrecision, 1) << "the fine precision follows the coarse one";
    // The count follows the four texts and is returned as a float.
    EXPECT_EQ(slider->GetItemCount(), 4.0f);
    EXPECT_EQ(slider->GetDisplayText(0), "2") << "entry 3 of the mirrored value 0, minus one";
}

TEST(SliderFileNames, BaseNamesAndFrameCounts)
{
    struct Case
    {
        const char* path;
        const char* base;
        int frames; // -1: none
    };
    // Only the last extension is cut, and a dot in a directory name is no extension. The count is
    // the number after an underscore in the file name, not in a directory: trailing letters are
    // ignored, a negative number is passed on as it is, and one too large for an int counts as
    // none.
    const Case cases[] = {
        { "bitmap/knob_64.png", "bitmap/knob_64", 64 },
        { "knob_64", "knob_64", 64 },
        { "bitmap\\knob_12.png", "bitmap\\knob_12", 12 },
        { "skin.v2/knob_8", "skin.v2/knob_8", 8 },
        { "skin.v2\\knob_8", "skin.v2\\knob_8", 8 },
        { "bitmap/knob.png", "bitmap/knob", -1 },
        { "bitmap_dir/knob.png", "bitmap_dir/knob", -1 },
        { "bitmap/knob_64x.png", "bitmap/knob_64x", 64 },
        { "bitmap/knob_-3.png", "bitmap/knob_-3", -3 },
        { "bitmap/knob_99999999999.png", "bitmap/knob_99999999999", -1 },
        { "k.tar.gz", "k.tar", -1 },
        { "", "", -1 },
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ExtractFileBaseName(c.path), c.base) << c.path;
        int frames = -1;
        const bool found = Slider::FrameCountOfPath(c.path, frames);
        // When no count is found the output argument is disregarded, so the table needs just -1
        // for that case.
        EXPECT_EQ(found ? frames : -1, c.frames) << c.path;
    }
}

} // namespace
