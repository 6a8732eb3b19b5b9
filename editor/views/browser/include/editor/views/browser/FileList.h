#pragma once

// The disk browser's file list: the audio files (".wav", ".aiff", ".aif", ".rex", ".rcy" and
// names ending "rx2", any case) and sub-folders of one folder, read on a thread of its own and
// shown by a JUCE file list. It reports selection, double-clicks and "add to Favorites" to
// the disk browser, moves into folders, and saves and restores its folder and selected file
// ("DerivedList"). A folder that cannot be read lists nothing. Message thread only.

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

// The JUCE file list with a transparent background, passing its keys to the given listener.
class ZRKSampleListComponent final : public juce::FileListComponent
{
public:
    ZRKSampleListComponent(juce::DirectoryContentsList& list, juce::KeyListener* keys);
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

    juce::DirectoryContentsList& GetContents() { return *m_contents; }
    ZRKSampleListComponent& GetList() { return *m_list; }

private:
    ZRKFileBrowserListener& m_browser;
    juce::TimeSliceThread m_thread { "ZRKFileListComponent" };
    juce::File m_waitingSelection;
    ZRKAudioFileFilter m_filter;
    std::unique_ptr<juce::DirectoryContentsList> m_contents;
    std::unique_ptr<ZRKSampleListComponent> m_list;
};

} // namespace Morvane::Kelto
