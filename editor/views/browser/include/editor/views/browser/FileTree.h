#pragma once

// The disk browser's folder tree: two fixed branches, "Favorites" (folders the user pinned;
// documents, desktop and home by default) and "Disks" (the file system roots), each folder
// opening onto its sub-folders, read on a thread of the tree's own. Only folders are listed.
// Clicks on folders reach the disk browser as selections (once per click), double-clicks as
// double-clicks; right-clicks add sub-folders to or remove folders from the favourites. The
// favourites and the tree's openness are saved and restored ("Tree_properties"); favourites
// that are no existing folder are dropped. Message thread only.

#include "editor/views/browser/ZRKFileBrowserListener.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Morvane::Kelto {

class FavoritesTreeItem;
class DisksTreeItem;

class ZRKFavoriteListener
{
public:
    virtual ~ZRKFavoriteListener() = default;
    virtual void AddFavorite(const juce::File& folder) = 0;
    virtual void RemoveFavorite(const juce::File& folder) = 0;
};

// Folders only.
class ZRKFileTreeFileFilter final : public juce::FileFilter
{
public:
    ZRKFileTreeFileFilter() : juce::FileFilter("ZRKFileTreeFileFilter") {}
    bool isFileSuitable(const juce::File&) const override { return false; }
    bool isDirectorySuitable(const juce::File&) const override { return true; }
};

class ZRKFileTreeComponent;

// One folder of the tree: a favourite, a disk root or a sub-folder below them.
class ZRKFileListTreeItem final : public juce::TreeViewItem, public juce::ChangeListener
{
public:
    enum class Kind
    {
        Favorite,
        Disk,
        SubFolder
    };
    static constexpr int kItemHeight = 22;

    ZRKFileListTreeItem(ZRKFileTreeComponent& tree, const juce::File& folder, Kind kind);
    ~ZRKFileListTreeItem() override;

    bool mightContainSubItems() override;
    juce::String getUniqueName() const override;
    int getItemHeight() const override { return kItemHeight; }
    bool canBeSelected() const override { return true; }
    void itemOpennessChanged(bool isNowOpen) override;
    void paintItem(juce::Graphics& g, int width, int height) override;
    void paintOpenCloseButton(juce::Graphics& g, const juce::Rectangle<float>& area, juce::Colour background,
                              bool isMouseOver) override;
    void itemClicked(const juce::MouseEvent& event) override;
    void itemDoubleClicked(const juce::MouseEvent& event) override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    const juce::File& GetFolder() const { return m_folder; }
    Kind GetKind() const { return m_kind; }
    // Reports a double-click and opens or closes the item.
    void DoubleClick();
    // The folder's sub-folders as last read (null until it is listed).
    juce::DirectoryContentsList* GetContents() const { return m_contents.get(); }

private:
    void MakeContents();
    void Rebuild();

    ZRKFileTreeComponent& m_tree;
    juce::File m_folder;
    Kind m_kind;
    std::unique_ptr<juce::DirectoryContentsList> m_contents;
    juce::String m_sizeText;
    juce::String m_timeText;
};

class ZRKFileTreeComponent final : public juce::Component
{
public:
    static constexpr int kIndent = 18;

    explicit ZRKFileTreeComponent(ZRKFileBrowserListener& browser);
    ~ZRKFileTreeComponent() override;

    void HandleController(int parameterId, float value);
    // The row the browse encoder reached.
    int GetControllerPosition() const { return m_rowCounter; }
    void ClearSelection();
    std::unique_ptr<juce::XmlElement> SaveState() const;
    void RestoreState(const juce::XmlElement* element);

    void AddFavorite(const juce::File& folder);
    void RemoveFavorite(const juce::File& folder);
    juce::Array<juce::File> GetFavorites() const;

    void resized() override;

    juce::TreeView& GetTreeView() { return m_view; }
    juce::TimeSliceThread& GetThread() { return m_thread; }
    ZRKFileTreeFileFilter& GetFilter() { return m_filter; }
    ZRKFileBrowserListener& GetBrowser() { return m_browser; }
    FavoritesTreeItem& GetFavoritesItem() { return *m_favorites; }
    DisksTreeItem& GetDisksItem() { return *m_disks; }

    // What the items report (the disk browser hears clicks as selections).
    void ReportClick(const juce::File& folder) { m_browser.SelectionChanged(folder, this, true, false); }
    void ReportDoubleClick(const juce::File& folder) { m_browser.FileDoubleClicked(folder, this); }

private:
    void SetDefaultFavorites();

    ZRKFileBrowserListener& m_browser;
    juce::TimeSliceThread m_thread { "ZRKFileTreeComponent" };
    ZRKFileTreeFileFilter m_filter;
    juce::TreeView m_view;
    std::unique_ptr<juce::TreeViewItem> m_root;
    FavoritesTreeItem* m_favorites = nullptr;
    DisksTreeItem* m_disks = nullptr;
    int m_rowCounter = 0;
};

// The two fixed branches.
class ZRKDirectoryOwnerItem : public juce::TreeViewItem
{
public:
    ZRKDirectoryOwnerItem(const juce::String& label, const juce::String& uniqueName)
        : m_label(label), m_uniqueName(uniqueName)
    {
    }
    bool mightContainSubItems() override { return true; }
    juce::String getUniqueName() const override { return m_uniqueName; }
    int getItemHeight() const override { return ZRKFileListTreeItem::kItemHeight; }
    void paintItem(juce::Graphics& g, int width, int height) override;
    void paintOpenCloseButton(juce::Graphics& g, const juce::Rectangle<float>& area, juce::Colour background,
                              bool isMouseOver) override;

private:
    juce::String m_label;
    juce::String m_uniqueName;
};

class FavoritesTreeItem final : public ZRKDirectoryOwnerItem, public ZRKFavoriteListener
{
public:
    explicit FavoritesTreeItem(ZRKFileTreeComponent& tree) : ZRKDirectoryOwnerItem("Favorites", "favourites"), m_tree(tree) {}
    void AddFavorite(const juce::File& folder) override;
    void RemoveFavorite(const juce::File& folder) override;
    void RemoveAll() { clearSubItems(); }

private:
    ZRKFileTreeComponent& m_tree;
};

class DisksTreeItem final : public ZRKDirectoryOwnerItem
{
public:
    explicit DisksTreeItem(ZRKFileTreeComponent& tree);
};

} // namespace Morvane::Kelto
