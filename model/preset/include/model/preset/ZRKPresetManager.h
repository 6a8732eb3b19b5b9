#pragma once

// The product's catalogue of preset files, one per process: the preset library's manager set
// up for the product's files (".dat", root tag "ZRKProject"), its attributes registered, every
// preset indexed per instrument as well (so that browsers list single instruments), the
// default "New Project" preset built from the model's state, and the naming and category
// rules of instruments, banks, automation lanes and author images.

#include "base/presets/MorvanePresetManager.h"
#include "interface/ParameterIds.h"
#include "model/SamplePathList.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace Morvane {
class MorvaneFindFolder;
}

namespace Morvane::Kelto {

class ZRKPreset;
class ZRKPresetChunkInterface;

// A (preset identity, instrument 0-15) pair.
using PresetInstrument = std::pair<juce::String, int>;

class ZRKPresetManager : public MorvanePresetManager
{
public:
    static constexpr const char* kDefaultName = "New_Proj";
    static constexpr const char* kFactoryBankCode = "HJB";
    static constexpr const char* kDefaultBank = "Default";
    static constexpr const char* kDefaultPresetSuffix = "zrk_default_preset";

    // The process-wide catalogue: CreateInstance makes it (with the process-wide folder finder)
    // on first call; GetInstance is null before that and after DestroyInstance.
    static ZRKPresetManager* CreateInstance();
    static ZRKPresetManager* GetInstance();
    static void DestroyInstance();

    // Registers the attributes and lists the library's presets.
    explicit ZRKPresetManager(MorvaneFindFolder* folderFinder);
    ~ZRKPresetManager() override;

    // Also lists the preset's 16 instruments; progress hears 0.2 + 0.01875 (i + 1) after each.
    MorvanePreset* AddPreset(std::unique_ptr<MorvanePreset> preset, bool notify,
                             const std::function<void(double)>& progress = {}) override;
    // From the instrument index.
    void CollectColumnValues(const juce::String& column, juce::StringArray& values) override;
    // Also lists the copy's instruments (and tells again).
    MorvanePreset* SavePresetAs(MorvanePresetChunkInterface* chunkInterface, MorvanePreset* source, bool notify,
                                const juce::String& name, bool replaceSameName) override;
    // The product's "New Project", built once from the model's state through the interface;
    // owned here and not listed.
    MorvanePreset* GetDefaultPreset(MorvanePresetChunkInterface* chunkInterface) override;
    // The instrument index of every listed product preset.
    void RebuildValueIndex() override;
    void CollectPresetIds(const juce::String& column, const juce::String& value, std::set<juce::String>& ids) override;
    // Stamps the factory bank code on every preset file below the library's "Factory" folder.
    void RefreshLibrary() override;
    std::unique_ptr<MorvanePreset> CreatePresetFromFile(const juce::File& file) override;

    // Pairs whose value of the attribute is exactly value, from the index as it is.
    void GetPresetInstrumentPairsWith(const juce::String& column, const juce::String& value,
                                      std::set<PresetInstrument>& pairs);
    // Every listed preset's 16 pairs (the index rebuilt first when dirty).
    const std::set<PresetInstrument>& GetAllPairs();
    // Lists the library again, then tells (kind 5).
    void RescanAndNotify();

    // A new empty file "temp_<hex><suffix>" in the folder finder's private temporary folder,
    // made exclusively (an empty File when none could be made). The caller deletes it.
    juce::File MakeTemporaryFile(const juce::String& suffix) const;

    static juce::String GetDrumCategory(const ZRKPreset& preset, int instrument);
    // "Drum_name", or the preset's name + "_Drum" + (i + 1) when that is blank.
    static juce::String GetDrumName(const ZRKPreset& preset, int instrument);
    static juce::String GetBankDisplayName(const juce::String& code);
    static juce::String GetFxTrackName(int a, int b);
    static juce::String GetFxTrackPresetNumName(int a, int b);
    // The name of automation lane 0-38 of instrument i; parameterName gives a plug-in
    // parameter's name.
    static juce::String GetAutomationLaneName(int lane, int instrument, const ZRKPreset* preset,
                                              const std::function<juce::String(ParamId)>& parameterName);
    // The preset's author image: the stored one, else <name>.png or <name>.jpg beside the
    // preset (then stored), else the resources' "Project/DefaultProject.png". Empty without
    // a preset.
    juce::File GetAuthorImage(ZRKPreset* preset);
    // Key-group codes of the pads' notes as the host is told them.
    static int HostKeyGroupForCategory(int category);
    static int ClassifyPadNoteParameter(ParamId id);

    // --- a preset's own sample files ---
    // Where a sample of instrument i (0-15), layer l (0-5) lives below the preset's folder:
    // "Audio/Drum<i+1>/Layer<l+1>/<file>" for "Sample", "Audio/Drum<i+1>/<file>" for "Rex",
    // "" for other kinds.
    static juce::String SampleRelativePath(const juce::String& fileName, int instrument, int layer,
                                           const juce::String& kind);
    // The legacy sample path of instrument i's layer (-1: its "ROOT_PATH" folder): the stored
    // path behind the library folder when "SAMPLE_PACKED" (with "_<layer>" unless -1) is
    // "SAMPLE_IN_LIB", behind <library>/<Fact_User>/<name> when it is "True"; "" when nothing
    // is stored.
    static juce::String GetInstrumentSamplePath(const ZRKPreset& preset, int instrument, int layer);
    // The first plain file in folder named by one of the multi-sample patterns of (a, b,
    // velocity), numbers 1-based with three digits, the patterns tried in order; "" when
    // none (or no folder).
    static juce::String FindNumberedSampleFile(const juce::String& folder, int a, int b, int velocity);
    // Copies source into the preset's folder at SampleRelativePath and returns the copy; an
    // empty File when the kind keeps no files there or the copy failed (the source is never
    // written).
    static juce::File CopySampleIntoPreset(const ZRKPreset& preset, const juce::File& source, int instrument,
                                           int layer, const juce::String& kind);
    // Deletes the ".wav" files directly inside the preset's "Audio/Drum<i+1>" that the list
    // (full paths) does not name; all of them for an empty list.
    static void CollectRexSlices(const ZRKPreset& preset, int instrument, const juce::StringArray& paths);

    // --- bundles (see ZRKPresetFilterManager::ExportBundle for the stream) ---
    static constexpr const char* kSamplesBegin = "SAMPLES_EXPORT_BEGIN";
    static constexpr const char* kSamplesEnd = "SAMPLES_EXPORT_END";
    static constexpr const char* kAuthorImageTag = "AUTHOR_IMAGE_TAG";
    static constexpr int kMaxBundleSampleEntries = 1024;

    // A sample a bundle carries and the path, relative to the preset's folder, it travels
    // under: the exported state names it so.
    struct PackedSample
    {
        int pad = 0;
        int slot = 0;
        juce::String relativePath;
    };
    // The samples block of the model's pads under the preset's "Generator" kinds. Samples of
    // the project's own folder (projectFolder) keep their place in it; any other is carried
    // under its place in a preset's folder (SampleRelativePath). `packed` (may be null) gets
    // each written sample. Nothing on disk or in the model changes.
    void WriteSamplesBlock(const ZRKPreset& preset, const juce::File& projectFolder, juce::OutputStream& out,
                           const std::function<void(double)>& progress, ZRKPresetChunkInterface* model,
                           std::vector<PackedSample>* packed);
    // One entry: instrument, layer, size and, for an existing file, its path and bytes.
    void WriteSampleEntry(const ZRKPreset& preset, const juce::File& projectFolder, const SamplePathEntry& entry,
                          juce::OutputStream& out, int instrument, int layer, int pad, int slot,
                          std::vector<PackedSample>* packed);
    // "AUTHOR_IMAGE_TAG", size, file name and bytes of the preset's author image, when it is
    // a plain file name of a file in the preset's folder.
    void WriteAuthorImage(const ZRKPreset& preset, juce::OutputStream& out);

    // The importing side runs on any thread: it writes files only below library (never over
    // an existing file, never outside it) and changes no listed preset. False when the
    // bundle is damaged there: the import stops.
    bool ReadSamplesBlock(const juce::File& folder, juce::InputStream& in, const juce::File& library,
                          const std::function<void(double)>& progress);
    bool ExtractSamples(const juce::File& folder, juce::InputStream& in, const juce::File& library,
                        const std::function<void(double)>& progress);
    // Leaves the stream where it was when no image block follows; the image's file name, or
    // "" (also for a refused or damaged block, whose bytes are passed over when they fit).
    bool ReadAuthorImage(const juce::File& folder, juce::InputStream& in, juce::String& imageName);
    // size bytes of the stream as folder/<name>.dat (a new file), the preset read from it
    // and named; null (the file removed) when the bytes are short or hold no preset.
    std::unique_ptr<ZRKPreset> WritePresetFromStream(const juce::String& name, juce::InputStream& in,
                                                     juce::int64 size, const juce::File& folder);
    // Message thread: the identity made unique ("_2", "_3"...), the header rewritten, listed.
    MorvanePreset* ListImportedPreset(std::unique_ptr<ZRKPreset> preset, const juce::String& identity,
                                      const std::function<void(double)>& progress);
    // Both of the above.
    MorvanePreset* ImportPresetFromStream(const juce::String& identity, const juce::String& name, juce::InputStream& in,
                                          juce::int64 size, const juce::File& folder,
                                          const std::function<void(double)>& progress);

    MorvaneFindFolder* GetFolderFinder() const { return m_finder; }

private:
    void IndexPresetAttribute(ZRKPreset& preset, const juce::String& column);

    MorvaneFindFolder* m_finder;
    std::map<juce::String, std::multimap<juce::String, PresetInstrument>> m_instrumentIndex;
    std::set<PresetInstrument> m_allPairs;
    std::unique_ptr<ZRKPreset> m_defaultPreset;
};

// Lower case but for a leading "LPF ", "BPF " or "HPF "; then the first character and every
// one after a blank upper case: "CUTOFF FREQ" gives "Cutoff Freq".
juce::String FormatParameterDisplayName(const juce::String& text);

} // namespace Morvane::Kelto
