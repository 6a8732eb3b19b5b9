#pragma once

// The author-image chooser inside the preset save-as dialog: a view built from "save_as.xml"
// whose file navigator "FileNavigator" picks an image; "file_selector" shows the chosen path,
// which the dialog stores as the preset's author image when it is confirmed. A new preset
// starts without an image. Message thread only.

#include "editor/shell/builder/KeltoUIBuilderHelper.h"
#include "editor/shell/panels/ZRKContentPanel.h"
#include "ui/skin/SignalConnector.h"
#include "ui/skin/SmartComponent.h"

#include <memory>
#include <string>

namespace Morvane::Kelto {

class SaveDialogPanel : public SaveDialogContent, public KeltoUIBuilderHelper::Listener
{
public:
    static constexpr const char* kSkinFile = "Resources/GUI/save_as.xml";
    static constexpr const char* kPanelName = "SaveDialogPanel";

    // path: the current preset's author image, shown unless the preset is new.
    SaveDialogPanel(TQGuiInterface& gui, bool newPreset, const juce::String& path);
    // The same with the builder of tests.
    SaveDialogPanel(TQGuiInterface& gui, bool newPreset, const juce::String& path,
                    KeltoUIBuilderHelper::BuilderFactory factory);
    ~SaveDialogPanel() override;

    // The slot "FileChanged".
    void SetFile(const std::string& path);
    juce::String GetAuthorImagePath() const override { return juce::String(m_path); }

    void UIRebuilt() override;
    void UIAboutToRebuild() override;
    void resized() override;

    // The registry the navigator's signal is connected to.
    JuceMorvaneLib::DeclarativeUI::SmartComponent& GetSlots() { return m_slots; }
    KeltoUIBuilderHelper& GetHelper() { return m_helper; }

private:
    // Holds the slot "FileChanged" (the panel itself is the dialog's plain JUCE content).
    JuceMorvaneLib::DeclarativeUI::SmartComponent m_slots { kPanelName };
    KeltoUIBuilderHelper m_helper;
    std::unique_ptr<JuceMorvaneLib::DeclarativeUI::SignalConnector> m_connector;
    std::string m_path;
};

} // namespace Morvane::Kelto
