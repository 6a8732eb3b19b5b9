// The long kind names: every name leads back to its kind, the codes without a name have
// none, and a lookup is exact.

#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleKindNames.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace Morvane::Kelto {
namespace {

// Each kind is taken from number to name and back. Kinds 71 and 77 to 81 are six gaps, so 108
// kinds leave 102 names; adding a kind or naming a gap means updating the gap test or the total
// below.
TEST(ModuleKindNames, EveryNamedKindIsFoundByItsNameAndNamesAreUnique)
{
    // The set holds strings, not pointers, so equal text at two addresses still counts as a
    // duplicate.
    std::set<std::string> names;
    for (int kind = 0; kind < kModuleKindCount; ++kind)
    {
        const char* name = GetModuleKindName(kind);
        const bool unnamed = kind == 71 || (kind >= 77 && kind <= 81);
        ASSERT_EQ(name == nullptr, unnamed) << kind;
        if (name == nullptr)
            continue;
        EXPECT_EQ(FindModuleKindByName(name), kind) << name;
        EXPECT_TRUE(names.insert(name).second) << name;
    }
    EXPECT_EQ(names.size(), 102u);
}

// Case and trailing spaces count in a lookup. A failed lookup gives -1, while a number outside the
// range gives a null name.
TEST(ModuleKindNames, SpotChecksAndExactLookup)
{
    EXPECT_STREQ(GetModuleKindName(ToInt(ModuleKind::Mixer20)), "Mixer20");
    EXPECT_STREQ(GetModuleKindName(ToInt(ModuleKind::ParamEq10)), "ParamEq10");
    EXPECT_STREQ(GetModuleKindName(ToInt(ModuleKind::ParamEQ)), "ParamEQ");
    EXPECT_STREQ(GetModuleKindName(ToInt(ModuleKind::GlobalKernelSettings)), "GlobalKernelSettings");
    EXPECT_EQ(GetModuleKindName(-1), nullptr);
    EXPECT_EQ(GetModuleKindName(kModuleKindCount), nullptr);
    EXPECT_EQ(FindModuleKindByName("Noise"), 43);
    EXPECT_EQ(FindModuleKindByName("noise"), -1);
    EXPECT_EQ(FindModuleKindByName("Noise "), -1);
    EXPECT_EQ(FindModuleKindByName(""), -1);
}

} // namespace
} // namespace Morvane::Kelto
