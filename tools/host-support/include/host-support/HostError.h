#pragma once

// The error the command-line hosts and their readers throw: a message for the user.

#include <stdexcept>

namespace Morvane::HostSupport {

class HostError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace Morvane::HostSupport
