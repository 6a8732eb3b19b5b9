#include "dsp/SamplePlayers.h"

#include "PlayerSupport.h"

#include "engine/modules/ModuleSlotTable.h"
#include "engine/modules/ProgramStateBlock.h"

#include "sampleserver/SampleServer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include <xmmintrin.h>

namespace Morvane::Kelto {

namespace {

constexpr int kStepTableSize = 385; // whole semitones -192..192
constexpr int kWindowFrames = KernelGlobals::kSampleWindowFrames;
// The most frames a block consumes: 32 samples at the highest step of 4.
constexpr int kMaxConsumed = 128;

const std::array<float, kStepTableSize> kPitchRatios = [] {
    std::array<float, kStepTableSize> t {};
    for (int i = 0; i < kStepTableSize; ++i)
        t[static_cast<std::size_t>(i)] = static_cast<float>(std::exp2((i - 192) / 12.0));
    return t;
}();

// 1 / 2^((i - 192) / 12) for every table entry, as the division gives it.
const std::array<float, kStepTableSize> kStepsAtWholeSemitones = [] {
    std::array<float, kStepTableSize> t {};
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = 1.0f / kPitchRatios[i];
    return t;
}();

// 2^(x / 12) by the table, linear between whole semitones.
float PitchRatio(float x)
{
    const float index = x + 192.0f;
    if (!(index > 0.0f))
        return kPitchRatios[0];
    if (index >= static_cast<float>(kStepTableSize - 1))
        return 65536.0f;
    const auto i = static_cast<int>(index);
    const float t = index - static_cast<float>(i);
    const float a = kPitchRatios[static_cast<std::size_t>(i)];
    return a + (kPitchRatios[static_cast<std::size_t>(i + 1)] - a) * t;
}

// A control value read from a record: not-a-number counts as 0, the rest is kept within 0..1.
float Unit(float x)
{
    return std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f);
}

// Matrix index of a control value over `size` cells: int((size - 1) x value + 0.5), a value
// of `size` lowered by one, never below 0.
int MatrixIndex(float value, int size)
{
    int index = static_cast<int>(static_cast<float>(size - 1) * value + 0.5f);
    if (size != 0 && index >= size)
        index = size - 1;
    return std::max(index, 0);
}

std::int32_t ServerOpenStream(std::int32_t client, std::uint16_t uid)
{
    return StreamingService::OpenStream(client, uid);
}

} // namespace

PartSampleTables FindPartSampleTables(const KernelGlobals* owner, int part)
{
    PartSampleTables tables;
    if (owner == nullptr || part < 1 || part > KernelGlobals::kPartCount)
        return tables;
    auto* block = static_cast<ProgramStateBlock*>(owner->partRecords[part - 1].stateBlock);
    if (block == nullptr)
        return tables;
    // The records of one kind lie one after another in the block.
    tables.groups = reinterpret_cast<SampleZoneGroupRecord*>(block->records[kFirstSampleZoneGroupSlot]);
    tables.zones = reinterpret_cast<SampleZoneRecord*>(block->records[kFirstSampleZoneSlot]);
    tables.samples = reinterpret_cast<const SampleRecord*>(block->records[kFirstSampleSlot]);
    return tables;
}

PartRexRecords FindPartRexRecords(const KernelGlobals* owner, int part)
{
    PartRexRecords rex;
    if (owner == nullptr || part < 1 || part > KernelGlobals::kPartCount)
        return rex;
    const auto* block = static_cast<const ProgramStateBlock*>(owner->partRecords[part - 1].stateBlock);
    if (block == nullptr)
        return rex;
    const int info = GetModuleSlotIndex(kSectionProgram, ToInt(ModuleKind::RexInfo), 0);
    const int slices = GetModuleSlotIndex(kSectionProgram, ToInt(ModuleKind::RexSliceInfo), 0);
    if (info < 0 || slices < 0)
        return rex;
    rex.info = reinterpret_cast<const RexInfoRecord*>(block->records[info]);
    rex.slices = reinterpret_cast<const RexSliceInfoRecord*>(block->records[slices]);
    return rex;
}

int SelectZoneSamples(std::int32_t client, int group, int note, int velocity, const PartSampleTables& tables,
                      int capacity, std::int32_t* streamIds, const SampleRecord** layers, std::uint32_t& random,
                      SampleStreamOpener open)
{
    capacity = std::clamp(capacity, 0, kMaxSampleLayers);
    if (tables.groups == nullptr || tables.zones == nullptr || tables.samples == nullptr || group < 0 ||
        group >= kZoneGroupCount || capacity == 0 || streamIds == nullptr || layers == nullptr)
        return 0;
    if (open == nullptr)
        open = &ServerOpenStream;
    SampleZoneGroupRecord& zoneGroup = tables.groups[group];

    int count = 0;
    auto take = [&](int reference) {
        if (reference < 0 || reference >= kSampleRecordCount || count >= capacity)
            return false;
        const SampleRecord& sample = tables.samples[reference];
        const std::int32_t id = open(client, SampleStreamUid(sample));
        if (id == -1)
            return false;
        streamIds[count] = id;
        layers[count] = &sample;
        ++count;
        return true;
    };

    for (int z = 0; z < kZoneCount && count < capacity; ++z)
    {
        SampleZoneRecord& zone = tables.zones[z];
        using namespace SampleZoneBytes;
        if (note < zone.bytes[kKeyLow] || note > zone.bytes[kKeyHigh] || velocity < zone.bytes[kVelocityLow] ||
            velocity > zone.bytes[kVelocityHigh])
            continue;
        if (zoneGroup.words[z] < 0)
            break;

        int candidates[kZoneReferenceCount];
        int n = 0;
        for (const std::int16_t reference : zone.words)
            if (reference >= 0)
                candidates[n++] = reference;

        switch (zone.bytes[kMode])
        {
            case kZoneModeRandom:
                if (n > 0)
                {
                    random = NextRandom(random);
                    take(candidates[(random >> 8) % static_cast<std::uint32_t>(n)]);
                }
                break;
            case kZoneModeRoundRobin:
                if (n > 0)
                {
                    // Whatever the record holds, the next position lies within the candidates.
                    const std::int64_t next = (static_cast<std::int64_t>(ZoneLastChoice(zone)) + 1) % n;
                    const int position = static_cast<int>(next < 0 ? next + n : next);
                    if (take(candidates[position]))
                        ZoneLastChoice(zone) = position;
                }
                break;
            case kZoneModeAll:
                for (int c = 0; c < n; ++c)
                    take(candidates[c]);
                break;
            case kZoneModeVelocitySplit:
            case kZoneModeVelocitySplitToo:
                if (n > 0)
                {
                    int m = 0;
                    while (m < n - 1 && velocity >= zone.signedBytes[m])
                        ++m;
                    if (take(candidates[m]))
                        ZoneLastChoice(zone) = m;
                }
                break;
            case kZoneModeMatrix:
            {
                const int sizeX = zone.bytes[kSizeX];
                const int sizeY = zone.bytes[kSizeY];
                const int sizeZ = zone.bytes[kSizeZ];
                const int x = MatrixIndex(Unit(ZoneGroupControlX(zoneGroup)), sizeX);
                const int y = MatrixIndex(Unit(ZoneGroupControlY(zoneGroup)), sizeY);
                int zIndex = static_cast<int>(static_cast<float>(velocity) / 127.0f * static_cast<float>(sizeZ));
                if (sizeZ != 0 && zIndex >= sizeZ)
                    zIndex = sizeZ - 1;
                zIndex = std::max(zIndex, 0);
                const int slot = x * sizeY + y * sizeZ + zIndex;
                if (slot < kZoneReferenceCount && zone.words[slot] >= 0)
                    take(zone.words[slot]);
                break;
            }
            default:
                break;
        }
    }
    return count;
}

void ResetSampleStreamWindow(SampleStreamWindow& window)
{
    window.position = 0.0f;
    window.kept = 1;
    window.left = nullptr;
    window.right = nullptr;
}

float SemitonesToStepByDivision(float semitones)
{
    return 1.0f / PitchRatio(-semitones);
}

float SemitonesToStep(float semitones)
{
    // At a whole semitone the fraction is 0 and the ratio is a table entry itself (a + 0), so
    // its reciprocal can come from a table too: every note of a layer played at its key or a
    // whole transposition away, unmodulated, skips the division.
    const float index = -semitones + 192.0f;
    if (index > 0.0f && index < static_cast<float>(kStepTableSize - 1))
    {
        const auto i = static_cast<int>(index);
        if (static_cast<float>(i) == index)
            return kStepsAtWholeSemitones[static_cast<std::size_t>(i)];
    }
    return SemitonesToStepByDivision(semitones);
}

void RenderSampleStream(SampleStreamWindow& window, float* left, float* right, KernelGlobals& owner,
                        std::int32_t streamId, const SampleRecord& layer, float note, float transpose,
                        float pitchModulation, int restart)
{
    if (window.left == nullptr || window.right == nullptr)
        return;
    const float root = SampleRootKey(layer);
    float semitones = (SampleFixedPitch(layer) ? root + transpose : note + transpose - root) + 24.0f * pitchModulation;
    semitones = std::isnan(semitones) ? 0.0f : std::clamp(semitones, -24.0f, 24.0f);
    const float step = SemitonesToStep(semitones);

    const int kept = std::clamp(window.kept, 0, kWindowFrames);
    std::int32_t channels = 0;
    std::uint8_t requested = 0;
    // Mostly the window lies inside one of the stream's blocks and is read there; else the
    // frames are copied into the layer's buffers.
    const float* frames[2];
    StreamingService::ReadStreamWindow(owner.sampleServerClient, streamId, kept, kWindowFrames - kept, restart,
                                       window.left, window.right, frames, &channels, &requested);
    if (requested != 0)
        owner.sampleBlockRequested = 1;

    const float gain = std::isfinite(SampleGain(layer)) ? SampleGain(layer) : 0.0f;
    const bool mono = channels == 1;
    const float start = std::isfinite(window.position) ? std::clamp(window.position, 0.0f, 1.0f) : 0.0f;
    const float position = AddInterpolatedBlock(frames[0], mono ? nullptr : frames[1], start, step, gain, left, right);
    const int consumed = std::min(static_cast<int>(position), kMaxConsumed);
    window.position = position - static_cast<float>(consumed);
    window.kept = kWindowFrames - consumed;
    if (frames[0] != window.left)
    {
        // Read in place: the stream still holds the kept frames for the next read. The worker
        // wrote them on another core, so the next block's first touch would wait on memory;
        // they are asked for now, while the rest of the engine renders.
        const int next = std::min(kWindowFrames, consumed + static_cast<int>(step * kSignalBlockSamples) + 4);
        for (int c = 0; c < (mono ? 1 : 2); ++c)
        {
            // Every line the frames touch: a run that starts late in a line ends in one more.
            const auto last = reinterpret_cast<std::uintptr_t>(frames[c] + next - 1);
            for (auto line = reinterpret_cast<std::uintptr_t>(frames[c] + consumed) & ~std::uintptr_t { 63 };
                 line <= last; line += 64)
                _mm_prefetch(reinterpret_cast<const char*>(line), _MM_HINT_T0);
        }
        return;
    }
    std::memmove(window.left, window.left + consumed, static_cast<std::size_t>(window.kept) * sizeof(float));
    std::memmove(window.right, window.right + consumed, static_cast<std::size_t>(window.kept) * sizeof(float));
}

void CloseSampleStreams(std::int32_t client, int count, std::int32_t* streamIds)
{
    if (streamIds == nullptr)
        return;
    for (int i = 0; i < count; ++i)
        if (streamIds[i] != -1)
        {
            StreamingService::SendStreamCommand3(client, streamIds[i]);
            streamIds[i] = -1;
        }
}

namespace PlayerSupport {

float StoredToTranspose(std::int32_t stored)
{
    const int semitones = static_cast<int>(48.0f * StoredToValue(stored) + 0.5f) - 24;
    return static_cast<float>(std::clamp(semitones, -24, 24));
}

float ReadInputs(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                 const std::int32_t* inputCounts)
{
    if (inputCounts == nullptr || connections == nullptr || buffers == nullptr)
        return 0.0f;
    const InputSpan gate = SpanOfInput(inputCounts, 0);
    if (gate.count > 0)
        UpdateTriggerGates(instance, buffers + gate.first, gate.count);
    if (inputCounts[1] <= 0)
        return 0.0f;
    const InputSpan pitch = SpanOfInput(inputCounts, 1);
    float lanes[4 * 2];
    AccumulateConnectionInputs(instance, connections + pitch.first, buffers + pitch.first, inputCounts + 1, 2, lanes);
    return lanes[0];
}

bool BindWindow(SampleStreamWindow& window, KernelGlobals& owner, int voice, int layer)
{
    float* pair = voice >= 0 && voice < KernelGlobals::kVoiceCount
                      ? owner.SampleWindow(voice * KernelGlobals::kSampleWindowLayers + layer)
                      : nullptr;
    if (pair == nullptr)
        return false;
    window.left = pair;
    window.right = pair + KernelGlobals::kSampleWindowFrames;
    // The frame held before the stream's first is silence, not whatever the voice's last note
    // left in the buffer (it weighs in the first samples between frames).
    window.left[0] = 0.0f;
    window.right[0] = 0.0f;
    return true;
}

void WriteOutput(SignalBuffer* output, const float* samples)
{
    if (output != nullptr)
        std::copy(samples, samples + kSignalBlockSamples, output->data);
}

} // namespace PlayerSupport

} // namespace Morvane::Kelto
