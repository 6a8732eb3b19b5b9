/*
 * Keeps named sets of track outputs and lets the user apply, store or delete one from a combo box.
 * The list in m_presets is loaded from the routing presets file on construction and written back
 * after a store or a delete. The chosen name also goes into an attribute of the current project,
 * and the combo box takes its text from there when the list is rebuilt. So a change has to reach
 * m_presets and the project before RefreshPresetList runs.
 */
#include "editor/views/mixer/ZRKRoutingPresetPanel.h"

#include "editor/shell/look/Alerts.h"

#include "base/files/MorvaneFindFolder.h"
#include "base/messages/TQGuiInterface.h"
#include "base/presets/MorvanePreset.h"
#include "interface/ParameterIds.h"
#include "ui/widgets/Button.h"

#include <cmath>

namespace Morvane::Kelto {

namespace {

using JuceMorvaneLib::Button;
using JuceMorvaneLib::DeclarativeUI::SmartComponent;

constexpr const char* kSelectPresetText = "Select preset";
constexpr const char* kStandaloneText = "-";

constexpr const char* kRoutingPlaces = "routing-presets";

std::unique_ptr<Button> MakeButton(const char* name, const SkinPlaces& places, const std::string& key)
{
    const juce::Image onImage = places.Image(key + "-on");
    const juce::Image offImage = places.Image(key + "-off");
    return std::make_unique<Button>(name, onImage, onImage, offImage, offImage, false);
}

// Non-finite values give 0, and the clamp comes before the cast because converting a float outside
// int's range is undefined. The cast drops the fraction, so 2.9 gives 2.
int OutputOf(float value)
{
    return std::isfinite(value) ? static_cast<int>(std::clamp(value, -1.0e6f, 1.0e6f)) : 0;
}

} // namespace

ZRKRoutingPresetPanel::ZRKRoutingPresetPanel(TQGuiInterface& gui)
    : SmartComponent("ZRKRoutingPresetPanel"), ISmartComponentListener("ZRKRoutingPresetPanel"), m_gui(gui),
      m_places(ShippedPlaces(kMixerSkinName, kRoutingPlaces))
{
    m_save = MakeButton("Save", *m_places, "save");
    m_delete = MakeButton("Del", *m_places, "delete");
    m_save->AddListener(this);
    m_delete->AddListener(this);
    addAndMakeVisible(*m_save);
    addAndMakeVisible(*m_delete);
    m_combo.addListener(this);
    addAndMakeVisible(m_combo);
    m_nameEditor.addListener(this);
    addChildComponent(m_nameEditor);
    // Comes last because filling the list ends in ShowPresetName, which may use m_delete.
    LoadPresets();
}

ZRKRoutingPresetPanel::~ZRKRoutingPresetPanel()
{
    m_save->RemoveListener(this);
    m_delete->RemoveListener(this);
    m_combo.removeListener(this);
    m_nameEditor.removeListener(this);
}

// Entries count the instruments first and the returns after them. With 16 instruments, entry 3 is
// PartOutput1 + 3 and entry 17 is ReturnOutput1 + 1.
ParamId ZRKRoutingPresetPanel::OutputParameterId(int entry)
{
    return entry < kRoutedInstruments ? ParamId::PartOutput1 + entry : ParamId::ReturnOutput1 + (entry - kRoutedInstruments);
}

// The combo box shows these texts when no stored preset is meant, so a preset with such a name
// could not be told apart from them.
bool ZRKRoutingPresetPanel::IsRefusedName(const juce::String& name)
{
    return name.isEmpty() || name == kSelectPresetText || name == kStandaloneText || name == kMasterText
           || name == kNewPresetText;
}

void ZRKRoutingPresetPanel::LoadPresets()
{
    // When the load fails the combo box is not filled at all, not even with the entry for a new
    // preset.
    if (LoadRoutingPresetsFile(MorvaneFindFolder::GetInstance()->GetRoutingPresetsFile(), m_presets))
        RefreshPresetList();
}

// A failed write only raises the alert: the change stays in m_presets and callers are not told.
void ZRKRoutingPresetPanel::SavePresets()
{
    const juce::File file = MorvaneFindFolder::GetInstance()->GetRoutingPresetsFile();
    if (!SaveRoutingPresetsFile(file, m_presets))
        ShowAlertMessage(juce::MessageBoxIconType::WarningIcon, "Routing presets",
                         "The routing presets could not be saved to " + file.getFullPathName() + ".",
                         m_gui.GetParameterValue(ParamId::AlertsEnabled) != 0.0f);
}

void ZRKRoutingPresetPanel::RefreshPresetList()
{
    m_combo.clear(juce::dontSendNotification);
    // JUCE keeps id 0 for no selection, so ids start at 1. With three presets the new-preset entry
    // gets 4. The separator is not counted as an item, so item indices equal those in m_presets.
    int id = 1;
    for (const auto& preset : m_presets)
        m_combo.addItem(preset.name, id++);
    m_combo.addSeparator();
    m_combo.addItem(kNewPresetText, id);
    ShowPresetName();
}

// Falls back to a placeholder when there is no project or its attribute is empty. The text is set
// without notification, otherwise comboBoxChanged could run and write a preset's outputs over the
// current ones.
void ZRKRoutingPresetPanel::ShowPresetName()
{
    MorvanePreset* project = m_gui.GetCurrentPreset();
    juce::String text = project != nullptr ? project->GetAttribute(kAttribute) : juce::String();
    if (text.isEmpty())
        text = m_gui.GetParameterValue(ParamId::HostKind) == 1.0f ? kStandaloneText : kSelectPresetText;
    m_combo.setText(text, juce::dontSendNotification);
    if (const RoutingPreset* preset = FindPreset(text))
        m_delete->setEnabled(!preset->factory);
}

// Replaces the outputs only, so a preset saved over keeps its name and factory flag.
void ZRKRoutingPresetPanel::CapturePreset(RoutingPreset& preset)
{
    preset.outputs.clear();
    for (int k = 0; k < kRoutedTracks; ++k)
        preset.outputs.push_back(OutputOf(m_gui.GetParameterValue(OutputParameterId(k))));
}

// The pointer goes into m_presets, so it must not be kept across a push_back or an erase.
RoutingPreset* ZRKRoutingPresetPanel::FindPreset(const juce::String& name)
{
    for (auto& preset : m_presets)
        if (preset.name == name)
            return &preset;
    return nullptr;
}

void ZRKRoutingPresetPanel::SetProjectRouting(const juce::String& name)
{
    if (MorvanePreset* project = m_gui.GetCurrentPreset())
        project->SetAttribute(kAttribute, name, true);
}

// Shows the first preset whose outputs all equal the current parameters. Nothing but the shown
// text changes, and no match leaves it alone.
void ZRKRoutingPresetPanel::SelectMatchingPreset()
{
    for (const auto& preset : m_presets)
    {
        if (static_cast<int>(preset.outputs.size()) != kRoutedTracks)
            continue;
        bool matches = true;
        for (int k = 0; k < kRoutedTracks && matches; ++k)
            matches = m_gui.GetParameterValue(OutputParameterId(k))
                      == static_cast<float>(preset.outputs[static_cast<std::size_t>(k)]);
        if (matches)
        {
            m_combo.setText(preset.name, juce::dontSendNotification);
            return;
        }
    }
}

void ZRKRoutingPresetPanel::comboBoxChanged(juce::ComboBox* box)
{
    if (box != &m_combo)
        return;
    const int index = m_combo.getSelectedItemIndex();
    if (index == m_combo.getNumItems() - 1)
    {
        // The prefilled text is a refused name, so pressing Return without typing stores nothing.
        m_nameEditor.setText(m_combo.getItemText(index), false);
        m_nameEditor.setVisible(true);
        m_nameEditor.toFront(false);
        // JUCE asserts if focus is grabbed by a component that is not on screen.
        if (isShowing())
            m_nameEditor.grabKeyboardFocus();
        return;
    }
    if (index < 0 || index >= static_cast<int>(m_presets.size()))
        return;
    const RoutingPreset* preset = FindPreset(m_combo.getText());
    if (preset == nullptr)
        return;
    // Runs over the preset's own size, so a shorter one leaves the remaining tracks as they are.
    for (std::size_t k = 0; k < preset->outputs.size(); ++k)
    {
        const int output = preset->outputs[k];
        // Outputs 1 to 16 are 0-15; anything else in a file is left alone.
        if (output >= 0 && output < kRoutedInstruments)
            m_gui.SetParameterValue(OutputParameterId(static_cast<int>(k)), static_cast<float>(output),
                                    TQGuiInterface::kUserEdit);
    }
    m_delete->setEnabled(!preset->factory);
    SetProjectRouting(preset->name);
}

// Overwrites a preset of the same name or appends a new one. False means the name was refused and
// nothing changed, which lets the Return handler keep the editor open.
bool ZRKRoutingPresetPanel::StorePreset(const juce::String& name)
{
    if (IsRefusedName(name))
        return false;
    if (RoutingPreset* preset = FindPreset(name))
        CapturePreset(*preset);
    else
    {
        RoutingPreset made;
        made.name = name;
        CapturePreset(made);
        m_presets.push_back(std::move(made));
    }
    SavePresets();
    // Must precede the refresh, which reads the name back from the project.
    SetProjectRouting(name);
    RefreshPresetList();
    return true;
}

// Removes the first preset with this name, then sends the tracks to output 0, shown as Master.
// That reset also runs when no preset has the name.
void ZRKRoutingPresetPanel::DeletePreset(const juce::String& name)
{
    for (auto it = m_presets.begin(); it != m_presets.end(); ++it)
        if (it->name == name)
        {
            m_presets.erase(it);
            SavePresets();
            if (MorvanePreset* project = m_gui.GetCurrentPreset())
                project->SetAttribute(kAttribute, {}, true);
            RefreshPresetList();
            // The erase invalidated the iterator, so the loop has to end here.
            break;
        }
    // Set after the refresh, which puts a placeholder there once the attribute is empty.
    m_combo.setText(kMasterText, juce::dontSendNotification);
    for (int k = 0; k < kRoutedTracks; ++k)
        m_gui.SetParameterValue(OutputParameterId(k), 0.0f, TQGuiInterface::kUserEdit);
    m_delete->setEnabled(false);
}

void ZRKRoutingPresetPanel::onSmartComponentReleased(SmartComponent* widget, const juce::MouseEvent&)
{
    if (widget == m_save.get())
    {
        juce::String name = m_combo.getText();
        if (m_nameEditor.isVisible())
        {
            m_nameEditor.setVisible(false);
            name = m_nameEditor.getText();
        }
        StorePreset(name);
    }
    else if (widget == m_delete.get())
        DeletePreset(m_combo.getText());
}

void ZRKRoutingPresetPanel::textEditorReturnKeyPressed(juce::TextEditor& editor)
{
    if (StorePreset(editor.getText()))
        m_nameEditor.setVisible(false);
}

void ZRKRoutingPresetPanel::textEditorEscapeKeyPressed(juce::TextEditor&)
{
    // Choosing the new-preset entry left its text in the combo box, so the project's name is put
    // back.
    ShowPresetName();
    m_nameEditor.setVisible(false);
}

void ZRKRoutingPresetPanel::textEditorFocusLost(juce::TextEditor& editor)
{
    textEditorEscapeKeyPressed(editor);
}

// Null is ignored because ResizeChildren dereferences m_places without a check.
void ZRKRoutingPresetPanel::SetPlaces(std::shared_ptr<const SkinPlaces> places)
{
    if (places == nullptr)
        return;
    m_places = std::move(places);
    for (const auto& [button, key] : { std::pair { m_save.get(), "save" }, std::pair { m_delete.get(), "delete" } })
    {
        const std::string base(key);
        button->SetOnOffImages({ {}, m_places->Image(base + "-on") }, { {}, m_places->Image(base + "-off") });
    }
    ResizeChildren();
}

// A button 18 high in a cell 20 high is moved down by (20 - 18) / 2 = 1. A key with no cell leaves
// its button where it is.
void ZRKRoutingPresetPanel::ResizeChildren()
{
    const SkinPlaces& places = *m_places;
    places.Place(m_combo, "chooser", *this);
    places.Place(m_nameEditor, "chooser", *this);
    // The buttons keep their pictures' size, at the left of their cell and centred in its height.
    for (const auto& [button, key] : { std::pair { m_save.get(), "save" }, std::pair { m_delete.get(), "delete" } })
        if (const auto cell = places.Bounds(key, getWidth(), getHeight()))
            button->setTopLeftPosition(cell->getX(), cell->getY() + (cell->getHeight() - button->getHeight()) / 2);
}

} // namespace Morvane::Kelto
