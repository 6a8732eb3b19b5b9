// Header recognition and frame reading of AIFF, AIFC and WAV files.

#include "sampleserver/AudioFile.h"

#include "SampleServerTestSupport.h"

#include "testing/TestEnvironment.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace StreamingService {
namespace {

using namespace TestFiles;
using Testing::MemoryFile;

// bigEndian is not compared, so a refused file may leave any value there.
bool IsCleared(const AudioFileHeader& h)
{
    return h.sampleRate == 0.0f && h.dataOffset == 0 && h.frames == 0 && h.fileType == 0 && h.sampleFormat == 0 &&
           h.channels == 0 && h.bytesPerSample == 0;
}

Bytes Silence(std::size_t bytes)
{
    // Parentheses matter: with braces the two values would be taken as a list of elements, not as
    // a count and a fill value.
    return Bytes(bytes, 0);
}

struct RefusedCase
{
    const char* name;
    Bytes bytes;
};

// Each case must give -1, a cleared header and a stream that still works. The images are mostly
// well formed apart from the one property named in the case, so a refusal points at that property.
TEST(ReadAudioFileHeader, RefusesWhatItCannotPlayAndLeavesTheFileOpen)
{
    // Only the tag changes; bytesPerSample keeps its default of 2, which does not fit 32-bit
    // floats.
    WavFormat floatAsTwoBytes;
    floatAsTwoBytes.tag = 3;
    WavFormat extensible;
    extensible.tag = 0xFFFE;
    WavFormat eightBit;
    eightBit.bytesPerSample = 1;
    WavFormat noRate;
    noRate.rate = 0;
    WavFormat noChannels;
    noChannels.channels = 0;
    WavFormat threeChannels;
    threeChannels.channels = 3;
    WavFormat lowByteOne; // 257 channels: its low byte alone would read as mono
    lowByteOne.channels = 257;
    AiffFormat aiff8;
    aiff8.bits = 8;
    aiff8.frames = 4;
    AiffFormat fl32;
    fl32.aifc = true;
    fl32.compression = "fl32";
    fl32.bits = 32;
    fl32.frames = 4;
    AiffFormat fourChannels;
    fourChannels.channels = 4;
    fourChannels.frames = 1;

    Bytes negativeRate = Aiff(AiffFormat { .frames = 4 }, Silence(16));
    // The rate starts at byte 28: 8 for the FORM id and size, 4 for the type, 8 for the COMM id
    // and size, and 8 for channels, frames and bits. Its first byte goes from 0x40 to 0xC0.
    negativeRate[8 + 4 + 8 + 8] |= 0x80; // sign bit of the 80-bit rate
    Bytes infiniteRate = Aiff(AiffFormat { .frames = 4 }, Silence(16));
    // Together the two bytes make the exponent 0x7fff, the largest one, which the 80-bit format
    // keeps for values that are not finite.
    infiniteRate[8 + 4 + 8 + 8] = 0x7f;
    infiniteRate[8 + 4 + 8 + 9] = 0xff;
    Bytes hugeRate = Aiff(AiffFormat { .frames = 4 }, Silence(16)); // 2^1000: finite double, not a float
    // 16383 is the exponent bias, so the field becomes 17383, or 0x43E7, stored as 0x43 and 0xE7.
    // The mantissa of 44,100 stays, and the value is far above the float limit of about 2^128.
    hugeRate[8 + 4 + 8 + 8] = static_cast<std::uint8_t>((16383 + 1000) >> 8);
    hugeRate[8 + 4 + 8 + 9] = static_cast<std::uint8_t>(16383 + 1000);
    // The body is 12 bytes long, 4 short of the 16 that a standard fmt chunk has.
    Bytes shortFmt = Container("RIFF", "WAVE", { Chunk("fmt ", Bytes(12, 1), false), Chunk("data", Silence(8), false) }, false);
    Bytes farData = Container("FORM", "AIFF", { AiffComm(AiffFormat { .frames = 1 }), AiffSsnd(Silence(4), 0) }, true);
    // The last 12 bytes are the SSND offset, the block size and 4 bytes of sound, so this is the
    // top byte of the big-endian offset, which becomes 0x7f000000.
    farData[farData.size() - 12] = 0x7f; // SSND offset field: far past the end

    // Data sizes are chosen to keep other reasons for refusal away where possible: the
    // three-channel WAV has 18 bytes, exactly three frames of 6, and the fl32 file has 32 bytes,
    // exactly four stereo frames of 8.
    const std::vector<RefusedCase> cases = {
        { "8-bit AIFF", Aiff(aiff8, Silence(8)) },
        { "AIFC fl32", Aiff(fl32, Silence(32)) },
        { "four-channel AIFF", Aiff(fourChannels, Silence(8)) },
        { "negative AIFF rate", negativeRate },
        { "infinite AIFF rate", infiniteRate },
        { "AIFF rate beyond a float", hugeRate },
        { "AIFF without SSND", Container("FORM", "AIFF", { AiffComm(AiffFormat { .frames = 4 }) }, true) },
        { "AIFF without COMM", Container("FORM", "AIFF", { AiffSsnd(Silence(16)) }, true) },
        { "SSND data offset past the end", farData },
        { "FORM of another type", Container("FORM", "8SVX", { AiffSsnd(Silence(16)) }, true) },
        { "WAV tag 0xFFFE", Wav(extensible, Silence(16)) },
        { "WAV tag 3 of 2 bytes", Wav(floatAsTwoBytes, Silence(16)) },
        { "8-bit WAV", Wav(eightBit, Silence(16)) },
        { "WAV rate 0", Wav(noRate, Silence(16)) },
        { "WAV of 0 channels", Wav(noChannels, Silence(16)) },
        { "WAV of 3 channels", Wav(threeChannels, Silence(18)) },
        { "WAV of 257 channels", Wav(lowByteOne, Silence(16)) },
        { "fmt chunk of 12 bytes", shortFmt },
        { "WAV without data", Container("RIFF", "WAVE", { WavFmt({}) }, false) },
        { "WAV without fmt", Container("RIFF", "WAVE", { Chunk("data", Silence(16), false) }, false) },
        { "RIFF of another type", Container("RIFF", "AVI ", { WavFmt({}), Chunk("data", Silence(16), false) }, false) },
        { "unknown container", Bytes { 'O', 'g', 'g', 'S', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "cut inside the first chunk", Bytes { 'R', 'I', 'F', 'F', 100, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm' } },
    };
    for (const RefusedCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        MemoryFile file(c.bytes);
        AudioFileHeader header;
        // Values left over from an earlier file; without them a reader that never touched the
        // header on failure could still pass IsCleared.
        header.frames = 77;
        header.channels = 2;
        EXPECT_EQ(ReadAudioFileHeader(file.Get(), &header), -1);
        EXPECT_TRUE(IsCleared(header));
        EXPECT_EQ(std::fseek(file.Get(), 0, SEEK_SET), 0) << "the file stays open for the caller";
    }
    AudioFileHeader header;
    // A null file is refused like a bad one, and the header must come back cleared as well.
    EXPECT_EQ(ReadAudioFileHeader(nullptr, &header), -1);
    EXPECT_TRUE(IsCleared(header));
}

TEST(ReadAudioFileHeader, ReadsAiffAndAifcHeaders)
{
    // 44,100 Hz as the 80-bit bytes 40 0E AC 44 00 .. 00.
    const Bytes rate = Extended(44100);
    // 44,100 is 0xAC44, whose top bit is bit 15. Extended shifts it 16 places to reach bit 31, so
    // the exponent drops from 31 to 15 and is stored as 16383 + 15 = 0x400E.
    EXPECT_EQ(rate, (Bytes { 0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0 }));

    struct Case
    {
        const char* name;
        AiffFormat format;
        std::uint8_t fileType;
        // AIFC with sowt holds little-endian samples inside a big-endian container, so this flag
        // describes the samples and not the chunk fields.
        std::uint8_t bigEndian;
        std::uint8_t sampleFormat;
    };
    // Fields left out keep the AiffFormat defaults: the twos case, for one, is stereo, 16-bit and
    // 44,100 Hz.
    const Case cases[] = {
        { "AIFF 16-bit", { .channels = 2, .frames = 3, .bits = 16, .rate = 44100 }, kFileTypeAiff, 1, kSampleFormatInt16 },
        { "AIFF 24-bit mono", { .channels = 1, .frames = 3, .bits = 24, .rate = 48000 }, kFileTypeAiff, 1, kSampleFormatInt24 },
        { "AIFF 20-bit takes 3 bytes", { .channels = 1, .frames = 3, .bits = 20, .rate = 96000 }, kFileTypeAiff, 1, kSampleFormatInt24 },
        { "AIFC NONE", { .aifc = true, .compression = "NONE", .frames = 3, .bits = 32 }, kFileTypeAifc, 1, kSampleFormatInt32 },
        { "AIFC twos", { .aifc = true, .compression = "twos", .frames = 3 }, kFileTypeAifc, 1, kSampleFormatInt16 },
        { "AIFC sowt", { .aifc = true, .compression = "sowt", .frames = 3 }, kFileTypeAifc, 0, kSampleFormatInt16 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Rounds up to whole bytes: 20 bits give 27 / 8 = 3, while 16 bits give 23 / 8 = 2.
        const int bytesPerSample = (c.format.bits + 7) / 8;
        // Three frames of sound match the count in COMM. The mono 24-bit case has 9 bytes, so its
        // SSND chunk also gets a pad byte that must not count as sound.
        MemoryFile file(Aiff(c.format, Silence(3u * c.format.channels * static_cast<unsigned>(bytesPerSample))));
        AudioFileHeader header;
        ASSERT_EQ(ReadAudioFileHeader(file.Get(), &header), 0);
        EXPECT_EQ(header.sampleRate, static_cast<float>(c.format.rate));
        EXPECT_EQ(header.fileType, c.fileType);
        EXPECT_EQ(header.bigEndian, c.bigEndian);
        EXPECT_EQ(header.sampleFormat, c.sampleFormat);
        EXPECT_EQ(header.bytesPerSample, bytesPerSample);
        EXPECT_EQ(header.channels, c.format.channels);
        EXPECT_EQ(header.frames, 3u);
        // FORM header 12, COMM 8 + 18 or 22 (+ 2 for AIFC's empty name), SSND header 16.
        EXPECT_EQ(header.dataOffset, c.format.aifc ? 12 + 8 + 24 + 16 : 12 + 8 + 18 + 16);
        // The reader has to put the position back at the start of the file after its walk through
        // the chunks.
        EXPECT_EQ(std::ftell(file.Get()), 0);
    }
}

// The frame count must come from the data bytes really present, whatever the size fields claim.
// Each block below bends one part of the layout, and the shared header is filled anew by each
// read.
TEST(ReadAudioFileHeader, WalksWavChunksAndKeepsFramesInsideTheFile)
{
    WavFormat wide; // a 40-byte fmt chunk: only its first 16 bytes count
    wide.extraBytes = 24;
    Bytes withWideFmt = Container("RIFF", "WAVE",
                                  { WavFmt(wide), Chunk("junk", Bytes(3, 9), false), Chunk("data", Silence(40), false) },
                                  false);
    AudioFileHeader header;
    {
        MemoryFile file(withWideFmt);
        ASSERT_EQ(ReadAudioFileHeader(file.Get(), &header), 0);
        // 40 data bytes at 4 bytes per stereo 16-bit frame.
        EXPECT_EQ(header.frames, 10u);
        // The fmt chunk takes 8 + 40 = 48 bytes and the junk chunk 8 + 3 + 1 = 12, which with the
        // 12-byte file header and the 8-byte data header puts the sound at byte 80.
        EXPECT_EQ(header.dataOffset, 12 + 48 + 12 + 8); // the odd junk chunk is padded
        EXPECT_EQ(header.fileType, kFileTypeWav);
        EXPECT_EQ(header.bigEndian, 0);
    }
    {
        WavFormat floats;
        // Tag 3 with 4 bytes per sample is the float form that is accepted; 20 bytes of mono then
        // hold 5 frames.
        floats.tag = 3;
        floats.bytesPerSample = 4;
        floats.channels = 1;
        MemoryFile file(Wav(floats, Silence(20)));
        ASSERT_EQ(ReadAudioFileHeader(file.Get(), &header), 0);
        EXPECT_EQ(header.sampleFormat, kSampleFormatFloat32);
        EXPECT_EQ(header.frames, 5u);
    }
    {
        // A data chunk that claims more than the file holds: frames are what is there.
        Bytes cut = Wav({}, Silence(400));
        // The full image is 44 + 400 bytes. Cutting 202 leaves 198 bytes of sound, which is 49
        // frames of 4 bytes and a half frame that must be dropped.
        cut.resize(cut.size() - 202);
        MemoryFile file(cut);
        ASSERT_EQ(ReadAudioFileHeader(file.Get(), &header), 0);
        EXPECT_EQ(header.frames, 49u);
    }
    {
        // Data before the format, and a RIFF size far beyond the file.
        Bytes early = Container("RIFF", "WAVE", { Chunk("data", Silence(8), false), WavFmt({}) }, false);
        // The RIFF size becomes 0xffffffff. Since the data chunk comes first, its 8 bytes can be
        // turned into 2 frames only after the fmt chunk has given the frame size.
        early[4] = early[5] = early[6] = early[7] = 0xff;
        MemoryFile file(early);
        ASSERT_EQ(ReadAudioFileHeader(file.Get(), &header), 0);
        EXPECT_EQ(header.frames, 2u);
    }
    {
        // An AIFF whose COMM counts more frames than its SSND holds.
        MemoryFile file(Aiff(AiffFormat { .channels = 2, .frames = 1000000 }, Silence(40)));
        ASSERT_EQ(ReadAudioFileHeader(file.Get(), &header), 0);
        // SSND holds 40 bytes, or 10 stereo 16-bit frames, and that wins over the million in COMM.
        EXPECT_EQ(header.frames, 10u);
    }
    {
        // A chunk whose size runs past the end ends the walk: the data after it is never found.
        Bytes runaway = Container("RIFF", "WAVE",
                                  { WavFmt({}), Chunk("junk", Bytes(4, 0), false), Chunk("data", Silence(8), false) },
                                  false);
        // Byte 40 is the low byte of the junk chunk's size, after the 12-byte file header, the
        // 24-byte fmt chunk and the 4-byte id. Byte 43 is the high one, so the size becomes
        // 0x7f0000f0, still positive as a signed 32-bit number.
        runaway[12 + 24 + 4] = 0xf0;
        runaway[12 + 24 + 7] = 0x7f;
        MemoryFile file(runaway);
        EXPECT_EQ(ReadAudioFileHeader(file.Get(), &header), -1);
    }
}

// Checks scaling, byte order and channel splitting with hand-made samples. The expected values are
// exact in a float, so they are compared without a tolerance.
TEST(ReadFrames, ConvertsEachFormatToFloats)
{
    struct Case
    {
        const char* name;
        Bytes file;
        std::vector<float> channel0;
        std::vector<float> channel1; // empty for mono
    };
    WavFormat mono16 { .channels = 1 };
    WavFormat stereo24 { .channels = 2, .bytesPerSample = 3 };
    WavFormat mono32 { .channels = 1, .bytesPerSample = 4 };
    WavFormat float32 { .tag = 3, .channels = 1, .bytesPerSample = 4 };
    Bytes floats;
    for (float f : { 1.5f, -0.25f })
        Little(floats, std::bit_cast<std::uint32_t>(f), 4);
    // Integers are divided by the size of their negative peak: 0x8000 gives -32768 / 32768 = -1,
    // but 0x7fff gives 32767 / 32768, just under 1. The 24-bit bytes 00 00 c0 are little-endian
    // 0xC00000, or -4194304 / 8388608 = -0.5. Floats are passed on unscaled and unclipped, which
    // 1.5 shows.
    const Case cases[] = {
        { "16-bit WAV", Wav(mono16, Samples16({ static_cast<std::int16_t>(0x8000), 0x7fff, 0, 1 })),
          { -1.0f, 32767.0f / 32768.0f, 0.0f, 1.0f / 32768.0f }, {} },
        { "24-bit stereo WAV", Wav(stereo24, { 0x00, 0x00, 0x80, 0xff, 0xff, 0x7f, 0x01, 0x00, 0x00, 0x00, 0x00, 0xc0 }),
          { -1.0f, 1.0f / 8388608.0f }, { 8388607.0f / 8388608.0f, -0.5f } },
        { "32-bit WAV", Wav(mono32, { 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x40 }), { -1.0f, 0.5f }, {} },
        { "float WAV keeps its values", Wav(float32, floats), { 1.5f, -0.25f }, {} },
        { "16-bit AIFF (big-endian)", Aiff({ .channels = 2, .frames = 2 }, { 0x80, 0x00, 0x40, 0x00, 0x7f, 0xff, 0xff, 0xff }),
          { -1.0f, 32767.0f / 32768.0f }, { 0.5f, -1.0f / 32768.0f } },
        { "24-bit AIFC sowt (little-endian)",
          Aiff({ .aifc = true, .compression = "sowt", .channels = 1, .frames = 2, .bits = 24 }, { 0x00, 0x00, 0xc0, 0x00, 0x00, 0x40 }),
          { -0.5f, 0.5f }, {} },
        { "32-bit AIFF", Aiff({ .channels = 1, .frames = 1, .bits = 32 }, { 0xc0, 0x00, 0x00, 0x00 }), { -0.5f }, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MemoryFile file(c.file);
        AudioFileHeader header;
        ASSERT_EQ(ReadAudioFileHeader(file.Get(), &header), 0);
        AudioFileHelper helper(file.Get(), header);
        const auto n = static_cast<std::int32_t>(c.channel0.size());
        // One slot more than the frames asked for, filled with 7, reveals a write past the end.
        std::vector<float> out0(c.channel0.size() + 1, 7.0f);
        std::vector<float> out1(c.channel0.size() + 1, 7.0f);
        // Room for the raw file bytes; the largest case needs 12, for two stereo 24-bit frames.
        std::vector<std::uint8_t> bytes(64);
        EXPECT_EQ(helper.ReadFrames(out0.data(), out1.data(), bytes.data(), n, 0), n);
        for (std::size_t i = 0; i < c.channel0.size(); ++i)
        {
            EXPECT_EQ(out0[i], c.channel0[i]) << "frame " << i;
            // For a mono file the second output must stay untouched, so it still holds the 7 from
            // above.
            EXPECT_EQ(out1[i], c.channel1.empty() ? 7.0f : c.channel1[i]) << "frame " << i;
        }
        EXPECT_EQ(out0[c.channel0.size()], 7.0f) << "no frame beyond n is written";
    }
}

// A block that runs over the end is filled up with zeros, and the return value counts just the
// real frames. A block wholly past the end must not touch the file at all.
TEST(ReadFrames, FramesPastTheEndAreZeroAndNeverRead)
{
    const Morvane::Testing::ScopedTempFolder folder("kelto-readframes");
    const auto path = folder.Path() / "short.wav";
    Testing::WriteBytes(path, Wav({}, Testing::CountingStereo16(20000, 1)));
    auto counter = std::make_shared<Testing::ReadCounter>();
    std::FILE* file = Testing::OpenCountingFile(path, counter);
    ASSERT_NE(file, nullptr);
    AudioFileHeader header;
    ASSERT_EQ(ReadAudioFileHeader(file, &header), 0);
    ASSERT_EQ(header.frames, 20000u);
    const AudioFileHelper helper(file, header);

    std::vector<float> out0(kBlockFrames, 5.0f);
    std::vector<float> out1(kBlockFrames, 5.0f);
    std::vector<std::uint8_t> bytes(StreamServer::kScratchBytes, 0xee);
    // Starting at frame 1000 of 20,000 leaves 19,000 real frames.
    EXPECT_EQ(helper.ReadFrames(out0.data(), out1.data(), bytes.data(), kBlockFrames, 1000), 19000);
    // Index 18999 is file frame 19999, the last one there is.
    for (int i : { 0, 1, 18999 })
    {
        EXPECT_EQ(out0[i], Testing::CountingValue(1000 + i, 0, 1));
        EXPECT_EQ(out1[i], Testing::CountingValue(1000 + i, 1, 1));
    }
    EXPECT_TRUE(std::all_of(out0.begin() + 19000, out0.end(), [](float v) { return v == 0.0f; }));
    EXPECT_TRUE(std::all_of(out1.begin() + 19000, out1.end(), [](float v) { return v == 0.0f; }));
    // The rest of the block: 19,000 + 13,768 = 32,768 frames, which ties the test to that value of
    // kBlockFrames.
    EXPECT_EQ(std::count(out0.begin() + 19000, out0.end(), 0.0f), 13768);

    const int readsBefore = counter->reads.load();
    // The 5s are put back because zeros left by the first call could hide a second call that
    // writes nothing.
    std::fill(out0.begin(), out0.end(), 5.0f);
    EXPECT_EQ(helper.ReadFrames(out0.data(), out1.data(), bytes.data(), kBlockFrames, 40000), 0);
    EXPECT_EQ(counter->reads.load(), readsBefore) << "nothing is read past the end";
    EXPECT_TRUE(std::all_of(out0.begin(), out0.end(), [](float v) { return v == 0.0f; }));
    std::fclose(file);
}

// Files written by JUCE's own writers read back with JUCE's readers' values.
TEST(ReadFrames, MatchesJuceReadersOnJuceWrittenFiles)
{
    const Morvane::Testing::ScopedTempFolder folder("kelto-juce-files");
    constexpr int kFrames = 5000;
    juce::AudioBuffer<float> source(2, kFrames);
    for (int i = 0; i < kFrames; ++i)
    {
        // The channels carry different shapes, a sine and a growing square wave, so swapped or
        // mixed channels show up.
        source.setSample(0, i, 0.8f * std::sin(0.01f * static_cast<float>(i)));
        source.setSample(1, i, (i % 200 < 100 ? 0.6f : -0.6f) * static_cast<float>(i) / kFrames);
    }
    struct Case
    {
        const char* name;
        bool aiff;
        int bits;
    };
    for (const Case& c : { Case { "WAV 16", false, 16 }, Case { "WAV 24", false, 24 }, Case { "AIFF 16", true, 16 },
                           Case { "AIFF 24", true, 24 } })
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<juce::AudioFormat> format;
        if (c.aiff)
            format = std::make_unique<juce::AiffAudioFormat>();
        else
            format = std::make_unique<juce::WavAudioFormat>();
        const juce::File file(juce::String((folder.Path() / (std::string("sample") + (c.aiff ? ".aif" : ".wav"))).string()));
        // Both bit depths of a format use the same file name, and a JUCE output stream opened on
        // an existing file appends to it.
        file.deleteFile();
        {
            // This block destroys the writer before anything reads the file, since JUCE's writers
            // finish the header and flush when they are destroyed.
            auto stream = file.createOutputStream();
            ASSERT_NE(stream, nullptr);
            std::unique_ptr<juce::AudioFormatWriter> writer(
                format->createWriterFor(stream.get(), 48000.0, 2, c.bits, {}, 0));
            // Checked before the release below: when no writer is made, the stream still belongs
            // to its unique_ptr and is freed there.
            ASSERT_NE(writer, nullptr);
            stream.release(); // the writer owns it now
            ASSERT_TRUE(writer->writeFromAudioSampleBuffer(source, 0, kFrames));
        }
        juce::AudioBuffer<float> expected(2, kFrames);
        {
            // The true argument lets JUCE delete the stream if no reader can be made; otherwise
            // the reader owns it.
            std::unique_ptr<juce::AudioFormatReader> reader(format->createReaderFor(file.createInputStream().release(), true));
            ASSERT_NE(reader, nullptr);
            ASSERT_TRUE(reader->read(&expected, 0, kFrames, 0, true, true));
        }

        AudioFileHeader header;
        std::FILE* handle = Testing::OpenSample(file.getFullPathName().toStdString(), header);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(header.frames, static_cast<std::uint32_t>(kFrames));
        EXPECT_EQ(header.sampleRate, 48000.0f);
        EXPECT_EQ(header.bytesPerSample, c.bits / 8);
        const AudioFileHelper helper(handle, header);
        std::vector<float> out0(kFrames);
        std::vector<float> out1(kFrames);
        // Sized for 4 bytes per sample, 40,000 bytes in all; the 24-bit cases would need 30,000
        // even in one piece.
        std::vector<std::uint8_t> bytes(kFrames * 2 * 4);
        // In two pieces, the second from an odd frame.
        helper.ReadFrames(out0.data(), out1.data(), bytes.data(), 1234, 0);
        // The outputs move on by 1234 as well, so 1234 + 3766 frames fill all 5000 without a gap.
        // In a 24-bit stereo file this piece starts 1234 * 6 = 7404 bytes into the sound, which
        // tests the seek.
        helper.ReadFrames(out0.data() + 1234, out1.data() + 1234, bytes.data(), kFrames - 1234, 1234);
        for (int i = 0; i < kFrames; ++i)
        {
            // Equality is exact, so the scaling must agree with JUCE's to the last bit.
            ASSERT_EQ(out0[i], expected.getSample(0, i)) << "frame " << i;
            ASSERT_EQ(out1[i], expected.getSample(1, i)) << "frame " << i;
        }
        CloseFileCounted(handle);
    }
}

} // namespace
} // namespace StreamingService
