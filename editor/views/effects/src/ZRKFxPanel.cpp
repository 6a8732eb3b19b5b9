/*
 * Joins the slot's live parameters, the preset list and the controls that edit both. SetTrack must
 * run before the panel is of use: it resolves the address, builds the surface, starts listening
 * and loads the presets. A choice in the combo box writes parameters through ApplyPreset; saving
 * goes the other way, through CapturePreset and SavePresets. Parameter changes come back through
 * ParameterChanged, which marks the shown name with a star. m_modified records that mark and also
 * keeps a preset being applied from marking itself.
 */
#include "editor/views/effects/ZRKFxPanel.h"

#include "editor/shell/builder/SelectedParameterKnobHighLighter.h"
#include "editor/shell/look/Alerts.h"
#include "editor/views/effects/ZRKFxEditPanel.h"

#include "base/core/Log.h"
#include "base/messages/TQGuiInterface.h"
#include "base/presets/MorvanePreset.h"
#include "interface/EffectParameters.h"
#include "interface/ParameterIds.h"
#include "model/FxSlotCatalogue.h"
#include "model/preset/ZRKPresetManager.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/Slider.h"

#include <cmath>

namespace Morvane::Kelto {

namespace {

using JuceMorvaneLib::Button;
using JuceMorvaneLib::DeclarativeUI::SmartComponent;

constexpr const char* kFxPanelPlaces = "fx-panel";
// Upper limit on the second block's values in a captured preset, whatever count the kind reports.
constexpr int kSecondBlockIds = 16;
// Ids followed from the main block's start, the on switch at kFxEnableIndex among them.
constexpr int kEffectParameterIds = 12;

std::unique_ptr<Button> MakeMomentary(const char* name, const SkinPlaces& places, const std::string& stem)
{
    const juce::Image onImage = places.Image(stem + "-on");
    const juce::Image offImage = places.Image(stem + "-off");
    return std::make_unique<Button>(name, onImage, onImage, offImage, offImage, false);
}

// The child keeps its size, its top-right corner at the key's place within `within`, offset
// by within's position (a child placed by a sibling).
void PlaceTopRight(const SkinPlaces& places, juce::Component& child, const std::string& key, const juce::Component& within,
                   juce::Point<int> offset)
{
    // The place's x is the child's right edge: x 400 and a width of 20 put the left edge at 380.
    // Without a place for the key the child stays where it is.
    if (const auto place = places.Bounds(key, within.getWidth(), within.getHeight()))
        child.setTopLeftPosition(offset.x + place->getX() - child.getWidth(), offset.y + place->getY());
}

int SelectedPad(TQGuiInterface& gui)
{
    const float value = gui.GetParameterValue(ParamId::SelectedInstrument);
    if (!std::isfinite(value))
        return 0;
    // The parameter spreads 16 instruments over 0..1: 0.2 * 15 + 0.5 = 3.5 gives pad 3. Adding the
    // half rounds, so a value slightly below a step still finds its pad.
    return std::clamp(static_cast<int>(value * 15.0f + 0.5f), 0, 15);
}

} // namespace

const std::vector<ParamId>& FxDryWetIds()
{
    // Built once, on the first call. The positions must agree with FxAddress::dryWetIndex:
    // instruments 0 to 31, returns 32 and 33, master 34 and 35.
    static const std::vector<ParamId> ids = [] {
        std::vector<ParamId> list;
        for (int track = 0; track < kFxReturnTrack; ++track)
            for (int slot = 0; slot < 2; ++slot)
                list.push_back(ParamId{GetFxParameterBaseIndex(track, slot, true) + kFxDryWetIndex});
        for (int slot = 0; slot < 2; ++slot)
            list.push_back(ParamId{GetFxParameterBaseIndex(kFxReturnTrack, slot, true) + kFxDryWetIndex});
        for (int slot = 0; slot < 2; ++slot)
            list.push_back(ParamId{GetFxParameterBaseIndex(kFxMasterTrack, slot, true) + kFxDryWetIndex});
        return list;
    }();
    return ids;
}

ZRKFxPanel::ZRKFxPanel(TQGuiInterface& gui, FXEditorListener* listener, int kind,
                       JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator* generator,
                       const std::string& panelFile)
    : SmartComponent("ZRKFxPanel"), ISmartComponentListener("ZRKFxPanel"), m_gui(gui), m_listener(listener),
      m_kind(kind), m_panelFile(panelFile), m_places(ResourceSkinPlaces(gui, kEffectsSkinName, kFxPanelPlaces))
{
    m_power = std::make_unique<Button>("Disable", m_places->Image("power-off"), m_places->Image("power-on"));
    JuceMorvaneLib::SliderAttributes attributes;
    attributes.image = m_places->Image("fader-handle");
    attributes.style = JuceMorvaneLib::Slider::kVerticalFader;
    attributes.hasMapping = true;
    attributes.mapping = MappingTools::Mapping(0.0f, 1.0f, "linear");
    m_fader = std::make_unique<JuceMorvaneLib::Slider>("fx_dry_wet", attributes, generator, FxDryWetIds().front());
    // The fader knows all the dry/wet ids from the start; SetTrack only selects one of them by
    // index.
    m_fader->SetParameterIds(FxDryWetIds());
    m_highlighter = std::make_unique<SelectedParameterKnobHighLighter>(gui, *this);
    m_save = MakeMomentary("save_fx_preset", *m_places, "save");
    m_delete = MakeMomentary("delete_fx_preset", *m_places, "delete");

    // Added hidden; AskForName shows it when a name is needed.
    addChildComponent(m_nameEditor);
    addAndMakeVisible(m_combo);
    addAndMakeVisible(*m_fader);
    addAndMakeVisible(*m_power);
    addAndMakeVisible(*m_save);
    addAndMakeVisible(*m_delete);
    m_power->AddListener(this);
    m_save->AddListener(this);
    m_delete->AddListener(this);
    m_combo.addListener(this);
    m_nameEditor.addListener(this);
    // Followed for the panel's whole life, unlike the slot's own parameters, which Listen adds and
    // removes with the track.
    m_gui.AddParameterListener(SelectedParameterKnobHighLighter::kLastChangedParameterId, this);
    setSize(kWidth, kHeight);
}

ZRKFxPanel::~ZRKFxPanel()
{
    // The listeners were registered with a pointer to this panel, so they must be gone before its
    // members are.
    Listen(false);
    m_gui.RemoveParameterListener(SelectedParameterKnobHighLighter::kLastChangedParameterId, this);
    m_combo.removeListener(this);
    m_nameEditor.removeListener(this);
    m_power->RemoveListener(this);
    m_save->RemoveListener(this);
    m_delete->RemoveListener(this);
    // The fader's controller came from the generator, which outlives the panel.
    m_fader.reset();
    m_highlighter.reset();
    m_editPanel.reset();
}

// Works on the ids now in m_disableId and m_effectIds: call it with false before they change and
// with true after, or the old ids keep calling this panel.
void ZRKFxPanel::Listen(bool on)
{
    if (m_disableId != -1)
        on ? m_gui.AddParameterListener(m_disableId, this) : m_gui.RemoveParameterListener(m_disableId, this);
    for (ParamId id : m_effectIds)
        on ? m_gui.AddParameterListener(id, this) : m_gui.RemoveParameterListener(id, this);
}

void ZRKFxPanel::SetTrack(int track, int slot, const std::int16_t*, MorvanePreset* preset)
{
    // Must come first, while the members still hold the previous slot's ids.
    Listen(false);
    m_preset = preset;
    m_address = ResolveFxAddress(track, slot);
    // Takes the address's own numbers, so track 17 slot 0 is kept as 16 and 1. The given ones stay
    // when nothing was resolved.
    m_track = m_address ? m_address->track : track;
    m_slot = m_address ? m_address->slot : slot;

    if (m_editPanel != nullptr)
        removeChildComponent(m_editPanel.get());
    m_editPanel = std::make_unique<ZRKFxEditPanel>(m_gui, m_listener, m_track, m_slot, m_kind, m_panelFile);
    addAndMakeVisible(*m_editPanel);
    // The surface was added last and would otherwise cover the buttons, the fader and the combo
    // box.
    m_editPanel->toBack();
    m_editPanel->setTopLeftPosition(0, 0);

    m_disableId = ParamId();
    m_effectIds.clear();
    if (m_address)
    {
        // Set for the instruments' slots only; for returns and master it stays -1, which Listen
        // and ParameterChanged test for.
        if (m_track < kFxReturnTrack)
            m_disableId = m_address->mainBase + kFxEnableIndex;
        for (int i = 0; i < kEffectParameterIds; ++i)
            m_effectIds.push_back(m_address->mainBase + i);
        Listen(true);
        // The button shows "disabled": state 1 when the enable parameter is 0.
        m_power->SetButtonState(m_gui.GetParameterValue(m_address->mainBase + kFxEnableIndex) == 0.0f ? 1 : 0);
        m_fader->SetCurrentIndex(m_address->dryWetIndex);
    }

    // An empty slot has nothing to mix or save, so only the power button stays visible beside the
    // surface.
    const bool hasEffect = m_kind != kEmptyFxType;
    m_fader->setVisible(hasEffect);
    m_save->setVisible(hasEffect);
    m_delete->setVisible(hasEffect);
    m_combo.setVisible(hasEffect);

    m_currentName.clear();
    m_presets.clear();
    // Factory file first: LoadFxPresetsFile skips names already listed, so the factory version
    // wins over a user file's entry of the same name.
    LoadPresets(true);
    LoadPresets(false);
    RefreshPresetList();

    m_gui.SetParameterValue(SelectedParameterKnobHighLighter::kLastChangedParameterId, 0.0f, TQGuiInterface::kUserEdit);
    m_highlighter->SetPadIndex(SelectedPad(m_gui));
}

void ZRKFxPanel::BringControlsToFront()
{
    // Each call puts its component above the earlier ones, so the combo box ends on top. The name
    // editor is raised by AskForName instead.
    m_save->toFront(false);
    m_delete->toFront(false);
    m_fader->toFront(false);
    m_combo.toFront(false);
}

void ZRKFxPanel::LoadPresets(bool factory)
{
    LoadFxPresetsFile(GetFxPresetsFile(m_kind, factory), m_presets);
}

void ZRKFxPanel::RefreshPresetList()
{
    // Silent, because a notification would reach comboBoxChanged and could apply a preset during a
    // mere refill.
    m_combo.clear(juce::dontSendNotification);
    // JUCE keeps id 0 for "nothing selected". The ids run on across the groups: three factory and
    // two user presets take 1 to 5, and the "New Preset" entry 6.
    int id = 1;
    for (const auto& preset : m_presets)
        if (preset.factory)
            m_combo.addItem(preset.name, id++);
    m_combo.addSeparator();
    for (const auto& preset : m_presets)
        if (!preset.factory)
            m_combo.addItem(preset.name, id++);
    m_combo.addSeparator();
    m_combo.addItem(kNewPresetText, id);
    ShowPresetName();
}

// Translates a stored index into a live parameter for both ApplyPreset and ShowPresetName;
// CapturePreset writes the same numbering.
ParamId ZRKFxPanel::ValueParameterId(int d) const
{
    if (!m_address)
        return ParamId();
    if (d >= 0 && d < GetFxParameterCount(m_kind, true))
        return m_address->mainBase + d;
    // Index 12 means the second block's id 2. A kind without a second block has a negative
    // secondBase and gets no id.
    if (d >= kFxEnableIndex && d < kFxEnableIndex + GetFxParameterCount(m_kind, false) && m_address->secondBase >= 0)
        return m_address->secondBase + (d - kFxEnableIndex);
    return ParamId();
}

void ZRKFxPanel::ShowPresetName()
{
    // A name chosen or saved here wins over a comparison of values, since two presets may hold the
    // same values.
    if (m_currentName.isNotEmpty() && FindPreset(m_currentName) != nullptr)
    {
        m_combo.setText(m_currentName, juce::dontSendNotification);
        return;
    }
    for (const auto& preset : m_presets)
    {
        bool matches = true;
        for (const auto& value : preset.values)
        {
            const ParamId id = ValueParameterId(value.id);
            // Exact comparison: one differing value, or one the kind has no parameter for, rules
            // the preset out. The first preset that passes is shown.
            if (id < 0 || m_gui.GetParameterValue(id) != value.value)
            {
                matches = false;
                break;
            }
        }
        if (matches)
        {
            m_combo.setText(preset.name, juce::dontSendNotification);
            return;
        }
    }
    m_combo.setText(kSelectPresetText, juce::dontSendNotification);
}

void ZRKFxPanel::CapturePreset(FxPreset& preset)
{
    preset.values.clear();
    if (!m_address)
        return;
    // Stops before kFxEnableIndex, so the on switch is not part of a preset and the indices from
    // there on are free for the second block.
    for (int i = 0; i < kFxEnableIndex && i < GetFxParameterCount(m_kind, true); ++i)
        preset.values.push_back({ m_gui.GetParameterValue(m_address->mainBase + i), 0, i });
    if (m_address->secondBase >= 0)
        for (int j = 0; j < kSecondBlockIds && j < GetFxParameterCount(m_kind, false); ++j)
            preset.values.push_back({ m_gui.GetParameterValue(m_address->secondBase + j), 0, kFxEnableIndex + j });
}

FxPreset* ZRKFxPanel::FindPreset(const juce::String& name)
{
    for (auto& preset : m_presets)
        if (preset.name == name)
            return &preset;
    return nullptr;
}

void ZRKFxPanel::ApplyPreset(const FxPreset& preset)
{
    for (const auto& value : preset.values)
    {
        const ParamId id = ValueParameterId(value.id);
        // Written as a negated range test so that NaN is refused too, as is the -1 of a missing
        // attribute. Only the bad value is skipped; the others are still applied.
        if (id < 0 || !(value.value >= 0.0f && value.value <= 1.0f))
        {
            MORVANE_LOG("gui", kLogWarning, "Effect preset \"", preset.name.toStdString(), "\": value ", value.value,
                        " of index ", value.id, " skipped for kind ", m_kind);
            continue;
        }
        m_gui.SetParameterValue(id, value.value, TQGuiInterface::kControllerEdit);
    }
}

void ZRKFxPanel::comboBoxChanged(juce::ComboBox* box)
{
    if (box != &m_combo)
        return;
    // Set before ApplyPreset: SetPresetModified returns at once while it is true, so changes
    // reported during the applying do not star the new name.
    m_modified = true;
    const int index = m_combo.getSelectedItemIndex();
    // Separators do not count as items, so with five presets the "New Preset" entry has index 5.
    if (index == m_combo.getNumItems() - 1)
    {
        AskForName(m_combo.getItemText(index));
        return;
    }
    if (index < 0 || index >= static_cast<int>(m_presets.size()))
        return;
    // Found by name, not index: the combo box lists factory presets before user ones, an order
    // m_presets need not have.
    const FxPreset* preset = FindPreset(m_combo.getText());
    if (preset == nullptr)
        return;
    m_currentName = preset->name;
    m_delete->setEnabled(!preset->factory);
    ApplyPreset(*preset);
    if (m_preset != nullptr)
    {
        // Stores the combo box id, which is the position in the grouped list, and below it "False"
        // for unmodified; SetPresetModified writes "True" under the same name.
        m_preset->SetAttribute(ZRKPresetManager::GetFxTrackPresetNumName(m_track, m_slot),
                               juce::String(m_combo.getSelectedId()), false);
        m_preset->SetAttribute(ZRKPresetManager::GetFxTrackName(m_track, m_slot), "False", false);
    }
    m_modified = false;
}

void ZRKFxPanel::SetPresetModified()
{
    // Only the first edit after a choice or save gets past here, so the name gains one star, not
    // one per change.
    if (m_modified)
        return;
    m_modified = true;
    if (m_preset != nullptr)
        m_preset->SetAttribute(ZRKPresetManager::GetFxTrackName(m_track, m_slot), "True", false);
    m_combo.setText(m_combo.getText() + "*", juce::dontSendNotification);
}

void ZRKFxPanel::ParameterChanged(ParamId id, float value)
{
    // Tested before m_effectIds, which holds this id too: switching an instrument's effect on or
    // off must not mark the preset as modified.
    if (id == m_disableId && m_disableId != -1)
    {
        m_power->SetButtonState(value == 0.0f ? 1 : 0);
        return;
    }
    if (id == SelectedParameterKnobHighLighter::kLastChangedParameterId)
    {
        // Clamped before the cast, so a huge value cannot overflow the int; one that is not finite
        // leaves the box alone.
        if (std::isfinite(value))
            m_highlighter->UpdateHighlightBox(static_cast<int>(std::clamp(value, -1.0f, 3.0f)));
        return;
    }
    if (std::find(m_effectIds.begin(), m_effectIds.end(), id) != m_effectIds.end())
        SetPresetModified();
}

void ZRKFxPanel::AskForName(const juce::String& text)
{
    m_nameEditor.setText(text, false);
    m_nameEditor.setVisible(true);
    m_nameEditor.toFront(false);
    // JUCE asserts when a component that is not on screen asks for the focus.
    if (isShowing())
        m_nameEditor.grabKeyboardFocus();
}

void ZRKFxPanel::onSmartComponentReleased(SmartComponent* widget, const juce::MouseEvent&)
{
    if (widget == m_power.get())
    {
        // The reverse of SetTrack's reading: button state 0 writes 1 (effect on), state 1 writes
        // 0.
        if (m_address)
            m_gui.SetParameterValue(m_address->mainBase + kFxEnableIndex, m_power->GetButtonState() == 0 ? 1.0f : 0.0f,
                                    TQGuiInterface::kUserEdit);
        return;
    }
    if (widget == m_save.get())
    {
        // With the name editor open, save confirms the typed name as Return does.
        if (m_nameEditor.isVisible())
        {
            m_nameEditor.setVisible(false);
            textEditorReturnKeyPressed(m_nameEditor);
            return;
        }
        juce::String name = m_combo.getText();
        // "Room*" becomes "Room" only while modified, so an unmodified preset whose own name ends
        // in a star is still found.
        if (m_modified && name.endsWithChar('*'))
            name = name.dropLastCharacters(1);
        FxPreset* preset = FindPreset(name);
        if (preset == nullptr)
        {
            const int index = m_combo.getSelectedItemIndex();
            // Reached when the text names no preset, such as "Select Preset"; the editor then
            // starts empty unless an item is selected.
            AskForName(index >= 0 ? m_combo.getItemText(index) : juce::String());
            return;
        }
        if (!preset->factory)
        {
            // Set before the refresh, whose ShowPresetName then shows this name again without the
            // star.
            m_currentName = name;
            CapturePreset(*preset);
            SavePresets();
            RefreshPresetList();
            return;
        }
        // A factory preset is not overwritten. Its name is only a starting text:
        // textEditorReturnKeyPressed refuses it until it is changed.
        AskForName(name);
        return;
    }
    if (widget == m_delete.get())
    {
        juce::String name = m_combo.getText();
        // Save drops the mark of a modified preset; delete finds the same preset.
        if (FindPreset(name) == nullptr && name.endsWithChar('*'))
            name = name.dropLastCharacters(1);
        for (auto it = m_presets.begin(); it != m_presets.end(); ++it)
            if (it->name == name)
            {
                m_presets.erase(it);
                SavePresets();
                // Cleared before the refresh, so the combo box shows a preset that fits the
                // current values or "Select Preset". The return is needed as well: erase has made
                // the iterator invalid.
                m_currentName.clear();
                RefreshPresetList();
                return;
            }
    }
}

void ZRKFxPanel::textEditorReturnKeyPressed(juce::TextEditor& editor)
{
    const juce::String name = editor.getText();
    // A name in use adds nothing, and after Return the editor stays open for another one.
    if (FindPreset(name) != nullptr)
        return;
    FxPreset preset;
    preset.name = name;
    CapturePreset(preset);
    m_presets.push_back(std::move(preset));
    m_currentName = name;
    SavePresets();
    RefreshPresetList();
    // Hidden last: if this costs the editor its focus, textEditorFocusLost runs ShowPresetName,
    // which by now finds the new preset and its name.
    m_nameEditor.setVisible(false);
}

void ZRKFxPanel::textEditorEscapeKeyPressed(juce::TextEditor&)
{
    ShowPresetName();
    m_nameEditor.setVisible(false);
}

void ZRKFxPanel::textEditorFocusLost(juce::TextEditor& editor)
{
    // Leaving the editor drops the typed name, as Escape does.
    textEditorEscapeKeyPressed(editor);
}

void ZRKFxPanel::SavePresets()
{
    // The user file is the target even though the list holds factory presets too; on the next load
    // those are skipped, their names having come from the factory file.
    const juce::File file = GetFxPresetsFile(m_kind, false);
    if (!SaveFxPresetsFile(file, m_presets))
        ShowAlertMessage(juce::MessageBoxIconType::WarningIcon, "Effect presets",
                         "The effect presets could not be saved to " + file.getFullPathName() + ".",
                         m_gui.GetParameterValue(ParamId::AlertsEnabled) != 0.0f);
    m_modified = false;
}

void ZRKFxPanel::ResizeChildren()
{
    const SkinPlaces& places = *m_places;
    if (const auto power = places.Bounds("power", getWidth(), getHeight()))
        m_power->setTopLeftPosition(power->getPosition());
    // Delete comes before save, because save is placed relative to delete's size and position.
    PlaceTopRight(places, *m_delete, "delete", *this, {});
    PlaceTopRight(places, *m_save, "save", *m_delete, m_delete->getPosition());
    places.Place(m_combo, "presets", *this);
    places.Place(m_nameEditor, "name", *this);
    places.Place(*m_fader, "fader", *this);
}

} // namespace Morvane::Kelto
