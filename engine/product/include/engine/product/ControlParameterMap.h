#pragma once

// The arithmetic between the ids of one instrument control: each of the 36 controls of the
// 16 instruments is a host parameter, an on/off flag (the flag block 1751-2374, 39 ids per
// instrument) and, for the first twelve, a mirror id (3195-3386). Ids 3124-3129 address six
// controls of the selected instrument. The kernel, the processor and the controller code
// share these answers; none of them touches a parameter.

#include "interface/ParameterIds.h"
#include <cstdint>

namespace Morvane::Kelto {

namespace ControlMap {
constexpr int kKinds = 36;
constexpr int kInstruments = 16;
constexpr ParamId kFirstFlag = ParamId::MotionOn1;
constexpr ParamId kLastFlag = ParamId::MotionOn624;
constexpr int kFlagsPerInstrument = 39;
constexpr int kMirroredKinds = 12;
} // namespace ControlMap

struct ControlParameterIds
{
    ParamId flag;
    ParamId mirror;
    std::int32_t instrument = -1;
    std::int32_t kind = -1;
    friend bool operator==(const ControlParameterIds&, const ControlParameterIds&) = default;
};

// The host id of control `kind` of `instrument`; ParamId() (-1) for a kind or instrument
// outside the map.
ParamId GetParameterIdForControl(int kind, int instrument);

// The ids of a mapped host id; the selected instrument (0-15) answers for 3124-3129. False
// (and every field -1) for an id the map does not hold.
bool GetControlParameterIds(ParamId hostId, int selectedInstrument, ControlParameterIds& ids);

// The instrument 0-15 a normalised selected-instrument value addresses (NaN gives 0).
int SelectedInstrumentFromValue(float value);

// Ids whose change becomes a copy selection while copy mode is on.
bool IsParameterInGroupSet(ParamId id);
// The master effects' switches.
bool IsMasterFxParameter(ParamId id);
// Ids whose changes the editor follows for undo; a kernel-made change of one becomes an undo
// entry when it ends.
bool IsGuiNotifiedParameter(ParamId id);

} // namespace Morvane::Kelto
