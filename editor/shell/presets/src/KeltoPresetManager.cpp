/*
 * Turns the kits of the filter manager's catalogue into library entries and carries the library's
 * gestures back to the kits. RefreshPresets rebuilds the cache, the current state and the group
 * states, at construction, after chosen notifications and after a deletion. The way back runs
 * through the UID attribute: an entry's UID is looked up in the filter manager, and the kit found
 * there is loaded, saved, deleted or exported. Loads wait on one of two timers; saves set the
 * kit's attributes first and then hand it to the saver. A refresh replaces the cached entries, so
 * pointers into them must not be kept across a call that can notify.
 */
#include "editor/shell/presets/KeltoPresetManager.h"

#include "base/core/Log.h"
#include "base/files/MorvanePresetFiles.h"
#include "base/messages/TQGuiInterface.h"
#include "editor/shell/look/Alerts.h"
#include "editor/shell/services/EditorServices.h"
#include "events/ZRKUIEventManager.h"
#include "interface/ParameterIds.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "model/preset/ZRKPresetManager.h"
#include "ui/preset/PresetList.h"
#include "ui/skin/ModalRunner.h"

#include <algorithm>
#include <set>

namespace Morvane::Kelto {

namespace {

using JuceMorvaneLib::FileChoice;
using JuceMorvaneLib::ModalRunner;
using JuceMorvaneLib::PresetData;
using JuceMorvaneLib::PresetDataId;

constexpr const char* kPresetLog = "preset";
// Filters the file chooser alone: a path handed to ImportPreset directly is not checked against
// these patterns.
constexpr const char* kImportPatterns = "*.ktk;*.vtk;*.ktd;*.kts;*.kte";

// The UI event manager of the GUI interface, asked at each request (the editor may hand
// out another while it rebuilds).
class UIEventManagerJobs final : public PresetManagerJobs
{
public:
    explicit UIEventManagerJobs(TQGuiInterface* gui) : m_gui(gui) {}

    // False covers two cases the caller cannot tell apart: there is no UI event manager, or it did
    // not take the job.
    bool LoadKit(MorvanePreset* preset, ZRKPresetFilterManager* filterManager) override
    {
        ZRKUIEventManager* events = Events();
        return events != nullptr && events->LoadPreset(preset, filterManager);
    }
    bool LoadInstrument(MorvanePreset* preset, int source, int target) override
    {
        ZRKUIEventManager* events = Events();
        return events != nullptr && events->LoadInstrumentPreset(preset, source, target);
    }
    void RestoreCurrentInstrument() override
    {
        if (ZRKUIEventManager* events = Events())
            events->RestoreCurrentInstrument();
    }
    UIEventManagerInterface* GetSaver() override { return Events(); }

private:
    // Null without a GUI interface. The load requests turn a null into false, the restore into
    // nothing, and GetSaver passes it on to its caller.
    ZRKUIEventManager* Events() { return m_gui != nullptr ? ServicesOf(*m_gui).GetUIEventManager() : nullptr; }

    TQGuiInterface* m_gui;
};

// Entries hold UTF-8 in std::string while kits use juce::String. Bytes and Text convert between
// the two, so a name such as "Café" survives the round trip and compares equal.
std::string Bytes(const juce::String& text)
{
    return text.toStdString();
}

juce::String Text(const std::string& bytes)
{
    return juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size()));
}

// The pointer refers into the entry passed in, so it lasts no longer than that entry and its
// value. Null means the key is absent; an empty value is still found.
const std::string* FindAttribute(const PresetData& preset, const char* key)
{
    const auto found = preset.InternalValues.find(key);
    return found != preset.InternalValues.end() ? &found->second : nullptr;
}

// The entry's type as the kit's style, and its author fields when it has them.
void SetStyleAndAuthor(ZRKPreset& kit, const PresetData& preset)
{
    // The style is written even when the entry's type is empty, which clears it. The author fields
    // below behave differently: a key the entry lacks leaves the kit's value as it was.
    kit.SetAttribute(KeltoPresetManager::kStyleAttribute, Text(preset.mId.mType), false);
    for (const char* key : { KeltoPresetManager::kAuthorAttribute, ZRKPreset::kAuthorImage })
        if (const std::string* value = FindAttribute(preset, key))
            kit.SetAttribute(key, Text(*value), false);
}

// Compares by identity, not by UID, and the first match in cache order wins. The result points
// into the cache and is valid until the next RefreshPresets; copy the entry to keep it longer.
const PresetData* FindCached(const std::vector<PresetData>& cache, const PresetDataId& id)
{
    const auto found = std::find_if(cache.begin(), cache.end(), [&id](const PresetData& entry) { return entry.mId == id; });
    return found != cache.end() ? &*found : nullptr;
}

} // namespace

// The filter manager is fetched once here and kept, unlike the UI event manager. A jobs object
// passed in stays the caller's and has to outlive this manager; the default one is owned through
// m_ownJobs.
KeltoPresetManager::KeltoPresetManager(TQGuiInterface* gui, PresetManagerJobs* jobs)
    : m_gui(gui), m_filterManager(gui != nullptr ? ServicesOf(*gui).GetPresetFilterManager() : nullptr)
{
    if (jobs == nullptr)
    {
        m_ownJobs = std::make_unique<UIEventManagerJobs>(gui);
        jobs = m_ownJobs.get();
    }
    m_jobs = jobs;
    if (m_filterManager != nullptr)
        m_filterManager->AddListener(this);
    RefreshPresets();
}

// The timers are stopped first so that no pending load fires during destruction. The filter
// manager holds a plain pointer to this listener, so it must still exist here for the removal.
KeltoPresetManager::~KeltoPresetManager()
{
    stopTimer(kKitLoadTimer);
    stopTimer(kInstrumentLoadTimer);
    if (m_filterManager != nullptr)
        m_filterManager->RemoveListener(this);
}

bool KeltoPresetManager::CanSaveFactoryPresets()
{
    // Read at each call, so a change of the parameter takes effect at the next save. Without a GUI
    // interface the answer is no.
    return m_gui != nullptr && m_gui->GetParameterValue(ParamId::AllSamples) != 0.0f;
}

void KeltoPresetManager::ShowAlert(const juce::String& title, const juce::String& message)
{
    ShowAlertMessage(juce::MessageBoxIconType::NoIcon, title, message, DialogsAllowed());
}

bool KeltoPresetManager::DialogsAllowed()
{
    return m_gui != nullptr && m_gui->GetParameterValue(ParamId::AlertsEnabled) != 0.0f;
}

// All seventeen entries carry the kit's UID, so whichever one the user picks leads back to the
// same kit. The slot attribute is what tells the instruments apart; the project has none.
std::vector<PresetData> KeltoPresetManager::MakeEntries(const ZRKPreset& preset)
{
    const bool factory = preset.GetAttribute(MorvanePreset::kFactUser) == MorvanePreset::kFactory;
    const juce::String userBank = preset.GetAttribute(ZRKPreset::kBank);
    const juce::String factoryBank =
        factory ? ZRKPresetManager::GetBankDisplayName(preset.GetAttribute(ZRKPreset::kByGenreVersion)) : juce::String();
    const std::string uid = Bytes(preset.GetId());

    std::vector<PresetData> entries;
    PresetData project;
    project.mId.mIsFactory = factory;
    // A user kit without a bank gets the default bank's name in its project entry. Its instrument
    // entries keep the empty bank.
    project.mId.mBank = Bytes(factory ? factoryBank : (userBank.isEmpty() ? juce::String(ZRKPresetManager::kDefaultBank) : userBank));
    project.mId.mName = Bytes(preset.GetName());
    project.mId.mType = Bytes(preset.GetAttribute(kStyleAttribute));
    project.InternalValues[kUidAttribute] = uid;
    project.mKind = PresetData::kWhole;
    for (int slot = 0; slot < kInstrumentSlots; ++slot)
    {
        PresetData instrument;
        instrument.mId.mIsFactory = factory;
        instrument.mId.mBank = Bytes(factory ? factoryBank : userBank);
        instrument.mId.mName = Bytes(ZRKPresetManager::GetDrumName(preset, slot));
        instrument.mId.mType = Bytes(ZRKPresetManager::GetDrumCategory(preset, slot));
        instrument.InternalValues[kUidAttribute] = uid;
        instrument.InternalValues[kIndexAttribute] = std::to_string(slot);
        instrument.mKind = PresetData::kSingle;
        // Children are added in slot order, so child 0 is slot 0 and child 15 is slot 15.
        // RefreshPresets relies on this, because the cache itself gets sorted.
        project.mChildren.push_back(instrument.mId);
        entries.push_back(std::move(instrument));
    }
    // The project has to stay last: RefreshPresets picks it with back().
    entries.push_back(std::move(project));
    return entries;
}

void KeltoPresetManager::RefreshPresets()
{
    // The cache is rebuilt from nothing, which invalidates pointers that FindCached gave out
    // earlier. Without a filter manager or a catalogue of the expected type it simply stays empty.
    mPresetCache.clear();
    auto* catalogue =
        m_filterManager != nullptr ? dynamic_cast<ZRKPresetManager*>(m_filterManager->GetPresetManager()) : nullptr;
    if (catalogue != nullptr)
    {
        // In identity order; a listed preset that is no kit (none should be) is left out.
        for (MorvanePreset* listed : catalogue->GetPresets())
            if (auto* kit = dynamic_cast<ZRKPreset*>(m_filterManager->FindPresetById(listed->GetId())))
                for (PresetData& entry : MakeEntries(*kit))
                    mPresetCache.push_back(std::move(entry));
    }
    JuceMorvaneLib::SortPresetList(mPresetCache, false);

    mGroupStates.clear();
    auto* current = m_filterManager != nullptr ? dynamic_cast<ZRKPreset*>(m_filterManager->GetCurrentPreset()) : nullptr;
    if (current != nullptr)
    {
        // The current kit's entry is made fresh from the kit instead of being searched in the
        // cache, so it exists even when the catalogue does not list that kit.
        mCurrentState.mPreset = MakeEntries(*current).back();
        for (const PresetDataId& child : mCurrentState.mPreset.mChildren)
        {
            // A child missing from the cache still gets a default state. Skipping it would shift
            // the later ones, and a group state's position would no longer be its slot number.
            SPresetState group;
            if (const PresetData* cached = FindCached(mPresetCache, child))
                group.mPreset = *cached;
            mGroupStates.push_back(std::move(group));
        }
    }
    // Comes last so that listeners see the cache, the current state and the group states already
    // matching each other.
    NotifyListeners();
}

void KeltoPresetManager::OnFilterManagerNotification(int type, int, int, void*)
{
    // The notification types that lead to a refresh, matched by their bare numbers. Type 2
    // rebuilds the cache, for example, while types 3 and 7 are ignored.
    static constexpr int kRefreshingKinds[] = { 1, 2, 5, 6, 8, 9, 10, 13 };
    if (std::find(std::begin(kRefreshingKinds), std::end(kRefreshingKinds), type) != std::end(kRefreshingKinds))
        RefreshPresets();
}

bool KeltoPresetManager::Load(const PresetData& preset)
{
    // True means armed, not loaded: the entry is checked against the cache when the timer fires.
    // Starting a running timer restarts its delay, so two requests 30 ms apart give one load, of
    // the second entry, 50 ms after the second request.
    m_pendingKit = preset;
    startTimer(kKitLoadTimer, kKitLoadDelayMs);
    return true;
}

bool KeltoPresetManager::LoadPresetInGroup(const PresetDataId& id, unsigned group)
{
    // The group is unsigned, so a negative slot converted by a caller arrives as a huge number and
    // fails the same test as 16. A refused request leaves an already armed one untouched.
    const PresetData* cached = FindCached(mPresetCache, id);
    if (cached == nullptr || group >= static_cast<unsigned>(kInstrumentSlots))
        return false;
    // Copied because a refresh during the 500 ms wait would destroy the cached entry.
    m_pendingInstrument = *cached;
    m_targetSlot = static_cast<int>(group);
    startTimer(kInstrumentLoadTimer, kInstrumentLoadDelayMs);
    return true;
}

// Null when there is no filter manager or the preset found is no kit. The answer can be a
// different kit than the one asked for, so a caller that destroys something has to compare the
// ids, as DeleteUserKits does.
ZRKPreset* KeltoPresetManager::FindKit(const juce::String& uid)
{
    return m_filterManager != nullptr ? dynamic_cast<ZRKPreset*>(m_filterManager->FindPresetById(uid)) : nullptr;
}

void KeltoPresetManager::timerCallback(int timerId)
{
    // JUCE timers repeat until stopped; stopping at once makes each request fire a single time.
    stopTimer(timerId);
    if (timerId != kKitLoadTimer && timerId != kInstrumentLoadTimer)
        return;
    // A local copy, so a new request arriving while this one is being started cannot change the
    // entry under it.
    const PresetData entry = timerId == kKitLoadTimer ? m_pendingKit : m_pendingInstrument;
    // The lists may have been refreshed since the request, for instance after a deletion, so the
    // entry has to be in the cache still. The UID is then taken from the requested entry, not from
    // the cached one.
    if (FindCached(mPresetCache, entry.mId) == nullptr)
    {
        MORVANE_LOG(kPresetLog, kLogError, "tried to load a preset that is not in the cache of the preset manager: ",
                    entry.mId.ToString());
        return;
    }
    const std::string* uid = FindAttribute(entry, kUidAttribute);
    if (uid == nullptr)
    {
        MORVANE_LOG(kPresetLog, kLogError, "tried to load a preset that has a wrong UID: ", entry.mId.ToString());
        return;
    }
    ZRKPreset* kit = FindKit(Text(*uid));
    if (kit == nullptr)
    {
        MORVANE_LOG(kPresetLog, kLogError, "Can not dynamic_cast to ZRKPreset!!!!: ", entry.mId.ToString());
        return;
    }
    if (timerId == kKitLoadTimer)
    {
        m_jobs->LoadKit(kit, m_filterManager);
        return;
    }
    const std::string* index = FindAttribute(entry, kIndexAttribute);
    // getIntValue gives 0 for text without a number and ignores what follows the digits, so "abc"
    // would load slot 0 and "3x" slot 3. Comparing the trimmed text with the number written back
    // refuses both, as well as "03"; " 3 " passes.
    const int source = index != nullptr ? Text(*index).getIntValue() : -1;
    if (index == nullptr || source < 0 || source >= kInstrumentSlots
        || Text(*index).trim() != juce::String(source))
    {
        MORVANE_LOG(kPresetLog, kLogError, "unable to determine src instrument number to load");
        return;
    }
    m_jobs->LoadInstrument(kit, source, m_targetSlot);
}

bool KeltoPresetManager::IsPresetNameUsed(const PresetData& preset)
{
    if (m_filterManager == nullptr)
        return false;
    const int count = m_filterManager->GetCount();
    // The comparison is exact and case-sensitive, and factory and user kits count alike: "Kit"
    // does not clash with "kit".
    for (int i = 0; i < count; ++i)
        if (auto* kit = dynamic_cast<ZRKPreset*>(m_filterManager->GetPresetAt(i)))
            if (Bytes(kit->GetName()) == preset.mId.mName)
                return true;
    return false;
}

// Needs a filter manager and a kit, both checked by SavePreset. True means the save was handed to
// the filter manager; false, that the copy under the new name could not be made.
bool KeltoPresetManager::SaveInto(ZRKPreset* kit, const PresetData& preset)
{
    const bool designer = CanSaveFactoryPresets();
    bool copyWithoutAsking = !preset.mId.mIsFactory || designer;
    if (Bytes(kit->GetName()) != preset.mId.mName)
    {
        auto* renamed = dynamic_cast<ZRKPreset*>(
            m_filterManager->SavePresetAs(kit, true, Text(preset.mId.mName), IsPresetNameUsed(preset)));
        if (renamed == nullptr)
            return false;
        kit = renamed;
        // After a rename, one pad of the sample kind is enough to skip the question. A factory
        // entry outside sound-designer mode starts with false; if pad 5 has kind 4, the flag
        // becomes true.
        for (int slot = 0; slot < kInstrumentSlots && m_gui != nullptr; ++slot)
            if (m_gui->GetParameterValue(ParamId::PadType1 + slot) == static_cast<float>(kSampleInstrumentKind))
                copyWithoutAsking = true;
    }
    // Compared after the rename, since the kit may be a new one by now. The bank, style and author
    // are set after this copy so that the entry's values are the ones that stand.
    if (auto* current = dynamic_cast<ZRKPreset*>(m_filterManager->GetCurrentPreset()); current != nullptr && current != kit)
        kit->CopyAttributesFrom(*current);

    const juce::String bank = Text(preset.mId.mBank);
    // In sound-designer mode a kit stays factory or user, and the bank goes to the attribute
    // MakeEntries reads for that kind. Otherwise the kit is marked as a user kit and takes the
    // user bank.
    if (designer)
        kit->SetAttribute(kit->GetAttribute(MorvanePreset::kFactUser) == MorvanePreset::kFactory
                              ? ZRKPreset::kByGenreVersion
                              : ZRKPreset::kBank,
                          bank, false);
    else
    {
        kit->SetAttribute(MorvanePreset::kFactUser, MorvanePreset::kUser, false);
        kit->SetAttribute(ZRKPreset::kBank, bank, false);
    }
    SetStyleAndAuthor(*kit, preset);
    m_filterManager->AskSaveSamplesCopy(m_jobs->GetSaver(), kit, copyWithoutAsking);
    return true;
}

bool KeltoPresetManager::SavePreset(const PresetData& preset)
{
    const std::string* uid = FindAttribute(preset, kUidAttribute);
    if (uid == nullptr || m_filterManager == nullptr)
        return false;
    ZRKPreset* kit = FindKit(Text(*uid));
    if (kit == nullptr)
        return false;
    // Has to come before SaveInto, or a previewed instrument would still be in the kit when it is
    // saved.
    m_jobs->RestoreCurrentInstrument();
    return SaveInto(kit, preset);
}

void KeltoPresetManager::OnNewPreset(PresetData& preset)
{
    auto* current = m_filterManager != nullptr ? dynamic_cast<ZRKPreset*>(m_filterManager->GetCurrentPreset()) : nullptr;
    if (current == nullptr)
        return;
    // A listed copy of the current kit under the new name; the saver then writes the model's
    // present state into it.
    auto* kit = dynamic_cast<ZRKPreset*>(m_filterManager->SavePresetAs(current, true, Text(preset.mId.mName), false));
    if (kit == nullptr)
    {
        MORVANE_LOG(kPresetLog, kLogError, "no new preset for ", preset.mId.ToString());
        return;
    }
    const juce::String bank = Text(preset.mId.mBank);
    // The copy's own factory or user mark decides which attribute receives the bank, so that
    // MakeEntries reads it back from the same place.
    kit->SetAttribute(kit->GetAttribute(MorvanePreset::kFactUser) == MorvanePreset::kFactory ? ZRKPreset::kByGenreVersion
                                                                                             : ZRKPreset::kBank,
                      bank, false);
    SetStyleAndAuthor(*kit, preset);
    m_filterManager->AskSaveSamplesCopy(m_jobs->GetSaver(), kit, false);
}

int KeltoPresetManager::DeleteUserKits(const std::function<bool(const PresetData&)>& matches, const char* what)
{
    auto* catalogue =
        m_filterManager != nullptr ? dynamic_cast<ZRKPresetManager*>(m_filterManager->GetPresetManager()) : nullptr;
    if (catalogue == nullptr)
        return 0;
    const juce::File userArea = catalogue->GetLibraryRoot().getChildFile(MorvanePreset::kUser);
    // The ids first: each removal changes the catalogue the cache was made from.
    std::vector<juce::String> uids;
    // The predicate runs in this loop alone, before the first removal. Callers may therefore let
    // it refer to the current state, which a refresh replaces.
    for (const PresetData& entry : mPresetCache)
        if (entry.mKind == PresetData::kWhole && !entry.mId.mIsFactory && matches(entry))
            if (const std::string* uid = FindAttribute(entry, kUidAttribute))
                uids.push_back(Text(*uid));
    int deleted = 0;
    juce::StringArray kept;
    for (const juce::String& uid : uids)
    {
        // The lookup answers the default kit for an id it no longer lists: only a listed user
        // kit inside the library's user area goes.
        ZRKPreset* kit = FindKit(uid);
        if (kit == nullptr || kit->GetId() != uid || !kit->IsUserPreset() || !kit->GetFile().isAChildOf(userArea))
        {
            MORVANE_LOG(kPresetLog, kLogError, what, ": not a user preset of the library, kept: ", uid);
            continue;
        }
        // The path is taken before the removal, after which the kit must not be touched. Whether
        // the file is still there then decides between deleted and kept.
        const juce::File file = kit->GetFile();
        m_filterManager->RemovePreset(kit, true);
        if (file.existsAsFile())
            kept.add(file.getFullPathName());
        else
            ++deleted;
    }
    // Brings the lists up to date before an alert can open, and also runs when nothing matched.
    RefreshPresets();
    if (uids.empty())
        MORVANE_LOG(kPresetLog, kLogError, what, ": no user preset to delete");
    if (!kept.isEmpty())
    {
        MORVANE_LOG(kPresetLog, kLogError, what, ": could not delete ", kept.joinIntoString(", "));
        ShowAlert("Delete", "These presets could not be deleted:\n" + kept.joinIntoString("\n"));
    }
    return deleted;
}

void KeltoPresetManager::DeletePreset(const std::string& bank, const std::string& name)
{
    // The toolbar names its current entry, which is the kit of the current project: that kit
    // goes, whatever bank its listed entry shows meanwhile.
    const PresetData& current = mCurrentState.mPreset;
    const std::string* currentUid = FindAttribute(current, kUidAttribute);
    // The current kit is matched by UID, so another user kit with the same bank and name stays.
    // For a name that is not the current one, every user kit with that bank and name goes.
    const bool isCurrent = currentUid != nullptr && !current.mId.mIsFactory && current.mId.mBank == bank &&
                           current.mId.mName == name;
    DeleteUserKits(
        [&](const PresetData& entry) {
            if (isCurrent)
            {
                const std::string* uid = FindAttribute(entry, kUidAttribute);
                return uid != nullptr && *uid == *currentUid;
            }
            return entry.mId.mBank == bank && entry.mId.mName == name;
        },
        "Delete Preset");
}

void KeltoPresetManager::DeletePresets(const std::string& bank, const std::string& type)
{
    DeleteUserKits(
        [&](const PresetData& entry) {
            // An empty argument matches everything: ("Live", "") takes all user kits of bank Live,
            // ("", "House") that style in every user bank, and two empty strings the whole user
            // library.
            return (bank.empty() || entry.mId.mBank == bank) && (type.empty() || entry.mId.mType == type);
        },
        "Delete Presets");
}

void KeltoPresetManager::DeleteBankFolder(const std::string& bank)
{
    // A user kit's bank is an attribute, not a folder: the kits of the bank go, the user
    // area's folders stay.
    DeleteUserKits([&](const PresetData& entry) { return bank.empty() || entry.mId.mBank == bank; }, "Delete Bank");
}

std::vector<PresetData> KeltoPresetManager::ImportPreset(const std::string& path)
{
    juce::String chosen = Text(path);
    if (chosen.isEmpty())
    {
        FileChoice choice;
        choice.kind = FileChoice::Kind::kOpenFile;
        choice.title = "Import Presets";
        choice.patterns = kImportPatterns;
        const juce::File file = ModalRunner::Get().ChooseFile(choice);
        if (file == juce::File())
            return {};
        chosen = file.getFullPathName();
    }
    // juce::File expects an absolute path. A relative one becomes the empty file, which does not
    // exist, so it ends in the log message below.
    const juce::File file = juce::File::isAbsolutePath(chosen) ? juce::File(chosen) : juce::File();
    if (file.existsAsFile() && m_filterManager != nullptr)
        m_filterManager->StartImport(juce::StringArray(file.getFullPathName()));
    else
        MORVANE_LOG(kPresetLog, kLogError, "can only import regular files : ", chosen);
    return {};
}

// The caller must have checked the filter manager. The bundle holds the one kit of this id, and
// returning false from the writer reports the export as failed.
bool KeltoPresetManager::WriteExport(const juce::File& target, const juce::String& uid)
{
    const std::set<juce::String> ids { uid };
    return PresetFiles::WriteFileAtomically(target, [&](juce::OutputStream& out) {
        m_filterManager->ExportBundle(ids, out, {});
        // An export that wrote nothing, or stopped before the bundle's end, is no file.
        return out.getPosition() > 0;
    });
}

bool KeltoPresetManager::ExportPreset(const std::string&, const std::vector<PresetData>&)
{
    // A copy, because the menu and the file chooser run while this method waits, and a refresh in
    // that time would replace the current state. The UID pointer below refers into this copy.
    const PresetData current = mCurrentState.mPreset;
    const std::string* uid = FindAttribute(current, kUidAttribute);
    if (uid == nullptr || m_filterManager == nullptr)
        return false;
    const juce::String title = "Export Preset " + juce::String(current.mId.mIsFactory ? "Factory" : "User") + "/"
                               + Text(current.mId.mBank) + "/" + Text(current.mId.mName);

    juce::PopupMenu menu;
    menu.addItem(kExportForKelto, "Export for Kelto", true, false);
    menu.addItem(kExportForVestro, "Export for Vestro", true, false);
    const int item = ModalRunner::Get().ShowMenu(menu, juce::PopupMenu::Options());
    juce::String extension;
    if (item == kExportForKelto)
        extension = "ktk";
    else if (item == kExportForVestro)
    {
        extension = "vtk";
        // Checked before a file is asked for. The GUI interface cannot be null here: the filter
        // manager was obtained from it and was tested above.
        if (!ServicesOf(*m_gui).HasNoPhysicalModelInstrument(Text(*uid)))
        {
            ShowAlert("Unable to export project to Vestro", "This project contains Physical Model or REX Instruments.");
            return false;
        }
    }
    else
        return false;

    FileChoice choice;
    choice.kind = FileChoice::Kind::kSaveFile;
    choice.title = title;
    choice.patterns = "*." + extension;
    const juce::File chosen = ModalRunner::Get().ChooseFile(choice);
    if (chosen == juce::File())
        return false;
    // The extension replaces whatever was typed: "Beat" and "Beat.wav" both become "Beat.ktk". The
    // test for an existing file follows, because this name can differ from the one chosen; an
    // existing file is refused, not overwritten.
    const juce::File target = chosen.withFileExtension(extension);
    if (target.exists())
    {
        MORVANE_LOG(kPresetLog, kLogError, "This file cannot be exported, it already exist: ", target.getFullPathName());
        ShowAlert(title, "This file cannot be exported, it already exists:\n" + target.getFullPathName());
        return false;
    }
    // Left until the target is settled, so a cancelled or refused export does not end a running
    // preview.
    m_jobs->RestoreCurrentInstrument();
    if (!WriteExport(target, Text(*uid)))
    {
        MORVANE_LOG(kPresetLog, kLogError, "preset not exported: ", target.getFullPathName());
        ShowAlert(title, "The preset could not be exported to:\n" + target.getFullPathName());
        return false;
    }
    return true;
}

} // namespace Morvane::Kelto
