/*
 * Translates between drum category numbers and their names through one table indexed by number.
 */
#include "model/DrumCategories.h"

#include "base/files/NumberText.h"

namespace Morvane::Kelto {

namespace {

constexpr const char* kNames[kDrumCategoryCount] = {
    "",      "Bass Drum", "Snare Drum", "Closed Hi-Hat", "Open Hi-Hat", "Hi-Tom", "Mid-Tom",
    "Low-Tom", "Crash",   "Clap",       "Rimshot",       "Ride",        "Cym",    "Perc",
    "",      "Fx",        "",           "Synth",         "Synth",
};

} // namespace

const char* GetDrumCategoryName(int n)
{
    if (n < 0 || n >= kDrumCategoryCount)
        return "";
    // These entries are empty and take the name before them: 14 gives "Perc", 16 gives "Fx".
    if (n == 14 || n == 16)
        --n;
    return kNames[n];
}

int GetDrumCategoryIndex(std::string_view name)
{
    // The first match wins, so "Synth" gives 17 and an empty name 0.
    for (int n = 0; n < kDrumCategoryCount; ++n)
        if (name == kNames[n])
            return n;
    return kUnknownDrumCategory;
}

std::optional<int> ReadDrumCategory(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    int number = 0;
    // Numbers are not range-checked here; GetDrumCategoryName answers "" outside the table.
    if (ReadLeadingInt(text, number))
        return number;
    return GetDrumCategoryIndex(text);
}

} // namespace Morvane::Kelto
