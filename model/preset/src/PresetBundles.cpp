// Preset bundles: the filter manager's export and import of presets with their samples, and
// the importer thread.

#include "model/preset/ZRKPresetFilterManager.h"

#include "base/core/Log.h"
#include "base/core/ThreadsLeftRunning.h"
#include "interface/ParameterIds.h"
#include "base/files/MorvanePresetFiles.h"
#include "base/messages/TQGuiInterface.h"
#include "base/messages/TQMessage.h"
#include "model/ZRKProgramPreset.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetChunkInterface.h"
#include "model/preset/ZRKPresetImporter.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <vector>

namespace Morvane::Kelto {

using namespace PresetFiles;

namespace {

constexpr int kBundleVersion = 2;
constexpr std::size_t kMaxFirstTextBytes = 256;
// Name, identity and size of the smallest preset record.
constexpr juce::int64 kMinPresetRecordBytes = 6;

bool IsLegacyBundleTag(const juce::String& first)
{
    return first.startsWith("FRW") || first.startsWith("DUB") || first.startsWith("EDM");
}

// Without a message manager there is nowhere to post to, so the caller counts as being on the
// message thread and changes run directly.
bool OnMessageThread()
{
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    return messages == nullptr || messages->isThisTheMessageThread();
}

// folder/name, or name_2, name_3... the first whose folder does not exist yet.
juce::String UniqueFolderName(const juce::File& area, const juce::String& name)
{
    // The number is added to the original name, not to the last attempt: "Bass" gives "Bass_2" and
    // then "Bass_3", not "Bass_2_3". The test uses the legal form of the name, since that is what
    // the folder will be called.
    juce::String candidate = name;
    for (int number = 2; area.getChildFile(MorvanePreset::MakeLegalFileName(candidate)).exists(); ++number)
        candidate = name + "_" + juce::String(number);
    return candidate;
}

} // namespace

// --- export ---------------------------------------------------------------------------------

void ZRKPresetFilterManager::ExportBundle(const std::set<juce::String>& ids, juce::OutputStream& stream,
                                          const std::function<void(double)>& progress)
{
    // At least 1, so that an empty selection does not divide by zero.
    const double count = std::max<double>(1.0, static_cast<double>(ids.size()));
    stream.writeString(kBundleStart);
    stream.writeInt(kBundleVersion);
    stream.writeInt(static_cast<int>(ids.size()));
    const juce::File library = m_catalogue != nullptr ? m_catalogue->GetLibraryRoot() : juce::File();
    MorvanePreset* project = GetCurrentPreset();
    const juce::File projectFolder = project != nullptr && project->GetFile() != juce::File()
                                         ? project->GetFile().getParentDirectory()
                                         : juce::File();

    int index = 0;
    for (const juce::String& id : ids)
    {
        // Maps the progress of one preset to the whole export: the second of four presets at 0.8
        // reports (1 + 0.8) / 4 = 0.45.
        const auto report = [&](double x) {
            if (progress)
                progress((index + x) / count);
        };
        MorvanePreset* preset = FindPresetById(id);
        // A folder of its own, so that nothing of the library is replaced or wiped.
        const juce::File exportFolder =
            (library != juce::File() ? library : juce::File::getSpecialLocation(juce::File::tempDirectory))
                .getNonexistentChildFile("EXPORT", "", false);
        exportFolder.createDirectory();
        std::unique_ptr<MorvanePreset> copy = preset->CreateUserCopy(m_model, exportFolder, preset->GetName());
        auto* product = dynamic_cast<ZRKPreset*>(copy.get());
        stream.writeString(copy->GetName());

        // Samples come after the preset in the bundle but must be processed before it, because the
        // preset's state needs the places they were given. They wait in memory until the preset
        // file has been written out.
        juce::MemoryOutputStream carried(256);
        std::vector<ZRKPresetManager::PackedSample> packed;
        if (product != nullptr && m_catalogue != nullptr)
        {
            m_catalogue->WriteSamplesBlock(*product, projectFolder, carried, [&](double x) { report(x); }, m_model,
                                           &packed);
            report(0.8);
            m_catalogue->WriteAuthorImage(*product, carried);
            report(0.85);
        }
        else
        {
            // An empty but closed block keeps the record in the layout the import reads.
            carried.writeString(ZRKPresetManager::kSamplesBegin);
            carried.writeString(ZRKPresetManager::kSamplesEnd);
        }

        // The exported state names every carried sample by its place in the bundle, relative
        // to the preset, so that an import under any name finds it; the lists are put back.
        std::vector<std::pair<SamplePathEntry*, SamplePathEntry>> saved;
        for (const auto& sample : packed)
        {
            ZRKProgramPreset* program = m_model != nullptr ? m_model->GetProgramPreset(sample.pad + 1) : nullptr;
            if (program == nullptr)
                continue;
            // A reference, unlike the copy taken in WriteSamplesBlock: the edits must reach the
            // live program, since saving takes the state from the model.
            SamplePathList& list = program->GetSamplePathList(program->GetSamplePathSelector());
            const auto found = list.find(sample.slot);
            if (found == list.end())
                continue;
            // Keeps the address along with the old value. The lists must not gain or lose entries
            // until the loop after saving has put the values back.
            saved.emplace_back(&found->second, found->second);
            found->second.path = copy->GetFile().getParentDirectory().getChildFile(sample.relativePath).getFullPathName();
            found->second.relative = 1;
            found->second.factory = 0;
        }
        // The qualified name calls the base class version directly, past any override.
        const bool written = copy->MorvanePreset::Save(m_model, false);
        // Runs whether or not saving worked, so the model in use does not keep paths into the
        // temporary export folder.
        for (auto& [entry, original] : saved)
            *entry = original;
        report(0.9);

        stream.writeString(copy->GetId());
        // Size 0 stands for a preset that could not be written. Its identity, size field and
        // samples are still written, so the record keeps its layout.
        const juce::int64 size = written ? copy->GetFile().getSize() : 0;
        const bool fits = size > 0 && size <= std::numeric_limits<std::int32_t>::max();
        stream.writeInt(fits ? static_cast<int>(size) : 0);
        if (fits)
        {
            auto in = OpenBuffered(copy->GetFile());
            // As with samples, exactly the announced number of bytes must follow; a file that
            // cannot be opened or comes up short is filled with zeros.
            const juce::int64 copied = in != nullptr ? stream.writeFromInputStream(*in, size) : 0;
            for (juce::int64 k = copied; k < size; ++k)
                stream.writeByte(0);
        }
        else
        {
            MORVANE_LOG(kBundleLog, kLogError, "preset \"", id, "\" could not be written for the bundle");
        }
        report(0.92);
        stream.write(carried.getData(), carried.getDataSize());
        report(0.97);

        // The copy is released before its folder, with the preset file in it, is deleted.
        copy.reset();
        exportFolder.deleteRecursively();
        ++index;
    }
    stream.writeString(kBundleEnd);
    if (progress)
        progress(1.0);
}

// --- import ---------------------------------------------------------------------------------

ZRKPresetFilterManager::ImportTarget ZRKPresetFilterManager::GetImportTarget()
{
    // Holds what an import needs by itself, so an importer thread does not have to reach through
    // the manager to find the catalogue.
    return { this, m_catalogue, m_alive };
}

bool ZRKPresetFilterManager::ImportBundle(juce::InputStream& stream, const juce::String& bundleName,
                                          const std::function<void(double)>& progress, int)
{
    return ImportBundleInto(GetImportTarget(), stream, bundleName, progress);
}

// Reads preset after preset, each into a new folder of the user area, and hands the listing to the
// message thread. The manager is touched only inside those handed-over changes, while the
// catalogue is used directly here. A failure ends the import and returns false, but presets
// finished before it stay imported.
bool ZRKPresetFilterManager::ImportBundleInto(const ImportTarget& target, juce::InputStream& stream,
                                              const juce::String& bundleName,
                                              const std::function<void(double)>& progress)
{
    ZRKPresetManager* const catalogue = target.catalogue;
    ZRKPresetFilterManager* const manager = target.manager;
    if (catalogue == nullptr)
        return false;
    juce::String first;
    if (!ReadText(stream, first, kMaxFirstTextBytes))
        return false;
    // Any start text other than the current one must be a known older tag. Older bundles differ
    // further down as well: they may lack the end marker.
    const bool legacy = first != kBundleStart;
    if (legacy && !IsLegacyBundleTag(first))
    {
        MORVANE_LOG(kBundleLog, kLogWarning, "not a preset bundle");
        return false;
    }
    std::int32_t version = 0;
    std::int32_t count = 0;
    // The conditions run in stream order, and the count is read only once the version is accepted.
    if (!ReadInt32(stream, version) || version < 0 || version > kBundleVersion || !ReadInt32(stream, count)
        || !CountFits(stream, count, kMinPresetRecordBytes))
    {
        MORVANE_LOG(kBundleLog, kLogWarning, "bundle version ", version, " or preset count ", count, " refused");
        return false;
    }

    const juce::File library = catalogue->GetLibraryRoot();
    const juce::File userArea = library.getChildFile(MorvanePreset::kUser);
    // Decided once, so all changes of one import take the same route.
    const bool direct = OnMessageThread();
    const std::weak_ptr<int>& alive = target.alive;
    // Changes of the catalogue, the list and the editor: at once on the message thread, else
    // posted there (and dropped when this manager is gone by then).
    const auto onMessageThread = [&](std::function<void()> change) {
        // The posted form copies the weak pointer even though alive is a reference here, so it
        // still works after this function has returned. The check and the change both run on the
        // message thread.
        if (direct)
            change();
        else
            juce::MessageManager::callAsync([alive, change = std::move(change)] {
                if (alive.lock() != nullptr)
                    change();
            });
    };
    // With two presets, the second at 0.5 gives (1 + 0.5) / 2 = 0.75. A count of 0 never gets
    // here, because the loop does not run.
    const auto report = [&](int d, double x) {
        if (progress)
            progress(std::clamp((d + x) / count, 0.0, 1.0));
    };

    int imported = 0;
    bool complete = true;
    for (std::int32_t d = 0; d < count; ++d)
    {
        // Looks at the thread that is running the import. Outside a JUCE thread it is false, so a
        // direct import is not interrupted here.
        if (juce::Thread::currentThreadShouldExit())
        {
            complete = false;
            break;
        }
        // Before version 2 the records carry no name, and all presets share the bundle's. Three of
        // them from "Bass" go to Bass, Bass_2 and Bass_3 when none of these folders exists.
        juce::String name = bundleName;
        if (version >= 2 && !ReadText(stream, name))
        {
            complete = false;
            break;
        }
        // The name becomes a folder and a file, so it is checked before any path is built from it.
        if (!MorvanePreset::IsSafePathComponent(name))
        {
            MORVANE_LOG(kBundleLog, kLogWarning, "preset name \"", name, "\" refused: not a plain file name");
            complete = false;
            break;
        }
        report(d, 0.1);
        juce::String identity;
        std::int32_t size = 0;
        // A size of 0 passes this check; WritePresetFromStream then refuses it and the import
        // ends.
        if (!ReadText(stream, identity) || !ReadInt32(stream, size) || size < 0 || !CountFits(stream, size, 1))
        {
            MORVANE_LOG(kBundleLog, kLogWarning, "bundle preset ", d, " cut short or its size out of range");
            complete = false;
            break;
        }
        // Must come before the folder is created. Since the folder is new, deleting it after a
        // failure cannot remove an older preset.
        name = UniqueFolderName(userArea, name);
        const juce::File folder = userArea.getChildFile(MorvanePreset::MakeLegalFileName(name));
        if (!folder.createDirectory())
        {
            MORVANE_LOG(kBundleLog, kLogWarning, "cannot create ", folder.getFullPathName());
            complete = false;
            break;
        }
        report(d, 0.2);
        std::unique_ptr<ZRKPreset> preset = catalogue->WritePresetFromStream(name, stream, size, folder);
        report(d, 0.5);
        juce::String image;
        // The order is that of the stream: preset, samples, image. The first failure skips the
        // rest, because the position can no longer be relied on.
        const bool rest = preset != nullptr
                          && catalogue->ReadSamplesBlock(folder, stream, library,
                                                         [&](double x) { report(d, x); })
                          && catalogue->ReadAuthorImage(folder, stream, image);
        if (!rest)
        {
            // Only this folder's files were written by us: it was made new above.
            folder.deleteRecursively();
            complete = false;
            break;
        }
        report(d, 0.8);
        // Empty when the bundle has no image or it was refused; the attribute is then left alone.
        if (image.isNotEmpty())
            preset->SetAttribute(ZRKPreset::kAuthorImage, image, false);
        // Done here rather than left to the listing, which may run later or be dropped.
        preset->RewriteFileHeader();
        // std::function needs a callable that can be copied, which a captured unique_ptr would
        // prevent. The shared holder allows it, and the preset still has a single owner, who gives
        // it away when the change runs.
        auto owned = std::make_shared<std::unique_ptr<ZRKPreset>>(std::move(preset));
        onMessageThread([manager, catalogue, owned, identity] {
            catalogue->ListImportedPreset(std::move(*owned), identity, {});
            manager->m_dirty = true;
        });
        // Counts presets handed over for listing; on the importer thread the listing itself may
        // still be waiting.
        ++imported;
        report(d, 1.0);
    }

    juce::String last;
    // The end marker is looked for only after all records were read; after a failure the position
    // means nothing.
    const bool ended = complete && ReadText(stream, last, kMaxFirstTextBytes) && last == kBundleEnd;
    if (progress)
        progress(1.0);
    // Also runs when a later preset failed, so that the presets already imported are announced.
    // The message goes out after the listings were handed over.
    if (imported != 0)
    {
        onMessageThread([manager] {
            manager->PostTQMessage(kMessageBundleImported, 0, 0, nullptr);
            manager->m_dirty = true;
        });
    }
    if (!complete)
        return false;
    if (!ended && !legacy)
    {
        MORVANE_LOG(kBundleLog, kLogWarning, "bundle end marker missing");
        return false;
    }
    return true;
}

void ZRKPresetFilterManager::StartImport(const juce::StringArray& files)
{
    // An earlier import is stopped first. Passing the pointer on leaves m_importer empty, even if
    // the old thread has to be left running.
    ZRKPresetImporter::StopOrKeep(std::move(m_importer));
    const int editorValue = m_editor != nullptr ? static_cast<int>(m_editor->GetParameterValue(ParamId::SamplesCopyMode)) : 0;
    m_importer = std::make_unique<ZRKPresetImporter>(*this, files, editorValue);
    m_importer->startThread();
    // Waits without blocking the message thread: the importer posts its listings and progress
    // there, and they are handled in slices of 20 ms. A false result means the application is
    // quitting, and the wait is given up.
    auto* messages = juce::MessageManager::getInstance();
    while (m_importer->isThreadRunning())
        if (!messages->runDispatchLoopUntil(20))
            return;
    // What the thread posted last.
    messages->runDispatchLoopUntil(20);
}

void ZRKPresetFilterManager::PostImportProgress(const ImportTarget& target, double progress)
{
    // Captures by value, since the delivery may run after the importer has gone. The weak pointer
    // must be tested before the manager is touched.
    const auto deliver = [manager = target.manager, alive = target.alive, progress] {
        if (alive.lock() == nullptr || manager->m_editor == nullptr)
            return;
        manager->m_editor->SendGuiMessage(ToInt(GuiMessageKind::StatusProgress),
                                 MakeStatusMessage(ToInt(GuiMessageKind::StatusProgress), ZRKPresetImporter::kProgressText, progress),
                                 false);
    };
    if (OnMessageThread())
        deliver();
    else
        juce::MessageManager::callAsync(deliver);
}

// The catalogue works on the product's own preset type; any other preset, or null, gives an empty
// File.
juce::File ZRKPresetFilterManager::CopySampleIntoPreset(MorvanePreset* preset, const juce::File& source,
                                                        int instrument, int layer, const juce::String& kind)
{
    auto* product = dynamic_cast<ZRKPreset*>(preset);
    return product != nullptr ? ZRKPresetManager::CopySampleIntoPreset(*product, source, instrument, layer, kind)
                              : juce::File();
}

void ZRKPresetFilterManager::CollectRexSlices(MorvanePreset* preset, int instrument, const SamplePathList& list)
{
    auto* product = dynamic_cast<ZRKPreset*>(preset);
    if (product == nullptr)
        return;
    // The collector gets full paths: relative entries are resolved against the folder of the
    // preset.
    juce::StringArray paths;
    for (const auto& [slot, entry] : list)
        paths.add(juce::File::isAbsolutePath(entry.path) ? entry.path
                                                         : product->GetFolder().getChildFile(entry.path).getFullPathName());
    ZRKPresetManager::CollectRexSlices(*product, instrument, paths);
}

// --- the importer thread --------------------------------------------------------------------

namespace {

// Kept outside the importer objects, so it counts across all of them. Stop adds to it, and a left
// thread takes itself off at the end of run.
std::atomic<int> gImportersLeftRunning { 0 };

} // namespace

// The import target is copied here, so run works without going back to the manager. An empty
// opener is replaced by OpenBuffered.
ZRKPresetImporter::ZRKPresetImporter(ZRKPresetFilterManager& manager, const juce::StringArray& files, int,
                                     Opener open)
    : juce::Thread("ZRKPresetImporter")
    , m_target(manager.GetImportTarget())
    , m_files(files)
    , m_open(open ? std::move(open) : Opener(&OpenBuffered))
{
}

// Waits without a limit, because the thread uses the members of this object. StopOrKeep exists so
// that an owner need not sit through this wait.
ZRKPresetImporter::~ZRKPresetImporter()
{
    signalThreadShouldExit();
    waitForThreadToExit(-1);
}

// True means the thread has ended and the object can be destroyed without delay. False means it is
// still working and the object has to be kept alive.
bool ZRKPresetImporter::Stop()
{
    signalThreadShouldExit();
    if (waitForThreadToExit(static_cast<int>(kStopWait.count())))
        return true;
    // Counted before the thread can see that it was left, so that it never counts down first.
    ++gImportersLeftRunning;
    // Stop and the end of run compete for the state, and the first to change it wins. If Stop is
    // first, it becomes Left and the thread counts itself down later. If run is first, it is
    // Ended, the exchange fails, and Stop takes back its own count.
    State running = State::Running;
    if (m_state.compare_exchange_strong(running, State::Left))
        return false;
    // Its work ended meanwhile: what is left of the thread is JUCE's, and short.
    --gImportersLeftRunning;
    waitForThreadToExit(-1);
    return true;
}

void ZRKPresetImporter::StopOrKeep(std::unique_ptr<ZRKPresetImporter> importer)
{
    // A stopped importer is destroyed on return, as the parameter owns it.
    if (importer == nullptr || importer->Stop())
        return;
    MORVANE_LOG(kBundleLog, kLogWarning, "The preset import thread did not stop within ", kStopWait.count(),
                " ms: left to end by itself");
    // Static, so that a thread still running keeps its object after this call returns.
    static ThreadsLeftRunning<ZRKPresetImporter> kept;
    kept.Leave(std::move(importer));
}

int ZRKPresetImporter::LeftRunning()
{
    return gImportersLeftRunning.load();
}

// Imports the files one after another and looks for a stop request before each; ImportBundleInto
// looks again before each preset. The state change must stay the last step, because Stop relies on
// it to tell whether work is still going on.
void ZRKPresetImporter::run()
{
    const int files = m_files.size();
    for (int f = 0; f < files && !threadShouldExit(); ++f)
    {
        const juce::File file(m_files[f]);
        auto in = m_open(file);
        // A bundle that cannot be opened is passed over, and the remaining files still get their
        // turn.
        if (in == nullptr)
        {
            MORVANE_LOG(kBundleLog, kLogWarning, "cannot open bundle ", file.getFullPathName());
            continue;
        }
        // The result is not used, so a refused bundle does not stop the next one. With two files,
        // the second at 0.5 reports (1 + 0.5) / 2 = 0.75.
        ZRKPresetFilterManager::ImportBundleInto(m_target, *in, file.getFileNameWithoutExtension(),
                                                 [&](double x) { OnProgress((f + x) / files); });
    }
    // Nothing shared is touched after this: a thread its owner left lets the shared services go.
    if (m_state.exchange(State::Ended) == State::Left)
        --gImportersLeftRunning;
}

// Called on the importer thread; PostImportProgress moves the update to the message thread before
// the editor is touched.
void ZRKPresetImporter::OnProgress(double progress)
{
    ZRKPresetFilterManager::PostImportProgress(m_target, progress);
}

} // namespace Morvane::Kelto
