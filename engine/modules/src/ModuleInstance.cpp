/*
 * Sets up module instances and their outputs, sums what each input receives from its connections,
 * and turns trigger inputs into edges. Sources are read as one value per lane; offset and gain are
 * applied and the result is added to the input's sum. The two fast forms share AccumulateLanes,
 * and a plain loop form does the same sums step by step. The state word holds owner voice, kind
 * and gate bits; InitModuleOutputs rewrites it whole, so that call belongs before
 * InitModuleInstance.
 */
#include "engine/modules/ModuleInstance.h"

#include "engine/modules/ModuleDispatch.h"
#include "engine/modules/ModuleSlotTable.h"
#include "engine/plumbing/KernelFatalError.h"
#include "engine/plumbing/KernelGlobals.h"

#include <algorithm>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace Morvane::Kelto {

// All zero: a scalar of value 0.0 with offset 0.0. Constant-initialised, so it exists
// before any static constructor of another unit runs.
constinit SignalBuffer SharedDefaultOutputDetail::g_record = {-1, 0, 0, kSignalScalar, 0, 0.0f, {}};

namespace {

constexpr int kProgInputsPerVoiceOutput = 1;

// Picks the value of this module's own voice, found from the state word. Without an owner or a
// buffer, or with a voice at or past voiceCount, it is 0.0, which adds nothing to a sum.
float PerVoiceProgramInput(const ModuleInstance& module)
{
    const KernelGlobals* globals = module.owner;
    if (globals == nullptr || globals->voiceSecondBuffer == nullptr)
        return 0.0f;
    const int voice = ModuleStateBits::OwnerVoice(module.state);
    if (voice >= globals->voiceCount)
        return 0.0f;
    return globals->voiceSecondBuffer[voice];
}

// The section number in the header at the start of the parameter record decides; a module without
// a record counts as not a voice module.
bool IsVoiceModule(const ModuleInstance& module)
{
    if (module.parameters == nullptr)
        return false;
    return reinterpret_cast<const ModuleParamHeader*>(module.parameters)->section == 0;
}

// The first Lanes lanes of an output as a consumer sees them (ReadModuleOutputLanes).
template <int Lanes>
inline void ReadFirstLanes(const SignalBuffer& source, float (&v)[Lanes])
{
    // A block is cut into runs of eight samples and each lane is the mean of one run: lane 2
    // averages data[16] to data[23]. A vector has a value per lane; anything else is read as a
    // scalar whose data[0] fills each lane. The offset is left out here, so callers add it.
    switch (source.Kind())
    {
    case kSignalBlock:
        for (int k = 0; k < Lanes; ++k)
        {
            float sum = 0.0f;
            for (int i = 0; i < 8; ++i)
                sum += source.data[8 * k + i];
            v[k] = sum * 0.125f;
        }
        break;
    case kSignalVector:
        for (int k = 0; k < Lanes; ++k)
            v[k] = source.data[k];
        break;
    default:
        for (int k = 0; k < Lanes; ++k)
            v[k] = source.data[0];
        break;
    }
}

float LaneZero(const SignalBuffer& output)
{
    float v[1];
    ReadFirstLanes(output, v);
    return v[0];
}

} // namespace

void InitModuleInstance(ModuleInstance* module, void* parameterRecord, int ownerVoice, int kind, KernelGlobals* owner)
{
    using namespace ModuleStateBits;
    // Only the voice and kind fields are cleared; the other state bits survive. The masks below
    // keep six bits of the voice and seven of the kind, so voice 64 would be stored as 0.
    module->state &= ~(kOwnerVoiceMask | kKindMask);
    module->owner = owner;
    module->parameters = static_cast<std::uint8_t*>(parameterRecord);
    module->state |= (static_cast<std::uint32_t>(ownerVoice) & 0x3Fu) << kOwnerVoiceShift;
    module->state |= (static_cast<std::uint32_t>(kind) & 0x7Fu) << kKindShift;

    if ((module->flags & kModuleWarmFlag) != 0)
    {
        if (SignalBuffer** outputs = GetModuleOutputArray(module))
        {
            const int count = GetModuleOutputCount(kind & 0x7F);
            for (int i = 0; i < count; ++i)
            {
                // The shared default record is never written: every kernel points at it.
                if (outputs[i] != nullptr && outputs[i] != GetSharedDefaultOutput())
                    outputs[i]->offset = 0.5f;
            }
        }
    }
    module->state |= kInitialised;
}

// The state word is assigned, not merged, which drops the voice, gate and initialised bits, and
// the flags are cleared too. Called after InitModuleInstance, it would undo part of that work.
void InitModuleOutputs(void* module, int kind)
{
    auto* instance = static_cast<ModuleInstance*>(module);
    instance->state = (static_cast<std::uint32_t>(kind) & 0x7Fu) << ModuleStateBits::kKindShift;
    instance->flags = 0;
    SignalBuffer** outputs = GetModuleOutputArray(instance);
    if (outputs == nullptr)
        return;
    const int count = GetModuleOutputCount(kind & 0x7F);
    // Audio outputs start null, and the accumulate functions skip a null source. The others start
    // at the shared zero record, so a consumer can read 0.0 before a real buffer is set.
    for (int i = 0; i < count; ++i)
        outputs[i] = IsAudioOutputType(GetModuleOutputType(kind & 0x7F, i)) ? nullptr : GetSharedDefaultOutput();
}

// Replaces the pointer alone; the buffer that was there is neither freed nor changed. An index
// outside the kind's outputs is ignored, and the result is 0 in either case.
int SetModuleOutputPointer(ModuleInstance* module, int index, SignalBuffer* output)
{
    SignalBuffer** outputs = GetModuleOutputArray(module);
    if (outputs != nullptr && index >= 0 && index < GetModuleOutputCount(module->Kind()))
        outputs[index] = output;
    return 0;
}

void ReadModuleOutputLanes(const SignalBuffer& output, float lanes[kSignalVectorLanes])
{
    float v[kSignalVectorLanes];
    ReadFirstLanes(output, v);
    std::copy(v, v + kSignalVectorLanes, lanes);
}

namespace {

// Lanes lanes of a sum, one float each.
template <int Lanes>
struct LaneFloats
{
    float v[Lanes] = {};

    static LaneFloats Read(const SignalBuffer& source)
    {
        LaneFloats r;
        ReadFirstLanes(source, r.v);
        return r;
    }
    void AddToEach(float a)
    {
        for (float& value : v)
            value += a;
    }
    // Adds one source to the sum, with the offset applied before the gain. For x 0.25, offset 0.5
    // and gain 0.5 the plain form adds (0.25 + 0.5) * 0.5 = 0.375, the inverted form (1 - 0.25 -
    // 0.5) * 0.5 = 0.125.
    void AddScaled(const LaneFloats& x, float offset, float gain, bool inverted)
    {
        if (inverted)
        {
            for (int k = 0; k < Lanes; ++k)
                v[k] += (1.0f - x.v[k] - offset) * gain;
        }
        else
        {
            for (int k = 0; k < Lanes; ++k)
                v[k] += (x.v[k] + offset) * gain;
        }
    }
    void Store(float* out) const { std::copy(v, v + Lanes, out); }
};

#if defined(__SSE2__)
// The four lanes in one register: the same operations lane for lane, so the same sums.
struct LaneRegister
{
    __m128 v = _mm_setzero_ps();

    static LaneRegister Read(const SignalBuffer& source)
    {
        const float* d = source.data;
        switch (source.Kind())
        {
        case kSignalBlock:
        {
            // Sample i of the four quarters side by side, added in the order of the lanes' loops.
            __m128 a[4] = {_mm_loadu_ps(d), _mm_loadu_ps(d + 8), _mm_loadu_ps(d + 16), _mm_loadu_ps(d + 24)};
            __m128 b[4] = {_mm_loadu_ps(d + 4), _mm_loadu_ps(d + 12), _mm_loadu_ps(d + 20), _mm_loadu_ps(d + 28)};
            // The transpose turns rows within a quarter into columns across the quarters: a[1]
            // becomes data[1], data[9], data[17], data[25], and b[1] the same four places later.
            _MM_TRANSPOSE4_PS(a[0], a[1], a[2], a[3]);
            _MM_TRANSPOSE4_PS(b[0], b[1], b[2], b[3]);
            // Float addition rounds at each step, so the order from sample 0 to 7 has to stay as
            // in ReadFirstLanes, or the last bits could differ from the scalar form.
            __m128 sum = _mm_setzero_ps();
            for (const __m128 column : a)
                sum = _mm_add_ps(sum, column);
            for (const __m128 column : b)
                sum = _mm_add_ps(sum, column);
            return {_mm_mul_ps(sum, _mm_set1_ps(0.125f))};
        }
        case kSignalVector:
            return {_mm_loadu_ps(d)};
        default:
            return {_mm_set1_ps(d[0])};
        }
    }
    void AddToEach(float a) { v = _mm_add_ps(v, _mm_set1_ps(a)); }
    void AddScaled(const LaneRegister& x, float offset, float gain, bool inverted)
    {
        const __m128 o = _mm_set1_ps(offset);
        const __m128 term = inverted ? _mm_sub_ps(_mm_sub_ps(_mm_set1_ps(1.0f), x.v), o) : _mm_add_ps(x.v, o);
        v = _mm_add_ps(v, _mm_mul_ps(term, _mm_set1_ps(gain)));
    }
    void Store(float* out) const { _mm_storeu_ps(out, v); }
};
using FourLanes = LaneRegister;
#else
using FourLanes = LaneFloats<kSignalVectorLanes>;
#endif

// Source slot and output bits of a connection from the program's per-voice controller input.
constexpr std::uint32_t kSourceBits = 0x7FFu << 4;
// Slot from bit 4 and output from bit 11 both lie under kSourceBits (bits 4 to 14), so one masked
// comparison tests the two together. Output 1 contributes 1 << 11, which is 0x800.
constexpr std::uint32_t kPerVoiceInputSource =
    static_cast<std::uint32_t>(kProgInputsSlot) << 4 | static_cast<std::uint32_t>(kProgInputsPerVoiceOutput) << 11;
static_assert(MakeConnectionWord(0, 0, kProgInputsSlot, kProgInputsPerVoiceOutput, 0, 0, 0, 0) == kPerVoiceInputSource);

// The sums of the reference form, input by input in registers and stored once (no clearing
// of the whole result first); one lane reads only what lane 0 needs.
template <typename Sum, int Lanes>
int AccumulateLanes(ModuleInstance* module, const ConnectionRecord* records, SignalBuffer* const* sourceOutputs,
                    const std::int32_t* connectionsPerInput, int inputCount, float* result)
{
    if (connectionsPerInput == nullptr)
    {
        for (int i = 0; i < inputCount * Lanes; ++i)
            result[i] = 0.0f;
        return 0;
    }
    // Records and source pointers are flat arrays grouped by input, and read runs on through them
    // without restarting. Counts of {2, 0, 3} give input 0 entries 0 and 1, input 1 none, input 2
    // entries 2 to 4, and a return value of 5.
    int read = 0;
    int voiceModule = -1; // looked up at the first connection that needs it
    for (int j = 0; j < inputCount; ++j)
    {
        Sum lanes;
        for (int c = 0; c < connectionsPerInput[j]; ++c, ++read)
        {
            // The loop header still advances read, so later records stay paired with their
            // sources.
            if (sourceOutputs[read] == nullptr)
                continue;
            const ConnectionRecord& record = records[read];
            const SignalBuffer& source = *sourceOutputs[read];
            const float gain = static_cast<float>(record.amount) * kConnectionAmountScale;
            const std::uint32_t mode = ConnectionWordBits::Mode(record.word);

            Sum v = Sum::Read(source);
            const float offset = mode == kConnectionModeNoOffset ? 0.0f : source.offset;

            if ((record.word & kSourceBits) == kPerVoiceInputSource)
            {
                if (voiceModule < 0)
                    voiceModule = IsVoiceModule(*module) ? 1 : 0;
                // The voice value joins the lanes before AddScaled, so the connection's gain and
                // inversion act on it as well.
                if (voiceModule != 0)
                    v.AddToEach(offset + PerVoiceProgramInput(*module));
            }
            lanes.AddScaled(v, offset, gain, mode == kConnectionModeInverted);
        }
        lanes.Store(result + j * Lanes);
    }
    return read;
}

} // namespace

int AccumulateConnectionInputs(ModuleInstance* module, const ConnectionRecord* records,
                               SignalBuffer* const* sourceOutputs, const std::int32_t* connectionsPerInput,
                               int inputCount, float* result)
{
    return AccumulateLanes<FourLanes, kSignalVectorLanes>(module, records, sourceOutputs, connectionsPerInput,
                                                          inputCount, result);
}

// Writes one float per input, packed, so input 2 is result[2], where the four-lane form starts it
// at result[8]. A block source costs eight sample reads instead of 32.
int AccumulateConnectionLaneZero(ModuleInstance* module, const ConnectionRecord* records,
                                 SignalBuffer* const* sourceOutputs, const std::int32_t* connectionsPerInput,
                                 int inputCount, float* result)
{
    return AccumulateLanes<LaneFloats<1>, 1>(module, records, sourceOutputs, connectionsPerInput, inputCount, result);
}

// The same sums in plain scalar steps, added straight into result, which is why result is cleared
// first. A change to the arithmetic here or in AccumulateLanes has to be made in both, or their
// results part.
int AccumulateConnectionInputsReference(ModuleInstance* module, const ConnectionRecord* records,
                                        SignalBuffer* const* sourceOutputs, const std::int32_t* connectionsPerInput,
                                        int inputCount, float* result)
{
    for (int i = 0; i < inputCount * kSignalVectorLanes; ++i)
        result[i] = 0.0f;
    if (connectionsPerInput == nullptr)
        return 0;

    const bool voiceModule = IsVoiceModule(*module);
    int read = 0;
    for (int j = 0; j < inputCount; ++j)
    {
        float* lanes = result + j * kSignalVectorLanes;
        for (int c = 0; c < connectionsPerInput[j]; ++c, ++read)
        {
            // A source without a buffer adds nothing (the graphs never pass one).
            if (sourceOutputs[read] == nullptr)
                continue;
            const ConnectionRecord& record = records[read];
            const SignalBuffer& source = *sourceOutputs[read];
            const float gain = static_cast<float>(record.amount) * kConnectionAmountScale;
            const std::uint32_t mode = ConnectionWordBits::Mode(record.word);

            float v[kSignalVectorLanes];
            ReadModuleOutputLanes(source, v);
            const float offset = mode == kConnectionModeNoOffset ? 0.0f : source.offset;

            // The program's controller inputs reach each voice with that voice's own value.
            if (voiceModule && ConnectionWordBits::SourceSlot(record.word) == kProgInputsSlot &&
                ConnectionWordBits::SourceOutput(record.word) == kProgInputsPerVoiceOutput)
            {
                const float add = offset + PerVoiceProgramInput(*module);
                for (float& value : v)
                    value += add;
            }

            if (mode == kConnectionModeInverted)
            {
                for (int k = 0; k < kSignalVectorLanes; ++k)
                    lanes[k] += (1.0f - v[k] - offset) * gain;
            }
            else
            {
                for (int k = 0; k < kSignalVectorLanes; ++k)
                    lanes[k] += (v[k] + offset) * gain;
            }
        }
    }
    return read;
}

// Compares the gates now with those kept in the state word by the last call: 1 is an edge up, 2 an
// edge down, 0 no change. With two inputs, the first going high gives 1, the second gives 1 again
// because the all bit rises, and dropping one gives 2.
int UpdateTriggerGates(ModuleInstance* module, SignalBuffer* const* triggerInputs, int count)
{
    using namespace ModuleStateBits;
    bool any = false;
    bool all = true;
    for (int i = 0; i < count; ++i)
    {
        // Leaves before the state word is written, so the gate bits keep their last values.
        // Without an owner there is nowhere to report the error.
        if (triggerInputs[i] == nullptr)
        {
            if (module->owner != nullptr)
                KernelFatalError(module->owner->errors, 22, 14);
            return 0;
        }
        // Strictly above zero, so the shared default output reads as low. The buffer's offset
        // plays no part.
        const bool high = LaneZero(*triggerInputs[i]) > 0.0f;
        any = any || high;
        all = all && high;
    }

    // Either bit rising is an edge up; failing that, either falling is an edge down.
    const std::uint32_t was = module->state & (kAnyTriggerHigh | kAllTriggersHigh);
    const std::uint32_t now = (any ? kAnyTriggerHigh : 0u) | (all ? kAllTriggersHigh : 0u);
    module->state = (module->state & ~(kAnyTriggerHigh | kAllTriggersHigh)) | now;
    if ((now & ~was) != 0)
        return 1;
    return (was & ~now) != 0 ? 2 : 0;
}

} // namespace Morvane::Kelto
