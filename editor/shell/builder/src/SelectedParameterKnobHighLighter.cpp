/*
 * Marks the three knobs a pad has selected with numbered boxes laid over the panel. A change of
 * one of the pad's three parameters is turned into a write of its index to
 * kLastChangedParameterId, and a box moves only when UpdateHighlightBox is called, by the panel or
 * by SetPadIndex. The current pad offsets both the parameters listened to and the ids stored in
 * them, so it must change only between unregistering and registering.
 */
#include "editor/shell/builder/SelectedParameterKnobHighLighter.h"

#include "editor/shell/widgets/Knob.h"

#include "interface/ParameterIds.h"
#include "ui/widgets/Slider.h"

#include <cmath>
#include <limits>

namespace Morvane::Kelto {

namespace {

// The first of each of the three selected parameters (pad 0).
constexpr std::array<ParamId, SelectedParameterKnobHighLighter::kBoxCount> kSelectedParameters = {
    ParamId::KnobAssignment1, ParamId::KnobAssignment17, ParamId::KnobAssignment33
};

} // namespace

// The clearance and the number height, 6 + 9, add up to the 15 pixels UpdateHighlightBox leaves
// above the knob, so the number ends where the knob begins.
void SelectedParameterKnobHighLighter::HighlightBox::paint(juce::Graphics& g)
{
    // The box reaches 15 pixels above its knob, where panels put the caption of the row above:
    // the frame starts below that caption's letters, and its number sits between them and the
    // knob in a font small enough for that strip.
    const auto frame = getLocalBounds().toFloat().withTrimmedTop(static_cast<float>(kCaptionClearance));
    g.setColour(juce::Colours::white.withAlpha(0.5f));
    g.fillRoundedRectangle(frame, 5.0f);
    g.setColour(juce::Colours::black);
    g.setFont(juce::Font(static_cast<float>(kNumberHeight)));
    g.drawFittedText(m_text, 0, kCaptionClearance, getWidth(), kNumberHeight, juce::Justification::centred, 1);
}

SelectedParameterKnobHighLighter::SelectedParameterKnobHighLighter(TQGuiInterface& gui, juce::Component& panel)
    : m_gui(gui)
{
    for (int i = 0; i < kBoxCount; ++i)
    {
        auto& box = m_boxes[static_cast<std::size_t>(i)];
        box = std::make_unique<HighlightBox>(i + 1);
        // The box lies in front of its knob, so mouse clicks have to pass through it for the knob
        // to stay usable.
        box->setInterceptsMouseClicks(false, false);
        panel.addChildComponent(*box);
    }
    Listen(true);
}

SelectedParameterKnobHighLighter::~SelectedParameterKnobHighLighter()
{
    Listen(false);
}

void SelectedParameterKnobHighLighter::Listen(bool on)
{
    for (ParamId first : kSelectedParameters)
    {
        if (on)
            m_gui.AddParameterListener(first + m_pad, this);
        else
            m_gui.RemoveParameterListener(first + m_pad, this);
    }
}

void SelectedParameterKnobHighLighter::AddKnob(juce::Component* knob)
{
    if (knob != nullptr)
        m_knobs.push_back(knob);
}

void SelectedParameterKnobHighLighter::SetPadIndex(int pad)
{
    for (auto& box : m_boxes)
        box->setVisible(false);
    // Listen works out the ids from m_pad, so the old pad's listeners must be removed before m_pad
    // changes; afterwards the wrong ids would be unregistered.
    Listen(false);
    m_pad = pad;
    Listen(true);
    for (int i = 0; i < kBoxCount; ++i)
        UpdateHighlightBox(i);
}

int SelectedParameterKnobHighLighter::KnobParameterId(juce::Component* knob)
{
    if (auto* slider = dynamic_cast<JuceMorvaneLib::Slider*>(knob))
        return slider->GetParamIdAtIndex(0);
    if (auto* tqKnob = dynamic_cast<TQKnob*>(knob))
        return tqKnob->GetParameterId();
    // No target matches this, because UpdateHighlightBox rejects negative values first.
    return -1;
}

void SelectedParameterKnobHighLighter::UpdateHighlightBox(int index)
{
    if (index < 0 || index >= kBoxCount)
        return;
    HighlightBox& box = *m_boxes[static_cast<std::size_t>(index)];
    // Hidden first, so that each early return below leaves no box over a knob that is no longer
    // selected.
    box.setVisible(false);
    // The parameter stores the knob's id less the pad: for pad 3 a stored 102 designates the knob
    // with id 105.
    const double designated =
        double(m_gui.GetParameterValue(kSelectedParameters[static_cast<std::size_t>(index)] + m_pad)) + m_pad;
    // A value no id can come from designates no knob.
    if (!std::isfinite(designated) || designated < 0.0 || designated > double(std::numeric_limits<int>::max()))
        return;
    // The range check above has to come first, since converting a non-finite or too large double
    // to int is undefined.
    const int target = static_cast<int>(designated);
    juce::Component* match = nullptr;
    // There is no break, so when several knobs share the id the one added last gets the box.
    for (juce::Component* knob : m_knobs)
        if (KnobParameterId(knob) == target)
            match = knob;
    if (match == nullptr)
        return;
    juce::Component* parent = box.getParentComponent();
    // The knob may sit deeper in the panel than the box, so its origin is converted to the
    // coordinates of the box's parent.
    const juce::Point<int> corner =
        parent != nullptr ? parent->getLocalPoint(match, juce::Point<int>()) : match->getPosition();
    // A 40 x 40 knob at (100, 50) gets a 56 x 60 box at (92, 35): 8 pixels wider on each side, 15
    // above and 5 below.
    box.setBounds(corner.x - 8, corner.y - 15, match->getWidth() + 16, match->getHeight() + 20);
    box.setVisible(true);
    box.toFront(false);
}

void SelectedParameterKnobHighLighter::ParameterChanged(ParamId id, float)
{
    if (m_knobs.empty())
        return;
    // The pad is taken off by comparison, so what is written is the box index 0 to 2, in the form
    // UpdateHighlightBox takes.
    for (int i = 0; i < kBoxCount; ++i)
        if (id == kSelectedParameters[static_cast<std::size_t>(i)] + m_pad)
            m_gui.SetParameterValue(kLastChangedParameterId, float(i), TQGuiInterface::kUserEdit);
}

} // namespace Morvane::Kelto
