// A GUI interface that fails every call a widget makes from a JUCE callback: no exception
// leaves a paint, mouse handler, timer or listener, and what does not depend on the failing
// call still happens.

#include "editor/shell/widgets/DraggableImageButton.h"
#include "editor/shell/widgets/Knob.h"
#include "ui/testing/ImageFixtures.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/testing/ScriptedModalRunner.h"

#include "WidgetsFixture.h"

#include <stdexcept>

namespace {

// Behaves as the plain fake until failing is set, so widgets can be built and values stored
// normally before the errors begin.
class FailingGui : public Morvane::Testing::FakeGuiInterface
{
public:
    using Base = Morvane::Testing::FakeGuiInterface;
    // Once set, every call below fails.
    bool failing = false;

    void Check() const
    {
        if (failing)
            throw std::runtime_error("the editor failed");
    }

    // The comma runs Check first, so a failing call throws before the base fake can act on or
    // record it. In the overrides that return a value, the result is that of the base call on the
    // right.
    void ShowParameterBubble(Morvane::Kelto::ParamId id, juce::Component* near) override { Check(), Base::ShowParameterBubble(id, near); }
    void HideParameterBubble() override { Check(), Base::HideParameterBubble(); }
    void ShowMidiCcBubble(Morvane::Kelto::ParamId id, juce::Component* near) override { Check(), Base::ShowMidiCcBubble(id, near); }
    void ShowMidiNoteBubble(Morvane::Kelto::ParamId id, juce::Component* near) override { Check(), Base::ShowMidiNoteBubble(id, near); }
    bool IsControlOn(Morvane::Kelto::ParamId id) override { return Check(), Base::IsControlOn(id); }
    void SendGuiMessage(int kind, std::unique_ptr<Morvane::TQGuiMessage> message, bool now) override
    {
        Check(), Base::SendGuiMessage(kind, std::move(message), now);
    }
    int GetSkinIndex() override { return Check(), Base::GetSkinIndex(); }
};

// The widgets of the test are locals, so they are destroyed before the m_failing they point to.
class FailingCalls : public Morvane::Testing::WidgetsFixture
{
protected:
    FailingGui m_failing;
};

TEST_F(FailingCalls, NoExceptionLeavesAWidgetCallback)
{
    const juce::ModifierKeys ctrl(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::commandModifier);
    Morvane::Testing::ScriptedModalRunner runner;
    m_failing.SetStored(Morvane::Kelto::ParamId{39}, 0.5f);
    Morvane::Kelto::ZRKBKnob knob(&m_failing, Morvane::Kelto::ParamId{39},
                                  Morvane::Testing::SolidImage(10, 640, juce::Colours::white), 64, 1,
                                  Morvane::Kelto::ParamId{3227});
    Place(knob, 0, 0);
    Morvane::TQSwitchButton::Images images;
    images[0] = Morvane::Testing::SolidImage(10, 10, juce::Colours::grey);
    Morvane::Kelto::ZRKPatternRecallDraggableImageButton source(&m_failing, 0, 0, "P0", images);
    Morvane::Kelto::ZRKPatternRecallDraggableImageButton target(&m_failing, 0, 1, "P1", images);
    Place(source, 50, 0);
    Place(target, 70, 0);
    Morvane::Kelto::ZRKEncoder encoder(&m_failing, Morvane::Kelto::ParamId{40}, 1, Morvane::Kelto::ParamId{});
    Morvane::Testing::MouseDriver mouse(m_section);

    // Set only after construction, and never reset, so the widgets are also destroyed while the
    // calls fail.
    m_failing.failing = true;
    // One exception would end the whole block and skip the steps after it. Timer callbacks are
    // called by hand and the knob's clock is fixed, so nothing waits. Commas here must stay inside
    // parentheses, because the macro takes the block as a single argument.
    EXPECT_NO_THROW({
        mouse.MoveTo({ 5, 5 });
        knob.SetClock([]() -> juce::uint32 { return 1000000; });
        knob.timerCallback();
        mouse.Down({ 5, 5 });
        mouse.DragTo({ 5, -30 });
        mouse.Up({ 5, -30 });
        mouse.Click({ 5, 5 }, ctrl);
        mouse.Click({ 5, 5 }, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier));
        mouse.Leave();
        Morvane::Testing::PaintComponent(m_section);
        mouse.Click({ 55, 5 }, ctrl);
        target.itemDropped({ "PatternButton", &source, { 1, 1 } });
        target.timerCallback();
        m_failing.PostParameterValue(Morvane::Kelto::ParamId{3033}, 1.0f, true);
    });
    // The writes that do not hang on a failed bubble still went out.
    EXPECT_FALSE(m_failing.Writes().empty());
    // The drop and the timer callback both ran with a failing GUI, and the target must still end
    // up unlit.
    EXPECT_FALSE(target.getToggleState());
}

} // namespace
