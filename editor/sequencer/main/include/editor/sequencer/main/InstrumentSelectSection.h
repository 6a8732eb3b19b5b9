#pragma once

// The lower part of the main window: the sixteen pads, the instruments' names, the
// user-assigned encoders and the pad-mode buttons. A pad plays, selects, mutes or solos its
// instrument by the pad mode (ParamId::PadMode); the section mirrors the controller's pad LEDs and
// flashes pads played from anywhere (GuiMessageKind::PlayPad, MIDI notes 60-75). Message thread
// only.

#include "editor/sequencer/main/InstrumentButton.h"
#include "editor/sequencer/main/ZRKSection.h"

#include "base/midi/MorvaneMidiManager.h"
#include "events/TQParameterMessenger.h"
#include "events/ZRKTimerListener.h"
#include "editor/shell/builder/ViewPlaces.h"
#include "ui/skin/SmartComponent.h"

#include <array>
#include <memory>
#include <string>

namespace Morvane::Kelto {

class ZRKKnobParameterComp;
class ZRKPresetFilterManager;

// The section of that title of the main page's skin as found in the resources, backed by the
// shipped one (ViewPlaces.h); the shipped one alone when the file is missing or in error (logged).
std::shared_ptr<const SkinPlaces> MainPagePlaces(TQGuiInterface& gui, const std::string& title);
// The film of the small edition's encoders, as the main page's skin gives it.
juce::Image SmallEditionDialFilm(TQGuiInterface& gui);

class ZRKInstrumentSelectSection : public UIEventSender,
                                   public ZRKSection,
                                   public juce::Button::Listener,
                                   public juce::DragAndDropContainer,
                                   public ZRKInstrumentButtonOwner,
                                   public TQParameterListener,
                                   public TQGuiMessageListener,
                                   public MorvaneMidiManagerListener,
                                   public ZRKTimerListener,
                                   public TQKernelListener
{
public:
    static constexpr int kPads = 16;
    static constexpr int kColumns = 8;

    ZRKInstrumentSelectSection(TQGuiInterface* gui, ZRKTimer* timer, void* context, ZRKPresetFilterManager* filterManager);
    ~ZRKInstrumentSelectSection() override;

    void SetPreset(MorvanePreset* preset) override;
    void Update(bool reload);
    void UpdateNames();
    void SelectInstrument(int index);
    void ReloadSkinImages();
    int PadPressed(int pad, bool forced, juce::Component* padComponent) override;

    void ParameterChanged(ParamId id, float value) override;
    void buttonClicked(juce::Button* button) override;
    void OnKernelMessage(int subCode, const std::int32_t* words, int wordCount) override;
    void OnGuiMessage(int kind, TQGuiMessage* message) override;
    void OnNote(int note, bool on) override;
    void OnTimer(int id, int value) override;
    void paint(juce::Graphics& g) override;

    ZRKInstrumentButton& GetPad(int index) const { return *m_pads[static_cast<size_t>(index)]; }
    juce::Label& GetUpperLabel(int column) const { return *m_upperLabels[static_cast<size_t>(column)]; }
    juce::Label& GetLowerLabel(int column) const { return *m_lowerLabels[static_cast<size_t>(column)]; }
    TQSwitchButton& GetColumnButton(int column) const { return *m_columnButtons[static_cast<size_t>(column)]; }
    TQSwitchButton& GetBankButton() const { return *m_bankButton; }
    TQSwitchButton& GetMuteModeButton() const { return *m_muteButton; }
    TQSwitchButton& GetSoloModeButton() const { return *m_soloButton; }
    TQSwitchButton& GetSelectModeButton() const { return *m_selectButton; }
    ZRKKnobParameterComp& GetKnobParameters() const { return *m_knobs; }
    int GetSelected() const { return m_selected; }
    int GetHoverColumn() const { return m_hoverColumn; }

    // A drum name without the kit's name and the "_" after it.
    static juce::String ShownName(const juce::String& drumName, const juce::String& kitName);

protected:
    // The mode buttons' "Clear" captions, where the section's places put them.
    void SetClearLabels();
    void TakeCurrentPreset();
    void FlashPad(int pad);
    void MuteOrSoloChanged(int mode, ParamId first, int id, float value, TQSwitchButton& modeButton);

    ZRKPresetFilterManager* m_filterManager;
    std::unique_ptr<ZRKKnobParameterComp> m_knobs;
    std::array<std::unique_ptr<ZRKInstrumentButton>, kPads> m_pads;
    std::array<std::unique_ptr<juce::Label>, kColumns> m_upperLabels;
    std::array<std::unique_ptr<juce::Label>, kColumns> m_lowerLabels;
    std::array<std::unique_ptr<TQSwitchButton>, kColumns> m_columnButtons;
    std::unique_ptr<TQSwitchButton> m_bankButton;
    std::unique_ptr<TQSwitchButton> m_muteButton;
    std::unique_ptr<TQSwitchButton> m_soloButton;
    std::unique_ptr<TQSwitchButton> m_selectButton;
    int m_padMode = 0;
    int m_selected = 0;
    bool m_bankA = true;
    int m_hoverColumn = -1;
    // The hovered column's gap, its mark drawn at its right edge.
    juce::Rectangle<int> m_hoverMark;
    std::vector<ParamId> m_registered;
    // Where the children go (the main page skin's section of the edition).
    std::shared_ptr<const SkinPlaces> m_places;
};

// The full edition's numbered select button, with the instrument and insert-effect menu on
// the right button.
class ZRKInstrumentSelectButton : public juce::Button, public TQParameterListener
{
public:
    ZRKInstrumentSelectButton(TQGuiInterface* gui, int index, const juce::String& name);
    ~ZRKInstrumentSelectButton() override;

    int GetIndex() const { return m_index; }
    void ShowInstrumentMenu();

    void mouseDown(const juce::MouseEvent& event) override;
    void paintButton(juce::Graphics& g, bool over, bool down) override;
    void ParameterChanged(ParamId id, float value) override;

private:
    TQGuiInterface* m_gui;
    int m_index;
};

class ZRKKeltoInstrumentSelectSection : public ZRKInstrumentSelectSection
{
public:
    ZRKKeltoInstrumentSelectSection(TQGuiInterface* gui, ZRKTimer* timer, void* context,
                                    ZRKPresetFilterManager* filterManager);
    ~ZRKKeltoInstrumentSelectSection() override;

    void SetPreset(MorvanePreset* preset) override;
    void buttonClicked(juce::Button* button) override;
    void mouseMove(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void resized() override;
    void ParameterChanged(ParamId id, float value) override;

    ZRKInstrumentSelectButton& GetSelectButton(int column) const { return *m_selectButtons[static_cast<size_t>(column)]; }

private:
    void ShowBank();
    // The column whose gap right of it holds the point, or -1.
    int GapColumnAt(juce::Point<float> point) const;

    std::array<std::unique_ptr<ZRKInstrumentSelectButton>, kColumns> m_selectButtons;
};

class ZRKKeltoLEInstrumentSelectSection : public ZRKInstrumentSelectSection
{
public:
    ZRKKeltoLEInstrumentSelectSection(TQGuiInterface* gui, ZRKTimer* timer, void* context,
                                      ZRKPresetFilterManager* filterManager);
    ~ZRKKeltoLEInstrumentSelectSection() override;

    void resized() override;
    void ParameterChanged(ParamId id, float value) override;

    juce::Component& GetSurround() const { return *m_surround; }

private:
    void PlaceSurround();

    std::unique_ptr<JuceMorvaneLib::DeclarativeUI::SmartComponent> m_surround;
};

} // namespace Morvane::Kelto
