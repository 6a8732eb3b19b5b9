#pragma once

// The modular editor's page ("MODULAR_PANEL"): built from "modular.xml", it holds the graph
// editor ("modular_editor"), the six knob-assignment windows ("assignment_window" 1-6) in the
// "ParamAssignTab" group, the six assigned knobs ("ParamComp" 1-6, a press on knob N toggling
// "ToggleTabbed" N) and the trigger icon ("trigInstrument"), and follows the instrument
// selected in the whole editor. Every skin component is optional. Message thread only.

#include "editor/instrument/canvas/GraphEditorPanel.h"
#include "editor/instrument/strip/PressRecordingIcon.h"

#include "editor/shell/builder/KeltoUIBuilderHelper.h"
#include "editor/shell/panels/ZRKContentPanel.h"
#include "editor/shell/widgets/DrumSetIcon.h"
#include "events/TQParameterMessenger.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace Morvane {
class TQGuiInterface;
}

namespace Morvane::Kelto {

class ZRKParamAssignComp;
class ZRKParameterAssignPanel;
class ZRKPresetChunkManager;
class ZRKPresetFilterManager;
class ZRKPresetManager;
class ZRKUIEventManager;

class ZRKModularMainPanel : public ZRKContentPanel,
                            public KeltoUIBuilderHelper::Listener,
                            public juce::DragAndDropContainer,
                            public TQParameterListener,
                            public juce::Button::Listener
{
public:
    static constexpr const char* kSkinFile = "Resources/GUI/modular.xml";
    static constexpr const char* kKnobFilm = "Resources/GUI/Images/General/Kelto2UniPolarDials.png";
    static constexpr int kKnobFrames = 110;

    ZRKModularMainPanel(TQGuiInterface& gui, ZRKPresetFilterManager* filterManager, ZRKPresetChunkManager* chunkManager,
                        ZRKPresetManager* presetManager, ZRKUIEventManager* eventManager, int instrument);
    ~ZRKModularMainPanel() override;

    // Builds "modular.xml"; true when a new view replaced the old one.
    bool BuildUI();
    // Shows instrument i (0-15; others are refused) in every part of the page.
    void SetInstrument(int instrument) override;
    // Brings window n (1-6) to the front of the assignment tabs; a repeated n does nothing.
    void ShowAssignmentWindow(int window);

    int GetInstrument() const { return m_instrument; }
    GraphDocumentComponent& GetDocument() { return m_document; }
    ZRKParameterAssignPanel& GetAssignWindow(int knob) { return *m_assignWindows[static_cast<std::size_t>(knob)]; }
    const std::vector<std::unique_ptr<ZRKParamAssignComp>>& GetKnobComponents() const { return m_knobComps; }
    DrumSetIcon& GetIcon();
    KeltoUIBuilderHelper& GetViewBuilder() { return m_viewBuilder; }

    // ZRKContentPanel
    void OnSkinRebuilt() override;
    void SetPreset(MorvanePreset* preset) override;

    // KeltoUIBuilderHelper::Listener
    void UIRebuilt() override;
    void UIAboutToRebuild() override;

    void ParameterChanged(ParamId id, float value) override;
    void buttonClicked(juce::Button* button) override;
    void resized() override;

private:
    class TriggerIcon;

    void MoveKnobRegistrations(int from, int to);
    void WriteAssignmentTargets(int instrument);
    void Detach();

    TQGuiInterface& m_gui;
    ZRKPresetFilterManager* m_filterManager;
    ZRKPresetChunkManager* m_chunkManager;
    KeltoUIBuilderHelper m_viewBuilder;
    std::vector<std::unique_ptr<ZRKParameterAssignPanel>> m_assignWindows;
    std::vector<std::unique_ptr<ZRKParamAssignComp>> m_knobComps;
    std::vector<juce::Component::SafePointer<juce::Component>> m_toggleButtons;
    std::unique_ptr<TriggerIcon> m_icon;
    GraphDocumentComponent m_document;
    int m_currentWindow = 0;
    int m_instrument = 0;
};

} // namespace Morvane::Kelto
