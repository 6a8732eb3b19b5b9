// The click-and-drag selector: a drag over a row of buttons switches every one crossed to the
// pressed member's new state, a drag over sliders hands the press on, skin errors, and the
// selector's hold on widgets that go.

#include "ui/testing/MouseDriver.h"
#include "ui/widgets/ButtonControlled.h"
#include "ui/widgets/ClickAndDragSelector.h"
#include "ui/widgets/Slider.h"

#include "ActionsFixture.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

namespace {

using namespace Morvane::JuceMorvaneLib;
using Morvane::JuceMorvaneLib::DeclarativeUI::SmartComponent;
using Strings = std::vector<std::string>;

// Members M0 (parameter 7), M1, M2 (parameter 8), M3 (on from the start) and F0-F2 (faders on
// parameters 10-12); "Other" is a button of the row that is no member; "Outside" is no child of
// the row.
constexpr const char* kRow = R"(<components x="0" y="0" w="400" h="200">
  <label title="Row" x="0" y="0" w="400" h="100">
    <buttoncontrolled title="M0" x="0" y="0" w="20" h="20" bg-color="FF00FF00" param="7" istrigonmousedown="1"/>
    <button title="M1" x="20" y="0" w="20" h="20" bg-color="FF00FF00" istrigonmousedown="1"/>
    <buttoncontrolled title="M2" x="40" y="0" w="20" h="20" bg-color="FF00FF00" param="8" istrigonmousedown="1"/>
    <button title="Other" x="60" y="0" w="20" h="20" bg-color="FF00FF00"/>
    <button title="M3" x="80" y="0" w="20" h="20" bg-color="FF00FF00" istrigonmousedown="1"/>
    <fader title="F0" x="0" y="30" w="20" h="60" param="10" style="kVerticalFader" fader-cursor-size="10"/>
    <fader title="F1" x="20" y="30" w="20" h="60" param="11" style="kVerticalFader" fader-cursor-size="10"/>
    <fader title="F2" x="40" y="30" w="20" h="60" param="12" style="kVerticalFader" fader-cursor-size="10"/>
  </label>
  <button title="Outside" x="0" y="150" w="20" h="20" bg-color="FF00FF00" istrigonmousedown="1"/>
</components>)";

// Each test here works on the same row, with the selector added in the actions that follow the
// components. The buttons lie side by side at y 0 to 20 and the faders below them at y 30 to 90,
// each 20 wide, so a pointer's x picks the widget and its y picks the kind.
class DragSelection : public Morvane::Testing::ActionsFixture
{
protected:
    // The actions come after the components, so the row and its children are there to be found by
    // name.
    bool BuildRow(const std::string& selector)
    {
        return Build(std::string(kRow) + "<actions>" + selector + "</actions>");
    }
    // Lists all seven members and leaves out "Other", so that a drag can cross a child of the row
    // that was never listed.
    bool BuildSelector()
    {
        return BuildRow(R"(<click_and_drag_selector title="Sel" parent-name="Row">
            <children component="M0"/><children component="M1"/><children component="M2"/><children component="M3"/>
            <children component="F0"/><children component="F1"/><children component="F2"/></click_and_drag_selector>)");
    }
    // One digit for each button from left to right, the non-member included: "10011" means M0,
    // Other and M3 are on, M1 and M2 off.
    std::string States()
    {
        std::string states;
        for (const char* name : { "M0", "M1", "M2", "Other", "M3" })
            states += static_cast<char>('0' + Widget<Button>(name)->GetButtonState());
        return states;
    }
};

TEST_F(DragSelection, ADragSwitchesEveryCrossedButtonToThePressedState)
{
    ASSERT_TRUE(BuildSelector());
    auto* selector = Action<ClickAndDragSelector>("Sel");
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->GetMemberCount(), 7u);
    // Switched on before the gesture, so that crossing it changes nothing and must leave no line
    // in the log.
    Widget<Button>("M3")->SetButtonState(1);
    m_parameters.ClearCalls();
    Morvane::Testing::LogCapture log({ "gui" }, Morvane::kLogInfo);

    Morvane::Testing::MouseDriver mouse(Root());
    mouse.Down({ 5, 5 });
    // M0 was off and switches at the press, so the value the drag spreads is the state after the
    // press, 1, and not the one before it.
    EXPECT_EQ(selector->GetDragValue(), 1.0f) << "the press switched M0 on first";
    // These points cross M1, M2, Other and M3 in turn, then return to M0.
    for (const int x : { 25, 45, 65, 85, 5 })
        mouse.DragTo({ x, 5 });
    EXPECT_EQ(States(), "11111");
    EXPECT_EQ(m_parameters.Value(7), 1.0f);
    EXPECT_EQ(m_parameters.Value(8), 1.0f);
    // Only M0 and M2 have parameters. Each is written once inside its own edit, and coming back to
    // M0 adds no second write. OnMouseDown appears for 7 alone, since M2 is crossed and not
    // pressed.
    EXPECT_EQ(m_parameters.Calls(), (Strings { "OnMouseDown(7, false)", "BeginEdit(7)", "SetValue(7, 1, true)", "EndEdit(7)",
                                               "BeginEdit(8)", "SetValue(8, 1, true)", "EndEdit(8)" }));
    Strings drags;
    // Each line is cut at the start of the message, so whatever the log puts before it does not
    // enter the comparison.
    for (const std::string& line : log.Lines())
        if (const std::size_t at = line.find("Drag on button "); at != std::string::npos)
            drags.push_back(line.substr(at));
        else if (const std::size_t click = line.find("Click on button "); click != std::string::npos)
            drags.push_back(line.substr(click));
    EXPECT_EQ(drags, (Strings { "Click on button M0 on the ClickAndDragSelector : 1\n",
                                "Drag on button M0->M1 on the ClickAndDragSelector : 1\n",
                                "Drag on button M0->M2 on the ClickAndDragSelector : 1\n",
                                "Drag on button M0->Other on the ClickAndDragSelector : 1\n" }))
        << "M3 and M0 were on already";
    mouse.Up({ 5, 5 });
    // With no gesture under way the drag value is -1, which can be told apart from both button
    // states.
    EXPECT_EQ(selector->GetDragValue(), -1.0f);

    // From a member that was on: the press turns it off, and so does the drag.
    mouse.Down({ 25, 5 });
    // The drag before left M1 on, so this press switches it to 0, and 0 is what the drag hands to
    // M2.
    EXPECT_EQ(selector->GetDragValue(), 0.0f);
    mouse.DragTo({ 45, 5 });
    mouse.DragTo({ 45, 45 }); // a fader: left alone by a gesture begun on a button
    mouse.Up({ 45, 45 });
    // Only M1 and M2 went off. M0, Other and M3 were not crossed this time and keep the state of
    // the first drag.
    EXPECT_EQ(States(), "10011");
    EXPECT_EQ(m_parameters.Value(8), 0.0f);
    EXPECT_EQ(m_parameters.Value(11), 0.0f);
    EXPECT_EQ(m_parameters.Value(12), 0.0f);
}

// The expected fader values run over the full height, from 0 at y 90 to 1 at y 30, so a value is
// (90 - y) / 60: y 45 gives 0.75, y 75 gives 0.25 and y 40 gives 5/6. The comparisons allow 0.02.
TEST_F(DragSelection, ADragOverSlidersHandsThePressOn)
{
    ASSERT_TRUE(BuildSelector());
    auto* selector = Action<ClickAndDragSelector>("Sel");
    // All three start at 0.2, away from every value the drag aims at, so a fader that is reached
    // shows a clear change.
    for (const int id : { 10, 11, 12 })
        m_parameters.Write(id, 0.2f);
    auto* first = Widget<Slider>("F0");
    Morvane::Testing::MouseDriver mouse(Root());
    mouse.Down({ 10, 60 }); // pointer at 0.5 of F0
    // Compared with what the press left in the parameter, so the check holds whatever exact value
    // F0 took.
    EXPECT_NEAR(selector->GetDragValue(), m_parameters.Value(10), 1e-6);
    EXPECT_FALSE(first->IsDragLocked());

    mouse.DragTo({ 30, 45 }); // F1 at 0.75
    EXPECT_TRUE(selector->IsHandingOver());
    // JUCE keeps sending drag events to the component that was pressed, so F0 would go on
    // following the pointer over F1 and F2 unless its own dragging were locked.
    EXPECT_TRUE(first->IsDragLocked());
    EXPECT_FALSE(first->IsTooltipEnabled());
    EXPECT_NEAR(m_parameters.Value(11), 0.75f, 0.02f);
    // Read after the first hand-over, as the value F0 has to keep for the rest of the gesture.
    const float firstValue = m_parameters.Value(10);

    mouse.DragTo({ 50, 75 }); // F2 at 0.25
    EXPECT_NEAR(m_parameters.Value(12), 0.25f, 0.02f);
    // Once the pointer has moved on to F2, F1 keeps the value it had.
    EXPECT_NEAR(m_parameters.Value(11), 0.75f, 0.02f);
    EXPECT_EQ(m_parameters.Value(10), firstValue) << "the first slider no longer follows";
    // A second move inside F2, with no new fader entered, must still set the value.
    mouse.DragTo({ 50, 40 });
    EXPECT_NEAR(m_parameters.Value(12), 5.0f / 6.0f, 0.02f) << "each drag over the slider is a press";

    mouse.Up({ 50, 40 });
    EXPECT_TRUE(first->IsTooltipEnabled()) << "the release turns the value tooltip back on";
    EXPECT_FALSE(selector->IsHandingOver());
}

TEST_F(DragSelection, SkinErrors)
{
    // Each case fails for one reason only. "Outside" switches at the press as a member must, but
    // is no child of the row; "Other" is a child of the row, but lacks istrigonmousedown.
    const struct
    {
        const char* selector;
        const char* error;
    } cases[] = {
        { R"(<click_and_drag_selector title="S"/>)", "Attribute (parent-name) required not defined" },
        { R"(<click_and_drag_selector title="S" parent-name="Nope"/>)", "Parentcomponent Nope not found for ClickAndDragSelector S" },
        { R"(<click_and_drag_selector title="S" parent-name="Row"><children/></click_and_drag_selector>)",
          "Attribute (component) required not defined" },
        { R"(<click_and_drag_selector title="S" parent-name="Row"><children component="Outside"/></click_and_drag_selector>)",
          "Child component Outside not found for ClickAndDragSelector S" },
        { R"(<click_and_drag_selector title="S" parent-name="Row"><children component="Other"/></click_and_drag_selector>)",
          "Button Other should be trigonmousedown to be used on ClickAndDragSelector" },
    };
    for (const auto& row : cases)
    {
        // Each case needs a fresh start, because the whole row is built again with it.
        Reset();
        EXPECT_EQ(BuildError(std::string(kRow) + "<actions>" + row.selector + "</actions>"), row.error) << row.selector;
    }

    // Members listed through an array with constants.
    Reset();
    // The range includes both ends, so IDX takes 0, 1 and 2, and "MIDX" becomes M0, M1 and M2.
    ASSERT_TRUE(Build(R"(<constants><string name="IDX" value="0"/></constants>)" + std::string(kRow) +
                      R"(<actions><click_and_drag_selector title="S" parent-name="Row"><replace src="IDX" from="0" to="2"/>
                         <children component="MIDX"/></click_and_drag_selector></actions>)"));
    EXPECT_EQ(Action<ClickAndDragSelector>("S")->GetMemberCount(), 3u);
}

// The widgets are made by hand here, without a skin, so that the test decides the order in which
// members, selector and container go.
TEST(ClickAndDragSelectorLifetime, AMemberThatGoesEmptiesTheSelectorAndTheRestAreLeftAtTheEnd)
{
    const juce::Image image(juce::Image::ARGB, 10, 10, true);
    SmartComponent container("Row");
    container.setSize(100, 10);
    // On the heap so that it can go early, while the second button outlives the selector.
    auto first = std::make_unique<Button>("First", image, image, image, image, true);
    Button second("Second", image, image, image, image, true);
    for (Button* button : { first.get(), &second })
    {
        // The selector takes only buttons that switch at the press, as the last skin error above
        // shows.
        button->SetClickOnMouseDown(true);
        container.addAndMakeVisible(*button);
    }
    // Moved clear of the first button, so that the press below aims at the button that is left and
    // the drag goes to where the first one was.
    second.setTopLeftPosition(20, 0);
    auto selector = std::make_unique<ClickAndDragSelector>("S", &container);
    selector->AddChild(first.get());
    selector->AddChild(&second);

    // One member's end makes the selector drop its container and all members, the living one
    // included. The gesture that follows must then run without reaching the deleted button.
    first.reset();
    EXPECT_EQ(selector->GetContainer(), nullptr);
    EXPECT_EQ(selector->GetMemberCount(), 0u);
    Morvane::Testing::MouseDriver mouse(container);
    mouse.Down({ 25, 5 });
    mouse.DragTo({ 5, 5 });
    mouse.Up({ 5, 5 });
    // Although the selector counts no members now, it is still registered with the second button,
    // so its destructor has to take itself off there.
    EXPECT_TRUE(second.HasListener(selector.get()));
    // Kept only to look the listener up once the selector is gone; the test does not follow it.
    ClickAndDragSelector* address = selector.get();
    selector.reset();
    EXPECT_FALSE(second.HasListener(address));
}

} // namespace
