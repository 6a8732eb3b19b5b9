// Random bytes as a loop file for the REX library stand-in: the decoder, then every slice's
// place at several output rates and a bounded render of each.

#include "FuzzRegistry.h"
#include "platform/rex/LoopFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace Morvane::Platform::Rex;

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    DecodedLoop loop;
    if (DecodeLoopFile(data, size, loop) != kResultOk)
        return 0;
    // What the library hands on must hold: slices ascending from frame 0 inside the loop.
    if (loop.frames > 0 && (loop.sliceStarts.empty() || loop.sliceStarts.front() != 0))
        std::abort();
    for (std::size_t i = 1; i < loop.sliceStarts.size(); ++i)
        if (loop.sliceStarts[i] <= loop.sliceStarts[i - 1] || loop.sliceStarts[i] >= loop.frames)
            std::abort();

    constexpr std::int64_t kMaxRender = 2048;
    std::vector<float> left(kMaxRender), right(kMaxRender);
    const int rates[] = { kMinOutputRate, 44100, static_cast<int>(std::min<std::uint32_t>(loop.rate, kMaxOutputRate)),
                          kMaxOutputRate };
    const int slices = std::min(loop.SliceCount(), 64);
    for (const int rate : rates)
    {
        std::int64_t next = 0;
        for (int s = 0; s < slices; ++s)
        {
            SliceGeometry slice;
            if (!GetSliceGeometry(loop, s, rate, slice))
                continue;
            if (slice.outputStart != next || slice.outputFrames < 0 || slice.position < 0)
                std::abort(); // slices tile the loop at every rate
            next = slice.outputStart + slice.outputFrames;
            RenderSlice(loop, s, rate, std::min(slice.outputFrames + 3, kMaxRender), left.data(), right.data());
        }
    }
    return 0;
}

KELTO_FUZZ_TARGET(rex_loop_decoder, TestOneInput);
