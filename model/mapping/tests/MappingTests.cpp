/*
 * Checks the curves and their tags first, then the Mapping that puts a value range and a text
 * format around a curve. The curve tests go through GetPotardMapping and so share its process-wide
 * cache: a curve made by one test is the same object in the next. They pin known points, inverses,
 * parsing and the exact error texts. The Mapping tests cover clamping, empty ranges, copies,
 * rounding and the offset between coarse and fine text.
 */
#include "model/mapping/Mapping.h"
#include "model/mapping/PotardMapping.h"

#include "base/core/Exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace Morvane::MappingTools {
namespace {

// Has to match the literal in ThrowNotWellFormed character for character; the source and line are
// appended after it.
const std::string kExpected = " - Expected: Type(Order), where order is a float and type can be X,InvX,Exp,BipolarExp,BipolarX";

// Hands back the exception text so that a test can compare all of it. A tag that is accepted
// yields the placeholder text, which fails the comparison instead of passing unnoticed.
std::string ErrorOf(const std::string& tag)
{
    try
    {
        GetPotardMapping(tag);
    }
    catch (const CException& e)
    {
        return e.what();
    }
    return "(nothing thrown)";
}

TEST(PotardMapping, KnownPointsBothWays)
{
    struct Case
    {
        const char* tag;
        float position;
        float value;
    };
    // The pairs can be worked out by hand: InvX(2) at 0.5 is 1 - 0.5 * 0.5 = 0.75, and X(0.5) at
    // 0.25 is the square root, 0.5. "X" and "InvX" without an order act as order 1, the straight
    // line.
    const Case cases[] = {
        {"X(2)", 0.5f, 0.25f},         {"InvX(2)", 0.5f, 0.75f},      {"BipolarX(3)", 0.25f, 0.4375f},
        {"BipolarX(2)", 0.25f, 0.375f}, {"BipolarX(2)", 0.75f, 0.625f}, {"linear", 0.3f, 0.3f},
        {"X", 0.3f, 0.3f},             {"InvX", 0.3f, 0.3f},          {"linear(5)", 0.3f, 0.3f},
        {"X(0.5)", 0.25f, 0.5f},       {"Exp(1)", 1.0f, 1.0f},        {"Exp(3)", 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.tag);
        const IPotardMapping& curve = GetPotardMapping(c.tag);
        EXPECT_NEAR(curve.ToValue(c.position), c.value, 1e-6f);
        EXPECT_NEAR(curve.ToPosition(c.value), c.position, 1e-6f);
    }
}

TEST(PotardMapping, EveryCurveIsInvertedByItsPositionAndKeepsItsEnds)
{
    // Exp(-2) belongs here because a negative order also makes the scale negative, about -1.157,
    // so the product still runs from 0 to 1.
    const char* tags[] = {"linear", "X(2)", "X(3.5)", "InvX(2)", "InvX(0.4)", "Exp", "Exp(4)", "Exp(-2)",
                          "BipolarExp(3)", "BipolarExp(0.5)", "BipolarX(3)", "BipolarX(2)", "BipolarX(1.5)"};
    for (const char* tag : tags)
    {
        SCOPED_TRACE(tag);
        const IPotardMapping& curve = GetPotardMapping(tag);
        EXPECT_NEAR(curve.ToValue(0.0f), 0.0f, 1e-6f);
        EXPECT_NEAR(curve.ToValue(1.0f), 1.0f, 1e-6f);
        for (int i = 0; i <= 20; ++i)
        {
            const float p = static_cast<float>(i) / 20.0f;
            // Looser than the end points: the trip rounds in both directions, and where a curve is
            // flat a small error in the value grows into a larger one in the position.
            EXPECT_NEAR(curve.ToPosition(curve.ToValue(p)), p, 2e-4f) << "position " << p;
        }
    }
}

// The centre is a special case in both families: BipolarExp takes its lower branch there, and
// BipolarX multiplies by a sign of 0.
TEST(PotardMapping, BipolarCurvesPassThroughTheCentre)
{
    for (const char* tag : {"BipolarExp(1)", "BipolarExp(3)", "BipolarExp(0.25)", "BipolarX(2)", "BipolarX(3)", "BipolarX(0.5)"})
    {
        SCOPED_TRACE(tag);
        const IPotardMapping& curve = GetPotardMapping(tag);
        EXPECT_FLOAT_EQ(curve.ToValue(0.5f), 0.5f);
        EXPECT_FLOAT_EQ(curve.ToPosition(0.5f), 0.5f);
    }
}

TEST(PotardMapping, ExpWithoutOrderHasOrderOneAndItsScale)
{
    // A cast to a reference throws when the object has another type, so a tag that picked the
    // wrong class fails here.
    const auto& curve = dynamic_cast<const ExponentialPotardMapping&>(GetPotardMapping("Exp"));
    EXPECT_EQ(curve.GetOrder(), 1.0f);
    EXPECT_FLOAT_EQ(curve.GetScale(), 1.0f / (std::exp(1.0f) - 1.0f));
    EXPECT_FLOAT_EQ(curve.ToValue(0.5f), (std::exp(0.5f) - 1.0f) / (std::exp(1.0f) - 1.0f));
}

TEST(PotardMapping, TagParsing)
{
    struct Case
    {
        const char* tag;
        const char* type;
        float order;
    };
    // Fixes how lenient the parser is: a missing closing parenthesis, trailing text, a blank or a
    // plus before the number and an exponent are all accepted.
    const Case cases[] = {
        {"linear", "linear", 1.0f}, {"X(2)", "X", 2.0f},        {"X(2", "X", 2.0f},
        {"X(2)junk", "X", 2.0f},    {"X( 2.5)", "X", 2.5f},     {"BipolarExp(-3)", "BipolarExp", -3.0f},
        {"X((2)", "X(", 2.0f},      {"Exp(1e1)", "Exp", 10.0f}, {"InvX(+4)", "InvX", 4.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.tag);
        std::string type;
        // Starts at 0, an order the parser never returns, so a missing assignment would show up.
        float order = 0.0f;
        ParseMappingTag(c.tag, type, order);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(order, c.order);
    }
    // The same leniency seen through the cache. For "linear(5)" the parser returns 5, but the
    // curve is built with order 1.
    EXPECT_EQ(GetPotardMapping("X(2").GetOrder(), 2.0f);
    EXPECT_EQ(GetPotardMapping("X(2)junk").GetOrder(), 2.0f);
    EXPECT_EQ(GetPotardMapping("linear(5)").GetOrder(), 1.0f);
}

TEST(PotardMapping, BadTagsThrowTheirTexts)
{
    const std::string notWellFormedLine = "(potardmappingutils::Line 51)";
    const std::string notFoundLine = "(potardmappingutils::Line 90)";
    // No number after the parenthesis, and orders that would give an infinite scale or 1/k.
    for (const char* tag : {"X()", "X(abc)", "Exp(", "X(0)", "Exp(0.0)", "BipolarX(nan)", "X(inf)", "X(1e50)", "X(+-2)"})
        EXPECT_EQ(ErrorOf(tag), "Not well formed mapping tag " + std::string(tag) + kExpected + notWellFormedLine);
    // These get past the parser and fail on the type, which must match exactly: "x" differs in
    // case, "X (2)" keeps the blank in its type, and "X((2)" keeps a parenthesis.
    for (const char* tag : {"x(2)", "X (2)", "Gong", "X((2)", "", "linearX"})
        EXPECT_EQ(ErrorOf(tag), "Potard Mapping not found " + std::string(tag) + notFoundLine);
    // Nothing was cached: the same tags throw again.
    EXPECT_NE(ErrorOf("X()").find("Not well formed"), std::string::npos);
    EXPECT_NE(ErrorOf("Gong").find("not found"), std::string::npos);
}

TEST(PotardMapping, OneObjectPerTagText)
{
    // The cache key is the raw text, not the parsed order, so "X(2)" and "X(2.0)" are equal curves
    // in two objects, and each keeps the tag it was asked for.
    EXPECT_EQ(&GetPotardMapping("X(2)"), &GetPotardMapping("X(2)"));
    EXPECT_NE(&GetPotardMapping("X(2)"), &GetPotardMapping("X(2.0)"));
    EXPECT_NE(&GetPotardMapping("linear"), &GetPotardMapping("linear(5)"));
    EXPECT_EQ(GetPotardMapping("X(2.0)").GetTag(), "X(2.0)");
}

TEST(Mapping, RangeWithLinearCurve)
{
    // Over a width of 48, the value 12 sits at (12 + 24) / 48 = 0.75. Values and positions outside
    // the range stop at its ends, and NaN lands on the lower end in both directions.
    const Mapping mapping(-24.0f, 24.0f, "linear");
    struct Case
    {
        float value;
        float position;
    };
    for (const Case& c : {Case{0.0f, 0.5f}, Case{12.0f, 0.75f}, Case{30.0f, 1.0f}, Case{-30.0f, 0.0f},
                          Case{std::numeric_limits<float>::quiet_NaN(), 0.0f}})
        EXPECT_FLOAT_EQ(mapping.ValueToPosition(c.value), c.position) << "value " << c.value;
    for (const Case& c : {Case{-24.0f, -1.0f}, Case{24.0f, 2.0f}, Case{0.0f, 0.5f}, Case{-24.0f, std::numeric_limits<float>::quiet_NaN()}})
        EXPECT_FLOAT_EQ(mapping.PositionToValue(c.position), c.value) << "position " << c.position;
}

TEST(Mapping, CurvedRangeBothWays)
{
    const Mapping mapping(100.0f, 200.0f, "X(2)");
    // The curve gives 0.25 at 0.5, and 100 + 0.25 * 100 is 125; the way back takes the square root
    // of 0.25.
    EXPECT_FLOAT_EQ(mapping.PositionToValue(0.5f), 125.0f);
    EXPECT_FLOAT_EQ(mapping.ValueToPosition(125.0f), 0.5f);
    // A curve giving no number (a negative order at the bottom end) still places the value.
    const Mapping negative(0.0f, 1.0f, "X(-2)");
    // Here pow(0, -0.5) is infinite, and the expected position is the top end, the same as for
    // value 1.
    EXPECT_FLOAT_EQ(negative.ValueToPosition(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(negative.ValueToPosition(1.0f), 1.0f);
}

TEST(Mapping, EmptyRange)
{
    // With equal ends the width is 0 and cannot be divided by, so every value maps to position 0
    // and every position to the one value.
    const Mapping mapping(3.0f, 3.0f, "X(2)");
    for (float value : {-1.0f, 3.0f, 10.0f})
        EXPECT_EQ(mapping.ValueToPosition(value), 0.0f);
    for (float position : {0.0f, 0.5f, 1.0f})
        EXPECT_EQ(mapping.PositionToValue(position), 3.0f);
}

TEST(Mapping, DefaultAndCopies)
{
    Mapping original;
    EXPECT_EQ(original.GetMin(), 0.0f);
    EXPECT_EQ(original.GetMax(), 1.0f);
    EXPECT_EQ(original.precision, -1);
    EXPECT_EQ(original.fineTunePrecision, -1);
    // Compares addresses: a default mapping refers to the cached linear curve, and the copy below
    // refers to the same object instead of owning another.
    EXPECT_EQ(&original.GetCurve(), &GetPotardMapping("linear"));

    original.precision = 2;
    original.fineTunePrecision = 3;
    const Mapping copy = original;
    EXPECT_EQ(copy.precision, 2);
    EXPECT_EQ(copy.fineTunePrecision, 3);
    EXPECT_EQ(&copy.GetCurve(), &original.GetCurve());
}

TEST(Mapping, FormatValueRoundsToThePrecisionShown)
{
    struct Case
    {
        int coarse;
        int fine;
        float value;
        bool inFine;
        // Null where the digits are too many to spell out; that case is checked by length and
        // ending.
        const char* text;
    };
    const float huge = 3.0e38f;
    // Ties round away from zero, 2.5 to "3" and -2.5 to "-3", where printf-style formatting
    // commonly gives the even neighbour 2.
    const Case cases[] = {
        // Automatic precision follows the magnitude.
        {-1, -1, 0.0f, false, "0.00"},
        {-1, -1, 0.5f, false, "0.500"},
        {-1, -1, 5.0f, true, "5.00"},
        {-1, -1, 50.0f, false, "50.0"},
        {-1, -1, 500.0f, false, "500"},
        {-1, -1, -0.25f, false, "-0.250"},
        // Coarse and fine precisions of one mapping.
        {0, 2, 3.47f, false, "3"},
        {0, 2, 3.47f, true, "3.47"},
        {0, 2, 2.5f, false, "3"},
        {0, 2, -2.5f, false, "-3"},
        // A rounded tiny negative value is zero, without a sign.
        {2, 2, -0.001f, false, "0.00"},
        // A negative precision other than -1 is automatic; a huge one is held at 15 decimals.
        {-7, -1, 5.0f, false, "5.00"},
        {400, -1, 1.5f, false, "1.500000000000000"},
        {2147483647, -1, huge, false, nullptr},
    };
    for (const Case& c : cases)
    {
        Mapping mapping(-1.0e38f, 1.0e38f, "linear");
        mapping.precision = c.coarse;
        mapping.fineTunePrecision = c.fine;
        const std::string text = mapping.FormatValue(c.value, c.inFine);
        SCOPED_TRACE(std::to_string(c.coarse) + "/" + std::to_string(c.fine) + " " + std::to_string(c.value));
        if (c.text != nullptr)
            EXPECT_EQ(text, c.text);
        else
        {
            EXPECT_LE(text.size(), Mapping::kMaxFormattedBytes);
            // Sixteen characters are the point and 15 decimals. A float of this size is a whole
            // number, so the decimals are all zero.
            EXPECT_EQ(text.substr(text.size() - 16), ".000000000000000");
        }
    }
    Mapping mapping;
    EXPECT_EQ(mapping.FormatValue(std::numeric_limits<float>::quiet_NaN(), false), "nan");
    EXPECT_EQ(mapping.FormatValue(-std::numeric_limits<float>::infinity(), false), "-inf");
}

TEST(Mapping, FineOffsetIsWhatTheFineTextAddsToTheCoarseOne)
{
    Mapping mapping(0.0f, 10.0f, "linear");
    mapping.precision = 0;
    mapping.fineTunePrecision = 2;
    // The coarse text of 3.47 is "3", which leaves about 0.47. At 3.5 the coarse text rounds up to
    // "4", so the offset is negative, -0.5.
    EXPECT_FLOAT_EQ(mapping.FineOffset(3.47f), 3.47f - 3.0f);
    EXPECT_FLOAT_EQ(mapping.FineOffset(3.5f), 3.5f - 4.0f);
    EXPECT_EQ(mapping.FineOffset(3.0f), 0.0f);
    EXPECT_EQ(mapping.RoundedValue(3.47f, false), 3.0f);
    // With both precisions automatic there is nothing below the coarse text.
    EXPECT_EQ(Mapping().FineOffset(0.1234f), 0.0f);
}

} // namespace
} // namespace Morvane::MappingTools
