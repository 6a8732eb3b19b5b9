/*
 * Builds and reads ZIP archives held whole in memory, with entries stored uncompressed and without
 * ZIP64. Contents live in m_data by name, while m_directory keeps order and metadata; Write walks
 * the directory and looks each content up in the map, so the two must change together. AddFile
 * turns down input with false before touching either, whereas archive errors in Write and Read
 * throw through Fail. Read adds to what the object already holds, and libzip handles sit in
 * deleters so that a throw releases them.
 */
#include "ui/preset/ZipFile.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <istream>
#include <iterator>
#include <limits>
#include <memory>
#include <ostream>

namespace Morvane::zip {
namespace {

constexpr const char* kZipLog = "common";
constexpr char kLocalHeaderSignature[4] = { 'P', 'K', 3, 4 };
constexpr std::size_t kLocalHeaderBytes = 30;

// Logs before throwing, so the message is recorded even if a caller swallows the exception.
// Callers pass their own __LINE__; taken in here, it would name this function instead of the
// failed check.
[[noreturn]] void Fail(const std::string& message, int line)
{
    MORVANE_LOG(kZipLog, kLogError, message);
    throw CException(message, __FILE__, line);
}

[[noreturn]] void FailRead(const std::string& reason, int line)
{
    Fail("incorrect zip file : " + reason, line);
}

bool LocalTimeNow(std::tm& now)
{
    const std::time_t seconds = std::time(nullptr);
    return seconds != std::time_t(-1) && localtime_r(&seconds, &now) != nullptr;
}

std::uint32_t Crc32(std::string_view bytes)
{
    uLong crc = ::crc32(0L, Z_NULL, 0);
    while (!bytes.empty())
    {
        // zlib takes the length as a uInt, so longer input goes in blocks, each continuing from
        // the previous crc. Empty input skips the loop and keeps zlib's initial value, 0.
        const std::size_t block = std::min<std::size_t>(bytes.size(), std::numeric_limits<uInt>::max());
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(block));
        bytes.remove_prefix(block);
    }
    return static_cast<std::uint32_t>(crc);
}

// The end record of an archive without files: what libzip leaves out (it writes nothing).
std::string EmptyArchive()
{
    std::string record(22, '\0');
    const char signature[4] = { 'P', 'K', 5, 6 };
    std::memcpy(record.data(), signature, 4);
    return record;
}

// Discards without writing, which suits both a read-only archive and a half-built one abandoned by
// a throw. A successful zip_close frees the handle itself, so Write then releases it from this
// deleter.
struct ArchiveCloser
{
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct SourceFreer
{
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
struct FileCloser
{
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

std::string ErrorText(zip_error_t& error)
{
    return zip_error_strerror(&error);
}

} // namespace

ZipFile::ZipFile(LocalTime localTime) : m_localTime(localTime ? std::move(localTime) : LocalTime(&LocalTimeNow)) {}

// The refusals come before the first change, so false leaves the object as it was. On true the
// map, the directory and m_nextOffset have advanced together.
bool ZipFile::AddFile(const std::string& name, std::string content)
{
    if (m_data.count(name) != 0)
    {
        MORVANE_LOG(kZipLog, kLogWarning, "This file ", name, " is already in the ZipFile");
        return false;
    }
    // Write hands the name to libzip as a C string, which would end at an embedded 0 byte, and a
    // ZIP header has 16 bits for the name's length.
    if (name.empty() || name.find('\0') != std::string::npos || name.size() > 0xffff)
    {
        MORVANE_LOG(kZipLog, kLogWarning, "a file of the ZipFile needs a name of 1 to 65535 bytes without a 0 byte");
        return false;
    }
    if (m_directory.size() >= kMaxEntries || content.size() >= kMaxBytes)
    {
        MORVANE_LOG(kZipLog, kLogWarning, "This file ", name, " would take the ZipFile past 65535 files or 4 GiB");
        return false;
    }
    std::tm now {};
    if (!m_localTime(now))
    {
        MORVANE_LOG("internal", kLogError, "error retrieving localtime");
        return false;
    }

    DirectoryEntry entry;
    // MS-DOS time packs hours, minutes and two-second units: 13:45:30 gives 13 * 2048 + 45 * 32 +
    // 15 = 28079. An odd second is rounded down.
    entry.lastModTime = static_cast<std::uint16_t>(now.tm_hour * 2048 + now.tm_min * 32 + now.tm_sec / 2);
    // Years count from 1980 and tm_mon from 0, hence the two adjustments. With tm_year 100, tm_mon
    // 0 and tm_mday 1 the result is 20 * 512 + 32 + 1 = 10273.
    entry.lastModDate = static_cast<std::uint16_t>((now.tm_year + 1900 - 1980) * 512 + (now.tm_mon + 1) * 32 + now.tm_mday);
    entry.crc32 = Crc32(content);
    entry.compressedSize = entry.uncompressedSize = static_cast<std::uint32_t>(content.size());
    // The offset is clamped at kMaxBytes before it is narrowed to 32 bits. The next one follows
    // header, name and content: an entry with a 5-byte name and 10 bytes moves it on by 45.
    entry.localHeaderOffset = static_cast<std::uint32_t>(std::min<std::uint64_t>(m_nextOffset, kMaxBytes));
    m_nextOffset += kLocalHeaderBytes + name.size() + content.size();
    entry.fileName = name;
    m_data.emplace(name, std::move(content));
    m_directory.push_back(std::move(entry));
    return true;
}

// Takes the whole stream from its start, whatever its current position, and so needs one that can
// seek. A failed seek, a length out of range or a short read returns false without a log line.
bool ZipFile::AddFile(const std::string& name, std::istream& in)
{
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    in.seekg(0, std::ios::beg);
    if (!in || length < 0 || static_cast<std::uint64_t>(length) >= kMaxBytes)
        return false;
    std::string content(static_cast<std::size_t>(length), '\0');
    if (length > 0 && !in.read(content.data(), length))
        return false;
    return AddFile(name, std::move(content));
}

std::string ZipFile::Write() const
{
    if (m_directory.empty())
        return EmptyArchive();
    // Each entry costs a local header and a 46-byte central record, both carrying the name, plus
    // its content; the end record adds 22. One entry with a 5-byte name and 10 bytes makes 22 + 30
    // + 46 + 10 + 10 = 118. The sum is 64-bit so that it can pass the limit without wrapping.
    std::uint64_t total = 22;
    for (const DirectoryEntry& entry : m_directory)
        total += kLocalHeaderBytes + 46 + 2 * entry.fileName.size() + entry.compressedSize;
    if (total > kMaxBytes)
        Fail("ZipFile too large for a zip file without ZIP64", __LINE__);

    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_source_t, SourceFreer> buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!buffer)
        Fail("cannot make the zip file : " + ErrorText(error), __LINE__);
    zip_source_keep(buffer.get());   // the archive's close would free it otherwise
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error));
    if (!archive)
    {
        zip_source_free(buffer.get());   // the reference the failed open did not take
        Fail("cannot make the zip file : " + ErrorText(error), __LINE__);
    }
    for (const DirectoryEntry& entry : m_directory)
    {
        const auto content = m_data.find(entry.fileName);
        if (content == m_data.end())
            Fail("ZipFile is corrupted, a directory entry does not exist in datas", __LINE__);
        // libzip neither copies nor frees these bytes (last argument 0). They stay in m_data and
        // are read at zip_close, so the map must not change before then.
        zip_source_t* source = zip_source_buffer(archive.get(), content->second.data(), content->second.size(), 0);
        // CP437 leaves the name's bytes as they are and sets no UTF-8 flag.
        const zip_int64_t index =
            source != nullptr ? zip_file_add(archive.get(), entry.fileName.c_str(), source, ZIP_FL_ENC_CP437) : -1;
        if (index < 0)
        {
            if (source != nullptr)
                zip_source_free(source);
            Fail("cannot add " + entry.fileName + " to the zip file : " + zip_strerror(archive.get()), __LINE__);
        }
        const auto at = static_cast<zip_uint64_t>(index);
        // Stored is also the one method Read accepts. The entry's own date is set because libzip
        // would otherwise stamp the time of writing.
        if (zip_set_file_compression(archive.get(), at, ZIP_CM_STORE, 0) != 0 ||
            zip_file_set_dostime(archive.get(), at, entry.lastModTime, entry.lastModDate, 0) != 0 ||
            zip_file_set_external_attributes(archive.get(), at, 0, ZIP_OPSYS_DOS, entry.externalAttributes) != 0)
            Fail("cannot set up " + entry.fileName + " in the zip file : " + zip_strerror(archive.get()), __LINE__);
    }
    if (zip_close(archive.get()) != 0)
        Fail(std::string("cannot write the zip file : ") + zip_strerror(archive.get()), __LINE__);
    archive.release();   // closed

    std::string bytes;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(buffer.get(), &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0 ||
        zip_source_open(buffer.get()) != 0)
        Fail("cannot read the zip file made", __LINE__);
    bytes.resize(stat.size);
    const zip_int64_t got = zip_source_read(buffer.get(), bytes.data(), bytes.size());
    zip_source_close(buffer.get());
    if (got < 0 || static_cast<zip_uint64_t>(got) != stat.size)
        Fail("cannot read the zip file made", __LINE__);
    return bytes;
}

std::ostream& ZipFile::Write(std::ostream& out) const
{
    const std::string bytes = Write();
    out.seekp(0);
    return out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

ZipFile& ZipFile::Read(std::istream& in)
{
    in.seekg(0, std::ios::beg);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    return Read(bytes);
}

ZipFile& ZipFile::Read(std::string_view bytes)
{
    // Anything not starting with a local header is only warned about and changes nothing. That
    // includes what EmptyArchive returns, whose signature ends in 5, 6 rather than 3, 4.
    if (bytes.size() < sizeof kLocalHeaderSignature || std::memcmp(bytes.data(), kLocalHeaderSignature, 4) != 0)
    {
        MORVANE_LOG(kZipLog, kLogWarning, "there is no data in this zip, or it is corrupted");
        return *this;
    }
    zip_error_t error;
    zip_error_init(&error);
    // The source refers to the caller's bytes without a copy, so they need to last until the
    // archive is discarded on return.
    std::unique_ptr<zip_source_t, SourceFreer> source(zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error));
    if (!source)
        FailRead(ErrorText(error), __LINE__);
    // The stricter checks: local headers against the central directory, the directory where
    // its end record says, entries within the data and apart.
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(source.get(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive)
        FailRead(ErrorText(error), __LINE__);
    source.release();   // the archive owns it now

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0 || static_cast<std::uint64_t>(count) > kMaxEntries)
        FailRead("more than 65535 entries", __LINE__);
    // Read aside, taken whole at the end: a refused archive leaves this one as it was.
    std::map<std::string, std::string> data;
    std::vector<DirectoryEntry> directory;
    std::uint64_t nextOffset = m_nextOffset;
    // Stored entries apart from each other hold no more than the file: the consistency checks
    // let entries overlap, and entries nested in each other would hold the file many times.
    std::uint64_t held = 0;
    for (zip_int64_t i = 0; i < count; ++i)
    {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), index, ZIP_FL_ENC_RAW, &stat) != 0)
            FailRead(zip_strerror(archive.get()), __LINE__);
        const std::string name = (stat.valid & ZIP_STAT_NAME) != 0 ? stat.name : "";
        if (stat.comp_method != ZIP_CM_STORE)
            FailRead("the entry " + name + " is not stored", __LINE__);
        if (stat.encryption_method != ZIP_EM_NONE)
            FailRead("the entry " + name + " is encrypted", __LINE__);
        // Stored content has equal sizes, and the bound by the input's length comes before the
        // allocation below, which a false size could otherwise inflate.
        if (stat.size != stat.comp_size || stat.size > bytes.size())
            FailRead("the entry " + name + " has a size past the data", __LINE__);
        // Two entries with 1-byte names and 80 bytes each count 111 and then 222, so in a file of
        // 150 bytes the second is refused.
        held += kLocalHeaderBytes + name.size() + stat.size;
        if (held > bytes.size())
            FailRead("the entry " + name + " overlaps another: the entries hold more bytes than the file", __LINE__);

        std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive.get(), index, 0));
        if (!file)
            FailRead(zip_strerror(archive.get()), __LINE__);
        std::string content(static_cast<std::size_t>(stat.size), '\0');
        std::size_t filled = 0;
        while (filled < content.size())
        {
            const zip_int64_t got = zip_fread(file.get(), content.data() + filled, content.size() - filled);
            if (got <= 0)
                FailRead(got < 0 ? zip_file_strerror(file.get()) : "the entry " + name + " is cut short", __LINE__);
            filled += static_cast<std::size_t>(got);
        }
        // The CRC-32 is checked once the end is read.
        char beyond = 0;
        // The loop above stops at the declared size without meeting the end, so one more byte is
        // asked for: 0 means the end, a positive count surplus data, a negative one an error such
        // as a CRC mismatch.
        const zip_int64_t extra = zip_fread(file.get(), &beyond, 1);
        if (extra != 0)
            FailRead(extra < 0 ? zip_file_strerror(file.get()) : "the entry " + name + " is longer than it says", __LINE__);

        DirectoryEntry entry;
        entry.compressionMethod = static_cast<std::uint16_t>(stat.comp_method);
        entry.crc32 = stat.crc;
        entry.compressedSize = entry.uncompressedSize = static_cast<std::uint32_t>(stat.size);
        std::tm local {};
        if ((stat.valid & ZIP_STAT_MTIME) != 0 && localtime_r(&stat.mtime, &local) != nullptr)
        {
            entry.lastModTime = static_cast<std::uint16_t>(local.tm_hour * 2048 + local.tm_min * 32 + local.tm_sec / 2);
            entry.lastModDate =
                static_cast<std::uint16_t>((local.tm_year + 1900 - 1980) * 512 + (local.tm_mon + 1) * 32 + local.tm_mday);
        }
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive.get(), index, 0, &system, &attributes) == 0)
            entry.externalAttributes = attributes;
        zip_uint32_t commentLength = 0;
        if (const char* comment = zip_file_get_comment(archive.get(), index, &commentLength, ZIP_FL_ENC_RAW))
            entry.fileComment.assign(comment, commentLength);
        entry.fileName = name;
        nextOffset += kLocalHeaderBytes + name.size() + content.size();
        data.emplace(name, std::move(content));
        directory.push_back(std::move(entry));
    }
    // Reserving first puts the allocation that may fail ahead of both changes. merge only relinks
    // map nodes, and the insert then fits the reserved capacity, so map and directory do not fall
    // out of step.
    m_directory.reserve(m_directory.size() + directory.size());
    m_data.merge(data);   // a name met twice keeps its first content
    m_directory.insert(m_directory.end(), std::make_move_iterator(directory.begin()),
                       std::make_move_iterator(directory.end()));
    m_nextOffset = nextOffset;
    return *this;
}

} // namespace Morvane::zip
