/*
 * Turns host parameter ids into a control kind and an instrument, and back, and sorts ids into
 * groups by range. GetControlParameterIds decodes a per-instrument, effect or selected-instrument
 * id into that pair, then derives the flag and mirror ids from it. The group tests rest on the
 * order of the ParamId values, so moving an id there can change their answers. Nothing here keeps
 * state between calls.
 */
#include "engine/product/ControlParameterMap.h"

#include "engine/product/PatternRecord.h"
#include "interface/ParameterIds.h"

#include <algorithm>
#include <cmath>

namespace Morvane::Kelto {

namespace {

// Ids against ids, or indexes against indexes.
template <typename T>
bool InRange(T v, T first, T last)
{
    return v >= first && v <= last;
}

// Kinds 0-11 have one range of 16 ids each (first id for instrument 0).
int KindOfPerInstrumentId(ParamId hostId, int& instrument)
{
    // Each kind's first id comes from a table, so the kinds are tried in turn. The instrument is
    // written only on a match; with -1 it keeps the caller's value.
    for (int kind = 0; kind < ControlMap::kMirroredKinds; ++kind)
    {
        const ParamId first = kLaneFirstParameter[kind];
        if (InRange(hostId, first, first + ControlMap::kInstruments - 1))
        {
            instrument = hostId - first;
            return kind;
        }
    }
    return -1;
}

// Level, pan, cutoff, resonance, send 1, send 2 of the selected instrument.
constexpr int kSelectedKinds[6] = {2, 3, 0, 1, 4, 5};

} // namespace

ParamId GetParameterIdForControl(int kind, int instrument)
{
    // A pair out of range gives a default ParamId, so the lane lookup sees valid indexes only.
    if (kind < 0 || kind >= ControlMap::kKinds || instrument < 0 || instrument >= ControlMap::kInstruments)
        return ParamId();
    return GetLaneParameterId(kind, instrument);
}

bool GetControlParameterIds(ParamId hostId, int selectedInstrument, ControlParameterIds& ids)
{
    // Cleared first, so that a false return leaves no ids of an earlier call behind.
    ids = ControlParameterIds{};
    int instrument = -1;
    int kind = KindOfPerInstrumentId(hostId, instrument);
    ParamId mirror;
    if (kind >= 0)
    {
        // Mirrors run in blocks of 16, one block per kind: kind 2 of instrument 5 is
        // ControlMirror1 + 37.
        mirror = ParamId::ControlMirror1 + 16 * kind + instrument;
    }
    else if (InRange(hostId, ParamId::Instrument1Effect1Param1, ParamId::Instrument16Effect2DryWet))
    {
        const bool second = hostId >= kSecondEffectLaneParameter;
        const int offset = hostId - (second ? kSecondEffectLaneParameter : kFirstEffectLaneParameter);
        // An instrument has 12 ids in each effect lane. Offset 29 in the first lane is instrument
        // 2, kind 12 + 5 = 17; in the second lane it is kind 29.
        instrument = offset / 12;
        kind = (second ? 24 : 12) + offset % 12;
        // An effect id is its own mirror.
        mirror = hostId;
    }
    else if (InRange(hostId, ParamId::SelectedLevel, ParamId::SelectedSend2) &&
             InRange(selectedInstrument, 0, ControlMap::kInstruments - 1))
    {
        // Gives the same flag and mirror as the instrument's own id: SelectedLevel with instrument
        // 5 selected becomes kind 2 of instrument 5.
        instrument = selectedInstrument;
        kind = kSelectedKinds[hostId - ParamId::SelectedLevel];
        mirror = ParamId::ControlMirror1 + 16 * kind + instrument;
    }
    else
    {
        return false;
    }
    // Flags are grouped by instrument, whereas the mirrors above are grouped by kind.
    ids.flag = ControlMap::kFirstFlag + ControlMap::kFlagsPerInstrument * instrument + kind;
    ids.mirror = mirror;
    ids.instrument = instrument;
    ids.kind = kind;
    return true;
}

int SelectedInstrumentFromValue(float value)
{
    // Tested before the clamp, which lets a NaN through to an undefined conversion to int.
    // Positive infinity therefore gives 0, not the last instrument.
    if (!std::isfinite(value))
        return 0;
    const float v = std::clamp(value, 0.0f, 1.0f);
    // Rounds to the nearest of 16 steps: 0.5 gives 7.5 + 0.5, instrument 8.
    return std::clamp(static_cast<int>(v * 15.0f + 0.5f), 0, ControlMap::kInstruments - 1);
}

bool IsParameterInGroupSet(ParamId id)
{
    // Levels; pans and sends; knobs 1-3, cutoffs and resonances; knobs 4-6 and the insert
    // effects' main blocks; the selected instrument's mirrors.
    return InRange(id, ParamId::MixerInstTrack1Volume1, ParamId::MixerInstTrack16Volume1) ||
           InRange(id, ParamId::MixerInstTrack1Pan1, ParamId::MixerInstTrack16Send2Amount1) ||
           InRange(id, ParamId::Instrument1Param1, ParamId::InstrumentResonance16) ||
           InRange(id, ParamId::Instrument1Param4, ParamId::Instrument16Effect2DryWet) ||
           InRange(id, ParamId::SelectedLevel, ParamId::SelectedSend2);
}

bool IsMasterFxParameter(ParamId id)
{
    return id == ParamId::MasterFilterCutoff || id == ParamId::MasterFilterResonance ||
           id == ParamId::MasterFilterBypass || id == ParamId::SlicerSize || id == ParamId::SlicerBypass;
}

bool IsGuiNotifiedParameter(ParamId id)
{
    return InRange(id, ParamId::MasterVolume, ParamId::ShuffleAmount) ||
           InRange(id, ParamId::MixerInstTrack1Mute, ParamId::MixerInstTrack16Send2Amount1) ||
           id == ParamId::SlicerBypass || InRange(id, ParamId::Instrument1Param1, ParamId::InstrumentFilterMode16) ||
           InRange(id, ParamId::Instrument1Param4, ParamId::NextBank) ||
           InRange(id, ParamId::KnobAssignment1, ParamId::KnobAssignment48) ||
           InRange(id, ParamId::ProjectFxType1, ParamId::SecondEffectType16) ||
           InRange(id, ParamId::SwingResolution, ParamId::SoftClip) ||
           InRange(id, ParamId::PartOutput1, ParamId::PartOutput16) ||
           InRange(id, ParamId::Quantise, ParamId::ClipMeter) || // the preferences
           InRange(id, ParamId::UnusedButtonA, ParamId::UnusedButtonB3) || id == ParamId::SongMode ||
           id == ParamId::KnobsSpeed;
}

} // namespace Morvane::Kelto
