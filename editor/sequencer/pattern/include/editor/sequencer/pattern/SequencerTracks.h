#pragma once

// The rows of the pattern editor.
// - ZRKBasicSequencerTrack: one instrument's row: icon (a click plays the pad, harder the
//   higher it is hit), number and drum category, volume and pan knobs, mute and solo, and the
//   32 steps. A press on the row selects the instrument (ParamId::SelectedInstrument = n / 15).
// - ZRKAutomationSequencerTrack: the selected instrument's automation: the five tools
//   (ParamId::AutomationTool), the list of lanes in use and the curve of the chosen lane, with a
//   right-click menu that asks to empty the track, its automation or the current lane
//   (GuiMessageKind::Reset).
// Message thread only.

#include "editor/sequencer/pattern/AutomationGraph.h"
#include "editor/sequencer/pattern/AutomationList.h"
#include "editor/sequencer/pattern/StepEditor.h"
#include "editor/shell/builder/ViewPlaces.h"
#include "editor/shell/widgets/DrumSetIcon.h"

#include "ui/skin/SmartComponent.h"

#include <array>
#include <memory>

namespace Morvane {
class MorvanePreset;
}

namespace Morvane::JuceMorvaneLib {
class Button;
}

namespace Morvane::Kelto {

class ButtonMIDIAssignable;
class KeltoUIBuilder;
class SliderAutomatableAndMIDIAssinable;
class ZRKPresetFilterManager;

class ZRKBasicSequencerTrack : public JuceMorvaneLib::DeclarativeUI::SmartComponent,
                               public juce::Button::Listener,
                               public juce::DragAndDropTarget,
                               public ZRKMidiAndRexFileDragAndDropTarget
{
public:
    static constexpr const char* kTrackDrag = "SEQTrackDrag";

    // The drum-set icon, which remembers where it was pressed (the velocity of its click).
    class TrackIcon : public DrumSetIcon
    {
    public:
        using DrumSetIcon::DrumSetIcon;
        void mouseDown(const juce::MouseEvent& event) override;
        int GetPressY() const { return m_pressY; }

    private:
        int m_pressY = 0;
    };

    // A label that hands presses and drags to the track, so the name selects like the row.
    class TrackLabel : public juce::Label
    {
    public:
        using juce::Label::Label;
        void mouseDown(const juce::MouseEvent& event) override;
        void mouseDrag(const juce::MouseEvent& event) override;
    };

    // places: the "sequencer-track" section of the pattern skin; null: the shipped one.
    ZRKBasicSequencerTrack(TQGuiInterface& gui, int instrument, ZRKTimer* timer, ZRKPatternRecallInfoReader* store,
                           ZRKPresetFilterManager* filterManager, KeltoUIBuilder& builder,
                           std::shared_ptr<const SkinPlaces> places = nullptr);
    ~ZRKBasicSequencerTrack() override;

    void SetPreset(MorvanePreset* preset);
    void SetSelected(bool selected);
    bool IsSelected() const { return m_selected; }
    int GetInstrument() const { return m_instrument; }

    TrackIcon& GetIcon() const { return *m_icon; }
    juce::Label& GetNumberLabel() const { return *m_number; }
    TrackLabel& GetNameLabel() const { return *m_name; }
    SliderAutomatableAndMIDIAssinable& GetVolumeKnob() const { return *m_volume; }
    SliderAutomatableAndMIDIAssinable& GetPanKnob() const { return *m_pan; }
    ButtonMIDIAssignable& GetMuteButton() const { return *m_mute; }
    ButtonMIDIAssignable& GetSoloButton() const { return *m_solo; }
    ZRKTrackStepComp& GetSteps() const { return *m_steps; }

    void mouseDown(const juce::MouseEvent& event) override;
    void buttonClicked(juce::Button* button) override;
    void PaintComponent(juce::Graphics& g) override;
    void ResizeChildren() override;

    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDragEnter(const SourceDetails& details) override;
    void itemDragExit(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;

protected:
    void OnMidiFileDropped(const juce::String& path) override;
    void OnRexFileDropped(const juce::String& path) override;

private:
    void UpdateIconKind();

    TQGuiInterface& m_gui;
    int m_instrument;
    int m_kind = 0;
    MorvanePreset* m_preset = nullptr;
    ZRKPatternRecallInfoReader* m_store;
    bool m_selected = false;
    int m_dragOperation = 0;
    std::shared_ptr<const SkinPlaces> m_places;
    juce::Image m_background;
    juce::Image m_selectedBackground;
    juce::Image m_selectedSteps;
    // Where the pictures go, from the places as last resized.
    juce::Point<int> m_backgroundAt;
    juce::Point<int> m_selectedStepsAt;
    std::unique_ptr<TrackIcon> m_icon;
    std::unique_ptr<juce::Label> m_number;
    std::unique_ptr<TrackLabel> m_name;
    std::unique_ptr<ZRKTrackStepComp> m_steps;
    std::unique_ptr<SliderAutomatableAndMIDIAssinable> m_volume;
    std::unique_ptr<SliderAutomatableAndMIDIAssinable> m_pan;
    std::unique_ptr<ButtonMIDIAssignable> m_solo;
    std::unique_ptr<ButtonMIDIAssignable> m_mute;
};

class ZRKAutomationSequencerTrack : public juce::Component,
                                    public TQParameterListener,
                                    public TQGuiMessageListener,
                                    public JuceMorvaneLib::DeclarativeUI::ISmartComponentListener
{
public:
    static constexpr int kToolCount = 5;

    // places: the "automation-track" section of the pattern skin; null: the shipped one.
    ZRKAutomationSequencerTrack(TQGuiInterface& gui, int instrument, ZRKTimer* timer, ZRKPatternRecallInfoReader* store,
                                ZRKPresetFilterManager* filterManager, std::shared_ptr<const SkinPlaces> places = nullptr);
    ~ZRKAutomationSequencerTrack() override;

    void SetPreset(MorvanePreset* preset);
    // The lane menu of "Add Parameter...", at the anchor (or the mouse when none).
    void OpenLaneMenu(JuceMorvaneLib::DeclarativeUI::SmartComponent* anchor);

    int GetInstrument() const { return m_instrument; }
    AutomationList& GetLaneList() const { return *m_list; }
    ZRKSequencerGraphComponent& GetGraph() const { return *m_graph; }
    JuceMorvaneLib::Button& GetTool(int k) const { return *m_tools[static_cast<std::size_t>(k)]; }

    void onSmartComponentClicked(JuceMorvaneLib::DeclarativeUI::SmartComponent* widget,
                                 const juce::MouseEvent& event) override;
    void ParameterChanged(ParamId id, float value) override;
    void OnGuiMessage(int kind, TQGuiMessage* message) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void resized() override;

private:
    void RebuildLaneList();
    void ShowTool(float value);

    TQGuiInterface& m_gui;
    int m_instrument;
    ZRKPatternRecallInfoReader* m_store;
    MorvanePreset* m_preset = nullptr;
    std::unique_ptr<ZRKSequencerGraphComponent> m_graph;
    std::unique_ptr<AutomationList> m_list;
    std::array<std::unique_ptr<JuceMorvaneLib::Button>, kToolCount> m_tools;
    std::shared_ptr<const SkinPlaces> m_places;
};

} // namespace Morvane::Kelto
