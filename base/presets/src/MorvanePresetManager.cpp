/*
 * Keeps the list of presets found under a library folder and is the owner of each listed preset.
 * Scanning, creating, importing and copying lead to AddPreset, which files a preset under its id;
 * a preset that is replaced, removed or rescanned moves to m_retired, so pointers handed out
 * earlier stay valid as long as the manager lives. Changes to presets or columns mark m_valueIndex
 * dirty, and it is rebuilt when column values are next needed. Notifications are posted as
 * messages and reach the listeners later through handleMessage. Init has to run first, since it
 * supplies the folder finder, extension, tag and columns that the rest relies on.
 */
#include "base/presets/MorvanePresetManager.h"

#include "base/core/Log.h"
#include "base/files/MorvaneFindFolder.h"
#include "base/files/MorvanePresetFiles.h"
#include "base/messages/TQMessage.h"

#include <optional>

namespace Morvane {

using namespace PresetFiles;

namespace {

// Name numbers of more digits are taken as part of the name.
constexpr int kMaxNameNumberDigits = 9;

// The number at the start of a name's suffix as JUCE reads integers (leading blanks, a sign,
// then digits up to the first other character; no digits give 0), or nothing when it has
// more than kMaxNameNumberDigits digits.
std::optional<juce::int64> ReadNameNumber(const juce::String& suffix)
{
    auto p = suffix.getCharPointer();
    p.incrementToEndOfWhitespace();
    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }
    // Nine digits give at most 999999999, so neither this product nor later counting in
    // MakeUniqueName comes near the 64-bit limit.
    juce::int64 value = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        // Leading zeros count as digits too: ten zeros give nothing, not 0.
        if (++digits > kMaxNameNumberDigits)
            return std::nullopt;
        value = value * 10 + (*p - '0');
    }
    return negative ? -value : value;
}

} // namespace

MorvanePresetManager::MorvanePresetManager(int presetTypeIndex)
    : m_presetTypeIndex(presetTypeIndex), m_preferredPresets(presetTypeIndex)
{
}

// Presets are built with a pointer to this manager, so both lists are emptied here in the body,
// while the other members still exist.
MorvanePresetManager::~MorvanePresetManager()
{
    m_presets.clear();
    m_retired.clear();
}

// Receives on the message thread what PostTQMessage queued. Messages of other types are ignored.
void MorvanePresetManager::handleMessage(const juce::Message& message)
{
    const auto* posted = dynamic_cast<const TQMessage*>(&message);
    if (posted == nullptr)
        return;
    // A listener may add or remove listeners while it is told.
    const std::set<MorvanePresetManagerListener*> listeners = m_listeners;
    // The loop walks the copy but asks the live set before each call: a listener removed by an
    // earlier one in this round is not called, and one added now hears only the next message.
    for (auto* listener : listeners)
        if (m_listeners.count(listener) != 0)
            listener->OnPresetManagerNotification(posted->GetType(), posted->GetId(), posted->GetValue(),
                                                  posted->GetData());
}

// An invalid juce::File stands for "no library", which is what callers compare against before they
// build paths from it.
juce::File MorvanePresetManager::GetLibraryRoot() const
{
    return m_folderFinder != nullptr ? m_folderFinder->GetSavePresetFolder() : juce::File();
}

// The pointers are borrowed; the manager stays the owner.
std::vector<MorvanePreset*> MorvanePresetManager::GetPresets() const
{
    std::vector<MorvanePreset*> presets;
    presets.reserve(m_presets.size());
    for (const auto& [id, preset] : m_presets)
        presets.push_back(preset.get());
    return presets;
}

// The finder is kept and asked again for each library path, so it has to stay alive after this
// call.
void MorvanePresetManager::Init(const MorvanePresetAttributeColumns& columns, MorvaneFindFolder* folderFinder,
                                const juce::String& fileExtension, const juce::String& tagName,
                                const juce::String& defaultPresetName)
{
    m_columns = columns;
    m_folderFinder = folderFinder;
    m_fileExtension = fileExtension;
    m_tagName = tagName;
    m_defaultPresetName = defaultPresetName;
    // The scan needs the extension, tag, finder and columns set above: they decide which files
    // match, how headers are read and what is indexed.
    Rescan();

    // These two columns come after the scan, which is fine because registering marks the index
    // dirty. Order -1 gives them no display position. A column must be registered before
    // AddAttributeValue, which ignores unknown names.
    RegisterAttributeColumn(MorvanePreset::kDemo, MorvanePresetAttributeColumns::kKept, -1);
    AddAttributeValue(MorvanePreset::kDemo, MorvanePreset::kTrue);
    AddAttributeValue(MorvanePreset::kDemo, MorvanePreset::kFalse);
    RegisterAttributeColumn(MorvanePreset::kFactUser,
                            MorvanePresetAttributeColumns::kKept | MorvanePresetAttributeColumns::kSaved, -1);
    AddAttributeValue(MorvanePreset::kFactUser, MorvanePreset::kFactory);
    AddAttributeValue(MorvanePreset::kFactUser, MorvanePreset::kUser);
}

// Replaces the whole list. Presets listed before are retired, so an old pointer can still be read
// but is no longer found in the library. Without a library folder the list ends up empty.
void MorvanePresetManager::Rescan()
{
    ForgetPresets();
    const juce::File root = GetLibraryRoot();
    if (root != juce::File())
    {
        // Factory comes before User: AddPreset replaces on an equal id, so the user preset wins
        // when both folders hold the same one.
        ScanFolder(root.getChildFile(MorvanePreset::kFactory));
        ScanFolder(root.getChildFile(MorvanePreset::kUser));
    }
    RebuildValueIndex();
}

// Empties m_presets and m_presetIds together, as the two must hold the same ids.
void MorvanePresetManager::ForgetPresets()
{
    for (auto& [id, preset] : m_presets)
        Retire(std::move(preset));
    m_presets.clear();
    m_presetIds.clear();
    m_valueIndexDirty = true;
}

// Parks a preset instead of destroying it, because listeners, queued messages and callers may
// still hold its raw pointer. Null is accepted, so callers can pass an empty slot or a failed
// Unlist.
void MorvanePresetManager::Retire(std::unique_ptr<MorvanePreset> preset)
{
    if (preset != nullptr)
        m_retired.push_back(std::move(preset));
}

// Looks one level deep. With extension ".dat", a subfolder "Alpha" contributes only
// "Alpha/Alpha.dat"; files directly in the folder are taken whatever their base name.
void MorvanePresetManager::ScanFolder(const juce::File& folder)
{
    const auto list = [this](const juce::File& candidate) {
        std::unique_ptr<MorvanePreset> preset = CreatePresetFromFile(candidate);
        // No notification per file, so a scan does not flood the message queue.
        if (preset != nullptr && preset->IsValid())
            AddPreset(std::move(preset), false);
    };
    for (const juce::File& subfolder : folder.findChildFiles(juce::File::findDirectories, false, "*"))
    {
        const juce::File candidate = subfolder.getChildFile(subfolder.getFileName() + m_fileExtension);
        if (candidate.existsAsFile())
            list(candidate);
    }
    // New user presets and copies are written straight into the folder: list them too, or
    // they would vanish from the library at the next scan.
    for (const juce::File& file : folder.findChildFiles(juce::File::findFiles, false, "*" + m_fileExtension))
        if (!file.getFileName().startsWithChar('.'))
            list(file);
}

// Returns a preset that is not listed yet, or null. An empty id is refused because the id is the
// key in m_presets.
std::unique_ptr<MorvanePreset> MorvanePresetManager::CreatePresetFromFile(const juce::File& file)
{
    auto preset = std::make_unique<MorvanePreset>(this, file, m_tagName);
    if (!preset->ReadHeader() || preset->GetId().isEmpty())
    {
        MORVANE_LOG(kPresetLog, kLogWarning, "not a preset, skipped: ", file.getFullPathName());
        return nullptr;
    }
    return preset;
}

// Takes ownership and lists the preset under its current id, so the id must be final before the
// call. On a duplicate id the earlier preset is retired and the new one takes its place. Returns
// the borrowed pointer, or null for null.
MorvanePreset* MorvanePresetManager::AddPreset(std::unique_ptr<MorvanePreset> preset, bool notify,
                                               const std::function<void(double)>&)
{
    if (preset == nullptr)
        return nullptr;
    // Pointer and id are taken now, because preset is empty after the move below.
    MorvanePreset* added = preset.get();
    const juce::String id = added->GetId();
    m_presetIds.insert(id);
    // Creates an empty slot for a new id; Retire then ignores the null it holds.
    auto& slot = m_presets[id];
    Retire(std::move(slot));
    slot = std::move(preset);
    m_valueIndexDirty = true;
    if (notify)
        PostTQMessage(kMessageAdded, 0, 0, nullptr);
    return added;
}

// Takes a preset off the list and hands its ownership to the caller. The search goes by address,
// not id, so a clone carrying the id of a listed preset gives null and leaves the list alone.
std::unique_ptr<MorvanePreset> MorvanePresetManager::Unlist(MorvanePreset* preset)
{
    for (auto entry = m_presets.begin(); entry != m_presets.end(); ++entry)
    {
        if (entry->second.get() == preset)
        {
            std::unique_ptr<MorvanePreset> owned = std::move(entry->second);
            // The key lives inside the map entry, so the id set is updated before the entry is
            // erased.
            m_presetIds.erase(entry->first);
            m_presets.erase(entry);
            return owned;
        }
    }
    return nullptr;
}

// Null is allowed and does nothing; SavePresetAs relies on that when there is nothing to replace.
void MorvanePresetManager::RemovePreset(MorvanePreset* preset, bool notify)
{
    if (preset == nullptr)
        return;
    // Only the library's own files are deleted: a preset listed from elsewhere is unlisted.
    const bool inLibrary = preset->GetFile().isAChildOf(GetLibraryRoot());
    // Retiring keeps the object alive, so DeleteFile can still be called on it afterwards.
    Retire(Unlist(preset));
    if (inLibrary)
        preset->DeleteFile();
    m_valueIndexDirty = true;
    if (notify)
        PostTQMessage(kMessageRemoved, 0, 0, nullptr);
}

// Plain lookup that gives null for an unknown id, unlike FindPresetById, which falls back to the
// default preset.
MorvanePreset* MorvanePresetManager::FindListedPreset(const juce::String& id) const
{
    const auto found = m_presets.find(id);
    return found != m_presets.end() ? found->second.get() : nullptr;
}

bool MorvanePresetManager::IsNameListed(const juce::String& name) const
{
    for (const auto& [id, preset] : m_presets)
        if (preset->GetName() == name)
            return true;
    return false;
}

// Returns a name that no listed preset has. A number after the last underscore is counted on from:
// with "Alpha" and "Alpha_2" listed, "Alpha_2" splits into "Alpha" and 2, "Alpha" is taken, and
// the result is "Alpha_3". If plain "Alpha" were free, that would be returned instead. An empty
// name starts from the base name with "_1".
juce::String MorvanePresetManager::MakeUniqueName(const juce::String& name) const
{
    juce::String base = name;
    juce::String candidate = name;
    juce::int64 number = 1;
    if (name.isEmpty())
    {
        base = kNewPresetBaseName;
        candidate = base + "_1";
    }
    else
    {
        const int underscore = name.lastIndexOfChar('_');
        if (underscore >= 0)
        {
            // No number, 0, or one too long to count on from: the whole name is the base.
            const std::optional<juce::int64> suffix = ReadNameNumber(name.substring(underscore + 1));
            // ReadNameNumber stops at the first non-digit, so "Pad_12abc" gives 12 and the base
            // "Pad"; the next name tried after "Pad" is "Pad_13".
            if (suffix.has_value() && *suffix != 0)
            {
                number = *suffix;
                base = candidate = name.substring(0, underscore);
            }
        }
    }
    // Names are collected once, so the loop below does a set lookup per candidate instead of a
    // walk over all presets.
    std::set<juce::String> names;
    for (const auto& [id, preset] : m_presets)
        names.insert(preset->GetName());
    // Ends after at most one step per listed preset, far below any overflow.
    while (names.count(candidate) != 0)
    {
        ++number;
        candidate = base + "_" + juce::String(number);
    }
    return candidate;
}

// Checks listed ids only, not files on disk. A taken "P_a" becomes "P_a_2", then "P_a_3".
juce::String MorvanePresetManager::MakeUniqueId(const juce::String& id) const
{
    juce::String candidate = id;
    for (juce::int64 number = 2; m_presets.count(candidate) != 0; ++number)
        candidate = id + "_" + juce::String(number);
    return candidate;
}

// Returns the folder below User, creating it if needed, or an invalid file when there is no
// library or the name is refused. An empty name stands for the User folder itself.
juce::File MorvanePresetManager::MakeUserSubfolder(const juce::String& name)
{
    const juce::File root = GetLibraryRoot();
    if (root == juce::File())
        return {};
    // The name is checked before it is joined to the path, so that it cannot lead out of the User
    // folder.
    if (name.isNotEmpty() && !MorvanePreset::IsSafePathComponent(name))
    {
        MORVANE_LOG(kPresetLog, kLogWarning, "refused folder name: ", name);
        return {};
    }
    const juce::File folder = root.getChildFile(MorvanePreset::kUser).getChildFile(name);
    MorvanePreset::CreateFolderRecursive(folder);
    return folder;
}

// An empty list of preferred presets yields an empty id, which no scanned preset has, so the
// default preset is returned.
MorvanePreset* MorvanePresetManager::GetLaunchPreset(MorvanePresetChunkInterface* chunkInterface)
{
    return FindPresetById(m_preferredPresets.GetPreferredPresetId(0), chunkInterface);
}

// Builds a user preset by copying the default one under a unique name into the User folder.
// Returns null only for want of a library folder, which is tested first because the copy needs a
// place for its file.
MorvanePreset* MorvanePresetManager::CreateUserPreset(MorvanePresetChunkInterface* chunkInterface,
                                                      const juce::String& name, bool notify)
{
    const juce::File root = GetLibraryRoot();
    if (root == juce::File())
    {
        MORVANE_LOG(kPresetLog, kLogError, "no library folder: preset not created");
        return nullptr;
    }
    const juce::String unique = MakeUniqueName(name);
    MorvanePreset* preset = GetDefaultPreset(chunkInterface);
    std::unique_ptr<MorvanePreset> copy =
        preset->CreateUserCopy(chunkInterface, root.getChildFile(MorvanePreset::kUser), unique);
    copy->RewriteFileHeader();
    return AddPreset(std::move(copy), notify);
}

MorvanePreset* MorvanePresetManager::CreateDefaultUserPreset(MorvanePresetChunkInterface* chunkInterface, bool notify)
{
    return CreateUserPreset(chunkInterface, m_defaultPresetName, notify);
}

// Reads one preset of numBytes from the stream into a new file in the folder, then lists it. A
// refused record is skipped in full, so the caller can go on with the record that follows. The
// result is null when nothing was imported.
MorvanePreset* MorvanePresetManager::ImportPreset(const juce::String& id, juce::InputStream& stream,
                                                  juce::int64 numBytes, const juce::File& folder)
{
    const auto skip = [&](const char* reason) -> MorvanePreset* {
        MORVANE_LOG(kBundleLog, kLogWarning, "preset \"", id, "\" not imported: ", reason);
        if (numBytes > 0)
            stream.skipNextBytes(numBytes);
        return nullptr;
    };
    if (numBytes <= 0)
        return skip("no data");
    // The id becomes a file name, so both the bare id and the id with extension must be valid as a
    // single path part.
    if (!MorvanePreset::IsSafePathComponent(id) || !MorvanePreset::IsSafePathComponent(id + m_fileExtension)
        || folder == juce::File())
        return skip("the id does not name a file of the library");

    // Neither a listed preset nor a file already there is replaced.
    juce::String uniqueId = id;
    // Id and file name are chosen together and must both be free: if "P_alpha" is listed,
    // "P_alpha_2" is tried and its file becomes "P_alpha_2.dat".
    for (juce::int64 number = 2;
         m_presets.count(uniqueId) != 0 || folder.getChildFile(uniqueId + m_fileExtension).exists(); ++number)
        uniqueId = id + "_" + juce::String(number);
    const juce::File file = folder.getChildFile(uniqueId + m_fileExtension);

    bool complete = false;
    const bool written = WriteFileAtomically(file, [&](juce::OutputStream& out) {
        // A stream that ends early copies fewer bytes than announced; returning false then tells
        // WriteFileAtomically that the content is not complete.
        complete = out.writeFromInputStream(stream, numBytes) == numBytes;
        return complete;
    });
    if (!complete || !written)
    {
        MORVANE_LOG(kBundleLog, kLogWarning, "preset \"", id, "\" not imported: cut short or not writable");
        return nullptr;
    }

    std::unique_ptr<MorvanePreset> preset = CreatePresetFromFile(file);
    if (preset == nullptr || !preset->IsValid())
    {
        file.deleteFile();   // only the file just written
        return nullptr;
    }
    // The header still holds the exporter's name and id. Both are replaced before AddPreset, which
    // would otherwise retire a listed preset of the same id, and the header is rewritten so that
    // the file agrees with the list.
    preset->SetName(MakeUniqueName(preset->GetName()));
    preset->SetId(uniqueId);
    preset->RewriteFileHeader();
    return AddPreset(std::move(preset), true);
}

// Shared by the four Make... methods: runs the given MorvanePreset member and sets the start-up
// attribute only if that succeeded, so a failed change leaves the attribute as it was.
bool MorvanePresetManager::ChangeKind(MorvanePreset* preset, bool (MorvanePreset::*change)(), const char* startUp)
{
    if (preset == nullptr || !(preset->*change)())
        return false;
    preset->SetAttribute(MorvanePreset::kStartUp, startUp, true);
    return true;
}

bool MorvanePresetManager::MakeUserPreset(MorvanePreset* preset)
{
    return ChangeKind(preset, &MorvanePreset::MakeUser, MorvanePreset::kFalse);
}

bool MorvanePresetManager::MakeFactoryPreset(MorvanePreset* preset)
{
    return ChangeKind(preset, &MorvanePreset::MakeFactory, MorvanePreset::kFalse);
}

bool MorvanePresetManager::MakeDemoPreset(MorvanePreset* preset)
{
    return ChangeKind(preset, &MorvanePreset::MakeDemo, MorvanePreset::kFalse);
}

// Differs from MakeDemoPreset only in the start-up attribute, which is true here.
bool MorvanePresetManager::MakeLaunchDemoPreset(MorvanePreset* preset)
{
    return ChangeKind(preset, &MorvanePreset::MakeDemo, MorvanePreset::kTrue);
}

// Listeners are borrowed and kept in a set: adding one twice has no further effect, and it must be
// removed before it is destroyed.
void MorvanePresetManager::AddListener(MorvanePresetManagerListener* listener)
{
    m_listeners.insert(listener);
}

void MorvanePresetManager::RemoveListener(MorvanePresetManagerListener* listener)
{
    m_listeners.erase(listener);
}

// Falls back to GetDefaultPreset, so an unknown id gives a usable preset rather than null, and a
// mere lookup may add the default preset to the list.
MorvanePreset* MorvanePresetManager::FindPresetById(const juce::String& id, MorvanePresetChunkInterface* chunkInterface)
{
    if (MorvanePreset* preset = FindListedPreset(id))
        return preset;
    return GetDefaultPreset(chunkInterface);
}

// Saves a copy of source into the User folder. A given name is used as it is, even if another
// preset has it; only an empty name is replaced by a unique one made from the source's name.
MorvanePreset* MorvanePresetManager::SavePresetAs(MorvanePresetChunkInterface* chunkInterface, MorvanePreset* source,
                                                  bool notify, const juce::String& name, bool replaceSameName)
{
    const juce::File root = GetLibraryRoot();
    if (source == nullptr || root == juce::File())
        return nullptr;
    const juce::String targetName = name.isNotEmpty() ? name : MakeUniqueName(source->GetName());

    // Copy first: the preset being replaced may be the one whose data is copied.
    std::unique_ptr<MorvanePreset> copy =
        source->CreateUserCopy(chunkInterface, root.getChildFile(MorvanePreset::kUser), targetName);

    if (replaceSameName)
    {
        // The preset saved from is never removed, even when it carries the target name.
        MorvanePreset* replaced = nullptr;
        // Only finds the match; removing it inside the loop would erase the entry being visited.
        // It stops at the first preset with the name, and if that is the source, nothing is
        // removed.
        for (const auto& [id, preset] : m_presets)
        {
            if (preset->GetName() == targetName)
            {
                replaced = preset.get();
                break;
            }
        }
        if (replaced != source)
            RemovePreset(replaced, true);
    }

    // Lists the copy directly: an override of AddPreset is not called for saved copies.
    return MorvanePresetManager::AddPreset(std::move(copy), notify);
}

// Finds the default preset or builds it in memory on first request. A rescan retires it with the
// others, so the next request may build a new object.
MorvanePreset* MorvanePresetManager::GetDefaultPreset(MorvanePresetChunkInterface*)
{
    if (MorvanePreset* preset = FindListedPreset(kDefaultPresetId))
        return preset;
    auto preset = std::make_unique<MorvanePreset>(this, m_tagName, m_fileExtension, GetLibraryRoot());
    preset->MakeDemo();
    // Set before AddPreset, which files it under this id; later calls find it there.
    preset->SetId(kDefaultPresetId);
    preset->SetName(kDefaultPresetId);
    return AddPreset(std::move(preset), true);
}

// Affects only how CollectColumnValues drops repeats. The index keeps the exact values, so it need
// not be rebuilt.
void MorvanePresetManager::SetValuesIgnoreCase(bool ignoreCase)
{
    m_valuesIgnoreCase = ignoreCase;
}

void MorvanePresetManager::UpdateValueIndex()
{
    if (m_valueIndexDirty)
        RebuildValueIndex();
}

// Maps each column to pairs of value and preset id. A multi-value attribute gives one pair per
// value, others give one pair at most. Empty values are left out, so a column without values has
// no entry.
void MorvanePresetManager::RebuildValueIndex()
{
    m_valueIndex.clear();
    const juce::StringArray columns = m_columns.GetColumnNames();
    for (const auto& [id, preset] : m_presets)
    {
        for (const juce::String& column : columns)
        {
            juce::StringArray values;
            if (m_columns.IsMultiValueAttribute(column))
                preset->GetAttributeValues(column, values);
            else
                values.add(preset->GetAttribute(column));
            for (const juce::String& value : values)
                if (value.isNotEmpty())
                    m_valueIndex[column].emplace(value, id);
        }
    }
    m_valueIndexDirty = false;
}

// Appends to values. Several presets can share a value, so repeats are dropped at the end; when
// case is ignored, "House" and "house" count as one and the first is kept.
void MorvanePresetManager::CollectColumnValues(const juce::String& column, juce::StringArray& values)
{
    if (m_valueIndexDirty)
        RebuildValueIndex();
    for (const auto& [value, id] : m_valueIndex[column])
        values.add(value);
    values.removeDuplicates(m_valuesIgnoreCase);
}

// Adds to ids without clearing it, so calls for several values build their union. It reads the
// index as it stands; call UpdateValueIndex first if presets or columns may have changed.
void MorvanePresetManager::CollectPresetIds(const juce::String& column, const juce::String& value,
                                            std::set<juce::String>& ids)
{
    const auto found = m_valueIndex.find(column);
    if (found == m_valueIndex.end())
        return;
    const auto [first, last] = found->second.equal_range(value);
    for (auto entry = first; entry != last; ++entry)
        ids.insert(entry->second);
}

juce::String MorvanePresetManager::GetColumnNameAt(int order)
{
    return m_columns.GetColumnNameAt(order);
}

void MorvanePresetManager::RefreshLibrary()
{
}

// The preset travels as a raw pointer in the message and is read later. For a listed preset that
// holds even if it is removed meanwhile, because it is then retired, not destroyed.
void MorvanePresetManager::OnPresetChanged(MorvanePreset* preset)
{
    m_valueIndexDirty = true;
    PostTQMessage(kMessageChanged, 0, 0, preset);
}

void MorvanePresetManager::OnPresetRenamed(MorvanePreset* preset)
{
    PostTQMessage(kMessageRenamed, 0, 0, preset);
}

void MorvanePresetManager::OnPresetSaved(MorvanePreset* preset)
{
    PostTQMessage(kMessageSaved, 0, 0, preset);
}

void MorvanePresetManager::OnPresetNotice(MorvanePreset* preset)
{
    PostTQMessage(kMessageNotice, 0, 0, preset);
}

void MorvanePresetManager::OnPresetModifiedChanged(MorvanePreset* preset)
{
    PostTQMessage(kMessageModified, 0, 0, preset);
}

bool MorvanePresetManager::IsMultiValueAttribute(const juce::String& key)
{
    return m_columns.IsMultiValueAttribute(key);
}

bool MorvanePresetManager::IsSavedAttribute(const juce::String& key)
{
    return m_columns.IsSavedAttribute(key);
}

// Null gives false here, as in SavePreset, ReadPresetHeader and RewritePresetHeader, so callers
// need not test first.
bool MorvanePresetManager::LoadPreset(MorvanePresetChunkInterface* chunkInterface, MorvanePreset* preset)
{
    return preset != nullptr && preset->Load(chunkInterface);
}

bool MorvanePresetManager::SavePreset(MorvanePresetChunkInterface* chunkInterface, MorvanePreset* preset, bool notify)
{
    return preset != nullptr && preset->Save(chunkInterface, notify);
}

bool MorvanePresetManager::ReadPresetHeader(MorvanePreset* preset)
{
    return preset != nullptr && preset->ReadHeader();
}

bool MorvanePresetManager::RewritePresetHeader(MorvanePreset* preset)
{
    return preset != nullptr && preset->RewriteFileHeader();
}

// Posts only when SetModified returns true. The message carries no preset, unlike the one from
// OnPresetModifiedChanged.
void MorvanePresetManager::SetPresetModified(MorvanePreset* preset, bool modified, bool notify)
{
    if (preset == nullptr)
        return;
    if (preset->SetModified(modified) && notify)
        PostTQMessage(kMessageModified, 0, 0, nullptr);
}

// The queue takes ownership of the message. Listeners run later on the message thread, never
// inside this call, so data must still be valid then.
void MorvanePresetManager::PostTQMessage(int type, int id, int value, void* data)
{
    postMessage(new TQMessage(type, id, value, data));
}

void MorvanePresetManager::RegisterAttributeColumn(const juce::String& name, int flags, int order)
{
    m_columns.RegisterAttributeColumn(name, flags, order);
    m_valueIndexDirty = true;   // the index holds one entry per column
}

void MorvanePresetManager::AddAttributeValue(const juce::String& column, const juce::String& value)
{
    m_columns.AddAttributeValue(column, value);
}

juce::StringArray MorvanePresetManager::GetColumnNames() const
{
    return m_columns.GetColumnNames();
}

// The two sources treat the array differently: values found in presets are appended to it,
// registered values replace its content.
void MorvanePresetManager::GetColumnValues(const juce::String& column, juce::StringArray& values)
{
    if (m_columns.IsPresetValuesColumn(column))
        CollectColumnValues(column, values);
    else
        m_columns.CopyRegisteredValues(column, values);
}

bool MorvanePresetManager::IsPresetValuesColumn(const juce::String& name) const
{
    return m_columns.IsPresetValuesColumn(name);
}

bool MorvanePresetManager::TestColumnFlag4(const juce::String& name) const
{
    return m_columns.TestColumnFlag4(name);
}

bool MorvanePresetManager::TestColumnFlag5(const juce::String& name) const
{
    return m_columns.TestColumnFlag5(name);
}

} // namespace Morvane
