/*
 * Checks how a module instance is set up, how its connections are summed into four lanes per
 * input, and how trigger inputs turn into edges. Where a test uses both initialisers,
 * InitModuleOutputs runs first, because it clears the flags and writes the output pointers;
 * InitModuleInstance then adds the owner, voice and parameters. The summing tests pass parallel
 * arrays of records and source buffers, made with Connection and MakeVector, and check either
 * worked values or agreement with AccumulateConnectionInputsReference. The gate tests depend on
 * the instance's state word, which holds the trigger levels from one call to the next.
 */
#include "KernelTestResources.h"

#include "engine/modules/ModuleInstance.h"
#include "engine/modules/ModuleSlotTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace Morvane::Kelto {
namespace {

using Testing::InstanceStorage;

// Four samples are enough because a vector buffer carries one sample per lane. The default offset
// of 0.5 enters the sum in every mode but 1, so tests that want plain lane sums pass 0.0.
SignalBuffer MakeVector(float l0, float l1, float l2, float l3, float offset = 0.5f)
{
    SignalBuffer b;
    ConstructSignalBuffer(b, kSignalVector);
    b.data[0] = l0;
    b.data[1] = l1;
    b.data[2] = l2;
    b.data[3] = l3;
    b.offset = offset;
    return b;
}

// The amount is a signed gain in which 16256 stands for 1, so 8128 is 0.5 and -16256 is -1. The
// slot and output do not locate the source buffer, which comes from a separate array at the same
// index; they matter when they name output 1 of kProgInputsSlot.
ConnectionRecord Connection(int sourceSlot, int sourceOutput, int mode, std::int16_t amount, int destinationInput = 0)
{
    return {MakeConnectionWord(3, 0, static_cast<std::uint32_t>(sourceSlot), static_cast<std::uint32_t>(sourceOutput),
                               static_cast<std::uint32_t>(mode), 10, static_cast<std::uint32_t>(destinationInput), 0),
            amount, 0};
}

TEST(ModuleInstance, FreshOutputsPointAtTheirDefaults)
{
    InstanceStorage keyboard;
    // Every bit is set beforehand, so the exact values below prove that the whole state word and
    // the flags are overwritten. What remains is the kind, 2 for a Keyboard, stored from bit 16
    // up.
    keyboard.Instance()->state = 0xFFFFFFFF;
    keyboard.Instance()->flags = 0xFFFFFFFF;
    InitModuleOutputs(keyboard.Instance(), ToInt(ModuleKind::Keyboard));
    EXPECT_EQ(keyboard.Instance()->state, 2u << 16);
    EXPECT_EQ(keyboard.Instance()->flags, 0u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(keyboard.Outputs()[i], GetSharedDefaultOutput()) << i;
    EXPECT_EQ(keyboard.Outputs()[10], nullptr); // beyond the kind's outputs: untouched

    InstanceStorage oscillator;
    // The two entries are filled first, so the null pointers expected below must have been written
    // by InitModuleOutputs and cannot be left over from the storage.
    for (int i = 0; i < 2; ++i)
        oscillator.Outputs()[i] = GetSharedDefaultOutput();
    InitModuleOutputs(oscillator.Instance(), ToInt(ModuleKind::Oscillator));
    EXPECT_EQ(oscillator.Outputs()[0], nullptr);
    EXPECT_EQ(oscillator.Outputs()[1], nullptr);

    // An output that points here reads as zero with no offset. Many outputs share this one object,
    // so a write through one of them would change what the others read.
    const SignalBuffer* shared = GetSharedDefaultOutput();
    EXPECT_EQ(shared->Kind(), kSignalScalar);
    EXPECT_EQ(shared->offset, 0.0f);
    EXPECT_EQ(shared->data[0], 0.0f);
}

TEST(ModuleInstance, CommonInitialisationStampsOwnerVoiceAndKind)
{
    Testing::KernelResources kernel;
    // 88 bytes is the record size of the Keyboard kind. The instance keeps the pointer itself, so
    // a record has to live as long as the instance that uses it.
    std::uint8_t record[88] = {};
    InstanceStorage storage;
    ModuleInstance* module = storage.Instance();
    // Only kInitialised starts clear. The checks can then show the voice and kind being replaced,
    // the bits around them surviving, and the initialised bit being turned on by the call.
    module->state = 0xFFFFFFFFu & ~ModuleStateBits::kInitialised;
    InitModuleInstance(module, record, 67, ToInt(ModuleKind::Keyboard), &kernel.globals);

    EXPECT_EQ(module->owner, &kernel.globals);
    EXPECT_EQ(module->parameters, record);
    // The voice is kept modulo 64, so 67 reads back as 3.
    EXPECT_EQ(ModuleStateBits::OwnerVoice(module->state), 67 & 63);
    EXPECT_EQ(ModuleStateBits::Kind(module->state), 2);
    EXPECT_EQ(module->state & 0x3FFu, 0x3FFu);            // the kind's bits are kept
    EXPECT_EQ(module->state & 0xFF000000u, 0xFF000000u); // as are the trigger bits
    EXPECT_NE(module->state & ModuleStateBits::kInitialised, 0u);
}

TEST(ModuleInstance, WarmInitialisationResetsTheOffsetOfBoundOutputsOnly)
{
    Testing::KernelResources kernel;
    for (bool warm : {false, true})
    {
        InstanceStorage storage;
        ModuleInstance* module = storage.Instance();
        InitModuleOutputs(module, ToInt(ModuleKind::Oscillator));
        SignalBuffer* bound = TakeBlockBuffer(*kernel.buffers);
        bound->offset = 0.25f;
        SetModuleOutputPointer(module, 0, bound);
        // This has to follow InitModuleOutputs, which clears the flags; in the other order the
        // warm round would run as a cold one.
        module->flags = warm ? kModuleWarmFlag : 0u;

        InitModuleInstance(module, nullptr, 0, ToInt(ModuleKind::Oscillator), &kernel.globals);
        EXPECT_EQ(bound->offset, warm ? 0.5f : 0.25f) << warm;
        EXPECT_EQ(storage.Outputs()[1], nullptr);
        EXPECT_EQ(GetSharedDefaultOutput()->offset, 0.0f);
    }
}

// An Oscillator has two outputs, so index 1 is the last that can be bound and index 2 is ignored.
// The setter is not told the kind, so InitModuleOutputs has to stamp it into the instance first.
TEST(ModuleInstance, SetOutputPointerStaysWithinTheKindsOutputs)
{
    InstanceStorage storage;
    InitModuleOutputs(storage.Instance(), ToInt(ModuleKind::Oscillator));
    SignalBuffer buffer;
    ConstructSignalBuffer(buffer, kSignalBlock);
    EXPECT_EQ(SetModuleOutputPointer(storage.Instance(), 1, &buffer), 0);
    EXPECT_EQ(storage.Outputs()[1], &buffer);
    SetModuleOutputPointer(storage.Instance(), 2, &buffer);
    EXPECT_EQ(storage.Outputs()[2], nullptr);
}

// A block becomes four lanes by averaging eight neighbouring samples for each: 0 to 7 average 3.5,
// and 24 to 31 average 27.5. A vector gives its first four samples unchanged, so the 99 at index 4
// reaches no lane, and a scalar repeats its single sample in all four.
TEST(ModuleInstance, OutputLanesOfEachBufferKind)
{
    SignalBuffer block;
    ConstructSignalBuffer(block, kSignalBlock);
    for (int i = 0; i < kSignalBlockSamples; ++i)
        block.data[i] = static_cast<float>(i);
    float lanes[4];
    ReadModuleOutputLanes(block, lanes);
    EXPECT_FLOAT_EQ(lanes[0], 3.5f);
    EXPECT_FLOAT_EQ(lanes[3], 27.5f);

    SignalBuffer vector = MakeVector(1, 2, 3, 4);
    vector.data[4] = 99.0f;
    ReadModuleOutputLanes(vector, lanes);
    EXPECT_EQ(lanes[3], 4.0f);

    SignalBuffer scalar;
    ConstructSignalBuffer(scalar, kSignalScalar);
    scalar.data[0] = 0.75f;
    ReadModuleOutputLanes(scalar, lanes);
    for (float lane : lanes)
        EXPECT_EQ(lane, 0.75f);
}

// The mode picks the term that the gain multiplies. With v = 0.2 and o = 0.5, modes 0 and 3 take v
// + o = 0.7, mode 1 takes v alone, and mode 2 takes o - v = 0.3. Amount 8128 then halves 0.7 to
// 0.35, and -16256 turns 0.3 into -0.3.
TEST(AccumulateConnectionInputs, ModesGainsAndOffsets)
{
    struct Case
    {
        int mode;
        std::int16_t amount;
        float expected; // for a source lane of 0.2 and offset 0.5
    };
    const Case cases[] = {
        {0, 16256, 0.7f}, {1, 16256, 0.2f}, {2, 16256, 0.3f}, {3, 16256, 0.7f},
        {0, 8128, 0.35f}, {2, -16256, -0.3f}, {1, 0, 0.0f},
    };
    InstanceStorage storage;
    ModuleInstance* module = storage.Instance();
    for (const Case& c : cases)
    {
        SignalBuffer source = MakeVector(0.2f, 0.2f, 0.2f, 0.2f);
        SignalBuffer* sources[] = {&source};
        const ConnectionRecord records[] = {Connection(1, 0, c.mode, c.amount)};
        const std::int32_t counts[] = {1};
        // Starting from 9 shows that the lanes are overwritten and not added to, so a caller need
        // not clear them first.
        float result[4] = {9, 9, 9, 9};
        EXPECT_EQ(AccumulateConnectionInputs(module, records, sources, counts, 1, result), 1);
        for (float lane : result)
            EXPECT_NEAR(lane, c.expected, 1e-6f) << "mode " << c.mode << " amount " << c.amount;
    }
}

// Records and sources form one running list, and each count says how many of the next entries
// belong to that input. Input 0 takes none, input 1 takes entries 0 and 1, input 2 takes entry 2,
// and the return value 3 is the number consumed. A wrong count would therefore shift every later
// input onto the wrong sources.
TEST(AccumulateConnectionInputs, ConnectionsAreConsumedInputByInput)
{
    InstanceStorage storage;
    SignalBuffer a = MakeVector(0.1f, 0.2f, 0.3f, 0.4f, 0.0f);
    SignalBuffer b = MakeVector(1.0f, 1.0f, 1.0f, 1.0f, 0.0f);
    SignalBuffer block;
    ConstructSignalBuffer(block, kSignalBlock);
    block.offset = 0.0f;
    // The two halves average to 1 in lanes 0 and 1 and to -1 in lanes 2 and 3, so an average taken
    // across the wrong samples would show.
    for (int i = 0; i < kSignalBlockSamples; ++i)
        block.data[i] = i < 16 ? 1.0f : -1.0f;

    // Input 0: nothing; input 1: a and b add; input 2: the block, lane by lane.
    SignalBuffer* sources[] = {&a, &b, &block};
    const ConnectionRecord records[] = {Connection(1, 0, 0, 16256, 1), Connection(2, 0, 0, 16256, 1),
                                        Connection(3, 0, 0, 16256, 2)};
    const std::int32_t counts[] = {0, 2, 1};
    float result[12];
    EXPECT_EQ(AccumulateConnectionInputs(storage.Instance(), records, sources, counts, 3, result), 3);
    const float expected[12] = {0, 0, 0, 0, 1.1f, 1.2f, 1.3f, 1.4f, 1, 1, -1, -1};
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(result[i], expected[i], 1e-6f) << i;
}

// A null counts array means that nothing is connected. The records and sources may then be null as
// well; the lanes of both inputs are still zeroed, so no stale values remain, and 0 connections
// are reported.
TEST(AccumulateConnectionInputs, WithoutCountsTheLanesAreCleared)
{
    InstanceStorage storage;
    float result[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(AccumulateConnectionInputs(storage.Instance(), nullptr, nullptr, nullptr, 2, result), 0);
    for (float lane : result)
        EXPECT_EQ(lane, 0.0f);
}

TEST(AccumulateConnectionInputs, ProgramInputsReachEachVoiceWithItsOwnValue)
{
    Testing::KernelResources kernel;
    kernel.perVoiceInputs[3] = 0.25f;

    for (int section : {0, 1})
    {
        ModuleParamHeader header{};
        header.section = static_cast<std::uint8_t>(section);
        InstanceStorage storage;
        InitModuleInstance(storage.Instance(), &header, 3, ToInt(ModuleKind::Oscillator), &kernel.globals);

        SignalBuffer source = MakeVector(0.1f, 0.1f, 0.1f, 0.1f, 0.5f);
        SignalBuffer* sources[] = {&source, &source};
        // Output 1 of the ProgInputs slot gets the voice's value; output 0 does not.
        const ConnectionRecord records[] = {Connection(kProgInputsSlot, 1, 0, 16256), Connection(kProgInputsSlot, 0, 0, 16256, 1)};
        const std::int32_t counts[] = {1, 1};
        float result[8];
        AccumulateConnectionInputs(storage.Instance(), records, sources, counts, 2, result);
        // v + (o + per-voice) + o for a voice module; v + o otherwise.
        EXPECT_NEAR(result[0], section == 0 ? 0.1f + 0.75f + 0.5f : 0.6f, 1e-6f) << section;
        EXPECT_NEAR(result[4], 0.6f, 1e-6f) << section;
    }
}

// Random tables of connections (every source kind, every mode, the per-voice program input,
// missing sources, odd values) summed by the fast forms and by the lane-by-lane reference.
TEST(AccumulateConnectionInputs, FastFormsMatchTheReferenceToTheBit)
{
    Testing::KernelResources kernel;
    kernel.perVoiceInputs[5] = -0.375f;
    const float odd[] = {0.0f, -0.0f, 1e-40f, -1e-40f, 1.5f, -2.25f, 1e30f, -1e30f,
                         std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    // The fixed seed lets a failing round be repeated with the same build, so the round number in
    // the message is enough to find it again.
    std::mt19937 random(1234);
    // About one value in four comes from the odd list and the rest lie between -2 and 2, so the
    // rounding of ordinary sums is tested along with signed zeros, denormals, overflow and NaN.
    const auto value = [&] {
        return random() % 4 == 0 ? odd[random() % std::size(odd)]
                                 : std::uniform_real_distribution<float>(-2.0f, 2.0f)(random);
    };
    // A sum's bits, with every not-a-number as one: which operand's NaN an addition passes on
    // is the compiler's choice of operand order, in the reference form too.
    const auto bits = [](float x) { return std::isnan(x) ? 0x7FC00000u : std::bit_cast<std::uint32_t>(x); };
    constexpr int kMostConnections = 12;
    constexpr int kMostInputs = 5;
    for (int round = 0; round < 3000; ++round)
    {
        ModuleParamHeader header{};
        header.section = static_cast<std::uint8_t>(random() % 2);
        InstanceStorage storage;
        InitModuleInstance(storage.Instance(), &header, 5, ToInt(ModuleKind::Filter), &kernel.globals);

        const int inputs = 1 + static_cast<int>(random() % kMostInputs);
        std::int32_t counts[kMostInputs] = {};
        int total = 0;
        for (int j = 0; j < inputs; ++j)
        {
            counts[j] = static_cast<std::int32_t>(random() % 4);
            // Five inputs with up to three connections each could ask for 15, more than the arrays
            // hold. A count that would pass the limit becomes 0: with 11 taken, a count of 2 is
            // dropped while a count of 1 still fits.
            if (total + counts[j] > kMostConnections)
                counts[j] = 0;
            total += counts[j];
        }
        SignalBuffer sources[kMostConnections];
        SignalBuffer* pointers[kMostConnections];
        ConnectionRecord records[kMostConnections];
        const SignalBufferKind kinds[] = {kSignalScalar, kSignalVector, kSignalBlock};
        for (int c = 0; c < total; ++c)
        {
            ConstructSignalBuffer(sources[c], kinds[random() % 3]);
            for (float& sample : sources[c].data)
                sample = value();
            sources[c].offset = value();
            // A missing source keeps its record and its place in the list, so the forms must agree
            // on how far it moves them along as well as on the lanes.
            pointers[c] = random() % 10 == 0 ? nullptr : &sources[c];
            // About one record in three names the program inputs, and output 1 is then drawn a
            // third of the time, so the per-voice path is mixed in with ordinary connections in
            // many rounds.
            const int slot = random() % 3 == 0 ? kProgInputsSlot : 1 + static_cast<int>(random() % 4);
            records[c] = Connection(slot, static_cast<int>(random() % 3), static_cast<int>(random() % 4),
                                    static_cast<std::int16_t>(random()));
        }

        float expected[4 * kMostInputs];
        float lanes[4 * kMostInputs];
        float laneZero[kMostInputs];
        // The fill exposes an input that a fast form fails to write, such as one with no
        // connections, which would keep 7 instead of reading zero.
        std::fill(std::begin(lanes), std::end(lanes), 7.0f);
        std::fill(std::begin(laneZero), std::end(laneZero), 7.0f);
        const int read = AccumulateConnectionInputsReference(storage.Instance(), records, pointers, counts, inputs, expected);
        EXPECT_EQ(AccumulateConnectionInputs(storage.Instance(), records, pointers, counts, inputs, lanes), read);
        EXPECT_EQ(AccumulateConnectionLaneZero(storage.Instance(), records, pointers, counts, inputs, laneZero), read);
        for (int j = 0; j < inputs; ++j)
        {
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(bits(lanes[4 * j + k]), bits(expected[4 * j + k]))
                    << "round " << round << " input " << j << " lane " << k;
            // The lane zero form writes one float per input, so its entry j pairs with the first
            // of the four reference lanes, at 4 * j.
            ASSERT_EQ(bits(laneZero[j]), bits(expected[4 * j])) << "round " << round << " input " << j;
        }
    }
    // Without counts every input reads zero in each form.
    float laneZero[3] = {1, 1, 1};
    // Without counts the instance may be null too, since no connection is there to need its voice
    // or section.
    EXPECT_EQ(AccumulateConnectionLaneZero(nullptr, nullptr, nullptr, nullptr, 3, laneZero), 0);
    for (float lane : laneZero)
        EXPECT_EQ(lane, 0.0f);
}

// The shapes the voices' control inputs have (one source at gain 1 or 0, none, several),
// each fed odd values: lane 0 of the fast form holds the reference's bits, -0 included.
TEST(AccumulateConnectionInputs, LaneZeroOfCommonShapesMatchesTheReference)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Source
    {
        SignalBufferKind kind;
        float value; // every sample
        float offset;
        int slot;
        int output;
        int mode;
        std::int16_t amount;
    };
    struct Case
    {
        const char* name;
        std::vector<Source> sources; // all into input 1 of three
    };
    // Several rows hold results that a shortcut could change. Gain 0 times -0.5 is -0, and gain 0
    // times infinity is NaN, so such sources cannot simply be skipped. The denormal 1e-45 would
    // round to zero if each sample were divided by eight before adding. The row "several" sums
    // (0.25 + 0.5) * 1, (0.25 + 1.5) * 0.5 and 1e30 * 0, which makes 1.625.
    const Case cases[] = {
        {"none", {}},
        {"gain one", {{kSignalVector, 0.25f, 0.5f, 1, 0, 0, 16256}}},
        {"gain one, minus zero", {{kSignalVector, -0.0f, -0.0f, 1, 0, 0, 16256}}},
        {"gain one, offset dropped, minus zero", {{kSignalScalar, -0.0f, 3.0f, 1, 0, 1, 16256}}},
        {"gain zero, minus value", {{kSignalVector, -0.5f, 0.0f, 1, 0, 0, 0}}},
        {"gain zero, infinite", {{kSignalVector, kInf, 0.0f, 1, 0, 0, 0}}},
        {"gain zero, not a number", {{kSignalScalar, kNaN, 0.5f, 1, 0, 0, 0}}},
        {"gain minus one, inverted", {{kSignalVector, 0.75f, 0.125f, 1, 0, 2, -16256}}},
        {"block, minus zero", {{kSignalBlock, -0.0f, -0.0f, 2, 0, 1, 16256}}},
        {"block, denormal", {{kSignalBlock, 1e-45f, 0.0f, 2, 0, 0, 16256}}},
        {"several", {{kSignalVector, 0.25f, 0.5f, 1, 0, 0, 16256}, {kSignalBlock, -1.5f, 0.25f, 2, 1, 2, 8128},
                     {kSignalScalar, 1e30f, 0.0f, 3, 0, 0, 0}}},
        {"several, minus zeros", {{kSignalVector, -0.0f, -0.0f, 1, 0, 1, 16256}, {kSignalScalar, -0.0f, -0.0f, 2, 0, 1, 16256}}},
        {"per-voice input", {{kSignalVector, 0.125f, 0.5f, kProgInputsSlot, 1, 0, 16256}}},
        {"per-voice input, inverted", {{kSignalVector, 0.125f, 0.5f, kProgInputsSlot, 1, 2, 16256},
                                       {kSignalVector, 0.5f, 0.5f, kProgInputsSlot, 0, 0, 16256}}},
    };
    // Float equality would accept -0 for 0 and reject NaN against NaN. Comparing bits, with all
    // NaNs folded into one pattern, avoids both.
    const auto bits = [](float x) { return std::isnan(x) ? 0x7FC00000u : std::bit_cast<std::uint32_t>(x); };
    Testing::KernelResources kernel;
    kernel.perVoiceInputs[2] = -0.75f;
    for (const Case& c : cases)
    {
        for (int section : {0, 1})
        {
            SCOPED_TRACE(testing::Message() << c.name << ", section " << section);
            ModuleParamHeader header{};
            header.section = static_cast<std::uint8_t>(section);
            InstanceStorage storage;
            InitModuleInstance(storage.Instance(), &header, 2, ToInt(ModuleKind::Vca), &kernel.globals);
            // The vector has its full size from the start because addresses of its elements are
            // stored below; growing it in the loop could move the buffers and leave those pointers
            // dangling.
            std::vector<SignalBuffer> buffers(c.sources.size());
            std::vector<SignalBuffer*> pointers;
            std::vector<ConnectionRecord> records;
            for (std::size_t k = 0; k < c.sources.size(); ++k)
            {
                const Source& s = c.sources[k];
                ConstructSignalBuffer(buffers[k], s.kind);
                std::fill(std::begin(buffers[k].data), std::end(buffers[k].data), s.value);
                buffers[k].offset = s.offset;
                pointers.push_back(&buffers[k]);
                records.push_back(Connection(s.slot, s.output, s.mode, s.amount, 1));
            }
            // Input 0 and 2 have nothing; input 1 the case's sources.
            const std::int32_t counts[] = {0, static_cast<std::int32_t>(c.sources.size()), 0};
            float expected[12];
            float laneZero[3] = {7.0f, 7.0f, 7.0f};
            // In the row "none" the vectors are empty and data() may be null, but counts is a real
            // array of zeros, which is a different case from passing no counts at all.
            const int read = AccumulateConnectionInputsReference(storage.Instance(), records.data(), pointers.data(),
                                                                 counts, 3, expected);
            EXPECT_EQ(AccumulateConnectionLaneZero(storage.Instance(), records.data(), pointers.data(), counts, 3,
                                                   laneZero),
                      read);
            for (int j = 0; j < 3; ++j)
                EXPECT_EQ(bits(laneZero[j]), bits(expected[4 * j])) << "input " << j;
        }
    }
}

// The result is 1 for a rise, 2 for a fall and 0 for no change. Each step is judged against the
// bits left by the one before, so the order of the steps matters. An input is high only above
// zero, which makes -1.0 low.
TEST(UpdateTriggerGates, EdgesOfAnyAndAll)
{
    InstanceStorage storage;
    ModuleInstance* module = storage.Instance();
    SignalBuffer a = MakeVector(0, 0, 0, 0);
    SignalBuffer b = MakeVector(0, 0, 0, 0);
    SignalBuffer* inputs[] = {&a, &b};

    struct Step
    {
        float a, b;
        int result;
    };
    // From "all high" (what a call without inputs leaves): 0.0 counts as low, so all
    // falls; then any rising is 1, all rising is 1 again, all falling while any stays high
    // is 2, and any falling is 2.
    const Step steps[] = {
        {0.0f, 0.0f, 2}, {0.0f, 0.0f, 0}, {1.0f, 0.0f, 1}, {1.0f, 0.0f, 0}, {1.0f, 0.5f, 1},
        {1.0f, 0.0f, 2}, {0.0f, -1.0f, 2}, {0.0f, 0.0f, 0},
    };
    // With the any bit clear, all is the only level that can fall in the first step, and that
    // alone gives its 2.
    module->state = ModuleStateBits::kAllTriggersHigh;
    for (const Step& s : steps)
    {
        a.data[0] = s.a;
        b.data[0] = s.b;
        EXPECT_EQ(UpdateTriggerGates(module, inputs, 2), s.result) << s.a << " " << s.b;
        const bool any = s.a > 0.0f || s.b > 0.0f;
        const bool all = s.a > 0.0f && s.b > 0.0f;
        EXPECT_EQ((module->state & ModuleStateBits::kAnyTriggerHigh) != 0, any);
        EXPECT_EQ((module->state & ModuleStateBits::kAllTriggersHigh) != 0, all);
    }
}

// Every step from every held state: a rise of any or all is 1 even while the other falls;
// otherwise a fall of either is 2; the new state is held either way.
TEST(UpdateTriggerGates, EveryStepFromEveryState)
{
    struct Case
    {
        bool wasAny, wasAll;
        float a, b;
        int result;
    };
    // Four held states, each met with none, one or both inputs high, make the twelve rows. With
    // all held alone and inputs 1 and 0, any rises while all falls, and the result is 1.
    const Case cases[] = {
        {false, false, 0, 0, 0}, {false, false, 1, 0, 1}, {false, false, 1, 1, 1},
        {true, false, 0, 0, 2},  {true, false, 1, 0, 0},  {true, false, 1, 1, 1},
        {true, true, 0, 0, 2},   {true, true, 1, 0, 2},   {true, true, 1, 1, 0},
        // All held without any (what no inputs leave): any rising is still a rise.
        {false, true, 0, 0, 2},  {false, true, 1, 0, 1},  {false, true, 1, 1, 1},
    };
    InstanceStorage storage;
    ModuleInstance* module = storage.Instance();
    SignalBuffer a = MakeVector(0, 0, 0, 0);
    SignalBuffer b = MakeVector(0, 0, 0, 0);
    SignalBuffer* inputs[] = {&a, &b};
    constexpr std::uint32_t kOther = 0x80000001u; // bits of the state word the edges leave alone
    for (const Case& c : cases)
    {
        // The state is written afresh for each row, so the rows do not depend on their order,
        // unlike the steps of the previous test.
        module->state = kOther | (c.wasAny ? ModuleStateBits::kAnyTriggerHigh : 0u) |
                        (c.wasAll ? ModuleStateBits::kAllTriggersHigh : 0u);
        a.data[0] = c.a;
        b.data[0] = c.b;
        EXPECT_EQ(UpdateTriggerGates(module, inputs, 2), c.result) << c.wasAny << c.wasAll << " " << c.a << c.b;
        const std::uint32_t held = (c.a > 0 || c.b > 0 ? ModuleStateBits::kAnyTriggerHigh : 0u) |
                                   (c.a > 0 && c.b > 0 ? ModuleStateBits::kAllTriggersHigh : 0u);
        EXPECT_EQ(module->state, kOther | held) << c.wasAny << c.wasAll << " " << c.a << c.b;
    }
}

// With no inputs, any is false but all is true, as it is for an empty set. The first call sees all
// rise and returns 1; the second finds it already held and returns 0. The input array may be null
// when the count is 0.
TEST(UpdateTriggerGates, NoInputsRiseOnceThenStay)
{
    InstanceStorage storage;
    EXPECT_EQ(UpdateTriggerGates(storage.Instance(), nullptr, 0), 1);
    EXPECT_EQ(UpdateTriggerGates(storage.Instance(), nullptr, 0), 0);
}

TEST(UpdateTriggerGates, BlockInputReadsItsFirstQuarter)
{
    InstanceStorage storage;
    SignalBuffer block;
    ConstructSignalBuffer(block, kSignalBlock);
    for (int i = 8; i < kSignalBlockSamples; ++i)
        block.data[i] = 1.0f;
    SignalBuffer* inputs[] = {&block};
    // Holding all high gives the first call something to fall from; from a clear state a low lane
    // would return 0 and prove little.
    storage.Instance()->state = ModuleStateBits::kAllTriggersHigh;
    EXPECT_EQ(UpdateTriggerGates(storage.Instance(), inputs, 1), 2); // lane 0 is low
    // One sample of 8 among seven zeros averages 8 / 8 = 1, which lifts lane 0 above zero.
    block.data[0] = 8.0f;
    EXPECT_EQ(UpdateTriggerGates(storage.Instance(), inputs, 1), 1);
}

// A null input gives 0, so the caller sees no edge, and the failure shows only in the kernel's
// error record. The instance reaches that record through its owner, which is why
// InitModuleInstance has to run first here.
TEST(UpdateTriggerGates, MissingInputIsAFatalError)
{
    Testing::KernelResources kernel;
    InstanceStorage storage;
    InitModuleInstance(storage.Instance(), nullptr, 0, ToInt(ModuleKind::Envelope), &kernel.globals);
    SignalBuffer low = MakeVector(0, 0, 0, 0);
    SignalBuffer* inputs[] = {&low, nullptr};
    EXPECT_EQ(UpdateTriggerGates(storage.Instance(), inputs, 2), 0);
    EXPECT_TRUE(kernel.globals.errors.IsRaised());
    EXPECT_EQ(kernel.globals.errors.firstCode.load(), 22);
    EXPECT_EQ(kernel.globals.errors.secondCode.load(), 14);
}

} // namespace
} // namespace Morvane::Kelto
