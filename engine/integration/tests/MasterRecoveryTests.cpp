// One bad block from a part (a NaN and an infinity on its output, as a float sample file
// holding them gives) must not leave the shared master section broken: once the part is
// clean again, the sends, the master inserts, the beat repeater, the final filters and the
// output stage play finite samples again; and one bad block from a part's voices must not
// leave that part, or the other part of its pair, silent.

#include "KitKernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>

namespace Morvane::Kelto::Testing {
namespace MasterRecoveryTests {

constexpr int kFrames = PluginSoftwareKernel::kBlockFrames;
// Blocks played after the bad one, and those of them after which the output must be finite
// throughout and as loud as its twin's: a stage that keeps a NaN, or stays silent, does so
// for good, so a longer run shows nothing more.
constexpr int kRunBlocks = 1500;
constexpr int kSettledBlocks = 1000;

// Part 0 gets a NaN and an infinity in one block: on its output after its inserts wrote it,
// or (voices) on what its voices summed, as the bus filter and the inserts take it.
class PoisonedPartKit : public KitKernel
{
public:
    bool poisonNext = false;
    bool voices = false;

    void RenderPartInserts() override
    {
        const bool poison = std::exchange(poisonNext, false);
        if (poison && voices)
        {
            // Both forms of the sum: the pair's frames (left, right of part 0 first) and the
            // part's de-interleaved blocks.
            auto* frames = const_cast<float*>(GetPartPairArea(0));
            frames[4 * 3] = std::numeric_limits<float>::quiet_NaN();
            frames[4 * 9 + 1] = std::numeric_limits<float>::infinity();
            PartBuffer(0)[3] = std::numeric_limits<float>::quiet_NaN();
            PartBuffer(1)[9] = std::numeric_limits<float>::infinity();
        }
        KitKernel::RenderPartInserts();
        if (!poison || voices)
            return;
        float* left = nullptr;
        float* right = nullptr;
        ProductProgram(0).GetOutputSamples(left, right);
        left[3] = std::numeric_limits<float>::quiet_NaN();
        right[9] = std::numeric_limits<float>::infinity();
    }
};

TEST(MasterRecovery, OneBadBlockFromAPartLeavesNoMasterStageBroken)
{
    struct Case
    {
        const char* name;
        ModuleKind sends[2];
        ModuleKind inserts[2];
        std::uint8_t select; // 0 the stereo filter, 1 the multimode filter
        std::int32_t limiter;
    };
    const Case cases[] = {
        {"reverb and dub delay sends, stereo filter", {ModuleKind::Reverb2, ModuleKind::MDADubDelay},
         {ModuleKind::Compressor, ModuleKind::MDALimiter}, 0, 0},
        {"chorus and flanger sends, multimode filter, limiter", {ModuleKind::Chorus, ModuleKind::MDAFlanger},
         {ModuleKind::ParamEQ, ModuleKind::AnalogDualPhaser}, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The same kit twice, one of them given the bad block: after it, the first's main
        // pair must be finite again and sound as loud as the second's.
        float latePeak[2] = {};
        int finiteBlocks[2] = {};
        for (int k = 0; k < 2; ++k)
        {
            auto kit = std::make_unique<PoisonedPartKit>();
            kit->WriteMasterSection(0.5f, 0.5f);
            ASSERT_TRUE(kit->LoadPart(0, HeldKitVoice(false)));
            for (int e = 0; e < 2; ++e)
            {
                kit->WriteRecord(0, ModuleKind::Effect, e, kit->EffectRecordOf(c.inserts[e], 1.0f));
                kit->WriteRecord(0, ModuleKind::Effect, 2 + e, kit->EffectRecordOf(c.sends[e], 1.0f));
            }
            std::vector<std::uint8_t> top = kit->DefaultRecord(ModuleKind::ZRKTopSpec, 0);
            std::memcpy(top.data() + 28, &c.limiter, 4);
            kit->WriteRecord(0, ModuleKind::ZRKTopSpec, 0, top);
            kit->SetMasterChainSelect(c.select);
            kit->NoteOn(0, 60);
            for (int b = 0; b < 20; ++b)
                kit->Block();
            kit->poisonNext = k == 0;
            for (int b = 0; b < kRunBlocks; ++b)
            {
                kit->Block();
                bool finite = true;
                for (int s = 0; s < kFrames; ++s)
                    finite = finite && std::isfinite(kit->Channel(0)[s]) && std::isfinite(kit->Channel(1)[s]);
                finiteBlocks[k] = finite ? finiteBlocks[k] + 1 : 0;
                if (finite && b >= kSettledBlocks)
                    for (int s = 0; s < kFrames; ++s)
                        latePeak[k] = std::max(latePeak[k], std::fabs(kit->Channel(0)[s]));
            }
        }
        ASSERT_GT(latePeak[1], 0.0f);
        EXPECT_GT(finiteBlocks[0], kSettledBlocks) << "the main pair is still not finite";
        EXPECT_GT(latePeak[0], 0.5f * latePeak[1]) << "the main pair stays quieter than without the bad block";
    }
}

// Parts 0 and 1 share their pair's bus filter; part 0 has two inserts that keep what they
// are fed (a reverb, a delay with feedback). A bad block from part 0's voices must leave
// neither part broken, with the bus filter running or not: both outputs finite again and as
// loud as a twin kit's without it.
TEST(MasterRecovery, OneBadBlockFromAPartsVoicesLeavesNeitherPartOfItsPairBroken)
{
    for (const bool busFilter : {true, false})
    {
        SCOPED_TRACE(busFilter ? "bus filter" : "no bus filter");
        float latePeak[2][2] = {};
        int finiteBlocks[2][2] = {};
        for (int k = 0; k < 2; ++k)
        {
            auto kit = std::make_unique<PoisonedPartKit>();
            kit->voices = true;
            kit->WriteMasterSection(0.5f, 0.0f);
            for (int p = 0; p < 2; ++p)
            {
                ASSERT_TRUE(kit->LoadPart(p, HeldKitVoice(true)));
                // Mode 1 keeps the pair's filter, mode 2 with both switches off drops it.
                kit->parameters.values[static_cast<std::size_t>(223 + p)] = busFilter ? 0.5f : 1.0f;
            }
            kit->WriteRecord(1, ModuleKind::Effect, 0, kit->EffectRecordOf(ModuleKind::Reverb2, 0.5f));
            kit->WriteRecord(1, ModuleKind::Effect, 1, kit->EffectRecordOf(ModuleKind::MDADubDelay, 0.5f));
            kit->NoteOn(0, 60);
            kit->NoteOn(1, 64);
            for (int b = 0; b < 20; ++b)
                kit->Block();
            ASSERT_EQ(kit->GetFilteredPartMask() & 3u, busFilter ? 3u : 0u);
            kit->poisonNext = k == 0;
            for (int b = 0; b < kRunBlocks; ++b)
            {
                kit->Block();
                for (int p = 0; p < 2; ++p)
                {
                    float* left = nullptr;
                    float* right = nullptr;
                    kit->ProductProgram(p).GetOutputSamples(left, right);
                    bool finite = true;
                    for (int s = 0; s < kFrames; ++s)
                        finite = finite && std::isfinite(left[s]) && std::isfinite(right[s]);
                    finiteBlocks[k][p] = finite ? finiteBlocks[k][p] + 1 : 0;
                    if (finite && b >= kSettledBlocks)
                        for (int s = 0; s < kFrames; ++s)
                            latePeak[k][p] = std::max(latePeak[k][p], std::fabs(left[s]));
                }
            }
        }
        for (int p = 0; p < 2; ++p)
        {
            SCOPED_TRACE(testing::Message() << "part " << p);
            ASSERT_GT(latePeak[1][p], 0.0f);
            EXPECT_GT(finiteBlocks[0][p], kSettledBlocks) << "the part's output is still not finite";
            EXPECT_GT(latePeak[0][p], 0.5f * latePeak[1][p]) << "the part stays quieter than without the bad block";
        }
    }
}

} // namespace MasterRecoveryTests
} // namespace Morvane::Kelto::Testing
