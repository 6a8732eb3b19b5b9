#pragma once

// The line above the studio's editor area: the shown instrument's name (renamed in place,
// stored as its "Drum_name") and its drum chooser ("Drum": the known drum names, then "New
// Instrument", which opens an editor for a new one). A drum chosen is stored as the
// instrument's "Drum" and sets its category (ParamId::PadColour1 + i). Message thread only.

#include "editor/instrument/label/ZRKLabel.h"

#include "editor/shell/builder/ViewPlaces.h"
#include "events/TQParameterMessenger.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Morvane {
class MorvanePreset;
class TQGuiInterface;
} // namespace Morvane

namespace Morvane::Kelto {

class ZRKPresetChunkManager;
class ZRKPresetFilterManager;

class ZRKInstrumentEditView : public juce::Component,
                              public TQParameterListener,
                              public juce::ComboBox::Listener,
                              public juce::TextEditor::Listener,
                              public juce::Label::Listener
{
public:
    static constexpr const char* kDrumAttribute = "Drum";
    static constexpr const char* kNameAttribute = "Drum_name";

    // The chunk manager is not kept.
    ZRKInstrumentEditView(TQGuiInterface& gui, MorvanePreset* preset, ZRKPresetChunkManager* chunks,
                          ZRKPresetFilterManager* filterManager);
    ~ZRKInstrumentEditView() override;

    // Shows instrument i (0-15; anything else is refused).
    void SetInstrument(int instrument);
    int GetInstrument() const { return m_instrument; }
    int GetCategory() const { return m_category; }
    void RefreshDrumList();
    // The studio skin's section for this line (the shipped one until a skin gives its own).
    void SetPlaces(std::shared_ptr<const SkinPlaces> places);

    juce::ComboBox& GetDrumBox() { return m_drum; }
    juce::TextEditor& GetNewDrumEditor() { return m_newDrum; }
    ZRKLabel& GetNameLabel() { return m_name; }

    void comboBoxChanged(juce::ComboBox* box) override;
    void labelTextChanged(juce::Label* label) override;
    void textEditorReturnKeyPressed(juce::TextEditor& editor) override;
    void textEditorEscapeKeyPressed(juce::TextEditor& editor) override;
    void textEditorFocusLost(juce::TextEditor& editor) override;
    void ParameterChanged(ParamId id, float value) override;
    void resized() override;

private:
    // The drum of the shown instrument in the current preset ("" without one).
    juce::String CurrentDrum() const;
    void SetInstrumentAttribute(const char* key, const juce::String& value);
    void CloseNewDrumEditor();

    TQGuiInterface& m_gui;
    MorvanePreset* m_preset;
    ZRKPresetFilterManager* m_filterManager;
    std::shared_ptr<const SkinPlaces> m_places;
    int m_instrument = 0;
    int m_category = 0;
    bool m_listening = false;
    bool m_listeningToBox = false;
    juce::ComboBox m_drum { "Drum" };
    juce::TextEditor m_newDrum;
    ZRKLabel m_name { "name" };
};

} // namespace Morvane::Kelto
