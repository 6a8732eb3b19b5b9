/*
 * Holds the catalogue of presets that the plug-in instances of a process share, with an index from
 * column values to pairs of preset identity and pad. CreateInstance has to come before
 * GetInstance, and the default preset is built at its first request from the model's state at that
 * moment. RebuildValueIndex fills the index through IndexPresetAttribute, and the collecting
 * methods answer filters from it. A value that belongs to a whole preset is stored once per pad,
 * so pad and preset queries share one index. The other functions make temporary files, tag factory
 * presets, find author images and build display names.
 */
#include "model/preset/ZRKPresetManager.h"

#include "base/core/Log.h"
#include "interface/ParameterIds.h"
#include "base/core/Singleton.h"
#include "base/files/MorvaneFindFolder.h"
#include "base/files/MorvanePresetFiles.h"
#include "model/DrumCategories.h"
#include "model/preset/ZRKPreset.h"

#include <juce_graphics/juce_graphics.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace Morvane::Kelto {

using namespace PresetFiles;
using Columns = MorvanePresetAttributeColumns;

namespace {

// Created and destroyed on the message thread only (the first and last plug-in instance).
std::unique_ptr<ZRKPresetManager>& Instance()
{
    return ProcessWideOwner<ZRKPresetManager>();
}

constexpr const char* kStyle = "Style";
// The position is the slot number: slot 0 starts as "Pitch" and slot 3 as "Freq Shift". Reordering
// the names changes what new projects show on their slots.
constexpr const char* kAssignDefaults[] = { "Pitch", "Attack", "Decay", "Freq Shift", "Shift Rate", "Shift Range" };
// Must not exceed the number of names above, because GetDefaultPreset uses it as the bound when it
// reads them.
constexpr int kAssignableCount = 6;
// The answer for a parameter that is neither a bank nor a pattern button; it differs from the 0
// and 1 given for those.
constexpr int kNoKeyGroup = 17;

// Decodes the file instead of trusting its extension, so a damaged picture or a renamed text file
// is refused.
bool LoadsAsImage(const juce::File& file)
{
    return file.existsAsFile() && juce::ImageFileFormat::loadFrom(file).isValid();
}

} // namespace

// Later calls return the object made by the first one.
ZRKPresetManager* ZRKPresetManager::CreateInstance()
{
    if (Instance() == nullptr)
        Instance() = std::make_unique<ZRKPresetManager>(MorvaneFindFolder::GetInstance());
    return Instance().get();
}

// Null before CreateInstance and after DestroyInstance. It does not create the catalogue by
// itself.
ZRKPresetManager* ZRKPresetManager::GetInstance()
{
    return Instance().get();
}

void ZRKPresetManager::DestroyInstance()
{
    Instance().reset();
}

// The columns have to be registered before Init receives them. Their flags steer later code:
// kFlag4 makes selections in different columns unite in the pad list, and kFlag5 marks values that
// belong to a pad and not to the whole preset.
ZRKPresetManager::ZRKPresetManager(MorvaneFindFolder* folderFinder) : MorvanePresetManager(0), m_finder(folderFinder)
{
    Columns columns;
    columns.RegisterAttributeColumn("ProjectBPM", Columns::kKept | Columns::kSaved, -1);
    columns.RegisterAttributeColumn(kStyle, Columns::kKept | Columns::kSaved, 1);
    columns.RegisterAttributeColumn(ZRKPreset::kBank, Columns::kKept | Columns::kSaved | Columns::kFlag4, 1);
    columns.RegisterAttributeColumn(ZRKPreset::kByGenreVersion, Columns::kKept | Columns::kSaved | Columns::kFlag4, 1);
    columns.RegisterAttributeColumn("ProjectRouting", Columns::kSaved, -1);
    columns.RegisterAttributeColumn(ZRKPreset::kDrum, Columns::kKept | Columns::kSaved | Columns::kFlag5, 2);
    columns.RegisterAttributeColumn(ZRKPreset::kGenerator, Columns::kKept | Columns::kSaved | Columns::kFlag5, 4);
    // The generator kinds are entered here because IndexPresetAttribute does not add values for
    // this column while it indexes.
    for (const char* kind : { "Analog", "Physical Model", "Sample", "Rex" })
        columns.AddAttributeValue(ZRKPreset::kGenerator, kind);
    Init(columns, folderFinder, ZRKPreset::kFileExtension, ZRKPreset::kTagName, kDefaultName);
    SetValuesIgnoreCase(true);
}

ZRKPresetManager::~ZRKPresetManager()
{
    // The default preset's file is this manager's own temporary file.
    if (m_defaultPreset != nullptr)
        m_defaultPreset->GetFile().deleteFile();
}

// Returns a file that already exists, empty, and belongs to the caller, who has to delete it. An
// empty juce::File means failure and must be checked for.
juce::File ZRKPresetManager::MakeTemporaryFile(const juce::String& suffix) const
{
    if (m_finder == nullptr)
        return {};
    const juce::File folder = m_finder->GetTempFolder();
    juce::Random random;
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const juce::File file =
            folder.getChildFile("temp_" + juce::String::toHexString(random.nextInt64()) + suffix);
        // Made exclusively: a name another instance took is never shared.
        const int descriptor = ::open(file.getFullPathName().toRawUTF8(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (descriptor >= 0)
        {
            ::close(descriptor);
            return file;
        }
        // Only a name that is already taken is worth another try. A missing folder or a full disk
        // would fail the same way with a new name.
        if (errno != EEXIST)
            break;
    }
    MORVANE_LOG(kPresetLog, kLogError, "no temporary file in ", folder.getFullPathName());
    return {};
}

// Returns null for a file whose header cannot be read or that has no identity, since the index is
// keyed by identity.
std::unique_ptr<MorvanePreset> ZRKPresetManager::CreatePresetFromFile(const juce::File& file)
{
    auto preset = std::make_unique<ZRKPreset>(this, file, GetTagName());
    if (!preset->ReadHeader() || preset->GetId().isEmpty())
    {
        MORVANE_LOG(kPresetLog, kLogWarning, "not a preset, skipped: ", file.getFullPathName());
        return nullptr;
    }
    if (preset->GetVersion() == MorvanePreset::kLegacyVersion)
        preset->UpgradeLegacyPreset();
    // Comes after the upgrade, so that converting an old preset does not make it look edited.
    preset->SetModified(false);
    return preset;
}

// The pairs are entered before the base class call, because the preset is moved away there and its
// identity can no longer be read here.
MorvanePreset* ZRKPresetManager::AddPreset(std::unique_ptr<MorvanePreset> preset, bool notify,
                                           const std::function<void(double)>& progress)
{
    if (preset == nullptr)
        return nullptr;
    for (int i = 0; i < ZRKPreset::kInstrumentCount; ++i)
    {
        m_allPairs.emplace(preset->GetId(), i);
        // Progress starts above 0.2 and grows by 0.01875 per pad: the first pad reports 0.21875
        // and the fourth 0.275.
        if (progress)
            progress(0.2 + 0.01875 * (i + 1));
    }
    return MorvanePresetManager::AddPreset(std::move(preset), notify, progress);
}

MorvanePreset* ZRKPresetManager::SavePresetAs(MorvanePresetChunkInterface* chunkInterface, MorvanePreset* source,
                                              bool notify, const juce::String& name, bool replaceSameName)
{
    MorvanePreset* copy = MorvanePresetManager::SavePresetAs(chunkInterface, source, notify, name, replaceSameName);
    if (copy == nullptr)
        return nullptr;
    // The base class is called directly and not through AddPreset, so the pairs are entered here.
    // The set ignores pairs it already holds.
    for (int i = 0; i < ZRKPreset::kInstrumentCount; ++i)
        m_allPairs.emplace(copy->GetId(), i);
    if (notify)
        PostTQMessage(kMessageAdded, 0, 0, nullptr);
    return copy;
}

// Built once and then kept, so the chunk interface matters only at the first call. Callers share
// the returned object and do not own it.
MorvanePreset* ZRKPresetManager::GetDefaultPreset(MorvanePresetChunkInterface* chunkInterface)
{
    if (m_defaultPreset != nullptr)
        return m_defaultPreset.get();

    auto preset = std::make_unique<ZRKPreset>(this, GetTagName(), GetFileExtension(), GetLibraryRoot());
    preset->SetId("U_" + juce::String(static_cast<juce::int64>(std::time(nullptr))));
    preset->SetAttribute(MorvanePreset::kFactUser, MorvanePreset::kUser, false);
    preset->SetAttribute(MorvanePreset::kDemo, MorvanePreset::kFalse, false);
    for (int pad = 1; pad <= ZRKPreset::kInstrumentCount; ++pad)
    {
        // Two ways of counting meet here: drum categories are asked for from 1, pad attributes
        // from 0.
        const int i = pad - 1;
        preset->SetInstrumentAttribute(i, ZRKPreset::kGenerator, "Sample", false);
        preset->SetInstrumentAttribute(i, ZRKPreset::kDrum, GetDrumCategoryName(pad), false);
        // Slot keys end in the digits 0 to 5; GetAutomationLaneName reads the same keys for lanes
        // 6 to 11.
        for (int k = 0; k < kAssignableCount; ++k)
            preset->SetInstrumentAttribute(i, ZRKPreset::kAssignParameter + juce::String(k), kAssignDefaults[k], false);
    }
    preset->SetAttribute(MorvanePreset::kFactUser, MorvanePreset::kFactory, false);
    preset->SetId(kDefaultPresetId);
    preset->SetName(kDefaultPresetId);

    // The model's state as it is now: normally the first instance's initial state.
    const juce::File file = MakeTemporaryFile(kDefaultPresetSuffix);
    // Without a temporary file, or when saving fails, the preset is still returned as the default.
    // It then lacks a file written here.
    if (file != juce::File())
    {
        if (preset->SaveAs(chunkInterface, file))
            preset->RewriteFileHeader();
        else
            file.deleteFile();
    }
    // Setting the attributes and names above must not count as an edit by the user.
    preset->SetModified(false);
    m_defaultPreset = std::move(preset);
    return m_defaultPreset.get();
}

// Starts from nothing, so values of removed presets vanish. A preset of another type still gets
// its pad pairs and thus appears in the unfiltered list, but it has no values to filter by.
void ZRKPresetManager::RebuildValueIndex()
{
    m_instrumentIndex.clear();
    m_allPairs.clear();
    const juce::StringArray columns = GetColumnNames();
    for (MorvanePreset* listed : GetPresets())
    {
        for (int i = 0; i < ZRKPreset::kInstrumentCount; ++i)
            m_allPairs.emplace(listed->GetId(), i);
        auto* preset = dynamic_cast<ZRKPreset*>(listed);
        if (preset == nullptr)
            continue;
        for (const juce::String& column : columns)
            IndexPresetAttribute(*preset, column);
    }
    // Cleared last, when the index is complete. Indexing can itself set attributes, as it does for
    // a missing bank.
    SetValueIndexDirty(false);
}

// Pad columns give one entry per pad with its own value. For other columns the preset's value is
// entered for all its pads. Empty values are left out, so a filter cannot find them.
void ZRKPresetManager::IndexPresetAttribute(ZRKPreset& preset, const juce::String& column)
{
    auto& index = m_instrumentIndex[column];
    const juce::String id = preset.GetId();
    if (TestColumnFlag5(column))
    {
        for (int i = 0; i < ZRKPreset::kInstrumentCount; ++i)
        {
            const juce::String value = preset.GetInstrumentAttribute(i, column);
            if (value.isEmpty())
                continue;
            if (column == ZRKPreset::kDrum)
                AddAttributeValue(column, value);
            index.emplace(value, PresetInstrument(id, i));
        }
        return;
    }

    juce::String value = preset.GetAttribute(column);
    // A user preset without a bank is given the default one, and the attribute is set on the
    // preset itself, so indexing can change presets.
    if (column == ZRKPreset::kBank && preset.IsUserPreset() && value.isEmpty())
    {
        value = kDefaultBank;
        preset.SetAttribute(ZRKPreset::kBank, value, true);
    }
    else if (column == ZRKPreset::kByGenreVersion)
    {
        // The index holds display names and not codes, so a filter on this column must pass the
        // same text. User presets give an empty value and are thus left out of the column.
        value = preset.IsUserPreset() || value.isEmpty() ? juce::String() : GetBankDisplayName(value);
    }
    if (value.isEmpty())
        return;
    if (column == kStyle || column == ZRKPreset::kBank || column == ZRKPreset::kByGenreVersion)
        AddAttributeValue(column, value);
    for (int i = 0; i < ZRKPreset::kInstrumentCount; ++i)
        index.emplace(value, PresetInstrument(id, i));
}

// The index repeats a value for each pad that has it, hence the removal of duplicates, which
// ignores case. "House" and "house" therefore appear as one entry, spelled as it came first.
void ZRKPresetManager::CollectColumnValues(const juce::String& column, juce::StringArray& values)
{
    UpdateValueIndex();
    for (const auto& [value, pair] : m_instrumentIndex[column])
        values.add(value);
    values.removeDuplicates(true);
}

// Does not refresh the index, so the caller must see to that first. Results are added to ids
// without clearing it; pads of the same preset collapse into one identity.
void ZRKPresetManager::CollectPresetIds(const juce::String& column, const juce::String& value,
                                        std::set<juce::String>& ids)
{
    const auto found = m_instrumentIndex.find(column);
    if (found == m_instrumentIndex.end())
        return;
    const auto [first, last] = found->second.equal_range(value);
    for (auto entry = first; entry != last; ++entry)
        ids.insert(entry->second.first);
}

// Adds to pairs without clearing it. RebuildList relies on this to unite several selected values
// of one column in one set.
void ZRKPresetManager::GetPresetInstrumentPairsWith(const juce::String& column, const juce::String& value,
                                                    std::set<PresetInstrument>& pairs)
{
    const auto found = m_instrumentIndex.find(column);
    if (found == m_instrumentIndex.end())
        return;
    const auto [first, last] = found->second.equal_range(value);
    for (auto entry = first; entry != last; ++entry)
        pairs.insert(entry->second);
}

// The reference points to the live set, which adding presets or rebuilding the index changes. Copy
// it before narrowing it.
const std::set<PresetInstrument>& ZRKPresetManager::GetAllPairs()
{
    UpdateValueIndex();
    return m_allPairs;
}

void ZRKPresetManager::RescanAndNotify()
{
    Rescan();
    PostTQMessage(kMessageAdded, 0, 0, nullptr);
}

// Tags the presets below the factory folder with the factory code, writes their headers to disk
// and adds them to the catalogue. Does nothing without a library root.
void ZRKPresetManager::RefreshLibrary()
{
    const juce::File root = GetLibraryRoot();
    if (root == juce::File())
        return;
    // Only factory presets carry the factory code: a user preset would lose its bank.
    const juce::File factory = root.getChildFile(MorvanePreset::kFactory);
    for (const juce::File& file : factory.findChildFiles(juce::File::findFiles, true, "*" + GetFileExtension()))
    {
        if (file.getFileName().startsWithChar('.'))
            continue;
        std::unique_ptr<MorvanePreset> made = CreatePresetFromFile(file);
        // Also covers a file that was refused: casting a null pointer gives null, and the loop
        // goes on with the next file.
        auto* preset = dynamic_cast<ZRKPreset*>(made.get());
        if (preset == nullptr)
            continue;
        // Old bank and version values are removed first, so that the factory code set below is the
        // one that remains.
        preset->RemoveAttribute(ZRKPreset::kBank, {});
        preset->RemoveAttribute(ZRKPreset::kByGenreVersion, {});
        preset->SetByGenreVersion(kFactoryBankCode, true);
        preset->RewriteFileHeader();
        // Ownership passes to the catalogue here, which is why the header is rewritten before this
        // line.
        AddPreset(std::move(made), true);
    }
}

juce::String ZRKPresetManager::GetDrumCategory(const ZRKPreset& preset, int instrument)
{
    return preset.GetInstrumentAttribute(instrument, ZRKPreset::kDrum);
}

// A name made only of spaces counts as missing. Pad 2 of "Groove" is then called "Groove_Drum3",
// since the shown number counts from 1. A real name is returned with its spaces untouched.
juce::String ZRKPresetManager::GetDrumName(const ZRKPreset& preset, int instrument)
{
    const juce::String name = preset.GetInstrumentAttribute(instrument, ZRKPreset::kDrumName);
    if (name.trim().isNotEmpty())
        return name;
    return preset.GetName() + "_Drum" + juce::String(instrument + 1);
}

// Unlisted codes become expansion packs: "Jazz" gives "= Jazz Expansion Pack =". The leading space
// of the fixed names is part of the indexed value and sorts them ahead of the packs, as a space
// comes before "=".
juce::String ZRKPresetManager::GetBankDisplayName(const juce::String& code)
{
    if (code == kFactoryBankCode)
        return " Kelto Factory";
    if (code == "FRW")
        return " Kelto Ferrowen";
    if (code == "Kelto2")
        return " Kelto 2 Factory";
    if (code == "Template")
        return " Template";
    return "= " + code + " Expansion Pack =";
}

// The numbers are inserted as given: 2 and 1 make "Track_2_FX_1_PresetModified".
juce::String ZRKPresetManager::GetFxTrackName(int a, int b)
{
    return "Track_" + juce::String(a) + "_FX_" + juce::String(b) + "_PresetModified";
}

juce::String ZRKPresetManager::GetFxTrackPresetNumName(int a, int b)
{
    return "Track_" + juce::String(a) + "_FX_" + juce::String(b) + "_PresetNum";
}

// Lanes 0 to 5 have fixed names, 6 to 11 follow the pad's assignable slots, 12 to 35 ask the
// callback for effect parameters, and 36 to 38 are fixed again. Another lane number, or a missing
// callback, gives an empty name.
juce::String ZRKPresetManager::GetAutomationLaneName(int lane, int instrument, const ZRKPreset* preset,
                                                     const std::function<juce::String(ParamId)>& parameterName)
{
    static const char* const kFixed[] = { "Cutoff", "Resonance", "Volume", "Panning", "Aux 1", "Aux 2" };
    juce::String name;
    if (lane >= 0 && lane <= 5)
    {
        name = kFixed[lane];
    }
    else if (lane >= 6 && lane <= 11)
    {
        if (preset != nullptr)
            name = preset->GetInstrumentAttribute(instrument, ZRKPreset::kAssignParameter + juce::String(lane - 6));
        // Lane 8 reads slot 2; if that is empty, it becomes "Parameter 3", as the shown number
        // counts from 1.
        if (name.isEmpty())
            name = "Parameter " + juce::String(lane - 5);
    }
    else if (lane >= 12 && lane <= 23)
    {
        if (parameterName)
            name = parameterName(ParamId::Instrument1Effect1Param1 + 12 * instrument + (lane - 12));
    }
    else if (lane >= 24 && lane <= 35)
    {
        if (parameterName)
            name = parameterName(ParamId::Instrument1Effect2Param1 + 12 * instrument + (lane - 24));
    }
    else if (lane == 36)
    {
        name = "Repeat";
    }
    else if (lane == 37)
    {
        name = "Shift";
    }
    else if (lane == 38)
    {
        name = "Velocity";
    }
    return FormatParameterDisplayName(name);
}

// Looks for the stored image, then for a picture named after the preset in its folder, then falls
// back to the general project image. This look-up may rewrite the preset's header on disk.
juce::File ZRKPresetManager::GetAuthorImage(ZRKPreset* preset)
{
    if (preset == nullptr)
        return {};
    const juce::File stored = preset->GetStoredAuthorImage();
    if (stored.existsAsFile())
    {
        if (LoadsAsImage(stored))
            return stored;
        // A picture that exists but does not decode is forgotten in the header too, so the next
        // call does not try it again.
        preset->RemoveAttribute(ZRKPreset::kAuthorImage, {});
        preset->RewriteFileHeader();
    }
    if (preset->GetFile() != juce::File())
    {
        const juce::String base = MorvanePreset::MakeLegalFileName(preset->GetName());
        // The order decides when both pictures exist: the .png is taken.
        for (const char* extension : { ".png", ".jpg" })
        {
            const juce::File candidate = preset->GetFolder().getChildFile(base + extension);
            if (LoadsAsImage(candidate))
            {
                // Only the file name is stored and not the full path, so it remains valid when the
                // folder moves along with its preset.
                preset->SetAttribute(ZRKPreset::kAuthorImage, candidate.getFileName(), false);
                preset->RewriteFileHeader();
                return candidate;
            }
        }
    }
    if (m_finder == nullptr)
        return {};
    return m_finder->GetResourcesFolder().getChildFile("Project").getChildFile("DefaultProject.png");
}

// Several categories share a group, such as 3 and 4, which both give 9. Categories without a case
// of their own get group 1.
int ZRKPresetManager::HostKeyGroupForCategory(int category)
{
    switch (category)
    {
    case 1: return 0;
    case 2: return 3;
    case 3:
    case 4: return 9;
    case 8: return 7;
    case 9: return 15;
    case 10: return 3;
    case 11:
    case 12: return 7;
    case 17: return 10;
    default: return 1;
    }
}

// Both ranges include their ends and depend on the button ids being consecutive in ParamId.
int ZRKPresetManager::ClassifyPadNoteParameter(ParamId id)
{
    if (id >= ParamId::BankButton1 && id <= ParamId::BankButton4)
        return 1;
    if (id >= ParamId::PatternButton1 && id <= ParamId::PatternButton16)
        return 0;
    return kNoKeyGroup;
}

// Lowers the text and then raises the first letter of each word, where only a space starts a new
// word. "LPF CUTOFF FREQ" becomes "LPF Cutoff Freq", and "PRE-DELAY" becomes "Pre-delay".
juce::String FormatParameterDisplayName(const juce::String& text)
{
    juce::String kept;
    juce::String rest = text;
    for (const char* prefix : { "LPF ", "BPF ", "HPF " })
    {
        if (text.startsWith(prefix))
        {
            kept = prefix;
            // The three prefixes are 4 characters long with their space, so the rest starts at 4.
            // A prefix of another length would need its own offset.
            rest = text.substring(4);
            break;
        }
    }
    juce::String lowered = kept + rest.toLowerCase();
    juce::String result;
    bool upper = true;
    for (auto c : lowered)
    {
        result += upper ? juce::CharacterFunctions::toUpperCase(c) : c;
        upper = c == ' ';
    }
    return result;
}

} // namespace Morvane::Kelto
