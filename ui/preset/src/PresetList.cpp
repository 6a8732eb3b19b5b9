/*
 * Looks up, filters, sorts, names and edits presets in a list that the caller owns and passes in;
 * no state is kept between calls. Lookups walk the list from the front, so they work in any order,
 * and where several presets share a bank and name the first one wins. The naming helpers gather
 * the names in use into a set and try candidates against it until one is free. Some functions
 * compare the full id and others only bank and name, or name alone, which decides whether presets
 * differing in type or factory flag count as the same.
 */
#include "ui/preset/PresetList.h"

#include "base/core/Log.h"
#include "ui/skin/Timing.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <numeric>
#include <unordered_set>

namespace Morvane::JuceMorvaneLib {

namespace {

// The result points into the list and is valid only until the list is changed; null when nothing
// matches. Type and factory flag are not compared, so list order decides between a user and a
// factory preset of the same bank and name.
const PresetData* FindFirst(const PresetList& presets, const std::string& bank, const std::string& name)
{
    for (const PresetData& preset : presets)
        if (preset.mId.mBank == bank && preset.mId.mName == name)
            return &preset;
    return nullptr;
}

} // namespace

// When nothing matches, the output keeps its old content, unlike FindPresetId, which resets it.
bool FindPresetInCache(const PresetList& presets, const std::string& bank, const std::string& name,
                       PresetData& found)
{
    const PresetData* preset = FindFirst(presets, bank, name);
    if (preset != nullptr)
        found = *preset;
    return preset != nullptr;
}

// The output is overwritten in both cases: a miss leaves a default id, not the previous one.
bool FindPresetId(const PresetList& presets, const std::string& bank, const std::string& name, PresetDataId& found)
{
    const PresetData* preset = FindFirst(presets, bank, name);
    found = preset != nullptr ? preset->mId : PresetDataId();
    return preset != nullptr;
}

// The exact id is searched through the whole list before falling back to bank and name, so an
// exact match near the end beats a looser one near the front. The fallback still finds a preset
// whose type or flag has changed.
const PresetData* FindPresetPreferringId(const PresetList& presets, const PresetDataId& id)
{
    for (const PresetData& preset : presets)
        if (preset.mId == id)
            return &preset;
    return FindFirst(presets, id.mBank, id.mName);
}

bool PresetCacheContainsId(const PresetList& presets, const PresetData& preset)
{
    return PresetListContainsId(presets, preset.mId);
}

bool PresetListContainsId(const PresetList& presets, const PresetDataId& id)
{
    return std::any_of(presets.begin(), presets.end(), [&](const PresetData& p) { return p.mId == id; });
}

// Only user presets count here; PresetListContainsFactoryName covers the factory ones and
// PresetListContainsName both.
bool PresetCacheContainsName(const PresetList& presets, const std::string& name)
{
    return std::any_of(presets.begin(), presets.end(),
                       [&](const PresetData& p) { return !p.mId.mIsFactory && p.mId.mName == name; });
}

bool PresetListContainsFactoryName(const PresetList& presets, const std::string& name)
{
    return std::any_of(presets.begin(), presets.end(),
                       [&](const PresetData& p) { return p.mId.mIsFactory && p.mId.mName == name; });
}

bool PresetListContainsName(const PresetList& presets, const std::string& name)
{
    return std::any_of(presets.begin(), presets.end(), [&](const PresetData& p) { return p.mId.mName == name; });
}

std::vector<PresetDataId> GetPresetIds(const PresetList& presets)
{
    return GetPresetIdsOfKind(presets, PresetData::kAnyKind);
}

std::vector<PresetDataId> GetPresetIdsOfKind(const PresetList& presets, int kind)
{
    std::vector<PresetDataId> ids;
    ids.reserve(presets.size());
    for (const PresetData& preset : presets)
        if (kind == PresetData::kAnyKind || preset.mKind == kind)
            ids.push_back(preset.mId);
    return ids;
}

// The first preset that has children sets the count for the whole list; later ones are not looked
// at. 0 means that none has children.
unsigned GetMultiPartCount(const PresetList& presets)
{
    for (const PresetData& preset : presets)
        if (!preset.mChildren.empty())
            return static_cast<unsigned>(preset.mChildren.size());
    return 0;
}

bool PresetFilterMatches(bool includeFactory, bool includeUser, const std::string& bank, const std::string& type,
                         const PresetDataId& id)
{
    // An empty bank or type stands for no restriction, so only a non-empty one can reject an id.
    if ((!bank.empty() && bank != id.mBank) || (!type.empty() && type != id.mType))
        return false;
    // The flags restrict only when they differ, and then includeFactory alone names the wanted
    // side. Both true or both false let either kind pass.
    if (includeFactory != includeUser)
        return id.mIsFactory == includeFactory;
    return true;
}

PresetList FilterPresets(const PresetList& presets, bool includeFactory, bool includeUser, const std::string& bank,
                         const std::string& type)
{
    const CTiming timer("Filtering presets...", true);
    PresetList kept;
    for (const PresetData& preset : presets)
        if (PresetFilterMatches(includeFactory, includeUser, bank, type, preset.mId))
            kept.push_back(preset);
    return kept;
}

std::vector<PresetDataId> FilterPresetIds(const std::vector<PresetDataId>& ids, bool includeFactory,
                                          bool includeUser, const std::string& bank, const std::string& type)
{
    std::vector<PresetDataId> kept;
    for (const PresetDataId& id : ids)
        if (PresetFilterMatches(includeFactory, includeUser, bank, type, id))
            kept.push_back(id);
    return kept;
}

void SortPresetList(PresetList& presets, bool byNameOnly)
{
    // The positions are sorted and each record moved once: a record moves at the cost of its
    // two maps and five texts, a position at none.
    std::vector<std::size_t> order(presets.size());
    // For the names C, A, B the positions start as 0, 1, 2 and are sorted to 1, 2, 0. std::sort is
    // not stable, so records that compare equal may end up in either order.
    std::iota(order.begin(), order.end(), std::size_t(0));
    if (byNameOnly)
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return presets[a].mId.mName < presets[b].mId.mName; });
    else
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return presets[a] < presets[b]; });
    PresetList sorted;
    sorted.reserve(presets.size());
    // Each position occurs once, so no record is moved from twice. The list holds emptied records
    // until the assignment below replaces it.
    for (const std::size_t position : order)
        sorted.push_back(std::move(presets[position]));
    presets = std::move(sorted);
    LogPresetList(presets);
}

void LogPresetList(std::span<const PresetData> presets)
{
    auto* log = CSingleton<CLog>::GetInstance();
    // Asked once up front so that no id text is built for a list nobody logs.
    if (!log->IsLogged("preset", kLogInfo))
        return;
    for (const PresetData& preset : presets)
        log->LogArgs("preset", kLogInfo, preset.mId.ToString());
}

// Matches children by name alone, whatever their bank. The text is appended to and not cleared,
// one line for each multi found.
std::set<PresetDataId> FindMultisUsingPreset(const PresetList& presets, const std::string& name, std::string& text)
{
    std::set<PresetDataId> users;
    // insert reports whether the id was new, so a multi that uses the preset in three parts is
    // returned and described once.
    for (const PresetData& preset : presets)
        for (const PresetDataId& child : preset.mChildren)
            if (child.mName == name && users.insert(preset.mId).second)
                text += preset.mId.mName + " on bank " + preset.mId.mBank + "\n";
    return users;
}

// "Lead_12" gives "Lead", "Lead_2_3" gives "Lead_2", and "Lead_x" stays whole. A name without an
// underscore comes back unchanged on both paths.
std::string StripNumberSuffix(const std::string& name)
{
    const std::size_t underscore = name.rfind('_');
    const std::string suffix = underscore == std::string::npos ? name : name.substr(underscore + 1);
    // std::stoi's reading, without its exceptions.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(suffix.c_str(), &end, 10);
    // No digits read, or a number outside the range of int, means the suffix is not a number:
    // "Lead_3000000000" keeps its ending.
    if (end == suffix.c_str() || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return name;
    return underscore == std::string::npos ? name : name.substr(0, underscore);
}

// The stripped name, else the unstripped one numbered from 1: the first that `taken` refuses.
std::string MakeUniqueName(const std::string& name, const std::unordered_set<std::string>& taken)
{
    // For "Lead_2" with "Lead" taken, the next try is "Lead_2_1", since numbers are added to the
    // full name. If "Lead" is free, it is returned even when "Lead_2" is free too. The loop ends
    // because the set is finite.
    std::string candidate = StripNumberSuffix(name);
    for (unsigned long n = 1; taken.count(candidate) != 0; ++n)
        candidate = name + "_" + std::to_string(n);
    return candidate;
}

// Names from all banks, factory and user alike, are taken, so the result is unique across the
// whole list and not just within one bank.
std::string MakeUniquePresetName(const PresetList& presets, const std::string& name)
{
    std::unordered_set<std::string> taken;
    taken.reserve(presets.size());
    for (const PresetData& preset : presets)
        taken.insert(preset.mId.mName);
    return MakeUniqueName(name, taken);
}

std::string MakeUniqueBankName(const PresetList& presets, const std::string& bank)
{
    std::unordered_set<std::string> taken;
    for (const PresetData& preset : presets)
        taken.insert(preset.mId.mBank);
    return MakeUniqueName(bank, taken);
}

void AddPresetToList(PresetList& presets, const PresetData& preset)
{
    presets.push_back(preset);
}

// Overwrites the first entry with the same bank and name, in place, so the list order stays. The
// entry also takes over the new type and factory flag. With no match the list is unchanged and the
// result is false; nothing is added.
bool ReplacePresetInList(PresetList& presets, const PresetData& preset)
{
    for (PresetData& entry : presets)
        if (entry.mId.mBank == preset.mId.mBank && entry.mId.mName == preset.mId.mName)
        {
            // The preset may be a reference to this very entry, in which case there is nothing to
            // copy.
            if (&entry != &preset)
                entry = preset;
            return true;
        }
    return false;
}

void RemovePresetFromList(PresetList& presets, const PresetData& preset)
{
    // The preset may be an entry of the list itself: compare against a copy.
    const PresetData doomed = preset;
    // The id is compared first, so the full record comparison runs only for entries with the same
    // id. An entry with that id but other content stays, and all exact duplicates go together.
    std::erase_if(presets, [&](const PresetData& entry) { return entry.mId == doomed.mId && entry == doomed; });
}

} // namespace Morvane::JuceMorvaneLib
