#pragma once

// The level meter: the part of a foreground picture that stands for its parameter's value,
// bottom-up or left to right, over the widget's background, the picture at its own size from
// the top-left corner. In timer mode it polls the parameter every 40 ms as a linear amplitude
// on a cube-root decibel scale (-120 dB .. +6 dB), jumps to each new peak and falls by a tenth
// of the peak per tick; in direct mode it shows the normalised value on every change. A tick
// allocates nothing. Message thread only.

#include "ui/skin/IViewControlled.h"
#include "ui/skin/SmartComponent.h"

#include <memory>
#include <string>

namespace Morvane::JuceMorvaneLib {

namespace DeclarativeUI {
class UIBuilder;
}

class VuMeter : public DeclarativeUI::SmartComponent, public DeclarativeUI::IViewControlled, public juce::Timer
{
public:
    static constexpr int kTimerMs = 40;
    // Ticks of the fall after a peak.
    static constexpr int kDecaySteps = 10;

    VuMeter(const std::string& name, DeclarativeUI::IParameterControllerGenerator* generator, ParamId parameterId,
            bool vertical, bool goBackToZero, const juce::Image& foreground);
    ~VuMeter() override;

    // The factory of the "vumeter" node (read on the node only); "fg-image" is required.
    static std::unique_ptr<DeclarativeUI::SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                                 DeclarativeUI::UIBuilder& builder);

    // The fraction of the scale an amplitude stands for: 0 at -120 dB, 1 at +6 dB.
    static float LevelOfAmplitude(float amplitude);

    // Direct mode: the value itself, then a repaint; timer mode: nothing.
    void UpdateFromParameter(ParamId parameterId) override;
    // Timer mode: reads the peak, then one fall step.
    void timerCallback() override;
    // Background, then the picture's part for the level (held within 0..1).
    void PaintComponent(juce::Graphics& g) override;

    float GetLevel() const { return m_level; }
    bool IsVertical() const { return m_vertical; }
    bool GoesBackToZero() const { return m_goBackToZero; }

private:
    bool m_vertical;
    float m_level = 0.0f;
    float m_decayStep = 0.0f;
    int m_decayCount = 0;
    bool m_goBackToZero;
    juce::Image m_foreground;
};

} // namespace Morvane::JuceMorvaneLib
