#pragma once

// A low-frequency oscillator of the editor: on a fixed clock it computes a periodic function
// (square, ramp, exponential, sine, cosine, random) between two bounds and writes it into a
// parameter as a user would. An optional second parameter sets the speed: its value chooses
// the period between one increment (1) and the maximum time (0). A skin action
// ("function-generator"); runs from its creation until the builder deletes it. Message thread
// only.

#include "ui/skin/BuildContext.h"
#include "ui/skin/IViewControlled.h"
#include "ui/skin/SignalsSlots.h"
#include "ui/skin/SmartComponent.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

enum FunctionType : int
{
    kFunctionSquare = 0,
    kFunctionLinear = 1,
    kFunctionExponential = 2,
    kFunctionSine = 3,
    kFunctionCosine = 4,
    kFunctionPureSine = 5,
    kFunctionPureCosine = 6,
    kFunctionRandom = 7,
};

struct FunctionGeneratorParams
{
    int functionTimeMs = 0;
    int incrementTimeMs = 0;
    int maximumTimeMs = 10000;
    int type = kFunctionSquare;
    bool reverse = false;
    float minimum = 0.0f;
    float maximum = 1.0f;
};

class FunctionGenerator : public IViewControlled, public ISmartComponentListener, public Slots, private juce::Timer
{
public:
    // Reads "increment-time", "function-time", "function-type" (required), "reverse",
    // "max-time", "min-val" and "max-val". Throws CException "Invalid increment time for this
    // action" (an increment of 0 or less, or not below half the function time), "Invalid
    // function type : " + text, "Invalid range : min is higher than max" and the missing
    // attributes.
    static FunctionGeneratorParams ReadAttributes(const XmlNode* node);
    // The ids of the node's "multi-param" or "multiple_params" (the driven parameter, then
    // the optional speed parameter); none is refused as for every parameter view.
    static std::unique_ptr<FunctionGenerator> Create(XmlNode* node, const std::string& title,
                                                     const UIBuildContext& context);

    // Starts the clock at the increment time. More than two ids throw CException "Too many
    // parameters attached to this function, only 2 parameters can be used".
    FunctionGenerator(const std::string& title, const FunctionGeneratorParams& params,
                      IParameterControllerGenerator* generator, const std::vector<ParamId>& parameterIds);
    ~FunctionGenerator() override;

    // One step: the next value of the function written into the first parameter. No
    // exception leaves it.
    void Tick();
    void timerCallback() override { Tick(); }

    void UpdateFromParameter(ParamId) override {}
    void onSmartComponentClicked(SmartComponent*, const juce::MouseEvent&) override {}

    float GetCurrentValue() const { return m_value; }
    int GetSteps() const { return m_steps; }
    int GetType() const { return m_type; }
    int GetFunctionTimeMs() const { return m_params.functionTimeMs; }
    int GetPeriodMs() const { return getTimerInterval(); }

private:
    void Step();
    // The period the speed parameter chooses.
    int FunctionTimeFromSpeed();
    void UpdateSteps();

    FunctionGeneratorParams m_params;
    float m_value = 0.0f;
    int m_count = 0;
    int m_steps = 0;
    int m_type;
    std::vector<ParamId> m_ids;
};

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
