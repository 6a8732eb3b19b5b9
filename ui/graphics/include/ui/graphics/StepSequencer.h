#pragma once

// A bar-graph editor of a row of step values ("step-sequencer"): each step a bar up or down
// from the middle line (0.5), drawn in the accent colour when accented, without the gap when
// joined to the next, as an outline when it is the current step. The mouse draws with the
// current tool, which the slot "selectCurrentTool" chooses (and by which it randomises or
// resets every step). Message thread only.

#include "ui/skin/IViewControlled.h"
#include "ui/skin/SmartComponent.h"

#include <memory>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib {

class IMidiAssignmentManager;

namespace DeclarativeUI {
class UIBuilder;
}

struct StepSequencerAttributes
{
    juce::Colour offColour;
    juce::Colour accentColour;
    int steps = 0;
};

class StepSequencer : public DeclarativeUI::SmartComponent, public DeclarativeUI::IViewControlled
{
public:
    static constexpr int kLabelWidth = 15;

    enum Tool
    {
        kDraw = 0,
        kLine = 1,
        kReset = 2,
        kRandomiseAll = 3,
        kResetAll = 4,
    };

    // Roles of the 3n + 1 ids: n step values, the current step, n joined flags, n accents.
    // Fewer than 2 steps throws CException "Invalid number of steps, must be at least 2",
    // fewer ids name + " needs " + (3n + 1) + " parameters".
    StepSequencer(const std::string& name, const StepSequencerAttributes& attributes,
                  DeclarativeUI::IParameterControllerGenerator* generator, const std::vector<ParamId>& parameterIds);

    static std::unique_ptr<DeclarativeUI::SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                                 IMidiAssignmentManager* manager,
                                                                 DeclarativeUI::UIBuilder& builder);
    // "max-step" (required: none throws as a count below 2), "off-color", "accent-color".
    static StepSequencerAttributes ReadAttributes(DeclarativeUI::XmlNode* node,
                                                  const DeclarativeUI::UIBuildContext& context);

    // The step width from the width the skin gave.
    void InitAfterAllGUILoaded() override;
    void UpdateFromParameter(ParamId parameterId) override;
    void PaintComponent(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;

    // Tools 3 and 4 act at once on every step; other tools are kept for the mouse.
    void SelectCurrentTool(int tool);
    void RefreshFromParameters();

    int GetStepWidth() const { return m_stepWidth; }
    int GetCurrentStep() const { return m_currentStep; }
    int GetTool() const { return m_tool; }
    // The bar of step i as painted.
    juce::Rectangle<int> BarOf(int step) const;

private:
    int Steps() const { return m_attributes.steps; }
    ParamId Id(int role) const { return m_ids[static_cast<std::size_t>(role)]; }
    float Read(int role);
    void Write(int step, float value);
    int StepAt(int x) const;
    float ValueAt(int y) const;
    void EditAt(int x, int y);
    void BracketEdits(bool begin);

    StepSequencerAttributes m_attributes;
    std::vector<ParamId> m_ids;
    std::vector<float> m_values;
    std::vector<char> m_joined;
    std::vector<char> m_accented;
    int m_currentStep = 0;
    int m_stepWidth = 0;
    int m_tool = kDraw;
    int m_dragStep = 0;
    float m_dragValue = 0.5f;
    // An edit opened by the press that the release closes; presses the view ignores open none.
    bool m_editing = false;
};

} // namespace Morvane::JuceMorvaneLib
