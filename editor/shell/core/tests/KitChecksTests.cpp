/*
 * Checks HasNoPhysicalModelInstrument by filling a kit with "Sample" and changing one slot per
 * row.
 */
#include "editor/shell/core/KitChecks.h"

#include "model/preset/ZRKPreset.h"

#include <gtest/gtest.h>

namespace Morvane::Kelto {
namespace {

TEST(KitChecksTest, AKitWithAPhysicalModelOrRexSlotIsRefusedWhereverTheSlotIs)
{
    struct Case
    {
        int slot;
        const char* generator;
        bool expected;
    };
    // The refusing names sit in slots 0 and 15, so a scan that skips either end fails. "rex"
    // passes because case counts.
    const Case cases[] = {
        { 0, "Physical Model", false }, { 15, "Rex", false }, { 7, "Analog", true },
        { 7, "Sample", true },          { 7, "rex", true },   { 16, "Rex", true }, // no slot 16
    };
    for (const Case& c : cases)
    {
        // Made anew for each row, so no earlier generator remains.
        ZRKPreset kit(nullptr, juce::File(), ZRKPreset::kTagName);
        for (int slot = 0; slot < ZRKPreset::kInstrumentCount; ++slot)
            kit.SetInstrumentAttribute(slot, ZRKPreset::kGenerator, "Sample", false);
        kit.SetInstrumentAttribute(c.slot, ZRKPreset::kGenerator, c.generator, false);
        EXPECT_EQ(HasNoPhysicalModelInstrument(&kit), c.expected) << c.slot << " " << c.generator;
    }
    // No kit at all also passes.
    EXPECT_TRUE(HasNoPhysicalModelInstrument(nullptr));
}

} // namespace
} // namespace Morvane::Kelto
