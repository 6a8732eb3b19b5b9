/*
 * Keeps the connections between module slots in one table sorted by key, so that the inputs of a
 * destination form one run, and derives from it which modules are in use, their order and where
 * each run starts. The table's storage is the caller's, and edits change it in place. Finished
 * loads, attaches, inserts and removals end in RebuildWith, which scans the whole table afresh, so
 * positions and first connections are valid only after it has run. Changes of amount or mode
 * affect nothing derived and skip it.
 */
#include "engine/graph/ConnectionManager.h"

#include "engine/modules/ModuleKind.h"
#include "engine/plumbing/EngineRecords.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace Morvane::Kelto {

namespace {

using namespace ConnectionWordBits;

// Connection words hold slots in 7-bit fields, so a slot from outside must pass here before it is
// packed or used to index the per-slot arrays.
bool IsConnectableSlot(int slot)
{
    return slot >= 0 && slot < kConnectableSlotCount;
}

int SlotKind(std::uint32_t slot)
{
    return GetModuleSlotKind(static_cast<int>(slot));
}

// Packs each end into one integer: source slot 3, output 2, sub-index 1 gives 3 * 256 + 2 * 16 + 1
// = 801. The caller's output, sub-index and input must lie in 0 to 15, since 16 would carry into
// the next field and match another slot or output. Mode, signal kind and amounts are not compared.
bool Matches(const ConnectionRecord& r, int sourceSlot, int sourceOutput, int subIndex, int destinationSlot,
             int destinationInput)
{
    const std::uint32_t w = r.word;
    return static_cast<int>(SourceSlot(w) * 256 + SourceOutput(w) * 16 + SubIndex(w)) ==
               sourceSlot * 256 + sourceOutput * 16 + subIndex &&
           static_cast<int>(DestinationSlot(w) * 16 + DestinationInput(w)) == destinationSlot * 16 + destinationInput;
}

// The sort's order: by key, and among connections of one key (the same source and destination
// in other modes or at other amounts) by the rest of the record, so that sorting a sorted table
// again, as every load does, keeps its order and edits find the same one of them first.
bool SortsAfter(const ConnectionRecord& a, const ConnectionRecord& b)
{
    // Amounts compare as unsigned values, so -1 ranks as 65535, after the positive ones. Records
    // tie only when all these fields are equal, which matters because a heap sort does not
    // preserve the order of ties.
    const auto rank = [](const ConnectionRecord& r) {
        return std::tuple(ConnectionKeyOf(r.word), r.word, static_cast<std::uint16_t>(r.amount),
                          static_cast<std::uint16_t>(r.amount2));
    };
    return rank(a) > rank(b);
}

// Repairs the heap after its root was replaced, moving the later-sorting child up at each step.
// Both subtrees must already be heaps; entries past size hold sorted output and are not touched.
void SiftDown(ConnectionRecord* heap, int root, int size)
{
    // heap is 1-based here: children of i are 2i and 2i + 1.
    for (;;)
    {
        int largest = root;
        const int left = 2 * root;
        const int right = left + 1;
        if (left <= size && SortsAfter(heap[left], heap[largest]))
            largest = left;
        if (right <= size && SortsAfter(heap[right], heap[largest]))
            largest = right;
        if (largest == root)
            return;
        std::swap(heap[root], heap[largest]);
        root = largest;
    }
}

} // namespace

ConnectionManager::ConnectionManager(Program* owner) : m_owner(owner)
{
    ResetConnections();
}

ConnectionManager::~ConnectionManager() = default;

// Forgets the table without freeing it and abandons a load still waiting for its final batch. The
// zeroed positions and first connections carry no meaning until a rebuild fills them.
void ConnectionManager::ResetConnections()
{
    m_mode = 1;
    m_part = 0;
    m_moduleCount = 0;
    m_keyboardCount = 0;
    m_envelopeCount = 0;
    m_amplifierCount = 0;
    m_voiceModuleCount = 0;
    m_programModuleCount = 0;
    m_voiceConnectionCount = 0;
    m_voiceAndProgramConnectionCount = 0;
    m_amplifierMask = 0;
    m_modeIsOne = 0;
    m_connectionCount = 0;
    std::memset(m_firstConnection, 0, sizeof(m_firstConnection));
    std::memset(m_moduleOrder, 0, sizeof(m_moduleOrder));
    std::memset(m_position, 0, sizeof(m_position));
    m_table = nullptr;
    m_loadedRecords = 0;
    std::memset(m_inputCounts, 0, sizeof(m_inputCounts));
    m_remap = nullptr;
    m_previousVoiceModuleCount = 0;
    m_voiceCounts = {};
    m_programCounts = {};
    m_graphOverflow = false;
}

// Does not rebuild. RebuildWith reads m_mode when counting the program's audio outputs, so a new
// mode reaches those counts at the next rebuild, while ModuleManager consults m_modeIsOne directly
// for effects.
void ConnectionManager::SetProgramPart(int part, int mode)
{
    m_part = static_cast<std::uint8_t>(part);
    m_mode = static_cast<std::uint8_t>(mode);
    m_modeIsOne = mode == 1 ? 1 : 0;
}

void ConnectionManager::Rebuild()
{
    RebuildWith(nullptr);
}

// Works in three steps: collect the slots in use, give them positions, then index the connections
// by destination. A module is in use when it is a source; of the modules that only receive, just
// amplifiers in voice slots count. remap may be null, otherwise it must hold kRemapBufferBytes
// bytes.
void ConnectionManager::RebuildWith(std::uint8_t* remap)
{
    m_previousVoiceModuleCount = m_voiceModuleCount;
    m_remap = remap;
    m_amplifierMask = 0;
    m_keyboardCount = 0;
    m_envelopeCount = 0;
    m_amplifierCount = 0;
    m_voiceModuleCount = 0;
    m_programModuleCount = 0;
    m_voiceCounts = {};
    m_programCounts = {};
    m_graphOverflow = false;

    // Only slots 0-127 can appear in a connection word.
    bool seen[kConnectableSlotCount] = {};
    std::uint16_t audioMask[kConnectableSlotCount] = {};
    std::uint16_t controlMask[kConnectableSlotCount] = {};
    std::uint8_t envelopes[kConnectableSlotCount];
    std::uint8_t amplifiers[kConnectableSlotCount];
    std::uint8_t others[kConnectableSlotCount];
    std::uint8_t programs[kConnectableSlotCount];
    int envelopeCount = 0, amplifierCount = 0, otherCount = 0, programCount = 0;
    int keyboard = -1;
    int voiceConnections = 0, programConnections = 0;

    for (int i = 0; i < m_connectionCount; ++i)
    {
        const std::uint32_t w = m_table[i].word;
        const std::uint32_t d = DestinationSlot(w);
        const std::uint32_t s = SourceSlot(w);
        const std::uint32_t o = SourceOutput(w);

        const int destinationSection = GetModuleSlotSection(static_cast<int>(d));
        if (destinationSection == kSectionVoice)
            ++voiceConnections;
        else if (destinationSection == kSectionProgram)
            ++programConnections;

        // Tested before the source, so that an amplifier which only receives still gets a place.
        // Marking it seen keeps it from being listed again when it later turns up as a source.
        if (SlotKind(d) == ToInt(ModuleKind::Vca) && !seen[d])
        {
            seen[d] = true;
            if (static_cast<int>(d) < kFirstProgramSlot)
                amplifiers[amplifierCount++] = static_cast<std::uint8_t>(d);
        }

        // One bit per output, so an output counts once however many connections read it: outputs 0
        // and 3 in use give binary 1001, two outputs.
        if (IsAudioOutputType(GetModuleOutputType(SlotKind(s), static_cast<int>(o))))
            audioMask[s] = static_cast<std::uint16_t>(audioMask[s] | (1u << o));
        else
            controlMask[s] = static_cast<std::uint16_t>(controlMask[s] | (1u << o));

        if (!seen[s])
        {
            seen[s] = true;
            if (static_cast<int>(s) < kFirstProgramSlot)
            {
                const int kind = SlotKind(s);
                if (kind == ToInt(ModuleKind::Keyboard) && keyboard < 0)
                    keyboard = static_cast<int>(s);
                else if (kind == ToInt(ModuleKind::Envelope))
                    envelopes[envelopeCount++] = static_cast<std::uint8_t>(s);
                else
                    others[otherCount++] = static_cast<std::uint8_t>(s);
            }
            else
            {
                programs[programCount++] = static_cast<std::uint8_t>(s);
            }
        }
    }

    // Copied before the wipe, because the remap below needs the old and the new layout together.
    std::uint8_t oldPosition[kConnectableSlotCount];
    std::memcpy(oldPosition, m_position, sizeof(oldPosition));
    std::memset(m_position, kNoPosition, sizeof(m_position));

    // Voice modules first (keyboard, envelopes, amplifiers, the rest), then the program
    // modules. A module beyond the lists' sizes gets no position and marks the overflow.
    int placed = 0;
    // Appends a slot to the module order and adds it to its section's pool demand. Callers count a
    // module only when this returns true, so the per-kind counts match what was really placed.
    auto place = [&](int slot, int limit, VoiceResourceCounts& counts) {
        if (placed >= limit)
        {
            m_graphOverflow = true;
            return false;
        }
        m_moduleOrder[placed] = static_cast<std::uint8_t>(slot);
        m_position[slot] = static_cast<std::uint8_t>(placed);
        const std::uint8_t poolClass = GetModulePoolClass(SlotKind(static_cast<std::uint32_t>(slot)));
        if (poolClass < kModulePoolCount)
            ++counts.poolCounts[poolClass];
        ++placed;
        return true;
    };

    if (keyboard >= 0 && place(keyboard, kMaxVoiceModules, m_voiceCounts))
        m_keyboardCount = 1;
    for (int i = 0; i < envelopeCount; ++i)
        if (place(envelopes[i], kMaxVoiceModules, m_voiceCounts))
            ++m_envelopeCount;
    for (int i = 0; i < amplifierCount; ++i)
    {
        if (place(amplifiers[i], kMaxVoiceModules, m_voiceCounts))
        {
            ++m_amplifierCount;
            // Bit 0 stands for slot 20, so an amplifier in slot 22 sets bit 2, value 4. The byte
            // covers slots 20 to 27.
            m_amplifierMask = static_cast<std::uint8_t>(m_amplifierMask | (1u << (amplifiers[i] - 20)));
        }
    }
    for (int i = 0; i < otherCount; ++i)
        place(others[i], kMaxVoiceModules, m_voiceCounts);
    m_voiceModuleCount = static_cast<std::uint8_t>(placed);

    // Program modules stop at their own maximum or at the total for all modules, whichever is
    // reached first.
    const int programLimit = std::min(placed + kMaxProgramModules, kMaxModulesInUse);
    for (int i = 0; i < programCount; ++i)
        place(programs[i], programLimit, m_programCounts);
    m_programModuleCount = static_cast<std::uint8_t>(placed - m_voiceModuleCount);

    for (int slot = 0; slot < kConnectableSlotCount; ++slot)
    {
        VoiceResourceCounts& counts = slot < kFirstProgramSlot ? m_voiceCounts : m_programCounts;
        counts.audioOutputs = static_cast<std::int16_t>(counts.audioOutputs + CountBits(audioMask[slot]));
        counts.controlOutputs = static_cast<std::int16_t>(counts.controlOutputs + CountBits(controlMask[slot]));
    }
    if (m_mode == 1)
        m_programCounts.audioOutputs = static_cast<std::int16_t>(m_programCounts.audioOutputs + 2 * m_amplifierCount);

    // Maps old positions to new ones. If modules stood at 0, 1 and 2 and the middle one left,
    // remap[0] is 0, remap[1] is kNoPosition and remap[2] is 1. A newly placed module had no old
    // position and leaves no entry.
    if (remap != nullptr)
    {
        std::memset(remap, kNoPosition, kRemapBufferBytes);
        for (int p = 0; p < placed; ++p)
        {
            const std::uint8_t old = oldPosition[m_moduleOrder[p]];
            if (old != kNoPosition)
                remap[old] = static_cast<std::uint8_t>(p);
        }
    }

    m_moduleCount = static_cast<std::uint8_t>(placed);
    m_voiceConnectionCount = static_cast<std::uint8_t>(voiceConnections);
    m_voiceAndProgramConnectionCount = static_cast<std::uint8_t>(voiceConnections + programConnections);

    std::memset(m_firstConnection, kNoPosition, sizeof(m_firstConnection));
    std::memset(m_inputCounts, 0, sizeof(m_inputCounts));
    // No destination equals -1, so the first record always opens a run. The table must be grouped
    // by destination here: a second run of the same one would overwrite the start of the first.
    int previous = -1;
    for (int i = 0; i < m_connectionCount; ++i)
    {
        const std::uint32_t w = m_table[i].word;
        const int d = static_cast<int>(DestinationSlot(w));
        if (d != previous)
        {
            m_firstConnection[d] = static_cast<std::uint8_t>(i);
            previous = d;
        }
        // An input the slot does not have is not counted: its counter would belong to
        // the next slot's inputs.
        const int input = static_cast<int>(DestinationInput(w));
        const int base = GetModuleSlotInputBase(d);
        if (base >= 0 && input < GetModuleSlotInputCount(d))
            ++m_inputCounts[base + input];
    }
}

// Predicts the module counts after adding a connection, without touching the table. A source not
// yet placed needs one position and a voice amplifier receiving its first connection another, so a
// new envelope into a new amplifier needs two. Both slots index m_position unchecked and must be
// connectable.
bool ConnectionManager::GraphRoomFor(int sourceSlot, int destinationSlot) const
{
    if (m_graphOverflow)
        return false;
    int voice = m_voiceModuleCount;
    int program = m_programModuleCount;
    if (m_position[sourceSlot] == kNoPosition)
        (sourceSlot < kFirstProgramSlot ? voice : program) += 1;
    if (destinationSlot != sourceSlot && destinationSlot < kFirstProgramSlot &&
        GetModuleSlotKind(destinationSlot) == ToInt(ModuleKind::Vca) && m_position[destinationSlot] == kNoPosition)
        ++voice;
    return voice <= kMaxVoiceModules && program <= kMaxProgramModules && voice + program <= kMaxModulesInUse;
}

// Accepts the records in one or more batches: each call appends after m_loadedRecords, and the one
// with finalise set sorts and rebuilds. Every batch must pass the same storage, with room for
// kMaxConnections records, which then stays in use as the table. The result is -1 for null
// storage, for lack of room in this call or for an overflowing graph.
int ConnectionManager::LoadConnections(const std::uint16_t* streamWords, int n, bool finalise, int wordOffset,
                                       ConnectionRecord* storage)
{
    if (storage == nullptr)
        return -1;
    int result = 0;
    int accepted = 0;
    for (int j = 0; j < n; ++j)
    {
        // Two byte fields share a word: w[1] = 0x0203 means kind 3, instance 2.
        const std::uint16_t* w = streamWords + wordOffset + kConnectionStreamWords * j;
        const int source = GetModuleSlotIndex(w[0] >> 8, w[1] & 0xFF, w[1] >> 8);
        const int destination = GetModuleSlotIndex(w[3] >> 8, w[4] & 0xFF, w[4] >> 8);
        // A slot the 7-bit fields cannot hold would be connected to another slot.
        if (!IsConnectableSlot(source) || !IsConnectableSlot(destination))
            continue;
        const ConnectionWord word =
            MakeConnectionWord((w[2] >> 8) & 0x7u, w[0] & 0x1u, static_cast<std::uint32_t>(source), w[2] & 0xFu,
                               w[3] & 0x3u, static_cast<std::uint32_t>(destination), w[5] & 0xFu, (w[5] >> 8) & 0xFu);
        // Unfit records are dropped before the room check, so they neither take a place nor turn
        // the result into -1.
        if (!SourceCanFeed(word))
            continue;
        if (m_loadedRecords + accepted >= kMaxConnections)
        {
            result = -1;
            continue;
        }
        ConnectionRecord& r = storage[m_loadedRecords + accepted];
        r.word = word;
        r.amount = static_cast<std::int16_t>(w[6]);
        r.amount2 = static_cast<std::int16_t>(w[7]);
        ++accepted;
    }
    m_loadedRecords += accepted;
    if (!finalise)
        return result;

    m_table = storage;
    m_connectionCount = m_loadedRecords;
    m_loadedRecords = 0;
    SortConnections(m_table, m_connectionCount);
    // Folds sub-indexes 1 to 5 into 0 and leaves the others: 3 becomes 0, 6 stays 6. That alters
    // the word, which the sort ranks by, so the table is sorted again before the rebuild.
    for (int i = 0; i < m_connectionCount; ++i)
    {
        const std::uint32_t sub = SubIndex(m_table[i].word);
        if (sub >= 1 && sub <= 5)
            m_table[i].word = WithSubIndex(m_table[i].word, 0);
    }
    SortConnections(m_table, m_connectionCount);
    RebuildWith(nullptr);
    return m_graphOverflow ? -1 : result;
}

// Uses the table in place and does not sort it, so it must arrive in key order. Later inserts
// shift records up inside the same storage, which therefore needs room for kMaxConnections of
// them.
void ConnectionManager::AttachConnections(ConnectionRecord* table, int count)
{
    m_table = table;
    m_connectionCount = table == nullptr ? 0 : std::clamp(count, 0, kMaxConnections);
    Rebuild();
}

// Moves the fit records down over the unfit ones, keeping their order, and zeroes the freed tail.
// Of 10 records with 2 unfit, 8 stay, entries 8 and 9 are cleared and the result is 2. Records
// past kMaxConnections are not part of that result.
int ConnectionManager::AttachLoadedConnections(ConnectionRecord* table, int count)
{
    count = table == nullptr ? 0 : std::clamp(count, 0, kMaxConnections);
    int kept = 0;
    for (int i = 0; i < count; ++i)
        if (SourceCanFeed(table[i].word))
            table[kept++] = table[i];
    if (kept < count)
        std::memset(table + kept, 0, static_cast<std::size_t>(count - kept) * sizeof(ConnectionRecord));
    bool sorted = true;
    for (int i = 1; i < kept && sorted; ++i)
        sorted = ConnectionKeyOf(table[i - 1].word) <= ConnectionKeyOf(table[i].word);
    // A table out of key order would scatter the connections of one module: each module
    // reads its inputs as one run from its first connection on.
    if (!sorted)
        SortConnections(table, kept);
    AttachConnections(table, kept);
    return count - kept;
}

// The output must exist, the module must come from a pool, and the word's signal kind must agree
// with the output on being audio or control, because the kind later selects the pool its buffer is
// taken from.
bool ConnectionManager::SourceCanFeed(ConnectionWord word)
{
    const int source = static_cast<int>(SourceSlot(word));
    const int kind = GetModuleSlotKind(source);
    const int output = static_cast<int>(SourceOutput(word));
    if (output >= GetModuleOutputCount(kind) || GetModulePoolClass(kind) == kNoPoolClass)
        return false;
    if (IsAudioOutputType(static_cast<int>(SignalKind(word))) != IsAudioOutputType(GetModuleOutputType(kind, output)))
        return false;
    // ConnectModules treats an effect source as a fatal error while wiring a voice, so such a
    // connection is refused here.
    const bool effect = kind == ToInt(ModuleKind::Effect) || kind == ToInt(ModuleKind::FXMixer);
    return !effect || GetModuleSlotSection(static_cast<int>(DestinationSlot(word))) != kSectionVoice;
}

// Places the record where the caller asks without comparing keys, so index has to keep the table
// in order. An index equal to the count appends.
int ConnectionManager::InsertConnectionAt(int index, const ConnectionRecord& record, std::uint8_t* remap)
{
    if (m_table == nullptr || m_connectionCount >= kMaxConnections || index < 0 || index > m_connectionCount)
        return -1;
    std::memmove(m_table + index + 1, m_table + index,
                 static_cast<std::size_t>(m_connectionCount - index) * sizeof(ConnectionRecord));
    m_table[index] = record;
    ++m_connectionCount;
    RebuildWith(remap);
    return index;
}

int ConnectionManager::AddConnection(int signalKind, int sourceSlot, int sourceOutput, int subIndex,
                                     int destinationSlot, int destinationInput, std::int16_t amount,
                                     std::int16_t amount2, int mode)
{
    if (m_table == nullptr || m_connectionCount >= kMaxConnections)
        return -1;
    if (!IsConnectableSlot(sourceSlot) || !IsConnectableSlot(destinationSlot))
        return -1;
    // Has to follow the slot check, since it indexes m_position with both slots.
    if (!GraphRoomFor(sourceSlot, destinationSlot))
        return -1;

    ConnectionRecord record;
    record.word = MakeConnectionWord(static_cast<std::uint32_t>(signalKind), 0, static_cast<std::uint32_t>(sourceSlot),
                                     static_cast<std::uint32_t>(sourceOutput), static_cast<std::uint32_t>(mode),
                                     static_cast<std::uint32_t>(destinationSlot),
                                     static_cast<std::uint32_t>(destinationInput), static_cast<std::uint32_t>(subIndex));
    record.amount = amount;
    record.amount2 = amount2;

    const std::uint32_t key = ConnectionKeyOf(record.word);
    // Inserts ahead of the first key that is not smaller, or at the end. With keys 5, 8, 8, 12 a
    // new 8 goes to index 1, so a lookup by key finds it before its equals.
    int index = m_connectionCount;
    for (int i = 0; i < m_connectionCount; ++i)
    {
        if (ConnectionKeyOf(m_table[i].word) >= key)
        {
            index = i;
            break;
        }
    }
    std::memmove(m_table + index + 1, m_table + index,
                 static_cast<std::size_t>(m_connectionCount - index) * sizeof(ConnectionRecord));
    m_table[index] = record;
    ++m_connectionCount;
    RebuildWith(nullptr);
    return index;
}

// Later records move down by one, so indexes a caller has kept past this one no longer fit. In
// remap, a module that lost its last use shows as kNoPosition.
int ConnectionManager::RemoveConnectionAt(int index, std::uint8_t* remap)
{
    if (m_table == nullptr || index < 0 || index >= m_connectionCount)
        return -1;
    std::memmove(m_table + index, m_table + index + 1,
                 static_cast<std::size_t>(m_connectionCount - index - 1) * sizeof(ConnectionRecord));
    --m_connectionCount;
    RebuildWith(remap);
    return index;
}

int ConnectionManager::RemoveConnection(int sourceSlot, int sourceOutput, int subIndex, int destinationSlot,
                                        int destinationInput)
{
    const int index = FindConnection(sourceSlot, sourceOutput, subIndex, destinationSlot, destinationInput);
    if (index < 0)
        return -1;
    RemoveConnectionAt(index, nullptr);
    return index;
}

void ConnectionManager::SetConnectionAmount(int index, std::int16_t value)
{
    if (m_table != nullptr && index >= 0 && index < m_connectionCount)
        m_table[index].amount = value;
}

// Keeps the low two bits, so 5 is stored as 1. The mode is not part of the key, so the record can
// stay in its place without a rebuild.
void ConnectionManager::SetConnectionMode(int index, int mode)
{
    if (m_table != nullptr && index >= 0 && index < m_connectionCount)
        m_table[index].word = WithMode(m_table[index].word, static_cast<std::uint32_t>(mode) & 3u);
}

void ConnectionManager::SetConnectionAmount2(int index, std::int16_t value)
{
    if (m_table != nullptr && index >= 0 && index < m_connectionCount)
        m_table[index].amount2 = value;
}

int ConnectionManager::UpdateConnection(int sourceSlot, int sourceOutput, int subIndex, int destinationSlot,
                                        int destinationInput, std::int16_t amount, std::int16_t amount2, int mode)
{
    const int index = FindConnection(sourceSlot, sourceOutput, subIndex, destinationSlot, destinationInput);
    if (index < 0)
        return -1;
    m_table[index].amount = amount;
    m_table[index].amount2 = amount2;
    m_table[index].word = WithMode(m_table[index].word, static_cast<std::uint32_t>(mode) & 3u);
    return index;
}

// The pointer leads into the table itself, where an insert, removal or load can put another record
// under it; do not keep it across edits.
const ConnectionRecord* ConnectionManager::FindConnectionByKey(std::uint32_t key) const
{
    const int index = IndexOfConnectionKey(key);
    return index < 0 ? nullptr : &m_table[index];
}

int ConnectionManager::IndexOfConnectionKey(std::uint32_t key) const
{
    for (int i = 0; i < m_connectionCount; ++i)
        if (ConnectionKeyOf(m_table[i].word) == key)
            return i;
    return -1;
}

int ConnectionManager::FindConnection(int sourceSlot, int sourceOutput, int subIndex, int destinationSlot,
                                      int destinationInput) const
{
    for (int i = 0; i < m_connectionCount; ++i)
        if (Matches(m_table[i], sourceSlot, sourceOutput, subIndex, destinationSlot, destinationInput))
            return i;
    return -1;
}

// Runs from the end, because a removal shifts only records already checked; going upwards would
// skip the one that moves into the gap. The result is 0 even when nothing matched.
int ConnectionManager::RemoveConnectionsOfModule(int slot)
{
    for (int i = m_connectionCount - 1; i >= 0; --i)
    {
        const std::uint32_t w = m_table[i].word;
        if (static_cast<int>(SourceSlot(w)) == slot || static_cast<int>(DestinationSlot(w)) == slot)
            RemoveConnectionAt(i, nullptr);
    }
    return 0;
}

// Gives the start of the run whose destination is slot, not connections that leave it; -1 means
// nothing feeds the module.
int ConnectionManager::FirstConnectionOf(int slot) const
{
    if (!IsValidModuleSlot(slot) || m_firstConnection[slot] == kNoPosition)
        return -1;
    return m_firstConnection[slot];
}

const std::int32_t* ConnectionManager::InputCountsOf(int slot) const
{
    const int base = GetModuleSlotInputBase(slot);
    return base < 0 ? nullptr : m_inputCounts + base;
}

// Mirrors the layout LoadConnections reads. streamWords needs kConnectionStreamWords words for
// each record.
void ConnectionManager::WriteConnections(const ConnectionRecord* records, int count, std::uint16_t* streamWords)
{
    for (int i = 0; i < count; ++i)
    {
        const std::uint32_t w = records[i].word;
        const int source = static_cast<int>(SourceSlot(w));
        const int destination = static_cast<int>(DestinationSlot(w));
        std::uint16_t* out = streamWords + kConnectionStreamWords * i;
        out[0] = static_cast<std::uint16_t>(GetModuleSlotSection(source) << 8 | Flag(w));
        out[1] = static_cast<std::uint16_t>((GetModuleSlotInstance(source) & 0xFF) << 8 | GetModuleSlotKind(source));
        out[2] = static_cast<std::uint16_t>(SignalKind(w) << 8 | SourceOutput(w));
        out[3] = static_cast<std::uint16_t>(GetModuleSlotSection(destination) << 8 | ConnectionWordBits::Mode(w));
        out[4] = static_cast<std::uint16_t>((GetModuleSlotInstance(destination) & 0xFF) << 8 |
                                            GetModuleSlotKind(destination));
        out[5] = static_cast<std::uint16_t>(SubIndex(w) << 8 | DestinationInput(w));
        // The cast keeps the bits: -1 is written as 0xFFFF and loads back as -1.
        out[6] = static_cast<std::uint16_t>(records[i].amount);
        out[7] = static_cast<std::uint16_t>(records[i].amount2);
    }
}

// Sorts through a local copy without allocating. Records past kMaxConnections are neither read nor
// moved.
void ConnectionManager::SortConnections(ConnectionRecord* records, int count)
{
    count = std::min(count, kMaxConnections);
    if (count < 2)
        return;
    ConnectionRecord heap[kMaxConnections + 1];
    // Build by sifting each record up past parents whose key is not greater.
    for (int i = 1; i <= count; ++i)
    {
        heap[i] = records[i - 1];
        int child = i;
        while (child > 1 && !SortsAfter(heap[child / 2], heap[child]))
        {
            std::swap(heap[child / 2], heap[child]);
            child /= 2;
        }
    }
    // The root sorts last among those left, so it moves behind the shrinking heap: 3, 1, 2 becomes
    // 2, 1 with 3 done, then 1, 2, 3.
    for (int size = count; size > 1; --size)
    {
        std::swap(heap[1], heap[size]);
        SiftDown(heap, 1, size - 1);
    }
    std::memcpy(records, heap + 1, static_cast<std::size_t>(count) * sizeof(ConnectionRecord));
}

} // namespace Morvane::Kelto
