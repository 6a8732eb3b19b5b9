#pragma once

// The parameter control of knobs, faders, bars and draggable numbers ("knob" and "fader"
// nodes; the look comes from "style"). Relative mouse drags edit the first bound parameter
// (250 pixels for the whole range, 4000 in fine mode with Ctrl or the right button), a press
// on a fader jumps to the pointer unless it lands on the cursor, a double click resets to
// the default (with Ctrl: rounds to the coarse precision) or opens a text box on draggable
// numbers, and an optional timed return brings the value back to its default after release.
// Values set are rounded to the mapping's display precision, keeping what lies below it while
// dragging coarsely. Emits "ValueScaledChanged" (parameter id, value in the mapping's range)
// on every set. Message thread only.

#include "ui/skin/IViewControlled.h"
#include "ui/skin/SmartComponent.h"
#include "ui/widgets/FilmStrip.h"
#include "ui/widgets/SliderGesture.h"

#include "model/mapping/Mapping.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

namespace Morvane::JuceMorvaneLib {

class IMidiAssignmentManager;
class Slider;

namespace DeclarativeUI {
class UIBuilder;
}

// What a "knob" or "fader" node says of the slider (GetSliderAttribute).
struct SliderAttributes
{
    juce::Image image;
    int frameCount = 0;
    int style = 0;
    MappingTools::Mapping mapping;
    int mappingPrecision = -1;
    int mappingPrecisionFine = -1;
    int automaticResetMs = -1;
    int faderCursorSize = 0;
    bool styleReverse = false;
    bool hasMapping = false;
    int discreteValueOffset = 0;
    int origin = 0;
};

// One step of a slider's timed return to its default per tick.
class TimerReset : public juce::Timer
{
public:
    explicit TimerReset(Slider& slider) : m_slider(slider) {}
    void timerCallback() override;

private:
    Slider& m_slider;
};

class Slider : public DeclarativeUI::SmartComponent,
               public DeclarativeUI::IViewControlled,
               public juce::TextEditor::Listener
{
public:
    enum Style
    {
        kRotaryKnob,
        kVerticalFader,
        kHorizontalFader,
        kHorizontalBar,
        kDraggableText,
    };

    // Pixels of mouse travel for the whole range.
    static constexpr float kSensitivity = kDragPixels;
    static constexpr float kFineSensitivity = kFineDragPixels;
    static constexpr const char* kStateValueKey = "slidervalue";

    // Sized to the image (one frame of a strip). A non-zero "discrete-value-offset" on a
    // continuous parameter throws CException.
    Slider(const std::string& name, const SliderAttributes& attributes,
           DeclarativeUI::IParameterControllerGenerator* generator, ParamId parameterId);
    ~Slider() override;

    // The factory of the "knob" and "fader" nodes.
    static std::unique_ptr<DeclarativeUI::SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                                 IMidiAssignmentManager* manager,
                                                                 DeclarativeUI::UIBuilder& builder);
    // Reads the slider attributes of the node, then of its predefined style. A missing
    // "mapping-min" or "mapping-max" beside a mapping attribute, a knob strip whose file name
    // carries no frame count without "image-nb", and a curve tag nobody knows throw CException.
    static SliderAttributes GetSliderAttribute(const DeclarativeUI::XmlNode* node,
                                               const DeclarativeUI::UIBuildContext& context);
    // Slider::Create's steps around the slider the maker makes (for widgets built on it).
    using Maker = std::unique_ptr<Slider> (*)(const std::string& name, const SliderAttributes& attributes,
                                              DeclarativeUI::IParameterControllerGenerator* generator,
                                              ParamId parameterId);
    static std::unique_ptr<DeclarativeUI::SmartComponent> CreateWith(Maker make, DeclarativeUI::XmlNode* node,
                                                                     const std::string& name,
                                                                     IMidiAssignmentManager* manager,
                                                                     DeclarativeUI::UIBuilder& builder);
    // "mapping", "mapping-min" and "mapping-max" of the node, else its style: false when none
    // is given; else the mapping of the curve tag ("linear" by default) over the bounds. A
    // missing bound ("Attribute (mapping-min) required not defined") and a curve tag nobody
    // knows throw CException.
    static bool ReadMappingAttributes(const DeclarativeUI::XmlNode* node, const DeclarativeUI::XmlNode* style,
                                      MappingTools::Mapping& mapping);
    // The frame count a strip's path carries: the integer after the last '_' of its name
    // without extension; false when there is none (or it does not fit an int).
    static bool FrameCountOfPath(const std::string& path, int& frameCount);

    // Sets the parameter from a position 0..1 (held within it; mirrored when reversed),
    // snapped to an entry of a discrete parameter or rounded to the display precision, then
    // emits "ValueScaledChanged" and repaints.
    virtual void SetPosition(float position);
    // The first entry's value, mirrored when reversed.
    float GetPosition();
    float ReversePosition(float x) const { return m_reversed ? 1.0f - x : x; }
    // Pixels for the whole range: 4000 (fine mode on) with Ctrl or the right button, else 250
    // (fine mode off).
    virtual float GetSensitivity(const juce::MouseEvent& event);

    // The entry's value as text: the mapped value rounded (fine when it has a fine part), or
    // the entry index plus "discrete-value-offset" for a discrete parameter.
    std::string GetDisplayText(int entry) override;
    // A draggable number on a discrete parameter shows the entry's value text; then repaints.
    void UpdateFromParameter(ParamId parameterId) override;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    bool hitTest(int x, int y) override;
    void inputAttemptWhenModal() override;
    void PaintComponent(juce::Graphics& g) override;
    void ResizeChildren() override;
    void ReloadCache() override;
    // The base's state and "slidervalue" ("%f" of the first entry's value).
    Properties GetState() override;
    // False without "slidervalue" or when it is no finite number (nothing applied then);
    // else the value is set without notification.
    bool SetState(const Properties& state) override;

    void textEditorReturnKeyPressed(juce::TextEditor& editor) override;
    void textEditorEscapeKeyPressed(juce::TextEditor& editor) override;
    void textEditorFocusLost(juce::TextEditor& editor) override;

    // One step of the timed return (what the reset timer's tick does).
    void StepReset();

    // Set by other widgets (the click-and-drag selector): drags leave the value alone.
    void SetDragLocked(bool locked) { m_dragLocked = locked; }
    bool IsDragLocked() const { return m_dragLocked; }
    // On faders, a press on the cursor keeps the value (true by default); false: every press
    // jumps to the pointer.
    void SetCursorClickKeepsValue(bool keeps) { m_cursorClickKeepsValue = keeps; }
    bool GetCursorClickKeepsValue() const { return m_cursorClickKeepsValue; }

    int GetStyle() const { return m_style; }
    bool IsReversed() const { return m_reversed; }
    int GetFrameCount() const { return m_strip.GetFrameCount(); }
    float GetItemCount() const { return m_itemCount; }
    int GetFaderCursorSize() const { return m_faderCursorSize; }
    int GetDiscreteValueOffset() const { return m_discreteValueOffset; }
    int GetOrigin() const { return m_origin; }
    int GetAutomaticResetMs() const { return m_automaticResetMs; }
    int GetResetStepsLeft() const { return m_resetStepsLeft; }
    bool IsFineMode() const { return m_fineMode; }
    float GetFineOffset() const { return m_fineOffset; }
    float GetDragStartPosition() const { return m_dragStartPosition; }
    const MappingTools::Mapping& GetMapping() const { return m_mapping; }
    // The strip as drawn (rescaled by ReloadCache) and as loaded.
    const juce::Image& GetStripImage() const { return m_strip.GetImage(); }
    const juce::Image& GetSourceStripImage() const { return m_sourceStripImage; }
    TimerReset& GetResetTimer() { return m_resetTimer; }
    // The typed-number box, made on first use.
    juce::TextEditor& GetTextBox();

    DeclarativeUI::Signal<void(double, double)> m_valueScaledChanged;

protected:
    // The release's end of the edit gesture the press began (EndEdit of the current entry's
    // controller); a widget that moves another entry between events ends it there.
    virtual void EndGesture();

private:
    IParameterController* Controller();
    // The first entry's value, held within 0..1.
    float CurrentValue();
    // The position drawn: mirrored, and snapped to an entry of a discrete parameter.
    float DrawnPosition();
    // The entry of the mirrored position for a discrete parameter of count entries.
    static int EntryOf(float count, float position);
    // Bounds and font of the text box, from the slider's.
    void FitTextBox();
    void OpenTextBox();
    void CloseTextBox();
    void CommitTypedText();

    // Painting, by style (SliderPainting.cpp).
    void PaintCursor(juce::Graphics& g, float position);
    void PaintBar(juce::Graphics& g, float position);
    void PaintDraggableText(juce::Graphics& g);
    void PaintImagelessFader(juce::Graphics& g, float position);
    // The learn overlay's colour left on g when it shows (MidiAssignable::PaintLearnOverlay).
    bool PaintLearnOverlay(juce::Graphics& g);
    bool ShowsHoverTint() const;

    float m_itemCount = -1.0f;
    float m_dragStartPosition = 0.0f;
    EditGesture m_gesture;
    FilmStrip m_strip; // the strip as drawn, with the frame count
    juce::Image m_sourceStripImage;
    int m_style;
    bool m_reversed;
    int m_faderCursorSize;
    MappingTools::Mapping m_mapping;
    float m_fineOffset = 0.0f;
    bool m_fineMode = false;
    TimerReset m_resetTimer { *this };
    int m_automaticResetMs = 0;
    int m_resetStepsLeft = 0;
    float m_resetStartPosition = 0.0f;
    bool m_dragLocked = false;
    bool m_cursorClickKeepsValue = true;
    int m_discreteValueOffset;
    int m_origin;
    // Made on first use: every text editor registers with the desktop, which asks the window
    // system where the mouse is, and most sliders never open theirs.
    std::unique_ptr<juce::TextEditor> m_textBox;
};

} // namespace Morvane::JuceMorvaneLib
