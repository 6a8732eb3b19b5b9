/*
 * Edits the drum and name attributes of one instrument at a time. SetInstrument moves the view to
 * another instrument: it swaps the parameter listener, fetches the preset again, refills the box
 * and shows the stored drum and name. Box changes come back through comboBoxChanged, which stores
 * the drum and sends its category, or opens the text editor for a new name. Return in that editor
 * stores the name and refills the list; Escape or losing the focus puts the stored drum back.
 * m_instrument is part of the listened parameter's id, so it may change only while the listener is
 * removed.
 */
#include "editor/views/studio/ZRKInstrumentEditView.h"

#include "editor/shell/look/ZRKFonts.h"
#include "editor/shell/core/EditorIndices.h"

#include "base/messages/TQGuiInterface.h"
#include "interface/ParameterIds.h"
#include "model/DrumCategories.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "ui/skin/Colour.h"

#include <cmath>

namespace Morvane::Kelto {

namespace {

// The comparison is exact and case-sensitive, and the first match wins. A name outside the table,
// such as one typed by the user, gives kUnknownDrumCategory.
int CategoryOf(const juce::String& drum)
{
    for (int c = 0; c < kDrumCategoryCount; ++c)
        if (drum == GetDrumCategoryName(c))
            return c;
    return kUnknownDrumCategory;
}

} // namespace

ZRKInstrumentEditView::ZRKInstrumentEditView(TQGuiInterface& gui, MorvanePreset* preset, ZRKPresetChunkManager*,
                                             ZRKPresetFilterManager* filterManager)
    : m_gui(gui), m_preset(preset), m_filterManager(filterManager),
      m_places(ShippedPlaces(kStudioSkinName, "instrument-edit"))
{
    const juce::Font font = ZRKFonts::GetInstance()->GetFirstFont();
    m_newDrum.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    m_newDrum.setText("New Instr", false);
    m_newDrum.setFont(font);
    // Added without being shown: comboBoxChanged makes it visible in place of the box.
    addChildComponent(m_newDrum);
    m_newDrum.addListener(this);

    m_name.setFont(font);
    m_name.setColour(juce::Label::textColourId, JuceMorvaneLib::AColour::GetInstance()->GetColour("kelto-blue"));
    m_name.setJustificationType(juce::Justification::centredLeft);
    m_name.addListener(this);
    addAndMakeVisible(m_drum);
    addAndMakeVisible(m_name);
    m_name.toFront(false);
}

ZRKInstrumentEditView::~ZRKInstrumentEditView()
{
    if (m_listening)
        m_gui.RemoveParameterListener(ParamId::PadColour1 + m_instrument, this);
    m_drum.removeListener(this);
    m_newDrum.removeListener(this);
    m_name.removeListener(this);
}

juce::String ZRKInstrumentEditView::CurrentDrum() const
{
    auto* preset = dynamic_cast<ZRKPreset*>(m_preset);
    return preset != nullptr ? preset->GetInstrumentAttribute(m_instrument, kDrumAttribute) : juce::String();
}

void ZRKInstrumentEditView::SetInstrumentAttribute(const char* key, const juce::String& value)
{
    if (auto* preset = dynamic_cast<ZRKPreset*>(m_preset))
        preset->SetInstrumentAttribute(m_instrument, key, value, true);
}

void ZRKInstrumentEditView::RefreshDrumList()
{
    juce::StringArray drums;
    if (m_filterManager != nullptr)
        m_filterManager->GetColumnValues(kDrumAttribute, drums);
    drums.sort(true);
    m_drum.clear(juce::dontSendNotification);
    // Ids start at 1 because JUCE keeps 0 for "nothing selected". Three drums get 1 to 3 and "New
    // Instrument" gets 4.
    for (int i = 0; i < drums.size(); ++i)
        m_drum.addItem(drums[i], i + 1);
    m_drum.addSeparator();
    m_drum.addItem("New Instrument", drums.size() + 1);
    if (!m_listeningToBox)
    {
        m_drum.addListener(this);
        m_listeningToBox = true;
    }
}

void ZRKInstrumentEditView::SetInstrument(int instrument)
{
    const auto index = EditorIndex(EditorIndexKind::kPad, instrument);
    if (!index)
        return;
    // Has to come before m_instrument changes, since the id to remove is computed from the old
    // instrument.
    if (m_listening)
        m_gui.RemoveParameterListener(ParamId::PadColour1 + m_instrument, this);
    m_instrument = *index;
    if (m_filterManager != nullptr)
        m_preset = m_filterManager->GetCurrentPreset();
    const juce::String drum = CurrentDrum();
    const float category = m_gui.GetParameterValue(ParamId::PadColour1 + m_instrument);
    // The range is checked before the cast: 3.7 becomes 3, while NaN, negative values and
    // kDrumCategoryCount or more become 0.
    m_category = std::isfinite(category) && category >= 0.0f && category < kDrumCategoryCount
                     ? static_cast<int>(category)
                     : 0;
    RefreshDrumList();
    // The notification arrives after this method has returned, so comboBoxChanged works with the
    // box text and m_instrument as they are by then.
    m_drum.setText(drum, juce::sendNotificationAsync);
    // Set silently, as labelTextChanged would otherwise write the name straight back. Without a
    // ZRKPreset the label keeps its text.
    if (auto* preset = dynamic_cast<ZRKPreset*>(m_preset))
        m_name.setText(preset->GetInstrumentAttribute(m_instrument, kNameAttribute), juce::dontSendNotification);
    resized();
    m_gui.AddParameterListener(ParamId::PadColour1 + m_instrument, this);
    m_listening = true;
}

void ZRKInstrumentEditView::comboBoxChanged(juce::ComboBox* box)
{
    if (box != &m_drum)
        return;
    // Separators are not counted as items, so the last index is "New Instrument", whatever the
    // number of drums.
    if (m_drum.getNumItems() > 0 && m_drum.getSelectedId() == m_drum.getItemId(m_drum.getNumItems() - 1))
    {
        m_drum.setVisible(false);
        m_newDrum.setVisible(true);
        m_newDrum.grabKeyboardFocus();
        return;
    }
    const juce::String drum = m_drum.getText();
    // An instrument without a drum keeps none: nothing is chosen.
    if (drum.isEmpty())
        return;
    SetInstrumentAttribute(kDrumAttribute, drum);
    m_gui.SetParameterValue(ParamId::PadColour1 + m_instrument, static_cast<float>(CategoryOf(drum)),
                            TQGuiInterface::kUserEdit);
}

void ZRKInstrumentEditView::textEditorReturnKeyPressed(juce::TextEditor& editor)
{
    if (&editor != &m_newDrum)
        return;
    // Hidden first: this takes the focus away, and textEditorFocusLost must find the editor
    // invisible or it would cancel the entry.
    m_newDrum.setVisible(false);
    const juce::String drum = m_newDrum.getText();
    SetInstrumentAttribute(kDrumAttribute, drum);
    if (m_filterManager != nullptr)
    {
        // The new value goes to the filter manager before RefreshDrumList, which fills the box
        // from there.
        m_filterManager->AddAttributeValue(kDrumAttribute, drum);
        m_filterManager->RebuildList();
    }
    RefreshDrumList();
    // Only the attribute has been stored so far; the category follows when this change reaches
    // comboBoxChanged.
    m_drum.setText(drum, juce::sendNotificationAsync);
    m_drum.setVisible(true);
}

// The cancel path for Escape and focus loss: the typed text is not stored, and the box goes from
// "New Instrument" back to the instrument's drum.
void ZRKInstrumentEditView::CloseNewDrumEditor()
{
    m_newDrum.setVisible(false);
    m_drum.setText(CurrentDrum(), juce::sendNotificationAsync);
    m_drum.setVisible(true);
}

void ZRKInstrumentEditView::textEditorEscapeKeyPressed(juce::TextEditor& editor)
{
    if (&editor == &m_newDrum && m_newDrum.isVisible())
        CloseNewDrumEditor();
}

void ZRKInstrumentEditView::textEditorFocusLost(juce::TextEditor& editor)
{
    if (&editor == &m_newDrum && m_newDrum.isVisible())
        CloseNewDrumEditor();
}

void ZRKInstrumentEditView::labelTextChanged(juce::Label* label)
{
    if (label != &m_name)
        return;
    // The name goes to the filter manager's current product preset, not to m_preset; without a
    // manager it is not stored.
    ZRKPreset* preset = m_filterManager != nullptr ? m_filterManager->GetCurrentProductPreset() : nullptr;
    if (preset != nullptr)
        preset->SetInstrumentAttribute(m_instrument, kNameAttribute, m_name.getText(), true);
}

void ZRKInstrumentEditView::ParameterChanged(ParamId id, float value)
{
    if (id != ParamId::PadColour1 + m_instrument)
        return;
    m_category = std::isfinite(value) && value >= 0.0f && value < kDrumCategoryCount ? static_cast<int>(value) : 0;
    resized();
}

void ZRKInstrumentEditView::SetPlaces(std::shared_ptr<const SkinPlaces> places)
{
    // resized() uses m_places unchecked, so null keeps the places already held.
    if (places == nullptr)
        return;
    m_places = std::move(places);
    resized();
}

void ZRKInstrumentEditView::resized()
{
    m_places->Place(m_drum, "drum", *this);
    m_places->Place(m_newDrum, "new-drum", *this);
    m_places->Place(m_name, "name", *this);
}

} // namespace Morvane::Kelto
