/*
 * Builds the report of a failed configuration look-up, cuts texts at separators and replaces
 * constants in them. The exception composes its whole report in the constructor, and the helpers
 * work on the strings they are given, with no state kept between calls.
 */
#include "base/core/Exception.h"

namespace Morvane {

CException::CException(const std::string& message, const std::string& sourceFile, int line)
    : m_report(message + "(" + sourceFile + "::Line " + std::to_string(line) + ")")
{
}

const char* CException::what() const noexcept
{
    return m_report.c_str();
}

void ThrowAttributeRequired(const void* lookedUp, const std::string& sourceFile, int line,
                            const std::string& attributeName)
{
    if (lookedUp == nullptr)
        throw CException("Attribute (" + attributeName + ") required not defined", sourceFile, line);
}

void SplitString(const std::string& source, std::vector<std::string>& result, const std::string& delimiter,
                 bool wholeDelimiter)
{
    if (wholeDelimiter)
    {
        // An empty separator would match everywhere; the source then stays in one piece.
        if (delimiter.empty())
        {
            result.push_back(source);
            return;
        }
        // Starts behind one leading separator: with "/" the source "/a//b" gives "a", "" and "b",
        // while "//a" gives "" and "a". An empty source gives one empty piece.
        std::size_t start = source.starts_with(delimiter) ? delimiter.size() : 0;
        for (;;)
        {
            const std::size_t found = source.find(delimiter, start);
            result.push_back(source.substr(start, found == std::string::npos ? std::string::npos : found - start));
            if (found == std::string::npos)
                return;
            start = found + delimiter.size();
        }
    }

    // Runs of separators are jumped as a whole, so with "," the source ",a,,b," gives "a" and "b",
    // and a source made of separators alone gives nothing.
    std::size_t start = source.find_first_not_of(delimiter);
    while (start != std::string::npos)
    {
        const std::size_t end = source.find_first_of(delimiter, start);
        result.push_back(source.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? end : source.find_first_not_of(delimiter, end);
    }
}

std::string SubstituteConstants(const std::string& text, const std::map<std::string, std::string>& constants,
                                const std::function<std::string(const std::string&)>& transform)
{
    std::string result;
    // Calling an empty std::function would throw, so the identity is passed instead. The bound
    // npos cannot be exceeded, which is why the returned bool is not looked at.
    if (transform)
        SubstituteConstantsBounded(text, constants, transform, std::string::npos, result);
    else
        SubstituteConstantsBounded(
            text, constants, [](const std::string& value) -> const std::string& { return value; }, std::string::npos,
            result);
    return result;
}

} // namespace Morvane
