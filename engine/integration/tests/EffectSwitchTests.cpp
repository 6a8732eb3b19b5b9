// The effects-off switch (3854) in the product kernel: while it is not 0 every effect slot,
// the parts' inserts and the master's, passes its input on; back at 0 each effect follows its
// own bypass again. Measured against the same kit with every effect bypassed by its own.

#include "KitKernel.h"

#include "interface/ParameterIds.h"
#include "testing/AllocationWatch.h"
#include "testing/SignalAnalysis.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace Morvane::Kelto::Testing {
namespace EffectSwitchTests {

constexpr int kFrames = PluginSoftwareKernel::kBlockFrames;
constexpr ParamId kSwitch = ParamId::SongMode; // the catalogue's name for the effects-off switch
constexpr float kHalfWet = 0.5f;           // a Bypass kind half wet plays 1.5 times its input

// Part 1 with a held voice; its first insert and the first master insert half-wet Bypass
// kinds, its second insert the same but bypassed by its own switch. `ownBypass` bypasses
// all three by their own.
std::unique_ptr<KitKernel> MakeKit(float rate, bool ownBypass)
{
    auto kit = std::make_unique<KitKernel>();
    kit->SetSampleRate(rate, 512);
    kit->WriteMasterSection(0.5f, 0.0f);
    EXPECT_TRUE(kit->LoadPart(0, HeldKitVoice(false)));
    auto place = [&](int part, int instance, bool bypassed) {
        std::vector<std::uint8_t> record = kit->EffectRecordOf(ModuleKind::Bypass, kHalfWet);
        record[kEffectRecordBypassByte] = bypassed ? 1 : 0;
        kit->WriteRecord(part, ModuleKind::Effect, instance, record);
    };
    place(1, 0, ownBypass);
    place(1, 1, true);
    place(0, 0, ownBypass);
    // As after the new effects' fade-in.
    kit->ProductProgram(0).Effect(0)->mix = kHalfWet;
    kit->ProductProgram(0).Effect(1)->mix = kHalfWet;
    auto* master = reinterpret_cast<EffectModuleInstance*>(kit->GetMasterModule(kFirstMasterEffectSlot));
    EXPECT_NE(master, nullptr);
    if (master != nullptr)
        master->mix = kHalfWet;
    return kit;
}

// The processor's way in: the value stored, then applied in the kernel.
void SetSwitch(KitKernel& kit, float value)
{
    kit.parameters.values[kSwitch] = value;
    Morvane::Testing::AllocationWatch watch;
    kit.OnParameterChanged(kSwitch, value, false);
    EXPECT_EQ(watch.Stop(), 0) << watch.Seen();
}

std::vector<float> PartOutput(KitKernel& kit)
{
    float* left = nullptr;
    float* right = nullptr;
    kit.ProductProgram(0).GetOutputSamples(left, right);
    return std::vector<float>(left, left + kFrames);
}

struct Phase
{
    std::vector<float> part, dryPart, main, dryMain;
};

// `blocks` blocks of both kits; the first `settle` are left out of the levels.
Phase Render(KitKernel& kit, KitKernel& dry, int blocks, int settle = 0)
{
    Phase phase;
    for (int b = 0; b < blocks; ++b)
    {
        Morvane::Testing::AllocationWatch watch;
        kit.Block();
        EXPECT_EQ(watch.Stop(), 0) << watch.Seen();
        dry.Block();
        if (b < settle)
            continue;
        const std::vector<float> part = PartOutput(kit);
        const std::vector<float> dryPart = PartOutput(dry);
        phase.part.insert(phase.part.end(), part.begin(), part.end());
        phase.dryPart.insert(phase.dryPart.end(), dryPart.begin(), dryPart.end());
        phase.main.insert(phase.main.end(), kit.Channel(0), kit.Channel(0) + kFrames);
        phase.dryMain.insert(phase.dryMain.end(), dry.Channel(0), dry.Channel(0) + kFrames);
    }
    return phase;
}

double Ratio(const std::vector<float>& x, const std::vector<float>& reference)
{
    return Morvane::Testing::Rms(x) / Morvane::Testing::Rms(reference);
}

TEST(EffectSwitch, OnBypassesEveryEffectOffGivesEachItsOwnBypassBack)
{
    for (const float rate : Morvane::Testing::kTestRates)
    {
        SCOPED_TRACE(testing::Message() << "rate " << rate);
        auto kit = MakeKit(rate, false);
        auto dry = MakeKit(rate, true);
        SetSwitch(*kit, 1.0f);
        kit->NoteOn(0, 60);
        dry->NoteOn(0, 60);

        // On: the kit plays what the kit without effects plays, to the bit.
        const Phase on = Render(*kit, *dry, 24);
        ASSERT_GT(Morvane::Testing::Rms(on.dryMain), 1e-3);
        EXPECT_EQ(on.part, on.dryPart);
        EXPECT_EQ(on.main, on.dryMain);

        // Off: the first insert and the master insert play (1.5 times each), the second
        // insert stays bypassed by its own switch.
        SetSwitch(*kit, 0.0f);
        const Phase off = Render(*kit, *dry, 24, 2);
        EXPECT_NEAR(Ratio(off.part, off.dryPart), 1.5, 1e-3);
        EXPECT_NEAR(Ratio(off.main, off.dryMain), 2.25, 0.05);

        // A controller's value between 0 and 1 counts as on, as the mixer shows it.
        SetSwitch(*kit, 64.0f / 127.0f);
        const Phase again = Render(*kit, *dry, 24, 4);
        EXPECT_EQ(again.part, again.dryPart);
        EXPECT_NEAR(Ratio(again.main, again.dryMain), 1.0, 0.01);
        EXPECT_FALSE(kit->Globals()->errors.IsRaised());
    }
}

// A project transfer ends with the store's values applied: the switch follows the store, which
// a new project or a loaded one may have changed without a change reaching the kernel, and an
// effect written while it is on stays silent.
TEST(EffectSwitch, TheStoredValueHoldsAfterAProjectTransfer)
{
    auto kit = MakeKit(44100.0f, false);
    auto dry = MakeKit(44100.0f, true);
    constexpr std::uint32_t kApplyStored = 83u | 45u << 8;
    kit->parameters.values[kSwitch] = 1.0f;
    ASSERT_EQ(kit->DispatchCommand(kApplyStored, {}), 0);
    std::vector<std::uint8_t> record = kit->EffectRecordOf(ModuleKind::Bypass, kHalfWet);
    kit->WriteRecord(1, ModuleKind::Effect, 1, record);
    kit->ProductProgram(0).Effect(1)->mix = kHalfWet;
    // The write rendered a block of the kit alone.
    dry->Block();
    kit->NoteOn(0, 60);
    dry->NoteOn(0, 60);
    const Phase on = Render(*kit, *dry, 8);
    EXPECT_EQ(on.part, on.dryPart);

    kit->parameters.values[kSwitch] = 0.0f;
    ASSERT_EQ(kit->DispatchCommand(kApplyStored, {}), 0);
    const Phase off = Render(*kit, *dry, 8, 2);
    EXPECT_NEAR(Ratio(off.part, off.dryPart), 2.25, 1e-3) << "both inserts play now";
}

} // namespace EffectSwitchTests
} // namespace Morvane::Kelto::Testing
