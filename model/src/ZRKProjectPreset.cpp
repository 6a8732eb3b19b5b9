/*
 * Holds a project's patterns and song together with a fixed set of master-section records, and
 * reads, writes and compares them as one stream: magic, version byte, pattern block, song chunk,
 * records. A read first gets the bytes into view and works out where the parts lie, and then takes
 * what the call asks for, from the whole project down to a single pattern. One constant table
 * gives each record's slot, layout version and size; offsets, defaults and lookups follow from it.
 * The stream calls hold the lock to their end and share m_bytes and m_length as the view of the
 * current stream.
 */
#include "model/ZRKProjectPreset.h"

#include "model/ModuleRecordHeader.h"
#include "model/SongArchive.h"
#include "StoredRecordWalk.h"

#include "base/core/Log.h"
#include "base/files/MorvanePresetFiles.h"
#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleSlotTable.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace Morvane::Kelto {

namespace {

constexpr char kMagic[8] = {'P', 'R', 'J', ' ', 'Z', 'R', 'K', '\0'};
constexpr int kMasterProgramKind = 2;

// One master-section record: where it lives in the record area and in the module pointer
// table. The table is in the order of the record area.
struct MasterRecord
{
    int slot;
    ModuleKind kind;
    int instance;
    // The layout version held in memory; a stored record of another version goes through
    // UpgradeModuleRecord.
    int version;
    // Length in 16-bit words, with the 3 header words counted.
    int words;
    // Size of the record's part of the module pointer table, in 32-bit entries. It is independent
    // of words.
    int entries;
};

// Places are sums over the rows before, so a changed size or an added row moves everything after
// it. kWriteOrder and kStereoFilterIndex name rows by their index and have to follow a change in
// the order.
constexpr MasterRecord kRecordTable[] = {
    {1301, ModuleKind::GlobalKernelSettings, 0, 4, 26, 28},
    {1299, ModuleKind::GlobalKernelLevels, 0, 1, 7, 10},
    {1291, ModuleKind::Mixer20, 0, 3, 85, 88},
    {1292, ModuleKind::Mixer20, 1, 3, 85, 88},
    {1293, ModuleKind::Mixer20, 2, 3, 85, 88},
    {1294, ModuleKind::Effect, 0, 2, 40, 40},
    {1295, ModuleKind::Effect, 1, 2, 40, 40},
    {1296, ModuleKind::Effect, 2, 2, 40, 40},
    {1297, ModuleKind::Effect, 3, 2, 40, 40},
    {1283, ModuleKind::DualStereoFilter, 0, 1, 21, 30},
    {1284, ModuleKind::DualStereoFilter, 1, 1, 21, 30},
    {1285, ModuleKind::DualStereoFilter, 2, 1, 21, 30},
    {1286, ModuleKind::DualStereoFilter, 3, 1, 21, 30},
    {1287, ModuleKind::DualStereoFilter, 4, 1, 21, 30},
    {1288, ModuleKind::DualStereoFilter, 5, 1, 21, 30},
    {1289, ModuleKind::DualStereoFilter, 6, 1, 21, 30},
    {1290, ModuleKind::DualStereoFilter, 7, 1, 21, 30},
    {1302, ModuleKind::StereoFilter, 0, 1, 14, 12},
    {1304, ModuleKind::BeatRepeater, 0, 2, 12, 12},
    {1303, ModuleKind::ZRKTopSpec, 0, 2, 25, 8},
};
constexpr int kRecordCount = static_cast<int>(std::size(kRecordTable));

// The order WriteToStream writes (BuildDefaultProject adds the StereoFilter after Effect 3).
constexpr int kWriteOrder[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 19, 18};
// The one row that kWriteOrder leaves out. That order ends in 19, 18, so ZRKTopSpec is written
// before BeatRepeater although it lies behind it in the area.
constexpr int kStereoFilterIndex = 17;

struct RecordPlaces
{
    int wordOffset[kRecordCount];
    int entryOffset[kRecordCount];
};

// Each place is the sum of the sizes before it: row 0 starts at word 0 and entry 0, row 1 at word
// 26 and entry 28, row 2 at word 33 and entry 38.
constexpr RecordPlaces MakePlaces()
{
    RecordPlaces places{};
    int words = 0;
    int entries = 0;
    for (int i = 0; i < kRecordCount; ++i)
    {
        places.wordOffset[i] = words;
        places.entryOffset[i] = entries;
        words += kRecordTable[i].words;
        entries += kRecordTable[i].entries;
    }
    return places;
}

constexpr RecordPlaces kPlaces = MakePlaces();

constexpr int AreaWords()
{
    int words = 0;
    for (const MasterRecord& record : kRecordTable)
        words += record.words;
    return words;
}

constexpr int PointerEntries()
{
    int entries = 0;
    for (const MasterRecord& record : kRecordTable)
        entries += record.entries;
    return entries;
}

// The rows add up to 667 words, so 1334 bytes, and to 734 pointer entries. A changed row stops the
// build here until both constants agree with the table again.
static_assert(2 * AreaWords() == kProjectRecordAreaBytes);
static_assert(PointerEntries() == kProjectModulePointerEntries);

// Gives the row in the table, or -1 for a slot that has none. No row has slot -1, so TargetIndex
// can pass on a failed slot lookup as it is.
int IndexOfSlot(int slot)
{
    for (int i = 0; i < kRecordCount; ++i)
        if (kRecordTable[i].slot == slot)
            return i;
    return -1;
}

// The records that a reset or read of the mixer alone may touch. GlobalKernelSettings,
// StereoFilter, BeatRepeater and ZRKTopSpec stay out of it.
bool IsMixerKind(int kind)
{
    return kind == ToInt(ModuleKind::DualStereoFilter) || kind == ToInt(ModuleKind::Mixer20) ||
           kind == ToInt(ModuleKind::Effect) || kind == ToInt(ModuleKind::GlobalKernelLevels);
}

// Keeps the low 16 bits as they are: 65535 is stored as -1, which has the same bits.
std::int16_t Word(int value)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

// Words 6-23 of the ZRKTopSpec record that every whole restore sets.
constexpr std::uint16_t kTopSpecWords[] = {1, 0, 7, 8, 16256, 0, 1, 1, 8, 9, 0, 0, 1, 2, 65535, 65535, 0, 0};
constexpr int kFirstForcedTopSpecWord = 6;

void FillDefaultRecord(std::int16_t* r, int index)
{
    const MasterRecord& entry = kRecordTable[index];
    // Everything is cleared first, so the cases below set just the words that are not 0.
    std::fill(r, r + entry.words, std::int16_t{0});
    // The low byte is the program kind and the high byte the layout version: version 4 of
    // GlobalKernelSettings gives 0x0402. Word 1 pairs instance and kind in the same way.
    r[0] = Word(kMasterProgramKind | entry.version << 8);
    r[1] = Word(entry.instance | ToInt(entry.kind) << 8);
    r[2] = Word(entry.words);
    switch (entry.kind)
    {
    case ModuleKind::GlobalKernelSettings:
        r[4] = 6166; // tempo 120
        r[6] = 8128;
        break;
    case ModuleKind::GlobalKernelLevels:
        r[4] = r[5] = r[6] = 14305;
        break;
    case ModuleKind::Mixer20:
        // Instances 1 and 2 stay 0 behind their headers. In instance 0 the loop sets words 4, 8
        // and so on up to 80, and word 84 is the last of the record.
        if (entry.instance == 0)
        {
            for (int k = 0; k < 20; ++k)
                r[4 + 4 * k] = 11379;
            r[84] = 1;
        }
        break;
    case ModuleKind::Effect:
        // An empty slot: the embedded header of kind 22 with the slot's instance.
        r[3] = 1;
        r[8] = Word(65535);
        r[10] = 259;
        // 0x1600 has 22 in its high byte, where r[1] has the kind too, and the instance goes into
        // the low byte: Effect 2 gets 0x1602.
        r[11] = Word(0x1600 + entry.instance);
        r[12] = 7;
        r[13] = Word(65535);
        break;
    case ModuleKind::DualStereoFilter:
        r[7] = r[14] = 16256;
        break;
    case ModuleKind::StereoFilter:
        r[7] = 16256;
        break;
    case ModuleKind::BeatRepeater:
        r[7] = 16256;
        r[11] = 1;
        break;
    case ModuleKind::ZRKTopSpec:
        for (int i = 0; i < static_cast<int>(std::size(kTopSpecWords)); ++i)
            r[kFirstForcedTopSpecWord + i] = Word(kTopSpecWords[i]);
        break;
    default: break;
    }
}

const std::int16_t* DefaultRecordArea()
{
    // A static inside a function is built at the first call and just once, even if several threads
    // arrive together. Resets and BuildDefaultProject then read the same constant area.
    static const auto area = [] {
        std::array<std::int16_t, kProjectRecordAreaBytes / 2> words{};
        for (int i = 0; i < kRecordCount; ++i)
            FillDefaultRecord(words.data() + kPlaces.wordOffset[i], i);
        return words;
    }();
    return area.data();
}

// The magic and the version byte.
void StartStream(std::vector<std::uint8_t>& out)
{
    // The resize sets the vector to the header's size, so this has to come before anything is
    // appended.
    out.resize(kProjectStreamHeaderBytes);
    std::memcpy(out.data(), kMagic, sizeof(kMagic));
    out[sizeof(kMagic)] = kProjectStreamVersion;
}

bool HasMagic(const std::uint8_t* bytes, std::size_t length)
{
    // Covers the magic alone; CheckLayout makes sure of the version byte before it reads it. The
    // length is tested first, so an empty view is not read.
    return length >= sizeof(kMagic) && std::memcmp(bytes, kMagic, sizeof(kMagic)) == 0;
}

// Lane values as numbers: a NaN on either side counts as equal.
bool SameValues(const PatternStep& a, const PatternStep& b)
{
    for (int lane = 0; lane < kStepLanes; ++lane)
        for (int k = 0; k < kLaneValues; ++k)
        {
            const float x = GetStepValue(a, lane, k);
            const float y = GetStepValue(b, lane, k);
            // A NaN is unequal to everything, itself included, so x != y alone would report it as
            // a change. 0 and -0 are equal here although their bytes differ.
            if (x != y && !std::isnan(x) && !std::isnan(y))
                return false;
        }
    return true;
}

bool SameStep(const PatternStep& stored, const PatternStep& ours)
{
    // Equal bytes need no look at the single values. Otherwise the part before values still has to
    // match byte for byte, and the lane values are compared as numbers.
    if (std::memcmp(&stored, &ours, sizeof(PatternStep)) == 0)
        return true;
    return std::memcmp(&stored, &ours, offsetof(PatternStep, values)) == 0 && SameValues(stored, ours);
}

// The slot a stored record is meant for: an Effect stored as a program record belongs to
// the master section too.
int TargetIndex(const WalkedRecord& record)
{
    // The records in the table have the short header, so one in the long form has no place among
    // them.
    if (record.longForm)
        return -1;
    int programKind = record.programKind;
    if (programKind == 1 && record.kind == ToInt(ModuleKind::Effect))
        programKind = kMasterProgramKind;
    if (programKind != kMasterProgramKind)
        return -1;
    return IndexOfSlot(GetModuleSlotIndex(programKind, record.kind, record.instance));
}

} // namespace

// Where the parts of a stream lie, once its magic and version are known.
struct ZRKProjectPreset::Layout
{
    int version = 0;
    std::size_t songOffset = 0;
    // 0 stands for a song chunk that could not be measured; CheckLayout refuses such a stream.
    std::size_t songBytes = 0;
    std::size_t recordsOffset = 0;
};

// Kept to the end of a read or write call (declared after its lock): the stream's bytes are
// given back then, not kept for the next call.
class ZRKProjectPreset::BufferRelease
{
public:
    explicit BufferRelease(ZRKProjectPreset& project) : m_project(project) {}
    ~BufferRelease()
    {
        // Swapping with an empty temporary gives the storage back, where clear() would keep it.
        // m_bytes may point into memory of the caller's stream, so it must not outlast the call.
        decltype(m_project.m_buffer)().swap(m_project.m_buffer);
        m_project.m_bytes = nullptr;
        m_project.m_length = 0;
    }
    BufferRelease(const BufferRelease&) = delete;
    BufferRelease& operator=(const BufferRelease&) = delete;

private:
    ZRKProjectPreset& m_project;
};

ZRKProjectPreset::ZRKProjectPreset()
{
    // Without a stream this sets the default records, the current version and a newly initialised
    // pattern store.
    ReadFromStream(nullptr);
}

ZRKProjectPreset::~ZRKProjectPreset() = default;

std::int16_t* ZRKProjectPreset::GetRecord(int slot)
{
    const int index = IndexOfSlot(slot);
    // Points into the live record area. The next record follows directly, so a caller must keep to
    // the length that GetRecordLength gives.
    return index < 0 ? nullptr : m_records + kPlaces.wordOffset[index];
}

int ZRKProjectPreset::GetRecordLength(int slot) const
{
    const int index = IndexOfSlot(slot);
    return index < 0 ? 0 : kRecordTable[index].words;
}

std::uint32_t* ZRKProjectPreset::GetModulePointer(int slot)
{
    const int index = IndexOfSlot(slot);
    return index < 0 ? nullptr : m_modulePointers + kPlaces.entryOffset[index];
}

int ZRKProjectPreset::GetRecordWord(int slot, int word)
{
    const int index = IndexOfSlot(slot);
    if (index < 0 || word < 0 || word >= kRecordTable[index].words)
        return -1;
    // Goes out unsigned, from 0 to 65535, which keeps -1 free for a bad slot or word. A stored -1
    // comes back as 65535.
    return static_cast<std::uint16_t>(m_records[kPlaces.wordOffset[index] + word]);
}

int ZRKProjectPreset::SetRecordWords(int slot, int word, std::uint16_t value, const int entries[4],
                                     const std::uint32_t values[4])
{
    const int index = IndexOfSlot(slot);
    if (index < 0 || word < 0 || word >= kRecordTable[index].words)
        return -1;
    // entries is a list of up to four that ends at the first 0, so entry 0 itself cannot be set
    // this way. The list is checked before the first write, and a refused call therefore changes
    // nothing.
    int count = 0;
    while (count < 4 && entries[count] != 0)
    {
        if (entries[count] < 0 || entries[count] >= kRecordTable[index].entries)
            return -1;
        ++count;
    }
    m_records[kPlaces.wordOffset[index] + word] = static_cast<std::int16_t>(value);
    for (int i = 0; i < count; ++i)
        m_modulePointers[kPlaces.entryOffset[index] + entries[i]] = values[i];
    return 0;
}

// --- records ---------------------------------------------------------------------------

void ZRKProjectPreset::ResetRecords()
{
    std::memcpy(m_records, DefaultRecordArea(), kProjectRecordAreaBytes);
}

void ZRKProjectPreset::ResetRecordsOf(bool mixerOnly)
{
    if (!mixerOnly)
    {
        ResetRecords();
        return;
    }
    for (int i = 0; i < kRecordCount; ++i)
        if (IsMixerKind(ToInt(kRecordTable[i].kind)))
            std::memcpy(m_records + kPlaces.wordOffset[i], DefaultRecordArea() + kPlaces.wordOffset[i],
                        2 * static_cast<std::size_t>(kRecordTable[i].words));
}

// Lays the stream's records over those held. A record missing from the stream, and the words past
// a shorter stored one, keep what they had, so an earlier reset decides what those hold.
void ZRKProjectPreset::ApplyRecords(int start, bool mixerOnly)
{
    const int length = static_cast<int>(m_length);
    RecordWalk walk(m_bytes, length, start);
    WalkedRecord record;
    while (walk.Next(record))
    {
        const int index = TargetIndex(record);
        // A StereoFilter record is passed over even though BuildDefaultProject writes one; the
        // held record stays as it is.
        if (index < 0 || kRecordTable[index].slot == kStereoFilterSlot || (mixerOnly && !IsMixerKind(record.kind)))
            continue;
        const MasterRecord& entry = kRecordTable[index];
        std::int16_t* target = m_records + kPlaces.wordOffset[index];
        const std::uint8_t* source = m_bytes + record.offset;
        if (record.version == entry.version)
        {
            // Header words 0 and 1, then the payload the slot can hold; the slot's length stays.
            const int words = std::min(record.bytes / 2, entry.words);
            std::memcpy(target, source, 4);
            // An Effect stored with 30 words brings words 0 and 1, then 27 words from word 3 on;
            // words 30 to 39 of its 40 stay as they were.
            std::memcpy(target + 3, source + 6, 2 * static_cast<std::size_t>(words - 3));
        }
        else
        {
            // The source may be read up to the end of the stream, while the target is bounded by
            // the slot's own size.
            UpgradeModuleRecord(record.kind, record.programKind, record.instance, record.version, entry.version,
                                source, length - record.offset, reinterpret_cast<std::uint8_t*>(target),
                                2 * entry.words);
        }
        // Set after an upgrade as well: WriteRecords writes entry.words words whatever the header
        // says, and the two have to agree for the next walk.
        target[2] = Word(entry.words);
    }
}

// Overrides what the stream brought for words 6 to 23. Behind the header, words 3 to 5 and 24 are
// the ones a stored record can still set.
void ZRKProjectPreset::ForceTopSpecWords()
{
    std::int16_t* topSpec = GetRecord(kTopSpecSlot);
    for (int i = 0; i < static_cast<int>(std::size(kTopSpecWords)); ++i)
        topSpec[kFirstForcedTopSpecWord + i] = Word(kTopSpecWords[i]);
}

// area has to be laid out by kPlaces. Having it as a parameter lets the same code write the held
// records or the constant defaults.
void ZRKProjectPreset::WriteRecords(std::vector<std::uint8_t>& out, bool withStereoFilter,
                                    const std::int16_t* area) const
{
    auto append = [&](int index) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(area + kPlaces.wordOffset[index]);
        out.insert(out.end(), bytes, bytes + 2 * kRecordTable[index].words);
    };
    for (int index : kWriteOrder)
    {
        // Index 9 is the first DualStereoFilter and index 8 is Effect 3, so the StereoFilter goes
        // between the two.
        if (withStereoFilter && index == 9)
            append(kStereoFilterIndex);
        append(index);
    }
}

// --- writing ---------------------------------------------------------------------------

void ZRKProjectPreset::WriteToStream(juce::OutputStream& stream)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const BufferRelease release(*this);
    // The pattern block goes from the store to the stream: only the header and what follows
    // the block are built here.
    std::vector<std::uint8_t> head;
    StartStream(head);
    std::vector<std::uint8_t> tail;
    tail.reserve(4096 + kProjectWrittenRecordBytes);
    // The song goes before the records because CheckLayout finds the records by adding the song's
    // length to the song's offset.
    WriteSongChunk(tail, m_patterns.GetSong());
    WriteRecords(tail, false, m_records);
    // The count has to go out before the patterns do, so their size is taken from the stream form,
    // and the pieces written below must add up to exactly that. The 4 bytes of the count are not
    // part of it.
    const std::size_t length = head.size() + GetPatternStreamForm(kProjectStreamVersion).BlockBytes() + tail.size();
    stream.writeInt(static_cast<int>(length));
    stream.write(head.data(), head.size());
    const auto write = [&stream](const std::uint8_t* bytes, std::size_t count) { stream.write(bytes, count); };
    // Into a zlib stream, a new pattern goes as its run compressed once.
    if (auto* zlib = dynamic_cast<PresetFiles::ZlibOutputStream*>(&stream))
        m_patterns.WritePatternPieces(write, [zlib] { zlib->WriteSegment(ZRKPatternRecallInfoReader::DefaultPatternSegment()); });
    else
        m_patterns.WritePatternPieces(write);
    stream.write(tail.data(), tail.size());
}

// Builds a stream from the defaults and leaves the held patterns and records alone. There is no
// BufferRelease here: the bytes stay in m_buffer for the caller until a later read or write call
// gives them back. No byte count is put in front.
int ZRKProjectPreset::BuildDefaultProject()
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<std::uint8_t> stream;
    StartStream(stream);
    ZRKPatternRecallInfoReader::WriteDefaultPatternBlock(stream);
    WriteRecords(stream, true, DefaultRecordArea());
    m_buffer.assign(stream.begin(), stream.end());
    m_bytes = m_buffer.data();
    m_length = m_buffer.size();
    return static_cast<int>(m_length);
}

// --- reading ---------------------------------------------------------------------------

// Reads the count n and what follows of the n bytes into the buffer. A count below 0 counts
// as 0; the buffer grows only with bytes that are really there.
bool ZRKProjectPreset::ReadStored(juce::InputStream& stream)
{
    std::int32_t count = 0;
    // A stream too short for its count is treated as empty and fails at the magic test below.
    if (!PresetFiles::ReadInt32(stream, count))
        count = 0;
    const std::size_t wanted = count > 0 ? static_cast<std::size_t>(count) : 0;
    const juce::int64 left = PresetFiles::BytesLeft(stream);
    m_buffer.clear();
    bool inPlace = false;
    if (auto* memory = dynamic_cast<juce::MemoryInputStream*>(&stream); memory != nullptr && left >= 0)
    {
        // A state held in memory is read where it lies: no copy of its 38.5 MB.
        const juce::int64 at = memory->getPosition();
        // The view now lies in the stream's own memory, so it is good only while the stream lives;
        // BufferRelease drops it at the end of the call.
        m_bytes = static_cast<const std::uint8_t*>(memory->getData()) + at;
        m_length = std::min(wanted, static_cast<std::size_t>(left));
        // An InflatedInputStream is asked for exactly this range, and that has to happen before
        // HasMagic looks at the first byte.
        if (auto* inflated = dynamic_cast<PresetFiles::InflatedInputStream*>(memory))
            inflated->Fill(static_cast<std::size_t>(at), static_cast<std::size_t>(at) + m_length);
        // Moves the stream past the block as a read would have, so the caller can go on with what
        // follows.
        memory->setPosition(at + static_cast<juce::int64>(m_length));
        inPlace = true;
    }
    else if (left >= 0)
    {
        // The smaller number wins: a count of 2000000000 with 100 bytes left asks for 100 bytes of
        // memory.
        m_buffer.resize(std::min(wanted, static_cast<std::size_t>(left)));
        const int got = m_buffer.empty() ? 0 : stream.read(m_buffer.data(), static_cast<int>(m_buffer.size()));
        m_buffer.resize(static_cast<std::size_t>(std::max(got, 0)));
    }
    else
    {
        // The length is unknown here, so the buffer grows by 1 MiB at a time and the loop ends at
        // the first short read. A wanted 2.5 MiB is read in pieces of 1, 1 and 0.5 MiB.
        constexpr std::size_t kPiece = std::size_t{1} << 20;
        m_buffer.clear();
        while (m_buffer.size() < wanted)
        {
            const std::size_t at = m_buffer.size();
            const std::size_t piece = std::min(kPiece, wanted - at);
            m_buffer.resize(at + piece);
            const int got = stream.read(m_buffer.data() + at, static_cast<int>(piece));
            // Cuts the buffer back to what arrived. A negative result counts as 0, as it would
            // turn into a huge size otherwise.
            m_buffer.resize(at + static_cast<std::size_t>(std::max(got, 0)));
            if (got < static_cast<int>(piece))
                break;
        }
    }
    if (!inPlace)
    {
        m_bytes = m_buffer.data();
        m_length = m_buffer.size();
    }
    // This is logged and not refused: CheckLayout decides whether the bytes that did arrive are
    // enough.
    if (m_length < wanted)
        MORVANE_LOG("preset", kLogError, "project stream of ", wanted, " bytes holds ", m_length);
    if (!HasMagic(m_bytes, m_length))
    {
        if (m_length > 0)
            MORVANE_LOG("preset", kLogError, "project stream without its magic");
        return false;
    }
    return true;
}

bool ZRKProjectPreset::CheckLayout(Layout& layout) const
{
    if (m_length < kProjectStreamHeaderBytes)
        return false;
    layout.version = m_bytes[8];
    // The size of the pattern block depends on the version, so the song can be found only after
    // the version byte is read.
    layout.songOffset = kProjectStreamHeaderBytes + GetPatternStreamForm(layout.version).BlockBytes();
    layout.songBytes = GetSongChunkBytes(m_bytes, m_length, layout.songOffset);
    layout.recordsOffset = layout.songOffset + layout.songBytes;
    // The pattern readers get a pointer and no length, so this test has to pass before one of them
    // is called.
    if (layout.songBytes == 0)
    {
        MORVANE_LOG("preset", kLogError, "project stream of version ", layout.version, " cut short");
        return false;
    }
    return true;
}

ProjectReadResult ZRKProjectPreset::ReadSong(const Layout& layout)
{
    std::size_t position = layout.songOffset;
    const SongChunkResult result =
        ReadSongChunk(m_patterns.GetSongForEdit(), m_bytes, m_length, position);
    // Runs after an unreadable chunk too, so the published image follows the edited song in both
    // cases.
    m_patterns.PublishSongImage();
    return result == SongChunkResult::kRead ? ProjectReadResult::kRead : ProjectReadResult::kSongUnreadable;
}

bool ZRKProjectPreset::IsReadableStream(const std::uint8_t* bytes, std::size_t length)
{
    // Eight bytes are compared: seven characters and the literal's closing zero, as in kMagic. The
    // tests are those of ReadStored and CheckLayout, made on plain bytes without changing a member
    // or logging.
    if (length < kProjectStreamHeaderBytes || std::memcmp(bytes, "PRJ ZRK", 8) != 0)
        return false;
    const std::size_t songOffset = kProjectStreamHeaderBytes + GetPatternStreamForm(bytes[8]).BlockBytes();
    return songOffset < length && GetSongChunkBytes(bytes, length, songOffset) != 0;
}

// The stream read whole and its layout checked: what a restore may go on from.
ProjectReadResult ZRKProjectPreset::ReadChecked(juce::InputStream& stream, Layout& layout)
{
    if (!ReadStored(stream))
        return ProjectReadResult::kWrongMagic;
    if (!CheckLayout(layout))
        return ProjectReadResult::kTruncated;
    return ProjectReadResult::kRead;
}

ProjectReadResult ZRKProjectPreset::ReadFromStream(juce::InputStream* stream, std::uint64_t newPatterns)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const BufferRelease release(*this);
    // Comes before the stream is looked at: a refused stream leaves the records at their defaults,
    // with version and patterns as they were.
    ResetRecords();
    if (stream == nullptr)
    {
        m_version = kProjectStreamVersion;
        m_patterns.InitPatternStore();
        return ProjectReadResult::kRead;
    }
    Layout layout;
    if (const ProjectReadResult read = ReadChecked(*stream, layout); read != ProjectReadResult::kRead)
        return read;
    m_version = static_cast<std::uint8_t>(layout.version);
    m_patterns.ReadPatternBlock(layout.version, m_bytes + kProjectStreamHeaderBytes, newPatterns);
    const ProjectReadResult result = ReadSong(layout);
    // The records are taken even when the song was unreadable; the result still tells the caller
    // about the song. ForceTopSpecWords has to follow, or the stream's own words would stand.
    ApplyRecords(static_cast<int>(layout.recordsOffset), false);
    ForceTopSpecWords();
    return result;
}

ProjectReadResult ZRKProjectPreset::ReadPatternsFromStream(juce::InputStream* stream)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const BufferRelease release(*this);
    if (stream == nullptr)
    {
        m_patterns.InitPatternStore();
        return ProjectReadResult::kRead;
    }
    Layout layout;
    if (const ProjectReadResult read = ReadChecked(*stream, layout); read != ProjectReadResult::kRead)
        return read;
    // Takes patterns and song and leaves the records and m_version as they are. The block is
    // converted by the stream's version, not the held one.
    m_patterns.ReadPatternBlock(layout.version, m_bytes + kProjectStreamHeaderBytes);
    return ReadSong(layout);
}

ProjectReadResult ZRKProjectPreset::ReadBankFromStream(juce::InputStream* stream, int sourceBank, int targetBank)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const BufferRelease release(*this);
    // A bank out of range changes nothing and leaves the stream unread, and the result is still
    // kRead.
    if (sourceBank < 0 || sourceBank >= kPatternBanks || targetBank < 0 || targetBank >= kPatternBanks)
        return ProjectReadResult::kRead;
    if (stream == nullptr)
    {
        m_patterns.ResetBank(targetBank, true);
        return ProjectReadResult::kRead;
    }
    Layout layout;
    if (const ProjectReadResult read = ReadChecked(*stream, layout); read != ProjectReadResult::kRead)
        return read;
    m_patterns.ReadPatternBankAt(layout.version, m_bytes + kProjectStreamHeaderBytes, sourceBank,
                                 targetBank);
    return ProjectReadResult::kRead;
}

ProjectReadResult ZRKProjectPreset::ReadPatternFromStream(juce::InputStream* stream, int sourceBank, int targetBank,
                                                          int sourcePattern, int targetPattern)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const BufferRelease release(*this);
    // A null from GetPatternToRead serves as the range test for source and target; nothing is read
    // or changed then, and the result is kRead.
    if (m_patterns.GetPatternToRead(sourceBank, sourcePattern) == nullptr ||
        m_patterns.GetPatternToRead(targetBank, targetPattern) == nullptr)
        return ProjectReadResult::kRead;
    if (stream == nullptr)
    {
        m_patterns.ResetPattern(targetBank, targetPattern, true);
        return ProjectReadResult::kRead;
    }
    Layout layout;
    if (const ProjectReadResult read = ReadChecked(*stream, layout); read != ProjectReadResult::kRead)
        return read;
    m_patterns.ReadPatternAt(layout.version, m_bytes + kProjectStreamHeaderBytes, sourceBank, sourcePattern,
                             targetBank, targetPattern);
    return ProjectReadResult::kRead;
}

ProjectReadResult ZRKProjectPreset::ReadMixerFromStream(juce::InputStream* stream)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const BufferRelease release(*this);
    if (stream == nullptr)
    {
        ResetRecordsOf(true);
        return ProjectReadResult::kRead;
    }
    Layout layout;
    if (const ProjectReadResult read = ReadChecked(*stream, layout); read != ProjectReadResult::kRead)
        return read;
    // No reset comes before this, so a mixer record that the stream lacks keeps its present words.
    // Without a stream, the branch above sets them to the defaults.
    ApplyRecords(static_cast<int>(layout.recordsOffset), true);
    return ProjectReadResult::kRead;
}

// --- comparing -------------------------------------------------------------------------

bool ZRKProjectPreset::MatchesStored(juce::InputStream* stream)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const BufferRelease release(*this);
    if (stream == nullptr || !ReadStored(*stream))
        return false;
    Layout layout;
    // Both sides have to be at the current version, because the pattern size and the step layout
    // used below belong to it.
    if (!CheckLayout(layout) || layout.version != m_version || layout.version != kProjectStreamVersion)
        return false;

    const std::size_t patternBytes = GetPatternStreamForm(kProjectStreamVersion).PatternBytes();
    for (int i = 0; i < kPatternCount; ++i)
    {
        // The patterns lie bank after bank in one run: index kPatternsPerBank + 2 is bank 1,
        // pattern 2. Four bytes of settings come first, then the steps, track by track.
        const std::uint8_t* stored = m_bytes + kProjectStreamHeaderBytes + static_cast<std::size_t>(i) * patternBytes;
        const PatternRecord& ours = *m_patterns.GetPatternToRead(i / kPatternsPerBank, i % kPatternsPerBank);
        if (stored[0] != ours.resolution || stored[1] != ours.length || stored[2] != ours.numerator ||
            stored[3] != ours.denominator)
            return false;
        // Equal bytes settle the whole pattern at once; the single steps are looked at only when
        // some byte differs.
        if (std::memcmp(stored + 4, ours.tracks, kPatternStepsBytes) == 0)
            continue;
        PatternStep step;
        for (int t = 0; t < kPatternTracks; ++t)
            for (int s = 0; s < kPatternSteps; ++s)
            {
                // The step is copied out because its place in the stream need not be aligned for a
                // PatternStep.
                std::memcpy(&step, stored + 4 + static_cast<std::size_t>(t * kPatternSteps + s) * kPatternStepBytes,
                            kPatternStepBytes);
                if (!SameStep(step, ours.tracks[t][s]))
                    return false;
            }
    }

    RecordWalk walk(m_bytes, static_cast<int>(m_length), static_cast<int>(layout.recordsOffset));
    WalkedRecord record;
    while (walk.Next(record))
    {
        const int index = TargetIndex(record);
        // What a restore never takes makes no difference.
        if (index < 0 || kRecordTable[index].slot == kStereoFilterSlot)
            continue;
        const MasterRecord& entry = kRecordTable[index];
        // Compared byte for byte with the header included, so the stored length word has to be the
        // table's too. The size is tested first, which keeps the compare inside the record.
        if (record.version != entry.version || record.bytes != 2 * entry.words ||
            std::memcmp(m_bytes + record.offset, m_records + kPlaces.wordOffset[index],
                        static_cast<std::size_t>(record.bytes)) != 0)
            return false;
    }
    // The walk has to reach the end of the view, so bytes it could not take as records count as a
    // difference.
    return walk.Position() == static_cast<int>(m_length);
}

} // namespace Morvane::Kelto
