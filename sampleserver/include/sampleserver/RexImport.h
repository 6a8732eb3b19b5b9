#pragma once

// REX loop import: the REX library is loaded once from the resources folder; a loop is
// imported by having the library render every slice, each written as a 16-bit WAV file
// "<folder>/<loop name>_Slice_NNN.wav" (NNN from 001) that plays as an ordinary sample.
// Message thread only.

#include "platform/rex/RexLibrary.h"

#include <string>
#include <vector>

namespace StreamingService {

using RexLoopInfo = Morvane::Platform::Rex::LoopInfoRecord;
using RexCreatorInfo = Morvane::Platform::Rex::CreatorInfoRecord;
using RexSliceInfo = Morvane::Platform::Rex::SliceInfoRecord;

// Results of ExportRexSlices: 1 for success, the library's own codes, and these.
constexpr int kRexImportOk = Morvane::Platform::Rex::kResultOk;
constexpr int kRexImportCannotOpen = 106;     // the loop file cannot be opened or read
constexpr int kRexImportNoLibrary = 300;      // no library loaded, or one of its functions missing
constexpr int kRexImportOutOfMemory = 301;    // the loop file or a slice does not fit in memory
constexpr int kRexImportBadLibraryData = 302; // the library reported a channel count or length it cannot have
constexpr int kRexImportBadRate = 303;        // the import rate is not a usable sample rate

// Finds "rexdll/x64/REX Shared Library.so" among the resource folders (absolute folders
// only) and loads it by its full path. The handle, or null when it is missing or does not
// load (the reason goes to the log). The importer uses the library loaded last.
void* LoadRexLibrary();
// Frees a handle of LoadRexLibrary; null does nothing.
void UnloadRexLibrary(void* handle);

// The slice file of slice `index` (0-based) of a loop: folder / (loop file name without
// folder and extension + "_Slice_%03d.wav" of index + 1).
std::string RexSliceFileName(const std::string& loopPath, const std::string& folder, int index);

// Imports the loop at `rate` (truncated to an integer): writes one slice file per slice into
// the existing folder and appends each slice's information to `slices`. Returns the last
// render result (1 = success), the creator-information result for a loop without slices, a
// library error code, or one of the codes above; a failed run writes no further slice.
// A slice file that cannot be written is skipped with a message on standard output; its
// information is still appended.
int ExportRexSlices(const std::string& loopPath, const std::string& folder, RexLoopInfo& loopInfo,
                    RexCreatorInfo& creatorInfo, std::vector<RexSliceInfo>& slices, float rate);

// Writes one slice file: 16-bit integer WAV, x >= 1 as 32767, -1 < x < 1 as x x 32767
// truncated, anything else as -32768. Written beside the target and renamed over it, so a
// failed write leaves an earlier file of that name as it was. 0, -1 when the file cannot be
// created, -2 when writing fails or the slice is too long for a WAV file.
int WriteRexSliceFile(const std::string& path, int channels, int frames, const float* channel0,
                      const float* channel1, int rate);

} // namespace StreamingService
