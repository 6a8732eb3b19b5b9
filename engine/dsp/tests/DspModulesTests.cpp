// Registration: every role the kind table gives the sound kinds has its body, and every
// effect kind a slot offers has its DSP.

#include "AnyKindRig.h"

#include "interface/EffectKinds.h"

#include <string>
#include <utility>

namespace Morvane::Kelto {
namespace {

using namespace Testing;

TEST(DspModules, EveryRoleOfTheSoundKindsHasItsBody)
{
    for (const KindUnderTest& k : kRenderingKinds)
    {
        SCOPED_TRACE(std::to_string(ToInt(k.kind)));
        const std::uint8_t roles = GetModuleRoles(ToInt(k.kind));
        const ModuleKindOps ops = GetModuleKindOps(ToInt(k.kind));
        EXPECT_EQ((roles & kRoleInit) != 0, ops.init != nullptr);
        EXPECT_EQ((roles & kRoleProcess) != 0, ops.process != nullptr);
        EXPECT_EQ((roles & kRoleRelease) != 0, ops.release != nullptr);
        EXPECT_NE(ops.setParameter, nullptr);
        EXPECT_NE(ops.loadParameters, nullptr);
        EXPECT_EQ(ops.processEffect, nullptr);
    }
}

// Every kind a slot offers has its DSP registered under the engine's module kind of the same
// name and code.
TEST(DspModules, EveryOfferedEffectKindHasItsBody)
{
    const std::pair<EffectKind, ModuleKind> sameCodes[] = {
        {EffectKind::Reverb2, ModuleKind::Reverb2}, {EffectKind::Bypass, ModuleKind::Bypass},
        {EffectKind::BitCrusher, ModuleKind::BitCrusher}, {EffectKind::Chorus, ModuleKind::Chorus},
        {EffectKind::Delay, ModuleKind::Delay}, {EffectKind::Reverb, ModuleKind::Reverb},
        {EffectKind::PlateReverb, ModuleKind::PlateReverb}, {EffectKind::Distortion, ModuleKind::Distortion},
        {EffectKind::ParamEQ, ModuleKind::ParamEQ}, {EffectKind::AnalogDualPhaser, ModuleKind::AnalogDualPhaser},
        {EffectKind::Compressor, ModuleKind::Compressor}, {EffectKind::MDADegrade, ModuleKind::MDADegrade},
        {EffectKind::MDAFlanger, ModuleKind::MDAFlanger}, {EffectKind::MDARoundPanner, ModuleKind::MDARoundPanner},
        {EffectKind::MDASubBass, ModuleKind::MDASubBass}, {EffectKind::MDALimiter, ModuleKind::MDALimiter},
        {EffectKind::Scratcher, ModuleKind::Scratcher}, {EffectKind::MMChorus, ModuleKind::MMChorus},
        {EffectKind::MDADubDelay, ModuleKind::MDADubDelay}, {EffectKind::MDADetune, ModuleKind::MDADetune},
        {EffectKind::MDALeslie, ModuleKind::MDALeslie}, {EffectKind::VocalFilter, ModuleKind::VocalFilter},
        {EffectKind::ParamEq10, ModuleKind::ParamEq10},
    };
    for (const auto& [effect, module] : sameCodes)
        EXPECT_EQ(ToInt(effect), ToInt(module));
    for (const EffectDescriptor& row : kEffectDescriptors)
    {
        const int kind = ToInt(row.kind);
        SCOPED_TRACE(std::to_string(kind));
        if (row.offeredIn == kOfferedNowhere)
            continue;
        const ModuleKindOps ops = GetModuleKindOps(kind);
        EXPECT_TRUE(IsEffectInnerKind(kind));
        EXPECT_NE(ops.processEffect, nullptr);
        // A kind with parameters reads them from its stored record.
        EXPECT_EQ(ops.loadParameters != nullptr, !row.mainParameters.empty());
    }
}

} // namespace
} // namespace Morvane::Kelto
