#pragma once

// File and stream helpers of the preset classes, also used by the settings and MIDI mapping
// files: whole-file reads, atomic writes, bounded texts and a capped zlib stream.

#include <juce_core/juce_core.h>

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Morvane::PresetFiles {

constexpr const char* kPresetLog = "preset";
constexpr const char* kBundleLog = "bundle";

// The whole file; false when it cannot be read or holds more than maxBytes bytes.
bool ReadFileBytes(const juce::File& file, std::string& bytes, std::size_t maxBytes);

// Bytes left in the stream, or -1 when the stream cannot tell (a decompressor, for example).
juce::int64 BytesLeft(juce::InputStream& in);

// Reads a 32-bit little-endian integer. False at an early end; missing bytes then read as 0.
bool ReadInt32(juce::InputStream& in, std::int32_t& value);

// Longest text ReadText accepts unless told otherwise (ids, names, attribute values).
constexpr std::size_t kMaxTextBytes = 1u << 20;
// Markers ("XML", "DATA", "PFM_start"...) are short: a longer text is no marker.
constexpr std::size_t kMaxMarkerBytes = 16;

// Reads a 0-terminated UTF-8 text of at most maxBytes bytes before its 0. False when the
// stream ends before the 0 byte (text then holds what was read), when the text is longer
// (reading stops after maxBytes + 1 bytes, text empty) or when it is not UTF-8 (text empty).
bool ReadText(juce::InputStream& in, juce::String& text, std::size_t maxBytes = kMaxTextBytes);

// The next text when it is a marker of at most kMaxMarkerBytes, else "" (see ReadText).
juce::String ReadMarker(juce::InputStream& in);

// True when `count` items of at least `minItemBytes` bytes each can still follow in the
// stream: never for a negative count; always for a non-negative one when the length is unknown.
bool CountFits(juce::InputStream& in, juce::int64 count, juce::int64 minItemBytes);

// The file opened for reading through a buffer, so that reading single bytes stays cheap;
// null when it cannot be opened.
std::unique_ptr<juce::InputStream> OpenBuffered(const juce::File& file);

// Writes a new file beside `target` through `write` and moves it over the target in one step,
// so a failed write leaves the old file as it was. `write` writes from front to back; bytes
// the disk took only in part fail the whole, even where `write` did not look at a result.
// Parent folders are created first. With `synced` the new file reaches the disk before it
// replaces the target; a file that replaces nothing (an import never overwrites) may skip
// that wait: it is unbuffered, so a failed write still shows. `check`, when given, sees the
// new file complete and closed before it replaces the target; false keeps the target as it was.
bool WriteFileAtomically(const juce::File& target, const std::function<bool(juce::OutputStream&)>& write,
                         bool synced = true, const std::function<bool(const juce::File& written)>& check = {});

// True for the name of a new file WriteFileAtomically left behind (a process that ended in
// the middle of a write): hidden, the target's name without its extension, "_temp" and hex
// digits, then the target's extension. Folder scans that take every file skip these.
bool IsAtomicWriteLeftover(std::string_view fileName);

// Moves a file, replacing whatever file the target names; across file systems by copying.
bool MoveFileReplacing(const juce::File& source, const juce::File& target);

// Copies a file over `target` through WriteFileAtomically.
bool CopyFileReplacing(const juce::File& source, const juce::File& target);

// What the reader of inflated data allows, told from the data's own header: once the first
// `headerBytes` bytes are inflated, `maxBytes` gives the most bytes the whole may hold (0:
// none, the data is refused). No bound but the stream's cap without a header (0 bytes or no
// function), or when the data ends within its header.
struct DeflateSegment;

struct InflateBound
{
    std::size_t headerBytes = 0;
    std::function<juce::int64(std::span<const std::uint8_t> header)> maxBytes;
    // A run of bytes the data often holds, recognised in its compressed form (see
    // ZlibInputStream); null for none.
    const DeflateSegment* known = nullptr;
};

// Inflates the whole zlib stream at the source's position into `out` (replacing its contents)
// through ZlibInputStream, leaving the source just after the stream. The buffer grows
// geometrically: a project's state is tens of megabytes, and growing by a fixed step would
// copy it over and over. False, with `out` empty, when the stream was damaged, cut short or
// over the cap, or as soon as it inflates past what its header allows (`bound`).
// With `holes`, the known segment's runs past the data's header are left out of `out` (their
// bytes are whatever the block held) and listed there instead: see InflatedInputStream.
struct InflatedHole
{
    std::size_t at = 0;       // bytes [at, at + length) of the block
    std::size_t length = 0;
    std::size_t from = 0;     // are the segment's inflated bytes [from, from + length)
};
bool InflateWhole(juce::InputStream& source, juce::MemoryBlock& out, const InflateBound& bound = {},
                  std::vector<InflatedHole>* holes = nullptr);

// An inflated block with holes (InflateWhole) read as a memory stream: a read fills the holes
// it reaches first, so a reader that reads gets every byte. A reader that takes the bytes in
// place (getData) fills them with Fill first, or keeps the holes it knows how to read.
class InflatedInputStream : public juce::MemoryInputStream
{
public:
    InflatedInputStream(juce::MemoryBlock& block, std::vector<InflatedHole> holes, const DeflateSegment* segment);

    int read(void* destBuffer, int maxBytesToRead) override;
    // Fills the holes that overlap bytes [begin, end) of the block.
    void Fill(std::size_t begin, std::size_t end);
    // Fills every hole `keep` turns down; the ones it keeps stay holes.
    void FillUnless(const std::function<bool(const InflatedHole&)>& keep);

private:
    std::uint8_t* m_bytes;
    std::vector<InflatedHole> m_holes;
    const DeflateSegment* m_segment;
};

// A run of bytes compressed once and spliced whole into zlib streams (ZlibOutputStream): raw
// deflate blocks, none of them final, that refer to nothing before them and end on a byte
// boundary (a sync flush). Any inflater reads the spliced stream; ZlibInputStream, told of
// the segment, recognises it at a block boundary by its compressed bytes and gives the bytes
// it stands for without inflating them. `inflated` must outlive the segment.
struct DeflateSegment
{
    std::vector<std::uint8_t> deflated;
    std::span<const std::uint8_t> inflated;
    uLong adler = 1;   // adler32 of `inflated`
};

DeflateSegment MakeDeflateSegment(std::span<const std::uint8_t> inflated, int level);

// A zlib (RFC 1950) stream written to another stream, which it does not own: the bytes of
// juce::GZIPCompressorOutputStream with the same level, and segments compressed once spliced
// in where the writer knows it writes their bytes. flush() ends the stream, as JUCE's does;
// the destructor ends it when nobody did.
class ZlibOutputStream : public juce::OutputStream
{
public:
    ZlibOutputStream(juce::OutputStream& destination, int level);
    ~ZlibOutputStream() override;

    ZlibOutputStream(const ZlibOutputStream&) = delete;
    ZlibOutputStream& operator=(const ZlibOutputStream&) = delete;

    bool write(const void* data, size_t numBytes) override;
    // Writes the segment's bytes, spliced in compressed.
    bool WriteSegment(const DeflateSegment& segment);
    void flush() override { Finish(); }
    // Ends the stream (the trailer); false when any write failed.
    bool Finish();
    juce::int64 getPosition() override { return m_total; }
    bool setPosition(juce::int64) override { return false; }

private:
    bool Deflate(int flush);

    juce::OutputStream& m_destination;
    z_stream m_zlib {};
    int m_level;
    bool m_initialised = false;
    bool m_ok = true;
    bool m_finished = false;
    bool m_sinceFlush = false;   // bytes went in since the last full flush
    uLong m_adler = 1;
    juce::int64 m_total = 0;
    juce::HeapBlock<Bytef> m_buffer;
};

// A zlib (RFC 1950) stream read from another stream, which it does not own. It reads its
// source ahead in blocks; Finish reads up to the end of the zlib stream and puts the source
// back to the byte just after it, so that whatever follows can be read from the source.
// A stream that inflates to more than its cap (kMaxInflatedBytes unless told) fails there:
// it gives at most the cap's bytes, and one more fails it. Told of a known segment, it looks
// at every byte-aligned block boundary whether the segment's compressed bytes follow, and
// if so gives its bytes without inflating them (bytes equal, so the data is the same).
class ZlibInputStream : public juce::InputStream
{
public:
    // Far above any model state a preset holds; a small file cannot make us inflate more.
    static constexpr juce::int64 kMaxInflatedBytes = juce::int64(256) << 20;

    explicit ZlibInputStream(juce::InputStream& source, juce::int64 maxInflatedBytes = kMaxInflatedBytes,
                             const DeflateSegment* known = nullptr);
    ~ZlibInputStream() override;

    ZlibInputStream(const ZlibInputStream&) = delete;
    ZlibInputStream& operator=(const ZlibInputStream&) = delete;

    // False when the stream was damaged or cut short (already logged).
    bool Finish();
    // Lowers the cap (a higher one is ignored); a stream already past it fails at once.
    void LowerCap(juce::int64 maxInflatedBytes);
    bool Failed() const { return m_failed; }
    // From now on a known segment's bytes are not written to the reader's buffer but listed
    // (InflateWhole's holes): the buffer's bytes there stay as they were.
    void LeaveRunsOut(std::vector<InflatedHole>* holes) { m_holes = holes; }

    juce::int64 getTotalLength() override { return -1; }
    bool isExhausted() override { return m_ended; }
    int read(void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override { return m_produced; }
    // Only forward, by skipping.
    bool setPosition(juce::int64 newPosition) override;

private:
    void Fail(const char* reason);
    // Inflates up to n bytes into out; fewer only at the stream's end or a failure.
    int Inflate(Bytef* out, int n);
    // At least `bytes` bytes of input at hand, unless the source ends first.
    bool Need(std::size_t bytes);
    void Consume(std::size_t bytes);
    // The known segment follows at a block boundary: taken, its bytes waiting to be given.
    bool TakeKnownSegment();

    static constexpr std::size_t kBlockSize = 16384;

    juce::InputStream& m_source;
    juce::int64 m_maxInflatedBytes;
    const DeflateSegment* m_known;
    const char* m_overCap = "inflates to more than the limit";
    z_stream m_zlib {};
    bool m_initialised = false;
    bool m_headerRead = false;
    bool m_deflateEnded = false;   // the last block is read; the check value follows
    bool m_atBoundary = true;      // between blocks, on a byte boundary
    bool m_ended = false;
    bool m_failed = false;
    uLong m_adler = 1;
    juce::int64 m_produced = 0;
    std::span<const std::uint8_t> m_waiting;   // a known segment's bytes not yet given
    std::vector<InflatedHole>* m_holes = nullptr;
    std::vector<Bytef> m_block;
};

} // namespace Morvane::PresetFiles
