#pragma once

// The pattern store of a project: 4 banks of 16 patterns in the layout the engine reads in
// place (interface/PatternRecord.h), and the song. Banks and patterns are numbered
// 0-3 and 0-15, tracks and steps 0-15 and 0-63, lane value indexes 0-3. An index outside
// its range makes an operation do nothing (a getter answers 0, or -2.0 for a lane value).
// To mark a pattern is to set its modified flag; every change made here marks but
// ClearPatternAutomation.
//
// Threads: the message thread edits; the engine reads the steps in place without a lock
// (every field is written whole) and reads the song only through the published SongImage,
// which is replaced after every change of the song made here (PublishSongImage for changes
// made through GetSong).
//
// Memory: the 38.5 MB block starts as untouched zero pages. A pattern never written (its
// in-memory modified byte 0) reads as the shared default pattern through every getter, the
// engine's GetPatternBytes and the stream; the first write copies the default into it.
// Whatever makes a pattern new again (a reset, a new project, reading a new pattern) only
// sets the byte back to 0. Copies of the whole block (GetPatternBanks, GetRecordingBanks)
// carry that byte, so an image put back whole stays what it was.

#include "base/files/MorvanePresetFiles.h"
#include "base/song/Song.h"
#include "interface/PatternInfoReader.h"
#include "interface/PatternRecord.h"
#include "platform/PageMemory.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace Morvane::Kelto {

// Lane types beyond the 36 lanes name step bytes.
constexpr int kLaneTypeRepeat = 36;
constexpr int kLaneTypePosition = 37;
constexpr int kLaneTypeTrig = 38;

// The lanes of the named setters.
constexpr int kCutoffLane = 0;
constexpr int kResonanceLane = 1;
constexpr int kVolumeLane = 2;
constexpr int kPanLane = 3;
constexpr int kAux1Lane = 4;
constexpr int kAux2Lane = 5;
constexpr int kFirstInstrumentLane = 6;
constexpr int kFirstFxLane = 12;
constexpr int kFxLanesPerEffect = 12;

// The stored form of the pattern block of a stream version: header bytes per pattern and
// bytes per step (0 for versions this store reads nothing of).
// The four bytes at the head of a step.
enum class StepByte
{
    kTrig,
    kAccent,
    kPosition,
    kRepeat,
};

struct PatternStreamForm
{
    std::size_t headerBytes;
    std::size_t stepBytes;

    std::size_t PatternBytes() const { return headerBytes + stepBytes * kPatternTracks * kPatternSteps; }
    std::size_t BankBytes() const { return PatternBytes() * kPatternsPerBank; }
    std::size_t BlockBytes() const { return BankBytes() * kPatternBanks; }
};
PatternStreamForm GetPatternStreamForm(int version);

constexpr int kPatternStreamVersion = 7;

class ZRKPatternRecallInfoReader : public PatternInfoReader
{
public:
    ZRKPatternRecallInfoReader();
    ~ZRKPatternRecallInfoReader() override;

    ZRKPatternRecallInfoReader(const ZRKPatternRecallInfoReader&) = delete;
    ZRKPatternRecallInfoReader& operator=(const ZRKPatternRecallInfoReader&) = delete;

    // --- the engine's seam ---
    // The length byte either way: the store keeps one length per pattern.
    int GetPatternLength(int bank, int pattern, bool reset) override;
    const SongImage* GetSongImage() override;
    // The whole block as it lies (a pattern whose modified byte is 0 stands for the default).
    const std::uint8_t* GetPatternBanks() override;
    std::uint8_t* GetRecordingBanks() override;
    // A pattern never written reads as the shared default pattern; any thread.
    const std::uint8_t* GetPatternBytes(int bank, int pattern) override;
    // The player records steps and motion into the store itself. A pattern never written is
    // first filled with the default (in pages mapped up front: no allocation); null while
    // the message thread holds that pattern.
    std::uint8_t* GetRecordingPattern(int bank, int pattern) override;

    // --- reading ---
    virtual int GetPatternResolution(int bank, int pattern);
    virtual int GetPatternLength(int bank, int pattern);
    // The four head bytes of a step, by name; 0 outside the store.
    int GetStepByte(StepByte byte, int bank, int pattern, int step, int track);
    virtual int GetStepByte3(int bank, int pattern, int step, int track)
    {
        return GetStepByte(StepByte::kRepeat, bank, pattern, step, track);
    }
    virtual int GetStepPosition(int bank, int pattern, int step, int track)
    {
        return GetStepByte(StepByte::kPosition, bank, pattern, step, track);
    }
    virtual int GetStepByte0(int bank, int pattern, int step, int track)
    {
        return GetStepByte(StepByte::kTrig, bank, pattern, step, track);
    }
    virtual int GetStepByte1(int bank, int pattern, int step, int track)
    {
        return GetStepByte(StepByte::kAccent, bank, pattern, step, track);
    }
    virtual float GetPanValue(int bank, int pattern, int track, int step, int k);
    virtual float GetVolumeValue(int bank, int pattern, int track, int step, int k);
    virtual float GetCutoffValue(int bank, int pattern, int track, int step, int k);
    virtual float GetResonanceValue(int bank, int pattern, int track, int step, int k);
    virtual float GetAux1Value(int bank, int pattern, int track, int step, int k);
    virtual float GetAux2Value(int bank, int pattern, int track, int step, int k);
    // Lane 6 + lane (0-5).
    virtual float GetLaneValue(int lane, int bank, int pattern, int track, int step, int k);
    // Writes lane 6 + lane and marks; the mask is not touched.
    virtual void SetLaneValue(int lane, int bank, int pattern, int track, int step, int k, float value);
    // Every step of the 16 tracks has trig 0 and accent 0.
    virtual bool IsPatternEmpty(int bank, int pattern);
    // Types 0-35: value k of the lane; 36: repeat x 0.1; 37: position / 255; 38: trig / 127;
    // any other type -2.0.
    virtual float GetLaneValueByType(int laneType, int bank, int pattern, int track, int step, int k);

    // --- the store ---
    // Every pattern new, the song of 16 empty groups.
    void InitPatternStore();
    static void InitPatternData(PatternRecord& pattern);
    static void InitPatternTrack(PatternStep* track);
    static void ResetStep(PatternStep& step);
    static void ResetTrackSteps(PatternStep* track);

    void ResetPattern(int bank, int pattern, bool withHeader);
    void ResetBank(int bank, bool withHeader);
    void ClearTrack(int bank, int pattern, int track);
    void ResetStepAt(int bank, int pattern, int track, int step);
    // Lanes 0-35: values -2.0 and the lane's bit cleared; 36 repeat 0; 37 position 128;
    // other types change no step. Marks in every case.
    void ClearTrackLane(int bank, int pattern, int track, int laneType);
    // Keeps trig and accent; position 128, repeat 0, mask 0, every value -2.0. Marks.
    void ClearTrackAutomation(int bank, int pattern, int track);
    // The same on all 16 tracks, without marking.
    void ClearPatternAutomation(int bank, int pattern);

    void SetPatternLength(int bank, int pattern, int length);
    void SetPatternResolution(int bank, int pattern, int resolution);
    void SetPatternTimeBytes(int bank, int pattern, int numerator, int denominator);
    void GetPatternTimeBytes(int bank, int pattern, int& numerator, int& denominator);
    int GetModifiedFlag(int bank, int pattern);
    void ClearModifiedFlag(int bank, int pattern);

    // One head byte of a step (the low 8 bits of value); marks the pattern.
    void SetStepByte(StepByte byte, int bank, int pattern, int step, int track, int value);
    void SetStepByte0(int bank, int pattern, int step, int track, int value)
    {
        SetStepByte(StepByte::kTrig, bank, pattern, step, track, value);
    }
    void SetStepByte1(int bank, int pattern, int step, int track, int value)
    {
        SetStepByte(StepByte::kAccent, bank, pattern, step, track, value);
    }
    void SetStepPosition(int bank, int pattern, int step, int track, int value)
    {
        SetStepByte(StepByte::kPosition, bank, pattern, step, track, value);
    }
    void SetStepByte3(int bank, int pattern, int step, int track, int value)
    {
        SetStepByte(StepByte::kRepeat, bank, pattern, step, track, value);
    }
    void SetStepTrigAndPosition(int bank, int pattern, int step, int track, int trig, int position);

    void SetCutoffValue(int bank, int pattern, int track, int step, int k, float value);
    void SetResonanceValue(int bank, int pattern, int track, int step, int k, float value);
    void SetVolumeValue(int bank, int pattern, int track, int step, int k, float value);
    void SetPanValue(int bank, int pattern, int track, int step, int k, float value);
    void SetAux1Value(int bank, int pattern, int track, int step, int k, float value);
    void SetAux2Value(int bank, int pattern, int track, int step, int k, float value);
    // Lane 12 + 12 x effect (0-1) + lane (0-11).
    void SetFxLaneValue(int bank, int pattern, int track, int effect, int lane, int step, int k, float value);
    float GetStepLaneValue(int bank, int pattern, int track, int effect, int lane, int step, int k);
    std::uint64_t GetStepLaneMask(int bank, int pattern, int track, int step);

    // For a value just written into the lane of the lowest bit of laneBits: a value other
    // than -2.0 sets the lane's bit; -2.0 clears it once all four values are -2.0.
    void UpdateLanePresence(int bank, int pattern, int track, int step, std::uint64_t laneBits, float value);
    // The hardware controller's entry: types 0-35 write value k and keep the mask by the
    // rule above; 36, 37 and 38 store the value, truncated and held to 0-255, into the
    // repeat, position or trig byte. Marks; other types do nothing.
    void SetStepField(int laneType, int bank, int pattern, int track, int step, int k, float value);

    bool TrackLaneHasData(int bank, int pattern, int track, int laneType);
    bool AreAllPatternsEmpty();

    // Rebuilds the mask: a value that is NaN, below 0, above 1 or between 0 and 0.00001
    // becomes -2.0, a value left in range sets its lane's bit. With lane6Only, lane 6 is
    // judged on its value 0 alone (values 1-3 neither changed nor counted).
    static void SanitizeStep(PatternStep& step, bool lane6Only);
    // SanitizeStep on that track's steps in all 64 patterns.
    void SanitizeTrack(int track, bool lane6Only);

    // Null for an index outside the store. For writing: a pattern never written is filled
    // with the default first.
    PatternRecord* GetPattern(int bank, int pattern);
    PatternStep* GetStep(int bank, int pattern, int track, int step);
    // For reading: a pattern never written is the shared default pattern.
    const PatternRecord* GetPatternToRead(int bank, int pattern) const;
    // False for a pattern never written since it was last made new (or outside the store).
    bool IsPatternWritten(int bank, int pattern) const;

    // --- the song ---
    const Song& GetSong() const { return m_song; }
    // Replaces the song and publishes it.
    void SetSong(const Song& song);
    // For callers that changed the song in place.
    Song& GetSongForEdit() { return m_song; }
    void PublishSongImage();

    // --- stream side ---
    // Appends the version-7 pattern block and the song chunk.
    void WritePatternBlock(std::vector<std::uint8_t>& out) const;
    // The version-7 pattern block alone, handed to `write` piece by piece in stream order
    // (straight from the patterns: no copy of the 38.5 MB).
    // With `writeDefault`, a pattern that holds exactly a new pattern's bytes goes to it instead.
    void WritePatternPieces(const std::function<void(const std::uint8_t* bytes, std::size_t count)>& write,
                            const std::function<void()>& writeDefault = {}) const;
    // A new pattern's stored bytes (version 7), compressed once per process: the run spliced
    // into compressed states for every such pattern, and recognised when they are read.
    static const PresetFiles::DeflateSegment& DefaultPatternSegment();
    // Appends the pattern block and song chunk of new patterns and the default song.
    static void WriteDefaultPatternBlock(std::vector<std::uint8_t>& out);
    // Reads one stored pattern of the version at bytes (PatternStreamForm bytes) into the
    // pattern and marks it.
    static void ReadPattern(int version, const std::uint8_t* bytes, PatternRecord& pattern);
    // One stored step of the version: version 7 its 588 bytes; 4-6 step bytes, a 32-bit
    // mask and lanes 0-11; below 4 the same with lanes 0-8; above 7 nothing. Lanes not
    // stored are empty.
    static void ReadStep(int version, const std::uint8_t* bytes, PatternStep& step);
    // The whole block of the version at bytes (the caller made sure it is all there).
    // Bit i of `newPatterns`: pattern i is new, its bytes not looked at.
    void ReadPatternBlock(int version, const std::uint8_t* bytes, std::uint64_t newPatterns = 0);
    void ReadPatternBankAt(int version, const std::uint8_t* block, int sourceBank, int targetBank);
    void ReadPatternAt(int version, const std::uint8_t* block, int sourceBank, int sourcePattern, int targetBank,
                       int targetPattern);

private:
    static void ClearStepAutomation(PatternStep& step);
    void MarkPattern(int bank, int pattern);
    void SetLane(int lane, int bank, int pattern, int track, int step, int k, float value);
    float GetLane(int lane, int bank, int pattern, int track, int step, int k);
    const PatternStep* GetStepToRead(int bank, int pattern, int track, int step) const;

    // One thread at a time fills a pattern or makes it new: the message thread waits for the
    // audio thread's fill; the audio thread never waits (it gets false).
    bool Claim(int index, bool wait);
    void Unclaim(int index);
    PatternRecord* Materialise(int index, bool wait);
    void MakeNew(int index);
    // Not on the audio thread.
    void PopulateRecord(int index);
    void ReadPatternInto(int version, const std::uint8_t* bytes, int index);

    Platform::PageMemory m_memory;
    PatternRecord* m_patterns = nullptr;
    std::array<std::atomic<bool>, kPatternCount> m_claimed{};
    Song m_song;

    // Published images of the song. An image the engine may still read is kept for a while
    // after a newer one replaced it (see PublishSongImage).
    struct RetiredImage
    {
        std::unique_ptr<SongImage> image;
        std::uint32_t retiredAt;
    };
    std::unique_ptr<SongImage> m_currentImage;
    std::deque<RetiredImage> m_retiredImages;
    std::atomic<const SongImage*> m_publishedImage{nullptr};
};

} // namespace Morvane::Kelto
