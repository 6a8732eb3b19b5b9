#pragma once

// Frames "P1", "P2" and "P3" over the knobs of a panel that a pad designates as its three
// selected parameters (ParamId::KnobAssignment1, KnobAssignment17 and KnobAssignment33 + pad hold
// the knob's id less the pad). It tells the panel through `ParamId::LastSelectedParameter` which of
// the three changed; the panel answers with UpdateHighlightBox.
// A box shows over the last knob of the list bound to its parameter and hides when none is.
// Message thread only.

#include "base/messages/TQGuiInterface.h"
#include "events/TQParameterMessenger.h"
#include "interface/ParameterIds.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace Morvane::Kelto {

class SelectedParameterKnobHighLighter : public TQParameterListener, public juce::Component
{
public:
    // Which of the three selected parameters changed last (0, 1, 2); a stored parameter.
    static constexpr ParamId kLastChangedParameterId = ParamId::LastSelectedParameter;
    static constexpr int kBoxCount = 3;

    class HighlightBox : public juce::Component
    {
    public:
        // Rows at the box's top left clear (the letters of a caption above the knob), and the
        // height of the number drawn below them, above the knob.
        static constexpr int kCaptionClearance = 6;
        static constexpr int kNumberHeight = 9;

        explicit HighlightBox(int number) : m_number(number), m_text("P" + juce::String(number)) {}
        int GetNumber() const { return m_number; }
        void paint(juce::Graphics& g) override;

    private:
        int m_number;
        juce::String m_text;
    };

    // The boxes are made hidden as children of the panel; listens to pad 0's three parameters.
    SelectedParameterKnobHighLighter(TQGuiInterface& gui, juce::Component& panel);
    ~SelectedParameterKnobHighLighter() override;

    SelectedParameterKnobHighLighter(const SelectedParameterKnobHighLighter&) = delete;
    SelectedParameterKnobHighLighter& operator=(const SelectedParameterKnobHighLighter&) = delete;

    // A knob of the panel (a library Slider or a TQKnob; anything else never matches); not owned.
    void AddKnob(juce::Component* knob);
    // Follows another pad's three parameters and places the three boxes for it.
    void SetPadIndex(int pad);
    int GetPadIndex() const { return m_pad; }
    // Places box 0-2 (any other index is ignored: it comes from a stored parameter).
    void UpdateHighlightBox(int index);

    void ParameterChanged(ParamId id, float value) override;

    HighlightBox& GetBox(int index) { return *m_boxes[static_cast<std::size_t>(index)]; }

private:
    void Listen(bool on);
    static int KnobParameterId(juce::Component* knob);

    TQGuiInterface& m_gui;
    std::array<std::unique_ptr<HighlightBox>, kBoxCount> m_boxes;
    std::vector<juce::Component*> m_knobs;
    int m_pad = 0;
};

} // namespace Morvane::Kelto
