/*
 * Shows the content of one folder as a list and reports what the user does with it to a browser
 * listener. ZRKFileListComponent owns the folder contents, which are read on another thread, and
 * the list box that draws them; the list box passes its events to listeners, of which the
 * component is one. Rows arrive in batches, and each change message from the contents updates the
 * rows and looks again for a file that RestoreState left waiting. The list box refers to the
 * contents, so it is made after them and destroyed before them.
 */
#include "editor/views/browser/FileList.h"

#include "editor/shell/look/ZRKLookAndFeel.h"
#include "ui/skin/ModalRunner.h"

namespace Morvane::Kelto {

namespace {

constexpr int kAddToFavorites = 1;

// Shows a menu of one item on the target. Any result but the item's id counts as no; JUCE needs
// ids other than 0, which stands for a dismissed menu.
bool AskAddToFavorites(juce::Component* target)
{
    juce::PopupMenu menu;
    menu.addItem(kAddToFavorites, "add to Favorites");
    return JuceMorvaneLib::ModalRunner::Get().ShowMenu(
               menu, juce::PopupMenu::Options().withTargetComponent(target)) == kAddToFavorites;
}

} // namespace

// Only the ending of the name is judged, after lowering it: "KICK.WAV" passes, "kick.wav.txt" does
// not.
bool ZRKAudioFileFilter::IsAudioFileName(const juce::String& name)
{
    const juce::String lower = name.toLowerCase();
    for (const char* ending : { ".wav", ".aiff", ".aif", ".rex", ".rcy", "rx2" })
        if (lower.endsWith(ending))
            return true;
    return false;
}

ZRKSampleListComponent::ZRKSampleListComponent(ZRKFolderContents& contents, juce::KeyListener* keys)
    : juce::ListBox("Files", nullptr), m_contents(contents)
{
    // Set here and not through the base constructor: a new model makes the list box ask
    // getNumRows, which needs m_contents bound.
    setModel(this);
    setColour(juce::ListBox::backgroundColourId, juce::Colour::fromRGBA(255, 255, 255, 0));
    if (keys != nullptr)
        addKeyListener(keys);
}

// index counts among the selected rows, not the folder's rows. With nothing selected JUCE gives
// row -1, for which GetFile returns an empty file.
juce::File ZRKSampleListComponent::getSelectedFile(int index) const
{
    return m_contents.GetFile(getSelectedRow(index));
}

int ZRKSampleListComponent::getNumRows()
{
    return m_contents.GetNumFiles();
}

void ZRKSampleListComponent::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool rowSelected)
{
    const ZRKFolderContents::Entry* entry = m_contents.GetEntry(row);
    // Refresh empties the entries at once, but its change message comes later: until then the list
    // box may ask for rows that are gone.
    if (entry == nullptr)
        return;
    if (auto* look = dynamic_cast<ZRKDialogLookAndFeel*>(&getLookAndFeel()))
    {
        look->DrawFileRow(g, width, height, entry->name, nullptr, entry->sizeText, {}, entry->isDirectory, rowSelected,
                          row);
        return;
    }
    // Without the product's look (tests of other things): a plain row.
    if (rowSelected)
        g.fillAll(findColour(juce::TextEditor::highlightColourId));
    g.setColour(findColour(juce::ListBox::textColourId));
    g.drawText(entry->name, 4, 0, width - 8, height, juce::Justification::centredLeft, true);
}

void ZRKSampleListComponent::listBoxItemClicked(int row, const juce::MouseEvent& event)
{
    const juce::File file = m_contents.GetFile(row);
    if (file != juce::File())
        for (auto* listener : m_listeners)
            listener->fileClicked(file, event);
}

void ZRKSampleListComponent::listBoxItemDoubleClicked(int row, const juce::MouseEvent&)
{
    returnKeyPressed(row);
}

void ZRKSampleListComponent::returnKeyPressed(int row)
{
    // Held as a copy: a listener may move to another folder during the call, which clears the
    // entries.
    const juce::File file = m_contents.GetFile(row);
    if (file != juce::File())
        for (auto* listener : m_listeners)
            listener->fileDoubleClicked(file);
}

void ZRKSampleListComponent::selectedRowsChanged(int)
{
    for (auto* listener : m_listeners)
        listener->selectionChanged();
}

ZRKFileListComponent::ZRKFileListComponent(ZRKFileBrowserListener& browser, juce::KeyListener* keys,
                                           const juce::String& folder)
    : juce::Component("ZRKFileListComponent"), m_browser(browser)
{
    m_contents = std::make_unique<ZRKFolderContents>(m_filter, "ZRKFileListComponent");
    m_contents->SetDirectory(juce::File(folder));
    m_contents->addChangeListener(this);
    m_list = std::make_unique<ZRKSampleListComponent>(*m_contents, keys);
    m_list->addListener(this);
    if (auto* look = GetZRKDialogLookAndFeel())
        setLookAndFeel(look);
    addAndMakeVisible(*m_list);
}

ZRKFileListComponent::~ZRKFileListComponent()
{
    setLookAndFeel(nullptr);
    m_list->removeListener(this);
    m_contents->removeChangeListener(this);
    m_list.reset();
    m_contents.reset();
}

void ZRKFileListComponent::resized()
{
    m_list->setBounds(getLocalBounds());
}

void ZRKFileListComponent::SetDirectory(const juce::String& path)
{
    // An empty or relative path keeps the present folder, since a juce::File is to be made from an
    // absolute path.
    if (path.isEmpty() || !juce::File::isAbsolutePath(path))
        return;
    m_contents->SetDirectory(juce::File(path));
}

void ZRKFileListComponent::GoUp()
{
    const juce::File parent = m_contents->GetDirectory().getParentDirectory();
    // At the top JUCE gives the folder itself as its parent, so / stays /, while /a/b goes to /a.
    if (parent != m_contents->GetDirectory() && parent.isDirectory())
        m_contents->SetDirectory(parent);
}

void ZRKFileListComponent::OpenSelected()
{
    const juce::File selected = GetSelectedFile();
    if (selected == juce::File())
        return;
    // A folder is entered without telling the browser, unlike in fileDoubleClicked; here only a
    // file is reported.
    if (selected.isDirectory())
        m_contents->SetDirectory(selected);
    else
        m_browser.FileDoubleClicked(selected, this);
}

juce::File ZRKFileListComponent::GetSelectedFile() const
{
    return m_list->getSelectedFile(0);
}

void ZRKFileListComponent::selectionChanged()
{
    // The last argument is false while a restored file is still awaited, which sets such changes
    // apart from later ones.
    m_browser.SelectionChanged(GetSelectedFile(), this, m_list->getNumSelectedFiles() > 0,
                               m_waitingSelection == juce::File());
}

void ZRKFileListComponent::fileClicked(const juce::File& file, const juce::MouseEvent& event)
{
    if (event.mods.isRightButtonDown() && AskAddToFavorites(this))
        m_browser.AddToFavorites(file);
}

void ZRKFileListComponent::fileDoubleClicked(const juce::File& file)
{
    m_browser.FileDoubleClicked(file, this);
    if (file.isDirectory())
    {
        m_contents->SetDirectory(file);
        m_browser.FileDoubleClicked(file, this);
    }
}

void ZRKFileListComponent::changeListenerCallback(juce::ChangeBroadcaster*)
{
    // The row count is brought up to date first: selectRow ignores a row the list box does not
    // know yet.
    m_list->updateContent();
    // Another folder: nothing of the last one stays selected, and its rows start at the top.
    if (m_shownFolder != m_contents->GetDirectory())
    {
        m_shownFolder = m_contents->GetDirectory();
        m_list->deselectAllRows();
        m_list->getVerticalScrollBar().setCurrentRangeStart(0);
    }
    SelectWaitingFile();
}

void ZRKFileListComponent::SelectWaitingFile()
{
    if (m_waitingSelection == juce::File())
        return;
    const int row = m_contents->IndexOf(m_waitingSelection);
    if (row >= 0)
    {
        // Selected before the wait is cleared, so the selectionChanged this causes still passes
        // false as its last argument.
        m_list->selectRow(row);
        m_waitingSelection = juce::File();
        return;
    }
    // Read to the end without it (deleted since, or never there): nothing is selected.
    if (!m_contents->IsStillLoading())
        m_waitingSelection = juce::File();
}

std::unique_ptr<juce::XmlElement> ZRKFileListComponent::SaveState() const
{
    auto state = std::make_unique<juce::XmlElement>("DerivedList");
    state->setAttribute("directory", m_contents->GetDirectory().getFullPathName());
    // With nothing selected this is an empty string, which RestoreState takes as no file to wait
    // for.
    state->setAttribute("last_selected_preset", GetSelectedFile().getFullPathName());
    return state;
}

void ZRKFileListComponent::RestoreState(const juce::XmlElement* element)
{
    if (element == nullptr || !element->hasTagName("DerivedList") || element->getNumAttributes() == 0)
        return;
    const juce::String selected = element->getStringAttribute("last_selected_preset");
    m_waitingSelection = selected.isNotEmpty() && juce::File::isAbsolutePath(selected) ? juce::File(selected)
                                                                                      : juce::File();
    SetDirectory(element->getStringAttribute("directory"));
    // The folder shown already and read: no change message will come.
    if (!m_contents->IsStillLoading() && m_shownFolder == m_contents->GetDirectory())
        SelectWaitingFile();
}

} // namespace Morvane::Kelto
