#pragma once

// The product's preset filter manager: the browser's view of the catalogue and the keeper of
// the plug-in's current project preset. Besides the base's filtered list it lists single
// instruments (instrument mode: a column named "Drum"), loads presets whole, as kit, as
// patterns or one instrument into a pad, copies, moves and swaps pads through snapshots of
// the model, makes previews and new projects, saves the project (asking whether to copy its
// samples) and writes and reads the host state's outer layers.
//
// Preset type 0 (projects) owns private copies of its current preset; type 1 (instruments)
// points at listed presets. Other threads try the lock (LockFilterState) before they read
// the current preset. Changes are told by messages posted to the listeners:
//   4 (type, 0, preset)        current preset replaced
//   9 (0, 0, preset)           preset data applied to the model
//   13 (pad a, pad b or -1, current preset)  pads changed by an instrument operation

#include "interface/ParameterIds.h"
#include "base/presets/MorvanePresetFilterManager.h"
#include "model/PadAttributeSource.h"
#include "model/preset/HostStateFormat.h"
#include "model/preset/ZRKPresetManager.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace Morvane {
class TQGuiInterface;
}

namespace Morvane::Kelto {

class KernelParameterReader;
class ModelDialogInterface;
class UIEventManagerInterface;
class ZRKPreset;
class ZRKPresetChunkInterface;
class ZRKPresetImporter;

class ZRKPresetFilterManager : public MorvanePresetFilterManager, public PadAttributeSource
{
public:
    enum MessageType
    {
        kMessagePadsChanged = 13,
    };

    static constexpr int kStateMarker = HostStateFormat::kMarker;

    // Every "loaded" announcement (kMessageLoaded) of these managers carries, as its value, a
    // stamp of one process-wide sequence (never 0), taken once the model holds the project: a
    // reader of the model that saw LatestLoadStamp() at or after a stamp has read that project
    // or a later one. Stamps compare with IsLoadStampAfter (the sequence wraps).
    static std::uint32_t LatestLoadStamp();
    static bool IsLoadStampAfter(std::uint32_t stamp, std::uint32_t reference)
    {
        return static_cast<std::int32_t>(stamp - reference) > 0;
    }

    ZRKPresetFilterManager();
    ~ZRKPresetFilterManager() override;

    // Binds to the model and the catalogue. With initial, the current preset becomes a copy of
    // it (type 0) or initial itself; else none is set and the catalogue's default is built.
    void InitWithPreset(ZRKPresetChunkInterface* chunkInterface, ZRKPresetManager* catalogue, int type,
                        MorvanePreset* initial);
    void Init(MorvanePresetChunkInterface* chunkInterface, MorvanePresetManager* presetManager,
              int listIndex) override;
    // The editor while it is open (SamplesCopyMode and PadType1-16, the samples question).
    void SetEditor(TQGuiInterface* editor) { m_editor = editor; }
    TQGuiInterface* GetEditor() const { return m_editor; }
    void SetDialogs(ModelDialogInterface* dialogs) { m_dialogs = dialogs; }
    ModelDialogInterface* GetDialogs() const { return m_dialogs; }
    // Where the pad kinds are read without an editor.
    void SetParameterReader(KernelParameterReader* parameters) { m_parameters = parameters; }

    // tryLock true: tries to enter the lock (re-entrant) without waiting and returns whether
    // it did; false: leaves it (the caller holds it) and returns true.
    bool LockFilterState(bool tryLock) override;
    // Only stores the pointer, under the lock; nothing is loaded or announced.
    void SetCurrentPresetPtr(MorvanePreset* preset);
    // The current preset at this moment when it is a product preset, else null (none set:
    // unlike GetCurrentPreset, no default is made). Read it while holding the lock.
    ZRKPreset* GetCurrentProductPreset() const;
    // The current product preset's pads, for the parameter names.
    bool HasCurrentPads() const override { return GetCurrentProductPreset() != nullptr; }
    juce::String GetCurrentPadAttribute(int pad, const juce::String& key) const override;

    // Loads the preset's file into the model (type 0: a copy of it) and makes it current;
    // nothing changes when the model refused its data.
    void SetCurrentPreset(MorvanePreset* preset) override;
    bool ApplyCurrentPreset(MorvanePreset* preset);
    // The project an instance starts with: the listed one of `savedId` (the last one used),
    // else the library's launch project (the demo), else the default project, each when the
    // ones before it cannot be loaded. Something always loads, so the instance plays what it
    // can.
    struct StartProject
    {
        // What could not be loaded and why, for the user (empty when nothing went wrong; a
        // saved id the library no longer lists is not an error).
        juce::String problem;
        // What started stands in for a project that could not be loaded.
        bool substitute = false;
    };
    StartProject ApplyStartProject(const juce::String& savedId);
    bool LoadKit(MorvanePreset* preset, bool resetPatterns);
    bool LoadPatterns(MorvanePreset* preset);
    bool LoadInstrumentOf(MorvanePreset* preset, int from, int to, bool notify);
    // Pad operations through a snapshot of the model; false (nothing changed) when the
    // snapshot could not be written.
    bool CopyInstrument(int from, int to, bool notify);
    bool MoveInstrument(int from, int to);
    bool SwapInstruments(int a, int b);

    void CreatePreviewSnapshot();
    void DiscardPendingPreset();
    ZRKPreset* GetPreviewSnapshot() const { return m_preview.get(); }

    // The model back to the default state, and a new listed user preset of that name.
    MorvanePreset* NewProject(const juce::String& name);
    void SaveProject(MorvanePreset* preset, UIEventManagerInterface* reader);
    void AskSaveSamplesCopy(UIEventManagerInterface* reader, MorvanePreset* preset, bool allow);
    // Records "SEQ_EMPTY" first.
    bool RewritePresetHeader(MorvanePreset* preset) override;

    bool MakeUserPreset(MorvanePreset* preset) override;
    bool MakeFactoryPreset(MorvanePreset* preset) override;
    void SetByGenreVersion(MorvanePreset* preset, const juce::String& code, bool set);

    bool IsInstrumentMode() const;
    void RebuildList() override;
    void SortList() override;
    int GetCount() override;
    void GetNames(juce::StringArray& names) override;
    // -1: the preview snapshot.
    MorvanePreset* GetPresetAt(int index) override;
    int IndexOfInstrument(const MorvanePreset* preset, int instrument);
    int GetInstrumentAt(int index);

    // The host state (HostStateFormat: identity, marker, the current preset's whole file). True
    // when read and applied; a stream cut or refused anywhere changes nothing.
    bool ReadState(juce::InputStream& stream) override;
    void WriteState(juce::OutputStream& stream) override;

    // --- bundles ---
    // "PFM_start", version 2, the count, then per preset: name, identity, file size, the
    // preset file (the model's present state, naming each sample it carries by its place in
    // the bundle), the samples block and the author image block; "PFM_end". The samples are
    // read where they are; only a uniquely named temporary folder of the library is written
    // (and removed), the project and the model stay as they were.
    void ExportBundle(const std::set<juce::String>& ids, juce::OutputStream& stream,
                      const std::function<void(double)>& progress) override;
    using MorvanePresetFilterManager::ImportBundle;
    // Reads a bundle (or a legacy one, whose first text begins with "FRW", "DUB" or "EDM")
    // into folders of their own in the library's "User" area. False when the stream is no
    // bundle, of a version above 2, or damaged: what was imported completely stays, the
    // preset being read is removed. Runs on any thread: off the message thread the
    // catalogue, the list and the notices are changed through messages; `data` is unused.
    bool ImportBundle(juce::InputStream& stream, const juce::String& bundleName,
                      const std::function<void(double)>& progress, int data);
    // What an import uses, taken on the message thread when it starts: the catalogue, and the
    // manager reached only through messages that find it alive first. An import on another
    // thread reads nothing else of the manager, so it may outlive it.
    struct ImportTarget
    {
        ZRKPresetFilterManager* manager = nullptr;
        ZRKPresetManager* catalogue = nullptr;
        std::weak_ptr<int> alive;
    };
    ImportTarget GetImportTarget();
    // ImportBundle into `target`.
    static bool ImportBundleInto(const ImportTarget& target, juce::InputStream& stream,
                                 const juce::String& bundleName, const std::function<void(double)>& progress);
    // Imports the files on the importer thread; the message loop runs meanwhile in 20 ms
    // slices until the thread is done. When the loop must quit first, this returns with the
    // import still running; the manager stops it (within the importer's bound) when it goes
    // or imports again.
    void StartImport(const juce::StringArray& files);
    // Called by the importer on its thread: kind 39 "Importing project..." reaches the editor
    // open at delivery, if any (and nothing when the manager is gone by then).
    static void PostImportProgress(const ImportTarget& target, double progress);
    juce::File CopySampleIntoPreset(MorvanePreset* preset, const juce::File& source, int instrument, int layer,
                                    const juce::String& kind);
    void CollectRexSlices(MorvanePreset* preset, int instrument, const SamplePathList& list);

protected:
    // Posts kMessageLoaded for `preset` with a new stamp.
    void AnnounceLoaded(MorvanePreset* preset);

private:
    std::unique_ptr<ZRKPreset> CopyOf(const MorvanePreset& preset) const;
    // The current preset as a product preset (the default one when none is set).
    ZRKPreset* Current();
    void MakeCurrent(std::unique_ptr<ZRKPreset> owned, MorvanePreset* pointer);
    // A copy of the current preset with the model's present state in a temporary file.
    std::unique_ptr<ZRKPreset> MakeSnapshot(const juce::String& name);
    float ReadPadParameter(ParamId id);

    ZRKPresetChunkInterface* m_model = nullptr;
    ZRKPresetManager* m_catalogue = nullptr;
    TQGuiInterface* m_editor = nullptr;
    ModelDialogInterface* m_dialogs = nullptr;
    KernelParameterReader* m_parameters = nullptr;
    juce::CriticalSection m_lock;

    std::unique_ptr<ZRKPreset> m_ownedCurrent;
    std::unique_ptr<ZRKPreset> m_restored;
    std::unique_ptr<ZRKPreset> m_preview;
    // Copies that were current: messages posted with them may still be queued.
    std::vector<std::unique_ptr<ZRKPreset>> m_retired;

    std::vector<std::pair<MorvanePreset*, int>> m_instruments;
    std::set<PresetInstrument> m_resultPairs;

    // Messages posted by an import check it before they touch this object.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    // Last: its thread ends before anything else goes.
    std::unique_ptr<ZRKPresetImporter> m_importer;
};

} // namespace Morvane::Kelto
