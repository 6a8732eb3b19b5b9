#pragma once

// The editor's library tab: a row of four tab buttons (ZRKBrowserSelector: "PROJECT", "KIT",
// "INSTR.", "DISK") over three browsers of which one shows at a time (the project browser
// serves both "PROJECT" and "KIT"). The panel hears every browser: it turns selections and
// loads into calls of the UI event manager, runs the delayed instrument preview (500 ms after
// the last selection) and undoes it, lets the controller's browse encoder move through tabs
// and lists, and keeps the browsers' filters from one opening of the editor to the next in
// "sample_browser.prefs" ("Browser Properties"). The current tab is parameter 3042.
// Message thread only.

#include "base/files/XmlPropertiesFile.h"
#include "editor/shell/builder/ViewPlaces.h"
#include "editor/shell/panels/ZRKContentPanel.h"
#include "editor/views/browser/BrowserButtons.h"
#include "editor/views/browser/ZRKBrowserListener.h"
#include "editor/views/previews/AudioSamplePreviewComponent.h"
#include "events/TQParameterMessenger.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace Morvane {
class MorvanePresetFilterManager;
}

namespace Morvane::Kelto {

class LibraryServices;
class ZRKInstrumentBrowserComponent;
class ZRKProjectBrowserComponent;
class ZRKSampleBrowserComponent;

class ZRKBrowserSelectorListener
{
public:
    virtual ~ZRKBrowserSelectorListener() = default;
    virtual void TabChosen(int tab) = 0;
};

class ZRKBrowserSelector final : public juce::Component, public juce::Button::Listener
{
public:
    static constexpr int kTabCount = 4;
    static constexpr int kButtonWidth = 75;
    static constexpr int kButtonHeight = 26;
    static constexpr int kButtonTop = 4;

    // A click writes the tab to ParamId::ReleaseVelocity, which the panel hears.
    // places: the library skin's section, whose tab pictures the tabs take.
    ZRKBrowserSelector(LibraryServices& services, const SkinPlaces& places);
    ~ZRKBrowserSelector() override;

    // A tab outside 0-3 marks no button.
    void SetTab(int tab);
    // ParamId::PadMode (highlight), ParamId::Jog (the focused tab; the panel passes positions),
    // ParamId::Momentary (press).
    void HandleController(int id, float value);

    void buttonClicked(juce::Button* button) override;
    void resized() override;

    ZRKBrowserButton& GetButton(int tab) { return *m_buttons[static_cast<std::size_t>(tab)]; }
    int GetChosenTab() const { return m_chosen; }
    int GetFocusedTab() const { return m_focused; }

private:
    ZRKBrowserButton* ButtonAt(int tab);

    std::array<std::unique_ptr<ZRKBrowserButton>, kTabCount> m_buttons;
    LibraryServices& m_services;
    int m_chosen = 0;
    int m_focused = 0;
};

class ZRKBrowserPanel : public ZRKContentPanel,
                        public ZRKBrowserListener,
                        public ZRKBrowserSelectorListener,
                        public juce::FileBrowserListener,
                        public TQParameterListener,
                        private juce::MultiTimer
{
public:
    static constexpr const char* kPanelName = "Please select a file";
    static constexpr const char* kStateKey = "Browser Properties";
    static constexpr const char* kStateRoot = "all_browser_properties";
    static constexpr int kPreviewTimer = 2;
    static constexpr int kPreviewDelayMs = 500;
    static constexpr int kProjectTab = 0;
    static constexpr int kKitTab = 1;
    static constexpr int kInstrumentTab = 2;
    static constexpr int kDiskTab = 3;

    // prefsFile: the browser state ("sample_browser.prefs" of the user's preferences folder).
    ZRKBrowserPanel(MorvanePresetFilterManager& projects, MorvanePresetFilterManager& instruments, TQGuiInterface& gui,
                    LibraryServices& services, int pad, int tab, const juce::File& prefsFile);
    // Saves the browser state first.
    ~ZRKBrowserPanel() override;

    // --- ZRKContentPanel ---
    void SetShown(bool shown) override;
    void SelectTab(int tab) override;
    void RebuildPreviews() override;
    void OnSkinRebuilt() override;

    void ForwardToCurrentBrowser(int id, float value);
    void StopInstrumentPreview();

    // --- ZRKBrowserListener ---
    void NotifySelection() override;
    void LoadSelected() override;
    void LoadIndex(int index) override;
    void PresetSelected(int index, const juce::String& name, bool startPreview) override;
    void ShowPreset(MorvanePreset* preset, int mode) override;

    void TabChosen(int tab) override;

    // --- juce::FileBrowserListener (the disk browser's list) ---
    void selectionChanged() override {}
    void fileClicked(const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked(const juce::File& file) override;
    void browserRootChanged(const juce::File&) override {}

    void ParameterChanged(ParamId id, float value) override;
    void timerCallback(int id) override;
    void resized() override;

    ZRKBrowserSelector& GetSelector() { return *m_selector; }
    ZRKProjectBrowserComponent& GetProjectBrowser() { return *m_projectBrowser; }
    ZRKInstrumentBrowserComponent& GetInstrumentBrowser() { return *m_instrumentBrowser; }
    ZRKSampleBrowserComponent& GetSampleBrowser() { return *m_sampleBrowser; }
    AudioSamplePreviewComponent& GetSamplePreview() { return m_samplePreview; }
    int GetTab() const { return m_tab; }
    int GetSelectedIndex() const { return m_selectedIndex; }
    bool IsShown() const { return m_shown; }
    bool IsInstrumentPreviewRunning() const { return m_previewRunning; }
    bool IsRestoring() const { return m_busy; }
    // The delayed instrument preview waits for its timer.
    bool IsPreviewPending() const { return isTimerRunning(kPreviewTimer); }
    int GetPreviewDelay() const { return getTimerInterval(kPreviewTimer); }
    int GetControllerPosition() const { return m_position; }
    MorvanePreset* GetLastShownPreset() const { return m_lastShown; }

    // The state as it will be saved ("all_browser_properties").
    std::unique_ptr<juce::XmlElement> SaveState();

private:
    std::unique_ptr<juce::XmlElement> CopyStoredState(const juce::String& tag) const;
    int CurrentBrowserPosition() const;
    bool IsBrowseFocus();

    bool m_shown = false;
    TQGuiInterface& m_gui;
    LibraryServices& m_services;
    MorvanePresetFilterManager& m_projects;
    MorvanePresetFilterManager& m_instruments;
    AudioSamplePreviewComponent m_samplePreview;
    std::unique_ptr<ZRKProjectBrowserComponent> m_projectBrowser;
    std::unique_ptr<ZRKSampleBrowserComponent> m_sampleBrowser;
    std::unique_ptr<ZRKInstrumentBrowserComponent> m_instrumentBrowser;
    std::unique_ptr<ZRKBrowserSelector> m_selector;
    // Its section of the library skin.
    std::shared_ptr<const SkinPlaces> m_places;
    int m_tab;
    int m_selectedIndex = 0;
    juce::String m_selectedName;
    MorvanePreset* m_lastShown = nullptr;
    // The preview that showed it (null: it was only remembered). A preview that no longer
    // shows it had it deleted: it is then never shown again.
    PreviewComponent* m_lastShownIn = nullptr;
    XmlPropertiesFile m_prefs;
    // The stored "Browser Properties" as read through the safe reader (null: none usable).
    std::unique_ptr<juce::XmlElement> m_stored;
    bool m_previewRunning = false;
    bool m_busy = false;
    int m_position = 0;
    // Lets a restore that ends after the panel went find it gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The library panel of the product: its services over the UI event manager, its state in
// the user's "sample_browser.prefs". Null without an event manager or filter managers.
std::unique_ptr<ZRKContentPanel> CreateLibraryPanel(const ContentPanelContext& context);

} // namespace Morvane::Kelto
