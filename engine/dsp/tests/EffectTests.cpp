#include "dsp/EffectModule.h"
#include "dsp/ReverbModules.h"
#include "dsp/SampleBits.h"

#include "ModuleTestSupport.h"

#include "engine/filters/VectorMath.h"
#include "engine/plumbing/ModulePools.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include <xmmintrin.h>

namespace Morvane::Kelto {
namespace {

using namespace Testing;

constexpr int kEffectPoolClass = 4;

// A stand-in effect: writes gain x input into its two outputs and counts its blocks.
float g_wetGain = 1.0f;
int g_wetBlocks = 0;

void ScaledCopy(ModuleInstance* instance, const EffectInputPair& inputs, const float*, std::uint32_t)
{
    ++g_wetBlocks;
    SignalBuffer** outputs = GetModuleOutputArray(instance);
    for (int i = 0; i < kSignalBlockSamples; ++i)
    {
        outputs[0]->data[i] = g_wetGain * inputs.left[i];
        outputs[1]->data[i] = g_wetGain * inputs.right[i];
    }
}

// A stand-in inner setter and loader that say what they were given.
int g_innerParameter = -1;
const std::int16_t* g_innerStored = nullptr;
int g_innerCount = -1;

void InnerSetter(std::int32_t stored, int parameter, float* display, std::int32_t* unit, std::int32_t* indices,
                 std::uint32_t* words, void* record, KernelGlobals*)
{
    g_innerParameter = parameter;
    RecordWord<std::int32_t>(record, 6) = stored;
    *display = 1.5f;
    *unit = 4;
    indices[0] = 6;
    words[0] = static_cast<std::uint32_t>(stored);
}

void InnerLoader(const std::int16_t* stored, int count, void* record, KernelGlobals*)
{
    g_innerStored = stored;
    g_innerCount = count;
    RecordWord<std::int32_t>(record, 6) = stored[4];
}

class EffectTest : public ::testing::Test
{
protected:
    EffectTest() : effect(harness.Make<EffectModuleInstance>(ModuleKind::Effect, record))
    {
        harness.globals->modulePools = &pools;
        pools.SetInstanceInitialiser(&InitModuleOutputs);
        m_savedBypass = GetModuleKindOps(ToInt(ModuleKind::Bypass));
        m_savedCrusher = GetModuleKindOps(ToInt(ModuleKind::BitCrusher));
        ModuleKindOps wet = m_savedBypass;
        wet.processEffect = &ScaledCopy;
        RegisterModuleKindOps(ToInt(ModuleKind::Bypass), wet);
        ModuleKindOps crusher = m_savedCrusher;
        crusher.processEffect = &ScaledCopy;
        crusher.setParameter = &InnerSetter;
        crusher.loadParameters = &InnerLoader;
        RegisterModuleKindOps(ToInt(ModuleKind::BitCrusher), crusher);
        g_wetGain = 1.0f;
        g_wetBlocks = 0;

        record.header.slot = 50;
        record.header.instance = 1;
        Load(ModuleKind::Bypass, 0, 16256);
        left = harness.Connect(&effect.common, 0);
        right = harness.Connect(&effect.common, 1);
        for (int i = 0; i < kSignalBlockSamples; ++i)
        {
            inLeft[i] = static_cast<float>(i + 1);
            inRight[i] = -2.0f * static_cast<float>(i);
        }
    }

    ~EffectTest() override
    {
        RegisterModuleKindOps(ToInt(ModuleKind::Bypass), m_savedBypass);
        RegisterModuleKindOps(ToInt(ModuleKind::BitCrusher), m_savedCrusher);
        harness.globals->errors.Clear();
    }

    // A stored Effect record (40 words) holding `inner`, loaded into the record.
    void Load(ModuleKind inner, std::int16_t bypass, std::int16_t mix)
    {
        stored.assign(40, 0);
        stored[0] = (2 << 8) | 1;
        stored[1] = static_cast<std::int16_t>(49 << 8);
        stored[2] = 40;
        stored[7] = bypass;
        stored[9] = mix;
        stored[10] = 259;
        stored[11] = static_cast<std::int16_t>(ToInt(inner) << 8);
        stored[12] = 30;
        stored[14] = 1234;
        GetModuleLoader(ToInt(ModuleKind::Effect))(stored.data(), 40, &record, harness.globals.get());
    }

    void RunSlot()
    {
        ProcessEffectSlot(&effect, EffectInputPair{inLeft, inRight}, nullptr, 0);
    }

    int FreeInnerElements() const { return pools.Pool(kEffectPoolClass).freeCount; }

    ModuleHarness harness;
    ModulePoolSet pools;
    EffectRecord record{};
    EffectModuleInstance& effect;
    std::vector<std::int16_t> stored;
    SignalBuffer* left = nullptr;
    SignalBuffer* right = nullptr;
    float inLeft[kSignalBlockSamples] = {};
    float inRight[kSignalBlockSamples] = {};

private:
    ModuleKindOps m_savedBypass;
    ModuleKindOps m_savedCrusher;
};

TEST_F(EffectTest, LoaderFillsTheWrapperAndTheInnerHeader)
{
    EXPECT_EQ(record.header.group, 1);
    EXPECT_EQ(record.innerKind, ToInt(ModuleKind::Bypass));
    EXPECT_EQ(record.bypass, 0);
    EXPECT_EQ(record.instance, 1);
    EXPECT_FLOAT_EQ(record.mix, 1.0f);
    const ModuleParamHeader& inner = record.InnerHeader();
    EXPECT_EQ(inner.kind, ToInt(ModuleKind::Bypass));
    EXPECT_EQ(inner.section, 3);
    EXPECT_EQ(inner.part, ModuleHarness::kPart);
    EXPECT_EQ(inner.slot, 50);
    EXPECT_EQ(inner.instance, 1);
    EXPECT_EQ(inner.owner, harness.globals.get());

    // The inner loader gets the rest of the stored record: from word 10 to its end.
    Load(ModuleKind::BitCrusher, 3, 8128);
    EXPECT_EQ(g_innerStored, stored.data() + 10);
    EXPECT_EQ(g_innerCount, 30);
    EXPECT_EQ(RecordWord<std::int32_t>(record.inner, 6), 1234);
    EXPECT_EQ(record.bypass, 1);
    EXPECT_FLOAT_EQ(record.mix, 0.5f);
}

TEST_F(EffectTest, InnerParametersReachTheInnerSetterAtTheirOwnWords)
{
    Load(ModuleKind::BitCrusher, 0, 16256);
    SetterResult r = CallSetter(ModuleKind::Effect, 777, 13, &record);
    EXPECT_EQ(g_innerParameter, 3);
    EXPECT_EQ(ReadWord<std::int32_t>(&record, 16), 777);
    EXPECT_EQ(r.indices[0], 16);
    EXPECT_EQ(r.words[0], 777u);
    EXPECT_EQ(r.indices[1], 0);
    EXPECT_FLOAT_EQ(r.display, 1.5f);

    r = CallSetter(ModuleKind::Effect, 1, 7, &record);
    EXPECT_EQ(record.bypass, 1);
    EXPECT_EQ(r.indices[0], 6);
    EXPECT_EQ(r.unit, 9);
}

TEST_F(EffectTest, MixLawOfTheEffectSlot)
{
    harness.Init(&effect.common, ModuleKind::Effect, &record);
    ASSERT_NE(effect.inner, nullptr);
    struct Case
    {
        float mix;
        float wetGain;
        float factor; // of the input
    };
    const Case cases[] = {
        {0.0f, -1.0f, 1.0f},  // only the dry signal
        {1.0f, -1.0f, -1.0f}, // only the wet signal
        {0.5f, -1.0f, 0.0f},  // 0.75 of each
        {0.5f, 1.0f, 1.5f},   // a copying effect at half mix: 1.5 x the input
        {0.25f, 1.0f, 1.0f - 0.0625f + 0.5f - 0.0625f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mix);
        record.mix = c.mix;
        effect.mix = c.mix; // settled
        g_wetGain = c.wetGain;
        RunSlot();
        for (int i = 0; i < kSignalBlockSamples; ++i)
        {
            EXPECT_NEAR(left->data[i], c.factor * inLeft[i], 1e-4f) << i;
            EXPECT_NEAR(right->data[i], c.factor * inRight[i], 1e-4f) << i;
        }
    }
}

TEST_F(EffectTest, FreshEffectFadesIn)
{
    harness.Init(&effect.common, ModuleKind::Effect, &record);
    EXPECT_EQ(effect.mix, 0.0f);
    g_wetGain = -1.0f;
    RunSlot();
    EXPECT_FLOAT_EQ(effect.mix, 0.002f);
    for (int b = 0; b < 3000; ++b)
        RunSlot();
    EXPECT_NEAR(effect.mix, 1.0f, 0.01f);
}

TEST_F(EffectTest, BypassCopiesTheInputAndSkipsTheEffect)
{
    Load(ModuleKind::Bypass, 1, 16256);
    harness.Init(&effect.common, ModuleKind::Effect, &record);
    g_wetGain = 5.0f;
    RunSlot();
    EXPECT_EQ(g_wetBlocks, 0);
    EXPECT_EQ(std::memcmp(left->data, inLeft, sizeof(inLeft)), 0);
    EXPECT_EQ(std::memcmp(right->data, inRight, sizeof(inRight)), 0);
}

TEST_F(EffectTest, InitSwapsTheInnerModuleAndReleaseGivesItBack)
{
    const int free = FreeInnerElements();
    harness.Init(&effect.common, ModuleKind::Effect, &record);
    EXPECT_EQ(FreeInnerElements(), free - 1);
    ModuleInstance* first = effect.inner;
    EXPECT_EQ(first->Kind(), ToInt(ModuleKind::Bypass));
    EXPECT_EQ(GetModuleOutput(first, 0), left);
    EXPECT_EQ(GetModuleOutput(first, 1), right);

    // A new kind: the old inner module goes back, a new one comes, the Effect keeps its outputs.
    Load(ModuleKind::BitCrusher, 0, 16256);
    harness.Init(&effect.common, ModuleKind::Effect, &record);
    EXPECT_EQ(FreeInnerElements(), free - 1);
    EXPECT_EQ(effect.innerKind, ToInt(ModuleKind::BitCrusher));
    EXPECT_EQ(effect.inner->Kind(), ToInt(ModuleKind::BitCrusher));
    EXPECT_EQ(left->flags & kSignalFreeFlag, 0);
    EXPECT_EQ(right->flags & kSignalFreeFlag, 0);
    EXPECT_EQ(GetModuleOutput(effect.inner, 0), left);

    ReleaseModule(&effect.common);
    EXPECT_EQ(FreeInnerElements(), free);
    EXPECT_EQ(effect.inner, nullptr);
    EXPECT_EQ(effect.innerKind, -1);
    EXPECT_FALSE(harness.globals->errors.IsRaised());
}

TEST_F(EffectTest, InnerKindsThatCannotRunInASlotStopTheEngine)
{
    // A record that reaches Init without its loader (the engine's raw copy) still holding
    // such a kind.
    for (const ModuleKind kind : {ModuleKind::Oscillator, ModuleKind::AudioIN, ModuleKind::BeatRepeater})
    {
        SCOPED_TRACE(ToInt(kind));
        harness.globals->errors.Clear();
        record.innerKind = static_cast<std::uint8_t>(kind);
        harness.Init(&effect.common, ModuleKind::Effect, &record);
        EXPECT_TRUE(harness.globals->errors.IsRaised());
        EXPECT_EQ(harness.globals->errors.firstCode.load(), 30);
        EXPECT_EQ(harness.globals->errors.secondCode.load(), 51);
        EXPECT_EQ(effect.inner, nullptr);
    }
}

TEST_F(EffectTest, LoaderAndSetterRefuseKindsThatCannotLiveInTheSlot)
{
    // Kinds whose records are bigger than the inner area (the twenty-channel mixer, sample
    // zones, the Effect itself) would be written past the Effect's record; kinds that do
    // not render in a slot have no business there either. Nothing may change.
    Load(ModuleKind::BitCrusher, 0, 8128);
    for (const int kind : {ToInt(ModuleKind::Mixer20), ToInt(ModuleKind::SampleZone), ToInt(ModuleKind::Effect),
                           ToInt(ModuleKind::SampleZoneGroup), ToInt(ModuleKind::Keyboard),
                           ToInt(ModuleKind::BeatRepeater), ToInt(ModuleKind::AudioIN), 200, 255})
    {
        SCOPED_TRACE(kind);
        const EffectRecord before = record;
        std::vector<std::int16_t> big(200, 16256);
        big[11] = static_cast<std::int16_t>(kind << 8);
        GetModuleLoader(ToInt(ModuleKind::Effect))(big.data(), static_cast<int>(big.size()), &record,
                                                   harness.globals.get());
        EXPECT_EQ(std::memcmp(&record, &before, sizeof(record)), 0) << "loader";

        record.innerKind = static_cast<std::uint8_t>(kind);
        const EffectRecord raw = record;
        g_innerParameter = -1;
        const SetterResult r = CallSetter(ModuleKind::Effect, 16256, 12, &record);
        EXPECT_EQ(std::memcmp(&record, &raw, sizeof(record)), 0) << "setter";
        EXPECT_EQ(r.indices[0], 0);
        record = before;
    }
    EXPECT_EQ(g_innerParameter, -1);
}

TEST_F(EffectTest, EmptyPoolStopsTheEngine)
{
    ModulePool& pool = pools.Pool(kEffectPoolClass);
    while (TakeModuleInstance(pool, ToInt(ModuleKind::Bypass)) != nullptr)
    {
    }
    harness.Init(&effect.common, ModuleKind::Effect, &record);
    EXPECT_EQ(harness.globals->errors.firstCode.load(), 30);
    EXPECT_EQ(harness.globals->errors.secondCode.load(), 11);
    EXPECT_EQ(effect.inner, nullptr);
    // The slot then passes the input through.
    RunSlot();
    EXPECT_EQ(std::memcmp(left->data, inLeft, sizeof(inLeft)), 0);
}

// --- A Bypass in an effect slot ------------------------------------------------------------------

// The kind's own render under another name: the slot does not fuse it with its mix step and
// renders and mixes in two, which makes it the reference for the fused form.
void BypassInTwoSteps(ModuleInstance* instance, const EffectInputPair& inputs, const float* gains,
                      std::uint32_t word)
{
    BypassModule::ProcessEffect(instance, inputs, gains, word);
}

// How a slot's blocks lie: the Effect's outputs, the inner Bypass's outputs and the inputs.
enum class Placement
{
    Apart,          // the kernel's way: two output blocks, two input blocks elsewhere
    InPlace,        // each input is its side's output block
    Crossed,        // the left input is the right output block
    OneOutput,      // both sides' outputs are one block
    InnerElsewhere, // the inner Bypass writes into blocks of its own
    RightMissing,   // no right output for the Effect or the Bypass
};

// How a slot's two inputs relate: drawn each on its own, the right a copy of the left (a mono
// bus), such a copy with one sample changed, or one block for both.
enum class Sides
{
    Drawn,
    Mono,
    MonoButOne,
    OneBlock,
};

constexpr Placement kPlacements[] = {Placement::Apart,     Placement::InPlace,        Placement::Crossed,
                                     Placement::OneOutput, Placement::InnerElsewhere, Placement::RightMissing};
constexpr Sides kSideKinds[] = {Sides::Drawn, Sides::Mono, Sides::MonoButOne, Sides::OneBlock};

// The effect values the slots are rendered with (none, or the Bypass's gains): unity, apart,
// cut to a subnormal, equal on both sides, and zeros equal as numbers but not as bits.
constexpr float kUnityValues[4] = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr float kApartValues[4] = {0.7f, -1.3f, 1.0f, 1.0f};
constexpr float kCutValues[4] = {0.0f, 3.0e-39f, 1.0f, 1.0f};
constexpr float kEqualValues[4] = {-1.3f, -1.3f, 1.0f, 1.0f};
constexpr float kZeroValues[4] = {0.0f, -0.0f, 1.0f, 1.0f};
constexpr const float* kValueSets[] = {nullptr, kUnityValues, kApartValues, kCutValues, kEqualValues, kZeroValues};

// Effect slots holding a Bypass, each block's inputs, mix target and starting outputs drawn
// from one seed, so that two sets drawn alike render alike.
struct BypassSlots
{
    static constexpr int kSlots = 5;
    struct Slot
    {
        alignas(16) std::uint8_t effectBytes[256] = {};
        alignas(16) std::uint8_t innerBytes[256] = {};
        alignas(8) std::uint8_t record[160] = {};
        SignalBuffer out[2];
        SignalBuffer innerOut[2];
        float in[2][kSignalBlockSamples];
        EffectModuleInstance* effect = reinterpret_cast<EffectModuleInstance*>(effectBytes);
        ModuleInstance* inner = reinterpret_cast<ModuleInstance*>(innerBytes);
        const float* inputs[2] = {};
    };
    Slot slots[kSlots];

    Sides sides = Sides::Drawn;

    BypassSlots(Placement placement, std::uint32_t seed, Sides sideKind = Sides::Drawn) : sides(sideKind)
    {
        std::mt19937 random(seed);
        for (Slot& s : slots)
        {
            InitModuleOutputs(&s.effect->common, ToInt(ModuleKind::Effect));
            InitModuleOutputs(s.inner, ToInt(ModuleKind::Bypass));
            s.effect->common.parameters = s.record;
            for (SignalBuffer* b : {&s.out[0], &s.out[1], &s.innerOut[0], &s.innerOut[1]})
                ConstructSignalBuffer(*b, kSignalBlock);
            s.effect->inner = s.inner;
            s.effect->innerKind = ToInt(ModuleKind::Bypass);
            s.effect->mix = Mix(random);
            SignalBuffer* outputs[2] = {&s.out[0], &s.out[1]};
            SignalBuffer* innerOutputs[2] = {&s.out[0], &s.out[1]};
            s.inputs[0] = s.in[0];
            s.inputs[1] = sides == Sides::OneBlock ? s.in[0] : s.in[1];
            switch (placement)
            {
            case Placement::Apart: break;
            case Placement::InPlace:
                s.inputs[0] = s.out[0].data;
                s.inputs[1] = s.out[1].data;
                break;
            case Placement::Crossed: s.inputs[0] = s.out[1].data; break;
            case Placement::OneOutput: outputs[1] = innerOutputs[1] = &s.out[0]; break;
            case Placement::InnerElsewhere:
                innerOutputs[0] = &s.innerOut[0];
                innerOutputs[1] = &s.innerOut[1];
                break;
            case Placement::RightMissing: outputs[1] = innerOutputs[1] = nullptr; break;
            }
            for (int k = 0; k < 2; ++k)
            {
                s.effect->outputs[k] = outputs[k];
                SetModuleOutputPointer(s.inner, k, innerOutputs[k]);
            }
        }
    }

    // Ordinary samples mostly, with the odd zero of either sign, subnormal, infinity and NaN.
    static float Sample(std::mt19937& random)
    {
        const std::uint32_t r = random();
        switch (r % 23)
        {
        case 0: return -0.0f;
        case 1: return std::numeric_limits<float>::denorm_min() * static_cast<float>(r >> 12);
        case 2: return (r & 0x100) != 0 ? std::numeric_limits<float>::infinity() : -1e38f;
        case 3: return std::bit_cast<float>(0x7FC00000u | (r >> 10)); // a NaN with a payload
        default: return static_cast<float>(static_cast<std::int32_t>(r)) * 9.3e-10f;
        }
    }

    // Now and then one of the ends or a value met on the way there.
    static float Mix(std::mt19937& random)
    {
        const std::uint32_t r = random();
        const float ends[] = {0.0f, 1.0f, 0.5f, 0.99998f};
        return r % 3 == 0 ? ends[(r >> 4) % 4] : static_cast<float>(r >> 8) * 0x1p-24f;
    }

    void NextBlock(std::mt19937& random)
    {
        for (Slot& s : slots)
        {
            for (auto& side : s.in)
                for (float& x : side)
                    x = Sample(random);
            if (sides == Sides::Mono || sides == Sides::MonoButOne)
                std::memcpy(s.in[1], s.in[0], sizeof(s.in[0]));
            if (sides == Sides::MonoButOne)
            {
                // One sample apart by its sign, its lowest bit or a NaN's payload: anywhere in
                // the block, the last lane of a group included.
                const std::uint32_t r = random();
                const std::uint32_t flips[] = {0x80000000u, 1u, 0x00200000u};
                float& x = s.in[1][r % kSignalBlockSamples];
                x = std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) ^ flips[(r >> 8) % 3]);
            }
            for (SignalBuffer* b : {&s.out[0], &s.out[1], &s.innerOut[0], &s.innerOut[1]})
                for (float& x : b->data)
                    x = Sample(random);
            const float target = Mix(random);
            std::memcpy(s.record + kEffectRecordMixTargetByte, &target, sizeof(target));
            s.record[kEffectRecordBypassByte] = random() % 11 == 0 ? 1 : 0;
        }
    }

    void Render(bool together, const float* values)
    {
        if (together)
        {
            EffectSlotCall calls[kSlots];
            for (int n = 0; n < kSlots; ++n)
                calls[n] = {slots[n].effect, EffectInputPair{slots[n].inputs[0], slots[n].inputs[1]}};
            ProcessEffectSlots(calls, kSlots, values, 0);
            return;
        }
        for (Slot& s : slots)
            ProcessEffectSlot(s.effect, EffectInputPair{s.inputs[0], s.inputs[1]}, values, 0);
    }
};

// Sets MXCSR's flush-to-zero and denormals-are-zero bits (as the processor's block does) for
// as long as it lives, when asked.
class FloatModeScope
{
public:
    explicit FloatModeScope(bool flush) : m_saved(_mm_getcsr())
    {
        if (flush)
            _mm_setcsr(m_saved | 0x8040u);
    }
    ~FloatModeScope() { _mm_setcsr(m_saved); }
    FloatModeScope(const FloatModeScope&) = delete;
    FloatModeScope& operator=(const FloatModeScope&) = delete;

private:
    unsigned m_saved;
};

// The Bypass rendered together with the slot's mix step gives the samples, to the bit, of the
// Bypass's render followed by the mix, for every way the blocks can lie, with and without
// gains (equal and unequal on the two sides), on inputs drawn apart or equal on both sides,
// one slot at a time and several together, block after block of a moving mix, four and eight
// lanes to a register, with subnormals kept or flushed.
TEST(EffectSlotBypass, FusedWithTheMixGivesTheSamplesOfTheTwoSteps)
{
    const ModuleKindOps own = GetModuleKindOps(ToInt(ModuleKind::Bypass));
    ASSERT_EQ(own.processEffect, &BypassModule::ProcessEffect);
    ModuleKindOps twoSteps = own;
    twoSteps.processEffect = &BypassInTwoSteps;

    std::uint32_t seed = 1;
    for (const bool fourLanes : {false, true})
        for (const bool flush : {false, true})
        {
            const FourLaneScope width(fourLanes);
            const FloatModeScope mode(flush);
            for (const Placement placement : kPlacements)
                for (const Sides sides : kSideKinds)
                    for (const float* values : kValueSets)
                        for (const bool together : {false, true})
                        {
                            ++seed;
                            SCOPED_TRACE(testing::Message()
                                         << "four lanes " << fourLanes << " flush " << flush << " placement "
                                         << static_cast<int>(placement) << " sides " << static_cast<int>(sides)
                                         << " values " << (values == nullptr ? -1 : values[1]) << " together "
                                         << together);
                            BypassSlots fused(placement, seed, sides);
                            BypassSlots reference(placement, seed, sides);
                            std::mt19937 randomFused(seed);
                            std::mt19937 randomReference(seed);
                            for (int block = 0; block < 6; ++block)
                            {
                                fused.NextBlock(randomFused);
                                reference.NextBlock(randomReference);
                                fused.Render(together, values);
                                ASSERT_TRUE(RegisterModuleKindOps(ToInt(ModuleKind::Bypass), twoSteps));
                                reference.Render(together, values);
                                ASSERT_TRUE(RegisterModuleKindOps(ToInt(ModuleKind::Bypass), own));
                                for (int n = 0; n < BypassSlots::kSlots; ++n)
                                {
                                    const BypassSlots::Slot& a = fused.slots[n];
                                    const BypassSlots::Slot& b = reference.slots[n];
                                    const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
                                    ASSERT_EQ(bits(a.effect->mix), bits(b.effect->mix))
                                        << "slot " << n << " block " << block;
                                    constexpr std::size_t kBytes = sizeof(float) * kSignalBlockSamples;
                                    for (int k = 0; k < 2; ++k)
                                    {
                                        ASSERT_EQ(std::memcmp(a.out[k].data, b.out[k].data, kBytes), 0)
                                            << "slot " << n << " output " << k << " block " << block;
                                        ASSERT_EQ(std::memcmp(a.innerOut[k].data, b.innerOut[k].data, kBytes), 0)
                                            << "slot " << n << " inner output " << k << " block " << block;
                                    }
                                }
                            }
                        }
        }
}

// --- Two Bypass slots in series ------------------------------------------------------------------

// The Bypasses' fused chain, counting the chains it renders.
int g_chainsFused = 0;

void CountedBypassChain(ModuleInstance* first, ModuleInstance* second, const EffectInputPair& inputs,
                        const float* gains, const float (&mixes)[4])
{
    ++g_chainsFused;
    BypassModule::ProcessEffectChain(first, second, inputs, gains, mixes);
}

// How a chain's second slot meets its first.
enum class Link
{
    Linked,        // the kernel's way: the second reads the first's outputs
    Unlinked,      // the second reads blocks of its own
    OntoTheInput,  // linked, and the second's left output is the first's left input
};

// Chains of two Bypass slots: the first slots and the second slots each a BypassSlots set,
// drawn from one seed, so that two sets drawn alike render alike.
struct BypassChains
{
    BypassSlots firsts;
    BypassSlots seconds;

    BypassChains(Placement placement, std::uint32_t seed, Sides sides, Link link)
        : firsts(placement, seed, sides), seconds(placement, seed ^ 0x9E3779B9u, sides)
    {
        if (link == Link::Unlinked)
            return;
        for (int n = 0; n < BypassSlots::kSlots; ++n)
        {
            BypassSlots::Slot& a = firsts.slots[n];
            BypassSlots::Slot& b = seconds.slots[n];
            for (int k = 0; k < 2; ++k)
                b.inputs[k] = a.effect->outputs[k] != nullptr ? a.effect->outputs[k]->data : nullptr;
            if (link == Link::OntoTheInput)
                a.inputs[0] = b.out[0].data;
        }
    }

    void NextBlock(std::mt19937& random)
    {
        firsts.NextBlock(random);
        seconds.NextBlock(random);
    }

    // Through the chains path, or every first slot together and then every second.
    void Render(bool chained, const float* values)
    {
        EffectChainCall chains[BypassSlots::kSlots];
        for (int n = 0; n < BypassSlots::kSlots; ++n)
            for (auto [slots, call] : {std::pair{&firsts, &chains[n].first}, std::pair{&seconds, &chains[n].second}})
            {
                const BypassSlots::Slot& s = slots->slots[n];
                *call = {s.effect, EffectInputPair{s.inputs[0], s.inputs[1]}};
            }
        if (chained)
        {
            ProcessEffectChains(chains, BypassSlots::kSlots, values, 0);
            return;
        }
        EffectSlotCall calls[2][BypassSlots::kSlots];
        for (int n = 0; n < BypassSlots::kSlots; ++n)
        {
            calls[0][n] = chains[n].first;
            calls[1][n] = chains[n].second;
        }
        ProcessEffectSlots(calls[0], BypassSlots::kSlots, values, 0);
        ProcessEffectSlots(calls[1], BypassSlots::kSlots, values, 0);
    }
};

// Two slots' blocks and mixes to the bit.
void ExpectSameSlots(const BypassSlots& a, const BypassSlots& b, const char* which, int block)
{
    constexpr std::size_t kBytes = sizeof(float) * kSignalBlockSamples;
    for (int n = 0; n < BypassSlots::kSlots; ++n)
    {
        const BypassSlots::Slot& x = a.slots[n];
        const BypassSlots::Slot& y = b.slots[n];
        SCOPED_TRACE(testing::Message() << which << " slot " << n << " block " << block);
        EXPECT_TRUE(SameBits(x.effect->mix, y.effect->mix));
        for (int k = 0; k < 2; ++k)
        {
            EXPECT_EQ(std::memcmp(x.out[k].data, y.out[k].data, kBytes), 0) << "output " << k;
            EXPECT_EQ(std::memcmp(x.innerOut[k].data, y.innerOut[k].data, kBytes), 0) << "inner output " << k;
        }
    }
}

// Chains of two Bypass slots rendered in one pass give the samples, to the bit, of every first
// slot rendered and mixed in two steps and then every second, for every way the blocks can lie
// (the second on the first's outputs or not, writing onto the first's input), with and without
// gains, on inputs with signed zeros, subnormals, infinities and NaNs, drawn apart or equal on
// both sides, block after block of a moving mix, four and eight lanes to a register, with
// subnormals kept or flushed. The kernel's way of laying the blocks does take the one pass.
TEST(EffectSlotBypass, ChainsInOnePassGiveTheSamplesOfTheSlotsOneAfterTheOther)
{
    const ModuleKindOps own = GetModuleKindOps(ToInt(ModuleKind::Bypass));
    ASSERT_EQ(own.processEffect, &BypassModule::ProcessEffect);
    ModuleKindOps twoSteps = own;
    twoSteps.processEffect = &BypassInTwoSteps;
    ASSERT_TRUE(RegisterMixedEffectChain(ToInt(ModuleKind::Bypass), &BypassModule::ProcessEffectMixed,
                                         &CountedBypassChain));

    const Link links[] = {Link::Linked, Link::Unlinked, Link::OntoTheInput};
    std::uint32_t seed = 1;
    g_chainsFused = 0;
    for (const bool fourLanes : {false, true})
        for (const bool flush : {false, true})
        {
            const FourLaneScope width(fourLanes);
            const FloatModeScope mode(flush);
            for (const Placement placement : kPlacements)
                for (const Sides sides : kSideKinds)
                    for (const Link link : links)
                        for (const float* values : kValueSets)
                        {
                            ++seed;
                            SCOPED_TRACE(testing::Message()
                                         << "four lanes " << fourLanes << " flush " << flush << " placement "
                                         << static_cast<int>(placement) << " sides " << static_cast<int>(sides)
                                         << " link " << static_cast<int>(link) << " values "
                                         << (values == nullptr ? -1 : values[1]));
                            BypassChains fused(placement, seed, sides, link);
                            BypassChains reference(placement, seed, sides, link);
                            std::mt19937 randomFused(seed);
                            std::mt19937 randomReference(seed);
                            for (int block = 0; block < 6; ++block)
                            {
                                fused.NextBlock(randomFused);
                                reference.NextBlock(randomReference);
                                const int before = g_chainsFused;
                                fused.Render(true, values);
                                // The kernel's way: every chain whose two slots render takes the
                                // one pass; any other way, none does.
                                int rendering = 0;
                                if (link == Link::Linked && placement == Placement::Apart)
                                {
                                    for (int n = 0; n < BypassSlots::kSlots; ++n)
                                        rendering += fused.firsts.slots[n].record[kEffectRecordBypassByte] == 0 &&
                                                     fused.seconds.slots[n].record[kEffectRecordBypassByte] == 0;
                                }
                                EXPECT_EQ(g_chainsFused - before, rendering) << "block " << block;
                                ASSERT_TRUE(RegisterModuleKindOps(ToInt(ModuleKind::Bypass), twoSteps));
                                reference.Render(false, values);
                                ASSERT_TRUE(RegisterModuleKindOps(ToInt(ModuleKind::Bypass), own));
                                ExpectSameSlots(fused.firsts, reference.firsts, "first", block);
                                ExpectSameSlots(fused.seconds, reference.seconds, "second", block);
                                if (testing::Test::HasFailure())
                                    return;
                            }
                        }
        }
    EXPECT_GT(g_chainsFused, 1000);
    ASSERT_TRUE(RegisterMixedEffectChain(ToInt(ModuleKind::Bypass), &BypassModule::ProcessEffectMixed,
                                         &BypassModule::ProcessEffectChain));
}

// A chain form is taken only beside the mixed form it was registered with: refused for
// another, and dropped when the kind's mixed form is registered again.
TEST(EffectSlotBypass, AChainFormLivesOnlyBesideItsMixedForm)
{
    const int bypass = ToInt(ModuleKind::Bypass);
    ASSERT_EQ(GetModuleKindOps(bypass).processEffect, &BypassModule::ProcessEffect);
    EXPECT_FALSE(RegisterMixedEffectChain(-1, &BypassModule::ProcessEffectMixed, &CountedBypassChain));
    EXPECT_FALSE(RegisterMixedEffectChain(bypass, nullptr, &CountedBypassChain));
    EXPECT_FALSE(RegisterMixedEffectChain(ToInt(ModuleKind::Chorus), &BypassModule::ProcessEffectMixed,
                                          &CountedBypassChain));
    ASSERT_TRUE(RegisterMixedEffectChain(bypass, &BypassModule::ProcessEffectMixed, &CountedBypassChain));
    ASSERT_TRUE(RegisterMixedEffect(bypass, &BypassModule::ProcessEffect, &BypassModule::ProcessEffectMixed));

    BypassChains chains(Placement::Apart, 7, Sides::Drawn, Link::Linked);
    std::mt19937 random(7);
    chains.NextBlock(random);
    g_chainsFused = 0;
    chains.Render(true, nullptr);
    EXPECT_EQ(g_chainsFused, 0);
    ASSERT_TRUE(RegisterMixedEffectChain(bypass, &BypassModule::ProcessEffectMixed, &BypassModule::ProcessEffectChain));
}

} // namespace
} // namespace Morvane::Kelto
