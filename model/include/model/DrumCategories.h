#pragma once

// The drum categories of the instruments: 19 entries, numbered 0 to 18, each with its name.
// Presets of file version 2 and later keep an instrument's category as its name in the
// "Drum" attribute; older ones kept the number.

#include <optional>
#include <string_view>

namespace Morvane::Kelto {

constexpr int kDrumCategoryCount = 19;
// The category of a name that is not in the table.
constexpr int kUnknownDrumCategory = 18;

// The name of category n (0 to 18), 14 read as 13 and 16 as 15; "" outside 0-18.
const char* GetDrumCategoryName(int n);
// The first category bearing the name (the empty name is 0), or 18 for a name not in the table.
int GetDrumCategoryIndex(std::string_view name);

// The category an instrument's "Drum" attribute holds: the integer the text starts with
// (older presets kept the number), else the category of the name; none for an empty text.
// The number is not checked against 0-18.
std::optional<int> ReadDrumCategory(std::string_view text);

} // namespace Morvane::Kelto
