#include "editor/views/browser/FileList.h"

#include "editor/shell/look/ZRKLookAndFeel.h"
#include "ui/skin/ModalRunner.h"

namespace Morvane::Kelto {

namespace {

constexpr int kAddToFavorites = 1;

bool AskAddToFavorites(juce::Component* target)
{
    juce::PopupMenu menu;
    menu.addItem(kAddToFavorites, "add to Favorites");
    return JuceMorvaneLib::ModalRunner::Get().ShowMenu(
               menu, juce::PopupMenu::Options().withTargetComponent(target)) == kAddToFavorites;
}

} // namespace

bool ZRKAudioFileFilter::IsAudioFileName(const juce::String& name)
{
    const juce::String lower = name.toLowerCase();
    for (const char* ending : { ".wav", ".aiff", ".aif", ".rex", ".rcy", "rx2" })
        if (lower.endsWith(ending))
            return true;
    return false;
}

ZRKSampleListComponent::ZRKSampleListComponent(juce::DirectoryContentsList& list, juce::KeyListener* keys)
    : juce::FileListComponent(list)
{
    setColour(juce::ListBox::backgroundColourId, juce::Colour::fromRGBA(255, 255, 255, 0));
    if (keys != nullptr)
        addKeyListener(keys);
}

ZRKFileListComponent::ZRKFileListComponent(ZRKFileBrowserListener& browser, juce::KeyListener* keys,
                                           const juce::String& folder)
    : juce::Component("ZRKFileListComponent"), m_browser(browser)
{
    m_thread.startThread(juce::Thread::Priority::low);
    m_contents = std::make_unique<juce::DirectoryContentsList>(&m_filter, m_thread);
    m_contents->setDirectory(juce::File(folder), true, true);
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
    m_thread.stopThread(2000);
}

void ZRKFileListComponent::resized()
{
    m_list->setBounds(getLocalBounds());
}

void ZRKFileListComponent::SetDirectory(const juce::String& path)
{
    if (path.isEmpty() || !juce::File::isAbsolutePath(path))
        return;
    m_contents->setDirectory(juce::File(path), true, true);
}

void ZRKFileListComponent::GoUp()
{
    const juce::File parent = m_contents->getDirectory().getParentDirectory();
    if (parent != m_contents->getDirectory() && parent.isDirectory())
        m_contents->setDirectory(parent, true, true);
}

void ZRKFileListComponent::OpenSelected()
{
    const juce::File selected = GetSelectedFile();
    if (selected == juce::File())
        return;
    if (selected.isDirectory())
        m_contents->setDirectory(selected, true, true);
    else
        m_browser.FileDoubleClicked(selected, this);
}

juce::File ZRKFileListComponent::GetSelectedFile() const
{
    return m_list->getSelectedFile(0);
}

void ZRKFileListComponent::selectionChanged()
{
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
        m_contents->setDirectory(file, true, true);
        m_browser.FileDoubleClicked(file, this);
    }
}

void ZRKFileListComponent::changeListenerCallback(juce::ChangeBroadcaster*)
{
    if (m_waitingSelection == juce::File())
        return;
    for (int i = 0; i < m_contents->getNumFiles(); ++i)
        if (m_contents->getFile(i) == m_waitingSelection)
        {
            m_list->selectRow(i);
            m_waitingSelection = juce::File();
            return;
        }
    // Read to the end without it (deleted since, or never there): nothing is selected.
    if (!m_contents->isStillLoading())
        m_waitingSelection = juce::File();
}

std::unique_ptr<juce::XmlElement> ZRKFileListComponent::SaveState() const
{
    auto state = std::make_unique<juce::XmlElement>("DerivedList");
    state->setAttribute("directory", m_contents->getDirectory().getFullPathName());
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
}

} // namespace Morvane::Kelto
