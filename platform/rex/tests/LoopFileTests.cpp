// The loop-file decoder: what it reads from each encoding, where slices fall, how slices
// render at other rates, and what it refuses.

#include "platform/rex/LoopFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace Morvane::Platform::Rex {
namespace {

// Frame i holds from + (to - from) * i / frames, so the end value itself is not reached: Ramp(64,
// 0, 1) ends at 63/64. Zero frames gives an empty vector and no division.
std::vector<float> Ramp(std::size_t frames, float from, float to)
{
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = from + (to - from) * static_cast<float>(i) / static_cast<float>(frames);
    return out;
}

// The two channels slope in opposite directions over different ranges, so a read that swaps
// channels or shifts by a frame shows up in the values. Rate, cues and loop chunk keep the
// defaults of LoopFileContent until a test sets them.
LoopFileContent StereoContent(std::size_t frames, SampleEncoding encoding)
{
    LoopFileContent content;
    content.channels = { Ramp(frames, -0.9f, 0.9f), Ramp(frames, 0.5f, -0.5f) };
    content.encoding = encoding;
    return content;
}

int Decode(const std::vector<std::uint8_t>& bytes, DecodedLoop& loop)
{
    return DecodeLoopFile(bytes.data(), bytes.size(), loop);
}

TEST(LoopFile, EveryEncodingReadsBackItsSamples)
{
    struct Case
    {
        SampleEncoding encoding;
        int channels;
        float tolerance;
    };
    // The tolerance is one integer step for 16 and 24 bits. At 32 bits the float itself is the
    // coarser side, its values near 0.9 lying about 6e-8 apart. Float samples must come back bit
    // for bit.
    const Case cases[] = {
        { SampleEncoding::Int16, 2, 1.0f / 32767.0f }, { SampleEncoding::Int24, 1, 1.0f / 8388607.0f },
        { SampleEncoding::Int32, 2, 1e-7f },           { SampleEncoding::Float32, 1, 0.0f },
    };
    for (const Case& c : cases)
    {
        LoopFileContent content = StereoContent(300, c.encoding);
        // Drops the falling channel for the mono cases; the rising one stays as channel 0.
        content.channels.resize(static_cast<std::size_t>(c.channels));
        content.rate = 48000;
        DecodedLoop loop;
        ASSERT_EQ(Decode(BuildLoopFile(content), loop), kResultOk) << BytesPerSample(c.encoding);
        EXPECT_EQ(loop.channels, c.channels);
        EXPECT_EQ(loop.rate, 48000u);
        EXPECT_EQ(loop.frames, 300);
        // A stride of 37 checks frames 0, 37, 74 and on to 296, in each channel.
        for (int ch = 0; ch < c.channels; ++ch)
            for (std::int64_t f = 0; f < 300; f += 37)
                EXPECT_NEAR(loop.Sample(f, ch), content.channels[static_cast<std::size_t>(ch)][static_cast<std::size_t>(f)],
                            c.tolerance)
                    << "bytes " << BytesPerSample(c.encoding) << " channel " << ch << " frame " << f;
    }
}

TEST(LoopFile, CuesMarkSliceStartsAndFrameZeroAlwaysStartsOne)
{
    LoopFileContent content = StereoContent(1000, SampleEncoding::Int16);
    // Unsorted, repeated, at frame 0 and past the end: kept once, in order, inside the loop.
    content.cues = { 750, 250, 500, 250, 0, 1000, 5000 };
    DecodedLoop loop;
    ASSERT_EQ(Decode(BuildLoopFile(content), loop), kResultOk);
    // Valid frames run from 0 to 999, so the cue at 1000 is already outside, and 250 appears once
    // although it was given twice.
    EXPECT_EQ(loop.sliceStarts, (std::vector<std::int64_t> { 0, 250, 500, 750 }));

    // No cue chunk: one slice; no frames: no slice.
    content.cues.clear();
    ASSERT_EQ(Decode(BuildLoopFile(content), loop), kResultOk);
    EXPECT_EQ(loop.SliceCount(), 1);
    // Two empty channels still make a valid stereo file. With no frames even the implied start at
    // frame 0 is left out, and the cue at 10 has nothing to mark.
    content.channels = { {}, {} };
    content.cues = { 10 };
    ASSERT_EQ(Decode(BuildLoopFile(content), loop), kResultOk);
    EXPECT_EQ(loop.frames, 0);
    EXPECT_EQ(loop.SliceCount(), 0);
}

TEST(LoopFile, LoopChunkGivesLengthAndBeatsOrTheDefaults)
{
    struct Case
    {
        bool withChunk;
        float quarters;
        std::int32_t beats;
        float expectQuarters;
        std::int32_t expectBeats;
    };
    // Length and beats are judged separately: a bad length with 7 beats gives the default 4
    // quarters but keeps the 7, and 65 beats fall back to 4 while the length of 2.5 stays.
    const Case cases[] = {
        { false, 0.0f, 0, 4.0f, 4 },
        { true, 8.0f, 3, 8.0f, 3 },
        { true, -1.0f, 7, 4.0f, 7 },            // a length of 0 or less is ignored
        { true, std::nanf(""), 0, 4.0f, 4 },    // so is one that is not a number, and 0 beats
        { true, 2.5f, 65, 2.5f, 4 },            // more than 64 beats per bar
    };
    for (const Case& c : cases)
    {
        LoopFileContent content = StereoContent(100, SampleEncoding::Int16);
        content.withLoopChunk = c.withChunk;
        content.quarters = c.quarters;
        content.beatsPerBar = c.beats;
        DecodedLoop loop;
        ASSERT_EQ(Decode(BuildLoopFile(content), loop), kResultOk);
        // Exact comparison works because each expected length, 2.5 included, has an exact float
        // form.
        EXPECT_EQ(loop.quarters, c.expectQuarters) << c.quarters;
        EXPECT_EQ(loop.beatsPerBar, c.expectBeats) << c.beats;
    }
}

// A minimal RIFF/WAVE image of the given chunks (each already with id and size).
std::vector<std::uint8_t> Riff(const std::vector<std::vector<std::uint8_t>>& chunks, std::uint32_t riffSize = 0)
{
    // The form type is part of the body, so its four bytes count toward the RIFF size.
    std::vector<std::uint8_t> body = { 'W', 'A', 'V', 'E' };
    for (const auto& chunk : chunks)
        body.insert(body.end(), chunk.begin(), chunk.end());
    std::vector<std::uint8_t> out = { 'R', 'I', 'F', 'F' };
    // A riffSize of 0 means the true size is computed; another value is written as given, even if
    // it is false. With a 24-byte fmt chunk and a 12-byte data chunk the true size is 4 + 24 + 12
    // = 40, stored low byte first.
    const std::uint32_t size = riffSize != 0 ? riffSize : static_cast<std::uint32_t>(body.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The declared size is written without regard to the body, which lets a test claim more bytes than
// it supplies. No pad byte follows an odd body, and id must have at least four characters.
std::vector<std::uint8_t> RawChunk(const char* id, std::uint32_t declaredSize, std::vector<std::uint8_t> body)
{
    std::vector<std::uint8_t> out(id, id + 4);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(declaredSize >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Builds the 16-byte PCM form of the chunk at 44100 Hz (0xAC44, low byte first) with the byte rate
// left at zero. Tag, channels, alignment and bits are each written as a low byte and a zero, so
// they must stay below 256. Stereo at 16 bits gives an alignment of 2 * 16 / 8 = 4.
std::vector<std::uint8_t> Fmt(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits)
{
    const auto align = static_cast<std::uint16_t>(channels * bits / 8);
    return RawChunk("fmt ", 16,
                    { static_cast<std::uint8_t>(tag), 0, static_cast<std::uint8_t>(channels), 0, 0x44, 0xAC, 0, 0,
                      0, 0, 0, 0, static_cast<std::uint8_t>(align), 0, static_cast<std::uint8_t>(bits), 0 });
}

TEST(LoopFile, RefusesWhatItCannotDecode)
{
    const std::vector<std::uint8_t> data4 = RawChunk("data", 4, { 1, 2, 3, 4 });
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int expected;
    };
    // Starts from a well-formed file and changes only the first letter, so the signature is the
    // only reason to refuse it.
    std::vector<std::uint8_t> notRiff = Riff({ Fmt(1, 1, 16), data4 });
    notRiff[0] = 'X';
    // A fmt chunk that is there but cannot be used, even one too short, counts as an unsupported
    // format. A missing chunk, or a fmt or cue chunk that runs past the end, counts as damage. The
    // data chunk is treated more gently, as the next test shows.
    const Case cases[] = {
        { "empty", {}, kErrorNotALoop },
        { "not RIFF", notRiff, kErrorNotALoop },
        { "8-bit", Riff({ Fmt(1, 1, 8), data4 }), kErrorUnsupportedFormat },
        { "compressed", Riff({ Fmt(2, 1, 16), data4 }), kErrorUnsupportedFormat },
        { "64-bit float", Riff({ Fmt(3, 1, 64), data4 }), kErrorUnsupportedFormat },
        { "three channels", Riff({ Fmt(1, 3, 16), data4 }), kErrorUnsupportedFormat },
        { "short fmt", Riff({ RawChunk("fmt ", 4, { 1, 0, 1, 0 }), data4 }), kErrorUnsupportedFormat },
        { "no fmt", Riff({ data4 }), kErrorDamagedFile },
        { "no data", Riff({ Fmt(1, 1, 16) }), kErrorDamagedFile },
        { "fmt past the end", Riff({ RawChunk("fmt ", 40, { 1, 0, 1, 0 }) }), kErrorDamagedFile },
        { "cue past the end", Riff({ Fmt(1, 1, 16), data4, RawChunk("cue ", 1000, { 1, 0, 0, 0 }) }),
          kErrorDamagedFile },
    };
    for (const Case& c : cases)
    {
        DecodedLoop loop;
        // A leftover frame count from an earlier decode: the decoder has to reset the result on
        // failure too, not just leave it untouched.
        loop.frames = 99;
        EXPECT_EQ(Decode(c.bytes, loop), c.expected) << c.name;
        EXPECT_EQ(loop.frames, 0) << c.name << ": a refused file leaves nothing behind";
        EXPECT_EQ(loop.SliceCount(), 0) << c.name;
    }
}

TEST(LoopFile, ShortDataKeepsWholeFramesAndCueCountsAreBounded)
{
    // A data chunk that claims 400 bytes but has 7 (one whole stereo 16-bit frame and a bit);
    // before it, a cue chunk claiming 1000 points but holding one.
    std::vector<std::uint8_t> cue = { 0xE8, 0x03, 0, 0 };
    // One cue point of 24 bytes; its last four hold the sample offset, here 1. With the four-byte
    // count before it the chunk is 28 bytes, which is the size declared for it below.
    const std::uint8_t point[24] = { 1, 0, 0, 0, 0, 0, 0, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0 };
    cue.insert(cue.end(), point, point + 24);
    const auto bytes = Riff({ Fmt(1, 2, 16), RawChunk("cue ", 28, cue),
                              RawChunk("data", 400, { 0, 0x40, 0, 0xC0, 1, 2, 3 }) });
    DecodedLoop loop;
    ASSERT_EQ(Decode(bytes, loop), kResultOk);
    // Seven bytes at four per stereo frame give one frame, and the remaining three are dropped.
    EXPECT_EQ(loop.frames, 1);
    // 0x4000 is 16384 and 0xC000 is -16384, so 16-bit samples are scaled by 1/32768. Dividing by
    // 32767 would give about 0.500015 and miss this comparison.
    EXPECT_FLOAT_EQ(loop.Sample(0, 0), 0.5f);
    EXPECT_FLOAT_EQ(loop.Sample(0, 1), -0.5f);
    EXPECT_EQ(loop.SliceCount(), 1); // the cue at frame 1 lies past the last frame
}

TEST(LoopFile, SlicePositionsAndLengthsAtTheOutputRate)
{
    LoopFileContent content = StereoContent(44100, SampleEncoding::Int16);
    content.cues = { 11025, 22050, 33075 };
    content.withLoopChunk = true;
    // Eight quarters over 44100 frames make 5512.5 frames a quarter, so each slice of 11025 frames
    // lasts two.
    content.quarters = 8.0f;
    DecodedLoop loop;
    ASSERT_EQ(Decode(BuildLoopFile(content), loop), kResultOk);

    SliceGeometry slice;
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_TRUE(GetSliceGeometry(loop, i, 44100, slice));
        EXPECT_EQ(slice.position, i * 2 * kPositionsPerQuarter) << "two quarters per slice";
        EXPECT_EQ(slice.outputStart, i * 11025);
        EXPECT_EQ(slice.outputFrames, 11025);
    }
    // At 48 kHz the slices tile 48000 frames, each within a frame of 11025 x 48000 / 44100.
    std::int64_t next = 0;
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_TRUE(GetSliceGeometry(loop, i, 48000, slice));
        // Each slice must start where the one before ended, so rounding to another rate may shift
        // a boundary but not open a gap or an overlap.
        EXPECT_EQ(slice.outputStart, next);
        EXPECT_NEAR(static_cast<double>(slice.outputFrames), 12000.0, 1.0);
        next = slice.outputStart + slice.outputFrames;
    }
    EXPECT_EQ(next, 48000);

    // Index 4 equals the slice count and is one too many. Rates are bounded at both ends: 999 is
    // too low, and kMaxOutputRate is the highest allowed.
    EXPECT_FALSE(GetSliceGeometry(loop, 4, 44100, slice));
    EXPECT_FALSE(GetSliceGeometry(loop, -1, 44100, slice));
    EXPECT_FALSE(GetSliceGeometry(loop, 0, 999, slice));
    EXPECT_FALSE(GetSliceGeometry(loop, 0, kMaxOutputRate + 1, slice));
}

TEST(LoopFile, RenderCopiesAtTheLoopRateAndInterpolatesAtOthers)
{
    LoopFileContent content;
    content.channels = { Ramp(64, 0.0f, 1.0f), Ramp(64, 0.0f, -1.0f) };
    // Float samples come back unchanged, which allows the exact comparisons below.
    content.encoding = SampleEncoding::Float32;
    content.cues = { 32 };
    DecodedLoop loop;
    ASSERT_EQ(Decode(BuildLoopFile(content), loop), kResultOk);

    // Own rate: slice 1 is frames 32-63 exactly; frames asked beyond it are zeros.
    std::vector<float> left(40, -9.0f), right(40, -9.0f);
    // The buffers are filled with -9, a value the loop does not contain, so the zeros after frame
    // 32 must have been written by the render.
    ASSERT_TRUE(RenderSlice(loop, 1, 44100, 40, left.data(), right.data()));
    for (int j = 0; j < 32; ++j)
    {
        EXPECT_EQ(left[static_cast<std::size_t>(j)], content.channels[0][static_cast<std::size_t>(32 + j)]);
        EXPECT_EQ(right[static_cast<std::size_t>(j)], content.channels[1][static_cast<std::size_t>(32 + j)]);
    }
    for (int j = 32; j < 40; ++j)
        EXPECT_EQ(left[static_cast<std::size_t>(j)], 0.0f);

    // Twice the rate: every other output frame lies halfway between two loop frames.
    std::vector<float> twice(64);
    // The right output may be null when only one channel is wanted.
    ASSERT_TRUE(RenderSlice(loop, 0, 88200, 64, twice.data(), nullptr));
    // Output 10 is loop frame 5, and output 11 is the mean of frames 5 and 6. The loop stops after
    // output 61, because output 63 would need frame 32, which belongs to the next slice.
    for (int j = 0; j + 2 < 64; j += 2)
    {
        EXPECT_FLOAT_EQ(twice[static_cast<std::size_t>(j)], content.channels[0][static_cast<std::size_t>(j / 2)]);
        EXPECT_NEAR(twice[static_cast<std::size_t>(j + 1)],
                    0.5f * (content.channels[0][static_cast<std::size_t>(j / 2)] +
                            content.channels[0][static_cast<std::size_t>(j / 2 + 1)]),
                    1e-6f);
    }

    // With one cue at 32 there are slices 0 and 1, so index 2 is refused, as is a negative frame
    // count.
    EXPECT_FALSE(RenderSlice(loop, 2, 44100, 10, left.data(), nullptr));
    EXPECT_FALSE(RenderSlice(loop, 0, 44100, -1, left.data(), nullptr));
}

} // namespace
} // namespace Morvane::Platform::Rex
