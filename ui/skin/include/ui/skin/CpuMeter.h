#pragma once

// The "cpumeter" widget: the load its parameter reports (value x 100 percent) as two bars
// beside the percentage, over its background image.

#include "ui/skin/IViewControlled.h"
#include "ui/skin/SmartComponent.h"

#include <string>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

class CpuMeter : public SmartComponent, public IViewControlled
{
public:
    // Where the bars stand and how high they grow, in the meter's pixels.
    static constexpr int kTextWidth = 28;
    static constexpr int kImageX = 30;
    static constexpr int kBarBottom = 25;
    static constexpr int kBarWidth = 5;
    static constexpr int kMaxBarHeight = 22;

    // Bound to the parameter through the generator; sized by its background image (none yet:
    // 30 x 0) until the skin's attributes size it.
    CpuMeter(const std::string& title, IParameterControllerGenerator* generator, ParamId parameterId);

    // Reads the load and repaints.
    void UpdateFromParameter(ParamId parameterId) override;
    // The background in (30, 0, w - 30, h), the bars held at 0-100 %, the unheld percentage.
    void PaintComponent(juce::Graphics& g) override;

    int GetLoad() const { return m_load; }
    const std::string& GetCaption() const { return m_caption; }

private:
    juce::ColourGradient m_leftGradient;
    juce::ColourGradient m_rightGradient;
    int m_load = 0;
    std::string m_caption { "CPU Meter" };
    // "N %", made when the load changes rather than on every paint.
    juce::String m_text { "0 %" };
};

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
