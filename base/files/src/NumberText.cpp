/*
 * Turns text into floats and ints, and floats into text, without regard to the locale. The two
 * ReadLeading functions take a number from the front and ignore what follows, while the two Parse
 * functions also trim the end and refuse text with anything left over. All four write value only
 * on success, so a caller's default survives a refusal.
 */
#include "base/files/NumberText.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace Morvane {

namespace {

bool IsSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string_view TrimFront(std::string_view text)
{
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    return text;
}

// Takes one sign off the front; from_chars reads neither "+" nor a "-" before "inf" the way
// strtof does, so the sign is applied by the caller.
bool TakeSign(std::string_view& text)
{
    if (text.empty() || (text.front() != '+' && text.front() != '-'))
        return false;
    const bool negative = text.front() == '-';
    text.remove_prefix(1);
    return negative;
}

} // namespace

bool ReadLeadingFloat(std::string_view text, float& value)
{
    text = TrimFront(text);
    std::string_view rest = text;
    const bool negative = TakeSign(rest);
    // from_chars takes a '-' itself, so without this check "--5" would read as 5.
    if (rest.empty() || rest.front() == '+' || rest.front() == '-')
        return false;
    float read = 0.0f;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), read);
    if (error != std::errc() || end == rest.data())
        return false;
    value = negative ? -read : read;
    return true;
}

bool ParseFloat(std::string_view text, float& value)
{
    text = TrimFront(text);
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    std::string_view rest = text;
    const bool negative = TakeSign(rest);
    if (rest.empty() || rest.front() == '+' || rest.front() == '-')
        return false;
    float read = 0.0f;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), read);
    if (error != std::errc() || end != rest.data() + rest.size())
        return false;
    value = negative ? -read : read;
    return true;
}

// Reads "12px" as 12, and brings a number outside int to the nearest end of the range instead of
// refusing it.
bool ReadLeadingInt(std::string_view text, int& value)
{
    text = TrimFront(text);
    const bool negative = TakeSign(text);
    std::size_t digits = 0;
    long long read = 0;
    // One above the largest int, the magnitude of the smallest: "-2147483648" comes through whole,
    // while "2147483648" becomes 2147483647.
    constexpr long long kLimit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
    {
        // Once kLimit is reached, further digits are only counted, so read can't overflow however
        // long the run is.
        if (read < kLimit)
            read = read * 10 + (text[digits] - '0');
        ++digits;
    }
    if (digits == 0)
        return false;
    if (read > kLimit)
        read = kLimit;
    read = negative ? -read : read;
    if (read > std::numeric_limits<int>::max())
        read = std::numeric_limits<int>::max();
    value = static_cast<int>(read);
    return true;
}

bool ParseInt(std::string_view text, int& value)
{
    text = TrimFront(text);
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    std::string_view rest = text;
    const bool negative = TakeSign(rest);
    if (rest.empty() || rest.front() < '0' || rest.front() > '9')
        return false;
    // The magnitude of the smallest int doesn't fit an int until the sign is applied.
    long long read = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), read);
    if (error != std::errc() || end != rest.data() + rest.size())
        return false;
    read = negative ? -read : read;
    if (read < std::numeric_limits<int>::min() || read > std::numeric_limits<int>::max())
        return false;
    value = static_cast<int>(read);
    return true;
}

std::string FloatText(float value)
{
    char text[32];
    // Gives the shortest text that reads back as the same float: 0.1f becomes "0.1".
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

} // namespace Morvane
