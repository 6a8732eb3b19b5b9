#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <string_view>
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

// A copy of `text` in which, for each key of `constants` in ascending key order, every
// occurrence of the key is replaced by transform(value); the search for the next occurrence
// resumes after the inserted text, so a value holding its own key is not replaced again.
// An empty transform is the identity. Empty keys are skipped: they would match everywhere.
std::string SubstituteConstants(const std::string& text, const std::map<std::string, std::string>& constants,
                                const std::function<std::string(const std::string&)>& transform = {});

// The substitution of SubstituteConstants over any ordered map of text keys, with a bound:
// false (`result` then unspecified) as soon as a replacement would make the text longer than
// maxBytes. Keys that chain into each other can otherwise grow a short text geometrically.
// transform(value) is called once per key that occurs.
template <class Map, class Transform>
bool SubstituteConstantsBounded(std::string_view text, const Map& constants, Transform&& transform,
                                std::size_t maxBytes, std::string& result)
{
    result.assign(text);
    std::string next;
    for (const auto& [key, value] : constants)
    {
        const std::string_view name(key);
        if (name.empty())
            continue;
        std::size_t found = result.find(name);
        if (found == std::string::npos)
            continue;
        const std::string replacement = transform(value);
        next.clear();
        std::size_t copied = 0;
        do
        {
            next.append(result, copied, found - copied);
            next.append(replacement);
            copied = found + name.size();
            if (replacement.size() > name.size() && next.size() + (result.size() - copied) > maxBytes)
                return false;
            found = result.find(name, copied);
        } while (found != std::string::npos);
        next.append(result, copied, std::string::npos);
        result.swap(next);
    }
    return true;
}

} // namespace Morvane
