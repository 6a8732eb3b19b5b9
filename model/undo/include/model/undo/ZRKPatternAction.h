#pragma once

// One edit of a pattern made in the sequencer views or from an engine event: a trig, an
// accent, a step position, a repeat, one automation value, the pattern's length or
// resolution. Perform writes the new value into the pattern store, undo the old one; both
// tell the engine which lane of which track changed (for automation edits, on undo and redo)
// and report the edit on the display and to the track's view.
//
// Values are 32 bits: a byte in the low bits for the byte kinds, the bits of a float for the
// automation kinds. Kinds (0-42):
//   0 pattern length, 1 pattern resolution (through PatternLength and PatternResolution, then the header)
//   2 trig, 3 accent, 13 repeat, 14 step position (step bytes)
//   4 pan, 5-10 instrument parameters 1-6, 11 cutoff, 12 resonance, 16 volume, 17 aux 1,
//   18 aux 2, 19-30 first effect lanes 0-11, 31-42 second effect lanes 0-11 (automation)
//   15 song length: nothing is written
// An action of another kind, or whose bank (0-3), pattern (0-15), step (0-63), track (0-15)
// or value index (0-3) lies outside its range, changes nothing and answers false.

#include "interface/ParameterIds.h"
#include "model/undo/ZRKUndoableAction.h"

#include <cstdint>

namespace Morvane::Kelto {

class ZRKPatternRecallInfoReader;

class ZRKPatternAction : public ZRKUndoableAction
{
public:
    static constexpr int kKindCount = 43;

    ZRKPatternAction(int kind, int bank, int pattern, int step, int track, std::uint32_t newValue,
                     std::uint32_t oldValue, ZRKPatternRecallInfoReader* store, UIEventManagerInterface* owner,
                     int valueIndex);

    bool perform() override;
    bool undo() override;

    // The kind's text; empty for an unknown kind.
    juce::String GetDescription() const override;
    bool IsTrigEdit() const override { return m_kind == 2 || m_kind == 3; }
    int GetTrack() const override { return m_track; }
    // The display text, then a refresh of the track's view.
    void NotifyChange(const juce::String& text, bool flag) override;

    static juce::String GetKindDescription(int kind);
    // The automation lane the kind writes (0-35), or -1 for the other kinds.
    static int GetKindLane(int kind);

private:
    bool IsValid() const;
    void Apply(std::uint32_t value);

    int m_kind;
    int m_bank;
    int m_pattern;
    int m_step;
    int m_track;
    std::uint32_t m_newValue;
    std::uint32_t m_oldValue;
    ZRKPatternRecallInfoReader* m_store;
    int m_valueIndex;
};

} // namespace Morvane::Kelto
