// What every effect kind shares: its registration, its refusal to write when an output is
// missing, a silent wet path without its memory, the graph renderer of the kinds that have
// one, any words at any rate, and no allocation, lock or file on the audio path.

#include "dsp/ChorusModules.h"
#include "dsp/DelayModules.h"
#include "dsp/EffectModule.h"
#include "dsp/ReverbModules.h"

#include "AnyKindRig.h"
#include "EffectRig.h"

#include "testing/AllocationWatch.h"
#include "testing/SignalAnalysis.h"

#include <algorithm>
#include <string>

namespace Morvane::Kelto {
namespace EffectKindsTests {

using namespace Testing;
using namespace Morvane::Testing;
using Morvane::Testing::AllocationWatch;

// Puts the effect kinds through shared checks, mostly on a SoloEffect, whose own engine and rig
// are built afresh so that nothing carries over between kinds. The usual path is Load, Init, then
// blocks of 32 samples with a delay-line transfer after each, before a look at the outputs, the
// error record, the free pool blocks and the open lines. This array drives the tests on roles,
// random words and allocation, and kMemoryCases the two that count memory. The missing-output and
// graph tests list their kinds themselves, so a new kind may need adding in several places.
constexpr ModuleKind kEffectKinds[] = {
    ModuleKind::Reverb2,  ModuleKind::Bypass,   ModuleKind::Chorus,      ModuleKind::Delay,
    ModuleKind::Reverb,   ModuleKind::PlateReverb, ModuleKind::ParamEQ, ModuleKind::MMChorus,
    ModuleKind::MDADubDelay, ModuleKind::VocalFilter, ModuleKind::ParamEq10,
};

std::string Name(ModuleKind kind)
{
    return "kind " + std::to_string(ToInt(kind));
}

TEST(EffectKinds, EveryRoleHasItsBodyAndEveryKindCanLiveInAnEffect)
{
    for (const ModuleKind kind : kEffectKinds)
    {
        SCOPED_TRACE(Name(kind));
        const std::uint8_t roles = GetModuleRoles(ToInt(kind));
        const ModuleKindOps ops = GetModuleKindOps(ToInt(kind));
        EXPECT_TRUE(IsEffectInnerKind(ToInt(kind)));
        // The role bit and the function pointer must agree in both directions: a bit without a
        // body fails, and so does a body without its bit.
        EXPECT_EQ((roles & kRoleInit) != 0, ops.init != nullptr);
        EXPECT_EQ((roles & kRoleRelease) != 0, ops.release != nullptr);
        EXPECT_NE(ops.processEffect, nullptr);
        // The Bypass has a graph role that renders nothing; the others that have one run.
        if (kind != ModuleKind::Bypass)
        {
            EXPECT_EQ((roles & kRoleProcess) != 0, ops.process != nullptr);
        }
        // The Bypass holds null here, yet the random-word test below calls what GetModuleLoader
        // and GetModuleSetter return for it, so those lookups must give something callable for
        // every kind in the array.
        EXPECT_EQ(kind != ModuleKind::Bypass, ops.setParameter != nullptr);
        EXPECT_EQ(kind != ModuleKind::Bypass, ops.loadParameters != nullptr);
    }
}

TEST(EffectKinds, AMissingOutputIsFatalWhereTheKindSaysSoAndNothingIsWritten)
{
    struct Case
    {
        ModuleKind kind;
        std::int32_t code; // 0: renders nothing and goes on
    };
    const Case cases[] = {
        {ModuleKind::Bypass, 48},      {ModuleKind::Reverb, 27},     {ModuleKind::PlateReverb, 27},
        {ModuleKind::Delay, 26},       {ModuleKind::Chorus, 25},     {ModuleKind::Reverb2, 0},
        {ModuleKind::MMChorus, 0},     {ModuleKind::MDADubDelay, 0}, {ModuleKind::ParamEQ, 0},
        {ModuleKind::ParamEq10, 0},    {ModuleKind::VocalFilter, 0},
    };
    for (const Case& c : cases)
    {
        for (const int missing : {0, 1})
        {
            SCOPED_TRACE(Name(c.kind) + " without output " + std::to_string(missing));
            SoloEffect s(c.kind);
            s.rig.Load(std::vector<std::int16_t>(30, 8128));
            s.rig.Init();
            // Init has already run with both outputs in place, so the output goes missing between
            // Init and the block. Its buffer returns to the pool before the pointer is cleared;
            // were the pointer left, the release in the rig's destructor would give the same
            // buffer back a second time.
            GiveBackSignalBuffer(*s.engine.signalPools, s.rig.outputs[missing]);
            SetModuleOutputPointer(s.rig.instance, missing, nullptr);
            SignalBuffer* kept = s.rig.outputs[1 - missing];
            // The marker goes in after Init, so only the render call can disturb it. A renderer
            // that merely cleared the remaining output would fail too, since 0 is not 7.
            std::fill(std::begin(kept->data), std::end(kept->data), 7.0f);
            const std::vector<float> input = Noise(32, 1u);
            s.rig.Block(input.data(), input.data());
            KernelErrorRecord& errors = s.engine.globals->errors;
            EXPECT_EQ(errors.IsRaised(), c.code != 0);
            if (c.code != 0)
            {
                EXPECT_EQ(errors.firstCode.load(), c.code);
                EXPECT_EQ(errors.secondCode.load(), 14);
            }
            for (const float v : kept->data)
                ASSERT_EQ(v, 7.0f);
        }
    }
}

// Kinds that keep memory: what they take and where the test takes it all first.
enum class Memory
{
    Pool,
    Lines,
};

struct MemoryCase
{
    ModuleKind kind;
    Memory memory;
    std::int32_t blocks; // pool blocks a working instance holds, or lines it opens
};

// The counts are exact, and two tests lean on them. The release test expects kBlockCount minus
// this many free blocks after Init; the starvation test leaves one block fewer than needed, 176
// for Reverb2. With a number set too high, that remainder would be enough and the kind would
// sound.
constexpr MemoryCase kMemoryCases[] = {
    {ModuleKind::Reverb2, Memory::Pool, 177},     {ModuleKind::MMChorus, Memory::Pool, 750},
    {ModuleKind::MDADubDelay, Memory::Pool, 751}, {ModuleKind::Chorus, Memory::Lines, 4},
    {ModuleKind::Delay, Memory::Lines, 2},        {ModuleKind::Reverb, Memory::Lines, 8},
};

int OpenLineCount(const DelayLineServer& server)
{
    int open = 0;
    for (int i = 0; i < DelayLineServer::kLineCount; ++i)
        open += server.Line(i)->length > 0 ? 1 : 0;
    return open;
}

TEST(EffectKinds, WithoutTheirMemoryTheWetPathIsSilentAndReleaseGivesBackWhatWasTaken)
{
    for (const MemoryCase& c : kMemoryCases)
    {
        // Nothing left, and (for the pool kinds) room for only part of what they take.
        std::vector<std::int32_t> lefts = {0};
        if (c.memory == Memory::Pool)
            lefts.push_back(c.blocks - 1);
        for (const std::int32_t left : lefts)
        {
            SCOPED_TRACE(Name(c.kind) + " with " + std::to_string(left) + " left");
            SoloEffect s(c.kind);
            KernelMemoryPool& pool = *s.engine.memory;
            DelayLineServer& server = *s.engine.delayLines;
            void* taken = nullptr;
            const std::int64_t filler = std::int64_t(KernelMemoryPool::kBlockCount - left) * KernelMemoryPool::kBlockWords;
            // For the line kinds the empty loop does its work in the condition, opening short
            // lines until the server answers with a negative index. taken then stays null.
            if (c.memory == Memory::Pool)
                taken = pool.Allocate(filler);
            else
                while (server.OpenLineIndex(DelayLineServer::kShortLine, 0, 100) >= 0)
                {
                }
            const int freeBlocks = pool.CountFreeBlocks();
            const int openLines = OpenLineCount(server);

            s.rig.Load(std::vector<std::int16_t>(30, 8128));
            s.rig.Init();
            const std::vector<float> input = Noise(32 * 40, 2u);
            const StereoSignal out = s.rig.Run(input, input);
            if (c.kind == ModuleKind::MDADubDelay)
            {
                // Its dry share is its own: that still passes.
                const auto& r = s.rig.Record<DubDelayRecord>();
                // With the stored 8128, level and mix are both 0.5, which gives 2 x 0.5 x (1 -
                // 0.25) = 0.75. The comparison below is exact, so the renderer's arithmetic has to
                // round to the same float.
                const float dry = 2.0f * r.level * (1.0f - r.mix * r.mix);
                for (std::size_t n = 0; n < input.size(); ++n)
                    ASSERT_EQ(out.left[n], input[n] * dry) << n;
            }
            else
            {
                EXPECT_EQ(PeakMagnitude(out.left), 0.0f);
                EXPECT_EQ(PeakMagnitude(out.right), 0.0f);
            }
            EXPECT_FALSE(s.engine.globals->errors.IsRaised());
            // An Init that got only part of its memory must not keep that part: with one block too
            // few, the free count still equals the one before Init.
            EXPECT_EQ(pool.CountFreeBlocks(), freeBlocks);
            // This release runs on an instance that holds nothing. The filler blocks and the lines
            // opened above belong to the test, so they must stay taken.
            ReleaseModule(s.rig.instance);
            EXPECT_EQ(pool.CountFreeBlocks(), freeBlocks);
            EXPECT_EQ(OpenLineCount(server), openLines);
            pool.Free(taken, filler);
        }
    }
}

TEST(EffectKinds, ReleaseGivesBackExactlyWhatInitTook)
{
    for (const MemoryCase& c : kMemoryCases)
    {
        SCOPED_TRACE(Name(c.kind));
        SoloEffect s(c.kind);
        s.rig.Load(std::vector<std::int16_t>(30, 8128));
        // A second Init without a Release in between takes nothing twice.
        s.rig.Init();
        // The rig clears kModuleWarmFlag before each Init, so the second call cannot rely on that
        // flag to know that memory is already held.
        s.rig.Init();
        s.rig.Run(Noise(32 * 10, 3u), Noise(32 * 10, 4u));
        if (c.memory == Memory::Pool)
            EXPECT_EQ(s.engine.memory->CountFreeBlocks(), KernelMemoryPool::kBlockCount - c.blocks);
        else
            EXPECT_EQ(OpenLineCount(*s.engine.delayLines), c.blocks);
        ReleaseModule(s.rig.instance);
        ReleaseModule(s.rig.instance); // twice: nothing more goes back
        EXPECT_EQ(s.engine.memory->CountFreeBlocks(), KernelMemoryPool::kBlockCount);
        EXPECT_EQ(OpenLineCount(*s.engine.delayLines), 0);
    }
}

TEST(EffectKinds, InAModuleGraphTheyReadTheFirstConnectionOfEachInput)
{
    // The same sound through Process (the sources connected to inputs 0 and 1) as through
    // ProcessEffect; the Chorus takes the connection amounts as its channel gains.
    for (const ModuleKind kind : {ModuleKind::Chorus, ModuleKind::Delay, ModuleKind::Reverb, ModuleKind::MMChorus})
    {
        SCOPED_TRACE(Name(kind));
        EffectEngine engine;
        // Both rigs share one engine and so one delay-line server. Every round has two transfers,
        // one after the graph's block and one inside slot.Block, so each instance sees two between
        // its own blocks.
        EffectRig graph(engine, kind, 1);
        EffectRig slot(engine, kind, 2);
        std::vector<std::int16_t> words(30, 6000);
        words[9] = 1000;
        for (EffectRig* rig : {&graph, &slot})
        {
            rig->Load(words);
            rig->Init();
        }
        const bool gains = kind == ModuleKind::Chorus;
        // These repeat the connection amounts wired below, 0.5 and 0.25. The Chorus must apply
        // them, while the other three must ignore them, or the graph would differ from a slot
        // rendered with gains of 1.
        const float amounts[2] = {gains ? 0.5f : 1.0f, gains ? 0.25f : 1.0f};
        const std::vector<float> left = Noise(32 * 3200, 5u);
        const std::vector<float> right = Noise(32 * 3200, 6u);
        Source sources[3];
        for (std::size_t at = 0; at < left.size(); at += 32)
        {
            sources[0] = Source::Block(left.data() + at);
            sources[1] = Source::Block(right.data() + at);
            sources[2] = Source::Block(right.data() + at);
            Inputs in(2);
            // A second connection of input 0 is ignored.
            in.Add(0, &sources[0].buffer, 0.5f).Add(0, &sources[2].buffer).Add(1, &sources[1].buffer, 0.25f);
            ProcessModule(graph.instance, in.Records(), in.Sources(), in.Counts());
            engine.delayLines->Transfer();
            slot.Block(left.data() + at, right.data() + at, amounts);
            for (int k = 0; k < 2; ++k)
                for (int i = 0; i < 32; ++i)
                    ASSERT_EQ(graph.outputs[k]->data[i], slot.outputs[k]->data[i]) << at + i;
        }
        // Two silent rigs would agree as well, so the last block has to carry sound.
        EXPECT_GT(PeakMagnitude(std::vector<float>(slot.outputs[0]->data, slot.outputs[0]->data + 32)), 0.0f);

        // Without input information both outputs fall silent.
        ProcessModule(graph.instance, nullptr, nullptr, nullptr);
        for (int k = 0; k < 2; ++k)
            for (const float v : graph.outputs[k]->data)
                ASSERT_EQ(v, 0.0f);
    }
}

TEST(EffectKinds, AnyWordsAtAnyRateKeepEveryKindInsideItsMemoryAndFinite)
{
    // One seeded generator serves all rates, kinds and rounds, so the words of a round depend on
    // every draw before it; a change to the kinds or the round count shifts the later ones.
    TestRandom random{777u};
    for (const float rate : {44100.0f, 96000.0f, 192000.0f})
        for (const ModuleKind kind : kEffectKinds)
            for (int round = 0; round < 4; ++round)
            {
                SCOPED_TRACE(Name(kind) + " round " + std::to_string(round) + " at " + std::to_string(rate));
                SoloEffect s(kind, rate);
                std::vector<std::int16_t> stored(random.Next() % 40 + 1);
                for (std::int16_t& w : stored)
                    w = random.Word();
                // The loader is called directly because rig.Load would pad to four words and
                // replace a zero in word 0. The count runs from 0 up to the full length, so a
                // vector of 10 words may be loaded with any count from 0 to 10.
                GetModuleLoader(ToInt(kind))(stored.data(), static_cast<int>(random.Next() % (stored.size() + 1)),
                                             s.rig.record.bytes, s.engine.globals.get());
                auto someChange = [&] {
                    // Parameters 0 to 31 include numbers a kind may not have, and the four null
                    // pointers mean that a setter must cope without a place to report to.
                    GetModuleSetter(ToInt(kind))(random.Word(), static_cast<int>(random.Next() % 32), nullptr, nullptr,
                                                 nullptr, nullptr, s.rig.record.bytes, s.engine.globals.get());
                };
                for (int i = 0; i < 12; ++i)
                    someChange();
                s.engine.globals->tempo[0] = static_cast<float>(random.Next() % 4000);
                s.rig.Init();
                // Past the Delay's silent start; the others sound from the first blocks on.
                const int blocks = kind == ModuleKind::Delay ? 3200 : 800;
                for (int block = 0; block < blocks; ++block)
                {
                    if (block % 100 == 99)
                        someChange();
                    const std::vector<float> left = Noise(32, random.Next(), block < blocks / 2 ? 1.0f : 8.0f);
                    const std::vector<float> right = Noise(32, random.Next(), 1.0f);
                    s.rig.Block(left.data(), right.data());
                    for (int k = 0; k < 2; ++k)
                        for (const float v : s.rig.outputs[k]->data)
                            ASSERT_TRUE(std::isfinite(v)) << "block " << block;
                }
                EXPECT_FALSE(s.engine.globals->errors.IsRaised());
            }
}

TEST(EffectKinds, InitRenderingParameterChangesAndReleaseDoNotAllocate)
{
    TestRandom random{31u};
    for (const ModuleKind kind : kEffectKinds)
    {
        SCOPED_TRACE(Name(kind));
        SoloEffect s(kind, 48000.0f);
        s.rig.Load(std::vector<std::int16_t>(30, 8128));
        const std::vector<float> left = Noise(32, 1u);
        const std::vector<float> right = Noise(32, 2u);
        Source sources[2] = {Source::Block(left.data()), Source::Block(right.data())};
        Inputs in(2);
        in.Add(0, &sources[0].buffer).Add(1, &sources[1].buffer);
        const bool graph = (GetModuleRoles(ToInt(kind)) & kRoleProcess) != 0;

        // Everything that needs the heap, from the rig to the input vectors and connections, is
        // built before this point. An allocation made by the test itself inside the loops would
        // count against the kind.
        AllocationWatch watch;
        for (int round = 0; round < 3; ++round)
        {
            s.rig.Init();
            for (int block = 0; block < 200; ++block)
            {
                if (block % 20 == 0)
                {
                    float display;
                    std::int32_t unit;
                    std::int32_t indices[4];
                    std::uint32_t words[4];
                    GetModuleSetter(ToInt(kind))(static_cast<std::int32_t>(random.Next() % 16256), 3 + block % 20,
                                                 &display, &unit, indices, words, s.rig.record.bytes,
                                                 s.engine.globals.get());
                }
                if (graph && block % 2 == 1)
                    ProcessModule(s.rig.instance, in.Records(), in.Sources(), in.Counts());
                else
                    ProcessModuleEffect(s.rig.instance, EffectInputPair{left.data(), right.data()}, nullptr, 0);
                s.engine.delayLines->Transfer();
            }
            // The kind's own release body is called instead of ReleaseModule, which would also
            // give back the output blocks that the next round still renders into.
            if (const ModuleReleaseFn release = GetModuleKindOps(ToInt(kind)).release)
                release(s.rig.instance);
        }
        EXPECT_EQ(watch.Stop(), 0) << watch.Seen();
        EXPECT_FALSE(s.engine.globals->errors.IsRaised());
    }
}

} // namespace EffectKindsTests
} // namespace Morvane::Kelto
