#pragma once

// The editor's root content view: the window's frame built from "Resources/GUI/layout.xml"
// (preset toolbar, transport and sync buttons, tabs and the panel slots), every top-level
// panel made once through the panel creators and put into its slot after every build, the
// selected panel (ParamId::SelectedPanel), the library tab, the save dialog's fields on the
// toolbar, and the MIDI file of a pattern dragged out of the editor. Message thread only.

#include "editor/shell/builder/KeltoUIBuilderHelper.h"
#include "editor/shell/panels/ZRKContentPanel.h"

#include "base/messages/TQGuiInterface.h"
#include "events/TQParameterMessenger.h"
#include "ui/preset/PresetData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace Morvane {
class MorvanePreset;
namespace JuceMorvaneLib {
class Button;
class OkCancelDialog;
} // namespace JuceMorvaneLib
} // namespace Morvane

namespace Morvane::Kelto {

class UIToUICmdSender;

class ZRKContentComponent : public juce::Component,
                            public juce::ComponentListener,
                            public KeltoUIBuilderHelper::Listener,
                            public JuceMorvaneLib::DeclarativeUI::ISmartComponentListener,
                            public juce::DragAndDropContainer,
                            public TQParameterListener,
                            public TQKernelListener
{
public:
    static constexpr const char* kLayoutFile = "Resources/GUI/layout.xml";
    static constexpr const char* kComponentName = "ZRKContentComponent";
    // The library's index among the selected panel's items.
    static constexpr int kLibraryPanel = 6;
    static constexpr int kFallbackPanelCount = 8;
    static constexpr int kTransportReportByte = 50;

    // What the editor does for the view: the CONNECT button's toggle of the controller
    // connection.
    using ConnectionToggle = std::function<void()>;

    // The context's GUI interface is the editor's; its managers may be null (tests). The
    // command bus is carried for the panels.
    ZRKContentComponent(const ContentPanelContext& context, UIToUICmdSender* commands, ConnectionToggle toggle = {});
    ~ZRKContentComponent() override;

    // Opaque: what the built view leaves uncovered is the window's background, never stale pixels.
    void paint(juce::Graphics& g) override;
    void resized() override;

    // The kit preset made current, or refreshed in place: the panels that show it hear of it.
    virtual void RefreshPreset(MorvanePreset* preset);
    // A new main panel for the controller-GUI kind now set, in the main slot (ParamId::EditorToggle
    // kept).
    virtual void RebuildMainPanel();
    // The third key-in word: the main panel's white look.
    virtual void RunHiddenAction();
    // The library tab shown in that browser mode.
    void ShowLibraryTab(int mode);
    // The index of the selected panel (ParamId::SelectedPanel), or -1 for a value that names none.
    int GetSelectedPanelIndex();

    UIToUICmdSender* GetCmdSender() const { return m_commands; }
    MorvanePreset* GetShownPreset() const { return m_preset; }
    int GetMainPanelRebuildCount() const { return m_mainPanelRebuilds; }
    ZRKContentPanel* GetPanel(ContentSlot slot) const { return m_panels[static_cast<std::size_t>(slot)].get(); }
    KeltoUIBuilderHelper& GetViewBuilder() { return m_view; }
    // A component of the current build by name (null: none, or no build).
    juce::Component* FindBuilt(const char* name) const;

    // The save dialog's fields on the preset toolbar: bank, style, name and author rows and
    // the dialog's content; and the reader of what the user chose.
    void FillSaveDialog(JuceMorvaneLib::OkCancelDialog& dialog, bool isNew, const JuceMorvaneLib::PresetData& preset);
    void ReadSaveDialog(JuceMorvaneLib::OkCancelDialog& dialog, JuceMorvaneLib::PresetData& preset);

    // --- listeners ---
    void UIRebuilt() override;
    void UIAboutToRebuild() override;
    void onSmartComponentClicked(JuceMorvaneLib::DeclarativeUI::SmartComponent* widget,
                                 const juce::MouseEvent& event) override;
    void onSmartComponentDeleted(JuceMorvaneLib::DeclarativeUI::SmartComponent* widget) override;
    void ParameterChanged(ParamId id, float value) override;
    void OnKernelMessage(int subCode, const std::int32_t* words, int wordCount) override;
    // The about panel shown or hidden: the About button lit while it shows.
    void componentVisibilityChanged(juce::Component& component) override;
    // A pattern or step button dragged out: the pattern's MIDI file; anything else, nothing.
    bool shouldDropFilesWhenDraggedExternally(const juce::DragAndDropTarget::SourceDetails& details,
                                               juce::StringArray& files, bool& canMoveFiles) override;

private:
    using SmartComponent = JuceMorvaneLib::DeclarativeUI::SmartComponent;

    ZRKContentPanel* Panel(ContentSlot slot) const { return GetPanel(slot); }
    void SelectPanel(int index);
    void ShowAbout();
    void SetTransportStates(float playState);
    void PlacePanels();
    void BindToolbar();

    TQGuiInterface& m_gui;
    ContentPanelContext m_context;
    UIToUICmdSender* m_commands;
    ConnectionToggle m_toggleConnection;
    MorvanePreset* m_preset = nullptr;
    int m_panelCount = kFallbackPanelCount;
    int m_mainPanelRebuilds = 0;

    // The tree goes after the panels, which leave it as they go.
    KeltoUIBuilderHelper m_view;
    std::array<std::unique_ptr<ZRKContentPanel>, kContentSlotCount> m_panels;
    std::unique_ptr<SaveDialogContent> m_saveDialogContent;

    // Buttons of the current build, dropped before the tree is replaced.
    JuceMorvaneLib::Button* m_aboutButton = nullptr;
    JuceMorvaneLib::Button* m_connectButton = nullptr;
    JuceMorvaneLib::Button* m_startButton = nullptr;
    JuceMorvaneLib::Button* m_stopButton = nullptr;
};

} // namespace Morvane::Kelto
