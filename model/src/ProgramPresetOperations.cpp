#include "model/ZRKProgramPreset.h"

#include "model/ModuleRecordHeader.h"

#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"
#include "engine/product/DefaultModuleRecords.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Morvane::Kelto {

namespace {

constexpr int kEntryWords = 5;
constexpr int kVcaSharedWord = 9;
constexpr int kEnvelopeStartWord = 18;
constexpr float kStoredScale = 1.0f / 16256.0f;

bool IsVoiceSlot(int slot)
{
    return slot >= 0 && slot < kVoiceSlotCount;
}

bool NamesSlot(const ModulePositionEntry& entry, int slot)
{
    return GetModuleSlotIndex(entry.programKind, entry.kind, entry.instance) == slot;
}

} // namespace

// --- positions ---------------------------------------------------------------------------

int ZRKProgramPreset::GetModulePositionCount() const
{
    return std::clamp<int>(m_recordArea[kPositionCountPlace / 2], 0, kMaxPositions);
}

void ZRKProgramPreset::SetPositionCount(int count)
{
    m_recordArea[kPositionCountPlace / 2] = static_cast<std::int16_t>(count);
}

ModulePositionEntry ZRKProgramPreset::PositionAt(int index) const
{
    const std::int16_t* words = m_recordArea + kPositionListPlace / 2 + kEntryWords * index;
    return ModulePositionEntry{words[0], words[1], words[2], words[3], words[4]};
}

void ZRKProgramPreset::SetPositionAt(int index, const ModulePositionEntry& entry)
{
    std::memcpy(m_recordArea + kPositionListPlace / 2 + kEntryWords * index, &entry, sizeof(entry));
}

int ZRKProgramPreset::FindPosition(int slot) const
{
    const int count = GetModulePositionCount();
    for (int i = 0; i < count; ++i)
        if (NamesSlot(PositionAt(i), slot))
            return i;
    return -1;
}

void ZRKProgramPreset::GetModulePosition(int slot, int& x, int& y) const
{
    x = -1;
    y = -1;
    const int index = FindPosition(slot);
    if (index >= 0)
    {
        const ModulePositionEntry entry = PositionAt(index);
        x = entry.x;
        y = entry.y;
        return;
    }
    for (const ModulePositionEntry& entry : m_overflowPositions)
    {
        if (NamesSlot(entry, slot))
        {
            x = entry.x;
            y = entry.y;
            return;
        }
    }
}

void ZRKProgramPreset::SetModulePosition(int slot, int x, int y)
{
    const int count = GetModulePositionCount();
    bool found = false;
    for (int i = 0; i < count; ++i)
    {
        ModulePositionEntry entry = PositionAt(i);
        if (NamesSlot(entry, slot))
        {
            entry.x = static_cast<std::int16_t>(x);
            entry.y = static_cast<std::int16_t>(y);
            SetPositionAt(i, entry);
            found = true;
        }
    }
    if (found || count >= kMaxPositions || !IsValidModuleSlot(slot))
        return;
    ModulePositionEntry entry;
    entry.programKind = static_cast<std::int16_t>(GetModuleSlotSection(slot));
    entry.kind = static_cast<std::int16_t>(GetModuleSlotKind(slot));
    entry.instance = static_cast<std::int16_t>(GetModuleSlotInstance(slot));
    entry.x = static_cast<std::int16_t>(x);
    entry.y = static_cast<std::int16_t>(y);
    SetPositionAt(count, entry);
    SetPositionCount(count + 1);
}

void ZRKProgramPreset::RemoveModulePosition(int slot)
{
    const int index = FindPosition(slot);
    if (index >= 0)
    {
        const int count = GetModulePositionCount();
        for (int i = index; i + 1 < count; ++i)
            SetPositionAt(i, PositionAt(i + 1));
        SetPositionAt(count - 1, ModulePositionEntry{});
        SetPositionCount(count - 1);
        return;
    }
    for (ModulePositionEntry& entry : m_overflowPositions)
    {
        if (NamesSlot(entry, slot))
        {
            entry = ModulePositionEntry{};
            return;
        }
    }
}

void ZRKProgramPreset::ClearModulePositions()
{
    SetPositionCount(0);
    for (int i = 0; i < kMaxPositions; ++i)
        SetPositionAt(i, ModulePositionEntry{});
    for (ModulePositionEntry& entry : m_overflowPositions)
        entry = ModulePositionEntry{};
}

// --- modules -----------------------------------------------------------------------------

void ZRKProgramPreset::ResetSlotToDefault(int slot)
{
    std::int16_t* record = slot >= 0 && slot <= kLastProgramRecordSlot ? Record(slot) : nullptr;
    const int kind = GetModuleSlotKind(slot);
    if (record == nullptr || GetDefaultModuleRecordBytes(kind) > 2 * RecordCapacityWords(slot))
        return;
    FillDefaultModuleRecord(record, kind, GetModuleSlotInstance(slot), GetModuleSlotSection(slot));
}

void ZRKProgramPreset::RecountModules()
{
    int count = 0;
    for (int slot = 0; slot < kVoiceSlotCount; ++slot)
        if (ModuleRecordHeader::GetSlotId(Record(slot)) != kNotPlaced)
            ++count;
    m_moduleCount = count;
}

int ZRKProgramPreset::AddModule(int slot, int placement, int x, int y)
{
    if (!IsVoiceSlot(slot) || m_moduleCount >= kMaxPlacedModules)
        return -1;
    ResetSlotToDefault(slot);
    std::int16_t* record = Record(slot);
    record[kPlacementWord] = static_cast<std::int16_t>(placement);
    if (GetModuleSlotKind(slot) == ToInt(ModuleKind::Envelope))
        record[kEnvelopeStartWord] = 1;
    if (x != -1 && y != -1)
        SetModulePosition(slot, x, y);
    // Counted from the records, so placing a module again does not count it twice.
    RecountModules();
    return 0;
}

int ZRKProgramPreset::RemoveModule(int slot)
{
    if (!IsVoiceSlot(slot) || ModuleRecordHeader::GetSlotId(Record(slot)) == kNotPlaced)
        return -1;
    Record(slot)[kPlacementWord] = kNotPlaced;
    m_connections.RemoveConnectionsOfModule(slot);
    m_connectionCount = static_cast<std::int16_t>(m_connections.ConnectionCount());
    RemoveModulePosition(slot);
    RecountModules();
    return 0;
}

// --- connections -------------------------------------------------------------------------

int ZRKProgramPreset::AddConnection(int sourceSlot, int sourceOutput, int destinationSlot, int destinationInput,
                                    std::int16_t amount, std::int16_t amount2, int mode)
{
    const int signalKind = GetConnectionSignalKind(GetModuleSlotKind(sourceSlot), sourceOutput);
    const int index = m_connections.AddConnection(signalKind, sourceSlot, sourceOutput, 0, destinationSlot,
                                                  destinationInput, amount, amount2, mode);
    if (index >= 0)
        ++m_connectionCount;
    return index;
}

int ZRKProgramPreset::RemoveConnection(int sourceSlot, int sourceOutput, int destinationSlot, int destinationInput)
{
    const int index = m_connections.RemoveConnection(sourceSlot, sourceOutput, 0, destinationSlot, destinationInput);
    if (index >= 0)
        --m_connectionCount;
    return index;
}

// --- record words ------------------------------------------------------------------------

std::int16_t* ZRKProgramPreset::GetRecordWordPointer(int slot, int word)
{
    int length = 0;
    std::int16_t* record = GetRecord(slot, &length);
    if (record == nullptr || word < 0 || word >= length)
        return nullptr;
    return record + word;
}

int ZRKProgramPreset::SetRecordWord(int slot, int word, std::int16_t value)
{
    std::int16_t* target = GetRecordWordPointer(slot, word);
    if (target == nullptr)
        return -1;
    const bool vca = slot == kFirstVcaSlot || slot == kFirstVcaSlot + 1;
    if (vca && word == kVcaSharedWord)
    {
        for (int s : {kFirstVcaSlot, kFirstVcaSlot + 1})
            if (std::int16_t* w = GetRecordWordPointer(s, word))
                *w = value;
        return 0;
    }
    *target = value;
    return 0;
}

int ZRKProgramPreset::SetRecordWordAndModulePointer(int slot, int word, std::int16_t value, const int entries[4],
                                                    const std::uint32_t values[4])
{
    if (GetRecordWordPointer(slot, word) == nullptr)
        return -1;
    std::uint8_t* module = GetModulePointer(slot);
    const int moduleWords = GetModuleRecordSize(GetModuleSlotKind(slot)) / 4;
    int used = 0;
    while (used < 4 && entries[used] != 0)
    {
        if (module == nullptr || entries[used] < 0 || entries[used] >= moduleWords)
            return -1;
        ++used;
    }
    SetRecordWord(slot, word, value);
    for (int i = 0; i < used; ++i)
        std::memcpy(module + 4 * entries[i], &values[i], sizeof(values[i]));
    return 0;
}

std::int16_t* ZRKProgramPreset::GetFxSlotRecord(int index)
{
    return index == 0 || index == 1 ? Record(kFirstEffectSlot + index) : nullptr;
}

// --- assignable controls -----------------------------------------------------------------

std::int16_t* ZRKProgramPreset::ControlEntry(int control, int destination) const
{
    return Record(kProgSpecSlot) + 4 + 60 * control + ControlEntryWords::kWords * destination;
}

float ZRKProgramPreset::GetAssignedValue(int control, int destination) const
{
    if (control < 0 || control >= kAssignableControls || destination < 0 || destination >= kControlDestinations)
        return 0.0f;
    return m_assignedValues[kControlDestinations * control + destination];
}

int ZRKProgramPreset::RefreshAssignedValue(int control, int destination)
{
    using namespace ControlEntryWords;
    if (control < 0 || control >= kAssignableControls || destination < 0 || destination >= kControlDestinations)
        return -1;
    const std::int16_t* e = ControlEntry(control, destination);
    float& cached = m_assignedValues[kControlDestinations * control + destination];
    if (e[kTargetKind] == kControlModuleParameter)
    {
        const int slot = GetModuleSlotIndex(e[kProgramKind], e[kKind], e[kInstance]);
        if (slot < 0)
            return slot;
        // The word comes from a stored entry: it must lie inside the target's record.
        const std::int16_t* word = GetRecordWordPointer(slot, e[kWord]);
        if (word == nullptr)
            return -1;
        cached = static_cast<float>(*word) * kStoredScale;
        return slot;
    }
    if (e[kTargetKind] == kControlConnectionAmount)
    {
        const int source = GetModuleSlotIndex(e[kProgramKind], e[kKind], e[kInstance]);
        const int target = GetModuleSlotIndex(e[kDestinationProgramKind], e[kDestinationKind], e[kDestinationInstance]);
        // Ports beyond their 4-bit fields would name another slot's port.
        if (source < 0 || target < 0 || e[kSourceOutput] < 0 || e[kSourceOutput] > 15 || e[kDestinationInput] < 0 ||
            e[kDestinationInput] > 15)
            return -1;
        const int index = m_connections.FindConnection(source, e[kSourceOutput], 0, target, e[kDestinationInput]);
        if (index >= 0)
            cached = static_cast<float>(m_connections.Connection(index).amount) * kStoredScale;
        return index;
    }
    return -1;
}

int ZRKProgramPreset::GetPitchControlKind(int control) const
{
    using namespace ControlEntryWords;
    if (control < 0 || control >= kAssignableControls)
        return 0;
    auto pitchKind = [](const std::int16_t* e) {
        if ((e[kKind] == ToInt(ModuleKind::SampleOscillator) && e[kWord] == 7) ||
            (e[kKind] == ToInt(ModuleKind::SamplePlayer) && e[kWord] == 5))
            return 2;
        if (e[kKind] == ToInt(ModuleKind::Oscillator) && e[kWord] == 10)
            return 1;
        return 0;
    };
    const int result = pitchKind(ControlEntry(control, 0));
    for (int d = 1; d < kControlDestinations; ++d)
    {
        const std::int16_t* e = ControlEntry(control, d);
        if (e[kTargetKind] != kControlEmpty && pitchKind(e) == 0)
            return 0;
    }
    return result;
}

int ZRKProgramPreset::ReportPitchControl(int control, std::string& sink, int& flag, int& counter, bool verbose) const
{
    using namespace ControlEntryWords;
    if (control < 0 || control >= kAssignableControls)
        return 0;
    flag = GetPitchControlKind(control) == 0 ? 1 : 0;
    int pitches = 0;
    for (int d = 0; d < kControlDestinations; ++d)
    {
        const std::int16_t* e = ControlEntry(control, d);
        if (e[kTargetKind] != kControlModuleParameter)
            continue;
        const bool oscillator = e[kKind] == ToInt(ModuleKind::Oscillator) && e[kWord] == 10;
        const bool sampleOscillator = e[kKind] == ToInt(ModuleKind::SampleOscillator) && e[kWord] == 7;
        if (!oscillator && !sampleOscillator)
            continue;
        ++pitches;
        const bool offRange = e[kRangeStart] != 0 && e[kRangeEnd] != 16256;
        if (offRange)
            ++counter;
        if (!verbose)
            continue;
        const char* separator = oscillator ? " " : "";
        sink += oscillator ? "\t\tPitch Oscill Coarse " : "\t\tPitch Sample Osc";
        sink += control == 0 ? "P0 " : separator;
        sink += d == 0 ? "sP0 " : separator;
        sink += offRange ? " -> Pitch Range: " : " ";
        sink += std::to_string(e[kRangeStart]) + "-" + std::to_string(e[kRangeEnd]);
        if (offRange && control != 0)
            sink += "Range not default on pitch not in param 0";
        sink += "\n";
    }
    if (verbose)
        sink += "\t\t---- Number of pitches: " + std::to_string(pitches) + "\n";
    return pitches;
}

// --- sample paths ------------------------------------------------------------------------

void ZRKProgramPreset::SwitchSamplePathList()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_loaded)
        m_selector = 1 - m_selector;
}

int ZRKProgramPreset::GetSamplePathSelector() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_selector;
}

bool ZRKProgramPreset::AreSamplesLoaded() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_loaded;
}

void ZRKProgramPreset::SetSamplesLoaded(bool loaded)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_loaded = loaded;
}

} // namespace Morvane::Kelto
