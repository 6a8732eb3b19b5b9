// The preset manager's work on the library as a whole: deletions, duplication, import and
// export.

#include "ui/preset/IPresetManager.h"

#include "ui/preset/PresetBundle.h"
#include "ui/preset/PresetList.h"
#include "ui/preset/PresetParamWrapper.h"

#include "base/core/Log.h"
#include "base/presets/MorvanePreset.h"

#include <filesystem>
#include <algorithm>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace Morvane::JuceMorvaneLib {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMaintenanceLog = "preset";

// A preset's whole id, and its bank and name, as keys of sets and maps.
std::string IdKey(const PresetDataId& id)
{
    return id.mBank + '\0' + id.mName + '\0' + id.mType + (id.mIsFactory ? "\0F" : "\0U");
}

std::string FileKey(const PresetDataId& id)
{
    return id.mBank + '\0' + id.mName;
}

} // namespace

bool IPresetManager::DeletePresetFile(const PresetData& preset)
{
    if (!CanWorkOnFiles("Delete Preset") || !preset.DeleteFile(mPresetsRoot))
    {
        MORVANE_LOG(kMaintenanceLog, kLogError, "could not delete the file ", preset.mId.ToString());
        return false;
    }
    RemovePresetFromList(mPresetCache, preset);
    return true;
}

void IPresetManager::DeletePreset(const std::string& bank, const std::string& name)
{
    // The user entry of that bank and name first: a factory twin is never deleted.
    const PresetData* found = nullptr;
    for (const PresetData& preset : mPresetCache)
        if (preset.mId.mBank == bank && preset.mId.mName == name && (found == nullptr || !preset.mId.mIsFactory))
        {
            found = &preset;
            if (!preset.mId.mIsFactory)
                break;
        }
    if (found == nullptr)
        MORVANE_LOG(kMaintenanceLog, kLogError, "Not Found : could not delete ", PresetDataId().ToString());
    else if (found->mId.mIsFactory)
        MORVANE_LOG(kMaintenanceLog, kLogError, "Factory preset : could not delete ", found->mId.ToString());
    else
        DeletePresetFile(*found);
    NotifyListeners();
}

void IPresetManager::DeleteUserPresets(const std::string& bank, const std::string& type)
{
    // The ids only, never a copy of the cache: each deletion finds its entry again in the
    // cache as it then stands.
    for (const PresetDataId& id : FilterPresetIds(GetPresetIds(mPresetCache), false, true, bank, type))
        for (const PresetData& preset : mPresetCache)
            if (preset.mId == id)
            {
                DeletePresetFile(preset);
                break;
            }
}

void IPresetManager::DeletePresets(const std::string& bank, const std::string& type)
{
    DeleteUserPresets(bank, type);
    NotifyListeners();
}

void IPresetManager::DeleteBankFolder(const std::string& bank)
{
    DeleteUserPresets(bank, "");
    // Only root/User/<bank> goes, or root/User itself for the empty bank.
    if (!bank.empty() && !MorvanePreset::IsSafePathComponent(std::string_view(bank)))
        MORVANE_LOG(kMaintenanceLog, kLogError, "Delete Bank folder : not a bank folder name : ", bank);
    else if (CanWorkOnFiles("Delete Bank folder"))
    {
        fs::path folder = fs::path(mPresetsRoot) / "User";
        if (!bank.empty())
            folder /= bank;
        std::error_code error;
        if (fs::exists(fs::symlink_status(folder, error)))
        {
            MORVANE_LOG(kMaintenanceLog, kLogNotice, "Delete Bank folder ", bank);
            fs::remove_all(folder, error);
            if (error)
                MORVANE_LOG(kMaintenanceLog, kLogError, "could not delete the bank folder ", bank, " : ", error.message());
        }
    }
    NotifyListeners();
}

PresetDataId IPresetManager::DuplicatePreset(const PresetDataId& id)
{
    const std::string name = MakeUniquePresetName(mPresetCache, id.mName);
    PresetDataId copyId;
    PresetData copy;
    if (FindPresetInCache(mPresetCache, id.mBank, id.mName, copy))
    {
        copy.mId.mName = name;
        copyId = copy.mId;
        mPresetCache.push_back(std::move(copy));
    }
    NotifyListeners();
    return copyId;
}

bool IPresetManager::IsPresetNameUsed(const PresetData& preset)
{
    return PresetCacheContainsName(mPresetCache, preset.mId.mName);
}

std::vector<PresetData> IPresetManager::ImportPreset(const std::string& path)
{
    const std::vector<PresetData> presets = ReadPresetBundle(path);
    if (presets.empty())
        return presets;

    std::string bank = presets.front().mId.mBank;
    for (const PresetData& preset : presets)
        if (preset.mKind == PresetData::kMulti)
        {
            bank = preset.mId.mBank;
            break;
        }
    // Every lookup below goes through sets and maps of keys: a bundle holds up to
    // kMaxBundlePresets presets, and a multi any number of children.
    std::unordered_set<std::string> cachedIds;
    std::unordered_set<std::string> userFiles;
    std::unordered_set<std::string> names;
    for (const PresetData& cached : mPresetCache)
    {
        cachedIds.insert(IdKey(cached.mId));
        if (!cached.mId.mIsFactory)
            userFiles.insert(FileKey(cached.mId));
        names.insert(cached.mId.mName);
    }
    if (std::any_of(presets.begin(), presets.end(),
                    [&](const PresetData& preset) { return cachedIds.count(IdKey(preset.mId)) != 0; }))
        bank = MakeUniqueBankName(mPresetCache, bank);

    // The ids every preset will have, decided first, so that a multi names its singles as
    // they are stored whichever comes first in the bundle.
    std::vector<PresetDataId> newIds;
    newIds.reserve(presets.size());
    std::unordered_set<std::string> plannedNames;
    // The last number tried after each name: names are only ever added, so the numbers before
    // it stay taken.
    std::unordered_map<std::string, unsigned long> numbered;
    for (const PresetData& preset : presets)
    {
        PresetDataId id = preset.mId;
        id.mBank = bank;
        // A cached id, or a user file of that bank and name (a store would replace it), or a
        // name an earlier preset of the bundle takes.
        const bool taken = cachedIds.count(IdKey(id)) != 0 || userFiles.count(FileKey(id)) != 0 ||
                           plannedNames.count(id.mName) != 0;
        id.mIsFactory = false;
        if (taken)
        {
            std::string candidate = StripNumberSuffix(preset.mId.mName);
            for (unsigned long& n = numbered[preset.mId.mName]; names.count(candidate) != 0;)
                candidate = preset.mId.mName + "_" + std::to_string(++n);
            id.mName = candidate;
        }
        names.insert(id.mName);
        plannedNames.insert(id.mName);
        newIds.push_back(std::move(id));
    }

    // A multi's child found among the bundle's presets: by its whole id first, then by bank
    // and name (the first of each).
    std::unordered_map<std::string, std::size_t> byId;
    std::unordered_map<std::string, std::size_t> byFile;
    for (std::size_t i = 0; i < presets.size(); ++i)
    {
        byId.try_emplace(IdKey(presets[i].mId), i);
        byFile.try_emplace(FileKey(presets[i].mId), i);
    }
    std::unordered_set<std::string> cachedNames;
    for (const PresetData& cached : mPresetCache)
        cachedNames.insert(cached.mId.mName);
    for (std::size_t i = 0; i < presets.size(); ++i)
    {
        PresetData copy = presets[i];
        copy.mId = newIds[i];
        if (copy.mKind == PresetData::kMulti)
            for (PresetDataId& child : copy.mChildren)
            {
                // A single of the bundle: where it goes. Else the child's bank becomes the
                // import's, renamed as the library renames a taken name.
                std::size_t match = presets.size();
                if (const auto found = byId.find(IdKey(child)); found != byId.end())
                    match = found->second;
                else if (const auto file = byFile.find(FileKey(child)); file != byFile.end())
                    match = file->second;
                if (match != presets.size())
                {
                    child = newIds[match];
                    continue;
                }
                child.mBank = bank;
                if (cachedIds.count(IdKey(child)) != 0 || child.mName == copy.mId.mName)
                    child.mName = MakeUniqueName(child.mName, cachedNames);
            }
        if (!StorePreset(copy))
        {
            MORVANE_LOG(kMaintenanceLog, kLogError, "Import : could not save to file ", copy.mId.ToString());
            continue;
        }
        cachedIds.insert(IdKey(copy.mId));
        cachedNames.insert(copy.mId.mName);
    }
    return presets;
}

bool IPresetManager::ExportPreset(const std::string& path, const std::vector<PresetData>& presets)
{
    std::vector<PresetData> list = presets;
    if (mPresetParamWrapper != nullptr)
    {
        mPresetParamWrapper->BeforeCapture();
        ReplacePresetInList(list, mPresetParamWrapper->CaptureAll());
    }
    const std::size_t given = list.size();
    for (std::size_t i = 0; i < given; ++i)
    {
        if (list[i].mKind != PresetData::kMulti)
            continue;
        const std::vector<PresetDataId> children = list[i].mChildren;
        for (const PresetDataId& child : children)
        {
            PresetData single;
            if (FindPresetInCache(mPresetCache, child.mBank, child.mName, single))
                list.push_back(std::move(single));
        }
    }
    return ExportPresets(path, list);
}

} // namespace Morvane::JuceMorvaneLib
