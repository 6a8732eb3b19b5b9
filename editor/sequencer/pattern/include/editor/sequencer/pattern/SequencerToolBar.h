#pragma once

// The strip across the top of the pattern editor: the current pattern's bank and pattern to
// switch to, time signature, bars, length and step resolution (each a menu on its button), the
// page of 32 steps shown, the reset menu, and the pattern dragged out of the window as a WAV
// file the engine renders (GuiMessageKind::AudioExport, then the drag when ParamId::ExportProgress
// reports the render done) or as a MIDI file. Menus and drags go through the modal runner. Message
// thread only.

#include "editor/sequencer/pattern/PatternSettings.h"
#include "editor/shell/builder/ViewPlaces.h"
#include "events/TQParameterMessenger.h"
#include "ui/skin/SmartComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace Morvane {
class MorvanePreset;
class TQGuiInterface;
} // namespace Morvane

namespace Morvane::JuceMorvaneLib {
class Button;
}

namespace Morvane::Kelto {

class ZRKPatternRecallInfoReader;

// A value on the toolbar: text only, orange under the mouse or while lit, light blue else.
class ZRKToolbarButton : public juce::TextButton
{
public:
    ZRKToolbarButton();
    void paintButton(juce::Graphics& g, bool over, bool down) override;
};

class ZRKSequencerToolBar : public juce::Component,
                            public juce::Button::Listener,
                            public juce::DragAndDropContainer,
                            public TQKernelListener,
                            public TQParameterListener,
                            public TQGuiMessageListener,
                            public JuceMorvaneLib::DeclarativeUI::ISmartComponentListener
{
public:
    enum Value : int
    {
        kBank,
        kPattern,
        kNumerator,
        kDenominator,
        kBars,
        kLength,
        kResolution,
        kValueCount,
    };

    ZRKSequencerToolBar(TQGuiInterface& gui, ZRKPatternRecallInfoReader* store);
    ~ZRKSequencerToolBar() override;

    void SetPreset(MorvanePreset* preset);
    // The "sequencer-toolbar" places and pictures of the pattern skin (the shipped ones until
    // then); the bar lays itself out again.
    void SetPlaces(std::shared_ptr<const SkinPlaces> places);
    void RefreshTexts();
    void RefreshPageButtons();

    ZRKToolbarButton& GetValueButton(Value value) const { return *m_values[static_cast<std::size_t>(value)]; }
    JuceMorvaneLib::Button& GetAudioExportButton() const { return *m_audioExport; }
    JuceMorvaneLib::Button& GetMidiExportButton() const { return *m_midiExport; }
    JuceMorvaneLib::Button& GetDeleteButton() const { return *m_delete; }
    JuceMorvaneLib::Button& GetPageButton(int page) const { return *m_pages[static_cast<std::size_t>(page)]; }
    const juce::StringArray& GetExportFiles() const { return m_exportFiles; }
    // The WAV the audio export renders into for the preset name, bank and pattern: inside
    // Recordings, a free name when the file exists.
    static juce::File AudioExportTarget(const juce::String& presetName, int bank, int pattern);

    void buttonClicked(juce::Button* button) override;
    void onSmartComponentClicked(JuceMorvaneLib::DeclarativeUI::SmartComponent* widget,
                                 const juce::MouseEvent& event) override;
    void onSmartComponentDragged(JuceMorvaneLib::DeclarativeUI::SmartComponent* widget,
                                 const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void ParameterChanged(ParamId id, float value) override;
    void OnGuiMessage(int kind, TQGuiMessage* message) override;
    void OnKernelMessage(int kind, const std::int32_t* words, int wordCount) override;
    void resized() override;

private:
    struct Current
    {
        int bank;
        int pattern;
        PatternSettings::Settings settings;
    };
    std::optional<Current> ReadCurrent() const;
    PatternSettings::ShownNumbers Shown() const;
    int ShowMenu(const PatternSettings::Menu& items, juce::Component& target) const;
    void OpenMenu(Value value);
    void OpenResetMenu();
    void ApplyPatternLength(int steps);
    void PostTracksReload();
    void StartAudioExport();
    void StartMidiExport();
    juce::String PresetName() const;

    TQGuiInterface& m_gui;
    ZRKPatternRecallInfoReader* m_store;
    MorvanePreset* m_preset = nullptr;
    std::unique_ptr<JuceMorvaneLib::Button> m_audioExport;
    std::unique_ptr<JuceMorvaneLib::Button> m_midiExport;
    std::unique_ptr<JuceMorvaneLib::Button> m_delete;
    std::shared_ptr<const SkinPlaces> m_places;
    std::array<std::unique_ptr<JuceMorvaneLib::Button>, 2> m_pages;
    std::array<std::unique_ptr<ZRKToolbarButton>, kValueCount> m_values;
    juce::StringArray m_exportFiles;
    bool m_dragStarted = false;
};

} // namespace Morvane::Kelto
