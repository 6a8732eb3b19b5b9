#pragma once

// Bank bundles: zip files of stored entries named bank + "/" + name, each one preset archive.

#include "ui/preset/PresetData.h"

#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib {

// Bundles above this are refused unread.
constexpr std::size_t kMaxBundleBytes = std::size_t(256) << 20;
// The most presets one bundle holds: a bank's worth many times over. An import writes a file
// per preset and files each in the library; a bundle of more entries is refused before any
// of them is read, and an export of more is refused.
constexpr std::size_t kMaxBundlePresets = 4096;

// Writes the presets into a bundle at the path, the first of each bank and name only. The
// bundle is made in memory and replaces the file at the path only once it is complete and
// reads back; false, the old file kept, when a preset cannot go in (a bank or name that is
// no file name, a preset too large, more than kMaxBundlePresets of them) or the file cannot
// be written.
bool ExportPresets(const std::string& path, const std::vector<PresetData>& presets);

// The presets of a bundle, in preset order; the entry names are not used. An entry that is
// no preset archive is skipped with a log line; a path that is no regular file, a bundle
// that is damaged, too large or of more than kMaxBundlePresets entries gives an empty list
// and a log line.
std::vector<PresetData> ReadPresetBundle(const std::string& path);

} // namespace Morvane::JuceMorvaneLib
