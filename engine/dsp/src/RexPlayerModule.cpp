/*
 * Plays a sliced loop as a voice module, either one fixed slice or the slices in sequence at the
 * current tempo. Init binds the instance to its part's slice table and, in manual mode, opens the
 * chosen slice at once. Otherwise Process runs a quarter-note clock and opens each slice as its
 * start comes near. The choice travels indirectly: a 0..1 position is written to the part's first
 * zone group, and the zone matrix then selects the sample, so that write has to come before the
 * stream is opened.
 */
#include "dsp/SamplePlayers.h"

#include "PlayerSupport.h"

#include <algorithm>
#include <cmath>

namespace Morvane::Kelto {

namespace {

using namespace PlayerSupport;

// Unchecked cast: the instance must have been allocated as a RexPlayerInstance.
RexPlayerInstance& AsRex(ModuleInstance* instance)
{
    return *reinterpret_cast<RexPlayerInstance*>(instance);
}

const RexPlayerRecord& RecordOf(const ModuleInstance* instance)
{
    return *reinterpret_cast<const RexPlayerRecord*>(instance->parameters);
}

int PartOf(const ModuleInstance* instance)
{
    return reinterpret_cast<const ModuleParamHeader*>(instance->parameters)->part;
}

// Quarter notes of a slice's start.
float SliceStart(const RexPlayerInstance& p, int index)
{
    return static_cast<float>(p.slices[index].ints[kRexSliceStart]) / static_cast<float>(kRexPositionsPerQuarter);
}

// Closes the held stream and opens the one slice the zone matrix now selects.
void StartRexSlice(ModuleInstance* instance)
{
    // The old layer and count are cleared before anything can fail, so an early return leaves
    // layerCount at 0 and Process writes silence.
    auto& p = AsRex(instance);
    KernelGlobals& owner = *instance->owner;
    CloseSampleStreams(owner.sampleServerClient, 1, &p.streamId);
    p.layer = nullptr;
    ResetSampleStreamWindow(p.window);
    p.layerCount = 0;
    if (!BindWindow(p.window, owner, ModuleStateBits::OwnerVoice(instance->state), 0))
        return;
    p.layerCount = SelectZoneSamples(owner.sampleServerClient, 0, static_cast<int>(p.note), static_cast<int>(p.velocity),
                                     FindPartSampleTables(&owner, PartOf(instance)), 1, &p.streamId, &p.layer,
                                     p.random);
    // Marks the coming block as the stream's first read; Process clears it after rendering.
    p.firstRead = 1;
}

// The group is looked up by part, not by instance, so voices of one part write the same control.
// Callers therefore set it right before StartRexSlice. Without groups nothing is written.
void SetControlX(ModuleInstance* instance, float x)
{
    const PartSampleTables tables = FindPartSampleTables(instance->owner, PartOf(instance));
    if (tables.groups != nullptr)
        ZoneGroupControlX(tables.groups[0]) = x;
}

// NaN would pass through std::clamp unchanged and later reach a float-to-int cast, so it becomes 0
// here.
float Unit(float x)
{
    return std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f);
}

// These numbers serve both as SetParameter's parameter argument and as positions in the stored
// data read by LoadParameters.
enum RexParameter : int
{
    kParamManualSlice = 4,
    kParamSlicePosition = 5,
    kParamRandomness = 6,
    kParamTranspose = 7,
};

bool ApplyRexParameter(std::int32_t stored, int parameter, SetterReport& report, RexPlayerRecord& r)
{
    const float v = StoredToValue(stored);
    switch (parameter)
    {
        case kParamManualSlice:
            r.manualSlice = static_cast<std::int32_t>(v);
            report.Display(static_cast<float>(r.manualSlice), kUnitBipolar);
            report.Changed(&r, 7);
            return true;
        case kParamSlicePosition:
            r.slicePosition = v;
            report.Display(v, kUnitBipolar);
            report.Changed(&r, 8);
            return true;
        case kParamRandomness:
            r.randomness = v;
            report.Display(v, kUnitNumber);
            report.Changed(&r, 9);
            return true;
        case kParamTranspose:
            r.transpose = StoredToTranspose(stored);
            report.Display(r.transpose, kUnitSemitones);
            report.Changed(&r, 6);
            return true;
        default:
            return false;
    }
}

} // namespace

void RexPlayerModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    // Asked before InitModuleInstance gets to write to the instance.
    const bool fresh = IsFreshStart(instance);
    InitModuleInstance(instance, record, voice, kind, owner);
    auto& p = AsRex(instance);
    const auto& r = *static_cast<const RexPlayerRecord*>(record);
    if (fresh)
    {
        // Records just taken from the pool hold no stream.
        p.streamId = -1;
        p.layer = nullptr;
        p.layerCount = 0;
        ResetSampleStreamWindow(p.window);
        // Adding the voice number gives voices that start on the same counter value different
        // seeds.
        p.random = NextRandom(SeedFromPerformanceCounter(owner) + static_cast<std::uint32_t>(voice));
    }
    const PartRexRecords rex = FindPartRexRecords(owner, PartOf(instance));
    p.rexInfo = rex.info;
    p.slices = rex.slices;
    // A missing table counts as zero slices, which keeps Process out of its sequencing branch and
    // away from the null pointers.
    p.sliceCount = rex.info != nullptr && rex.slices != nullptr
                       ? std::clamp(rex.info->ints[kRexInfoSliceCount], 0, kMaxRexSlices)
                       : 0;
    int note = 0, velocity = 0;
    GetVoiceNoteAndVelocity(*owner, voice, note, velocity);
    p.note = static_cast<float>(note);
    p.velocity = static_cast<float>(velocity);
    p.firstRead = 0;

    if (r.manualSlice == 0)
    {
        p.sliceIndex = 0;
        p.elapsedBeats = 0.0f;
        p.beat = 0;
        p.beatFraction = 0.0f;
        return;
    }
    const float position = Unit(r.slicePosition);
    SetControlX(instance, position);
    // Rounds to the nearest slice: with 9 slices, position 0.3 gives 8 * 0.3 + 0.5 = 2.9, so index
    // 2. What sounds is decided by the control written above, not by this index.
    p.sliceIndex = static_cast<int>(static_cast<float>(std::max(p.sliceCount - 1, 0)) * position + 0.5f);
    StartRexSlice(instance);
}

void RexPlayerModule::Process(ModuleInstance* instance, const ConnectionRecord* connections,
                              SignalBuffer* const* buffers, const std::int32_t* inputCounts)
{
    auto& p = AsRex(instance);
    const RexPlayerRecord& r = RecordOf(instance);
    const KernelGlobals& owner = *instance->owner;
    const float pitch = ReadInputs(instance, connections, buffers, inputCounts);

    // An index below sliceCount also proves that rexInfo and slices are set. After the last slice
    // the clock stops, while the open stream keeps rendering.
    if (r.manualSlice == 0 && p.sliceIndex < p.sliceCount)
    {
        // Quarter notes per block; a slice starts once its start lies less than four blocks ahead.
        float l = owner.tempo[0] / 60.0f * owner.blockSeconds;
        if (!(l > 0.0f) || !std::isfinite(l))
            l = 0.0f; // no tempo: time stands still
        const float h = SliceStart(p, p.sliceIndex);
        const float last = SliceStart(p, p.sliceCount - 1);
        const float e = p.elapsedBeats;
        // The first test admits slices starting within four blocks of zero even when the clock has
        // passed them; the second needs a start at or after the clock. With l = 0.01, a slice at
        // 1.0 opens once elapsedBeats exceeds 0.96. At most one slice opens per block.
        if ((h < 4.0f * l && e < last) || (e <= h && h < e + 4.0f * l))
        {
            if (p.sliceCount >= 2)
            {
                // Randomness becomes a number of candidate slices, rounded up: 8 slices at 0.3
                // give 3, and 0 gives none.
                const auto share = static_cast<int>(std::ceil(static_cast<float>(p.sliceCount) * Unit(r.randomness)));
                const int chosen = PickRandomSlice(share, p.sliceCount, p.beat, p.sliceIndex, p.random);
                // Spreads the indices over 0..1, so slice 2 of 9 becomes 0.25. The divisor is why
                // a single slice is handled separately.
                SetControlX(instance, static_cast<float>(chosen) / static_cast<float>(p.sliceCount - 1));
            }
            else
            {
                SetControlX(instance, 0.0f);
            }
            StartRexSlice(instance);
            ++p.sliceIndex;
        }
        p.beatFraction += l;
        if (p.beatFraction >= 1.0f - l)
        {
            // Beats per bar of 0 or less count as four.
            const std::int32_t beatsPerBar = p.rexInfo->ints[kRexInfoBeatsPerBar] > 0 ? p.rexInfo->ints[kRexInfoBeatsPerBar] : 4;
            // The beat counts from 0 and only steers PickRandomSlice; slice timing follows
            // elapsedBeats.
            p.beat = (p.beat + 1) % beatsPerBar;
            p.beatFraction = 0.0f;
        }
        p.elapsedBeats += l;
    }

    // Zeroed so that both outputs carry silence when no stream is playing.
    float left[kSignalBlockSamples] = {};
    float right[kSignalBlockSamples] = {};
    if (p.layerCount == 1 && p.streamId != -1 && p.layer != nullptr)
        RenderSampleStream(p.window, left, right, *instance->owner, p.streamId, *p.layer, p.note, r.transpose, pitch,
                           p.firstRead);
    WriteOutput(p.outputs[0], left);
    WriteOutput(p.outputs[1], right);
    p.firstRead = 0;
}

void RexPlayerModule::Release(ModuleInstance* instance)
{
    auto& p = AsRex(instance);
    CloseSampleStreams(instance->owner->sampleServerClient, 1, &p.streamId);
    p.layerCount = 0;
    p.layer = nullptr;
}

// Returns sliceIndex itself or a slice shortly before it. The larger the share, the more beats
// allow a jump. Needs a positive sliceCount; random advances only on a jump.
int RexPlayerModule::PickRandomSlice(int share, int sliceCount, int beat, int sliceIndex, std::uint32_t& random)
{
    const int a = std::min(share, sliceCount);
    const float c = static_cast<float>(sliceCount);
    const auto af = static_cast<float>(a);
    // For 8 slices, a share of 1 allows jumps on beat 1, 2 or 3 on beats 1 and 3, 4 or 5 on every
    // beat but 0, and 6 or more on all beats. The a >= 1 test also protects the modulo below.
    const bool jump = a >= 1 && ((beat == 1 && af < 0.25f * c) ||
                                 ((beat == 1 || beat == 3) && 0.25f * c <= af && af < 0.5f * c) ||
                                 (beat >= 1 && 0.5f * c <= af && af < 0.75f * c) || af >= 0.75f * c);
    if (!jump)
        return sliceIndex;
    random = NextRandom(random);
    // With a = 3, 8 slices and sliceIndex 0, r of 0, 1 or 2 yields slice 6, 7 or 0, wrapping past
    // the loop's start.
    const int r = static_cast<int>((random >> 8) % static_cast<std::uint32_t>(a));
    // One of the `a` slices that end at sliceIndex.
    return (sliceCount + r - a + 1 + sliceIndex) % sliceCount;
}

void RexPlayerModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                   std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                   KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    // An unknown parameter number leaves the record untouched, and the false result is ignored.
    ApplyRexParameter(stored, parameter, report, *static_cast<RexPlayerRecord*>(record));
}

// Each field is replaced only if the stored data has it; otherwise the record keeps its earlier
// value.
void RexPlayerModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    const StoredRecord in(stored, count);
    auto& r = *static_cast<RexPlayerRecord*>(record);
    if (in.Has(kParamTranspose))
        r.transpose = StoredToTranspose(in.Word(kParamTranspose));
    if (in.Has(kParamManualSlice))
        r.manualSlice = in.Word(kParamManualSlice);
    if (in.Has(kParamSlicePosition))
        r.slicePosition = in.Value(kParamSlicePosition);
    if (in.Has(kParamRandomness))
        r.randomness = in.Value(kParamRandomness);
}

} // namespace Morvane::Kelto
