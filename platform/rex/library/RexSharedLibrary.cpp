// The REX library stand-in: the eight C entry points over the loop-file decoder. Loops
// live from REXCreate until the last REXUninitializeDLL, which frees them all (the importer
// never releases a loop itself). No exception leaves an entry point.

#include "platform/rex/LoopFile.h"
#include "platform/rex/RexLibrary.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#define KELTO_REX_EXPORT extern "C" __attribute__((visibility("default")))

using namespace Morvane::Platform::Rex;

// Completes the type that callers see only as an opaque pointer: the decoded loop and the rate its
// slices are measured and rendered at.
struct REXLoop
{
    DecodedLoop loop;
    int outputRate = 44100;
};

namespace {

std::mutex g_mutex;
int g_initializeCount = 0;                        // guarded by g_mutex
// Held by pointer so that a loop's address, which is the caller's handle, stays the same when the
// vector grows.
std::vector<std::unique_ptr<REXLoop>> g_loops;    // guarded by g_mutex

// The loop of a handle this library gave out and has not freed; null otherwise. Caller
// holds g_mutex.
REXLoop* FindLoop(const REXLoop* handle)
{
    // The handle is only compared, not dereferenced, so null or a pointer that is not in the list
    // simply finds no match.
    const auto it = std::find_if(g_loops.begin(), g_loops.end(), [&](const auto& loop) { return loop.get() == handle; });
    return it == g_loops.end() ? nullptr : it->get();
}

// Turns exceptions into result codes, since none may cross the C interface. REXCreate runs inside
// it because decoding and storing a loop allocate memory.
template <class Body>
int Guarded(Body body)
{
    try
    {
        return body();
    }
    catch (const std::bad_alloc&)
    {
        return kErrorOutOfMemory;
    }
    catch (...)
    {
        return kErrorInvalidArgument;
    }
}

} // namespace

KELTO_REX_EXPORT int REXInitializeDLL(void)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    ++g_initializeCount;
    return kResultOk;
}

KELTO_REX_EXPORT int REXUninitializeDLL(void)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    // Calls are counted: after two initialisations the first call here keeps the loops and the
    // second frees them. An extra call leaves the count at 0.
    if (g_initializeCount > 0 && --g_initializeCount == 0)
        g_loops.clear();
    return kResultOk;
}

// Decodes without holding g_mutex, so a long file does not hold up calls on other loops. The
// handle is set to null first and gets a value only on success.
KELTO_REX_EXPORT int REXCreate(REXLoop** handle, const char* bytes, int byteCount, REXCreateCallback, void*)
{
    return Guarded([&] {
        if (handle == nullptr)
            return static_cast<int>(kErrorInvalidArgument);
        *handle = nullptr;
        if (bytes == nullptr || byteCount < 0)
            return static_cast<int>(kErrorInvalidArgument);
        {
            const std::lock_guard<std::mutex> lock(g_mutex);
            if (g_initializeCount == 0)
                return static_cast<int>(kErrorNotInitialized);
        }
        auto loop = std::make_unique<REXLoop>();
        const int result = DecodeLoopFile(reinterpret_cast<const std::uint8_t*>(bytes),
                                          static_cast<std::size_t>(byteCount), loop->loop);
        if (result != kResultOk)
            return result;
        // The loop starts at its own rate, brought into the accepted range: 500 becomes 1000. The
        // cap at INT_MAX comes before the cast, so a rate such as 3000000000 cannot turn negative
        // and ends at 768000.
        loop->outputRate = std::clamp(static_cast<int>(std::min<std::uint32_t>(loop->loop.rate, INT_MAX)),
                                      kMinOutputRate, kMaxOutputRate);
        const std::lock_guard<std::mutex> lock(g_mutex);
        // Checked again because the last REXUninitializeDLL may have run during the decoding; a
        // loop stored now would miss that clearing.
        if (g_initializeCount == 0)
            return static_cast<int>(kErrorNotInitialized);
        g_loops.push_back(std::move(loop));
        *handle = g_loops.back().get();
        return static_cast<int>(kResultOk);
    });
}

KELTO_REX_EXPORT int REXSetOutputSampleRate(REXLoop* handle, int rate)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    REXLoop* loop = FindLoop(handle);
    if (loop == nullptr)
        return kErrorInvalidHandle;
    if (rate < kMinOutputRate || rate > kMaxOutputRate)
        return kErrorInvalidArgument;
    // Affects later slice lengths and rendering only; the decoded samples stay as they are.
    loop->outputRate = rate;
    return kResultOk;
}

KELTO_REX_EXPORT int REXGetInfo(REXLoop* handle, int recordBytes, void* info)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    const REXLoop* loop = FindLoop(handle);
    if (loop == nullptr)
        return kErrorInvalidHandle;
    if (info == nullptr || recordBytes != kLoopInfoBytes)
        return kErrorInvalidArgument;
    // Starts as all zeros, so the six fields that are not set below reach the caller as 0.
    LoopInfoRecord record {};
    record.values[kLoopInfoChannels] = loop->loop.channels;
    record.values[kLoopInfoSliceCount] = loop->loop.SliceCount();
    record.values[kLoopInfoBeatsPerBar] = loop->loop.beatsPerBar;
    std::memcpy(info, &record, sizeof record);
    return kResultOk;
}

KELTO_REX_EXPORT int REXGetCreatorInfo(REXLoop* handle, int recordBytes, void* info)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (FindLoop(handle) == nullptr)
        return kErrorInvalidHandle;
    if (info == nullptr || recordBytes != kCreatorInfoBytes)
        return kErrorInvalidArgument;
    // The record is cleared although the call reports an error, so a caller that ignores the
    // result reads zeros.
    std::memset(info, 0, kCreatorInfoBytes);
    return kErrorNoCreatorInfo; // the format carries none
}

KELTO_REX_EXPORT int REXGetSliceInfo(REXLoop* handle, int sliceIndex, int recordBytes, void* info)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    const REXLoop* loop = FindLoop(handle);
    if (loop == nullptr)
        return kErrorInvalidHandle;
    if (info == nullptr || recordBytes != kSliceInfoBytes)
        return kErrorInvalidArgument;
    SliceGeometry slice;
    // The length must fit the record's 32 bits. A slice of 3000 frames in a 1 Hz file gives
    // 2304000000 frames at 768000 Hz and is refused.
    if (!GetSliceGeometry(loop->loop, sliceIndex, loop->outputRate, slice) || slice.outputFrames > INT_MAX)
        return kErrorInvalidSlice;
    const SliceInfoRecord record { slice.position, static_cast<std::int32_t>(slice.outputFrames) };
    std::memcpy(info, &record, sizeof record);
    return kResultOk;
}

KELTO_REX_EXPORT int REXRenderSlice(REXLoop* handle, int sliceIndex, int frames, float* outputs[2])
{
    // Held for the whole rendering, so the loop cannot be freed by another thread meanwhile.
    const std::lock_guard<std::mutex> lock(g_mutex);
    const REXLoop* loop = FindLoop(handle);
    if (loop == nullptr)
        return kErrorInvalidHandle;
    if (outputs == nullptr || outputs[0] == nullptr || frames < 0)
        return kErrorInvalidArgument;
    // For a mono loop outputs[1] is not even read; for a stereo loop it may be null, and that
    // channel is then skipped.
    if (!RenderSlice(loop->loop, sliceIndex, loop->outputRate, frames, outputs[0],
                     loop->loop.channels == 2 ? outputs[1] : nullptr))
        return kErrorInvalidSlice;
    return kResultOk;
}
