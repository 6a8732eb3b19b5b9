// The slider's values and gestures: positions set through the mapping's display precision,
// drags, fader jumps, double clicks, the text box, the timed return and the UI state.

#include "ui/widgets/Slider.h"

#include "ui/skin/EchoGuard.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string_view>
#include <type_traits>

namespace Morvane::JuceMorvaneLib {

using namespace DeclarativeUI;

namespace {

constexpr const char* kSliderSource = "jucemorvanelib/src/slider";
constexpr int kResetStepMs = 10;

// Held within 0..1; not a number counts as 0.
float Unit(float value)
{
    return value > 0.0f ? std::min(value, 1.0f) : 0.0f;
}

// The text after leading blanks and an optional '+', as std::stoi and std::stof skip them.
std::string_view NumberText(const std::string& text)
{
    std::string_view view(text);
    // std::from_chars accepts neither blanks nor a leading '+'. The cast matters because
    // std::isspace is undefined for negative char values.
    while (!view.empty() && std::isspace(static_cast<unsigned char>(view.front())))
        view.remove_prefix(1);
    if (!view.empty() && view.front() == '+')
        view.remove_prefix(1);
    return view;
}

// The leading number of the text; the error names what std::stoi or std::stof would throw.
template <class Number>
bool ParseLeadingNumber(const std::string& text, Number& value, const char*& error)
{
    const std::string_view view = NumberText(text);
    const std::errc result = std::from_chars(view.data(), view.data() + view.size(), value).ec;
    if (result == std::errc::invalid_argument)
        error = "std::invalid_argument";
    else if (result == std::errc::result_out_of_range)
        error = "std::out_of_range";
    else if constexpr (std::is_floating_point_v<Number>)
    {
        // std::from_chars reads "inf" and "nan" as numbers without an error, so they are turned
        // away here.
        if (!std::isfinite(value))
            error = "std::out_of_range";
        else
            return true;
    }
    else
        return true;
    return false;
}

} // namespace

void TimerReset::timerCallback()
{
    m_slider.RunGuarded("TimerReset::timerCallback", [this] { m_slider.StepReset(); });
}

Slider::Slider(const std::string& name, const SliderAttributes& attributes, IParameterControllerGenerator* generator,
               ParamId parameterId)
    : SmartComponent(name), IViewControlled(generator, parameterId, this),
      m_strip(attributes.image, attributes.frameCount), m_sourceStripImage(attributes.image), m_style(attributes.style),
      m_reversed(attributes.styleReverse), m_faderCursorSize(attributes.faderCursorSize),
      m_discreteValueOffset(attributes.discreteValueOffset), m_origin(attributes.origin)
{
    SetClickOnMouseDown(true);
    // The strip holds its frames one above the other, and one frame sets the size: 40 by 3000
    // pixels with 100 frames gives 40 by 30.
    if (attributes.image.isValid())
        setSize(attributes.image.getWidth(), attributes.frameCount > 0 ? attributes.image.getHeight() / attributes.frameCount
                                                                       : attributes.image.getHeight());
    IParameterController* controller = Controller();
    if (controller->IsDiscrete())
        m_itemCount = static_cast<float>(controller->GetNbTexts());
    else if (m_discreteValueOffset != 0)
        throw CException("The slider attribute discrete-value-offset can be used only for discrete parameters.", kSliderSource,
                         __LINE__);
    m_mapping = controller->GetMapping();
    setRepaintsOnMouseActivity(true);
    UpdateFromParameter(GetParamIdAtIndex(0));
    RegisterSignal<void(double, double)>("ValueScaledChanged", kSignalDoubleDouble, &m_valueScaledChanged);
    // The controller's mapping is the starting point; the skin's mapping replaces it whole, and a
    // skin precision then overrides just the two precision fields, the fine one copying the coarse
    // when it is -1.
    if (attributes.hasMapping)
        m_mapping = attributes.mapping;
    if (attributes.mappingPrecision != -1)
    {
        m_mapping.precision = attributes.mappingPrecision;
        m_mapping.fineTunePrecision =
            attributes.mappingPrecisionFine != -1 ? attributes.mappingPrecisionFine : attributes.mappingPrecision;
    }
    if (attributes.automaticResetMs != -1)
        m_automaticResetMs = attributes.automaticResetMs;
    m_dragStartPosition = GetPosition();
    // Of the value in the mapping the slider ends up with.
    m_fineOffset = m_mapping.FineOffset(m_mapping.PositionToValue(CurrentValue()));
}

Slider::~Slider()
{
    // The timer calls back into this object and the text box holds it as a listener, so both links
    // are cut before the members go.
    m_resetTimer.stopTimer();
    if (isCurrentlyModal(false))
        exitModalState(0);
    if (m_textBox != nullptr)
        m_textBox->removeListener(this);
}

juce::TextEditor& Slider::GetTextBox()
{
    if (m_textBox == nullptr)
    {
        m_textBox = std::make_unique<juce::TextEditor>();
        m_textBox->setInputRestrictions(6, "-0.123456789");
        m_textBox->setSelectAllWhenFocused(true);
        m_textBox->setColour(juce::TextEditor::textColourId, juce::Colours::red);
        m_textBox->setColour(juce::TextEditor::highlightColourId, juce::Colour(255, 153, 0).withAlpha(0.4f));
        addChildComponent(*m_textBox);
        FitTextBox();
    }
    return *m_textBox;
}

// Needs m_textBox to exist. The font never exceeds the box height plus 2: a box 14 high caps a 20
// font at 16.
void Slider::FitTextBox()
{
    m_textBox->setBounds(getLocalBounds());
    juce::Font font = GetFont();
    font.setHeight(std::min(static_cast<float>(m_textBox->getHeight() + 2), font.getHeight()));
    m_textBox->applyFontToAllText(font);
}

IParameterController* Slider::Controller()
{
    return GetParameterController(GetParamIdAtIndex(0));
}

float Slider::CurrentValue()
{
    return Unit(Controller()->GetValue());
}

// ReversePosition links what the user sees to the parameter value and is used in both directions:
// here from value to position, in SetPosition back again.
float Slider::GetPosition()
{
    return ReversePosition(CurrentValue());
}

// Splits 0..1 into count equal bands: with 5 entries, 0.5 scales to 2.5 and gives entry 2.
// Position 1 would scale to 5, so the result is held to the last entry, 4.
int Slider::EntryOf(float count, float position)
{
    const int n = static_cast<int>(count);
    const double scaled = static_cast<double>(count) * Unit(position);
    return std::min(static_cast<int>(scaled), n - 1);
}

float Slider::DrawnPosition()
{
    const float position = GetPosition();
    if (m_itemCount <= 0.0f)
        return position;
    const int n = static_cast<int>(m_itemCount);
    // Snaps to the ends of the travel, so the first entry draws at 0 and the last at 1: with 5
    // entries, 0.3 is entry 1 and draws at 0.25. A single entry has no span to divide by and draws
    // at 0.
    return n > 1 ? static_cast<float>(EntryOf(m_itemCount, position)) / static_cast<float>(n - 1) : 0.0f;
}

// Drags, jumps, typed values and the timed return all end here. The position is mirrored into a
// value, snapped to an entry or rounded in the mapping's real units, and only then written to the
// parameter.
void Slider::SetPosition(float position)
{
    // A typed index beyond the last entry would otherwise mirror to a negative value.
    position = Unit(position);
    const float b = ReversePosition(position);
    float value = b;
    if (m_itemCount > 0.0f)
    {
        const int n = static_cast<int>(m_itemCount);
        // Entry k of n stands for the value k / (n - 1): with 5 entries, 0.6 falls in entry 3 and
        // is written as 0.75.
        value = n > 1 ? static_cast<float>(EntryOf(m_itemCount, b)) / static_cast<float>(n - 1) : 0.0f;
    }
    else if (m_mapping.precision >= 0)
    {
        // Rounding is done on the real value, since the precision belongs to the mapping's units
        // and not to 0..1. A coarse move keeps the fine part found at the press: a coarse 4 with
        // an offset of 0.25 gives 4.25. A negative precision leaves the value unrounded.
        const float real = m_mapping.PositionToValue(b);
        const float coarse = m_mapping.RoundedValue(real, false);
        float rounded = coarse;
        if (m_fineMode)
            rounded = m_mapping.RoundedValue(real, true);
        else if (m_fineOffset != 0.0f)
            rounded = coarse + m_fineOffset;
        value = m_mapping.ValueToPosition(rounded);
    }
    EchoGuard echo(*this);
    if (echo.Then([&] { SetValue(value, true); }) && echo.Then([&] {
            m_valueScaledChanged(static_cast<double>(GetParamIdAtIndex(0)),
                                 static_cast<double>(m_mapping.PositionToValue(value)));
        }))
        repaint();
}

float Slider::GetSensitivity(const juce::MouseEvent& event)
{
    // Besides choosing the factor this sets m_fineMode, which SetPosition reads to pick the
    // rounding; a drag has to call it first.
    m_fineMode = event.mods.isCtrlDown() || event.mods.isRightButtonDown();
    return m_fineMode ? kFineSensitivity : kSensitivity;
}

std::string Slider::GetDisplayText(int entry)
{
    const float value = Unit(GetParameterController(GetParamIdAtIndex(entry))->GetValue());
    if (m_itemCount <= 0.0f)
    {
        const float real = m_mapping.PositionToValue(value);
        return m_mapping.FormatValue(real, m_mapping.FineOffset(real) != 0.0f);
    }
    // The offset shifts only what is shown: entry 3 with an offset of 1 reads "4", and
    // CommitTypedText takes it off again. The sum is done in long long so it cannot overflow int.
    const long long shown = static_cast<long long>(EntryOf(m_itemCount, ReversePosition(value))) + m_discreteValueOffset;
    return std::to_string(shown);
}

void Slider::UpdateFromParameter(ParamId)
{
    RunGuarded("UpdateFromParameter", [this] {
        if (m_style == kDraggableText && m_itemCount > 0.0f)
        {
            const std::vector<std::string> texts = Controller()->GetTextArray();
            const int entry = EntryOf(m_itemCount, GetPosition());
            if (entry >= 0 && static_cast<std::size_t>(entry) < texts.size())
                SetText(texts[static_cast<std::size_t>(entry)]);
            else
            {
                MORVANE_LOG("gui", kLogError, "No value text ", entry, " of ", texts.size(), " for slider ", GetNameUtf8());
                SetText({});
            }
        }
        repaint();
    });
}

void Slider::mouseDown(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    // Captures no more than fit std::function's own storage: a drag allocates nothing here.
    RunGuarded("mouseDown", [this, &event] {
        EchoGuard echo(*this);
        IParameterController* controller = Controller();
        // The gesture opens before the first change and is closed by EndGesture on release, so a
        // jump belongs to the same gesture as the drag after it.
        m_gesture.Begin(*controller);
        // Of the parameter's own value: the mirrored position is no value on a reversed slider.
        m_fineOffset = m_mapping.FineOffset(m_mapping.PositionToValue(CurrentValue()));
        if (!echo.Then([&] { (void)controller->OnMouseDown(event.mods.isRightButtonDown()); }))
            return;
        // Faders and bars jump to the pointer, unless the press lands on the cursor.
        bool jumps = false;
        float pointer = 0.0f;
        float cursorHalf = 0.0f;
        const float width = static_cast<float>(getWidth());
        const float height = static_cast<float>(getHeight());
        if (m_style == kVerticalFader && height > 0.0f)
        {
            jumps = true;
            // The y axis grows downwards, so it is mirrored: a press at 25 on a height of 100
            // gives 0.75. A cursor of 20 then reaches 0.1 to either side, and with
            // m_cursorClickKeepsValue set a slider standing at 0.7 does not jump.
            pointer = 1.0f - event.position.y / height;
            cursorHalf = static_cast<float>(m_faderCursorSize) * 0.5f / height;
        }
        else if ((m_style == kHorizontalFader || m_style == kHorizontalBar) && width > 0.0f)
        {
            jumps = true;
            pointer = event.position.x / width;
            cursorHalf = static_cast<float>(m_faderCursorSize) * 0.5f / width;
        }
        if (jumps && (!m_cursorClickKeepsValue || std::fabs(pointer - GetPosition()) > cursorHalf) &&
            !echo.Then([&] { SetPosition(pointer); }))
            return;
        m_dragStartPosition = GetPosition();
        SmartComponent::mouseDown(event);
    });
}

void Slider::mouseDrag(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    if (m_dragLocked)
    {
        SmartComponent::mouseDrag(event);
        return;
    }
    RunGuarded("mouseDrag", [this, &event] {
        EchoGuard echo(*this);
        const float sensitivity = GetSensitivity(event);
        const bool horizontal = m_style == kHorizontalFader || m_style == kHorizontalBar;
        const float distance = horizontal ? static_cast<float>(event.getDistanceFromDragStartX())
                                          : -static_cast<float>(event.getDistanceFromDragStartY());
        // Distance is counted from the press, not from the last event, so the start position stays
        // fixed and rounding in SetPosition does not add up over a drag. Moving up counts as
        // positive.
        const float position = DraggedPosition(m_dragStartPosition, distance, sensitivity);
        if (!echo.Then([&] { SetPosition(position); }))
            return;
        MORVANE_LOG("gui_event", kLogNotice, "Slider::MouseDrag mGuiOldValueNormalized=", m_dragStartPosition,
                    " - mParamFloatValue=", position, "\n[LOG] ## sensitivity = ", sensitivity,
                    "\n[LOG] ## mouseDiff = ", distance / sensitivity, "\n[LOG] ## offset = ", distance);
        SmartComponent::mouseDrag(event);
    });
}

void Slider::mouseUp(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    RunGuarded("mouseUp", [this, &event] {
        EchoGuard echo(*this);
        if (!echo.Then([this] { EndGesture(); }) || !echo.Then([&] { SmartComponent::mouseUp(event); }))
            return;
        m_resetTimer.stopTimer();
        // One step for each started 10 ms: 45 ms give 4.5, hence 5 steps. Zero or less never
        // starts the timer.
        m_resetStepsLeft = static_cast<int>(std::ceil(m_automaticResetMs * 0.1));
        m_resetStartPosition = GetPosition();
        if (m_automaticResetMs > 0)
            m_resetTimer.startTimer(std::min(m_automaticResetMs, kResetStepMs));
    });
}

void Slider::EndGesture()
{
    m_gesture.End(*Controller());
}

// Each call makes one step of a straight line back to the default and arms the timer again while
// steps remain. Over 5 steps from 1 to 0 the positions are 0.8, 0.6, 0.4, 0.2 and 0, so the last
// one lands on the target itself.
void Slider::StepReset()
{
    m_resetTimer.stopTimer();
    const int steps = static_cast<int>(std::ceil(m_automaticResetMs * 0.1));
    if (steps <= 0 || m_resetStepsLeft <= 0)
        return;
    const float target = ReversePosition(Unit(Controller()->GetDefaultValue()));
    EchoGuard echo(*this);
    if (!echo.Then([&] {
            SetPosition(target + static_cast<float>(m_resetStepsLeft - 1) * (m_resetStartPosition - target) /
                                     static_cast<float>(steps));
        }))
        return;
    repaint();
    if (m_resetStepsLeft > 1)
    {
        // JUCE runs a period of 0 or less at its shortest.
        const long long period = static_cast<long long>(m_automaticResetMs) - 10LL * m_resetStepsLeft;
        m_resetTimer.startTimer(static_cast<int>(std::clamp<long long>(period, 1, kResetStepMs)));
        --m_resetStepsLeft;
    }
}

void Slider::mouseDoubleClick(const juce::MouseEvent& event)
{
    RunGuarded("mouseDoubleClick", [this, &event] {
        if (Controller()->IsResetable())
        {
            if (event.mods.isCtrlDown())
            {
                // Ctrl drops the fine part: with fine mode and offset cleared, setting the present
                // position again rounds it to the coarse precision.
                m_fineMode = false;
                m_fineOffset = 0.0f;
                SetPosition(GetPosition());
                return;
            }
            const float target = Unit(Controller()->GetDefaultValue());
            // The press before the double click kept the fine part of the old value: the
            // reset lands on the default itself, not on the default plus that part.
            m_fineOffset = m_mapping.FineOffset(m_mapping.PositionToValue(target));
            SetPosition(ReversePosition(target));
            return;
        }
        if (m_style == kDraggableText && isEnabled())
            OpenTextBox();
    });
}

void Slider::OpenTextBox()
{
    juce::TextEditor& box = GetTextBox();
    box.setText(GetDisplayText(0), true);
    box.setVisible(true);
    box.addListener(this);
    // Being modal routes a click outside the slider to inputAttemptWhenModal, which closes the
    // box. The slider itself takes no focus, as the box is to get it.
    if (!isCurrentlyModal(false))
        enterModalState(false);
    // Only what is on screen can take the focus.
    if (box.isShowing())
        box.grabKeyboardFocus();
}

// Nothing is committed here, so Escape, lost focus and a click elsewhere discard the text. Hiding
// the box can itself report lost focus and lead back here; the modal test keeps exitModalState
// from running twice.
void Slider::CloseTextBox()
{
    if (isCurrentlyModal(false))
        exitModalState(0);
    if (m_textBox != nullptr)
        m_textBox->setVisible(false);
}

void Slider::CommitTypedText()
{
    const std::string text = GetTextBox().getText().toStdString();
    const char* error = nullptr;
    if (m_itemCount > 0.0f)
    {
        int index = 0;
        if (ParseLeadingNumber(text, index, error))
        {
            // A typed number below the offset becomes entry 0; one past the last entry gives a
            // position above 1, which SetPosition holds to 1. With 5 entries and an offset of 1,
            // "4" is entry 3, position 0.75. The subtraction in long long cannot overflow int.
            const long long entry = std::max(0LL, static_cast<long long>(index) - m_discreteValueOffset);
            const int n = static_cast<int>(m_itemCount);
            SetPosition(n > 1 ? static_cast<float>(static_cast<double>(entry) / (n - 1)) : 0.0f);
        }
    }
    else
    {
        float value = 0.0f;
        if (ParseLeadingNumber(text, value, error))
            SetPosition(ReversePosition(m_mapping.ValueToPosition(value)));
    }
    if (error != nullptr)
        MORVANE_LOG("gui", kLogWarning, "Slider ", GetNameUtf8(), " ignores the typed value \"", text, "\": ", error);
}

void Slider::textEditorReturnKeyPressed(juce::TextEditor&)
{
    EchoGuard echo(*this);
    RunGuarded("textEditorReturnKeyPressed", [this] { CommitTypedText(); });
    // Committing can reach handlers outside the slider, so it is asked whether the slider still
    // stands before its members are used. A refused text closes the box too.
    if (echo.Alive())
        CloseTextBox();
}

void Slider::textEditorEscapeKeyPressed(juce::TextEditor&)
{
    CloseTextBox();
}

void Slider::textEditorFocusLost(juce::TextEditor&)
{
    CloseTextBox();
}

void Slider::inputAttemptWhenModal()
{
    if (m_textBox != nullptr && m_textBox->isVisible())
        CloseTextBox();
}

void Slider::ResizeChildren()
{
    SmartComponent::ResizeChildren();
    if (m_textBox != nullptr)
        FitTextBox();
}

SmartComponent::Properties Slider::GetState()
{
    Properties state = SmartComponent::GetState();
    state[kStateValueKey] = GetParameterValueString(GetParamIdAtIndex(0));
    return state;
}

bool Slider::SetState(const Properties& state)
{
    // A state file is outside data: its value is checked before anything is applied.
    const auto found = state.find(kStateValueKey);
    float value = 0.0f;
    const char* error = nullptr;
    if (found == state.end() || !ParseLeadingNumber(found->second, value, error))
    {
        MORVANE_LOG("gui", kLogWarning, "Slider ", GetNameUtf8(), " refuses its state: ",
                    found == state.end() ? "no slidervalue" : "slidervalue " + found->second + " is no finite number");
        return false;
    }
    if (!SmartComponent::SetState(state))
        return false;
    // The stored number is the parameter value, not the position, so it skips ReversePosition and
    // the rounding; 1.7 is held to 1. The base state goes first: if it is refused, the value stays
    // untouched.
    SetValue(Unit(value), false);
    return true;
}

} // namespace Morvane::JuceMorvaneLib
