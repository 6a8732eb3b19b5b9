#pragma once

// One instrument program in memory: the stored records of its instrument program (voice
// modules) and its global program (header, inputs, effect slots, sample and REX data, the
// six assignable controls), its connections, the positions of its modules in the modular
// editor, the run-time parameter records built from them, and its sample-path lists.
//
// Stream ("PGM ZRK", little-endian): the 8 bytes "PGM ZRK\0", the version byte 7, then whole
// module records. Wherever it is stored it is led by a signed 32-bit byte count. Two record
// kinds are built from other members: Connections (the connection manager's table, 8 words
// per connection naming both ends by program kind, kind and instance) and FloatingCoords
// (the module positions, 5 words each).
//
// Message thread only, but for SwitchSamplePathList and the sample-path selector, which take
// the program lock.

#include "model/ProgramPreset.h"
#include "model/ProgramRecordArea.h"
#include "model/SamplePathList.h"

#include "engine/graph/ConnectionManager.h"
#include "engine/modules/ProgramStateBlock.h"
#include "interface/ControlAssignments.h"
#include "sampleserver/RexImport.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace Morvane::Kelto {

class ModelDialogInterface;

using ProgramStreamBuffer = std::array<std::uint8_t, kProgramStreamMaxBytes>;

constexpr int kProgramStreamVersion = 7;
// The byte of a stored Sample record that holds the sample server's id of its loaded sample
// (32-bit, kNoSampleUID when none is loaded).
constexpr int kSampleUidByte = 8;
constexpr int kAssignableControls = 6;
constexpr int kControlDestinations = 4;
// The RexSliceInfo records: slots 1155-1282, one per slice.
constexpr int kFirstRexSliceSlot = 1155;
constexpr int kRexSliceRecordCount = 128;

// One entry of the module position list: program kind, kind and instance name a slot.
struct ModulePositionEntry
{
    std::int16_t programKind = -1;
    std::int16_t kind = -1;
    std::int16_t instance = -1;
    std::int16_t x = -1;
    std::int16_t y = -1;
};

// The words of a destination entry of an assignable control (ControlEntryWords) are the
// parameter translation's, which reads them.

class ZRKProgramPreset : public ProgramPreset
{
public:
    // Holds the default program (template 3 with the velocity connection), instrument 0.
    ZRKProgramPreset();
    ~ZRKProgramPreset() override;

    ZRKProgramPreset(const ZRKProgramPreset&) = delete;
    ZRKProgramPreset& operator=(const ZRKProgramPreset&) = delete;

    // --- ProgramPreset ---
    int GetInstrumentNumber() const override { return m_instrumentNumber; }
    void ClearModulePositions() override;
    void RemoveModulePosition(int slot) override;
    void SetModulePosition(int slot, int x, int y) override;
    void GetModulePosition(int slot, int& x, int& y) const override;
    std::int16_t* GetRecord(int slot, int* lengthWords) override;
    int GetConnectionCount() const override { return m_connectionCount; }
    ConnectionRecord* GetConnectionStorage() override;
    ConnectionManager& GetConnectionManager() override { return m_connections; }
    std::uint8_t* GetModulePointer(int slot) override;
    bool MatchesStream(juce::InputStream* stream) override;
    // Resets to the defaults (keeping the version), then reads the count n and n bytes, or
    // builds template 3 with the velocity connection when there is no stream. A count below
    // 0 or beyond the bytes the stream holds is refused (-1) before anything changes; a
    // count beyond the largest stream reads the first 72,089 bytes and passes over the rest.
    // A bad magic gives -1 with the program at its reset defaults.
    int LoadFromStream(juce::InputStream* stream) override;
    // The 32-bit byte count, then the stream.
    void WriteToStream(juce::OutputStream& stream) override;

    // A saved state's stream: as WriteToStream, but the sample server ids of the loaded
    // samples become their numbers in the state, counted on from `sampleNumber`. The ids
    // depend on what else the server held when the samples came (a reload takes new ones
    // before the old are freed), so the same state would otherwise save other bytes; a load
    // takes ids of its own whatever the stream holds.
    void WriteStateToStream(juce::OutputStream& stream, int& sampleNumber);

    // --- stream ---
    // Writes the stream and returns its length; the version becomes 7. Records that would
    // not fit the buffer are left out (only a program no editor can make gets there). With
    // `sampleNumber`, the loaded samples' ids are numbered as WriteStateToStream says.
    int WriteToBuffer(ProgramStreamBuffer& buffer, int* sampleNumber = nullptr);
    // Reads a stream into the program (without a reset first). 0, or -1 when the magic
    // differs (nothing changed). Nothing is read past length (at most 72,089).
    int LoadFromBuffer(const std::uint8_t* buffer, int length);
    // Writes the stream of template 1 (and any number but 2-4), 2 (sample oscillator),
    // 3 (sample player) or 4 (REX player); returns its length.
    int BuildTemplateStream(ProgramStreamBuffer& buffer, int templateNumber, bool velocity) const;
    void ResetToTemplate(int templateNumber);
    void ResetToDefaultTemplate(bool velocity);
    // Every record to its kind's default (no module placed), no position, no connection, the
    // sample records in memory reset; the version becomes 7 unless kept.
    void ResetToDefaults(bool keepVersion);

    int GetVersion() const { return m_version; }
    void SetInstrumentNumber(int number);
    int GetModuleCount() const { return m_moduleCount; }
    int GetModulePositionCount() const;

    // --- modules of the instrument program (slots 0-46) ---
    // Places the slot's module with its default record; an Envelope gets word 18 = 1; the
    // position is stored unless x or y is -1. -1 (nothing changed) when 20 modules are
    // placed or the slot is no module slot.
    int AddModule(int slot, int placement, int x, int y);
    // Takes the module out with its connections and position. -1 when it is not placed.
    int RemoveModule(int slot);
    void ResetSlotToDefault(int slot);
    void RecountModules();

    // --- connections ---
    // The new connection's index, or -1 (full, or the graph cannot take it).
    int AddConnection(int sourceSlot, int sourceOutput, int destinationSlot, int destinationInput,
                      std::int16_t amount, std::int16_t amount2, int mode);
    int RemoveConnection(int sourceSlot, int sourceOutput, int destinationSlot, int destinationInput);

    // --- record words ---
    // Null for a slot without a record or a word beyond the record's length.
    std::int16_t* GetRecordWordPointer(int slot, int word);
    // Word 9 of the two Vca records is one setting: writing it for either writes both.
    // 0, or -1 (nothing written) for a slot or word outside the record.
    int SetRecordWord(int slot, int word, std::int16_t value);
    // SetRecordWord, then value i into 32-bit entry entries[i] of the slot's run-time record
    // for i = 0-3 while entries[i] is not 0. -1 (nothing written) when the word or an entry
    // lies outside its record.
    int SetRecordWordAndModulePointer(int slot, int word, std::int16_t value, const int entries[4],
                                      const std::uint32_t values[4]);
    // The Effect record of insert slot 0 or 1; null for another index.
    std::int16_t* GetFxSlotRecord(int index);

    // --- assignable controls ---
    float GetAssignedValue(int control, int destination) const;
    // Caches the current value of the destination's target: for a module parameter the
    // target's slot (or -1), for a connection amount the connection's index (or -1); -1 and
    // no change for an empty entry or a parameter word beyond the target's record.
    int RefreshAssignedValue(int control, int destination);
    // 2 when destination 0 targets the SampleOscillator pitch (word 7) or the SamplePlayer
    // pitch (word 5), 1 the Oscillator's coarse pitch (word 10), else 0; 0 as well when
    // another used destination targets anything else.
    int GetPitchControlKind(int control) const;
    // Counts the pitch destinations of the control (Oscillator word 10, SampleOscillator word
    // 7); off-range ones (word 7 not 0 and word 8 not 16256) add to counter. flag = 1 when
    // the control does not classify as a pitch control. With verbose a line per pitch
    // destination and a total line go to sink.
    int ReportPitchControl(int control, std::string& sink, int& flag, int& counter, bool verbose) const;

    // --- REX loops ---
    // Converts the loop into slice files at sampleRate (ImportRexFile, which tells the user
    // when it cannot) and writes its REX records (WriteRexRecords). The slice folder's full
    // path, or an empty text when the loop could not be imported: no record changes then.
    // loopInfo and slices (when given) receive what the import found.
    juce::String LoadRexFile(const juce::File& rexFile, float sampleRate, bool showMessages,
                             ModelDialogInterface* dialogs, StreamingService::RexLoopInfo* loopInfo = nullptr,
                             std::vector<StreamingService::RexSliceInfo>* slices = nullptr);
    // The records a REX player reads: byte 13 of the first SampleZone = the loop's slice count
    // (low byte); RexInfo bytes 8-43 = the nine loop integers; per slice s, for as many slices
    // as the loop counts, the list holds and the 128 records take, the RexSliceInfo record of
    // slot 1155 + s in use (long header, 20 bytes) with s, the slice's position and its
    // length in frames. Returns the number of slice records written.
    int WriteRexRecords(const StreamingService::RexLoopInfo& loopInfo,
                        std::span<const StreamingService::RexSliceInfo> slices);

    // --- sample paths ---
    // Under the program lock: while the samples are loaded, the other list becomes active.
    void SwitchSamplePathList();
    int GetSamplePathSelector() const;
    bool AreSamplesLoaded() const;
    void SetSamplesLoaded(bool loaded);
    SamplePathList& GetSamplePathList(int which) { return m_samplePaths[which & 1]; }
    const juce::String& GetRootFolder() const { return m_rootFolder; }
    void SetRootFolder(const juce::String& folder) { m_rootFolder = folder; }

private:
    std::int16_t* Record(int slot) const { return m_recordPointers[slot]; }
    int RecordLength(int slot) const;
    int RecordCapacityWords(int slot) const;
    std::int16_t* ControlEntry(int control, int destination) const;
    ModulePositionEntry PositionAt(int index) const;
    void SetPositionAt(int index, const ModulePositionEntry& entry);
    void SetPositionCount(int count);
    int FindPosition(int slot) const;
    void AttachConnectionStorage();
    void ReadRecord(const std::uint8_t* stream, int offset, int end, int slot);
    void ReadConnections(const std::uint8_t* stream, int offset, int lengthWords);
    void ReadPositions(const std::uint8_t* stream, int offset, int lengthWords);
    void ApplyOldStreamFixes();

    std::uint8_t m_version = kProgramStreamVersion;
    std::uint8_t m_instrumentNumber = 0;
    std::int32_t m_moduleCount = 0;
    alignas(8) std::int16_t m_recordArea[kRecordAreaBytes / 2];
    ProgramStateBlock m_state;
    std::int32_t m_selector = 0;
    SamplePathList m_samplePaths[2];
    bool m_loaded = false;
    ModulePositionEntry m_overflowPositions[kMaxPositions];
    std::int16_t* m_recordPointers[kModuleSlotCount];
    ConnectionManager m_connections{nullptr};
    std::int16_t m_connectionCount = 0;
    float m_assignedValues[kAssignableControls * kControlDestinations] = {};
    juce::String m_rootFolder;
    mutable std::mutex m_lock;
};

} // namespace Morvane::Kelto
