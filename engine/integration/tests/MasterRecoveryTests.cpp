// One bad block from a part (a NaN and an infinity on its output, as a float sample file
// holding them gives) must not leave the shared master section broken: once the part is
// clean again, the sends, the master inserts, the beat repeater, the final filters and the
// output stage play finite samples again.

#include "KitKernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>

namespace Morvane::Kelto::Testing {
namespace {

constexpr int kFrames = PluginSoftwareKernel::kBlockFrames;

// Part 0's output gets a NaN and an infinity in one block, after its inserts wrote it.
class PoisonedPartKit : public KitKernel
{
public:
    bool poisonNext = false;

    void RenderPartInserts() override
    {
        KitKernel::RenderPartInserts();
        if (!std::exchange(poisonNext, false))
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
            GraphSettings voice;
            voice.attackMs = 1.0f;
            voice.sustain = 1.0f;
            voice.releaseMs = 5.0f;
            ASSERT_TRUE(kit->LoadPart(0, voice));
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
            for (int b = 0; b < 3000; ++b)
            {
                kit->Block();
                bool finite = true;
                for (int s = 0; s < kFrames; ++s)
                    finite = finite && std::isfinite(kit->Channel(0)[s]) && std::isfinite(kit->Channel(1)[s]);
                finiteBlocks[k] = finite ? finiteBlocks[k] + 1 : 0;
                if (finite && b >= 2000)
                    for (int s = 0; s < kFrames; ++s)
                        latePeak[k] = std::max(latePeak[k], std::fabs(kit->Channel(0)[s]));
            }
        }
        ASSERT_GT(latePeak[1], 0.0f);
        EXPECT_GT(finiteBlocks[0], 2000) << "the main pair is still not finite";
        EXPECT_GT(latePeak[0], 0.5f * latePeak[1]) << "the main pair stays quieter than without the bad block";
    }
}

} // namespace
} // namespace Morvane::Kelto::Testing
