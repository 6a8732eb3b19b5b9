/*
 * Turns a track and effect slot into the numbers the other layers use: program and record for the
 * stored data, part and slot for messages, parameter ids for the live values. ResolveFxAddress
 * holds that mapping, and the record lookup, the type reader and both senders start from its
 * result. The record readers take a null pointer as an empty, inactive slot, so FindFxRecord's
 * result can go straight into them.
 */
#include "editor/views/effects/FxAddress.h"

#include "base/messages/EditorMessages.h"
#include "base/messages/TQGuiInterface.h"
#include "base/messages/TQMessage.h"
#include "interface/EffectParameters.h"
#include "interface/ParameterIds.h"
#include "model/FxSlotCatalogue.h"
#include "model/ZRKProgramPreset.h"
#include "model/chunk/ZRKPresetChunkManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Morvane::Kelto {

namespace {

// The project's Effect records are module records of the master section.
constexpr int kMasterProgramKind = 2;
constexpr int kEffectModuleKind = 49;
constexpr int kEffectRecordWords = 40;
constexpr int kKindByte = 23;
// Dry/wet list of the effect panel's fader: 2 per instrument, then return 1, return 2, the
// master's two.
constexpr int kReturnDryWetIndex = 32;
constexpr int kMasterDryWetIndex = 34;

} // namespace

std::optional<FxAddress> ResolveFxAddress(int track, int slot)
{
    // Return 2 has two spellings: track 17 slot 0 is rewritten to track 16 slot 1, so both give
    // one address.
    if (track == kFxReturnTrack + 1 && slot == 0)
    {
        track = kFxReturnTrack;
        slot = 1;
    }
    // After the rewrite, kFxReturnTrack + 1 arrives here only with a slot other than 0, which
    // names no effect.
    if (slot < 0 || slot > 1 || track < 0 || track > kFxMasterTrack || track == kFxReturnTrack + 1)
        return std::nullopt;
    FxAddress address;
    address.track = track;
    address.slot = slot;
    if (track < kFxReturnTrack)
    {
        address.program = track + 1;
        address.record = slot;
        address.messagePart = track + 1;
        address.messageSlot = slot;
        address.typeParameterId = (slot == 0 ? ParamId::FirstEffectType1 : ParamId::SecondEffectType1) + track;
        // Track 3, slot 1 gives 7; the instruments fill 0 to 31. The order must stay that of
        // FxDryWetIds.
        address.dryWetIndex = 2 * track + slot;
    }
    else
    {
        const bool returns = track == kFxReturnTrack;
        address.program = 0;
        // The master's effects are records 0 and 1, the returns' 2 and 3: return 2 (slot 1) is
        // record 3.
        address.record = returns ? 2 + slot : slot;
        address.messagePart = 0;
        address.messageSlot = address.record;
        // ProjectFxType1 and 2 the master's, 3 and 4 the returns'.
        address.typeParameterId = ParamId::ProjectFxType1 + (returns ? 2 + slot : slot);
        address.dryWetIndex = (returns ? kReturnDryWetIndex : kMasterDryWetIndex) + slot;
    }
    address.mainBase = ParamId{GetFxParameterBaseIndex(track, slot, true)};
    address.secondBase = ParamId{GetFxParameterBaseIndex(track, slot, false)};
    return address;
}

std::int16_t* FindFxRecord(ZRKPresetChunkManager& chunks, const FxAddress& address)
{
    if (address.program > 0)
    {
        ZRKProgramPreset* program = chunks.GetProgramPreset(address.program);
        return program != nullptr ? program->GetFxSlotRecord(address.record) : nullptr;
    }
    int length = 0;
    std::int16_t* record = chunks.GetModuleRecordByKind(0, kMasterProgramKind, kEffectModuleKind, address.record, &length);
    // length stays 0 unless the lookup sets it, so a missing or short record ends as null.
    return length >= kEffectRecordWords ? record : nullptr;
}

int FxRecordKind(const std::int16_t* record)
{
    if (record == nullptr)
        return kEmptyFxType;
    std::uint8_t kind = 0;
    // Read as an unsigned byte, so a kind above 127 does not turn negative.
    std::memcpy(&kind, reinterpret_cast<const std::uint8_t*>(record) + kKindByte, 1);
    return kind;
}

bool FxRecordActive(const std::int16_t* record)
{
    return record != nullptr && record[kFxBypassWord] == 0;
}

std::uint8_t ReadFxType(TQGuiInterface& gui, const FxAddress& address)
{
    // The parameter holds the type relative to kEmptyFxType, so 0 reads as an empty slot.
    const float value = gui.GetParameterValue(address.typeParameterId) + static_cast<float>(kEmptyFxType);
    // Converting NaN or a float beyond int's range is undefined, so such values are caught before
    // the cast.
    if (!std::isfinite(value) || std::abs(value) > 1.0e6f)
        return kEmptyFxType;
    return static_cast<std::uint8_t>(static_cast<int>(value) & 0xff);
}

bool SendFxParameter(TQGuiInterface& gui, int track, int slot, int parameter, float value)
{
    const auto address = ResolveFxAddress(track, slot);
    if (parameter != kFxBypassWord || !address)
        return false;
    // Clamped to what a 16-bit word holds, then cut towards zero: 40000 is sent as 32767, 0.9 as
    // 0.
    const int stored = std::isfinite(value) ? static_cast<std::int32_t>(std::clamp(value, -32768.0f, 32767.0f)) : 0;
    SendEditorMessage(gui, EffectParameterMessage { address->messagePart, address->messageSlot, kFxBypassWord, stored },
                      true);
    return true;
}

bool SendFxTypeChosen(TQGuiInterface& gui, int track, int slot, int type)
{
    // The message takes track and slot from the address, so 17/0 is sent as 16/1.
    const auto address = ResolveFxAddress(track, slot);
    if (!address)
        return false;
    // The editor adds 2 to the slot of tracks 16 and 17 itself.
    SendEditorMessage(gui, EffectSlotMessage { address->track & 0xff, address->slot & 0xff, type & 0xff }, false);
    return true;
}

} // namespace Morvane::Kelto
