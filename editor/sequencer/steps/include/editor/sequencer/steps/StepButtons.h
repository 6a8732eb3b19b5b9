#pragma once

// The buttons that show one sequencer step each. They hold display state only (on, playing
// step, hover, pressed); their parent, the steps component, does all editing, and gets every
// mouse event of theirs in its own coordinates. Three kinds:
// - ZRKPatternViewSeqStepButton: a step of a pattern-editor track, drawn from four pictures;
// - ZRKHWSeqStepButton: a hardware-like step of the full edition's main panel, drawn from the
//   embedded images 18-25 of the current skin and edition, with a shortcut caption;
// - ZRKKeltoLESeqStepButton: the KeltoLE edition's, which in Bank and Pattern step modes learns
//   the MIDI note of a bank or pattern and in Pattern mode drags patterns onto each other.
// Message thread only.

#include "editor/shell/widgets/DraggableImageButton.h"
#include "events/TQParameterMessenger.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace Morvane {
class ShortcutLabel;
class TQGuiInterface;
} // namespace Morvane

namespace Morvane::Kelto {

// The KeltoLE step modes (ParamId::StepMode).
enum class StepMode : int
{
    kSequencer = 0,
    kBank = 1,
    kPattern = 2,
    kSong = 3,
    kTune = 4,
};

class ZRKStepSeqButton : public juce::Component
{
public:
    // Named after the step's number, index + 1.
    ZRKStepSeqButton(TQGuiInterface& gui, int index);

    bool IsOn() const { return m_on; }
    void SetOn(bool on);
    bool IsCurrentStep() const { return m_currentStep; }
    void SetCurrentStep(bool current);
    bool IsHovered() const { return m_hover; }
    bool IsPressed() const { return m_pressed; }
    // The accent display of the buttons that have one; true when it changed.
    virtual bool SetAccentDisplay(bool /*accent*/) { return false; }

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;

protected:
    // The tint drawn over steps that are off while the mouse is over them.
    static juce::Colour HoverColour();

    TQGuiInterface& m_gui;
    bool m_on = false;
    bool m_hover = false;
    bool m_currentStep = false;
    bool m_pressed = false;
};

class ZRKHWSeqStepButton : public ZRKStepSeqButton, public TQParameterListener
{
public:
    // The embedded images by state, in the order of their ids.
    enum Image : int
    {
        kOnCurrent = 18,
        kOffCurrent = 19,
        kOn = 20,
        kOff = 21,
        kPressedOn = 22,
        kPressedOff = 23,
        kDisabled = 24,
        kOffHover = 25,
    };
    static constexpr int kFirstImage = kOnCurrent;
    static constexpr int kImageCount = 8;

    ZRKHWSeqStepButton(int index, TQGuiInterface& gui);
    ~ZRKHWSeqStepButton() override;

    // The caption above the button, in the parent (the section): replaces the previous one;
    // shown while the shortcut overlay (ParamId::EditorToggle) is on. None without a parent.
    void SetShortcutLabel(const juce::String& text, juce::Component* parent);
    // Orange when set, else the caption blue.
    void SetShortcutLabelHighlight(bool highlight);
    ShortcutLabel* GetShortcutLabel() const { return m_shortcutLabel.get(); }

    // The image the state shows.
    int GetStateImage() const;
    const juce::Image& GetImage(int id) const { return m_images[static_cast<std::size_t>(id - kFirstImage)]; }

    void ParameterChanged(ParamId id, float value) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void moved() override;

private:
    void LoadImages();
    void PlaceShortcutLabel();

    std::array<juce::Image, kImageCount> m_images;
    std::unique_ptr<ShortcutLabel> m_shortcutLabel;
};

class ZRKPatternViewSeqStepButton : public ZRKStepSeqButton
{
public:
    static constexpr const char* kStepOn = "Resources/GUI/Images/sequencer/StepOn.png";
    static constexpr const char* kStepCurrentOn = "Resources/GUI/Images/sequencer/StepCurrentOn.png";
    static constexpr const char* kStepOff = "Resources/GUI/Images/sequencer/StepOff.png";
    static constexpr const char* kStepCurrentOff = "Resources/GUI/Images/sequencer/StepCurrentOff.png";

    // Sized to StepOn.png.
    ZRKPatternViewSeqStepButton(int index, TQGuiInterface& gui);

    bool SetAccentDisplay(bool accent) override;
    bool IsAccentDisplay() const { return m_accentDisplay; }

    void paint(juce::Graphics& g) override;

private:
    bool m_accentDisplay = false;
    juce::Image m_stepOn;
    juce::Image m_stepCurrentOn;
    juce::Image m_stepOff;
    juce::Image m_stepCurrentOff;
};

class ZRKKeltoLESeqStepButton : public ZRKHWSeqStepButton,
                                public juce::DragAndDropTarget,
                                public juce::Timer,
                                public DraggedRowItem
{
public:
    // A drop asks for a copy or swap of patterns (GuiMessageKind::MoveCopySwap, the item kind of
    // DraggableImageButton.h); its drag is described as that file's kDragStep.
    static constexpr int kPatternList = 6;

    ZRKKeltoLESeqStepButton(int index, TQGuiInterface& gui);

    int GetIndex() const override { return m_index; }
    int GetDragOperation() const { return m_dragOperation; }

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;

    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDragEnter(const SourceDetails& details) override;
    void itemDragExit(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;
    void timerCallback() override;

private:
    StepMode Mode() const;

    int m_index;
    int m_dragOperation = 0;
    bool m_dragStarted = false;
    // The on state before a drag hovered over the button.
    bool m_savedOn = false;
    bool m_hasSavedOn = false;
};

} // namespace Morvane::Kelto
