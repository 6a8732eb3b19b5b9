#pragma once

// An archive of named files held in memory, read from and written as a zip file on libzip:
// stored entries only (no compression), names as raw 8-bit bytes (no UTF-8 flag), one disk,
// no ZIP64, no extra fields or comments written. Bank bundles are such archives.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Morvane::zip {

// One file's central-directory header. AddFile fills it as the archive will hold it; after
// Read it holds what the archive's reader reports (name, method, times, CRC-32 and sizes,
// external attributes, comment); versions, flags, disk, offset and extra field stay 0 there.
struct DirectoryEntry
{
    std::uint16_t versionMadeBy = 0;
    std::uint16_t versionNeeded = 0;
    std::uint16_t flags = 0;
    std::uint16_t compressionMethod = 0;   // 0: stored
    std::uint16_t lastModTime = 0;         // MS-DOS time
    std::uint16_t lastModDate = 0;         // MS-DOS date
    std::uint32_t crc32 = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint16_t diskNumberStart = 0;
    std::uint16_t internalAttributes = 0;
    std::uint32_t externalAttributes = 0;
    std::uint32_t localHeaderOffset = 0;
    std::string fileName;
    std::string extraField;
    std::string fileComment;
};

class ZipFile
{
public:
    static constexpr std::size_t kMaxEntries = 65535;
    static constexpr std::uint64_t kMaxBytes = 0xffffffffu;   // sizes and offsets are 32-bit

    // The local time now; false when it cannot be had. Tests give a clock of their own.
    using LocalTime = std::function<bool(std::tm& now)>;

    explicit ZipFile(LocalTime localTime = {});

    // Adds the bytes (or the whole of a seekable stream) as a stored file dated now. False,
    // nothing changed, when the name is already in the archive, is empty or holds a 0 byte,
    // or when the file would be the 65,536th or reach 4 GiB.
    bool AddFile(const std::string& name, std::string content);
    bool AddFile(const std::string& name, std::istream& in);

    // The archive as a zip file: the files in the order they were added, then the central
    // directory and its end record (an archive without files is the end record alone).
    // Throws CException when the archive cannot be made.
    std::string Write() const;
    std::ostream& Write(std::ostream& out) const;

    // Fills an empty archive from a zip file. A file that does not start with a local header
    // (or is empty) gives an empty archive and a warning. Throws CException, "incorrect zip
    // file : " and the reason, for anything damaged: cut short, a wrong CRC-32, local headers
    // unlike the central directory, an entry that is not stored, over 65,535 entries, a size
    // past the data, entries overlapping (holding more bytes than the file); the archive is
    // then left as it was.
    ZipFile& Read(std::string_view bytes);
    ZipFile& Read(std::istream& in);

    // The files by name, in byte order of their names.
    const std::map<std::string, std::string>& GetData() const { return m_data; }
    const std::vector<DirectoryEntry>& GetDirectory() const { return m_directory; }

private:
    LocalTime m_localTime;
    std::map<std::string, std::string> m_data;
    std::vector<DirectoryEntry> m_directory;
    // Where the next added file's local header goes.
    std::uint64_t m_nextOffset = 0;
};

} // namespace Morvane::zip
