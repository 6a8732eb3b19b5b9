#pragma once

// The studio strip of the selected instrument: mute and solo, volume, pan, cutoff, resonance
// and the two aux sends, filter type, choke group, the instrument's icon (a click plays it)
// and its six assignable knobs with their names. The six knobs of all sixteen instruments are
// made once and only shown or hidden; mute, solo and the named knobs are re-pointed. Built in
// code, without a skin. Message thread only.

#include "editor/shell/builder/ViewPlaces.h"
#include "events/TQParameterMessenger.h"
#include "ui/skin/SmartComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <string>

namespace Morvane {
class MorvanePreset;
class TQGuiInterface;
namespace JuceMorvaneLib {
class ButtonControlled;
namespace DeclarativeUI {
class IParameterControllerGenerator;
}
} // namespace JuceMorvaneLib
} // namespace Morvane

namespace Morvane::Kelto {

class DrumSetIcon;
class SelectedParameterKnobHighLighter;
class SliderAutomatableAndMIDIAssinable;
class ZRKLabel;
class ZRKParamAssignComp;
class ZRKPresetChunkManager;
class ZRKPresetFilterManager;

class ZRKAnalogPart : public JuceMorvaneLib::DeclarativeUI::SmartComponent,
                      public TQParameterListener,
                      public juce::ComboBox::Listener,
                      public juce::Button::Listener
{
public:
    static constexpr int kInstruments = 16;
    static constexpr int kColumns = 6;
    static constexpr int kMacroKnobs = 6;
    // The columns, in order: volume, pan, cutoff, resonance, aux send 1, aux send 2.
    enum Column
    {
        kVolume,
        kPan,
        kCutoff,
        kResonance,
        kAux1,
        kAux2,
    };
    static constexpr int kChokeNoneId = 9;
    static constexpr int kDialFrames = 65;

    // The widget name of column c's knob of instrument i ("studio_volume" + i, ...).
    static std::string KnobName(int column, int instrument);

    ZRKAnalogPart(TQGuiInterface* gui, int instrument, MorvanePreset* preset, ZRKPresetChunkManager* chunks,
                  ZRKPresetFilterManager* filterManager,
                  JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator* builder);
    ~ZRKAnalogPart() override;

    // Shows instrument i (0-15; anything else is refused).
    void ShowInstrument(int instrument);
    // The "analog-strip" places and pictures of the studio skin as built (the shipped ones
    // until then); the strip lays itself out again.
    void SetPlaces(std::shared_ptr<const SkinPlaces> places);
    int GetShownInstrument() const { return m_instrument; }

    SliderAutomatableAndMIDIAssinable& GetKnob(int column, int instrument) const;
    JuceMorvaneLib::ButtonControlled& GetMute() const { return *m_mute; }
    JuceMorvaneLib::ButtonControlled& GetSolo() const { return *m_solo; }
    ZRKLabel& GetCaption(int column) const { return *m_captions[static_cast<std::size_t>(column)]; }
    juce::ComboBox& GetFilterType() { return m_filterType; }
    juce::ComboBox& GetChokeGroup() { return m_chokeGroup; }
    DrumSetIcon& GetIcon() const;
    ZRKParamAssignComp& GetMacroKnob(int knob) const { return *m_macros[static_cast<std::size_t>(knob)]; }
    SelectedParameterKnobHighLighter& GetHighlighter() const { return *m_highlighter; }

    void ParameterChanged(ParamId id, float value) override;
    void comboBoxChanged(juce::ComboBox* box) override;
    void buttonClicked(juce::Button* button) override;
    void ResizeChildren() override;

private:
    // The icon, remembering where it was last pressed: its click's velocity.
    class StripIcon;

    TQGuiInterface* m_gui;
    std::uint8_t m_instrument;
    MorvanePreset* m_preset;
    int m_iconIndex = 0;
    std::shared_ptr<const SkinPlaces> m_places;
    std::unique_ptr<JuceMorvaneLib::ButtonControlled> m_mute;
    std::unique_ptr<JuceMorvaneLib::ButtonControlled> m_solo;
    std::array<std::array<std::unique_ptr<SliderAutomatableAndMIDIAssinable>, kInstruments>, kColumns> m_knobs;
    std::array<std::unique_ptr<ZRKLabel>, kColumns> m_captions;
    juce::ComboBox m_filterType { "Filter Type" };
    juce::ComboBox m_chokeGroup { "Choke Group" };
    std::unique_ptr<StripIcon> m_icon;
    std::unique_ptr<SelectedParameterKnobHighLighter> m_highlighter;
    std::array<std::unique_ptr<ZRKParamAssignComp>, kMacroKnobs> m_macros;
};

} // namespace Morvane::Kelto
