/*
 * Splits a REX loop file into one 16-bit WAV file per slice, using a library loaded at run time.
 * LoadRexLibrary must have succeeded before ExportRexSlices can work; the export looks up the
 * library's functions by name, reads the loop into memory, then renders and saves slice after
 * slice. One mutex guards the library handle and is held for the whole export, so exports run one
 * at a time and an unload waits for them. Results are import codes, with the library's own codes
 * passed through unchanged.
 */
#include "sampleserver/RexImport.h"

#include "sampleserver/AudioFile.h"
#include "sampleserver/FileLayer.h"

#include "base/core/Log.h"
#include "base/core/Resources.h"

#include <dlfcn.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <new>
#include <vector>

namespace StreamingService {

namespace {

namespace Rex = Morvane::Platform::Rex;

// The library the importer calls: the one LoadRexLibrary loaded last, until it is freed.
// The lock also keeps a running import and an unload apart.
std::mutex g_libraryMutex;
void* g_library = nullptr;  // guarded by g_libraryMutex
int g_libraryLoads = 0;     // guarded by g_libraryMutex

// Filled by BindFunctions for one export. The pointers are good only while the library stays
// loaded, which the lock held by ExportRexSlices ensures.
struct RexFunctions
{
    REXInitializeDLLFn initialize = nullptr;
    REXUninitializeDLLFn uninitialize = nullptr;
    REXCreateFn create = nullptr;
    REXSetOutputSampleRateFn setOutputSampleRate = nullptr;
    REXGetInfoFn getInfo = nullptr;
    REXGetCreatorInfoFn getCreatorInfo = nullptr;
    REXGetSliceInfoFn getSliceInfo = nullptr;
    REXRenderSliceFn renderSlice = nullptr;
};

// Returns false for a missing symbol, which ends the && chain in BindFunctions; the pointers after
// it stay null.
template <class Fn>
bool Bind(void* library, Fn& fn, const char* name)
{
    fn = reinterpret_cast<Fn>(dlsym(library, name));
    return fn != nullptr;
}

// All eight by name; false when the library is absent or one is missing.
bool BindFunctions(void* library, RexFunctions& f)
{
    return library != nullptr && Bind(library, f.initialize, "REXInitializeDLL") &&
           Bind(library, f.uninitialize, "REXUninitializeDLL") && Bind(library, f.create, "REXCreate") &&
           Bind(library, f.setOutputSampleRate, "REXSetOutputSampleRate") &&
           Bind(library, f.getInfo, "REXGetInfo") && Bind(library, f.getCreatorInfo, "REXGetCreatorInfo") &&
           Bind(library, f.getSliceInfo, "REXGetSliceInfo") && Bind(library, f.renderSlice, "REXRenderSlice");
}

// Ends every run that initialised the library.
class LibraryRun
{
public:
    explicit LibraryRun(const RexFunctions& f) : m_f(f) { m_f.initialize(); }
    // Being a destructor, this runs on the early returns of Export and also when an exception
    // leaves it.
    ~LibraryRun() { m_f.uninitialize(); }
    // A copy would uninitialise the library a second time.
    LibraryRun(const LibraryRun&) = delete;
    LibraryRun& operator=(const LibraryRun&) = delete;

private:
    // Only a reference, so the function table must outlive the run.
    const RexFunctions& m_f;
};

// The whole loop file, or an import code: 106 when it cannot be opened or read, out of
// memory when it does not fit (REXCreate takes an int byte count).
int ReadLoopFile(const std::string& path, std::vector<char>& bytes)
{
    std::error_code error;
    // The error_code overload reports failure as false instead of throwing. Directories and other
    // special files are turned away before the open.
    if (!std::filesystem::is_regular_file(path, error))
        return kRexImportCannotOpen;
    std::FILE* file = OpenFileRetrying(path.c_str(), "rb");
    if (file == nullptr)
        return kRexImportCannotOpen;
    const std::int64_t size = GetFileSize(file);
    int result = kRexImportOk;
    if (size < 0)
        result = kRexImportCannotOpen;
    else if (size > INT_MAX)
        result = kRexImportOutOfMemory;
    else
    {
        // The exception is caught here so that control still reaches CloseFileCounted below.
        try
        {
            bytes.resize(static_cast<std::size_t>(size));
            if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
                result = kRexImportCannotOpen;
        }
        catch (const std::bad_alloc&)
        {
            result = kRexImportOutOfMemory;
        }
    }
    CloseFileCounted(file);
    return result;
}

// Scales to 16 bits, truncating toward zero: 0.5 gives 16383. From 1.0 up it gives 32767; from
// -1.0 down, and for a value that is not a number, -32768.
inline std::int16_t SliceSample(float x)
{
    if (x >= 1.0f)
        return 32767;
    if (x > -1.0f)
        return static_cast<std::int16_t>(x * 32767.0f);
    return -32768;
}

// Appends to `slices` without clearing it, and entries added before an error remain. A slice file
// that cannot be written is only reported on stdout; the export goes on with the next slice.
int Export(const RexFunctions& f, const std::string& loopPath, const std::string& folder, RexLoopInfo& loopInfo,
           RexCreatorInfo& creatorInfo, std::vector<RexSliceInfo>& slices, int rate)
{
    // Declared first so that it is destroyed last, after the loop bytes given to the library are
    // no longer needed by this function.
    const LibraryRun run(f);
    std::vector<char> bytes;
    if (const int read = ReadLoopFile(loopPath, bytes); read != kRexImportOk)
        return read;

    REXLoop* loop = nullptr;
    if (const int created = f.create(&loop, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr);
        created != Rex::kResultOk)
        return created;
    // Slices rendered at another rate than the files say would play at the wrong speed.
    if (const int set = f.setOutputSampleRate(loop, rate); set != Rex::kResultOk)
        return set;
    f.getInfo(loop, Rex::kLoopInfoBytes, &loopInfo);
    int result = f.getCreatorInfo(loop, Rex::kCreatorInfoBytes, &creatorInfo);

    const int channels = loopInfo.values[Rex::kLoopInfoChannels];
    const int sliceCount = loopInfo.values[Rex::kLoopInfoSliceCount];
    // The channel count sizes the buffers below, so it is checked only when there are slices to
    // render.
    if (sliceCount > 0 && channels != 1 && channels != 2)
        return kRexImportBadLibraryData;
    for (int index = 0; index < sliceCount; ++index)
    {
        RexSliceInfo slice {};
        if (const int got = f.getSliceInfo(loop, index, Rex::kSliceInfoBytes, &slice); got != Rex::kResultOk)
            return got;
        // A negative count would turn into a huge size in the cast below.
        if (slice.frames < 0)
            return kRexImportBadLibraryData;

        std::vector<float> samples;
        try
        {
            // Channels lie one after the other, not interleaved: 100 stereo frames take 200
            // floats, and channel 1 starts at index 100.
            samples.resize(static_cast<std::size_t>(channels) * static_cast<std::size_t>(slice.frames));
        }
        catch (const std::bad_alloc&)
        {
            return kRexImportOutOfMemory;
        }
        float* outputs[2] = { samples.data(), channels == 2 ? samples.data() + slice.frames : nullptr };
        result = f.renderSlice(loop, index, slice.frames, outputs);

        const std::string name = RexSliceFileName(loopPath, folder, index);
        const int written = WriteRexSliceFile(name, channels, slice.frames, outputs[0], outputs[1], rate);
        if (written == -1)
            std::printf("Unable to open file \"%s\"\n", name.c_str());
        else if (written != 0)
            std::printf("Unable to write file \"%s\"\n", name.c_str());
        // Added even if its file failed, so that within one export the order of the entries still
        // follows the slice numbers in the file names.
        slices.push_back(slice);
    }
    return result;
}

} // namespace

// Returns null when the library is not found or does not load. A returned handle is to be given
// back once through UnloadRexLibrary.
void* LoadRexLibrary()
{
    auto* log = Morvane::CSingleton<Morvane::CLog>::GetInstance();
    std::string path;
    if (!Morvane::CSingleton<Morvane::Resources>::GetInstance()->FindLibrary(Rex::kLibraryRelativePath, path, true))
        return nullptr;
    // RTLD_NOW makes unresolved functions fail here and not in the middle of an import; RTLD_LOCAL
    // keeps the library's symbols out of later lookups by other libraries.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        // dlerror clears its message when read and may return null, so it is called once and the
        // path stands in.
        const char* reason = dlerror();
        log->LogArgs("bundle", Morvane::kLogError, "REX library not loaded: ", reason != nullptr ? reason : path);
        return nullptr;
    }
    const std::lock_guard<std::mutex> lock(g_libraryMutex);
    g_library = handle;
    ++g_libraryLoads;
    return handle;
}

// Blocks while an export is running, because dlclose under the lock could otherwise unmap code in
// use. With the same file loaded twice, the first unload takes the count from 2 to 1 and imports
// still work; the second clears the handle.
void UnloadRexLibrary(void* handle)
{
    if (handle == nullptr)
        return;
    const std::lock_guard<std::mutex> lock(g_libraryMutex);
    // dlopen counts its loads of one file: the importer's handle stays good while any is held.
    if (handle == g_library && --g_libraryLoads == 0)
        g_library = nullptr;
    dlclose(handle);
}

// Numbers start at 1 with at least three digits: index 0 of "beat.rx2" gives "beat_Slice_001.wav",
// index 999 ends in "_Slice_1000.wav".
std::string RexSliceFileName(const std::string& loopPath, const std::string& folder, int index)
{
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "_Slice_%03d.wav", index + 1);
    return (std::filesystem::path(folder) / (std::filesystem::path(loopPath).stem().string() + suffix)).string();
}

// Both info structures are reset before any check, so they hold no old data after a failure;
// `slices` is left as passed in.
int ExportRexSlices(const std::string& loopPath, const std::string& folder, RexLoopInfo& loopInfo,
                    RexCreatorInfo& creatorInfo, std::vector<RexSliceInfo>& slices, float rate)
{
    loopInfo = RexLoopInfo {};
    creatorInfo = RexCreatorInfo {};
    // The bounds keep the later cast to int defined; a fraction is dropped there, so 44100.5
    // becomes 44100.
    if (!std::isfinite(rate) || rate < 1.0f || rate >= 2147483648.0f)
        return kRexImportBadRate;
    // Held until the export returns, which keeps the bound functions loaded throughout.
    const std::lock_guard<std::mutex> lock(g_libraryMutex);
    RexFunctions functions;
    if (!BindFunctions(g_library, functions))
        return kRexImportNoLibrary;
    // Catches allocation failures that Export does not handle itself, such as growing `slices` or
    // building a file's bytes.
    try
    {
        return Export(functions, loopPath, folder, loopInfo, creatorInfo, slices, static_cast<int>(rate));
    }
    catch (const std::bad_alloc&)
    {
        return kRexImportOutOfMemory;
    }
}

// Returns 0 when the file is in place, -1 when the temporary file cannot be opened, and -2 for bad
// arguments or a failed write or rename.
int WriteRexSliceFile(const std::string& path, int channels, int frames, const float* channel0,
                      const float* channel1, int rate)
{
    if ((channels != 1 && channels != 2) || frames < 0 || channel0 == nullptr || (channels == 2 && channel1 == nullptr))
        return -2;
    AudioFileHeader header;
    header.sampleRate = static_cast<float>(rate);
    header.frames = static_cast<std::uint32_t>(frames);
    header.fileType = kFileTypeWav;
    header.sampleFormat = kSampleFormatInt16;
    header.channels = static_cast<std::int8_t>(channels);
    header.bytesPerSample = 2;
    header.dataOffset = AudioFileHelper::kWavHeaderBytes;
    std::vector<std::uint8_t> bytes(AudioFileHelper::kWavHeaderBytes);
    if (AudioFileHelper::FillAifHeader(header, bytes.data()) != 0)
        return -2;
    // One allocation for header and samples: 100 stereo frames add 400 bytes. Two-byte samples
    // make the data size even, so no pad byte is needed.
    bytes.reserve(bytes.size() + static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels) * 2);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            const auto v = static_cast<std::uint16_t>(SliceSample(c == 0 ? channel0[i] : channel1[i]));
            bytes.push_back(static_cast<std::uint8_t>(v));
            bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        }

    // Written beside the target under another name, so a failed write leaves an existing file at
    // `path` as it was.
    const std::string temporary = path + ".part";
    std::FILE* file = OpenFileRetrying(temporary.c_str(), "wb");
    if (file == nullptr)
        return -1;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Checked separately because CloseFileCounted returns no result, and a full disk may show only
    // when the buffer is flushed.
    const bool flushed = std::fflush(file) == 0;
    CloseFileCounted(file);
    std::error_code error;
    if (written && flushed)
    {
        std::filesystem::rename(temporary, path, error);
        if (!error)
            return 0;
    }
    // Reached after a failed write or rename; an error of the removal itself is ignored, as -2 is
    // returned either way.
    std::filesystem::remove(temporary, error);
    return -2;
}

} // namespace StreamingService
