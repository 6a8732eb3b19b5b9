/*
 * Draws a row of step bars and lets the mouse edit them with a selected tool. Parameters are
 * addressed by role: for n steps, roles 0 to n - 1 are the values, n is the playing position, n +
 * 1 to 2n the joined flags and 2n + 1 to 3n the accents. Edits go to the parameters first, then
 * RefreshFromParameters copies them back into the arrays that painting reads.
 * InitAfterAllGUILoaded sets the step width, which mouse handling and drawing depend on. A press
 * opens an edit on each step value and the release closes them.
 */
#include "ui/graphics/StepSequencer.h"

#include "ui/graphics/ViewBinding.h"
#include "ui/skin/Colour.h"
#include "ui/skin/NodeExpansion.h"
#include "ui/skin/ParametersAttributes.h"
#include "ui/skin/Tooltip.h"
#include "ui/skin/UIBuilder.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"

#include <algorithm>
#include <cmath>

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;

namespace {

constexpr const char* kStepsSource = "ui/graphics/StepSequencer";

// NaN and both infinities give 0, so positive infinity does not become 1. Finite values are
// clamped.
float StepUnit(float value)
{
    return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
}

// on from 0.5
bool Flag(float value)
{
    return StepUnit(value) >= 0.5f;
}

} // namespace

StepSequencer::StepSequencer(const std::string& name, const StepSequencerAttributes& attributes,
                             IParameterControllerGenerator* generator, const std::vector<ParamId>& parameterIds)
    : SmartComponent(name), IViewControlled(generator, parameterIds, this), m_attributes(attributes), m_ids(parameterIds)
{
    // Tested before the cast below, where a negative count would wrap to a huge unsigned number.
    if (attributes.steps < 2)
        throw CException("Invalid number of steps, must be at least 2", kStepsSource, __LINE__);
    // Three roles per step plus the playing position: 16 steps need 49 parameters.
    RequireRoles(m_ids.size(), name, 3 * static_cast<std::size_t>(attributes.steps) + 1);
    SetClickOnMouseDown(true);
    const auto n = static_cast<std::size_t>(Steps());
    // The arrays get their size before RefreshFromParameters, which writes to them by index.
    m_values.assign(n, 0.5f);
    m_joined.assign(n, 0);
    m_accented.assign(n, 0);
    RefreshFromParameters();
    RegisterSlot<void(int)>("selectCurrentTool", kSignalInt, [this](int tool) { SelectCurrentTool(tool); });
    setRepaintsOnMouseActivity(true);
}

std::unique_ptr<SmartComponent> StepSequencer::Create(XmlNode* node, const std::string& name,
                                                      IMidiAssignmentManager* manager, UIBuilder& builder)
{
    const UIBuildContext& context = builder.GetContext();
    const ParametersAttributes binding = ReadMultiParametersAttributes(node, name, context);
    const StepSequencerAttributes attributes = ReadAttributes(node, context);
    // This asks for at least one id; the constructor makes the full check once the step count is
    // known.
    auto view = std::make_unique<StepSequencer>(name, attributes, &builder, RequireParameterIds(binding, name, 1));
    view->InitMidiAssignables(manager, view.get());
    if (binding.paramTooltip && builder.GetParamTooltipManager() != nullptr)
        builder.GetParamTooltipManager()->AddComponent(view.get(), view.get());
    return view;
}

// An attribute that is not found leaves the default of StepSequencerAttributes in place.
StepSequencerAttributes StepSequencer::ReadAttributes(XmlNode* node, const UIBuildContext& context)
{
    StepSequencerAttributes attributes;
    const XmlNode* style = GetPredefinedStyle(GetAttribute("predefined-style", node, nullptr), context.predefinedStyles);
    if (const XmlAttribute* steps = GetAttribute("max-step", node, style))
        attributes.steps = AttributeAsInt(steps);
    if (const XmlAttribute* off = GetAttribute("off-color", node, style))
        attributes.offColour = AColour::ParseColour(off);
    if (const XmlAttribute* accent = GetAttribute("accent-color", node, style))
        attributes.accentColour = AColour::ParseColour(accent);
    return attributes;
}

float StepSequencer::Read(int role)
{
    return GetParameterController(Id(role))->GetValue();
}

void StepSequencer::RefreshFromParameters()
{
    const int n = Steps();
    for (int i = 0; i < n; ++i)
    {
        const auto at = static_cast<std::size_t>(i);
        m_values[at] = StepUnit(Read(i));
        m_joined[at] = Flag(Read(n + 1 + i)) ? 1 : 0;
        m_accented[at] = Flag(Read(2 * n + 1 + i)) ? 1 : 0;
    }
    // With 16 steps, 0.5 gives step 8. A value of 1 gives 16, which the clamp brings back to the
    // last step, 15.
    m_currentStep = std::clamp(static_cast<int>(float(n) * StepUnit(Read(n))), 0, n - 1);
}

void StepSequencer::InitAfterAllGUILoaded()
{
    // Whole pixels per step: 165 pixels right of the labels and 16 steps give 10 each, with 5 left
    // over at the right. A result below 1 makes mouseDown return early, which keeps StepAt from
    // dividing by zero.
    m_stepWidth = (getWidth() - kLabelWidth) / Steps();
    if (m_stepWidth < 1)
        MORVANE_LOG("gui", kLogWarning, "StepSequencer ", GetNameUtf8(), " is too narrow for its steps: mouse ignored");
    UpdateFromParameter(ParamId());
}

void StepSequencer::UpdateFromParameter(ParamId)
{
    RefreshFromParameters();
    repaint();
}

void StepSequencer::Write(int step, float value)
{
    // The clamp here lets callers pass values from outside the view, such as those of a drag above
    // its top edge.
    SetParameterValue(Id(step), StepUnit(value), true);
}

// Randomise and reset act at once on each step. They also stay in m_tool, where EditAt has no case
// for them, so dragging changes nothing until another tool is selected.
void StepSequencer::SelectCurrentTool(int tool)
{
    m_tool = tool;
    if (tool == kRandomiseAll)
    {
        for (int i = 0; i < Steps(); ++i)
            Write(i, juce::Random::getSystemRandom().nextFloat());
        UpdateFromParameter(ParamId());
    }
    else if (tool == kResetAll)
    {
        for (int i = 0; i < Steps(); ++i)
            Write(i, 0.5f);
        UpdateFromParameter(ParamId());
    }
}

// Needs m_stepWidth of at least 1. With width 10, 37 pixels past the labels is step 3; positions
// left of the steps give step 0 and those past the end give the last step.
int StepSequencer::StepAt(int x) const
{
    return std::min((std::max(x, kLabelWidth) - kLabelWidth) / m_stepWidth, Steps() - 1);
}

// The top edge is 1 and the bottom 0: at height 100, y = 25 gives 0.75. A drag outside the view
// goes beyond that range, y = -20 giving 1.2, and is not clamped until Write.
float StepSequencer::ValueAt(int y) const
{
    const float height = float(getHeight());
    return height > 0.0f ? (height - float(y)) / height : 0.5f;
}

void StepSequencer::EditAt(int x, int y)
{
    const int step = StepAt(x);
    const float value = ValueAt(y);
    switch (m_tool)
    {
    case kDraw:
        Write(step, value);
        break;
    // Draws a straight line from the pressed step to the current one. Steps that an earlier,
    // longer line of the same drag reached keep what it wrote.
    case kLine:
    {
        int lowStep = m_dragStep;
        float lowValue = m_dragValue;
        int highStep = step;
        float highValue = value;
        // Dragging to the left swaps both ends with their values, so the loop below can count
        // upwards.
        if (step < m_dragStep)
        {
            std::swap(lowStep, highStep);
            std::swap(lowValue, highValue);
        }
        // A single step has no slope, and the division below would be by zero.
        if (lowStep == highStep)
        {
            Write(highStep, highValue);
            break;
        }
        // From step 2 at 0.2 to step 6 at 1.0, step 4 gets 0.2 + 2 * 0.8 / 4 = 0.6.
        for (int i = lowStep; i <= highStep; ++i)
            Write(i, lowValue + float(i - lowStep) * (highValue - lowValue) / float(highStep - lowStep));
        break;
    }
    case kReset:
        Write(step, 0.5f);
        break;
    default:
        break;
    }
}

// Covers every step value, because a drag can reach steps other than the pressed one.
void StepSequencer::BracketEdits(bool begin)
{
    for (int i = 0; i < Steps(); ++i)
    {
        IParameterController* controller = GetParameterController(Id(i));
        if (begin)
            controller->BeginEdit();
        else
            controller->EndEdit();
    }
}

void StepSequencer::mouseDown(const juce::MouseEvent& event)
{
    if (!isEnabled() || event.x < kLabelWidth || m_stepWidth < 1)
        return;
    RunGuarded("mouseDown", [&] {
        // The start point is stored before EditAt runs, since the line tool reads it even on the
        // press itself.
        m_dragStep = StepAt(event.x);
        m_dragValue = ValueAt(event.y);
        BracketEdits(true);
        m_editing = true;
        EditAt(event.x, event.y);
        // Reads the parameters back, so the bars show what they hold now and not the value asked
        // for.
        RefreshFromParameters();
        repaint();
    });
    SmartComponent::mouseDown(event);
}

void StepSequencer::mouseDrag(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    RunGuarded("mouseDrag", [&] {
        // A drag after a press the view ignored writes nothing.
        if (!m_editing)
            return;
        EditAt(event.x, event.y);
        RefreshFromParameters();
        repaint();
    });
    SmartComponent::mouseDrag(event);
}

void StepSequencer::mouseUp(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    RunGuarded("mouseUp", [&] {
        if (!m_editing)
            return;
        m_editing = false;
        BracketEdits(false);
    });
    SmartComponent::mouseUp(event);
}

// Bars grow from the middle line. At height 100, 0.75 gives top 25 and height 25, 0.25 gives top
// 50 and height 25, and 0.5 gives an empty bar.
juce::Rectangle<int> StepSequencer::BarOf(int step) const
{
    const int height = getHeight();
    const int half = height / 2;
    const auto at = static_cast<std::size_t>(std::clamp(step, 0, Steps() - 1));
    const float v = m_values[at];
    int top = half;
    int barHeight = static_cast<int>((0.5f - v) * float(height));
    if (v >= 0.5f)
    {
        top = static_cast<int>(float(height) * (1.0f - v));
        barHeight = half - top;
    }
    const int left = step * m_stepWidth + kLabelWidth + 1;
    // A joined step takes the full width and so closes the one pixel gap to the next bar.
    return { left, top, m_joined[at] != 0 ? m_stepWidth : m_stepWidth - 1, barHeight };
}

void StepSequencer::PaintComponent(juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();
    const juce::Colour off = m_attributes.offColour;
    g.setFont(10.0f);
    g.setColour(off);
    g.drawRect(kLabelWidth, 0, width - kLabelWidth, height, 1);
    // The labels show the stored range 0 to 1 as -1 to +1, with 0.5 as the zero line.
    g.drawText("+1", 0, 0, kLabelWidth - 3, 10, juce::Justification::centredRight, false);
    g.drawText("0", 0, (height - 10) / 2, kLabelWidth - 3, 10, juce::Justification::centredRight, false);
    g.drawText("-1", 0, height - 10, kLabelWidth - 3, 10, juce::Justification::centredRight, false);
    const juce::Colour bar = off.withMultipliedAlpha(0.8f);
    for (int i = 0; i < Steps(); ++i)
    {
        g.setColour(m_accented[static_cast<std::size_t>(i)] != 0 ? m_attributes.accentColour : bar);
        const juce::Rectangle<int> box = BarOf(i);
        // The playing step is drawn as an outline and the others are filled; the accent colour
        // applies to both.
        if (i == m_currentStep)
            g.drawRect(box, 1);
        else
            g.fillRect(box);
    }
}

} // namespace Morvane::JuceMorvaneLib
