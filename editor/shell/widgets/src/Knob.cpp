/*
 * Turns mouse gestures into parameter writes and parameter changes into knob positions, for a
 * plain knob and for knobs drawn from film strips. A press opens a gesture on the parameter
 * controller, a drag sets the slider's value, whose change callback sends the write through the
 * same controller, and the release closes the gesture. Changes from the GUI interface come back
 * through ParameterChanged and move the slider without notification, so they are not sent out
 * again. ZRKBKnob brings its own conversions and send flags, and adds a second, motion parameter
 * that moves the same knob.
 */
#include "editor/shell/widgets/Knob.h"

#include "base/messages/EditorMessages.h"
#include "base/messages/TQGuiInterface.h"
#include "editor/shell/widgets/HighlightFrame.h"
#include "editor/shell/widgets/LearnPress.h"
#include "interface/ParameterIds.h"
#include "ui/skin/EmbeddedResources.h"
#include "ui/skin/ImageDecoding.h"
#include "ui/skin/ModalRunner.h"
#include "ui/skin/EchoGuard.h"

#include "Guarded.h"

#include <algorithm>
#include <cmath>

namespace Morvane {

namespace {

constexpr int kKnobHitAlpha = 126;                 // a pixel above it takes the click
constexpr float kSheenAlpha = 0.1f;            // the white over a knob under the mouse
constexpr int kHighlightNone = -1;

// No data gives a null image, not an error; a strip knob without frames then paints no picture and
// takes no clicks.
juce::Image DecodedStrip(const void* data, std::size_t size)
{
    if (data == nullptr || size == 0)
        return {};
    return JuceMorvaneLib::DecodeImage(data, size);
}

// A null interface counts as no, so callers may use the pointer without a further check once this
// returned true.
bool PreferenceIsYes(TQGuiInterface* gui, const char* key)
{
    return gui != nullptr && gui->GetPreference(key, "yes") == "yes";
}

} // namespace

// --- The knob's binding ---

class KnobParameterController final : public JuceMorvaneLib::IParameterController
{
public:
    explicit KnobParameterController(TQKnob& knob) : m_knob(knob) {}

    float GetValue() override
    {
        // An unbound knob reports its own position, so callers always get a number.
        if (!IsValid())
            return float(m_knob.getValue());
        return float(m_knob.ToSliderValue(m_knob.m_gui->GetParameterValue(m_knob.m_parameterId)));
    }
    std::pair<double, double> GetRange() override { return { 0.0, 1.0 }; }
    // Guards both the missing interface and a negative id. It is worked out at each call, because
    // the knob's parameter can change.
    bool IsValid() override { return m_knob.m_gui != nullptr && m_knob.m_parameterId >= 0; }
    bool IsDiscrete() override { return false; }
    int GetNbTexts() override { return 0; }
    // The knobs have no reset: a double click is two presses.
    bool IsResetable() override { return false; }
    float GetDefaultValue() override { return 0.0f; }
    std::string GetName() override
    {
        return IsValid() ? m_knob.m_gui->GetParameterName(m_knob.m_parameterId).toStdString() : std::string();
    }
    std::string GetValueText() override
    {
        return IsValid() ? m_knob.m_gui->GetParameterText(m_knob.m_parameterId).toStdString() : std::string();
    }
    std::vector<std::string> GetTextArray() override { return {}; }
    MappingTools::Mapping GetMapping() override { return {}; }
    // Learning goes through the GUI interface's bubble.
    bool IsMidiAssignable(JuceMorvaneLib::IMidiAssignmentManager*, JuceMorvaneLib::DeclarativeUI::SmartComponent*,
                          IParameterController*) override
    {
        return false;
    }
    // Takes slider units, like the value GetValue returns, and converts them on the way out.
    // Without a bound parameter the write is dropped.
    void SetValue(double value, bool /*notify*/) override
    {
        if (IsValid())
            m_knob.m_gui->SetParameterValue(m_knob.m_parameterId, m_knob.ToParameterValue(value), m_knob.SendFlags());
    }
    void SetRange(std::pair<double, double>, bool) override {}
    // The press and the release send the value the knob shows: the edit's start and its end.
    void BeginEdit() override { SetValue(m_knob.getValue(), true); }
    void EndEdit() override { SetValue(m_knob.getValue(), true); }

private:
    // The knob owns this controller through m_controller, so the reference lasts as long as it is
    // needed.
    TQKnob& m_knob;
};

// --- TQKnob ---

TQKnob::TQKnob(TQGuiInterface* gui, Kelto::ParamId parameterId)
    : juce::Slider("MorvaneSlider"), m_gui(gui), m_parameterId(parameterId)
{
    // The wheel stays off until the mouse has rested on the knob for the hover delay;
    // timerCallback turns it on. Scrolling past the knob therefore does not change the value.
    setScrollWheelEnabled(false);
    setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    setSliderStyle(juce::Slider::RotaryVerticalDrag);
    setRange(0.0, 1.0, 0.001);
    // An unbound knob stays a plain slider: it does not listen to itself, so turning it sends
    // nothing, and learning stays off.
    if (parameterId == -1 || m_gui == nullptr)
        return;
    // The raw value is used here because a derived class's conversion cannot be reached from this
    // constructor. ZRKBKnob sets the position again in Initialise.
    setValue(m_gui->GetParameterValue(m_parameterId), juce::dontSendNotification);
    // The knob listens to itself: sliderValueChanged is where a turn becomes a write.
    addListener(this);
    m_gui->AddParameterListener(m_parameterId, this);
    m_learnEnabled = true;
}

TQKnob::~TQKnob()
{
    removeListener(this);
    if (m_gui != nullptr && m_parameterId >= 0)
        m_gui->RemoveParameterListener(m_parameterId, this);
    m_caption.Release(m_gui, this);
    stopTimer();
}

// Moves the knob to another parameter, or unbinds it when the id is negative. The old listener has
// to go before m_parameterId is overwritten.
void TQKnob::SetParameterId(Kelto::ParamId id)
{
    if (m_gui != nullptr && m_parameterId >= 0)
        m_gui->RemoveParameterListener(m_parameterId, this);
    // Needed for a knob that was built unbound. JUCE does not add the same listener twice, so
    // repeating it does no harm.
    addListener(this);
    // A gesture begun on the old parameter ends there; the hand's drag does not move the new one.
    if (id != m_parameterId)
    {
        // Ended before the id changes, since the controller reads m_parameterId at each write and
        // would otherwise send the closing value to the new parameter.
        if (m_controller != nullptr && m_gesture.IsOpen())
            EditorWidgets::Guarded("SetParameterId", [this] { m_gesture.End(*m_controller); });
        m_controller.reset();
    }
    m_parameterId = id;
    if (id < 0 || m_gui == nullptr)
    {
        // Without a parameter the knob rests in the middle.
        setValue(0.5, juce::dontSendNotification);
        return;
    }
    m_gui->AddParameterListener(m_parameterId, this);
    setValue(ToSliderValue(m_gui->GetParameterValue(m_parameterId)), juce::dontSendNotification);
}

// Scales by the top of the slider's range: 63.5 on a range of 0 to 127 gives 0.5. A maximum of
// zero is replaced by 1 to avoid a division by zero.
float TQKnob::ToParameterValue(double sliderValue) const
{
    const double max = getMaximum() != 0.0 ? getMaximum() : 1.0;
    return float(sliderValue / max);
}

double TQKnob::ToSliderValue(float parameterValue) const
{
    return parameterValue;
}

int TQKnob::SendFlags() const
{
    return TQGuiInterface::kUserEdit;
}

std::unique_ptr<JuceMorvaneLib::IParameterController> TQKnob::MakeParameterController()
{
    return std::make_unique<KnobParameterController>(*this);
}

JuceMorvaneLib::IParameterController& TQKnob::GetParameterController()
{
    // Made at first use, not in the constructor, where a derived class's MakeParameterController
    // could not be reached yet.
    if (m_controller == nullptr)
        m_controller = MakeParameterController();
    return *m_controller;
}

void TQKnob::BeginGesture()
{
    m_gesture.Begin(GetParameterController());
}

void TQKnob::EndGesture()
{
    m_gesture.End(GetParameterController());
}

void TQKnob::SendValue()
{
    GetParameterController().SetValue(getValue(), true);
}

void TQKnob::SetShortcutLabel(const juce::String& text, juce::Component* parent, Kelto::ParamId shortcutParameterId,
                              int x, int y, juce::Colour colour)
{
    m_caption.Set(m_gui, this, text, parent, shortcutParameterId, x, y, colour, getBounds());
}

// The caption is placed from the knob's bounds, so it has to be placed again whenever the knob
// moves.
void TQKnob::moved()
{
    m_caption.Place(getBounds());
}

void TQKnob::ParameterChanged(Kelto::ParamId id, float value)
{
    // The same callback also serves the caption's shortcut parameter, which must not turn the
    // knob.
    if (HandleShortcutParameter(id, value))
        return;
    // A knob being dragged keeps to the hand, not to the echo of its own writes.
    if (!m_mouseDown)
        setValue(ToSliderValue(value), juce::dontSendNotification);
}

// The value carries a highlight kind: 2.0 leads to the frame colour of kind 2, and -1 to no frame.
void TQKnob::SecondaryParameterChanged(Kelto::ParamId id, float value)
{
    // Converting NaN or a huge float to int is undefined. The comparison is written negated so
    // that NaN, which fails each comparison, is turned away too.
    if (id != m_parameterId || !(std::abs(value) < 1.0e9f))
        return;
    const int kind = static_cast<int>(value);
    if (kind == m_highlightKind)
        return;
    m_highlightKind = kind;
    repaint();
}

// Reached only by changes made with notification, such as drags and wheel turns. The silent
// setValue in ParameterChanged does not get here, which keeps changes from going round in a
// circle.
void TQKnob::sliderValueChanged(juce::Slider* /*slider*/)
{
    EditorWidgets::Guarded("sliderValueChanged", [this] { SendValue(); });
}

void TQKnob::mouseEnter(const juce::MouseEvent& event)
{
    m_mouseOver = true;
    EditorWidgets::Guarded("mouseEnter", [this] {
        // With the preference off no wait begins, so neither the hover bubble nor the wheel
        // becomes active.
        if (!PreferenceIsYes(m_gui, "MrvEditShowPopupOnOver"))
            return;
        m_hoverStart = m_clock();
        m_hoverPending = true;
        m_hoverDelay = m_gui->GetPreferenceInt("MrvPopupDelayTime", 1000);
        setScrollWheelEnabled(false);
        startTimer(kHoverTickMilliseconds);
    });
    repaint();
    juce::Slider::mouseEnter(event);
}

void TQKnob::mouseExit(const juce::MouseEvent& event)
{
    m_mouseOver = false;
    m_hoverPending = false;
    m_hoverStart = 0;
    EditorWidgets::Guarded("mouseExit", [this] {
        if (m_gui != nullptr)
            m_gui->HideParameterBubble();
    });
    // Each visit has to earn the wheel again by waiting out the hover delay.
    setScrollWheelEnabled(false);
    repaint();
    juce::Slider::mouseExit(event);
}

// Polls for the end of the hover wait. With a start at 0xFFFFFF00 and the clock now at 0x00000100,
// the unsigned difference is 512 ms. Widening both sides to 64 bits keeps a negative delay
// negative in the comparison.
void TQKnob::timerCallback()
{
    EditorWidgets::Guarded("timerCallback", [this] {
        // Unsigned difference: the millisecond counter may wrap.
        if (m_hoverPending && juce::int64(juce::uint32(m_clock() - m_hoverStart)) > juce::int64(m_hoverDelay))
        {
            // Cleared before the bubble is shown, so a bubble that throws is not tried again at
            // each tick.
            m_hoverPending = false;
            m_hoverStart = 0;
            setScrollWheelEnabled(true);
            if (m_gui != nullptr)
                m_gui->ShowParameterBubble(m_parameterId, this);
        }
    });
    // Outside the guarded part, so the timer ends even after an exception.
    if (!m_hoverPending)
        stopTimer();
}

void TQKnob::mouseDown(const juce::MouseEvent& event)
{
    // Set first, because ParameterChanged uses it to ignore the echoes of the writes that follow.
    m_mouseDown = true;
    m_dragging = false;
    // A learning press ends here: no gesture is opened and no value is sent.
    if (m_learn.Press(m_learnEnabled && event.mods.isCommandDown(), m_gui, m_parameterId, *this))
        return;
    // A bubble that fails still leaves the press its write.
    EditorWidgets::Guarded("mouseDown", [this] {
        if (PreferenceIsYes(m_gui, "MrvEditShowPopupOnClic"))
            m_gui->ShowParameterBubble(m_parameterId, this);
    });
    // A press cancels the hover wait, so the timer stops without showing its bubble or turning on
    // the wheel.
    m_hoverPending = false;
    m_hoverStart = 0;
    // Kept as a proportion of the slider's length, so the drag works the same for any range.
    m_dragStart = valueToProportionOfLength(getValue());
    // A disabled knob still sends its value at the press and the release, but does not turn.
    m_dragging = isEnabled() && getMaximum() > getMinimum();
    EditorWidgets::Guarded("mouseDown", [this] { BeginGesture(); });
}

void TQKnob::ShowLearnBubble()
{
    EditorWidgets::LearnPress::ShowBubble(m_gui, m_parameterId, *this);
}

void TQKnob::mouseDrag(const juce::MouseEvent& event)
{
    // Holding the command key during a drag shows the learn bubble and leaves the value alone.
    if (m_learnEnabled && event.mods.isCommandDown())
    {
        ShowLearnBubble();
        return;
    }
    // Writes must fall between the gesture's start and end. If SetParameterId closed the gesture
    // in mid-drag, the remaining moves are ignored until the next press.
    if (m_learn.IsOn() || !m_dragging || !m_gesture.IsOpen())
        return;
    // Upwards turns the knob up; the slider's value keeps to its steps and sends the write.
    const double travel = double(event.mouseDownPosition.y - event.position.y);
    // Reckoned from the press, not from the previous move, so rounding to the slider's steps does
    // not add up. A press at y 100 with the mouse now at y 60 gives a travel of 40.
    const double position = JuceMorvaneLib::DraggedPosition(m_dragStart, travel, double(JuceMorvaneLib::kDragPixels));
    // Synchronous, so the write has gone out before this returns and lies inside the open gesture.
    setValue(proportionOfLengthToValue(position), juce::sendNotificationSync);
}

void TQKnob::mouseUp(const juce::MouseEvent& /*event*/)
{
    m_mouseDown = false;
    m_dragging = false;
    // Hiding the bubble can run code that deletes this knob. The guard tells whether it still
    // exists before a member is touched again.
    JuceMorvaneLib::EchoGuard echo(*this);
    EditorWidgets::Guarded("mouseUp", [this] {
        if (m_gui != nullptr)
            m_gui->HideParameterBubble();
    });
    if (!echo.Alive())
        return;
    // A learning press opened no gesture, so its release has none to close.
    if (m_learn.Release())
        return;
    EditorWidgets::Guarded("mouseUp", [this] { EndGesture(); });
}

void TQKnob::PaintHighlight(juce::Graphics& g)
{
    // One is taken off each side because the frame's far edge lies at x + width: a knob 40 wide
    // passes 39, and the line ends at 39, inside the bounds.
    if (m_highlightKind != kHighlightNone)
        Kelto::PaintHighlightFrame(g, m_highlightKind, 0, 0, getWidth() - 1, getHeight() - 1);
}

void TQKnob::paint(juce::Graphics& g)
{
    EditorWidgets::Guarded("paint", [&] {
        juce::Slider::paint(g);
        PaintHighlight(g);
    });
}

// --- TQBKnob ---

TQBKnob::TQBKnob(TQGuiInterface* gui, Kelto::ParamId parameterId, const void* data, std::size_t size, int frameCount)
    : TQBKnob(gui, parameterId, DecodedStrip(data, size), frameCount)
{
}

TQBKnob::TQBKnob(TQGuiInterface* gui, Kelto::ParamId parameterId, const juce::Image& strip, int frameCount)
    : TQKnob(gui, parameterId)
{
    SetImage(strip, frameCount);
}

// Changes the picture and leaves the component's size alone, unlike SetImage. A frame count below
// 1 is raised to 1.
void TQBKnob::SetStrip(const juce::Image& strip, int frameCount)
{
    m_strip = JuceMorvaneLib::FilmStrip(strip, std::max(frameCount, 1));
}

void TQBKnob::SetImage(const juce::Image& strip, int frameCount)
{
    SetStrip(strip, frameCount);
    // The knob takes the width of the strip and the height of a single frame.
    setSize(strip.getWidth(), m_strip.GetFrameHeight());
}

// Maps the value to a frame by cutting off the fraction: 64 frames at value 0.5 of 1 give 31.5, so
// frame 31. The last frame is reached only at the maximum.
int TQBKnob::GetFrameIndex() const
{
    const int count = m_strip.GetFrameCount();
    const double max = getMaximum() != 0.0 ? getMaximum() : 1.0;
    const double index = double(count - 1) * getValue() / max;
    // Written negated so that NaN gives frame 0 as well as zero and negative results, which
    // include an empty strip.
    if (!(index > 0.0))
        return 0;
    return static_cast<int>(std::min(index, double(count - 1)));
}

void TQBKnob::paint(juce::Graphics& g)
{
    EditorWidgets::Guarded("paint", [&] { PaintStrip(g); });
}

void TQBKnob::PaintStrip(juce::Graphics& g)
{
    if (m_strip.HasFrames())
    {
        const int width = m_strip.GetImage().getWidth();
        const int height = m_strip.GetFrameHeight();
        // Centres the frame; the offsets become negative, and the edges are cut, when the
        // component is smaller than the frame.
        const juce::Rectangle<int> area((getWidth() - width) / 2, (getHeight() - height) / 2, width, height);
        const int frame = GetFrameIndex();
        m_strip.DrawFrame(g, frame, area, false);
        if (IsMouseOverFlag() || IsMouseDownFlag())
        {
            g.setColour(juce::Colours::white.withAlpha(kSheenAlpha));
            m_strip.DrawFrame(g, frame, area, true);
        }
    }
    PaintHighlight(g);
}

// Pixels with an alpha of 126 or less let the mouse through to whatever lies behind, so the
// transparent corners of a round knob do not take clicks.
bool TQBKnob::hitTest(int x, int y)
{
    const juce::Image& image = m_strip.GetImage();
    if (!m_strip.HasFrames() || x < 0 || y < 0 || x >= image.getWidth() || y >= image.getHeight())
        return false;
    return image.getPixelAt(x, y).getAlpha() > kKnobHitAlpha;
}

namespace Kelto {

// --- ZRKBKnob ---

ZRKBKnob::ZRKBKnob(TQGuiInterface* gui, Kelto::ParamId parameterId, const juce::Image& strip, int frameCount, int flag,
                   Kelto::ParamId motionParameterId)
    : TQBKnob(gui, parameterId, strip, frameCount)
{
    Initialise(flag, motionParameterId);
}

ZRKBKnob::ZRKBKnob(TQGuiInterface* gui, Kelto::ParamId parameterId, const void* data, std::size_t size, int frameCount,
                   int flag, Kelto::ParamId motionParameterId)
    : TQBKnob(gui, parameterId, data, size, frameCount)
{
    Initialise(flag, motionParameterId);
}

// Shared by both constructors. It runs after the base has set the raw parameter value and places
// the slider again through this class's own conversion.
void ZRKBKnob::Initialise(int flag, Kelto::ParamId motionParameterId)
{
    m_flag = flag;
    m_motionParameterId = motionParameterId;
    if (m_gui == nullptr)
        return;
    if (motionParameterId >= 0)
        m_gui->AddParameterListener(m_motionParameterId, this);
    if (m_parameterId >= 0)
        setValue(ToKnob(m_gui->GetParameterValue(m_parameterId)), juce::dontSendNotification);
}

// Takes away only the motion listener; the TQKnob destructor does the same for the main parameter.
ZRKBKnob::~ZRKBKnob()
{
    if (m_gui != nullptr && m_motionParameterId >= 0)
        m_gui->RemoveParameterListener(m_motionParameterId, this);
}

void ZRKBKnob::SetParameterIndex(Kelto::ParamId motionParameterId)
{
    // Has to use the old id, so it comes before the assignment.
    if (m_gui != nullptr && m_motionParameterId >= 0)
        m_gui->RemoveParameterListener(m_motionParameterId, this);
    m_motionParameterId = motionParameterId;
    if (m_gui != nullptr && motionParameterId >= 0)
        m_gui->AddParameterListener(m_motionParameterId, this);
}

void ZRKBKnob::SetValue(float parameterValue, juce::NotificationType notification)
{
    setValue(ToKnob(parameterValue), notification);
}

// Inverse of the power curve in ToParameter. With exponent 2 and a range of 0 to 1, a parameter of
// 0.25 becomes exp(log(0.25) / 2) = 0.5. Zero and negative values skip the logarithm, which is not
// defined for them.
double ZRKBKnob::ToKnob(double parameterValue) const
{
    if (m_exponent == 1.0)
        return parameterValue;
    const double v = parameterValue > 0.0 ? std::exp(std::log(parameterValue) / m_exponent) : parameterValue;
    return getMinimum() + (getMaximum() - getMinimum()) * v;
}

// With exponent 2 and a range of 0 to 1, position 0.5 gives 0.25, the counterpart of the example
// in ToKnob. An empty range and positions at or below the minimum give 0.
double ZRKBKnob::ToParameter(double position) const
{
    if (m_exponent == 1.0)
        return getMaximum() * position;
    const double span = getMaximum() - getMinimum();
    const double p = span != 0.0 ? (position - getMinimum()) / span : 0.0;
    return p > 0.0 ? std::pow(p, m_exponent) : 0.0;
}

float ZRKBKnob::ToParameterValue(double sliderValue) const
{
    // The base divides by the maximum, and for exponent 1 ToParameter multiplies by it again: 63.5
    // of 127 becomes 0.5 and then 63.5. This matches ToKnob, which passes the value through
    // unchanged in that case.
    return float(ToParameter(TQKnob::ToParameterValue(sliderValue)));
}

double ZRKBKnob::ToSliderValue(float parameterValue) const
{
    return ToKnob(parameterValue);
}

int ZRKBKnob::SendFlags() const
{
    return TQGuiInterface::kControllerEdit;
}

// A disabled knob ignores the press altogether, whereas TQKnob would still send its value. The
// right button belongs to the motion menu, and does nothing without a motion parameter.
void ZRKBKnob::mouseDown(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    if (event.mods.isRightButtonDown())
    {
        if (m_motionParameterId >= 0)
            EditorWidgets::Guarded("motion menu", [this] { ShowMotionMenu(); });
        return;
    }
    TQKnob::mouseDown(event);
}

void ZRKBKnob::mouseDrag(const juce::MouseEvent& event)
{
    // The base class did not see a right-button press, so it must not see the moves or the release
    // of one either.
    if (isEnabled() && !event.mods.isRightButtonDown())
        TQKnob::mouseDrag(event);
}

void ZRKBKnob::mouseUp(const juce::MouseEvent& event)
{
    if (isEnabled() && !event.mods.isRightButtonDown())
        TQKnob::mouseUp(event);
}

// The slider's own drags are the wheel's turns: a gesture each, as a press is.
void ZRKBKnob::sliderDragStarted(juce::Slider* /*slider*/)
{
    EditorWidgets::Guarded("sliderDragStarted", [this] { BeginGesture(); });
}

// The slider reports the end after the wheel's new value has been set, so the write falls inside
// the gesture.
void ZRKBKnob::sliderDragEnded(juce::Slider* /*slider*/)
{
    EditorWidgets::Guarded("sliderDragEnded", [this] { EndGesture(); });
}

void ZRKBKnob::ParameterChanged(Kelto::ParamId id, float value)
{
    if (HandleShortcutParameter(id, value))
        return;
    // The knob follows its parameter (and its motion partner) even under the hand.
    setValue(ToKnob(value), juce::dontSendNotification);
}

void ZRKBKnob::ShowMotionMenu()
{
    if (m_gui == nullptr)
        return;
    // Read before the menu opens; it chooses the wording and travels with the message as the state
    // before the choice.
    const bool motionOn = m_gui->IsControlOn(m_parameterId);
    juce::PopupMenu menu;
    menu.addItem(kMenuSwitchMotion, motionOn ? "Disable motion" : "Enable motion");
    menu.addItem(kMenuEditMotion, "Edit motion");
    const int result = JuceMorvaneLib::ModalRunner::Get().ShowMenu(menu, juce::PopupMenu::Options().withTargetComponent(this));
    // Closing the menu without a choice gives 0 and sends nothing.
    if (result != 1 && result != 2)
        return;
    // The message counts from 0, so the results 1 and 2 go out as 0 and 1.
    SendEditorMessage(*m_gui, MotionMenuMessage { result - 1, m_parameterId, motionOn ? 1 : 0 }, true);
}

// --- ZRKEncoder ---

namespace {

// Without an interface there is no skin to ask for, and zero is used for both the skin and the
// controller kind.
juce::Image EmbeddedStrip(TQGuiInterface* gui, int image)
{
    if (gui == nullptr)
        return JuceMorvaneLib::EmbeddedResources::GetImage(image, 0, 0);
    return JuceMorvaneLib::EmbeddedResources::GetImage(image, gui->GetSkinIndex(), gui->GetControllerGuiKind());
}

} // namespace

ZRKEncoder::ZRKEncoder(TQGuiInterface* gui, Kelto::ParamId parameterId, int flag, Kelto::ParamId motionParameterId)
    : ZRKBKnob(gui, parameterId, EmbeddedStrip(gui, kStripImage), kFrames, flag, motionParameterId)
{
    // Makes the component a square as wide as the strip, replacing the size that SetImage chose.
    const int side = GetStrip().GetImage().getWidth();
    setSize(side, side);
    if (m_gui != nullptr)
        m_gui->AddParameterListener(ParamId::SkinIndex, this);
}

ZRKEncoder::~ZRKEncoder()
{
    if (m_gui != nullptr)
        m_gui->RemoveParameterListener(ParamId::SkinIndex, this);
}

void ZRKEncoder::ParameterChanged(Kelto::ParamId id, float value)
{
    // The skin index arrives through the same callback and is sorted out first, or the base class
    // would take it for a knob position.
    if (id != ParamId::SkinIndex)
    {
        ZRKBKnob::ParameterChanged(id, value);
        return;
    }
    // SetStrip rather than SetImage, so the new skin does not undo a size set by the layout.
    EditorWidgets::Guarded("skin change", [this] { SetStrip(EmbeddedStrip(m_gui, kStripImage), kFrames); });
    repaint();
}

// --- ZRKWheelEncoder ---

ZRKWheelEncoder::ZRKWheelEncoder(TQGuiInterface* gui, Kelto::ParamId parameterId, int frameCount)
    : TQBKnob(gui, parameterId, EmbeddedStrip(gui, kStripImage), frameCount)
{
    // Square like ZRKEncoder, but the strip is chosen once here, with no listener on the skin
    // index.
    const int side = GetStrip().GetImage().getWidth();
    setSize(side, side);
}

} // namespace Kelto

} // namespace Morvane
