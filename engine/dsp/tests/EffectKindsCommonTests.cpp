// What every effect kind owes alike: its registered roles, finite output and no access
// outside its instance for any words, records, rates and transport, and no allocation or
// lock in Init, ProcessEffect and SetParameter (also inside an Effect slot).

#include "dsp/BeatRepeaterModule.h"
#include "dsp/EffectModule.h"

#include "EffectKindRig.h"

#include "engine/plumbing/ModulePools.h"
#include "testing/AllocationWatch.h"
#include "testing/SignalAnalysis.h"

#include <cmath>
#include <limits>
#include <string>

namespace Morvane::Kelto {
namespace {

using namespace Testing;
using Morvane::Testing::AllocationWatch;
using Morvane::Testing::AllFinite;

// Walks the registration tables only; no instance is built or rendered. EXPECT rather than ASSERT
// lets one run report every mismatch of a kind, and SCOPED_TRACE gives the kind's number.
TEST(EffectKinds, EveryRoleHasItsBodyAndEachInstanceFitsItsPool)
{
    for (const ModuleKind kind : kEffectKinds)
    {
        SCOPED_TRACE(ToInt(kind));
        const std::uint8_t roles = GetModuleRoles(ToInt(kind));
        const ModuleKindOps ops = GetModuleKindOps(ToInt(kind));
        EXPECT_NE(ops.init, nullptr);
        EXPECT_NE(ops.processEffect, nullptr);
        EXPECT_NE(ops.setParameter, nullptr);
        EXPECT_NE(ops.loadParameters, nullptr);
        // The role bit and the function must agree both ways: a process function without its role
        // fails here just as a role without its function does.
        EXPECT_EQ((roles & kRoleProcess) != 0, ops.process != nullptr);
        // No kind in the list may register a release step, so an instance has to hold nothing that
        // needs handing back.
        EXPECT_EQ(ops.release, nullptr);
        const bool repeater = kind == ModuleKind::BeatRepeater;
        // EffectKindRig sizes its heap block from this pool class, so a changed class also moves
        // the bounds the sanitizers watch in the other tests.
        EXPECT_EQ(GetModulePoolClass(ToInt(kind)), repeater ? 6 : 4);
        EXPECT_EQ(IsEffectInnerKind(ToInt(kind)), !repeater);
    }
}

// Any of: a plain tempo, one below the floor, none, a huge one.
float SomeTempo(TestRandom& random)
{
    // The modulus in the next line must equal the number of entries here; a tempo added without
    // raising it would never be picked.
    const float tempos[] = {120.0f, 33.0f, 0.0f, -5.0f, 290.0f, 1e9f, std::numeric_limits<float>::quiet_NaN()};
    return tempos[random.Next() % 7];
}

// Each round builds a fresh rig, loads random words, changes parameters, then renders 64 blocks
// while parameters, tempo, position and bypass keep moving. The generator starts from a fixed
// seed, so a failing kind, round and rate come up again on the next run.
TEST(EffectKinds, AnyWordsRecordsAndTransportKeepEveryKindInsideAndFinite)
{
    TestRandom random{20240917u};
    for (const float rate : {44100.0f, 96000.0f, 192000.0f})
        for (const ModuleKind kind : kEffectKinds)
        {
            const int rounds = kind == ModuleKind::BeatRepeater ? 6 : 24;
            for (int round = 0; round < rounds; ++round)
            {
                SCOPED_TRACE("kind " + std::to_string(ToInt(kind)) + " round " + std::to_string(round) + " at " +
                             std::to_string(rate));
                EffectKindRig rig(kind, rate);
                std::vector<std::int16_t> stored(random.Next() % 40 + 1);
                for (std::int16_t& w : stored)
                    w = random.Word();
                // The count passed runs from 0 to the full size, so the loader also meets empty
                // and cut-short word lists. With 5 stored words it is told 0 to 5.
                GetModuleLoader(ToInt(kind))(stored.data(), static_cast<int>(random.Next() % (stored.size() + 1)),
                                             rig.record.bytes, rig.h.globals.get());
                if (round % 4 == 3)
                {
                    // A record that never went through a setter: any bits, not-a-number included.
                    for (int word = 6; word < EffectKindRig::kRecordBytes / 4; ++word)
                        RecordWord<std::uint32_t>(rig.record.bytes, word) = random.Next();
                }
                // Indices run from 0 to 31 whatever the kind, so setters are also called with
                // numbers that the kind may not use.
                auto someChange = [&] {
                    rig.Set(static_cast<int>(random.Next() % 32), random.Word());
                };
                for (int i = 0; i < 6; ++i)
                    someChange();
                rig.Init();
                double position = static_cast<double>(random.Unit()) * 1e3;
                for (int block = 0; block < 64; ++block)
                {
                    // Blocks 7, 15 and so on to 63 change a parameter with no new Init, so the
                    // running state has to cope with the new record.
                    if (block % 8 == 7)
                        someChange();
                    if (block % 16 == 0)
                        rig.h.globals->tempo[0] = SomeTempo(random);
                    switch (random.Next() % 8)
                    {
                    case 0:
                        break; // standing still
                    case 1:
                        position = random.Unit() * 1e12; // a jump anywhere
                        break;
                    case 2:
                        position = std::numeric_limits<double>::quiet_NaN();
                        break;
                    default:
                        // Five draws in eight land here. The test for a finite position is needed
                        // because NaN + 0.05 is still NaN; playback restarts from 0 instead.
                        position = std::isfinite(position) ? position + 0.05 : 0.0;
                        break;
                    }
                    rig.h.globals->songPositionBeats = position;
                    float in[2][kEffectBlock];
                    // From block 32 the input is four times louder, while the instance keeps the
                    // state it built up in the quieter half.
                    for (float* channel : in)
                        for (int i = 0; i < kEffectBlock; ++i)
                            channel[i] = (block < 32 ? 1.0f : 4.0f) * random.Unit();
                    rig.Block(in[0], in[1], random.Next() % 5 == 0 ? kBeatRepeaterBypassed : 0u);
                    // Both channels go into one vector for a single check, made after each block
                    // so that a failure names the first bad one.
                    std::vector<float> out(rig.left->data, rig.left->data + kEffectBlock);
                    out.insert(out.end(), rig.right->data, rig.right->data + kEffectBlock);
                    ASSERT_TRUE(AllFinite(out)) << "block " << block;
                }
                EXPECT_FALSE(rig.h.globals->errors.IsRaised());
            }
        }
}

// Stored words, record and input are made ready before the watch starts, so loading is not
// measured; Init, the setter and 200 rendered blocks are.
TEST(EffectKinds, InitProcessEffectAndSetParameterDoNotAllocate)
{
    TestRandom random{31u};
    for (const ModuleKind kind : kEffectKinds)
    {
        EffectKindRig rig(kind, 48000.0f);
        std::vector<std::int16_t> stored(32, 8128);
        stored[0] = 1 << 8;
        GetModuleLoader(ToInt(kind))(stored.data(), 32, rig.record.bytes, rig.h.globals.get());
        float in[2][kEffectBlock];
        for (float* channel : in)
            for (int i = 0; i < kEffectBlock; ++i)
                channel[i] = 0.5f * random.Unit();

        AllocationWatch watch;
        rig.Init();
        for (int block = 0; block < 200; ++block)
        {
            rig.h.globals->songPositionBeats = 0.03 * block;
            // Every tenth block sets the next of parameters 3 to 12, going round twice: block 90
            // sets 12, block 100 sets 3 again.
            if (block % 10 == 0)
                rig.Set(3 + block / 10 % 10, static_cast<std::int32_t>(random.Next() % 16256));
            if (block == 100)
                rig.Set(11, 0); // the BeatRepeater's repeats start
            rig.Block(in[0], in[1]);
        }
        EXPECT_EQ(watch.Stop(), 0) << ToInt(kind);
    }
}

// A single Effect instance is loaded and initialised again for each inner kind without a release
// in between, so the watch also covers swapping one inner effect for the next.
TEST(EffectKinds, EffectSlotsPlaceAndRenderEveryKindWithoutAllocating)
{
    ModuleHarness h;
    ModulePoolSet pools;
    // The Effect takes its inner instance from these pools, so they must be in place before the
    // first Init.
    h.globals->modulePools = &pools;
    pools.SetInstanceInitialiser(&InitModuleOutputs);
    EffectRecord record{};
    auto& effect = h.Make<EffectModuleInstance>(ModuleKind::Effect, record);
    h.Connect(&effect.common, 0);
    h.Connect(&effect.common, 1);
    float in[2][kEffectBlock];
    for (int i = 0; i < kEffectBlock; ++i)
    {
        in[0][i] = 0.4f * std::sin(0.3f * static_cast<float>(i));
        in[1][i] = -in[0][i];
    }

    AllocationWatch watch;
    for (const ModuleKind kind : kEffectKinds)
    {
        if (!IsEffectInnerKind(ToInt(kind)))
            continue;
        std::int16_t stored[40] = {};
        stored[9] = 16256;
        // The inner kind travels in the high byte of word 11, so kind 5 would be stored as 1280.
        stored[11] = static_cast<std::int16_t>(ToInt(kind) << 8);
        for (int n = 17; n < 40; ++n)
            stored[n] = 8128;
        GetModuleLoader(ToInt(ModuleKind::Effect))(stored, 40, &record, h.globals.get());
        h.Init(&effect.common, ModuleKind::Effect, &record);
        ASSERT_NE(effect.inner, nullptr) << ToInt(kind);
        for (int block = 0; block < 50; ++block)
        {
            // Moves parameters 10 to 21 in turn, with values 8000 to 8049, between rendered
            // blocks.
            GetModuleSetter(ToInt(ModuleKind::Effect))(8000 + block, 10 + block % 12, nullptr, nullptr, nullptr,
                                                       nullptr, &record, h.globals.get());
            ProcessEffectSlot(&effect, EffectInputPair{in[0], in[1]}, nullptr, 0);
        }
    }
    // Released before the watch stops, so giving back the last inner effect is held to the same
    // rule.
    ReleaseModule(&effect.common);
    EXPECT_EQ(watch.Stop(), 0);
    EXPECT_FALSE(h.globals->errors.IsRaised());
}

} // namespace
} // namespace Morvane::Kelto
