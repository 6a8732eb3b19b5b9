/*
 * Maintains the filtered and sorted preset list of a preset browser and its current preset,
 * handing storage and creation of presets to a MorvanePresetManager. Changes to filters, sorting
 * or presets mark the list dirty, and the getters that read the list rebuild it first when needed.
 * Column selections are turned into attribute filters, which RebuildList resolves to preset ids
 * and then to preset pointers. Notifications normally go through the message queue before reaching
 * listeners. The same object also writes and reads the browser state and the preset bundles. Init
 * has to come first, as it supplies the preset manager and chunk interface the other methods work
 * through.
 */
#include "base/presets/MorvanePresetFilterManager.h"

#include "base/core/Log.h"
#include "base/files/MorvanePresetFiles.h"
#include "base/messages/TQMessage.h"

#include <algorithm>

namespace Morvane {

using namespace PresetFiles;

namespace {

// Smallest stored forms: a column is its number, an empty name and a value count; a bundle
// record is an empty id and a size.
constexpr juce::int64 kMinColumnBytes = 4 + 1 + 4;
// At 5 bytes a record, 20 remaining bytes can hold at most 4 records, so a larger count can be
// refused before any record is read. Columns work the same way at 9 bytes each.
constexpr juce::int64 kMinRecordBytes = 1 + 4;

} // namespace

MorvanePresetFilterManager::MorvanePresetFilterManager() = default;

// The pointer is null when Init never ran. Otherwise the preset manager must still exist here, so
// it has to outlive this object.
MorvanePresetFilterManager::~MorvanePresetFilterManager()
{
    if (m_presetManager != nullptr)
        m_presetManager->RemoveListener(this);
}

// Receiving end of PostTQMessage: the queued message is unpacked and handed to the listeners.
// Messages of other types are ignored.
void MorvanePresetFilterManager::handleMessage(const juce::Message& message)
{
    if (const auto* posted = dynamic_cast<const TQMessage*>(&message))
        NotifyListeners(posted->GetType(), posted->GetId(), posted->GetValue(), posted->GetData());
}

void MorvanePresetFilterManager::NotifyListeners(int type, int id, int value, void* data)
{
    // A listener may add or remove listeners while it is told.
    const std::set<MorvanePresetFilterManagerListener*> listeners = m_listeners;
    // The loop walks the copy but checks the live set before each call. A listener removed by an
    // earlier one is therefore skipped and its pointer not touched, while one added during the
    // round first hears the next notification.
    for (auto* listener : listeners)
        if (m_listeners.count(listener) != 0)
            listener->OnFilterManagerNotification(type, id, value, data);
}

// The queue takes ownership of the message and delivers it later through handleMessage. The data
// argument is a bare pointer, so whatever it points at has to stay alive until then.
void MorvanePresetFilterManager::PostTQMessage(int type, int id, int value, void* data)
{
    postMessage(new TQMessage(type, id, value, data));
}

// Passes every preset manager notification on to this object's own listeners through the queue. A
// changed preset only marks the list dirty, leaving the work to the next getter; an added one
// rebuilds it at once.
void MorvanePresetFilterManager::OnPresetManagerNotification(int type, int id, int value, void* data)
{
    if (type == MorvanePresetManager::kMessageChanged)
    {
        m_dirty = true;
    }
    else if (type == MorvanePresetManager::kMessageAdded)
    {
        m_dirty = true;
        RebuildList();
    }
    PostTQMessage(type, id, value, data);
}

// Both pointers are stored, not owned, and the preset manager must not be null. The order matters:
// SetCurrentPreset at the end loads through both pointers and sends m_listIndex in its message, so
// all three have to be set before it.
void MorvanePresetFilterManager::Init(MorvanePresetChunkInterface* chunkInterface,
                                      MorvanePresetManager* presetManager, int listIndex)
{
    m_chunkInterface = chunkInterface;
    m_presetManager = presetManager;
    m_presetManager->AddListener(this);
    m_listIndex = listIndex;
    SetCurrentPreset(m_presetManager->GetLaunchPreset(m_chunkInterface));
}

bool MorvanePresetFilterManager::MakeUserPreset(MorvanePreset* preset)
{
    return m_presetManager->MakeUserPreset(preset);
}

bool MorvanePresetFilterManager::MakeFactoryPreset(MorvanePreset* preset)
{
    return m_presetManager->MakeFactoryPreset(preset);
}

bool MorvanePresetFilterManager::MakeDemoPreset(MorvanePreset* preset)
{
    return m_presetManager->MakeDemoPreset(preset);
}

bool MorvanePresetFilterManager::MakeLaunchDemoPreset(MorvanePreset* preset)
{
    return m_presetManager->MakeLaunchDemoPreset(preset);
}

void MorvanePresetFilterManager::AddListener(MorvanePresetFilterManagerListener* listener)
{
    m_listeners.insert(listener);
}

void MorvanePresetFilterManager::RemoveListener(MorvanePresetFilterManagerListener* listener)
{
    m_listeners.erase(listener);
}

void MorvanePresetFilterManager::RebuildIfDirty()
{
    if (m_dirty)
        RebuildList();
}

// Tells whether choosing this value would still leave something in the filtered list. It collects
// the ids that carry the value and looks for one in m_matchSet. With no filters set the answer is
// true without looking, even for a value that no preset has.
bool MorvanePresetFilterManager::HasMatchingPresets(const juce::String& attribute, const juce::String& value)
{
    if (!m_hasFilters)
        return true;
    RebuildIfDirty();
    std::set<juce::String> ids;
    m_presetManager->CollectPresetIds(attribute, value, ids);
    return std::any_of(ids.begin(), ids.end(), [this](const juce::String& id) { return m_matchSet.count(id) != 0; });
}

// Adding puts in one attribute and value pair. Removing takes out the entries with that value, or
// all entries of the attribute when the value is empty.
void MorvanePresetFilterManager::SetFilter(const juce::String& attribute, const juce::String& value, bool add)
{
    if (add)
    {
        m_filters.emplace(attribute, value);
    }
    else
    {
        const auto [first, last] = m_filters.equal_range(attribute);
        // erase returns the entry after the one removed, so the walk goes on without touching an
        // erased iterator.
        for (auto entry = first; entry != last;)
            entry = (value.isEmpty() || entry->second == value) ? m_filters.erase(entry) : std::next(entry);
    }
    // Set on removal too, so it means that filters were touched since the last ClearFilters, not
    // that any remain. RebuildList copes with the flag set and m_filters empty by matching all
    // presets.
    m_hasFilters = true;
    m_dirty = true;
}

bool MorvanePresetFilterManager::HasFilter(const juce::String& attribute, const juce::String& value) const
{
    const auto [first, last] = m_filters.equal_range(attribute);
    return std::any_of(first, last, [&value](const auto& entry) { return entry.second == value; });
}

// Resetting m_hasFilters also sends RebuildList back to its unfiltered branch, which leaves out
// the default preset. ApplyColumnFilters passes false because its callers send their own messages.
void MorvanePresetFilterManager::ClearFilters(bool notify)
{
    m_filters.clear();
    m_hasFilters = false;
    m_dirty = true;
    if (notify)
        PostTQMessage(kMessageFiltersChanged, 0, 0, nullptr);
}

int MorvanePresetFilterManager::GetCount()
{
    RebuildIfDirty();
    return static_cast<int>(m_listed.size());
}

// Appends to names without clearing it first, in the order GetPresetAt uses.
void MorvanePresetFilterManager::GetNames(juce::StringArray& names)
{
    RebuildIfDirty();
    for (const MorvanePreset* preset : m_listed)
    {
        // The list may hold another object with the current preset's id, so ids are compared as
        // well as pointers. The asterisk follows the modified state of the current object, not
        // that of the listed one.
        const bool current = m_currentPreset != nullptr
                             && (preset == m_currentPreset || preset->GetId() == m_currentPreset->GetId());
        names.add(current && m_currentPreset->IsModified() ? preset->GetName() + "*" : preset->GetName());
    }
}

// An index is good only until the list is next rebuilt, since filtering or sorting may move
// presets. Out of range, including any index into an empty list, gives null.
MorvanePreset* MorvanePresetFilterManager::GetPresetAt(int index)
{
    RebuildIfDirty();
    if (index < 0 || index >= static_cast<int>(m_listed.size()))
        return nullptr;
    return m_listed[static_cast<size_t>(index)];
}

MorvanePreset* MorvanePresetFilterManager::FindPresetById(const juce::String& id)
{
    return m_presetManager->FindPresetById(id, m_chunkInterface);
}

// Compares ids rather than pointers, so another object with the same id is found too. Gives -1 for
// null or for a preset the filters hide.
int MorvanePresetFilterManager::IndexOf(const MorvanePreset* preset)
{
    if (preset == nullptr)
        return -1;
    RebuildIfDirty();
    for (size_t i = 0; i < m_listed.size(); ++i)
        if (m_listed[i]->GetId() == preset->GetId())
            return static_cast<int>(i);
    return -1;
}

void MorvanePresetFilterManager::SetSort(const juce::String& attribute, int order)
{
    m_sortAttribute = attribute;
    m_sortOrder = order;
    m_dirty = true;
    // The message carries the address of the member, not a copy, so a listener reads the attribute
    // as it stands on delivery. The order travels by value in the id argument.
    PostTQMessage(kMessageSortChanged, order, 0, &m_sortAttribute);
}

void MorvanePresetFilterManager::GetSort(juce::String& attribute, int& order) const
{
    attribute = m_sortAttribute;
    order = m_sortOrder;
}

// Leaves the old preset, then loads the new one. LoadPreset posts kMessageLoaded first, and
// kMessageCurrentChanged follows with the list index as its id. Null is allowed and leaves no
// preset current.
void MorvanePresetFilterManager::SetCurrentPreset(MorvanePreset* preset)
{
    if (m_currentPreset != nullptr)
    {
        // Unsaved header changes (a rename, attributes) of the preset left are dropped.
        m_presetManager->ReadPresetHeader(m_currentPreset);
        SetPresetModified(m_currentPreset, false, false);
    }
    // Needed for null: LoadPreset returns at once in that case and would leave the old pointer in
    // place.
    m_currentPreset = preset;
    LoadPreset(preset);
    PostTQMessage(kMessageCurrentChanged, m_listIndex, 0, preset);
}

// Falls back to the default preset without making it current, so m_currentPreset stays null.
// Before Init the result is null.
MorvanePreset* MorvanePresetFilterManager::GetCurrentPreset()
{
    if (m_currentPreset != nullptr || m_presetManager == nullptr)
        return m_currentPreset;
    return m_presetManager->GetDefaultPreset(m_chunkInterface);
}

bool MorvanePresetFilterManager::IsMultiValueAttribute(const juce::String& attribute)
{
    return m_presetManager->IsMultiValueAttribute(attribute);
}

MorvanePreset* MorvanePresetFilterManager::CreateUserPreset(const juce::String& name, bool notify)
{
    MorvanePreset* preset = m_presetManager->CreateUserPreset(m_chunkInterface, name, notify);
    if (preset == nullptr)
        return nullptr;
    // Saved before it becomes current, because SetCurrentPreset loads the preset through the same
    // chunk interface.
    SavePreset(preset, false);
    SetCurrentPreset(preset);
    return preset;
}

MorvanePreset* MorvanePresetFilterManager::CreateDefaultUserPreset(bool notify)
{
    MorvanePreset* preset = m_presetManager->CreateDefaultUserPreset(m_chunkInterface, notify);
    if (preset != nullptr)
        SetCurrentPreset(preset);
    return preset;
}

void MorvanePresetFilterManager::SetOptionFlag(bool flag)
{
    m_optionFlag = flag;
}

// Makes the preset current without resetting the one left and without posting
// kMessageCurrentChanged; SetCurrentPreset adds both. Null changes nothing.
void MorvanePresetFilterManager::LoadPreset(MorvanePreset* preset)
{
    if (preset == nullptr)
        return;
    m_presetManager->LoadPreset(m_chunkInterface, preset);
    m_currentPreset = preset;
    PostTQMessage(kMessageLoaded, 0, 0, preset);
}

bool MorvanePresetFilterManager::SavePreset(MorvanePreset* preset, bool notify)
{
    if (preset == nullptr)
        return false;
    const bool saved = m_presetManager->SavePreset(m_chunkInterface, preset, notify);
    m_dirty = true;
    if (preset == m_currentPreset)
    {
        // Another object listed under the same id shows what was saved.
        RebuildIfDirty();
        for (MorvanePreset* listed : m_listed)
        {
            if (listed != preset && listed->GetId() == preset->GetId())
            {
                listed->CopyAttributesFrom(*preset);
                break;
            }
        }
    }
    return saved;
}

bool MorvanePresetFilterManager::RewritePresetHeader(MorvanePreset* preset)
{
    return preset != nullptr && m_presetManager->RewritePresetHeader(preset);
}

void MorvanePresetFilterManager::SetPresetModified(MorvanePreset* preset, bool modified, bool notify)
{
    if (preset == nullptr)
        return;
    m_presetManager->SetPresetModified(preset, modified, notify);
    m_dirty = true;
}

// Layout: preset id, the preset's own data, column count, then for each column its number,
// attribute, value count and values. ReadState takes them in this same order, so the two have to
// change together. With no current preset nothing is written, and ReadState answers such an empty
// stream with false.
void MorvanePresetFilterManager::WriteState(juce::OutputStream& stream)
{
    if (m_currentPreset == nullptr)
        return;
    stream.writeString(m_currentPreset->GetId());
    m_currentPreset->SaveToStream(m_chunkInterface, stream);
    stream.writeInt(static_cast<int>(m_columns.size()));
    for (const auto& [number, column] : m_columns)
    {
        stream.writeInt(number);
        stream.writeString(column.attribute);
        stream.writeInt(column.selected.size());
        for (const juce::String& value : column.selected)
            stream.writeString(value);
    }
}

bool MorvanePresetFilterManager::ReadState(juce::InputStream& stream)
{
    if (m_presetManager == nullptr)
        return false;
    if (stream.isExhausted())
    {
        MORVANE_LOG(kPresetLog, kLogWarning, "empty preset browser state");
        return false;
    }
    juce::String id;
    if (!ReadText(stream, id))
    {
        MORVANE_LOG(kPresetLog, kLogWarning, "preset browser state cut short in the preset id");
        return false;
    }
    MorvanePreset* preset = FindPresetById(id);
    // The preset is first loaded in its stored form, then the data in the stream is read over it.
    // From here on a false return still leaves the current preset changed.
    SetCurrentPreset(preset);
    if (!preset->LoadFromStream(m_chunkInterface, stream))
    {
        MORVANE_LOG(kPresetLog, kLogWarning, "preset browser state: preset \"", id, "\" cut short or damaged");
        return false;
    }
    return ReadColumns(stream);
}

// Reads the columns into a local list first, then replaces m_columns and derives the filters
// again. A count of zero is valid and clears both.
bool MorvanePresetFilterManager::ReadColumns(juce::InputStream& stream)
{
    // Everything is read before anything changes: damaged columns leave the columns and
    // filters as they were.
    struct ReadColumn
    {
        int number = 0;
        juce::String attribute;
        juce::StringArray values;
    };
    std::vector<ReadColumn> columns;

    std::int32_t count = 0;
    if (!ReadInt32(stream, count) || !CountFits(stream, count, kMinColumnBytes))
    {
        MORVANE_LOG(kPresetLog, kLogWarning, "preset browser state: column count out of range: ", count);
        return false;
    }
    for (std::int32_t i = 0; i < count; ++i)
    {
        ReadColumn column;
        std::int32_t valueCount = 0;
        // Once one step fails, the && chain skips the rest of the column, so no later field is
        // read from a wrong position.
        bool read = ReadInt32(stream, column.number);
        read = read && ReadText(stream, column.attribute);
        read = read && ReadInt32(stream, valueCount);
        // Even an empty string takes one byte, its terminator, so there can be no more values than
        // bytes left.
        read = read && CountFits(stream, valueCount, 1);
        for (std::int32_t v = 0; read && v < valueCount; ++v)
        {
            juce::String value;
            read = ReadText(stream, value);
            column.values.add(value);
        }
        if (!read)
        {
            MORVANE_LOG(kPresetLog, kLogWarning, "preset browser state: column ", i,
                        " cut short or damaged; columns and filters kept");
            return false;
        }
        columns.push_back(std::move(column));
    }

    m_columns.clear();
    for (const ReadColumn& column : columns)
    {
        SetColumnName(column.number, column.attribute);
        juce::StringArray& selected = m_columns[column.number].selected;
        if (!column.values.isEmpty() && selected != column.values)
        {
            selected = column.values;
            // Posted rather than sent directly, so on the message thread listeners hear of it only
            // after ApplyColumnFilters below has run.
            PostTQMessage(kMessageFiltersChanged, column.number, 0, nullptr);
        }
    }
    ApplyColumnFilters();   // once for all columns
    return true;
}

// Writes a start marker, the list index, the record count, the records and an end marker. The ids
// come from a set, so each preset is written once and in id order.
void MorvanePresetFilterManager::ExportBundle(const std::set<juce::String>& ids, juce::OutputStream& stream,
                                              const std::function<void(double)>& progress)
{
    std::vector<MorvanePreset*> presets;
    presets.reserve(ids.size());
    for (const juce::String& id : ids)
        presets.push_back(FindPresetById(id));

    stream.writeString(kBundleStart);
    stream.writeInt(m_listIndex);
    stream.writeInt(static_cast<int>(presets.size()));
    for (size_t i = 0; i < presets.size(); ++i)
    {
        presets[i]->WriteBundleRecord(stream);
        // With four presets the callback gets 0, 0.25, 0.5 and 0.75, each after the record has
        // been written.
        if (progress)
            progress(static_cast<double>(i) / static_cast<double>(presets.size()));
    }
    stream.writeString(kBundleEnd);
}

// Reads what ExportBundle wrote and returns the presets taken in, which stay owned elsewhere. A
// wrong marker, another list's index or an impossible count ends the import with an empty result
// before the folder is made. A damaged record stops it later, and the presets imported up to then
// are still returned.
std::vector<MorvanePreset*> MorvanePresetFilterManager::ImportBundle(juce::InputStream& stream,
                                                                     const juce::String& subFolder)
{
    std::vector<MorvanePreset*> imported;
    if (ReadMarker(stream) != kBundleStart)
    {
        MORVANE_LOG(kBundleLog, kLogWarning, "not a preset bundle");
        return imported;
    }
    std::int32_t listIndex = 0;
    if (!ReadInt32(stream, listIndex) || listIndex != m_listIndex)
    {
        MORVANE_LOG(kBundleLog, kLogWarning, "bundle for list ", listIndex, " refused by list ", m_listIndex);
        return imported;
    }
    std::int32_t count = 0;
    if (!ReadInt32(stream, count) || !CountFits(stream, count, kMinRecordBytes))
    {
        MORVANE_LOG(kBundleLog, kLogWarning, "bundle record count out of range: ", count);
        return imported;
    }
    // Made only for a bundle of this list.
    const juce::File folder = m_presetManager->MakeUserSubfolder(subFolder);
    if (folder == juce::File())
        return imported;

    for (std::int32_t i = 0; i < count; ++i)
    {
        juce::String id;
        std::int32_t size = 0;
        if (!ReadText(stream, id) || !ReadInt32(stream, size) || !CountFits(stream, size, 1))
        {
            MORVANE_LOG(kBundleLog, kLogWarning, "bundle record ", i, " cut short or damaged; import stopped");
            return imported;
        }
        // A null result skips just this record. The next round reads on from wherever the stream
        // stands, so it relies on ImportPreset having moved past the record's size bytes.
        if (MorvanePreset* preset = m_presetManager->ImportPreset(id, stream, size, folder))
            imported.push_back(preset);
    }

    if (ReadMarker(stream) == kBundleEnd)
    {
        PostTQMessage(kMessageBundleImported, 0, 0, nullptr);
        m_dirty = true;
    }
    else
    {
        MORVANE_LOG(kBundleLog, kLogWarning, "bundle end marker missing");
    }
    return imported;
}

juce::String MorvanePresetFilterManager::MakeUniqueName(const juce::String& name)
{
    return m_presetManager->MakeUniqueName(name);
}

juce::String MorvanePresetFilterManager::GetColumnNameAt(int order)
{
    return m_presetManager->GetColumnNameAt(order);
}

// Finds the matching ids in m_matchSet, then their presets in m_listed, and sorts these. Without
// filters m_matchSet keeps the default preset's id although the list omits it, so the two may
// differ in size.
void MorvanePresetFilterManager::RebuildList()
{
    m_presetManager->UpdateValueIndex();
    m_listed.clear();

    if (!m_hasFilters)
    {
        // Made first: making it may list it.
        const MorvanePreset* defaultPreset = m_presetManager->GetDefaultPreset(m_chunkInterface);
        m_matchSet = m_presetManager->GetPresetIds();
        for (const juce::String& id : m_matchSet)
        {
            MorvanePreset* preset = FindPresetById(id);
            if (preset != defaultPreset)
                m_listed.push_back(preset);
        }
    }
    else
    {
        const std::set<juce::String>& all = m_presetManager->GetPresetIds();
        // Starts with all ids, so the first ordinary column cuts it down to its own matches, and
        // with flagged columns alone it stays complete.
        std::set<juce::String> narrowed = all;
        std::set<juce::String> widened;
        bool any = false;
        // Values within a column are alternatives: their ids are gathered in one set. Ordinary
        // columns must all match, while columns with flag 4 are alternatives to each other. With
        // ids 1 to 4, an ordinary column holding {1, 2, 3} and flagged columns holding {3} and
        // {4}, narrowed is {1, 2, 3}, widened is {3, 4} and the result is {3}.
        for (const juce::String& column : m_presetManager->GetColumnNames())
        {
            const auto [first, last] = m_filters.equal_range(column);
            if (first == last)
                continue;
            any = true;
            std::set<juce::String> holding;
            for (auto entry = first; entry != last; ++entry)
                m_presetManager->CollectPresetIds(column, entry->second, holding);
            if (m_presetManager->TestColumnFlag4(column))
            {
                widened.insert(holding.begin(), holding.end());
            }
            else
            {
                std::set<juce::String> both;
                // set_intersection needs both ranges in the same order, which std::set provides.
                std::set_intersection(narrowed.begin(), narrowed.end(), holding.begin(), holding.end(),
                                      std::inserter(both, both.end()));
                narrowed.swap(both);
            }
        }

        // No filter belongs to a known column, so nothing restricts the list.
        if (!any)
        {
            m_matchSet = all;
        }
        else if (!widened.empty())
        {
            m_matchSet.clear();
            std::set_intersection(narrowed.begin(), narrowed.end(), widened.begin(), widened.end(),
                                  std::inserter(m_matchSet, m_matchSet.end()));
        }
        else
        {
            m_matchSet = narrowed;
        }
        for (const juce::String& id : m_matchSet)
            m_listed.push_back(FindPresetById(id));
    }

    SortList();
    // Cleared last, so a dirty mark set while the default preset was being made does not cause a
    // second rebuild.
    m_dirty = false;
}

// Compares attribute values as lower case text, so "10" comes before "2". An order of 1 or more
// sorts upwards, anything less downwards. Equal values fall back to the name, which runs upwards
// in both cases; with no sort attribute all values are equal and the name alone decides.
void MorvanePresetFilterManager::SortList()
{
    const juce::String attribute = m_sortAttribute;
    const bool ascending = m_sortOrder >= 1;
    std::sort(m_listed.begin(), m_listed.end(), [&](const MorvanePreset* a, const MorvanePreset* b) {
        const juce::String valueA = attribute.isEmpty() ? juce::String() : a->GetAttribute(attribute).toLowerCase();
        const juce::String valueB = attribute.isEmpty() ? juce::String() : b->GetAttribute(attribute).toLowerCase();
        if (valueA == valueB)
            return a->GetName().compareIgnoreCase(b->GetName()) < 0;
        return ascending ? valueA < valueB : valueB < valueA;
    });
}

// Ownership passes to the preset manager; the returned pointer is only for use, not for deleting.
MorvanePreset* MorvanePresetFilterManager::AddPreset(std::unique_ptr<MorvanePreset> preset, bool notify)
{
    MorvanePreset* added = m_presetManager->AddPreset(std::move(preset), notify);
    m_dirty = true;
    return added;
}

void MorvanePresetFilterManager::RemovePreset(MorvanePreset* preset, bool notify)
{
    m_presetManager->RemovePreset(preset, notify);
    // m_listed may still hold the removed pointer, so the list has to be rebuilt before it is read
    // again.
    m_dirty = true;
}

MorvanePreset* MorvanePresetFilterManager::SavePresetAs(MorvanePreset* source, bool notify, const juce::String& name,
                                                        bool replaceSameName)
{
    return m_presetManager->SavePresetAs(m_chunkInterface, source, notify, name, replaceSameName);
}

MorvanePreset* MorvanePresetFilterManager::GetDefaultPreset()
{
    return m_presetManager->GetDefaultPreset(m_chunkInterface);
}

void MorvanePresetFilterManager::GetColumnValues(const juce::String& attribute, juce::StringArray& values)
{
    m_presetManager->GetColumnValues(attribute, values);
}

void MorvanePresetFilterManager::AddAttributeValue(const juce::String& attribute, const juce::String& value)
{
    m_presetManager->AddAttributeValue(attribute, value);
}

void MorvanePresetFilterManager::SetColumnName(int column, const juce::String& attribute)
{
    m_columns[column].attribute = attribute;
    PostTQMessage(kMessageColumnNamed, column, 0, nullptr);
}

// Asking for an unknown column creates it with no attribute and no selection. ApplyColumnFilters
// passes over such a column, but WriteState writes it.
juce::StringArray MorvanePresetFilterManager::GetColumnSelection(int column)
{
    return m_columns[column].selected;
}

void MorvanePresetFilterManager::UpdateFilterValue(int column, const juce::StringArray& values, bool notifyNow)
{
    // An unchanged selection returns early without a message, so a listener that sets the same
    // values again does not start a loop. A column not yet known goes on even when values is
    // empty.
    const auto found = m_columns.find(column);
    if (found != m_columns.end() && found->second.selected == values)
        return;
    m_columns[column].selected = values;
    ApplyColumnFilters();

    // The filters are already in place here, so a listener called directly that asks for the count
    // or names gets the new list.
    if (notifyNow)
        NotifyListeners(kMessageFiltersChanged, column, 0, nullptr);
    else
        PostTQMessage(kMessageFiltersChanged, column, 0, nullptr);
}

// Builds the filters anew from the columns, so filters set directly through SetFilter are lost.
// Two values selected in one column become two entries under the same attribute.
void MorvanePresetFilterManager::ApplyColumnFilters()
{
    ClearFilters(false);
    for (const auto& [number, entry] : m_columns)
    {
        if (entry.attribute.isEmpty())
            continue;
        // Removing with an empty value drops every entry of this attribute, including those of an
        // earlier column with the same attribute, and still sets m_hasFilters.
        if (entry.selected.isEmpty())
            SetFilter(entry.attribute, juce::String(), false);
        else
            for (const juce::String& value : entry.selected)
                SetFilter(entry.attribute, value, true);
    }
}

} // namespace Morvane
