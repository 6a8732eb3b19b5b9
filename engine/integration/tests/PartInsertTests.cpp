// The parts' insert chain with Bypass Effects (a new kit's inserts) as the kernel renders it,
// against the same kit whose Bypass renders and mixes in two steps.

#include "KitKernel.h"

#include "dsp/ReverbModules.h"
#include "engine/filters/VectorMath.h"
#include "testing/AllocationWatch.h"
#include "testing/SignalAnalysis.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include <xmmintrin.h>

namespace Morvane::Kelto::Testing {
namespace PartInsertTests {

constexpr int kFrames = PluginSoftwareKernel::kBlockFrames;

// The Bypass's own render under another name: the slot does not fuse it with its mix step.
void BypassInTwoSteps(ModuleInstance* instance, const EffectInputPair& inputs, const float* gains,
                      std::uint32_t word)
{
    BypassModule::ProcessEffect(instance, inputs, gains, word);
}

// The Bypasses' chain form, counting the parts whose two inserts it renders.
int g_chainsFused = 0;

void CountedBypassChain(ModuleInstance* first, ModuleInstance* second, const EffectInputPair& inputs,
                        const float* gains, const float (&mixes)[4])
{
    ++g_chainsFused;
    BypassModule::ProcessEffectChain(first, second, inputs, gains, mixes);
}

struct InsertSetting
{
    ModuleKind kind;
    float mix;
    bool bypassed;
};

// Part p's two inserts: Bypass dry, half and fully wet, bypassed, and beside another kind.
constexpr InsertSetting kInserts[][2] = {
    {{ModuleKind::Bypass, 0.0f, false}, {ModuleKind::Bypass, 0.0f, false}},
    {{ModuleKind::Bypass, 0.5f, false}, {ModuleKind::Bypass, 1.0f, false}},
    {{ModuleKind::Bypass, 1.0f, false}, {ModuleKind::Bypass, 0.0f, true}},
    {{ModuleKind::Distortion, 0.5f, false}, {ModuleKind::Bypass, 0.3f, false}},
    {{ModuleKind::Bypass, 0.0f, true}, {ModuleKind::Compressor, 0.7f, false}},
};

std::unique_ptr<KitKernel> MakeKit(float rate)
{
    auto kit = std::make_unique<KitKernel>();
    kit->SetSampleRate(rate, 512);
    kit->WriteMasterSection(0.5f, 0.25f);
    for (int p = 0; p < 16; ++p)
    {
        GraphSettings s;
        s.attackMs = 1.0f;
        s.sustain = 1.0f;
        s.filter = p % 3 != 0;
        s.pan = p % 4 == 1 ? 0.5f : 0.0f; // a few parts not mono
        EXPECT_TRUE(kit->LoadPart(p, s)) << p;
        const auto& inserts = kInserts[p % std::size(kInserts)];
        for (int i = 0; i < 2; ++i)
        {
            std::vector<std::uint8_t> record = kit->EffectRecordOf(inserts[i].kind, inserts[i].mix);
            record[kEffectRecordBypassByte] = inserts[i].bypassed ? 1 : 0;
            kit->WriteRecord(p + 1, ModuleKind::Effect, i, record);
        }
        // Part filters on for the even parts, off for the odd.
        kit->parameters.values[static_cast<std::size_t>(223 + p)] = p % 2 == 0 ? 0.0f : 1.5f;
    }
    return kit;
}

// Every output channel of every block, to the bit, at the three test rates, four and eight
// lanes to a register, with subnormals kept or flushed; the parts' notes start at different
// blocks, so the mixes fade in while buses go from silence to sound. The parts with two
// Bypass inserts render them in one pass. The kernel's blocks neither allocate nor lock nor
// open files on the way.
TEST(KitPartInserts, BypassInsertsGiveTheSamplesOfTheirTwoStepForm)
{
    const unsigned savedMode = _mm_getcsr();
    g_chainsFused = 0;
    for (const float rate : Morvane::Testing::kTestRates)
        for (const bool fourLanes : {false, true})
            for (const bool flush : {false, true})
            {
                SCOPED_TRACE(testing::Message() << "rate " << rate << " four lanes " << fourLanes << " flush " << flush);
                const FourLaneScope width(fourLanes);
                auto kit = MakeKit(rate);
                auto reference = MakeKit(rate);
                ASSERT_TRUE(RegisterMixedEffectChain(ToInt(ModuleKind::Bypass), &BypassModule::ProcessEffectMixed,
                                                     &CountedBypassChain));
                // The kinds are registered once a kernel is made.
                const ModuleKindOps own = GetModuleKindOps(ToInt(ModuleKind::Bypass));
                ASSERT_EQ(own.processEffect, &BypassModule::ProcessEffect);
                ModuleKindOps twoSteps = own;
                twoSteps.processEffect = &BypassInTwoSteps;
                _mm_setcsr(flush ? (savedMode | 0x8040u) : savedMode);
                bool monoSeen = false;
                for (int block = 0; block < 48; ++block)
                {
                    if (block % 3 == 0 && block / 3 < 16)
                        for (KitKernel* k : {kit.get(), reference.get()})
                            k->NoteOn(block / 3, 48 + block);
                    Morvane::Testing::AllocationWatch watch;
                    kit->Block();
                    watch.Stop();
                    EXPECT_EQ(watch.Seen().Total(), 0) << "block " << block << ": " << watch.Seen();
                    ASSERT_TRUE(RegisterModuleKindOps(ToInt(ModuleKind::Bypass), twoSteps));
                    reference->Block();
                    ASSERT_TRUE(RegisterModuleKindOps(ToInt(ModuleKind::Bypass), own));
                    ASSERT_EQ(std::memcmp(kit->out.data(), reference->out.data(), kit->out.size() * sizeof(float)), 0)
                        << "block " << block;
                    float* left = nullptr;
                    float* right = nullptr;
                    kit->ProductProgram(0).GetOutputSamples(left, right);
                    monoSeen = monoSeen || (left[0] != 0.0f && std::memcmp(left, right, sizeof(float) * kFrames) == 0);
                }
                _mm_setcsr(savedMode);
                EXPECT_TRUE(monoSeen) << "part 0 never played a mono bus";
                EXPECT_GT(g_chainsFused, 0);
                g_chainsFused = 0;
                EXPECT_FALSE(kit->Globals()->errors.IsRaised());
            }
    ASSERT_TRUE(RegisterMixedEffectChain(ToInt(ModuleKind::Bypass), &BypassModule::ProcessEffectMixed,
                                         &BypassModule::ProcessEffectChain));
}

} // namespace PartInsertTests
} // namespace Morvane::Kelto::Testing
