/*
 * Paints a load as a two-part vertical bar with its percentage as text. UpdateFromParameter()
 * reads the first parameter, caches the load and its text and asks for a repaint; PaintComponent()
 * then draws from that cache without touching the parameter.
 */
#include "ui/skin/CpuMeter.h"

#include <algorithm>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

namespace {

// The gradient runs from y 3 to y 17 of the component and not along the bar, so a low bar shows
// the bottom colour and a rising one uncovers the top colour.
juce::ColourGradient BarGradient(juce::Colour top, juce::Colour bottom)
{
    return juce::ColourGradient(top, 0.0f, 3.0f, bottom, 0.0f, 17.0f, false);
}

} // namespace

CpuMeter::CpuMeter(const std::string& title, IParameterControllerGenerator* generator, ParamId parameterId)
    : SmartComponent(title),
      IViewControlled(generator, parameterId, this),
      m_leftGradient(BarGradient(juce::Colour(255, 127, 39), juce::Colour(145, 224, 250))),
      m_rightGradient(BarGradient(juce::Colour(255, 0, 0), juce::Colour(19, 178, 230)))
{
    setSize(m_background.image.getWidth() + kImageX, m_background.image.getHeight());
}

void CpuMeter::UpdateFromParameter(ParamId)
{
    if (GetParameterCount() == 0)
        return;
    // The value is taken as a fraction and cut to whole percent: 0.257 gives 25. It is not limited
    // here, so the text can show more than 100 % while the bar stops at its full height.
    const int load = static_cast<int>(GetParameterController(GetParamIdAtIndex(0))->GetValue() * 100.0f);
    if (load != m_load)
    {
        m_load = load;
        m_text = juce::String(load) + " %";
    }
    repaint();
}

void CpuMeter::PaintComponent(juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();
    const juce::Image& background = m_unscaledBackground.isValid() ? m_unscaledBackground : m_background.image;
    if (background.isValid())
        g.drawImage(background, kImageX, 0, width - kImageX, height, 0, 0, background.getWidth(),
                    background.getHeight());
    const int shown = std::clamp(m_load, 0, 100);
    // Multiplying comes first because shown / 100 in integers would be 0 for loads below 100. The
    // bar grows upwards from kBarBottom.
    const int barHeight = shown * kMaxBarHeight / 100;
    g.setGradientFill(m_leftGradient);
    g.fillRect(kImageX + 2, kBarBottom - barHeight, kBarWidth, barHeight);
    g.setGradientFill(m_rightGradient);
    g.fillRect(kImageX + 2 + kBarWidth, kBarBottom - barHeight, kBarWidth, barHeight);
    g.setColour(juce::Colours::white);
    g.setFont(10.0f);
    g.drawText(m_text, 0, 0, kTextWidth, height, juce::Justification::centredRight, true);
}

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
