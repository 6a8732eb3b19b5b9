// The effect kind table walked row by row: every kind named once, its panel skin and
// parameter file shipped, its parameters inside its own record, a fresh effect of each kind
// the same record, word for word, as before the kinds became one table, and every place that
// keys by kind (the engine's kind and name, the DSP's registration, the panel skin) holding
// the row's kind as the row describes it.

#include "dsp/DspModules.h"
#include "engine/modules/ModuleDispatch.h"
#include "engine/modules/ModuleKind.h"
#include "engine/modules/ModuleKindNames.h"
#include "engine/product/DefaultModuleRecords.h"
#include "interface/EffectKinds.h"
#include "model/FxSlotCatalogue.h"
#include "model/ModulePinNames.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace Morvane::Kelto {
namespace {

const std::filesystem::path kResources = std::filesystem::path(KELTO_SOURCE_DIR) / "resources";

// Words of the kind's record embedded in a fresh Effect record, header included.
int EmbeddedLength(int kind)
{
    std::array<std::int16_t, 40> record{};
    if (FillDefaultFxRecord(kind, 0, 0, record.data()) == 0)
        return 0;
    return record[kEffectEmbeddedWord + 2];
}

TEST(EffectKindTable, EveryKindIsNamedOnceAndItsSkinsAreShipped)
{
    std::set<int> kinds;
    std::set<std::string> names;
    for (const EffectDescriptor& row : kEffectDescriptors)
    {
        const int kind = ToInt(row.kind);
        SCOPED_TRACE(kind);
        EXPECT_TRUE(kinds.insert(kind).second) << "kind listed twice";
        if (row.shortName != nullptr)
        {
            EXPECT_TRUE(names.insert(row.shortName).second) << row.shortName;
            EXPECT_STRNE(row.shortName, "-");
        }
        // A kind a menu offers shows a name (the empty slot shows "-") and has a panel of its own.
        if (row.offeredIn != kOfferedNowhere && row.kind != EffectKind::Bypass)
        {
            EXPECT_NE(row.shortName, nullptr);
            EXPECT_STRNE(row.panelSkin, EffectKindTables::kBypassSkin);
            EXPECT_FALSE(row.mainParameters.empty());
        }
        ASSERT_NE(row.panelSkin, nullptr);
        EXPECT_TRUE(std::filesystem::is_regular_file(kResources / "GUI" / "FX" / row.panelSkin)) << row.panelSkin;
        if (row.parameterFile != nullptr)
        {
            EXPECT_TRUE(std::filesystem::is_regular_file(kResources / row.parameterFile)) << row.parameterFile;
        }
        EXPECT_GE(row.dryWet, 0.0);
        EXPECT_LE(row.dryWet, 1.0);
    }
}

TEST(EffectKindTable, ParametersSitInsideTheKindsOwnRecord)
{
    const std::set<int> divisors = {kEffectFullScale, 15, 9, 2, kEffectRaw};
    for (const EffectDescriptor& row : kEffectDescriptors)
    {
        const int kind = ToInt(row.kind);
        SCOPED_TRACE(kind);
        EXPECT_LE(row.mainParameters.size(), static_cast<std::size_t>(kFxEnableIndex));
        EXPECT_LE(row.secondParameters.size(), 16u);
        const int length = EmbeddedLength(kind);
        std::set<int> words;
        std::set<std::string> names, skinNames;
        for (const auto& block : {row.mainParameters, row.secondParameters})
            for (const EffectParameter& parameter : block)
            {
                SCOPED_TRACE(parameter.name);
                // Past the embedded record's 3-word header, inside its length.
                EXPECT_GE(parameter.word, 3);
                EXPECT_LT(parameter.word, length);
                EXPECT_TRUE(words.insert(parameter.word).second) << "two parameters on one word";
                EXPECT_TRUE(names.insert(parameter.name).second);
                if (parameter.skinName != nullptr)
                {
                    EXPECT_TRUE(skinNames.insert(parameter.skinName).second);
                }
                EXPECT_TRUE(divisors.contains(parameter.divisor)) << parameter.divisor;
            }
        for (const auto& list : {row.freshWords, row.fixedWords})
            for (const EffectRecordWord& word : list)
            {
                EXPECT_GE(word.word, kEffectEmbeddedWord + 3) << "over the headers";
                EXPECT_LT(word.word, kEffectRecordBytes / 2);
            }
    }
}

// A fresh effect of every kind in each kind of slot, with the fixed words applied: the records
// as they were before the table, pinned by a hash of their words.
TEST(EffectKindTable, FreshRecordsAreTheRecordsOfBefore)
{
    struct Case
    {
        int kind;
        int filled; // of the six records
        std::uint64_t hash;
    };
    const Case cases[] = {
        {22, 6, 0x6f1ef8bec589881dull}, {23, 6, 0x63902542b21d5a65ull}, {24, 6, 0x7065e2796883b205ull},
        {63, 6, 0x5c448d0007214f05ull}, {28, 6, 0x1b8208f296b13b11ull}, {32, 6, 0xb207ac43e5407651ull},
        {34, 6, 0x0ce10dba5f783eb9ull}, {40, 6, 0x47e958f7ea33aef9ull}, {30, 6, 0x4dc1324d3e0a431dull},
        {10, 6, 0x428256889a6c2af9ull}, {88, 6, 0xdf4c1e223e7bc641ull}, {89, 6, 0xc2c05fb8f9b8e4f5ull},
        {90, 6, 0x5b63f6d08c2dd2c9ull}, {91, 6, 0xaf87f276ca544965ull}, {92, 6, 0x11bf8ae6a03c7cf5ull},
        {94, 6, 0xfae44d0fa9dc5009ull}, {95, 6, 0xd7e3fd9948cd4b61ull}, {96, 6, 0x0a32717174b198a5ull},
        {97, 6, 0x991bb84949381035ull}, {98, 6, 0x0a94f33fb3ecdc9dull}, {99, 6, 0x8b1c785eafedbc0dull},
        {93, 0, 0xfcfda4c07d71b8a5ull}, {29, 6, 0x8c0047666ec0ffcdull},
    };
    ASSERT_EQ(std::size(cases), std::size(kEffectDescriptors)) << "a new kind needs its record pinned here";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        ASSERT_NE(FindEffectKind(c.kind), nullptr);
        std::uint64_t hash = 14695981039346656037ull;
        int filled = 0;
        for (int slot : {0, 16, 18})
            for (int instance : {0, 1})
            {
                std::array<std::int16_t, 40> record{};
                filled += FillDefaultFxRecord(c.kind, slot, instance, record.data());
                ApplyFxTypeFixups(c.kind, record.data());
                for (const std::int16_t word : record)
                    for (int shift : {0, 8})
                    {
                        hash ^= (static_cast<std::uint16_t>(word) >> shift) & 0xffu;
                        hash *= 1099511628211ull;
                    }
                if (filled > 0)
                {
                    EXPECT_EQ(record[9], static_cast<std::int16_t>(FindEffectKind(c.kind)->dryWet * 16256.0 + 0.5));
                }
            }
        EXPECT_EQ(filled, c.filled);
        EXPECT_EQ(hash, c.hash);
    }
}

// Each row against the engine, the DSP, the model and the panel skins: what reads the row gets
// what the row says, and what keys by kind has the kind.
TEST(EffectKindTable, EveryRowIsKnownWhereverKindsAreKeyed)
{
    ASSERT_TRUE(RegisterDspModules());
    for (const EffectDescriptor& row : kEffectDescriptors)
    {
        const int kind = ToInt(row.kind);
        SCOPED_TRACE(kind);
        // The engine's kind of the same code, named as the row names it and found by that name.
        ASSERT_TRUE(IsValidModuleKind(kind));
        ASSERT_NE(row.longName, nullptr);
        EXPECT_STREQ(GetModuleKindName(kind), row.longName);
        EXPECT_EQ(FindModuleKindByName(row.longName), kind);

        // The dispatch takes the row's roles, and the DSP registered a body for each of them.
        const std::uint8_t roles = GetModuleRoles(kind);
        EXPECT_EQ(roles, row.roles);
        const ModuleKindOps ops = GetModuleKindOps(kind);
        EXPECT_EQ((roles & kRoleInit) != 0, ops.init != nullptr);
        EXPECT_EQ((roles & kRoleProcessEffect) != 0, ops.processEffect != nullptr);
        EXPECT_EQ((roles & kRoleRelease) != 0, ops.release != nullptr);
        EXPECT_EQ((roles & kRoleSetParameter) != 0, ops.setParameter != nullptr);
        EXPECT_EQ((roles & kRoleLoadParameters) != 0, ops.loadParameters != nullptr);
        if ((roles & kRoleCommonInit) == 0) // the empty slot's graph role renders nothing
        {
            EXPECT_EQ((roles & kRoleProcess) != 0, ops.process != nullptr);
        }

        // A kind with DSP can live in an Effect: an instance pool, two outputs, a default record
        // that fits, pins in the modular editor. One without has none of these but its pool.
        const bool hasDsp = row.roles != 0;
        EXPECT_EQ(IsEffectInnerKind(kind), hasDsp);
        EXPECT_EQ(GetModulePoolClass(kind), static_cast<std::uint8_t>(row.pool));
        EXPECT_EQ(GetModuleOutputCount(kind), hasDsp ? 2 : 0);
        EXPECT_EQ(row.recordBytes != 0, hasDsp);
        EXPECT_EQ(GetDefaultModuleRecordBytes(kind), row.recordBytes);
        std::array<std::uint8_t, kEffectRecordBytes> effect{};
        EXPECT_EQ(FillEffectRecordDefaults(effect.data(), kind, 0, 0), hasDsp ? 1 : 0);
        EXPECT_EQ(GetModuleInputName(kind, 0) != nullptr, hasDsp);
        EXPECT_EQ(GetModuleOutputName(kind, 0) != nullptr, hasDsp);

        // The panel skin carries the kind menu every panel opens with.
        ASSERT_NE(row.panelSkin, nullptr);
        std::ifstream skin(kResources / "GUI" / "FX" / row.panelSkin);
        const std::string text{std::istreambuf_iterator<char>(skin), std::istreambuf_iterator<char>()};
        EXPECT_NE(text.find("title=\"SELECT_FX\""), std::string::npos) << row.panelSkin;
    }
}

} // namespace
} // namespace Morvane::Kelto
