#pragma once

// The binary interface of the REX library as the importer calls it: eight C functions, the
// three records they fill and the result codes of our stand-in (platform/rex). Shared by the
// stand-in, which exports the functions, and the importer, which binds them by name.

#include <cstdint>

extern "C" {

// An opaque loop object handed out by REXCreate; it lives until REXUninitializeDLL.
struct REXLoop;

// The progress callback of REXCreate (unused by the stand-in; callers pass null).
typedef int (*REXCreateCallback)(int percent, void* userData);

typedef int (*REXInitializeDLLFn)(void);
typedef int (*REXUninitializeDLLFn)(void);
typedef int (*REXCreateFn)(REXLoop** handle, const char* bytes, int byteCount, REXCreateCallback callback,
                           void* userData);
typedef int (*REXSetOutputSampleRateFn)(REXLoop* handle, int rate);
typedef int (*REXGetInfoFn)(REXLoop* handle, int recordBytes, void* info);
typedef int (*REXGetCreatorInfoFn)(REXLoop* handle, int recordBytes, void* info);
typedef int (*REXGetSliceInfoFn)(REXLoop* handle, int sliceIndex, int recordBytes, void* info);
// outputs[0] gets channel 0; outputs[1] channel 1 of a stereo loop (null for mono).
typedef int (*REXRenderSliceFn)(REXLoop* handle, int sliceIndex, int frames, float* outputs[2]);

} // extern "C"

namespace Morvane::Platform::Rex {

// Where the importer finds the library among the resource folders.
inline constexpr const char* kLibraryRelativePath = "rexdll/x64/REX Shared Library.so";

// Sizes of the three records.
inline constexpr int kLoopInfoBytes = 36;
inline constexpr int kCreatorInfoBytes = 1280;
inline constexpr int kSliceInfoBytes = 8;

// Slice positions are given in this many parts of a quarter note.
inline constexpr int kPositionsPerQuarter = 15360;

// Loop information: nine 32-bit integers. The stand-in fills these three; the others are 0.
inline constexpr int kLoopInfoChannels = 0;
inline constexpr int kLoopInfoSliceCount = 2;
inline constexpr int kLoopInfoBeatsPerBar = 6;

struct LoopInfoRecord
{
    std::int32_t values[9];
};
static_assert(sizeof(LoopInfoRecord) == kLoopInfoBytes);

struct CreatorInfoRecord
{
    std::uint8_t bytes[kCreatorInfoBytes];
};
static_assert(sizeof(CreatorInfoRecord) == kCreatorInfoBytes);

struct SliceInfoRecord
{
    std::int32_t position; // in the loop, kPositionsPerQuarter per quarter note
    std::int32_t frames;   // length at the output rate
};
static_assert(sizeof(SliceInfoRecord) == kSliceInfoBytes);

// Results: 1 is success; the stand-in's error codes follow.
enum LibraryResult : int
{
    kResultOk = 1,
    kErrorInvalidArgument = 200, // null pointer, wrong record size, rate out of range
    kErrorNotInitialized = 201,  // REXCreate before REXInitializeDLL
    kErrorNotALoop = 202,        // not a RIFF/WAVE file
    kErrorUnsupportedFormat = 203,
    kErrorDamagedFile = 204,     // a chunk or field that does not fit the file
    kErrorNoCreatorInfo = 205,   // the format carries none
    kErrorOutOfMemory = 206,
    kErrorInvalidHandle = 207,
    kErrorInvalidSlice = 208,
};

} // namespace Morvane::Platform::Rex
