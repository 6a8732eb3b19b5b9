#pragma once

// The library's preset manager: the cache of every known preset, the current preset and the
// states of the groups of a multi preset, the parameter wrapper that moves values between
// presets and the plug-in, and the listeners told of changes on the message thread. The
// product's preset manager derives it, sets the wrapper and the root and may override the
// virtual operations. Message thread only, except NotifyAsync.

#include "ui/preset/PresetData.h"
#include "ui/skin/LinkSuspension.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib {

class IPresetManagerMessageListener;
class PresetParamWrapper;

class IPresetManager : public DeclarativeUI::ILinkSuspension
{
public:
    // A loaded preset and whether the live parameters moved away from it since.
    struct SPresetState
    {
        PresetData mPreset;
        bool mModified = false;

        bool operator==(const SPresetState& other) const = default;

        template <class Archive>
        void serialize(Archive& archive, unsigned int version);
    };

    class IListener
    {
    public:
        virtual ~IListener() = default;
        // The cache's content changed.
        virtual void OnPresetListChanged() = 0;
        // Another preset became current.
        virtual void OnCurrentPresetChanged() = 0;
        // The stored content or modified flag of the current preset or of one group changed.
        virtual void OnPresetStateChanged(const PresetDataId& id) = 0;
    };

    // Codes of the notices NotifyAsync delivers.
    enum NoticeCode
    {
        kStateChanged = 0,
        kCurrentPresetChanged = 1,
        kListChanged = 2,
    };

    IPresetManager();
    ~IPresetManager() override;

    IPresetManager(const IPresetManager&) = delete;
    IPresetManager& operator=(const IPresetManager&) = delete;

    virtual bool CanSaveFactoryPresets() { return false; }
    // Brackets bulk parameter changes: group copies and loads, every application of a preset.
    virtual void OnGroupChange(bool /*starting*/) {}
    // Brackets the wrapper's application or capture of a whole single preset.
    virtual void OnPresetChange(bool /*starting*/) {}
    // Makes the cached preset of the id current (the exact id first, else its bank and name);
    // an id not cached leaves the values and children and empties the current id.
    virtual void SelectPreset(const PresetDataId& id);
    // Reads every preset file below the root into the cache, tells the listeners and selects
    // the current preset again.
    virtual void RefreshPresets();
    // Applies the cached preset (the exact id first, else the bank and name) and selects it.
    virtual bool Load(const PresetData& preset);
    // Captures the live state under the preset's bank, type, name and children and stores it.
    virtual bool SavePreset(const PresetData& preset);
    // Called by the preset toolbar with a new preset whose bank, type and name were confirmed.
    virtual void OnNewPreset(PresetData& /*preset*/) {}
    // Deletes the bank's user presets and its folder below root/User ("" for every bank).
    virtual void DeleteBankFolder(const std::string& bank);
    // Deletes the user presets of a bank and type ("" matches any).
    virtual void DeletePresets(const std::string& bank, const std::string& type);
    // Deletes one user preset (its user entry first when a factory one shares bank and name).
    virtual void DeletePreset(const std::string& bank, const std::string& name);
    // A copy in the cache under a fresh name, no file; the default id when none is cached.
    virtual PresetDataId DuplicatePreset(const PresetDataId& id);
    // True when a user preset of any bank bears the preset's name.
    virtual bool IsPresetNameUsed(const PresetData& preset);
    virtual bool LoadPresetInGroup(const PresetDataId& id, unsigned group);
    // Stores the presets of a bundle as user presets under one bank; the list as read.
    virtual std::vector<PresetData> ImportPreset(const std::string& path);
    // Writes the presets, with the cached singles of their multis, into a bundle.
    virtual bool ExportPreset(const std::string& path, const std::vector<PresetData>& presets);

    // True while changes of the parameter must not reach the views linked to it.
    bool IsParameterLinkSuspended(ParamId /*parameterId*/) override { return false; }

    void AddListener(IListener* listener) { mListeners.insert(listener); }
    void RemoveListener(IListener* listener) { mListeners.erase(listener); }

    // Throws CException "You need to define a mPresetParamWrapper to use this function "
    // when there is no wrapper.
    void CheckParamWrapper() const;
    bool CopyGroup(unsigned from, unsigned to);
    // The live values of one group as a single preset under the cached preset of the id.
    PresetData GetGroupPreset(const PresetDataId& id, unsigned group);
    // Both throw std::out_of_range, nothing changed, for a group or child past the group states.
    void SetCurrentState(const PresetData& preset, bool modified);
    void SetGroupState(unsigned group, const PresetData& preset, bool modified);
    // Writes the preset's file (a user preset unless factory presets may be saved) and puts it
    // in the cache, in place of the entry of the same id.
    bool StorePreset(const PresetData& preset);
    // The current single becomes a multi of as many groups as the cached multis have.
    void ConvertSingleToMulti();
    std::string GetModifiedMarker() const { return mCurrentState.mModified ? "*" : ""; }
    std::string GetModifiedMarkerFor(const PresetDataId& id) const;
    bool IsGroupModified(int group) const
    {
        return group >= 0 && static_cast<std::size_t>(group) < mGroupStates.size() &&
               mGroupStates[static_cast<std::size_t>(group)].mModified;
    }
    // Removes the preset's file, then its entries from the cache.
    bool DeletePresetFile(const PresetData& preset);

    // OnPresetListChanged of every listener, on the calling thread.
    void NotifyListeners();
    // The notice, on the message thread: at once when called there, else posted.
    void NotifyAsync(int code);

    // The current state, then the group states.
    template <class Archive>
    void serialize(Archive& archive, unsigned int version);

    std::set<IListener*> mListeners;
    std::unique_ptr<IPresetManagerMessageListener> mMessageListener;
    // File work needs an absolute root; the relative default reads and writes nothing.
    std::string mPresetsRoot = "./";
    std::vector<PresetData> mPresetCache;
    SPresetState mCurrentState;
    std::vector<SPresetState> mGroupStates;
    std::unique_ptr<PresetParamWrapper> mPresetParamWrapper;
    PresetDataId mNotifiedId;

protected:
    // False, logged, when the root is not absolute.
    bool CanWorkOnFiles(const char* operation) const;

private:
    friend class IPresetManagerMessageListener;
    // Tells the listeners of one notice code (the message listener's call).
    void HandleNotice(int code);
    // The cached user presets of the bank and type ("" matches any), files and entries.
    void DeleteUserPresets(const std::string& bank, const std::string& type);
};

using SPresetState = IPresetManager::SPresetState;

// The manager's archive: its current state then its group states, as one Boost text archive.
std::string WritePresetManagerArchive(const IPresetManager& manager);
// Reads both states whole or throws boost::archive::archive_exception, the manager unchanged.
void ReadPresetManagerArchive(IPresetManager& manager, std::string_view bytes);

} // namespace Morvane::JuceMorvaneLib
