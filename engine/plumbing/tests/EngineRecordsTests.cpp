/*
 * Checks the bit counter and the module parameter values: how a registered descriptor table turns
 * a 64-bit input into a value of the right width, and how that value is copied out. The fixture
 * registers one table for kind 107, MakeModuleParamValue looks the parameter up in it, and Length
 * and CopyTo then work from the value's own kind.
 */
#include "engine/plumbing/EngineRecords.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Morvane::Kelto;

TEST(CountBits, CountsEverySetBit)
{
    struct Case
    {
        std::uint32_t word;
        int bits;
    };
    for (Case c : {Case{0, 0}, Case{0xFFFFFFFFu, 32}, Case{0x80000001u, 2}, Case{0x40000000u, 1}, Case{0x55555555u, 16},
                   Case{0x0000F0F0u, 8}})
        EXPECT_EQ(CountBits(c.word), c.bits) << std::hex << c.word;
}

namespace {

// A test kind (107) whose parameter n has value kind n: 0-10 and 12.
const ModuleParamDescriptor kDescriptors[] = {
    {0, 1, 0}, {1, 1, 1}, {2, 2, 2}, {3, 2, 4}, {4, 4, 6}, {5, 4, 10}, {6, 8, 14},
    {7, 8, 22}, {8, 4, 30}, {9, 8, 34}, {10, 16, 42}, {12, 2, 58},
};

class ParamValues : public testing::Test
{
protected:
    // The registration outlives a test, so TearDown takes it back with a null table and a count of
    // 0. The 12 is the number of rows in kDescriptors.
    void SetUp() override { RegisterModuleParamDescriptors(107, kDescriptors, 12); }
    void TearDown() override { RegisterModuleParamDescriptors(107, nullptr, 0); }
};

} // namespace

TEST_F(ParamValues, ValueTakesTheWidthOfItsDescriptorKind)
{
    const int widths[] = {1, 1, 2, 2, 4, 4, 8, 8, 4, 8};
    for (int parameter = 0; parameter < 10; ++parameter)
    {
        SCOPED_TRACE(parameter);
        ModuleParamValue v;
        // The low bytes are kept, lowest first, so a width of 2 leaves 88 77 and six zero bytes.
        MakeModuleParamValue(v, 107, parameter, 0x1122334455667788ull);
        EXPECT_EQ(v.valueKind, parameter);
        EXPECT_EQ(v.Length(), widths[parameter]);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(v.value.bytes[i], i < widths[parameter] ? static_cast<std::uint8_t>(0x88 - 0x11 * i) : 0);
    }

    // Kinds above 9, unknown parameters and unknown kinds are invalid.
    for (auto [kind, parameter] : {std::pair{107, 10}, {107, 11}, {107, 12}, {107, -1}, {5, 0}, {108, 0}})
    {
        SCOPED_TRACE(testing::Message() << kind << "/" << parameter);
        ModuleParamValue v;
        // Starts from a valid kind, so a call that left the value alone would fail the check
        // below.
        v.valueKind = 4;
        MakeModuleParamValue(v, kind, parameter, 7);
        EXPECT_EQ(v.valueKind, kParamValueInvalid);
        EXPECT_EQ(v.Length(), -1);
    }
    EXPECT_EQ(GetModuleParamDescriptor(107, 2)->offset, 2);
    EXPECT_EQ(GetModuleParamDescriptor(107, 12), nullptr);
}

TEST_F(ParamValues, CopyRefusesAShortDestinationAndZeroFillsALongOne)
{
    ModuleParamValue v;
    MakeModuleParamValue(v, 107, 2, 0xBEEF);

    std::uint8_t dest[6];
    std::memset(dest, 0x77, sizeof(dest));
    EXPECT_EQ(v.CopyTo(dest, 1), -1);
    for (std::uint8_t b : dest)
        EXPECT_EQ(b, 0x77);

    EXPECT_EQ(v.CopyTo(dest, 4), 0);
    const std::uint8_t expected[6] = {0xEF, 0xBE, 0, 0, 0x77, 0x77};
    EXPECT_EQ(std::memcmp(dest, expected, 6), 0);

    const std::uint8_t text[5] = {'a', 'b', 'c', 'd', 'e'};
    ModuleParamValue s;
    s.valueKind = kParamValueString;
    // The text has no terminator. Its length comes from byteLength, and the sixth byte of dest
    // becomes 0 through the zero fill.
    s.byteLength = 5;
    s.value.string = text;
    std::memset(dest, 0x77, sizeof(dest));
    EXPECT_EQ(s.CopyTo(dest, 4), -1);
    EXPECT_EQ(dest[0], 0x77);
    EXPECT_EQ(s.CopyTo(dest, 6), 0);
    const std::uint8_t expectedText[6] = {'a', 'b', 'c', 'd', 'e', 0};
    EXPECT_EQ(std::memcmp(dest, expectedText, 6), 0);

    ModuleParamValue invalid;
    EXPECT_EQ(invalid.CopyTo(dest, 6), -1);
}
