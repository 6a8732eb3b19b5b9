/*
 * Shows folders as a tree with two branches, favourites and disks, and passes clicks on them to
 * the browser through the tree component. Each folder item has its own directory list, and these
 * lists share the tree's filter and its one reading thread. When a list reports a change, or the
 * item is opened or closed, the item throws away its children and makes them anew from the list.
 * JUCE's tree items own their children, so the whole tree hangs on the root item and must go
 * before the thread that its lists use.
 */
#include "editor/views/browser/FileTree.h"

#include "editor/shell/look/ZRKLookAndFeel.h"
#include "interface/ParameterIds.h"
#include "ui/skin/ModalRunner.h"

#include <algorithm>

namespace Morvane::Kelto {

namespace {

constexpr int kMenuItem = 1;

// Holds the two branches and is itself hidden by the view. Its name is part of the open state that
// JUCE saves, so changing it would break the match with stored states.
class ZRKRootItem final : public juce::TreeViewItem
{
public:
    bool mightContainSubItems() override { return true; }
    juce::String getUniqueName() const override { return "root"; }
};

bool AskMenu(const char* text, juce::Component* target)
{
    juce::PopupMenu menu;
    menu.addItem(kMenuItem, text);
    return JuceMorvaneLib::ModalRunner::Get().ShowMenu(menu, juce::PopupMenu::Options().withTargetComponent(target)) ==
           kMenuItem;
}

// Null while the item is in no view or the view has another look; the paintItem methods then draw
// nothing.
ZRKDialogLookAndFeel* DialogLook(juce::TreeViewItem& item)
{
    juce::TreeView* view = item.getOwnerView();
    return view != nullptr ? dynamic_cast<ZRKDialogLookAndFeel*>(&view->getLookAndFeel()) : nullptr;
}

// The box is 14 by 14 whatever the size of the area: for an area at (20, 40) it is drawn at (21,
// 43).
void PaintBox(juce::TreeViewItem& item, juce::Graphics& g, const juce::Rectangle<float>& area, juce::Colour background,
              bool isMouseOver)
{
    if (juce::TreeView* view = item.getOwnerView())
        view->getLookAndFeel().drawTreeviewPlusMinusBox(g, { area.getX() + 1.0f, area.getY() + 3.0f, 14.0f, 14.0f },
                                                        background, item.isOpen(), isMouseOver);
}

} // namespace

// --- the branches ---

void ZRKDirectoryOwnerItem::paintItem(juce::Graphics& g, int width, int height)
{
    if (ZRKDialogLookAndFeel* look = DialogLook(*this))
        look->DrawFileRow(g, width, height, m_label, nullptr, {}, {}, true, isSelected(), getRowNumberInTree());
}

void ZRKDirectoryOwnerItem::paintOpenCloseButton(juce::Graphics& g, const juce::Rectangle<float>& area,
                                                 juce::Colour background, bool isMouseOver)
{
    PaintBox(*this, g, area, background, isMouseOver);
}

void FavoritesTreeItem::AddFavorite(const juce::File& folder)
{
    // A folder already listed is not added twice. The cast holds because AddFavorite puts only
    // ZRKFileListTreeItem objects in this branch.
    for (int i = 0; i < getNumSubItems(); ++i)
        if (static_cast<ZRKFileListTreeItem*>(getSubItem(i))->GetFolder() == folder)
            return;
    addSubItem(new ZRKFileListTreeItem(m_tree, folder, ZRKFileListTreeItem::Kind::Favorite));
}

void FavoritesTreeItem::RemoveFavorite(const juce::File& folder)
{
    for (int i = 0; i < getNumSubItems(); ++i)
        if (static_cast<ZRKFileListTreeItem*>(getSubItem(i))->GetFolder() == folder)
        {
            // Deletes the item. When the call comes from itemClicked, folder refers to that item's
            // own member, so neither it nor the loop may be used after this.
            removeSubItem(i, true);
            return;
        }
}

DisksTreeItem::DisksTreeItem(ZRKFileTreeComponent& tree) : ZRKDirectoryOwnerItem("Disks", "disks")
{
    juce::Array<juce::File> roots;
    // The roots are asked for once, here: a disk that appears later gets no item from this class.
    juce::File::findFileSystemRoots(roots);
    for (const juce::File& root : roots)
        addSubItem(new ZRKFileListTreeItem(tree, root, ZRKFileListTreeItem::Kind::Disk));
}

// --- the folders ---

ZRKFileListTreeItem::ZRKFileListTreeItem(ZRKFileTreeComponent& tree, const juce::File& folder, Kind kind)
    : m_tree(tree), m_folder(folder), m_kind(kind)
{
    // The texts are taken once, when the item is made, and renewed only when the parent makes its
    // children anew. Favourites and disks leave both empty.
    if (m_kind == Kind::SubFolder)
    {
        m_sizeText = juce::File::descriptionOfSizeInBytes(m_folder.getSize());
        m_timeText = m_folder.getLastModificationTime().formatted("%d %b '%y %H:%M");
    }
    // A disk root is read only once it is first opened or closed.
    if (m_kind != Kind::Disk)
        MakeContents();
}

ZRKFileListTreeItem::~ZRKFileListTreeItem()
{
    if (m_contents != nullptr)
        m_contents->removeChangeListener(this);
}

// Takes effect once; later calls return at the first test, but a folder that was missing is tried
// again at the next opening or closing. Favourites and subfolders call it when made, so reading
// runs one level ahead of what is open, and a closed folder can tell whether it has anything
// inside. Files and folders are both asked for, so which ones show is up to the tree's filter.
void ZRKFileListTreeItem::MakeContents()
{
    if (m_contents != nullptr || !m_folder.isDirectory())
        return;
    m_contents = std::make_unique<juce::DirectoryContentsList>(&m_tree.GetFilter(), m_tree.GetThread());
    m_contents->setDirectory(m_folder, true, true);
    m_contents->addChangeListener(this);
}

// An unread disk claims to have children, or it would get no box to open it with. Other folders
// get theirs once the list holds an entry.
bool ZRKFileListTreeItem::mightContainSubItems()
{
    if (m_kind == Kind::Disk && m_contents == nullptr)
        return true;
    return m_contents != nullptr && m_contents->getNumFiles() > 0;
}

// A root such as / has an empty file name, so its full path stands in. A favourite /a/kit is named
// "kit", a subfolder /a/kit by its full path.
juce::String ZRKFileListTreeItem::getUniqueName() const
{
    if (m_kind == Kind::SubFolder)
        return m_folder.getFullPathName();
    return m_folder.getFileName().isEmpty() ? m_folder.getFullPathName() : m_folder.getFileName();
}

void ZRKFileListTreeItem::itemOpennessChanged(bool)
{
    MakeContents();
    Rebuild();
}

// Rebuild adds nothing to a closed folder, but its count may have changed, so the view must still
// be told for the box to appear or go.
void ZRKFileListTreeItem::changeListenerCallback(juce::ChangeBroadcaster*)
{
    Rebuild();
    treeHasChanged();
}

// Children exist only while the folder is open: closing it deletes them, along with their lists.
void ZRKFileListTreeItem::Rebuild()
{
    clearSubItems();
    if (!isOpen() || m_contents == nullptr)
        return;
    for (int i = 0; i < m_contents->getNumFiles(); ++i)
        addSubItem(new ZRKFileListTreeItem(m_tree, m_contents->getFile(i), Kind::SubFolder));
}

void ZRKFileListTreeItem::paintItem(juce::Graphics& g, int width, int height)
{
    ZRKDialogLookAndFeel* look = DialogLook(*this);
    if (look == nullptr)
        return;
    const juce::String name = m_folder.getFileName().isEmpty() ? m_folder.getFullPathName() : m_folder.getFileName();
    look->DrawFileRow(g, width, height, name, nullptr, m_sizeText, m_timeText, true, isSelected(),
                      getRowNumberInTree());
}

void ZRKFileListTreeItem::paintOpenCloseButton(juce::Graphics& g, const juce::Rectangle<float>& area,
                                               juce::Colour background, bool isMouseOver)
{
    PaintBox(*this, g, area, background, isMouseOver);
}

// A right click ends in a menu and is not reported as a click.
void ZRKFileListTreeItem::itemClicked(const juce::MouseEvent& event)
{
    if (event.mods.isRightButtonDown())
    {
        if (m_kind == Kind::SubFolder)
        {
            if (AskMenu("add to Favorites", &m_tree))
                m_tree.AddFavorite(m_folder);
        }
        else if (AskMenu("Remove From Favorites", &m_tree))
        {
            // Deletes this item when it is a favourite: nothing of it is touched after.
            m_tree.RemoveFavorite(m_folder);
        }
        return;
    }
    m_tree.ReportClick(m_folder);
}

void ZRKFileListTreeItem::itemDoubleClicked(const juce::MouseEvent&)
{
    DoubleClick();
}

// Apart from itemDoubleClicked so that HandleController can do the same without a mouse event.
void ZRKFileListTreeItem::DoubleClick()
{
    m_tree.ReportDoubleClick(m_folder);
    setOpen(!isOpen());
}

// --- the tree ---

ZRKFileTreeComponent::ZRKFileTreeComponent(ZRKFileBrowserListener& browser)
    : juce::Component("ZRKFileTreeComponent"), m_browser(browser)
{
    m_thread.startThread(juce::Thread::Priority::low);
    if (auto* look = GetZRKDialogLookAndFeel())
        m_view.setLookAndFeel(look);
    m_view.setIndentSize(kIndent);
    m_view.setRootItemVisible(false);
    m_root = std::make_unique<ZRKRootItem>();
    // Plain pointers: the root owns both branches once they are added, and they stay valid until
    // m_root is reset.
    m_favorites = new FavoritesTreeItem(*this);
    m_disks = new DisksTreeItem(*this);
    m_root->addSubItem(m_favorites);
    m_root->addSubItem(m_disks);
    m_view.setRootItem(m_root.get());
    // The root is hidden, so left closed it would hide both branches with no box to open them.
    m_root->setOpen(true);
    SetDefaultFavorites();
    addAndMakeVisible(m_view);
}

ZRKFileTreeComponent::~ZRKFileTreeComponent()
{
    m_view.setRootItem(nullptr);
    // The lists take themselves off the thread as they are destroyed, so the items go first and
    // the thread is stopped last, with 2000 ms to end.
    m_root.reset();
    m_view.setLookAndFeel(nullptr);
    m_thread.stopThread(2000);
}

// Where two of these locations are the same folder, AddFavorite keeps one item for it.
void ZRKFileTreeComponent::SetDefaultFavorites()
{
    for (auto location : { juce::File::userDocumentsDirectory, juce::File::userDesktopDirectory,
                           juce::File::userHomeDirectory })
        m_favorites->AddFavorite(juce::File::getSpecialLocation(location));
}

void ZRKFileTreeComponent::resized()
{
    m_view.setBounds(getLocalBounds());
}

void ZRKFileTreeComponent::AddFavorite(const juce::File& folder)
{
    m_favorites->AddFavorite(folder);
}

void ZRKFileTreeComponent::RemoveFavorite(const juce::File& folder)
{
    m_favorites->RemoveFavorite(folder);
}

juce::Array<juce::File> ZRKFileTreeComponent::GetFavorites() const
{
    juce::Array<juce::File> folders;
    for (int i = 0; i < m_favorites->getNumSubItems(); ++i)
        folders.add(static_cast<ZRKFileListTreeItem*>(m_favorites->getSubItem(i))->GetFolder());
    return folders;
}

void ZRKFileTreeComponent::HandleController(int parameterId, float value)
{
    if (parameterId == ParamId::Jog)
    {
        // std::clamp needs a low bound no higher than the high one: an empty tree gives 0 - 1 =
        // -1, which std::max lifts to 0. With 10 rows the counter stays within 0 to 9.
        m_rowCounter = std::clamp(m_rowCounter + static_cast<int>(value), 0, std::max(0, m_view.getNumRowsInTree() - 1));
        if (value == -1.0f)
            m_view.keyPressed(juce::KeyPress(juce::KeyPress::upKey));
        else if (value == 1.0f)
            m_view.keyPressed(juce::KeyPress(juce::KeyPress::downKey));
    }
    else if (parameterId == ParamId::Momentary && value == 1.0f)
    {
        auto* item = dynamic_cast<ZRKFileListTreeItem*>(m_view.getSelectedItem(0));
        // Favourites, disks and branches take the return key instead, by which JUCE opens or
        // closes the row without a double click being reported.
        if (item != nullptr && item->GetKind() == ZRKFileListTreeItem::Kind::SubFolder)
            item->DoubleClick();
        else
            m_view.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    }
}

void ZRKFileTreeComponent::ClearSelection()
{
    m_view.clearSelectedItems();
}

std::unique_ptr<juce::XmlElement> ZRKFileTreeComponent::SaveState() const
{
    auto state = std::make_unique<juce::XmlElement>("Tree_properties");
    auto* favorites = state->createNewChildElement("Fav_Directories");
    const juce::Array<juce::File> folders = GetFavorites();
    // The attributes are named "0", "1" and so on in the order of the rows, so the order survives
    // a restore.
    for (int i = 0; i < folders.size(); ++i)
        favorites->setAttribute(juce::String(i), folders[i].getFullPathName());
    if (auto openness = m_view.getOpennessState(true))
        state->addChildElement(openness.release());
    return state;
}

void ZRKFileTreeComponent::RestoreState(const juce::XmlElement* element)
{
    if (element == nullptr || !element->hasTagName("Tree_properties"))
        return;
    // The favourites are made anew before the open state is restored, since JUCE looks up the
    // items by their names. A saved list without entries brings back the defaults.
    m_favorites->RemoveAll();
    const juce::XmlElement* favorites = element->getChildByName("Fav_Directories");
    if (favorites == nullptr || favorites->getNumAttributes() == 0)
        SetDefaultFavorites();
    else
        for (int i = 0; i < favorites->getNumAttributes(); ++i)
        {
            const juce::String path = favorites->getAttributeValue(i);
            // A favourite whose folder is gone since the save is dropped.
            if (juce::File::isAbsolutePath(path) && juce::File(path).isDirectory())
                m_favorites->AddFavorite(juce::File(path));
        }
    // Found by position: SaveState writes the favourites as child 0 and the open state as child 1,
    // and leaves the latter out when the view gives none.
    if (element->getNumChildElements() > 1)
        m_view.restoreOpennessState(*element->getChildElement(1), true);
}

} // namespace Morvane::Kelto
