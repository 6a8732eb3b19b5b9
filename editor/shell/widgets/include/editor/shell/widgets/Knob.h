#pragma once

// The image knobs of the hardware-like panels: looks over 0..1 (a frame of a vertical film
// strip) bound to one parameter, with the parameter bubble on hover (after the
// "MrvPopupDelayTime" preference) or press, the MIDI-learn bubble on a Ctrl-press, an optional
// shortcut caption and a highlight frame named by the parameter's shifted values. They edit
// their parameter as the skin slider does: through an IParameterController (over the GUI
// interface), with the slider's relative drag (250 pixels for the whole range) inside one edit
// gesture, BeginEdit at the press and EndEdit at the release, which write the value the knob
// shows. The JUCE slider underneath keeps the value, the range and the wheel. Message thread
// only.
//
//   TQKnob          the slider with binding, bubbles, caption and highlight
//   TQBKnob         + the film strip
//   ZRKBKnob        + an exponent mapping, a motion parameter and the right-click motion menu
//   ZRKEncoder      a ZRKBKnob on embedded image 26 of the skin and edition, following
//   ParamId::SkinIndex ZRKWheelEncoder a TQBKnob on embedded image 27

#include "editor/shell/widgets/LearnPress.h"
#include "editor/shell/widgets/SwitchButton.h"
#include "events/TQParameterMessenger.h"
#include "ui/skin/IParameterController.h"
#include "ui/widgets/FilmStrip.h"
#include "ui/widgets/SliderGesture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <memory>

namespace Morvane {

class TQGuiInterface;

class TQKnob : public juce::Slider,
               public juce::Slider::Listener,
               public TQParameterListener,
               public juce::Timer
{
public:
    // Milliseconds of a monotonic clock.
    using Clock = juce::uint32 (*)();
    static constexpr int kHoverTickMilliseconds = 100;

    // Bound (listening, learnable) unless the id is -1.
    TQKnob(TQGuiInterface* gui, Kelto::ParamId parameterId);
    ~TQKnob() override;

    TQKnob(const TQKnob&) = delete;
    TQKnob& operator=(const TQKnob&) = delete;

    // Rebinds: a negative id shows 0.5 and sends nothing. Learning stays as constructed.
    void SetParameterId(Kelto::ParamId id);
    Kelto::ParamId GetParameterId() const { return m_parameterId; }
    bool IsLearnEnabled() const { return m_learnEnabled; }
    // -1 = no frame.
    int GetHighlightKind() const { return m_highlightKind; }

    // A caption in the parent, as ShortcutCaption::Set makes it; x and y as
    // ShortcutLabel::Place takes them.
    void SetShortcutLabel(const juce::String& text, juce::Component* parent,
                          Kelto::ParamId shortcutParameterId, int x, int y,
                          juce::Colour colour = juce::Colours::transparentBlack);
    ShortcutLabel* GetShortcutLabel() const { return m_caption.GetLabel(); }

    // Where hover times come from (tests put their own).
    void SetClock(Clock clock) { m_clock = clock; }

    // A press is under way whose release must still end the gesture.
    bool IsGestureOpen() const { return m_gesture.IsOpen(); }

    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void moved() override;

    void sliderValueChanged(juce::Slider* slider) override;
    void ParameterChanged(Kelto::ParamId id, float value) override;
    // A shifted value of the knob's parameter names its highlight kind.
    void SecondaryParameterChanged(Kelto::ParamId id, float value) override;
    // The hover check: the bubble once the delay has passed.
    void timerCallback() override;

protected:
    friend class KnobParameterController;

    // The slider's value as the parameter takes it, and the parameter's as the slider shows it.
    virtual float ToParameterValue(double sliderValue) const;
    virtual double ToSliderValue(float parameterValue) const;
    // The binding the knob edits through, made on first use (and again after a rebinding).
    JuceMorvaneLib::IParameterController& GetParameterController();
    // Writes the knob's value to its parameter through the binding (nothing without one).
    void SendValue();
    // The edit gesture on the binding: BeginEdit (a gesture still open ends first), and
    // EndEdit of the gesture begun (nothing when none is open).
    void BeginGesture();
    void EndGesture();
    virtual int SendFlags() const;
    // The knob's binding: positions 0..1 of the slider in, the parameter's values out with the
    // knob's flags; BeginEdit and EndEdit write the value shown.
    virtual std::unique_ptr<JuceMorvaneLib::IParameterController> MakeParameterController();
    bool IsMouseOverFlag() const { return m_mouseOver; }
    bool IsMouseDownFlag() const { return m_mouseDown; }
    void PaintHighlight(juce::Graphics& g);
    void ShowLearnBubble();
    // True for the shortcut parameter's change (handled by the caption).
    bool HandleShortcutParameter(Kelto::ParamId id, float value)
    {
        return m_caption.ParameterChanged(id, value, getBounds());
    }

    TQGuiInterface* m_gui;
    Kelto::ParamId m_parameterId;

private:
    Clock m_clock = &juce::Time::getMillisecondCounter;
    juce::uint32 m_hoverStart = 0;
    bool m_hoverPending = false;
    int m_hoverDelay = 0;
    bool m_mouseDown = false;
    bool m_mouseOver = false;
    EditorWidgets::LearnPress m_learn;
    // The press may drag (the knob was enabled then), from this proportion of the range.
    bool m_dragging = false;
    double m_dragStart = 0.0;
    JuceMorvaneLib::EditGesture m_gesture;
    std::unique_ptr<JuceMorvaneLib::IParameterController> m_controller;
    bool m_learnEnabled = false;
    int m_highlightKind = -1;
    ShortcutCaption m_caption;
};

class TQBKnob : public TQKnob
{
public:
    // The strip from image bytes (bytes that do not decode: an empty strip, which draws only
    // the highlight and takes no click). Sized to one frame. A frame count below 1 counts as 1.
    TQBKnob(TQGuiInterface* gui, Kelto::ParamId parameterId, const void* data, std::size_t size, int frameCount);
    // The strip already decoded (the embedded images' registry shares one decode).
    TQBKnob(TQGuiInterface* gui, Kelto::ParamId parameterId, const juce::Image& strip, int frameCount);

    void SetImage(const juce::Image& strip, int frameCount);
    const JuceMorvaneLib::FilmStrip& GetStrip() const { return m_strip; }
    // trunc((frame count - 1) x value / max), within the strip.
    int GetFrameIndex() const;

    void paint(juce::Graphics& g) override;
    // The strip's pixel under the point is more than half opaque.
    bool hitTest(int x, int y) override;

protected:
    // Replaces the strip without resizing.
    void SetStrip(const juce::Image& strip, int frameCount);

private:
    void PaintStrip(juce::Graphics& g);

    JuceMorvaneLib::FilmStrip m_strip;
};

namespace Kelto {

class ZRKBKnob : public TQBKnob
{
public:
    static constexpr int kMenuSwitchMotion = 1;
    static constexpr int kMenuEditMotion = 4582;

    ZRKBKnob(TQGuiInterface* gui, Kelto::ParamId parameterId, const juce::Image& strip, int frameCount, int flag,
             Kelto::ParamId motionParameterId);
    ZRKBKnob(TQGuiInterface* gui, Kelto::ParamId parameterId, const void* data, std::size_t size, int frameCount, int flag,
             Kelto::ParamId motionParameterId);
    ~ZRKBKnob() override;

    // The motion parameter, listened to (-1: none, no motion menu).
    void SetParameterIndex(Kelto::ParamId motionParameterId);
    Kelto::ParamId GetMotionParameterId() const { return m_motionParameterId; }
    int GetFlag() const { return m_flag; }
    void SetExponent(double exponent) { m_exponent = exponent; }
    double GetExponent() const { return m_exponent; }
    // Sets the slider to ToKnob(value).
    void SetValue(float parameterValue, juce::NotificationType notification);

    // The exponent's mapping between parameter values and slider values.
    double ToKnob(double parameterValue) const;
    double ToParameter(double position) const;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void sliderDragStarted(juce::Slider* slider) override;
    void sliderDragEnded(juce::Slider* slider) override;
    void ParameterChanged(Kelto::ParamId id, float value) override;

protected:
    float ToParameterValue(double sliderValue) const override;
    double ToSliderValue(float parameterValue) const override;
    int SendFlags() const override;

private:
    void Initialise(int flag, Kelto::ParamId motionParameterId);
    void ShowMotionMenu();

    Kelto::ParamId m_motionParameterId;
    int m_flag = 0;
    double m_exponent = 1.0;
};

// The product's endless encoder: embedded image 26 of the current skin and edition, 64 frames,
// square; a new skin (ParamId::SkinIndex) brings its strip.
class ZRKEncoder : public ZRKBKnob
{
public:
    static constexpr int kStripImage = 26;
    static constexpr int kFrames = 64;

    ZRKEncoder(TQGuiInterface* gui, Kelto::ParamId parameterId, int flag, Kelto::ParamId motionParameterId);
    ~ZRKEncoder() override;

    void ParameterChanged(Kelto::ParamId id, float value) override;
};

// The selector wheel's knob: embedded image 27 of the current skin and edition, square.
class ZRKWheelEncoder : public TQBKnob
{
public:
    static constexpr int kStripImage = 27;

    ZRKWheelEncoder(TQGuiInterface* gui, Kelto::ParamId parameterId, int frameCount);
};

} // namespace Kelto

} // namespace Morvane
