/*
 * Draws one instrument's automation lane for half of the pattern and edits it with the mouse. A
 * press or drag becomes a slot and a 0 to 1 value in PointToSlot; EditAt then picks the tool, and
 * the drawing, line and eraser tools go through ShowSlot to WriteLaneValue, which wraps each
 * change in a pattern action. The move tool works on its own copy of the values and writes them on
 * mouse release. Reads take the other way: ReloadValues copies the store into m_shown, which paint
 * and the hover bubble use. Lane, resolution and half must be set before slots are computed, since
 * a slot number means something only with them.
 */
#include "editor/sequencer/pattern/AutomationGraph.h"

#include "base/messages/EditorMessages.h"
#include "base/messages/TQGuiInterface.h"
#include "editor/shell/core/EditorIndices.h"
#include "editor/shell/services/EditorServices.h"
#include "events/ZRKUIEventManager.h"
#include "interface/ParameterIds.h"
#include "model/ZRKPatternRecallInfoReader.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetManager.h"
#include "model/undo/ZRKPatternAction.h"
#include "ui/skin/Colour.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

namespace Morvane::Kelto {

namespace {
// Track number in a reload message that addresses every track; OnGuiMessage accepts it besides its
// own track.
constexpr int kGraphAllTracks = 16;
// Action kind of the velocity lane. WriteLaneValue also compares against it to decide whether to
// send a track reload.
constexpr int kGraphTrigKind = 2;
constexpr const char* kAutomationEdit = "Automation Edit";
// ParamId::AutomationScope: 0 the move changes the shown steps, 1 the whole pattern.
constexpr int kDiscreteHeight = 91;

} // namespace

namespace AutomationLanes {

// Slots per step: lanes from kRepeat to kVelocity hold one value per step, the others four, one
// for each quarter. Slot arithmetic throughout the graph divides by this number, so it must match
// how the store is read and written.
int Resolution(int lane)
{
    return lane >= kRepeat && lane <= kVelocity ? 1 : 4;
}

// Relies on the order of the ids: the twelve base parameters each run consecutively over the
// instruments, while effect parameters come in blocks of twelve per instrument. Lane 14 of
// instrument 2 is Instrument1Effect1Param1 + 2 + 24. Lanes from 36 up, and negative ones, have no
// parameter and get a default ParamId.
ParamId Parameter(int lane, int instrument)
{
    static constexpr ParamId kBases[12] = {
        ParamId::InstrumentCutoff1,           ParamId::InstrumentResonance1,        ParamId::MixerInstTrack1Volume1,
        ParamId::MixerInstTrack1Pan1,         ParamId::MixerInstTrack1Send1Amount1, ParamId::MixerInstTrack1Send2Amount1,
        ParamId::Instrument1Param1,           ParamId::Instrument1Param2,           ParamId::Instrument1Param3,
        ParamId::Instrument1Param4,           ParamId::Instrument1Param5,           ParamId::Instrument1Param6,
    };
    if (lane >= 0 && lane < 12)
        return kBases[lane] + instrument;
    if (lane >= 12 && lane < 24)
        return ParamId::Instrument1Effect1Param1 + (lane - 12) + 12 * instrument;
    if (lane >= 24 && lane < 36)
        return ParamId::Instrument1Effect2Param1 + (lane - 24) + 12 * instrument;
    return ParamId();
}

// The effect lanes map to two adjoining runs: lanes 12 to 23 give kinds 19 to 30, lanes 24 to 35
// give 31 to 42. An unknown lane gives -1, which WriteLaneValue takes as a reason to write
// nothing.
int ActionKind(int lane)
{
    static constexpr int kKinds[12] = { 11, 12, 16, 4, 17, 18, 5, 6, 7, 8, 9, 10 };
    if (lane >= 0 && lane < 12)
        return kKinds[lane];
    if (lane >= 12 && lane < 24)
        return 19 + (lane - 12);
    if (lane >= 24 && lane < 36)
        return 31 + (lane - 24);
    if (lane == kRepeat)
        return 13;
    if (lane == kShift)
        return 14;
    if (lane == kVelocity)
        return kGraphTrigKind;
    return -1;
}

juce::String InstrumentLabel(const MorvanePreset* preset, int instrument)
{
    static const char* const kLabels[19] = { "",   "BD", "SD", "CH", "OH", "HT", "MT", "LT", "CR", "CP",
                                             "RS", "RD", "RD", "PC", "PC", "FX", "FX", "SY", "SY" };
    // The drum attribute indexes the table from 1; entry 0 is a placeholder. A preset that is null
    // or not a ZRKPreset, or an attribute outside 1 to 18, falls through to the numbered name, so
    // instrument 0 reads "Drum 1".
    if (const auto* kit = dynamic_cast<const ZRKPreset*>(preset))
    {
        const int drum = kit->GetInstrumentAttribute(instrument, ZRKPreset::kDrum).getIntValue();
        if (drum >= 1 && drum <= 18)
            return kLabels[drum];
    }
    return "Drum " + juce::String(instrument + 1);
}

namespace {

// %g keeps at most six significant digits and drops trailing zeros, so 0.5 prints as "0.5" and the
// text fits the buffer with room to spare.
juce::String ShortNumber(float number)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(number));
    return text;
}

} // namespace

juce::String ValueText(int lane, float value)
{
    // Negative values stand for an empty slot, so this test must come before the lane formulas.
    if (value < 0.0f)
        return "None";
    // Volume and the two send lanes share a three-piece decibel scale whose pieces meet: 0 gives
    // -112, 0.05 gives -92, 0.5 gives -24 and 1 gives 0. Changing one piece means matching its
    // neighbours at the joints.
    if (lane == kVolume || lane == 4 || lane == 5)
    {
        float level = 0.0f;
        if (value < 0.05f)
            level = value * 400.0f - 112.0f;
        else if (value < 0.5f)
            level = value * 151.11111f - 99.55556f;
        else
            level = value * 48.0f - 48.0f;
        // The cast drops the fraction toward zero: 0.9 computes to -4.8 and shows as "-4 db".
        return juce::String(static_cast<int>(level)) + " db";
    }
    // Distance from the centre, scaled to 0 to 1: 0.25 reads "0.5 left" and 0.75 reads "0.5
    // right".
    if (lane == kPan)
    {
        if (value < 0.5f)
            return ShortNumber(1.0f - 2.0f * value) + " left";
        if (value > 0.5f)
            return ShortNumber(2.0f * value - 1.0f) + " right";
        return "centred";
    }
    if (lane == kVelocity)
        return juce::String(static_cast<int>(value * 127.0f));
    return {};
}

} // namespace AutomationLanes

using namespace AutomationLanes;

ZRKSequencerGraphComponent::ZRKSequencerGraphComponent(TQGuiInterface& gui, int instrument, ZRKTimer* timer,
                                                       ZRKPatternRecallInfoReader* store)
    : ZRKSeqMouseEditableComponent(gui, instrument, timer, store)
{
    m_shown.fill(0.0f);
    m_patternValues.fill(0.0f);
    m_bubbleText.preallocateBytes(128);
    Gui().AddGuiMessageListener(ToInt(GuiMessageKind::ReloadTracks), this);
    for (const ParamId id : ListenedIds())
        Gui().AddParameterListener(id, this);
    ReloadValues();
    const float tool = Gui().GetParameterValue(ParamId::AutomationTool);
    // Casting a NaN or an infinity to int is undefined, so such a value selects the drawing tool
    // instead.
    m_tool = std::isfinite(tool) ? static_cast<int>(tool) : kDraw;
    setRepaintsOnMouseActivity(true);
}

ZRKSequencerGraphComponent::~ZRKSequencerGraphComponent()
{
    stopTimer();
    Gui().RemoveGuiMessageListener(ToInt(GuiMessageKind::ReloadTracks), this);
    for (const ParamId id : ListenedIds())
        Gui().RemoveParameterListener(id, this);
}

// Shared by the constructor and destructor so that both name the same ids. One id depends on
// m_track, so the track must not change while the listeners are registered.
std::array<ParamId, 5> ZRKSequencerGraphComponent::ListenedIds() const
{
    return { ParamId::AutomationTool, ParamId::TuneMode1 + m_track, ParamId::CurrentSteps, ParamId::AutomationLane,
             ParamId::Pattern };
}

// The discrete display needs both the right lane and tune mode 1 or 2. It also counts as bipolar,
// like shift and pan, whose neutral point is the middle of the graph.
void ZRKSequencerGraphComponent::UpdateDiscrete(float mode)
{
    m_discrete = m_lane == kDiscreteCandidate && (mode == 1.0f || mode == 2.0f);
    m_bipolar = m_discrete || m_lane == kShift || m_lane == kPan;
}

void ZRKSequencerGraphComponent::SetLaneType(int lane)
{
    // An index outside the lane range leaves the current lane in place.
    if (!EditorIndex(EditorIndexKind::kLane, lane))
        return;
    m_lane = lane;
    UpdateDiscrete(Gui().GetParameterValue(ParamId::TuneMode1 + m_track));
    // Must be set before the reload below, which uses it to turn slots into steps and quarters.
    m_resolution = Resolution(lane);
    ReloadValues();
}

float ZRKSequencerGraphComponent::ReadLaneValue(int bank, int pattern, int step, int quarter) const
{
    if (m_store == nullptr || !EditorIndex(EditorIndexKind::kTrack, m_track))
        return kEmpty;
    return m_store->GetLaneValueByType(m_lane, bank, pattern, m_track, step, quarter);
}

void ZRKSequencerGraphComponent::ReloadValues()
{
    const auto page = CurrentPage();
    // Pages hold 16 steps and the graph shows two of them: pages 0 and 1 are the first half, later
    // ones the second. With no valid page the previous half stays.
    if (page)
        m_half = *page < 2 ? 0 : 1;
    const auto current = CurrentPattern();
    if (!current)
        return;
    bool changed = false;
    for (int s = 0; s < kShownSteps * m_resolution; ++s)
    {
        // Slot to store position: with four slots per step, slot 37 is step 9 of the shown half,
        // quarter 1.
        const float value = ReadLaneValue(current->bank, current->pattern, kShownSteps * m_half + s / m_resolution,
                                          s % m_resolution);
        if (value != m_shown[static_cast<std::size_t>(s)])
        {
            m_shown[static_cast<std::size_t>(s)] = value;
            changed = true;
        }
    }
    // Repainting only on a difference keeps the many parameter and message callbacks that end here
    // cheap.
    if (changed)
        repaint();
}

// Turns a 0 to 1 value into the lane's stored form and performs it as an action carrying both old
// and new value, which is what makes undo possible. Nothing is written without a current pattern,
// a valid track, a store and a known lane, or for a step outside the pattern.
void ZRKSequencerGraphComponent::WriteLaneValue(int step, int quarter, float value, bool erase)
{
    const auto current = CurrentPattern();
    const auto track = EditorIndex(EditorIndexKind::kTrack, m_track);
    const int kind = ActionKind(m_lane);
    if (!current || !track || m_store == nullptr || kind < 0 || step < 0 || step >= kPatternSteps)
        return;
    float v = value;
    // Erasing means something different per lane: repeat and velocity go to 0, shift to its middle
    // byte, the rest to kEmpty. Shift uses 128/255 rather than 0.5 because the scaling below
    // truncates: 0.5 x 255 would give 127, not 128.
    if (erase)
        v = m_lane == kRepeat || m_lane == kVelocity ? 0.0f : m_lane == kShift ? 128.0f / 255.0f : kEmpty;
    std::uint32_t newValue = 0;
    std::uint32_t oldValue = 0;
    const int bank = current->bank;
    const int pattern = current->pattern;
    // The three single-value lanes are stored as small integers, scaled by 10, 255 or 127 and
    // truncated: a repeat of 0.55 is stored as 5, a velocity of 0.5 as 63.
    if (m_lane == kRepeat)
    {
        oldValue = static_cast<std::uint32_t>(m_store->GetStepByte3(bank, pattern, step, *track));
        newValue = static_cast<std::uint32_t>(static_cast<int>(v * 10.0f));
    }
    else if (m_lane == kShift)
    {
        oldValue = static_cast<std::uint32_t>(m_store->GetStepPosition(bank, pattern, step, *track));
        newValue = static_cast<std::uint32_t>(static_cast<int>(v * 255.0f));
    }
    else if (m_lane == kVelocity)
    {
        oldValue = static_cast<std::uint32_t>(m_store->GetStepByte0(bank, pattern, step, *track));
        newValue = static_cast<std::uint32_t>(static_cast<int>(v * 127.0f));
    }
    else
    {
        // These lanes hold floats. The action carries 32-bit integers, so the bits are passed
        // unchanged rather than converted, which would lose the fraction.
        oldValue = std::bit_cast<std::uint32_t>(m_store->GetLaneValueByType(m_lane, bank, pattern, *track, step, quarter));
        newValue = std::bit_cast<std::uint32_t>(v);
    }
    auto action = std::make_unique<ZRKPatternAction>(kind, bank, pattern, step, *track, newValue, oldValue, m_store,
                                                     ServicesOf(Gui()).GetUIEventManager(), m_resolution == 1 ? 0 : quarter);
    // release() hands the action to the undo manager. Without a manager the action runs once, is
    // destroyed at the end of this method and cannot be undone.
    if (auto* undo = Gui().GetUndoManager())
        undo->perform(action.release());
    else
        action->perform();
    // Velocity is written through the trig kind, so listeners of this track's steps are told to
    // read them again.
    if (kind == kGraphTrigKind)
        SendEditorMessage(Gui(), ReloadTracksMessage { m_track }, false);
}

// Maps a point to a slot and a value, clamping points outside the component as happens when a drag
// leaves it. With a width of 608 and 128 slots, x = 100 falls in slot 21. paint uses a fixed pitch
// of 19 pixels per step, so pointer and picture agree only while the width is about 19 times the
// shown steps.
ZRKSequencerGraphComponent::Point ZRKSequencerGraphComponent::PointToSlot(int x, int y) const
{
    const int w = std::max(1, getWidth());
    const int h = std::max(1, getHeight());
    x = std::clamp(x, 0, w - 1);
    // y may equal h, unlike x and w, so that the bottom edge yields exactly 0 and the top exactly
    // 1.
    y = std::clamp(y, 0, h);
    const int slots = kShownSteps * m_resolution;
    const int slot = std::min(static_cast<int>(static_cast<float>(x) / static_cast<float>(w) * static_cast<float>(slots)),
                              slots - 1);
    float value = static_cast<float>(h - y) / static_cast<float>(h);
    // The discrete display measures from a fixed height, as paint does: y = 0 gives 1, and y = 91
    // or lower on screen gives 0.
    if (m_discrete)
        value = std::max(0.0f, static_cast<float>(kDiscreteHeight - y) / static_cast<float>(kDiscreteHeight));
    return { slot, std::min(value, 1.0f) };
}

// Updates the picture at once and then the store. The slot counts within the shown half, so the
// half's first step is added for the write.
void ZRKSequencerGraphComponent::ShowSlot(int slot, float value, bool erase)
{
    if (slot < 0 || slot >= kShownSteps * m_resolution)
        return;
    m_shown[static_cast<std::size_t>(slot)] = value;
    WriteLaneValue(kShownSteps * m_half + slot / m_resolution, slot % m_resolution, value, erase);
}

void ZRKSequencerGraphComponent::SetRange(int first, int last, float value, bool erase)
{
    // Unless Ctrl or Command asks for single quarters, the range grows to whole steps: with four
    // slots per step, 5 to 10 becomes 4 to 11. At one slot per step this changes nothing.
    if (!m_fine)
    {
        first -= first % m_resolution;
        last = last - last % m_resolution + m_resolution - 1;
    }
    for (int s = first; s <= last; ++s)
        ShowSlot(s, value, erase);
}

// Expects a to lie left of b. EditAt ensures this by swapping the ends and by sending equal slots
// to SetRange, without which the fine branch would divide by zero.
void ZRKSequencerGraphComponent::DrawLine(int a, float va, int b, float vb)
{
    if (m_fine)
    {
        for (int s = a; s <= b; ++s)
            ShowSlot(s, va + static_cast<float>(s - a) * (vb - va) / static_cast<float>(b - a), false);
        return;
    }
    // Outside fine mode the line moves in whole steps and all quarters of a step share one value:
    // slots 5 to 14 widen to 4 to 15, three steps.
    const int first = a - a % m_resolution;
    const int last = b - b % m_resolution + m_resolution - 1;
    const int steps = (last - first + 1) / m_resolution;
    for (int i = 0; i < steps; ++i)
    {
        const float value = va + static_cast<float>(i) * (vb - va) / static_cast<float>(steps);
        for (int q = 0; q < m_resolution; ++q)
            ShowSlot(first + i * m_resolution + q, value, false);
    }
}

// Modifiers count only with the arrow tool. Their order is a priority: the right button wins over
// Shift, and Shift over Alt.
int ZRKSequencerGraphComponent::EffectiveTool(const juce::MouseEvent& event) const
{
    if (m_tool != kArrow)
        return m_tool;
    if (event.mods.isRightButtonDown())
        return kEraser;
    if (event.mods.isShiftDown())
        return kLine;
    if (event.mods.isAltDown())
        return kMove;
    return kDraw;
}

// First and last step of a move, both inclusive and counted from the start of the pattern.
std::pair<int, int> ZRKSequencerGraphComponent::MoveScope() const
{
    if (Gui().GetParameterValue(ParamId::AutomationScope) == 0.0f)
        return { kShownSteps * m_half, kShownSteps * m_half + kShownSteps - 1 };
    return { 0, kPatternSteps - 1 };
}

void ZRKSequencerGraphComponent::MoveStep(int y)
{
    const auto [first, last] = MoveScope();
    // The first call of a gesture only takes a copy of the values in scope and the starting
    // height; movement begins with the next call.
    if (!m_moveRead)
    {
        const auto current = CurrentPattern();
        if (!current)
            return;
        m_lastY = y;
        for (int step = first; step <= last; ++step)
            for (int q = 0; q < m_resolution; ++q)
                m_patternValues[static_cast<std::size_t>(step * m_resolution + q)] =
                    ReadLaneValue(current->bank, current->pattern, step, q);
        m_moveRead = true;
        m_moveGesture = true;
        return;
    }
    // Movement since the previous call as a share of the height, positive upward: 10 pixels up in
    // a height of 100 is 0.1.
    const float d = static_cast<float>(m_lastY - y) / static_cast<float>(std::max(1, getHeight()));
    m_lastY = y;
    for (int step = first; step <= last; ++step)
        for (int q = 0; q < m_resolution; ++q)
        {
            float& value = m_patternValues[static_cast<std::size_t>(step * m_resolution + q)];
            if (value == kEmpty)
                continue;
            // Velocity is scaled, which keeps the proportions between steps; other lanes are
            // shifted. The copy is left unclamped, so values pushed past the edge keep their
            // relative shape and only the shown and committed values are limited.
            value = m_lane == kVelocity ? value * (1.0f + d) : value + d;
            const int shownStep = step - kShownSteps * m_half;
            if (shownStep >= 0 && shownStep < kShownSteps)
                m_shown[static_cast<std::size_t>(shownStep * m_resolution + q)] = std::clamp(value, 0.0f, 1.0f);
        }
}

// Writes the moved copy when the button is released, so a drag leaves one action per filled slot
// instead of one per mouse event. Empty slots stay empty.
void ZRKSequencerGraphComponent::CommitMove()
{
    const auto [first, last] = MoveScope();
    for (int slot = first * m_resolution; slot < (last + 1) * m_resolution; ++slot)
    {
        const float value = m_patternValues[static_cast<std::size_t>(slot)];
        if (value != kEmpty)
            WriteLaneValue(slot / m_resolution, slot % m_resolution, std::clamp(value, 0.0f, 1.0f), false);
    }
}

// Records what the bubble will say and starts the wait. The text is fixed now, so it describes the
// slot as it was at this moment. EditAt and mouseMove also compare against the slot and value kept
// here.
void ZRKSequencerGraphComponent::StartBubble(int slot, float value)
{
    m_bubbleSlot = slot;
    m_bubbleValue = value;
    m_bubbleStart = juce::Time::currentTimeMillis();
    m_bubbleDelay = Gui().GetPreferenceInt("MrvPopupDelayTime", kBubbleWaitMs);
    m_bubbleText = BubbleText(slot, value);
    startTimer(kBubbleWaitMs);
}

bool ZRKSequencerGraphComponent::EditAt(int x, int y, const juce::MouseEvent& event)
{
    const int tool = EffectiveTool(event);
    // Comes before the comparison below, because a move follows the raw height and must see each
    // call.
    if (tool == kMove)
        MoveStep(y);
    const Point point = PointToSlot(x, y);
    // Same slot and value as last noted: drag events that stay put write nothing more.
    if (point.slot == m_bubbleSlot && point.value == m_bubbleValue)
        return false;
    StartBubble(point.slot, point.value);
    Point a = m_start;
    Point b = point;
    if (b.slot < a.slot)
        std::swap(a, b);
    switch (tool)
    {
        case kDraw: SetRange(point.slot, point.slot, point.value, false); break;
        case kLine:
            if (a.slot == b.slot)
                SetRange(point.slot, point.slot, point.value, false);
            else
                DrawLine(a.slot, a.value, b.slot, b.value);
            break;
        // The eraser covers everything between the press and the pointer. An erased shift is drawn
        // at the centre, where it has no bar.
        case kEraser: SetRange(a.slot, b.slot, m_lane == kShift ? 0.5f : kEmpty, true); break;
        default: break;
    }
    repaint();
    return true;
}

void ZRKSequencerGraphComponent::mouseDown(const juce::MouseEvent& event)
{
    m_pressed = true;
    m_moved = false;
    m_moveRead = false;
    m_moveGesture = false;
    m_fine = event.mods.isCtrlDown() || event.mods.isCommandDown();
    m_start = PointToSlot(event.x, event.y);
    m_startIndex = m_start.slot;
    m_startValue = m_start.value;
    m_lastIndex = -1;
    // One transaction per press, so the writes of the whole drag, including a move's final commit,
    // are undone together.
    if (auto* undo = Gui().GetUndoManager())
        undo->beginNewTransaction(kAutomationEdit);
    EditAt(event.x, event.y, event);
    repaint();
}

void ZRKSequencerGraphComponent::mouseDrag(const juce::MouseEvent& event)
{
    // Read again on each drag event, so Ctrl or Command can be pressed or released in the middle
    // of a gesture.
    m_fine = event.mods.isCtrlDown() || event.mods.isCommandDown();
    ZRKSeqMouseEditableComponent::mouseDrag(event);
}

void ZRKSequencerGraphComponent::mouseUp(const juce::MouseEvent& event)
{
    ZRKSeqMouseEditableComponent::mouseUp(event);
    // m_moveGesture covers the arrow tool with Alt, where m_tool itself is not kMove. m_moveRead
    // guards against committing an old copy when no pattern could be read.
    if ((m_tool == kMove || m_moveGesture) && m_moveRead)
        CommitMove();
    m_moveRead = false;
    m_moveGesture = false;
}

void ZRKSequencerGraphComponent::mouseMove(const juce::MouseEvent& event)
{
    if (Gui().GetPreference("MrvEditShowPopupOnOver", "yes") == "yes")
    {
        const Point point = PointToSlot(event.x, event.y);
        // The bubble shows the slot's value, not the pointer's height. The index is valid because
        // PointToSlot limits the slot.
        const float value = m_shown[static_cast<std::size_t>(point.slot)];
        if (point.slot != m_bubbleSlot || value != m_bubbleValue)
            StartBubble(point.slot, value);
    }
    repaint();
}

void ZRKSequencerGraphComponent::mouseExit(const juce::MouseEvent& /*event*/)
{
    m_bubbleStart = 0;
    Gui().HideValueBubble();
    // Forgetting the slot lets the bubble start again when the pointer returns to the same place.
    m_bubbleSlot = -1;
    m_bubbleValue = kEmpty;
    stopTimer();
}

void ZRKSequencerGraphComponent::timerCallback()
{
    // A start time of 0 means the bubble has already been shown or was cancelled, so this tick
    // hides it. Otherwise the timer keeps ticking until the preferred delay has passed, then shows
    // the text and restarts with the display time.
    if (m_bubbleStart == 0)
    {
        Gui().HideValueBubble();
        stopTimer();
        return;
    }
    if (juce::Time::currentTimeMillis() - m_bubbleStart > m_bubbleDelay)
    {
        Gui().ShowValueBubble(m_bubbleText, this);
        m_bubbleStart = 0;
        startTimer(kBubbleShowMs);
    }
}

juce::String ZRKSequencerGraphComponent::BubbleText(int slot, float value) const
{
    MorvanePreset* preset = Gui().GetCurrentPreset();
    TQGuiInterface& gui = Gui();
    const juce::String name = ZRKPresetManager::GetAutomationLaneName(
        m_lane, m_track, dynamic_cast<const ZRKPreset*>(preset), [&gui](ParamId id) { return gui.GetParameterName(id); });
    // Steps count from 1 within the shown half: at four slots per step, slot 37 reads "Step 10
    // Quarter 2".
    juce::String text = InstrumentLabel(preset, m_track) + " " + name + "\nStep " + juce::String(slot / m_resolution + 1);
    if (m_resolution == 4)
        text << "  Quarter " << (slot % m_resolution + 1);
    text << "\n";
    const ParamId parameter = Parameter(m_lane, m_track);
    // Empty slots and the level, pan and velocity lanes have their own wording; other lanes with a
    // parameter use that parameter's text.
    if (value < 0.0f || m_lane == kVolume || m_lane == 4 || m_lane == 5 || m_lane == kPan || m_lane == kVelocity)
        text << ValueText(m_lane, value);
    else if (parameter >= 0)
        text << Gui().GetParameterValueText(parameter, value);
    return text;
}

void ZRKSequencerGraphComponent::ParameterChanged(ParamId id, float value)
{
    // Runs for each id, since a change of page or pattern has no branch of its own below and needs
    // nothing more than this reload.
    ReloadValues();
    if (id == ParamId::AutomationTool)
    {
        if (std::isfinite(value))
            m_tool = static_cast<int>(value);
    }
    else if (id == ParamId::TuneMode1 + m_track)
    {
        if (m_lane == kDiscreteCandidate)
        {
            UpdateDiscrete(value);
            ReloadValues();
        }
    }
    else if (id == ParamId::AutomationLane)
    {
        if (const auto lane = EditorIndexFromValue(EditorIndexKind::kLane, value))
            SetLaneType(*lane);
    }
}

void ZRKSequencerGraphComponent::OnGuiMessage(int kind, TQGuiMessage* message)
{
    if (kind != ToInt(ReloadTracksMessage::kKind))
        return;
    const auto reload = ReloadTracksMessage::Decode(message);
    if (reload && (reload->track == m_track || reload->track == kGraphAllTracks))
        ReloadValues();
}

void ZRKSequencerGraphComponent::paint(juce::Graphics& g)
{
    const juce::Colour background = juce::Colours::white.withAlpha(0.08f);
    static const std::string kValueColour = "kelto-blue";
    const juce::Colour values = JuceMorvaneLib::AColour::GetInstance()->GetColour(kValueColour);
    const int h = getHeight();
    const float fh = static_cast<float>(h);
    // Values outside 0 to 1 are turned into kEmpty in m_shown itself, so the drawing below has to
    // test only for negatives.
    for (float& value : m_shown)
        if (value > 1.0f || (value < 0.0f && value != kEmpty))
            value = kEmpty;
    const bool barLanes = !m_discrete && (m_lane == kRepeat || m_lane == kVelocity);
    for (int i = 0; i < kShownSteps; ++i)
    {
        const int x = 19 * i + 1;
        // Shift bars grow from the middle: at height 100, 0.75 fills from 25 down to 50 and 0.25
        // from 50 down to 75. This lane has one slot per step, so i indexes m_shown directly.
        if (!m_discrete && m_lane == kShift)
        {
            g.setColour(background);
            g.fillRect(x, 0, 17, h);
            const float v = m_shown[static_cast<std::size_t>(i)];
            if (v < 0.0f)
                continue;
            g.setColour(values);
            if (v >= 0.5f)
            {
                const int top = static_cast<int>(fh * (1.0f - v));
                g.fillRect(x, top, 17, h / 2 - top);
            }
            else
            {
                g.fillRect(x, h / 2, 17, static_cast<int>((0.5f - v) * fh));
            }
            continue;
        }
        if (barLanes)
        {
            g.setColour(background);
            g.fillRect(x, 0, 17, h);
            const float v = m_shown[static_cast<std::size_t>(i)];
            if (v < 0.0f)
                continue;
            g.setColour(values);
            const int top = std::max(static_cast<int>(fh * (1.0f - v)), 0);
            g.fillRect(x, top, 17, h - top);
            continue;
        }
        g.setColour(background);
        if (m_bipolar)
        {
            // The upper half stops one pixel short, which leaves a thin centre line between the
            // two halves.
            g.fillRect(x, 0, 17, h / 2 - 1);
            g.fillRect(x, h / 2, 17, h / 2);
        }
        else
        {
            g.fillRect(x, 0, 17, h);
        }
        g.setColour(values);
        for (int j = 0; j < m_resolution; ++j)
        {
            const float v = m_shown[static_cast<std::size_t>(i * m_resolution + j)];
            if (v < 0.0f)
                continue;
            // Four quarter bars, 3 pixels wide with a 1 pixel gap, fit in the 17 pixel step: step
            // 0 has them at 2, 6, 10 and 14.
            const int qx = 19 * i + 4 * j + 2;
            if (m_discrete)
            {
                g.fillRect(qx, static_cast<int>((1.0f - v) * kDiscreteHeight), 3, 3);
            }
            else if (m_bipolar)
            {
                if (v >= 0.5f)
                {
                    const int top = 1 + static_cast<int>((1.0f - v) * fh);
                    g.fillRect(qx, top, 3, std::max(0, h / 2 - top));
                }
                else
                {
                    g.fillRect(qx, h / 2, 3, static_cast<int>((0.5f - v) * fh));
                }
            }
            else
            {
                const int top = std::max(static_cast<int>((1.0f - v) * fh), 0);
                // Both limits keep at least one pixel visible at the bottom, so a value of 0 can
                // be told from an empty slot.
                g.fillRect(qx, std::min(top, h - 1), 3, std::max(1, h - top));
            }
        }
    }
}

} // namespace Morvane::Kelto
