/*
 * Sets up the state that the kernel's parts and voices share: work and sample-window memory,
 * timing values for the current sample rate, sample records and voice tables. The constructor
 * applies 44100 Hz and takes the counter readings, and later SetSampleRate calls recompute the
 * rate fields from a table row. Separate from any one instance, a process-wide atomic can pin the
 * seed that RandomSeed returns, and environment variables choose that seed and the stage skips.
 */
#include "engine/plumbing/KernelGlobals.h"

#include "platform/System.h"

#include <atomic>
#include <cstdlib>
#include <string_view>

namespace Morvane::Kelto {

namespace {

// Zero means no seed is fixed, so zero itself can't be used as a fixed seed.
std::atomic<std::uint32_t> g_fixedSeed{0};

} // namespace

std::uint32_t RandomSeed(const KernelGlobals* owner)
{
    if (const std::uint32_t fixed = g_fixedSeed.load(std::memory_order_relaxed); fixed != 0)
        return fixed;
    const std::int64_t base = owner != nullptr ? owner->blockStartTime : 0;
    // Only the low 32 bits of the counter difference are kept, so the seed differs from call to
    // call as the counter advances.
    return static_cast<std::uint32_t>(Platform::QueryPerformanceCounter() - base);
}

void FixRandomSeeds(std::uint32_t seed)
{
    g_fixedSeed.store(seed, std::memory_order_relaxed);
}

void FixRandomSeedsFromEnvironment()
{
    const char* text = std::getenv(kFixedSeedsVariable);
    // An unset variable, or text that doesn't start with a number, gives 0 and so returns
    // RandomSeed to the counter.
    FixRandomSeeds(text != nullptr ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)) : 0u);
}

std::uint32_t StageSkipsFromEnvironment()
{
    const char* text = std::getenv(kStageSkipsOffVariable);
    if (text == nullptr)
        return StageSkip::kAll;
    static constexpr struct
    {
        std::string_view name;
        std::uint32_t flag;
    } kNames[] = {{"repeater", StageSkip::kRepeaterGridClear},
                  {"inserts", StageSkip::kInsertClears},
                  {"sends", StageSkip::kSendAtRest},
                  {"meters", StageSkip::kMeterAtRest},
                  {"motion", StageSkip::kMotionMarks},
                  {"all", StageSkip::kAll}};
    // Starts with every skip on, and each listed name turns its own off: "sends,meters" clears
    // kSendAtRest and kMeterAtRest and keeps the rest. Names must match exactly, without spaces,
    // and unknown ones are ignored.
    std::uint32_t skips = StageSkip::kAll;
    std::string_view rest(text);
    while (!rest.empty())
    {
        const std::size_t comma = rest.find(',');
        const std::string_view name = rest.substr(0, comma);
        for (const auto& row : kNames)
            if (row.name == name)
                skips &= ~row.flag;
        // Without a further comma the rest becomes empty, which ends the loop after the last name.
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return skips;
}

// Matches the rate exactly, without rounding to the nearest row; an unlisted rate gets the first
// row, so the result is always a valid reference.
const SampleRateRow& FindSampleRateRow(float rate)
{
    for (const SampleRateRow& row : kSampleRateTable)
        if (static_cast<float>(row.rate) == rate)
            return row;
    return kSampleRateTable[0];
}

void InitKernelSettingsRecords(KernelSettingsRecords& records)
{
    records.first[0] = 0.0f;
    records.first[1] = 1.0f;
    records.first[2] = 1.0f;
    records.second[0] = 120.0f;
    records.second[1] = 440.0f;
    records.second[2] = 44100.0f;
}

KernelGlobals::KernelGlobals()
    : m_workMemory(static_cast<std::size_t>(kWorkBufferWords) * sizeof(float)),
      m_sampleWindowMemory(static_cast<std::size_t>(kSampleWindowPairs) * 2 * kSampleWindowFrames * sizeof(float))
{
    SetSampleRate(44100.0f);
    blockStartTime = Platform::QueryPerformanceCounter();
    counterFrequency = Platform::QueryPerformanceFrequency();
    // Page-aligned, so also 16-byte aligned; zero pages until the kernel writes them.
    workBuffer = static_cast<float*>(m_workMemory.Data());
    // Both pointers start on the same buffer, so writes through one show through the other until
    // they are changed.
    workPointers[0] = workBuffer;
    workPointers[1] = workBuffer;
    workLength = kWorkBufferWords;
    ConstructSignalBuffer(silentBlock, kSignalBlock);
}

KernelGlobals::~KernelGlobals() = default;

std::uint64_t* KernelGlobals::GetStateWord()
{
    return &clearedPairs[0][0];
}

std::uint64_t* KernelGlobals::GetSecondStateWord()
{
    return &clearedPairs[0][1];
}

std::uint8_t* KernelGlobals::GetFirstSetting()
{
    return &m_firstSetting;
}

std::uint8_t* KernelGlobals::GetSecondSetting()
{
    return &m_secondSetting;
}

float KernelGlobals::SetSampleRate(float rate)
{
    const SampleRateRow& row = FindSampleRateRow(rate);
    // Takes the row's rate, not the argument, so that all fields agree even when the lookup fell
    // back to the first row.
    sampleRate = row.rate;
    samplePeriod = row.period;
    rateCode = row.rateCode;
    doubleRate = row.doubleRate;
    halfPeriod = row.halfPeriod;
    samplesPerMs = row.samplesPerMs;
    msPerSample = row.msPerSample;

    const auto r = static_cast<float>(row.rate);
    // A block is 32 samples: at 44100 Hz it lasts about 0.726 ms, which makes 1378.125 blocks per
    // second and about 1.378 per ms.
    blockSeconds = 32.0f / r;
    blocksPerSecond = r / 32.0f;
    blockMs = blockSeconds * 1000.0f;
    blocksPerMs = blocksPerSecond * 0.001f;
    return blocksPerMs;
}

float* KernelGlobals::SampleWindow(int pair)
{
    if (pair < 0 || pair >= kSampleWindowPairs)
        return nullptr;
    // Each pair owns two consecutive windows, so pair 1 starts 2 * kSampleWindowFrames floats into
    // the memory.
    return static_cast<float*>(m_sampleWindowMemory.Data()) + static_cast<std::size_t>(pair) * 2 * kSampleWindowFrames;
}

void KernelGlobals::RegisterPartSampleRecords(ModuleRecordLookup lookup, void* context)
{
    if (lookup == nullptr)
        return;
    for (int part = 0; part < kPartCount; ++part)
    {
        PartSampleRecords& records = partRecords[part];
        records.instrument = lookup(context, part, kSampleInstrumentSlot);
        records.zoneGroup = lookup(context, part, kFirstSampleZoneGroupSlot);
        records.zone = lookup(context, part, kFirstSampleZoneSlot);
        records.sample = lookup(context, part, kFirstSampleSlot);
    }
}

void KernelGlobals::ResetVoiceTable()
{
    voiceListTable.voiceList = nullptr;
    for (auto& entry : voiceToPart)
    {
        entry[0] = kNoPart;
        entry[1] = 1;
    }
}

void KernelGlobals::SetVoiceBuffers(float* pressure, float* second)
{
    voicePressure = pressure;
    voiceSecondBuffer = second;
}

bool GetVoiceNoteAndVelocity(const KernelGlobals& globals, int voice, int& note, int& velocity)
{
    // Cleared first, so the caller reads zeros when the voice is out of range or has no state
    // word.
    note = 0;
    velocity = 0;
    if (voice < 0 || voice >= KernelGlobals::kVoiceCount || globals.voiceStateWords[voice] == nullptr)
        return false;
    const std::uint32_t state = *globals.voiceStateWords[voice];
    // The note sits in bits 5 to 11 and the velocity in bits 12 to 18: a state of 411520 gives
    // note 60 and velocity 100.
    note = static_cast<int>((state >> 5) & 0x7F);
    velocity = static_cast<int>((state >> 12) & 0x7F);
    return true;
}

} // namespace Morvane::Kelto
