/*
 * Keeps the current project of one instance and the browser list, which shows either presets or
 * single pads. ApplyCurrentPreset loads a preset into the model first, then makes it current
 * through MakeCurrent, then posts the messages that announce it. With list type 0 the current
 * preset is a private copy, so edits leave the catalogue's object alone. Pad copies, moves and
 * swaps read from a temporary snapshot written by MakeSnapshot. MakeCurrent marks the list dirty,
 * RebuildList clears that mark, and the list methods hand over to the base class when no column
 * shows drums. The current preset changes under m_lock, which nested calls take again.
 */
#include "interface/ParameterIds.h"
#include "model/preset/ZRKPresetFilterManager.h"

#include "base/core/Log.h"
#include "base/files/MorvanePresetFiles.h"
#include "base/messages/TQGuiInterface.h"
#include "engine/product/KernelParameterReader.h"
#include "model/ModelDialogInterface.h"
#include "model/UIEventManagerInterface.h"
#include "model/ZRKProgramPreset.h"
#include "model/preset/HostStateFormat.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetChunkInterface.h"
#include "model/preset/ZRKPresetImporter.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>

namespace Morvane::Kelto {

using namespace PresetFiles;

namespace {

// Programs are counted from 1, so the loops below run from 1 to 16 inclusive, unlike pads, which
// count from 0.
constexpr int kProgramCount = 16;
constexpr const char* kInstrumentColumn = "Drum";

// Relies on both sets being sorted by the same order, which std::set guarantees. The result
// arrives in that order too, so inserting at the end is the cheap position.
template <class T>
std::set<T> Intersect(const std::set<T>& a, const std::set<T>& b)
{
    std::set<T> both;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(both, both.end()));
    return both;
}

// The last stamp given to a "loaded" announcement.
std::atomic<std::uint32_t> gLoadStamp { 0 };

} // namespace

// The acquire read pairs with the release half of the increment in AnnounceLoaded: a thread that
// sees a new stamp also sees the model changes made before it.
std::uint32_t ZRKPresetFilterManager::LatestLoadStamp()
{
    return gLoadStamp.load(std::memory_order_acquire);
}

// Call this after the model and the current preset have changed, as ApplyCurrentPreset and LoadKit
// do.
void ZRKPresetFilterManager::AnnounceLoaded(MorvanePreset* preset)
{
    // Loads may run on a job's thread: the stamp is taken after the model changed, so that
    // whoever sees it reads the new project.
    std::uint32_t stamp = gLoadStamp.fetch_add(1, std::memory_order_acq_rel) + 1;
    // Zero is the counter's starting value and stands for no load yet, so it is skipped on
    // wrap-around: after 4294967295 the sum is 0, and the second increment gives 1.
    if (stamp == 0)
        stamp = gLoadStamp.fetch_add(1, std::memory_order_acq_rel) + 1;
    // The stamp travels as an int, so values above 2147483647 arrive negative. A receiver has to
    // cast back to std::uint32_t before comparing with LatestLoadStamp.
    PostTQMessage(kMessageLoaded, 0, static_cast<int>(stamp), preset);
}

ZRKPresetFilterManager::ZRKPresetFilterManager()
{
    // The product keeps no unsaved header edits when only patterns load.
    m_optionFlag = false;
}

ZRKPresetFilterManager::~ZRKPresetFilterManager()
{
    // An import held in a file read past the bound goes on by itself; it reads nothing of
    // this manager, and its messages find it gone.
    ZRKPresetImporter::StopOrKeep(std::move(m_importer));
    // Removes the preview's temporary file, which would otherwise stay on disk after the manager
    // is gone.
    DiscardPendingPreset();
}

// Without a catalogue the setup ends early: no listener is added and no preset becomes current. An
// initial preset is made current as it is, without loading it into the model or announcing it.
void ZRKPresetFilterManager::InitWithPreset(ZRKPresetChunkInterface* chunkInterface, ZRKPresetManager* catalogue,
                                            int type, MorvanePreset* initial)
{
    m_model = chunkInterface;
    m_catalogue = catalogue;
    m_chunkInterface = chunkInterface;
    m_presetManager = catalogue;
    m_listIndex = type;
    if (catalogue == nullptr)
        return;
    catalogue->AddListener(this);
    // The call is made for its effect: the catalogue builds its default preset at the first
    // request, from the state this model has now. The result is not needed here, since Current
    // fetches it again when an edit comes.
    if (initial == nullptr)
        catalogue->GetDefaultPreset(chunkInterface);
    else if (type == 0)
        MakeCurrent(CopyOf(*initial), nullptr);
    else
        MakeCurrent(nullptr, initial);
}

// The casts give null for objects of another kind. A null catalogue makes InitWithPreset stop
// before it registers a listener.
void ZRKPresetFilterManager::Init(MorvanePresetChunkInterface* chunkInterface, MorvanePresetManager* presetManager,
                                  int listIndex)
{
    InitWithPreset(dynamic_cast<ZRKPresetChunkInterface*>(chunkInterface),
                   dynamic_cast<ZRKPresetManager*>(presetManager), listIndex, nullptr);
}

// One call serves both directions. True tries to enter the lock without waiting and returns
// whether it was taken; false leaves it. Each successful true therefore needs one matching false
// from the same thread.
bool ZRKPresetFilterManager::LockFilterState(bool tryLock)
{
    if (tryLock)
        return m_lock.tryEnter();
    m_lock.exit();
    return true;
}

// Sets the bare pointer only: ownership stays with the caller, the list is not marked dirty and no
// message is posted. MakeCurrent is the way that does the bookkeeping.
void ZRKPresetFilterManager::SetCurrentPresetPtr(MorvanePreset* preset)
{
    const juce::ScopedLock lock(m_lock);
    m_currentPreset = preset;
}

ZRKPreset* ZRKPresetFilterManager::GetCurrentProductPreset() const
{
    return dynamic_cast<ZRKPreset*>(m_currentPreset);
}

juce::String ZRKPresetFilterManager::GetCurrentPadAttribute(int pad, const juce::String& key) const
{
    const ZRKPreset* current = GetCurrentProductPreset();
    return current != nullptr ? current->GetInstrumentAttribute(pad, key) : juce::String();
}

// Gives null when the preset is not of the product's own type, so callers that take a
// MorvanePreset have to check the result.
std::unique_ptr<ZRKPreset> ZRKPresetFilterManager::CopyOf(const MorvanePreset& preset) const
{
    const auto* product = dynamic_cast<const ZRKPreset*>(&preset);
    if (product == nullptr)
        return nullptr;
    return std::make_unique<ZRKPreset>(*product);
}

// For list type 0 the first call creates the editable copy, so merely asking for the current
// preset can change the state. For other types the result stays null until a preset has been
// applied.
ZRKPreset* ZRKPresetFilterManager::Current()
{
    // The default project is the catalogue's, shared by every instance: edits go to a copy.
    if (m_currentPreset == nullptr && m_listIndex == 0 && m_catalogue != nullptr)
        if (MorvanePreset* defaultPreset = m_catalogue->GetDefaultPreset(m_model))
            MakeCurrent(CopyOf(*defaultPreset), nullptr);
    return dynamic_cast<ZRKPreset*>(GetCurrentPreset());
}

// Takes either an owned preset or a bare pointer. When both are given, the owned one wins and the
// pointer is ignored, which is how ApplyCurrentPreset can pass both. A bare pointer must outlive
// its use as the current preset.
void ZRKPresetFilterManager::MakeCurrent(std::unique_ptr<ZRKPreset> owned, MorvanePreset* pointer)
{
    const juce::ScopedLock lock(m_lock);
    // The previous copy is set aside rather than destroyed, because messages already posted may
    // still carry its address.
    if (m_ownedCurrent != nullptr)
        m_retired.push_back(std::move(m_ownedCurrent));
    if (owned != nullptr)
    {
        m_ownedCurrent = std::move(owned);
        m_currentPreset = m_ownedCurrent.get();
    }
    else
    {
        m_currentPreset = pointer;
    }
    m_dirty = true;
}

void ZRKPresetFilterManager::SetCurrentPreset(MorvanePreset* preset)
{
    ApplyCurrentPreset(preset);
}

// Returns false and keeps the current preset when the argument is null, is of the wrong type for a
// private copy, or does not load. The lock is held throughout, so no other holder of it sees the
// model loaded while the old preset is still current.
bool ZRKPresetFilterManager::ApplyCurrentPreset(MorvanePreset* preset)
{
    const juce::ScopedLock lock(m_lock);
    if (preset == nullptr)
        return false;
    // Type 0 never applies a listed preset itself: later edits go to its private copy.
    std::unique_ptr<ZRKPreset> copy;
    MorvanePreset* applied = preset;
    if (m_listIndex == 0)
    {
        copy = CopyOf(*preset);
        if (copy == nullptr)
            return false;
        applied = copy.get();
    }
    // The copy is what gets loaded, not the listed preset, so whatever loading changes in the
    // preset object stays private for type 0.
    if (!applied->Load(m_model))
    {
        MORVANE_LOG(kPresetLog, kLogWarning, "preset not loaded, the current one stays: ",
                    preset->GetFile().getFullPathName());
        return false;
    }
    // Moving the unique_ptr hands over ownership without moving the object, so applied still
    // points to the right preset in the calls below. For other list types copy is empty and
    // applied becomes a pointer that is not owned.
    MakeCurrent(std::move(copy), applied);
    AnnounceLoaded(applied);
    PostTQMessage(kMessageCurrentChanged, m_listIndex, 0, applied);
    return true;
}

// Tries the saved project, then the library's launch project, then the default. The returned
// problem collects sentences for the user, and substitute tells that a wanted project was
// replaced. Example: the saved project is damaged and the launch project loads, so problem names
// the damaged file and the project used instead, and substitute is true.
ZRKPresetFilterManager::StartProject ZRKPresetFilterManager::ApplyStartProject(const juce::String& savedId)
{
    if (m_catalogue == nullptr)
        return {};
    // The catalogue answers its default preset for an id it does not list.
    const auto listed = [this](const juce::String& id) -> MorvanePreset* {
        // Comparing the identity again filters out that default preset, which would otherwise pass
        // for the requested project.
        MorvanePreset* preset = id.isNotEmpty() ? m_catalogue->FindPresetById(id, m_model) : nullptr;
        return preset != nullptr && preset->GetId() == id ? preset : nullptr;
    };
    StartProject start;
    juce::String& problem = start.problem;
    const auto tell = [&problem](const juce::String& text) {
        problem << (problem.isEmpty() ? "" : " ") << text;
    };
    const auto tellUnreadable = [&tell](const MorvanePreset& preset) {
        tell("The project \"" + preset.GetName() + "\" could not be read: \"" + preset.GetFile().getFullPathName() +
             "\" is damaged.");
    };

    // A launch project the library names but does not hold: its files went, or the catalogue
    // could not read the preset's header. Told at every start, whichever project starts.
    const juce::String launchId = m_catalogue->GetPreferredPresets().GetPreferredPresetId(0);
    MorvanePreset* launch = listed(launchId);
    if (launch == nullptr && launchId.isNotEmpty())
    {
        const juce::File root = m_catalogue->GetLibraryRoot();
        const juce::File factory = root.getChildFile(MorvanePreset::kFactory);
        // A missing factory folder explains a missing launch project better than the project's own
        // name does, so this message takes its place. Without a known root the check makes no
        // sense and the second text is used.
        if (root != juce::File() && !factory.isDirectory())
            tell("The factory library is missing: \"" + factory.getFullPathName() +
                 "\" was not found. Install Kelto's content again to restore it.");
        else
            tell("The start project \"" + launchId + "\" is missing from the library \"" + root.getFullPathName() +
                 "\" or could not be read.");
    }

    MorvanePreset* saved = listed(savedId);
    if (saved != nullptr)
    {
        // On success the function returns at once, yet problem may already hold the sentence about
        // the launch project, and substitute stays false because the saved project did start.
        if (ApplyCurrentPreset(saved))
            return start;
        tellUnreadable(*saved);
        start.substitute = true;
    }
    // When both identities name the same preset, it has just failed to load. Skipping it avoids a
    // second attempt and a second message about the same file.
    if (launch != nullptr && launch != saved)
    {
        if (ApplyCurrentPreset(launch))
        {
            // Said only when a saved project failed before; starting with the launch project is
            // otherwise the normal case and needs no notice.
            if (saved != nullptr)
                tell("Kelto starts with \"" + launch->GetName() + "\" instead.");
            return start;
        }
        tellUnreadable(*launch);
        start.substitute = true;
    }
    // Reached when neither project was applied. A launch project that is named but not listed also
    // counts as replaced, while a library that names none leaves the default as the ordinary
    // start.
    start.substitute = start.substitute || (launch == nullptr && launchId.isNotEmpty());
    if (!ApplyCurrentPreset(m_catalogue->GetDefaultPreset(m_model)))
        tell("The default project could not be loaded.");
    else if (problem.isNotEmpty())
        tell("Kelto starts with the default project.");
    return start;
}

// Takes the sounds of another preset into the current one, which stays the current project.
// Nothing is renamed or announced unless LoadKitFrom succeeds.
bool ZRKPresetFilterManager::LoadKit(MorvanePreset* preset, bool resetPatterns)
{
    const juce::ScopedLock lock(m_lock);
    auto* source = dynamic_cast<ZRKPreset*>(preset);
    ZRKPreset* current = Current();
    if (source == nullptr || current == nullptr || !current->LoadKitFrom(m_model, *source))
        return false;
    // A source that carries no kit name of its own lends its preset name, so the current project
    // can still show where its kit came from.
    juce::String kit = source->GetAttribute(ZRKPreset::kKit);
    if (kit.isEmpty())
        kit = source->GetName();
    if (resetPatterns && m_model != nullptr)
        m_model->ResetPatternBanks();
    current->SetAttribute(ZRKPreset::kKit, kit, true);
    AnnounceLoaded(current);
    return true;
}

// Takes over only the patterns of another preset. Loading from the current preset itself is
// refused, as is a source of another type.
bool ZRKPresetFilterManager::LoadPatterns(MorvanePreset* preset)
{
    const juce::ScopedLock lock(m_lock);
    auto* source = dynamic_cast<ZRKPreset*>(preset);
    if (source == nullptr || preset == m_currentPreset)
        return false;
    ZRKPreset* current = Current();
    if (current == nullptr)
        return false;
    // Header edits can be restored only from a file on disk, so a preset without one keeps them.
    if (!m_optionFlag && m_currentPreset != nullptr && current->GetFile().existsAsFile())
    {
        // Unsaved header edits of the current preset are dropped.
        current->Load(nullptr);
        current->SetModified(false);
    }
    if (!current->LoadPatternsFrom(m_model, *source))
        return false;
    PostTQMessage(kMessageCurrentChanged, m_listIndex, 0, preset);
    return true;
}

// Replaces pad `to` of the current project with pad `from` of the given preset. The source is
// copied first, so the work on it does not touch the listed object.
bool ZRKPresetFilterManager::LoadInstrumentOf(MorvanePreset* preset, int from, int to, bool notify)
{
    const juce::ScopedLock lock(m_lock);
    ZRKPreset* current = Current();
    if (preset == nullptr || current == nullptr)
        return false;
    const std::unique_ptr<ZRKPreset> copy = CopyOf(*preset);
    if (copy == nullptr || !current->LoadInstrumentFrom(m_model, *copy, from, to))
        return false;
    // The second value of this message is the other pad that changed. Here there is none, hence
    // -1; a move or a swap sends both pads.
    if (notify)
        PostTQMessage(kMessagePadsChanged, to, -1, current);
    return true;
}

// Writes the model as it sounds now into a temporary file and returns a preset bound to it.
// Callers hold m_lock, and whoever receives the snapshot has to delete its file. Null means
// nothing was produced and no file is left behind.
std::unique_ptr<ZRKPreset> ZRKPresetFilterManager::MakeSnapshot(const juce::String& name)
{
    ZRKPreset* current = Current();
    if (current == nullptr || m_catalogue == nullptr)
        return nullptr;
    std::unique_ptr<ZRKPreset> snapshot = CopyOf(*current);
    if (name.isNotEmpty())
        snapshot->SetName(name);
    // The file already exists, empty, when the catalogue returns its name. That is why a failed
    // save below has to delete it.
    const juce::File file = m_catalogue->MakeTemporaryFile(ZRKPreset::kFileExtension);
    if (file == juce::File())
        return nullptr;
    if (!snapshot->SaveAs(m_model, file))
    {
        MORVANE_LOG(kPresetLog, kLogError, "snapshot of the model not written; nothing changed");
        file.deleteFile();
        return nullptr;
    }
    return snapshot;
}

// The editor's value takes precedence over the kernel's. With neither attached the answer is 0.
float ZRKPresetFilterManager::ReadPadParameter(ParamId id)
{
    if (m_editor != nullptr)
        return m_editor->GetParameterValue(id);
    if (m_parameters != nullptr)
        return m_parameters->GetParameter(id);
    return 0.0f;
}

// Goes through a snapshot because the pad's live state is in the model, where unsaved changes may
// differ from the preset's own file.
bool ZRKPresetFilterManager::CopyInstrument(int from, int to, bool notify)
{
    const juce::ScopedLock lock(m_lock);
    const std::unique_ptr<ZRKPreset> snapshot = MakeSnapshot({});
    if (snapshot == nullptr)
        return false;
    // Needs no null check: MakeSnapshot has returned a snapshot, which it does only when Current
    // gave a preset.
    ZRKPreset* current = Current();
    const bool loaded = current->LoadInstrumentFrom(m_model, *snapshot, from, to);
    // The file is deleted whether or not the load worked, and only after LoadInstrumentFrom has
    // finished with it.
    snapshot->GetFile().deleteFile();
    if (loaded && notify)
        PostTQMessage(kMessagePadsChanged, to, -1, current);
    return loaded;
}

// Copies the pad first and clears the source afterwards, so a failed load returns before the
// source pad is touched.
bool ZRKPresetFilterManager::MoveInstrument(int from, int to)
{
    const juce::ScopedLock lock(m_lock);
    const std::unique_ptr<ZRKPreset> snapshot = MakeSnapshot({});
    if (snapshot == nullptr)
        return false;
    ZRKPreset* current = Current();
    const bool loaded = current->LoadInstrumentFrom(m_model, *snapshot, from, to);
    snapshot->GetFile().deleteFile();
    if (!loaded)
        return false;
    // Pads count from 0, so pad 0 reads PadType1 and pad 3 reads the fourth type. The cleared pad
    // is given the kind it had.
    const int kind = static_cast<int>(ReadPadParameter(ParamId::PadType1 + from));
    current->ClearInstrument(m_model, from, kind);
    PostTQMessage(kMessagePadsChanged, from, to, current);
    return true;
}

// One snapshot serves both directions. With a = 2 and b = 5, the first load overwrites pad 5 with
// pad 2; the old sound of pad 5 then remains only in the snapshot, from which the second load puts
// it on pad 2.
bool ZRKPresetFilterManager::SwapInstruments(int a, int b)
{
    const juce::ScopedLock lock(m_lock);
    const std::unique_ptr<ZRKPreset> snapshot = MakeSnapshot({});
    if (snapshot == nullptr)
        return false;
    ZRKPreset* current = Current();
    const bool loaded =
        current->LoadInstrumentFrom(m_model, *snapshot, a, b) && current->LoadInstrumentFrom(m_model, *snapshot, b, a);
    snapshot->GetFile().deleteFile();
    if (loaded)
        PostTQMessage(kMessagePadsChanged, a, b, current);
    return loaded;
}

// An existing preview is kept as it is, so repeated calls do not take a newer state.
// DiscardPendingPreset has to come first for that. GetPresetAt hands the preview out under index
// -1.
void ZRKPresetFilterManager::CreatePreviewSnapshot()
{
    const juce::ScopedLock lock(m_lock);
    if (m_preview != nullptr)
        return;
    ZRKPreset* current = Current();
    if (current != nullptr)
        m_preview = MakeSnapshot(current->GetName() + "_preview");
}

void ZRKPresetFilterManager::DiscardPendingPreset()
{
    const juce::ScopedLock lock(m_lock);
    if (m_preview == nullptr)
        return;
    m_preview->GetFile().deleteFile();
    // Its rename was announced with its address: it stays alive until this manager goes.
    m_retired.push_back(std::move(m_preview));
}

// Starts from the default preset, releases the samples of the 16 programs and saves the result
// under the given name. The order matters: SavePresetAs receives the model after it has been
// emptied.
MorvanePreset* ZRKPresetFilterManager::NewProject(const juce::String& name)
{
    const juce::ScopedLock lock(m_lock);
    if (m_catalogue == nullptr || !ApplyCurrentPreset(m_catalogue->GetDefaultPreset(m_model)))
        return nullptr;
    if (m_model != nullptr)
        for (int program = 1; program <= kProgramCount; ++program)
            m_model->ReleaseSamplesForProgram(program);
    ZRKPreset* current = Current();
    // Takes the factory code off the project before it is saved, since the new preset belongs to
    // the user.
    current->SetByGenreVersion(ZRKPresetManager::kFactoryBankCode, false);
    return m_catalogue->SavePresetAs(m_model, current, false, name, false);
}

// User presets are saved in place. For a factory preset a new user preset is made first, and the
// question about samples then concerns that copy.
void ZRKPresetFilterManager::SaveProject(MorvanePreset* preset, UIEventManagerInterface* reader)
{
    if (preset == nullptr || m_catalogue == nullptr)
        return;
    if (preset->IsUserPreset())
    {
        AskSaveSamplesCopy(reader, preset, true);
        return;
    }

    // A factory preset is saved as a numbered user copy: name2, name3...
    const juce::File file = preset->GetFile();
    const juce::String base = file.getFileNameWithoutExtension();
    const juce::File userArea = m_catalogue->GetLibraryRoot().getChildFile(MorvanePreset::kUser);
    std::set<juce::String> userNames;
    for (MorvanePreset* listed : m_catalogue->GetPresets())
        if (listed->IsUserPreset())
            userNames.insert(listed->GetName());
    juce::String name;
    // Counts up until a name is free both beside the original file and among the user's presets.
    // For "Groove" with "Groove2" taken in either place, the result is "Groove3".
    for (int number = 2;; ++number)
    {
        name = base + juce::String(number);
        const bool fileTaken = file.getParentDirectory().getChildFile(name + file.getFileExtension()).exists();
        const bool userTaken =
            userNames.count(name) != 0 || userArea.getChildFile(MorvanePreset::MakeLegalFileName(name)).exists();
        if (!fileTaken && !userTaken)
            break;
    }
    if (MorvanePreset* copy = m_catalogue->SavePresetAs(m_model, preset, true, name, false))
        AskSaveSamplesCopy(reader, copy, true);
}

// Decides whether samples are copied, then starts the saver in every case where a reader and a
// preset exist. Mode 0 does not copy, mode 1 copies without asking if allow is set, and mode 2
// asks, whatever allow says.
void ZRKPresetFilterManager::AskSaveSamplesCopy(UIEventManagerInterface* reader, MorvanePreset* preset, bool allow)
{
    if (reader == nullptr || preset == nullptr)
        return;
    const int mode = static_cast<int>(reader->GetParameter(ParamId::SamplesCopyMode));
    bool hasSamples = false;
    if (mode != 0 && m_model != nullptr)
    {
        // One sample is enough for the decision, so the search ends at the first program that has
        // a path. Mode 0 skips the search because its answer is already known.
        for (int program = 1; program <= kProgramCount && !hasSamples; ++program)
            if (ZRKProgramPreset* programPreset = m_model->GetProgramPreset(program))
                hasSamples = !programPreset->GetSamplePathList(programPreset->GetSamplePathSelector()).empty();
    }

    bool copy = false;
    if (allow && hasSamples && mode == 1)
    {
        copy = true;
    }
    else if (mode == 2 && hasSamples && m_editor != nullptr)
    {
        ModelQuestion question;
        question.title = "Save a copy?";
        question.message = "Do you want to save a copy of the audio samples with the project?";
        question.buttons = { "Yes", "No" };
        question.results = { 1, 0 };
        question.unanswered = 0;
        question.toggleText = "Don't ask me again";
        question.toggleWidth = 100;
        question.toggleHeight = 20;
        // The dialogs answer No, as not asked, where nobody can answer (and log it).
        const ModelAnswer answer = m_dialogs != nullptr ? m_dialogs->AskQuestion(question)
                                                        : ModelAnswer { question.unanswered, false };
        copy = answer.result == 1;
        // The answer doubles as the new mode: Yes stores 1, which copies without asking from now
        // on, and No stores 0, which neither copies nor asks.
        if (answer.toggleOn)
            m_editor->SetParameterValue(ParamId::SamplesCopyMode, static_cast<float>(answer.result),
                                        TQGuiInterface::kUserEdit);
    }
    else if (mode == 2 && hasSamples)
    {
        // A save without an editor (the controller's): nobody to ask.
        MORVANE_LOG("preset", kLogWarning, "\"Save a copy?\" is not asked (no editor): ",
                    preset->GetName().toStdString(), " is saved without a copy of its samples");
    }
    reader->StartPresetSaver(preset, copy, preset != GetCurrentPreset());
}

// The empty-sequencer mark is set before the base class writes the header, so that the file
// receives the value that matches the model's patterns.
bool ZRKPresetFilterManager::RewritePresetHeader(MorvanePreset* preset)
{
    if (preset == nullptr)
        return false;
    if (m_model != nullptr)
        preset->SetAttribute(ZRKPreset::kSequencerEmpty, m_model->AreAllPatternsEmpty() ? "1" : "0", false);
    return MorvanePresetFilterManager::RewritePresetHeader(preset);
}

// The catalogue is scanned again only after the move succeeded, because the preset's place in the
// library has changed.
bool ZRKPresetFilterManager::MakeUserPreset(MorvanePreset* preset)
{
    auto* product = dynamic_cast<ZRKPreset*>(preset);
    if (product == nullptr || !product->MoveToUser())
        return false;
    if (m_catalogue != nullptr)
        m_catalogue->RescanAndNotify();
    return true;
}

bool ZRKPresetFilterManager::MakeFactoryPreset(MorvanePreset* preset)
{
    auto* product = dynamic_cast<ZRKPreset*>(preset);
    if (product == nullptr || !product->MoveToFactory())
        return false;
    if (m_catalogue != nullptr)
        m_catalogue->RescanAndNotify();
    return true;
}

void ZRKPresetFilterManager::SetByGenreVersion(MorvanePreset* preset, const juce::String& code, bool set)
{
    auto* product = dynamic_cast<ZRKPreset*>(preset);
    if (product == nullptr)
        return;
    product->SetByGenreVersion(code, set);
    if (m_catalogue != nullptr)
        m_catalogue->RescanAndNotify();
}

// The mode is not stored: it follows from the columns shown. Clearing m_columns, as ReadState may
// do, therefore also returns the list to whole presets.
bool ZRKPresetFilterManager::IsInstrumentMode() const
{
    return std::any_of(m_columns.begin(), m_columns.end(),
                       [](const auto& column) { return column.second.attribute == kInstrumentColumn; });
}

// In instrument mode a row is a pair of preset identity and pad. Selections within one column
// unite, and ordinary columns then narrow each other. Example: Drum set to Kick and Snare with one
// Style leaves the pads that are a kick or a snare and also belong to that style.
void ZRKPresetFilterManager::RebuildList()
{
    const juce::ScopedLock lock(m_lock);
    if (!IsInstrumentMode() || m_catalogue == nullptr)
    {
        MorvanePresetFilterManager::RebuildList();
        return;
    }

    // Has to run before the pairs are read below, since GetPresetInstrumentPairsWith takes the
    // index as it stands.
    m_catalogue->UpdateValueIndex();
    m_instruments.clear();
    const std::set<PresetInstrument>& all = m_catalogue->GetAllPairs();
    std::set<PresetInstrument> result;
    bool any = false;
    if (m_hasFilters)
    {
        std::set<PresetInstrument> candidates = all;
        std::set<PresetInstrument> banks;
        for (const juce::String& column : m_catalogue->GetColumnNames())
        {
            const auto [first, last] = m_filters.equal_range(column);
            if (first == last)
                continue;
            // Tells whether a filter belongs to one of the catalogue's columns. If none does, the
            // whole set is shown.
            any = true;
            std::set<PresetInstrument> holding;
            for (auto entry = first; entry != last; ++entry)
                m_catalogue->GetPresetInstrumentPairsWith(column, entry->second, holding);
            // Bank-like columns widen: their selections unite.
            if (m_catalogue->TestColumnFlag4(column))
                banks.insert(holding.begin(), holding.end());
            else
                candidates = Intersect(candidates, holding);
        }
        result = !any ? all : banks.empty() ? candidates : Intersect(candidates, banks);
    }
    else
    {
        result = all;
    }

    m_resultPairs = result;
    // The presets of the listed pads answer which filter values still find something.
    m_matchSet.clear();
    for (const auto& pair : result)
        if (m_matchSet.empty() || *m_matchSet.rbegin() != pair.first)   // pairs come by identity
            m_matchSet.insert(m_matchSet.end(), pair.first);
    m_instruments.reserve(result.size());
    MorvanePreset* preset = nullptr;
    juce::String presetId;
    for (const auto& [id, instrument] : result)
    {
        // The set is ordered by identity: one look-up per preset.
        if (preset == nullptr || id != presetId)
        {
            // The pointer is looked up again at each rebuild, as the index stores identities and
            // not addresses.
            preset = FindPresetById(id);
            presetId = id;
        }
        m_instruments.emplace_back(preset, instrument);
    }
    SortList();
    m_dirty = false;
}

// Sorts pad rows by drum name without regard to case, then by preset name, then by pad number.
// Only the first key follows the sort direction; the other two always ascend, so rows with equal
// drum names keep the same order both ways.
void ZRKPresetFilterManager::SortList()
{
    if (!IsInstrumentMode())
    {
        MorvanePresetFilterManager::SortList();
        return;
    }
    struct Entry
    {
        juce::String value;
        juce::String name;
        std::pair<MorvanePreset*, int> item;
    };
    // The keys are computed once per row here, which spares attribute look-ups and string
    // conversion in each comparison.
    std::vector<Entry> entries;
    entries.reserve(m_instruments.size());
    for (const auto& item : m_instruments)
    {
        const auto* product = dynamic_cast<const ZRKPreset*>(item.first);
        juce::String value;
        if (product != nullptr)
            value = product->GetInstrumentAttribute(item.second, ZRKPreset::kDrumName).trimStart().toLowerCase();
        entries.push_back({ value, item.first != nullptr ? item.first->GetName() : juce::String(), item });
    }
    const bool ascending = m_sortOrder > 0;
    std::sort(entries.begin(), entries.end(), [ascending](const Entry& a, const Entry& b) {
        if (a.value != b.value)
            return ascending ? a.value < b.value : b.value < a.value;
        const int byName = a.name.compareIgnoreCase(b.name);
        if (byName != 0)
            return byName < 0;
        return a.item.second < b.item.second;
    });
    for (size_t i = 0; i < entries.size(); ++i)
        m_instruments[i] = entries[i].item;
}

int ZRKPresetFilterManager::GetCount()
{
    if (!IsInstrumentMode())
        return MorvanePresetFilterManager::GetCount();
    RebuildIfDirty();
    return static_cast<int>(m_instruments.size());
}

void ZRKPresetFilterManager::GetNames(juce::StringArray& names)
{
    if (!IsInstrumentMode())
    {
        MorvanePresetFilterManager::GetNames(names);
        return;
    }
    RebuildIfDirty();
    const MorvanePreset* defaultPreset = m_catalogue->GetDefaultPreset(m_model);
    for (const auto& [preset, instrument] : m_instruments)
    {
        const auto* product = dynamic_cast<const ZRKPreset*>(preset);
        if (product == nullptr || preset == defaultPreset)
            continue;
        juce::String name = ZRKPresetManager::GetDrumName(*product, instrument);
        // A fallback drum name already begins with the preset's name, so it gets no suffix. A pad
        // named "Snare" in "Groove" becomes "Snare (Groove)".
        if (!name.startsWith(product->GetName()))
            name += " (" + product->GetName() + ")";
        names.add(name);
    }
}

MorvanePreset* ZRKPresetFilterManager::GetPresetAt(int index)
{
    if (index == -1)
        return m_preview.get();
    if (!IsInstrumentMode())
        return MorvanePresetFilterManager::GetPresetAt(index);
    RebuildIfDirty();
    if (index < 0 || index >= static_cast<int>(m_instruments.size()))
        return nullptr;
    return m_instruments[static_cast<size_t>(index)].first;
}

// Compares identities rather than addresses, so a preset object that is a copy still finds the row
// of its listed original. Outside instrument mode the pad only has to be non-negative and does not
// affect the result.
int ZRKPresetFilterManager::IndexOfInstrument(const MorvanePreset* preset, int instrument)
{
    if (preset == nullptr || instrument < 0)
        return -1;
    if (!IsInstrumentMode())
        return IndexOf(preset);
    RebuildIfDirty();
    for (size_t i = 0; i < m_instruments.size(); ++i)
    {
        const auto& [listed, listedInstrument] = m_instruments[i];
        if (listed != nullptr && listedInstrument == instrument && listed->GetId() == preset->GetId())
            return static_cast<int>(i);
    }
    return -1;
}

// Gives -1 outside instrument mode as well as for an index out of range, so callers can tell a
// preset row from pad 0.
int ZRKPresetFilterManager::GetInstrumentAt(int index)
{
    if (!IsInstrumentMode())
        return -1;
    RebuildIfDirty();
    if (index < 0 || index >= static_cast<int>(m_instruments.size()))
        return -1;
    return m_instruments[static_cast<size_t>(index)].second;
}

// Restores the project from the host's saved state. If no project results, it returns before the
// current preset, columns or filters here are changed.
bool ZRKPresetFilterManager::ReadState(juce::InputStream& stream)
{
    if (m_catalogue == nullptr)
        return false;
    // An identity no preset has gives the default preset.
    HostStateFormat::Restored restored = HostStateFormat::Read(stream, m_model, [this](const juce::String& id) {
        return dynamic_cast<const ZRKPreset*>(FindPresetById(id));
    });
    if (restored.project == nullptr)
        return false;
    if (restored.marked)
    {
        m_columns.clear();
        ClearFilters(false);
    }

    const juce::ScopedLock lock(m_lock);
    // The current preset is again a private copy, while the restored object itself is kept in
    // m_restored.
    std::unique_ptr<ZRKPreset> current = CopyOf(*restored.project);
    m_restored = std::move(restored.project);
    MakeCurrent(std::move(current), nullptr);
    // Announced in both forms: the kernel still plays the old kit until it reloads.
    AnnounceLoaded(m_currentPreset);
    return true;
}

// Without a current preset nothing is written, so the host's stream stays untouched.
void ZRKPresetFilterManager::WriteState(juce::OutputStream& stream)
{
    if (m_currentPreset != nullptr)
        HostStateFormat::Write(*m_currentPreset, m_model, stream);
}

} // namespace Morvane::Kelto
