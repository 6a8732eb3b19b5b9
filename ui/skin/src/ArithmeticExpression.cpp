/*
 * Evaluates arithmetic text by recursive descent straight on the characters, with no token list or
 * tree. The constructor strips spaces; expression() then works on the results of term(), term() on
 * those of factor(), and factor() reads a number or re-enters expression() for a parenthesis, so *
 * and / bind tighter than + and -. The levels share one cursor, so a second call to expression()
 * goes on where the first stopped. The grammar has no names: ReplaceExpressionNames turns them
 * into numbers in the text beforehand.
 */
#include "ui/skin/ArithmeticExpression.h"

#include "base/core/Exception.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace Morvane {

namespace {

constexpr char kEndMarker = '$';
constexpr const char* kFactorSource = "Morvane::ArithmeticExpression::factor";
// Both throws for an unknown character pass this fixed number instead of __LINE__, so the reported
// line stays the same when the code moves.
constexpr int kFactorLine = 77;
constexpr const char* kExpressionSource = "Morvane::ArithmeticExpression";

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A quoted expression in a message: long ones are cut.
std::string Quoted(const std::string& text)
{
    constexpr std::size_t kShown = 200;
    return text.size() <= kShown ? text : text.substr(0, kShown) + "...";
}

} // namespace

std::string FormatDoubleFixed(double x)
{
    // The widest double in fixed notation: 309 integer digits, sign, point and six decimals.
    char buffer[std::numeric_limits<double>::max_exponent10 + 20];
    // The buffer has 308 + 20 = 328 characters and the widest text needs 317, so to_chars has room
    // and its error code is not looked at. Fixed notation matters because number() has no rule for
    // an exponent.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 6);
    return std::string(buffer, written.ptr);
}

std::string ReplaceExpressionNames(const std::string& text, const std::map<std::string, double>& names,
                                   std::function<std::string(double)> formatter)
{
    std::string result;
    if (!SubstituteConstantsBounded(text, names, formatter, kMaxSubstitutedBytes, result))
        throw CException("Expression " + Quoted(text) + " grows beyond " + std::to_string(kMaxSubstitutedBytes) +
                             " bytes when its names are replaced",
                         kExpressionSource, __LINE__);
    return result;
}

ArithmeticExpression::ArithmeticExpression(const std::string& text)
{
    m_text.reserve(text.size());
    for (const char c : text)
        if (c != ' ')
            m_text += c;
}

char ArithmeticExpression::peek() const
{
    const auto size = static_cast<std::int64_t>(m_text.size());
    if (m_cursor == size)
        return kEndMarker;
    // get() advances even at the end of the text, so "(2" leaves the cursor one past the end and
    // the next peek() in term() throws here.
    if (m_cursor > size)
        throw std::out_of_range("invalid string position");
    return m_text[static_cast<std::size_t>(m_cursor)];
}

char ArithmeticExpression::get()
{
    const char c = peek();
    ++m_cursor;
    return c;
}

// Counts the open levels of the two places that recurse, parentheses in factor() and chained minus
// signs in number(), so that a long run of either ends in an exception before it can exhaust the
// stack. The callers lower m_depth again on their normal return.
void ArithmeticExpression::Nest()
{
    if (++m_depth > kMaxNesting)
        throw CException("Expression nested deeper than " + std::to_string(kMaxNesting) + " levels " + Quoted(m_text),
                         kExpressionSource, __LINE__);
}

// Adding up from the left makes the chain left-associative: 10-4-3 gives 6, then 3. A character
// other than + or - ends the loop unread, which is how the ')' of a nested call is left for
// factor().
double ArithmeticExpression::expression()
{
    double value = term();
    for (;;)
    {
        const char c = peek();
        if (c == '+')
        {
            get();
            value += term();
        }
        else if (c == '-')
        {
            get();
            value -= term();
        }
        else
            return value;
    }
}

double ArithmeticExpression::term()
{
    double value = factor();
    for (;;)
    {
        const char c = peek();
        if (c == '*')
        {
            get();
            value *= factor();
        }
        else if (c == '/')
        {
            get();
            // Dividing by zero throws nothing; it gives an infinity or NaN, which TruncateToPixels
            // can take.
            value /= factor();
        }
        else
            return value;
    }
}

double ArithmeticExpression::factor()
{
    // The end of the text counts as 0, so an empty expression gives 0 and "5+" gives 5.
    if (static_cast<std::size_t>(m_cursor) == m_text.size())
        return 0.0;
    const char c = peek();
    if (c == '-' || c == '.' || IsDigit(c))
        return number();
    if (c == '(')
    {
        get();
        Nest();
        const double value = expression();
        --m_depth;
        get(); // whatever character stands there closes the parenthesis
        return value;
    }
    throw CException("Unknown character in expression " + m_text, kFactorSource, kFactorLine);
}

double ArithmeticExpression::number()
{
    const std::size_t start = static_cast<std::size_t>(m_cursor);
    if (get() == '-')
    {
        // The sign belongs to the number right behind it. In "1--3" expression() takes the first
        // minus and number() the second, which gives 4.
        const char next = peek();
        if (next != '-' && next != '.' && !IsDigit(next))
            throw CException("Unknown character in expression " + m_text, kFactorSource, kFactorLine);
        Nest();
        const double value = -number();
        --m_depth;
        return value;
    }
    // Digits, then an optional point and fraction digits; read correctly rounded.
    --m_cursor;
    while (IsDigit(peek()))
        get();
    if (peek() == '.')
    {
        get();
        while (IsDigit(peek()))
            get();
    }
    std::string digits(m_text, start, static_cast<std::size_t>(m_cursor) - start);
    // ".5" becomes "0.5", and a lone "." becomes "0.", which reads as 0.
    if (digits.front() == '.')
        digits.insert(digits.begin(), '0');
    double value = 0.0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                              std::chars_format::fixed);
    (void)end;
    if (error == std::errc::result_out_of_range)
    {
        // Too large or too small for a double: which one, the integer part tells.
        const std::size_t point = digits.find('.');
        // min() covers a text without a point, where find() returns npos. A 1 with 400 zeros has
        // its first character other than 0 at position 0, so it is large; in 0.000...1 that
        // character is the point itself, so the result is 0.
        const bool large = digits.find_first_not_of('0') < std::min(point, digits.size());
        return large ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return value;
}

} // namespace Morvane
