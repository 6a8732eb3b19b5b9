/*
 * Checks how modules are dispatched by kind: the per-kind tables, registration, initialisation,
 * output placement, release and, at most length, the effect slots that mix a wet signal with their
 * dry input. Test functions are registered for a kind and note their calls in file-level globals,
 * which the test bodies then compare with what they expect. Registrations outlive a single call,
 * so they are either held by a scoped object or undone by hand at the end of a test. The effect
 * tests share one fixture that wires a slot, its inner effect, inputs and outputs together.
 */
#include "KernelTestResources.h"

#include "engine/modules/ModuleDispatch.h"
#include "engine/modules/ModuleKind.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace Morvane::Kelto {
namespace {

using Testing::InstanceStorage;
using Testing::ScopedKindOps;

// What the test bodies saw.
struct Calls
{
    int init = 0;
    int process = 0;
    int processEffect = 0;
    int release = 0;
    // -1 is no kind and no voice, so a field still at -1 shows that no test function filled it in.
    int lastKind = -1;
    int lastVoice = -1;
    const float* lastValues = nullptr;
    std::uint32_t lastWord = 0;
    const ConnectionRecord* lastConnections = nullptr;
};
Calls g_calls;

// Runs the common step itself, because a kind's registered Init replaces that step in InitModule
// rather than following it.
void TestInit(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* globals)
{
    InitModuleInstance(instance, record, voice, kind, globals);
    ++g_calls.init;
    g_calls.lastKind = kind;
    g_calls.lastVoice = voice;
}

// No kind is passed in, so the one noted here comes from the instance, which shows whose process
// was reached.
void TestProcess(ModuleInstance* instance, const ConnectionRecord* connections, SignalBuffer* const*, const std::int32_t*)
{
    ++g_calls.process;
    g_calls.lastKind = instance->Kind();
    g_calls.lastConnections = connections;
}

// Writes a known wet signal (0.5 left, -0.5 right) into the instance's two outputs.
void TestProcessEffect(ModuleInstance* instance, const EffectInputPair&, const float* values, std::uint32_t word)
{
    ++g_calls.processEffect;
    g_calls.lastKind = instance->Kind();
    g_calls.lastValues = values;
    g_calls.lastWord = word;
    // Looks the outputs up through the instance, so the wet signal lands wherever the inner
    // effect's pointers lead, whether or not those are the slot's own buffers.
    SignalBuffer** outputs = GetModuleOutputArray(instance);
    for (int i = 0; i < kSignalBlockSamples; ++i)
    {
        outputs[0]->data[i] = 0.5f;
        outputs[1]->data[i] = -0.5f;
    }
}

void TestRelease(ModuleInstance*)
{
    ++g_calls.release;
}

// Tests that count calls use this fixture. It clears only g_calls; the batch and fused-render
// globals below are reset by the code that uses them.
class ModuleDispatch : public ::testing::Test
{
protected:
    void SetUp() override { g_calls = {}; }
};

TEST(ModuleKindTables, RecordSizesOutputsAndPoolClasses)
{
    struct Case
    {
        int kind, recordBytes, outputs, poolClass;
    };
    // Pool class 255 is the answer for kinds out of range (-1 and 108), but some kinds in range
    // have it too, such as 45 and 100. No outputs does not imply 255 either: kind 62 has none and
    // is in class 1.
    const Case cases[] = {
        {3, 112, 2, 0},   {33, 352, 2, 2},  {50, 672, 0, 255}, {24, 0, 2, 4},    {1, 32, 1, 1},
        {2, 88, 10, 3},   {30, 0, 2, 5},    {87, 48, 2, 6},    {58, 24, 8, 1},   {62, 24, 0, 1},
        {47, 32, 4, 2},   {45, 64, 0, 255}, {107, 40, 2, 0},   {98, 192, 2, 4},  {0, 0, 0, 2},
        {93, 0, 0, 6},    {48, 0, 0, 3},    {100, 72, 0, 255}, {-1, 0, 0, 255},  {108, 0, 0, 255},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(GetModuleRecordSize(c.kind), c.recordBytes) << c.kind;
        EXPECT_EQ(GetModuleOutputCount(c.kind), c.outputs) << c.kind;
        EXPECT_EQ(GetModulePoolClass(c.kind), c.poolClass) << c.kind;
    }

    // One type for each of the ten outputs that the case table above gives kind 2.
    const int keyboardTypes[] = {4, 3, 3, 3, 3, 3, 4, 4, 4, 4};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(GetModuleOutputType(2, i), keyboardTypes[i]) << i;
    EXPECT_EQ(GetModuleOutputType(3, 1), 5);
    EXPECT_EQ(GetModuleOutputType(6, 0), 0);
    EXPECT_EQ(GetModuleOutputType(6, 1), 4);
    EXPECT_EQ(GetModuleOutputType(8, 0), 3);
    // The connection query agrees with the output type here, since output 6 of kind 2 is 4 in
    // both. Kind 45 has no outputs, so asking for its output 0 gives 0.
    EXPECT_EQ(GetConnectionSignalKind(2, 6), 4);
    EXPECT_EQ(GetConnectionSignalKind(58, 7), 1);
    EXPECT_EQ(GetConnectionSignalKind(45, 0), 0);
}

TEST_F(ModuleDispatch, RegistrationFollowsTheKindsRoles)
{
    // KeyTrigg has no Process, Oscillator no ProcessEffect, Bypass only the common Init,
    // Connections nothing at all.
    EXPECT_FALSE(RegisterModuleKindOps(ToInt(ModuleKind::KeyTrigg), {.process = &TestProcess}));
    EXPECT_FALSE(RegisterModuleKindOps(ToInt(ModuleKind::Oscillator), {.processEffect = &TestProcessEffect}));
    EXPECT_FALSE(RegisterModuleKindOps(ToInt(ModuleKind::Bypass), {.init = &TestInit}));
    EXPECT_FALSE(RegisterModuleKindOps(ToInt(ModuleKind::Connections), {.loadParameters = GetModuleLoader(3)}));
    // A kind just past the last one is refused even when there is nothing to register.
    EXPECT_FALSE(RegisterModuleKindOps(kModuleKindCount, {}));
    // A refused registration must leave the kind's entry as it was.
    EXPECT_EQ(GetModuleKindOps(ToInt(ModuleKind::KeyTrigg)).process, nullptr);

    ScopedKindOps oscillator(ModuleKind::Oscillator, {.init = &TestInit, .process = &TestProcess});
    EXPECT_TRUE(oscillator.Registered());

    InstanceStorage storage;
    // ProcessModule takes no kind argument and goes by the one this call writes into the instance.
    // With TestProcess registered for Oscillator alone, a KeyTrigg instance must do nothing.
    InitModuleOutputs(storage.Instance(), ToInt(ModuleKind::KeyTrigg));
    ProcessModule(storage.Instance(), nullptr, nullptr, nullptr);
    EXPECT_EQ(g_calls.process, 0);

    // The same storage, relabelled as an Oscillator, now reaches TestProcess, and the connection
    // pointer arrives unchanged.
    InitModuleOutputs(storage.Instance(), ToInt(ModuleKind::Oscillator));
    const ConnectionRecord first{};
    ProcessModule(storage.Instance(), &first, nullptr, nullptr);
    EXPECT_EQ(g_calls.process, 1);
    EXPECT_EQ(g_calls.lastConnections, &first);
}

TEST_F(ModuleDispatch, InitRunsTheKindsInitialiserOrTheCommonStep)
{
    Testing::KernelResources kernel;
    ScopedKindOps oscillator(ModuleKind::Oscillator, {.init = &TestInit});
    std::uint8_t record[128] = {};

    InstanceStorage osc;
    InitModuleOutputs(osc.Instance(), ToInt(ModuleKind::Oscillator));
    // The voice is 5 here and 2 in the loop below, so lastVoice can only be 5 if this call reached
    // TestInit.
    InitModule(osc.Instance(), ToInt(ModuleKind::Oscillator), record, 5, &kernel.globals);
    EXPECT_EQ(g_calls.init, 1);
    EXPECT_EQ(g_calls.lastVoice, 5);

    // Kinds with only the common initialisation, and a kind with no Init.
    for (ModuleKind kind : {ModuleKind::Bypass, ModuleKind::FakeSource, ModuleKind::FakeDestination,
                            ModuleKind::CVModulator, ModuleKind::Connections})
    {
        InstanceStorage storage;
        InitModuleOutputs(storage.Instance(), ToInt(kind));
        InitModule(storage.Instance(), ToInt(kind), record, 2, &kernel.globals);
        // Connections is the kind with no Init: its initialised bit stays clear and its parameter
        // pointer stays null, while the others get the record.
        const bool common = kind != ModuleKind::Connections;
        EXPECT_EQ((storage.Instance()->state & ModuleStateBits::kInitialised) != 0, common) << ToInt(kind);
        EXPECT_EQ(storage.Instance()->parameters, common ? record : nullptr) << ToInt(kind);
    }
    // Still 1, because TestInit belongs to Oscillator and the loop's kinds must not fall through
    // to it.
    EXPECT_EQ(g_calls.init, 1);
}

// Covers the places an output table can have: inside the instance, one pointer further on, behind
// a pointer held in the instance, or nowhere. GetModuleOutput must follow the same placement as
// GetModuleOutputArray and give null for an output the kind does not have.
TEST(ModuleOutputs, PlaceOfTheOutputTablePerKind)
{
    SignalBuffer a;
    SignalBuffer b;
    ConstructSignalBuffer(a, kSignalBlock);
    ConstructSignalBuffer(b, kSignalBlock);

    InstanceStorage lfo;
    InitModuleOutputs(lfo.Instance(), ToInt(ModuleKind::Lfo));
    lfo.Outputs()[0] = &a;
    EXPECT_EQ(GetModuleOutput(lfo.Instance(), 0), &a);
    EXPECT_EQ(GetModuleOutput(lfo.Instance(), 3), &a); // always output 0

    InstanceStorage rex;
    // The kind sits in the state word from bit 16 up, so this labels the instance as kind 107
    // without InitModuleOutputs.
    rex.Instance()->state = 107u << 16;
    rex.Outputs()[0] = &a;
    rex.Outputs()[1] = &b;
    // For this kind the first pointer is not an output: the table starts one later, so output 0 is
    // Outputs()[1].
    EXPECT_EQ(GetModuleOutputArray(rex.Instance()), rex.Outputs() + 1);
    EXPECT_EQ(GetModuleOutput(rex.Instance(), 0), &b);

    SignalBuffer* table[2] = {&b, &a};
    InstanceStorage filter;
    filter.Instance()->state = 51u << 16;
    SignalBuffer** pointer = table;
    // Kind 51 keeps the address of its table where other kinds keep the table itself. The buffers
    // are listed in reverse, so output 1 must be a, reached through table[1].
    std::memcpy(filter.Outputs(), &pointer, sizeof(pointer));
    EXPECT_EQ(GetModuleOutput(filter.Instance(), 1), &a);

    for (ModuleKind kind : {ModuleKind::DualStereoFilter, ModuleKind::FakeDestination, ModuleKind::Connections})
    {
        InstanceStorage storage;
        storage.Instance()->state = static_cast<std::uint32_t>(ToInt(kind)) << 16;
        // Filled in on purpose: the answer must be null because of the kind, not because the
        // storage happens to be empty.
        storage.Outputs()[0] = &a;
        EXPECT_EQ(GetModuleOutputArray(storage.Instance()), nullptr) << ToInt(kind);
        EXPECT_EQ(GetModuleOutput(storage.Instance(), 0), nullptr) << ToInt(kind);
    }

    InstanceStorage osc;
    InitModuleOutputs(osc.Instance(), ToInt(ModuleKind::Oscillator));
    osc.Outputs()[2] = &a; // beyond the kind's outputs
    EXPECT_EQ(GetModuleOutput(osc.Instance(), 2), nullptr);
    EXPECT_EQ(GetModuleOutput(nullptr, 0), nullptr);

    // A kind may move its table; the common part stays out of reach.
    EXPECT_FALSE(RegisterModuleOutputLayout(ToInt(ModuleKind::SpringMass), 8, false));
    // Offset 8 was refused because it falls inside the common part of the instance; 64 lies beyond
    // it and is accepted.
    ASSERT_TRUE(RegisterModuleOutputLayout(ToInt(ModuleKind::SpringMass), 64, false));
    InstanceStorage spring;
    InitModuleOutputs(spring.Instance(), ToInt(ModuleKind::SpringMass));
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(GetModuleOutputArray(spring.Instance())), spring.bytes + 64);
    // The layout is held per kind, not per instance, so the table goes back to directly after the
    // common part before other tests use this kind.
    RegisterModuleOutputLayout(ToInt(ModuleKind::SpringMass), static_cast<int>(sizeof(ModuleInstance)), false);
}

// Release has to return what belongs to the pools, leave foreign buffers alone, and bring the
// instance back to an unused state that still knows its kind. What an output pointer becomes
// depends on the kind: null for the Oscillator, the shared default for the Lfo and KeyTrigg.
TEST_F(ModuleDispatch, ReleaseGivesPoolBuffersBackAndRestoresDefaults)
{
    Testing::KernelResources kernel;
    ScopedKindOps keyTrigg(ModuleKind::KeyTrigg, {.release = &TestRelease});

    // An oscillator with a pool buffer on output 0 and none on output 1.
    InstanceStorage osc;
    InitModuleOutputs(osc.Instance(), ToInt(ModuleKind::Oscillator));
    // Release receives nothing but the instance, so the owner is set here to lead it to the kernel
    // whose free blocks are counted.
    osc.Instance()->owner = &kernel.globals;
    SignalBuffer* buffer = TakeBlockBuffer(*kernel.buffers);
    SetModuleOutputPointer(osc.Instance(), 0, buffer);
    // Sets the initialised bit, bits 10 to 15 and the low byte, all below the kind. After release
    // the state must be exactly 3u << 16, so these are cleared and the kind survives.
    osc.Instance()->state |= ModuleStateBits::kInitialised | 0x3Fu << 10 | 0xFFu;
    osc.Instance()->flags = 0xABCDu;
    // Counted after the buffer was taken, so giving it back must raise the number by exactly one.
    const int freeBefore = kernel.FreeBlocks();
    ReleaseModule(osc.Instance());
    EXPECT_EQ(kernel.FreeBlocks(), freeBefore + 1);
    EXPECT_EQ(osc.Outputs()[0], nullptr);
    EXPECT_EQ(osc.Outputs()[1], nullptr);
    EXPECT_EQ(osc.Instance()->state, 3u << 16);
    EXPECT_EQ(osc.Instance()->flags, 0u);

    // An Lfo's control output goes back to the shared default; a buffer that is not the
    // pools' own is left alone.
    InstanceStorage lfo;
    InitModuleOutputs(lfo.Instance(), ToInt(ModuleKind::Lfo));
    lfo.Instance()->owner = &kernel.globals;
    SignalBuffer outside;
    ConstructSignalBuffer(outside, kSignalVector);
    SetModuleOutputPointer(lfo.Instance(), 0, &outside);
    ReleaseModule(lfo.Instance());
    EXPECT_EQ(lfo.Outputs()[0], GetSharedDefaultOutput());
    // A buffer wrongly handed to a pool would be marked free; this one is a local of the test and
    // must not be.
    EXPECT_EQ(outside.flags & kSignalFreeFlag, 0);

    // The kind's own Release runs first.
    InstanceStorage trigger;
    InitModuleOutputs(trigger.Instance(), ToInt(ModuleKind::KeyTrigg));
    ReleaseModule(trigger.Instance());
    // Exactly one, since the Oscillator and Lfo released above have no TestRelease of their own.
    EXPECT_EQ(g_calls.release, 1);
    EXPECT_EQ(trigger.Outputs()[0], GetSharedDefaultOutput());
}

// An Effect instance with its two output blocks and, optionally, an inner effect.
struct EffectFixture
{
    InstanceStorage effectStorage;
    InstanceStorage innerStorage;
    // A view of effectStorage's bytes, not an object of its own. Members are initialised in
    // declaration order, so the storage must stay declared before the pointers made from it.
    EffectModuleInstance* effect = reinterpret_cast<EffectModuleInstance*>(effectStorage.bytes);
    ModuleInstance* inner = innerStorage.Instance();
    // All zero to begin with, which means not bypassed and a mix target of 0 until a test sets
    // them.
    alignas(8) std::uint8_t record[160] = {};
    SignalBuffer out[2];
    float left[kSignalBlockSamples];
    float right[kSignalBlockSamples];

    // The instances hold the addresses of this fixture's own buffers and record, so a fixture must
    // stay where it was built. Tests that need several keep them behind unique_ptr for that
    // reason.
    EffectFixture(ModuleKind innerKind, bool withInner)
    {
        InitModuleOutputs(effect, ToInt(ModuleKind::Effect));
        effect->common.parameters = record;
        effect->innerKind = -1;
        for (SignalBuffer& b : out)
            ConstructSignalBuffer(b, kSignalBlock);
        effect->outputs[0] = &out[0];
        effect->outputs[1] = &out[1];
        if (withInner)
        {
            InitModuleOutputs(inner, ToInt(innerKind));
            // The inner effect writes into the slot's own outputs, so the wet signal is already in
            // place when the slot mixes the dry input into it.
            SetModuleOutputPointer(inner, 0, &out[0]);
            SetModuleOutputPointer(inner, 1, &out[1]);
            effect->inner = inner;
            effect->innerKind = ToInt(innerKind);
        }
        for (int i = 0; i < kSignalBlockSamples; ++i)
        {
            // Left rises from -0.1 and right falls from 0.3, so swapped channels or shifted
            // samples show up as wrong values.
            left[i] = 0.01f * static_cast<float>(i) - 0.1f;
            right[i] = 0.3f - 0.02f * static_cast<float>(i);
        }
    }

    // The record is plain bytes, so the float is copied in at its offset instead of being written
    // through a cast pointer.
    void SetTarget(float target) { std::memcpy(record + kEffectRecordMixTargetByte, &target, sizeof(target)); }
    void Run(const float* values = nullptr, std::uint32_t word = 0)
    {
        ProcessEffectSlot(effect, EffectInputPair{left, right}, values, word);
    }
};

// Each case sets a starting mix and a target, runs one block and checks both the mix afterwards
// and each output sample. Bypassed and empty slots must pass the input through and leave the mix
// still.
TEST_F(ModuleDispatch, EffectSlotMixesWetAndDry)
{
    ScopedKindOps chorus(ModuleKind::Chorus, {.processEffect = &TestProcessEffect});

    struct Case
    {
        bool bypass;
        bool inner;
        float mix, target;
        float expectedMix;
    };
    // Smoothing keeps 0.998 of the mix and adds 0.002 of the target per block, so 0 moves to 0.002
    // toward 1, and a mix already at its target stays there.
    const Case cases[] = {
        {true, true, 0.4f, 1.0f, 0.4f},  // bypassed: a copy, the mix does not move
        {false, false, 0.4f, 1.0f, 0.4f}, // empty: a copy
        {false, true, 1.0f, 1.0f, 1.0f},  // all wet
        {false, true, 0.0f, 0.0f, 0.0f},  // all dry
        {false, true, 0.0f, 1.0f, 0.002f}, // one block of smoothing toward the target
    };
    for (const Case& c : cases)
    {
        EffectFixture f(ModuleKind::Chorus, c.inner);
        f.record[kEffectRecordBypassByte] = c.bypass ? 1 : 0;
        f.effect->mix = c.mix;
        f.SetTarget(c.target);
        f.Run();
        EXPECT_FLOAT_EQ(f.effect->mix, c.expectedMix);
        const bool copy = c.bypass || !c.inner;
        const float m = c.expectedMix;
        // The weights are all dry at m = 0 (wet 0, dry 1) and all wet at m = 1 (wet 1, dry 0).
        // Halfway, at m = 0.5, both are 0.75, so they do not add up to 1.
        const float wet = 2.0f * m - m * m;
        const float dry = 1.0f - m * m;
        for (int i = 0; i < kSignalBlockSamples; ++i)
        {
            if (copy)
            {
                // A copy must match exactly, while the mixed samples below are allowed float
                // rounding.
                ASSERT_EQ(f.out[0].data[i], f.left[i]);
                ASSERT_EQ(f.out[1].data[i], f.right[i]);
            }
            else
            {
                ASSERT_FLOAT_EQ(f.out[0].data[i], f.left[i] * dry + 0.5f * wet) << i;
                ASSERT_FLOAT_EQ(f.out[1].data[i], f.right[i] * dry - 0.5f * wet) << i;
            }
        }
    }
}

// A batch render that writes each instance's wet signal from its inputs (input x (n + 2),
// n its place in the batch) and notes what it was handed.
struct BatchCalls
{
    int calls = 0;
    std::vector<ModuleInstance*> instances;
};
BatchCalls g_batch;

void TestProcessEffects(ModuleInstance* const* instances, const EffectInputPair* inputs, int count)
{
    ++g_batch.calls;
    for (int n = 0; n < count; ++n)
    {
        g_batch.instances.push_back(instances[n]);
        SignalBuffer** outputs = GetModuleOutputArray(instances[n]);
        for (int i = 0; i < kSignalBlockSamples; ++i)
        {
            // The factor starts at 2, so a batched instance differs from a plain copy, and it
            // grows with n, so the result shows the instance's place in the batch.
            outputs[0]->data[i] = inputs[n].left[i] * static_cast<float>(n + 2);
            outputs[1]->data[i] = inputs[n].right[i] * static_cast<float>(n + 2);
        }
    }
}

// Slots rendered together: a kind with a batch render gets its slots' inner effects in one
// call, in slot order, bypassed and empty slots left out (they copy their input); other kinds
// render one by one with the values; every slot then mixes its own dry input.
TEST_F(ModuleDispatch, EffectSlotsTogetherHandBatchedKindsOverInOneCall)
{
    // The Compressor gets a single render as well as the batch one, so the processEffect count
    // reveals it if a Compressor slot takes the one-by-one path.
    ScopedKindOps chorus(ModuleKind::Chorus, {.processEffect = &TestProcessEffect});
    ScopedKindOps compressor(ModuleKind::Compressor, {.processEffect = &TestProcessEffect});
    ASSERT_TRUE(RegisterEffectBatch(ToInt(ModuleKind::Compressor), &TestProcessEffects));
    EXPECT_FALSE(RegisterEffectBatch(ToInt(ModuleKind::Oscillator), &TestProcessEffects)) << "no effect role";
    EXPECT_FALSE(RegisterEffectBatch(-1, &TestProcessEffects));
    g_batch = {};

    struct Slot
    {
        ModuleKind kind;
        bool inner;
        bool bypass;
    };
    // Only slots 0 and 4 belong in the batch: slot 2 is bypassed and slot 3 is empty. Slot 1 is
    // the one Chorus that renders, as slot 5 is both empty and bypassed.
    const Slot slots[] = {{ModuleKind::Compressor, true, false}, {ModuleKind::Chorus, true, false},
                          {ModuleKind::Compressor, true, true},  {ModuleKind::Compressor, false, false},
                          {ModuleKind::Compressor, true, false}, {ModuleKind::Chorus, false, true}};
    constexpr int kSlots = static_cast<int>(std::size(slots));
    std::vector<std::unique_ptr<EffectFixture>> fixtures;
    std::vector<EffectSlotCall> calls;
    for (int n = 0; n < kSlots; ++n)
    {
        fixtures.push_back(std::make_unique<EffectFixture>(slots[n].kind, slots[n].inner));
        EffectFixture& f = *fixtures.back();
        f.record[kEffectRecordBypassByte] = slots[n].bypass ? 1 : 0;
        // Mixes run from 0.5 to 1.0 and the left inputs are raised by n, so a slot that used
        // another slot's mix or input would give wrong samples.
        f.effect->mix = 0.5f + 0.1f * static_cast<float>(n);
        f.SetTarget(1.0f);
        for (int i = 0; i < kSignalBlockSamples; ++i)
            f.left[i] += static_cast<float>(n);
        calls.push_back({f.effect, EffectInputPair{f.left, f.right}});
    }
    calls.push_back({nullptr, EffectInputPair{nullptr, nullptr}}); // an empty call is skipped
    const float values[4] = {1, 1, 1, 1};
    g_calls = {};
    ProcessEffectSlots(calls.data(), static_cast<int>(calls.size()), values, 9);

    EXPECT_EQ(g_batch.calls, 1);
    ASSERT_EQ(g_batch.instances.size(), 2u);
    // The batch holds the inner effects, not the slots, and slot 4 comes second although it is
    // fifth in the list.
    EXPECT_EQ(g_batch.instances[0], fixtures[0]->inner);
    EXPECT_EQ(g_batch.instances[1], fixtures[4]->inner);
    EXPECT_EQ(g_calls.processEffect, 1) << "the chorus alone, one by one";
    EXPECT_EQ(g_calls.lastValues, values);
    for (int n = 0; n < kSlots; ++n)
    {
        const EffectFixture& f = *fixtures[n];
        const bool copy = slots[n].bypass || !slots[n].inner;
        const float m = copy ? 0.5f + 0.1f * static_cast<float>(n) : f.effect->mix;
        // The moved mix is checked against the smoothing formula, since m was read back from the
        // effect. Slot 0 goes from 0.5 to 0.5 * 0.998 + 0.002 = 0.501; a copying slot keeps its
        // starting value.
        EXPECT_FLOAT_EQ(f.effect->mix, copy ? m : (0.5f + 0.1f * static_cast<float>(n)) * 0.998f + 0.002f) << n;
        const float wet = 2.0f * m - m * m;
        const float dry = 1.0f - m * m;
        // Read only for slots 0 and 4, which were n = 0 and n = 1 in the batch and so were scaled
        // by 2 and 3.
        const float scale = n == 0 ? 2.0f : 3.0f; // the batch's first and second instance
        for (int i = 0; i < kSignalBlockSamples; ++i)
        {
            float left = f.left[i];
            float right = f.right[i];
            if (!copy && slots[n].kind == ModuleKind::Chorus)
            {
                left = f.left[i] * dry + 0.5f * wet;
                right = f.right[i] * dry - 0.5f * wet;
            }
            else if (!copy)
            {
                left = f.left[i] * dry + f.left[i] * scale * wet;
                right = f.right[i] * dry + f.right[i] * scale * wet;
            }
            ASSERT_FLOAT_EQ(f.out[0].data[i], left) << "slot " << n << " sample " << i;
            ASSERT_FLOAT_EQ(f.out[1].data[i], right) << "slot " << n << " sample " << i;
        }
    }
    // The batch render is registered apart from the scoped ops, so it is removed by hand.
    RegisterEffectBatch(ToInt(ModuleKind::Compressor), nullptr);
}

// A fused render and mix that notes its calls and what it was handed.
int g_mixedCalls = 0;
const float* g_mixedValues = nullptr;
// Both weights lie between 0 and 1 for a mix in that range, so -1 cannot be mistaken for a weight
// that was handed over.
float g_mixedDry = -1.0f;
float g_mixedWet = -1.0f;

// Writes no samples, so tests that register it can judge only which path ran and with what
// arguments, not the sound.
void TestProcessEffectMixed(ModuleInstance*, const EffectInputPair&, const float* values, float dry, float wet)
{
    ++g_mixedCalls;
    g_mixedValues = values;
    g_mixedDry = dry;
    g_mixedWet = wet;
}

// One slot rendered with the call counts cleared first, alone or through the slots-together
// path.
void RenderOneSlot(EffectModuleInstance* effect, const EffectInputPair& inputs, const float* values, bool together)
{
    // Both counts are cleared here because callers loop over many cases inside one test, where the
    // fixture's SetUp runs only once.
    g_calls = {};
    g_mixedCalls = 0;
    if (together)
    {
        // One call on its own still takes the grouped path, so both entry points can be held to
        // the same expectations.
        const EffectSlotCall call{effect, inputs};
        ProcessEffectSlots(&call, 1, values, 0);
    }
    else
        ProcessEffectSlot(effect, inputs, values, 0);
}

// TestProcessEffect under another name: a render the fused form does not stand for.
void OtherProcessEffect(ModuleInstance* instance, const EffectInputPair& inputs, const float* values,
                        std::uint32_t word)
{
    // The samples are the same but the function is not, so the fused form must be dropped because
    // of which render is registered, not because of what it writes.
    TestProcessEffect(instance, inputs, values, word);
}

// A kind's fused render and mix runs, one slot alone or several together, only while the
// render it was registered with is the kind's and where the inner effect writes into the
// slot's own outputs, apart from each other and from the inputs; the slot renders and mixes
// in two steps everywhere else. Either way the mix moves one step.
TEST_F(ModuleDispatch, AFusedRenderRunsOnlyWhereItStandsForTheTwoSteps)
{
    EXPECT_FALSE(RegisterMixedEffect(ToInt(ModuleKind::Oscillator), &TestProcessEffect, &TestProcessEffectMixed))
        << "no effect role";
    EXPECT_FALSE(RegisterMixedEffect(-1, &TestProcessEffect, &TestProcessEffectMixed));
    ScopedKindOps chorus(ModuleKind::Chorus, {.processEffect = &TestProcessEffect});
    ASSERT_TRUE(RegisterMixedEffect(ToInt(ModuleKind::Chorus), &TestProcessEffect, &TestProcessEffectMixed));

    // Apart from None, each change breaks one condition of the fused path and leaves the others
    // intact, so a failure points at a single check.
    enum class Change
    {
        None,
        OtherRender,
        InnerElsewhere,
        InPlace,
        Crossed,
        OneOutput,
    };
    const struct
    {
        Change change;
        bool fused;
    } cases[] = {{Change::None, true},     {Change::OtherRender, false}, {Change::InnerElsewhere, false},
                 {Change::InPlace, false}, {Change::Crossed, false},     {Change::OneOutput, false}};
    const float values[4] = {1, 1, 1, 1};
    for (const auto& c : cases)
        for (const bool together : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "change " << static_cast<int>(c.change) << " together " << together);
            EffectFixture f(ModuleKind::Chorus, true);
            f.effect->mix = 0.5f;
            f.SetTarget(1.0f);
            // Filled in only for OtherRender. Being local to the loop body, it ends with each
            // pass, so the next one starts with TestProcessEffect as the kind's render again.
            std::optional<ScopedKindOps> other;
            SignalBuffer elsewhere[2];
            EffectInputPair inputs{f.left, f.right};
            switch (c.change)
            {
            case Change::None: break;
            case Change::OtherRender:
                other.emplace(ModuleKind::Chorus, ModuleKindOps{.processEffect = &OtherProcessEffect});
                break;
            case Change::InnerElsewhere:
                for (int k = 0; k < 2; ++k)
                {
                    ConstructSignalBuffer(elsewhere[k], kSignalBlock);
                    // Only the inner effect is redirected; the slot keeps its own outputs, so the
                    // wet signal has to be fetched from elsewhere in a separate mix step.
                    SetModuleOutputPointer(f.inner, k, &elsewhere[k]);
                }
                break;
            case Change::InPlace: inputs = {f.out[0].data, f.out[1].data}; break;
            // Only the left input moves, onto the right output. A check that compared each input
            // with its own channel's output alone would miss it.
            case Change::Crossed: inputs.left = f.out[1].data; break;
            case Change::OneOutput:
                // Slot and inner effect are both changed, so they still agree on where to write,
                // and the only thing wrong is that the two outputs are one buffer.
                f.effect->outputs[1] = &f.out[0];
                SetModuleOutputPointer(f.inner, 1, &f.out[0]);
                break;
            }
            RenderOneSlot(f.effect, inputs, values, together);
            EXPECT_EQ(g_mixedCalls, c.fused ? 1 : 0);
            EXPECT_EQ(g_calls.processEffect, c.fused ? 0 : 1);
            // 0.5 * 0.998 + 0.002 = 0.501 in each case, so the mix moves once whichever path ran.
            EXPECT_FLOAT_EQ(f.effect->mix, 0.501f);
            if (c.fused)
            {
                EXPECT_EQ(g_mixedValues, values) << "the kind's values, as its render gets them";
                const float m = f.effect->mix;
                // The weights come from the mix after its step: with m = 0.501, dry is 0.748999
                // and wet is 0.750999.
                EXPECT_EQ(g_mixedDry, 1.0f - m * m);
                EXPECT_EQ(g_mixedWet, 2.0f * m - m * m);
            }
        }
    // Null for both functions takes the fused form away again, so later tests with Chorus render
    // in two steps.
    RegisterMixedEffect(ToInt(ModuleKind::Chorus), nullptr, nullptr);
}

// A fused render that writes what TestProcessEffect and the mix step would, into the
// instance's own outputs.
void WritingProcessEffectMixed(ModuleInstance* instance, const EffectInputPair& inputs, const float*, float dry,
                               float wet)
{
    SignalBuffer** outputs = GetModuleOutputArray(instance);
    for (int i = 0; i < kSignalBlockSamples; ++i)
    {
        // Takes over the work of both steps: 0.5 and -0.5 are the constants TestProcessEffect
        // writes, weighted here together with the dry input.
        outputs[0]->data[i] = inputs.left[i] * dry + 0.5f * wet;
        outputs[1]->data[i] = inputs.right[i] * dry + -0.5f * wet;
    }
}

// Slots of every sort side by side, across more than one chunk of the together form, give
// what each gives rendered alone: fused, rendered in two steps, bypassed, empty and missing.
TEST_F(ModuleDispatch, SlotsTogetherGiveWhatEachSlotGivesAlone)
{
    ScopedKindOps chorus(ModuleKind::Chorus, {.processEffect = &TestProcessEffect});
    ASSERT_TRUE(RegisterMixedEffect(ToInt(ModuleKind::Chorus), &TestProcessEffect, &WritingProcessEffectMixed));
    enum class Sort
    {
        Fused,
        InPlace, // its input is its own output: two steps
        Bypassed,
        Empty,
        Missing,
    };
    const Sort sorts[] = {Sort::Fused,   Sort::Bypassed, Sort::InPlace, Sort::Fused, Sort::Empty,
                          Sort::Missing, Sort::Fused,    Sort::InPlace, Sort::Bypassed};
    // The nine sorts repeat over 21 slots, twice in full and three more, so slots of different
    // sorts meet at many positions.
    constexpr int kSlots = 21;
    const float values[4] = {1, 1, 1, 1};
    // Two identical sets are needed because rendering changes outputs and mixes: set 0 goes
    // through the grouped call and set 1 slot by slot.
    std::vector<std::unique_ptr<EffectFixture>> fixtures[2];
    std::vector<EffectSlotCall> calls[2];
    for (int pass = 0; pass < 2; ++pass)
        for (int n = 0; n < kSlots; ++n)
        {
            const Sort sort = sorts[n % std::size(sorts)];
            fixtures[pass].push_back(std::make_unique<EffectFixture>(ModuleKind::Chorus, sort != Sort::Empty));
            EffectFixture& f = *fixtures[pass].back();
            f.record[kEffectRecordBypassByte] = sort == Sort::Bypassed ? 1 : 0;
            // Starting mixes run from 0 to 1 in steps of 0.05, and targets alternate, so even
            // slots move up and odd ones down.
            f.effect->mix = 0.05f * static_cast<float>(n);
            f.SetTarget(n % 2 == 0 ? 1.0f : 0.0f);
            for (int i = 0; i < kSignalBlockSamples; ++i)
            {
                f.left[i] += static_cast<float>(n);
                // Gives the outputs known contents before rendering. An InPlace slot reads them as
                // its input, and a Missing slot must leave them as they are, so they have to be
                // equal in both sets.
                f.out[0].data[i] = f.left[i] * 0.25f;
                f.out[1].data[i] = f.right[i] * -0.75f;
            }
            EffectInputPair inputs{f.left, f.right};
            if (sort == Sort::InPlace)
                inputs = {f.out[0].data, f.out[1].data};
            calls[pass].push_back({sort == Sort::Missing ? nullptr : f.effect, inputs});
        }
    ProcessEffectSlots(calls[0].data(), kSlots, values, 0);
    for (const EffectSlotCall& call : calls[1])
        ProcessEffectSlot(call.effect, call.inputs, values, 0);
    for (int n = 0; n < kSlots; ++n)
    {
        const EffectFixture& together = *fixtures[0][static_cast<std::size_t>(n)];
        const EffectFixture& alone = *fixtures[1][static_cast<std::size_t>(n)];
        // Compares bits rather than values, so even a last-place rounding difference between the
        // two paths fails. The outputs below are held to the same standard.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(together.effect->mix), std::bit_cast<std::uint32_t>(alone.effect->mix))
            << "slot " << n;
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ(std::memcmp(together.out[k].data, alone.out[k].data, sizeof(together.out[k].data)), 0)
                << "slot " << n << " output " << k;
    }
    RegisterMixedEffect(ToInt(ModuleKind::Chorus), nullptr, nullptr);
}

// An input that starts less than a block from an output, before or after it, keeps the slot
// to its two steps; one a whole block away or more lets the fused render run. Each input in
// turn is moved about each output, the other input far from both.
TEST_F(ModuleDispatch, AFusedRenderNeedsEveryInputAWholeBlockFromEveryOutput)
{
    ScopedKindOps chorus(ModuleKind::Chorus, {.processEffect = &TestProcessEffect});
    ASSERT_TRUE(RegisterMixedEffect(ToInt(ModuleKind::Chorus), &TestProcessEffect, &TestProcessEffectMixed));
    // A block is 32 samples, so 32 in either direction is the nearest distance without overlap. At
    // shift 31 the input's first sample is still the output's last, and at -31 the input's last
    // sample is the output's first.
    const struct
    {
        int shift; // samples from the output's first to the input's first
        bool fused;
    } cases[] = {{-64, true}, {-33, true}, {-32, true}, {-31, false}, {-1, false}, {0, false},
                 {1, false},  {31, false}, {32, true},  {33, true},   {64, true}};
    const float values[4] = {1, 1, 1, 1};
    for (const auto& c : cases)
        for (int output = 0; output < 2; ++output)
            for (int input = 0; input < 2; ++input)
                for (const bool together : {false, true})
                {
                    SCOPED_TRACE(testing::Message() << "shift " << c.shift << " output " << output << " input "
                                                    << input << " together " << together);
                    EffectFixture f(ModuleKind::Chorus, true);
                    // The outputs are records 3 and 9 of a run of records; an input may reach over
                    // a record's edge into the next, as the slot sees only addresses.
                    SignalBuffer run[13];
                    for (SignalBuffer& b : run)
                        ConstructSignalBuffer(b, kSignalBlock);
                    // Six records lie between the outputs, more than the largest shift plus a
                    // block can span, so moving an input about one output never brings it near the
                    // other.
                    SignalBuffer* placed[2] = {&run[3], &run[9]};
                    for (int k = 0; k < 2; ++k)
                    {
                        f.effect->outputs[k] = placed[k];
                        SetModuleOutputPointer(f.inner, k, placed[k]);
                    }
                    // Both inputs start at the last record, beyond reach of either output; the one
                    // under test is then replaced, so only its distance decides.
                    const float* ends[2] = {run[12].data, run[12].data};
                    const auto* first = reinterpret_cast<const std::uint8_t*>(placed[output]->data);
                    // The address is worked out in bytes from the output's first sample, so a
                    // negative shift leads into the records before it.
                    ends[input] = reinterpret_cast<const float*>(first + c.shift * static_cast<int>(sizeof(float)));
                    const EffectInputPair inputs{ends[0], ends[1]};
                    RenderOneSlot(f.effect, inputs, values, together);
                    EXPECT_EQ(g_mixedCalls, c.fused ? 1 : 0);
                    EXPECT_EQ(g_calls.processEffect, c.fused ? 0 : 1);
                }
    RegisterMixedEffect(ToInt(ModuleKind::Chorus), nullptr, nullptr);
}

// The slot's mix on a block reads every input sample as it was before any output sample is
// written, wherever the output lies: apart, on the input, or overlapping it either way.
TEST(EffectSlotMix, BlockMixReadsTheInputAsItWasWhereverTheOutputLies)
{
    constexpr int kN = kSignalBlockSamples;
    // Positive offsets put the output ahead of the input, where a plain forward loop would
    // overwrite samples it has yet to read; negative ones put it behind.
    const int offsets[] = {0, 1, 3, 4, 5, 17, 31, -1, -3, -4, -17, -31};
    for (const int offset : offsets)
    {
        SCOPED_TRACE(testing::Message() << "output at input + " << offset);
        // Three blocks with the input in the middle one, so an output 31 samples to either side
        // still lies within the array.
        alignas(16) float area[3 * kN];
        // Multiplying by 7919 modulo 61 gives 61 different values in a row, so a sample read from
        // the wrong place nearby does not match by chance.
        for (int i = 0; i < 3 * kN; ++i)
            area[i] = 0.37f * static_cast<float>((i * 7919) % 61) - 9.0f;
        float* in = area + kN;
        float* out = in + offset;
        float before[kN];
        float wetBefore[kN];
        // Both are saved first, because where the areas overlap the mix overwrites the input as
        // well as the wet signal it started from.
        std::memcpy(before, in, sizeof(before));
        std::memcpy(wetBefore, out, sizeof(wetBefore));
        const float dry = 0.19f;
        const float wet = 0.9639f;
        MixEffectSlotBlock(in, dry, wet, out);
        for (int i = 0; i < kN; ++i)
            ASSERT_EQ(out[i], before[i] * dry + wetBefore[i] * wet) << "sample " << i;
    }
    // Apart from each other.
    float in[kN];
    float out[kN];
    for (int i = 0; i < kN; ++i)
    {
        in[i] = static_cast<float>(i) - 3.5f;
        out[i] = 1.0f / (static_cast<float>(i) + 0.5f);
    }
    float expected[kN];
    // Worked out before the call, since the mix replaces out with its result.
    for (int i = 0; i < kN; ++i)
        expected[i] = in[i] * 0.75f + out[i] * 0.4375f;
    MixEffectSlotBlock(in, 0.75f, 0.4375f, out);
    EXPECT_EQ(std::memcmp(out, expected, sizeof(out)), 0);
}

// Runs kinds that take both arguments, only the values, or neither. A kind that does not take one
// must be handed null or 0 instead of the caller's argument.
TEST_F(ModuleDispatch, EffectArgumentsGoOnlyToTheKindsThatTakeThem)
{
    const float values[4] = {1, 1, 1, 1};
    struct Case
    {
        ModuleKind kind;
        bool getsValues;
        bool getsWord;
    };
    for (const Case& c : {Case{ModuleKind::Chorus, true, false}, Case{ModuleKind::Bypass, true, false},
                          Case{ModuleKind::AnalogDualPhaser, true, false}, Case{ModuleKind::BeatRepeater, true, true},
                          Case{ModuleKind::Compressor, false, false}, Case{ModuleKind::Reverb2, false, false}})
    {
        ScopedKindOps ops(c.kind, {.processEffect = &TestProcessEffect});
        EffectFixture f(c.kind, true);
        // Cleared for each kind, so a null or 0 below cannot be left over from another; the call
        // count proves that the render ran at all.
        g_calls = {};
        f.Run(values, 77);
        EXPECT_EQ(g_calls.processEffect, 1) << ToInt(c.kind);
        EXPECT_EQ(g_calls.lastValues, c.getsValues ? values : nullptr) << ToInt(c.kind);
        EXPECT_EQ(g_calls.lastWord, c.getsWord ? 77u : 0u) << ToInt(c.kind);
    }
}

// ProcessModule on an Effect instance must pass the call on to the inner effect, so the kind noted
// by TestProcess is Chorus and not Effect.
TEST_F(ModuleDispatch, EffectInAGraphRunsItsInnerEffectsProcess)
{
    ScopedKindOps chorus(ModuleKind::Chorus, {.process = &TestProcess});
    {
        EffectFixture f(ModuleKind::Chorus, true);
        ProcessModule(&f.effect->common, nullptr, nullptr, nullptr);
        EXPECT_EQ(g_calls.process, 1);
        EXPECT_EQ(g_calls.lastKind, ToInt(ModuleKind::Chorus));
    }
    {
        EffectFixture f(ModuleKind::Chorus, false);
        ProcessModule(&f.effect->common, nullptr, nullptr, nullptr);
        // Unchanged from the block above: an Effect without an inner effect has nothing to run and
        // must return quietly.
        EXPECT_EQ(g_calls.process, 1);
    }
}

// Setters and loaders can be called without a null check even for kinds that have none, and for a
// kind out of range such as -3.
TEST(ModuleSetters, KindsWithoutARoleHaveAnEmptyFunction)
{
    std::uint8_t record[64];
    // A recognisable fill, so that a single byte written by one of the empty functions is noticed.
    std::memset(record, 0x5A, sizeof(record));
    float display = -1.0f;
    std::int32_t unit = -1;
    std::int32_t indices[4] = {};
    std::uint32_t words[4] = {};
    // The value and parameter number do not matter here; the call must simply return and leave the
    // display at -1.
    GetModuleSetter(ToInt(ModuleKind::KeyTrigg))(16256, 5, &display, &unit, indices, words, record, nullptr);
    const std::int16_t stored[8] = {};
    GetModuleLoader(ToInt(ModuleKind::Bypass))(stored, 8, record, nullptr);
    GetModuleLoader(-3)(stored, 8, record, nullptr);
    for (std::uint8_t byte : record)
        EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(display, -1.0f);
}

} // namespace
} // namespace Morvane::Kelto
