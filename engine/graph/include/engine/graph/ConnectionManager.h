#pragma once

// The connections of one program: a table of at most 80 records kept sorted by connection
// key, and everything the module graph needs from it, recomputed after each structural
// change: which modules are in use, each module's position in the program's module list,
// how many outputs and instances per pool class a voice and the program need, where the
// connections into each slot begin and how many feed each input.
//
// The engine's copy changes only on the audio thread; the copies of the preset model and
// the editor on the message thread. Nothing here allocates or locks.

#include "engine/modules/ConnectionWord.h"
#include "engine/modules/ModuleSlotTable.h"
#include "engine/plumbing/ModulePools.h"

#include <cstdint>

namespace Morvane::Kelto {

class Program;

constexpr int kMaxConnections = 80;
constexpr int kMaxModulesInUse = 35;
constexpr int kMaxVoiceModules = 20;
constexpr int kMaxProgramModules = 16;
constexpr int kRemapBufferBytes = 1312;
constexpr int kConnectionStreamWords = 8; // 16-bit words per connection in a program stream
constexpr std::uint8_t kNoPosition = 255;

// Outputs and instances a voice (or the program section) needs: connected audio and
// control outputs, and module instances by pool class.
struct VoiceResourceCounts
{
    std::int16_t audioOutputs;
    std::int16_t controlOutputs;
    std::int32_t poolCounts[kModulePoolCount];
};

class ConnectionManager
{
public:
    explicit ConnectionManager(Program* owner);
    virtual ~ConnectionManager();

    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;

    // --- structural operations (each followed by a rebuild) ---

    // Recomputes everything from the table, without a remap buffer.
    virtual void Rebuild();

    // Reads n stream records (8 words each, from wordOffset; the caller bounds n by the
    // words it has) into storage after the records loaded by earlier non-final calls.
    // Records whose endpoints do not resolve to a connectable slot (0-127), or whose source
    // cannot feed them (SourceCanFeed), are skipped. With finalise the storage becomes the
    // table, which is sorted (sub-indexes 1-5 cleared) and rebuilt. Returns 0, or -1 when
    // records were dropped because the 80 places were full (the others are kept).
    virtual int LoadConnections(const std::uint16_t* streamWords, int n, bool finalise, int wordOffset,
                                ConnectionRecord* storage);

    // Stores the record at index, moving the records from index one place up, and
    // rebuilds with the remap buffer (may be null). The caller keeps the table sorted.
    // -1 (nothing changed) when no table is attached, the table is full or the index is
    // outside 0..count.
    virtual int InsertConnectionAt(int index, const ConnectionRecord& record, std::uint8_t* remap);

    // Adds a connection in key order (before any record of an equal key). Returns its
    // index, or -1 when the table is full or absent, a slot lies outside 0-127, or the
    // graph would outgrow its module lists (then nothing is changed).
    virtual int AddConnection(int signalKind, int sourceSlot, int sourceOutput, int subIndex, int destinationSlot,
                              int destinationInput, std::int16_t amount, std::int16_t amount2, int mode);

    // Removes the record at index and rebuilds with the remap buffer (may be null).
    // -1 (nothing changed) for an index outside the table.
    virtual int RemoveConnectionAt(int index, std::uint8_t* remap);

    // Removes the first record with these fields; its former index, or -1.
    virtual int RemoveConnection(int sourceSlot, int sourceOutput, int subIndex, int destinationSlot,
                                 int destinationInput);

    // --- value changes (no rebuild); an index outside the table changes nothing ---
    virtual void SetConnectionAmount(int index, std::int16_t value);
    virtual void SetConnectionMode(int index, int mode);
    virtual void SetConnectionAmount2(int index, std::int16_t value);
    // Sets both amounts and the mode of the first matching record; its index or -1.
    virtual int UpdateConnection(int sourceSlot, int sourceOutput, int subIndex, int destinationSlot,
                                 int destinationInput, std::int16_t amount, std::int16_t amount2, int mode);

    // --- other operations ---

    // Clears everything but the owner; mode byte 1.
    void ResetConnections();
    void SetProgramPart(int part, int mode);

    const ConnectionRecord* FindConnectionByKey(std::uint32_t key) const;
    int IndexOfConnectionKey(std::uint32_t key) const;
    int FindConnection(int sourceSlot, int sourceOutput, int subIndex, int destinationSlot,
                       int destinationInput) const;
    // Removes every record from or to the slot, last first. Returns 0.
    int RemoveConnectionsOfModule(int slot);

    // Attaches a table of count records as it is (no sort) and rebuilds; count is
    // clamped to 0..80.
    void AttachConnections(ConnectionRecord* table, int count);

    // Attaches a table that came from outside: records whose source cannot feed them are
    // dropped and the rest closed up in place (the places left over are cleared), the
    // table is sorted unless it already is in key order, and rebuilt. count is clamped to
    // 0..80. Returns how many records were dropped.
    int AttachLoadedConnections(ConnectionRecord* table, int count);

    // Whether a module graph can give the connection a source buffer: the source slot's
    // kind has an instance pool and the named output, the signal kind agrees with that
    // output's type (a 32-sample block or control lanes), and an effect, which only the
    // program's own modules can read, does not feed a voice module.
    static bool SourceCanFeed(ConnectionWord word);

    // Writes record i in stream form at word offset 8i.
    static void WriteConnections(const ConnectionRecord* records, int count, std::uint16_t* streamWords);
    // Sorts at most 80 records by ascending key; equal keys keep no particular order.
    static void SortConnections(ConnectionRecord* records, int count);

    // --- derived state ---
    Program* Owner() const { return m_owner; }
    int Part() const { return m_part; }
    int Mode() const { return m_mode; }
    bool ModeIsOne() const { return m_modeIsOne != 0; }
    int ConnectionCount() const { return m_connectionCount; }
    ConnectionRecord* Table() const { return m_table; }
    const ConnectionRecord& Connection(int index) const { return m_table[index]; }
    int ModuleCount() const { return m_moduleCount; }
    int KeyboardCount() const { return m_keyboardCount; }
    int EnvelopeCount() const { return m_envelopeCount; }
    int AmplifierCount() const { return m_amplifierCount; }
    int AmplifierMask() const { return m_amplifierMask; }
    int VoiceModuleCount() const { return m_voiceModuleCount; }
    int ProgramModuleCount() const { return m_programModuleCount; }
    int PreviousVoiceModuleCount() const { return m_previousVoiceModuleCount; }
    int VoiceConnectionCount() const { return m_voiceConnectionCount; }
    int VoiceAndProgramConnectionCount() const { return m_voiceAndProgramConnectionCount; }
    int LoadedRecordCount() const { return m_loadedRecords; }
    // The slot at a position of the module list.
    int ModuleAt(int position) const { return m_moduleOrder[position]; }
    // The position of a slot, or kNoPosition when it is not in use.
    int PositionOf(int slot) const { return IsValidModuleSlot(slot) ? m_position[slot] : kNoPosition; }
    // Table index of the first connection into the slot, or -1.
    int FirstConnectionOf(int slot) const;
    // The per-input counters of the slot (from its input base), or null without inputs.
    const std::int32_t* InputCountsOf(int slot) const;
    const std::int32_t* InputCounters() const { return m_inputCounts; }
    const VoiceResourceCounts& VoiceCounts() const { return m_voiceCounts; }
    const VoiceResourceCounts& ProgramCounts() const { return m_programCounts; }
    // Set by a rebuild that found more modules in use than the module lists hold; those
    // modules got no position and a graph must not be built from the table.
    bool GraphOverflow() const { return m_graphOverflow; }

protected:
    void RebuildWith(std::uint8_t* remap);
    // Whether adding a connection from source to destination keeps the module lists
    // within their sizes.
    bool GraphRoomFor(int sourceSlot, int destinationSlot) const;

    Program* m_owner;
    std::uint8_t m_mode = 1;
    std::uint8_t m_part = 0;
    std::uint8_t m_moduleCount = 0;
    std::uint8_t m_keyboardCount = 0;
    std::uint8_t m_envelopeCount = 0;
    std::uint8_t m_amplifierCount = 0;
    std::uint8_t m_voiceModuleCount = 0;
    std::uint8_t m_programModuleCount = 0;
    std::uint8_t m_voiceConnectionCount = 0;
    std::uint8_t m_voiceAndProgramConnectionCount = 0;
    std::uint8_t m_amplifierMask = 0;
    std::uint8_t m_modeIsOne = 1;
    std::int32_t m_connectionCount = 0;
    std::uint8_t m_firstConnection[kModuleSlotCount];
    std::uint8_t m_moduleOrder[kMaxModulesInUse];
    std::uint8_t m_position[kModuleSlotCount];
    ConnectionRecord* m_table = nullptr;
    std::int32_t m_loadedRecords = 0;
    std::int32_t m_inputCounts[kConnectionInputCounterCount];
    std::uint8_t* m_remap = nullptr;
    std::int32_t m_previousVoiceModuleCount = 0;
    VoiceResourceCounts m_voiceCounts;
    VoiceResourceCounts m_programCounts;
    bool m_graphOverflow = false;
};

} // namespace Morvane::Kelto
