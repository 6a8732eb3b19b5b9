// Registration: every role the kind table gives the sound kinds has its body.

#include "AnyKindRig.h"

#include <string>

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

} // namespace
} // namespace Morvane::Kelto
