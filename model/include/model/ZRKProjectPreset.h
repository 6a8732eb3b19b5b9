#pragma once

// The project-wide half of the model: the pattern store with the song
// (ZRKPatternRecallInfoReader) and the master section's stored records (three Mixer20, four
// Effect slots, eight DualStereoFilter, GlobalKernelLevels, GlobalKernelSettings,
// StereoFilter, BeatRepeater and ZRKTopSpec), streamed as "PRJ ZRK".
//
// Stream (little-endian), led wherever it is stored by a signed 32-bit byte count n: the 8
// bytes "PRJ ZRK\0", the version byte (7; 1-6 are read), the pattern block (per pattern its
// header, then 16 tracks x 64 steps), the song chunk (SongArchive.h), then whole module
// records in any order. Older pattern forms: PatternStreamForm.
//
// Every stream operation takes the project lock for its whole run; the record accessors take
// none. Callers run on the message thread; the engine reads the pattern steps in place.
// Without a stream a read restores the default of what it restores, as if it read the
// stream BuildDefaultProject makes.

#include "model/ProjectPreset.h"
#include "model/ZRKPatternRecallInfoReader.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

namespace Morvane::Kelto {

constexpr int kProjectStreamVersion = 7;
constexpr int kProjectStreamHeaderBytes = 9;
constexpr int kProjectRecordAreaBytes = 1334;
// The records WriteToStream writes (all but the StereoFilter).
constexpr int kProjectWrittenRecordBytes = 1306;
constexpr int kProjectModulePointerEntries = 734;

enum class ProjectReadResult
{
    kRead,
    kWrongMagic,     // bytes 0-7 are not the magic (an empty stream included)
    kTruncated,      // shorter than its version's pattern block and song chunk
    kSongUnreadable, // read, but the song chunk could not be: the song is the default one
};

class ZRKProjectPreset : public ProjectPreset
{
public:
    // Holds the default project.
    ZRKProjectPreset();
    ~ZRKProjectPreset() override;

    ZRKProjectPreset(const ZRKProjectPreset&) = delete;
    ZRKProjectPreset& operator=(const ZRKProjectPreset&) = delete;

    // --- ProjectPreset ---
    std::uint32_t* GetModulePointer(int slot) override;
    std::int16_t* GetRecord(int slot) override;
    // The record's length in words; 0 for a slot without a record here.
    int GetRecordLength(int slot) const;

    // The byte count, then the stream, in one write.
    void WriteToStream(juce::OutputStream& stream);

    // Whole restore: the records go to their defaults first, whatever follows; with the
    // magic and the whole pattern block and song chunk of its version present, the version,
    // the patterns, the song and the records the stream holds are taken, then words 6-23 of
    // the ZRKTopSpec record are set to their defaults. A stored StereoFilter is never taken.
    // Bit i of `newPatterns`: the stream's pattern i is a new pattern, whose bytes need not be
    // there (the caller knows them from the compressed data).
    ProjectReadResult ReadFromStream(juce::InputStream* stream, std::uint64_t newPatterns = 0);
    // The patterns and the song; records and version keep their values.
    ProjectReadResult ReadPatternsFromStream(juce::InputStream* stream);
    // The 16 stored patterns of sourceBank into targetBank (0-3 each, else nothing changes).
    ProjectReadResult ReadBankFromStream(juce::InputStream* stream, int sourceBank, int targetBank);
    ProjectReadResult ReadPatternFromStream(juce::InputStream* stream, int sourceBank, int targetBank,
                                            int sourcePattern, int targetPattern);
    // The DualStereoFilter, Mixer20, Effect and GlobalKernelLevels records alone, without a
    // reset first.
    ProjectReadResult ReadMixerFromStream(juce::InputStream* stream);

    // True when the stored stream is a version-7 stream of this model: magic, version,
    // pattern headers and steps (lane values compared as numbers, a NaN equal to anything),
    // then every record the stream holds against ours. The song chunk is passed over.
    bool MatchesStored(juce::InputStream* stream);
    // True when the bytes (a stream without its count) hold the magic and the whole pattern
    // block and song chunk of their version: what a whole restore needs to take them.
    static bool IsReadableStream(const std::uint8_t* bytes, std::size_t length);

    // Builds the default stream (every record, the StereoFilter among them) into the stream
    // buffer and returns its length.
    int BuildDefaultProject();
    void ResetRecords();

    // The record's word (0-255), zero-extended; -1 for a slot without a record here or a
    // word beyond the record.
    int GetRecordWord(int slot, int word);
    // Stores the word, then value i into entry entries[i] of the slot's run for i = 0-3
    // while entries[i] is not 0. 0, or -1 and nothing stored for a slot without a record, a
    // word beyond it, or an entry beyond the run.
    int SetRecordWords(int slot, int word, std::uint16_t value, const int entries[4], const std::uint32_t values[4]);

    ZRKPatternRecallInfoReader& GetPatternInfoReader() { return m_patterns; }
    int GetVersion() const { return m_version; }
    // The stream BuildDefaultProject built (its first GetStreamLength bytes). The 38.5 MB of a
    // stream read or written are given back when that call ends (length 0 then).
    const std::uint8_t* GetStreamBuffer() const { return m_bytes; }
    std::size_t GetStreamLength() const { return m_length; }

private:
    struct Layout;
    bool ReadStored(juce::InputStream& stream);
    bool CheckLayout(Layout& layout) const;
    ProjectReadResult ReadChecked(juce::InputStream& stream, Layout& layout);
    void ApplyRecords(int start, bool mixerOnly);
    void ResetRecordsOf(bool mixerOnly);
    void ForceTopSpecWords();
    ProjectReadResult ReadSong(const Layout& layout);
    void WriteRecords(std::vector<std::uint8_t>& out, bool withStereoFilter, const std::int16_t* area) const;
    class BufferRelease;

    // Bytes a resize leaves as they are: the stream read fills them at once, and zeroing
    // the 38.5 MB first took as long as the rest of a restore.
    struct UninitialisedBytes : std::allocator<std::uint8_t>
    {
        using value_type = std::uint8_t;
        template <typename U>
        struct rebind
        {
            using other = std::conditional_t<std::is_same_v<U, std::uint8_t>, UninitialisedBytes, std::allocator<U>>;
        };
        void construct(std::uint8_t* byte) noexcept { ::new (static_cast<void*>(byte)) std::uint8_t; }
        void construct(std::uint8_t* byte, std::uint8_t value) noexcept { *byte = value; }
    };

    alignas(8) std::int16_t m_records[kProjectRecordAreaBytes / 2];
    std::uint32_t m_modulePointers[kProjectModulePointerEntries] = {};
    std::uint8_t m_version = kProjectStreamVersion;
    ZRKPatternRecallInfoReader m_patterns;
    std::vector<std::uint8_t, UninitialisedBytes> m_buffer;
    // The stream being read: m_buffer's bytes, or those of the in-memory stream it came from,
    // which outlives the call.
    const std::uint8_t* m_bytes = nullptr;
    std::size_t m_length = 0;
    std::mutex m_lock;
};

} // namespace Morvane::Kelto
