/*
 * Writes the default record of a module kind into a buffer the caller owns. Short records have a
 * three-word header and 16-bit words given as runs; long ones have an eight-byte header and a body
 * with its own filler. A kind is looked up among the short rows, then the effect kinds, then the
 * long rows, and the row found sets version and size. The Start functions zero the record and
 * write its header, so they must run before any value is put in. An Effect record carries a second
 * complete record inside it, written by a nested call.
 */
#include "engine/product/DefaultModuleRecords.h"

#include "engine/product/SampleRecords.h"

#include "RecordBodies.h"

#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleKindNames.h"
#include "engine/plumbing/EngineRecords.h"

#include <bit>
#include <cstring>
#include <optional>
#include <span>

namespace Morvane::Kelto {

// The Put functions copy values in native byte order, so on a big-endian machine the stored words
// would be swapped.
static_assert(std::endian::native == std::endian::little, "stored records are little-endian");

namespace {

// Three words are six bytes: program kind, version, instance and kind take one byte each, the
// length takes the last word.
constexpr int kShortHeaderWords = 3;
constexpr int kLongHeaderBytes = 8;

// A run of equal 16-bit values.
using Run = EffectRecordRun;

// The short-form defaults given as runs of the words after the header.
struct ShortDefault
{
    ModuleKind kind;
    std::uint8_t version;
    // Size of the whole record, header included; the header stores half of it, the count of words.
    std::uint16_t bytes;
    // Empty for the kinds whose words come from a builder.
    std::span<const Run> words;
};

// A run is a value and a count, and one without a count is a single word. These three runs fill
// the three words that a 12-byte record has after its header.
constexpr Run kKeyTrigg[] = {{-1}, {0}, {-1}};
// Six words, then groups of eight that start with 127. The fourth group ends one zero early,
// because the record is full there: 6 + 24 + 7 = 37 words, and 80 / 2 - 3 = 37.
constexpr Run kKeyboard[] = {{-1}, {0}, {-1}, {0, 3},
                             {127}, {60}, {16256}, {1}, {0}, {60}, {0, 2},
                             {127}, {60}, {16256}, {1}, {0}, {60}, {0, 2},
                             {127}, {60}, {16256}, {1}, {0}, {60}, {0, 2},
                             {127}, {60}, {16256}, {1}, {0}, {60}, {0}};
constexpr Run kOscillator[] = {{-1}, {0, 4}, {8000}, {8128, 2}, {0, 2}, {11, 3}, {1}, {0, 4}, {8128, 2}};
constexpr Run kFilter[] = {{-1}, {0, 3}, {16256}, {0}, {8128}, {8000}, {0, 7}};
constexpr Run kDualStereoFilter[] = {{-1}, {0, 3}, {8000}, {4000}, {0, 5}, {8000}, {4000}, {0, 5}};
constexpr Run kEnvelope[] = {{-1}, {0, 5}, {2000, 2}, {8000}, {8128}, {16256}, {0, 2}, {8128}, {0, 2}, {8128}};
constexpr Run kVca[] = {{-1}, {0, 3}, {8128}, {16256}, {8128}};
constexpr Run kLfo[] = {{-1}, {0, 4}, {8128}, {2}, {8128}, {0, 8}};
constexpr Run kMiniMixer[] = {{-1}, {0, 3}, {16256, 5}};
constexpr Run kRingMod[] = {{-1}, {0, 3}, {8128}, {16256}, {0, 3}, {8128, 2}, {0, 3}, {12288}};
constexpr Run kBodShift[] = {{-1}, {0, 3}, {8128}, {16256}, {0, 3}};
constexpr Run kPlaceholderOnly[] = {{-1}, {0, 3}}; // GlobalKernelLevels, FakeSource, FakeDestination
constexpr Run kProgramHeader[] = {{0}, {1}, {0}, {1}, {2}, {1}, {0}, {1}, {0, 3}, {1}, {0}, {1}, {6000}, {8},
                                  {0, 7}, {127}};
constexpr Run kProgInputs[] = {{-1}, {0, 3}, {2}};
constexpr Run kMultiModeFilter[] = {{0, 5}};
constexpr Run kSampleServerSettings[] = {{-1}, {0, 3}, {1, 3}};
constexpr Run kGlobalKernelSettings[] = {{-1}, {0, 22}};
constexpr Run kCVModulator[] = {{-1}, {0, 3}, {8128, 3}};
constexpr Run kStereoFilter[] = {{-1}, {0, 3}, {8000}, {4000}, {0, 5}};
constexpr Run kSampleOscillator[] = {{-1}, {0, 4}, {1}, {0, 6}};
constexpr Run kKarplusStrong[] = {{-1}, {0, 3}, {8128}, {0}, {8128}, {1}};
constexpr Run kSpringMass[] = {{-1}, {0, 4}, {4}, {8128, 12}, {0}, {8128}, {0}, {8128}, {0}, {8128}, {0}, {8128},
                               {0}, {8128}, {0}};
constexpr Run kZRKTopSpec[] = {{-1}, {0, 3}, {-1, 3}, {0, 3}, {-1, 3}, {0, 3}, {-1, 3}, {0, 3}};
constexpr Run kBeatRepeater[] = {{-1}, {0, 3}, {8128}, {0, 4}};
constexpr Run kSamplePlayer[] = {{-1, 2}, {8128}};
constexpr Run kRexPlayer[] = {{-1}, {0, 3}, {8128}};

// The kinds that are not effect kinds (the effect kind table holds those). ZRKProgSpec and
// Mixer20 have builders of their own; their rows only carry version and size, the words come
// from the builder.
constexpr ShortDefault kShortDefaults[] = {
    {ModuleKind::KeyTrigg, 1, 12, kKeyTrigg},
    {ModuleKind::Keyboard, 5, 80, kKeyboard},
    {ModuleKind::Oscillator, 3, 46, kOscillator},
    {ModuleKind::Filter, 2, 36, kFilter},
    {ModuleKind::DualStereoFilter, 1, 42, kDualStereoFilter},
    {ModuleKind::Envelope, 4, 40, kEnvelope},
    {ModuleKind::Vca, 4, 20, kVca},
    {ModuleKind::Lfo, 1, 38, kLfo},
    {ModuleKind::MiniMixer, 2, 24, kMiniMixer},
    {ModuleKind::RingMod, 1, 36, kRingMod},
    {ModuleKind::BodShift, 1, 24, kBodShift},
    {ModuleKind::Mixer20, 3, 170, {}},
    {ModuleKind::ProgramHeader, 1, 54, kProgramHeader},
    {ModuleKind::ProgInputs, 1, 16, kProgInputs},
    {ModuleKind::MultiModeFilter, 1, 16, kMultiModeFilter},
    {ModuleKind::GlobalKernelLevels, 1, 14, kPlaceholderOnly},
    {ModuleKind::FakeSource, 1, 14, kPlaceholderOnly},
    {ModuleKind::SampleServerSettings, 3, 20, kSampleServerSettings},
    {ModuleKind::FakeDestination, 1, 14, kPlaceholderOnly},
    {ModuleKind::GlobalKernelSettings, 4, 52, kGlobalKernelSettings},
    {ModuleKind::CVModulator, 2, 20, kCVModulator},
    {ModuleKind::StereoFilter, 1, 28, kStereoFilter},
    {ModuleKind::SampleOscillator, 2, 30, kSampleOscillator},
    {ModuleKind::KarplusStrong, 1, 22, kKarplusStrong},
    {ModuleKind::SpringMass, 1, 64, kSpringMass},
    {ModuleKind::ZRKProgSpec, 4, 728, {}},
    {ModuleKind::ZRKTopSpec, 2, 50, kZRKTopSpec},
    {ModuleKind::BeatRepeater, 2, 24, kBeatRepeater},
    {ModuleKind::SamplePlayer, 1, 12, kSamplePlayer},
    {ModuleKind::RexPlayer, 1, 16, kRexPlayer},
};

// Every listed run fills exactly the words after the header.
constexpr bool RunsFillRecords()
{
    // Oscillator, for example, has 46 bytes, so 23 - 3 = 20 words must come from its runs.
    // WriteRuns has no bound of its own and relies on this sum; one word too many would land
    // behind the record.
    for (const ShortDefault& row : kShortDefaults)
    {
        if (row.words.empty())
            continue;
        int words = 0;
        for (const Run& run : row.words)
            words += run.count;
        if (words != row.bytes / 2 - kShortHeaderWords)
            return false;
    }
    return true;
}
static_assert(RunsFillRecords());

// No effect kind has a row here too.
constexpr bool EffectKindsApart()
{
    // FindShort looks in this table first, so a kind listed in both would hide its effect row.
    for (const ShortDefault& row : kShortDefaults)
        for (const EffectDescriptor& effect : kEffectDescriptors)
            if (ToInt(row.kind) == ToInt(effect.kind))
                return false;
    return true;
}
static_assert(EffectKindsApart());

// The long-form kinds: version 1 for all of them.
struct LongDefault
{
    ModuleKind kind;
    // Size with the eight-byte header: a SampleZone has 124 - 8 = 116 bytes of body.
    std::uint16_t bytes;
};

constexpr LongDefault kLongDefaults[] = {
    {ModuleKind::Sample, 52},     {ModuleKind::SampleZone, 124}, {ModuleKind::SampleZoneGroup, 176},
    {ModuleKind::SampleInstrument, 24}, {ModuleKind::RexInfo, 44}, {ModuleKind::RexSliceInfo, 20},
};

// The effect kind's row as a short default; none for a kind without a row or a record.
std::optional<ShortDefault> EffectDefault(int kind)
{
    // The short row is put together from the effect row, which is why the lookups return a value
    // and not a pointer. A record size of 0 counts as having no record.
    const EffectDescriptor* row = FindEffectKind(kind);
    if (row == nullptr || row->recordBytes == 0)
        return std::nullopt;
    return ShortDefault{static_cast<ModuleKind>(row->kind), row->recordVersion, row->recordBytes, row->recordWords};
}

std::optional<ShortDefault> FindShort(int kind)
{
    for (const ShortDefault& row : kShortDefaults)
        if (ToInt(row.kind) == kind)
            return row;
    return EffectDefault(kind);
}

const LongDefault* FindLong(int kind)
{
    for (const LongDefault& row : kLongDefaults)
        if (ToInt(row.kind) == kind)
            return &row;
    return nullptr;
}

void PutWord(std::uint8_t* record, int word, std::int16_t value)
{
    // The index counts 16-bit words from the start of the record, header included. Copying bytes
    // puts no demand on the buffer's alignment.
    std::memcpy(record + 2 * word, &value, sizeof(value));
}

void PutInt32(std::uint8_t* at, std::int32_t value)
{
    std::memcpy(at, &value, sizeof(value));
}

void PutFloat(std::uint8_t* at, float value)
{
    std::memcpy(at, &value, sizeof(value));
}

// Zeroes the record and writes a short header.
void StartShort(std::uint8_t* record, const ShortDefault& row, int instance, int programKind)
{
    // Clears the row's full size, so words that no run or builder sets stay 0.
    std::memset(record, 0, row.bytes);
    record[0] = static_cast<std::uint8_t>(programKind);
    record[1] = row.version;
    // Keeps the low byte only: instance 300 would be stored as 44.
    record[2] = static_cast<std::uint8_t>(instance);
    record[3] = static_cast<std::uint8_t>(row.kind);
    // The length is in words here, but in bytes in the long header: a 12-byte record stores 6.
    PutWord(record, 2, static_cast<std::int16_t>(row.bytes / 2));
}

// Zeroes the record and writes a long header (in use clear).
void StartLong(std::uint8_t* record, const LongDefault& row, int instance, int programKind)
{
    std::memset(record, 0, row.bytes);
    // The shift binds before the ors, so program kind 3 gives 0x8103. In memory that is 0x03, then
    // 0x81: version 1 with the top bit set, where a short header has its plain version.
    PutWord(record, 0, static_cast<std::int16_t>(0x8000 | 1 << 8 | (programKind & 0xFF)));
    // Kind and instance take a full word each here, against one byte each in the short header.
    PutWord(record, 1, static_cast<std::int16_t>(ToInt(row.kind)));
    PutWord(record, 2, static_cast<std::int16_t>(instance));
    PutWord(record, 3, static_cast<std::int16_t>(row.bytes));
}

void WriteRuns(std::uint8_t* record, std::span<const Run> runs)
{
    int word = kShortHeaderWords;
    for (const Run& run : runs)
        for (int i = 0; i < run.count; ++i)
            PutWord(record, word++, run.value);
}

} // namespace

void FillSampleBody(std::uint8_t* body)
{
    // Clears the body itself, so it also works on a buffer that StartLong has not prepared. The
    // last float ends at byte 44, which is the 52-byte record less its header.
    std::memset(body, 0, kSampleBodyBytes);
    body[8] = 1;
    body[9] = 1;
    PutFloat(body + 36, 100.0f);
    PutFloat(body + 40, 1.0f);
}

void FillSampleZoneBody(std::uint8_t* body, bool keepByte43)
{
    const std::uint8_t head[8] = {0, 127, 0, 127, 0, 6, 6, 6};
    std::memcpy(body, head, sizeof(head));
    // Covers bytes 8 to 42, and the next fill starts at 44. Byte 43 between them therefore keeps
    // what the buffer held unless the caller asks for it to be cleared.
    std::memset(body + 8, 0xFF, 35);
    if (!keepByte43)
        body[kSampleZoneKeptByte] = 0;
    std::memset(body + 44, 0xFF, 72);
}

void FillSampleInstrumentBody(std::uint8_t* body)
{
    // With all bits set, each signed field reads as -1, whatever its width.
    std::memset(body, 0xFF, kSampleInstrumentBodyBytes);
}

void FillRexInfoBody(std::uint8_t* body)
{
    // Nine 32-bit values make 36 bytes, the whole body of the 44-byte record.
    const std::int32_t values[9] = {1, 44100, 0, 120, 120, 0, 4, 4, 16};
    for (int i = 0; i < 9; ++i)
        PutInt32(body + 4 * i, values[i]);
}

int GetDefaultModuleRecordBytes(int kind)
{
    // Effect has no row in the tables above, so its fixed size is answered first. A kind found
    // nowhere gives 0, the same kinds for which FillDefaultModuleRecord writes nothing.
    if (kind == ToInt(ModuleKind::Effect))
        return kEffectRecordBytes;
    if (const std::optional<ShortDefault> row = FindShort(kind))
        return row->bytes;
    if (const LongDefault* row = FindLong(kind))
        return row->bytes;
    return 0;
}

void FillProgSpecDefaults(void* record, int instance, int programKind)
{
    auto* r = static_cast<std::uint8_t*>(record);
    // The lookup is dereferenced without a test because this kind has a row in the table; removing
    // that row would break the call.
    StartShort(r, *FindShort(ToInt(ModuleKind::ZRKProgSpec)), instance, programKind);
    PutWord(r, 3, -1);
    // Eight groups of 15 words, each led by 16256, from word 12 on; the rest stays 0.
    for (int group = 0; group < 8; ++group)
        PutWord(r, 12 + 15 * group, 16256);
}

void FillMixer20Defaults(void* record, int instance, int programKind)
{
    auto* r = static_cast<std::uint8_t*>(record);
    StartShort(r, *FindShort(ToInt(ModuleKind::Mixer20)), instance, programKind);
    PutWord(r, 3, -1);
    // Four words per channel, the first set to 12000: words 4, 8 and so on up to 80, of the
    // record's 85.
    for (int channel = 0; channel < 20; ++channel)
        PutWord(r, 4 + 4 * channel, 12000);
}

void FillSampleZoneDefaults(void* record, int instance, int programKind)
{
    auto* r = static_cast<std::uint8_t*>(record);
    // Must come before the body, since it zeroes the whole record.
    StartLong(r, *FindLong(ToInt(ModuleKind::SampleZone)), instance, programKind);
    FillSampleZoneBody(r + kLongHeaderBytes, false);
}

void FillSpringMassDefaults(void* record, int instance, int programKind)
{
    auto* r = static_cast<std::uint8_t*>(record);
    const ShortDefault row = *FindShort(ToInt(ModuleKind::SpringMass));
    StartShort(r, row, instance, programKind);
    WriteRuns(r, row.words);
}

int FillEffectRecordDefaults(void* record, int type, int instance, int programKind)
{
    // An Effect holds the kinds of the effect kind table.
    const std::optional<ShortDefault> inner = EffectDefault(type);
    // Bytes left behind the outer fields. The inner record must fit in them whole, and the test
    // comes before the first write, so a refused type leaves the buffer as it was.
    constexpr int kRoom = kEffectRecordBytes - 2 * kEffectEmbeddedWord;
    if (!inner || inner->bytes > kRoom)
        return 0;
    auto* r = static_cast<std::uint8_t*>(record);
    std::memset(r, 0, kEffectRecordBytes);
    r[0] = static_cast<std::uint8_t>(programKind);
    r[1] = 2;
    r[2] = static_cast<std::uint8_t>(instance);
    r[3] = static_cast<std::uint8_t>(ModuleKind::Effect);
    PutWord(r, 2, kEffectRecordBytes / 2);
    PutWord(r, 3, 1);
    PutWord(r, 8, -1);
    // Comes after the clearing of the outer record, which would wipe it. The inner record gets a
    // full header of its own, with the outer instance and program kind 3. Its result needs no
    // test, because the type's row was found above.
    FillDefaultModuleRecord(r + 2 * kEffectEmbeddedWord, type, instance, 3);
    return 1;
}

// Returns 1 once the record is written and 0, with the buffer untouched, for a kind it does not
// know. The buffer must hold GetDefaultModuleRecordBytes(kind) bytes; its size is not passed in.
int FillDefaultModuleRecord(void* record, int kind, int instance, int programKind)
{
    auto* r = static_cast<std::uint8_t*>(record);
    // These kinds go first. ZRKProgSpec and Mixer20 do have short rows, but without runs, so the
    // general path below would give them a header and zeros only.
    switch (kind)
    {
        case ToInt(ModuleKind::Effect):
            // An Effect asked for without a type holds a Bypass. That leads back here once, for
            // the inner record.
            return FillEffectRecordDefaults(record, ToInt(ModuleKind::Bypass), instance, programKind);
        case ToInt(ModuleKind::ZRKProgSpec): FillProgSpecDefaults(record, instance, programKind); return 1;
        case ToInt(ModuleKind::Mixer20): FillMixer20Defaults(record, instance, programKind); return 1;
        case ToInt(ModuleKind::SpringMass): FillSpringMassDefaults(record, instance, programKind); return 1;
        case ToInt(ModuleKind::SampleZone): FillSampleZoneDefaults(record, instance, programKind); return 1;
        default: break;
    }
    if (const std::optional<ShortDefault> row = FindShort(kind))
    {
        StartShort(r, *row, instance, programKind);
        WriteRuns(r, row->words);
        return 1;
    }
    const LongDefault* row = FindLong(kind);
    if (row == nullptr)
        return 0;
    StartLong(r, *row, instance, programKind);
    std::uint8_t* body = r + kLongHeaderBytes;
    switch (row->kind)
    {
        case ModuleKind::Sample: FillSampleBody(body); break;
        case ModuleKind::SampleZoneGroup: ResetSlotReferenceRecord(body); break;
        case ModuleKind::SampleInstrument: FillSampleInstrumentBody(body); break;
        case ModuleKind::RexInfo: FillRexInfoBody(body); break;
        default: break; // RexSliceInfo: zeros
    }
    return 1;
}

int FillDefaultModuleRecord(void* record, std::string_view kindName, int instance, int programKind)
{
    const int kind = FindModuleKindByName(kindName);
    // An unknown name gives a negative kind, which ends as 0 like an unknown number.
    return kind < 0 ? 0 : FillDefaultModuleRecord(record, kind, instance, programKind);
}

} // namespace Morvane::Kelto
