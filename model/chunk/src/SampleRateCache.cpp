/*
 * Names the files that hold a sample cached for a given rate, and deletes them. A name joins a
 * hash of the source's path, a hash of its size and times, and the rate, so a changed source or
 * another rate leads to another file. ReadSampleSourceVersion supplies the first two parts to
 * GetSampleCacheFile, while RemoveSampleCaches searches by the path hash alone. Both go through
 * KeyPath, or their hashes would not match.
 */
#include "model/chunk/SampleRateCache.h"

#include "platform/System.h"

#include <sys/stat.h>

#include <cmath>
#include <system_error>

namespace Morvane::Kelto {

namespace fs = std::filesystem;

namespace {

// The standard 64-bit FNV constants; other values would orphan the files already cached.
constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

std::uint64_t Fnv1a(const void* data, std::size_t size, std::uint64_t hash = kFnvOffset)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * kFnvPrime;
    return hash;
}

// Always 16 digits, filled from the right: 255 gives 00000000000000ff.
std::string Hex(std::uint64_t value)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(16, '0');
    for (int i = 15; i >= 0; --i, value >>= 4)
        text[static_cast<std::size_t>(i)] = kDigits[value & 15];
    return text;
}

// The path a key is made from: absolute, its links resolved as far as they exist, so that
// the loader and the install step name one file alike.
std::string KeyPath(const std::string& path)
{
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(fs::absolute(fs::path(path), error), error);
    return error ? fs::path(path).lexically_normal().string() : resolved.string();
}

std::string PathKey(const std::string& keyPath)
{
    return Hex(Fnv1a(keyPath.data(), keyPath.size()));
}

// 44100 gives "44100", but 44100.5 gives "44100.500000".
std::string RateText(float rate)
{
    const double whole = std::floor(static_cast<double>(rate));
    if (whole == static_cast<double>(rate))
        return std::to_string(static_cast<std::int64_t>(whole));
    return std::to_string(rate);
}

} // namespace

std::optional<fs::path> GetSampleCacheFolder()
{
    const std::optional<std::string> cache = Platform::GetKnownFolderPath(Platform::KnownFolder::UserCache);
    if (!cache)
        return std::nullopt;
    return fs::path(*cache) / "Morvane" / "Kelto" / "Samples";
}

std::optional<SampleSourceVersion> ReadSampleSourceVersion(const std::string& path, std::FILE* file)
{
    struct stat info {};
    // Asks the open file and not the path, so the stamps belong to the data being read even if the
    // path is replaced meanwhile.
    if (file == nullptr || ::fstat(::fileno(file), &info) != 0)
        return std::nullopt;
    SampleSourceVersion version;
    version.path = KeyPath(path);
    version.size = static_cast<std::int64_t>(info.st_size);
    version.modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    // The change time also moves when a file is rewritten and its modification time set back.
    version.changedNs = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return version;
}

fs::path GetSampleCacheFile(const fs::path& folder, const SampleSourceVersion& source, float rate)
{
    // Three 64-bit values leave no padding between them, so hashing their raw bytes gives a stable
    // result.
    const std::int64_t stamps[] = { source.size, source.modifiedNs, source.changedNs };
    const std::string version = Hex(Fnv1a(stamps, sizeof stamps));
    return folder / (PathKey(source.path) + "-" + version + ".wav." + RateText(rate));
}

int RemoveSampleCaches(const fs::path& folder, const std::string& sourcePath)
{
    const std::string prefix = PathKey(KeyPath(sourcePath)) + "-";
    int removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    {
        const std::string name = it->path().filename().string();
        std::error_code statusError;
        // symlink_status does not follow links, so a link with a matching name is left alone.
        if (name.compare(0, prefix.size(), prefix) == 0 && fs::is_regular_file(it->symlink_status(statusError))
            && fs::remove(it->path(), statusError))
            ++removed;
    }
    return removed;
}

} // namespace Morvane::Kelto
