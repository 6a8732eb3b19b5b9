#pragma once

// The selector wheel of the main window (the controller's wheel: its position as the
// controller reports it, a press of it) and the full edition's six encoders of the selected
// instrument. Message thread only.

#include "editor/sequencer/main/ZRKSection.h"
#include "editor/shell/widgets/Knob.h"

#include <array>
#include <memory>

namespace Morvane::Kelto {

class ZRKPatternRecallInfoReader;
class ZRKWheelHandler;

class ZRKInstrumentSelector : public ZRKWheelEncoder
{
public:
    static constexpr int kPositions = 23;
    static constexpr int kFrames = 24;
    static constexpr ParamId kPressed = ParamId::Momentary;

    ZRKInstrumentSelector(TQGuiInterface* gui, ZRKWheelHandler* wheelHandler, int frameCount);
    ~ZRKInstrumentSelector() override;

    // Held for the wheel's owner; the wheel itself acts through parameters.
    ZRKWheelHandler* GetWheelHandler() const { return m_wheelHandler; }
    // The wheel position 0-22 shown.
    int GetShownPosition() const;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void ParameterChanged(ParamId id, float value) override;
    void sliderValueChanged(juce::Slider*) override {}

private:
    ZRKWheelHandler* m_wheelHandler;
    float m_lastY = 0.0f;
    bool m_dragged = false;
};

class ZRKInstrumentEditSection : public UIEventSender, public ZRKSection, public TQParameterListener
{
public:
    enum Knob
    {
        kVolume,
        kPan,
        kAux1,
        kAux2,
        kCutoff,
        kReso,
        kKnobs
    };

    ZRKInstrumentEditSection(TQGuiInterface* gui, ZRKTimer* timer, void* context, ZRKPatternRecallInfoReader* patterns);
    ~ZRKInstrumentEditSection() override;

    void SetPreset(MorvanePreset* preset) override;
    void ParameterChanged(ParamId id, float value) override;
    void resized() override;

    ZRKEncoder& GetKnob(Knob knob) const { return *m_knobs[static_cast<size_t>(knob)]; }

private:
    void BindToSelectedInstrument();

    std::array<std::unique_ptr<ZRKEncoder>, kKnobs> m_knobs;
};

} // namespace Morvane::Kelto
