#pragma once

#include "base/presets/MorvanePresetManager.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <map>
#include <set>
#include <vector>

namespace Morvane {

class MorvanePresetFilterManagerListener
{
public:
    virtual ~MorvanePresetFilterManagerListener() = default;
    virtual void OnFilterManagerNotification(int type, int id, int value, void* data) = 0;
};

// The model behind a preset browser: one preset manager and one kind of preset (one chunk
// interface), the filters the user ticked (attribute = value pairs, organised in numbered
// filter columns), the resulting sorted list, the sort rule and the current preset. The list
// is rebuilt lazily from the manager's value index. Saves and restores its state in a stream
// and writes and reads preset bundles. Everything runs on the message thread; listeners are
// told through messages posted to this object, the manager's notifications included.
class MorvanePresetFilterManager : public juce::MessageListener, public MorvanePresetManagerListener
{
public:
    // Own message types (the manager's are passed on unchanged).
    enum MessageType
    {
        kMessageFiltersChanged = 0,   // id: 0 or the column number
        kMessageSortChanged = 3,      // id: sort order, data: the sort attribute (juce::String)
        kMessageCurrentChanged = 4,   // id: list index, data: the preset
        kMessageBundleImported = 5,
        kMessageLoaded = 9,           // data: the preset
        kMessageColumnNamed = 11,     // id: the column number
    };

    static constexpr const char* kBundleStart = "PFM_start";
    static constexpr const char* kBundleEnd = "PFM_end";

    struct FilterColumn
    {
        juce::String attribute;
        juce::StringArray selected;
    };

    MorvanePresetFilterManager();
    ~MorvanePresetFilterManager() override;

    MorvanePresetFilterManager(const MorvanePresetFilterManager&) = delete;
    MorvanePresetFilterManager& operator=(const MorvanePresetFilterManager&) = delete;

    void handleMessage(const juce::Message& message) override;
    // Binds to the manager and the chunk interface and makes the launch preset current.
    virtual void Init(MorvanePresetChunkInterface* chunkInterface, MorvanePresetManager* presetManager, int listIndex);
    virtual bool MakeUserPreset(MorvanePreset* preset);
    virtual bool MakeFactoryPreset(MorvanePreset* preset);
    virtual bool MakeDemoPreset(MorvanePreset* preset);
    virtual bool MakeLaunchDemoPreset(MorvanePreset* preset);
    virtual void AddListener(MorvanePresetFilterManagerListener* listener);
    virtual void RemoveListener(MorvanePresetFilterManagerListener* listener);
    // True without filters; else whether a preset holding that value is in the match set.
    virtual bool HasMatchingPresets(const juce::String& attribute, const juce::String& value);
    // add: inserts the pair; else removes the pairs of the attribute with that value, or
    // with any value when the value is empty.
    virtual void SetFilter(const juce::String& attribute, const juce::String& value, bool add);
    virtual bool HasFilter(const juce::String& attribute, const juce::String& value) const;
    virtual void ClearFilters(bool notify);
    virtual int GetCount();
    // Appends the listed names; the current preset's gets "*" while it is modified.
    virtual void GetNames(juce::StringArray& names);
    virtual MorvanePreset* GetPresetAt(int index);
    virtual MorvanePreset* FindPresetById(const juce::String& id);
    // Index of the first listed preset with the same id, or -1.
    virtual int IndexOf(const MorvanePreset* preset);
    // order 1 or more: ascending; below 1: descending.
    virtual void SetSort(const juce::String& attribute, int order);
    virtual void GetSort(juce::String& attribute, int& order) const;
    virtual void SetCurrentPreset(MorvanePreset* preset);
    // The current preset, or the manager's default preset.
    virtual MorvanePreset* GetCurrentPreset();
    virtual bool IsMultiValueAttribute(const juce::String& attribute);
    virtual MorvanePreset* CreateUserPreset(const juce::String& name, bool notify);
    virtual MorvanePreset* CreateDefaultUserPreset(bool notify);
    virtual void SetOptionFlag(bool flag);
    virtual void LoadPreset(MorvanePreset* preset);
    virtual bool SavePreset(MorvanePreset* preset, bool notify);
    virtual bool RewritePresetHeader(MorvanePreset* preset);
    virtual void SetPresetModified(MorvanePreset* preset, bool modified, bool notify);
    // State stream: current preset id, the preset's stream form, then the filter columns.
    // False (logged) when the stream is cut short or damaged: the current preset stays as far
    // as it was read, damaged columns change neither the columns nor the filters.
    virtual bool ReadState(juce::InputStream& stream);
    // Writes nothing without a current preset.
    virtual void WriteState(juce::OutputStream& stream);
    // "PFM_start", list index, record count, one bundle record per preset, "PFM_end".
    // `progress` (may be empty) receives i / n after record i.
    virtual void ExportBundle(const std::set<juce::String>& ids, juce::OutputStream& stream,
                              const std::function<void(double)>& progress);
    // Imports the presets of a bundle written for this list index into <root>/User/subFolder.
    // Damaged records end the import with a log line; presets read before stay imported.
    virtual std::vector<MorvanePreset*> ImportBundle(juce::InputStream& stream, const juce::String& subFolder);
    virtual juce::String MakeUniqueName(const juce::String& name);
    virtual juce::String GetColumnNameAt(int order);
    virtual void RebuildList();
    // By the sort attribute's first value ignoring case, then by name ignoring case.
    virtual void SortList();

    // Calls every listener at once, on the calling thread.
    void NotifyListeners(int type, int id, int value, void* data);
    void OnPresetManagerNotification(int type, int id, int value, void* data) override;
    MorvanePreset* AddPreset(std::unique_ptr<MorvanePreset> preset, bool notify);
    void RemovePreset(MorvanePreset* preset, bool notify);
    MorvanePreset* SavePresetAs(MorvanePreset* source, bool notify, const juce::String& name, bool replaceSameName);
    MorvanePreset* GetDefaultPreset();
    void GetColumnValues(const juce::String& attribute, juce::StringArray& values);
    void AddAttributeValue(const juce::String& attribute, const juce::String& value);
    void SetColumnName(int column, const juce::String& attribute);
    juce::StringArray GetColumnSelection(int column);
    // Stores a column's selection and rebuilds the filters from all columns; nothing when the
    // selection is unchanged.
    void UpdateFilterValue(int column, const juce::StringArray& values, bool notifyNow);

    int GetListIndex() const { return m_listIndex; }
    bool GetOptionFlag() const { return m_optionFlag; }
    bool HasFilters() const { return m_hasFilters; }
    bool IsDirty() const { return m_dirty; }
    const std::multimap<juce::String, juce::String>& GetFilters() const { return m_filters; }
    const std::map<int, FilterColumn>& GetFilterColumns() const { return m_columns; }
    MorvanePresetManager* GetPresetManager() const { return m_presetManager; }
    MorvanePresetChunkInterface* GetChunkInterface() const { return m_chunkInterface; }

protected:
    void PostTQMessage(int type, int id, int value, void* data);
    void RebuildIfDirty();
    bool ReadColumns(juce::InputStream& stream);
    // The filters, made again from the columns' attributes and selections.
    void ApplyColumnFilters();

    MorvanePresetManager* m_presetManager = nullptr;
    MorvanePresetChunkInterface* m_chunkInterface = nullptr;
    MorvanePreset* m_currentPreset = nullptr;
    std::set<MorvanePresetFilterManagerListener*> m_listeners;
    std::multimap<juce::String, juce::String> m_filters;
    bool m_hasFilters = false;
    bool m_dirty = true;
    std::set<juce::String> m_matchSet;
    std::vector<MorvanePreset*> m_listed;
    juce::String m_sortAttribute;
    int m_sortOrder = 1;
    bool m_optionFlag = true;
    int m_listIndex = -1;
    std::map<int, FilterColumn> m_columns;
};

} // namespace Morvane
