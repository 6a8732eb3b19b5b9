#pragma once

// The whole document model of one plug-in instance: the project (patterns, song, master
// records), the 16 instrument programs with their sample-path lists and REX paths, and the
// parameter handler's values. It writes, reads and compares them as one model state, the
// data block of every project, kit and instrument file and the innermost layer of the host
// chunk:
//
//   int16 version (7; 1-7 read)
//   int32 n, n bytes: the "PRJ ZRK" stream of the project
//   LIST "RPth": 16 "Path" chunks, the REX file of pads 1-16          (from version 6)
//   LIST "SPth": 16 LIST "Slot": "Head" (pad, 0, uint16 e), e x ("MoId", "Path")
//   16 x (int32 n, n bytes): the "PGM ZRK" stream of pads 1-16
//   the rest: a zero-terminated XML text "VstParams" of 2,987 "VstParam" (id, name, value)
//
// A chunk is four letters, a uint32 size and that many bytes; a LIST's size counts its type
// and members. A "Path" holds the relative and factory flags, the UTF-8 path and its zero,
// padded to an even length.
//
// A whole read is checked before anything changes (lengths inside their parents, the bytes
// present, the magics); a refused state leaves the model and the values as they were. All
// operations run on the message thread.

#include "engine/plumbing/EngineRecords.h"
#include "interface/ParameterIds.h"
#include "model/ParameterValueStore.h"
#include "model/ZRKProgramPreset.h"
#include "model/ZRKProjectPreset.h"
#include "model/preset/ZRKPresetChunkInterface.h"
#include "sampleserver/AudioFile.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace Morvane::Kelto {

class ModelDialogInterface;
// The typed field value (base/edits/ModuleFieldValue.h).
struct ModuleFieldValue;
class ZRKParameterHandler;
class ZRKPreset;

constexpr int kModelStateVersion = 7;
constexpr int kModelPadCount = 16;
constexpr int kSampleRecordCount = 1024;
// Largest model state a read takes in: far above any state the model writes (about 38 MiB).
constexpr std::size_t kMaxModelStateBytes = std::size_t{128} << 20;

// What the sample-path readers learnt of the stored lists, before any of it is applied.
struct StoredPathEntry
{
    int slot = 0;
    std::uint8_t relative = 0;
    std::uint8_t factory = 0;
    std::string path;
};

struct StoredSlotList
{
    int index = 0;           // the Slot's place in "SPth" (0-15): the program whose lists switch
    std::optional<int> pad;  // the "Head" pad, when the "Head" was read
    int count = 0;
    std::vector<StoredPathEntry> entries; // the entries read before any stop
};

struct StoredPathLists
{
    std::vector<std::string> rexPaths; // pads 0.. in order, up to a stop
    bool sawSamplePaths = false;       // an "SPth" was met (the lists switch)
    std::vector<StoredSlotList> slots;
    int onlySlot = -1;   // the one Slot read, or -1 for all
    std::size_t end = 0; // where the reading stopped: the instrument blocks follow
};

class ZRKPresetChunkManager : public ZRKPresetChunkInterface
{
public:
    explicit ZRKPresetChunkManager(ZRKParameterHandler* parameters);
    ~ZRKPresetChunkManager() override;

    ZRKPresetChunkManager(const ZRKPresetChunkManager&) = delete;
    ZRKPresetChunkManager& operator=(const ZRKPresetChunkManager&) = delete;

    void SetDialogs(ModelDialogInterface* dialogs) { m_dialogs = dialogs; }
    ModelDialogInterface* GetDialogs() const { return m_dialogs; }
    void SetSampleServerClient(int client) { m_sampleServerClient = client; }
    int GetSampleServerClient() const { return m_sampleServerClient; }

    // --- the whole state ---
    bool MatchesChunk(juce::InputStream& stream, MorvanePreset* preset) override;
    bool ReadChunk(juce::InputStream& stream, MorvanePreset* preset) override;
    bool WriteChunk(juce::OutputStream& stream, MorvanePreset* preset) override;
    // A state's header is its version, the project block's byte count and the project
    // stream's magic: a data block without them is refused at once, one with them may hold
    // up to kMaxModelStateBytes.
    std::size_t DataHeaderBytes() const override { return kModelStateHeaderBytes; }
    juce::int64 MaxDataBytes(std::span<const std::uint8_t> header) const override { return MaxStateBytes(header); }
    // A new pattern's stored bytes: most patterns of most states.
    const PresetFiles::DeflateSegment* KnownDeflateSegment() const override
    {
        return &ZRKPatternRecallInfoReader::DefaultPatternSegment();
    }
    static constexpr std::size_t kModelStateHeaderBytes = 14;
    static juce::int64 MaxStateBytes(std::span<const std::uint8_t> header);
    // The default project and programs (a read without a stream).
    void ResetModel(MorvanePreset* preset);

    // --- grains ---
    void WritePitchReport(juce::OutputStream& writer, bool detailed, PitchReportCounters& counters) override;
    bool LoadInstrumentFromState(juce::InputStream& stream, int from, int to, ZRKPreset* source,
                                 ZRKPreset* target) override;
    void ResetInstrument(int kind, int pad) override;
    bool LoadKitFromState(juce::InputStream& stream, ZRKPreset* source, ZRKPreset* target) override;
    bool LoadPatternsFromState(juce::InputStream& stream) override;
    bool LoadBankFromState(juce::InputStream& stream, int sourceBank, int targetBank) override;
    bool LoadPatternFromState(juce::InputStream& stream, int sourceBank, int targetBank, int sourcePattern,
                              int targetPattern) override;
    bool AreAllPatternsEmpty() override;
    void ResetPatternBanks() override;

    // --- sample paths ---
    // The LISTs "RPth" and "SPth"; 0, or -1 when the buffer could not be built (nothing written).
    int WriteSamplePathChunks(juce::OutputStream& stream, ZRKPreset* preset);
    // Reads the path LISTs at the stream's position for all pads / for pad `from` into `to`.
    void ReadSamplePathChunks(juce::InputStream& stream, ZRKPreset* preset);
    void LoadSamplePathListForTarget(juce::InputStream& stream, int from, int to, ZRKPreset* preset);
    // Parses the path LISTs of bytes[position..length) without changing anything.
    static StoredPathLists ParseSamplePathChunks(const std::uint8_t* bytes, std::size_t length,
                                                 std::size_t position, std::optional<int> onlySlot);
    // The samples of program p's active list (found entries only) at the project rate, handed
    // to the sample server. 0, or the first failure's result: a file that fails is told of
    // and silenced (as are an entry not found and a used Sample record the list does not
    // name), the others load, and the list counts as loaded so that a release frees what was
    // handed over. `handedOver` (when given) gets how
    // many samples were handed over.
    int LoadSamplesForProgram(int program, int* handedOver = nullptr);
    // Opens one sample file at the project rate (SampleRate): the file itself, or a WAV
    // copy converted to that rate, kept in the user's cache folder (SampleRateCache.h) or,
    // where none can be kept, made in memory. 0, or -1 after telling the user (AlertsEnabled
    // on) or the log why; a project rate the engine has no constants for is told once, to the
    // user, the log and the host's error output, until the rate changes.
    int LoadSampleFile(const juce::String& path, std::FILE*& file, StreamingService::AudioFileHeader& header);
    void SwitchSamplePathList(int program);
    void SwitchAllSamplePathLists();
    const juce::String& GetRexPath(int pad) const { return m_rexPaths[static_cast<std::size_t>(pad & 15)]; }
    void SetRexPath(int pad, const juce::String& path);
    // The sample slot (57 + s) that layer 0-5 of instrument 0-15 plays, from the six words at
    // byte 52 of the instrument's layer record (slot 1081); -1 for an empty layer, an index
    // out of range, a missing or short record or a slot outside the sample records.
    int GetLayerSampleSlot(int instrument, int layer);
    // That sample's path in the program's active sample-path list; empty when there is none.
    juce::String GetLayerSamplePath(int instrument, int layer);

    // --- model access ---
    ZRKProgramPreset* GetProgramAt(int index);
    ZRKProjectPreset& GetProject() { return *m_project; }
    ZRKProgramPreset& GetCurrentProgram();
    ZRKProgramPreset* GetProgramPreset(int program) override;
    int ReleaseSamplesForProgram(int program) override;
    ZRKPatternRecallInfoReader& GetPatternInfoReader() { return m_project->GetPatternInfoReader(); }
    // 16-bit word i of a slot's record, zero-extended; p 0 = the project, 1-16 the programs;
    // -1 when there is no such word.
    int GetModuleWord(int program, int slot, int word);
    // The record of a slot and its length in words (p 0 the project, 1-16 the programs);
    // null (length 0) where there is none.
    std::int16_t* GetModuleData(int program, int slot, int* lengthWords);
    std::int16_t* GetModuleRecordByKind(int program, int programKind, int kind, int instance, int* lengthWords);
    // The slot's module state buffer; null for p above 16 or a slot without one.
    std::uint8_t* GetModulePointer(int program, int slot);
    ConnectionManager* GetConnectionManager(int program);
    ZRKParameterHandler* GetParameterHandler() const { return m_parameters; }

    // --- model edits ---
    // Each returns 0, or -1 and changes nothing: for no such record, a field or offset the
    // record does not hold, or a value that does not convert. program: -1 the project, 0-15
    // the pads.
    // The Sample record fields 1-10 (slots 57-1080 only): 1 the sample id (int32, byte 8),
    // 2 float (12), 3-5 low bytes (16-18; 4 the range mode), 6-7 doubles (24, 32), 8-9 the
    // range start and end in percent (floats, 40 and 44), 10 float (48).
    int SetModuleRecordField(int program, int slot, int field, const ModuleFieldValue& value);
    // The SampleZone record (slots 1081-1144): fields 2-9 low bytes at bytes 8-15, fields
    // 11-45 low bytes at bytes 16-50, fields 47-82 words 26-61.
    int SetModuleRecordWord(int program, int slot, int field, const ModuleFieldValue& value);
    // The SampleZoneGroup record (slots 1145-1152): fields 1-2 floats at bytes 8 and 12,
    // fields 4-11 words 24-31, fields 13-76 words 24-87.
    int SetZoneGroupField(int program, int slot, int field, const ModuleFieldValue& value);
    // p 0 the project, 1-16 the programs. Parameter n of the slot's kind, at the place and
    // width its descriptor gives after the record's header; the place must lie inside the
    // record and the value fit the width.
    int SetModuleParamValue(int program, int slot, int parameter, const ModuleParamValue& value);
    // The value SetModuleParamValue wrote there, of the descriptor's kind (fixed widths
    // only); -1 without the record, the descriptor or the room.
    int GetModuleParamValue(int program, int slot, int parameter, ModuleParamValue& value);
    // Word i of the slot's record (word 9 of either Vca record goes to both).
    int SetRecordWord(int program, int slot, int word, std::int16_t value);
    // SetRecordWord, then values[i] into 32-bit entry entries[i] of the slot's module state
    // buffer, up to four, until an entry index of 0.
    int SetModuleWords(int program, int slot, int word, std::int16_t value, const int entries[4],
                       const std::uint32_t values[4]);
    // The first unused SampleZoneGroup / Sample / SampleZone record of program p (1-16),
    // marked in use and entered as reference k (l) of its parent: word 4 + k of the
    // SampleInstrument record s (then marked in use too), word 26 + l of zone z, word 24 + k
    // of group g. The slot found, or -1 (nothing written) when all are in use, the parent is
    // not of its kind or the reference lies outside it. Layer l (0-5) of the pad's zone 1081
    // takes Sample record 57 + l when that one is unused.
    int FindFreeZoneGroup(int program, int instrumentSlot, int k);
    int FindFreeSample(int program, int zoneSlot, int layer);
    int FindFreeZone(int program, int groupSlot, int k);
    // The instance of the Vca fed by the first connection from an Envelope to a Vca of pad
    // 0-15, or -1.
    int FindEnvelopeToVcaInstance(int pad);

    static juce::String GetModuleDisplayName(int kind);
    static juce::String GetModuleInstanceName(int slot);
    static juce::String GetDefaultInstrumentName(int index);
    static int GetBankCount() { return 4; }

    // --- legacy conversions (states older than the current version) ---
    void ConvertLegacySteps(int version, int bank, int pattern, int track);
    void QuantizePitchLanes();
    void ConvertLegacyLevels();
    void ConvertLegacyInstrument(int pad, ZRKPreset* presetA, int sourceIndex, ZRKPreset* presetB);

    void ApplyParameterFixups(int version, ZRKPreset* preset);
    void ApplyInstrumentFixups(int from, int to, ZRKPreset* preset);

private:
    struct CheckedState;
    bool CheckState(std::span<const std::uint8_t> bytes, CheckedState& state) const;
    void LoadProgramBlock(std::span<const std::uint8_t> bytes, const CheckedState& state, int from, int to,
                          ZRKPreset* target, ZRKPreset* source, bool legacy);
    void LoadAllPrograms(std::span<const std::uint8_t> bytes, const CheckedState& state, ZRKPreset* target,
                         ZRKPreset* source);
    void ApplyPathLists(const StoredPathLists& lists, ZRKPreset* preset, std::optional<int> target,
                        bool reloadRex, bool lockedDialogs);
    // How one read's missing files were answered so far: "Skip all" drops the rest; with
    // nobody to ask (the message thread's lock not gained) the rest are kept unasked.
    struct MissingFileAnswers
    {
        bool skipAll = false;
        bool nobody = false;
    };
    // The entry as read, its file found or located; false when it is to be dropped (only a
    // user's "Skip" or "Skip all" drops one: unanswered, it stays, not found).
    bool ResolveEntry(const StoredPathEntry& stored, SamplePathEntry& entry, ZRKPreset* preset,
                      const juce::File& sliceFolder, MissingFileAnswers& answers, bool lockedDialogs);
    juce::File PrepareRexSlices(int pad, bool reload);
    void ReadValues(std::span<const std::uint8_t> bytes, std::size_t xmlStart, std::vector<float>& values,
                    std::vector<bool>& present, bool& hasRoot) const;
    bool SetStoredValues(std::span<const std::uint8_t> bytes, std::size_t xmlStart, bool (*kept)(ParamId id));
    float Parameter(ParamId id) const;
    // The parameter list of the state, as text.
    const juce::String& ParameterText();
    void ReportUnsupportedRate(float rate, bool show);
    void ReportConversionInMemory(const std::string& where, const std::error_code& reason);
    void SetParameter(ParamId id, float value);

    int m_currentInstrument = 1;
    std::unique_ptr<ZRKProjectPreset> m_project;
    std::array<std::unique_ptr<ZRKProgramPreset>, kModelPadCount> m_programs;
    std::array<juce::String, kModelPadCount> m_rexPaths;
    ZRKParameterHandler* m_parameters = nullptr;
    ModelDialogInterface* m_dialogs = nullptr;
    int m_sampleServerClient = -1;
    std::vector<std::uint8_t> m_pathBuffer;
    bool m_lockLogged = false;
    // The unsupported project rate last told of (0: none), and whether a conversion in memory
    // was told of: each once, not once per sample.
    float m_reportedRate = 0.0f;
    bool m_reportedMemoryConversions = false;
    // The last parameter text and the names and values it was made of.
    juce::String m_parameterText;
    std::string m_parameterKey;
    std::string m_parameterKeyScratch;
    bool m_parameterTextValid = false;
};

} // namespace Morvane::Kelto
