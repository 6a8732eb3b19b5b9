/*
 * Drives a parameter along a waveform, as set by a skin node. Create reads the node, the
 * constructor starts a timer with the increment time, and each Tick runs Step, which computes one
 * value and writes it to the first parameter. An optional second parameter is a speed that
 * replaces the fixed function time and is read again at each step. The step count comes from
 * function time and increment, so UpdateSteps must follow any change of the time.
 */
#include "ui/skin/FunctionGenerator.h"

#include "ActionTick.h"

#include "ui/skin/ParametersAttributes.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

namespace {

struct FunctionName
{
    const char* text;
    int type;
};

constexpr FunctionName kFunctionNames[] = {
    { "square", kFunctionSquare }, { "linear", kFunctionLinear },          { "exponential", kFunctionExponential },
    { "sine", kFunctionSine },     { "cosine", kFunctionCosine },          { "pure-sine", kFunctionPureSine },
    { "pure-cosine", kFunctionPureCosine }, { "random", kFunctionRandom },
};

} // namespace

// Throws on a missing, unknown or inconsistent setting, so no generator is built from it. The
// increment must lie below half the function time: with 1000 ms, 1 to 499 are accepted. That gives
// at least two steps, which keeps the divisions in Step away from zero.
FunctionGeneratorParams FunctionGenerator::ReadAttributes(const XmlNode* node)
{
    FunctionGeneratorParams params;
    params.incrementTimeMs = AttributeAsInt(RequireAttribute(node, "increment-time"));
    params.functionTimeMs = AttributeAsInt(RequireAttribute(node, "function-time"));
    // An increment of 0 or less would divide by zero and give the clock no period.
    if (params.incrementTimeMs <= 0 || params.incrementTimeMs >= params.functionTimeMs / 2)
        throw CException("Invalid increment time for this action", __FILE__, __LINE__);
    const std::string type = AttributeValue(RequireAttribute(node, "function-type"));
    const auto found = std::find_if(std::begin(kFunctionNames), std::end(kFunctionNames),
                                    [&](const FunctionName& name) { return type == name.text; });
    if (found == std::end(kFunctionNames))
        throw CException("Invalid function type : " + type, __FILE__, __LINE__);
    params.type = found->type;
    if (const XmlAttribute* reverse = node->first_attribute("reverse"))
        params.reverse = GetBoolAttribute(reverse, "function-generator");
    if (const XmlAttribute* maximumTime = node->first_attribute("max-time"))
        params.maximumTimeMs = AttributeAsInt(maximumTime);
    // The range is only read when min-val is present; max-val is then required, and without
    // min-val it is ignored.
    if (const XmlAttribute* minimum = node->first_attribute("min-val"))
    {
        params.minimum = AttributeAsFloat(minimum);
        params.maximum = AttributeAsFloat(RequireAttribute(node, "max-val"));
        if (params.maximum < params.minimum)
            throw CException("Invalid range : min is higher than max", __FILE__, __LINE__);
        // The order is checked on the values as written, and only then are they limited: -0.5 to
        // 0.5 becomes 0 to 0.5.
        params.minimum = std::max(params.minimum, 0.0f);
        params.maximum = std::min(params.maximum, 1.0f);
    }
    return params;
}

std::unique_ptr<FunctionGenerator> FunctionGenerator::Create(XmlNode* node, const std::string& title,
                                                             const UIBuildContext& context)
{
    const ParametersAttributes parameters = ReadMultiParametersAttributes(node, title, context);
    const FunctionGeneratorParams params = ReadAttributes(node);
    return std::make_unique<FunctionGenerator>(title, params, context.controllerGenerator, parameters.ids);
}

// The list needs one or two ids: more than two are refused here, and Step writes to the first
// without checking that there is one.
FunctionGenerator::FunctionGenerator(const std::string& title, const FunctionGeneratorParams& params,
                                     IParameterControllerGenerator* generator, const std::vector<ParamId>& parameterIds)
    : IViewControlled(generator, parameterIds, nullptr), ISmartComponentListener(title), m_params(params),
      m_type(params.type), m_ids(parameterIds)
{
    if (m_ids.size() > 2)
        throw CException("Too many parameters attached to this function, only 2 parameters can be used", __FILE__,
                         __LINE__);
    // With a speed parameter the function-time attribute is overridden, and this must happen
    // before UpdateSteps uses it.
    if (m_ids.size() == 2)
        m_params.functionTimeMs = FunctionTimeFromSpeed();
    m_value = m_params.reverse ? m_params.maximum : m_params.minimum;
    m_count = 0;
    UpdateSteps();
    startTimer(m_params.incrementTimeMs);
}

FunctionGenerator::~FunctionGenerator()
{
    // Stopped before the members go away, so no tick can reach a half-destroyed object.
    stopTimer();
}

// Speed 0 gives the maximum time and speed 1 the increment time. With 2000 and 20 ms, a speed of
// 0.5 gives 1980 * 0.5 + 20 = 1010 ms.
int FunctionGenerator::FunctionTimeFromSpeed()
{
    const float speed = GetParameterController(m_ids[1])->GetValue();
    const float time = float(m_params.maximumTimeMs - m_params.incrementTimeMs) * (1.0f - speed) +
                       float(m_params.incrementTimeMs);
    // A speed outside 0..1 (or none) must not reach an undefined conversion.
    if (!std::isfinite(time))
        return m_params.incrementTimeMs;
    // The upper limit is the largest float below 2^31. The largest int would round up to 2^31 as a
    // float, which does not fit when converted back.
    return static_cast<int>(std::clamp(time, float(std::numeric_limits<int>::min()), 2147483520.0f));
}

void FunctionGenerator::UpdateSteps()
{
    const double steps = std::floor(double(m_params.functionTimeMs) / double(m_params.incrementTimeMs));
    // One below the largest int, because m_count climbs to m_steps + 1 before it wraps and must
    // not overflow.
    m_steps = static_cast<int>(std::clamp(steps, double(std::numeric_limits<int>::min()),
                                          double(std::numeric_limits<int>::max() - 1)));
}

void FunctionGenerator::Tick()
{
    (void)RunActionTick("function generator", GetListenerName(), [this] { Step(); });
}

// Counts from 0 to m_steps, then uses one step to wrap. As the wrap leaves the count at 1, a later
// cycle lasts m_steps + 1 ticks: 1000 ms at 100 ms gives 10 steps and 11 ticks.
void FunctionGenerator::Step()
{
    const float minimum = m_params.minimum;
    const float maximum = m_params.maximum;
    if (m_ids.size() == 2)
    {
        m_params.functionTimeMs = FunctionTimeFromSpeed();
        UpdateSteps();
        // At high speed fewer than two steps may remain, too few for a curve and possibly zero as
        // a divisor, so the square takes over. The configured type stays in m_params and returns
        // once the speed drops.
        m_type = m_steps >= 2 ? m_params.type : kFunctionSquare;
    }
    if (m_count > m_steps)
    {
        m_count = 0;
        // The wrap stands in for count 0: sine restarts at the middle of the range, where sin(0)
        // puts it, and cosine at the maximum.
        if (m_type == kFunctionSquare)
            m_value = m_value == minimum ? maximum : minimum;
        else if (m_type == kFunctionSine)
            m_value = (maximum - minimum) * 0.5f + minimum;
        else
            m_value = m_type == kFunctionCosine || m_params.reverse ? maximum : minimum;
    }
    else
    {
        const float steps = float(m_steps);
        // Reaches a full turn, 2 pi, when the count equals the step count.
        const float phase = float(m_count) * 6.2831855f / steps;
        switch (m_type)
        {
        case kFunctionSquare:
            m_value = m_value == minimum ? maximum : minimum;
            break;
        case kFunctionLinear:
        {
            const float d = float(m_count) / steps * (maximum - minimum);
            m_value = m_params.reverse ? maximum - d : minimum + d;
            break;
        }
        case kFunctionExponential:
        {
            // Falls from 1 to e^-5, about 0.007, so the curve ends some 0.7 percent of the range
            // short of its target.
            const float m = std::exp(float(m_count) * -5.0f / steps);
            const float f = m_params.reverse ? m : 1.0f - m;
            m_value = std::clamp(minimum + f * (maximum - minimum), minimum, maximum);
            break;
        }
        case kFunctionSine:
            // Scales the wave to fill the range: for 0.2 to 0.8 the peak is (0.6 + 1.0) * 0.5 =
            // 0.8.
            m_value = ((maximum - minimum) * std::sin(phase) + (maximum + minimum)) * 0.5f;
            break;
        case kFunctionCosine:
            m_value = ((maximum - minimum) * std::cos(phase) + (maximum + minimum)) * 0.5f;
            break;
        case kFunctionPureSine:
            // Not shifted by the minimum, so it swings around 0: a range of 0 to 1 gives values
            // from -1 to 1.
            m_value = std::sin(phase) * (maximum - minimum);
            break;
        case kFunctionPureCosine:
            m_value = std::cos(phase) * (maximum - minimum);
            break;
        default:
            m_value = minimum + juce::Random::getSystemRandom().nextFloat() * (maximum - minimum);
            break;
        }
    }
    ++m_count;
    SetValueOf(m_ids.front(), m_value, true);
}

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
