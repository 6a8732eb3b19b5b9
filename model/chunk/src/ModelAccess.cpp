// The accessors and setters through which the event manager reads and edits the records of
// the model. Every write is checked against the record it goes to: an offset the record does
// not hold changes nothing.

#include "model/chunk/ZRKPresetChunkManager.h"

#include "engine/modules/ConnectionWord.h"
#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"
#include "engine/product/ModuleFieldValue.h"
#include "model/ModuleRecordHeader.h"

#include <cstring>

namespace Morvane::Kelto {

namespace {

// The kLast... constants name the last slot that still belongs to the range; the searches below
// run up to and including it.
constexpr int kLastSampleSlot = kFirstSampleSlot + kSampleRecordCount - 1;
constexpr int kSampleZoneCount = 64;
constexpr int kLastSampleZoneSlot = kFirstSampleZoneSlot + kSampleZoneCount - 1;
constexpr int kLastSampleZoneGroupSlot = kFirstSampleZoneGroupSlot + 7;
// Top bit of a record's word 1. MarkInUse ORs it in, so the other fifteen bits of that word
// survive.
constexpr std::uint16_t kInUseBit = 0x8000;

bool IsSlotOfKind(int slot, ModuleKind kind)
{
    return IsValidModuleSlot(slot) && GetModuleSlotKind(slot) == static_cast<int>(kind);
}

// The offset counts bytes although the record is an array of words. The type of the value decides
// how many bytes are written, so callers cast to the field's width first; memcpy keeps odd offsets
// valid.
template <typename T> void Put(std::int16_t* record, int byte, T value)
{
    std::memcpy(reinterpret_cast<std::uint8_t*>(record) + byte, &value, sizeof(value));
}

bool IsInUse(const std::int16_t* record)
{
    return (static_cast<std::uint16_t>(record[1]) & kInUseBit) != 0;
}

void MarkInUse(std::int16_t* record)
{
    record[1] = static_cast<std::int16_t>(static_cast<std::uint16_t>(record[1]) | kInUseBit);
}

} // namespace

// Program 0 is the project and other numbers go to the program presets. The length is counted in
// 16-bit words, is 0 for an invalid slot or a missing preset, and may be left out by passing null.
std::int16_t* ZRKPresetChunkManager::GetModuleData(int program, int slot, int* lengthWords)
{
    int length = 0;
    std::int16_t* record = nullptr;
    if (!IsValidModuleSlot(slot))
        record = nullptr;
    else if (program == 0)
    {
        record = m_project->GetRecord(slot);
        length = record != nullptr ? m_project->GetRecordLength(slot) : 0;
    }
    else if (ZRKProgramPreset* preset = GetProgramPreset(program))
        record = preset->GetRecord(slot, &length);
    if (lengthWords != nullptr)
        *lengthWords = length;
    return record;
}

// A slot index that is not valid needs no test here: GetModuleData answers it with null and length
// 0.
std::int16_t* ZRKPresetChunkManager::GetModuleRecordByKind(int program, int programKind, int kind, int instance,
                                                           int* lengthWords)
{
    return GetModuleData(program, GetModuleSlotIndex(programKind, kind, instance), lengthWords);
}

std::uint8_t* ZRKPresetChunkManager::GetModulePointer(int program, int slot)
{
    if (!IsValidModuleSlot(slot))
        return nullptr;
    if (program == 0)
        return reinterpret_cast<std::uint8_t*>(m_project->GetModulePointer(slot));
    ZRKProgramPreset* preset = GetProgramPreset(program);
    return preset != nullptr ? preset->GetModulePointer(slot) : nullptr;
}

// The pointer is borrowed from the preset, and is null when the program has no preset.
ConnectionManager* ZRKPresetChunkManager::GetConnectionManager(int program)
{
    ZRKProgramPreset* preset = GetProgramPreset(program);
    return preset != nullptr ? &preset->GetConnectionManager() : nullptr;
}

// --- sample layers ------------------------------------------------------------------------

int ZRKPresetChunkManager::GetLayerSampleSlot(int instrument, int layer)
{
    // FindFreeSample enters its links at these same words, 26 + layer, so the two must change
    // together.
    constexpr int kLayerWord = 26; // byte 52
    constexpr int kLayers = 6;
    if (instrument < 0 || instrument >= kModelPadCount || layer < 0 || layer >= kLayers)
        return -1;
    int length = 0;
    // Instruments count from 0 while program 0 is the project, hence the + 1. The layers are read
    // from the program's first zone record alone.
    const std::int16_t* record = GetModuleData(instrument + 1, kFirstSampleZoneSlot, &length);
    // Layer 2 sits in word 28, so the record must be at least 29 words long.
    if (record == nullptr || length <= kLayerWord + layer)
        return -1;
    // The word holds an index relative to the first sample slot: 3 means kFirstSampleSlot + 3. A
    // negative index, or one past the last sample slot, counts as no sample.
    const int s = record[kLayerWord + layer];
    return s >= 0 && kFirstSampleSlot + s <= kLastSampleSlot ? kFirstSampleSlot + s : -1;
}

juce::String ZRKPresetChunkManager::GetLayerSamplePath(int instrument, int layer)
{
    const int slot = GetLayerSampleSlot(instrument, layer);
    ZRKProgramPreset* preset = slot >= 0 ? GetProgramPreset(instrument + 1) : nullptr;
    if (preset == nullptr)
        return {};
    // A preset holds more than one path list; the selector picks the active one, the same list
    // LoadSamplesForProgram loads from.
    const SamplePathList& list = preset->GetSamplePathList(preset->GetSamplePathSelector());
    const auto found = list.find(slot);
    // A slot missing from the list gives the same empty string as a layer without a sample.
    return found != list.end() ? found->second.path : juce::String();
}

// --- field setters ----------------------------------------------------------------------

int ZRKPresetChunkManager::SetModuleRecordField(int program, int slot, int field, const ModuleFieldValue& value)
{
    // Only the Sample records hold these fields; the project holds none.
    if (program < 0 || program >= kModelPadCount || !IsSlotOfKind(slot, ModuleKind::Sample))
        return -1;
    // Here program counts pads from 0, unlike in GetModuleData, so it is shifted by one.
    std::int16_t* record = GetModuleData(program + 1, slot, nullptr);
    if (record == nullptr)
        return -1;
    std::int64_t i = 0;
    float f = 0.0f;
    double d = 0.0;
    // Each case converts the value before it writes, so a value that does not convert leaves the
    // record as it was.
    switch (field)
    {
    case 1:
        if (value.GetAsInt(i) != 0)
            return -1;
        Put(record, 8, static_cast<std::int32_t>(i));
        return 0;
    case 3:
    case 4:
    case 5:
        if (value.GetAsInt(i) != 0)
            return -1;
        // Fields 3 to 5 are the single bytes 16 to 18, and the low eight bits are kept: 300 is
        // stored as 44. Byte 17, field 4, is the range mode that sample loading reads.
        Put(record, 13 + field, static_cast<std::uint8_t>(i & 0xff));
        return 0;
    case 6:
    case 7:
        if (value.GetAsDouble(d) != 0)
            return -1;
        Put(record, field == 6 ? 24 : 32, d);
        return 0;
    case 2:
    case 8:
    case 9:
    case 10:
    {
        if (value.GetAsFloat(f) != 0)
            return -1;
        // Indexed by field number; the zeros stand at numbers the case labels above do not let
        // through. Fields 8 and 9, at bytes 40 and 44, are the start and end percentages used when
        // the sample is loaded.
        static constexpr int kFloatBytes[] = { 0, 0, 12, 0, 0, 0, 0, 0, 40, 44, 48 };
        Put(record, kFloatBytes[field], f);
        return 0;
    }
    default:
        return -1;
    }
}

// Despite the name, fields up to 45 are single bytes; those from 47 on are whole words.
int ZRKPresetChunkManager::SetModuleRecordWord(int program, int slot, int field, const ModuleFieldValue& value)
{
    if (program < 0 || program >= kModelPadCount || !IsSlotOfKind(slot, ModuleKind::SampleZone))
        return -1;
    std::int16_t* record = GetModuleData(program + 1, slot, nullptr);
    std::int64_t i = 0;
    if (record == nullptr || value.GetAsInt(i) != 0)
        return -1;
    // Three runs that do not overlap: fields 2-9 fill bytes 8-15, fields 11-45 bytes 16-50, and
    // fields 47-82 words 26-61. Fields 47-52 are thus the six layer links GetLayerSampleSlot
    // reads. The numbers between the runs, 10 and 46, are refused.
    if (field >= 2 && field <= 9)
        Put(record, field + 6, static_cast<std::uint8_t>(i & 0xff));
    else if (field >= 11 && field <= 45)
        Put(record, field + 5, static_cast<std::uint8_t>(i & 0xff));
    else if (field >= 47 && field <= 82)
        record[field - 21] = static_cast<std::int16_t>(i & 0xffff);
    else
        return -1;
    return 0;
}

int ZRKPresetChunkManager::SetZoneGroupField(int program, int slot, int field, const ModuleFieldValue& value)
{
    if (program < 0 || program >= kModelPadCount || !IsSlotOfKind(slot, ModuleKind::SampleZoneGroup))
        return -1;
    std::int16_t* record = GetModuleData(program + 1, slot, nullptr);
    if (record == nullptr)
        return -1;
    // These two are floats at bytes 8 and 12; the remaining fields are words.
    if (field == 1 || field == 2)
    {
        float f = 0.0f;
        if (value.GetAsFloat(f) != 0)
            return -1;
        Put(record, field == 1 ? 8 : 12, f);
        return 0;
    }
    // The two ranges overlap on words 24-31.
    int word = -1;
    // Fields 4-11 give words 24-31 and fields 13-76 give words 24-87, so fields 4 and 13 both
    // write word 24. These are the words where FindFreeZone enters its zone links.
    if (field >= 4 && field <= 11)
        word = field + 20;
    else if (field >= 13 && field <= 76)
        word = field + 11;
    std::int64_t i = 0;
    // Fields outside both ranges, such as 3 and 12, still have word -1 and stop here.
    if (word < 0 || value.GetAsInt(i) != 0)
        return -1;
    // The low 16 bits are kept as a bit pattern: 40000 is stored as -25536.
    record[word] = static_cast<std::int16_t>(i & 0xffff);
    return 0;
}

// Program is numbered as in GetModuleData, so 0 edits the project, unlike in the field setters
// above.
int ZRKPresetChunkManager::SetModuleParamValue(int program, int slot, int parameter, const ModuleParamValue& value)
{
    int length = 0;
    std::int16_t* record = GetModuleData(program, slot, &length);
    const ModuleParamDescriptor* descriptor = GetModuleParamDescriptor(GetModuleSlotKind(slot), parameter);
    if (record == nullptr || descriptor == nullptr)
        return -1;
    // Descriptor offsets count from the end of the header, whose size is read from the record
    // itself; the null test must therefore come first.
    const int place = ModuleRecordHeader::GetHeaderSize(record) + descriptor->offset;
    // The length is in words, the place in bytes. With a header of 8 bytes, an offset of 4 and a
    // length of 4, the field ends at byte 16 and needs a record of 8 words.
    if (place + descriptor->length > 2 * length)
        return -1;
    return value.CopyTo(reinterpret_cast<std::uint8_t*>(record) + place, descriptor->length);
}

int ZRKPresetChunkManager::GetModuleParamValue(int program, int slot, int parameter, ModuleParamValue& value)
{
    int length = 0;
    const std::int16_t* record = GetModuleData(program, slot, &length);
    const ModuleParamDescriptor* descriptor = GetModuleParamDescriptor(GetModuleSlotKind(slot), parameter);
    // A missing descriptor becomes width -1, so the test below rejects it together with unusable
    // widths.
    const int width = descriptor != nullptr ? ModuleParamValueWidth(descriptor->valueKind) : -1;
    if (record == nullptr || width < 0 || width > descriptor->length || width > 8)
        return -1;
    const int place = ModuleRecordHeader::GetHeaderSize(record) + descriptor->offset;
    if (place + width > 2 * length)
        return -1;
    // Reset only after the last check: a failed read leaves the caller's value alone, and a narrow
    // one keeps no bytes of the earlier value.
    value = ModuleParamValue {};
    value.valueKind = descriptor->valueKind;
    std::memcpy(value.value.bytes, reinterpret_cast<const std::uint8_t*>(record) + place, static_cast<std::size_t>(width));
    return 0;
}

int ZRKPresetChunkManager::SetRecordWord(int program, int slot, int word, std::int16_t value)
{
    static constexpr int kNone[4] = {};
    static constexpr std::uint32_t kZero[4] = {};
    return SetModuleWords(program, slot, word, value, kNone, kZero);
}

int ZRKPresetChunkManager::SetModuleWords(int program, int slot, int word, std::int16_t value, const int entries[4],
                                          const std::uint32_t values[4])
{
    // The project takes the word unsigned; the cast keeps its bits, so -1 is passed as 0xFFFF.
    if (program == 0)
        return m_project->SetRecordWords(slot, word, static_cast<std::uint16_t>(value), entries, values);
    ZRKProgramPreset* preset = GetProgramPreset(program);
    return preset != nullptr ? preset->SetRecordWordAndModulePointer(slot, word, value, entries, values) : -1;
}

// --- free records -------------------------------------------------------------------------

namespace {

// The first record of slots first..last not in use, or -1.
int FirstUnused(ZRKProgramPreset& program, int first, int last)
{
    // Lowest slot first. Slots without a record are passed over, so a slot returned here has one
    // and the caller can mark it directly.
    for (int slot = first; slot <= last; ++slot)
        if (const std::int16_t* record = program.GetRecord(slot, nullptr); record != nullptr && !IsInUse(record))
            return slot;
    return -1;
}

// Takes the first unused record of first..last and enters its index at word `word` of the
// parent record; -1 (nothing written) when the parent is not of its kind, the word lies
// outside it, or every record is in use.
int TakeUnused(ZRKProgramPreset* program, int parentSlot, ModuleKind parentKind, int word, int first, int last,
               bool markParent, int preferred = -1)
{
    // The null test sits here so that the three searches below can pass on the result of
    // GetProgramPreset as it is.
    if (program == nullptr || !IsSlotOfKind(parentSlot, parentKind))
        return -1;
    int length = 0;
    std::int16_t* parent = program->GetRecord(parentSlot, &length);
    // The lower bound keeps links out of the parent's header and also catches a negative k or
    // layer.
    if (parent == nullptr || word < kLongRecordHeaderBytes / 2 || word >= length)
        return -1;
    // The default of -1 lies below the range, so without a preference the search goes straight to
    // FirstUnused.
    const std::int16_t* wanted = preferred >= first && preferred <= last ? program->GetRecord(preferred, nullptr) : nullptr;
    const int slot = wanted != nullptr && !IsInUse(wanted) ? preferred : FirstUnused(*program, first, last);
    if (slot < 0)
        return -1;
    // Nothing can fail from here on, so the record is marked and linked together. Marking it also
    // stops the next search from handing it out again.
    MarkInUse(program->GetRecord(slot, nullptr));
    // The parent stores the index within the range, while the caller gets the full slot: first + 3
    // is entered as 3.
    parent[word] = static_cast<std::int16_t>(slot - first);
    if (markParent)
        MarkInUse(parent);
    return slot;
}

} // namespace

int ZRKPresetChunkManager::FindFreeZoneGroup(int program, int instrumentSlot, int k)
{
    // Of the three searches, this one also marks the parent, the instrument record, as in use.
    return TakeUnused(GetProgramPreset(program), instrumentSlot, ModuleKind::SampleInstrument, 4 + k,
                      kFirstSampleZoneGroupSlot, kLastSampleZoneGroupSlot, true);
}

int ZRKPresetChunkManager::FindFreeSample(int program, int zoneSlot, int layer)
{
    // A pad's six layers are addressed at record 57 + layer by their direction and gain
    // parameters and by the layer editor: a layer takes that record while it is free, or a
    // layer loaded above an empty one would leave them editing another layer's record.
    constexpr int kPadLayers = 6;
    // In the first zone, layer 2 asks for kFirstSampleSlot + 2 and falls back to the lowest free
    // record if that is taken. Other zones and higher layers state no preference.
    const int preferred = zoneSlot == kFirstSampleZoneSlot && layer >= 0 && layer < kPadLayers ? kFirstSampleSlot + layer
                                                                                               : -1;
    return TakeUnused(GetProgramPreset(program), zoneSlot, ModuleKind::SampleZone, 26 + layer, kFirstSampleSlot,
                      kLastSampleSlot, false, preferred);
}

int ZRKPresetChunkManager::FindFreeZone(int program, int groupSlot, int k)
{
    return TakeUnused(GetProgramPreset(program), groupSlot, ModuleKind::SampleZoneGroup, 24 + k,
                      kFirstSampleZoneSlot, kLastSampleZoneSlot, false);
}

int ZRKPresetChunkManager::FindEnvelopeToVcaInstance(int pad)
{
    // The pad goes to GetProgramAt unshifted, without the + 1 used with GetProgramPreset.
    ZRKProgramPreset* program = GetProgramAt(pad);
    if (program == nullptr)
        return -1;
    const ConnectionManager& connections = program->GetConnectionManager();
    // Connections are tried in list order and the first from an Envelope to a Vca decides. The
    // result is the Vca's instance number, not its slot.
    for (int i = 0; i < connections.ConnectionCount(); ++i)
    {
        const ConnectionWord word = connections.Connection(i).word;
        const int source = static_cast<int>(ConnectionWordBits::SourceSlot(word));
        const int destination = static_cast<int>(ConnectionWordBits::DestinationSlot(word));
        if (GetModuleSlotKind(source) == static_cast<int>(ModuleKind::Envelope)
            && GetModuleSlotKind(destination) == static_cast<int>(ModuleKind::Vca))
            return GetModuleSlotInstance(destination);
    }
    return -1;
}

} // namespace Morvane::Kelto
