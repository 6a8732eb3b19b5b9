#include "engine/product/ControlParameterMap.h"

#include "engine/product/PatternRecord.h"
#include "interface/ParameterIds.h"

#include <algorithm>
#include <cmath>

namespace Morvane::Kelto {

namespace {

bool InRange(int id, int first, int last)
{
    return id >= first && id <= last;
}

// Kinds 0-11 have one range of 16 ids each (first id for instrument 0).
int KindOfPerInstrumentId(int hostId, int& instrument)
{
    for (int kind = 0; kind < ControlMap::kMirroredKinds; ++kind)
    {
        const int first = kLaneFirstParameter[kind];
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

int GetParameterIdForControl(int kind, int instrument)
{
    if (kind < 0 || kind >= ControlMap::kKinds || instrument < 0 || instrument >= ControlMap::kInstruments)
        return -1;
    return GetLaneParameterId(kind, instrument);
}

bool GetControlParameterIds(int hostId, int selectedInstrument, ControlParameterIds& ids)
{
    ids = ControlParameterIds{};
    int instrument = -1;
    int kind = KindOfPerInstrumentId(hostId, instrument);
    int mirror = -1;
    if (kind >= 0)
    {
        mirror = ParamId::ControlMirror1 + 16 * kind + instrument;
    }
    else if (InRange(hostId, kFirstEffectLaneParameter, kSecondEffectLaneParameter - 1) ||
             InRange(hostId, kSecondEffectLaneParameter, kSecondEffectLaneParameter + 16 * 12 - 1))
    {
        const bool second = hostId >= kSecondEffectLaneParameter;
        const int offset = hostId - (second ? kSecondEffectLaneParameter : kFirstEffectLaneParameter);
        instrument = offset / 12;
        kind = (second ? 24 : 12) + offset % 12;
        mirror = hostId;
    }
    else if (InRange(hostId, ParamId::SelectedLevel, ParamId::SelectedSend2) &&
             InRange(selectedInstrument, 0, ControlMap::kInstruments - 1))
    {
        instrument = selectedInstrument;
        kind = kSelectedKinds[hostId - ParamId::SelectedLevel];
        mirror = ParamId::ControlMirror1 + 16 * kind + instrument;
    }
    else
    {
        return false;
    }
    ids.flag = ControlMap::kFirstFlag + ControlMap::kFlagsPerInstrument * instrument + kind;
    ids.mirror = mirror;
    ids.instrument = instrument;
    ids.kind = kind;
    return true;
}

int SelectedInstrumentFromValue(float value)
{
    if (!std::isfinite(value))
        return 0;
    const float v = std::clamp(value, 0.0f, 1.0f);
    return std::clamp(static_cast<int>(v * 15.0f + 0.5f), 0, ControlMap::kInstruments - 1);
}

bool IsParameterInGroupSet(int id)
{
    return InRange(id, 39, 54) || InRange(id, 57, 104) || InRange(id, 143, 222) || InRange(id, 287, 718) ||
           InRange(id, 3124, 3129);
}

bool IsMasterFxParameter(int id)
{
    return id == 3 || id == 4 || id == ParamId::MasterFilterBypass || id == ParamId::SlicerSize ||
           id == ParamId::SlicerBypass;
}

bool IsGuiNotifiedParameter(int id)
{
    return InRange(id, 0, 2) || InRange(id, 7, 104) || id == ParamId::SlicerBypass || InRange(id, 143, 238) || InRange(id, 287, 768) ||
           InRange(id, 770, 817) || InRange(id, 834, 869) || InRange(id, 1635, 1637) || InRange(id, 1735, 1750) ||
           InRange(id, 2988, 3043) || InRange(id, 3045, 3084) || id == ParamId::SongMode || id == ParamId::KnobsSpeed;
}

} // namespace Morvane::Kelto
