#pragma once

// The adapter's log lines: a category, a level and pieces streamed into one message, only
// when the category is logged at that level (nothing is formatted otherwise).

#include "base/core/Log.h"

#include <string_view>

namespace Morvane::Quillax {

template <class... Pieces>
void Log(std::string_view category, int level, const Pieces&... pieces)
{
    CSingleton<CLog>::GetInstance()->LogArgs(category, level, pieces...);
}

// A trace line: "<source file base name>:<line> [ <method> ] " and the pieces.
#define QUILLAX_TRACE(category, level, method, ...)                                                     \
    ::Morvane::Quillax::Log((category), (level), ::Morvane::LogFileBaseName(__FILE__), ':', __LINE__,  \
                            " [ ", (method), " ] " __VA_OPT__(, ) __VA_ARGS__)

} // namespace Morvane::Quillax
