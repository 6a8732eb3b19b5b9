#pragma once

// Kinds that are parameter records only, read by the engine and the players: the
// instrument's play mode (ProgramHeader), the master levels and settings, the per-voice
// sample server settings, the top-level settings, and the sample and REX description
// records. They have no instances; their setters and loaders fill the converted records.

#include "dsp/ModuleContract.h"

#include "engine/modules/ModuleSlotTable.h"
#include "engine/modules/ProgramStateBlock.h"
#include "engine/plumbing/KernelGlobals.h"

#include <cstddef>
#include <cstdint>

namespace Morvane::Kelto {

// --- ProgramHeader (45): the part's play fields -------------------------------------------

// Play-mode word bits.
namespace PlayModeBits {
constexpr std::uint32_t kVoiceModeMask = 0x7u;     // bits 0-2
constexpr std::uint32_t kBendOn = 1u << 3;
constexpr int kBendRangeShift = 4;                 // bits 4-8, semitones
constexpr std::uint32_t kBendRangeMask = 0x1Fu;
constexpr std::uint32_t kBit9 = 1u << 9;
constexpr std::uint32_t kLegato = 1u << 10;        // acts only in voice modes above 1
constexpr std::uint32_t kBit11 = 1u << 11;
constexpr int kGlideModeShift = 12;                // bits 12-13: 1 exponential, 2 stepped
constexpr std::uint32_t kGlideModeMask = 0x3u;
constexpr std::uint32_t kBit14 = 1u << 14;
constexpr std::uint32_t kBit15 = 1u << 15;
constexpr int kVoicesPerNoteShift = 16;            // bits 16-18
constexpr std::uint32_t kVoicesPerNoteMask = 0x7u;

constexpr int GlideMode(std::uint32_t w) { return static_cast<int>((w >> kGlideModeShift) & kGlideModeMask); }
constexpr int BendRange(std::uint32_t w) { return static_cast<int>((w >> kBendRangeShift) & kBendRangeMask); }
// Legato holds when bit 10 is set and the voice mode (low three bits) is above 1.
constexpr bool IsLegato(std::uint32_t w) { return (w & kLegato) != 0 && (w & kVoiceModeMask) > 1; }
} // namespace PlayModeBits

struct ProgramHeaderRecord
{
    ModuleParamHeader header;
    std::uint32_t playMode;   // word 6
    float glideTime;          // word 7
    float pitchBend;          // word 8: the part's pitch bend, written by the engine at run time
    float drift;              // word 9
    float character;          // word 10
    std::uint8_t lowKey;      // byte 44 (word 11)
    std::uint8_t highKey;     // byte 45
    std::uint8_t polyphony;   // byte 46
    std::uint8_t byte47;
    std::uint32_t words12to15[4];
};

static_assert(sizeof(ProgramHeaderRecord) == 64);

// The ProgramHeader record of part 1-16, reached through the part's program state block
// (whose leading table points at the record of every slot); null when the part has none.
// Inline: every keyboard, envelope, filter and oscillator asks once a block.
inline const ProgramHeaderRecord* FindPartProgramHeader(const KernelGlobals* owner, int part)
{
    if (owner == nullptr || part < 1 || part > KernelGlobals::kPartCount)
        return nullptr;
    const auto* block = static_cast<const ProgramStateBlock*>(owner->partRecords[part - 1].stateBlock);
    if (block == nullptr)
        return nullptr;
    return reinterpret_cast<const ProgramHeaderRecord*>(block->records[kProgramHeaderSlot]);
}

struct ProgramHeaderModule
{
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);
};

// --- GlobalKernelLevels (55) --------------------------------------------------------------

struct GlobalKernelLevelsRecord
{
    ModuleParamHeader header;
    float levels[3]; // words 6-8 from parameters 4-6
    std::uint32_t unused[1];
};

static_assert(sizeof(GlobalKernelLevelsRecord) == 40);

struct GlobalKernelLevelsModule
{
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);
};

// --- GlobalKernelSettings (64) ------------------------------------------------------------

struct GlobalKernelSettingsRecord
{
    ModuleParamHeader header;
    float tempo;                 // word 6, bpm
    std::int32_t transposition;  // word 7, semitones
    float tuning;                // word 8, Hz of the reference
    std::int32_t sampleRate;     // word 9: 44100, 48000 or 96000
    std::int32_t setting8;       // word 10
    std::int32_t setting9;       // word 11
    std::int32_t perPart[16];    // words 12-27
};

static_assert(sizeof(GlobalKernelSettingsRecord) == 112);

struct GlobalKernelSettingsModule
{
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);
};

// --- SampleServerSettings (59) ------------------------------------------------------------

struct SampleServerSettingsRecord
{
    ModuleParamHeader header;
    std::int32_t setting;  // word 6
    float values[4];       // words 7-10
    float level;           // word 11
};

static_assert(sizeof(SampleServerSettingsRecord) == 48);

struct SampleServerSettingsModule
{
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);
};

// --- ZRKTopSpec (85) ----------------------------------------------------------------------

struct ZRKTopSpecRecord
{
    ModuleParamHeader header;
    float value;           // word 6, parameter 4
    std::int32_t limiter;  // word 7, parameter 24: the master limiter switch
};

static_assert(sizeof(ZRKTopSpecRecord) == 32);

struct ZRKTopSpecModule
{
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);
};

// --- sample and REX description records (100-103, 105, 106) -------------------------------
// Their loaders copy the stored body (after the 8-byte long header) unchanged into the
// record from byte 24. The players give the fields their meaning.

struct SampleRecord
{
    ModuleParamHeader header;
    std::int32_t word0;
    float float4;
    std::uint8_t bytes8[3];
    std::uint8_t pad11[5];
    std::uint64_t value16;
    std::uint64_t value24;
    float floats32[3];
    std::uint32_t tail;
};

static_assert(offsetof(SampleRecord, value16) == 24 + 16);
static_assert(offsetof(SampleRecord, floats32) == 24 + 32);
static_assert(sizeof(SampleRecord) == 72);

struct SampleZoneRecord
{
    ModuleParamHeader header;
    std::uint8_t bytes[8];
    std::int8_t signedBytes[35];
    std::uint8_t pad43;
    std::int16_t words[36];
    std::int32_t terminator; // record byte 140: -1 after loading
};

static_assert(offsetof(SampleZoneRecord, words) == 24 + 44);
static_assert(offsetof(SampleZoneRecord, terminator) == 140);
static_assert(sizeof(SampleZoneRecord) == 144);

struct SampleZoneGroupRecord
{
    ModuleParamHeader header;
    float floats[2];
    std::int32_t ints[8];
    std::int16_t words[64];
};

static_assert(sizeof(SampleZoneGroupRecord) == 192);

struct SampleInstrumentRecord
{
    ModuleParamHeader header;
    std::int16_t words[8];
};

static_assert(sizeof(SampleInstrumentRecord) == 40);

struct RexInfoRecord
{
    ModuleParamHeader header;
    std::int32_t ints[9];
    std::uint32_t tail;
};

static_assert(sizeof(RexInfoRecord) == 64);

struct RexSliceInfoRecord
{
    ModuleParamHeader header;
    std::int32_t ints[3];
    std::uint32_t tail;
};

static_assert(sizeof(RexSliceInfoRecord) == 40);

// Fields of the sample and zone records that parameters write as typed values (the layer
// direction and gain, the zone's mode), by the model's field numbers; the descriptor offsets
// count from the body, so the model (after its 8-byte header) and the kernel (from byte 24)
// write the same bytes. Registered by RegisterDspModules.
namespace SampleTypedFields {
constexpr int kSampleDirection = 4;
constexpr int kSampleGain = 10;
constexpr int kZoneMode = 6;
} // namespace SampleTypedFields

void RegisterSampleFieldDescriptors();

struct SampleModule
{
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);
};
struct SampleZoneModule
{
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);
};
struct SampleZoneGroupModule
{
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);
};
struct SampleInstrumentModule
{
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);
};
struct RexInfoModule
{
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);
};
struct RexSliceInfoModule
{
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);
};

} // namespace Morvane::Kelto
