// The UI event manager's edits of sample and REX instruments: zone groups, zones and samples
// of a program's layered instrument, the six sample slots of a pad, dropped, browsed and
// previewed files, REX loops, many files into many pads, and the amp envelope that follows
// the longest sample. Every change goes into the program's records and to the kernel as the
// changed module (command 71) or one module parameter (command 94); sample data go through
// the sample server.

#include "events/ui/SampleInstrumentEdits.h"

#include "events/ZRKUIEventManager.h"
#include "events/ui/ProgramTransfer.h"

#include "base/core/Log.h"
#include "base/files/MorvaneFindFolder.h"
#include "base/messages/TQMessage.h"
#include "dsp/ValueCurves.h"
#include "engine/modules/ConnectionWord.h"
#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"
#include "engine/plumbing/AudioKernelProxy.h"
#include "engine/plumbing/EngineRecords.h"
#include "engine/plumbing/KernelMessage.h"
#include "engine/plumbing/KernelProtocol.h"
#include "model/RexFileImport.h"
#include "model/ZRKParameterHandler.h"
#include "model/ZRKProgramPreset.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "model/undo/ZRKRexLoadAction.h"
#include "model/undo/ZRKSampleLoadAction.h"
#include "sampleserver/FileLayer.h"
#include "interface/ParameterIds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace Morvane::Kelto {

namespace {

// Program numbers come in two forms here. A pad or an item's instrument counts from 0, while
// GetProgramPreset, SendSampleModule and LoadSampleIntoZone count from 1. The model's
// SetModuleRecordWord and SetModuleRecordField count from 0 again, hence the +1 and -1 at the
// calls.
constexpr int kProgramCount = ZRKUIEventManager::kProgramCount;
constexpr int kPreviewReleaseTimer = ZRKUIEventManager::kPreviewReleaseTimer;
constexpr const char* kEditorTitle = "Sample Instrument Editor";
constexpr const char* kSamplePatterns = "*.wav;*.aif;*.aiff";

constexpr int kLastSampleSlot = kFirstSampleSlot + kSampleRecordCount - 1; // 1080
constexpr int kLastZoneSlot = kFirstSampleZoneGroupSlot - 1;
constexpr int kLastGroupSlot = kSampleInstrumentSlot - 1;

// Reference lists: where they start in their records and how many entries they hold.
constexpr int kZoneListWord = 26;
// With the list starting at word 26, entry 35 sits at word 61, so a zone record must have at least
// 62 words for the whole list to be reachable. ListEntry tests this for the entry it is asked for.
constexpr int kZoneListEntries = 36;
constexpr int kGroupListWord = 24;
constexpr int kGroupListEntries = 64;
constexpr int kRootListWord = 4;
constexpr int kRootListEntries = 8;
// The lists hold record indexes relative to the first slot of their kind, so 0 is a valid
// reference and an unused entry needs a negative mark.
constexpr std::int16_t kEmptyEntry = -1;

// Zone fields of the velocity split points (one low byte each) and of the layer mode.
constexpr int kZoneSplitField = 11;
// One less than the zone's 36 list entries: n layers need n - 1 points between them, so a full
// zone uses 35.
constexpr int kZoneSplitFields = 35;
constexpr int kZoneModeField = 6;
constexpr int kLayeredZoneMode = 4;

// Sample record bytes: the sample id (int32) and the two flag bytes the empty form clears.
constexpr int kSampleIdByte = 8;
constexpr int kSampleFlagBytes[] = { 16, 17 };
constexpr int kSampleModeByte = 17;

constexpr int kPadSlots = 6;
constexpr float kSampleType = 3.0f;
constexpr float kRexType = 4.0f;

// The amp envelope's controls: the length that makes a full decay, the word scale.
constexpr float kFullDecayMilliseconds = 13800.0f;
constexpr float kControlScale = 16256.0f;
// A control takes four entries of kWords words. Entry 0 is the control's own target, and the loops
// over destinations further down therefore start at entry 1.
constexpr int kControlWords = 4 * ControlEntryWords::kWords;
constexpr int kControlsFirstWord = 4;

constexpr int kPreviewReleaseMilliseconds = 50;

// A type change made for a load: the kernel, the model, the editor and the host hear it.
constexpr ParameterSetFlags kTypeChange { .postToEngine = true, .updateModel = true, .notifyHost = true,
                                          .mayRecordMotion = true, .notifyEditor = true };

// The length comes back in 16-bit words, not bytes; code that reads by byte offset has to double
// it, as ApplySampleRange does. With a null preset the length is left as the caller set it, so
// callers start it at 0.
std::int16_t* Words(ZRKProgramPreset* preset, int slot, int* length = nullptr)
{
    return preset != nullptr ? preset->GetRecord(slot, length) : nullptr;
}

// The list word of entry `position`, or null outside the list or the record.
std::int16_t* ListEntry(ZRKProgramPreset* preset, int slot, int firstWord, int entries, int position)
{
    // The length starts at 0 so that a record that is not there fails the tests below. The
    // returned pointer goes straight into the program's record: writing through it changes the
    // program, but the kernel hears of it only when the module is sent.
    int length = 0;
    std::int16_t* record = Words(preset, slot, &length);
    if (record == nullptr || position < 0 || position >= entries || firstWord + position >= length)
        return nullptr;
    return record + firstWord + position;
}

bool IsSampleSlot(int slot) { return slot >= kFirstSampleSlot && slot <= kLastSampleSlot; }
bool IsZoneSlot(int slot) { return slot >= kFirstSampleZoneSlot && slot <= kLastZoneSlot; }
bool IsGroupSlot(int slot) { return slot >= kFirstSampleZoneGroupSlot && slot <= kLastGroupSlot; }

// A preset can hold more than one path list, and the selector picks the one in use. The reference
// is to the preset's own list, so erasing or adding entries through it changes the program.
SamplePathList& ActiveList(ZRKProgramPreset& preset)
{
    return preset.GetSamplePathList(preset.GetSamplePathSelector());
}

// The sample server's id of the sample this process loaded for a Sample record, or none. The
// record's own id field is not asked: until the program's samples are loaded it holds what the
// state read gave (a saved state numbers its samples), no id of this process.
std::int32_t LoadedSampleId(ZRKProgramPreset& preset, int sampleSlot)
{
    const SamplePathList& list = ActiveList(preset);
    const auto found = list.find(sampleSlot);
    if (found == list.end() || found->second.loaded == 0)
        return StreamingService::kNoSampleUID;
    // The list stores the id as a signed 16-bit number. Going through uint16 brings the upper half
    // back: id 40000 is kept as -25536 and returns as 40000, where a plain widening would give a
    // negative id that the range tests reject.
    return static_cast<std::uint16_t>(found->second.sampleId);
}

juce::File ResolveEntryPath(const SamplePathEntry& entry, ZRKPreset* project)
{
    if (entry.path.isEmpty())
        return {};
    if (juce::File::isAbsolutePath(entry.path))
        return juce::File(entry.path);
    // A path that is not absolute is taken from the project's folder. With no project open there
    // is nothing to resolve it against, and the empty file that results is turned down by
    // ReadSampleHeader.
    return project != nullptr ? project->GetFolder().getChildFile(entry.path) : juce::File();
}

// The file's audio header; false for anything the sample server does not play.
bool ReadSampleHeader(const juce::File& file, StreamingService::AudioFileHeader& header)
{
    // An empty file stands for "nothing chosen" or "not resolvable", so it is answered here
    // without touching the disk. The handle opened below is closed again whether or not the header
    // could be read; probing a file leaves nothing open.
    if (file == juce::File())
        return false;
    std::FILE* handle = StreamingService::OpenFileRetrying(file.getFullPathName().toRawUTF8(), "rb");
    if (handle == nullptr)
        return false;
    const bool ok = StreamingService::ReadAudioFileHeader(handle, &header) == 0;
    StreamingService::CloseFileCounted(handle);
    return ok;
}

} // namespace

// --- small helpers ---------------------------------------------------------------------------

void SampleInstrumentEdits::Alert(AlertIcon icon, const juce::String& title, const juce::String& message)
{
    // With alerts switched off the message still reaches the log, so a refused edit leaves a trace
    // without stopping the user with a dialog.
    if (m_owner.GetParameter(ParamId::AlertsEnabled) != 0.0f)
        ShowModelAlert(m_owner.Dialogs(), icon, title, message);
    else
        MORVANE_LOG("preset", kLogNotice, title.toStdString(), ": ", message.toStdString());
}

// Takes the program counted from 1 and a slot, and splits the slot into section, kind and instance
// for the transfer. Callers change the record first and send it afterwards.
void SampleInstrumentEdits::SendSampleModule(int program, int slot)
{
    // An edit waits for room in the kernel's queue as a transfer does.
    m_owner.StartQueueDeadline();
    // As module state: the kernel keeps the program's connection counts of the record.
    m_owner.TransferModule(program, GetModuleSlotSection(slot), GetModuleSlotKind(slot),
                                       GetModuleSlotInstance(slot), true, true);
}

// Sends one field to the kernel and leaves the program's record alone; callers have already
// written the value to the model, or had FindFreeZone or FindFreeZoneGroup set the reference. A
// value that has no descriptor and is none of the four plain kinds keeps valueKind at -1 and is
// not posted.
void SampleInstrumentEdits::PostFieldValue(int program, int slot, int field, const ModuleFieldValue& value)
{
    // The kind's descriptor gives the value's form; without one it travels in its own form.
    int valueKind = -1;
    if (const ModuleParamDescriptor* descriptor = GetModuleParamDescriptor(GetModuleSlotKind(slot), field))
        valueKind = descriptor->valueKind;
    else if (value.kind == ModuleFieldValue::kBool)
        valueKind = 0;
    else if (value.kind == ModuleFieldValue::kInt)
        valueKind = 4;
    else if (value.kind == ModuleFieldValue::kFloat)
        valueKind = 8;
    else if (value.kind == ModuleFieldValue::kDouble)
        valueKind = 9;
    ModuleParamValue out;
    if (valueKind < 0 || value.ToParamValue(valueKind, out) != 0)
        return;
    // A full queue drops the command, as for any single edit.
    m_owner.KernelProxy().PostModuleParamValue(static_cast<std::uint8_t>(program), static_cast<std::uint16_t>(field),
                                 static_cast<std::uint16_t>(slot), out);
}

juce::File SampleInstrumentEdits::ChooseSampleFile()
{
    // Without a file chooser the answer is the empty file, which callers treat as no choice made
    // and leave the program unchanged.
    if (m_owner.FileChooser() == nullptr)
        return {};
    return m_owner.FileChooser()->ChooseFileToOpen("Please choose a sample file",
                                           juce::File::getSpecialLocation(juce::File::userDesktopDirectory),
                                           kSamplePatterns);
}

bool SampleInstrumentEdits::SetPadTypeForLoad(int pad, float type)
{
    // The result tells the caller whether a change was made, not whether the pad now has the type.
    // Exact comparison of floats works here because the types are small whole numbers such as 3
    // and 4, which a float holds exactly.
    if (m_owner.GetParameter(ParamId::PadType1 + pad) == type)
        return false;
    m_owner.SetParameter(ParamId::PadType1 + pad, type, kTypeChange);
    return true;
}

const juce::String& SampleInstrumentEdits::GetRememberedSample(int pad, int slot) const
{
    // The method returns a reference, so the empty answer must outlive the call; a local string
    // would leave the caller with a dangling reference. An empty string can mean bad arguments, a
    // slot with nothing remembered, or a slot that was empty before its preview.
    static const juce::String kNone;
    if (pad < 0 || pad >= kProgramCount || slot < 0 || slot >= kPadSlots)
        return kNone;
    // Slots are stored pad after pad, six to a pad: pad 2, slot 3 is index 2 * 6 + 3 = 15.
    // PreviewSampleInSlot and RestoreSampleSlots use the same index.
    const auto& remembered = m_rememberedSamples[static_cast<std::size_t>(pad * kPadSlots + slot)];
    return remembered.has_value() ? *remembered : kNone;
}

// --- records ---------------------------------------------------------------------------------

void SampleInstrumentEdits::EmptySampleRecord(int program, int sampleSlot)
{
    ZRKProgramPreset* preset = m_owner.Model().GetProgramPreset(program);
    std::int16_t* record = Words(preset, sampleSlot);
    if (record == nullptr)
        return;
    auto* bytes = reinterpret_cast<std::uint8_t*>(record);
    // The id must be read before the path entry is erased, because LoadedSampleId finds it in that
    // entry. Read afterwards it would come back as none and the server's buffers would not be
    // freed.
    const std::int32_t uid = LoadedSampleId(*preset, sampleSlot);
    ActiveList(*preset).erase(sampleSlot);
    // The empty form: not in use, no sample, full range, factor 1, every other field 0.
    preset->ResetSlotToDefault(sampleSlot);
    const std::int32_t none = StreamingService::kNoSampleUID;
    std::memcpy(bytes + kSampleIdByte, &none, sizeof(none));
    for (int b : kSampleFlagBytes)
        bytes[b] = 0;
    // The emptied record is posted to the kernel before the buffers are given back, so the order
    // in which things go out is first the reference, then the data behind it.
    SendSampleModule(program, sampleSlot);
    if (uid >= 0 && uid < StreamingService::kMaxSampleObjectNb)
        StreamingService::FreeSampleBuffers(m_owner.SampleServerClient(), static_cast<std::uint16_t>(uid));
}

void SampleInstrumentEdits::EmptyZoneWithSamples(int program, int zoneSlot)
{
    ZRKProgramPreset* preset = m_owner.Model().GetProgramPreset(program);
    std::int16_t* zone = Words(preset, zoneSlot);
    if (zone == nullptr)
        return;
    // The list is copied out before the zone is reset, since the reset overwrites the very entries
    // that say which samples belong to the zone. Entries beyond a short record are noted as empty.
    std::array<std::int16_t, kZoneListEntries> samples {};
    for (int i = 0; i < kZoneListEntries; ++i)
    {
        const std::int16_t* entry = ListEntry(preset, zoneSlot, kZoneListWord, kZoneListEntries, i);
        samples[static_cast<std::size_t>(i)] = entry != nullptr ? *entry : kEmptyEntry;
    }
    preset->ResetSlotToDefault(zoneSlot);
    // The zone goes out before its samples are emptied, so that the kernel is told to drop the
    // references before the sample records behind them change.
    SendSampleModule(program, zoneSlot);
    for (int i = kZoneListEntries - 1; i >= 0; --i)
    {
        const int sample = samples[static_cast<std::size_t>(i)];
        // Leaves out empty entries and numbers beyond the sample records; adding such a number to
        // kFirstSampleSlot would address a slot of another kind.
        if (sample >= 0 && sample < kSampleRecordCount)
            EmptySampleRecord(program, kFirstSampleSlot + sample);
    }
}

void SampleInstrumentEdits::SpreadZoneSplits(int program, int zoneSlot, int count)
{
    // All points are cleared first, so that none is left over from a zone that had more layers.
    // Only the model's record is changed here; the caller has to send the zone to the kernel.
    for (int i = 0; i < kZoneSplitFields; ++i)
        m_owner.Model().SetModuleRecordWord(program - 1, zoneSlot, kZoneSplitField + i, ModuleFieldValue::FromInt(-1));
    if (count <= 0)
        return;
    // Whole-number division spreads the points evenly from the bottom. For four layers the step is
    // 127 / 4 = 31 and the points are 31, 62 and 93; the top layer takes the rest up to 127 and
    // needs no point. One layer gets no point at all.
    const int step = 127 / count;
    for (int i = 0; i + 1 < count && i < kZoneSplitFields; ++i)
        m_owner.Model().SetModuleRecordWord(program - 1, zoneSlot, kZoneSplitField + i,
                                     ModuleFieldValue::FromInt(step * (i + 1)));
}

// Gives back the server's buffers of the program's loaded samples. With keepEntries the paths stay
// in the list, marked as not loaded, so that a later transfer can load them again; without it the
// list is emptied. The sample records themselves are not changed.
void SampleInstrumentEdits::ReleaseActiveSamples(int program, bool keepEntries)
{
    ZRKProgramPreset* preset = m_owner.Model().GetProgramPreset(program);
    if (preset == nullptr)
        return;
    SamplePathList& list = ActiveList(*preset);
    for (auto& [slot, entry] : list)
        if (entry.loaded != 0)
        {
            StreamingService::FreeSampleBuffers(m_owner.SampleServerClient(), static_cast<std::uint16_t>(entry.sampleId));
            // Clearing the mark keeps a second call from freeing the same id again, and makes
            // LoadedSampleId answer none for this slot from now on.
            entry.loaded = 0;
        }
    if (!keepEntries)
        list.clear();
}

// --- loading into a zone and removing ---------------------------------------------------------

int SampleInstrumentEdits::LoadSampleIntoZone(const juce::File& file, int instrument, int zoneSlot, int position,
                                          bool redistribute)
{
    ZRKProgramPreset* preset = instrument >= 1 && instrument <= kProgramCount ? m_owner.Model().GetProgramPreset(instrument)
                                                                                : nullptr;
    std::int16_t* entry =
        IsZoneSlot(zoneSlot) ? ListEntry(preset, zoneSlot, kZoneListWord, kZoneListEntries, position) : nullptr;
    if (entry == nullptr)
    {
        MORVANE_LOG("preset", kLogNotice, "sample load refused: instrument ", instrument, " zone ", zoneSlot,
                    " position ", position);
        return -1;
    }
    // Read before FindFreeSample runs, so that giveBack can put the entry back to what it was
    // whatever the search has written there.
    const std::int16_t previous = *entry;
    const int slot = m_owner.Model().FindFreeSample(instrument, zoneSlot, position);
    if (slot < 0)
    {
        Alert(AlertIcon::Warning, kEditorTitle, "Too Many Samples");
        return -1;
    }
    // A load that fails gives the record and the list entry back.
    auto giveBack = [&] {
        *entry = previous;
        preset->ResetSlotToDefault(slot);
        ActiveList(*preset).erase(slot);
    };

    std::FILE* handle = nullptr;
    StreamingService::AudioFileHeader header;
    const int opened = file == juce::File() ? -1 : m_owner.Model().LoadSampleFile(file.getFullPathName(), handle, header);
    if (opened < 0)
    {
        giveBack();
        return opened;
    }
    const int program = instrument - 1;
    // The fields are filled in before the server gets the file, because the play mode passed to it
    // is read back out of this record just below. Fields 8 and 9 are the play range in percent,
    // set here to the whole sample, 0 to 100.
    m_owner.Model().SetModuleRecordField(program, slot, 3, ModuleFieldValue::FromInt(1));
    m_owner.Model().SetModuleRecordField(program, slot, 4, ModuleFieldValue::FromInt(1));
    m_owner.Model().SetModuleRecordField(program, slot, 2, ModuleFieldValue::FromFloat(0.0f));
    m_owner.Model().SetModuleRecordField(program, slot, 8, ModuleFieldValue::FromFloat(0.0f));
    m_owner.Model().SetModuleRecordField(program, slot, 9, ModuleFieldValue::FromFloat(100.0f));
    m_owner.Model().SetModuleRecordField(program, slot, 10, ModuleFieldValue::FromFloat(1.0f));

    StreamingService::SampleRange range;
    range.mode = reinterpret_cast<const std::uint8_t*>(Words(preset, slot))[kSampleModeByte];
    const std::uint16_t uid = StreamingService::LoadSample(m_owner.SampleServerClient(), handle, range, header);
    if (uid == StreamingService::kNoSampleUID)
    {
        // The server did not take the sample, so the open handle still belongs to this method and
        // has to be closed here. On success it is not closed here, as the server has been handed
        // it for the sample.
        StreamingService::CloseFileCounted(handle);
        giveBack();
        MORVANE_LOG("preset", kLogError, "the sample server took no more samples: ", file.getFullPathName().toStdString());
        return -1;
    }
    // Field 1 of a Sample record is the server's id. It can be written only now that the server
    // has given one, and before the record is sent to the kernel.
    m_owner.Model().SetModuleRecordField(program, slot, 1, ModuleFieldValue::FromInt(uid));

    SamplePathEntry pathEntry;
    pathEntry.path = file.getFullPathName();
    // Stored as a signed 16-bit number; LoadedSampleId reverses the conversion when it reads the
    // id back.
    pathEntry.sampleId = static_cast<std::int16_t>(uid);
    pathEntry.found = 1;
    pathEntry.loaded = 1;
    if (ZRKPreset* project = m_owner.Browser().GetCurrentProductPreset())
        pathEntry.relative = file.isAChildOf(project->GetFolder()) ? 1 : 0;
    // The factory samples are recognised by place: a folder named Factory next to the recordings
    // folder. Without a recordings folder the mark keeps its default.
    const juce::File recordings = MorvaneFindFolder::GetInstance()->GetRecordingsFolder();
    if (recordings != juce::File())
        pathEntry.factory = file.isAChildOf(recordings.getSiblingFile("Factory")) ? 1 : 0;
    SamplePathList& list = ActiveList(*preset);
    list[slot] = pathEntry;

    // The sample is sent before the zone that refers to it, so the kernel has the filled record by
    // the time the reference arrives. The split points are changed in between, so that the zone
    // goes out once with both its new entry and its new points.
    SendSampleModule(instrument, slot);
    if (redistribute)
        SpreadZoneSplits(instrument, zoneSlot, static_cast<int>(list.size()));
    SendSampleModule(instrument, zoneSlot);
    return slot;
}

// Takes one layer out of a zone and empties its sample record. The entry is blanked in place and
// later entries do not move up, so other layers keep their positions. Callers that load a
// replacement straight away pass redistribute as false, since that load spreads the split points
// itself.
void SampleInstrumentEdits::RemoveSample(int instrument, int zoneSlot, int sampleSlot, int position, bool redistribute)
{
    ZRKProgramPreset* preset = instrument >= 1 && instrument <= kProgramCount ? m_owner.Model().GetProgramPreset(instrument)
                                                                                : nullptr;
    std::int16_t* entry =
        IsZoneSlot(zoneSlot) ? ListEntry(preset, zoneSlot, kZoneListWord, kZoneListEntries, position) : nullptr;
    if (entry == nullptr || !IsSampleSlot(sampleSlot))
    {
        MORVANE_LOG("preset", kLogNotice, "sample removal refused: instrument ", instrument, " zone ", zoneSlot,
                    " position ", position);
        return;
    }
    // The sample at the position is the one removed: a slot number that another position
    // holds (loads take the first free record) is never emptied under it.
    const int held = *entry;
    *entry = kEmptyEntry;
    // Counted after the entry was blanked, so the split points are spread over the layers that
    // remain. Blanks between layers are not counted.
    int count = 0;
    for (int i = 0; i < kZoneListEntries; ++i)
        if (const std::int16_t* e = ListEntry(preset, zoneSlot, kZoneListWord, kZoneListEntries, i);
            e != nullptr && *e != kEmptyEntry)
            ++count;
    if (redistribute)
        SpreadZoneSplits(instrument, zoneSlot, count);
    std::printf("AFTER REMOVE SAMPLE\n");
    // The zone without the entry is sent first and the sample emptied second, the reverse of
    // loading: references go before the record they point to.
    SendSampleModule(instrument, zoneSlot);
    if (held >= 0 && held < kSampleRecordCount)
        EmptySampleRecord(instrument, kFirstSampleSlot + held);
}

// --- the sample instrument editor --------------------------------------------------------------

int SampleInstrumentEdits::AddSampleInstrumentItem(int type, const SampleInstrumentItem& item, int position)
{
    const int program = item.instrument + 1;
    ZRKProgramPreset* preset = item.instrument >= 0 && item.instrument < kProgramCount
                                   ? m_owner.Model().GetProgramPreset(program)
                                   : nullptr;
    if (preset == nullptr)
        return -1;
    switch (type)
    {
    case ZRKUIEventManager::kNewGroup:
    {
        if (ListEntry(preset, kSampleInstrumentSlot, kRootListWord, kRootListEntries, position) == nullptr)
            return -1;
        const int slot = m_owner.Model().FindFreeZoneGroup(program, kSampleInstrumentSlot, position);
        if (slot < 0)
        {
            Alert(AlertIcon::Warning, kEditorTitle, "No More Available Zone Group");
            return -1;
        }
        // The new group is sent whole before the instrument's list entry that names it, so the
        // kernel does not get a reference to a group it has not been told about.
        SendSampleModule(program, slot);
        // The list holds the group as an index from the first group slot, and list position p is
        // parameter field p + 2 of the instrument: the fourth place, position 3, is field 5.
        PostFieldValue(program, kSampleInstrumentSlot, position + 2,
                       ModuleFieldValue::FromInt(slot - kFirstSampleZoneGroupSlot));
        return slot;
    }
    case ZRKUIEventManager::kNewZone:
    {
        if (!IsGroupSlot(item.groupSlot)
            || ListEntry(preset, item.groupSlot, kGroupListWord, kGroupListEntries, position) == nullptr)
            return -1;
        const int slot = m_owner.Model().FindFreeZone(program, item.groupSlot, position);
        if (slot < 0)
        {
            Alert(AlertIcon::Warning, kEditorTitle, "No More Available Sample Zone");
            return -1;
        }
        SendSampleModule(program, slot);
        // Same order and same kind of index as for a group, but a group's zone list starts at
        // field 13: position 3 is field 16.
        PostFieldValue(program, item.groupSlot, position + 13, ModuleFieldValue::FromInt(slot - kFirstSampleZoneSlot));
        return slot;
    }
    case ZRKUIEventManager::kNewSample:
    {
        const juce::File file = ChooseSampleFile();
        if (file == juce::File())
            return -1;
        // Zone slot and position are checked inside LoadSampleIntoZone, which refuses a bad pair
        // with -1. The split points are spread anew, as the zone has gained a layer.
        return LoadSampleIntoZone(file, program, item.zoneSlot, position, true);
    }
    default:
        return -1;
    }
}

void SampleInstrumentEdits::RemoveSampleInstrumentItem(int type, const SampleInstrumentItem& item)
{
    const int program = item.instrument + 1;
    ZRKProgramPreset* preset = item.instrument >= 0 && item.instrument < kProgramCount
                                   ? m_owner.Model().GetProgramPreset(program)
                                   : nullptr;
    switch (type)
    {
    case kSampleItemGroup:
    {
        std::printf("SampleInstrumentEdits::RemoveSampleInstrumentItem -> REMOVE GROUP\n");
        if (preset == nullptr || !IsGroupSlot(item.groupSlot))
            return;
        // The zones are emptied while the group's list is still intact, since the list is what
        // names them; the group is reset only after this loop. Entries outside the range of zone
        // records, empty ones included, are skipped.
        for (int i = kGroupListEntries - 1; i >= 0; --i)
        {
            const std::int16_t* entry = ListEntry(preset, item.groupSlot, kGroupListWord, kGroupListEntries, i);
            if (entry != nullptr && *entry >= 0 && *entry <= kLastZoneSlot - kFirstSampleZoneSlot)
                EmptyZoneWithSamples(program, kFirstSampleZoneSlot + *entry);
        }
        preset->ResetSlotToDefault(item.groupSlot);
        SendSampleModule(program, item.groupSlot);
        return;
    }
    case kSampleItemZone:
    {
        std::printf("SampleInstrumentEdits::RemoveSampleInstrumentItem -> REMOVE ZONE\n");
        if (preset == nullptr || !IsGroupSlot(item.groupSlot) || !IsZoneSlot(item.zoneSlot)
            || ListEntry(preset, item.groupSlot, kGroupListWord, kGroupListEntries, item.position) == nullptr)
            return;
        std::int16_t* list = Words(preset, item.groupSlot) + kGroupListWord;
        // Later zones move up to close the gap and the last place becomes empty. Removing position
        // 1 from 5, 7, 9 leaves 5, 9 and an empty entry. This differs from samples in a zone,
        // where RemoveSample blanks the entry and leaves the others in place.
        for (int i = item.position; i + 1 < kGroupListEntries; ++i)
            list[i] = list[i + 1];
        list[kGroupListEntries - 1] = kEmptyEntry;
        // The group is sent without the zone before the zone and its samples are emptied. The
        // item's position and zone slot must name the same zone, because one is used for the list
        // and the other for the emptying.
        SendSampleModule(program, item.groupSlot);
        EmptyZoneWithSamples(program, item.zoneSlot);
        return;
    }
    case kSampleItemSample:
        std::printf("SampleInstrumentEdits::RemoveSampleInstrumentItem -> REMOVE SAMPLE\n");
        std::printf("BEFORE REMOVE SAMPLE\n");
        RemoveSample(program, item.zoneSlot, item.sampleSlot, item.position, true);
        return;
    default:
        std::printf("SampleInstrumentEdits::RemoveSampleInstrumentItem -> REMOVE ????\n");
        return;
    }
}

void SampleInstrumentEdits::MoveSampleInstrumentItem(int level, const SampleInstrumentItem& source,
                                                 const int sourceChildren[2], const SampleInstrumentItem& destination,
                                                 int destinationChild)
{
    auto pairs = [](const SampleInstrumentItem& item) {
        return juce::String::formatted("%d/%d %d/%d %d/%d %d/%d %d/%d", item.instrument, item.instrument,
                                       item.groupSlot, item.groupSlot - kFirstSampleZoneGroupSlot, item.zoneSlot,
                                       item.zoneSlot - kFirstSampleZoneSlot, item.sampleSlot,
                                       item.sampleSlot - kFirstSampleSlot, item.position, item.position);
    };
    std::printf("SampleInstrumentEdits::MoveSampleInstrumentItem\n");
    std::printf("PARENT LEVEL %d\n", level);
    std::printf("SRC: PARENT %s CHILDNUM %d %d\n", pairs(source).toRawUTF8(), sourceChildren[0], sourceChildren[1]);
    std::printf("DST: PARENT %s CHILDNUM %d\n", pairs(destination).toRawUTF8(), destinationChild);
}

// Writes one value of a group, zone or sample, first to the model and then, if the model accepts
// it, to the kernel. The editor's index is shifted to the record's field: groups by 1, zones by 2,
// samples not at all. A sample's index 1 is a file choice and its range fields go to the sample
// server instead.
void SampleInstrumentEdits::SetSampleInstrumentItemValue(int type, const SampleInstrumentItem& item, int index,
                                                     ModuleFieldValue& value)
{
    const int program = item.instrument + 1;
    ZRKProgramPreset* preset = item.instrument >= 0 && item.instrument < kProgramCount
                                   ? m_owner.Model().GetProgramPreset(program)
                                   : nullptr;
    if (preset == nullptr)
        return;
    if (type == kSampleItemGroup)
    {
        if ((index == 0 || index == 1) && IsGroupSlot(item.groupSlot)
            && m_owner.Model().SetZoneGroupField(item.instrument, item.groupSlot, index + 1, value) == 0)
            PostFieldValue(program, item.groupSlot, index + 1, value);
        return;
    }
    if (type == kSampleItemZone)
    {
        // The index 0 to 6 covers fields 2 to 8, so index 4 writes field 6, the layer mode. The
        // value is posted only after the model returned 0, which keeps kernel and model from
        // drifting apart on a refused value.
        if (index >= 0 && index <= 6 && IsZoneSlot(item.zoneSlot)
            && m_owner.Model().SetModuleRecordWord(item.instrument, item.zoneSlot, index + 2, value) == 0)
            PostFieldValue(program, item.zoneSlot, index + 2, value);
        return;
    }
    if (type != kSampleItemSample || !IsSampleSlot(item.sampleSlot) || index < 0 || index > 10)
        return;
    std::uint8_t* bytes = reinterpret_cast<std::uint8_t*>(Words(preset, item.sampleSlot));
    if (bytes == nullptr)
        return;
    const std::int32_t uid = LoadedSampleId(*preset, item.sampleSlot);
    // Field 1 holds the server's id, so it is not set like the others. The new file is loaded
    // under the id the sample already has, which means the record stays the same and no module has
    // to be sent.
    if (index == 1)
    {
        const juce::File file = ChooseSampleFile();
        if (file == juce::File())
            return;
        std::FILE* handle = nullptr;
        StreamingService::AudioFileHeader header;
        // A file the model cannot open has been reported by it already.
        if (m_owner.Model().LoadSampleFile(file.getFullPathName(), handle, header) < 0)
            return;
        // A slot whose sample this process has not loaded has no id to load into; it takes the
        // same path as a file the server refuses, with the handle closed and the user told.
        const int result = uid >= 0 && uid < StreamingService::kMaxSampleObjectNb
                               ? StreamingService::LoadSampleFile(m_owner.SampleServerClient(), static_cast<std::uint16_t>(uid), handle,
                                                                  header)
                               : -1;
        if (result < 0)
        {
            StreamingService::CloseFileCounted(handle);
            Alert(AlertIcon::Warning, kEditorTitle, "Unsupported File Format (Must Be uncompressed AIFF/WAV)");
            return;
        }
        // The path entry is changed only after the server took the file, so a refused file leaves
        // the old path in place.
        SamplePathEntry& entry = ActiveList(*preset)[item.sampleSlot];
        entry.path = file.getFullPathName();
        entry.relative = 0;
        entry.factory = 0;
        entry.found = 1;
        entry.loaded = 1;
        entry.sampleId = static_cast<std::int16_t>(uid);
        // The value goes back to the caller with the chosen path as its text, which is why the
        // parameter is not const.
        value.text = entry.path;
        return;
    }
    if (m_owner.Model().SetModuleRecordField(item.instrument, item.sampleSlot, index, value) != 0)
        return;
    if (index == 4 || index == 8 || index == 9)
    {
        // The play range lives in the sample server; the kernel needs no command.
        ApplySampleRange(program, item.sampleSlot);
        return;
    }
    PostFieldValue(program, item.sampleSlot, index, value);
}

// Reads mode, start and end from the Sample record and passes them to the sample server. The
// record must already hold the new values; a sample with no loaded id is left alone.
void SampleInstrumentEdits::ApplySampleRange(int program, int sampleSlot)
{
    ZRKProgramPreset* preset = program >= 1 && program <= kProgramCount ? m_owner.Model().GetProgramPreset(program)
                                                                          : nullptr;
    int length = 0;
    const auto* bytes = preset != nullptr && IsSampleSlot(sampleSlot)
                            ? reinterpret_cast<const std::uint8_t*>(Words(preset, sampleSlot, &length))
                            : nullptr;
    // A short record holds no range.
    if (bytes == nullptr || 2 * length < 48)
        return;
    const std::int32_t uid = LoadedSampleId(*preset, sampleSlot);
    StreamingService::SampleRange range;
    float start = 0.0f;
    float end = 100.0f;
    // The floats lie inside an array of 16-bit words. Copying the bytes avoids reading them
    // through a pointer of the wrong type.
    std::memcpy(&start, bytes + 40, sizeof(start));
    std::memcpy(&end, bytes + 44, sizeof(end));
    range.mode = bytes[kSampleModeByte];
    // Clamped to 0 to 100 first and then cut to a whole percent: 33.7 becomes 33 and 120 becomes
    // 100.
    range.startPercent = static_cast<std::int32_t>(std::clamp(start, 0.0f, 100.0f));
    range.endPercent = static_cast<std::int32_t>(std::clamp(end, 0.0f, 100.0f));
    if (uid >= 0 && uid < StreamingService::kMaxSampleObjectNb)
        StreamingService::SetSampleRange(static_cast<std::uint16_t>(uid), range);
}

// --- a pad's six sample slots ------------------------------------------------------------------

bool SampleInstrumentEdits::AssignSampleSlot(int pad, int layer, int kind, const juce::String& path, bool changeType,
                                         bool load)
{
    if (pad < 0 || pad >= kProgramCount || layer < 0 || layer >= kPadSlots
        || (kind != ZRKSampleLoadAction::kSampleKind && kind != ZRKRexLoadAction::kRexKind))
        return false;
    // A juce::File must be built from an absolute path, so anything else is refused before the
    // pad's type or its samples are touched.
    if (path.isNotEmpty() && !juce::File::isAbsolutePath(path))
        return false;
    if (changeType)
        m_owner.ChangePadInstrumentType(pad, kind);
    if (!load)
        return true;
    const int program = pad + 1;
    if (kind == ZRKSampleLoadAction::kSampleKind)
    {
        const std::int16_t* entry =
            ListEntry(m_owner.Model().GetProgramPreset(program), kFirstSampleZoneSlot, kZoneListWord, kZoneListEntries, layer);
        if (path.isEmpty())
        {
            RemoveSample(program, kFirstSampleZoneSlot, kFirstSampleSlot + layer, layer, true);
            return true;
        }
        // The old sample is taken out first, which frees its record and its buffers for the one
        // that follows. The split points are left alone here because the load below spreads them.
        if (entry != nullptr && *entry != kEmptyEntry)
            RemoveSample(program, kFirstSampleZoneSlot, kFirstSampleSlot + layer, layer, false);
    }
    return LoadSampleIntoZone(juce::File(path), program, kFirstSampleZoneSlot, layer, true) >= 0;
}

void SampleInstrumentEdits::ClearSampleSlot(int pad, int layer)
{
    AssignSampleSlot(pad, layer, ZRKSampleLoadAction::kSampleKind, {}, false, true);
}

void SampleInstrumentEdits::ClearZoneSamples(int pad, bool redistribute)
{
    ZRKProgramPreset* preset = pad >= 0 && pad < kProgramCount ? m_owner.Model().GetProgramPreset(pad + 1) : nullptr;
    if (preset == nullptr)
        return;
    // Every layer that holds a sample, wherever in the list it sits.
    for (int i = 0; i < kZoneListEntries; ++i)
        if (const std::int16_t* entry = ListEntry(preset, kFirstSampleZoneSlot, kZoneListWord, kZoneListEntries, i);
            entry != nullptr && *entry != kEmptyEntry)
            RemoveSample(pad + 1, kFirstSampleZoneSlot, kFirstSampleSlot + *entry, i, redistribute);
}

// --- browsing, previews and dropped files ------------------------------------------------------

void SampleInstrumentEdits::PreviewSampleInSlot(const juce::File& file)
{
    const int pad = m_owner.CurrentPad();
    const int slot = static_cast<int>(m_owner.GetParameter(ParamId::CurrentSampleSlot));
    if (slot < 0 || slot >= kPadSlots)
        return;
    auto& remembered = m_rememberedSamples[static_cast<std::size_t>(pad * kPadSlots + slot)];
    // Only the first preview in a slot notes what was there. Later previews find the note already
    // made and leave it, so that going through ten files still brings back the sample from before
    // the first one.
    if (!remembered.has_value())
    {
        // What the slot holds now, or nothing: a restore then empties it again.
        juce::String held;
        ZRKProgramPreset* preset = m_owner.Model().GetProgramPreset(pad + 1);
        const std::int16_t* entry = ListEntry(preset, kFirstSampleZoneSlot, kZoneListWord, kZoneListEntries, slot);
        if (entry != nullptr && *entry != kEmptyEntry)
        {
            const SamplePathList& list = ActiveList(*preset);
            if (auto found = list.find(kFirstSampleSlot + *entry); found != list.end())
                held = ResolveEntryPath(found->second, m_owner.Browser().GetCurrentProductPreset()).getFullPathName();
        }
        remembered = held;
    }
    // The pad is released before its sample is exchanged, so that the voice is told to stop before
    // the old sample's buffers are freed.
    m_owner.ReleasePad(pad);
    const bool typeChanged = SetPadTypeForLoad(pad, kSampleType);
    AssignSampleSlot(pad, slot, ZRKSampleLoadAction::kSampleKind, file.getFullPathName(), typeChanged, true);
    RefreshLongestSample(pad);
}

// Puts the noted samples back and forgets the notes; an empty note empties the slot again. The
// longest sample is looked up once per touched pad, after its six slots are done, because that
// reads the header of each listed file.
void SampleInstrumentEdits::RestoreSampleSlots()
{
    for (int pad = 0; pad < kProgramCount; ++pad)
    {
        bool touched = false;
        for (int slot = 0; slot < kPadSlots; ++slot)
        {
            auto& remembered = m_rememberedSamples[static_cast<std::size_t>(pad * kPadSlots + slot)];
            if (!remembered.has_value())
                continue;
            AssignSampleSlot(pad, slot, ZRKSampleLoadAction::kSampleKind, *remembered, false, true);
            remembered.reset();
            touched = true;
        }
        if (touched)
            RefreshLongestSample(pad);
    }
}

void SampleInstrumentEdits::OnBrowserSampleSelected(const juce::File& file, bool commit)
{
    // The previews are undone before anything is loaded for good. The undo images taken by the
    // load actions then show the pad with its own sample and not with a previewed one.
    RestoreSampleSlots();
    if (!commit)
        return;
    m_lastSampleFolder = file.getParentDirectory();
    // Only these exact spellings are REX loops.
    const juce::String extension = file.getFileExtension();
    if (extension == ".rx2" || extension == ".rex" || extension == ".rcy")
        LoadRexFile(file.getFullPathName());
    else
        LoadDroppedSampleFile(file);
}

bool SampleInstrumentEdits::IsSupportedSampleFile(const juce::File& file)
{
    StreamingService::AudioFileHeader header;
    return ReadSampleHeader(file, header);
}

// Returns the length in whole milliseconds, -1 for a file that cannot be read and 0 for one that
// is readable but has no length. RefreshLongestSample relies on the difference: it skips the first
// kind and counts the second.
int SampleInstrumentEdits::ProbeSampleLengthMs(const juce::File& file)
{
    StreamingService::AudioFileHeader header;
    if (!ReadSampleHeader(file, header))
        return -1;
    // A file without samples or without a rate is as long as nothing.
    if (header.frames == 0 || !(header.sampleRate > 0.0f))
        return 0;
    // Computed in double: 100000 frames at 48000 per second are 2083.33 ms, returned as 2083. The
    // upper limit is tested before the cast, as converting a double too large for int is
    // undefined.
    const double ms = static_cast<double>(header.frames) / static_cast<double>(header.sampleRate) * 1000.0;
    return ms >= static_cast<double>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                      : static_cast<int>(ms);
}

bool SampleInstrumentEdits::LoadDroppedSampleFile(const juce::File& file)
{
    if (!IsSupportedSampleFile(file))
    {
        Alert(AlertIcon::None, "File not supported", "The file you selected is not supported by the application");
        return false;
    }
    const int pad = m_owner.CurrentPad();
    const int slot = static_cast<int>(m_owner.GetParameter(ParamId::CurrentSampleSlot));
    if (slot < 0 || slot >= kPadSlots)
        return false;
    // The action's images are of the pad as it was: its type is switched after they are taken.
    const bool typeChanged = m_owner.GetParameter(ParamId::PadType1 + pad) != kSampleType;
    // The request carries pad, slot, whether the type changes, and a final 1. It has to be put
    // together before SetPadTypeForLoad, since after that call the type no longer shows that a
    // change was made.
    const TQGuiMessageWithFile request({ pad, slot, typeChanged ? 1 : 0, 1 }, file);
    auto action = ZRKSampleLoadAction::Create(&m_owner.ActionHost(), request);
    SetPadTypeForLoad(pad, kSampleType);
    return m_owner.PerformUndoableAction(std::move(action));
}

bool SampleInstrumentEdits::LoadRexFile(const juce::String& path)
{
    if (!juce::File::isAbsolutePath(path))
        return false;
    const int pad = m_owner.CurrentPad();
    // The loop is converted first: one that cannot be leaves the pad as it was.
    StreamingService::RexLoopInfo loopInfo {};
    std::vector<StreamingService::RexSliceInfo> slices;
    const juce::String folder = ImportRexFile(juce::File(path), m_owner.GetParameter(ParamId::SampleRate), loopInfo, slices,
                                              m_owner.GetParameter(ParamId::AlertsEnabled) != 0.0f, m_owner.Dialogs());
    if (folder.isEmpty())
        return false;
    juce::Array<juce::File> found = juce::File(folder).findChildFiles(juce::File::findFiles, false, "*.wav");
    // A directory search promises no useful order, so the slice files are put in name order before
    // their paths are handed to the action.
    found.sort();
    juce::StringArray slicePaths;
    for (const juce::File& slice : found)
        slicePaths.add(slice.getFullPathName());
    // The action's images are of the pad as it was: its type and loop change after they are
    // taken, so that the undo gives both back.
    const bool typeChanged = m_owner.GetParameter(ParamId::PadType1 + pad) != kRexType;
    const TQGuiMessage request({}, { pad, typeChanged ? 1 : 0, 1 });
    auto action = ZRKRexLoadAction::Create(&m_owner.ActionHost(), request, slicePaths, loopInfo, slices);
    SetPadTypeForLoad(pad, kRexType);
    m_owner.Model().SetRexPath(pad, path);
    return m_owner.PerformUndoableAction(std::move(action));
}

namespace {

constexpr int kLastEnvelopeSlot = 19;
constexpr int kKeyboardVelocityOutput = 5;
constexpr int kEnvelopeVelocityInput = 5;

// The first of the envelopes (slots 14-19) with a plain signal connection into an amplifier
// (slot 20 or 21): the one that shapes the instrument's level; -1 when there is none.
int LevelEnvelopeSlot(ZRKProgramPreset* preset)
{
    using namespace ConnectionWordBits;
    if (preset == nullptr)
        return -1;
    const ConnectionManager& connections = preset->GetConnectionManager();
    // The envelopes are the outer loop, so the lowest envelope slot wins whatever the order of the
    // connections. Putting the connections outside would make the answer depend on which was made
    // first.
    for (int envelope = kFirstEnvelopeSlot; envelope <= kLastEnvelopeSlot; ++envelope)
        for (int c = 0; c < connections.ConnectionCount(); ++c)
        {
            const ConnectionWord word = connections.Connection(c).word;
            const auto destination = static_cast<int>(DestinationSlot(word));
            if (static_cast<int>(SourceSlot(word)) == envelope && SignalKind(word) == 0 &&
                (destination == 20 || destination == 21))
                return envelope;
        }
    return -1;
}

} // namespace

// Connects the keyboard's velocity output to the level envelope's velocity input. The instrument
// counts from 0. The answer is -1 without a level envelope, otherwise what AddConnection returns.
int SampleInstrumentEdits::AddKeyboardEnvelopeLink(int instrument)
{
    if (instrument < 0 || instrument >= kProgramCount)
        return -1;
    const int envelope = LevelEnvelopeSlot(m_owner.Model().GetProgramPreset(instrument + 1));
    if (envelope < 0)
        return -1;
    return m_owner.AddConnection(instrument + 1, kKeyboardSlot, kKeyboardVelocityOutput, envelope, kEnvelopeVelocityInput);
}

int SampleInstrumentEdits::RemoveKeyboardEnvelopeLink(int instrument)
{
    if (instrument < 0 || instrument >= kProgramCount)
        return -1;
    // The envelope is looked up again, not remembered from the time the link was made. The link is
    // found as long as the same envelope still drives the amplifier.
    const int envelope = LevelEnvelopeSlot(m_owner.Model().GetProgramPreset(instrument + 1));
    if (envelope < 0)
        return -1;
    return m_owner.RemoveConnection(instrument + 1, kKeyboardSlot, kKeyboardVelocityOutput, envelope,
                            kEnvelopeVelocityInput);
}

// Fills pads in order, six files to a pad: the eighth file goes to pad 1, slot 1, counting from 0.
// Files beyond the last pad are ignored, and so is the whole call while another job holds the busy
// flag. The kernel gets the result through the reload at the end.
bool SampleInstrumentEdits::LoadSampleFilesIntoPads(const juce::StringArray& files)
{
    if (m_owner.IsBusy())
        return false;
    m_owner.SetBusy(true);
    std::array<int, kProgramCount> counts {};
    std::array<bool, kProgramCount> reached {};
    int pad = 0;
    int slot = 0;
    for (const juce::String& path : files)
    {
        if (pad >= kProgramCount)
            break;
        if (!reached[static_cast<std::size_t>(pad)])
        {
            // A pad is cleared when the first file reaches it, not before, so pads the list does
            // not reach keep their instruments. Its old samples are released ahead of the reset,
            // while the path list still gives their ids.
            reached[static_cast<std::size_t>(pad)] = true;
            ReleaseActiveSamples(pad + 1);
            m_owner.Model().ResetInstrument(3, pad);
            m_owner.Parameters().SetParameter(ParamId::PadType1 + pad, kSampleType);
        }
        // Split points are not spread per file; they are written once per pad after the loop, from
        // the number of files that really loaded. A file that fails still uses up its slot, so the
        // files after it keep their places.
        if (path.isNotEmpty() && juce::File::isAbsolutePath(path)
            && LoadSampleIntoZone(juce::File(path), pad + 1, kFirstSampleZoneSlot, slot, false) >= 0)
            ++counts[static_cast<std::size_t>(pad)];
        if (++slot == kPadSlots)
        {
            slot = 0;
            ++pad;
        }
    }
    for (int p = 0; p < kProgramCount; ++p)
    {
        if (!reached[static_cast<std::size_t>(p)])
            continue;
        m_owner.Model().SetModuleRecordWord(p, kFirstSampleZoneSlot, kZoneModeField, ModuleFieldValue::FromInt(kLayeredZoneMode));
        const int n = counts[static_cast<std::size_t>(p)];
        if (n > 1)
            for (int k = 0; k + 1 < n; ++k)
                m_owner.Model().SetModuleRecordWord(p, kFirstSampleZoneSlot, kZoneSplitField + k,
                                             ModuleFieldValue::FromInt(127 / n * (k + 1)));
    }
    // The transfer hands every listed sample to the sample server anew: what the loads above
    // registered is let go first, so that no sample is held twice.
    for (int p = 0; p < kProgramCount; ++p)
        if (reached[static_cast<std::size_t>(p)])
            ReleaseActiveSamples(p + 1, true);
    m_owner.SetBusy(false);
    m_owner.ReloadAllPrograms();
    return true;
}

// --- the envelope that follows the longest sample ------------------------------------------------

void SampleInstrumentEdits::RefreshLongestSample(int pad)
{
    ZRKProgramPreset* preset = pad >= 0 && pad < kProgramCount ? m_owner.Model().GetProgramPreset(pad + 1) : nullptr;
    if (preset == nullptr)
        return;
    ZRKPreset* project = m_owner.Browser().GetCurrentProductPreset();
    int longest = 0;
    int longestIndex = -1;
    int counted = 0;
    for (const auto& [slot, entry] : ActiveList(*preset))
    {
        if (entry.path.isEmpty())
            continue;
        const int ms = ProbeSampleLengthMs(ResolveEntryPath(entry, project));
        if (ms < 0)
            continue;
        // The first readable file is taken even at length 0, so the index is set as soon as one
        // file counts. Of two equally long files the earlier one stays.
        if (longestIndex < 0 || ms > longest)
        {
            longest = ms;
            longestIndex = counted;
        }
        // The index counts readable entries in list order; empty paths and unreadable files do not
        // advance it.
        ++counted;
    }
    ApplySampleLengthToEnvelope(pad, longest, longestIndex);
    m_owner.RefreshPadParameters(pad);
}

void SampleInstrumentEdits::ApplySampleLengthToEnvelope(int pad, int milliseconds, int index)
{
    ZRKProgramPreset* preset = pad >= 0 && pad < kProgramCount ? m_owner.Model().GetProgramPreset(pad + 1) : nullptr;
    if (preset == nullptr)
        return;
    // The amp envelope: the envelope connected into an amplifier.
    int envelopeSlot = -1;
    const ConnectionManager& connections = preset->GetConnectionManager();
    // Stops at the first matching connection in list order and goes by the modules' kinds.
    // LevelEnvelopeSlot instead looks for fixed slots and the lowest envelope, so the two can pick
    // different envelopes when several feed an amplifier.
    for (int i = 0; i < connections.ConnectionCount() && envelopeSlot < 0; ++i)
    {
        const ConnectionWord word = connections.Connection(i).word;
        const int source = static_cast<int>(ConnectionWordBits::SourceSlot(word));
        const int destination = static_cast<int>(ConnectionWordBits::DestinationSlot(word));
        if (GetModuleSlotKind(source) == ToInt(ModuleKind::Envelope)
            && GetModuleSlotKind(destination) == ToInt(ModuleKind::Vca))
            envelopeSlot = source;
    }
    int length = 0;
    std::int16_t* controls = Words(preset, kProgSpecSlot, &length);
    // The record must have room for every assignable control before the loop writes into it.
    // Without an envelope at an amplifier there is nothing to fit and the controls stay as they
    // are.
    if (envelopeSlot < 0 || controls == nullptr || length < kControlsFirstWord + kAssignableControls * kControlWords)
        return;
    const int instance = GetModuleSlotInstance(envelopeSlot);
    const int envelopeKind = ToInt(ModuleKind::Envelope);

    float x = static_cast<float>(milliseconds);
    if (index >= 0 && index < kPadSlots)
    {
        // The part of the sample between the layer's start and end scales the length, and a span
        // of 0 or less leaves it whole. A sample of 6900 ms played over half its range counts as
        // 3450 ms, and 3450 / 13800 gives 0.25 of a full decay.
        const float span = m_owner.GetParameter(ParamId::Pad1Layer1End + 6 * pad + index)
                           - m_owner.GetParameter(ParamId::Pad1Layer1Start + 6 * pad + index);
        if (span > 0.0f)
            x *= span;
    }
    x = std::min(x / kFullDecayMilliseconds, 1.0f);
    const float v = CutoffFractionToCurve(x);
    // Turns 0 to 1 into the controls' word scale, rounded to the nearest whole number: 1.0 gives
    // 16256 and 0.75 gives 12192.
    const auto scaled = [](float f) { return static_cast<std::int16_t>(static_cast<int>(f * kControlScale + 0.5f)); };

    namespace W = ControlEntryWords;
    for (int c = 0; c < kAssignableControls; ++c)
    {
        std::int16_t* control = controls + kControlsFirstWord + c * kControlWords;
        const int parameter = control[W::kWord];
        // Looks only at controls whose own target is parameter 8 or 9 of the envelope found above.
        // Controls set to anything else, another envelope included, are passed over unchanged.
        if (control[W::kTargetKind] != kControlModuleParameter || control[W::kKind] != envelopeKind
            || control[W::kInstance] != instance || (parameter != 8 && parameter != 9))
            continue;
        control[W::kWord] = 0;
        control[W::kWord + 1] = scaled(v);
        // Tells whether a destination already aims at the given word of this envelope in the same
        // program kind. Such a destination is used again, which keeps a second one for the same
        // word from being added.
        auto targets = [&](const std::int16_t* d, int word) {
            return d[W::kTargetKind] != kControlEmpty && d[W::kProgramKind] == control[W::kProgramKind]
                   && d[W::kKind] == envelopeKind && d[W::kInstance] == instance && d[W::kWord] == word;
        };
        // Writes the target only; the value word after it and the range words are left for the
        // caller to set.
        auto fill = [&](std::int16_t* d, int word) {
            d[W::kTargetKind] = kControlModuleParameter;
            d[W::kInstrument] = control[W::kInstrument];
            d[W::kProgramKind] = control[W::kProgramKind];
            d[W::kKind] = static_cast<std::int16_t>(envelopeKind);
            d[W::kInstance] = static_cast<std::int16_t>(instance);
            d[W::kWord] = static_cast<std::int16_t>(word);
        };
        if (parameter == 8)
        {
            for (int d = 1; d < kControlDestinations; ++d)
            {
                std::int16_t* destination = control + d * W::kWords;
                if (destination[W::kTargetKind] == kControlEmpty || targets(destination, 12))
                {
                    fill(destination, 12);
                    destination[W::kWord + 1] = static_cast<std::int16_t>(kControlScale);
                    // One destination is enough, so the search ends at the first that is empty or
                    // already aims at word 12. If all are taken by other targets, none is
                    // overwritten.
                    break;
                }
            }
            continue;
        }
        control[W::kWord] = 81;
        bool filled = false;
        // This loop does not stop at the first hit, because it has two jobs: any destination on
        // word 10 gets a new range, and one free or matching place is set to word 16. The filled
        // flag keeps the second job to a single destination.
        for (int d = 1; d < kControlDestinations; ++d)
        {
            std::int16_t* destination = control + d * W::kWords;
            if (targets(destination, 10))
            {
                destination[W::kRangeStart] = 163;
                // The range ends at one and a half times the curve value, at most 1. A value of
                // 0.5 gives 0.75, written as 12192; from about 0.67 upwards the end stays at
                // 16256.
                destination[W::kRangeEnd] = scaled(std::min(1.5f * v, 1.0f));
            }
            else if (!filled && (destination[W::kTargetKind] == kControlEmpty || targets(destination, 16)))
            {
                fill(destination, 16);
                const float amount = 1.0f;
                // The amount is a float that takes up two 16-bit words, unlike the scaled whole
                // number used for word 12, so its bytes are copied in.
                std::memcpy(destination + W::kWord + 1, &amount, sizeof(amount));
                filled = true;
            }
        }
    }
}

// --- previews --------------------------------------------------------------------------------

void SampleInstrumentEdits::PlaySamplePreview(bool start, int sourceType)
{
    const int pad = m_owner.CurrentPad();
    if (!start)
    {
        m_owner.ReleasePad(pad);
        return;
    }
    float level = 0.0f;
    if (sourceType == 2)
        level = m_owner.GetParameter(ParamId::InstrSliderValue);
    else if (sourceType == 3)
        level = m_owner.GetParameter(ParamId::SampleSliderValue);
    // The slider's level becomes a velocity cut to a whole number: 0.5 gives 63. A source type
    // other than 2 or 3 leaves the level, and so the velocity, at 0.
    m_owner.TriggerPad(pad, static_cast<int>(127.0f * level));
    // The pad is noted because the timer fires later, when another pad may be the current one; the
    // release must go to the pad that was started.
    m_samplePreviewPad = pad;
    m_owner.StartTimer(kPreviewReleaseTimer, kPreviewReleaseMilliseconds);
}

void SampleInstrumentEdits::ReleaseSamplePreview(const std::uint8_t (&reference)[8])
{
    KernelMessage message;
    std::memset(message.words, 0, sizeof(message.words));
    // The command word and the address: the kernel reads the address only as the payload
    // its header announces (without it, it would take the hand-over for a null).
    constexpr std::int32_t kBytes = 12;
    // 12 bytes are the 4-byte command word and the 8-byte address. The address is copied in at
    // words 2 and 3, right after the command in word 1.
    message.SetByteCount(kBytes);
    message.words[1] = static_cast<std::int32_t>(
        ShortRequestWord(ShortRequest::SamplePreview, static_cast<std::uint8_t>(kBytes), 0, true));
    std::memcpy(&message.words[2], reference, sizeof(reference));
    m_owner.KernelProxy().PostToKernel(message);
}

// Gives the full path of the sample in a pad's layer, or an empty string when the arguments are
// out of range, the layer is empty or no path is listed for it. The pad counts from 0.
juce::String SampleInstrumentEdits::GetLayerSamplePath(int pad, int layer) const
{
    if (pad < 0 || pad >= kProgramCount || layer < 0 || layer >= kPadSlots)
        return {};
    ZRKProgramPreset* preset = m_owner.Model().GetProgramPreset(pad + 1);
    const std::int16_t* entry = ListEntry(preset, kFirstSampleZoneSlot, kZoneListWord, kZoneListEntries, layer);
    // This test also covers a missing preset, since ListEntry answers null for one; the preset may
    // be dereferenced only after it.
    if (entry == nullptr || *entry == kEmptyEntry)
        return {};
    const SamplePathList& list = ActiveList(*preset);
    const auto found = list.find(kFirstSampleSlot + *entry);
    if (found == list.end())
        return {};
    return ResolveEntryPath(found->second, m_owner.Browser().GetCurrentProductPreset()).getFullPathName();
}

void SampleInstrumentEdits::OnPreviewReleaseTimer()
{
    // Stopping the timer makes it fire once per preview. Setting the pad to -1 afterwards marks
    // that no release is due, so a further call does not release a pad again.
    m_owner.StopTimer(kPreviewReleaseTimer);
    if (m_samplePreviewPad >= 0)
        m_owner.ReleasePad(m_samplePreviewPad);
    m_samplePreviewPad = -1;
}

} // namespace Morvane::Kelto
