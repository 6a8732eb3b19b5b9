#pragma once

// Operations on lists of presets and of ids that every view shares, so they all use one
// order and one naming rule. Finds and replaces match bank and name; the contains-id
// operations all four fields of the id.

#include "ui/preset/PresetData.h"

#include <set>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

namespace Morvane::JuceMorvaneLib {

using PresetList = std::vector<PresetData>;

// The first entry of that bank and name, copied into `found` (untouched when none).
bool FindPresetInCache(const PresetList& presets, const std::string& bank, const std::string& name,
                       PresetData& found);
// Its id, or the default id when none.
bool FindPresetId(const PresetList& presets, const std::string& bank, const std::string& name, PresetDataId& found);
// The entry of exactly that id, else the first of its bank and name; null when none.
const PresetData* FindPresetPreferringId(const PresetList& presets, const PresetDataId& id);
bool PresetCacheContainsId(const PresetList& presets, const PresetData& preset);
bool PresetListContainsId(const PresetList& presets, const PresetDataId& id);
// User presets only.
bool PresetCacheContainsName(const PresetList& presets, const std::string& name);
bool PresetListContainsFactoryName(const PresetList& presets, const std::string& name);
bool PresetListContainsName(const PresetList& presets, const std::string& name);

std::vector<PresetDataId> GetPresetIds(const PresetList& presets);
// PresetData::kAnyKind takes every entry.
std::vector<PresetDataId> GetPresetIdsOfKind(const PresetList& presets, int kind);
// The children count of the first entry with children: the groups of a multi.
unsigned GetMultiPartCount(const PresetList& presets);

// Empty bank or type filters match everything; exactly one flag set keeps that side only,
// both or neither keep both sides.
bool PresetFilterMatches(bool includeFactory, bool includeUser, const std::string& bank, const std::string& type,
                         const PresetDataId& id);
PresetList FilterPresets(const PresetList& presets, bool includeFactory, bool includeUser, const std::string& bank,
                         const std::string& type);
std::vector<PresetDataId> FilterPresetIds(const std::vector<PresetDataId>& ids, bool includeFactory,
                                          bool includeUser, const std::string& bank, const std::string& type);

// Sorts in place (not stable): by name alone, or by the order of the ids (user presets
// first, then bank, type and name); then logs the list (LogPresetList).
void SortPresetList(PresetList& presets, bool byNameOnly);

// One line per preset, its id text, on "preset" at info level.
void LogPresetList(std::span<const PresetData> presets);

// The presets that have a child of that name, each once; for each, its name, " on bank ",
// its bank and a line feed appended to `text`.
std::set<PresetDataId> FindMultisUsingPreset(const PresetList& presets, const std::string& name, std::string& text);

// The name without a final "_" and decimal number (read as std::stoi reads it: leading
// blanks and a sign allowed, trailing text ignored, 32-bit range); unchanged otherwise.
std::string StripNumberSuffix(const std::string& name);
// The stripped name when no entry bears it, else the name + "_" + the first free number.
std::string MakeUniquePresetName(const PresetList& presets, const std::string& name);
// The same against a set of names the caller keeps, for many names at once.
std::string MakeUniqueName(const std::string& name, const std::unordered_set<std::string>& taken);
// The same against the entries' banks.
std::string MakeUniqueBankName(const PresetList& presets, const std::string& bank);

void AddPresetToList(PresetList& presets, const PresetData& preset);
// Replaces the first entry of the preset's bank and name; false, no change, when none.
bool ReplacePresetInList(PresetList& presets, const PresetData& preset);
// Erases every entry equal to the preset.
void RemovePresetFromList(PresetList& presets, const PresetData& preset);

} // namespace Morvane::JuceMorvaneLib
