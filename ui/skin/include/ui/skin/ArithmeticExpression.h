#pragma once

// Arithmetic over named values in skin attributes (sizes, positions, array bounds), such as
// PW-20 or 2*(PH+4): names are first replaced by the texts of their values
// (ReplaceExpressionNames), then the numbers, operators and parentheses left are evaluated
// (ArithmeticExpression).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace Morvane {

// Longest text a substitution of names or constants may grow an attribute to; beyond, the
// reader throws a CException naming what it was reading.
constexpr std::size_t kMaxSubstitutedBytes = 64 * 1024;

// x as C's "%f" writes it (six decimals: 20 -> "20.000000"), whatever the locale.
std::string FormatDoubleFixed(double x);

// A copy of the text in which, for each name in ascending order, every occurrence (a plain
// substring: with PX and PXB, "PXB" becomes PX's value then "B") is replaced by
// formatter(value). Throws CException naming the expression when the text would grow beyond
// kMaxSubstitutedBytes.
std::string ReplaceExpressionNames(const std::string& text, const std::map<std::string, double>& names,
                                   std::function<std::string(double)> formatter);

// Evaluates numbers with + - * / and parentheses by recursive descent on doubles, operators
// of one level associating to the left. Blanks are removed first. Evaluation stops at the
// first character no rule takes ("1+2)3" gives 3); a factor missing at the end counts as 0
// ("4*" gives 0); division is plain double division. Any character closes a parenthesis.
// A factor starting with another character throws CException "Unknown character in
// expression " + text, as does a '-' before anything but a digit, '.' or '-'; a parenthesis
// left open at the end raises std::out_of_range "invalid string position"; parentheses and
// minus signs nested deeper than kMaxNesting throw CException naming the expression.
class ArithmeticExpression
{
public:
    static constexpr int kMaxNesting = 256;

    explicit ArithmeticExpression(const std::string& text);

    // Evaluates from the cursor; callers build the object and call it once.
    double expression();

private:
    // The character at the cursor; the end marker '$' exactly at the end.
    char peek() const;
    char get();
    double term();
    double factor();
    double number();
    void Nest();

    std::string m_text;
    std::int32_t m_cursor = 0;
    int m_depth = 0;
};

} // namespace Morvane
