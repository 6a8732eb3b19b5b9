#pragma once

// The pattern editor: the toolbar on top and, below it, the tracks view: one row per
// instrument and the selected instrument's automation track, over beat bands that follow the
// current pattern's time signature and resolution. The root content view holds it as the
// pattern slot's panel and gives it the project preset. Message thread only.

#include "editor/sequencer/pattern/SequencerToolBar.h"
#include "editor/sequencer/pattern/SequencerTracks.h"
#include "editor/shell/panels/ZRKContentPanel.h"

#include "base/midi/MorvaneMidiManager.h"
#include "events/TQParameterMessenger.h"

#include <array>
#include <memory>

namespace Morvane::Kelto {

class ZRKTracksView : public juce::Component,
                      public TQParameterListener,
                      public MorvaneMidiManagerListener,
                      public juce::DragAndDropContainer,
                      public TQGuiMessageListener
{
public:
    static constexpr int kHeight = 640;
    static constexpr int kFirstNote = 60;

    ZRKTracksView(TQGuiInterface& gui, ZRKTimer* timer, ZRKPatternRecallInfoReader* store,
                  ZRKPresetFilterManager* filterManager);
    ~ZRKTracksView() override;

    void SetPreset(MorvanePreset* preset);
    ZRKBasicSequencerTrack& GetTrack(int i) const { return *m_tracks[static_cast<std::size_t>(i)]; }
    ZRKAutomationSequencerTrack& GetAutomationTrack() const { return *m_automation; }
    int GetSelectedIndex() const { return m_selected; }
    // A places section of the pattern skin (read once, when the view is made), backed by the
    // shipped one.
    std::shared_ptr<const SkinPlaces> GetPlaces(const std::string& title) const;

    void resized() override;
    void ParameterChanged(ParamId id, float value) override;
    void OnNote(int note, bool on) override;
    void OnGuiMessage(int, TQGuiMessage*) override {}
    bool shouldDropFilesWhenDraggedExternally(const juce::DragAndDropTarget::SourceDetails& details,
                                              juce::StringArray& files, bool& canMoveFiles) override;

private:
    void ReadPatternPlaces();

    TQGuiInterface& m_gui;
    ZRKTimer* m_timer;
    ZRKPatternRecallInfoReader* m_store;
    ZRKPresetFilterManager* m_filterManager;
    int m_selected = 0;
    MorvanePreset* m_preset = nullptr;
    std::unique_ptr<ZRKAutomationSequencerTrack> m_automation;
    std::unique_ptr<KeltoUIBuilder> m_builder;
    std::shared_ptr<const SkinPlaces> m_places;
    std::shared_ptr<const SkinPlaces> m_automationPlaces;
    std::array<std::unique_ptr<ZRKBasicSequencerTrack>, 16> m_tracks;
    MorvaneMidiManagerInterface* m_midi = nullptr;
};

class ZRKSequencerView : public ZRKContentPanel, public TQParameterListener
{
public:
    static constexpr int kStepWidth = 19;

    ZRKSequencerView(TQGuiInterface& gui, ZRKTimer* timer, ZRKPatternRecallInfoReader* store,
                     ZRKPresetFilterManager* filterManager);
    ~ZRKSequencerView() override;

    void SetPreset(MorvanePreset* preset) override;
    ZRKSequencerToolBar& GetToolBar() const { return *m_toolbar; }
    ZRKTracksView& GetTracksView() const { return *m_tracks; }
    // The width of one beat band for the current pattern (0 when none can be read).
    int BeatBandWidth() const;

    void ParameterChanged(ParamId id, float value) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    TQGuiInterface& m_gui;
    ZRKPatternRecallInfoReader* m_store;
    MorvanePreset* m_preset = nullptr;
    std::unique_ptr<ZRKSequencerToolBar> m_toolbar;
    std::unique_ptr<ZRKTracksView> m_tracks;
    std::shared_ptr<const SkinPlaces> m_places;
    juce::Rectangle<int> m_rowBands;
    juce::Rectangle<int> m_automationBands;
};

} // namespace Morvane::Kelto
