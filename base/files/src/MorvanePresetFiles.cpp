/*
 * Reads files whole or in bounded pieces, replaces files through a temporary one, and packs data
 * into zlib streams that can carry a ready-made compressed segment. Copies are written by
 * WriteFileAtomically, and a move that cannot rename falls back to a copy. A DeflateSegment is
 * compressed once, spliced in by ZlibOutputStream::WriteSegment, and recognised by ZlibInputStream
 * from its compressed bytes, so it need not be inflated. InflateWhole drives that reader into one
 * block and can leave the segment's runs out as holes, which InflatedInputStream fills when they
 * are read. The segment's inflated bytes are only referred to, so they must outlive these users.
 */
#include "base/files/MorvanePresetFiles.h"

#include "base/core/Log.h"
#include "base/files/Utf8.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>
#include <vector>

namespace Morvane::PresetFiles {

namespace {

std::filesystem::path ToPath(const juce::File& file)
{
    return std::filesystem::path(file.getFullPathName().toStdString());
}

} // namespace

// False when the file cannot be opened or is larger than maxBytes; `bytes` then keeps what it
// held, since it is assigned only after both checks.
bool ReadFileBytes(const juce::File& file, std::string& bytes, std::size_t maxBytes)
{
    juce::FileInputStream in(file);
    if (!in.openedOk())
        return false;
    juce::MemoryBlock block;
    // Asking for one byte past the cap tells a file that just fits from a larger one without
    // loading the rest: with maxBytes 100, a block of 101 bytes means too large.
    in.readIntoMemoryBlock(block, static_cast<juce::int64>(maxBytes) + 1);
    if (block.getSize() > maxBytes)
        return false;
    bytes.assign(static_cast<const char*>(block.getData()), block.getSize());
    return true;
}

// -1 stands for a stream that does not know its length, which CountFits takes as no ground to
// refuse; a position past the end counts as 0 left.
juce::int64 BytesLeft(juce::InputStream& in)
{
    const juce::int64 total = in.getTotalLength();
    if (total < 0)
        return -1;
    return std::max<juce::int64>(0, total - in.getPosition());
}

// Puts the value together from little-endian bytes, whatever the host's order: 10 27 00 00 (hex)
// gives 10000. After a short read the missing bytes count as 0 and `value` is still set, so
// callers have to look at the result.
bool ReadInt32(juce::InputStream& in, std::int32_t& value)
{
    unsigned char bytes[4] = { 0, 0, 0, 0 };
    const int got = in.read(bytes, 4);
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8)
                                      | (static_cast<std::uint32_t>(bytes[2]) << 16)
                                      | (static_cast<std::uint32_t>(bytes[3]) << 24));
    return got == 4;
}

// Reads up to a 0 byte, which is consumed but not stored. An overlong or malformed text comes back
// empty with false. A stream that ends before the 0 byte also gives false, but `text` then keeps
// what was read if that is valid UTF-8.
bool ReadText(juce::InputStream& in, juce::String& text, std::size_t maxBytes)
{
    std::string bytes;
    for (;;)
    {
        char c = 0;
        if (in.read(&c, 1) != 1)
        {
            const bool valid = IsValidUtf8(bytes);
            text = valid ? juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size())) : juce::String();
            return false;
        }
        if (c == 0)
            break;
        // Tested after the 0 byte, so a text of exactly maxBytes bytes still passes when its
        // terminator comes next. The byte that went over has already been taken from the stream.
        if (bytes.size() == maxBytes)
        {
            text = juce::String();
            return false;
        }
        bytes.push_back(c);
    }
    if (!IsValidUtf8(bytes))
    {
        text = juce::String();
        return false;
    }
    text = juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size()));
    return true;
}

// Drops the partial text ReadText leaves when the stream ends early, so each failure looks the
// same as an empty marker.
juce::String ReadMarker(juce::InputStream& in)
{
    juce::String marker;
    return ReadText(in, marker, kMaxMarkerBytes) ? marker : juce::String();
}

// Checks a count read from a file before anything is allocated or looped over for it. When the
// length is unknown or the item size is not positive there is nothing to judge by, and the count
// passes.
bool CountFits(juce::InputStream& in, juce::int64 count, juce::int64 minItemBytes)
{
    if (count < 0)
        return false;
    const juce::int64 left = BytesLeft(in);
    if (left < 0 || minItemBytes <= 0)
        return true;
    // Dividing instead of multiplying keeps a huge count from overflowing. With 100 bytes left and
    // items of at least 8, 12 passes and 13 does not.
    return count <= left / minItemBytes;
}

std::unique_ptr<juce::InputStream> OpenBuffered(const juce::File& file)
{
    auto in = std::make_unique<juce::FileInputStream>(file);
    if (!in->openedOk())
        return nullptr;
    // The buffered stream takes ownership of the released file stream (the `true`) and deletes it.
    // The buffer matters to readers such as ReadText, which ask for one byte at a time.
    return std::make_unique<juce::BufferedInputStream>(in.release(), 65536, true);
}

// Writes beside the target, closes the file, lets `check` look at the result and only then renames
// it over the target. A failure at one of these steps leaves the old target in place. `write`
// reports its own success, but the status and length of the file must agree with it.
bool WriteFileAtomically(const juce::File& target, const std::function<bool(juce::OutputStream&)>& write,
                         bool synced, const std::function<bool(const juce::File& written)>& check)
{
    if (target == juce::File())
        return false;
    const juce::File folder = target.getParentDirectory();
    if (!folder.isDirectory() && !folder.createDirectory())
    {
        MORVANE_LOG(kPresetLog, kLogError, "cannot create folder ", folder.getFullPathName());
        return false;
    }

    // Hidden and named apart from preset files, so a library scan never lists a leftover.
    juce::TemporaryFile temporary(target, juce::TemporaryFile::useHiddenFile);
    // The inner block closes the stream before `check` opens the file and before it is renamed;
    // bytes still in a buffer would otherwise be missing from what they see.
    bool written = false;
    {
        // Unsynced: no buffer, so that every write's failure is seen without the flush (which
        // waits for the disk).
        juce::FileOutputStream out(temporary.getFile(), synced ? 16384 : 0);
        if (out.openedOk())
        {
            written = write(out);
            if (synced)
                out.flush();
            // The stream drops the result of writing out its buffer, and many writers (the
            // zlib stream, copies from a stream) drop that of each write: bytes a full disk
            // refused show only in the file's length.
            written = written && out.getStatus().wasOk() && temporary.getFile().getSize() == out.getPosition();
        }
    }
    if (!written)
    {
        MORVANE_LOG(kPresetLog, kLogError, "cannot write ", target.getFullPathName());
        return false;   // the temporary file goes with `temporary`
    }
    if (check && !check(temporary.getFile()))
    {
        MORVANE_LOG(kPresetLog, kLogError, "check failed, not replaced: ", target.getFullPathName());
        return false;
    }

    // A rename within one folder replaces the target in a single step, so another reader finds
    // either the old file or the complete new one. The error_code form reports failure without
    // throwing.
    std::error_code error;
    std::filesystem::rename(ToPath(temporary.getFile()), ToPath(target), error);
    if (error)
    {
        MORVANE_LOG(kPresetLog, kLogError, "cannot replace ", target.getFullPathName(), ": ", error.message());
        return false;
    }
    return true;
}

// Recognises names such as ".Lead_temp3fa2.abc": "_temp" is found at 5, the hex digits run from 10
// to 13, and the dot at 14 is the last one. The shortest match has 7 characters: the dot, "_temp"
// and one digit.
bool IsAtomicWriteLeftover(std::string_view fileName)
{
    // The name juce::TemporaryFile gives: "." + stem + "_temp" + hex (+ a number when that was
    // taken) + the extension, which holds no further dot.
    if (fileName.size() < 7 || fileName.front() != '.')
        return false;
    // Searches from the end, because the stem may itself contain "_temp"; an occurrence with no
    // hex digit after it, or with other text following, is passed over for an earlier one.
    for (std::size_t at = fileName.rfind("_temp"); at != std::string_view::npos && at > 0;
         at = fileName.rfind("_temp", at - 1))
    {
        std::size_t end = at + 5;
        while (end < fileName.size() && std::isxdigit(static_cast<unsigned char>(fileName[end])) != 0)
            ++end;
        if (end == at + 5)
            continue;
        if (end == fileName.size())
            return true;
        if (fileName[end] == '.' && fileName.find('.', end + 1) == std::string_view::npos)
            return true;
    }
    return false;
}

// A rename does the work within one file system. Across two it is refused with cross_device_link,
// and the file is then copied and the source deleted, in that order, so the source goes only once
// a complete copy exists.
bool MoveFileReplacing(const juce::File& source, const juce::File& target)
{
    if (source == target)
        return true;
    std::error_code error;
    std::filesystem::rename(ToPath(source), ToPath(target), error);
    if (!error)
        return true;
    if (error == std::errc::cross_device_link && CopyFileReplacing(source, target))
    {
        if (source.deleteFile())
            return true;
        target.deleteFile();   // keep one copy only: the source, which could not be removed
    }
    MORVANE_LOG(kPresetLog, kLogError, "cannot move ", source.getFullPathName(), " to ", target.getFullPathName(),
                ": ", error.message());
    return false;
}

bool CopyFileReplacing(const juce::File& source, const juce::File& target)
{
    juce::FileInputStream in(source);
    if (!in.openedOk())
    {
        MORVANE_LOG(kPresetLog, kLogError, "cannot read ", source.getFullPathName());
        return false;
    }
    // The number of bytes copied must equal the source's length taken beforehand. A copy that
    // stops early returns false, and WriteFileAtomically then discards the temporary file and
    // leaves the target alone.
    return WriteFileAtomically(target, [&in](juce::OutputStream& out) {
        const juce::int64 total = in.getTotalLength();
        return out.writeFromInputStream(in, -1) == total;
    });
}

namespace {

// The furthest back a deflate match can reach with the window used here, and so the most history
// the inflater needs after a skipped segment. It also sizes the output buffer.
constexpr std::size_t kWindowBytes = 32768;

// The two header bytes zlib writes for a level with the default window.
std::array<Bytef, 2> ZlibHeader(int level)
{
    const unsigned flags = level == Z_DEFAULT_COMPRESSION ? 2u : level < 2 ? 0u : level < 6 ? 1u : level == 6 ? 2u : 3u;
    unsigned header = (0x78u << 8) | (flags << 6);
    // Raises the pair to a multiple of 31, as the header check demands. For level 9 it starts as
    // 0x78C0 = 30912, remainder 5, so 26 is added, giving 0x78DA.
    header += 31 - header % 31;
    return { static_cast<Bytef>(header >> 8), static_cast<Bytef>(header & 0xff) };
}

// Negative levels mean zlib's default and levels above 9 become 9; 0 stays 0, which stores without
// compressing.
int ClampLevel(int level)
{
    return level < 0 ? Z_DEFAULT_COMPRESSION : std::min(level, 9);
}

} // namespace

// Makes a piece of raw deflate data, without header or trailer, that can be placed in the middle
// of a stream. `inflated` is kept as a view, so the caller's bytes must stay alive and unchanged
// as long as the segment is used.
DeflateSegment MakeDeflateSegment(std::span<const std::uint8_t> inflated, int level)
{
    DeflateSegment segment;
    segment.inflated = inflated;
    segment.adler = adler32_z(1, inflated.data(), inflated.size());
    z_stream zlib {};
    if (deflateInit2(&zlib, ClampLevel(level), Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound does not count the marker a flush adds at the end; the extra 16 bytes leave
    // room for it, so that one deflate call is enough.
    segment.deflated.resize(deflateBound(&zlib, static_cast<uLong>(inflated.size())) + 16);
    zlib.next_in = const_cast<Bytef*>(inflated.data());
    zlib.avail_in = static_cast<uInt>(inflated.size());
    zlib.next_out = segment.deflated.data();
    zlib.avail_out = static_cast<uInt>(segment.deflated.size());
    // A sync flush ends on a byte boundary without marking a final block, so more blocks may
    // follow the segment. Z_FINISH would end the whole stream here.
    const int result = deflate(&zlib, Z_SYNC_FLUSH);
    // Output room left over is the sign that the flush is complete; with avail_out at 0, zlib
    // might still hold bytes.
    const bool whole = result == Z_OK && zlib.avail_in == 0 && zlib.avail_out > 0;
    segment.deflated.resize(segment.deflated.size() - zlib.avail_out);
    deflateEnd(&zlib);
    return whole ? segment : DeflateSegment {};
}

// The compressor produces raw deflate data, so the zlib header is written here and the check value
// in Finish. This lets WriteSegment put foreign blocks between its own. The destination receives
// bytes at once and must outlive this object.
ZlibOutputStream::ZlibOutputStream(juce::OutputStream& destination, int level)
    : m_destination(destination), m_level(ClampLevel(level)), m_buffer(kWindowBytes)
{
    m_initialised = deflateInit2(&m_zlib, m_level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    const auto header = ZlibHeader(m_level);
    m_ok = m_initialised && m_destination.write(header.data(), header.size());
}

// Finish may still write to the destination and needs the compressor, so it runs before
// deflateEnd. Its result is lost here; a caller who needs to know calls Finish first.
ZlibOutputStream::~ZlibOutputStream()
{
    Finish();
    if (m_initialised)
        deflateEnd(&m_zlib);
}

// Runs the compressor on the input set by the caller until it has nothing more to give for this
// flush mode, passing on each buffer as it fills. With Z_FINISH only Z_STREAM_END counts as done.
bool ZlibOutputStream::Deflate(int flush)
{
    for (;;)
    {
        m_zlib.next_out = m_buffer.get();
        m_zlib.avail_out = static_cast<uInt>(kWindowBytes);
        const int result = deflate(&m_zlib, flush);
        const std::size_t made = kWindowBytes - m_zlib.avail_out;
        if (made > 0 && !m_destination.write(m_buffer.get(), made))
            m_ok = false;
        if (result == Z_STREAM_END)
            return m_ok;
        // Z_BUF_ERROR is no damage: it comes when the previous round filled the buffer exactly and
        // this one found nothing left to do.
        if (result != Z_OK && result != Z_BUF_ERROR)
            return m_ok = false;
        // Done when zlib left room: it has nothing more to give for this call.
        if (m_zlib.avail_out > 0 && m_zlib.avail_in == 0 && flush != Z_FINISH)
            return m_ok;
        if (!m_ok)
            return false;
    }
}

bool ZlibOutputStream::write(const void* data, size_t numBytes)
{
    if (m_finished || !m_ok)
        return false;
    if (numBytes == 0)
        return true;
    m_adler = adler32_z(m_adler, static_cast<const Bytef*>(data), numBytes);
    m_total += static_cast<juce::int64>(numBytes);
    m_zlib.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(data));
    // zlib counts input in 32 bits: a larger write goes in pieces.
    while (numBytes > 0 && m_ok)
    {
        const std::size_t piece = std::min<std::size_t>(numBytes, std::size_t{1} << 30);
        // Only the count is set for each piece; zlib itself has moved next_in past the piece
        // before.
        m_zlib.avail_in = static_cast<uInt>(piece);
        Deflate(Z_NO_FLUSH);
        numBytes -= piece;
    }
    // Tells WriteSegment that the compressor may hold pending bits and history that have to be
    // flushed before foreign bytes go out.
    m_sinceFlush = true;
    return m_ok;
}

// Sends the ready-made bytes straight to the destination, past the compressor. A segment without a
// deflated form is compressed like ordinary data. After the flush the flag is cleared, so two
// segments in a row need no second one.
bool ZlibOutputStream::WriteSegment(const DeflateSegment& segment)
{
    if (segment.deflated.empty())
        return write(segment.inflated.data(), segment.inflated.size());
    if (m_finished || !m_ok)
        return false;
    // A full flush ends on a byte boundary and keeps what follows from reaching back past it,
    // where the inflater's window will hold the segment's bytes, not these.
    if (m_sinceFlush && !Deflate(Z_FULL_FLUSH))
        return false;
    m_sinceFlush = false;
    if (!m_destination.write(segment.deflated.data(), segment.deflated.size()))
        return m_ok = false;
    // Gives the check value of both parts joined from their two values and the second part's
    // length, without going over the segment's bytes again.
    m_adler = adler32_combine(m_adler, segment.adler, static_cast<z_off_t>(segment.inflated.size()));
    m_total += static_cast<juce::int64>(segment.inflated.size());
    return true;
}

bool ZlibOutputStream::Finish()
{
    if (m_finished)
        return m_ok;
    // Set before the work, so that a second call, such as the destructor's, returns the first
    // result and write refuses data after the end.
    m_finished = true;
    if (!m_ok)
        return false;
    m_zlib.avail_in = 0;
    Deflate(Z_FINISH);
    // The check value covers the uncompressed bytes, segments included, and is stored with its
    // highest byte first. After an earlier failure the function has already returned and no
    // trailer is written.
    const Bytef trailer[4] = { static_cast<Bytef>(m_adler >> 24), static_cast<Bytef>(m_adler >> 16),
                               static_cast<Bytef>(m_adler >> 8), static_cast<Bytef>(m_adler) };
    if (m_ok && !m_destination.write(trailer, sizeof trailer))
        m_ok = false;
    m_destination.flush();
    return m_ok;
}

// A segment with no deflated bytes is treated as none, since an empty pattern would match at each
// boundary. Source and segment are only referred to and must outlive the stream.
ZlibInputStream::ZlibInputStream(juce::InputStream& source, juce::int64 maxInflatedBytes, const DeflateSegment* known)
    : m_source(source), m_maxInflatedBytes(maxInflatedBytes),
      m_known(known != nullptr && !known->deflated.empty() ? known : nullptr), m_block(kBlockSize)
{
    // Raw inflate, the header and check value read here: only a raw inflater takes a window
    // set in the middle of the data, which a segment given without inflating needs.
    m_initialised = inflateInit2(&m_zlib, -MAX_WBITS) == Z_OK;
    if (!m_initialised)
        Fail("cannot start the decompressor");
}

ZlibInputStream::~ZlibInputStream()
{
    if (m_initialised)
        inflateEnd(&m_zlib);
}

// Only the first reason is logged; later ones follow from it. Setting m_ended as well stops the
// loops in Inflate, setPosition and Finish.
void ZlibInputStream::Fail(const char* reason)
{
    if (!m_failed)
        MORVANE_LOG(kPresetLog, kLogWarning, "compressed data: ", reason);
    m_failed = true;
    m_ended = true;
}

// Makes at least `bytes` input bytes lie in one piece at next_in, reading ahead as far as the
// block allows. When the source ends first it returns false, but what was read stays available to
// the inflater.
bool ZlibInputStream::Need(std::size_t bytes)
{
    if (m_zlib.avail_in >= bytes)
        return true;
    // Move what is left to the front, then fill up from the source.
    const std::size_t left = m_zlib.avail_in;
    if (left > 0 && m_zlib.next_in != m_block.data())
        std::memmove(m_block.data(), m_zlib.next_in, left);
    // Growing may move the block, so the unread bytes are brought to its front first and next_in
    // is set anew below.
    if (m_block.size() < bytes)
        m_block.resize(std::max(bytes, 2 * m_block.size()));
    std::size_t have = left;
    while (have < bytes)
    {
        const int got = m_source.read(m_block.data() + have, static_cast<int>(m_block.size() - have));
        if (got <= 0)
            break;
        have += static_cast<std::size_t>(got);
    }
    m_zlib.next_in = m_block.data();
    m_zlib.avail_in = static_cast<uInt>(have);
    return have >= bytes;
}

void ZlibInputStream::Consume(std::size_t bytes)
{
    m_zlib.next_in += bytes;
    m_zlib.avail_in -= static_cast<uInt>(bytes);
}

// Compares the coming input with the segment's deflated bytes. On a match it skips them and brings
// the inflater, the check value and the pending output to where real inflating would have left
// them. On a mismatch no input is consumed and inflating goes on as usual.
bool ZlibInputStream::TakeKnownSegment()
{
    const std::vector<std::uint8_t>& deflated = m_known->deflated;
    // A short look first: most boundaries are not the segment.
    if (!Need(std::min<std::size_t>(deflated.size(), 16)) || std::memcmp(m_zlib.next_in, deflated.data(), std::min<std::size_t>(m_zlib.avail_in, 16)) != 0)
        return false;
    if (!Need(deflated.size()) || std::memcmp(m_zlib.next_in, deflated.data(), deflated.size()) != 0)
        return false;
    Consume(deflated.size());
    const std::span<const std::uint8_t> inflated = m_known->inflated;
    const std::size_t window = std::min(inflated.size(), kWindowBytes);
    // Later blocks may refer back into the segment, so its tail becomes the inflater's history:
    // for 100000 bytes, the 32768 from offset 67232. A shorter segment is given whole.
    inflateSetDictionary(&m_zlib, inflated.data() + inflated.size() - window, static_cast<uInt>(window));
    m_adler = adler32_combine(m_adler, m_known->adler, static_cast<z_off_t>(inflated.size()));
    m_waiting = inflated;
    return true;
}

// Each pass takes one step: hand out waiting segment bytes, read the header, check the trailer,
// try the known segment, or inflate. Returns the bytes produced, fewer than n when the data ends
// or fails. The caller adds them to m_produced.
int ZlibInputStream::Inflate(Bytef* out, int n)
{
    int done = 0;
    while (done < n && !m_ended)
    {
        if (!m_waiting.empty())
        {
            const std::size_t k = std::min(m_waiting.size(), static_cast<std::size_t>(n - done));
            // With holes wanted, the run is only noted and the output bytes stay unwritten. A run
            // that continues the last hole in both output and segment extends it: at 1000, length
            // 500, from 0, followed by 300 bytes at 1500 from 500, becomes length 800.
            if (m_holes != nullptr)
            {
                const std::size_t at = static_cast<std::size_t>(m_produced) + static_cast<std::size_t>(done);
                const std::size_t from = m_known->inflated.size() - m_waiting.size();
                if (!m_holes->empty() && m_holes->back().at + m_holes->back().length == at
                    && m_holes->back().from + m_holes->back().length == from)
                    m_holes->back().length += k;
                else
                    m_holes->push_back({ at, k, from });
            }
            else
                std::memcpy(out + done, m_waiting.data(), k);
            m_waiting = m_waiting.subspan(k);
            done += static_cast<int>(k);
            continue;
        }
        if (!m_headerRead)
        {
            if (!Need(2))
            {
                Fail("stream cut short");
                break;
            }
            const unsigned cmf = m_zlib.next_in[0];
            const unsigned flg = m_zlib.next_in[1];
            // The method must be deflate, the window at most 32 KB, and both bytes together a
            // multiple of 31: 0x789C = 30876 = 31 * 996 passes.
            if ((cmf & 0x0f) != Z_DEFLATED || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0)
            {
                Fail("incorrect header check");
                break;
            }
            if ((flg & 0x20) != 0)
            {
                Fail("needs a preset dictionary");
                break;
            }
            Consume(2);
            m_headerRead = true;
            continue;
        }
        // Reached only after the waiting bytes are handed out and the last block is read, so
        // m_adler covers the whole output when it is compared.
        if (m_deflateEnded)
        {
            if (!Need(4))
            {
                Fail("stream cut short");
                break;
            }
            const Bytef* at = m_zlib.next_in;
            const uLong stored = (uLong{at[0]} << 24) | (uLong{at[1]} << 16) | (uLong{at[2]} << 8) | uLong{at[3]};
            Consume(4);
            if (stored != m_adler)
                Fail("incorrect data check");
            m_ended = true;
            break;
        }
        // The comparison works on whole bytes, so it makes sense only between blocks and with no
        // leftover bits in the inflater.
        if (m_known != nullptr && m_atBoundary && TakeKnownSegment())
            continue;
        if (m_zlib.avail_in == 0 && !Need(1))
        {
            Fail("stream cut short");
            break;
        }
        m_zlib.next_out = out + done;
        m_zlib.avail_out = static_cast<uInt>(n - done);
        // Z_BLOCK makes inflate stop at block ends, which gives the known segment its chance to be
        // found; without a segment these stops are not needed.
        const int result = inflate(&m_zlib, m_known != nullptr ? Z_BLOCK : Z_NO_FLUSH);
        const int produced = (n - done) - static_cast<int>(m_zlib.avail_out);
        m_adler = adler32_z(m_adler, out + done, static_cast<std::size_t>(produced));
        done += produced;
        // Between blocks (128) with no bit held and no final block read (nothing else set).
        m_atBoundary = m_zlib.data_type == 128;
        if (result == Z_STREAM_END)
            m_deflateEnded = true;
        else if (result == Z_NEED_DICT)
            Fail("needs a preset dictionary");
        else if (result != Z_OK && !(result == Z_BUF_ERROR && m_zlib.avail_in == 0))
            Fail(m_zlib.msg != nullptr ? m_zlib.msg : "damaged stream");
    }
    return done;
}

// Hands out at most the bytes left under the cap. Returns 0 at the end and on failure alike;
// Finish tells the two apart.
int ZlibInputStream::read(void* destBuffer, int maxBytesToRead)
{
    if (m_ended || maxBytesToRead <= 0)
        return 0;
    if (m_produced >= m_maxInflatedBytes)
    {
        // At the cap the data may end; one byte more is over it.
        Bytef probe = 0;
        // The probe also lets Inflate reach and check the trailer, so data that ends exactly at
        // the cap is accepted.
        if (Inflate(&probe, 1) > 0)
            Fail(m_overCap);
        return 0;
    }
    maxBytesToRead = static_cast<int>(std::min<juce::int64>(maxBytesToRead, m_maxInflatedBytes - m_produced));
    const int produced = Inflate(static_cast<Bytef*>(destBuffer), maxBytesToRead);
    m_produced += produced;
    return produced;
}

// The cap can only go down, and a negative one counts as 0. If more has already been produced, the
// stream fails at once.
void ZlibInputStream::LowerCap(juce::int64 maxInflatedBytes)
{
    if (maxInflatedBytes >= m_maxInflatedBytes)
        return;
    m_maxInflatedBytes = std::max<juce::int64>(maxInflatedBytes, 0);
    m_overCap = "inflates to more than its header allows";
    if (m_produced > m_maxInflatedBytes)
        Fail(m_overCap);
}

// Moves forward by inflating and discarding; going back is refused because the earlier output is
// not kept.
bool ZlibInputStream::setPosition(juce::int64 newPosition)
{
    if (newPosition < m_produced)
        return false;
    char scratch[4096];
    while (m_produced < newPosition && !m_ended)
        if (read(scratch, static_cast<int>(std::min<juce::int64>(sizeof scratch, newPosition - m_produced))) <= 0)
            break;
    return m_produced == newPosition;
}

// Reads what is left so that the check value is verified, then leaves the source just past the
// zlib stream for whatever follows. True only when nothing failed on the way.
bool ZlibInputStream::Finish()
{
    char scratch[4096];
    while (!m_ended)
        if (read(scratch, sizeof scratch) <= 0)
            break;

    // Give back what was read ahead beyond the end of the zlib stream.
    if (m_initialised && m_zlib.avail_in > 0)
    {
        // The source runs ahead of the inflater: at position 65536 with 1000 bytes unused, it goes
        // back to 64536. Clearing avail_in keeps a second call from stepping back again.
        const juce::int64 back = m_source.getPosition() - static_cast<juce::int64>(m_zlib.avail_in);
        if (!m_source.setPosition(back))
            Fail("cannot return to the end of the compressed data");
        m_zlib.avail_in = 0;
    }
    return !m_failed;
}

// Inflates the whole stream into `out`, trimmed to its real size; on failure both `out` and
// `holes` are emptied. With holes, the bytes of `out` they cover are not written and must be
// filled from the segment before use.
bool InflateWhole(juce::InputStream& source, juce::MemoryBlock& out, const InflateBound& bound,
                  std::vector<InflatedHole>* holes)
{
    // Inflated straight into `out`, grown by doubling: a large block moves by remapping its
    // pages, not by copying them, and pages past the end are never touched, so a state of
    // tens of megabytes is written once and held once.
    constexpr std::size_t kFirstSize = std::size_t{1} << 20;
    // The header is read first and alone, so that nothing past what it allows is inflated.
    const std::size_t headerBytes = bound.maxBytes ? std::min(bound.headerBytes, kFirstSize) : 0;
    bool bounded = headerBytes == 0;
    ZlibInputStream data(source, ZlibInputStream::kMaxInflatedBytes, bound.known);
    if (holes != nullptr)
    {
        holes->clear();
        // The header is judged on its real bytes.
        if (bounded)
            data.LeaveRunsOut(holes);
    }
    out.setSize(kFirstSize, false);
    std::size_t used = 0;
    for (;;)
    {
        if (used == out.getSize())
            out.setSize(2 * used, false);
        const std::size_t room = std::min<std::size_t>(out.getSize() - used, std::size_t{1} << 30);
        // Until the header is judged, reads stop exactly at its end; afterwards the free room of
        // the block is the limit.
        const std::size_t wanted = bounded ? room : headerBytes - used;
        const int got = data.read(static_cast<char*>(out.getData()) + used, static_cast<int>(wanted));
        if (got <= 0)
            break;
        used += static_cast<std::size_t>(got);
        if (!bounded && used == headerBytes)
        {
            bounded = true;
            const auto* header = static_cast<const std::uint8_t*>(out.getData());
            data.LowerCap(bound.maxBytes({ header, headerBytes }));
            if (holes != nullptr)
                data.LeaveRunsOut(holes);
        }
    }
    if (!data.Finish())
    {
        out.reset();
        if (holes != nullptr)
            holes->clear();
        return false;
    }
    out.setSize(used, false);
    return true;
}

// Reads the block in place, without a copy, so it must stay alive and keep its size. The holes
// must come from the same segment; without a segment they are dropped.
InflatedInputStream::InflatedInputStream(juce::MemoryBlock& block, std::vector<InflatedHole> holes,
                                         const DeflateSegment* segment)
    : juce::MemoryInputStream(block, false), m_bytes(static_cast<std::uint8_t*>(block.getData())),
      m_holes(segment != nullptr ? std::move(holes) : std::vector<InflatedHole> {}), m_segment(segment)
{
}

int InflatedInputStream::read(void* destBuffer, int maxBytesToRead)
{
    if (!m_holes.empty() && maxBytesToRead > 0)
    {
        const auto at = static_cast<std::size_t>(getPosition());
        // Holes in the requested range are filled before the base class copies from the block. A
        // range running past the end does no harm, as it is only compared with the holes.
        Fill(at, at + static_cast<std::size_t>(maxBytesToRead));
    }
    return juce::MemoryInputStream::read(destBuffer, maxBytesToRead);
}

void InflatedInputStream::Fill(std::size_t begin, std::size_t end)
{
    // A hole touched in part is filled whole. For one at 1000 of length 500, the range 1400 to
    // 1600 fills it, while 1500 to 1600 leaves it.
    FillUnless([begin, end](const InflatedHole& hole) { return hole.at >= end || hole.at + hole.length <= begin; });
}

void InflatedInputStream::FillUnless(const std::function<bool(const InflatedHole&)>& keep)
{
    // Copying inside the predicate works because erase_if calls it once per element; a filled hole
    // leaves the list, so its bytes are not copied over the block again later.
    std::erase_if(m_holes, [&](const InflatedHole& hole) {
        if (keep(hole))
            return false;
        std::memcpy(m_bytes + hole.at, m_segment->inflated.data() + hole.from, hole.length);
        return true;
    });
}

} // namespace Morvane::PresetFiles
