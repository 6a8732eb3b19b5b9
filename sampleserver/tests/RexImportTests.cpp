// REX import through the built library stand-in: slice files as JUCE reads them, lengths at
// another rate, the failures that write nothing, and the library's load and unload.

#include "sampleserver/RexImport.h"

#include "base/core/Resources.h"
#include "platform/rex/LoopFile.h"
#include "testing/TestEnvironment.h"

#include "SampleServerTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <dlfcn.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace StreamingService {
namespace {

namespace Rex = Morvane::Platform::Rex;
namespace fs = std::filesystem;
using Morvane::Testing::ScopedTempFolder;

// Feeds generated loop files to ExportRexSlices and checks the returned code, the slice list and
// the files left on disk. EightSliceLoop makes the content, Rex::BuildLoopFile turns it into
// bytes, and the fixture writes those to a temporary folder and runs the import on them. The
// import works only while the library is loaded, so the fixture holds one load for the length of
// each test. The last test stands outside the fixture because it has to start with no load at all.
constexpr int kSliceFrames = 1000;
constexpr int kSlices = 8;

// Used with RTLD_NOLOAD, which asks whether this file is already in the process and does not bring
// it in.
const std::string kBuiltLibrary = std::string(KELTO_BINARY_DIR) + "/resources/" + Rex::kLibraryRelativePath;

// Channel c, frame i of the test loop: full scale and beyond at a few frames, a ramp elsewhere.
float LoopValue(int i, int c)
{
    // The special frames match i over the whole loop, so they occur in the first slice only. The
    // ramp runs from -1000 to 999 before the division by 1001, so it stays strictly inside full
    // scale: frame 0 gives about -0.999 on channel 0 and 0.749 on channel 1.
    switch (i)
    {
        case 10: return c == 0 ? 1.0f : -1.0f;
        case 11: return c == 0 ? 1.5f : -1.5f;
        case 12: return c == 0 ? 0.5f : -0.5f;
        default: return (c == 0 ? 1.0f : -0.75f) * static_cast<float>((i * 37) % 2000 - 1000) / 1001.0f;
    }
}

Rex::LoopFileContent EightSliceLoop()
{
    Rex::LoopFileContent content;
    content.encoding = Rex::SampleEncoding::Float32;
    content.channels.assign(2, std::vector<float>(kSlices * kSliceFrames));
    for (int i = 0; i < kSlices * kSliceFrames; ++i)
        for (int c = 0; c < 2; ++c)
            content.channels[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] = LoopValue(i, c);
    // Only the inner boundaries are cues: 1000 to 7000, seven cues for eight slices. The first
    // slice starts at frame 0 without one.
    for (int s = 1; s < kSlices; ++s)
        content.cues.push_back(static_cast<std::uint32_t>(s * kSliceFrames));
    return content;
}

// The 16-bit value of the slice files, as JUCE gives it back.
float AsStored(float x)
{
    // Scaling uses 32767 and truncates toward zero, while reading back divides by 32768. So 0.5
    // becomes 16383 and returns as 0.49997, and -1 or less becomes -32768 and returns as exactly
    // -1. A 16-bit value over 32768 is exact in a float, which lets the tests compare with
    // equality.
    const int v = x >= 1.0f ? 32767 : (x > -1.0f ? static_cast<int>(x * 32767.0f) : -32768);
    return static_cast<float>(v) / 32768.0f;
}

std::vector<std::string> FilesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order; sorting lets the list be compared with the
    // expected names.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::uint8_t> ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, so callers assert the size before they
    // index.
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

std::uint32_t Little32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    // The top byte is widened to unsigned before its shift: as a promoted int, a value of 0x80 or
    // more would reach the sign bit. The caller makes sure that at + 3 is inside the vector.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

class RexImport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Morvane::CSingleton<Morvane::Resources>::GetInstance()->SetResourcesFolderPath(std::string(KELTO_BINARY_DIR) +
                                                                                      "/resources");
        m_library = LoadRexLibrary();
        ASSERT_NE(m_library, nullptr);
        m_slices = m_folder.MakeFolder("slices");
    }
    // Gives back the load made in SetUp. A load left over would keep the library in the process
    // and break the RexLibrary test, which expects none at its start.
    void TearDown() override { UnloadRexLibrary(m_library); }

    fs::path WriteLoop(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        const fs::path path = m_folder.Path() / name;
        Testing::WriteBytes(path, bytes);
        return path;
    }

    // An empty folder stands for m_slices. The loop and creator info land in the fixture's
    // members, so a second call in the same test reuses them.
    int Export(const fs::path& loop, float rate, std::vector<RexSliceInfo>& slices, const fs::path& folder = {})
    {
        return ExportRexSlices(loop.string(), (folder.empty() ? m_slices : folder).string(), m_info, m_creator,
                               slices, rate);
    }

    // GoogleTest builds a new fixture for each test, so slices written by one test do not show up
    // in another's folder checks.
    ScopedTempFolder m_folder { "kelto-rex-import" };
    fs::path m_slices;
    void* m_library = nullptr;
    RexLoopInfo m_info {};
    RexCreatorInfo m_creator {};
};

TEST_F(RexImport, EightSliceStereoLoopWritesEightSixteenBitSliceFiles)
{
    const fs::path loop = WriteLoop("Loop.wav", Rex::BuildLoopFile(EightSliceLoop()));
    std::vector<RexSliceInfo> slices;
    ASSERT_EQ(Export(loop, 44100.0f, slices), kRexImportOk);
    EXPECT_EQ(m_info.values[Rex::kLoopInfoChannels], 2);
    EXPECT_EQ(m_info.values[Rex::kLoopInfoSliceCount], kSlices);

    std::vector<std::string> expectedNames;
    // File numbers start at 1 while slice indices start at 0. The fixed "00" gives three digits
    // only as long as kSlices is below 10.
    for (int s = 1; s <= kSlices; ++s)
        expectedNames.push_back("Loop_Slice_00" + std::to_string(s) + ".wav");
    EXPECT_EQ(FilesIn(m_slices), expectedNames);

    ASSERT_EQ(slices.size(), static_cast<std::size_t>(kSlices));
    juce::WavAudioFormat wav;
    for (int s = 0; s < kSlices; ++s)
    {
        // Four quarter notes over eight slices: half a quarter each.
        EXPECT_EQ(slices[static_cast<std::size_t>(s)].position, s * Rex::kPositionsPerQuarter / 2);
        // 44100 is the loop's own rate, so the lengths come through unchanged.
        EXPECT_EQ(slices[static_cast<std::size_t>(s)].frames, kSliceFrames);

        const fs::path file = m_slices / expectedNames[static_cast<std::size_t>(s)];
        const auto bytes = ReadAll(file);
        // A 44-byte header, then 1000 frames of two 16-bit channels: 4044 bytes. It is an
        // assertion because the header checks below index into the bytes.
        ASSERT_EQ(bytes.size(), 44u + kSliceFrames * 4u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
        // The RIFF size leaves out its own first 8 bytes: 4044 - 8 = 4036.
        EXPECT_EQ(Little32(bytes, 4), 36u + kSliceFrames * 4u);
        EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(bytes[20] | bytes[21] << 8, 1) << "integer samples";
        EXPECT_EQ(bytes[22] | bytes[23] << 8, 2);
        EXPECT_EQ(Little32(bytes, 24), 44100u);
        EXPECT_EQ(bytes[34] | bytes[35] << 8, 16);
        // The data size at offset 40 means the samples follow the format chunk directly, with no
        // other chunk between.
        EXPECT_EQ(Little32(bytes, 40), kSliceFrames * 4u);

        std::unique_ptr<juce::AudioFormatReader> reader(
            wav.createReaderFor(new juce::FileInputStream(juce::File(file.string())), true));
        ASSERT_NE(reader, nullptr);
        ASSERT_EQ(reader->lengthInSamples, kSliceFrames);
        juce::AudioBuffer<float> read(2, kSliceFrames);
        ASSERT_TRUE(reader->read(&read, 0, kSliceFrames, 0, true, true));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kSliceFrames; ++i)
                ASSERT_EQ(read.getSample(c, i), AsStored(LoopValue(s * kSliceFrames + i, c)))
                    << "slice " << s << " channel " << c << " frame " << i;
    }
    // The full-scale cases, as the file holds them.
    const auto first = ReadAll(m_slices / expectedNames[0]);
    // Reads the raw bytes, without JUCE or AsStored, so a shared scaling mistake cannot hide.
    // Frames are 4 bytes, channels 2: frame 11 of channel 1 is at 44 + 44 + 2 = 90.
    auto stored = [&](int frame, int channel) {
        const std::size_t at = 44 + static_cast<std::size_t>(frame * 4 + channel * 2);
        return static_cast<std::int16_t>(first[at] | first[at + 1] << 8);
    };
    EXPECT_EQ(stored(10, 0), 32767);
    EXPECT_EQ(stored(11, 0), 32767);
    EXPECT_EQ(stored(10, 1), -32768);
    EXPECT_EQ(stored(11, 1), -32768);
    EXPECT_EQ(stored(12, 0), 16383);
    // -0.5 gives -16383.5, cut toward zero and not down to -16384.
    EXPECT_EQ(stored(12, 1), -16383);
}

TEST_F(RexImport, AtAnotherRateTheSliceLengthsScale)
{
    const fs::path loop = WriteLoop("Loop.wav", Rex::BuildLoopFile(EightSliceLoop()));
    std::vector<RexSliceInfo> slices;
    ASSERT_EQ(Export(loop, 48000.0f, slices), kRexImportOk);
    ASSERT_EQ(slices.size(), static_cast<std::size_t>(kSlices));
    std::int64_t total = 0;
    for (int s = 0; s < kSlices; ++s)
    {
        const int frames = slices[static_cast<std::size_t>(s)].frames;
        // The exact length is 1088.44 frames, so 1088 and 1089 both pass.
        EXPECT_NEAR(frames, kSliceFrames * 48000.0 / 44100.0, 1.0) << "slice " << s;
        total += frames;
        const auto bytes = ReadAll(m_slices / ("Loop_Slice_00" + std::to_string(s + 1) + ".wav"));
        ASSERT_EQ(bytes.size(), 44u + static_cast<std::size_t>(frames) * 4u);
        EXPECT_EQ(Little32(bytes, 24), 48000u);
    }
    // Rounding must not add up over the slices: the exact total is 8707.48, and eight slices of
    // 1088 would make 8704, too short to pass.
    EXPECT_NEAR(static_cast<double>(total), kSlices * kSliceFrames * 48000.0 / 44100.0, 1.0);
}

TEST_F(RexImport, FailedImportsWriteNoSliceAndEndTheLibraryRun)
{
    Rex::LoopFileContent empty = EightSliceLoop();
    empty.channels.assign(2, {});
    // With no frames left, the old cues would point past the end of the loop.
    empty.cues.clear();
    const std::vector<std::uint8_t> garbage = { 'C', 'A', 'T', ' ', 0, 0, 0, 4, 'R', 'E', 'X', '2' };
    struct Case
    {
        const char* name;
        fs::path loop;
        int expected;
    };
    // The inputs are written beside the slices folder, not into it, so any file found there is the
    // import's output.
    const Case cases[] = {
        { "empty loop", WriteLoop("Empty.wav", Rex::BuildLoopFile(empty)), Rex::kErrorNoCreatorInfo },
        { "missing file", m_folder.Path() / "Missing.wav", kRexImportCannotOpen },
        { "a folder", m_folder.MakeFolder("Folder.wav"), kRexImportCannotOpen },
        { "original format", WriteLoop("Funk.rx2", garbage), Rex::kErrorNotALoop },
        { "AIFF file",
          WriteLoop("Loop.aif", TestFiles::Aiff(TestFiles::AiffFormat {}, Testing::Counting16(100, 2))),
          Rex::kErrorNotALoop },
    };

    // A second handle on the same library: REXCreate answers "not initialised" only when
    // every run ended with REXUninitializeDLL.
    void* same = dlopen(kBuiltLibrary.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(same, nullptr);
    const auto create = reinterpret_cast<REXCreateFn>(dlsym(same, "REXCreate"));
    ASSERT_NE(create, nullptr);
    // A valid loop, so that the refusal below comes from the library's state and not from the
    // data.
    const auto loopBytes = Rex::BuildLoopFile(EightSliceLoop());

    for (const Case& c : cases)
    {
        std::vector<RexSliceInfo> slices;
        EXPECT_EQ(Export(c.loop, 44100.0f, slices), c.expected) << c.name;
        EXPECT_TRUE(slices.empty()) << c.name;
        EXPECT_TRUE(FilesIn(m_slices).empty()) << c.name;
        REXLoop* loop = nullptr;
        EXPECT_EQ(create(&loop, reinterpret_cast<const char*>(loopBytes.data()), static_cast<int>(loopBytes.size()),
                         nullptr, nullptr),
                  Rex::kErrorNotInitialized)
            << c.name;
    }
    // RTLD_NOLOAD still adds a reference when it finds the library. Without this close the library
    // would outlive TearDown.
    dlclose(same);

    // A rate that is no rate is refused before anything is called.
    std::vector<RexSliceInfo> slices;
    const fs::path loop = WriteLoop("Loop.wav", loopBytes);
    for (const float rate : { 0.0f, -44100.0f, std::nanf(""), INFINITY })
        EXPECT_EQ(Export(loop, rate, slices), kRexImportBadRate) << rate;
    // One the library does not take: its own code, no slice.
    EXPECT_EQ(Export(loop, 500.0f, slices), Rex::kErrorInvalidArgument);
    EXPECT_TRUE(slices.empty());
    EXPECT_TRUE(FilesIn(m_slices).empty());
}

TEST_F(RexImport, ASliceFileThatCannotBeCreatedIsSkippedWithAMessage)
{
    const fs::path loop = WriteLoop("Loop.wav", Rex::BuildLoopFile(EightSliceLoop()));
    const fs::path nowhere = m_folder.Path() / "no-such-folder";
    std::vector<RexSliceInfo> slices;
    ::testing::internal::CaptureStdout();
    // The result is kept and checked after the capture ends, so a failure message is not swallowed
    // with the output.
    const int result = Export(loop, 44100.0f, slices, nowhere);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, kRexImportOk);
    EXPECT_EQ(slices.size(), static_cast<std::size_t>(kSlices)) << "the slice list is still complete";
    // Looking for the last slice shows that the import went on after the earlier files failed.
    EXPECT_NE(printed.find("Unable to open file \"" + (nowhere / "Loop_Slice_008.wav").string() + "\"\n"),
              std::string::npos)
        << printed;
    EXPECT_FALSE(fs::exists(nowhere));
}

TEST(RexLibrary, UnloadFreesTheLibraryAndTheImportThenHasNone)
{
    Morvane::CSingleton<Morvane::Resources>::GetInstance()->SetResourcesFolderPath(std::string(KELTO_BINARY_DIR) +
                                                                                  "/resources");
    const ScopedTempFolder folder("kelto-rex-unload");
    const fs::path loop = folder.Path() / "Loop.wav";
    Testing::WriteBytes(loop, Rex::BuildLoopFile(EightSliceLoop()));
    RexLoopInfo info {};
    RexCreatorInfo creator {};
    std::vector<RexSliceInfo> slices;

    // This holds only if each earlier test in the process gave back its loads and handles.
    EXPECT_EQ(dlopen(kBuiltLibrary.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "not loaded yet";
    EXPECT_EQ(ExportRexSlices(loop.string(), folder.Path().string(), info, creator, slices, 44100.0f),
              kRexImportNoLibrary);

    void* first = LoadRexLibrary();
    void* second = LoadRexLibrary();
    ASSERT_NE(first, nullptr);
    // Loads are counted on one shared handle, so two loads need two unloads.
    ASSERT_EQ(first, second);
    UnloadRexLibrary(second);
    // One load is still held: the import still finds the library.
    EXPECT_EQ(ExportRexSlices(loop.string(), folder.Path().string(), info, creator, slices, 44100.0f), kRexImportOk);
    UnloadRexLibrary(first);
    EXPECT_EQ(dlopen(kBuiltLibrary.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "unloaded";
    // Drops the entries of the successful import, so the final check is about the last call alone.
    slices.clear();
    EXPECT_EQ(ExportRexSlices(loop.string(), folder.Path().string(), info, creator, slices, 44100.0f),
              kRexImportNoLibrary);
    EXPECT_TRUE(slices.empty());
}

} // namespace
} // namespace StreamingService
