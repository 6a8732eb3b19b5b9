/*
 * Picks the newest update file in a folder and extracts the image it holds. FindNewestUpdateFile
 * compares the build numbers in the file names without opening the files. ReadUpdateImage loads
 * one file and uses FindUpdateImage to skip the header, which ends at the first line end or zero
 * byte. Failures come back as an empty file or optional.
 */
#include "events/ControllerUpdateFile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace Morvane::Kelto {
namespace {

// The canonical form of a path, empty when it cannot be resolved.
std::filesystem::path Canonical(const juce::File& file)
{
    // With an error code the call reports a missing path instead of throwing.
    std::error_code error;
    auto path = std::filesystem::canonical(std::filesystem::path(file.getFullPathName().toStdString()), error);
    return error ? std::filesystem::path() : path;
}

bool IsInside(const std::filesystem::path& file, const std::filesystem::path& folder)
{
    // Paths that could not be resolved are ruled out first, since two empty ones would compare as
    // equal. Only direct children of the folder count.
    return !file.empty() && !folder.empty() && file.parent_path() == folder;
}

} // namespace

std::optional<std::uint32_t> ParseUpdateBuildNumber(std::string_view name)
{
    if (name.substr(0, kUpdateFilePrefix.size()) != kUpdateFilePrefix)
        return std::nullopt;
    // Digits are read up to the first other character, so "12b" gives 12. No digits at all gives
    // build 0, not a failure.
    std::uint64_t number = 0;
    for (std::size_t i = kUpdateFilePrefix.size(); i < name.size(); ++i)
    {
        const char c = name[i];
        if (c < '0' || c > '9')
            break;
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
        // Testing after each digit keeps the 64-bit number from overflowing; 4294967296 is the
        // first value refused.
        if (number > 0xFFFFFFFFull)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(number);
}

std::optional<std::size_t> FindUpdateImage(const std::uint8_t* bytes, std::size_t size)
{
    if (bytes == nullptr || size < kUpdateHeaderMark.size() ||
        std::memcmp(bytes, kUpdateHeaderMark.data(), kUpdateHeaderMark.size()) != 0)
        return std::nullopt;
    const std::size_t searched = std::min(size, kMaxUpdateHeaderBytes);
    for (std::size_t i = kUpdateHeaderMark.size(); i < searched; ++i)
    {
        const std::uint8_t c = bytes[i];
        if (c != '\n' && c != '\r' && c != 0)
            continue;
        std::size_t start = i + 1;
        // A CR LF pair is one line end; otherwise the LF would become the first byte of the image.
        if (c == '\r' && start < size && bytes[start] == '\n')
            ++start;
        const std::size_t image = size - start;
        if (image < 1 || image > kMaxUpdateImageBytes)
            return std::nullopt;
        return start;
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> ReadUpdateImage(const juce::File& file)
{
    const juce::int64 size = file.getSize();
    // The size is checked before the buffer is allocated. The 2 leaves room for a CR LF after the
    // longest header.
    if (size <= 0 || static_cast<std::uint64_t>(size) > kMaxUpdateHeaderBytes + 2 + kMaxUpdateImageBytes)
        return std::nullopt;
    juce::FileInputStream stream(file);
    if (!stream.openedOk())
        return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    // A short read is refused, so a partly read image is not returned.
    if (stream.read(bytes.data(), static_cast<int>(bytes.size())) != static_cast<int>(bytes.size()))
        return std::nullopt;
    const auto start = FindUpdateImage(bytes.data(), bytes.size());
    if (!start)
        return std::nullopt;
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(*start));
    return bytes;
}

juce::File FindNewestUpdateFile(const juce::File& folder)
{
    if (!folder.isDirectory())
        return {};
    const auto canonicalFolder = Canonical(folder);
    auto files = folder.findChildFiles(juce::File::findFiles, false, kUpdateFilePattern);
    // Among equal build numbers the first file name wins, so the choice does not depend on
    // directory order.
    std::sort(files.begin(), files.end(),
              [](const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });
    juce::File newest;
    std::uint32_t newestBuild = 0;
    for (const auto& file : files)
    {
        // A link counts only when its target lies directly in the same folder.
        if (file.isSymbolicLink() && !IsInside(Canonical(file), canonicalFolder))
            continue;
        const auto build = ParseUpdateBuildNumber(file.getFileNameWithoutExtension().toStdString());
        // The first numbered file is taken whatever its build, so a lone build 0 is still found.
        if (!build || (newest != juce::File() && *build <= newestBuild))
            continue;
        newest = file;
        newestBuild = *build;
    }
    return newest;
}

} // namespace Morvane::Kelto
