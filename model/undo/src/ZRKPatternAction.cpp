/*
 * Writes one value of a pattern, the new one on perform and the old one on undo. It keeps both
 * values instead of images, and its first perform really makes the edit. Both directions check the
 * indices, let Apply choose the store call by kind, and then report. The kind also decides whether
 * there is an automation lane to announce to the engine.
 */
#include "model/undo/ZRKPatternAction.h"

#include "model/UIEventManagerInterface.h"
#include "model/ZRKPatternRecallInfoReader.h"

#include <bit>

namespace Morvane::Kelto {

namespace {

// The kinds run from 0 to 42 without a gap, which IsValid relies on when it compares with
// kKindCount. The first effect has no last value of its own: its kinds end at 30, just before
// kFirstFx2.
enum Kind : int
{
    kLength = 0,
    kResolution = 1,
    kTrig = 2,
    kAccent = 3,
    kPan = 4,
    kFirstInstrumentParameter = 5,
    kLastInstrumentParameter = 10,
    kCutoff = 11,
    kResonance = 12,
    kRepeat = 13,
    kStepPosition = 14,
    kSongLength = 15,
    kVolume = 16,
    kAux1 = 17,
    kAux2 = 18,
    kFirstFx1 = 19,
    kFirstFx2 = 31,
    kLastFx2 = 42,
};

} // namespace

// Nothing is checked or written here; the indices are tested on each perform and undo.
ZRKPatternAction::ZRKPatternAction(int kind, int bank, int pattern, int step, int track, std::uint32_t newValue,
                                   std::uint32_t oldValue, ZRKPatternRecallInfoReader* store,
                                   UIEventManagerInterface* owner, int valueIndex)
    : ZRKUndoableAction(owner), m_kind(kind), m_bank(bank), m_pattern(pattern), m_step(step), m_track(track),
      m_newValue(newValue), m_oldValue(oldValue), m_store(store), m_valueIndex(valueIndex)
{
}

juce::String ZRKPatternAction::GetKindDescription(int kind)
{
    switch (kind)
    {
        case kLength: return "Set pattern length";
        case kResolution: return "Set pattern resolution";
        case kTrig: return "Set trig";
        case kAccent: return "Set accent";
        case kPan: return "Set automation pan";
        case kCutoff: return "Set automation cutoff";
        case kResonance: return "Set automation resonance";
        case kRepeat: return "Set repeat";
        case kStepPosition: return "Set step pos";
        case kSongLength: return "Set song length";
        case kVolume: return "Set automation volume";
        case kAux1: return "Set automation aux1 send";
        case kAux2: return "Set automation aux2 send";
        default: break;
    }
    // Parameters are numbered from 1 in the text: kind 7 gives 7 - 5 + 1, so "Set automation
    // param3".
    if (kind >= kFirstInstrumentParameter && kind <= kLastInstrumentParameter)
        return "Set automation param" + juce::String(kind - kFirstInstrumentParameter + 1);
    if (kind >= kFirstFx1 && kind < kFirstFx2)
        return "Set automation fx1 param";
    if (kind >= kFirstFx2 && kind <= kLastFx2)
        return "Set automation fx2 param";
    return {};
}

int ZRKPatternAction::GetKindLane(int kind)
{
    switch (kind)
    {
        case kPan: return kPanLane;
        case kCutoff: return kCutoffLane;
        case kResonance: return kResonanceLane;
        case kVolume: return kVolumeLane;
        case kAux1: return kAux1Lane;
        case kAux2: return kAux2Lane;
        default: break;
    }
    if (kind >= kFirstInstrumentParameter && kind <= kLastInstrumentParameter)
        return kFirstInstrumentLane + (kind - kFirstInstrumentParameter);
    // Both effects share one run of lanes, which works because their kinds follow each other: kind
    // 19 is kFirstFxLane, kind 31 is kFirstFxLane + 12.
    if (kind >= kFirstFx1 && kind <= kLastFx2)
        return kFirstFxLane + (kind - kFirstFx1);
    return -1;
}

juce::String ZRKPatternAction::GetDescription() const
{
    return GetKindDescription(m_kind);
}

// All indices are checked, even those the kind does not use, so a length edit with track 16 is
// refused too. The owner is not part of the check, since each use of it tests for null.
bool ZRKPatternAction::IsValid() const
{
    return m_kind >= 0 && m_kind < kKindCount && m_store != nullptr && m_bank >= 0 && m_bank < kPatternBanks
           && m_pattern >= 0 && m_pattern < kPatternsPerBank && m_step >= 0 && m_step < kPatternSteps
           && m_track >= 0 && m_track < kPatternTracks && m_valueIndex >= 0 && m_valueIndex < kLaneValues;
}

void ZRKPatternAction::Apply(std::uint32_t value)
{
    ZRKPatternRecallInfoReader& store = *m_store;
    // Only the low eight bits count for the byte kinds: 0x140 becomes 0x40, which is 64.
    const int byte = static_cast<int>(value & 0xFF);
    switch (m_kind)
    {
        case kLength:
        case kResolution:
            // Without an owner the parameter is skipped and only the store is written.
            if (GetOwner() != nullptr)
                GetOwner()->SetParameter(m_kind == kLength ? ParamId::PatternLength : ParamId::PatternResolution,
                                         static_cast<float>(byte), ParameterSets::kUndoRedo);
            if (m_kind == kLength)
                store.SetPatternLength(m_bank, m_pattern, byte);
            else
                store.SetPatternResolution(m_bank, m_pattern, byte);
            return;
        case kTrig: store.SetStepByte(StepByte::kTrig, m_bank, m_pattern, m_step, m_track, byte); return;
        case kAccent: store.SetStepByte(StepByte::kAccent, m_bank, m_pattern, m_step, m_track, byte); return;
        case kRepeat: store.SetStepByte(StepByte::kRepeat, m_bank, m_pattern, m_step, m_track, byte); return;
        case kStepPosition: store.SetStepByte(StepByte::kPosition, m_bank, m_pattern, m_step, m_track, byte); return;
        // The store stays as it is, but the edit still counts as done: perform and undo report it
        // and answer true.
        case kSongLength: return;
        default: break;
    }
    // The byte kinds have all returned above, so the lane is never -1 here and the shift at the
    // end is valid.
    const int lane = GetKindLane(m_kind);
    // The bits are reinterpreted, not converted: 0x3F800000 becomes 1.0, where a conversion would
    // give 1065353216.
    const float f = std::bit_cast<float>(value);
    const int b = m_bank, p = m_pattern, t = m_track, s = m_step, k = m_valueIndex;
    switch (m_kind)
    {
        case kPan: store.SetPanValue(b, p, t, s, k, f); break;
        case kCutoff: store.SetCutoffValue(b, p, t, s, k, f); break;
        case kResonance: store.SetResonanceValue(b, p, t, s, k, f); break;
        case kVolume: store.SetVolumeValue(b, p, t, s, k, f); break;
        case kAux1: store.SetAux1Value(b, p, t, s, k, f); break;
        case kAux2: store.SetAux2Value(b, p, t, s, k, f); break;
        default:
            // What is left is kinds 5-10, 19-30 and 31-42, and the tests rely on this rising
            // order. Kind 8 goes to instrument parameter index 3, kind 33 to effect 1, parameter
            // index 2.
            if (m_kind <= kLastInstrumentParameter)
                store.SetLaneValue(m_kind - kFirstInstrumentParameter, b, p, t, s, k, f);
            else if (m_kind < kFirstFx2)
                store.SetFxLaneValue(b, p, t, 0, m_kind - kFirstFx1, s, k, f);
            else
                store.SetFxLaneValue(b, p, t, 1, m_kind - kFirstFx2, s, k, f);
            break;
    }
    // The mask has one bit for each lane and needs 64 bits, because lanes go up to 35.
    store.UpdateLanePresence(b, p, t, s, std::uint64_t{1} << lane, f);
}

bool ZRKPatternAction::perform()
{
    if (!IsValid())
        return false;
    Apply(m_newValue);
    // On the first perform the text stays empty and no lane is announced, but NotifyChange still
    // sends the empty text and refreshes the track's view.
    juce::String text;
    if (IsUndone())
    {
        if (const int lane = GetKindLane(m_kind); lane >= 0 && GetOwner() != nullptr)
            GetOwner()->PostMotionLaneRefresh(m_track, lane);
        text = "Redo " + GetDescription();
    }
    NotifyChange(text, IsTrigEdit());
    return true;
}

bool ZRKPatternAction::undo()
{
    if (!IsValid())
        return false;
    Apply(m_oldValue);
    // Kinds without a lane, such as a trig, give -1 and post no lane event.
    if (const int lane = GetKindLane(m_kind); lane >= 0 && GetOwner() != nullptr)
        GetOwner()->PostMotionLaneRefresh(m_track, lane);
    // Set only after the check has passed, so a refused undo does not turn the next perform into a
    // redo.
    SetUndone();
    NotifyChange("Undo " + GetDescription(), IsTrigEdit());
    return true;
}

// The flag sent with the text is 1 only for trig and accent edits, as perform and undo pass
// IsTrigEdit. The view refresh carries the track number, so track 5 posts 5.
void ZRKPatternAction::NotifyChange(const juce::String& text, bool flag)
{
    if (GetOwner() == nullptr)
        return;
    GetOwner()->SendTextToKernel(text, 1, flag ? 1 : 0, 0, 0);
    PostViewRefresh(GetOwner(), m_track);
}

} // namespace Morvane::Kelto
