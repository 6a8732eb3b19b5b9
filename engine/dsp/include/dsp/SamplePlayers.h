#pragma once

// The sample voices. The SamplePlayer plays up to eight layers of a layered sample
// instrument, picked from the part's zone tables by the voice's note and velocity; the
// RexPlayer plays the slices of an imported REX loop one at a time, started in time with the
// tempo or chosen by a position. Both stream their samples from the sample server and render
// them through the same windowed interpolator. Audio thread only; nothing here allocates,
// locks or waits.

#include "dsp/ModuleContract.h"
#include "dsp/ProgramRecords.h"

#include <cstdint>

namespace Morvane::Kelto {

inline constexpr int kMaxSampleLayers = 8;
inline constexpr int kZoneGroupCount = 8;
inline constexpr int kZoneCount = 64;
inline constexpr int kSampleRecordCount = 1024;
inline constexpr int kZoneReferenceCount = 36;
inline constexpr int kMaxRexSlices = 128;
// Slice positions count this many parts of a quarter note.
inline constexpr int kRexPositionsPerQuarter = 15360;

// --- the part's sample tables ------------------------------------------------------------

// SampleZone byte 4: how a zone picks among its sample references.
enum SampleZoneMode : std::uint8_t
{
    kZoneModeRandom = 0,
    kZoneModeRoundRobin = 1,
    kZoneModeAll = 2,
    kZoneModeVelocitySplit = 3,
    kZoneModeVelocitySplitToo = 4,
    kZoneModeMatrix = 5,
};

// Bytes 0-7 of a SampleZone body.
namespace SampleZoneBytes {
constexpr int kKeyLow = 0;
constexpr int kKeyHigh = 1;
constexpr int kVelocityLow = 2;
constexpr int kVelocityHigh = 3;
constexpr int kMode = 4;
constexpr int kSizeX = 5;
constexpr int kSizeY = 6;
constexpr int kSizeZ = 7;
} // namespace SampleZoneBytes

// Fields the players read (the records belong to the part's program state, ProgramRecords.h).
inline float& ZoneGroupControlX(SampleZoneGroupRecord& group) { return group.floats[0]; }
inline float& ZoneGroupControlY(SampleZoneGroupRecord& group) { return group.floats[1]; }
// Written by the selection: the last round-robin or velocity-split choice.
inline std::int32_t& ZoneLastChoice(SampleZoneRecord& zone) { return zone.terminator; }
inline std::uint16_t SampleStreamUid(const SampleRecord& sample) { return static_cast<std::uint16_t>(sample.word0 & 0xFFFF); }
inline float SampleRootKey(const SampleRecord& sample) { return sample.float4; }
inline bool SampleFixedPitch(const SampleRecord& sample) { return sample.bytes8[0] == 1; }
inline float SampleGain(const SampleRecord& sample) { return sample.floats32[2]; }

struct PartSampleTables
{
    SampleZoneGroupRecord* groups = nullptr; // kZoneGroupCount
    SampleZoneRecord* zones = nullptr;       // kZoneCount
    const SampleRecord* samples = nullptr;   // kSampleRecordCount
};

// The tables of part 1-16 through its program state block; all null when it has none.
PartSampleTables FindPartSampleTables(const KernelGlobals* owner, int part);

// The part's RexInfo record and its first RexSliceInfo record (the others follow it); null
// when the part has none.
struct PartRexRecords
{
    const RexInfoRecord* info = nullptr;
    const RexSliceInfoRecord* slices = nullptr;
};
PartRexRecords FindPartRexRecords(const KernelGlobals* owner, int part);

// RexInfo integers the player reads, and RexSliceInfo's start position.
inline constexpr int kRexInfoSliceCount = 2;
inline constexpr int kRexInfoBeatsPerBar = 6;
inline constexpr int kRexSliceStart = 1;

// --- selection, streaming and rendering ----------------------------------------------------

// Opens a stream of a sample (client, sample UID) -> handle or -1. The players use the
// sample server's; tests and tools may give their own.
using SampleStreamOpener = std::int32_t (*)(std::int32_t client, std::uint16_t uid);

// Picks the samples of zone group `group` that the note and velocity select and opens one
// stream each, at most `capacity` (1..8): the zones are scanned in order, those whose key and
// velocity ranges hold the note and velocity pick by their mode (random picks advance
// `random` with NextRandom). A matrix slot of 36 or more, a sample reference outside
// 0..1023 and modes above 5 pick nothing. Writes the stream handles and Sample records;
// returns how many it opened.
int SelectZoneSamples(std::int32_t client, int group, int note, int velocity, const PartSampleTables& tables,
                      int capacity, std::int32_t* streamIds, const SampleRecord** layers, std::uint32_t& random,
                      SampleStreamOpener open = nullptr);

// A layer's read window over its stream: `kept` frames already held at the start of the two
// 131-float buffers, and the fractional read position in them.
struct SampleStreamWindow
{
    float position;
    std::int32_t kept;
    float* left;
    float* right;
};

static_assert(sizeof(SampleStreamWindow) == 24);

// Position 0, one frame held (the first output sample is the stream's first frame).
void ResetSampleStreamWindow(SampleStreamWindow& window);

// Renders one block of a layer, adding it into the two 32-sample outputs: the pitch in
// semitones is (fixed-pitch ? root key + transpose : note + transpose - root key) + 24 x
// pitch modulation, within +-24; the stream is read into the window and interpolated (4-point,
// 5th order), times the layer's gain; a mono sample goes to both outputs. Raises the
// globals' block-request flag when the read queued a block load.
void RenderSampleStream(SampleStreamWindow& window, float* left, float* right, KernelGlobals& owner,
                        std::int32_t streamId, const SampleRecord& layer, float note, float transpose,
                        float pitchModulation, int restart);

// Adds one block of a layer read from a window of frames into the two 32-sample outputs:
// sample i interpolates (4-point, 5th order) between frames k + 1 and k + 2 of the window at
// the fraction of the read position, k its whole part, times `gain`; the position starts at
// `position` and steps by `step` after each sample. `right` null reads a mono layer, its
// samples going to both outputs. Returns the position after the block. The window holds at
// least the frames the last position reads (k + 3). Runs four or eight samples side by side.
float AddInterpolatedBlock(const float* left, const float* right, float position, float step, float gain,
                           float* outLeft, float* outRight);

// The same one sample at a time: the reference the side-by-side form gives to the bit.
float AddInterpolatedBlockOneByOne(const float* left, const float* right, float position, float step, float gain,
                                   float* outLeft, float* outRight);

// Closes every stream id other than -1 and sets it to -1.
void CloseSampleStreams(std::int32_t client, int count, std::int32_t* streamIds);

// The semitone step table of the render: 2^(x / 12) for x in -192..192, linear between whole
// semitones, 2^-16 below and 2^16 above.
float SemitonesToStep(float semitones);

// The same by dividing every time: the reference the table of whole semitones gives to the bit.
float SemitonesToStepByDivision(float semitones);

// --- SamplePlayer (104) --------------------------------------------------------------------

struct SamplePlayerRecord
{
    ModuleParamHeader header;
    std::uint32_t word6;
    std::uint32_t word7;
    float transpose; // word 8, semitones -24..24
    std::uint32_t word9;
};

static_assert(sizeof(SamplePlayerRecord) == 40);

// Inputs: 0 gate, 1 pitch modulation (1.0 = +24 semitones), 2 summed, not used.
inline constexpr int kSamplePlayerInputCount = 3;

struct SamplePlayerInstance
{
    ModuleInstance common;
    SignalBuffer* outputs[2];
    std::int32_t firstRead;
    float note;
    float velocity;
    std::int32_t layerCount;
    std::int32_t streamIds[kMaxSampleLayers];
    const SampleRecord* layers[kMaxSampleLayers];
    SampleStreamWindow windows[kMaxSampleLayers];
    std::uint32_t random;
};

struct SamplePlayerModule
{
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    static void Process(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                        const std::int32_t* inputCounts);
    static void Release(ModuleInstance* instance);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);
};

// --- RexPlayer (107) -----------------------------------------------------------------------

struct RexPlayerRecord
{
    ModuleParamHeader header;
    float transpose;           // word 6, semitones
    std::int32_t manualSlice;  // word 7: non-zero plays the slice at slicePosition
    float slicePosition;       // word 8, 0..1
    float randomness;          // word 9, 0..1: share of the slices tempo mode may jump over
};

static_assert(sizeof(RexPlayerRecord) == 40);

struct RexPlayerInstance
{
    ModuleInstance common;
    const RexInfoRecord* rexInfo;
    SignalBuffer* outputs[2];
    std::int32_t sliceIndex;
    std::int32_t firstRead;
    float note;
    float velocity;
    std::int32_t layerCount;
    std::int32_t streamId;
    const SampleRecord* layer;
    const RexSliceInfoRecord* slices;
    std::int32_t sliceCount; // min(the loop's count, 128)
    SampleStreamWindow window;
    float elapsedBeats;
    std::int32_t beat;
    float beatFraction;
    std::uint32_t random;
};

struct RexPlayerModule
{
    static void Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner);
    static void Process(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                        const std::int32_t* inputCounts);
    static void Release(ModuleInstance* instance);
    static void SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                             std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                             KernelGlobals* owner);
    static void LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals* owner);

    // The slice tempo mode starts at sliceIndex when the randomness allows `share` slices:
    // sliceIndex itself, or on some beats one of the `share` slices ending at sliceIndex.
    static int PickRandomSlice(int share, int sliceCount, int beat, int sliceIndex, std::uint32_t& random);
};

} // namespace Morvane::Kelto
