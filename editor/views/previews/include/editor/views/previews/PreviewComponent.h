#pragma once

// The library's preview panels. PreviewComponent shows a project, kit or instrument preset
// beside a preset browser (built from "project_preview.xml" or "instr_preview.xml"): its
// texts, author image, the kit's 16 icons, and the play, load, factory and delete buttons.
// AudioSamplePreviewComponent (PreviewComponents.h) is the disk browser's sample preview.
// Missing skin components are skipped. Message thread only.

#include "editor/shell/builder/KeltoUIBuilderHelper.h"
#include "ui/skin/SmartComponent.h"

#include <string>

namespace Morvane {
class MorvanePreset;
class TQGuiInterface;
namespace JuceMorvaneLib {
class Button;
}
} // namespace Morvane

namespace Morvane::Kelto {

class ZRKBrowserListener;
class SamplePreviewServices;

class PreviewComponent : public JuceMorvaneLib::DeclarativeUI::SmartComponent,
                         public KeltoUIBuilderHelper::Listener,
                         public JuceMorvaneLib::DeclarativeUI::ISmartComponentListener
{
public:
    using SmartComponent = JuceMorvaneLib::DeclarativeUI::SmartComponent;

    static constexpr int kProject = 0;
    static constexpr int kKit = 1;
    static constexpr int kInstrument = 2;

    // skinFile: below the resources folder ("Resources/GUI/project_preview.xml"). The
    // services are the UI event manager's (may be null: the play button then does nothing).
    PreviewComponent(TQGuiInterface& gui, ZRKBrowserListener& browser, SamplePreviewServices* services,
                     const std::string& skinFile, KeltoUIBuilderHelper::BuilderFactory factory = {});
    ~PreviewComponent() override;

    // Builds the skin (again); false when it did not build (the old view stays).
    bool BuildUI();
    // preset null: nothing shown; type 0 project, 1 kit, 2 instrument, negative none.
    void ShowPreset(MorvanePreset* preset, int type);
    void SetSelectedInstrumentName(int index, const juce::String& name);

    void UIRebuilt() override;
    void UIAboutToRebuild() override;
    void onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent& event) override;
    void ResizeChildren() override;

    // The built component of the name, or null.
    SmartComponent* Find(const std::string& name) const;
    MorvanePreset* GetShownPreset() const { return m_preset; }
    KeltoUIBuilderHelper& GetHelper() { return m_helper; }

protected:
    void SetText(const std::string& name, const juce::String& text);
    void SetShown(const std::string& name, bool shown);

    TQGuiInterface& m_gui;
    ZRKBrowserListener& m_browser;
    SamplePreviewServices* m_services;
    KeltoUIBuilderHelper m_helper;
    JuceMorvaneLib::Button* m_factory = nullptr;
    JuceMorvaneLib::Button* m_play = nullptr;
    SmartComponent* m_load = nullptr;
    SmartComponent* m_delete = nullptr;

private:
    void DeleteShownPreset();

    MorvanePreset* m_preset = nullptr;
    int m_type = -1;
    int m_selectedInstrument = -1;
    juce::String m_selectedInstrumentName;
};

} // namespace Morvane::Kelto
