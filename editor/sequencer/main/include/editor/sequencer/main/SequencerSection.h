#pragma once

// The sequencer strip of the main window and its row of 16 step buttons.
// - ZRKSequencerSection: loop on/off (ParamId::LoopMode), loop size (ParamId::LoopDivide, over
//   the loop-divide range ParamId::LoopLevels) and position (ParamId::LoopPosition, moved by a
//   step or a loop size, ParamId::LoopMoveMode, chosen from a right-click menu), accent mode
//   (ParamId::AccentMode), the erase button (ParamId::CopyMode) and the two page buttons
//   (ParamId::PageDown, ParamId::PageUp, momentary; a right click offers "Follow current step",
//   ParamId::FollowMode). Every gesture is a parameter write; the engine edits and the section
//   follows the echoes and the controller's LED words. ZRKKeltoSequencerSection and
//   ZRKKeltoLESequencerSection lay it out (the KeltoLE one adds the copy button, the page
//   indicators following ParamId::CurrentSteps and hides accent outside Seq step mode).
// - ZRKSeqSectionStepComp: the step row (a section-mode ZRKSequencerStepsComponent). A click
//   on button n writes ParamId::StepButtons = n and nothing else: the engine presses its step
//   button n. The KeltoLE row also chooses banks, patterns and song groups in its step modes
//   (ParamId::StepMode).
// Message thread only.

#include "editor/sequencer/main/PatternRecall.h"
#include "editor/sequencer/main/ZRKSection.h"

#include "editor/sequencer/pattern/StepEditor.h"
#include "editor/shell/builder/ViewPlaces.h"
#include "editor/shell/widgets/SwitchButton.h"
#include "events/TQParameterMessenger.h"

#include <array>
#include <memory>
#include <string>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {
class SmartComponent;
}

namespace Morvane::Kelto {

class ZRKEncoder;
class ZRKPatternRecallInfoReader;
class ZRKSeqSectionStepComp;

// Told of a step press while the controller edits the pattern length.
class SeqSectionStepCompListener
{
public:
    virtual ~SeqSectionStepCompListener() = default;
    virtual bool StepPressed(int step) = 0;
};

// A momentary button: 1 while pressed, 0 at the release; the right button never presses.
class ZRKPressShiftButton : public TQSwitchButton
{
public:
    ZRKPressShiftButton(TQGuiInterface* gui, ParamId parameterId, const Images& images);
    ParamId GetPressParameter() const { return m_pressParameter; }
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;

private:
    ParamId m_pressParameter;
};

// The KeltoLE copy button: copy mode (2) on and off.
class ZRKCopyButton : public ZRKEraseButton
{
public:
    using ZRKEraseButton::ZRKEraseButton;
    void buttonClicked(juce::Button* button) override;
    void ParameterChanged(ParamId id, float value) override;
};

class ZRKSequencerSection : public ZRKSection,
                            public UIEventSender,
                            public juce::Slider::Listener,
                            public juce::DragAndDropContainer,
                            public TQKernelListener,
                            public SeqSectionStepCompListener,
                            public TQParameterListener
{
public:
    // The most the engine writes for the loop-divide range.
    static constexpr int kMaxLoopLevels = 5;
    static constexpr int kRefreshAllTracks = 16;

    ZRKSequencerSection(TQGuiInterface* gui, ZRKTimer* timer, void* context, ZRKPatternRecallInfoReader* patterns);
    ~ZRKSequencerSection() override;

    void SetStepComponent(ZRKSeqSectionStepComp* steps) { m_steps = steps; }
    void SetPreset(MorvanePreset* preset) override;
    void RefreshLoopRanges();
    // The right-click menu of the loop-position encoder.
    void ShowLoopMoveMenu();

    void mouseDown(const juce::MouseEvent& event) override;
    void sliderValueChanged(juce::Slider*) override {}
    bool StepPressed(int step) override;
    void ParameterChanged(ParamId id, float value) override;
    void OnKernelMessage(int kind, const std::int32_t* words, int wordCount) override;

    ZRKEncoder& GetLoopDivide() const { return *m_loopDivide; }
    ZRKEncoder& GetLoopPosition() const { return *m_loopPosition; }
    TQSwitchButton& GetLoopMode() const { return *m_loopMode; }
    ZRKPressShiftButton& GetPageBack() const { return *m_pageBack; }
    ZRKPressShiftButton& GetPageForward() const { return *m_pageForward; }
    TQSwitchButton& GetAccent() const { return *m_accent; }
    ZRKEraseButton& GetEraseButton() const { return *m_erase; }
    int GetPressedStep() const { return m_pressedStep; }

protected:
    void ReloadImages();
    // Puts the child's corner at the key's place in the section, its size kept (its pictures').
    void PlaceCorner(juce::Component& child, const std::string& key);

    ZRKPatternRecallInfoReader* m_patterns;
    // The edition's section of the main page's skin.
    std::shared_ptr<const SkinPlaces> m_places;
    std::unique_ptr<ZRKEncoder> m_loopDivide;
    std::unique_ptr<TQSwitchButton> m_loopMode;
    std::unique_ptr<ZRKEncoder> m_loopPosition;
    std::unique_ptr<ZRKPressShiftButton> m_pageBack;
    std::unique_ptr<ZRKPressShiftButton> m_pageForward;
    std::unique_ptr<TQSwitchButton> m_accent;
    std::unique_ptr<ZRKEraseButton> m_erase;
    ZRKSeqSectionStepComp* m_steps = nullptr;
    bool m_lengthEdit = false;
    int m_pressedStep = 255;
};

class ZRKKeltoSequencerSection : public ZRKSequencerSection
{
public:
    ZRKKeltoSequencerSection(TQGuiInterface* gui, ZRKTimer* timer, void* context, ZRKPatternRecallInfoReader* patterns);
    void resized() override;
};

class ZRKKeltoLESequencerSection : public ZRKSequencerSection
{
public:
    ZRKKeltoLESequencerSection(TQGuiInterface* gui, ZRKTimer* timer, void* context,
                               ZRKPatternRecallInfoReader* patterns);
    ~ZRKKeltoLESequencerSection() override;
    void resized() override;
    void ParameterChanged(ParamId id, float value) override;

    TQSwitchButton& GetIndicator(int i) const { return *m_indicators.at(static_cast<std::size_t>(i)); }
    ZRKCopyButton& GetCopyButton() const { return *m_copy; }
    JuceMorvaneLib::DeclarativeUI::SmartComponent& GetAccentBackground() const { return *m_accentBg; }

private:
    std::unique_ptr<JuceMorvaneLib::DeclarativeUI::SmartComponent> m_positionBg;
    std::unique_ptr<JuceMorvaneLib::DeclarativeUI::SmartComponent> m_accentBg;
    std::array<std::unique_ptr<TQSwitchButton>, 4> m_indicators;
    std::unique_ptr<ZRKCopyButton> m_copy;
};

// --- the step row ---

class ZRKSeqSectionStepComp : public ZRKSequencerStepsComponent, public TQKernelListener
{
public:
    static constexpr int kPitch = 39;

    ZRKSeqSectionStepComp(TQGuiInterface& gui, SeqSectionStepCompListener* listener, int track, ZRKTimer* timer,
                          ZRKPatternRecallInfoReader* patterns, bool keltoLE = false);
    ~ZRKSeqSectionStepComp() override;

    void SetStepPitch(int pitch);
    int GetStepPitch() const { return m_stepWidth; }

    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;
    void SetStep(int step, bool on) override;
    void Refresh() override;
    void ParameterChanged(ParamId id, float value) override;
    void OnKernelMessage(int kind, const std::int32_t* words, int wordCount) override;

protected:
    void LayOutButtons() override;
    // The text over button i, fitted into its place.
    void DrawUnder(juce::Graphics& g, int i, const juce::String& text, int y) const;
    bool SongMode() const;

    SeqSectionStepCompListener* m_listener;
};

class ZRKKeltoSeqSectionStepComp : public ZRKSeqSectionStepComp
{
public:
    ZRKKeltoSeqSectionStepComp(TQGuiInterface& gui, SeqSectionStepCompListener* listener, int track, ZRKTimer* timer,
                               ZRKPatternRecallInfoReader* patterns);
};

class ZRKKeltoLESeqSectionStepComp : public ZRKSeqSectionStepComp
{
public:
    static constexpr int kLEPitch = 47;

    ZRKKeltoLESeqSectionStepComp(TQGuiInterface& gui, SeqSectionStepCompListener* listener, int track,
                                 ZRKTimer* timer, ZRKPatternRecallInfoReader* patterns);
    ~ZRKKeltoLESeqSectionStepComp() override;

    void paintOverChildren(juce::Graphics& g) override;
    void SetStep(int step, bool on) override;
    void Refresh() override;
    void ParameterChanged(ParamId id, float value) override;
    void OnKernelMessage(int kind, const std::int32_t* words, int wordCount) override;

    // The step-mode text over button i ("-8" ... "+7" in Tune mode at offset 0).
    juce::String LabelOf(int i) const;

private:
    int StepMode() const;
};

} // namespace Morvane::Kelto
