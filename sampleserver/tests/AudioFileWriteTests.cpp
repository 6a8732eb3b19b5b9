// WAV writing and rate conversion.

#include "sampleserver/AudioFile.h"

#include "SampleServerTestSupport.h"

#include "testing/TestEnvironment.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <bit>
#include <cmath>
#include <complex>
#include <fstream>
#include <iterator>
#include <limits>

namespace StreamingService {
namespace {

using Morvane::Testing::ScopedTempFolder;
using TestFiles::Bytes;

// Checks AudioFileHelper's WAV output at three levels: the 44 header bytes, the sample bytes
// WriteFrames stores, and whole files read back through JUCE or through the server's own reader.
// WavHeader supplies the description that both FillAifHeader and WriteFrames work from, so header
// and data agree on format and channels. Tests that build a file on disk write the 44 bytes first,
// then the frames, and close the file before reading it back. The ReadResampled tests feed such
// files through rate conversion and measure length, pitch and level of the copy. Le32 and Le16
// assemble little-endian fields byte by byte, whatever the host's byte order or alignment.
std::uint32_t Le32(const std::uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t { p[3] } << 24);
}

std::uint16_t Le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// The sample width is derived from the format, so the two cannot disagree within a test. The data
// offset is fixed behind the 44-byte header; tests that read sample bytes directly rely on that
// position.
AudioFileHeader WavHeader(int channels, std::uint8_t format, std::uint32_t frames, float rate = 44100.0f)
{
    AudioFileHeader header;
    header.sampleRate = rate;
    header.frames = frames;
    header.fileType = kFileTypeWav;
    header.sampleFormat = format;
    header.channels = static_cast<std::int8_t>(channels);
    header.bytesPerSample = static_cast<std::int8_t>(SampleFormatBytes(format));
    header.dataOffset = AudioFileHelper::kWavHeaderBytes;
    return header;
}

TEST(FillAifHeader, WritesTheWavFields)
{
    std::uint8_t bytes[44];
    // 1000 mono frames of 2 bytes give 2000 data bytes. The RIFF size adds the 36 header bytes
    // that follow its own field, hence 2036, and the byte rate is 44100 * 2 = 88200.
    ASSERT_EQ(AudioFileHelper::FillAifHeader(WavHeader(1, kSampleFormatInt16, 1000), bytes), 0);
    EXPECT_EQ(std::memcmp(bytes, "RIFF", 4), 0);
    EXPECT_EQ(Le32(bytes + 4), 2036u);
    EXPECT_EQ(std::memcmp(bytes + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(Le32(bytes + 16), 16u);
    EXPECT_EQ(Le16(bytes + 20), 1);
    EXPECT_EQ(Le16(bytes + 22), 1);
    EXPECT_EQ(Le32(bytes + 24), 44100u);
    EXPECT_EQ(Le32(bytes + 28), 88200u);
    EXPECT_EQ(Le16(bytes + 32), 2);
    EXPECT_EQ(Le16(bytes + 34), 16);
    EXPECT_EQ(std::memcmp(bytes + 36, "data", 4), 0);
    EXPECT_EQ(Le32(bytes + 40), 2000u);

    // Stereo float takes 2 * 4 = 8 bytes per frame. The rate of 48000.7 has a fraction because the
    // header field is an integer, which shows whether the value is cut or rounded.
    ASSERT_EQ(AudioFileHelper::FillAifHeader(WavHeader(2, kSampleFormatFloat32, 10, 48000.7f), bytes), 0);
    EXPECT_EQ(Le16(bytes + 20), 3) << "float data has tag 3";
    EXPECT_EQ(Le32(bytes + 24), 48000u) << "the rate is truncated";
    EXPECT_EQ(Le16(bytes + 32), 8);

    // 4294967295 frames of 8 bytes need about 34 GB, far beyond a 32-bit size field. The call has
    // to report this instead of storing a wrapped size.
    EXPECT_EQ(AudioFileHelper::FillAifHeader(WavHeader(2, kSampleFormatInt32, 0xffffffffu), bytes), -1)
        << "a data size beyond 32 bits does not fit the header";
}

// Converts the floats through WriteFrames into an in-memory file and returns the data bytes.
Bytes Stored(const std::vector<float>& values, std::uint8_t format)
{
    // Four bytes per value cover the widest format. The 64 extra bytes hold the 44 bytes in front
    // of the data and leave 20 to spare behind it, for instance for a pad byte.
    std::vector<std::uint8_t> image(64 + values.size() * 4);
    std::FILE* file = fmemopen(image.data(), image.size(), "w+b");
    const AudioFileHelper helper(file, WavHeader(1, format, static_cast<std::uint32_t>(values.size())));
    std::vector<std::uint8_t> buffer(values.size() * 4);
    EXPECT_EQ(helper.WriteFrames(values.data(), nullptr, buffer.data(), static_cast<std::int32_t>(values.size()), 0), 0);
    // The stream is buffered, so the image is complete only once fclose has flushed it. Reading
    // the bytes before this line could return zeros.
    std::fclose(file);
    const std::size_t size = values.size() * static_cast<std::size_t>(SampleFormatBytes(format));
    // No header is written here, yet the data starts at 44 because WriteFrames places frame 0 at
    // the header's data offset. The result is cut to the exact data size, which leaves out a pad
    // byte.
    return Bytes(image.begin() + 44, image.begin() + 44 + static_cast<std::ptrdiff_t>(size));
}

TEST(WriteFrames, LimitsAndStoresEachFormat)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Bytes sixteen = Stored({ 1.5f, 1.0f, -1.0f, 0.5f, nan }, kSampleFormatInt16);
    // Values are limited to 0.9999, scaled by 32767 and truncated toward zero: 1.5 gives 0.9999 *
    // 32767 = 32763.7, stored as 32763, and 0.5 gives 16383.5, stored as 16383. NaN ends up at the
    // lower limit.
    const std::int16_t expected16[] = { 32763, 32763, -32763, 16383, -32763 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(static_cast<std::int16_t>(Le16(sixteen.data() + 2 * i)), expected16[i]) << "value " << i;

    // -0.5 * 8388607 is -4194303.5, truncated to -4194303. In 24-bit two's complement that is
    // 0xC00001, stored low byte first.
    EXPECT_EQ(Stored({ -0.5f }, kSampleFormatInt24), (Bytes { 0x01, 0x00, 0xC0 }));
    const Bytes thirtyTwo = Stored({ 0.5f, 2.0f }, kSampleFormatInt32);
    // A float cannot hold 2^31 - 1 and rounds it to 2^31, so 0.5 comes out as exactly 2^30. The
    // input 2.0 is limited to 0.9999 first, which keeps the product inside the int32 range.
    EXPECT_EQ(static_cast<std::int32_t>(Le32(thirtyTwo.data())), 1 << 30);
    EXPECT_EQ(static_cast<std::int32_t>(Le32(thirtyTwo.data() + 4)), static_cast<std::int32_t>(0.9999f * 2147483648.0));

    const Bytes floats = Stored({ 1.5f, -3.0f }, kSampleFormatFloat32);
    EXPECT_EQ(std::bit_cast<float>(Le32(floats.data())), 1.5f) << "float data is not limited";
    EXPECT_EQ(std::bit_cast<float>(Le32(floats.data() + 4)), -3.0f);
}

TEST(WriteFrames, ReportsAFailedWrite)
{
    // On Linux, writes to /dev/full fail with a "no space" error, which gives a repeatable failure
    // without filling a disk.
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    // Without a buffer the error appears in the write itself. With one, these few bytes could sit
    // in memory and fail only at fclose, after WriteFrames had returned.
    std::setvbuf(full, nullptr, _IONBF, 0);
    const AudioFileHelper helper(full, WavHeader(1, kSampleFormatInt16, 4));
    const float frames[4] = {};
    std::uint8_t buffer[16];
    EXPECT_EQ(helper.WriteFrames(frames, nullptr, buffer, 4, 0), -1);
    std::fclose(full);
}

// Our writer's files read back through JUCE's WAV reader.
TEST(WriteFrames, JuceReadsTheWrittenFile)
{
    const ScopedTempFolder folder("kelto-wav-writer");
    constexpr int kFrames = 3000;
    std::vector<float> left(kFrames);
    std::vector<float> right(kFrames);
    for (int i = 0; i < kFrames; ++i)
    {
        // The two channels carry different signals, so swapped or mixed channels are noticed. The
        // sine stays within 0.7 and the ramp runs from -0.3 to about -0.1, so the limit at 0.9999
        // never alters a sample.
        left[i] = 0.7f * std::sin(0.02f * static_cast<float>(i));
        right[i] = -0.3f + 0.0002f * static_cast<float>(i % 1000);
    }
    for (std::uint8_t format : { kSampleFormatInt16, kSampleFormatInt24, kSampleFormatInt32, kSampleFormatFloat32 })
    {
        SCOPED_TRACE(static_cast<int>(format));
        const auto path = folder.Path() / ("out" + std::to_string(format) + ".wav");
        std::FILE* file = std::fopen(path.c_str(), "wb");
        const AudioFileHeader header = WavHeader(2, format, kFrames, 96000.0f);
        std::uint8_t wav[44];
        ASSERT_EQ(AudioFileHelper::FillAifHeader(header, wav), 0);
        ASSERT_EQ(std::fwrite(wav, 1, 44, file), 44u);
        const AudioFileHelper helper(file, header);
        std::vector<std::uint8_t> buffer(1000 * 8);
        // Three blocks of 1000 frames. The last argument is the block's first frame in the file,
        // so it has to advance together with the source pointers; the conversion buffer is reused
        // for each block.
        for (int first = 0; first < kFrames; first += 1000)
            ASSERT_EQ(helper.WriteFrames(left.data() + first, right.data() + first, buffer.data(), 1000, first), 0);
        // Closing flushes the remaining bytes; JUCE opens the file by its path and would otherwise
        // see it cut short.
        std::fclose(file);

        juce::WavAudioFormat wavFormat;
        // The reader takes ownership of the stream, hence release(). The true makes JUCE delete
        // the stream as well if it cannot open it as WAV.
        std::unique_ptr<juce::AudioFormatReader> reader(
            wavFormat.createReaderFor(juce::File(juce::String(path.string())).createInputStream().release(), true));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->sampleRate, 96000.0);
        EXPECT_EQ(reader->numChannels, 2u);
        EXPECT_EQ(reader->lengthInSamples, kFrames);
        EXPECT_EQ(reader->usesFloatingPointData, format == kSampleFormatFloat32);
        juce::AudioBuffer<float> read(2, kFrames);
        ASSERT_TRUE(reader->read(&read, 0, kFrames, 0, true, true));
        // Stored scaled by 2^n - 1 and truncated, read back scaled by 2^n.
        const float step = format == kSampleFormatInt16 ? 2.0f / 32768.0f : 1.0e-6f;
        for (int i = 0; i < kFrames; i += 7)
        {
            // Worked for 16 bits: 0.7 * 32767 = 22936.9 is stored as 22936 and read back as 22936
            // / 32768 = 0.69995. That is 0.00005 off, inside the tolerance of two steps, 0.00006.
            ASSERT_NEAR(read.getSample(0, i), left[i], step) << "frame " << i;
            ASSERT_NEAR(read.getSample(1, i), right[i], step) << "frame " << i;
        }
    }
}

// A data chunk of odd size (24-bit mono, an odd number of frames) is followed by its pad
// byte, and the RIFF size counts it, whether the frames come in one write or in several; so
// written directly and as a rate-converted copy.
TEST(WriteFrames, OddDataIsPaddedAndTheRiffSizeCountsThePad)
{
    const ScopedTempFolder folder("kelto-wav-pad");
    // An ASSERT inside the lambda leaves only the lambda, so after a failed check the calling test
    // still goes on to its next row.
    auto checkFile = [](const std::filesystem::path& path, std::uint32_t dataBytes, std::uint32_t frames) {
        std::ifstream stream(path, std::ios::binary);
        const Bytes file((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        // The size fields at offsets 4 and 40 are read below, so the file must hold at least the
        // full header.
        ASSERT_GE(file.size(), 44u);
        EXPECT_EQ(file.size() % 2, 0u) << "chunks end on even offsets";
        EXPECT_EQ(Le32(file.data() + 4), file.size() - 8) << "the RIFF size is the file after its first 8 bytes";
        EXPECT_EQ(Le32(file.data() + 40), dataBytes) << "the data size leaves the pad out";
        juce::WavAudioFormat wavFormat;
        std::unique_ptr<juce::AudioFormatReader> reader(
            wavFormat.createReaderFor(juce::File(juce::String(path.string())).createInputStream().release(), true));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->lengthInSamples, frames);
    };
    // Three mono 24-bit frames make 9 data bytes: the file is 44 + 9 + 1 = 54 bytes, the RIFF size
    // 46 and the data size 9. The row with 4 frames breaks off after 3 bytes but totals 12, so no
    // pad may be left at its end.
    const struct
    {
        int channels;
        std::uint8_t format;
        std::uint32_t frames;
        std::int32_t firstWrite; // frames of the first of two writes
    } rows[] = {
        { 1, kSampleFormatInt24, 3, 3 },  { 1, kSampleFormatInt24, 5, 2 }, { 1, kSampleFormatInt24, 4, 1 },
        { 2, kSampleFormatInt24, 3, 1 },  { 1, kSampleFormatInt16, 3, 2 }, { 2, kSampleFormatFloat32, 1, 1 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.channels << " channels, format " << int { row.format } << ", "
                                        << row.frames << " frames");
        const auto path = folder.Path() / "odd.wav";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        const AudioFileHeader header = WavHeader(row.channels, row.format, row.frames);
        std::uint8_t wav[44];
        ASSERT_EQ(AudioFileHelper::FillAifHeader(header, wav), 0);
        ASSERT_EQ(std::fwrite(wav, 1, 44, file), 44u);
        const std::vector<float> left(row.frames, 0.25f);
        const std::vector<float> right(row.frames, -0.25f);
        std::vector<std::uint8_t> buffer(row.frames * 8 + 8);
        const AudioFileHelper helper(file, header);
        // This is 0 in the rows whose first write takes all frames, so they also check that an
        // empty write succeeds and leaves the finished file valid.
        const auto rest = static_cast<std::int32_t>(row.frames) - row.firstWrite;
        EXPECT_EQ(helper.WriteFrames(left.data(), right.data(), buffer.data(), row.firstWrite, 0), 0);
        EXPECT_EQ(helper.WriteFrames(left.data() + row.firstWrite, right.data() + row.firstWrite, buffer.data(), rest,
                                     row.firstWrite),
                  0);
        std::fclose(file);
        checkFile(path, row.frames * static_cast<std::uint32_t>(header.BytesPerFrame()), row.frames);
    }

    // 1001 frames of 24-bit mono at 44.1 kHz become 1089 frames at 48 kHz: 3267 data bytes.
    const auto sourcePath = folder.Path() / "mono24.wav";
    {
        std::FILE* file = std::fopen(sourcePath.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        const AudioFileHeader header = WavHeader(1, kSampleFormatInt24, 1001);
        std::uint8_t wav[44];
        ASSERT_EQ(AudioFileHelper::FillAifHeader(header, wav), 0);
        ASSERT_EQ(std::fwrite(wav, 1, 44, file), 44u);
        const std::vector<float> samples(1001, 0.25f);
        std::vector<std::uint8_t> buffer(1001 * 3);
        EXPECT_EQ(AudioFileHelper(file, header).WriteFrames(samples.data(), nullptr, buffer.data(), 1001, 0), 0);
        // The source must be closed before OpenSample reads it below, or its last bytes may still
        // be in the stream buffer.
        std::fclose(file);
    }
    AudioFileHeader source;
    std::FILE* in = Testing::OpenSample(sourcePath, source);
    ASSERT_NE(in, nullptr);
    const auto targetPath = folder.Path() / "mono24-48k.wav";
    std::FILE* out = std::fopen(targetPath.c_str(), "w+b");
    ASSERT_NE(out, nullptr);
    AudioFileHeader target;
    EXPECT_EQ(ReadResampled(in, source, out, &target, 48000.0f), 0);
    std::fclose(out);
    CloseFileCounted(in);
    // 1001 * 48000 / 44100 is 1089.5, rounded down to whole frames. An odd count of 3-byte frames
    // gives an odd data size, so the converted copy needs a pad byte as well.
    EXPECT_EQ(target.frames, 1089u);
    checkFile(targetPath, target.frames * 3, target.frames);
}

// A stereo file of `frames` frames of a sine at `hertz`.
std::filesystem::path WriteSine(const std::filesystem::path& folder, std::uint32_t rate, std::int64_t frames,
                                double hertz, std::uint8_t format = kSampleFormatInt16)
{
    // Only the rate enters the name, so a second call with the same rate and folder replaces the
    // earlier file.
    const auto path = folder / ("sine" + std::to_string(rate) + ".wav");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const AudioFileHeader header = WavHeader(2, format, static_cast<std::uint32_t>(frames), static_cast<float>(rate));
    std::uint8_t wav[44];
    AudioFileHelper::FillAifHeader(header, wav);
    std::fwrite(wav, 1, 44, file);
    std::vector<float> left(static_cast<std::size_t>(frames));
    std::vector<float> right(static_cast<std::size_t>(frames));
    for (std::int64_t i = 0; i < frames; ++i)
    {
        left[static_cast<std::size_t>(i)] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * hertz * static_cast<double>(i) / rate));
        // The right channel is the left one inverted. Any mixing of the two during conversion
        // would weaken both and break the mirror relation the test checks later.
        right[static_cast<std::size_t>(i)] = -left[static_cast<std::size_t>(i)];
    }
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(frames) * 8);
    const AudioFileHelper helper(file, header);
    helper.WriteFrames(left.data(), right.data(), buffer.data(), static_cast<std::int32_t>(frames), 0);
    std::fclose(file);
    return path;
}

// The frequency of the strongest bin of a Goertzel scan around `around` (0.5 Hz steps).
double PeakFrequency(const std::vector<float>& x, double rate, double around)
{
    double best = 0.0;
    // Starting below zero lets the first bin win even when the input is silent, so the result is a
    // scanned frequency.
    double bestPower = -1.0;
    for (double f = around - 20.0; f <= around + 20.0; f += 0.5)
    {
        std::complex<double> sum;
        const double w = 2.0 * M_PI * f / rate;
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            // Hann window keeps the neighbouring bins apart.
            const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(x.size()));
            // Each sample is turned back by the phase the tested frequency would have reached.
            // Where the tone matches, the terms line up and the sum grows; elsewhere they cancel.
            sum += std::polar(window * x[i], -w * static_cast<double>(i));
        }
        if (std::norm(sum) > bestPower)
        {
            bestPower = std::norm(sum);
            best = f;
        }
    }
    return best;
}

TEST(ReadResampled, Converts48kStereoTo44k1)
{
    const ScopedTempFolder folder("kelto-resample");
    constexpr std::int64_t kFrames = 48000;
    const auto sourcePath = WriteSine(folder.Path(), 48000, kFrames, 1000.0);
    AudioFileHeader source;
    std::FILE* in = Testing::OpenSample(sourcePath, source);
    ASSERT_NE(in, nullptr);
    const auto targetPath = folder.Path() / "target.wav";
    // Opened through the counted layer, so it has to be closed with CloseFileCounted. Targets
    // opened with plain fopen in the other tests are closed with fclose.
    std::FILE* out = OpenFileRetrying(targetPath.c_str(), "w+b");
    ASSERT_NE(out, nullptr);

    AudioFileHeader target;
    ASSERT_EQ(ReadResampled(in, source, out, &target, 44100.0f), 0);
    CloseFileCounted(out);
    CloseFileCounted(in);
    // 0.91875 is 44100 / 48000, so one second at 48 kHz becomes 44100 frames.
    EXPECT_EQ(target.frames, static_cast<std::uint32_t>(std::floor(kFrames * 0.91875)));
    EXPECT_EQ(target.sampleRate, 44100.0f);
    EXPECT_EQ(target.sampleFormat, kSampleFormatInt16);
    EXPECT_EQ(target.channels, 2);
    EXPECT_EQ(target.dataOffset, 44);
    EXPECT_EQ(target.fileType, kFileTypeWav);

    // The copy reads back as a WAV of that header, and the tone stays at 1 kHz.
    AudioFileHeader reread;
    std::FILE* copy = Testing::OpenSample(targetPath, reread);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(reread.frames, target.frames);
    EXPECT_EQ(reread.sampleRate, 44100.0f);
    EXPECT_EQ(reread.dataOffset, 44);
    const AudioFileHelper helper(copy, reread);
    std::vector<float> left(reread.frames);
    std::vector<float> right(reread.frames);
    std::vector<std::uint8_t> bytes(reread.frames * 4);
    helper.ReadFrames(left.data(), right.data(), bytes.data(), static_cast<std::int32_t>(reread.frames), 0);
    CloseFileCounted(copy);
    // Frames 4000 to 20383 stay clear of both ends of the 44100-frame copy, so edge effects of the
    // conversion do not enter the measurement.
    const std::vector<float> middle(left.begin() + 4000, left.begin() + 4000 + 16384);
    // Samples copied without conversion but labelled 44.1 kHz would sound at 1000 * 0.91875 =
    // 918.75 Hz. That lies outside the scanned 980 to 1020 Hz, so the peak could not land near
    // 1000.
    EXPECT_NEAR(PeakFrequency(middle, 44100.0, 1000.0), 1000.0, 2.0);
    float peak = 0.0f;
    for (float v : middle)
        peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(peak, 0.5f, 0.02f) << "the level survives";
    // The tolerance is two 16-bit steps, which leaves room for each channel being rounded on its
    // own.
    EXPECT_NEAR(right[5000], -left[5000], 1.0f / 16384) << "channels are converted separately";
}

TEST(ReadResampled, RefusesItsOwnRateAndUnusableInput)
{
    const ScopedTempFolder folder("kelto-resample-refused");
    const auto sourcePath = WriteSine(folder.Path(), 44100, 1000, 440.0);
    AudioFileHeader source;
    std::FILE* in = Testing::OpenSample(sourcePath, source);
    ASSERT_NE(in, nullptr);
    const auto targetPath = folder.Path() / "target.wav";
    std::FILE* out = std::fopen(targetPath.c_str(), "w+b");
    AudioFileHeader target;
    // A non-zero value beforehand shows that the refused call itself resets the frame count.
    target.frames = 5;
    EXPECT_EQ(ReadResampled(in, source, out, &target, 44100.0f), -1);
    EXPECT_EQ(target.frames, 0u);
    EXPECT_EQ(std::ftell(out), 0) << "nothing is written";
    EXPECT_EQ(ReadResampled(in, source, out, &target, 0.0f), -1);
    // NaN makes every ordered comparison false, so a plain test for a rate of zero or less would
    // let it through.
    EXPECT_EQ(ReadResampled(in, source, out, &target, std::numeric_limits<float>::quiet_NaN()), -1);
    std::fclose(out);

    // A header that claims far more frames than the file holds sizes nothing by it.
    AudioFileHeader lying = source;
    lying.frames = 0xfffffff0u;
    out = std::fopen(targetPath.c_str(), "w+b");
    ASSERT_EQ(ReadResampled(in, lying, out, &target, 22050.0f), 0);
    // The 1000 frames really in the file, halved by going from 44100 to 22050, give 500. The count
    // claimed in the header plays no part.
    EXPECT_EQ(target.frames, 500u);
    std::fclose(out);

    // A target that cannot take the data fails the call.
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    // This stream keeps its buffer, so the call has to notice the error itself before the later
    // fclose. The source was already read by the conversion above and is not rewound here, so
    // ReadResampled must find its own start.
    EXPECT_EQ(ReadResampled(in, source, full, &target, 48000.0f), -1);
    std::fclose(full);
    CloseFileCounted(in);
}

} // namespace
} // namespace StreamingService
