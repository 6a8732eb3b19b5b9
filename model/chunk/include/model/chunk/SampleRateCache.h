#pragma once

// Where the copies of sample files converted to another rate are kept: a folder of the
// user's own, never beside the files. A project, kit, bundle or host chunk may name any
// existing file by its absolute path, and the folder of such a file is nobody's promise that
// we may write there.
//
// A copy is named after its source's path and that file's version (size, modification and
// change times), so that an edited or replaced source is converted again and a source of
// the same name elsewhere never takes another's copy:
//
//   <user cache>/Morvane/Kelto/Samples/<path key>-<version key>.wav.<rate>
//
// the keys being 16 hexadecimal digits each (a 64-bit FNV-1a hash).

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace Morvane::Kelto {

// The folder, or nullopt when the user's cache folder cannot be determined.
std::optional<std::filesystem::path> GetSampleCacheFolder();

// One version of a source file.
struct SampleSourceVersion
{
    std::string path;             // as the key takes it: absolute, links resolved where they exist
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;  // modification time
    std::int64_t changedNs = 0;   // status change time: a file renamed or copied in its place
};

// The version of the open file `file` known by `path`; nullopt when it cannot be read.
std::optional<SampleSourceVersion> ReadSampleSourceVersion(const std::string& path, std::FILE* file);

// The copy of that version at `rate` (Hz) in `folder`.
std::filesystem::path GetSampleCacheFile(const std::filesystem::path& folder, const SampleSourceVersion& source,
                                         float rate);

// Removes every copy of the file at `sourcePath` (any version, any rate) kept in `folder`;
// links and folders are left alone. How many were removed.
int RemoveSampleCaches(const std::filesystem::path& folder, const std::string& sourcePath);

} // namespace Morvane::Kelto
