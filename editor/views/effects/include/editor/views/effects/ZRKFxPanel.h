#pragma once

// The panel of one effect slot: power button, dry/wet fader, the effect preset chooser (combo
// box, name editor, save and delete) over the effect's own surface. A panel shows one (track,
// slot, kind) for its life; the edit window makes new ones for every track it is given.
// Presets come from the kind's factory file, then its user file; saving rewrites the user file
// with the whole list. Applying a preset writes only the values the kind has, each within 0..1.
// Message thread only.

#include "editor/shell/widgets/FxPanelInterface.h"
#include "editor/views/effects/FXEditorListener.h"
#include "editor/views/effects/FxAddress.h"
#include "editor/views/effects/FxPresetsFile.h"

#include "editor/shell/builder/ViewPlaces.h"
#include "events/TQParameterMessenger.h"
#include "ui/skin/IViewControlled.h"
#include "ui/skin/SmartComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace Morvane {
class MorvanePreset;
class TQGuiInterface;
namespace JuceMorvaneLib {
class Button;
class Slider;
} // namespace JuceMorvaneLib
} // namespace Morvane

namespace Morvane::Kelto {

class SelectedParameterKnobHighLighter;
class ZRKFxEditPanel;

class ZRKFxPanel : public JuceMorvaneLib::DeclarativeUI::SmartComponent,
                   public JuceMorvaneLib::DeclarativeUI::ISmartComponentListener,
                   public juce::ComboBox::Listener,
                   public juce::TextEditor::Listener,
                   public TQParameterListener,
                   public FxPanelInterface
{
public:
    static constexpr int kWidth = 421;
    static constexpr int kHeight = 130;
    static constexpr const char* kSelectPresetText = "Select Preset";
    static constexpr const char* kNewPresetText = "New Preset";

    ZRKFxPanel(TQGuiInterface& gui, FXEditorListener* listener, int kind,
               JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator* generator, const std::string& panelFile);
    ~ZRKFxPanel() override;

    // Builds the surface, follows the slot's parameters and reads both presets files. A track
    // and slot that name no effect slot leave the panel without parameters.
    void SetTrack(int track, int slot, const std::int16_t* record, MorvanePreset* preset);
    // Save and delete buttons, fader and combo box in front of the surface.
    void BringControlsToFront();

    void SetPresetModified() override;

    void comboBoxChanged(juce::ComboBox* box) override;
    void onSmartComponentClicked(SmartComponent*, const juce::MouseEvent&) override {}
    void onSmartComponentReleased(SmartComponent* widget, const juce::MouseEvent& event) override;
    void textEditorReturnKeyPressed(juce::TextEditor& editor) override;
    void textEditorEscapeKeyPressed(juce::TextEditor& editor) override;
    void textEditorFocusLost(juce::TextEditor& editor) override;
    void ParameterChanged(ParamId id, float value) override;
    void ResizeChildren() override;

    // --- what tests and the edit window look at ---
    const std::vector<FxPreset>& GetPresets() const { return m_presets; }
    juce::ComboBox& GetComboBox() { return m_combo; }
    juce::TextEditor& GetNameEditor() { return m_nameEditor; }
    JuceMorvaneLib::Button& GetPowerButton() { return *m_power; }
    JuceMorvaneLib::Button& GetSaveButton() { return *m_save; }
    JuceMorvaneLib::Button& GetDeleteButton() { return *m_delete; }
    JuceMorvaneLib::Slider& GetFader() { return *m_fader; }
    ZRKFxEditPanel* GetEditPanel() const { return m_editPanel.get(); }
    bool IsModified() const { return m_modified; }
    int GetTrack() const { return m_track; }
    int GetSlot() const { return m_slot; }
    int GetKind() const { return m_kind; }
    const std::string& GetPanelFile() const { return m_panelFile; }

private:
    void Listen(bool on);
    void LoadPresets(bool factory);
    void RefreshPresetList();
    void ShowPresetName();
    void CapturePreset(FxPreset& preset);
    void ApplyPreset(const FxPreset& preset);
    void SavePresets();
    void AskForName(const juce::String& text);
    // The parameter id a preset value of index d names; -1 when the kind has none there.
    ParamId ValueParameterId(int d) const;
    FxPreset* FindPreset(const juce::String& name);

    std::vector<FxPreset> m_presets;
    TQGuiInterface& m_gui;
    FXEditorListener* m_listener;
    MorvanePreset* m_preset = nullptr;
    int m_track = 0;
    int m_slot = 0;
    std::optional<FxAddress> m_address;
    std::unique_ptr<JuceMorvaneLib::Button> m_power;
    std::unique_ptr<JuceMorvaneLib::Slider> m_fader;
    int m_kind;
    bool m_modified = false;
    ParamId m_disableId;
    std::vector<ParamId> m_effectIds;
    juce::String m_currentName;
    std::string m_panelFile;
    std::unique_ptr<ZRKFxEditPanel> m_editPanel;
    std::unique_ptr<SelectedParameterKnobHighLighter> m_highlighter;
    // Its section of the effects skin: its children's places and pictures.
    std::shared_ptr<const SkinPlaces> m_places;
    juce::ComboBox m_combo { "Presets" };
    juce::TextEditor m_nameEditor;
    std::unique_ptr<JuceMorvaneLib::Button> m_save;
    std::unique_ptr<JuceMorvaneLib::Button> m_delete;
};

// The 36 dry/wet ids the effect panels' fader runs over: two per instrument, return 1,
// return 2, the master's two.
const std::vector<ParamId>& FxDryWetIds();

} // namespace Morvane::Kelto
