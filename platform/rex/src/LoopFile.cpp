/*
 * Reads, renders and writes the loop files behind the REX entry points. Decoding walks the RIFF
 * chunks first and interprets them afterwards, so their order in the file does not matter; the
 * result is a DecodedLoop with its raw samples and sorted slice starts. Slice geometry and
 * rendering work from that loop alone and turn bytes into floats only when a sample is needed. The
 * writer produces the same layout, so sizes, padding and sample scales must change on both sides
 * together.
 */
#include "platform/rex/LoopFile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace Morvane::Platform::Rex {

namespace {

constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagFloat = 3;
// Six 32-bit fields for each cue point, after the 4-byte count that opens the chunk.
constexpr std::size_t kCuePointBytes = 24;

std::uint32_t Little32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t Little16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// Compares exactly four bytes, so the caller must have checked that four are left.
bool IdIs(const std::uint8_t* p, const char* id)
{
    return std::memcmp(p, id, 4) == 0;
}

// A view into the input bytes, not a copy; it is valid only while Decode runs on them.
struct Chunk
{
    const std::uint8_t* body = nullptr;
    std::size_t size = 0;
};

// The "fmt " body as an encoding; false for anything the stand-in does not decode.
bool ReadFormat(const Chunk& fmt, int& channels, std::uint32_t& rate, SampleEncoding& encoding)
{
    if (fmt.size < 16)
        return false;
    const std::uint16_t tag = Little16(fmt.body);
    channels = Little16(fmt.body + 2);
    rate = Little32(fmt.body + 4);
    const std::uint16_t blockAlign = Little16(fmt.body + 12);
    const std::uint16_t bits = Little16(fmt.body + 14);
    if ((channels != 1 && channels != 2) || rate == 0)
        return false;
    if (tag == kTagPcm && bits == 16)
        encoding = SampleEncoding::Int16;
    else if (tag == kTagPcm && bits == 24)
        encoding = SampleEncoding::Int24;
    else if (tag == kTagPcm && bits == 32)
        encoding = SampleEncoding::Int32;
    else if (tag == kTagFloat && bits == 32)
        encoding = SampleEncoding::Float32;
    else
        return false;
    // The frame size stated in the file must match the one computed here, because samples are
    // later located with the computed one: stereo 24-bit needs 2 * 3 = 6.
    return blockAlign == channels * BytesPerSample(encoding);
}

// Each field is judged on its own: a length that is not finite or out of range keeps its default
// while a valid beat count is still taken, and the other way round.
void ReadLoopChunk(const Chunk& chunk, DecodedLoop& loop)
{
    if (chunk.size < 8)
        return;
    const float quarters = std::bit_cast<float>(Little32(chunk.body));
    const auto beats = static_cast<std::int32_t>(Little32(chunk.body + 4));
    if (std::isfinite(quarters) && quarters > 0.0f && quarters <= kMaxLoopQuarters)
        loop.quarters = quarters;
    if (beats >= 1 && beats <= kMaxBeatsPerBar)
        loop.beatsPerBar = beats;
}

// Expects a freshly constructed loop, since slice starts are appended without clearing. On an
// error the loop may be partly filled; DecodeLoopFile clears it.
int Decode(const std::uint8_t* bytes, std::size_t size, DecodedLoop& loop)
{
    if (bytes == nullptr || size < 12 || !IdIs(bytes, "RIFF") || !IdIs(bytes + 8, "WAVE"))
        return kErrorNotALoop;
    // A RIFF size beyond the input is read as far as the input goes.
    const std::size_t end = std::min<std::size_t>(size, std::size_t { Little32(bytes + 4) } + 8);

    Chunk fmt, data, cue, klop;
    bool haveFmt = false, haveData = false, haveCue = false, haveKlop = false;
    std::size_t pos = 12;
    // Goes on while a whole 8-byte chunk header is left. The limit is written as end - 8, after
    // checking end, so that the subtraction cannot wrap.
    while (end >= 8 && pos <= end - 8)
    {
        const std::uint8_t* id = bytes + pos;
        const std::size_t declared = Little32(bytes + pos + 4);
        const std::size_t bodyStart = pos + 8;
        const std::size_t left = end - bodyStart;
        const bool fits = declared <= left;
        // A chunk that claims more than is left is cut to what is there; only the data chunk is
        // accepted in that state.
        Chunk chunk { bytes + bodyStart, fits ? declared : left };
        // The first chunk of each kind counts; later ones with the same id are passed over like
        // unknown chunks.
        if (IdIs(id, "data") && !haveData)
        {
            // A data chunk cut short by the end of the file keeps the whole frames it has.
            data = chunk;
            haveData = true;
        }
        else if (IdIs(id, "fmt ") && !haveFmt)
        {
            if (!fits)
                return kErrorDamagedFile;
            fmt = chunk;
            haveFmt = true;
        }
        else if (IdIs(id, "cue ") && !haveCue)
        {
            if (!fits)
                return kErrorDamagedFile;
            cue = chunk;
            haveCue = true;
        }
        else if (IdIs(id, "klop") && !haveKlop)
        {
            if (!fits)
                return kErrorDamagedFile;
            klop = chunk;
            haveKlop = true;
        }
        // Nothing can follow a chunk that runs to the end of the input, so the walk stops with
        // what it has found.
        if (!fits)
            break;
        // Chunks start at even distances: a body of 5 bytes is followed by one padding byte, so
        // the next header comes 6 bytes later. If that padding is missing at the end of the file,
        // the chunk itself is still kept.
        const std::size_t next = bodyStart + declared + (declared & 1);
        if (next > end)
            break;
        pos = next;
    }
    if (!haveFmt || !haveData)
        return kErrorDamagedFile;
    if (!ReadFormat(fmt, loop.channels, loop.rate, loop.encoding))
        return kErrorUnsupportedFormat;

    const std::size_t blockAlign = static_cast<std::size_t>(loop.channels * BytesPerSample(loop.encoding));
    // Division drops an incomplete last frame: 10 bytes of stereo 16-bit audio, at 4 bytes a
    // frame, give 2 frames. The divisor is not zero because ReadFormat accepted the format.
    loop.frames = static_cast<std::int64_t>(data.size / blockAlign);
    loop.data.assign(data.body, data.body + static_cast<std::size_t>(loop.frames) * blockAlign);

    if (haveKlop)
        ReadLoopChunk(klop, loop);

    if (loop.frames > 0)
    {
        // The first slice begins at frame 0 whether or not a cue says so.
        loop.sliceStarts.push_back(0);
        // At least 4 bytes are needed for the count, and they also keep the subtraction below from
        // wrapping. A chunk of 52 bytes holds (52 - 4) / 24 = 2 points, even if its count says
        // 1000.
        if (haveCue && cue.size >= 4)
        {
            // The count is bounded by the points the chunk really holds.
            const std::size_t count =
                std::min<std::size_t>(Little32(cue.body), (cue.size - 4) / kCuePointBytes);
            for (std::size_t i = 0; i < count; ++i)
            {
                const std::uint8_t* point = cue.body + 4 + i * kCuePointBytes;
                const std::int64_t offset = Little32(point + 20); // sample offset
                // Frame 0 is already in the list, and a start at or past the end would make an
                // empty slice. With 1000 frames, cues at 500, 0, 500 and 1200 end up as the starts
                // 0 and 500.
                if (offset > 0 && offset < loop.frames)
                    loop.sliceStarts.push_back(offset);
            }
        }
        // Cues may come in any order and repeat. Sorting has to come first, because unique removes
        // only neighbouring duplicates; the geometry relies on each start being below the next.
        std::sort(loop.sliceStarts.begin(), loop.sliceStarts.end());
        loop.sliceStarts.erase(std::unique(loop.sliceStarts.begin(), loop.sliceStarts.end()), loop.sliceStarts.end());
    }
    return kResultOk;
}

// Writes the lowest bytes of the value, low byte first. A negative sample cast to 64 bits keeps
// its two's complement form: -32768 in 2 bytes becomes 00 80.
void PutLittle(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutId(std::vector<std::uint8_t>& out, const char* id)
{
    out.insert(out.end(), id, id + 4);
}

// The size written is that of the body without the padding byte, which is what Decode expects when
// it steps to the next chunk.
void PutChunk(std::vector<std::uint8_t>& out, const char* id, const std::vector<std::uint8_t>& body)
{
    PutId(out, id);
    PutLittle(out, body.size(), 4);
    out.insert(out.end(), body.begin(), body.end());
    if ((body.size() & 1) != 0)
        out.push_back(0);
}

void PutSample(std::vector<std::uint8_t>& out, float x, SampleEncoding encoding)
{
    if (encoding == SampleEncoding::Float32)
    {
        // Floats are stored bit for bit, without clipping; a value that is not finite is read back
        // as 0.
        PutLittle(out, std::bit_cast<std::uint32_t>(x), 4);
        return;
    }
    // The decoder's scale (full scale 2^(bits - 1)), rounded and kept within the integer range.
    const double clipped = std::isnan(x) ? 0.0 : std::clamp(static_cast<double>(x), -1.0, 1.0);
    auto quantise = [&](double fullScale) {
        // The upper end has one step less than the lower: in 16 bits, 1.0 would be 32768 and is
        // held at 32767, while -1.0 gives -32768 and 0.5 gives 16384.
        return static_cast<std::int64_t>(std::min(std::llrint(clipped * fullScale), std::llrint(fullScale) - 1));
    };
    switch (encoding)
    {
        case SampleEncoding::Int16: PutLittle(out, static_cast<std::uint64_t>(quantise(32768.0)), 2); break;
        case SampleEncoding::Int24: PutLittle(out, static_cast<std::uint64_t>(quantise(8388608.0)), 3); break;
        default: PutLittle(out, static_cast<std::uint64_t>(quantise(2147483648.0)), 4); break;
    }
}

} // namespace

int BytesPerSample(SampleEncoding encoding)
{
    switch (encoding)
    {
        case SampleEncoding::Int16: return 2;
        case SampleEncoding::Int24: return 3;
        default: return 4;
    }
}

// Does no range check: the frame must be below frames and the channel below channels.
float DecodedLoop::Sample(std::int64_t frame, int channel) const
{
    const int bytesPerSample = BytesPerSample(encoding);
    // Samples are interleaved by frame. In stereo 24-bit, frame 10 of channel 1 starts at byte (10
    // * 2 + 1) * 3 = 63.
    const std::uint8_t* p =
        data.data() + static_cast<std::size_t>((frame * channels + channel) * bytesPerSample);
    switch (encoding)
    {
        case SampleEncoding::Int16:
            return static_cast<float>(static_cast<std::int16_t>(Little16(p))) / 32768.0f;
        case SampleEncoding::Int24:
        {
            // The three bytes go into the upper part of the word so that the sign lands in bit 31:
            // 00 00 C0 becomes 0xC0000000, which reads as -0.5.
            const std::uint32_t v = static_cast<std::uint32_t>(p[0]) << 8 | static_cast<std::uint32_t>(p[1]) << 16 |
                                    static_cast<std::uint32_t>(p[2]) << 24;
            return static_cast<float>(static_cast<std::int32_t>(v)) / 2147483648.0f;
        }
        case SampleEncoding::Int32:
            // Divided as a double, because a float cannot hold every 32-bit integer exactly.
            return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(Little32(p))) / 2147483648.0);
        default:
        {
            const float x = std::bit_cast<float>(Little32(p));
            // Infinities and NaN become silence, so they do not spread through the interpolation.
            return std::isfinite(x) ? x : 0.0f;
        }
    }
}

// Clears the output before decoding and again after any failure, so the caller never sees a
// half-filled loop.
int DecodeLoopFile(const std::uint8_t* bytes, std::size_t size, DecodedLoop& out)
{
    out = DecodedLoop {};
    try
    {
        const int result = Decode(bytes, size, out);
        if (result != kResultOk)
            out = DecodedLoop {};
        return result;
    }
    catch (const std::bad_alloc&)
    {
        out = DecodedLoop {};
        return kErrorOutOfMemory;
    }
}

bool GetSliceGeometry(const DecodedLoop& loop, int index, int outputRate, SliceGeometry& out)
{
    // Also refuses a loop without a rate or frames, which the divisions below depend on.
    if (index < 0 || index >= loop.SliceCount() || outputRate < kMinOutputRate || outputRate > kMaxOutputRate ||
        loop.rate == 0 || loop.frames <= 0)
        return false;
    const std::int64_t start = loop.sliceStarts[static_cast<std::size_t>(index)];
    // A slice ends where the next one starts, and the last one ends with the loop.
    const std::int64_t end =
        index + 1 < loop.SliceCount() ? loop.sliceStarts[static_cast<std::size_t>(index + 1)] : loop.frames;
    // Rounded frame of a source frame at the output rate (64 bits: frames < 2^32, rate < 2^20).
    auto atOutput = [&](std::int64_t frame) {
        const std::int64_t rate = loop.rate;
        // Adding half the divisor rounds to the nearest frame, halves upwards: from 44100 to 22050
        // Hz, frame 3 lies at 1.5 and becomes 2.
        return (frame * outputRate * 2 + rate) / (2 * rate);
    };
    out.outputStart = atOutput(start);
    // The length is the difference of two rounded ends, not a rounded length. At half the rate,
    // slices of 3 and 3 frames become 2 and 1, which fill the 3 output frames; rounding each
    // length would give 4. A very short slice can come out with 0 frames.
    out.outputFrames = atOutput(end) - out.outputStart;
    // Depends on the loop's length in quarter notes, not on the output rate: a start halfway
    // through a loop of 4 quarters is at 2 * 15360 = 30720.
    const double position = static_cast<double>(start) * static_cast<double>(loop.quarters) * kPositionsPerQuarter /
                            static_cast<double>(loop.frames);
    // Within the decoder's limit of 4096 quarters the position is at most 62914560; the cap
    // matters for a loop filled in another way.
    out.position = static_cast<std::int32_t>(std::min(std::lround(position), static_cast<long>(INT32_MAX)));
    return true;
}

bool RenderSlice(const DecodedLoop& loop, int index, int outputRate, std::int64_t frames, float* channel0,
                 float* channel1)
{
    SliceGeometry slice;
    if (frames < 0 || !GetSliceGeometry(loop, index, outputRate, slice))
        return false;
    float* out[2] = { channel0, loop.channels == 2 ? channel1 : nullptr };
    const bool sameRate = static_cast<std::uint32_t>(outputRate) == loop.rate;
    const double step = static_cast<double>(loop.rate) / outputRate;
    for (std::int64_t j = 0; j < frames; ++j)
    {
        float value[2] = { 0.0f, 0.0f };
        if (j < slice.outputFrames)
        {
            // Counted from the start of the loop, not of the slice, so neighbouring slices read
            // the source on one common grid and join up.
            const std::int64_t at = slice.outputStart + j;
            std::int64_t i0 = at;
            double t = 0.0;
            if (!sameRate)
            {
                const double s = static_cast<double>(at) * step;
                // The cast gives the source frame before the position, and t the fraction beyond
                // it. From 22050 to 44100 Hz, output frame 5 lies at 2.5, halfway between frames 2
                // and 3.
                i0 = static_cast<std::int64_t>(s);
                t = s - static_cast<double>(i0);
            }
            i0 = std::min(i0, loop.frames - 1);
            // The second frame may belong to the next slice, but not lie past the loop: at its end
            // the last sample is blended with itself.
            const std::int64_t i1 = std::min(i0 + 1, loop.frames - 1);
            for (int c = 0; c < loop.channels; ++c)
            {
                const float a = loop.Sample(i0, c);
                // A fraction of 0 returns the sample untouched, which makes rendering at the
                // loop's own rate an exact copy.
                value[c] = t == 0.0 ? a : static_cast<float>(a + (loop.Sample(i1, c) - a) * t);
            }
        }
        // Frames past the slice's end still carry the zeros set above, so the whole requested
        // length is written.
        for (int c = 0; c < 2; ++c)
            if (out[c] != nullptr)
                out[c][j] = value[c];
    }
    return true;
}

std::vector<std::uint8_t> BuildLoopFile(const LoopFileContent& content)
{
    const int channels = static_cast<int>(content.channels.size());
    // The first channel sets the length, so the second must have at least as many samples. No
    // channels at all gives a file that the decoder refuses as unsupported.
    const std::size_t frames = content.channels.empty() ? 0 : content.channels[0].size();
    const int bytesPerSample = BytesPerSample(content.encoding);

    std::vector<std::uint8_t> fmt;
    PutLittle(fmt, content.encoding == SampleEncoding::Float32 ? kTagFloat : kTagPcm, 2);
    PutLittle(fmt, static_cast<std::uint64_t>(channels), 2);
    PutLittle(fmt, content.rate, 4);
    // Bytes per second, multiplied in 64 bits; PutLittle then keeps the low 32. Stereo 16-bit at
    // 44100 Hz gives 176400.
    PutLittle(fmt, std::uint64_t { content.rate } * static_cast<std::uint64_t>(channels * bytesPerSample), 4);
    PutLittle(fmt, static_cast<std::uint64_t>(channels * bytesPerSample), 2);
    PutLittle(fmt, static_cast<std::uint64_t>(8 * bytesPerSample), 2);

    std::vector<std::uint8_t> data;
    data.reserve(frames * static_cast<std::size_t>(channels * bytesPerSample));
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            PutSample(data, content.channels[static_cast<std::size_t>(c)][i], content.encoding);

    std::vector<std::uint8_t> riff;
    // The form type belongs to the RIFF body and is counted in its size, so it goes in ahead of
    // the chunks.
    PutId(riff, "WAVE");
    PutChunk(riff, "fmt ", fmt);
    if (!content.cues.empty())
    {
        std::vector<std::uint8_t> cue;
        PutLittle(cue, content.cues.size(), 4);
        for (std::size_t i = 0; i < content.cues.size(); ++i)
        {
            PutLittle(cue, i + 1, 4);             // cue point id
            PutLittle(cue, content.cues[i], 4);   // play-order position
            PutId(cue, "data");
            PutLittle(cue, 0, 4);                 // chunk start
            PutLittle(cue, 0, 4);                 // block start
            // This is the field at byte 20 of the point, the only one that Decode reads.
            PutLittle(cue, content.cues[i], 4);   // sample offset
        }
        PutChunk(riff, "cue ", cue);
    }
    if (content.withLoopChunk)
    {
        std::vector<std::uint8_t> klop;
        PutLittle(klop, std::bit_cast<std::uint32_t>(content.quarters), 4);
        PutLittle(klop, static_cast<std::uint32_t>(content.beatsPerBar), 4);
        PutChunk(riff, "klop", klop);
    }
    PutChunk(riff, "data", data);

    std::vector<std::uint8_t> file;
    // The finished body is wrapped like any other chunk, which puts its size in the header; the
    // file is 8 bytes longer than that size.
    PutChunk(file, "RIFF", riff);
    return file;
}

} // namespace Morvane::Platform::Rex
