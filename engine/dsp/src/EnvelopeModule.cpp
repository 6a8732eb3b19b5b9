#include "dsp/EnvelopeModule.h"

#include "dsp/ControlInputs.h"
#include "dsp/ProgramRecords.h"

#include <algorithm>
#include <bit>

#include <emmintrin.h>

namespace Morvane::Kelto {

static_assert(sizeof(EnvelopeInstance) <= ModulePoolPayloadBytes(2));

namespace {

// Time ranges in ms by type.
constexpr float kAttackRange[kEnvelopeTypeCount] = {13800, 13800, 13800, 20000, 13800, 13800, 13800, 13800};
constexpr float kDecayRange[kEnvelopeTypeCount] = {13800, 13800, 13800, 41000, 13800, 13800, 13800, 13800};
constexpr float kReleaseRange[kEnvelopeTypeCount] = {13800, 13800, 13800, 20500, 13800, 13800, 13800, 13800};
constexpr float kBreakRange = 13800.0f;
constexpr float kDelayRange = 1500.0f;

// The voice-table byte that makes the envelope ignore a rising gate.
constexpr std::uint8_t kVoiceIgnoresGate = 10;

EnvelopeInstance& AsEnvelope(ModuleInstance* instance)
{
    return *reinterpret_cast<EnvelopeInstance*>(instance);
}

int TypeIndex(std::int32_t type)
{
    return StoredToChoice(type, 0, kEnvelopeTypeCount - 1);
}

float Curvature(std::int32_t stored)
{
    return std::clamp(static_cast<float>(stored) * 10.0f / kStoredWordOne, 0.1f, 10.0f);
}

bool ApplyEnvelopeParameter(std::int32_t stored, int parameter, SetterReport& report, EnvelopeRecord& r)
{
    const float x = StoredToValue(stored);
    const int type = TypeIndex(r.type);
    const bool bipolar = type == kEnvelopeBipolarType;
    int word = 0;
    switch (parameter)
    {
    case 3:
        r.type = StoredToChoice(stored, 0, kEnvelopeTypeCount - 1);
        report.Display(static_cast<float>(r.type), kUnitSetting);
        word = 6;
        break;
    case 8:
        r.attackMs = CutoffCurveToFraction(x) * kAttackRange[type];
        report.Display(r.attackMs, kUnitMilliseconds);
        word = 7;
        break;
    case 9:
        r.decayMs = CutoffCurveToFraction(x) * kDecayRange[type];
        report.Display(r.decayMs, kUnitMilliseconds);
        word = 8;
        break;
    case 10:
        r.releaseMs = CutoffCurveToFraction(x) * kReleaseRange[type];
        report.Display(r.releaseMs, kUnitMilliseconds);
        word = 9;
        break;
    case 11:
        r.sustain = x;
        report.Display(x, kUnitNumber);
        word = 10;
        break;
    case 12:
        r.attackCurve = Curvature(stored);
        report.Display(r.attackCurve, kUnitMilliseconds);
        word = 11;
        break;
    case 13:
        r.breakLevel = bipolar ? 2.0f * x - 1.0f : x;
        report.Display(r.breakLevel, kUnitNumber);
        word = 12;
        break;
    case 14:
        if (bipolar)
        {
            r.breakTime = 2.0f * x - 1.0f;
            report.Display(r.breakTime, kUnitNumber);
        }
        else
        {
            r.breakTime = CutoffCurveToFraction(x) * kBreakRange;
            report.Display(r.breakTime, kUnitMilliseconds);
        }
        word = 13;
        break;
    case 15:
        r.invert = StoredToChoice(stored, 0, 1);
        report.Display(static_cast<float>(r.invert), kUnitOnOff);
        word = 14;
        break;
    case 16:
        r.releaseCurve = Curvature(stored);
        report.Display(r.releaseCurve, kUnitMilliseconds);
        word = 15;
        break;
    case 17:
        r.delayMs = CutoffCurveToFraction(x) * kDelayRange;
        report.Display(r.delayMs, kUnitMilliseconds);
        word = 16;
        break;
    case 18:
        r.oneShot = StoredToChoice(stored, 0, 1);
        report.Display(static_cast<float>(r.oneShot), kUnitNoDisplay);
        word = 17;
        break;
    case 19:
        r.decayCurve = Curvature(stored);
        report.Display(r.decayCurve, kUnitMilliseconds);
        word = 18;
        break;
    default:
        return false;
    }
    report.Changed(&r, word);
    return true;
}

// The stages that run a segment.
constexpr std::int32_t kSegmentStages = kEnvelopeAttack | kEnvelopeBreak | kEnvelopeDecay | kEnvelopeRelease;

bool IsHeldStage(std::int32_t stage)
{
    return stage == kEnvelopeAttack || stage == kEnvelopeBreak || stage == kEnvelopeDecay ||
           stage == kEnvelopeSustain;
}

void WriteLane(SignalBuffer* output, int lane, float value)
{
    if (output != nullptr)
        output->data[lane] = value;
}

float OutputValue(float value, float amount, const EnvelopeRecord& r)
{
    const float v = value * amount;
    return r.invert != 0 ? 0.5f - v : v - 0.5f;
}

// The unipolar types glide to the sustain level once a block, whatever the stage.
void SmoothSustain(EnvelopeInstance& e, const EnvelopeRecord& r)
{
    e.smoothedSustain = FlushDenormal(e.smoothedSustain + (r.sustain - e.smoothedSustain) * 0.999f);
}

// The kinds of segment by their timing: attack, break, decay, release; and which curvature
// each takes (break and decay share one).
enum SegmentTiming
{
    kAttackTiming,
    kBreakTiming,
    kDecayTiming,
    kReleaseTiming,
    kSegmentTimings
};
constexpr int kCurvatureOf[kSegmentTimings] = {0, 1, 1, 2};
static_assert(sizeof(EnvelopeInstance::lastStep) == kSegmentTimings * sizeof(float));

// The timing a running attack, decay or release segment takes.
int TimingOfStage(std::int32_t stage)
{
    return stage == kEnvelopeAttack ? kAttackTiming : stage == kEnvelopeDecay ? kDecayTiming : kReleaseTiming;
}

// The length in ms of an attack, decay or release with its time input (a[0], a[1], a[2]).
float ModulatedMs(int timing, const float (&a)[kEnvelopeInputCount - 1], const EnvelopeRecord& r)
{
    switch (timing)
    {
    case kAttackTiming:
        return std::max((a[0] + 1.0f) * r.attackMs, 0.5f);
    case kDecayTiming:
        return std::max((a[1] + 1.0f) * r.decayMs, 0.5f);
    default:
        return std::max((a[2] + 1.0f) * r.releaseMs, 1.0f);
    }
}

// The record's curvature of a timing (break and decay share one).
float CurveOf(int timing, const EnvelopeRecord& r)
{
    return timing == kAttackTiming ? r.attackCurve : timing == kReleaseTiming ? r.releaseCurve : r.decayCurve;
}

float CachedScale(EnvelopeInstance& e, int curvature, float k)
{
    const auto at = static_cast<std::size_t>(curvature);
    if (std::bit_cast<std::uint32_t>(e.lastCurvature[at]) != std::bit_cast<std::uint32_t>(k))
    {
        e.lastCurvature[at] = k;
        e.lastScale[at] = ExpSegment::ScaleFor(k);
    }
    return e.lastScale[at];
}

// ExpSegment::StepFor(ms / stepTimesCurve), worked out again only when either moved.
float CachedStep(EnvelopeInstance& e, int timing, float ms, float stepTimesCurve)
{
    const auto at = static_cast<std::size_t>(timing);
    if (std::bit_cast<std::uint32_t>(e.lastTimingMs[at]) != std::bit_cast<std::uint32_t>(ms) ||
        std::bit_cast<std::uint32_t>(e.lastStepTimesCurve[at]) != std::bit_cast<std::uint32_t>(stepTimesCurve))
    {
        e.lastTimingMs[at] = ms;
        e.lastStepTimesCurve[at] = stepTimesCurve;
        e.lastStep[at] = ExpSegment::StepFor(ms / stepTimesCurve);
    }
    return e.lastStep[at];
}

// The four steps of the running segment, in registers with ExpSegment::Next's arithmetic but
// without its branches (the direction holds for the block): lane n holds the value whose output
// goes to lane n, the newest in lane 0. False when a step completes the segment: the stage
// machine then takes the block.
bool StepInsideSegment(ExpSegment& s, __m128& values)
{
    float positions[4];
    float position = s.position;
    for (float& at : positions)
    {
        position += (1.0f - position) * s.step;
        at = position;
    }
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 along =
        _mm_mul_ps(_mm_setr_ps(positions[3], positions[2], positions[1], positions[0]), _mm_set1_ps(s.scale));
    if (_mm_movemask_ps(_mm_cmpge_ps(along, one)) != 0)
        return false;
    const __m128 start = _mm_set1_ps(s.start);
    const __m128 end = _mm_set1_ps(s.end);
    values = s.start >= s.end ? _mm_add_ps(_mm_mul_ps(_mm_sub_ps(start, end), _mm_sub_ps(one, along)), end)
                              : _mm_add_ps(start, _mm_mul_ps(_mm_sub_ps(end, start), along));
    s.position = position;
    return true;
}

void WriteCurve(SignalBuffer* curve, __m128 values, float amount, const EnvelopeRecord& r)
{
    if (curve == nullptr)
        return;
    const __m128 v = _mm_mul_ps(values, _mm_set1_ps(amount));
    const __m128 half = _mm_set1_ps(0.5f);
    _mm_storeu_ps(curve->data, r.invert != 0 ? _mm_sub_ps(half, v) : _mm_sub_ps(v, half));
}

// The block of a running attack, break, decay or release without a gate edge that stays inside
// its segment, as most blocks are: the stage machine's block with only the work that block
// needs (no levels but the sustain's smoothing, one timing). False, with nothing changed but
// the timing caches, when a step would complete the segment.
bool RunInsideSegment(EnvelopeInstance& e, const EnvelopeRecord& r, const float (&a)[kEnvelopeInputCount - 1],
                      float amount, float step, SignalBuffer* curve)
{
    ExpSegment s = e.segment;
    const std::int32_t stage = e.stage;
    if (stage != kEnvelopeBreak) // a break keeps the timing it started with
    {
        const int t = TimingOfStage(stage);
        const float k = CurveOf(t, r);
        s.SetTiming(CachedStep(e, t, ModulatedMs(t, a, r), step * k), CachedScale(e, kCurvatureOf[t], k));
    }
    __m128 values;
    if (!StepInsideSegment(s, values))
        return false;
    if (TypeIndex(r.type) != kEnvelopeBipolarType)
        SmoothSustain(e, r);
    // A block that did not move the position ends the segment at the next step (see below).
    if (s.position == e.segment.position)
        s.position = 1.0f;
    e.segment = s;
    e.value = _mm_cvtss_f32(values);
    WriteCurve(curve, values, amount, r);
    return true;
}

} // namespace

void EnvelopeModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    EnvelopeInstance& e = AsEnvelope(instance);
    instance->state &= ~kEnvelopeGateBits;
    e.stage = kEnvelopeIdle;
    e.value = 0.0f;
    e.cleared = 0;
    e.smoothedSustain = 0.0f;
    for (int k = 0; k < 3; ++k)
    {
        e.lastCurvature[k] = 0.0f;
        e.lastScale[k] = ExpSegment::ScaleFor(0.0f);
    }
    for (int t = 0; t < kSegmentTimings; ++t)
    {
        e.lastTimingMs[t] = 0.0f;
        e.lastStepTimesCurve[t] = 1.0f;
        e.lastStep[t] = ExpSegment::StepFor(0.0f);
    }
}

namespace {

// The envelope's block. The reference form takes every step through the stage machine and
// reads the modulation inputs four lanes wide; the other takes the blocks that stay inside one
// segment in registers and reads lane 0 alone: the same samples.
template <bool Reference>
void ProcessEnvelope(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const* buffers,
                     const std::int32_t* inputCounts)
{
    EnvelopeInstance& e = AsEnvelope(instance);
    const EnvelopeRecord& r = *reinterpret_cast<const EnvelopeRecord*>(instance->parameters);
    KernelGlobals* owner = instance->owner;
    SignalBuffer* curve = OwnRecordOrNull(e.outputs[0]);
    SignalBuffer* endFlag = OwnRecordOrNull(e.outputs[1]);

    // 1. Without a gate the envelope rests, read as 0 with the output's bias.
    if (inputCounts == nullptr || inputCounts[0] <= 0)
    {
        if (curve != nullptr)
            SetModuleOutputValue(*curve, -0.5f, owner->errors);
        return;
    }

    // 2. Gate edges.
    const int gateCount = inputCounts[0];
    for (int i = 0; i < gateCount; ++i)
    {
        if (buffers[i] == nullptr)
        {
            UpdateTriggerGates(instance, buffers, gateCount); // reports the broken graph
            return;
        }
    }
    int edge = UpdateTriggerGates(instance, buffers, gateCount);
    const int voice = ModuleStateBits::OwnerVoice(instance->state);
    if (edge == 1 && voice < KernelGlobals::kVoiceCount && owner->voiceToPart[voice][1] == kVoiceIgnoresGate)
        edge = 0;

    // An idle envelope that is not started keeps its value: only the amount and the sustain
    // smoothing still move (a falling gate does nothing here).
    if (e.stage == kEnvelopeIdle && edge != 1)
    {
        float amount = 1.0f;
        if (inputCounts[5] > 0)
        {
            float a5;
            GatherLaneZero(instance, connections, buffers, inputCounts, 5, 1, &a5);
            amount = std::max(a5, 0.0f);
        }
        if (TypeIndex(r.type) != kEnvelopeBipolarType)
            SmoothSustain(e, r);
        if (curve != nullptr)
        {
            const float v = OutputValue(e.value, amount, r);
            for (int lane = 0; lane < 4; ++lane)
                curve->data[lane] = v;
        }
        return;
    }

    // 3. Modulation inputs 1-5, lane 0 of each (all 0 when none is connected, as often: then
    // nothing is read).
    float a[kEnvelopeInputCount - 1] = {};
    if ((inputCounts[1] | inputCounts[2] | inputCounts[3] | inputCounts[4] | inputCounts[5]) != 0)
    {
        if constexpr (Reference)
        {
            float lanes[4 * (kEnvelopeInputCount - 1)];
            AccumulateConnectionInputs(instance, connections + gateCount, buffers + gateCount, inputCounts + 1,
                                       kEnvelopeInputCount - 1, lanes);
            for (int j = 0; j < kEnvelopeInputCount - 1; ++j)
                a[j] = lanes[4 * j];
        }
        else
        {
            AccumulateConnectionLaneZero(instance, connections + gateCount, buffers + gateCount, inputCounts + 1,
                                         kEnvelopeInputCount - 1, a);
        }
    }
    const float amount = inputCounts[5] > 0 ? std::max(a[4], 0.0f) : 1.0f;
    // Without an edge, a running segment's block is mostly inside it: then it needs no levels.
    if constexpr (!Reference)
    {
        if (edge == 0 && (e.stage & kSegmentStages) != 0 &&
            RunInsideSegment(e, r, a, amount, owner->blockMs * 0.25f, curve))
            return;
    }

    // 4. Modulated times, ms.
    const float attack = ModulatedMs(kAttackTiming, a, r);
    const float decay = ModulatedMs(kDecayTiming, a, r);
    const float release = ModulatedMs(kReleaseTiming, a, r);

    // 5. Levels.
    float low;
    float peak;
    float sustain;
    float breakLevel;
    float breakTime;
    if (TypeIndex(r.type) == kEnvelopeBipolarType)
    {
        low = (r.breakTime + 1.0f) * 0.5f;
        peak = (r.breakLevel + 1.0f) * 0.5f;
        sustain = 0.5f;
        breakLevel = peak;
        breakTime = 0.0f;
    }
    else
    {
        low = 0.0f;
        peak = 1.0f;
        breakTime = std::max(r.breakTime, 0.5f);
        SmoothSustain(e, r);
        sustain = std::min(e.smoothedSustain, 1.0f);
        if (inputCounts[4] > 0)
            sustain *= a[3] + 1.0f;
        breakLevel = sustain + (1.0f - sustain) * std::clamp(r.breakLevel, 0.01f, 1.0f);
    }

    // A held sustain without an edge: the level at all four steps.
    if constexpr (!Reference)
    {
        if (edge == 0 && e.stage == kEnvelopeSustain)
        {
            e.value = sustain;
            if (curve != nullptr)
                _mm_storeu_ps(curve->data, _mm_set1_ps(OutputValue(sustain, amount, r)));
            return;
        }
    }

    // 6. Legato part mode (only a rising gate asks).
    bool legato = false;
    if (edge == 1)
    {
        const ProgramHeaderRecord* play = FindPartProgramHeader(owner, r.header.part);
        legato = play != nullptr && PlayModeBits::IsLegato(play->playMode);
    }

    // 7. A segment of T ms and curvature k ends after T ms whatever k is. A segment's step and
    // scale stay the same through the block: each kind's are worked out when first needed.
    const float step = owner->blockMs * 0.25f;
    const float timingMs[kSegmentTimings] = {attack, breakTime, decay, release};
    float timingStep[kSegmentTimings];
    float timingScale[kSegmentTimings];
    unsigned known = 0;
    auto timing = [&](int t) {
        if ((known & (1u << t)) == 0)
        {
            const float k = CurveOf(t, r);
            timingStep[t] = CachedStep(e, t, timingMs[t], step * k);
            timingScale[t] = CachedScale(e, kCurvatureOf[t], k);
            known |= 1u << t;
        }
    };
    auto startSegment = [&](float from, float to, int t) {
        timing(t);
        e.segment.Start(from, to, timingStep[t], timingScale[t]);
    };
    auto retime = [&](int t) {
        timing(t);
        e.segment.SetTiming(timingStep[t], timingScale[t]);
    };
    auto startDecay = [&] {
        e.stage = kEnvelopeDecay;
        startSegment(breakLevel, sustain, kDecayTiming);
        e.value = breakLevel;
    };
    auto startBreak = [&] {
        e.stage = kEnvelopeBreak;
        startSegment(peak, breakLevel, kBreakTiming);
        e.value = peak;
    };

    // 8. Start.
    if (edge == 1 && !(legato && IsHeldStage(e.stage)))
    {
        if (r.delayMs > 0.0f)
        {
            e.value = 0.0f;
            e.stage = kEnvelopeDelay;
        }
        else if (r.attackMs <= 0.0f)
        {
            if (peak != breakLevel)
                startBreak();
            else
                startDecay();
        }
        else
        {
            e.value = low;
            e.stage = kEnvelopeAttack;
            startSegment(low, peak, kAttackTiming);
        }
        e.delayElapsed = 0.0f;
    }

    // 9. Release.
    if (edge == 2 && r.oneShot == 0)
    {
        if (IsHeldStage(e.stage))
        {
            e.stage = kEnvelopeRelease;
            startSegment(e.value, low, kReleaseTiming);
        }
        else if (e.stage == kEnvelopeDelay)
        {
            e.stage = kEnvelopeEnd;
        }
    }

    // 10. Four steps; lane 3 holds the first, lane 0 the newest.
    const std::int32_t stageBefore = e.stage;
    const float positionBefore = e.segment.position;

    // A block that starts or releases a segment often stays inside it too: the four steps of
    // the loop below are then taken on a copy held in registers (the same arithmetic), and kept
    // only when no step completed the segment; otherwise the loop takes the block from the start.
    bool stepped = false;
    if (!Reference && (stageBefore & kSegmentStages) != 0)
    {
        ExpSegment s = e.segment;
        if (stageBefore != kEnvelopeBreak) // a break keeps the timing it started with
        {
            const int t = TimingOfStage(stageBefore);
            timing(t);
            s.SetTiming(timingStep[t], timingScale[t]);
        }
        __m128 values;
        if (StepInsideSegment(s, values))
        {
            e.segment = s;
            e.value = _mm_cvtss_f32(values);
            WriteCurve(curve, values, amount, r);
            stepped = true;
        }
    }

    auto outputValue = [&] { return OutputValue(e.value, amount, r); };
    for (int c = 0; c < 4 && !stepped; ++c)
    {
        switch (e.stage)
        {
        case kEnvelopeDelay:
            e.value = 0.0f;
            e.delayElapsed += step;
            if (e.delayElapsed >= r.delayMs)
            {
                e.stage = kEnvelopeAttack;
                startSegment(0.0f, peak, kAttackTiming);
            }
            break;
        case kEnvelopeAttack:
            retime(kAttackTiming);
            e.value = e.segment.Next();
            if (e.segment.IsComplete())
            {
                if (peak != breakLevel)
                    startBreak();
                else
                    startDecay();
            }
            break;
        case kEnvelopeBreak:
            e.value = e.segment.Next();
            if (e.segment.IsComplete())
                startDecay();
            break;
        case kEnvelopeDecay:
            retime(kDecayTiming);
            e.value = e.segment.Next();
            if (e.segment.IsComplete())
            {
                if (r.oneShot != 0)
                {
                    e.stage = kEnvelopeRelease;
                    startSegment(sustain, low, kReleaseTiming);
                }
                else
                {
                    e.stage = kEnvelopeSustain;
                    e.cleared = 0;
                }
                e.value = sustain;
            }
            break;
        case kEnvelopeSustain:
            e.value = sustain;
            break;
        case kEnvelopeRelease:
            retime(kReleaseTiming);
            e.value = e.segment.Next();
            if (e.segment.IsComplete())
            {
                // The end is taken on the first step of a block only; a later completion
                // holds the low level until then.
                e.value = low;
                if (c == 0)
                {
                    e.stage = kEnvelopeEnd;
                    WriteLane(endFlag, 0, 1.0f);
                }
            }
            break;
        case kEnvelopeEnd:
        {
            e.value = low;
            e.stage = kEnvelopeIdle;
            e.cleared = 0;
            WriteLane(endFlag, c, 0.0f);
            const float last = outputValue();
            for (int lane = 3 - c; lane >= 0; --lane)
                WriteLane(curve, lane, last);
            return;
        }
        default: // idle: the value stays
            break;
        }
        WriteLane(curve, 3 - c, outputValue());
    }

    // Near 1 a slow step (a long, curved segment) no longer moves the position in float, short of
    // the end by less than e^-k of the way: the segment would never complete, nor the voice end.
    // A block that did not move it ends it at the next step.
    if (e.stage == stageBefore && (stageBefore & kSegmentStages) != 0 && e.segment.position == positionBefore &&
        !e.segment.IsComplete())
        e.segment.position = 1.0f;
}

} // namespace

void EnvelopeModule::Process(ModuleInstance* instance, const ConnectionRecord* connections,
                             SignalBuffer* const* buffers, const std::int32_t* inputCounts)
{
    ProcessEnvelope<false>(instance, connections, buffers, inputCounts);
}

void EnvelopeModule::ProcessReference(ModuleInstance* instance, const ConnectionRecord* connections,
                                      SignalBuffer* const* buffers, const std::int32_t* inputCounts)
{
    ProcessEnvelope<true>(instance, connections, buffers, inputCounts);
}

int EnvelopeModule::Stage(const ModuleInstance* instance)
{
    return reinterpret_cast<const EnvelopeInstance*>(instance)->stage;
}

void EnvelopeModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                  std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                  KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    ApplyEnvelopeParameter(stored, parameter, report, *static_cast<EnvelopeRecord*>(record));
}

void EnvelopeModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    const StoredRecord in(stored, count);
    auto& r = *static_cast<EnvelopeRecord*>(record);
    SetterReport ignored(nullptr, nullptr, nullptr, nullptr);
    const int version = in.Version();

    // The type first: the times and levels depend on it.
    ApplyEnvelopeParameter(in.Word(3), 3, ignored, r);
    for (int n = 8; n <= 19; ++n)
    {
        if (version <= 1 && (n == 16 || n == 17))
            continue; // not in version 1 records
        if (version < 4 && n == 19)
            continue; // not before version 4
        if (in.Has(n))
            ApplyEnvelopeParameter(in.Word(n), n, ignored, r);
    }
    if (version <= 1)
    {
        r.releaseCurve = r.attackCurve;
        r.delayMs = 0.0f;
    }
    if (version < 4)
        r.decayCurve = r.releaseCurve;
}

} // namespace Morvane::Kelto
