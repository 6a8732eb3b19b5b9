#pragma once

#include "base/presets/MorvanePreferedPresetManager.h"
#include "base/presets/MorvanePreset.h"
#include "base/presets/PresetAttributeColumns.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace Morvane {

class MorvaneFindFolder;

// Receives the preset manager's notifications on the message thread.
class MorvanePresetManagerListener
{
public:
    virtual ~MorvanePresetManagerListener() = default;
    virtual void OnPresetManagerNotification(int type, int id, int value, void* data) = 0;
};

// Lists the presets of one preset type found in the library (the folder finder's save-preset
// folder), owns them, creates, copies, imports, removes and re-kinds them, provides the
// default ("New Project") and start-up presets, keeps the attribute columns and the value
// index, and tells listeners of every change through messages delivered on the message thread.
//
// A listed preset lives in a folder of its own named like its file, directly inside
// "Factory" or "User": <root>/User/Kick/Kick.dat.
//
// Presets that stop being listed (removed, replaced under their id, forgotten by a rescan)
// stay alive until the manager is destroyed, since browsers and messages may still point
// to them; nobody else deletes them.
class MorvanePresetManager : public juce::MessageListener, public MorvanePresetManagerInterface
{
public:
    // Message types; id and value are always 0.
    enum MessageType
    {
        kMessageRenamed = 1,    // data: the preset
        kMessageChanged = 2,    // data: the preset
        kMessageAdded = 5,      // data: none
        kMessageRemoved = 6,    // data: none
        kMessageModified = 7,   // data: the preset, or none from SetPresetModified
        kMessageSaved = 8,      // data: the preset
        kMessageNotice = 9,     // data: the preset
    };

    static constexpr const char* kDefaultPresetId = "New Project";
    static constexpr const char* kNewPresetBaseName = "New Project";

    explicit MorvanePresetManager(int presetTypeIndex);
    ~MorvanePresetManager() override;

    MorvanePresetManager(const MorvanePresetManager&) = delete;
    MorvanePresetManager& operator=(const MorvanePresetManager&) = delete;

    // Hands a TQMessage to every listener; other messages are ignored.
    void handleMessage(const juce::Message& message) override;

    // A user copy of the default preset under a unique name, listed. Null without a library.
    virtual MorvanePreset* CreateUserPreset(MorvanePresetChunkInterface* chunkInterface, const juce::String& name,
                                            bool notify);
    virtual MorvanePreset* CreateDefaultUserPreset(MorvanePresetChunkInterface* chunkInterface, bool notify);
    // Reads numBytes of a preset file from the stream into folder/(unique id + extension) and
    // lists it. An id that could leave the folder, or bytes that hold no preset, are skipped
    // (the bytes are consumed) and give null.
    virtual MorvanePreset* ImportPreset(const juce::String& id, juce::InputStream& stream, juce::int64 numBytes,
                                        const juce::File& folder);
    // Kind changes; "StartUp" is set when the preset's file could be moved.
    virtual bool MakeUserPreset(MorvanePreset* preset);
    virtual bool MakeFactoryPreset(MorvanePreset* preset);
    virtual bool MakeDemoPreset(MorvanePreset* preset);
    virtual bool MakeLaunchDemoPreset(MorvanePreset* preset);
    // Lists the preset under its id, taking ownership. `progress` (may be empty) hears how far
    // a listing of many presets got.
    virtual MorvanePreset* AddPreset(std::unique_ptr<MorvanePreset> preset, bool notify,
                                     const std::function<void(double)>& progress = {});
    virtual void AddListener(MorvanePresetManagerListener* listener);
    virtual void RemoveListener(MorvanePresetManagerListener* listener);
    // Appends the column's values found in the listed presets, without duplicates.
    virtual void CollectColumnValues(const juce::String& column, juce::StringArray& values);
    // The listed preset, or the default preset.
    virtual MorvanePreset* FindPresetById(const juce::String& id, MorvanePresetChunkInterface* chunkInterface);
    // A listed user copy of the source. With replaceSameName the first listed preset of the
    // target name (in id order) is removed once the copy exists, unless it is the source.
    virtual MorvanePreset* SavePresetAs(MorvanePresetChunkInterface* chunkInterface, MorvanePreset* source,
                                        bool notify, const juce::String& name, bool replaceSameName);
    // The "New Project" preset, made (as a demo preset) when it is not listed.
    virtual MorvanePreset* GetDefaultPreset(MorvanePresetChunkInterface* chunkInterface);
    virtual void SetValuesIgnoreCase(bool ignoreCase);
    virtual void UpdateValueIndex();
    virtual void RebuildValueIndex();
    // Ids of presets whose value of the column is exactly `value`, from the index as it is.
    virtual void CollectPresetIds(const juce::String& column, const juce::String& value, std::set<juce::String>& ids);
    virtual juce::String GetColumnNameAt(int order);
    virtual void RefreshLibrary();
    // A preset whose header was read from the file; null (logged) when the file holds no
    // header of this preset type.
    virtual std::unique_ptr<MorvanePreset> CreatePresetFromFile(const juce::File& file);

    // MorvanePresetManagerInterface
    void OnPresetChanged(MorvanePreset* preset) override;
    void OnPresetRenamed(MorvanePreset* preset) override;
    void OnPresetSaved(MorvanePreset* preset) override;
    void OnPresetNotice(MorvanePreset* preset) override;
    void OnPresetModifiedChanged(MorvanePreset* preset) override;
    bool IsMultiValueAttribute(const juce::String& key) override;
    bool IsSavedAttribute(const juce::String& key) override;

    // Takes a copy of the columns, scans the library and registers "Demo" and "Fact_User".
    void Init(const MorvanePresetAttributeColumns& columns, MorvaneFindFolder* folderFinder,
              const juce::String& fileExtension, const juce::String& tagName, const juce::String& defaultPresetName);
    void Rescan();
    // Unlists the preset and deletes its file.
    void RemovePreset(MorvanePreset* preset, bool notify);
    // "" gives "New Project_1"; "Kick_3" gives "Kick" when free, else "Kick_4", "Kick_5"...;
    // a name whose last "_" is not followed by a number gets "_2", "_3"... when taken.
    juce::String MakeUniqueName(const juce::String& name) const;
    // id, id_2, id_3... the first that no listed preset has.
    juce::String MakeUniqueId(const juce::String& id) const;
    // <root>/User/name, created. An empty File (logged) for a name that could leave that folder.
    juce::File MakeUserSubfolder(const juce::String& name);
    // The preset named by preferred position 0, or the default preset.
    MorvanePreset* GetLaunchPreset(MorvanePresetChunkInterface* chunkInterface);
    bool LoadPreset(MorvanePresetChunkInterface* chunkInterface, MorvanePreset* preset);
    bool SavePreset(MorvanePresetChunkInterface* chunkInterface, MorvanePreset* preset, bool notify);
    bool ReadPresetHeader(MorvanePreset* preset);
    bool RewritePresetHeader(MorvanePreset* preset);
    void SetPresetModified(MorvanePreset* preset, bool modified, bool notify);
    void PostTQMessage(int type, int id, int value, void* data);

    // Columns. Registering marks the value index for rebuilding.
    void RegisterAttributeColumn(const juce::String& name, int flags, int order);
    void AddAttributeValue(const juce::String& column, const juce::String& value);
    juce::StringArray GetColumnNames() const;
    // Values gathered from the presets for a preset-values column, else the registered values
    // (an unknown column leaves `values` unchanged).
    void GetColumnValues(const juce::String& column, juce::StringArray& values);
    bool IsPresetValuesColumn(const juce::String& name) const;
    bool TestColumnFlag4(const juce::String& name) const;
    bool TestColumnFlag5(const juce::String& name) const;
    const MorvanePresetAttributeColumns& GetColumns() const { return m_columns; }

    // The folder finder's save-preset folder at the time of the call (empty without one).
    juce::File GetLibraryRoot() const;
    const std::set<juce::String>& GetPresetIds() const { return m_presetIds; }
    // The listed presets in id order.
    std::vector<MorvanePreset*> GetPresets() const;
    int GetPresetTypeIndex() const { return m_presetTypeIndex; }
    const juce::String& GetFileExtension() const { return m_fileExtension; }
    const juce::String& GetTagName() const { return m_tagName; }
    const juce::String& GetDefaultPresetName() const { return m_defaultPresetName; }
    bool IsValueIndexDirty() const { return m_valueIndexDirty; }
    const MorvanePreferedPresetManager& GetPreferredPresets() const { return m_preferredPresets; }

protected:
    // Lists D/(D + extension) for every direct subfolder D of the folder.
    void ScanFolder(const juce::File& folder);
    void ForgetPresets();
    MorvanePreset* FindListedPreset(const juce::String& id) const;
    bool IsNameListed(const juce::String& name) const;
    // For an index of a derived manager: the base's flag, cleared once that index is rebuilt.
    void SetValueIndexDirty(bool dirty) { m_valueIndexDirty = dirty; }
    // Keeps an unlisted preset alive until destruction.
    void Retire(std::unique_ptr<MorvanePreset> preset);
    std::unique_ptr<MorvanePreset> Unlist(MorvanePreset* preset);

private:
    bool ChangeKind(MorvanePreset* preset, bool (MorvanePreset::*change)(), const char* startUp);

    int m_presetTypeIndex;
    MorvanePresetAttributeColumns m_columns;
    MorvaneFindFolder* m_folderFinder = nullptr;
    juce::String m_fileExtension;
    juce::String m_tagName;
    std::set<MorvanePresetManagerListener*> m_listeners;
    std::map<juce::String, std::unique_ptr<MorvanePreset>> m_presets;
    std::set<juce::String> m_presetIds;
    std::map<juce::String, std::multimap<juce::String, juce::String>> m_valueIndex;
    bool m_valueIndexDirty = true;
    juce::String m_defaultPresetName { MorvanePreset::kUntitled };
    bool m_valuesIgnoreCase = true;
    MorvanePreferedPresetManager m_preferredPresets;
    std::vector<std::unique_ptr<MorvanePreset>> m_retired;
};

} // namespace Morvane
