#pragma once

// The disk browser's file list: the audio files (".wav", ".aiff", ".aif", ".rex", ".rcy" and
// names ending "rx2", any case) and sub-folders of one folder, read on a thread of its own
// (`ZRKFolderContents`) and shown one row each. It reports selection, double-clicks and "add to Favorites" to
// the disk browser, moves into folders, and saves and restores its folder and selected file
// ("DerivedList"). A folder that cannot be read lists nothing. Message thread only.

#include "editor/views/browser/FolderContents.h"
#include "editor/views/browser/ZRKFileBrowserListener.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Morvane::Kelto {

// Audio files by name, ignoring case; every folder.
class ZRKAudioFileFilter final : public juce::FileFilter
{
public:
    ZRKAudioFileFilter() : juce::FileFilter("Audio files") {}
    bool isFileSuitable(const juce::File& file) const override { return IsAudioFileName(file.getFileName()); }
    bool isDirectorySuitable(const juce::File&) const override { return true; }
    static bool IsAudioFileName(const juce::String& name);
};

// The rows of a folder's entries on a transparent background, drawn by the dialog
// look-and-feel's file rows; its keys go to the given listener too. Clicks, double-clicks
// (and Return) and selection changes go to the JUCE file browser listeners, as a JUCE file
// list tells them.
class ZRKSampleListComponent final : public juce::ListBox, private juce::ListBoxModel
{
public:
    ZRKSampleListComponent(ZRKFolderContents& contents, juce::KeyListener* keys);

    void addListener(juce::FileBrowserListener* listener) { m_listeners.addIfNotAlreadyThere(listener); }
    void removeListener(juce::FileBrowserListener* listener) { m_listeners.removeFirstMatchingValue(listener); }
    // The index-th selected file; an empty file when fewer are selected.
    juce::File getSelectedFile(int index = 0) const;
    int getNumSelectedFiles() const { return getNumSelectedRows(); }

private:
    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool rowSelected) override;
    void listBoxItemClicked(int row, const juce::MouseEvent& event) override;
    void listBoxItemDoubleClicked(int row, const juce::MouseEvent& event) override;
    void returnKeyPressed(int row) override;
    void selectedRowsChanged(int) override;

    ZRKFolderContents& m_contents;
    juce::Array<juce::FileBrowserListener*> m_listeners;
};

class ZRKFileListComponent final : public juce::Component,
                                   public juce::FileBrowserListener,
                                   public juce::ChangeListener
{
public:
    ZRKFileListComponent(ZRKFileBrowserListener& browser, juce::KeyListener* keys, const juce::String& folder);
    ~ZRKFileListComponent() override;

    void SetDirectory(const juce::String& path);
    void GoUp();
    void OpenSelected();
    juce::File GetSelectedFile() const;
    std::unique_ptr<juce::XmlElement> SaveState() const;
    // Only a "DerivedList" with attributes; its file is selected once the folder is read.
    void RestoreState(const juce::XmlElement* element);

    void resized() override;
    void selectionChanged() override;
    void fileClicked(const juce::File& file, const juce::MouseEvent& event) override;
    void fileDoubleClicked(const juce::File& file) override;
    void browserRootChanged(const juce::File&) override {}
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    ZRKFolderContents& GetContents() { return *m_contents; }
    ZRKSampleListComponent& GetList() { return *m_list; }

private:
    ZRKFileBrowserListener& m_browser;
    // Selects the waiting file once it is listed; gives up when the folder is read without it.
    void SelectWaitingFile();

    juce::File m_waitingSelection;
    juce::File m_shownFolder;
    ZRKAudioFileFilter m_filter;
    std::unique_ptr<ZRKFolderContents> m_contents;
    std::unique_ptr<ZRKSampleListComponent> m_list;
};

} // namespace Morvane::Kelto
