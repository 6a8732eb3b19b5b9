#pragma once

// The editor's settings page: every user preference of the plug-in as a row of a property
// panel in five sections, each row bound to one plug-in parameter (shows it, writes it with
// flags 15, follows it), and a last row choosing the MIDI clock input. The preferences live
// in the parameters: the page keeps none of its own. Message thread only.

#include "editor/shell/panels/ZRKContentPanel.h"

#include "events/TQParameterMessenger.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

namespace Morvane::Platform {
class MidiPortProvider;
}

namespace Morvane::JuceMorvaneLib {
class Slider;
}

namespace Morvane::Kelto {

class KeltoParameterControllerGenerator;
class MidiClockSelectorListener;

// A two-state row: true writes 1, false 0. Built, it writes the stored state back (so a value
// other than 0 and 1 becomes one of them).
class ZRKBooleanPropertyComponent : public juce::BooleanPropertyComponent, public TQParameterListener
{
public:
    ZRKBooleanPropertyComponent(TQGuiInterface& gui, ParamId id, const juce::String& name, const juce::String& whenTrue,
                                const juce::String& whenFalse);
    ~ZRKBooleanPropertyComponent() override;

    void setState(bool state) override;
    bool getState() const override { return m_state; }
    void ParameterChanged(ParamId id, float value) override;
    ParamId GetParameterId() const { return m_id; }

private:
    TQGuiInterface& m_gui;
    ParamId m_id;
    bool m_state = false;
};

// A list row: the parameter holds the chosen index.
class ZRKChoicePropertyComponent : public juce::ChoicePropertyComponent, public TQParameterListener
{
public:
    ZRKChoicePropertyComponent(TQGuiInterface& gui, ParamId id, const juce::String& name, const juce::StringArray& choices);
    ~ZRKChoicePropertyComponent() override;

    void setIndex(int index) override;
    int getIndex() const override { return m_index; }
    void paint(juce::Graphics& g) override;
    void ParameterChanged(ParamId id, float value) override;
    ParamId GetParameterId() const { return m_id; }
    const juce::StringArray& GetChoices() const { return choices; }

private:
    TQGuiInterface& m_gui;
    ParamId m_id;
    int m_index = 0;
};

// A numeric row over [minimum, maximum]; the parameter holds (value - minimum) / (maximum -
// minimum). Beside the slider a product slider shows the value as text.
class ZRKSliderPropertyComponent : public juce::SliderPropertyComponent, public TQParameterListener
{
public:
    static constexpr const char* kValueSliderName = "SliderPropertyComponentSlider";

    ZRKSliderPropertyComponent(TQGuiInterface& gui, ParamId id, const juce::String& name, double minimum,
                               double maximum, double interval);
    ~ZRKSliderPropertyComponent() override;

    void setValue(double value) override;
    double getValue() const override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void ParameterChanged(ParamId id, float value) override;
    ParamId GetParameterId() const { return m_id; }
    juce::Slider& GetSlider() { return slider; }
    JuceMorvaneLib::Slider& GetValueSlider() { return *m_valueSlider; }

private:
    TQGuiInterface& m_gui;
    ParamId m_id;
    double m_minimum;
    double m_maximum;
    std::unique_ptr<KeltoParameterControllerGenerator> m_controllers;
    std::unique_ptr<JuceMorvaneLib::Slider> m_valueSlider;
};

// The MIDI clock input: "None" then the input ports by name; choosing one hands it to the
// clock follower, and the row shows the port the follower confirms is open.
class ZRKMidiClockPropertyComponent : public juce::ChoicePropertyComponent
{
public:
    static constexpr const char* kNoneChoice = "None";

    // Without a selector only "None" is offered.
    ZRKMidiClockPropertyComponent(MidiClockSelectorListener* selector, Platform::MidiPortProvider& ports);

    void setIndex(int index) override;
    int getIndex() const override;
    void paint(juce::Graphics& g) override;
    const juce::StringArray& GetChoices() const { return choices; }

private:
    MidiClockSelectorListener* m_selector;
};

class ZRKPreferencesComp : public juce::PropertyPanel, public TQParameterListener
{
public:
    static constexpr int kRowHeight = 26;
    static constexpr int kSectionCount = 5;

    ZRKPreferencesComp(TQGuiInterface& gui, MidiClockSelectorListener* clockSelector,
                       Platform::MidiPortProvider& ports);
    ~ZRKPreferencesComp() override;

    void ParameterChanged(ParamId id, float value) override;
    // The rows by label (null when none).
    juce::PropertyComponent* FindRow(const juce::String& label) const;
    // Every row, section by section, in order.
    const std::vector<juce::PropertyComponent*>& GetRows() const { return m_rows; }

private:
    void UpdateSkinRow();

    TQGuiInterface& m_gui;
    std::vector<juce::PropertyComponent*> m_rows;
    juce::PropertyComponent* m_skinRow = nullptr;
};

class ZRKPreferencesPanel : public ZRKContentPanel
{
public:
    static juce::Rectangle<int> GetPropertiesBounds() { return { 18, 18, 840, 586 }; }

    // Without a port provider, the system's MIDI inputs are offered.
    ZRKPreferencesPanel(TQGuiInterface& gui, MidiClockSelectorListener* clockSelector = nullptr,
                        Platform::MidiPortProvider* ports = nullptr);
    ~ZRKPreferencesPanel() override;

    void resized() override;
    ZRKPreferencesComp& GetProperties() { return *m_properties; }

private:
    std::unique_ptr<ZRKPreferencesComp> m_properties;
};

} // namespace Morvane::Kelto
