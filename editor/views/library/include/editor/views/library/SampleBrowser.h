#pragma once

// The library's "DISK" browser: the folder tree on the left, the audio files of the chosen
// folder in the middle below a ".." row that stands for the parent folder, and the sample
// preview on the right for AIFF and WAV files. A double-click or an encoder press loads the
// selected file into the selected pad through the browser panel; the browse encoder walks
// the tree (browse focus) or the list. Its tree, preview and list state go into the browser
// state file ("Sample_properties"). Message thread only.

#include "editor/shell/builder/ViewPlaces.h"
#include "editor/views/browser/BrowserButtons.h"
#include "editor/views/browser/FileList.h"
#include "editor/views/browser/FileTree.h"
#include "editor/views/browser/ZRKFileBrowserListener.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Morvane::Kelto {

class AudioSamplePreviewComponent;
class LibraryServices;

class ZRKSampleBrowserComponent final : public juce::Component,
                                        public ZRKFileBrowserListener,
                                        public juce::WildcardFileFilter,
                                        public juce::KeyListener,
                                        public juce::Button::Listener
{
public:
    static constexpr const char* kStateTag = "Sample_properties";

    ZRKSampleBrowserComponent(AudioSamplePreviewComponent& preview, juce::FileBrowserListener& panel,
                              LibraryServices& services,
                              const juce::File& startFolder =
                                  juce::File::getSpecialLocation(juce::File::userDocumentsDirectory));
    ~ZRKSampleBrowserComponent() override;

    juce::File GetSelectedFile() const { return m_list->GetSelectedFile(); }
    // ParamId::SelectedInstrument (the preview's pad), ParamId::Jog and ParamId::Momentary (the
    // browse encoder).
    void HandleController(int id, float value);
    std::unique_ptr<juce::XmlElement> SaveState() const;
    // root: the stored "all_browser_properties" (null: nothing stored).
    void RestoreState(const juce::XmlElement* root);

    // Exactly ".aif", ".aiff" or ".wav": the files the preview shows.
    static bool IsPreviewable(const juce::File& file);

    void SelectionChanged(const juce::File& file, juce::Component* source, bool rowSelected, bool byUser) override;
    void FileClicked(const juce::File&, juce::Component*) override {}
    void FileDoubleClicked(const juce::File& file, juce::Component* source) override;
    void AddToFavorites(const juce::File& folder) override;
    using juce::Component::keyPressed;
    bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override;
    void buttonClicked(juce::Button* button) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void resized() override;
    // The library skin's section for this browser (the shipped one until given another).
    void SetPlaces(std::shared_ptr<const SkinPlaces> places);

    ZRKFileTreeComponent& GetTree() { return *m_tree; }
    ZRKFileListComponent& GetList() { return *m_list; }
    ZRKListItemButton& GetParentButton() { return *m_parent; }
    // 0: "..", 1..n: row 0..n-1 of the list.
    int GetControllerPosition() const { return m_position; }

private:
    bool IsBrowseFocus() const;
    int RowCount() const;

    juce::File m_startFolder;
    std::unique_ptr<ZRKFileTreeComponent> m_tree;
    std::unique_ptr<ZRKFileListComponent> m_list;
    AudioSamplePreviewComponent& m_preview;
    juce::FileBrowserListener& m_panel;
    LibraryServices& m_services;
    bool m_pressed = false;
    std::unique_ptr<ZRKListItemButton> m_parent;
    std::shared_ptr<const SkinPlaces> m_places = ShippedPlaces(kLibrarySkinName, "sample-browser");
    int m_position = 0;
};

} // namespace Morvane::Kelto
