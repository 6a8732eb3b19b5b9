#pragma once

// The sample files' layer over C stdio: counts the files it opened and raises the process's
// open-file limit when it runs out. Paths are UTF-8; positions are 64-bit.

#include <cstdint>
#include <cstdio>

namespace StreamingService {

// Opens the file with fopen's mode. On failure writes "open failed: <reason>" to standard
// error and "error code: <reason>" to standard output; when the process is out of file
// descriptors (and fewer than 2304 files are open through this layer), doubles the soft
// RLIMIT_NOFILE (at most to the hard limit and 8192) and tries again. Null on failure.
std::FILE* OpenFileRetrying(const char* path, const char* mode);

// A new file without a name that lives in memory, open for reading and writing ("w+b") and
// counted as OpenFileRetrying counts; gone once closed. Null on failure (errno set).
std::FILE* OpenMemoryFile();

// Closes a file of OpenFileRetrying or OpenMemoryFile and counts it closed; null does nothing.
void CloseFileCounted(std::FILE* file);

bool IsFileOpen(const std::FILE* file);

// Files opened through OpenFileRetrying and not yet closed through CloseFileCounted.
int GetOpenFileCount();

// 64-bit positioning and the file's size (the position is kept); false / -1 on failure.
bool SeekFile(std::FILE* file, std::int64_t position);
std::int64_t GetFileSize(std::FILE* file);

} // namespace StreamingService
