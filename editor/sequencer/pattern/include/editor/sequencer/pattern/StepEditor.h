#pragma once

// The step editor: one track of the current pattern (ParamId::Bank, ParamId::Pattern) as a row of
// step buttons, edited by pressing and dragging across them.
// - ZRKSeqMouseEditableComponent turns a press and the drag that follows into calls of EditAt,
//   one undo transaction per gesture; the automation graph shares it.
// - ZRKSequencerStepsComponent owns the buttons. Pattern-view mode: 32 buttons, half of the
//   pattern (page ParamId::CurrentSteps / 2), each press or drag an undoable trig edit. Section
//   mode: 16 hardware-like buttons of one page with shortcut captions; the main panel's step row
//   derives from it and replaces SetStep.
// - ZRKTrackStepComp: a pattern-editor track's row, button i at 19 x i.
// Bank, pattern, page and track pass through the editor's index checks: out of range, nothing
// is edited or lit. Message thread only.

#include "editor/shell/panels/UIEventSender.h"
#include "events/TQParameterMessenger.h"
#include "events/ZRKTimerListener.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <vector>

namespace Morvane {
class TQGuiInterface;
}

namespace Morvane::Kelto {

class ZRKPatternRecallInfoReader;
class ZRKStepSeqButton;

// A pattern of the store.
struct PatternRef
{
    int bank;
    int pattern;
};
// The current bank and pattern (ParamId::Bank, ParamId::Pattern), when both are in range.
std::optional<PatternRef> CurrentPatternOf(TQGuiInterface& gui);

// Where the pattern editor's step rows and tracks take dropped files: REX loops (".rex",
// ".rx2", ".rcy" in any case) one way, anything else as a MIDI file. Only the first file
// counts.
class ZRKMidiAndRexFileDragAndDropTarget : public juce::FileDragAndDropTarget
{
public:
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    static bool IsRexFile(const juce::String& path);

protected:
    virtual void OnMidiFileDropped(const juce::String& path) = 0;
    virtual void OnRexFileDropped(const juce::String& path) = 0;
};

class ZRKSeqMouseEditableComponent : public juce::Component, public UIEventSender, public TQParameterListener
{
public:
    static constexpr int kDefaultStepWidth = 19;

    ZRKSeqMouseEditableComponent(TQGuiInterface& gui, int track, ZRKTimer* timer, ZRKPatternRecallInfoReader* store);
    ~ZRKSeqMouseEditableComponent() override;

    // Applies the gesture at the point; true when something changed.
    virtual bool EditAt(int x, int y, const juce::MouseEvent& event) = 0;

    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;

    int GetTrack() const { return m_track; }
    int GetStepCount() const { return m_stepCount; }
    bool IsPressed() const { return m_pressed; }

    std::optional<PatternRef> CurrentPattern() const { return CurrentPatternOf(Gui()); }
    // The shown 16-step page (ParamId::CurrentSteps), when in range.
    std::optional<int> CurrentPage() const;

protected:
    TQGuiInterface& Gui() const { return *m_gui; }

    int m_track;
    ZRKPatternRecallInfoReader* m_store;
    int m_stepWidth = kDefaultStepWidth;
    int m_leftMargin = 1;
    int m_stepCount = 16;
    bool m_pressed = false;
    bool m_moved = false;
    int m_startIndex = -1;
    float m_startValue = 0.0f;
    int m_lastIndex = -1;
};

class ZRKSequencerStepsComponent : public ZRKSeqMouseEditableComponent,
                                   public ZRKTimerListener,
                                   public TQGuiMessageListener,
                                   public ZRKMidiAndRexFileDragAndDropTarget,
                                   public juce::Timer
{
public:
    static constexpr int kPatternViewSteps = 32;
    static constexpr int kSectionSteps = 16;
    static constexpr int kPollMilliseconds = 40;

    // Section mode: 16 hardware-like buttons (KeltoLE's when keltoLE), else 32 pattern-view
    // buttons.
    ZRKSequencerStepsComponent(TQGuiInterface& gui, int track, ZRKTimer* timer, ZRKPatternRecallInfoReader* store,
                               bool sectionMode, bool keltoLE);
    ~ZRKSequencerStepsComponent() override;

    bool EditAt(int x, int y, const juce::MouseEvent& event) override;
    // Writes step k of the row (window start + k) on or off as one undoable action.
    virtual void SetStep(int k, bool on);
    // Reads the row's steps from the pattern again; repaints only what changed.
    virtual void Refresh();

    bool IsSectionMode() const { return m_sectionMode; }
    // Accents instead of trigs (the section's accent mode).
    void SetAccentDisplay(bool accent) { m_accentDisplay = accent; }
    bool IsAccentDisplay() const { return m_accentDisplay; }
    // The first step the row shows: 32 x half in the pattern view, 16 x page in section mode.
    int WindowStart(int page) const;
    int GetPlayPosition() const { return m_playPosition; }
    ZRKStepSeqButton& GetButton(int i) const { return *m_buttons[static_cast<std::size_t>(i)]; }
    bool IsDropHighlighted() const { return getComponentEffect() != nullptr; }

    // The caption of button i (section mode) for the edition (ParamId::ControllerGui) and
    // controller state (ParamId::ControllerModel).
    static juce::String ShortcutLabelText(int i, int guiKind, int controllerState);

    void resized() override;
    void ParameterChanged(ParamId id, float value) override;
    void OnGuiMessage(int kind, TQGuiMessage* message) override;
    void OnTimer(int id, int value) override;
    void timerCallback() override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;

protected:
    // Places the buttons.
    virtual void LayOutButtons() = 0;
    void OnMidiFileDropped(const juce::String& path) override;
    void OnRexFileDropped(const juce::String& path) override;

private:
    void ApplyShortcutLabels();

    std::vector<std::unique_ptr<ZRKStepSeqButton>> m_buttons;
    bool m_sectionMode;
    bool m_accentDisplay = false;
    int m_page = 0;
    int m_patternLength = 16;
    int m_playPosition = 0;
    juce::DropShadowEffect m_dropHighlight;
};

// A pattern-editor track's row of 32 steps.
class ZRKTrackStepComp : public ZRKSequencerStepsComponent
{
public:
    ZRKTrackStepComp(TQGuiInterface& gui, int track, ZRKTimer* timer, ZRKPatternRecallInfoReader* store);

protected:
    void LayOutButtons() override;
};

} // namespace Morvane::Kelto
