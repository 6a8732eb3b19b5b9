#pragma once

// The main window of the editor, the hardware-like front page, in its two editions: the full
// controller's (ZRKKeltoMainPanel, 878 x 649) and the KeltoLE controller's
// (ZRKKeltoLEMainPanel, 878 x 636). The base builds every section both share through the
// edition factory, the selector wheel and its mode buttons, the master volume and swing
// encoders (a right click on the swing one opens its menu), the About and "?" buttons.
// Message thread only.

#include "editor/sequencer/main/ZRKSection.h"

#include "editor/shell/builder/ViewPlaces.h"
#include "editor/shell/panels/ZRKContentPanel.h"
#include "events/TQParameterMessenger.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

namespace Morvane {
class MorvanePresetFilterManager;
}
namespace Morvane::JuceMorvaneLib::DeclarativeUI {
class SmartComponent;
}

namespace Morvane::Kelto {

class ZRKEncoder;
class ZRKInstrumentEditSection;
class ZRKInstrumentSelector;
class ZRKKeltoLESequencerStepButtons;
class ZRKPatternRecallInfoReader;
class ZRKSeqSectionStepComp;
class ZRKPresetChunkManager;
class ZRKPresetFilterManager;
class ZRKPresetManager;
class ZRKWheelHandler;

// A wheel-mode button (kind 0 project, 1 kit, 2 instrument): its normal and on images, sized
// to the normal one; only pixels of it at least half opaque take clicks.
class ZRKWheelModeSelectionButton : public juce::Button
{
public:
    ZRKWheelModeSelectionButton(TQGuiInterface* gui, int wheelKind, const juce::String& name);
    bool hitTest(int x, int y) override;
    void paintButton(juce::Graphics&, bool, bool) override {}
    int GetWheelKind() const { return m_kind; }
    const juce::Image& GetNormalImage() const { return m_normal; }
    const juce::Image& GetOnImage() const { return m_on; }

protected:
    int NormalAlpha(int x, int y) const;

    TQGuiInterface* m_gui;
    int m_kind;
    juce::Image m_normal;
    juce::Image m_on;
};

// Also takes clicks on a 10-pixel ring inside its round edge; draws the on image when on, the
// normal one under the mouse (the panel's background shows it off).
class ZRKKeltoWheelModeSelectionButton : public ZRKWheelModeSelectionButton
{
public:
    using ZRKWheelModeSelectionButton::ZRKWheelModeSelectionButton;
    bool hitTest(int x, int y) override;
    void paintButton(juce::Graphics& g, bool over, bool down) override;
};

class ZRKKeltoLEWheelModeSelectionButton : public ZRKWheelModeSelectionButton
{
public:
    ZRKKeltoLEWheelModeSelectionButton(TQGuiInterface* gui, int wheelKind, const juce::String& name);
    void paintButton(juce::Graphics& g, bool over, bool down) override;
    const juce::Image& GetPressedImage() const { return m_pressed; }

private:
    juce::Image m_pressed;
};

// "?": the shortcut overlay's switch, drawn as its text only.
class ZRKInfoButton : public juce::TextButton
{
public:
    ZRKInfoButton();
    void paintButton(juce::Graphics& g, bool over, bool down) override;
};

class ZRKMainPanel : public UIEventSender,
                     public ZRKContentPanel,
                     public juce::Button::Listener,
                     public TQParameterListener
{
public:
    static constexpr ParamId kMasterVolume = ParamId::MasterVolume;
    static constexpr ParamId kSwing = ParamId::ShuffleAmount;
    static constexpr ParamId kSwingRange = ParamId::SwingResolution;
    static constexpr ParamId kVelocityEmphasis = ParamId::SwingVelocity;

    ZRKMainPanel(TQGuiInterface* gui, ZRKTimer* timer, void* context, ZRKPatternRecallInfoReader* patterns,
                 ZRKWheelHandler* wheelHandler, ZRKPresetChunkManager* chunks, ZRKPresetManager* presets,
                 ZRKPresetFilterManager* filterManager, MorvanePresetFilterManager* morvaneFilterManager);
    ~ZRKMainPanel() override;

    void SetPreset(MorvanePreset* preset) override;
    virtual void ReloadSkinImages();
    void ShowSwingMenu();

    void buttonClicked(juce::Button* button) override;
    void ParameterChanged(ParamId id, float value) override;
    void mouseDown(const juce::MouseEvent& event) override;

    MorvanePreset* GetCurrentPreset() const { return m_currentPreset; }
    ZRKSection* GetSequencerSection() const { return m_sequencer.get(); }
    ZRKSeqSectionStepComp* GetStepComponent() const { return m_stepComponent.get(); }
    ZRKSection* GetInstrumentSelectSection() const { return m_instrumentSelect.get(); }
    ZRKSection* GetPatternRecallSection() const { return m_patternRecall.get(); }
    ZRKSection* GetMainSection() const { return m_mainSection.get(); }
    ZRKSection* GetLivePadSection() const { return m_livePad.get(); }
    ZRKSection* GetLcdScreen() const { return m_lcd.get(); }
    ZRKInstrumentSelector* GetInstrumentSelector() const { return m_selector.get(); }
    ZRKWheelModeSelectionButton* GetKitButton() const { return m_kitButton.get(); }
    ZRKWheelModeSelectionButton* GetInstrButton() const { return m_instrButton.get(); }
    juce::ImageButton& GetAboutButton() const { return *m_aboutButton; }
    ZRKInfoButton& GetInfoButton() const { return *m_infoButton; }
    ZRKEncoder& GetVolumeEncoder() const { return *m_volumeEncoder; }
    ZRKEncoder& GetSwingEncoder() const { return *m_swingEncoder; }
    // Never added to the panel: it only has its place.
    juce::TextButton& GetCpuButton() const { return *m_cpuButton; }
    bool IsWhiteLook() const { return m_whiteLook; }

protected:
    // Places the children both editions have from the edition's skin section.
    void PlaceSharedChildren();
    // The About button's images (rescaled with the button, proportions kept).
    void SetAboutImage(const juce::Image& image);
    void AddChild(juce::Component* child);
    // The wheel mode a click on "Kit" or "Instr" chose; true when the button was one of them.
    // The radio group turning the other button off tells of a click too: only the one turned
    // on writes.
    bool WriteWheelModeOf(juce::Button* button);

    ZRKPresetManager* m_presetManager;
    ZRKPresetChunkManager* m_chunkManager;
    ZRKWheelHandler* m_wheelHandler;
    MorvanePreset* m_currentPreset = nullptr;
    bool m_whiteLook = false;
    // The edition's section of the main page's skin.
    std::shared_ptr<const SkinPlaces> m_places;

    std::unique_ptr<ZRKSection> m_instrumentSelect;
    std::unique_ptr<ZRKSection> m_patternRecall;
    std::unique_ptr<ZRKSection> m_livePad;
    std::unique_ptr<ZRKSection> m_lcd;
    std::unique_ptr<ZRKSection> m_mainSection;
    std::unique_ptr<ZRKInstrumentSelector> m_selector;
    std::unique_ptr<ZRKSection> m_sequencer;
    std::unique_ptr<ZRKSeqSectionStepComp> m_stepComponent;
    std::unique_ptr<ZRKWheelModeSelectionButton> m_instrButton;
    std::unique_ptr<ZRKWheelModeSelectionButton> m_kitButton;
    std::unique_ptr<juce::ImageButton> m_aboutButton;
    std::unique_ptr<ZRKEncoder> m_swingEncoder;
    std::unique_ptr<ZRKInfoButton> m_infoButton;
    std::unique_ptr<ZRKEncoder> m_volumeEncoder;
    std::unique_ptr<juce::TextButton> m_cpuButton;
};

class ZRKKeltoMainPanel : public ZRKMainPanel
{
public:
    static constexpr int kWidth = 878;
    static constexpr int kHeight = 649;

    ZRKKeltoMainPanel(TQGuiInterface* gui, ZRKTimer* timer, void* context, ZRKPatternRecallInfoReader* patterns,
                      ZRKWheelHandler* wheelHandler, ZRKPresetChunkManager* chunks, ZRKPresetManager* presets,
                      ZRKPresetFilterManager* filterManager, MorvanePresetFilterManager* morvaneFilterManager);
    ~ZRKKeltoMainPanel() override;

    void SetPreset(MorvanePreset* preset) override;
    void ToggleWhiteLook() override;
    void buttonClicked(juce::Button* button) override;
    void ParameterChanged(ParamId id, float value) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    ZRKInstrumentEditSection* GetInstrumentEditSection() const { return m_editSection.get(); }

private:
    std::unique_ptr<ZRKInstrumentEditSection> m_editSection;
};

class ZRKKeltoLEMainPanel : public ZRKMainPanel
{
public:
    static constexpr int kWidth = 878;
    static constexpr int kHeight = 636;
    static constexpr ParamId kStepMode = ParamId::StepMode;
    static constexpr int kStepModes = 5;

    ZRKKeltoLEMainPanel(TQGuiInterface* gui, ZRKTimer* timer, void* context, ZRKPatternRecallInfoReader* patterns,
                        ZRKWheelHandler* wheelHandler, ZRKPresetChunkManager* chunks, ZRKPresetManager* presets,
                        ZRKPresetFilterManager* filterManager, MorvanePresetFilterManager* morvaneFilterManager);
    ~ZRKKeltoLEMainPanel() override;

    // The mode background's picture of a step mode (empty for an unknown mode).
    std::string ModeBackgroundPath(int stepMode) const;

    void ReloadSkinImages() override;
    void buttonClicked(juce::Button* button) override;
    void ParameterChanged(ParamId id, float value) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    ZRKWheelModeSelectionButton* GetProjectButton() const { return m_projectButton.get(); }
    JuceMorvaneLib::DeclarativeUI::SmartComponent& GetModeBackground() const { return *m_modeBackground; }
    ZRKKeltoLESequencerStepButtons& GetStepStrip() const { return *m_stepStrip; }

private:
    std::unique_ptr<JuceMorvaneLib::DeclarativeUI::SmartComponent> m_modeBackground;
    std::unique_ptr<ZRKWheelModeSelectionButton> m_projectButton;
    std::unique_ptr<ZRKKeltoLESequencerStepButtons> m_stepStrip;
    juce::Image m_background;
};

} // namespace Morvane::Kelto
