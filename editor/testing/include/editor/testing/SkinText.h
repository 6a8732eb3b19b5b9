#pragma once

// The skins of resources/GUI as committed, and edits of their text, for tests that check a view
// follows what its skin says.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace Morvane::Testing {

inline std::string ReadShippedSkin(const std::string& name)
{
    std::ifstream in(std::string(KELTO_SOURCE_DIR) + "/resources/GUI/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the first `from` in the skin with `to`; a failure when the skin has none (the test
// would otherwise check an edit that never happened).
inline void ReplaceInSkin(std::string& skin, const std::string& from, const std::string& to)
{
    const std::size_t at = skin.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    skin.replace(at, from.size(), to);
}

} // namespace Morvane::Testing
