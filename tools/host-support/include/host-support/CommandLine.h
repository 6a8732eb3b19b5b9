#pragma once

// Option parsing shared by the command-line hosts: "--name value" pairs and "--flag" switches
// after a command's fixed arguments.

#include <cstddef>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace Morvane::HostSupport {

// A mistake in the command line; the hosts answer it with their usage text.
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct KnownOption
{
    enum Kind
    {
        kValue,     // "--name value", at most once
        kRepeated,  // "--name value", any number of times
        kFlag,      // "--name" alone
    };
    const char* name;
    Kind kind;
};

class Options
{
public:
    bool Has(const std::string& name) const { return values.count(name) != 0; }
    // The value of an option given once ("" when absent).
    std::string Value(const std::string& name) const;
    // Every value of a repeated option, in the order given.
    std::vector<std::string> All(const std::string& name) const;

    std::map<std::string, std::vector<std::string>> values;
};

// Reads arguments[first..] against the known options. Throws UsageError for an unknown option, a
// missing value, or a value option given twice.
Options ParseOptions(const std::vector<std::string>& arguments, std::size_t first,
                     std::initializer_list<KnownOption> known);

// The option's text as a finite number in [low, high]; throws UsageError
// "<option> needs a number from <low> to <high>, not '<text>'".
double ParseNumber(const std::string& option, const std::string& text, double low, double high);

} // namespace Morvane::HostSupport
