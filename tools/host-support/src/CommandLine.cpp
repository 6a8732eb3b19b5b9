#include "host-support/CommandLine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace Morvane::HostSupport {

std::string Options::Value(const std::string& name) const
{
    const auto found = values.find(name);
    return found == values.end() || found->second.empty() ? std::string() : found->second.front();
}

std::vector<std::string> Options::All(const std::string& name) const
{
    const auto found = values.find(name);
    return found == values.end() ? std::vector<std::string>() : found->second;
}

Options ParseOptions(const std::vector<std::string>& arguments, std::size_t first,
                     std::initializer_list<KnownOption> known)
{
    Options options;
    for (std::size_t i = first; i < arguments.size(); ++i)
    {
        const std::string& option = arguments[i];
        const auto declared = std::find_if(known.begin(), known.end(),
                                           [&](const KnownOption& candidate) { return option == candidate.name; });
        if (declared == known.end())
            throw UsageError("unknown option '" + option + "'");
        auto& values = options.values[option];
        if (declared->kind == KnownOption::kFlag)
        {
            if (!values.empty())
                throw UsageError(option + " is given twice");
            values.push_back("");
            continue;
        }
        if (i + 1 >= arguments.size())
            throw UsageError(option + " needs a value");
        if (declared->kind == KnownOption::kValue && !values.empty())
            throw UsageError(option + " is given twice");
        values.push_back(arguments[++i]);
    }
    return options;
}

double ParseNumber(const std::string& option, const std::string& text, double low, double high)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value) || value < low || value > high)
    {
        std::ostringstream message;
        message << option << " needs a number from " << low << " to " << high << ", not '" << text << "'";
        throw UsageError(message.str());
    }
    return value;
}

} // namespace Morvane::HostSupport
