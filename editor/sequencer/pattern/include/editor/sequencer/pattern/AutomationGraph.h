#pragma once

// The curve of an instrument's automation track: one lane (0-38) of the track in the current
// pattern, over the shown half (32 steps), drawn, lined, erased and moved with the mouse by
// the tool of 3162. Every change is an undoable pattern action, one "Automation Edit"
// transaction per gesture; a value bubble names the instrument, lane, step and value while
// the mouse edits or hovers. Float lanes keep four values a step (quarters, -2.0 empty); lanes
// 36-38 are the repeat, shift and velocity bytes. Message thread only.

#include "editor/sequencer/pattern/StepEditor.h"

#include <array>

namespace Morvane {
class MorvanePreset;
}

namespace Morvane::Kelto {

namespace AutomationLanes {
constexpr int kCount = 39;
constexpr int kRepeat = 36;
constexpr int kShift = 37;
constexpr int kVelocity = 38;
constexpr int kVolume = 2;
constexpr int kPan = 3;
constexpr int kDiscreteCandidate = 6;
constexpr float kEmpty = -2.0f;

// 1 for lanes 36-38, else 4.
int Resolution(int lane);
// The parameter of lane 0-35 for instrument n, -1 for the others.
ParamId Parameter(int lane, int instrument);
// The pattern action kind that writes the lane.
int ActionKind(int lane);
// "BD" for drum category 1, ... ; "Drum n + 1" for 0, an unknown one or no preset.
juce::String InstrumentLabel(const MorvanePreset* preset, int instrument);
// The third line of the bubble (without the parameter's own text, which the GUI gives).
juce::String ValueText(int lane, float value);
} // namespace AutomationLanes

class ZRKSequencerGraphComponent : public ZRKSeqMouseEditableComponent, public TQGuiMessageListener, public juce::Timer
{
public:
    enum Tool : int
    {
        kDraw = 0,
        kLine = 1,
        kEraser = 2,
        kMove = 3,
        kArrow = 4,
    };
    static constexpr int kShownSteps = 32;
    static constexpr int kWidth = 608;
    static constexpr int kBubbleWaitMs = 10;
    static constexpr int kBubbleShowMs = 1000;

    ZRKSequencerGraphComponent(TQGuiInterface& gui, int instrument, ZRKTimer* timer, ZRKPatternRecallInfoReader* store);
    ~ZRKSequencerGraphComponent() override;

    void SetLaneType(int lane);
    // Reads the shown half again; repaints when a value changed.
    void ReloadValues();

    int GetLane() const { return m_lane; }
    int GetTool() const { return m_tool; }
    int GetHalf() const { return m_half; }
    bool IsBipolar() const { return m_bipolar; }
    bool IsDiscrete() const { return m_discrete; }
    float GetShownValue(int slot) const { return m_shown[static_cast<std::size_t>(slot)]; }
    // The bubble's text for a slot of the shown half and a value.
    juce::String BubbleText(int slot, float value) const;
    int GetBubbleSlot() const { return m_bubbleSlot; }

    bool EditAt(int x, int y, const juce::MouseEvent& event) override;
    void ParameterChanged(ParamId id, float value) override;
    void OnGuiMessage(int kind, TQGuiMessage* message) override;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void timerCallback() override;

private:
    struct Point
    {
        int slot;
        float value;
    };
    Point PointToSlot(int x, int y) const;
    float ReadLaneValue(int bank, int pattern, int step, int quarter) const;
    void WriteLaneValue(int step, int quarter, float value, bool erase);
    void SetRange(int first, int last, float value, bool erase);
    void DrawLine(int a, float va, int b, float vb);
    void ShowSlot(int slot, float value, bool erase);
    void StartBubble(int slot, float value);
    void MoveStep(int y);
    void CommitMove();
    // The first and last step the move changes.
    std::pair<int, int> MoveScope() const;
    int EffectiveTool(const juce::MouseEvent& event) const;
    void UpdateDiscrete(float mode);
    // The parameters listened to besides the base's.
    std::array<ParamId, 5> ListenedIds() const;

    int m_tool = kDraw;
    int m_lane = AutomationLanes::kVelocity;
    int m_resolution = 1;
    bool m_bipolar = false;
    bool m_discrete = false;
    int m_half = 0;
    std::array<float, 128> m_shown {};
    std::array<float, 256> m_patternValues {};
    bool m_fine = false;
    bool m_moveRead = false;
    bool m_moveGesture = false;
    Point m_start { 0, 0.0f };
    int m_lastY = 0;
    int m_bubbleSlot = -1;
    float m_bubbleValue = AutomationLanes::kEmpty;
    juce::int64 m_bubbleStart = 0;
    int m_bubbleDelay = kBubbleWaitMs;
    juce::String m_bubbleText;
};

} // namespace Morvane::Kelto
