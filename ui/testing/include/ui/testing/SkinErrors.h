#pragma once

// The message of the skin error (CException) a read ends with, for tests.

#include "base/core/Exception.h"

#include <functional>
#include <string>

namespace Morvane::Testing {

// The message without the "(source::Line n)" the exception appends; "nothing thrown" when the
// read ends without a CException.
inline std::string SkinErrorMessage(const std::function<void()>& read)
{
    try
    {
        read();
    }
    catch (const CException& error)
    {
        const std::string text = error.what();
        const std::size_t source = text.rfind('(');
        return source == std::string::npos ? text : text.substr(0, source);
    }
    return "nothing thrown";
}

} // namespace Morvane::Testing
