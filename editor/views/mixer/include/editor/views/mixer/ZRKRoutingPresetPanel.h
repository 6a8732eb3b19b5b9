#pragma once

// The mixer's routing preset chooser: a combo box of the routing presets file's presets, a
// name editor, "Save" and "Del". Choosing a preset writes its outputs; saving stores the
// current outputs under a name; the project remembers the name as "ProjectRouting". The file
// is read once and rewritten whole after every change. Names that the chooser itself shows
// ("Select preset", "-", "Master", "New Preset") and the empty name are not stored. A preset
// of fewer than 18 outputs is kept and written back as read, applies only the outputs it has
// and matches no project. Message thread only.

#include "editor/shell/builder/ViewPlaces.h"
#include "editor/views/mixer/RoutingPresetsFile.h"

#include "interface/ParameterIds.h"
#include "ui/skin/SmartComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace Morvane {
class TQGuiInterface;
namespace JuceMorvaneLib {
class Button;
}
} // namespace Morvane

namespace Morvane::Kelto {

class ZRKRoutingPresetPanel : public JuceMorvaneLib::DeclarativeUI::SmartComponent,
                              public JuceMorvaneLib::DeclarativeUI::ISmartComponentListener,
                              public juce::ComboBox::Listener,
                              public juce::TextEditor::Listener
{
public:
    static constexpr const char* kAttribute = "ProjectRouting";
    static constexpr const char* kNewPresetText = "New Preset";
    static constexpr const char* kMasterText = "Master";

    explicit ZRKRoutingPresetPanel(TQGuiInterface& gui);
    ~ZRKRoutingPresetPanel() override;

    // Shows the first preset whose 18 outputs equal the current ones; else the text stays.
    void SelectMatchingPreset();

    void comboBoxChanged(juce::ComboBox* box) override;
    void onSmartComponentClicked(SmartComponent*, const juce::MouseEvent&) override {}
    void onSmartComponentReleased(SmartComponent* widget, const juce::MouseEvent& event) override;
    void textEditorReturnKeyPressed(juce::TextEditor& editor) override;
    void textEditorEscapeKeyPressed(juce::TextEditor& editor) override;
    void textEditorFocusLost(juce::TextEditor& editor) override;
    void ResizeChildren() override;
    // The "routing-presets" places and pictures of the mixer skin as built (the shipped ones
    // until then); the panel lays itself out again.
    void SetPlaces(std::shared_ptr<const SkinPlaces> places);

    // The outputs a preset's entry k names: ParamId::PartOutput1 + k, then ParamId::ReturnOutput1 +
    // (k - 16).
    static ParamId OutputParameterId(int entry);
    // Names a preset may not take.
    static bool IsRefusedName(const juce::String& name);

    const std::vector<RoutingPreset>& GetPresets() const { return m_presets; }
    juce::ComboBox& GetComboBox() { return m_combo; }
    juce::TextEditor& GetNameEditor() { return m_nameEditor; }
    JuceMorvaneLib::Button& GetSaveButton() { return *m_save; }
    JuceMorvaneLib::Button& GetDeleteButton() { return *m_delete; }

private:
    void LoadPresets();
    void SavePresets();
    void RefreshPresetList();
    void ShowPresetName();
    void CapturePreset(RoutingPreset& preset);
    // Stores the current outputs under the name (a new user preset, or the outputs of the
    // preset of that name), saves, and makes it the project's; false for a refused name.
    bool StorePreset(const juce::String& name);
    void DeletePreset(const juce::String& name);
    RoutingPreset* FindPreset(const juce::String& name);
    void SetProjectRouting(const juce::String& name);

    TQGuiInterface& m_gui;
    std::vector<RoutingPreset> m_presets;
    juce::TextEditor m_nameEditor;
    juce::ComboBox m_combo { "Presets" };
    std::shared_ptr<const SkinPlaces> m_places;
    std::unique_ptr<JuceMorvaneLib::Button> m_save;
    std::unique_ptr<JuceMorvaneLib::Button> m_delete;
};

} // namespace Morvane::Kelto
