// The editor's edits: each changes the model first, then posts its command into the kernel's
// editor-command queue through the proxy's builders. A full queue drops the command; nothing
// here waits for the kernel except PlayPad's 10 ms between note-on and note-off.

#include "events/ui/EditorCommands.h"

#include "events/ZRKUIEventManager.h"

#include "engine/modules/ConnectionWord.h"
#include "engine/modules/ModuleDispatch.h"
#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"
#include "engine/plumbing/AudioKernelProxy.h"
#include "engine/plumbing/KernelCommand.h"
#include "engine/plumbing/KernelMessage.h"
#include "engine/plumbing/KernelProtocol.h"
#include "engine/product/ZRKKernelGlobals.h"
#include "model/ProgramRecordArea.h"
#include "model/ZRKProgramPreset.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "interface/ParameterIds.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace Morvane::Kelto {

namespace {

constexpr int kProgramCount = ZRKUIEventManager::kProgramCount;
constexpr int kFirstPadNote = ZRKUIEventManager::kFirstPadNote;
constexpr int kMaxConnectionIndex = ZRKUIEventManager::kMaxConnectionIndex;
// Starting amounts for new connections; AddConnection chooses between them by the destination's
// kind and input.
constexpr std::int16_t kFullConnectionAmount = ZRKUIEventManager::kFullConnectionAmount;
constexpr std::int16_t kQuarterConnectionAmount = ZRKUIEventManager::kQuarterConnectionAmount;

constexpr int kProgramSection = 1;
constexpr int kMasterSection = 2;

// The module-words command names its slot in one byte.
constexpr int kLastCommandSlot = 255;

// Pads played from the editor: velocity 64, or from PadVelocity while PadVelocityOn is on.
constexpr int kDefaultPadVelocity = 64;
constexpr int kPadPressMilliseconds = 10;

// MIDI status bytes for the first channel; the low four bits would carry the channel number.
constexpr std::uint8_t kNoteOn = 0x90;
constexpr std::uint8_t kNoteOff = 0x80;
constexpr std::uint8_t kPolyPressure = 0xA0;

// Short command 83 sub-kinds this file sends.

bool IsAmplifierSlot(int slot)
{
    // The two amplifier slots are adjacent, which SetModuleParameter relies on when it loops from
    // the first to the second.
    return slot == kFirstVcaSlot || slot == kFirstVcaSlot + 1;
}

std::uint8_t MidiByte(int value)
{
    return static_cast<std::uint8_t>(std::clamp(value, 0, 127));
}

} // namespace

// Builds a command that is only a header: the request kind and two arguments, each cut to one
// byte, packed into word 1. Callers keep the arguments within a byte themselves. The result tells
// whether the command was queued.
bool EditorCommands::PostShortRequest(ShortRequest kind, int a, int b)
{
    KernelMessage message;
    message.Clear();
    const std::uint32_t header =
        ShortRequestWord(kind, static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b));
    message.SetByteCount(kCommandHeaderBytes);
    message.words[1] = static_cast<std::int32_t>(header);
    return m_owner.KernelProxy().PostToKernel(message);
}

// --- module words ----------------------------------------------------------------------------

bool EditorCommands::SetModuleParameter(int instrument, int slot, int parameter, std::int16_t value, bool post)
{
    // Instrument 0 is the project's own set of modules and the programs count from 1, so
    // kProgramCount itself is a valid value here.
    if (instrument < 0 || instrument > kProgramCount || !IsValidModuleSlot(slot) || parameter < 0)
        return false;
    const int kind = GetModuleSlotKind(slot);
    const int bytes = GetModuleRecordSize(kind);
    // The setter reports the module words the value changes. It runs on the module as the
    // kernel holds it, built from the stored record (or the model's copy of a module that is
    // not placed); the model takes the stored word and those module words through its own
    // setter.
    std::vector<std::uint8_t> module =
        m_owner.BuildModuleState(instrument, GetModuleSlotSection(slot), kind, GetModuleSlotInstance(slot));
    // The model's copy is used only when no module state could be built, and only for a kind whose
    // record has a size.
    if (module.empty() && bytes > 0)
        if (const std::uint8_t* copy = m_owner.Model().GetModulePointer(instrument, slot))
            module.assign(copy, copy + bytes);
    // The setter works directly in this buffer, so one shorter than the kind's record is refused
    // before the call.
    if (module.empty() || static_cast<int>(module.size()) < bytes)
        return false;
    // The setter fills these in pairs: changed holds the indices of up to four module words and
    // words their new contents. An index of 0 or less ends the list, so word 0 cannot be reported.
    std::int32_t changed[4] = {};
    std::uint32_t words[4] = {};
    float display = 0.0f;
    std::int32_t unit = 0;
    GetModuleSetter(kind)(value, parameter, &display, &unit, changed, words, module.data(),
                          m_owner.SetterContext());
    int entries[4] = {};
    std::uint8_t indexList[4] = {};
    // Copies indices up to the first unused entry or the first one beyond the record. With a
    // 64-byte record, index 15 passes (60 is below 64) and 16 ends the list. The list for the
    // command stays zero-filled after the last index.
    for (int i = 0; i < 4 && changed[i] > 0 && changed[i] * 4 < bytes; ++i)
    {
        entries[i] = changed[i];
        indexList[i] = static_cast<std::uint8_t>(changed[i]);
    }

    // The two amplifiers are one setting: both records change, both are sent.
    const int first = IsAmplifierSlot(slot) ? kFirstVcaSlot : slot;
    const int last = IsAmplifierSlot(slot) ? kFirstVcaSlot + 1 : slot;
    // The model comes before the kernel: a negative result ends the edit with nothing posted.
    for (int s = first; s <= last; ++s)
        if (m_owner.Model().SetModuleWords(instrument, s, parameter, value, entries, words) < 0)
            return false;
    // Done after the model has taken the new words, so the refresh works on the new state.
    // Instrument 0 is left out.
    if (instrument > 0)
        RefreshAssignedValues(instrument);

    if (!post)
        return true;
    if (slot > kLastCommandSlot)
    {
        // The project's effects (slots 1294-1297) do not fit the command's slot byte: the
        // kernel takes the whole module instead.
        return SendModuleState(instrument, slot, true);
    }
    // The parameter is stored in the model, but it changed no module word, so there is nothing to
    // send and the edit counts as done.
    if (indexList[0] == 0)
        return true;
    // The post stands before "&& queued" so that the second amplifier is still sent when the first
    // post fails. The result is true only if every post was queued.
    bool queued = true;
    for (int s = first; s <= last; ++s)
        queued = m_owner.KernelProxy().PostTypedValue(static_cast<std::uint8_t>(instrument), static_cast<std::uint8_t>(s), indexList,
                                        reinterpret_cast<const std::int32_t*>(words)) &&
                 queued;
    return queued;
}

// Finds the effect's slot in the master section for instrument 0 and in the program section
// otherwise, then sets the parameter as for any module, with the kernel informed. A negative slot
// means there is no such effect.
bool EditorCommands::SetEffectParameter(int instrument, int effect, int parameter, std::int16_t value)
{
    const int section = instrument == 0 ? kMasterSection : kProgramSection;
    const int slot = GetModuleSlotIndex(section, ToInt(ModuleKind::Effect), effect);
    if (slot < 0)
        return false;
    return SetModuleParameter(instrument, slot, parameter, value, true);
}

// Refreshes every pair of assignable control and destination rather than working out which ones an
// edit touched. Without a program preset it does nothing.
void EditorCommands::RefreshAssignedValues(int instrument)
{
    ZRKProgramPreset* preset = m_owner.Model().GetProgramPreset(instrument);
    if (preset == nullptr)
        return;
    for (int control = 0; control < kAssignableControls; ++control)
        for (int destination = 0; destination < kControlDestinations; ++destination)
            preset->RefreshAssignedValue(control, destination);
}

// Rebuilds the module's whole state and posts it as one block, instead of the single words
// SetModuleParameter sends. An invalid slot or an empty state posts nothing and returns false.
bool EditorCommands::SendModuleState(int program, int slot, bool asLoad)
{
    if (!IsValidModuleSlot(slot))
        return false;
    const int section = GetModuleSlotSection(slot);
    const int kind = GetModuleSlotKind(slot);
    const int instance = GetModuleSlotInstance(slot);
    const std::vector<std::uint8_t> state = m_owner.BuildModuleState(program, section, kind, instance);
    if (state.empty())
        return false;
    return PostModuleState(program, section, kind, instance, state, asLoad);
}

bool EditorCommands::PostModuleState(int program, int programKind, int kind, int instance,
                                        std::span<const std::uint8_t> state, bool asLoad)
{
    // The last argument is inverted: 0 when the block is sent as a load, 1 otherwise. Instance,
    // kind, program and section each travel as one byte.
    return m_owner.KernelProxy().PostBlock(static_cast<std::uint8_t>(instance), static_cast<std::uint8_t>(kind),
                             static_cast<std::uint8_t>(program), static_cast<std::uint8_t>(programKind), state.data(),
                             static_cast<std::int32_t>(state.size()), asLoad ? 0 : 1);
}

// --- pads --------------------------------------------------------------------------------------

bool EditorCommands::PadNoteOn(int pad)
{
    // Pads count from 0, unlike programs, which count from 1; the note is the pad number added to
    // kFirstPadNote.
    if (pad < 0 || pad >= kProgramCount)
        return false;
    return m_owner.KernelProxy().PostMidiFromGui(kNoteOn, static_cast<std::uint8_t>(kFirstPadNote + pad), PadVelocity());
}

// Blocks the calling thread for the length of the press. The velocity is read once, so note-on and
// note-off carry the same one.
void EditorCommands::PlayPad(int pad)
{
    if (pad < 0 || pad >= kProgramCount)
        return;
    const std::uint8_t velocity = PadVelocity();
    const auto note = static_cast<std::uint8_t>(kFirstPadNote + pad);
    m_owner.KernelProxy().PostMidiFromGui(kNoteOn, note, velocity);
    std::this_thread::sleep_for(std::chrono::milliseconds(kPadPressMilliseconds));
    m_owner.KernelProxy().PostMidiFromGui(kNoteOff, note, velocity);
}

std::uint8_t EditorCommands::PadVelocity()
{
    if (m_owner.GetParameter(ParamId::PadVelocityOn) == 0.0f)
        return kDefaultPadVelocity;
    // Maps 0..1 onto 1..127: 0.0 gives 1, 0.5 gives 64 and 1.0 gives 127. It starts at 1 because
    // MIDI treats a note-on with velocity 0 as a note-off.
    const float scaled = 1.0f + 126.0f * std::clamp(m_owner.GetParameter(ParamId::PadVelocity), 0.0f, 1.0f);
    return MidiByte(static_cast<int>(scaled));
}

// Sends the pressure for this pad's note alone, as polyphonic aftertouch, clamped to 0..127.
bool EditorCommands::SendPadAftertouch(int pad, int pressure)
{
    if (pad < 0 || pad >= kProgramCount)
        return false;
    return m_owner.KernelProxy().PostMidiFromGui(kPolyPressure, static_cast<std::uint8_t>(kFirstPadNote + pad), MidiByte(pressure));
}

// The kernel presses and releases a pad as the controller's pad, by the pad's note.
void EditorCommands::TriggerPad(int pad, int velocity)
{
    if (pad >= 0 && pad < kProgramCount)
        PostShortRequest(ShortRequest::PadPress, kFirstPadNote + pad, MidiByte(velocity));
}

void EditorCommands::ReleasePad(int pad, int velocity)
{
    if (pad >= 0 && pad < kProgramCount)
        PostShortRequest(ShortRequest::PadRelease, kFirstPadNote + pad, MidiByte(velocity));
}

// --- sample-path lists ---------------------------------------------------------------------------

void EditorCommands::SwapAllSamplePathLists()
{
    m_owner.Model().SwitchAllSamplePathLists();
}

void EditorCommands::SwapSamplePathList(int program)
{
    // Programs count from 1 here, so pad 0 corresponds to program 1.
    if (program >= 1 && program <= kProgramCount)
        m_owner.Model().SwitchSamplePathList(program);
}

// --- modules and connections -------------------------------------------------------------------

int EditorCommands::AddModule(int instrument, int slot, int placement, int x, int y)
{
    ZRKProgramPreset* preset = m_owner.Model().GetProgramPreset(instrument);
    if (preset == nullptr)
        return -1;
    // The model decides first. A negative result is returned unchanged and nothing is sent;
    // otherwise the new module's state follows. The caller gets the model's result even if the
    // command was not queued.
    const int result = preset->AddModule(slot, placement, x, y);
    if (result >= 0)
        SendModuleState(instrument, slot, false);
    return result;
}

bool EditorCommands::RemoveModule(int instrument, int slot)
{
    ZRKProgramPreset* preset = m_owner.Model().GetProgramPreset(instrument);
    // The kernel is told only after the model has removed the module, so a refusal leaves both as
    // they were.
    if (preset == nullptr || preset->RemoveModule(slot) < 0)
        return false;
    return m_owner.KernelProxy().PostRemoveModule(static_cast<std::uint8_t>(instrument), slot);
}

int EditorCommands::AddConnection(int instrument, int sourceSlot, int sourceOutput, int destinationSlot,
                                     int destinationInput)
{
    ZRKProgramPreset* preset = m_owner.Model().GetProgramPreset(instrument);
    if (preset == nullptr)
        return -1;
    // Into input 1 of a filter or input 2 of a stereo filter a new connection starts at 0.25.
    const int kind = GetModuleSlotKind(destinationSlot);
    const bool quarter = (kind == ToInt(ModuleKind::Filter) && destinationInput == 1) ||
                         (kind == ToInt(ModuleKind::StereoFilter) && destinationInput == 2);
    const std::int16_t amount = quarter ? kQuarterConnectionAmount : kFullConnectionAmount;
    // The model assigns the index, and the kernel is given the same one, so both sides name the
    // connection alike.
    const int index = preset->AddConnection(sourceSlot, sourceOutput, destinationSlot, destinationInput, amount, 0, 0);
    // A refused connection has no record to send.
    if (index < 0 || index > kMaxConnectionIndex)
        return index;
    // Zeroed because the command carries all 16 bytes while the record may be shorter. The record
    // must not grow beyond 16 bytes, or the copy below would overrun the buffer.
    std::uint8_t description[16] = {};
    const ConnectionRecord& record = preset->GetConnectionManager().Connection(index);
    std::memcpy(description, &record, sizeof(record));
    m_owner.KernelProxy().PostConnectionInsert(static_cast<std::uint8_t>(instrument), static_cast<std::uint8_t>(index), description);
    return index;
}

int EditorCommands::RemoveConnection(int instrument, int sourceSlot, int sourceOutput, int destinationSlot,
                                        int destinationInput)
{
    ZRKProgramPreset* preset = m_owner.Model().GetProgramPreset(instrument);
    if (preset == nullptr)
        return -1;
    const int index = preset->RemoveConnection(sourceSlot, sourceOutput, destinationSlot, destinationInput);
    // Only an index up to kMaxConnectionIndex is posted, since the command holds it in one byte.
    // The model's result is returned either way.
    if (index >= 0 && index <= kMaxConnectionIndex)
        m_owner.KernelProxy().PostConnectionRemove(static_cast<std::uint8_t>(instrument), static_cast<std::uint8_t>(index));
    return index;
}

// The key is looked up again on every call, because the kernel's command takes the connection's
// index, not its key. An unknown key changes nothing and returns false.
bool EditorCommands::SetConnectionAmount(int instrument, std::uint32_t key, std::int16_t amount)
{
    ConnectionManager* connections = m_owner.Model().GetConnectionManager(instrument);
    if (connections == nullptr)
        return false;
    const int index = connections->IndexOfConnectionKey(key);
    if (index < 0 || index > kMaxConnectionIndex)
        return false;
    connections->SetConnectionAmount(index, amount);
    const bool queued = m_owner.KernelProxy().PostConnectionAmount(static_cast<std::uint8_t>(instrument),
                                                     static_cast<std::uint8_t>(index), amount);
    // Runs whether or not the command was queued, because the model has already taken the amount.
    RefreshAssignedValues(instrument);
    return queued;
}

// Accepts modes 0 to 3. It follows the same path as the amount, from key to index, then model,
// then kernel, but leaves the assigned values alone.
bool EditorCommands::SetConnectionMode(int instrument, std::uint32_t key, int mode)
{
    ConnectionManager* connections = m_owner.Model().GetConnectionManager(instrument);
    if (connections == nullptr || mode < 0 || mode > 3)
        return false;
    const int index = connections->IndexOfConnectionKey(key);
    if (index < 0 || index > kMaxConnectionIndex)
        return false;
    connections->SetConnectionMode(index, mode);
    return m_owner.KernelProxy().PostConnectionMode(static_cast<std::uint8_t>(instrument), static_cast<std::uint8_t>(index),
                                      static_cast<std::int16_t>(mode));
}

// Returns 0 for a missing connection, so the result alone does not tell it from a connection whose
// amount is 0.
int EditorCommands::GetConnectionAmount(int instrument, std::uint32_t key)
{
    const ConnectionManager* connections = m_owner.Model().GetConnectionManager(instrument);
    const ConnectionRecord* record = connections != nullptr ? connections->FindConnectionByKey(key) : nullptr;
    return record != nullptr ? record->amount : 0;
}

float EditorCommands::GetConnectionAmountNormalised(int instrument, std::uint32_t key)
{
    return static_cast<float>(GetConnectionAmount(instrument, key)) * kConnectionAmountScale;
}

int EditorCommands::GetConnectionMode(int instrument, std::uint32_t key)
{
    const ConnectionManager* connections = m_owner.Model().GetConnectionManager(instrument);
    const ConnectionRecord* record = connections != nullptr ? connections->FindConnectionByKey(key) : nullptr;
    if (record == nullptr)
        return 0;
    const auto mode = static_cast<int>(ConnectionWordBits::Mode(record->word));
    // The top bit of the connection word is returned as bit 16, clear of the mode. Mode 2 with
    // that bit set gives 65536 + 2 = 65538, so callers must mask the result before comparing
    // modes.
    return mode | ((record->word & 0x80000000u) != 0 ? 1 << 16 : 0);
}

// --- short commands and the browser ----------------------------------------------------------------

bool EditorCommands::RequestControllerConnection()
{
    return PostShortRequest(ShortRequest::RefreshControllerDisplay, 0, 0);
}

// Makes the preset the browser's current one; no kernel command is posted from here.
void EditorCommands::SetPresetFilterDirty(MorvanePreset* preset)
{
    m_owner.Browser().SetCurrentPreset(preset);
}

bool EditorCommands::ApplyFilterPreset(MorvanePreset* preset)
{
    return m_owner.Browser().ApplyCurrentPreset(preset);
}

} // namespace Morvane::Kelto
