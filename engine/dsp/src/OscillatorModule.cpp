#include "dsp/OscillatorModule.h"

#include "dsp/ControlInputs.h"
#include "dsp/FastFloor.h"
#include "dsp/MinBlepTable.h"
#include "dsp/ProgramRecords.h"
#include "dsp/ValueCurves.h"

#include "engine/filters/VectorMath.h"
#include "engine/modules/ModuleSlotTable.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include <emmintrin.h>

namespace Morvane::Kelto {

static_assert(sizeof(OscillatorInstance) <= ModulePoolPayloadBytes(0));

namespace {

constexpr float kTwoPi = 6.28318531f;
constexpr int kRingMask = kOscillatorRingSize - 1;
constexpr int kBlock = kSignalBlockSamples;

// Model 2 plays intervals instead of octaves.
constexpr float kIntervalTable[5] = {0.0f, 7.0f, 12.0f, 19.0f, 24.0f};
// 2^(-9/12): pitch 0 with centred fine tune and transpose sounds at 261.6 Hz for 440.
constexpr float kMiddleC = 0.5946f;
constexpr float kToneReference = 0.2973f;

struct ModelRow
{
    float driftGain;
    float toneBaseA;
    float toneBaseB;
    float highMix; // J
    float lowMix;  // I
    float outputGain;
};

constexpr ModelRow kModels[kOscillatorModelCount] = {
    {0.1f, 0.0f, 0.0f, 1.0f, 1.0f, 1.333333f},     {0.05f, 1000.0f, 4000.0f, -0.5f, -0.7f, 1.428571f},
    {0.2f, 2000.0f, 1000.0f, -1.5f, -0.66f, 1.515152f}, {0.35f, 138.0f, 173.0f, 0.55f, 0.55f, 1.53846f},
    {0.075f, 100.0f, 100.0f, 1.0f, 1.0f, 1.0f},     {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f},
    {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f},           {0.1f, 150.0f, 250.0f, -0.9f, -0.55f, 1.818182f},
};

constexpr float kPulseWidthModel2[7] = {0.46f, 0.54f, 0.62f, 0.70f, 0.78f, 0.86f, 0.94f};
constexpr float kPulseWidthModel7[7] = {0.504086f, 0.5164f, 0.61195f, 0.7194f, 0.82095f, 0.922459f, 0.97012f};
constexpr float kPulseWidthOther[7] = {0.02f, 0.18f, 0.34f, 0.50f, 0.66f, 0.82f, 0.98f};

constexpr float kLfoRateTable[13] = {0.041922f, 0.045918f, 0.085602f, 0.157978f, 0.325521f,
                                     0.635082f, 1.121076f, 2.134928f, 4.83559f,  8.305648f,
                                     16.50165f, 31.847134f, 50.0f};

constexpr float kMinFrequency = 0.5f;
constexpr float kMaxFrequency = 18000.0f;

inline float Frac(float x)
{
    return x - FastFloor(x);
}

// The differentiated parabola's curve.
inline float Parabola(float x)
{
    const float u = 2.0f * x - 1.0f;
    return u * u;
}

int ModelOf(std::int32_t model)
{
    return StoredToChoice(model, 0, kOscillatorModelCount - 1);
}

std::int32_t NormalizeWaveform(std::int32_t code)
{
    if (code == kWaveStoredPink)
        return kWavePink;
    return StoredToChoice(code, kWaveSaw, kWaveNone);
}

const float* PulseWidthTable(int model)
{
    if (model == 2)
        return kPulseWidthModel2;
    if (model == 7)
        return kPulseWidthModel7;
    return kPulseWidthOther;
}

float PitchFromStored(std::int32_t stored, int model)
{
    if (model == 2)
        return kIntervalTable[StoredToChoice(stored, 0, 4)];
    // Whole octaves; beyond the semitone table's range the ratio no longer changes.
    return static_cast<float>(StoredToChoice(stored, -10, 16) * 12);
}

void UpdateFrequencyRatio(OscillatorRecord& r)
{
    r.frequencyRatio = SemitonesToRatio(r.pitch) * r.fineRatio * kMiddleC * r.transposeRatio;
}

// The narrow pulses of model 3: true when the preset set the pulse width.
bool ApplyModelPreset(int model, std::int32_t& code, float& pulseWidth)
{
    if (model != 3)
        return false;
    switch (code)
    {
    case kWavePulse:
        pulseWidth = 0.48f;
        return true;
    case kWaveNarrowPulse:
        code = kWavePulse;
        pulseWidth = 0.29f;
        return true;
    case kWaveNarrowerPulse:
        code = kWavePulse;
        pulseWidth = 0.17f;
        return true;
    default:
        return false;
    }
}

void ApplyOscillatorParameter(std::int32_t stored, int parameter, SetterReport& report, OscillatorRecord& r)
{
    const float v = StoredToValue(stored);
    const int model = ModelOf(r.model);
    switch (parameter)
    {
    case 5:
        r.model = StoredToChoice(stored, 0, kOscillatorModelCount - 1);
        report.Display(static_cast<float>(r.model), kUnitSetting);
        report.Changed(&r, 6);
        break;
    case 7:
        r.pitch = PitchFromStored(stored, model);
        UpdateFrequencyRatio(r);
        report.Display(static_cast<float>(stored), kUnitNoDisplay);
        report.Changed(&r, 7);
        report.Changed(&r, 22);
        break;
    case 8:
        r.pulseWidth = InterpolateTable(v, PulseWidthTable(model), 7);
        report.Display(r.pulseWidth * 100.0f, kUnitPercent);
        report.Changed(&r, 8);
        break;
    case 9:
        r.fineRatio = SemitonesToRatio(2.0f * v - 1.0f);
        UpdateFrequencyRatio(r);
        report.Display(r.fineRatio, kUnitBipolar);
        report.Changed(&r, 9);
        report.Changed(&r, 22);
        break;
    case 10:
    {
        const int semitones = static_cast<int>(48.0f * v + 0.5f) - 24;
        r.transposeRatio = SemitonesToRatio(static_cast<float>(semitones));
        UpdateFrequencyRatio(r);
        report.Display(static_cast<float>(semitones), kUnitSemitones);
        report.Changed(&r, 10);
        report.Changed(&r, 22);
        break;
    }
    case 11:
        r.setting11 = stored;
        report.Changed(&r, 11);
        break;
    case 12:
    {
        std::int32_t code = NormalizeWaveform(stored);
        const bool widthSet = ApplyModelPreset(model, code, r.pulseWidth);
        r.waveform = code;
        report.Changed(&r, 12);
        if (widthSet)
            report.Changed(&r, 8);
        break;
    }
    case 13:
    case 14:
    case 15:
    {
        if (r.header.layoutVersion < 3)
            break;
        std::int32_t code = NormalizeWaveform(stored);
        const bool widthSet = ApplyModelPreset(model, code, r.pulseWidth);
        r.extraWaveform[parameter - 13] = code;
        report.Changed(&r, parameter);
        if (widthSet)
            report.Changed(&r, 8);
        break;
    }
    case 16:
        r.setting16 = stored;
        report.Display(static_cast<float>(stored), kUnitOnOff);
        report.Changed(&r, 16);
        break;
    case 17:
        r.setting17 = stored;
        report.Changed(&r, 23);
        break;
    case 20:
        r.lfoOn = stored;
        report.Display(static_cast<float>(stored), kUnitOnOff);
        report.Changed(&r, 24);
        break;
    case 21:
        r.lfoRateHz = InterpolateTable(v, kLfoRateTable, 13);
        report.Display(r.lfoRateHz, kUnitFrequency);
        report.Changed(&r, 25);
        break;
    case 22:
        r.lfoDepth = v;
        report.Display(v, kUnitNumber);
        report.Changed(&r, 26);
        break;
    default:
        break;
    }
}

OscillatorInstance& AsOscillator(ModuleInstance* instance)
{
    return *reinterpret_cast<OscillatorInstance*>(instance);
}

// Adds a band-limited step of height h that happened x/64 samples before the newest ring
// entry: the 20 entries ending at the newest get the step's first 20 periods.
void AddStep(OscillatorInstance& o, const float* table, float x, float h)
{
    int xi = 0;
    float fraction = 0.0f;
    if (x >= 129.0f)
        xi = 128;
    else if (x > 0.0f)
    {
        xi = std::min(static_cast<int>(x), 128);
        fraction = x - static_cast<float>(static_cast<int>(x));
    }
    int at = o.writeIndex - 20;
    for (int k = 0; k < 20; ++k, ++at)
    {
        const float t0 = table[xi + 64 * k];
        const float t1 = table[xi + 64 * k + 1];
        o.ring[at & kRingMask] += h * (t0 + (t1 - t0) * fraction);
    }
}

// 32 values into the ring from entry at on, in at most two runs. The writer moves a block at
// a time, so one run of known length is the rule; a copy of a length known only at run time
// becomes a string move whose start-up costs more than the copy.
inline void CopyIntoRing(OscillatorInstance& o, int at, const float* values)
{
    const int start = at & kRingMask;
    if (start <= kOscillatorRingSize - kBlock)
    {
        std::memcpy(o.ring + start, values, sizeof(float) * kBlock);
        return;
    }
    const int first = kOscillatorRingSize - start;
    for (int n = 0; n < first; ++n)
        o.ring[start + n] = values[n];
    for (int n = first; n < kBlock; ++n)
        o.ring[n - first] = values[n];
}

inline void WriteRing(OscillatorInstance& o, float value)
{
    o.ring[o.writeIndex & kRingMask] = value;
    o.writeIndex = (o.writeIndex + 1) & kRingMask;
    o.dcIndex = (o.dcIndex + 1) & kRingMask;
}

// One sample of the chain in every lane: two half steps, each wrapped below 1.
inline __m128 TwoHalfSteps(__m128 a, __m128 h, __m128 one)
{
    const __m128 s1 = _mm_add_ps(a, h);
    const __m128 w1 = _mm_cmpge_ps(s1, one);
    const __m128 a1 = _mm_or_ps(_mm_and_ps(w1, _mm_sub_ps(s1, one)), _mm_andnot_ps(w1, s1));
    const __m128 s2 = _mm_add_ps(a1, h);
    const __m128 w2 = _mm_cmpge_ps(s2, one);
    return _mm_or_ps(_mm_and_ps(w2, _mm_sub_ps(s2, one)), _mm_andnot_ps(w2, s2));
}

// The saw's phase chain for a block: each sample two half steps, each wrapped below 1 (phase
// in [0, 1], half steps in [0, 0.5]), then the curve. Both sides of each wrap are computed and
// one is picked, which keeps the compare off the chain's critical path; the values are those of
// FracBelowTwo. Returns the last phase.
float RunParabolaPhases(float phase, const float* half, float* parabola)
{
    // Every lane holds the same value: whole-register operations carry no merge of old lanes.
    const __m128 one = _mm_set1_ps(1.0f);
    __m128 a = _mm_set1_ps(phase);
    for (int n = 0; n < kBlock; ++n)
    {
        const __m128 h = _mm_set1_ps(half[n]);
        a = TwoHalfSteps(a, h, one);
        parabola[n] = _mm_cvtss_f32(a);
    }
    for (int n = 0; n < kBlock; ++n)
        parabola[n] = Parabola(parabola[n]);
    return _mm_cvtss_f32(a);
}

// Up to sixteen instances' chains side by side: four registers of four lanes, or two of eight
// with AVX2, whose chains do not wait on each other. Each lane runs the same operations as
// RunParabolaPhases, then the curve and its difference to the sample before, so only the
// scale is left per instance. In a steady batch (every lane's pitch held for the block) each
// lane's one half step and one scale stay in a register and the lanes leave the finished
// values, (scale * difference) * 0.09375, the order the instance alone takes. Unused lanes
// run on zeros.
constexpr int kParabolaLanes = 16;
constexpr float kParabolaGain = 0.09375f;

struct ParabolaLanes
{
    alignas(32) float phase[kParabolaLanes];
    alignas(32) float parabola[kParabolaLanes]; // the curve's last value
    alignas(32) float steadyHalf[kParabolaLanes];
    alignas(32) float steadyScale[kParabolaLanes];
    alignas(32) float half[kBlock][kParabolaLanes];
    alignas(32) float difference[kBlock][kParabolaLanes];
};

template <int G>
void ChainParabolas(ParabolaLanes& b)
{
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 two = _mm_set1_ps(2.0f);
    __m128 a[G];
    __m128 previous[G];
    for (int g = 0; g < G; ++g)
    {
        a[g] = _mm_load_ps(b.phase + 4 * g);
        previous[g] = _mm_load_ps(b.parabola + 4 * g);
    }
    for (int n = 0; n < kBlock; ++n)
        for (int g = 0; g < G; ++g)
        {
            a[g] = TwoHalfSteps(a[g], _mm_load_ps(b.half[n] + 4 * g), one);
            const __m128 u = _mm_sub_ps(_mm_mul_ps(two, a[g]), one);
            const __m128 pb = _mm_mul_ps(u, u);
            _mm_store_ps(b.difference[n] + 4 * g, _mm_sub_ps(pb, previous[g]));
            previous[g] = pb;
        }
    for (int g = 0; g < G; ++g)
    {
        _mm_store_ps(b.phase + 4 * g, a[g]);
        _mm_store_ps(b.parabola + 4 * g, previous[g]);
    }
}

// A steady batch with four lanes to a register: every four samples each group's values are
// turned over and stored straight into its lanes' runs (rows[l] from sample n on; a null row
// is left out).
template <int G>
void ChainSteadyParabolas(ParabolaLanes& b, float* const (&rows)[kParabolaLanes])
{
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 gain = _mm_set1_ps(kParabolaGain);
    __m128 a[G];
    __m128 previous[G];
    __m128 half[G];
    __m128 scale[G];
    for (int g = 0; g < G; ++g)
    {
        a[g] = _mm_load_ps(b.phase + 4 * g);
        previous[g] = _mm_load_ps(b.parabola + 4 * g);
        half[g] = _mm_load_ps(b.steadyHalf + 4 * g);
        scale[g] = _mm_load_ps(b.steadyScale + 4 * g);
    }
    for (int n = 0; n < kBlock; n += 4)
    {
        __m128 values[G][4];
        for (int k = 0; k < 4; ++k)
            for (int g = 0; g < G; ++g)
            {
                a[g] = TwoHalfSteps(a[g], half[g], one);
                const __m128 u = _mm_sub_ps(_mm_mul_ps(two, a[g]), one);
                const __m128 pb = _mm_mul_ps(u, u);
                values[g][k] = _mm_mul_ps(_mm_mul_ps(scale[g], _mm_sub_ps(pb, previous[g])), gain);
                previous[g] = pb;
            }
        for (int g = 0; g < G; ++g)
        {
            _MM_TRANSPOSE4_PS(values[g][0], values[g][1], values[g][2], values[g][3]);
            for (int i = 0; i < 4; ++i)
                if (float* row = rows[4 * g + i])
                    _mm_storeu_ps(row + n, values[g][i]);
        }
    }
    for (int g = 0; g < G; ++g)
    {
        _mm_store_ps(b.phase + 4 * g, a[g]);
        _mm_store_ps(b.parabola + 4 * g, previous[g]);
    }
}

#if defined(KELTO_EIGHT_LANES)
// A sum s in [-0, 2) wrapped below 1: s - 1 where that is not negative, else s. Of two
// non-negative floats the smaller has the smaller bit pattern, and a negative difference has
// its sign bit set: the unsigned minimum of the patterns picks without a compare, one step
// shorter on the chain than TwoHalfSteps' compare and merge, with the same values.
KELTO_EIGHT_LANE_TARGET inline __m256 WrapBelowOne8(__m256 s, __m256 one)
{
    const __m256 d = _mm256_sub_ps(s, one);
    return _mm256_castsi256_ps(_mm256_min_epu32(_mm256_castps_si256(d), _mm256_castps_si256(s)));
}

// The same with eight lanes to a register: each lane's values are the four-lane form's.
template <int G>
KELTO_EIGHT_LANE_TARGET void ChainParabolas8(ParabolaLanes& b)
{
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 two = _mm256_set1_ps(2.0f);
    __m256 a[G];
    __m256 previous[G];
    for (int g = 0; g < G; ++g)
    {
        a[g] = _mm256_load_ps(b.phase + 8 * g);
        previous[g] = _mm256_load_ps(b.parabola + 8 * g);
    }
    for (int n = 0; n < kBlock; ++n)
        for (int g = 0; g < G; ++g)
        {
            const __m256 h = _mm256_load_ps(b.half[n] + 8 * g);
            a[g] = WrapBelowOne8(_mm256_add_ps(WrapBelowOne8(_mm256_add_ps(a[g], h), one), h), one);
            const __m256 u = _mm256_sub_ps(_mm256_mul_ps(two, a[g]), one);
            const __m256 pb = _mm256_mul_ps(u, u);
            _mm256_store_ps(b.difference[n] + 8 * g, _mm256_sub_ps(pb, previous[g]));
            previous[g] = pb;
        }
    for (int g = 0; g < G; ++g)
    {
        _mm256_store_ps(b.phase + 8 * g, a[g]);
        _mm256_store_ps(b.parabola + 8 * g, previous[g]);
    }
}

// A steady batch with eight lanes: every eight samples the lanes' values are turned over and
// stored straight into each lane's run (rows[l] from sample n on; a null row is left out),
// work that fills the time the chains wait on their latency.
template <int G>
KELTO_EIGHT_LANE_TARGET void ChainSteadyParabolas8(ParabolaLanes& b, float* const (&rows)[kParabolaLanes])
{
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 two = _mm256_set1_ps(2.0f);
    const __m256 gain = _mm256_set1_ps(kParabolaGain);
    __m256 a[G];
    __m256 previous[G];
    __m256 half[G];
    __m256 scale[G];
    for (int g = 0; g < G; ++g)
    {
        a[g] = _mm256_load_ps(b.phase + 8 * g);
        previous[g] = _mm256_load_ps(b.parabola + 8 * g);
        half[g] = _mm256_load_ps(b.steadyHalf + 8 * g);
        scale[g] = _mm256_load_ps(b.steadyScale + 8 * g);
    }
    for (int n = 0; n < kBlock; n += 8)
    {
        __m256 values[G][8];
        for (int k = 0; k < 8; ++k)
            for (int g = 0; g < G; ++g)
            {
                a[g] = WrapBelowOne8(_mm256_add_ps(WrapBelowOne8(_mm256_add_ps(a[g], half[g]), one), half[g]), one);
                const __m256 u = _mm256_sub_ps(_mm256_mul_ps(two, a[g]), one);
                const __m256 pb = _mm256_mul_ps(u, u);
                values[g][k] = _mm256_mul_ps(_mm256_mul_ps(scale[g], _mm256_sub_ps(pb, previous[g])), gain);
                previous[g] = pb;
            }
        for (int g = 0; g < G; ++g)
        {
            float* const groupRows[8] = {rows[8 * g],     rows[8 * g + 1], rows[8 * g + 2], rows[8 * g + 3],
                                         rows[8 * g + 4], rows[8 * g + 5], rows[8 * g + 6], rows[8 * g + 7]};
            StoreTransposed8(values[g], groupRows, n);
        }
    }
    for (int g = 0; g < G; ++g)
    {
        _mm256_store_ps(b.phase + 8 * g, a[g]);
        _mm256_store_ps(b.parabola + 8 * g, previous[g]);
    }
}
#endif

// A steady instance in a batch that is not: its half steps and scales written out the way
// an instance with a moving pitch leaves them.
void SpreadSteadyChain(OscillatorInstance& o)
{
    const float half = o.scratch[0];
    const float scale = o.scratch[1];
    std::fill(o.scratch, o.scratch + kBlock, half);
    float scales[kBlock];
    std::fill(scales, scales + kBlock, scale);
    CopyIntoRing(o, o.writeIndex - kBlock, scales);
    o.common.flags &= ~kOscillatorChainSteady;
}

// A steady batch: each lane's values straight into its ring's run, or where the run wraps,
// into a column copied in after.
void RunSteadyChains(ParabolaLanes& b, OscillatorInstance* const (&lanes)[kParabolaLanes], int used)
{
    alignas(16) float columns[kParabolaLanes][kBlock];
    float* rows[kParabolaLanes] = {};
    for (int l = 0; l < used; ++l)
    {
        b.steadyHalf[l] = lanes[l]->scratch[0];
        b.steadyScale[l] = lanes[l]->scratch[1];
        const int start = (lanes[l]->writeIndex - kBlock) & kRingMask;
        rows[l] = start <= kOscillatorRingSize - kBlock ? lanes[l]->ring + start : columns[l];
    }
#if defined(KELTO_EIGHT_LANES)
    if (EightLaneVectors())
    {
        if (used > 8)
            ChainSteadyParabolas8<2>(b, rows);
        else
            ChainSteadyParabolas8<1>(b, rows);
    }
    else
#endif
    {
        switch ((used + 3) / 4)
        {
        case 1:
            ChainSteadyParabolas<1>(b, rows);
            break;
        case 2:
            ChainSteadyParabolas<2>(b, rows);
            break;
        case 3:
            ChainSteadyParabolas<3>(b, rows);
            break;
        default:
            ChainSteadyParabolas<4>(b, rows);
            break;
        }
    }
    for (int l = 0; l < used; ++l)
        if (rows[l] == columns[l])
            CopyIntoRing(*lanes[l], lanes[l]->writeIndex - kBlock, columns[l]);
}

// Batches whose pitch moves somewhere: each instance's half steps into its lane, the chains,
// then the differences back to one run per instance, times the scales waiting in its ring.
void RunMovingChains(ParabolaLanes& b, OscillatorInstance* const (&lanes)[kParabolaLanes], int used)
{
    static constexpr float kNoSteps[kBlock] = {};
    const int groups = (used + 3) / 4;
    // The groups of four lanes the chains read: with eight to a register, whole registers.
    const bool eightLanes = EightLaneVectors();
    const int read = eightLanes ? (used > 8 ? 4 : 2) : groups;
    for (int l = 0; l < used; ++l)
        if ((lanes[l]->common.flags & kOscillatorChainSteady) != 0)
            SpreadSteadyChain(*lanes[l]);
    // Four lanes by four samples at a time.
    for (int g = 0; g < read; ++g)
    {
        const float* steps[4];
        for (int i = 0; i < 4; ++i)
            steps[i] = 4 * g + i < used ? lanes[4 * g + i]->scratch : kNoSteps;
        for (int n = 0; n < kBlock; n += 4)
        {
            __m128 r0 = _mm_loadu_ps(steps[0] + n);
            __m128 r1 = _mm_loadu_ps(steps[1] + n);
            __m128 r2 = _mm_loadu_ps(steps[2] + n);
            __m128 r3 = _mm_loadu_ps(steps[3] + n);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_store_ps(b.half[n] + 4 * g, r0);
            _mm_store_ps(b.half[n + 1] + 4 * g, r1);
            _mm_store_ps(b.half[n + 2] + 4 * g, r2);
            _mm_store_ps(b.half[n + 3] + 4 * g, r3);
        }
    }
#if defined(KELTO_EIGHT_LANES)
    if (eightLanes)
    {
        if (used > 8)
            ChainParabolas8<2>(b);
        else
            ChainParabolas8<1>(b);
    }
    else
#endif
    {
        switch (groups)
        {
        case 1:
            ChainParabolas<1>(b);
            break;
        case 2:
            ChainParabolas<2>(b);
            break;
        case 3:
            ChainParabolas<3>(b);
            break;
        default:
            ChainParabolas<4>(b);
            break;
        }
    }
    alignas(16) float columns[kParabolaLanes][kBlock];
    for (int g = 0; g < groups; ++g)
        for (int n = 0; n < kBlock; n += 4)
        {
            __m128 r0 = _mm_load_ps(b.difference[n] + 4 * g);
            __m128 r1 = _mm_load_ps(b.difference[n + 1] + 4 * g);
            __m128 r2 = _mm_load_ps(b.difference[n + 2] + 4 * g);
            __m128 r3 = _mm_load_ps(b.difference[n + 3] + 4 * g);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_store_ps(columns[4 * g] + n, r0);
            _mm_store_ps(columns[4 * g + 1] + n, r1);
            _mm_store_ps(columns[4 * g + 2] + n, r2);
            _mm_store_ps(columns[4 * g + 3] + n, r3);
        }
    for (int l = 0; l < used; ++l)
    {
        OscillatorInstance& o = *lanes[l];
        // The scales wait in the 32 entries before the writer, in at most two runs.
        const int start = (o.writeIndex - kBlock) & kRingMask;
        const int first = std::min(kBlock, kOscillatorRingSize - start);
        const float* difference = columns[l];
        for (int n = 0; n < first; ++n)
            o.ring[start + n] = o.ring[start + n] * difference[n] * kParabolaGain;
        for (int n = first; n < kBlock; ++n)
            o.ring[n - first] = o.ring[n - first] * difference[n] * kParabolaGain;
    }
}

void RunParabolaPhasesTogether(OscillatorInstance* const (&lanes)[kParabolaLanes], int used)
{
    ParabolaLanes b;
    std::memset(b.phase, 0, sizeof(b.phase));
    std::memset(b.parabola, 0, sizeof(b.parabola));
    std::memset(b.steadyHalf, 0, sizeof(b.steadyHalf));
    std::memset(b.steadyScale, 0, sizeof(b.steadyScale));
    bool steady = true;
    for (int l = 0; l < used; ++l)
    {
        b.phase[l] = lanes[l]->dpwPhaseA;
        b.parabola[l] = lanes[l]->dpwParabolaA;
        steady = steady && (lanes[l]->common.flags & kOscillatorChainSteady) != 0;
    }
    if (steady)
        RunSteadyChains(b, lanes, used);
    else
        RunMovingChains(b, lanes, used);
    for (int l = 0; l < used; ++l)
    {
        OscillatorInstance& o = *lanes[l];
        o.dpwPhaseA = b.phase[l];
        o.dpwParabolaA = b.parabola[l];
        o.common.flags &= ~(kOscillatorChainPending | kOscillatorChainSteady);
    }
}

enum class Generator
{
    None,
    StepSaw,
    StepPulse,
    StepPulseAudioSync,
    ParabolaSaw,
    ParabolaPulse,
    RecursiveSine,
    DirectSine,
    White,
    Pink,
};

Generator ChooseGenerator(std::int32_t waveform, int model, bool audioRate, bool sync)
{
    switch (waveform)
    {
    case kWaveSaw:
        return (audioRate && !sync) ? Generator::ParabolaSaw : Generator::StepSaw;
    case kWavePulse:
        if (!audioRate)
            return Generator::StepPulse;
        return sync ? Generator::StepPulseAudioSync : Generator::ParabolaPulse;
    case kWaveSine:
        return audioRate ? Generator::DirectSine : Generator::RecursiveSine;
    case kWaveTriangle:
    case kWaveTriangle2:
        return Generator::ParabolaPulse;
    case kWaveWhite:
        return Generator::White;
    case kWavePink:
        return Generator::Pink;
    case kWaveNarrowPulse:
    case kWaveNarrowerPulse:
        // Presets of model 3 (a loaded record already holds them as pulses).
        return model == 3 ? ChooseGenerator(kWavePulse, model, audioRate, sync) : Generator::None;
    default:
        return Generator::None;
    }
}

// The triangle shaper's correction by the pulse's first saw.
float ShaperCorrection(std::int32_t waveform, int model)
{
    if (waveform == kWaveTriangle && model == 3)
        return -0.005f;
    if (waveform == kWaveTriangle && model == 1)
        return 0.02f;
    if (waveform == kWaveTriangle2 && model == 3)
        return -0.14f;
    if (waveform == kWaveTriangle2 && model == 7)
        return 0.4f;
    return 0.0f;
}

// The per-voice value the program's controller connection adds for this voice.
float PerVoiceValue(const ModuleInstance* instance)
{
    const KernelGlobals* g = instance->owner;
    if (g == nullptr || g->voiceSecondBuffer == nullptr)
        return 0.0f;
    const int voice = ModuleStateBits::OwnerVoice(instance->state);
    return voice < g->voiceCount ? g->voiceSecondBuffer[voice] : 0.0f;
}

} // namespace

float OscillatorModule::MasterTuning(const KernelGlobals* owner)
{
    constexpr float kDefaultTuning = 440.0f;
    if (owner == nullptr || owner->masterRecords == nullptr)
        return kDefaultTuning;
    float tuning;
    std::memcpy(&tuning, owner->masterRecords + sizeof(GlobalKernelLevelsRecord) + offsetof(GlobalKernelSettingsRecord, tuning),
                sizeof(tuning));
    if (!(tuning == tuning))
        return kDefaultTuning;
    return std::clamp(tuning, 420.0f, 460.0f);
}

void OscillatorModule::Init(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* owner)
{
    InitModuleInstance(instance, record, voice, kind, owner);
    OscillatorInstance& o = AsOscillator(instance);
    const auto& r = *static_cast<const OscillatorRecord*>(record);
    const float fs = static_cast<float>(owner->sampleRate);
    const std::uint32_t seed = SeedFromPerformanceCounter(owner);

    if ((instance->flags & kModuleWarmFlag) != 0)
    {
        o.noiseSeed = seed;
    }
    else
    {
        std::memset(o.ring, 0, sizeof(o.ring));
        std::memset(o.scratch, 0, sizeof(o.scratch));
        o.newWaveform = 1;
        o.targetFrequency = o.previousFrequency = 20.0f;
        o.dpwPhaseA = o.dpwPhaseB = 0.01187f;
        o.dpwParabolaA = o.dpwParabolaB = 0.953f;
        // A random start phase in 0..0.97, so stacked voices do not start in phase.
        o.sawPhase = o.syncPhase = static_cast<float>(seed % 256u) * 0.0038f;
        o.pulseLevel = 0.5f;
        o.pulseCounter = 0.0f;
        o.syncEdgePending = 0;
        o.pulseWidthNow = o.pulseWidthPrevious = 0.5f;
        o.amplitude = 1.0f;
        o.triangleDirection = 1.0f;
        o.firstBlock = 1;
        o.readIndex = 32;
        o.writeIndex = 0;
        o.dcIndex = 54;
        o.integrator = o.integratorLowPass = 0.0f;
        o.sinePhase = 0.0f;
        std::memset(o.sineState, 0, sizeof(o.sineState));
        std::memset(o.pink, 0, sizeof(o.pink));
        o.toneLowA = o.toneLowB = 0.0f;
        o.lastStep = 0.0f;
        o.lastWaveform = 0;
        o.lastPitch = 0;
    }

    o.triangleLeak = std::pow(10.0f, -160.0f / fs);
    o.driftSmoothing = std::pow(80.0f, -1280.0f / fs);
    const std::int32_t waveform = NormalizeWaveform(r.waveform);
    const int model = ModelOf(r.model);
    if (waveform == kWaveTriangle || waveform == kWaveTriangle2)
    {
        o.toneCoefA = std::pow(30.0f, -480.0f / fs);
        o.toneCoefB = 1.0f;
    }
    else if (model != 0)
    {
        const ModelRow& m = kModels[model];
        o.toneCoefA = std::pow(m.toneBaseA, -16.0f * m.toneBaseA / fs);
        o.toneCoefB = std::pow(m.toneBaseB, -16.0f * m.toneBaseB / fs);
    }

    o.pitchRatio = {};
    o.driftSeed = 0;
    o.driftValue = 0.0f;
    o.lfoPhase = 0.0f;
    o.leakReset = 1;
    if (o.readIndex == o.writeIndex)
        o.readIndex = (o.writeIndex - 32) & kRingMask;
}

void OscillatorModule::Process(ModuleInstance* instance, const ConnectionRecord* connections,
                               SignalBuffer* const* buffers, const std::int32_t* inputCounts)
{
    OscillatorInstance& o = AsOscillator(instance);
    const auto& r = *reinterpret_cast<const OscillatorRecord*>(instance->parameters);
    KernelGlobals* owner = instance->owner;
    const float fs = static_cast<float>(owner->sampleRate);
    const float period = owner->samplePeriod;
    const float* table = GetMinBlepTable();
    const int model = ModelOf(r.model);
    const ModelRow& m = kModels[model];
    const std::int32_t waveform = NormalizeWaveform(r.waveform);
    const bool triangle = waveform == kWaveTriangle || waveform == kWaveTriangle2;

    // 1. A new waveform starts like a first block.
    if (waveform != o.lastWaveform)
        o.newWaveform = o.firstBlock = o.leakReset = 1;

    // 2. Control inputs 0-2; the pitch also per sample.
    // Lane 0 of each control input (a not-a-number's sign may differ: both uses clamp it away).
    // Most oscillators take neither amplitude nor width, whose sums are then zeros.
    float controls[3] = {0.0f, 0.0f, 0.0f};
    if (IsInputConnected(inputCounts, 1) || IsInputConnected(inputCounts, 2))
        AccumulateConnectionLaneZero(instance, connections, buffers, inputCounts, 3, controls);
    // Without a block among the pitch sources every sample's sum is the same: one is kept.
    float pitch[kBlock];
    pitch[0] = 0.0f;
    bool blockPitch = false;
    const float* sync = nullptr;
    if (inputCounts != nullptr && connections != nullptr && buffers != nullptr)
    {
        for (int c = 0; c < inputCounts[0] && !blockPitch; ++c)
            blockPitch = buffers[c] != nullptr && buffers[c]->Kind() == kSignalBlock;
        const int sums = blockPitch ? kBlock : 1;
        std::fill(pitch, pitch + sums, 0.0f);
        const bool voiceModule = r.header.section == 0;
        for (int c = 0; c < inputCounts[0]; ++c)
        {
            const SignalBuffer* source = buffers[c];
            if (source == nullptr)
                continue;
            const ConnectionRecord& record = connections[c];
            const float amount = static_cast<float>(record.amount) * kConnectionAmountScale;
            const std::uint32_t mode = ConnectionWordBits::Mode(record.word);
            const float bias =
                (mode == kConnectionModeNoOffset || mode == kConnectionModeInverted) ? 0.0f : source->offset;
            if (source->Kind() == kSignalBlock)
            {
                for (int n = 0; n < kBlock; ++n)
                    pitch[n] += (source->data[n] + bias) * amount;
                continue;
            }
            float value = source->data[0] + bias;
            if (voiceModule && ConnectionWordBits::SourceSlot(record.word) == kProgInputsSlot &&
                ConnectionWordBits::SourceOutput(record.word) == 1)
                value += PerVoiceValue(instance);
            for (int n = 0; n < sums; ++n)
                pitch[n] += value * amount;
        }
        const InputSpan syncSpan = SpanOfInput(inputCounts, 3);
        if (syncSpan.count > 0)
        {
            const SignalBuffer* source = buffers[syncSpan.first];
            if (source != nullptr && source->Kind() == kSignalBlock)
                sync = source->data;
        }
    }
    const float amplitudeInput = controls[1];
    const float widthInput = controls[2];

    // 3. Duty target, with the pulse-width LFO.
    float duty = 1.0f - r.pulseWidth + widthInput;
    if (r.lfoOn != 0)
    {
        o.lfoPhase = std::fmod(o.lfoPhase, kTwoPi);
        if (!(o.lfoPhase >= 0.0f))
            o.lfoPhase = o.lfoPhase < 0.0f ? o.lfoPhase + kTwoPi : 0.0f; // not a number: restart
        duty += std::sin(o.lfoPhase) * r.lfoDepth * 0.49f;
        o.lfoPhase += r.lfoRateHz * kTwoPi * owner->blockSeconds;
    }
    duty = SafeClamp(duty, 0.01f, 0.95f);
    o.pulseWidthNow -= (o.pulseWidthNow - duty) * 0.3f;

    // 4. Amplitude target.
    const float amplitude = IsInputConnected(inputCounts, 1) ? SafeClamp(amplitudeInput, 0.0f, 1e6f) : 1.0f;

    // 5. Drift noise.
    const ProgramHeaderRecord* part = FindPartProgramHeader(owner, r.header.part);
    const float character = part != nullptr ? part->character : 0.0f;
    const float drift = part != nullptr ? part->drift : 0.0f;
    // Model 0 has no drift: it reads a shared block of zeros instead of clearing its own.
    static constexpr float kNoDrift[kBlock] = {};
    float driftBlock[kBlock];
    const float* driftNoise = kNoDrift;
    if (model != 0)
    {
        driftNoise = driftBlock;
        const float smoothing = o.driftSmoothing;
        const float depth = (6.5f * character + 1.0f) * m.driftGain * (waveform == kWavePulse ? 0.099f : 1.0f);
        float value = o.driftValue;
        for (int n = 0; n < kBlock; ++n)
        {
            o.driftSeed = NextRandom(o.driftSeed);
            value = static_cast<float>(static_cast<std::int32_t>(o.driftSeed)) * 4.656613e-10f * (1.0f - smoothing) +
                    value * smoothing;
            driftBlock[n] = value * depth;
        }
        o.driftValue = FlushDenormal(value);
    }

    // 6. Frequency in Hz.
    const bool lowRange = r.pitch == kOscillatorLowRangePitch;
    const float base = MasterTuning(owner) * r.frequencyRatio * (lowRange ? 0.06f : 1.0f);
    const int slot = r.header.instance;
    const int voice = ModuleStateBits::OwnerVoice(instance->state);
    const float detune = static_cast<float>(((-slot) % 4 + 4) % 4 - 2) * 0.078f * character +
                         static_cast<float>((voice * 7) % 32 - 16) * 0.0099375f * drift;
    const float f0 =
        SafeClamp(o.pitchRatio.Ratio(48.0f * pitch[0] + detune) * base + driftNoise[0], kMinFrequency, kMaxFrequency);

    // 7. Smoothing.
    o.previousFrequency = o.targetFrequency;
    o.targetFrequency -= (o.targetFrequency - f0) * 0.8f;
    if (o.firstBlock != 0)
    {
        o.previousFrequency = o.targetFrequency = f0;
        o.pulseWidthNow = o.pulseWidthPrevious = duty;
    }
    o.pulseWidthNow += driftNoise[0] * 0.001f;
    if (triangle)
        o.pulseWidthNow = 0.5f;

    // 8. Rate path: per-sample frequencies (and periods on the control-rate path).
    const bool audioRate = blockPitch || triangle || model == 0;
    float f[kBlock];
    float periods[kBlock];
    if (blockPitch)
    {
        for (int n = 0; n < kBlock; ++n)
            f[n] = SafeClamp(SemitonesToRatio(48.0f * pitch[n]) * base + driftNoise[n], kMinFrequency, kMaxFrequency);
    }
    else if (audioRate)
    {
        std::fill(f, f + kBlock, f0);
    }
    else
    {
        const float startPeriod = fs / o.previousFrequency;
        const float endPeriod = fs / o.targetFrequency;
        for (int n = 0; n < kBlock; ++n)
        {
            const float t = static_cast<float>(n + 1) / static_cast<float>(kBlock);
            f[n] = o.previousFrequency + (o.targetFrequency - o.previousFrequency) * t;
            periods[n] = startPeriod + (endPeriod - startPeriod) * t;
        }
    }
    // 9 and 10. The generator writes the ring (or, for the sines, its first 32 entries).
    const Generator generator = ChooseGenerator(waveform, model, audioRate, sync != nullptr);
    // Only the step generators read the periods.
    const bool stepGenerator =
        generator == Generator::StepSaw || generator == Generator::StepPulse || generator == Generator::StepPulseAudioSync;
    if (audioRate && stepGenerator)
        for (int n = 0; n < kBlock; ++n)
            periods[n] = fs / f[n];
    switch (generator)
    {
    case Generator::StepSaw:
        for (int n = 0; n < kBlock; ++n)
        {
            o.lastStep = f[n] * period;
            o.sawPhase -= o.lastStep;
            const float written = o.sawPhase;
            if (!audioRate)
                o.ring[o.dcIndex & kRingMask] -= f[n] * 0.0004f;
            WriteRing(o, written);
            const float s = sync != nullptr ? sync[n] : 0.0f;
            if (s != 0.0f)
            {
                const float phase = SafeClamp(0.5f - s * o.lastStep / 64.0f, -0.5f, 0.5f);
                AddStep(o, table, s, phase - written);
                o.sawPhase = phase;
            }
            else if (o.sawPhase < -0.5f)
            {
                const float x = (-0.5f - o.sawPhase) * periods[n] * 64.0f;
                o.sawPhase += 1.0f;
                AddStep(o, table, x, 1.0f);
            }
        }
        break;
    case Generator::StepPulse:
    {
        // With sync the whole block runs on the previous block's period.
        const float syncPeriod64 = fs / o.previousFrequency * 64.0f;
        for (int n = 0; n < kBlock; ++n)
        {
            const float period64 = sync != nullptr ? syncPeriod64 : periods[n] * 64.0f;
            o.pulseCounter += 64.0f;
            WriteRing(o, o.pulseLevel);
            const float s = sync != nullptr ? sync[n] : 0.0f;
            if (s != 0.0f)
            {
                o.pulseCounter = s;
                if (o.pulseLevel < 0.0f)
                {
                    o.pulseLevel = 0.5f;
                    AddStep(o, table, s, 1.0f);
                }
                continue;
            }
            const float threshold = o.pulseLevel > 0.0f ? o.pulseWidthNow * period64 : period64;
            if (o.pulseCounter >= threshold)
            {
                const float x = o.pulseCounter - threshold;
                const float old = o.pulseLevel;
                o.pulseLevel = -old;
                o.pulseCounter = (old - 0.5f) * period64 + o.pulseCounter;
                AddStep(o, table, x, 2.0f * o.pulseLevel);
            }
        }
        break;
    }
    case Generator::StepPulseAudioSync:
        for (int n = 0; n < kBlock; ++n)
        {
            const float period64 = static_cast<float>(static_cast<int>(64.0f * periods[n]));
            o.pulseCounter += 64.0f;
            WriteRing(o, o.pulseLevel);
            const float s = sync[n];
            if (s != 0.0f)
            {
                o.pulseCounter = 0.0f;
                if (o.pulseLevel < 0.0f)
                {
                    o.pulseLevel = 0.5f;
                    AddStep(o, table, SafeClamp(std::fmod(s, 64.0f), 0.0f, 64.0f), 1.0f);
                    o.syncEdgePending = 1;
                }
                continue;
            }
            float threshold = o.pulseWidthNow * period64;
            if (o.pulseLevel > 0.0f && o.syncEdgePending == 0)
                threshold = (1.0f - o.pulseWidthNow) * period64;
            if (o.pulseCounter >= threshold)
            {
                const float x = o.pulseCounter - threshold;
                o.pulseLevel = -o.pulseLevel;
                o.pulseCounter = x;
                o.syncEdgePending = 0;
                AddStep(o, table, x, 2.0f * o.pulseLevel);
            }
        }
        break;
    case Generator::ParabolaSaw:
    {
        // With the phase in [0, 1] and every half step in [0, 0.5] (any pitch at the usual
        // rates) each sum stays below 2, and its wrap needs no floor.
        bool belowTwo = o.dpwPhaseA >= 0.0f && o.dpwPhaseA <= 1.0f;
        // The steps and scales first (they vectorise), then the phase chain alone, then the
        // differences: the same operations on the same values as one loop. A pitch that
        // holds for the block gives one step and one scale, worked out once.
        float half[kBlock];
        float scale[kBlock];
        float steadyHalf = 0.0f;
        float steadyScale = 0.0f;
        if (!blockPitch)
        {
            steadyHalf = f0 * 0.5f * period;
            steadyScale = fs / ((1.0f - steadyHalf) * f0);
            belowTwo = belowTwo && steadyHalf >= 0.0f && steadyHalf <= 0.5f;
        }
        else
        {
            for (int n = 0; n < kBlock; ++n)
            {
                half[n] = f[n] * 0.5f * period;
                scale[n] = fs / ((1.0f - half[n]) * f[n]);
                belowTwo = belowTwo && half[n] >= 0.0f && half[n] <= 0.5f;
            }
        }
        if (belowTwo && (instance->flags & kModuleBatchedFlag) != 0 && ((o.writeIndex - o.readIndex) & kRingMask) == kBlock)
        {
            // The output below reads the entries written a block ago, so the chain can wait
            // for the batch; the scales wait in the entries it will write, or with the pitch
            // held, the one step and scale in scratch.
            if (!blockPitch)
            {
                o.scratch[0] = steadyHalf;
                o.scratch[1] = steadyScale;
                instance->flags |= kOscillatorChainSteady;
            }
            else
            {
                std::memcpy(o.scratch, half, sizeof(half));
                CopyIntoRing(o, o.writeIndex, scale);
                instance->flags &= ~kOscillatorChainSteady;
            }
            o.writeIndex = (o.writeIndex + kBlock) & kRingMask;
            o.dcIndex = (o.dcIndex + kBlock) & kRingMask;
            instance->flags |= kOscillatorChainPending;
            break;
        }
        if (!blockPitch)
        {
            std::fill(half, half + kBlock, steadyHalf);
            std::fill(scale, scale + kBlock, steadyScale);
        }
        float parabola[kBlock];
        if (belowTwo)
            o.dpwPhaseA = RunParabolaPhases(o.dpwPhaseA, half, parabola);
        else
            for (int n = 0; n < kBlock; ++n)
            {
                const float b = Frac(Frac(o.dpwPhaseA + half[n]) + half[n]);
                o.dpwPhaseA = b;
                parabola[n] = Parabola(b);
            }
        float previous = o.dpwParabolaA;
        for (int n = 0; n < kBlock; ++n)
        {
            WriteRing(o, scale[n] * (parabola[n] - previous) * kParabolaGain);
            previous = parabola[n];
        }
        o.dpwParabolaA = previous;
        break;
    }
    case Generator::ParabolaPulse:
    {
        if (o.newWaveform != 0)
        {
            o.dpwPhaseB = Frac(o.dpwPhaseA + o.pulseWidthPrevious + f[0] * 0.5f * period);
            o.dpwParabolaB = Parabola(Frac(o.dpwPhaseA + o.pulseWidthPrevious));
        }
        const float widthStep = (o.pulseWidthNow - o.pulseWidthPrevious) / static_cast<float>(kBlock);
        for (int n = 0; n < kBlock; ++n)
        {
            const float width = o.pulseWidthPrevious + widthStep * static_cast<float>(n + 1);
            const float h = f[n] * 0.5f * period;
            const float scale = fs / ((1.0f - h) * f[n]) * 0.09375f;
            const float start = o.dpwPhaseA;
            const float b = Frac(Frac(start + h) + h);
            const float pb = Parabola(b);
            const float first = scale * (pb - o.dpwParabolaA);
            o.dpwPhaseA = b;
            o.dpwParabolaA = pb;
            const float b2 = Frac(Frac(start + width + h) + h);
            const float pb2 = Parabola(b2);
            const float second = scale * (pb2 - o.dpwParabolaB);
            o.dpwPhaseB = b2;
            o.dpwParabolaB = pb2;
            o.scratch[n] = first;
            WriteRing(o, first - second);
        }
        o.pulseWidthPrevious = o.pulseWidthNow;
        break;
    }
    case Generator::RecursiveSine:
    {
        const float w = kTwoPi * o.targetFrequency / fs;
        o.sinePhase = std::fmod(o.sinePhase, kTwoPi);
        const float c = 2.0f * std::cos(w);
        float y1 = std::sin(o.sinePhase - w);
        float y2 = std::sin(o.sinePhase - 2.0f * w);
        for (int n = 0; n < kBlock; ++n)
        {
            const float y = c * y1 - y2;
            y2 = y1;
            y1 = y;
            o.ring[n] = 0.5f * y;
        }
        o.sineState[0] = c;
        o.sineState[1] = y1;
        o.sineState[2] = y2;
        o.sinePhase += static_cast<float>(kBlock) * w;
        break;
    }
    case Generator::DirectSine:
        for (int n = 0; n < kBlock; ++n)
        {
            if (o.sinePhase >= kTwoPi)
                o.sinePhase = std::fmod(o.sinePhase, kTwoPi);
            o.ring[n] = 0.5f * std::sin(o.sinePhase);
            o.sinePhase += kTwoPi * f[n] * period;
        }
        break;
    default:
        break;
    }

    // 11. Output stage.
    float out[kBlock];
    float ramp[kBlock];
    const float rampStep = (amplitude - o.amplitude) / static_cast<float>(kBlock);
    for (int n = 0; n < kBlock; ++n)
        ramp[n] = o.amplitude + rampStep * static_cast<float>(n + 1);

    const auto truncatedPitch = static_cast<std::int32_t>(SafeClamp(r.pitch, -1e6f, 1e6f));
    if (truncatedPitch != o.lastPitch)
        o.integrator = 0.0f;
    o.lastPitch = truncatedPitch;

    bool toneFilter = model != 0;
    switch (generator)
    {
    case Generator::StepSaw:
    case Generator::StepPulse:
    case Generator::StepPulseAudioSync:
    case Generator::ParabolaSaw:
    {
        // The block's 32 entries lie in at most two runs of the ring.
        const int start = o.readIndex & kRingMask;
        const int first = std::min(kBlock, kOscillatorRingSize - start);
        for (int n = 0; n < first; ++n)
            out[n] = o.ring[start + n] * ramp[n] * m.outputGain;
        for (int n = first; n < kBlock; ++n)
            out[n] = o.ring[n - first] * ramp[n] * m.outputGain;
        o.readIndex = (start + kBlock) & kRingMask;
        break;
    }
    case Generator::ParabolaPulse:
        for (int n = 0; n < kBlock; ++n)
        {
            out[n] = o.ring[o.readIndex & kRingMask] * ramp[n];
            o.readIndex = (o.readIndex + 1) & kRingMask;
        }
        if (!triangle)
        {
            for (int n = 0; n < kBlock; ++n)
                out[n] *= m.outputGain;
            break;
        }
        toneFilter = false;
        if (!lowRange)
        {
            if (o.leakReset != 0)
            {
                o.integrator -= o.integratorLowPass;
                o.integratorLowPass = 0.0f;
            }
            // Scaled to the 44.1 kHz step: the triangle's height does not grow with the rate
            // (it would be cut flat at the limit from 88.2 kHz on).
            const float step = 44100.0f * period / 520.0f;
            const float leak = o.triangleLeak;
            for (int n = 0; n < kBlock; ++n)
            {
                o.integrator += f[n] * step * out[n];
                o.integratorLowPass = o.integrator * (1.0f - leak) + leak * o.integratorLowPass;
                out[n] = std::clamp((o.integrator - o.integratorLowPass) * 0.08333f, -0.75f, 0.75f);
            }
            o.integratorLowPass = FlushDenormal(o.integratorLowPass);
        }
        else
        {
            const float step = 2.0f * o.targetFrequency * period;
            for (int n = 0; n < kBlock; ++n)
            {
                o.integrator += o.triangleDirection * step;
                out[n] = o.integrator * ramp[n];
                if (o.integrator >= 0.5f)
                    o.triangleDirection = -1.0f;
                else if (o.integrator <= -0.5f)
                    o.triangleDirection = 1.0f;
            }
        }
        if (model != 0)
        {
            const float e = 2.0f * ShaperCorrection(waveform, model);
            for (int n = 0; n < kBlock; ++n)
                out[n] += e * o.scratch[n] * ramp[n];
        }
        break;
    case Generator::RecursiveSine:
    case Generator::DirectSine:
        for (int n = 0; n < kBlock; ++n)
            out[n] = o.ring[n] * ramp[n];
        break;
    case Generator::White:
        for (int n = 0; n < kBlock; ++n)
        {
            o.noiseSeed = NextRandom(o.noiseSeed);
            out[n] = static_cast<float>(static_cast<std::int32_t>(o.noiseSeed)) * 1.3969839e-10f * ramp[n];
        }
        break;
    case Generator::Pink:
        for (int n = 0; n < kBlock; ++n)
        {
            o.noiseSeed = NextRandom(o.noiseSeed);
            const float w = static_cast<float>(static_cast<std::int32_t>(o.noiseSeed)) * 1.3969839e-10f;
            o.pink[0] = 0.99765f * o.pink[0] + 0.0990460f * w;
            o.pink[1] = 0.963f * o.pink[1] + 0.2965164f * w;
            o.pink[2] = 0.57f * o.pink[2] + 1.0526913f * w;
            out[n] = (o.pink[0] + o.pink[1] + o.pink[2] + 0.1848f * w) * ramp[n] * 0.125f;
        }
        for (float& p : o.pink)
            p = FlushDenormal(p);
        break;
    case Generator::None:
        // No generator for this code: silence.
        std::fill(out, out + kBlock, 0.0f);
        toneFilter = false;
        break;
    }

    if (toneFilter)
    {
        const float a = o.toneCoefA;
        const float b = o.toneCoefB;
        for (int n = 0; n < kBlock; ++n)
        {
            const float x = out[n];
            o.toneLowA = (1.0f - a) * x + a * o.toneLowA;
            o.toneLowB = (1.0f - b) * x + b * o.toneLowB;
            out[n] = (x - o.toneLowB) * m.highMix + m.lowMix * o.toneLowA;
        }
        o.toneLowA = FlushDenormal(o.toneLowA);
        o.toneLowB = FlushDenormal(o.toneLowB);
    }

    if (SignalBuffer* audio = o.outputs[0])
    {
        std::memcpy(audio->data, out, sizeof(out));
        audio->offset = amplitude * 0.5f;
    }

    // 12. Sync pulses: how long ago, in 1/64 sample, this oscillator's cycle restarted.
    if (SignalBuffer* pulses = o.outputs[1])
    {
        // The phase stays in a register: the output could alias the instance.
        float syncPhase = o.syncPhase;
        for (int n = 0; n < kBlock; ++n)
        {
            const float frequency = audioRate ? f[n] : o.targetFrequency;
            syncPhase -= frequency * period;
            if (syncPhase < -0.5f)
            {
                pulses->data[n] = (-0.5f - syncPhase) * static_cast<float>(static_cast<int>(64.0f * fs / frequency));
                syncPhase += 1.0f;
                if (syncPhase < -0.5f)
                    syncPhase = 0.5f;
            }
            else
            {
                pulses->data[n] = 0.0f;
            }
        }
        o.syncPhase = syncPhase;
    }

    // 13.
    o.firstBlock = o.leakReset = o.newWaveform = 0;
    o.amplitude = amplitude;
    o.lastWaveform = waveform;
}

void OscillatorModule::FinishTogether(ModuleInstance* const* oscillators, int count)
{
    OscillatorInstance* lanes[kParabolaLanes] = {};
    int used = 0;
    for (int k = 0; k < count; ++k)
    {
        if ((oscillators[k]->flags & kOscillatorChainPending) == 0)
            continue;
        lanes[used++] = &AsOscillator(oscillators[k]);
        if (used == kParabolaLanes)
        {
            RunParabolaPhasesTogether(lanes, used);
            used = 0;
        }
    }
    if (used > 0)
        RunParabolaPhasesTogether(lanes, used);
}

void OscillatorModule::SetParameter(std::int32_t stored, int parameter, float* display, std::int32_t* unit,
                                    std::int32_t* changedIndices, std::uint32_t* changedWords, void* record,
                                    KernelGlobals*)
{
    SetterReport report(display, unit, changedIndices, changedWords);
    ApplyOscillatorParameter(stored, parameter, report, *static_cast<OscillatorRecord*>(record));
}

void OscillatorModule::LoadParameters(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    const StoredRecord in(stored, count);
    auto& r = *static_cast<OscillatorRecord*>(record);
    const int version = in.Version();
    r.header.layoutVersion = static_cast<std::uint8_t>(version);

    r.model = StoredToChoice(in.Word(5), 0, kOscillatorModelCount - 1);
    const int model = ModelOf(r.model);
    r.pitch = PitchFromStored(in.Word(7), model);
    r.pulseWidth = InterpolateTable(in.Value(8, StoredToValue(8000)), PulseWidthTable(model), 7);
    r.fineRatio = SemitonesToRatio(2.0f * in.Value(9, 0.5f) - 1.0f);
    r.transposeRatio =
        SemitonesToRatio(static_cast<float>(static_cast<int>(48.0f * in.Value(10, 0.5f) + 0.5f) - 24));
    r.setting11 = in.Word(11);
    std::int32_t waveform = NormalizeWaveform(in.Word(12));
    r.setting16 = in.Word(16);
    r.setting17 = in.Word(17);
    r.toneReference = kToneReference;

    std::int32_t extra[3] = {kWaveNone, kWaveNone, kWaveNone};
    if (version >= 3)
    {
        for (int i = 0; i < 3; ++i)
            extra[i] = NormalizeWaveform(in.Word(13 + i, kWaveNone));
        r.lfoOn = in.Word(20);
        r.lfoRateHz = InterpolateTable(in.Value(21, 0.5f), kLfoRateTable, 13);
        r.lfoDepth = in.Value(22, 0.5f);
    }
    else
    {
        r.lfoOn = 0;
        r.lfoRateHz = InterpolateTable(0.5f, kLfoRateTable, 13);
        r.lfoDepth = 0.5f;
    }
    UpdateFrequencyRatio(r);

    // The presets in order: a later one overrides the pulse width.
    ApplyModelPreset(model, waveform, r.pulseWidth);
    r.waveform = waveform;
    for (int i = 0; i < 3; ++i)
    {
        ApplyModelPreset(model, extra[i], r.pulseWidth);
        r.extraWaveform[i] = extra[i];
    }
}

} // namespace Morvane::Kelto
