// The WAV writer's file: it takes the target's place only once closed, so that a render that
// stops half-way never leaves a shorter file that reads as a good one.

#include "host-support/HostError.h"
#include "host-support/WavWriter.h"

#include "support/WavFileCheck.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace Morvane::HostSupport {
namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(WavWriter, TheTargetIsReplacedOnlyByAClosedFile)
{
    const Morvane::Testing::ScopedTempFolder folder("kelto-wav-writer");
    const fs::path target = folder.Path() / "render.wav";
    const std::vector<float> left(1000, 0.5f);
    const std::vector<float> right(1000, -0.25f);
    const std::vector<const float*> channels{left.data(), right.data()};

    struct Case
    {
        const char* what;
        std::function<void()> render;
    };
    // Neither case completes a file: the first never calls Close, the second runs out of room on
    // the way.
    const Case unfinished[] = {
        {"destroyed before Close, as when the render fails",
         [&] {
             WavWriter wav(target.string(), 2, 48000);
             wav.Write(channels, 1000);
         }},
        {"a disk that fills up", [&] {
             // Declared before the writer, so the limit still holds while the writer is destroyed.
             // Four blocks of 1000 frames, 2 channels and 2 bytes make 16000 bytes, far over 2000.
             const Morvane::Testing::ScopedFileSizeLimit limit(2000);
             WavWriter wav(target.string(), 2, 48000);
             for (int block = 0; block < 4; ++block)
                 wav.Write(channels, 1000);
             wav.Close();
         }},
    };
    for (const Case& c : unfinished)
    {
        SCOPED_TRACE(c.what);
        // Written anew for each case; the temporary stream closes at the end of this statement,
        // before the render starts.
        std::ofstream(target, std::ios::binary) << "the last good render";
        try
        {
            c.render();
        }
        catch (const HostError&)
        {
        }
        // Compared inside EXPECT_TRUE so that a failure prints the size and not the binary
        // contents.
        const std::string kept = ReadBytes(target);
        EXPECT_TRUE(kept == "the last good render") << "the file now holds " << kept.size() << " bytes";
        // No partly written file may stay beside the target either.
        EXPECT_EQ(Morvane::Testing::FileNamesIn(folder.Path()), std::set<std::string>({"render.wav"}));
    }

    {
        // The target still holds the text of the last case, so this also shows that a closed file
        // replaces an existing one.
        WavWriter wav(target.string(), 2, 48000);
        wav.Write(channels, 1000);
        wav.Close();
    }
    const auto samples = Testing::ReadPcm16Wav(target.string(), 2, 48000);
    // Stops here on a wrong count, as the reader returns nothing for a short file and the lines
    // below index both channels.
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0], std::vector<std::int16_t>(1000, WavWriter::ToPcm16(0.5f)));
    EXPECT_EQ(samples[1], std::vector<std::int16_t>(1000, WavWriter::ToPcm16(-0.25f)));
    EXPECT_EQ(Morvane::Testing::FileNamesIn(folder.Path()), std::set<std::string>({"render.wav"}));
}

} // namespace
} // namespace Morvane::HostSupport
