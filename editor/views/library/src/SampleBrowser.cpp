/*
 * Browses audio files with a folder tree, a file list, a ".." button and a sample preview.
 * Choosing a folder in the tree points the list at it, and choosing a file in the list hands it to
 * the preview. m_position joins button and list into one sequence for the controller: 0 is the
 * button and row r is r + 1. HandleController walks that sequence or passes the event to the tree,
 * depending on the pad mode, and key presses are turned into the same controller calls.
 */
#include "editor/views/library/SampleBrowser.h"

#include "editor/views/library/LibraryServices.h"
#include "editor/views/library/PresetBrowser.h"
#include "editor/views/previews/AudioSamplePreviewComponent.h"
#include "interface/ParameterIds.h"

namespace Morvane::Kelto {

ZRKSampleBrowserComponent::ZRKSampleBrowserComponent(AudioSamplePreviewComponent& preview,
                                                     juce::FileBrowserListener& panel, LibraryServices& services,
                                                     const juce::File& startFolder)
    : juce::WildcardFileFilter("*.wav;*.aiff;*.aif; *.rex; *.rcy; *rx2;", {}, "Audio files"),
      m_startFolder(startFolder),
      m_preview(preview),
      m_panel(panel),
      m_services(services)
{
    m_tree = std::make_unique<ZRKFileTreeComponent>(*this);
    m_list = std::make_unique<ZRKFileListComponent>(*this, this, m_startFolder.getFullPathName());
    addAndMakeVisible(*m_tree);
    addAndMakeVisible(*m_list);
    addChildComponent(m_preview);
    m_parent = std::make_unique<ZRKListItemButton>("..");
    m_parent->addListener(this);
    // The button listener reports clicks only. The mouse listener is added for the double click,
    // which goes up one folder.
    m_parent->addMouseListener(this, false);
    addAndMakeVisible(*m_parent);
}

ZRKSampleBrowserComponent::~ZRKSampleBrowserComponent()
{
    m_parent->removeMouseListener(this);
    m_parent->removeListener(this);
    // The preview belongs to the panel.
    removeChildComponent(&m_preview);
}

// Narrower than the wildcard filter of this class: a .rex file is listed but gets no preview. Only
// the text from the last dot counts, so "kick.01.wav" is tested as ".wav", and a name without a
// dot is refused.
bool ZRKSampleBrowserComponent::IsPreviewable(const juce::File& file)
{
    const juce::String name = file.getFileName();
    const int dot = name.lastIndexOfChar('.');
    if (dot < 0)
        return false;
    const juce::String extension = name.substring(dot);
    return extension == ".aif" || extension == ".aiff" || extension == ".wav";
}

bool ZRKSampleBrowserComponent::IsBrowseFocus() const
{
    return m_services.GetParameterValue(ParamId::PadMode) == 1.0f;
}

int ZRKSampleBrowserComponent::RowCount() const
{
    return m_list->GetContents().GetNumFiles();
}

void ZRKSampleBrowserComponent::SetPlaces(std::shared_ptr<const SkinPlaces> places)
{
    // A null argument is ignored, so the places already in use stay valid for resized.
    if (places == nullptr)
        return;
    m_places = std::move(places);
    resized();
}

void ZRKSampleBrowserComponent::resized()
{
    m_places->Place(*m_tree, "tree", *this);
    m_places->Place(*m_parent, "parent", *this);
    m_places->Place(*m_list, "list", *this);
    m_places->Place(m_preview, "preview", *this);
}

void ZRKSampleBrowserComponent::SelectionChanged(const juce::File& file, juce::Component* source, bool rowSelected,
                                                 bool byUser)
{
    if (source == m_tree.get())
    {
        m_list->SetDirectory(file.getFullPathName());
        // An empty file clears the preview, since the sample shown came from the folder just left.
        m_preview.SetFile(juce::File(), byUser);
    }
    if (source != m_list.get())
        return;
    const bool playable = IsPreviewable(file);
    m_preview.setVisible(playable);
    if (playable)
    {
        m_preview.SetFile(file, byUser);
        // Only a choice made by the user is played in the slot, and only while the
        // SampleInPatchPreview parameter is on; other selections just fill the preview.
        if (byUser && m_services.GetParameterValue(ParamId::SampleInPatchPreview) != 0.0f)
            m_services.PreviewSampleInSlot(file);
    }
    if (rowSelected)
    {
        m_parent->SetHighlighted(false);
        m_parent->repaint();
    }
    // Rows are shifted by one to make room for the button: row 0 is position 1, and no selection,
    // -1, gives 0.
    m_position = m_list->GetList().getSelectedRow() + 1;
}

void ZRKSampleBrowserComponent::FileDoubleClicked(const juce::File& file, juce::Component* source)
{
    if (source == m_tree.get())
    {
        m_list->SetDirectory(file.getFullPathName());
        m_preview.SetFile(juce::File(), false);
    }
    else if (source == m_list.get() && !file.isDirectory())
    {
        m_panel.fileDoubleClicked(file);
        m_parent->setToggleState(false, juce::dontSendNotification);
        m_parent->SetHighlighted(false);
    }
}

void ZRKSampleBrowserComponent::AddToFavorites(const juce::File& folder)
{
    m_tree->AddFavorite(folder);
}

void ZRKSampleBrowserComponent::buttonClicked(juce::Button* button)
{
    if (button != m_parent.get())
        return;
    m_position = 0;
    m_parent->SetHighlighted(true);
    m_list->GetList().deselectAllRows();
}

void ZRKSampleBrowserComponent::mouseDoubleClick(const juce::MouseEvent& event)
{
    if (event.eventComponent == m_parent.get())
        m_list->GoUp();
}

bool ZRKSampleBrowserComponent::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    if (key == juce::KeyPress::upKey && m_position >= 0)
        HandleController(ParamId::Jog, -1.0f);
    else if (key == juce::KeyPress::downKey && m_position < RowCount() + 1)
        HandleController(ParamId::Jog, 1.0f);
    else if (key == juce::KeyPress::returnKey)
    {
        // Sent as a press and a release, because HandleController acts on the release and only
        // after a recorded press.
        HandleController(ParamId::Momentary, 1.0f);
        HandleController(ParamId::Momentary, 0.0f);
    }
    // The list still moves its own selection.
    return false;
}

void ZRKSampleBrowserComponent::HandleController(int id, float value)
{
    if (id == ParamId::SelectedInstrument)
    {
        m_preview.FillLayerSelector(PadOfSelectedInstrument(value));
        return;
    }
    if (id != ParamId::Jog && id != ParamId::Momentary)
        return;
    if (IsBrowseFocus())
    {
        m_tree->HandleController(id, value);
        return;
    }
    if (id == ParamId::Jog)
    {
        const int n = RowCount();
        const int e = m_position + static_cast<int>(value);
        // The sequence has n + 1 places, so landing on a multiple of that means the button. With 5
        // files, position 5 and step 1 give 6, which wraps to it. An empty folder gives a divisor
        // of 1, so every step ends here.
        if (e == 0 || e % (n + 1) == 0)
        {
            m_list->GetList().deselectAllRows();
            m_parent->SetHighlighted(true);
            m_position = 0;
            return;
        }
        m_parent->SetHighlighted(false);
        // Turns the place into a row, wrapping below zero as well. With 5 files, a step of -1 from
        // the button gives e = -1, then 5, then row 4, the last file. m_position is left to
        // SelectionChanged, which takes it from the selected row.
        const int row = e > 0 ? (e % (n + 1)) - 1 : ((e % (n + 1)) + n + 1) % (n + 1) - 1;
        m_list->GetList().selectRow(row);
        return;
    }
    if (value == 1.0f)
    {
        m_pressed = true;
        return;
    }
    if (value != 0.0f || !m_pressed)
        return;
    m_pressed = false;
    // The highlight decides what a release does: on the button it goes up a folder, otherwise it
    // opens the selected row and moves the highlight back to the button.
    if (!m_parent->IsHighlighted())
    {
        m_list->OpenSelected();
        m_tree->ClearSelection();
        m_parent->SetHighlighted(true);
        m_position = 0;
    }
    else
    {
        m_list->GoUp();
    }
}

std::unique_ptr<juce::XmlElement> ZRKSampleBrowserComponent::SaveState() const
{
    auto state = std::make_unique<juce::XmlElement>(kStateTag);
    // addChildElement takes ownership of a raw pointer, hence the release calls.
    state->addChildElement(m_tree->SaveState().release());
    state->addChildElement(m_preview.SaveState().release());
    state->addChildElement(m_list->SaveState().release());
    return state;
}

void ZRKSampleBrowserComponent::RestoreState(const juce::XmlElement* root)
{
    const juce::XmlElement* state = root != nullptr ? root->getChildByName(kStateTag) : nullptr;
    if (state == nullptr)
        return;
    // Choosing a folder in the tree changes the list's directory through SelectionChanged, so the
    // list is restored after the tree to keep its own state.
    m_tree->RestoreState(state->getChildByName("Tree_properties"));
    m_preview.RestoreState(state->getChildByName("PreviewSampleButtonState"));
    m_list->RestoreState(state->getChildByName("DerivedList"));
}

} // namespace Morvane::Kelto
