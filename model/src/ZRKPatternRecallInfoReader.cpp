/*
 * Keeps the banks of step patterns and the song in memory, edits them, saves and restores them,
 * and lets the audio engine read them while other code changes them. One state byte per pattern
 * decides everything: a pattern never written costs no copied steps and reads as one shared
 * default, and the first edit copies that default in under a per-pattern claim. Reads go through
 * GetPatternToRead, edits through GetPattern, followed by a store of the state byte. The song
 * reaches the engine as a separate image, swapped in by pointer, with replaced images kept for a
 * while.
 */
#include "model/ZRKPatternRecallInfoReader.h"

#include "model/SongArchive.h"

#include "engine/product/PatternRecord.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <array>
#include <thread>
#include <cstring>

namespace Morvane::Kelto {

namespace {

// SanitizeStep turns a lane value above 0 but below this into an empty one; exactly 0 is kept.
constexpr float kSmallestValue = 0.00001f;
// How long a replaced song image stays readable: far longer than any host block.
constexpr std::uint32_t kRetiredImageMilliseconds = 2000;

// The range is half open: with a count of 4, the values 0 to 3 pass, while 4 and -1 fail.
bool InRange(int value, int count)
{
    return value >= 0 && value < count;
}

// Keeps the low eight bits and does not clamp: 256 becomes 0 and -1 becomes 255. Callers that need
// clamping use TruncateToByte.
std::uint8_t ToByte(int value)
{
    return static_cast<std::uint8_t>(value);
}

// Gives a pointer to a member, so one getter and one setter can serve all four step bytes. A value
// outside the enumeration falls through to repeat.
std::uint8_t PatternStep::*StepByteField(StepByte byte)
{
    switch (byte)
    {
        case StepByte::kTrig: return &PatternStep::trig;
        case StepByte::kAccent: return &PatternStep::accent;
        case StepByte::kPosition: return &PatternStep::position;
        case StepByte::kRepeat: break;
    }
    return &PatternStep::repeat;
}

// A float value truncated toward zero and held to a byte's range (NaN gives 0).
std::uint8_t TruncateToByte(float value)
{
    // Written as a negated test because a comparison with NaN is false, so NaN leaves here
    // together with zero and the negatives.
    if (!(value > 0.0f))
        return 0;
    // Tested before the cast, since converting a float beyond the byte's range is undefined. 254.9
    // passes and truncates to 254.
    if (value >= 255.0f)
        return 255;
    return static_cast<std::uint8_t>(value);
}

// Tells UpdateLanePresence whether a lane's mask bit may go: one value left in the lane is enough
// to keep it.
bool AllLaneValuesEmpty(const PatternStep& step, int lane)
{
    for (int k = 0; k < kLaneValues; ++k)
        if (GetStepValue(step, lane, k) != kEmptyLaneValue)
            return false;
    return true;
}

// Bits 2 and 3 set give 2. Bits at or above kStepLanes are ignored, and -1 means that no lane was
// named.
int LowestLane(std::uint64_t laneBits)
{
    for (int lane = 0; lane < kStepLanes; ++lane)
        if ((laneBits >> lane) & 1u)
            return lane;
    return -1;
}

// The in-memory modified byte of a pattern in the store: 0 never written (it reads as the
// default pattern, whose flag is 1), 1 marked, 2 written and not marked. Reached atomically:
// the engine reads it to choose between the store's bytes and the default pattern.
constexpr std::uint8_t kNeverWritten = 0;
constexpr std::uint8_t kMarked = 1;
constexpr std::uint8_t kUnmarked = 2;

// The acquire pairs with the release in StoreState: whoever sees a written state also sees the
// pattern bytes stored before it. The const_cast is there because atomic_ref takes a non-const
// object; the byte is only read.
std::uint8_t LoadState(const PatternRecord& record)
{
    return std::atomic_ref<std::uint8_t>(const_cast<std::uint8_t&>(record.modified)).load(std::memory_order_acquire);
}

// Call this after the pattern's other bytes are written. The release order is what keeps a reader
// from seeing the new state with old steps.
void StoreState(PatternRecord& record, std::uint8_t state)
{
    std::atomic_ref<std::uint8_t>(record.modified).store(state, std::memory_order_release);
}

// Patterns lie bank after bank, so pattern 0 of bank 1 has index kPatternsPerBank. Nothing is
// checked here; callers test both numbers first.
int PatternIndex(int bank, int pattern)
{
    return bank * kPatternsPerBank + pattern;
}

// A stored version-7 pattern that is exactly a new one.
bool IsStoredDefaultPattern(const std::uint8_t* bytes)
{
    // Four header bytes come first and the steps follow at offset 4. The steps must match bit for
    // bit, so a float that is equal in value but stored differently counts as a change.
    const PatternRecord& made = GetDefaultPattern();
    return bytes[0] == made.resolution && bytes[1] == made.length && bytes[2] == made.numerator &&
           bytes[3] == made.denominator && std::memcmp(bytes + 4, made.tracks, kPatternStepsBytes) == 0;
}

// The steady clock does not jump when the system time is set. Cut to 32 bits, the count wraps
// after about 49 days, so it serves for short differences and not as a time.
std::uint32_t NowMilliseconds()
{
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// A version 4 pattern stored no time signature: it follows from the length in quarters.
void DeriveTimeSignature(PatternRecord& pattern)
{
    // With 4 steps to the quarter, a length of 16 gives 4 quarters. The largest power of two that
    // divides 4 is 4, and the largest n with n * 4 <= 16 is 4, so the result is 4/4.
    const float quarters =
        static_cast<float>(pattern.length) / static_cast<float>(GetStepsPerQuarter(pattern.resolution));
    const int q = static_cast<int>(quarters);
    // Stays 64 when the pattern is shorter than one quarter, where q is 0 and every candidate
    // would divide it.
    int denominator = 64;
    if (q != 0)
        for (int candidate : {64, 32, 16, 8, 4, 2, 1})
            if (q % candidate == 0)
            {
                denominator = candidate;
                break;
            }
    // The search runs down from 64, so the first n that fits is the largest, and the numerator
    // cannot pass 64.
    int numerator = 0;
    for (int n = 64; n >= 0; --n)
        if (n * denominator <= pattern.length)
        {
            numerator = n;
            break;
        }
    // The numerator counts steps here and can be a multiple of the denominator. With 4 steps to
    // the quarter, a length of 24 gives q = 6, denominator 2 and numerator 12, which is divided
    // down to 6/2.
    if (numerator > denominator && numerator % denominator == 0)
        numerator /= denominator;
    pattern.numerator = ToByte(numerator);
    pattern.denominator = ToByte(denominator);
}

} // namespace

// Gives the header and step sizes from which all offsets into a stored block are worked out.
// ReadPattern and ReadStep must agree with it, or each pattern after the first is read from the
// wrong place.
PatternStreamForm GetPatternStreamForm(int version)
{
    const std::size_t header = version >= 5 ? 4 : 2;
    if (version == kPatternStreamVersion)
        return {header, kPatternStepBytes};
    // The step layout of a later version is not known, so its size is 0. ReadStep then leaves such
    // steps in their reset state.
    if (version > kPatternStreamVersion)
        return {header, 0};
    // The 48 bytes between the two sizes are the three more lanes that ReadStep takes from version
    // 4 on: 12 instead of 9, at 16 bytes each.
    return {header, version >= 4 ? std::size_t{200} : std::size_t{152}};
}

// m_patterns points into m_memory, and members are initialised in the order of their declaration,
// so m_memory has to be declared before it.
ZRKPatternRecallInfoReader::ZRKPatternRecallInfoReader()
    : m_memory(kPatternStoreBytes), m_patterns(static_cast<PatternRecord*>(m_memory.Data()))
{
    // Records are laid over raw bytes, and WriteDefaultPatternBlock casts to steps at whatever
    // offset the output has reached. Both need types without an alignment demand.
    static_assert(alignof(PatternRecord) == 1);
    // Made here, so never first on the audio thread.
    GetDefaultPattern();
    // Also publishes an image of an empty song, so GetSongImage has something to return once
    // construction is done.
    InitPatternStore();
}

ZRKPatternRecallInfoReader::~ZRKPatternRecallInfoReader() = default;

// --- the engine's seam -----------------------------------------------------------------

int ZRKPatternRecallInfoReader::GetPatternLength(int bank, int pattern, bool)
{
    // The flag is ignored; both overloads give the same length.
    return GetPatternLength(bank, pattern);
}

// The pointer must be fetched afresh and not kept: once SetSong has replaced the image, a later
// publish may free it after kRetiredImageMilliseconds.
const SongImage* ZRKPatternRecallInfoReader::GetSongImage()
{
    return m_publishedImage.load(std::memory_order_acquire);
}

// Hands out the raw store, where a never-written pattern may hold any old steps. The reader has to
// look at each pattern's modified byte and use the default pattern when it is 0; GetPatternBytes
// makes that choice itself.
const std::uint8_t* ZRKPatternRecallInfoReader::GetPatternBanks()
{
    return reinterpret_cast<const std::uint8_t*>(m_patterns);
}

// The same memory for writing. No pattern is created or marked here, so a pattern must be obtained
// through GetRecordingPattern before its steps count.
std::uint8_t* ZRKPatternRecallInfoReader::GetRecordingBanks()
{
    return reinterpret_cast<std::uint8_t*>(m_patterns);
}

const std::uint8_t* ZRKPatternRecallInfoReader::GetPatternBytes(int bank, int pattern)
{
    return reinterpret_cast<const std::uint8_t*>(GetPatternToRead(bank, pattern));
}

// Unlike GetPattern this does not wait: it returns null when another thread holds the claim on a
// never-written pattern, as well as for numbers out of range. The caller must be ready to try
// again later.
std::uint8_t* ZRKPatternRecallInfoReader::GetRecordingPattern(int bank, int pattern)
{
    if (!InRange(bank, kPatternBanks) || !InRange(pattern, kPatternsPerBank))
        return nullptr;
    return reinterpret_cast<std::uint8_t*>(Materialise(PatternIndex(bank, pattern), false));
}

// --- never-written patterns ------------------------------------------------------------

bool ZRKPatternRecallInfoReader::Claim(int index, bool wait)
{
    // One flag per pattern, so work on one pattern does not hold up another.
    std::atomic<bool>& claimed = m_claimed[static_cast<std::size_t>(index)];
    // exchange returns the former value: false means this call took the claim, true that someone
    // else has it. The acquire makes the last holder's writes visible.
    while (claimed.exchange(true, std::memory_order_acquire))
    {
        if (!wait)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Only the thread that holds the claim may call this, as the flag does not record its owner. The
// release passes the holder's writes on to the next claimant.
void ZRKPatternRecallInfoReader::Unclaim(int index)
{
    m_claimed[static_cast<std::size_t>(index)].store(false, std::memory_order_release);
}

// Turns a never-written pattern into a real one with the default's contents. With wait false it
// neither spins nor makes the call that maps the pages, and it returns null if the claim is taken.
PatternRecord* ZRKPatternRecallInfoReader::Materialise(int index, bool wait)
{
    PatternRecord& record = m_patterns[index];
    // A written pattern needs no claim, so ordinary edits pay only for one atomic load.
    if (LoadState(record) != kNeverWritten)
        return &record;
    if (!Claim(index, wait))
        return nullptr;
    // Looked at again under the claim: another thread may have created the pattern, and even
    // edited it, since the first look, and copying the default now would wipe that out.
    if (LoadState(record) == kNeverWritten)
    {
        if (wait)
            PopulateRecord(index);
        // Every byte but the flag, which goes last: a reader sees the default until then.
        const PatternRecord& made = GetDefaultPattern();
        record.resolution = made.resolution;
        record.length = made.length;
        record.numerator = made.numerator;
        record.denominator = made.denominator;
        std::memcpy(record.tracks, made.tracks, kPatternStepsBytes);
        // Marked matches what the pattern read as before, so creating it does not change what
        // GetModifiedFlag reports.
        StoreState(record, kMarked);
    }
    Unclaim(index);
    return &record;
}

void ZRKPatternRecallInfoReader::PopulateRecord(int index)
{
    // A pattern's 600 KB written whole: its pages mapped in one call, not faulted one by one
    // (most of what copying a written pattern in at a project's load cost).
    m_memory.Populate(static_cast<std::size_t>(index) * kPatternRecordBytes, kPatternRecordBytes);
}

void ZRKPatternRecallInfoReader::MakeNew(int index)
{
    // A store into a page never touched would map it: look first.
    PatternRecord& record = m_patterns[index];
    if (LoadState(record) == kNeverWritten)
        return;
    // Waits out a thread that is filling this pattern; otherwise its final store of the flag could
    // bring the pattern back after it was made new.
    Claim(index, true);
    // Only the flag changes. The old steps stay in memory unread until Materialise copies the
    // default over them.
    StoreState(record, kNeverWritten);
    Unclaim(index);
}

void ZRKPatternRecallInfoReader::ReadPatternInto(int version, const std::uint8_t* bytes, int index)
{
    // Only the current version is stored byte for byte as in memory, so only it can be compared
    // directly. A match is kept as never written, which saves the copy and the memory behind it.
    if (version == kPatternStreamVersion && IsStoredDefaultPattern(bytes))
    {
        MakeNew(index);
        return;
    }
    // ReadPattern writes every byte and sets the flag last.
    Claim(index, true);
    PopulateRecord(index);
    ReadPattern(version, bytes, m_patterns[index]);
    Unclaim(index);
}

// Creates nothing, so looking at a pattern costs no memory. The result may be the default shared
// by all never-written patterns; it is null only for numbers out of range.
const PatternRecord* ZRKPatternRecallInfoReader::GetPatternToRead(int bank, int pattern) const
{
    if (!InRange(bank, kPatternBanks) || !InRange(pattern, kPatternsPerBank))
        return nullptr;
    const PatternRecord& record = m_patterns[PatternIndex(bank, pattern)];
    return LoadState(record) != kNeverWritten ? &record : &GetDefaultPattern();
}

// False for numbers out of range too. The clearing methods ask this first, because GetPattern
// would create a whole pattern just to clear it.
bool ZRKPatternRecallInfoReader::IsPatternWritten(int bank, int pattern) const
{
    if (!InRange(bank, kPatternBanks) || !InRange(pattern, kPatternsPerBank))
        return false;
    return LoadState(m_patterns[PatternIndex(bank, pattern)]) != kNeverWritten;
}

const PatternStep* ZRKPatternRecallInfoReader::GetStepToRead(int bank, int pattern, int track, int step) const
{
    const PatternRecord* record = GetPatternToRead(bank, pattern);
    if (record == nullptr || !InRange(track, kPatternTracks) || !InRange(step, kPatternSteps))
        return nullptr;
    return &record->tracks[track][step];
}

// --- access ----------------------------------------------------------------------------

PatternRecord* ZRKPatternRecallInfoReader::GetPattern(int bank, int pattern)
{
    if (!InRange(bank, kPatternBanks) || !InRange(pattern, kPatternsPerBank))
        return nullptr;
    // Waits if need be and creates the pattern when it was never written. Code that only reads
    // should use GetPatternToRead.
    return Materialise(PatternIndex(bank, pattern), true);
}

// The step is writable, and whoever writes to it must call MarkPattern afterwards.
PatternStep* ZRKPatternRecallInfoReader::GetStep(int bank, int pattern, int track, int step)
{
    PatternRecord* record = GetPattern(bank, pattern);
    if (record == nullptr || !InRange(track, kPatternTracks) || !InRange(step, kPatternSteps))
        return nullptr;
    return &record->tracks[track][step];
}

// The release store here also publishes the step bytes the caller has just changed, so it belongs
// after the edit.
void ZRKPatternRecallInfoReader::MarkPattern(int bank, int pattern)
{
    if (PatternRecord* record = GetPattern(bank, pattern))
        StoreState(*record, kMarked);
}

// Bad coordinates give the empty value, so a caller cannot tell them from a lane that holds
// nothing.
float ZRKPatternRecallInfoReader::GetLane(int lane, int bank, int pattern, int track, int step, int k)
{
    const PatternStep* s = GetStepToRead(bank, pattern, track, step);
    if (s == nullptr || !InRange(lane, kStepLanes) || !InRange(k, kLaneValues))
        return kEmptyLaneValue;
    return GetStepValue(*s, lane, k);
}

// Bad coordinates are ignored. SetStepField follows this with UpdateLanePresence to bring the
// step's lane mask into line with the new value.
void ZRKPatternRecallInfoReader::SetLane(int lane, int bank, int pattern, int track, int step, int k, float value)
{
    PatternStep* s = GetStep(bank, pattern, track, step);
    if (s == nullptr || !InRange(lane, kStepLanes) || !InRange(k, kLaneValues))
        return;
    SetStepValue(*s, lane, k, value);
    MarkPattern(bank, pattern);
}

// --- reading ---------------------------------------------------------------------------

int ZRKPatternRecallInfoReader::GetPatternResolution(int bank, int pattern)
{
    const PatternRecord* record = GetPatternToRead(bank, pattern);
    return record != nullptr ? record->resolution : 0;
}

int ZRKPatternRecallInfoReader::GetPatternLength(int bank, int pattern)
{
    const PatternRecord* record = GetPatternToRead(bank, pattern);
    return record != nullptr ? record->length : 0;
}

// Takes the step before the track, the reverse of GetStepToRead and the lane getters. Both are
// plain integers, so the compiler will not notice a swap.
int ZRKPatternRecallInfoReader::GetStepByte(StepByte byte, int bank, int pattern, int step, int track)
{
    const PatternStep* s = GetStepToRead(bank, pattern, track, step);
    return s != nullptr ? s->*StepByteField(byte) : 0;
}

float ZRKPatternRecallInfoReader::GetPanValue(int bank, int pattern, int track, int step, int k)
{
    return GetLane(kPanLane, bank, pattern, track, step, k);
}

float ZRKPatternRecallInfoReader::GetVolumeValue(int bank, int pattern, int track, int step, int k)
{
    return GetLane(kVolumeLane, bank, pattern, track, step, k);
}

float ZRKPatternRecallInfoReader::GetCutoffValue(int bank, int pattern, int track, int step, int k)
{
    return GetLane(kCutoffLane, bank, pattern, track, step, k);
}

float ZRKPatternRecallInfoReader::GetResonanceValue(int bank, int pattern, int track, int step, int k)
{
    return GetLane(kResonanceLane, bank, pattern, track, step, k);
}

float ZRKPatternRecallInfoReader::GetAux1Value(int bank, int pattern, int track, int step, int k)
{
    return GetLane(kAux1Lane, bank, pattern, track, step, k);
}

float ZRKPatternRecallInfoReader::GetAux2Value(int bank, int pattern, int track, int step, int k)
{
    return GetLane(kAux2Lane, bank, pattern, track, step, k);
}

float ZRKPatternRecallInfoReader::GetLaneValue(int lane, int bank, int pattern, int track, int step, int k)
{
    // Callers count these six lanes from 0 to 5; kFirstInstrumentLane shifts them to their place
    // among all the lanes of a step.
    if (!InRange(lane, 6))
        return kEmptyLaneValue;
    return GetLane(kFirstInstrumentLane + lane, bank, pattern, track, step, k);
}

void ZRKPatternRecallInfoReader::SetLaneValue(int lane, int bank, int pattern, int track, int step, int k,
                                              float value)
{
    if (InRange(lane, 6))
        SetLane(kFirstInstrumentLane + lane, bank, pattern, track, step, k, value);
}

// Only trig and accent count. A pattern that holds nothing but lane values is empty here, and so
// is one with numbers out of range.
bool ZRKPatternRecallInfoReader::IsPatternEmpty(int bank, int pattern)
{
    const PatternRecord* record = GetPatternToRead(bank, pattern);
    if (record == nullptr)
        return true;
    for (const auto& track : record->tracks)
        for (const PatternStep& step : track)
            if (step.trig != 0 || step.accent != 0)
                return false;
    return true;
}

// Lane types below kStepLanes are indexes of float lanes. The higher ones name bytes of the step,
// for which k has no meaning and is not checked.
float ZRKPatternRecallInfoReader::GetLaneValueByType(int laneType, int bank, int pattern, int track, int step, int k)
{
    if (InRange(laneType, kStepLanes))
        return GetLane(laneType, bank, pattern, track, step, k);
    const PatternStep* s = GetStepToRead(bank, pattern, track, step);
    if (s == nullptr)
        return kEmptyLaneValue;
    switch (laneType)
    {
    // These bytes come back scaled: a repeat of 5 gives 0.5, a position of 255 gives 1 and a trig
    // of 127 gives 1. SetStepField takes the plain byte value, so a result from here cannot be
    // handed back to it unscaled.
    case kLaneTypeRepeat: return static_cast<float>(s->repeat) * 0.1f;
    case kLaneTypePosition: return static_cast<float>(s->position) / 255.0f;
    case kLaneTypeTrig: return static_cast<float>(s->trig) / 127.0f;
    default: return kEmptyLaneValue;
    }
}

// --- the store -------------------------------------------------------------------------

void ZRKPatternRecallInfoReader::InitPatternStore()
{
    for (int i = 0; i < kPatternCount; ++i)
        MakeNew(i);
    SetSong(Song());
}

void ZRKPatternRecallInfoReader::InitPatternData(PatternRecord& pattern)
{
    FillDefaultPattern(pattern);
}

void ZRKPatternRecallInfoReader::InitPatternTrack(PatternStep* track)
{
    ResetTrackSteps(track);
}

void ZRKPatternRecallInfoReader::ResetStep(PatternStep& step)
{
    ResetPatternStep(step);
}

// The pointer must lead to a full track of kPatternSteps steps.
void ZRKPatternRecallInfoReader::ResetTrackSteps(PatternStep* track)
{
    for (int s = 0; s < kPatternSteps; ++s)
        ResetPatternStep(track[s]);
}

void ZRKPatternRecallInfoReader::ResetPattern(int bank, int pattern, bool withHeader)
{
    // A new pattern is one never written; the steps of one never written are new already.
    if (withHeader && InRange(bank, kPatternBanks) && InRange(pattern, kPatternsPerBank))
        MakeNew(PatternIndex(bank, pattern));
    // A full reset ends here, since MakeNew has just turned the pattern into a never-written one.
    // Without the header, a written pattern goes on and loses its steps but keeps its resolution,
    // length and time signature.
    if (!IsPatternWritten(bank, pattern))
        return;
    PatternRecord* record = GetPattern(bank, pattern);
    if (withHeader)
    {
        record->resolution = kDefaultResolution;
        record->length = kDefaultPatternLength;
        record->numerator = kDefaultNumerator;
        record->denominator = kDefaultDenominator;
    }
    for (auto& track : record->tracks)
        ResetTrackSteps(track);
    StoreState(*record, kMarked);
}

// A bank out of range does nothing, as ResetPattern checks it for each pattern.
void ZRKPatternRecallInfoReader::ResetBank(int bank, bool withHeader)
{
    for (int p = 0; p < kPatternsPerBank; ++p)
        ResetPattern(bank, p, withHeader);
}

void ZRKPatternRecallInfoReader::ClearTrack(int bank, int pattern, int track)
{
    // Nothing to clear in a pattern never written, and it reads as marked.
    if (!IsPatternWritten(bank, pattern))
        return;
    PatternRecord* record = GetPattern(bank, pattern);
    if (record == nullptr || !InRange(track, kPatternTracks))
        return;
    ResetTrackSteps(record->tracks[track]);
    StoreState(*record, kMarked);
}

void ZRKPatternRecallInfoReader::ResetStepAt(int bank, int pattern, int track, int step)
{
    // Nothing to clear in a pattern never written, and it reads as marked.
    if (!IsPatternWritten(bank, pattern))
        return;
    if (PatternStep* s = GetStep(bank, pattern, track, step))
    {
        ResetPatternStep(*s);
        MarkPattern(bank, pattern);
    }
}

// Handles the float lanes, repeat and position. Trigs are left alone whatever the lane type.
void ZRKPatternRecallInfoReader::ClearTrackLane(int bank, int pattern, int track, int laneType)
{
    // Nothing to clear in a pattern never written, and it reads as marked.
    if (!IsPatternWritten(bank, pattern))
        return;
    PatternRecord* record = GetPattern(bank, pattern);
    if (record == nullptr || !InRange(track, kPatternTracks))
        return;
    for (PatternStep& step : record->tracks[track])
    {
        if (InRange(laneType, kStepLanes))
        {
            for (int k = 0; k < kLaneValues; ++k)
                SetStepValue(step, laneType, k, kEmptyLaneValue);
            // The mask bit has to go along with the values, because TrackLaneHasData looks at the
            // mask and not at the values. The one being shifted is 64 bits wide, so lanes from 32
            // up work as well.
            SetLaneMask(step, GetLaneMask(step) & ~(std::uint64_t{1} << laneType));
        }
        else if (laneType == kLaneTypeRepeat)
            step.repeat = 0;
        else if (laneType == kLaneTypePosition)
            step.position = kStepOnGrid;
    }
    StoreState(*record, kMarked);
}

// Resets the whole step and puts trig and accent back, so lane values, mask, repeat and position
// are all lost while the notes stay.
void ZRKPatternRecallInfoReader::ClearStepAutomation(PatternStep& step)
{
    const std::uint8_t trig = step.trig;
    const std::uint8_t accent = step.accent;
    ResetPatternStep(step);
    step.trig = trig;
    step.accent = accent;
}

void ZRKPatternRecallInfoReader::ClearTrackAutomation(int bank, int pattern, int track)
{
    // Nothing to clear in a pattern never written, and it reads as marked.
    if (!IsPatternWritten(bank, pattern))
        return;
    PatternRecord* record = GetPattern(bank, pattern);
    if (record == nullptr || !InRange(track, kPatternTracks))
        return;
    for (PatternStep& step : record->tracks[track])
        ClearStepAutomation(step);
    StoreState(*record, kMarked);
}

void ZRKPatternRecallInfoReader::ClearPatternAutomation(int bank, int pattern)
{
    // Nothing to clear in a pattern never written, and it reads as marked.
    if (!IsPatternWritten(bank, pattern))
        return;
    PatternRecord* record = GetPattern(bank, pattern);
    if (record == nullptr)
        return;
    for (auto& track : record->tracks)
        for (PatternStep& step : track)
            ClearStepAutomation(step);
}

// Changes only the header: steps beyond the new length keep their contents and return if the
// pattern is made longer again.
void ZRKPatternRecallInfoReader::SetPatternLength(int bank, int pattern, int length)
{
    if (PatternRecord* record = GetPattern(bank, pattern))
    {
        record->length = ToByte(length);
        StoreState(*record, kMarked);
    }
}

void ZRKPatternRecallInfoReader::SetPatternResolution(int bank, int pattern, int resolution)
{
    if (PatternRecord* record = GetPattern(bank, pattern))
    {
        record->resolution = ToByte(resolution);
        StoreState(*record, kMarked);
    }
}

void ZRKPatternRecallInfoReader::SetPatternTimeBytes(int bank, int pattern, int numerator, int denominator)
{
    if (PatternRecord* record = GetPattern(bank, pattern))
    {
        record->numerator = ToByte(numerator);
        record->denominator = ToByte(denominator);
        StoreState(*record, kMarked);
    }
}

// Both outputs are set in every case, to 0 for numbers out of range.
void ZRKPatternRecallInfoReader::GetPatternTimeBytes(int bank, int pattern, int& numerator, int& denominator)
{
    const PatternRecord* record = GetPatternToRead(bank, pattern);
    numerator = record != nullptr ? record->numerator : 0;
    denominator = record != nullptr ? record->denominator : 0;
}

// A never-written pattern reports 1, because the default record that stands in for it carries the
// marked state.
int ZRKPatternRecallInfoReader::GetModifiedFlag(int bank, int pattern)
{
    const PatternRecord* record = GetPatternToRead(bank, pattern);
    return record != nullptr && LoadState(*record) != kUnmarked ? 1 : 0;
}

// Creates a never-written pattern, as the unmarked state can only be held by a record with steps
// of its own.
void ZRKPatternRecallInfoReader::ClearModifiedFlag(int bank, int pattern)
{
    if (PatternRecord* record = GetPattern(bank, pattern))
        StoreState(*record, kUnmarked);
}

// Takes the step before the track, as GetStepByte does. The value wraps to a byte, unlike in
// SetStepField, which clamps.
void ZRKPatternRecallInfoReader::SetStepByte(StepByte byte, int bank, int pattern, int step, int track, int value)
{
    if (PatternStep* s = GetStep(bank, pattern, track, step))
    {
        s->*StepByteField(byte) = ToByte(value);
        MarkPattern(bank, pattern);
    }
}

void ZRKPatternRecallInfoReader::SetStepTrigAndPosition(int bank, int pattern, int step, int track, int trig,
                                                        int position)
{
    if (PatternStep* s = GetStep(bank, pattern, track, step))
    {
        s->trig = ToByte(trig);
        s->position = ToByte(position);
        MarkPattern(bank, pattern);
    }
}

void ZRKPatternRecallInfoReader::SetCutoffValue(int bank, int pattern, int track, int step, int k, float value)
{
    SetLane(kCutoffLane, bank, pattern, track, step, k, value);
}

void ZRKPatternRecallInfoReader::SetResonanceValue(int bank, int pattern, int track, int step, int k, float value)
{
    SetLane(kResonanceLane, bank, pattern, track, step, k, value);
}

void ZRKPatternRecallInfoReader::SetVolumeValue(int bank, int pattern, int track, int step, int k, float value)
{
    SetLane(kVolumeLane, bank, pattern, track, step, k, value);
}

void ZRKPatternRecallInfoReader::SetPanValue(int bank, int pattern, int track, int step, int k, float value)
{
    SetLane(kPanLane, bank, pattern, track, step, k, value);
}

void ZRKPatternRecallInfoReader::SetAux1Value(int bank, int pattern, int track, int step, int k, float value)
{
    SetLane(kAux1Lane, bank, pattern, track, step, k, value);
}

void ZRKPatternRecallInfoReader::SetAux2Value(int bank, int pattern, int track, int step, int k, float value)
{
    SetLane(kAux2Lane, bank, pattern, track, step, k, value);
}

// The lanes of the two effects lie one group after the other: lane 2 of effect 1 is kFirstFxLane +
// kFxLanesPerEffect + 2. Both numbers are checked first, since too high a lane of effect 0 would
// land in effect 1.
void ZRKPatternRecallInfoReader::SetFxLaneValue(int bank, int pattern, int track, int effect, int lane, int step,
                                                int k, float value)
{
    if (InRange(effect, 2) && InRange(lane, kFxLanesPerEffect))
        SetLane(kFirstFxLane + kFxLanesPerEffect * effect + lane, bank, pattern, track, step, k, value);
}

float ZRKPatternRecallInfoReader::GetStepLaneValue(int bank, int pattern, int track, int effect, int lane, int step,
                                                   int k)
{
    if (!InRange(effect, 2) || !InRange(lane, kFxLanesPerEffect))
        return kEmptyLaneValue;
    return GetLane(kFirstFxLane + kFxLanesPerEffect * effect + lane, bank, pattern, track, step, k);
}

// Bit n stands for lane n. 0 means either that no lane has data or that the coordinates were out
// of range.
std::uint64_t ZRKPatternRecallInfoReader::GetStepLaneMask(int bank, int pattern, int track, int step)
{
    const PatternStep* s = GetStepToRead(bank, pattern, track, step);
    return s != nullptr ? GetLaneMask(*s) : 0;
}

// Call this after the value is stored, as the test for an empty lane reads the step. Only the
// lowest lane in laneBits is treated: with bits 2 and 3 set, lane 3 is left as it was. The pattern
// is not marked here.
void ZRKPatternRecallInfoReader::UpdateLanePresence(int bank, int pattern, int track, int step,
                                                    std::uint64_t laneBits, float value)
{
    PatternStep* s = GetStep(bank, pattern, track, step);
    const int lane = LowestLane(laneBits);
    if (s == nullptr || lane < 0)
        return;
    const std::uint64_t bit = std::uint64_t{1} << lane;
    // A real value sets the bit at once. An empty one clears it only when the lane's other values
    // are empty too, so erasing one of several leaves the lane present.
    if (value != kEmptyLaneValue)
        SetLaneMask(*s, GetLaneMask(*s) | bit);
    else if (AllLaneValuesEmpty(*s, lane))
        SetLaneMask(*s, GetLaneMask(*s) & ~bit);
}

void ZRKPatternRecallInfoReader::SetStepField(int laneType, int bank, int pattern, int track, int step, int k,
                                              float value)
{
    PatternStep* s = GetStep(bank, pattern, track, step);
    if (s == nullptr)
        return;
    if (InRange(laneType, kStepLanes))
    {
        // Checked here although SetLane checks it too: that call would drop the value silently,
        // and the mask update below would then set a bit for a value that was not stored.
        if (!InRange(k, kLaneValues))
            return;
        // Both branches reach SetLane with the same lane index; the first takes the base off and
        // SetLaneValue adds it again.
        if (laneType >= kFirstInstrumentLane && laneType < kFirstFxLane)
            SetLaneValue(laneType - kFirstInstrumentLane, bank, pattern, track, step, k, value);
        else
            SetLane(laneType, bank, pattern, track, step, k, value);
        UpdateLanePresence(bank, pattern, track, step, std::uint64_t{1} << laneType, value);
        return;
    }
    switch (laneType)
    {
    // The byte fields take plain values, truncated and clamped: 3.9 stores 3 and 300 stores 255.
    case kLaneTypeRepeat: s->repeat = TruncateToByte(value); break;
    case kLaneTypePosition: s->position = TruncateToByte(value); break;
    case kLaneTypeTrig: s->trig = TruncateToByte(value); break;
    // Returns rather than breaks, so an unknown lane type does not mark the pattern.
    default: return;
    }
    MarkPattern(bank, pattern);
}

// For float lanes this trusts the mask, so it is only as good as the last UpdateLanePresence or
// SanitizeStep. Position counts as data when it differs from kStepOnGrid, not when it differs from
// 0.
bool ZRKPatternRecallInfoReader::TrackLaneHasData(int bank, int pattern, int track, int laneType)
{
    const PatternRecord* record = GetPatternToRead(bank, pattern);
    if (record == nullptr || !InRange(track, kPatternTracks))
        return false;
    for (const PatternStep& step : record->tracks[track])
    {
        if (InRange(laneType, kStepLanes))
        {
            if ((GetLaneMask(step) >> laneType) & 1u)
                return true;
        }
        else if ((laneType == kLaneTypeRepeat && step.repeat != 0) ||
                 (laneType == kLaneTypePosition && step.position != kStepOnGrid) ||
                 (laneType == kLaneTypeTrig && step.trig != 0))
            return true;
    }
    return false;
}

bool ZRKPatternRecallInfoReader::AreAllPatternsEmpty()
{
    for (int b = 0; b < kPatternBanks; ++b)
        for (int p = 0; p < kPatternsPerBank; ++p)
            if (!IsPatternEmpty(b, p))
                return false;
    return true;
}

void ZRKPatternRecallInfoReader::SanitizeStep(PatternStep& step, bool lane6Only)
{
    // Every track of every pattern passes here on each restore, and most steps are empty: an
    // empty step is told by one comparison. Others are checked in a local copy, written back
    // only when a value changed.
    static const auto kEmptyValues = [] {
        std::array<float, kStepLanes * kLaneValues> empty;
        empty.fill(kEmptyLaneValue);
        return empty;
    }();
    static_assert(sizeof(kEmptyValues) == sizeof(step.values));
    if (std::memcmp(step.values, kEmptyValues.data(), sizeof(step.values)) == 0)
    {
        // The mask is cleared even so, as the stored one may name lanes that hold nothing.
        SetLaneMask(step, 0);
        return;
    }
    float values[kStepLanes * kLaneValues];
    static_assert(sizeof(values) == sizeof(step.values));
    std::memcpy(values, step.values, sizeof(values));
    bool changed = false;
    std::uint64_t mask = 0;
    for (int lane = 0; lane < kStepLanes; ++lane)
    {
        // With lane6Only, just the first value of the lane at kFirstInstrumentLane is checked. Its
        // other values stay as they are and do not count towards the mask.
        const int count = lane6Only && lane == kFirstInstrumentLane ? 1 : kLaneValues;
        float* laneValues = values + lane * kLaneValues;
        for (int k = 0; k < count; ++k)
        {
            const float value = laneValues[k];
            // Kept are 0 and the values from kSmallestValue to 1: 0.5 stays, while 1.2, -0.3 and
            // 0.000001 become empty. NaN needs its own test because it passes the comparisons
            // unnoticed.
            if (std::isnan(value) || value < 0.0f || value > 1.0f || (value > 0.0f && value < kSmallestValue))
            {
                laneValues[k] = kEmptyLaneValue;
                changed = true;
            }
            else
                mask |= std::uint64_t{1} << lane;
        }
    }
    if (changed)
        std::memcpy(step.values, values, sizeof(values));
    // Built up from the values just checked, so whatever mask the step had before plays no part.
    SetLaneMask(step, mask);
}

// Covers one track in every pattern of every bank. It takes no claim and leaves the patterns'
// modified state alone.
void ZRKPatternRecallInfoReader::SanitizeTrack(int track, bool lane6Only)
{
    if (!InRange(track, kPatternTracks))
        return;
    // The steps of a pattern never written are clean already.
    for (int i = 0; i < kPatternCount; ++i)
        if (LoadState(m_patterns[i]) != kNeverWritten)
            for (PatternStep& step : m_patterns[i].tracks[track])
                SanitizeStep(step, lane6Only);
}

// --- the song --------------------------------------------------------------------------

void ZRKPatternRecallInfoReader::SetSong(const Song& song)
{
    m_song = song;
    // Needed after each change to m_song: the engine reads the published image and not m_song
    // itself.
    PublishSongImage();
}

// Builds a complete image off to the side and then swaps one pointer, so the engine sees either
// the old song or the new one and no mixture.
void ZRKPatternRecallInfoReader::PublishSongImage()
{
    auto image = std::make_unique<SongImage>();
    // The image has fixed room; groups and entries beyond it are left out of what the engine sees
    // but stay in m_song.
    const int groups = std::min(m_song.GetGroupCount(), SongImage::kMaxGroups);
    image->groupCount = groups;
    for (int g = 0; g < groups; ++g)
    {
        const PatternGroup& group = m_song.GroupAt(g);
        SongImage::Group& target = image->groups[g];
        // The minimum is taken in size_t, before the cast, so a very long list cannot overflow the
        // int.
        const int entries = static_cast<int>(std::min<std::size_t>(group.patterns.size(), SongImage::kMaxEntries));
        target.entryCount = entries;
        for (int e = 0; e < entries; ++e)
            target.codes[e] = static_cast<std::int16_t>(group.patterns[static_cast<std::size_t>(e)]);
        target.next = m_song.GetNextGroup(g);
    }

    // The engine may be inside the image being replaced: it is freed only once it has been
    // retired for far longer than a block.
    const std::uint32_t now = NowMilliseconds();
    // Images are queued in the order they were retired, so the loop can stop at the first young
    // one. At 5000, an image retired at 2900 is freed after 2100 ms, and one retired at 3500
    // stays.
    while (!m_retiredImages.empty() && now - m_retiredImages.front().retiredAt > kRetiredImageMilliseconds)
        m_retiredImages.pop_front();
    // The new image is published before the old one is retired, so no reader can pick up the old
    // one after its waiting time has begun.
    m_publishedImage.store(image.get(), std::memory_order_release);
    // On the first publish there is no earlier image to retire.
    if (m_currentImage != nullptr)
        m_retiredImages.push_back({std::move(m_currentImage), now});
    // Moving the unique_ptr passes on ownership without changing the address, so the pointer
    // published above stays valid.
    m_currentImage = std::move(image);
}

// --- stream side -----------------------------------------------------------------------

void ZRKPatternRecallInfoReader::WritePatternPieces(
    const std::function<void(const std::uint8_t* bytes, std::size_t count)>& write,
    const std::function<void()>& writeDefault) const
{
    const PatternRecord& made = GetDefaultPattern();
    // Runs bank by bank, the order ReadPatternBlock expects. The division and remainder keep both
    // numbers in range, so the pointer followed below is not null.
    for (int i = 0; i < kPatternCount; ++i)
    {
        // The modified flag stays in memory; the steps are stored as they lie.
        const PatternRecord& record = *GetPatternToRead(i / kPatternsPerBank, i % kPatternsPerBank);
        const std::uint8_t header[4] = {record.resolution, record.length, record.numerator, record.denominator};
        // The address test settles never-written patterns without comparing their steps; the byte
        // tests catch a written pattern that equals the default. Comparing the header with the
        // start of made relies on the record beginning with these same four bytes in this order.
        if (writeDefault && (&record == &made || (std::memcmp(header, &made, sizeof header) == 0 &&
                                                  std::memcmp(record.tracks, made.tracks, kPatternStepsBytes) == 0)))
        {
            writeDefault();
            continue;
        }
        write(header, sizeof(header));
        write(reinterpret_cast<const std::uint8_t*>(record.tracks), kPatternStepsBytes);
    }
}

void ZRKPatternRecallInfoReader::WritePatternBlock(std::vector<std::uint8_t>& out) const
{
    // Room for all the patterns plus some for the song, so the large block is not copied again as
    // it grows. A longer song still fits, as the vector can grow.
    out.reserve(out.size() + GetPatternStreamForm(kPatternStreamVersion).BlockBytes() + 4096);
    // No second callback is given, so default patterns are written out in full like the others.
    WritePatternPieces([&out](const std::uint8_t* bytes, std::size_t count) { out.insert(out.end(), bytes, bytes + count); });
    WriteSongChunk(out, m_song);
}

// Built on the first call and shared from then on; the reference stays good until the program
// ends.
const PresetFiles::DeflateSegment& ZRKPatternRecallInfoReader::DefaultPatternSegment()
{
    // Must have the same layout as the pieces WritePatternPieces writes, four header bytes and
    // then the steps, because the segment takes the place of those bytes.
    static const std::vector<std::uint8_t> stored = [] {
        const PatternRecord& made = GetDefaultPattern();
        std::vector<std::uint8_t> bytes { made.resolution, made.length, made.numerator, made.denominator };
        const auto* steps = reinterpret_cast<const std::uint8_t*>(made.tracks);
        bytes.insert(bytes.end(), steps, steps + kPatternStepsBytes);
        return bytes;
    }();
    // The level of the preset files, the largest writer of patterns.
    static const PresetFiles::DeflateSegment segment = PresetFiles::MakeDeflateSegment(stored, 9);
    return segment;
}

void ZRKPatternRecallInfoReader::WriteDefaultPatternBlock(std::vector<std::uint8_t>& out)
{
    const std::size_t patternBytes = GetPatternStreamForm(kPatternStreamVersion).PatternBytes();
    const std::size_t start = out.size();
    // The resize may move the vector's memory, so the pointer below is taken only after it.
    out.resize(start + patternBytes * kPatternCount);
    std::uint8_t* first = out.data() + start;
    first[0] = kDefaultResolution;
    first[1] = kDefaultPatternLength;
    first[2] = kDefaultNumerator;
    first[3] = kDefaultDenominator;
    auto* steps = reinterpret_cast<PatternStep*>(first + 4);
    for (int i = 0; i < kPatternTracks * kPatternSteps; ++i)
        ResetPatternStep(steps[i]);
    // Starts at 1, as pattern 0 is the finished original that the others are copied from.
    for (int i = 1; i < kPatternCount; ++i)
        std::memcpy(first + static_cast<std::size_t>(i) * patternBytes, first, patternBytes);
    // Appending may move the memory again, so first and steps must not be used after this. The
    // song follows the patterns, as in WritePatternBlock.
    WriteSongChunk(out, Song());
}

void ZRKPatternRecallInfoReader::ReadStep(int version, const std::uint8_t* bytes, PatternStep& step)
{
    // Comes first so that the lanes and mask bytes an older form lacks are left in their reset
    // state.
    ResetPatternStep(step);
    if (version == kPatternStreamVersion)
    {
        std::memcpy(&step, bytes, kPatternStepBytes);
        return;
    }
    if (version > kPatternStreamVersion)
        return;
    // Older steps hold four single bytes, four mask bytes and then the lane values from offset 8.
    // The lanes they have are the first ones of today's step, so they can be copied in one piece.
    const int lanes = version >= 4 ? 12 : 9;
    std::memcpy(&step, bytes, 4);
    std::memcpy(step.mask, bytes + 4, 4);
    std::memcpy(step.values, bytes + 8, static_cast<std::size_t>(lanes) * kLaneValues * sizeof(float));
}

// Trusts the caller for the length: the form's PatternBytes for this version must be readable at
// bytes.
void ZRKPatternRecallInfoReader::ReadPattern(int version, const std::uint8_t* bytes, PatternRecord& pattern)
{
    const PatternStreamForm form = GetPatternStreamForm(version);
    // Resolution and length are set before anything else, because DeriveTimeSignature works from
    // both when the header has only two bytes.
    pattern.resolution = bytes[0];
    pattern.length = bytes[1];
    if (form.headerBytes == 4)
    {
        pattern.numerator = bytes[2];
        pattern.denominator = bytes[3];
    }
    else
        DeriveTimeSignature(pattern);
    const std::uint8_t* steps = bytes + form.headerBytes;
    // The current version lies in the stream just as in memory, so one copy does it. Other
    // versions are converted step by step, with the offset counted in the stored step size.
    if (version == kPatternStreamVersion)
        std::memcpy(pattern.tracks, steps, kPatternStepsBytes);
    else
        for (int t = 0; t < kPatternTracks; ++t)
            for (int s = 0; s < kPatternSteps; ++s)
                ReadStep(version, steps + static_cast<std::size_t>(t * kPatternSteps + s) * form.stepBytes,
                         pattern.tracks[t][s]);
    StoreState(pattern, kMarked);
}

// Bit i of newPatterns says that pattern i is new, so its bytes are not looked at: a value of 5
// makes patterns 0 and 2 new. Its space in the block is still there, since offsets count every
// pattern. The 64 bits limit this to 64 patterns.
void ZRKPatternRecallInfoReader::ReadPatternBlock(int version, const std::uint8_t* bytes, std::uint64_t newPatterns)
{
    const std::size_t patternBytes = GetPatternStreamForm(version).PatternBytes();
    for (int i = 0; i < kPatternCount; ++i)
    {
        // The bits count only for the current version; in an older block each pattern is read.
        if (version == kPatternStreamVersion && (newPatterns >> i & 1) != 0)
            MakeNew(i);
        else
            ReadPatternInto(version, bytes + static_cast<std::size_t>(i) * patternBytes, i);
    }
}

void ZRKPatternRecallInfoReader::ReadPatternBankAt(int version, const std::uint8_t* block, int sourceBank,
                                                   int targetBank)
{
    if (!InRange(sourceBank, kPatternBanks) || !InRange(targetBank, kPatternBanks))
        return;
    // Each pattern keeps its place within the bank; only the bank may change.
    for (int p = 0; p < kPatternsPerBank; ++p)
        ReadPatternAt(version, block, sourceBank, p, targetBank, p);
}

void ZRKPatternRecallInfoReader::ReadPatternAt(int version, const std::uint8_t* block, int sourceBank,
                                               int sourcePattern, int targetBank, int targetPattern)
{
    // All four numbers are checked before an offset is formed, as the source pair is used for
    // pointer arithmetic into the block.
    if (!InRange(targetBank, kPatternBanks) || !InRange(targetPattern, kPatternsPerBank) ||
        !InRange(sourceBank, kPatternBanks) || !InRange(sourcePattern, kPatternsPerBank))
        return;
    const PatternStreamForm form = GetPatternStreamForm(version);
    // Skips whole banks and then whole patterns in the stored sizes of that version: bank 1,
    // pattern 2 starts at one BankBytes plus two PatternBytes.
    ReadPatternInto(version,
                    block + static_cast<std::size_t>(sourceBank) * form.BankBytes() +
                        static_cast<std::size_t>(sourcePattern) * form.PatternBytes(),
                    PatternIndex(targetBank, targetPattern));
}

} // namespace Morvane::Kelto
