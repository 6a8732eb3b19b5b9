/*
 * Keeps one program as module records, a connection table and a position list, and turns them to
 * and from a byte stream of magic, version byte and records. A load walks the stream, copies the
 * records it can place into their slots, then patches older forms and recounts the modules. It
 * lays records over what is already there, so a reset has to come first. A write goes through the
 * slots in order and leaves out those not placed or not used. On a juce stream a 32-bit byte count
 * stands before the block.
 */
#include "model/ZRKProgramPreset.h"

#include "model/ModuleRecordHeader.h"
#include "StoredRecordWalk.h"

#include "base/core/Log.h"
#include "engine/graph/Program.h"
#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"
#include "engine/product/DefaultModuleRecords.h"
#include "engine/product/SampleRecords.h"
#include "sampleserver/SampleServer.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace Morvane::Kelto {

namespace {

constexpr char kMagic[8] = {'P', 'G', 'M', ' ', 'Z', 'R', 'K', '\0'};
constexpr int kStreamHeaderBytes = 9;
constexpr int kEntryWords = 5;

// The stream header is 9 bytes long, so a record's words can lie at odd addresses; memcpy takes
// them out without an unaligned read. Word 3 comes from bytes 6 and 7.
std::int16_t StreamWord(const std::uint8_t* bytes, int word)
{
    std::int16_t value;
    std::memcpy(&value, bytes + 2 * word, sizeof(value));
    return value;
}

// The stored record layout at a slot's place, for every slot at its default: built once,
// a reset copies it.
const std::int16_t* DefaultRecordArea()
{
    static const auto area = [] {
        auto words = std::make_unique<std::int16_t[]>(kRecordAreaBytes / 2);
        std::memset(words.get(), 0, kRecordAreaBytes);
        for (int slot = 0; slot <= kLastProgramRecordSlot; ++slot)
        {
            const RecordPlace place = GetRecordPlace(slot);
            if (place.offset < 0)
                continue;
            const int kind = GetModuleSlotKind(slot);
            // Every kind with a place has a default that fits it (the tests hold this).
            if (GetDefaultModuleRecordBytes(kind) <= place.capacity)
                FillDefaultModuleRecord(words.get() + place.offset / 2, kind, GetModuleSlotInstance(slot),
                                        GetModuleSlotSection(slot));
        }
        // The position list lies in this same area, and the memset above left it 0. An entry that
        // was not set is five words of -1.
        for (int i = 0; i < kMaxPositions * kEntryWords; ++i)
            words[kPositionListPlace / 2 + i] = -1;
        return words;
    }();
    return area.get();
}

// Reads the 32-bit count n and the stream after it into buffer. A negative count or one
// beyond what the stream holds is refused; a count beyond the buffer keeps its first bytes
// and passes over the rest, so the stream ends up after the whole block either way.
bool ReadStoredBlock(juce::InputStream& stream, ProgramStreamBuffer& buffer, int& count, int& length)
{
    std::uint8_t countBytes[4];
    if (stream.read(countBytes, 4) != 4)
    {
        MORVANE_LOG("preset", kLogError, "program stream without its byte count");
        return false;
    }
    std::int32_t n;
    std::memcpy(&n, countBytes, sizeof(n));
    // juce gives a negative number when a stream cannot tell its length. The test against n is
    // then passed over, and a short stream shows up at the read below.
    const juce::int64 remaining = stream.getNumBytesRemaining();
    if (n < 0 || (remaining >= 0 && n > remaining))
    {
        MORVANE_LOG("preset", kLogError, "program stream refused: byte count ", n, " with ", remaining, " bytes left");
        return false;
    }
    const int take = std::min(n, kProgramStreamMaxBytes);
    if (stream.read(buffer.data(), take) != take)
    {
        MORVANE_LOG("preset", kLogError, "program stream ends before its ", n, " bytes");
        return false;
    }
    if (n > take)
        stream.skipNextBytes(n - take);
    // count is the length the stream declares, length what the buffer holds; they differ when n is
    // above kProgramStreamMaxBytes. MatchesStream needs the declared one for its last test.
    count = n;
    length = take;
    return true;
}

bool HasMagic(const std::uint8_t* stream, int length)
{
    // Asking for all 9 header bytes, not just the 8 of the magic, lets callers read the version at
    // index 8 without a length test of their own.
    return length >= kStreamHeaderBytes && std::memcmp(stream, kMagic, sizeof(kMagic)) == 0;
}

// The slot a stored record belongs to, or -1 when it names none or its header form is not
// its kind's.
bool IsSampleSlot(int slot)
{
    // The range is half open: kFirstSampleZoneSlot itself is no longer a Sample slot.
    return slot >= kFirstSampleSlot && slot < kFirstSampleZoneSlot;
}

int SlotOf(const WalkedRecord& record)
{
    // The payload starts at a different word in the long form, so a record in the wrong form is
    // dropped before its slot is looked up.
    if (record.longForm != HasLongRecordHeader(record.kind))
        return -1;
    return GetModuleSlotIndex(record.programKind, record.kind, record.instance);
}

} // namespace

ZRKProgramPreset::ZRKProgramPreset()
{
    InitProgramStateBlock(m_state);
    std::memset(m_recordArea, 0, sizeof(m_recordArea));
    for (int slot = 0; slot < kModuleSlotCount; ++slot)
    {
        // Offsets are in bytes while the area is an array of 16-bit words, hence the halving. A
        // slot without a place gets a null pointer.
        const RecordPlace place = GetRecordPlace(slot);
        m_recordPointers[slot] = place.offset >= 0 ? m_recordArea + place.offset / 2 : nullptr;
    }
    // Comes last because loading the template writes into the records whose places the loop has
    // just set.
    ResetToDefaultTemplate(true);
}

ZRKProgramPreset::~ZRKProgramPreset() = default;

// Takes effect at the next reset or load, which pass it to the sample records and the control
// entries; records already held are not touched. The value is cut to 8 bits, so 256 becomes 0.
void ZRKProgramPreset::SetInstrumentNumber(int number)
{
    m_instrumentNumber = static_cast<std::uint8_t>(number);
}

// --- records -----------------------------------------------------------------------------

int ZRKProgramPreset::RecordCapacityWords(int slot) const
{
    return GetRecordPlace(slot).capacity / 2;
}

int ZRKProgramPreset::RecordLength(int slot) const
{
    const std::int16_t* record = Record(slot);
    if (record == nullptr)
        return 0;
    // The size word can come from a stream, so it is held to the slot's capacity: 500 in a slot of
    // 40 words gives 40, a negative size gives 0. putRecord copies that many words without a
    // further test.
    return std::clamp(ModuleRecordHeader::GetSizeInWords(record), 0, RecordCapacityWords(slot));
}

std::int16_t* ZRKProgramPreset::GetRecord(int slot, int* lengthWords)
{
    // The range is tested before Record is called, so a slot number outside it gives null and a
    // length of 0.
    const bool has = slot >= 0 && slot <= kLastProgramRecordSlot && Record(slot) != nullptr;
    if (lengthWords != nullptr)
        *lengthWords = has ? RecordLength(slot) : 0;
    return has ? Record(slot) : nullptr;
}

// The connection table lies inside the state block, behind the head of the connections record. The
// manager is attached to this memory and works on the state's own bytes.
ConnectionRecord* ZRKProgramPreset::GetConnectionStorage()
{
    return reinterpret_cast<ConnectionRecord*>(m_state.records[kConnectionsSlot] + kConnectionsRecordHeadBytes);
}

std::uint8_t* ZRKProgramPreset::GetModulePointer(int slot)
{
    return slot >= 0 && slot < kFirstMasterSlot ? m_state.records[slot] : nullptr;
}

// Leaves an empty table over cleared storage: the manager drops its old connections before it is
// attached again with a count of 0.
void ZRKProgramPreset::AttachConnectionStorage()
{
    ConnectionRecord* storage = GetConnectionStorage();
    std::memset(storage, 0, kMaxConnections * sizeof(ConnectionRecord));
    m_connections.ResetConnections();
    m_connections.AttachConnections(storage, 0);
}

// --- reset -------------------------------------------------------------------------------

void ZRKProgramPreset::ResetToDefaults(bool keepVersion)
{
    if (!keepVersion)
        m_version = kProgramStreamVersion;
    // One copy sets the whole area, position list included. The overflow entries and the
    // connections lie outside it and need the steps that follow.
    std::memcpy(m_recordArea, DefaultRecordArea(), sizeof(m_recordArea));
    for (ModulePositionEntry& entry : m_overflowPositions)
        entry = ModulePositionEntry{};
    AttachConnectionStorage();
    ResetSampleRecords(m_state, nullptr, m_instrumentNumber);
}

// The template is built as an ordinary stream and takes the same way in as a stored program. If
// the load refused it, the program would stay at the plain defaults.
void ZRKProgramPreset::ResetToTemplate(int templateNumber)
{
    auto buffer = std::make_unique<ProgramStreamBuffer>();
    const int length = BuildTemplateStream(*buffer, templateNumber, true);
    ResetToDefaults(false); // every place of the area is written
    LoadFromBuffer(buffer->data(), length);
}

void ZRKProgramPreset::ResetToDefaultTemplate(bool velocity)
{
    auto buffer = std::make_unique<ProgramStreamBuffer>();
    const int length = BuildTemplateStream(*buffer, 3, velocity);
    ResetToDefaults(false);
    LoadFromBuffer(buffer->data(), length);
}

// --- writing -----------------------------------------------------------------------------

int ZRKProgramPreset::WriteToBuffer(ProgramStreamBuffer& buffer, int* sampleNumber)
{
    std::memcpy(buffer.data(), kMagic, sizeof(kMagic));
    buffer[8] = kProgramStreamVersion;
    // What goes out is in the current layout, so the program's own version moves with it;
    // MatchesStream compares a stream's version with this one.
    m_version = kProgramStreamVersion;
    int position = kStreamHeaderBytes;
    bool full = false;
    // Once a piece does not fit, full stays set and nothing later is written, even if it is small
    // enough. The stream then ends at the end of a record and not inside one.
    auto put = [&](const void* data, int bytes) {
        if (full || bytes > kProgramStreamMaxBytes - position)
        {
            full = true;
            return;
        }
        std::memcpy(buffer.data() + position, data, static_cast<std::size_t>(bytes));
        position += bytes;
    };
    auto putRecord = [&](int slot) {
        const int bytes = 2 * RecordLength(slot);
        // A length shorter than the record's own header cannot be a whole record, so the slot is
        // left out.
        if (bytes < ModuleRecordHeader::GetHeaderSize(Record(slot)))
            return;
        const int at = position;
        put(Record(slot), bytes);
        // The numbering below changes the copy in the buffer, not the held record. It is passed
        // over when none is asked for, when the record did not get in, or when it is too short for
        // the 4-byte id.
        if (sampleNumber == nullptr || full || !IsSampleSlot(slot) || bytes < kSampleUidByte + 4)
            return;
        std::uint8_t* uid = buffer.data() + at + kSampleUidByte;
        std::int32_t id = 0;
        std::memcpy(&id, uid, sizeof(id));
        // A slot with no sample keeps its marker and uses up no number. With a start number of 4,
        // the ids 57, none, 91 go out as 4, none, 5, and the caller's number ends at 6.
        if (id == StreamingService::kNoSampleUID)
            return;
        id = (*sampleNumber)++;
        std::memcpy(uid, &id, sizeof(id));
    };

    // Voice slots are written if they are placed. The program slots below go by IsUsed instead,
    // apart from connections and positions, which have records built for them here.
    for (int slot = 0; slot < kVoiceSlotCount; ++slot)
        if (ModuleRecordHeader::GetSlotId(Record(slot)) != kNotPlaced)
            putRecord(slot);

    for (int slot = kFirstProgramSlot; slot <= kLastProgramRecordSlot && !full; ++slot)
    {
        if (slot == kConnectionsSlot)
        {
            // The clamp keeps count within the local array. With no connections the record is
            // still written, as a bare header of 3 words.
            const int count = std::clamp(m_connections.ConnectionCount(), 0, kMaxConnections);
            std::uint16_t words[3 + kMaxConnections * kConnectionStreamWords];
            words[0] = 0x0101; // program kind 1, layout version 1
            words[1] = static_cast<std::uint16_t>(ToInt(ModuleKind::Connections) << 8);
            words[2] = static_cast<std::uint16_t>(3 + kConnectionStreamWords * count);
            if (count > 0)
                ConnectionManager::WriteConnections(m_connections.Table(), count, words + 3);
            put(words, 2 * words[2]);
        }
        else if (slot == kFloatingCoordsSlot)
        {
            const int count = GetModulePositionCount();
            std::int16_t words[3 + kMaxPositions * kEntryWords];
            words[0] = 0x0101;
            words[1] = static_cast<std::int16_t>(ToInt(ModuleKind::FloatingCoords) << 8);
            // The length is in words and takes in the 3 header words: 4 positions give 3 + 5 * 4 =
            // 23 words, which put receives as 46 bytes.
            words[2] = static_cast<std::int16_t>(3 + kEntryWords * count);
            std::memcpy(words + 3, m_recordArea + kPositionListPlace / 2,
                        static_cast<std::size_t>(count * kEntryWords) * sizeof(std::int16_t));
            put(words, 2 * words[2]);
        }
        else if (Record(slot) != nullptr && ModuleRecordHeader::IsUsed(Record(slot)))
        {
            putRecord(slot);
        }
    }
    return position;
}

void ZRKProgramPreset::WriteToStream(juce::OutputStream& stream)
{
    auto buffer = std::make_unique<ProgramStreamBuffer>();
    const int length = WriteToBuffer(*buffer);
    stream.writeInt(length);
    stream.write(buffer->data(), static_cast<std::size_t>(length));
}

// The same block as from WriteToStream, but with running numbers in place of the sample ids.
// sampleNumber is advanced for the caller, who can carry it on through several programs without a
// number coming up twice.
void ZRKProgramPreset::WriteStateToStream(juce::OutputStream& stream, int& sampleNumber)
{
    auto buffer = std::make_unique<ProgramStreamBuffer>();
    const int length = WriteToBuffer(*buffer, &sampleNumber);
    stream.writeInt(length);
    stream.write(buffer->data(), static_cast<std::size_t>(length));
}

// --- reading -----------------------------------------------------------------------------

int ZRKProgramPreset::LoadFromStream(juce::InputStream* stream)
{
    auto buffer = std::make_unique<ProgramStreamBuffer>();
    int length = 0;
    if (stream == nullptr)
    {
        ResetToDefaults(true);
        length = BuildTemplateStream(*buffer, 3, true);
        return LoadFromBuffer(buffer->data(), length);
    }
    int count = 0;
    // A stream refused here leaves the program as it was. After this the reset has been done, so a
    // block without its magic leaves plain defaults behind.
    if (!ReadStoredBlock(*stream, *buffer, count, length))
        return -1;
    ResetToDefaults(true);
    if (LoadFromBuffer(buffer->data(), length) != 0)
    {
        MORVANE_LOG("preset", kLogError, "program stream without its magic");
        return -1;
    }
    return 0;
}

// Copies one record over the slot's present words. Words that the stored record does not reach
// keep what they had: 10 stored words in a slot of 14 leave words 10 to 13 at the values of the
// reset.
void ZRKProgramPreset::ReadRecord(const std::uint8_t* stream, int offset, int end, int slot)
{
    std::int16_t* target = Record(slot);
    if (target == nullptr)
        return;
    const std::uint8_t* source = stream + offset;
    const int kind = ModuleRecordHeader::GetKind(source);
    const int version = ModuleRecordHeader::GetVersion(source);
    const int current = GetModuleLayoutVersion(kind);
    const int capacityWords = RecordCapacityWords(slot);
    // In another layout version the same word can mean something else, so the record is converted,
    // not copied. end is the end of the stream, so the source bytes handed over can run past this
    // record, while the target is bounded by the slot.
    if (version != current)
    {
        UpgradeModuleRecord(kind, ModuleRecordHeader::GetProgramKind(source), ModuleRecordHeader::GetIndex(source),
                            version, current, source, end - offset, reinterpret_cast<std::uint8_t*>(target),
                            2 * capacityWords);
        return;
    }
    const int storedWords = ModuleRecordHeader::GetSizeInWords(source);
    target[0] = StreamWord(source, 0);
    target[1] = StreamWord(source, 1);
    // With a short header the copy goes on at kPlacementWord; words between word 1 and there stay
    // as the reset left them.
    int first = kPlacementWord;
    if (ModuleRecordHeader::GetForm(source) == 2)
    {
        target[2] = StreamWord(source, 2);
        // The byte length never says more than the slot holds.
        target[3] = static_cast<std::int16_t>(std::min<int>(StreamWord(source, 3), 2 * capacityWords));
        first = 4;
    }
    const int last = std::min(storedWords, capacityWords);
    // A stored size that ends inside the header would make the difference negative, and huge as a
    // size_t, so nothing more is copied then.
    if (last > first)
        std::memcpy(target + first, source + 2 * first, static_cast<std::size_t>(last - first) * 2);
}

void ZRKProgramPreset::ReadConnections(const std::uint8_t* stream, int offset, int lengthWords)
{
    // The 3 header words come off first, and a rest too small for a whole connection is dropped.
    // The clamp keeps the copy within the local array whatever length the record has.
    const int count = std::clamp((lengthWords - 3) / kConnectionStreamWords, 0, kMaxConnections);
    std::uint16_t words[kMaxConnections * kConnectionStreamWords];
    std::memcpy(words, stream + offset + kShortRecordHeaderBytes,
                static_cast<std::size_t>(count * kConnectionStreamWords) * sizeof(std::uint16_t));
    m_connections.LoadConnections(words, count, true, 0, GetConnectionStorage());
    m_connectionCount = static_cast<std::int16_t>(m_connections.ConnectionCount());
}

void ZRKProgramPreset::ReadPositions(const std::uint8_t* stream, int offset, int lengthWords)
{
    // An entry is 10 bytes: a record of 53 words has 50 words of payload, so 100 bytes and 10
    // entries. A length below 3 gives none.
    const int count = std::max(0, (lengthWords - 3) * 2 / 10);
    auto entry = [&](int i) {
        ModulePositionEntry e;
        std::memcpy(&e, stream + offset + kShortRecordHeaderBytes + 2 * kEntryWords * i, sizeof(e));
        return e;
    };
    // The list keeps room for one more entry than a stream of 20 or more fills.
    const int listed = count < kMaxPositions ? count : kMaxPositions - 1;
    for (int i = 0; i < listed; ++i)
        SetPositionAt(i, entry(i));
    SetPositionCount(listed);
    // With room for 20, a stream of 25 entries puts 19 in the list and 6 in the overflow. Overflow
    // entries beyond kMaxPositions are dropped.
    const int overflow = std::min(count - listed, kMaxPositions);
    for (int i = 0; i < overflow; ++i)
        m_overflowPositions[i] = entry(listed + i);
}

void ZRKProgramPreset::ApplyOldStreamFixes()
{
    using namespace ConnectionWordBits;
    // Streams before version 2 numbered the StereoFilter's inputs one lower from input 3 on.
    if (m_version < 2)
    {
        ConnectionRecord* table = m_connections.Table();
        const int count = m_connections.ConnectionCount();
        bool changed = false;
        for (int i = 0; i < count; ++i)
        {
            const ConnectionWord w = table[i].word;
            if (GetModuleSlotKind(static_cast<int>(DestinationSlot(w))) == ToInt(ModuleKind::StereoFilter) &&
                DestinationInput(w) == 3)
            {
                // The input number lies in bits 24 to 27. The mask clears those four and leaves
                // the rest of the word, so a 3 there becomes a 4 and nothing else changes.
                table[i].word = (w & ~(0xFu << 24)) | (4u << 24);
                changed = true;
            }
        }
        // A changed word may no longer be in its sorted place, so the table is sorted and attached
        // again with the same count.
        if (changed)
        {
            ConnectionManager::SortConnections(table, count);
            m_connections.AttachConnections(table, count);
        }
    }

    // An Envelope 0 of another type gets control 1 on its attack and decay, unless control 1
    // already has a destination of its own.
    const std::int16_t* envelope = Record(kFirstEnvelopeSlot);
    // Destination 0 alone decides whether control 1 is free, and an entry aimed at
    // SampleServerSettings counts as free too. No version is tested, so this part also runs for
    // templates and current streams.
    std::int16_t* first = ControlEntry(1, 0);
    if (envelope[kPlacementWord] != 0 &&
        (first[ControlEntryWords::kTargetKind] == kControlEmpty ||
         first[ControlEntryWords::kKind] == ToInt(ModuleKind::SampleServerSettings)))
    {
        for (int d = 0; d < 2; ++d)
        {
            std::int16_t* e = ControlEntry(1, d);
            e[ControlEntryWords::kTargetKind] = kControlModuleParameter;
            e[ControlEntryWords::kInstrument] = m_instrumentNumber;
            e[ControlEntryWords::kProgramKind] = kSectionVoice;
            e[ControlEntryWords::kKind] = ToInt(ModuleKind::Envelope);
            e[ControlEntryWords::kInstance] = 0;
            // Destination 0 gets word 9 and destination 1 word 10.
            e[ControlEntryWords::kWord] = static_cast<std::int16_t>(9 + d);
            e[ControlEntryWords::kRangeStart] = 2032;
            e[ControlEntryWords::kRangeEnd] = 16256;
        }
    }
}

// Resets nothing itself, so callers reset first and a record missing from the stream stays at its
// default. Without the magic it returns -1 before any change. Records that fit no slot are passed
// over, and the result is still 0.
int ZRKProgramPreset::LoadFromBuffer(const std::uint8_t* buffer, int length)
{
    length = std::min(length, kProgramStreamMaxBytes);
    if (buffer == nullptr || !HasMagic(buffer, length))
        return -1;
    m_version = buffer[8];

    RecordWalk walk(buffer, length, kStreamHeaderBytes);
    WalkedRecord record;
    while (walk.Next(record))
    {
        const int slot = SlotOf(record);
        if (slot < 0)
            continue;
        const int words = record.bytes / 2;
        switch (static_cast<ModuleKind>(record.kind))
        {
            case ModuleKind::Connections: ReadConnections(buffer, record.offset, words); break;
            case ModuleKind::FloatingCoords: ReadPositions(buffer, record.offset, words); break;
            // The header's settings are the program's own; only its mode word is fixed.
            case ModuleKind::ProgramHeader: Record(slot)[4] = 5; break;
            default: ReadRecord(buffer, record.offset, length, slot); break;
        }
    }

    // Needs the connections, Envelope 0 and the control entries as loaded, so it waits for the end
    // of the walk. It may set control entries itself, which is why the assigned values are
    // refreshed after it.
    ApplyOldStreamFixes();
    for (int k = 0; k < kAssignableControls; ++k)
        for (int d = 0; d < kControlDestinations; ++d)
            RefreshAssignedValue(k, d);
    RecountModules();
    return 0;
}

// --- comparing ---------------------------------------------------------------------------

bool ZRKProgramPreset::MatchesStream(juce::InputStream* stream)
{
    if (stream == nullptr)
        return false;
    auto buffer = std::make_unique<ProgramStreamBuffer>();
    int count = 0;
    int length = 0;
    if (!ReadStoredBlock(*stream, *buffer, count, length))
        return false;
    if (!HasMagic(buffer->data(), length) || (*buffer)[8] != m_version)
        return false;

    RecordWalk walk(buffer->data(), length, kStreamHeaderBytes);
    WalkedRecord record;
    while (walk.Next(record))
    {
        const int slot = SlotOf(record);
        if (slot < 0 || record.kind == ToInt(ModuleKind::Connections) ||
            record.kind == ToInt(ModuleKind::FloatingCoords) || Record(slot) == nullptr)
            continue;
        // A record in another layout version was converted when it was loaded, so its bytes cannot
        // be set against the held ones; it counts as a difference.
        if (record.version != GetModuleLayoutVersion(record.kind))
            return false;
        // Keeps the compares below inside the slot.
        if (record.bytes > 2 * RecordCapacityWords(slot))
            return false;
        // A Sample record's sample id is this run's (a state holds its number in the state):
        // it says nothing of the state.
        const std::uint8_t* stored = buffer->data() + record.offset;
        const auto* held = reinterpret_cast<const std::uint8_t*>(Record(slot));
        const auto bytes = static_cast<std::size_t>(record.bytes);
        // For a Sample the compare is split around the 4-byte id. For other slots idAt and afterId
        // are both the full length, so the first compare covers everything and the second covers 0
        // bytes.
        const std::size_t idAt = IsSampleSlot(slot) && bytes >= kSampleUidByte + 4 ? kSampleUidByte : bytes;
        const std::size_t afterId = std::min(bytes, idAt + 4);
        if (std::memcmp(stored, held, idAt) != 0 || std::memcmp(stored + afterId, held + afterId, bytes - afterId) != 0)
            return false;
    }
    // The walk has to end at the declared count, so bytes it could not take as records count as a
    // difference.
    return walk.Position() == count;
}

} // namespace Morvane::Kelto
