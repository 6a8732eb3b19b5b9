#pragma once

// One effect slot as every view addresses it. Track 17 (return 2) is written (16, 1) before
// anything is built from it, so that its record, its parameters and the messages the editor
// reads all name return 2; (17, 1) names no slot. The editor's EffectSlot and EffectParameter
// messages address an effect as part (track + 1 for an instrument, 0 for the mixer) and slot (the
// mixer's records: 0, 1 the master's, 2 return 1, 3 return 2).

#include "editor/views/effects/FXEditorListener.h"

#include "interface/ParameterIds.h"

#include <cstdint>
#include <optional>

namespace Morvane {
class TQGuiInterface;
}

namespace Morvane::Kelto {

class ZRKPresetChunkManager;

constexpr int kFxReturnTrack = 16;
constexpr int kFxMasterTrack = 18;
// Stored word of the Effect record that the engine reads as the slot's bypass.
constexpr int kFxBypassWord = 7;
struct FxAddress
{
    // Normalised: 0-15, 16 (slot 0 return 1, slot 1 return 2) or 18.
    int track = 0;
    int slot = 0;
    // Program of the record: 0 the project, i + 1 instrument i.
    int program = 0;
    // The record within its program: the instrument's slot, or the project's 0-3.
    int record = 0;
    // Messages 7 and 8.
    int messagePart = 0;
    int messageSlot = 0;
    ParamId mainBase;
    ParamId secondBase;
    // The parameter holding the kind - 22.
    ParamId typeParameterId;
    // Index of the slot's dry/wet id in the list the effect panel's fader holds (0-35).
    int dryWetIndex = 0;
};

// Null for a track or slot that names no effect slot.
std::optional<FxAddress> ResolveFxAddress(int track, int slot);
// The slot's 80-byte Effect record; null when the model holds none.
std::int16_t* FindFxRecord(ZRKPresetChunkManager& chunks, const FxAddress& address);
// Byte 23 of the record, 22 without one.
int FxRecordKind(const std::int16_t* record);
// Word 7 of the record is 0 (the effect runs); false without one.
bool FxRecordActive(const std::int16_t* record);
// int(value of the slot's type parameter + 22), low byte.
std::uint8_t ReadFxType(TQGuiInterface& gui, const FxAddress& address);

// Message 8 (part, slot, 7, int(value)), synchronous; false (nothing sent) when the address is
// none or the parameter is not 7.
bool SendFxParameter(TQGuiInterface& gui, int track, int slot, int parameter, float value);
// Message 7 (track, slot, kind) queued, addressed as the editor maps it; false for no slot.
bool SendFxTypeChosen(TQGuiInterface& gui, int track, int slot, int type);

} // namespace Morvane::Kelto
