#pragma once

// The loop files our REX library stand-in decodes (format: platform/rex/README.md): a WAV
// file (16-, 24-, 32-bit integer or 32-bit float; mono or stereo) whose "cue " chunk marks
// where slices start, with an optional "klop" chunk giving the loop's length in quarter
// notes and its beats per bar. The decoder reads untrusted bytes: every size is checked
// against what is left, and nothing past the input is read.

#include "platform/rex/RexLibrary.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Morvane::Platform::Rex {

inline constexpr float kDefaultLoopQuarters = 4.0f;
inline constexpr std::int32_t kDefaultBeatsPerBar = 4;
// Loop lengths and beats per bar outside these bounds make the "klop" chunk count as absent.
inline constexpr float kMaxLoopQuarters = 4096.0f;
inline constexpr std::int32_t kMaxBeatsPerBar = 64;
// Output rates REXSetOutputSampleRate accepts.
inline constexpr int kMinOutputRate = 1000;
inline constexpr int kMaxOutputRate = 768000;

enum class SampleEncoding : std::uint8_t
{
    Int16,
    Int24,
    Int32,
    Float32,
};

int BytesPerSample(SampleEncoding encoding);

struct DecodedLoop
{
    int channels = 0;
    std::uint32_t rate = 0;
    SampleEncoding encoding = SampleEncoding::Int16;
    std::int64_t frames = 0;
    std::vector<std::uint8_t> data;          // the "data" chunk's whole frames
    std::vector<std::int64_t> sliceStarts;   // ascending, distinct, below frames; 0 first
    float quarters = kDefaultLoopQuarters;
    std::int32_t beatsPerBar = kDefaultBeatsPerBar;

    int SliceCount() const { return static_cast<int>(sliceStarts.size()); }
    // Sample (frame, channel) as a float, -1..1 for integer encodings.
    float Sample(std::int64_t frame, int channel) const;
};

// kResultOk with `out` filled, or kErrorNotALoop, kErrorUnsupportedFormat, kErrorDamagedFile
// or kErrorOutOfMemory (`out` cleared). A loop without frames decodes with no slices.
int DecodeLoopFile(const std::uint8_t* bytes, std::size_t size, DecodedLoop& out);

// Where slice `index` lies at an output rate: its position in the loop and its frames
// [outputStart, outputStart + outputFrames) at that rate (neighbouring slices tile the
// loop). False for an index outside the loop or a rate outside the accepted range.
struct SliceGeometry
{
    std::int32_t position = 0;
    std::int64_t outputStart = 0;
    std::int64_t outputFrames = 0;
};
bool GetSliceGeometry(const DecodedLoop& loop, int index, int outputRate, SliceGeometry& out);

// Renders `frames` frames of the slice at the output rate into the channels (channel 1
// only for a stereo loop; a null channel is skipped): linear interpolation of the loop,
// exact copies at the loop's own rate, zeros past the slice's end. False (nothing
// written) for an index or rate that GetSliceGeometry refuses or a negative count.
bool RenderSlice(const DecodedLoop& loop, int index, int outputRate, std::int64_t frames, float* channel0,
                 float* channel1);

// Writes a loop file (tests, tools and the fuzz seeds use it). Channels hold the samples
// per channel (1 or 2 of equal length); integer encodings clip to -1..1.
struct LoopFileContent
{
    std::vector<std::vector<float>> channels;
    std::uint32_t rate = 44100;
    SampleEncoding encoding = SampleEncoding::Int16;
    std::vector<std::uint32_t> cues;   // slice starts besides frame 0, in any order
    bool withLoopChunk = false;
    float quarters = kDefaultLoopQuarters;
    std::int32_t beatsPerBar = kDefaultBeatsPerBar;
};
std::vector<std::uint8_t> BuildLoopFile(const LoopFileContent& content);

} // namespace Morvane::Platform::Rex
