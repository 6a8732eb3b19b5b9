#pragma once

#include <exception>
#include <string>
#include <vector>

namespace Morvane {

// Thrown when a required XML attribute, node or file is missing or malformed. The
// report reads "<message>(<source file>::Line <line>)".
class CException : public std::exception
{
public:
    CException(const std::string& message, const std::string& sourceFile, int line);
    CException(const CException& other) = default;
    CException& operator=(const CException& other) = default;
    ~CException() override = default;

    const char* what() const noexcept override;

private:
    std::string m_report;
};

// Throws CException "Attribute (<name>) required not defined" from the caller's file and
// line when `lookedUp` (the result of an attribute or node look-up) is null.
void ThrowAttributeRequired(const void* lookedUp, const std::string& sourceFile, int line,
                            const std::string& attributeName);

// Appends the pieces of `source` to `result` (which is not emptied first).
// wholeDelimiter true: `delimiter` is one separator text; one leading occurrence is
// skipped, and empty pieces between adjacent separators or after a trailing one are kept.
// wholeDelimiter false: every character of `delimiter` separates; empty pieces are never
// appended.
void SplitString(const std::string& source, std::vector<std::string>& result, const std::string& delimiter,
                 bool wholeDelimiter);

} // namespace Morvane
