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
struct InflateBound
{
    std::size_t headerBytes = 0;
    std::function<juce::int64(std::span<const std::uint8_t> header)> maxBytes;
};

// Inflates the whole zlib stream at the source's position into `out` (replacing its contents)
// through ZlibInputStream, leaving the source just after the stream. The buffer grows
// geometrically: a project's state is tens of megabytes, and growing by a fixed step would
// copy it over and over. False, with `out` empty, when the stream was damaged, cut short or
// over the cap, or as soon as it inflates past what its header allows (`bound`).
bool InflateWhole(juce::InputStream& source, juce::MemoryBlock& out, const InflateBound& bound = {});

// A zlib (RFC 1950) stream read from another stream, which it does not own. It reads its
// source ahead in blocks; Finish reads up to the end of the zlib stream and puts the source
// back to the byte just after it, so that whatever follows can be read from the source.
// A stream that inflates to more than its cap (kMaxInflatedBytes unless told) fails there:
// it gives at most the cap's bytes, and one more fails it.
class ZlibInputStream : public juce::InputStream
{
public:
    // Far above any model state a preset holds; a small file cannot make us inflate more.
    static constexpr juce::int64 kMaxInflatedBytes = juce::int64(256) << 20;

    explicit ZlibInputStream(juce::InputStream& source, juce::int64 maxInflatedBytes = kMaxInflatedBytes);
    ~ZlibInputStream() override;

    ZlibInputStream(const ZlibInputStream&) = delete;
    ZlibInputStream& operator=(const ZlibInputStream&) = delete;

    // False when the stream was damaged or cut short (already logged).
    bool Finish();
    // Lowers the cap (a higher one is ignored); a stream already past it fails at once.
    void LowerCap(juce::int64 maxInflatedBytes);
    bool Failed() const { return m_failed; }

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

    static constexpr int kBlockSize = 16384;

    juce::InputStream& m_source;
    juce::int64 m_maxInflatedBytes;
    const char* m_overCap = "inflates to more than the limit";
    z_stream m_zlib {};
    bool m_initialised = false;
    bool m_ended = false;
    bool m_failed = false;
    juce::int64 m_produced = 0;
    juce::HeapBlock<Bytef> m_block;
};

} // namespace Morvane::PresetFiles
