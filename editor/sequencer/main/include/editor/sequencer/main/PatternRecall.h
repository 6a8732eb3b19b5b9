#pragma once

// The pattern recall area of the main window and the erase button.
// - ZRKPatternRecallSection (KeltoLE): the song-mode button (ParamId::SongOnOff) only.
// - ZRKKeltoPatternRecallSection (full edition): also the four bank buttons and the ring of 16
//   pattern buttons. A bank click writes ParamId::QueuedBank; a pattern click posts ChoosePattern
//   [pattern, bank], which switches at once when the transport is stopped (or song mode is off and
//   ParamId::Quantise is on) and waits for the end of the playing pattern otherwise. The lights
//   follow ParamId::Pattern, CurrentPattern, the controller's LED words and the copy/erase mode
//   (ParamId::CopyMode: all lit).
// - ZRKEraseButton (ParamId::CopyMode): a click enters erase (1), or copy (2) with Shift
//   (ParamId::PadMode = 1), or leaves either; a press held 2000 ms sends LongPress and clicks
//   nothing.
//   ZRKKeltoLEEraseButton toggles erase only and shows dark in copy mode.
// Banks outside 0-3 and patterns outside 0-15 light nothing. Message thread only.

#include "editor/sequencer/main/ZRKSection.h"

#include "editor/shell/builder/ViewPlaces.h"
#include "editor/shell/widgets/SwitchButton.h"
#include "events/TQParameterMessenger.h"
#include "ui/skin/SmartComponent.h"

#include <array>
#include <memory>

namespace Morvane::JuceMorvaneLib {
class Button;
}

namespace Morvane::Kelto {

class ZRKPatternDraggableImageButton;
class ZRKPatternRecallDraggableImageButton;
class ZRKPatternRecallInfoReader;

class ZRKEraseButton : public TQSwitchButton, public juce::Timer
{
public:
    static constexpr ParamId kMode = ParamId::CopyMode;
    static constexpr int kHoldMilliseconds = 2000;

    explicit ZRKEraseButton(TQGuiInterface* gui, ParamId parameterId = kMode);
    // The copy button's images and parameter.
    ZRKEraseButton(TQGuiInterface* gui, ParamId parameterId, const Images& images);

    void buttonClicked(juce::Button* button) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void timerCallback() override;
};

class ZRKKeltoLEEraseButton : public ZRKEraseButton
{
public:
    using ZRKEraseButton::ZRKEraseButton;
    void buttonClicked(juce::Button* button) override;
    void ParameterChanged(ParamId id, float value) override;
};

class ZRKPatternRecallSection : public UIEventSender,
                                public ZRKSection,
                                public JuceMorvaneLib::DeclarativeUI::ISmartComponentListener,
                                public TQParameterListener,
                                public TQKernelListener
{
public:
    static constexpr ParamId kSongMode = ParamId::SongOnOff;
    static constexpr int kSongLight = 45;

    ZRKPatternRecallSection(TQGuiInterface* gui, ZRKTimer* timer, void* context, ZRKPatternRecallInfoReader* patterns);
    ~ZRKPatternRecallSection() override;

    bool hitTest(int x, int y) override;
    void SetPreset(MorvanePreset* preset) override;
    void onSmartComponentClicked(JuceMorvaneLib::DeclarativeUI::SmartComponent* widget,
                                 const juce::MouseEvent& event) override;
    void ParameterChanged(ParamId id, float value) override;
    void OnKernelMessage(int kind, const std::int32_t* words, int wordCount) override;

    JuceMorvaneLib::Button& GetSongButton() const { return *m_songButton; }

protected:
    // Replaces the song button (the full edition's pictures).
    void SetSongButton(std::unique_ptr<JuceMorvaneLib::Button> button);

    ZRKPatternRecallInfoReader* m_patterns;
    // Where the ring's buttons go and the song button's pictures (the main page skin's).
    std::shared_ptr<const SkinPlaces> m_places;
    std::unique_ptr<JuceMorvaneLib::Button> m_songButton;
};

class ZRKKeltoPatternRecallSection : public ZRKPatternRecallSection,
                                     public juce::Button::Listener,
                                     public TQGuiMessageListener
{
public:
    static constexpr int kBanks = 4;
    static constexpr int kPatterns = 16;

    ZRKKeltoPatternRecallSection(TQGuiInterface* gui, ZRKTimer* timer, void* context,
                                 ZRKPatternRecallInfoReader* patterns);
    ~ZRKKeltoPatternRecallSection() override;

    void ReloadImages();
    bool hitTest(int x, int y) override;
    void resized() override;
    void SetPreset(MorvanePreset* preset) override;
    void buttonClicked(juce::Button* button) override;
    void OnGuiMessage(int kind, TQGuiMessage* message) override;
    void OnKernelMessage(int kind, const std::int32_t* words, int wordCount) override;
    void ParameterChanged(ParamId id, float value) override;

    TQSwitchButton& GetBankButton(int i) const;
    TQSwitchButton& GetPatternButton(int j) const;
    int GetCurrentBank() const { return m_currentBank; }
    int GetCurrentPattern() const { return m_currentPattern; }
    int GetPendingBank() const { return m_pendingBank; }
    int GetPendingPattern() const { return m_pendingPattern; }

private:
    void SetCurrent(int pattern, int bank);
    void SetPendingBank(int bank);
    void ChoosePattern(int pattern);
    bool CopyEraseMode() const;

    std::array<std::unique_ptr<ZRKPatternRecallDraggableImageButton>, kBanks> m_banks;
    std::array<std::unique_ptr<ZRKPatternDraggableImageButton>, kPatterns> m_patternButtons;
    int m_currentBank = -1;
    int m_currentPattern = -1;
    int m_pendingBank = -1;
    int m_pendingPattern = -1;
};

} // namespace Morvane::Kelto
