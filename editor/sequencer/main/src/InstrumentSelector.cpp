/*
 * Drives two parts of the sequencer editor: a wheel that steps through a fixed number of
 * positions, and a row of six knobs for the selected instrument. The wheel takes its position from
 * two parameters and turns presses into writes of kPressed, while a drag moves only the dial. The
 * knobs are rebound when the selected instrument changes, and their dials follow a second set of
 * parameters that is not per instrument. Both classes register as listeners when built and
 * unregister when destroyed.
 */
#include "editor/sequencer/main/InstrumentSelector.h"

#include "base/messages/TQGuiInterface.h"
#include "interface/ParameterIds.h"

#include <cmath>

namespace Morvane::Kelto {

using namespace MainWindow;

namespace {

constexpr ParamId kWheelPosition = ParamId::Jog;
constexpr ParamId kTunePosition = ParamId::TuneOffset;
constexpr double kPositionStep = 1.0 / ZRKInstrumentSelector::kPositions;

// One row of the knob table: parameter and motion are the first instrument's ids, to which the
// zero-based instrument is added, while shownFrom is used as it stands.
struct EditKnob
{
    ParamId parameter;
    ParamId motion;
    ParamId shownFrom;
};
// Volume, Pan, Aux1, Aux2, Cutoff, Reso.
constexpr std::array<EditKnob, ZRKInstrumentEditSection::kKnobs> kEditKnobs { {
    { ParamId::MixerInstTrack1Volume1, ParamId::MixerInstTrack1Volume2, ParamId::SelectedLevel },
    { ParamId::MixerInstTrack1Pan1, ParamId::MixerInstTrack1Pan2, ParamId::SelectedPan },
    { ParamId::MixerInstTrack1Send1Amount1, ParamId::MixerInstTrack1Send1Amount2, ParamId::SelectedSend1 },
    { ParamId::MixerInstTrack1Send2Amount1, ParamId::MixerInstTrack1Send2Amount2, ParamId::SelectedSend2 },
    { ParamId::InstrumentCutoff1, ParamId::ControlMirror1, ParamId::SelectedCutoff },
    { ParamId::InstrumentResonance1, ParamId::ControlMirror17, ParamId::SelectedResonance },
} };

} // namespace

// --- ZRKInstrumentSelector ---

ZRKInstrumentSelector::ZRKInstrumentSelector(TQGuiInterface* gui, ZRKWheelHandler* wheelHandler, int frameCount)
    : ZRKWheelEncoder(gui, ParamId{}, frameCount), m_wheelHandler(wheelHandler)
{
    setSliderStyle(juce::Slider::RotaryVerticalDrag);
    setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    setRotaryParameters(0.0f, juce::MathConstants<float>::pi, false);
    setRange(0.0, 1.0, kPositionStep);
    setValue(1.0 / 46.0, juce::dontSendNotification);
    m_gui->AddParameterListener(kWheelPosition, this);
    m_gui->AddParameterListener(kTunePosition, this);
}

ZRKInstrumentSelector::~ZRKInstrumentSelector()
{
    m_gui->RemoveParameterListener(kWheelPosition, this);
    m_gui->RemoveParameterListener(kTunePosition, this);
}

int ZRKInstrumentSelector::GetShownPosition() const
{
    // Rounds to the nearest position, since a dial value built from a decimal fraction may lie
    // just below the exact multiple.
    return static_cast<int>(std::floor(getValue() * kPositions + 0.5));
}

void ZRKInstrumentSelector::ParameterChanged(ParamId id, float value)
{
    if (id != kWheelPosition && id != kTunePosition)
    {
        ZRKWheelEncoder::ParameterChanged(id, value);
        return;
    }
    // The controllers report any integer; NaN and values beyond int count as the lowest one.
    const int n = IntegerValue(value).value_or(std::numeric_limits<int>::min());
    // C++ keeps the sign of a remainder, so a negative one is lifted back into range: -1 becomes
    // kPositions - 1, the last position, and 0 stays 0.
    int position = n % kPositions;
    if (position < 0)
        position += kPositions;
    setValue(position * 0.04347826, juce::dontSendNotification);
}

void ZRKInstrumentSelector::mouseDown(const juce::MouseEvent& event)
{
    if (event.mods.isShiftDown())
        return;
    m_lastY = event.position.y;
    const int mode = IntegerParameter(*m_gui, kWheelMode);
    if (mode >= 0 && mode <= 3)
        m_gui->SetParameterValue(kPressed, 1.0f, TQGuiInterface::kUserEdit);
    ZRKWheelEncoder::mouseDown(event);
}

void ZRKInstrumentSelector::mouseDrag(const juce::MouseEvent& event)
{
    if (event.getDistanceFromDragStart() > 3)
        m_dragged = true;
    const float y = event.position.y;
    double step = 0.0;
    // At most one step is taken per event, and downward movement lowers the value. m_lastY moves
    // only with a step, so slow drags add up: from 100, an event at 106 does nothing and one at
    // 111 steps down.
    if (y - m_lastY > 10.0f)
        step = -kPositionStep;
    else if (m_lastY - y > 10.0f)
        step = kPositionStep;
    if (step != 0.0)
    {
        setValue(getValue() + step, juce::dontSendNotification);
        m_lastY = y;
    }
}

void ZRKInstrumentSelector::mouseUp(const juce::MouseEvent& event)
{
    if (event.mods.isShiftDown())
    {
        // Shift-click: a press with the controller's Shift (the select pad mode) held.
        const int mode = IntegerParameter(*m_gui, kPadMode, 0);
        // The press must fall between the two mode writes, so that it is made while the changed
        // mode is in force; the mode read beforehand is then put back. In kSelect neither write is
        // needed.
        if (mode != kSelect)
            m_gui->SetParameterValue(kPadMode, 1.0f, TQGuiInterface::kSendToEngine);
        m_gui->SetParameterValue(kPressed, 1.0f, TQGuiInterface::kUserEdit);
        if (mode != kSelect)
            m_gui->SetParameterValue(kPadMode, static_cast<float>(mode), TQGuiInterface::kSendToEngine);
        return;
    }
    if (m_dragged)
        m_dragged = false;
    else
    {
        const int mode = IntegerParameter(*m_gui, kWheelMode);
        if (mode >= 0 && mode <= 2)
            m_gui->SetParameterValue(kPressed, 0.0f, TQGuiInterface::kUserEdit);
    }
    ZRKWheelEncoder::mouseUp(event);
}

// --- ZRKInstrumentEditSection ---

ZRKInstrumentEditSection::ZRKInstrumentEditSection(TQGuiInterface* gui, ZRKTimer* timer, void* context,
                                                   ZRKPatternRecallInfoReader*)
    : UIEventSender(gui, timer, context), ZRKSection("")
{
    for (auto& knob : m_knobs)
    {
        knob = std::make_unique<ZRKEncoder>(gui, ParamId{}, 1, ParamId{});
        addAndMakeVisible(*knob);
        knob->setRange(0.0, 1.0, 0.001);
        knob->setTextBoxStyle(juce::Slider::NoTextBox, false, 80, 20);
        knob->SetValue(0.5f, juce::dontSendNotification);
    }
    // The cast keeps the float's rounding, so the exponent is about 0.300000012 and not the double
    // 0.3.
    GetKnob(kAux1).SetExponent(static_cast<double>(0.3f));
    GetKnob(kAux2).SetExponent(static_cast<double>(0.3f));
    BindToSelectedInstrument();
    m_gui->AddParameterListener(kSelectedInstrument, this);
    for (const EditKnob& knob : kEditKnobs)
        m_gui->AddParameterListener(knob.shownFrom, this);
}

ZRKInstrumentEditSection::~ZRKInstrumentEditSection()
{
    m_gui->RemoveParameterListener(kSelectedInstrument, this);
    for (const EditKnob& knob : kEditKnobs)
        m_gui->RemoveParameterListener(knob.shownFrom, this);
}

void ZRKInstrumentEditSection::BindToSelectedInstrument()
{
    // With no selected instrument the knobs keep the binding they had.
    const auto instrument = SelectedInstrument(*m_gui);
    if (!instrument)
        return;
    for (size_t k = 0; k < m_knobs.size(); ++k)
    {
        m_knobs[k]->SetParameterIndex(kEditKnobs[k].motion + *instrument);
        m_knobs[k]->SetParameterId(kEditKnobs[k].parameter + *instrument);
    }
}

void ZRKInstrumentEditSection::SetPreset(MorvanePreset* preset)
{
    m_preset = preset;
    BindToSelectedInstrument();
}

void ZRKInstrumentEditSection::ParameterChanged(ParamId id, float value)
{
    if (id == kSelectedInstrument)
    {
        BindToSelectedInstrument();
        return;
    }
    // Moves the dial without a notification, so a value that arrives from the interface is not
    // sent back as an edit.
    for (size_t k = 0; k < m_knobs.size(); ++k)
        if (kEditKnobs[k].shownFrom == id)
            m_knobs[k]->SetValue(value, juce::dontSendNotification);
}

void ZRKInstrumentEditSection::resized()
{
    // Screen order differs from the table's: Cutoff is leftmost and Volume last, on a fixed
    // 64-pixel pitch.
    GetKnob(kCutoff).setTopLeftPosition(6, 23);
    GetKnob(kReso).setTopLeftPosition(70, 23);
    GetKnob(kAux1).setTopLeftPosition(134, 23);
    GetKnob(kAux2).setTopLeftPosition(198, 23);
    GetKnob(kPan).setTopLeftPosition(262, 23);
    GetKnob(kVolume).setTopLeftPosition(326, 23);
}

} // namespace Morvane::Kelto
