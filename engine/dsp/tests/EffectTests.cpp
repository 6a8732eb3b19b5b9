#include "dsp/EffectModule.h"

#include "ModuleTestSupport.h"

#include "engine/plumbing/ModulePools.h"

#include <cmath>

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

} // namespace
} // namespace Morvane::Kelto
