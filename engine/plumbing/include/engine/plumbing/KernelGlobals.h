#pragma once

// The kernel-wide settings and registry that every program, voice and module reaches
// through its globals pointer: the sample rate and the timing derived from it, the tempo,
// the module error word, the kernel's pools and servers, and the voice tables.

#include "engine/plumbing/KernelFatalError.h"
#include "engine/plumbing/SignalBuffer.h"
#include "interface/RecordSlots.h"
#include "platform/PageMemory.h"

#include <cstdint>

namespace Morvane::Kelto {

class KernelBase;
class DelayLineServer;
class KernelMemoryPool;
class ModulePoolSet;
class SampleOscillatorService;
struct SignalBufferPools;

// The constants of one supported sample rate (single-precision, as the DSP uses them).
struct SampleRateRow
{
    std::int32_t rate;
    std::int32_t rateCode;
    float period;       // 1 / rate
    float doubleRate;   // 2 x rate
    float halfPeriod;   // 1 / (2 x rate)
    float samplesPerMs; // rate / 1000
    float msPerSample;  // 1000 / rate
};

inline constexpr SampleRateRow kSampleRateTable[] = {
    {44100, 0, 1.0f / 44100.0f, 88200.0f, 1.0f / 88200.0f, 44.1f, 1.0f / 44.1f},
    {48000, 1, 1.0f / 48000.0f, 96000.0f, 1.0f / 96000.0f, 48.0f, 1.0f / 48.0f},
    {88200, 2, 1.0f / 88200.0f, 176400.0f, 1.0f / 176400.0f, 88.2f, 1.0f / 88.2f},
    {96000, 3, 1.0f / 96000.0f, 192000.0f, 1.0f / 192000.0f, 96.0f, 1.0f / 96.0f},
    {192000, 4, 1.0f / 192000.0f, 384000.0f, 1.0f / 384000.0f, 192.0f, 1.0f / 192.0f},
};

// The row of the rate; any rate not in the table runs with the 44100 row.
const SampleRateRow& FindSampleRateRow(float rate);

// Two small settings records of the kernel base: (0, 1, 1) and (tempo 120, tuning 440,
// rate 44100).
struct KernelSettingsRecords
{
    float first[3];
    float second[3];
};
void InitKernelSettingsRecords(KernelSettingsRecords& records);

// The four sample records of a part: its sample instrument, zone group, zone and sample.
struct PartSampleRecords
{
    void* instrument = nullptr;
    void* zoneGroup = nullptr;
    void* zone = nullptr;
    void* sample = nullptr;
    void* stateBlock = nullptr;
};

// How the globals reach a part's stored module record by slot (the kernel provides it).
using ModuleRecordLookup = void* (*)(void* context, int part, int slot);

// Work the engine leaves out where a stage has nothing to do; each gives the samples the work
// would. All on by default: tests turn one off to hold it to the full work, and the song
// benchmark to measure its share.
namespace StageSkip {
inline constexpr std::uint32_t kRepeaterGridClear = 1u << 0; // a repeater held off clears its empty grid once
inline constexpr std::uint32_t kInsertClears = 1u << 1;      // a silent part's insert outputs are cleared once
inline constexpr std::uint32_t kSendAtRest = 1u << 2;        // a send no channel plays into
inline constexpr std::uint32_t kMeterAtRest = 1u << 3;       // meters over silence; level logs nobody reads
inline constexpr std::uint32_t kMotionMarks = 1u << 4;       // a sequencer restart clears only the marks motion set
inline constexpr std::uint32_t kAll = kRepeaterGridClear | kInsertClears | kSendAtRest | kMeterAtRest | kMotionMarks;
} // namespace StageSkip

class KernelGlobals
{
public:
    static constexpr int kPartCount = 16;
    static constexpr int kVoiceCount = 16;
    static constexpr int kWorkBufferWords = 262144; // 1 MB
    static constexpr int kScratchBytes = 512;
    static constexpr std::uint8_t kNoPart = 31;

    KernelGlobals();
    virtual ~KernelGlobals();

    KernelGlobals(const KernelGlobals&) = delete;
    KernelGlobals& operator=(const KernelGlobals&) = delete;

    // Product settings the kernel core reads through these four; a product may override.
    virtual std::uint64_t* GetStateWord();
    virtual std::uint64_t* GetSecondStateWord();
    virtual std::uint8_t* GetFirstSetting();
    virtual std::uint8_t* GetSecondSetting();

    // Applies the rate's row and the block timing; returns blocks per millisecond.
    float SetSampleRate(float rate);

    void RegisterPartSampleRecords(ModuleRecordLookup lookup, void* context);
    void ResetVoiceTable();
    void SetVoiceBuffers(float* pressure, float* second);

    // --- fields (a plain record: the engine reads and writes them directly) ---
    std::int32_t moduleError = 0;
    std::int32_t sampleRate = 44100;
    float samplePeriod = 0.0f;
    std::int32_t rateCode = 0;
    float doubleRate = 0.0f;
    float halfPeriod = 0.0f;
    float samplesPerMs = 0.0f;
    float msPerSample = 0.0f;
    float blockSeconds = 0.0f;
    float blocksPerSecond = 0.0f;
    float blockMs = 0.0f;
    float blocksPerMs = 0.0f;
    float tempo[2] = {120.0f, 120.0f};
    // The song position in beats at the start of the block being rendered (the kernel
    // writes it before rendering; it stands still while the transport is stopped).
    double songPositionBeats = 0.0;
    KernelSettingsRecords* settings = nullptr;
    std::uint64_t clearedPairs[8][2] = {};
    std::int32_t minusOneWord = -1;
    std::uint8_t scratch[kScratchBytes] = {};
    std::int64_t blockStartTime = 0;
    std::int64_t counterFrequency = 0;
    std::int64_t blockMicroseconds = 0;
    void* kernel = nullptr;
    KernelBase* kernelBase = nullptr;
    ModulePoolSet* modulePools = nullptr;
    SignalBufferPools* signalPools = nullptr;
    float* workBuffer = nullptr;
    float* workPointers[2] = {nullptr, nullptr};
    std::int32_t workLength = 0;
    void* partsTable = nullptr;
    DelayLineServer* delayLines = nullptr;
    // Long buffers modules take at Init and give back at Release; null until a kernel owns one.
    KernelMemoryPool* memoryPool = nullptr;
    void* kernelArea = nullptr;
    std::int32_t voiceCount = kVoiceCount;
    std::int32_t blockCounter = 0;
    std::int32_t programMode = 1;
    // StageSkip flags: the skips in force.
    std::uint32_t stageSkips = StageSkip::kAll;
    // The product's effects-off switch: while set, every effect slot passes its input on,
    // whatever its own bypass says (which the slot follows again once it is cleared).
    std::uint8_t effectsOff = 0;
    PartSampleRecords partRecords[kPartCount];
    // Transposition in semitones the Keyboard adds to every note: the whole kernel's, and
    // each part's (index part - 1).
    std::int32_t globalTransposition = 0;
    std::int32_t partTransposition[kPartCount] = {};
    // The master section's records, in this order: the GlobalKernelLevels record, then
    // the GlobalKernelSettings record (the tuning is its word 8). Set by the kernel that
    // owns the master section; null until then.
    std::uint8_t* masterRecords = nullptr;
    struct
    {
        std::intptr_t first = 1;
        void* voiceList = nullptr;
    } voiceListTable;
    std::uint8_t voiceToPart[kVoiceCount][4] = {};
    float* voicePressure = nullptr;
    float* voiceSecondBuffer = nullptr;
    // The voices register their state words here (bits 5-11 note, 12-18 velocity).
    const std::uint32_t* voiceStateWords[kVoiceCount] = {};
    // The kernel-wide fatal error record.
    KernelErrorRecord errors;
    // 32 samples of zeros, not owned by any pool: what an unconnected input reads and where
    // a buffer entry points while it holds no block of its own. Nothing may write into it.
    SignalBuffer silentBlock{};
    // What the sample and REX players use: the sample-server client whose streams they open
    // (-1 = none), the flag a stream read raises when it queued a block load, and the stream
    // windows, one pair of buffers per voice and layer (pair = voice x 8 + layer).
    static constexpr int kSampleWindowLayers = 8;
    static constexpr int kSampleWindowPairs = kVoiceCount * kSampleWindowLayers; // 128
    static constexpr int kSampleWindowFrames = 131;
    std::int32_t sampleServerClient = -1;
    std::uint8_t sampleBlockRequested = 0;
    // The store the sample oscillators play from (not owned); null while the kernel has none.
    SampleOscillatorService* sampleOscillators = nullptr;
    // The left buffer of a pair (the right one follows it), or null outside 0..127.
    float* SampleWindow(int pair);

private:
    Platform::PageMemory m_workMemory;
    Platform::PageMemory m_sampleWindowMemory;
    std::uint8_t m_firstSetting = 0;
    std::uint8_t m_secondSetting = 0;
};

// The note and velocity of a voice's state word; false (0, 0) for a voice outside the
// table or one that has not registered its state word.
bool GetVoiceNoteAndVelocity(const KernelGlobals& globals, int voice, int& note, int& velocity);

// A random seed: the performance counter minus the engine's base value, or the fixed seed
// while one is set. Renders meant to be compared sample for sample fix it for the whole
// process (0 lets the counter back); the environment variable carries it into a plug-in.
std::uint32_t RandomSeed(const KernelGlobals* owner);
void FixRandomSeeds(std::uint32_t seed);
inline constexpr const char* kFixedSeedsVariable = "KELTO_FIXED_SEEDS";
// The fixed seed from that variable: a whole number; absent or 0, none.
void FixRandomSeedsFromEnvironment();

// The stage skips a process asks for: all, less those the environment variable names
// (comma-separated: "repeater", "inserts", "sends", "meters"; "all" for every one), so that
// the song benchmark can measure each skip's share in a plug-in.
inline constexpr const char* kStageSkipsOffVariable = "KELTO_STAGE_SKIPS_OFF";
std::uint32_t StageSkipsFromEnvironment();

} // namespace Morvane::Kelto
