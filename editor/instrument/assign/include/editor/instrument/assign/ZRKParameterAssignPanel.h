#pragma once

// The assignment window of one knob of the shown instrument: four destination rows and the
// choice of the destination the knob's "Unit" shows. Re-targeted, not re-made, when the
// instrument changes. Message thread only.

#include "editor/instrument/assign/ZRKParameterAssignSlide.h"

#include <array>
#include <memory>

namespace Morvane::Kelto {

class ZRKParameterAssignPanel : public JuceMorvaneLib::DeclarativeUI::SmartComponent, public juce::Button::Listener
{
public:
    static constexpr int kWidth = 500;
    static constexpr int kHeight = 200;

    // "Assign Instrument " + (i + 1) + " Parameter " + (k + 1), 500 x 200.
    ZRKParameterAssignPanel(TQGuiInterface* gui, ZRKPresetChunkManager* chunks,
                            JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator* controllers, int instrument,
                            int knob);
    ~ZRKParameterAssignPanel() override;

    // Loads the four rows for (i, k); a physical-model instrument (engine type 2) shows none.
    void SetInstrument(int instrument, int knob);

    ZRKParameterAssignSlide& GetRow(int destination) { return *m_rows[static_cast<std::size_t>(destination)]; }
    juce::ToggleButton& GetUnitButton(int destination) { return *m_units[static_cast<std::size_t>(destination)]; }
    int GetKnob() const { return m_knob; }
    static std::string BackgroundPath(int knob);

    void ResizeChildren() override;
    void buttonClicked(juce::Button* button) override;

private:
    TQGuiInterface* m_gui;
    int m_knob;
    std::array<std::unique_ptr<juce::ToggleButton>, KnobAssign::kDestinations> m_units;
    std::array<std::unique_ptr<ZRKParameterAssignSlide>, KnobAssign::kDestinations> m_rows;
};

} // namespace Morvane::Kelto
