/*
 * Pins down how ArithmeticExpression evaluates text and how ReplaceExpressionNames puts numbers in
 * place of names beforehand. Evaluate and MessageOf reduce a case to its value or its error text,
 * which the tests compare. Much of what is fixed here is lenient behaviour on odd input, along
 * with the limits on nesting and text growth.
 */
#include "ui/skin/ArithmeticExpression.h"

#include "base/core/Exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>

namespace ArithmeticExpressionTests {

using Morvane::ArithmeticExpression;
using Morvane::CException;

double Evaluate(const std::string& text)
{
    return ArithmeticExpression(text).expression();
}

// The exception's report starts with its message.
std::string MessageOf(const std::string& text)
{
    // Only CException is caught. A std::out_of_range passes through, which is why the test for
    // open parentheses has its own try block.
    try
    {
        Evaluate(text);
    }
    catch (const CException& error)
    {
        return error.what();
    }
    return "nothing thrown";
}

TEST(ArithmeticExpression, Grammar)
{
    struct Case
    {
        const char* text;
        double value;
    };
    // Several cases fix tolerant results: blanks vanish before parsing, so "1 2" is 12; "]" closes
    // a parenthesis; text after a complete expression is ignored; a missing operand counts as 0.
    const Case cases[] = {
        { "2+3*4", 14 },     { "(2+3)*4", 20 },   { "10-4-3", 3 },        { "8/2/2", 2 },       { "--3", 3 },
        { "-.5", -0.5 },     { ".25*4", 1 },      { "1 2", 12 },          { "(2+3]", 5 },       { "12abc", 12 },
        { "1+2)3", 3 },      { "4*", 0 },         { "", 0 },              { "2*-3", -6 },       { "2--3", 5 },
        { "1.5.5", 1.5 },    { "3.", 3 },         { ".", 0 },             { "((1+1)*(2+2))", 8 },
        { "400.000000-20", 380 }, { "0.1+0.2", 0.1 + 0.2 }, { "7/2", 3.5 },
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(Evaluate(c.text), c.value) << c.text;

    // The missing divisor counts as 0, so "4/" behaves like "1/0". Numbers too large for a double
    // become infinite and those too small become 0, without an exception.
    EXPECT_TRUE(std::isinf(Evaluate("4/")));
    EXPECT_TRUE(std::isinf(Evaluate("1/0")));
    EXPECT_TRUE(std::isnan(Evaluate("0/0")));
    EXPECT_TRUE(std::isinf(Evaluate(std::string(400, '9'))));
    EXPECT_EQ(Evaluate("0." + std::string(400, '0') + "1"), 0.0);
}

TEST(ArithmeticExpression, Errors)
{
    // Unknown characters, also a '-' before something that cannot start a number (which
    // would otherwise be read as a digit).
    for (const char* text : { "abc", "+1", "2**3", "-(3)", "-", "1+-x", "PW-20" })
        EXPECT_EQ(MessageOf(text).rfind(std::string("Unknown character in expression ") + text, 0), 0u) << text;
    // The whole report is compared, including the place of the throw, so moving that statement in
    // the parser changes the expected text. The expression is quoted without its blanks.
    EXPECT_EQ(MessageOf("a b c"), "Unknown character in expression abc(Morvane::ArithmeticExpression::factor::Line 77)");

    // A parenthesis left open reads past the end.
    for (const char* text : { "(1+2", "(", "2*(3" })
    {
        try
        {
            Evaluate(text);
            ADD_FAILURE() << text << ": nothing thrown";
        }
        catch (const std::out_of_range& error)
        {
            EXPECT_STREQ(error.what(), "invalid string position") << text;
        }
    }

    // Nesting beyond the limit is refused instead of exhausting the stack.
    const int limit = ArithmeticExpression::kMaxNesting;
    // Exactly the limit still works, for parentheses and for signs alike. 256 minus signs are an
    // even number, so the value stays 1.
    EXPECT_EQ(Evaluate(std::string(limit, '(') + "1" + std::string(limit, ')')), 1);
    EXPECT_EQ(Evaluate(std::string(limit, '-') + "1"), 1);
    for (const std::string& deep : { std::string(limit + 1, '(') + "1" + std::string(limit + 1, ')'),
                                     std::string(limit + 1, '-') + "1", std::string(100000, '(') })
        EXPECT_NE(MessageOf(deep).find("nested deeper than 256 levels"), std::string::npos);
}

TEST(ReplaceExpressionNames, NamesInOrderAsPlainSubstrings)
{
    const std::map<std::string, double> macros { { "PW", 400 }, { "PH", 300 }, { "PX", 5 }, { "PXB", 9 } };
    EXPECT_EQ(Morvane::ReplaceExpressionNames("PW-20", macros, Morvane::FormatDoubleFixed), "400.000000-20");
    EXPECT_EQ(Evaluate(Morvane::ReplaceExpressionNames("PW-20", macros, Morvane::FormatDoubleFixed)), 380);
    // Names are replaced in map order, so "PX" is taken first and its value breaks up "PXB", which
    // then no longer matches.
    EXPECT_EQ(Morvane::ReplaceExpressionNames("PXB", macros, Morvane::FormatDoubleFixed), "5.000000B");
    EXPECT_EQ(Morvane::ReplaceExpressionNames("2*(PH+4)", macros, [](double v) { return std::to_string(int(v)); }),
              "2*(300+4)");

    EXPECT_EQ(Morvane::FormatDoubleFixed(20), "20.000000");
    EXPECT_EQ(Morvane::FormatDoubleFixed(-0.5), "-0.500000");
    // 1e300 has 301 digits before the point; the point and six decimals add 7.
    EXPECT_EQ(Morvane::FormatDoubleFixed(1e300).size(), 301u + 7u);
    EXPECT_EQ(Morvane::FormatDoubleFixed(std::numeric_limits<double>::infinity()), "inf");

    // Names whose values hold the next name fifteen times: the text would grow geometrically.
    std::map<std::string, double> chain;
    // Each digit from 1 to 8 stands for fifteen copies of the next digit. Starting from "1" the
    // text grows to 22, 337 and 5062 characters, and the fourth name would bring it to 75937,
    // beyond 65536. Starting from "8" there is one replacement only, since 9 is not a name.
    for (int digit = 1; digit <= 8; ++digit)
        chain[std::to_string(digit)] = std::stod(std::string(15, static_cast<char>('0' + digit + 1)));
    EXPECT_EQ(Morvane::ReplaceExpressionNames("8", chain, Morvane::FormatDoubleFixed), "999999999999999.000000");
    try
    {
        Morvane::ReplaceExpressionNames("1", chain, Morvane::FormatDoubleFixed);
        ADD_FAILURE() << "nothing thrown";
    }
    catch (const CException& error)
    {
        EXPECT_NE(std::string(error.what()).find("grows beyond 65536 bytes"), std::string::npos) << error.what();
    }
}

} // namespace ArithmeticExpressionTests
