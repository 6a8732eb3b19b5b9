// The "buttoncontrolled" node: writes of each kind of click as the controllers see them, the
// shown state following the parameter, inversion and the view attributes.

#include "ui/testing/MouseDriver.h"
#include "ui/widgets/ButtonControlled.h"

#include "ActionsFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace Morvane::JuceMorvaneLib;
using Strings = std::vector<std::string>;

class ParameterButtons : public Morvane::Testing::ActionsFixture
{
protected:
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

TEST_F(ParameterButtons, ClicksWriteThroughAnEditByKind)
{
    ASSERT_TRUE(BuildButtons());
    struct Case
    {
        const char* name;
        int id;
        int x;
        bool inside;
        Strings calls; // after the press, then the release
    };
    const Case cases[] = {
        { "Toggle", 1, 5, true, { "OnMouseDown(1, false)", "BeginEdit(1)", "SetValue(1, 1, true)", "EndEdit(1)" } },
        { "Toggle", 1, 5, false, { "OnMouseDown(1, false)" } },
        { "ToggleDown", 2, 25, false, { "OnMouseDown(2, false)", "BeginEdit(2)", "SetValue(2, 1, true)", "EndEdit(2)" } },
        { "Mono", 3, 45, true,
          { "OnMouseDown(3, false)", "BeginEdit(3)", "SetValue(3, 1, true)", "EndEdit(3)", "BeginEdit(3)",
            "SetValue(3, 0, true)", "EndEdit(3)" } },
        { "MonoUp", 4, 65, false, { "OnMouseDown(4, false)" } },
        { "Inverted", 5, 85, true, { "OnMouseDown(5, false)", "BeginEdit(5)", "SetValue(5, 1, true)", "EndEdit(5)" } },
    };
    Morvane::Testing::MouseDriver mouse(Root());
    for (const Case& c : cases)
    {
        m_parameters.Write(c.id, 0.0f);
        m_parameters.ClearCalls();
        mouse.Down({ c.x, 5 });
        mouse.Up(c.inside ? juce::Point<int> { c.x, 5 } : juce::Point<int> { 150, 80 });
        Strings calls;
        for (const std::string& call : m_parameters.Calls())
            if (call.rfind("Get", 0) != 0 && call.rfind("Is", 0) != 0)
                calls.push_back(call);
        EXPECT_EQ(calls, c.calls) << c.name << (c.inside ? " inside" : " outside");
    }
    EXPECT_EQ(Widget<ButtonControlled>("Inverted")->GetButtonState(), 0) << "a click on an inverted button at 0 turns it off";
}

TEST_F(ParameterButtons, ShownStateFollowsTheParameter)
{
    m_parameters.Define(1, "Three").texts = { "a", "b", "c" };
    ASSERT_TRUE(BuildButtons());
    auto* button = Widget<ButtonControlled>("Toggle");
    std::vector<double> shown;
    button->m_valueSignal.connect([&](double value) { shown.push_back(value); });
    m_parameters.Write(1, 0.4f);
    EXPECT_EQ(button->GetButtonState(), 1) << "item 1 of 3";
    m_parameters.Write(1, 0.5f);
    m_parameters.Write(1, 0.2f);
    EXPECT_EQ(button->GetButtonState(), 0) << "item 0 of 3";
    EXPECT_EQ(shown, (std::vector<double> { 0.4f, 0.2f })) << "only changes of the shown state are emitted";
    m_parameters.ClearCalls();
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
    button->SetButtonState(1);
    EXPECT_EQ(m_parameters.Value(1), 1.0f);
    m_parameters.ClearCalls();
    button->SetButtonState(1);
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
    EXPECT_EQ(calls, Strings { "OnMouseDown(1, true)" });
    mouse.Up({ 5, 5 });
}

TEST_F(ParameterButtons, ViewAttributes)
{
    m_parameters.Define(9, "Macro");
    Builder().GetContext().parameterIdFromName = [this](const std::string&, const std::string& name, bool&) {
        return m_parameters.IdOfName(name);
    };
    ASSERT_TRUE(Build(R"(<sharedcomponents><predefined-style title="S" macro-param-id="Macro" param-tooltip-name="From style"/></sharedcomponents>
        <components x="0" y="0" w="200" h="100">
        <buttoncontrolled title="Styled" x="0" y="0" w="10" h="10" bg-color="FF00FF00" param="1" predefined-style="S"/>
        <buttoncontrolled title="Own" x="20" y="0" w="10" h="10" bg-color="FF00FF00" param="1" macro-param-id="Macro"/>
        </components>)"));
    auto* styled = Widget<ButtonControlled>("Styled");
    EXPECT_EQ(styled->GetExtraParameterController(), nullptr) << "macro-param-id is read on the node only";
    EXPECT_EQ(styled->GetDisplayName(1), "From style");
    EXPECT_NE(Widget<ButtonControlled>("Own")->GetExtraParameterController(), nullptr);
}

} // namespace
