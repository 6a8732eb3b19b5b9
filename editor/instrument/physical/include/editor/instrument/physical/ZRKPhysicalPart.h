#pragma once

// The sound-designer panel of a physical-model instrument played from recorded samples: the
// root folder of the sample set ("Select Root"), how many values of the first and second
// parameter were recorded (ParamId::FirstParamValueCount1 and SecondParamValueCount1 + i, 0-6) and
// the recorded values themselves (instrument attributes "PARAM1_SAMPLE_VAL_k" and
// "PARAM2_SAMPLE_VAL_k" of the current preset, 0-127, shown plus one). Built in code with plain
// JUCE widgets; their places come from the studio skin. Message thread only.

#include "editor/shell/builder/ViewPlaces.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace Morvane {
class MorvanePreset;
class TQGuiInterface;
} // namespace Morvane

namespace Morvane::Kelto {

class ZRKPreset;
class ZRKPresetFilterManager;

class ZRKPhysicalPart : public juce::Component, public juce::Button::Listener, public juce::Slider::Listener
{
public:
    static constexpr int kValues = 6;
    static constexpr const char* kFirstKey = "PARAM1_SAMPLE_VAL";
    static constexpr const char* kSecondKey = "PARAM2_SAMPLE_VAL";
    static constexpr const char* kRootKey = "ROOT_PATH";
    static constexpr const char* kChooserTitle = "Please select a folder";

    ZRKPhysicalPart(TQGuiInterface& gui, ZRKPresetFilterManager* filterManager);
    ~ZRKPhysicalPart() override;

    // The owner sets the instrument (0-15; others leave the panel as it is) before Refresh.
    void SetInstrument(int instrument) { m_instrument = instrument; }
    int GetInstrument() const { return m_instrument; }
    // Keeps the preset (only its presence and its root path are read from it), shows the root
    // path as the button's tooltip and refreshes.
    void SetPreset(MorvanePreset* preset);
    // Counts from the parameters; values from the current preset's attributes (a missing one
    // below the count is written "0").
    void Refresh();

    // parameter 0 the first, 1 the second.
    juce::Slider& GetCountSlider(int parameter) { return parameter == 0 ? m_firstCount : m_secondCount; }
    juce::Slider& GetValueSlider(int parameter, int k);
    juce::TextButton& GetRootButton() { return m_selectRoot; }

    void buttonClicked(juce::Button* button) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void sliderDragEnded(juce::Slider* slider) override;
    void resized() override;
    // The studio skin's section for this part (the shipped one until a skin gives its own).
    void SetPlaces(std::shared_ptr<const SkinPlaces> places);

private:
    // The preset filter manager's current preset, which holds the recorded values; null when
    // there is none.
    ZRKPreset* AttributePreset() const;
    bool HasInstrument() const;

    TQGuiInterface& m_gui;
    int m_instrument = 0;
    juce::Slider m_firstCount { "Nb Samples" };
    juce::Slider m_secondCount { "Nb Samples" };
    juce::TextButton m_selectRoot { "Select Root" };
    juce::Label m_firstLabel { "first values", "First parameter recorded values" };
    juce::Label m_secondLabel { "second values", "Second parameter recorded values" };
    std::array<std::unique_ptr<juce::Slider>, kValues> m_firstValues;
    std::array<std::unique_ptr<juce::Slider>, kValues> m_secondValues;
    MorvanePreset* m_preset = nullptr;
    ZRKPresetFilterManager* m_filterManager;
    std::shared_ptr<const SkinPlaces> m_places;
};

} // namespace Morvane::Kelto
