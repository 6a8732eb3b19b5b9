#pragma once

// The effect's own surface inside an effect panel: the kind's panel file ("Resources/GUI/FX/"
// + name) built by the effect UI builder, which binds its controls to the slot's parameters.
// A click on its "SELECT_FX" opens the kind menu of the track 50 ms later (after the click has
// been delivered); a choice goes to the owner view. Message thread only.

#include "editor/shell/builder/KeltoUIBuilderHelper.h"
#include "editor/views/effects/FXEditorListener.h"

#include "ui/skin/SmartComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

namespace Morvane {
class TQGuiInterface;
}

namespace Morvane::Kelto {

class ZRKFxEditPanel : public JuceMorvaneLib::DeclarativeUI::SmartComponent,
                       public JuceMorvaneLib::DeclarativeUI::ISmartComponentListener,
                       public KeltoUIBuilderHelper::Listener,
                       public juce::Timer
{
public:
    static constexpr const char* kSkinFolder = "Resources/GUI/FX/";
    static constexpr const char* kSelectName = "SELECT_FX";
    static constexpr const char* kVocalFilterName = "VocalFilterXY";
    static constexpr int kMenuDelayMs = 50;

    ZRKFxEditPanel(TQGuiInterface& gui, FXEditorListener* listener, int track, int slot, int kind,
                   const std::string& panelFile);
    ~ZRKFxEditPanel() override;

    void UIRebuilt() override;
    void UIAboutToRebuild() override;
    void onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent& event) override;
    void onSmartComponentDeleted(SmartComponent* widget) override;

    // The timer's work: the kind menu at "SELECT_FX", the choice to the owner view.
    void timerCallback() override;

    KeltoUIBuilderHelper& GetHelper() { return m_helper; }
    juce::Component* GetSelectComponent() const { return m_select; }
    int GetKind() const { return m_kind; }

private:
    KeltoUIBuilderHelper m_helper;
    int m_track;
    int m_slot;
    int m_kind;
    FXEditorListener* m_listener;
    SmartComponent* m_select = nullptr;
};

} // namespace Morvane::Kelto
