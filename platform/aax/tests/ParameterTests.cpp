// Parameters and their delegates: tapers between real and normalised values, display texts,
// and the parameter manager's identifiers.

#include "platform/aax/AAX_CEffectParameters.h"
#include "platform/aax/AAX_CParameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Morvane::Aax {
namespace {

TEST(Tapers, BinaryAndLinear)
{
    const AAX_CBinaryTaperDelegate<bool> binary;
    EXPECT_FALSE(binary.NormalizedToReal(0.0));
    // The switch point is 0.5 and belongs to true; anything below it, even 0.4999, is false.
    EXPECT_FALSE(binary.NormalizedToReal(0.4999));
    EXPECT_TRUE(binary.NormalizedToReal(0.5));
    EXPECT_TRUE(binary.NormalizedToReal(1.0));
    EXPECT_EQ(binary.RealToNormalized(true), 1.0);
    EXPECT_EQ(binary.RealToNormalized(false), 0.0);

    struct Case
    {
        double normalized;
        float real;  // over -10 .. 30
    };
    const AAX_CLinearTaperDelegate<float> linear(-10.0f, 30.0f);
    // The range is 40 wide, so 0.25 gives -10 + 0.25 * 40 = 0. Inputs outside 0 to 1 are clamped
    // first: -1.0 gives the minimum and 2.0 the maximum.
    for (const Case c : {Case{0.0, -10.0f}, Case{0.25, 0.0f}, Case{1.0, 30.0f}, Case{-1.0, -10.0f}, Case{2.0, 30.0f}})
    {
        SCOPED_TRACE(c.normalized);
        EXPECT_FLOAT_EQ(linear.NormalizedToReal(c.normalized), c.real);
    }
    // The way back: (0 + 10) / 40 = 0.25. Real values beyond the range end at exactly 1 or 0.
    EXPECT_DOUBLE_EQ(linear.RealToNormalized(0.0f), 0.25);
    EXPECT_EQ(linear.RealToNormalized(100.0f), 1.0);
    EXPECT_EQ(linear.RealToNormalized(-100.0f), 0.0);

    // Rounded to a precision; a range of nothing maps to 0.
    const AAX_CLinearTaperDelegate<float, 1> rounded(0.0f, 10.0f);
    // 0.123 of 0 to 10 is 1.23, which one decimal place turns into 1.2.
    EXPECT_FLOAT_EQ(rounded.NormalizedToReal(0.123), 1.2f);
    // Minimum and maximum are equal, so the usual division by the width would be a division by
    // zero.
    const AAX_CLinearTaperDelegate<float> flat(5.0f, 5.0f);
    EXPECT_EQ(flat.RealToNormalized(5.0f), 0.0);
}

TEST(Displays, TextsAndTheirParsing)
{
    const AAX_CBinaryDisplayDelegate<bool> binary("bypass", "on");
    AAX_CString text;
    ASSERT_TRUE(binary.ValueToString(false, 32, &text));
    EXPECT_EQ(text, "bypass");
    ASSERT_TRUE(binary.ValueToString(true, 32, &text));
    EXPECT_EQ(text, "on");
    // A text longer than the limit is cut to its first characters, and the call still reports
    // success.
    ASSERT_TRUE(binary.ValueToString(false, 3, &text));
    EXPECT_EQ(text, "byp");
    bool value = false;
    EXPECT_TRUE(binary.StringToValue("on", &value));
    EXPECT_TRUE(value);
    // Parsing compares case, so "On" does not match "on".
    EXPECT_FALSE(binary.StringToValue("On", &value));

    const AAX_CNumberDisplayDelegate<float, 2, 0> number;
    ASSERT_TRUE(number.ValueToString(0.25f, 32, &text));
    EXPECT_EQ(text, "0.25");
    // 0.125 is exact in binary and lies halfway between 0.12 and 0.13; the tie goes to the even
    // digit.
    ASSERT_TRUE(number.ValueToString(0.125f, 32, &text));
    EXPECT_EQ(text, "0.12");
    // The number is formatted first, as 123.46, and then cut to four characters, which leaves the
    // bare decimal point at the end.
    ASSERT_TRUE(number.ValueToString(123.456f, 4, &text));
    EXPECT_EQ(text, "123.");
    // The last template argument is a count of spaces put after the number, here two.
    const AAX_CNumberDisplayDelegate<float, 1, 2> spaced;
    ASSERT_TRUE(spaced.ValueToString(1.0f, 32, &text));
    EXPECT_EQ(text, "1.0  ");

    struct Parse
    {
        const char* text;
        bool ok;
        float value;
    };
    // Spaces before or after the number are accepted, so a text with trailing spaces like the one
    // above can be read back. Empty text, other trailing characters and values that are not finite
    // are refused.
    for (const Parse p : {Parse{"0.5", true, 0.5f}, Parse{" -2", true, -2.0f}, Parse{"1.5  ", true, 1.5f},
                          Parse{"", false, 0}, Parse{"x", false, 0}, Parse{"1x", false, 0}, Parse{"nan", false, 0},
                          Parse{"inf", false, 0}})
    {
        SCOPED_TRACE(p.text);
        // A value that no case expects, so a parse that reports success without writing a result
        // is noticed. After a refusal the content is not checked.
        float parsed = -99.0f;
        EXPECT_EQ(number.StringToValue(p.text, &parsed), p.ok);
        if (p.ok)
        {
            EXPECT_FLOAT_EQ(parsed, p.value);
        }
    }
}

TEST(Parameters, ValuesStayNormalisedAndIdentifiersUnique)
{
    AAX_CParameter<float> gain("gain", "Gain", 20.0f, AAX_CLinearTaperDelegate<float>(0.0f, 40.0f),
                               AAX_CNumberDisplayDelegate<float>(), true);
    // The default of 20 lies in the middle of 0 to 40, hence 0.5 for both the current and the
    // default value.
    EXPECT_DOUBLE_EQ(gain.GetNormalizedValue(), 0.5);
    EXPECT_DOUBLE_EQ(gain.GetNormalizedDefaultValue(), 0.5);
    // 1.5 is clamped to 1.0 and accepted, which makes the real value 40.
    EXPECT_TRUE(gain.UpdateNormalizedValue(1.5));
    EXPECT_EQ(gain.GetNormalizedValue(), 1.0);
    EXPECT_FLOAT_EQ(gain.GetValue(), 40.0f);
    // NaN has no nearest valid value to clamp to, so the update is refused and the earlier 1.0
    // stays.
    EXPECT_FALSE(gain.UpdateNormalizedValue(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(gain.GetNormalizedValue(), 1.0);
    AAX_CString text;
    // The text is made from the value passed in, not from the current one: 0.25 * 40 = 10, shown
    // with two decimals.
    ASSERT_TRUE(gain.GetNormalizedValueString(0.25, 32, &text));
    EXPECT_EQ(text, "10.00");
    // Without a controller a set takes effect at once.
    gain.SetNormalizedValue(-3.0);
    EXPECT_EQ(gain.GetNormalizedValue(), 0.0);

    AAX_CParameterManager manager;
    EXPECT_TRUE(manager.AddParameter(new AAX_CParameter<bool>("a", "A", false, AAX_CBinaryTaperDelegate<bool>(),
                                                              AAX_CBinaryDisplayDelegate<bool>("off", "on"))));
    // The identifier is already taken, so this one is refused although its name differs; the
    // lookup below still finds the first parameter, "A".
    EXPECT_FALSE(manager.AddParameter(new AAX_CParameter<bool>("a", "again", true, AAX_CBinaryTaperDelegate<bool>(),
                                                               AAX_CBinaryDisplayDelegate<bool>("off", "on"))));
    EXPECT_FALSE(manager.AddParameter(nullptr));
    EXPECT_EQ(manager.NumParameters(), 1);
    EXPECT_EQ(manager.GetParameterByID("a")->Name(), "A");
    EXPECT_EQ(manager.GetParameterByID("b"), nullptr);
    // With one parameter the only valid index is 0; one past the end and a negative index both
    // give null.
    EXPECT_EQ(manager.GetParameter(1), nullptr);
    EXPECT_EQ(manager.GetParameter(-1), nullptr);
}

} // namespace
} // namespace Morvane::Aax
