#pragma once

// One destination row of a knob's assignment window: the module chooser, the parameter
// chooser (module parameters and the amounts of the module's cables) and the range sliders
// with their number views. It edits entry 4k + d of the knob table of the instrument it was
// last loaded for, and the window parameters of that entry (target, minimum, maximum).
// Message thread only.

#include "editor/instrument/assign/KnobAssignmentTable.h"
#include "events/TQParameterMessenger.h"
#include "ui/skin/SmartComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Morvane {
class TQGuiInterface;
namespace JuceMorvaneLib {
class Slider;
namespace DeclarativeUI {
class IParameterControllerGenerator;
}
} // namespace JuceMorvaneLib
} // namespace Morvane

namespace Morvane::Kelto {

class ZRKPresetChunkManager;

class ZRKParameterAssignSlide : public JuceMorvaneLib::DeclarativeUI::SmartComponent,
                                public juce::ComboBox::Listener,
                                public juce::Slider::Listener,
                                public TQGuiMessageListener,
                                public TQParameterListener
{
public:

    // The number views need the editor's parameter controllers; without them (null) the row
    // has none. Instrument, knob and destination outside their ranges count as 0.
    ZRKParameterAssignSlide(TQGuiInterface* gui, ZRKPresetChunkManager* chunks,
                            JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator* controllers, int instrument,
                            int knob, int destination);
    ~ZRKParameterAssignSlide() override;

    // Re-targets the row and shows what the entry holds.
    void LoadAssignment(int instrument, int knob, int destination);
    // The parameter chooser for module slot s (-1: "None" only, sliders off).
    void FillParamList(int slot);
    // Makes the entry target the item id (a cable with the cable mark taken off, or a module
    // parameter word) and writes the target parameter.
    void SelectTarget(int id, bool cable);
    // Knob 1 only: ParamId::TuneMode1 + i from the pitch class of its destinations.
    void UpdatePitchKnobFlag();

    int GetInstrument() const { return m_instrument; }
    int GetKnob() const { return m_knob; }
    int GetDestination() const { return m_destination; }
    int GetEntryIndex() const { return KnobAssign::EntryIndex(m_knob, m_destination); }

    juce::ComboBox& GetModeBox() { return m_mode; }
    juce::ComboBox& GetModuleBox() { return m_module; }
    juce::ComboBox& GetParamBox() { return m_param; }
    juce::Slider& GetMinSlider() { return m_min; }
    juce::Slider& GetMaxSlider() { return m_max; }
    JuceMorvaneLib::Slider* GetMinText() const { return m_minText.get(); }
    JuceMorvaneLib::Slider* GetMaxText() const { return m_maxText.get(); }

    void ResizeChildren() override;
    void comboBoxChanged(juce::ComboBox* box) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void OnGuiMessage(int kind, TQGuiMessage* message) override;
    void ParameterChanged(ParamId id, float value) override;

private:
    // The entry's words; null when the instrument's table is missing or short.
    std::int16_t* EntryWords() const;
    ParamId MinParameter() const { return ParamId::AssignKnob1Destination1Minimum + GetEntryIndex(); }
    ParamId MaxParameter() const { return ParamId::AssignKnob1Destination1Maximum + GetEntryIndex(); }
    void Listen(bool on);
    void FillModuleList();
    // The sliders over 0..1 at the two values (notified later), shown and enabled; the number
    // views over -1..1 for a cable, else 0..1.
    void ShowRange(bool cable, double minValue, double maxValue);
    void SetNumberViews(bool cable);
    void DisableSliders();
    void WriteTarget(int value);
    int ProgramConnectionCount() const;

    TQGuiInterface* m_gui;
    ZRKPresetChunkManager* m_chunks;
    JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator* m_controllers;
    std::uint8_t m_instrument = 0;
    std::uint8_t m_knob = 0;
    std::uint8_t m_destination = 0;
    bool m_listening = false;
    bool m_cableNumbers = false;

    juce::ComboBox m_mode { "Mode" };
    juce::ComboBox m_module { "Module" };
    juce::ComboBox m_param { "Param" };
    juce::Slider m_min { "MinVal" };
    juce::Slider m_max { "MaxVal" };
    std::unique_ptr<JuceMorvaneLib::Slider> m_minText;
    std::unique_ptr<JuceMorvaneLib::Slider> m_maxText;
};

} // namespace Morvane::Kelto
