#include "base/files/MorvanePresetFiles.h"

#include "base/core/Log.h"
#include "base/files/Utf8.h"

#include <algorithm>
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

bool ReadFileBytes(const juce::File& file, std::string& bytes, std::size_t maxBytes)
{
    juce::FileInputStream in(file);
    if (!in.openedOk())
        return false;
    juce::MemoryBlock block;
    in.readIntoMemoryBlock(block, static_cast<juce::int64>(maxBytes) + 1);
    if (block.getSize() > maxBytes)
        return false;
    bytes.assign(static_cast<const char*>(block.getData()), block.getSize());
    return true;
}

juce::int64 BytesLeft(juce::InputStream& in)
{
    const juce::int64 total = in.getTotalLength();
    if (total < 0)
        return -1;
    return std::max<juce::int64>(0, total - in.getPosition());
}

bool ReadInt32(juce::InputStream& in, std::int32_t& value)
{
    unsigned char bytes[4] = { 0, 0, 0, 0 };
    const int got = in.read(bytes, 4);
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8)
                                      | (static_cast<std::uint32_t>(bytes[2]) << 16)
                                      | (static_cast<std::uint32_t>(bytes[3]) << 24));
    return got == 4;
}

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

juce::String ReadMarker(juce::InputStream& in)
{
    juce::String marker;
    return ReadText(in, marker, kMaxMarkerBytes) ? marker : juce::String();
}

bool CountFits(juce::InputStream& in, juce::int64 count, juce::int64 minItemBytes)
{
    if (count < 0)
        return false;
    const juce::int64 left = BytesLeft(in);
    if (left < 0 || minItemBytes <= 0)
        return true;
    return count <= left / minItemBytes;
}

std::unique_ptr<juce::InputStream> OpenBuffered(const juce::File& file)
{
    auto in = std::make_unique<juce::FileInputStream>(file);
    if (!in->openedOk())
        return nullptr;
    return std::make_unique<juce::BufferedInputStream>(in.release(), 65536, true);
}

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

    std::error_code error;
    std::filesystem::rename(ToPath(temporary.getFile()), ToPath(target), error);
    if (error)
    {
        MORVANE_LOG(kPresetLog, kLogError, "cannot replace ", target.getFullPathName(), ": ", error.message());
        return false;
    }
    return true;
}

bool IsAtomicWriteLeftover(std::string_view fileName)
{
    // The name juce::TemporaryFile gives: "." + stem + "_temp" + hex (+ a number when that was
    // taken) + the extension, which holds no further dot.
    if (fileName.size() < 7 || fileName.front() != '.')
        return false;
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
    return WriteFileAtomically(target, [&in](juce::OutputStream& out) {
        const juce::int64 total = in.getTotalLength();
        return out.writeFromInputStream(in, -1) == total;
    });
}

ZlibInputStream::ZlibInputStream(juce::InputStream& source, juce::int64 maxInflatedBytes)
    : m_source(source), m_maxInflatedBytes(maxInflatedBytes), m_block(static_cast<size_t>(kBlockSize))
{
    m_initialised = inflateInit(&m_zlib) == Z_OK;
    if (!m_initialised)
        Fail("cannot start the decompressor");
}

ZlibInputStream::~ZlibInputStream()
{
    if (m_initialised)
        inflateEnd(&m_zlib);
}

void ZlibInputStream::Fail(const char* reason)
{
    if (!m_failed)
        MORVANE_LOG(kPresetLog, kLogWarning, "compressed data: ", reason);
    m_failed = true;
    m_ended = true;
}

int ZlibInputStream::Inflate(Bytef* out, int n)
{
    m_zlib.next_out = out;
    m_zlib.avail_out = static_cast<uInt>(n);
    while (m_zlib.avail_out > 0 && !m_ended)
    {
        if (m_zlib.avail_in == 0)
        {
            const int got = m_source.read(m_block.get(), kBlockSize);
            if (got <= 0)
            {
                Fail("stream cut short");
                break;
            }
            m_zlib.next_in = m_block.get();
            m_zlib.avail_in = static_cast<uInt>(got);
        }
        const int result = inflate(&m_zlib, Z_NO_FLUSH);
        if (result == Z_STREAM_END)
            m_ended = true;
        else if (result != Z_OK && !(result == Z_BUF_ERROR && m_zlib.avail_in == 0))
            Fail(m_zlib.msg != nullptr ? m_zlib.msg : "damaged stream");
    }
    return n - static_cast<int>(m_zlib.avail_out);
}

int ZlibInputStream::read(void* destBuffer, int maxBytesToRead)
{
    if (m_ended || maxBytesToRead <= 0)
        return 0;
    if (m_produced >= m_maxInflatedBytes)
    {
        // At the cap the data may end; one byte more is over it.
        Bytef probe = 0;
        if (Inflate(&probe, 1) > 0)
            Fail(m_overCap);
        return 0;
    }
    maxBytesToRead = static_cast<int>(std::min<juce::int64>(maxBytesToRead, m_maxInflatedBytes - m_produced));
    const int produced = Inflate(static_cast<Bytef*>(destBuffer), maxBytesToRead);
    m_produced += produced;
    return produced;
}

void ZlibInputStream::LowerCap(juce::int64 maxInflatedBytes)
{
    if (maxInflatedBytes >= m_maxInflatedBytes)
        return;
    m_maxInflatedBytes = std::max<juce::int64>(maxInflatedBytes, 0);
    m_overCap = "inflates to more than its header allows";
    if (m_produced > m_maxInflatedBytes)
        Fail(m_overCap);
}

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

bool ZlibInputStream::Finish()
{
    char scratch[4096];
    while (!m_ended)
        if (read(scratch, sizeof scratch) <= 0)
            break;

    // Give back what was read ahead beyond the end of the zlib stream.
    if (m_initialised && m_zlib.avail_in > 0)
    {
        const juce::int64 back = m_source.getPosition() - static_cast<juce::int64>(m_zlib.avail_in);
        if (!m_source.setPosition(back))
            Fail("cannot return to the end of the compressed data");
        m_zlib.avail_in = 0;
    }
    return !m_failed;
}

bool InflateWhole(juce::InputStream& source, juce::MemoryBlock& out, const InflateBound& bound)
{
    // Inflated into pieces, then copied once into a block of the exact size: a state inflates
    // to tens of megabytes, and growing one block would copy it again at every doubling.
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    // The header is read first and alone, so that nothing past what it allows is inflated.
    const std::size_t headerBytes = bound.maxBytes ? std::min(bound.headerBytes, kPiece) : 0;
    bool bounded = headerBytes == 0;
    ZlibInputStream data(source);
    std::vector<std::unique_ptr<char[]>> pieces;
    std::size_t used = 0;
    std::size_t lastUsed = kPiece;
    for (;;)
    {
        if (lastUsed == kPiece)
        {
            pieces.push_back(std::make_unique_for_overwrite<char[]>(kPiece));
            lastUsed = 0;
        }
        const std::size_t wanted = bounded ? kPiece - lastUsed : headerBytes - used;
        const int got = data.read(pieces.back().get() + lastUsed, static_cast<int>(wanted));
        if (got <= 0)
            break;
        lastUsed += static_cast<std::size_t>(got);
        used += static_cast<std::size_t>(got);
        if (!bounded && used == headerBytes)
        {
            bounded = true;
            const auto* header = reinterpret_cast<const std::uint8_t*>(pieces.front().get());
            data.LowerCap(bound.maxBytes({ header, headerBytes }));
        }
    }
    if (!data.Finish())
    {
        out.reset();
        return false;
    }
    out.setSize(used, false);
    auto* target = static_cast<char*>(out.getData());
    for (std::size_t i = 0; i < pieces.size() && used > 0; ++i)
    {
        const std::size_t n = std::min(kPiece, used);
        std::memcpy(target, pieces[i].get(), n);
        target += n;
        used -= n;
    }
    return true;
}

} // namespace Morvane::PresetFiles
