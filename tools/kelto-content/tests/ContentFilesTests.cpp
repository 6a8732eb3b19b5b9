// The clicks and the build's determinism: both clicks open as AIFF in an outside reader and
// in the product kernel (found as the kernel looks them up), the high one is the brighter,
// and a second content build writes the very same files.

#include "ContentTestSupport.h"

#include "content/ContentFiles.h"

#include "KitKernel.h"
#include "base/core/Resources.h"

#include <sndfile.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <numbers>

namespace Morvane::Kelto::Content::Testing {
namespace {

// Checks the built click sounds and the repeatability of the content build. ReadMono decodes a
// click through libsndfile and returns its samples with the header fields, and Centroid reduces
// those samples to one frequency, so the first test can compare the brightness of the two clicks.
// The kernel test reaches the same files through the process-wide resources path, which is set
// before the kernel is constructed. The last test runs the content executable into a scratch
// folder and compares its output byte for byte with the build's own.
std::vector<float> ReadMono(const fs::path& file, SF_INFO& info)
{
    // libsndfile wants the format field zeroed before a file is opened for reading.
    info = {};
    SNDFILE* sound = sf_open(file.c_str(), SFM_READ, &info);
    if (sound == nullptr)
        return {};
    std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
    // The call counts frames but writes one float per channel, hence the buffer of frames times
    // channels.
    sf_readf_float(sound, samples.data(), info.frames);
    sf_close(sound);
    return samples;
}

// The spectral centroid in Hz, by a plain DFT over 0-10 kHz in 20 Hz bins.
double Centroid(const std::vector<float>& samples, int rate)
{
    double weighted = 0.0, total = 0.0;
    // Starting at 20 Hz leaves out any constant offset; the last bin is 9980 Hz, well under half
    // of 44100.
    for (double f = 20.0; f < 10000.0; f += 20.0)
    {
        std::complex<double> sum;
        for (std::size_t n = 0; n < samples.size(); ++n)
            sum += static_cast<double>(samples[n]) * std::polar(1.0, -2.0 * std::numbers::pi * f * static_cast<double>(n) / rate);
        weighted += f * std::abs(sum);
        total += std::abs(sum);
    }
    // Pure silence has no spectrum to weigh, so it yields 0 instead of a division by zero.
    return total > 0.0 ? weighted / total : 0.0;
}

TEST(Clicks, OpenAsAiffAndTheHighOneIsBrighter)
{
    SF_INFO high {}, low {};
    const std::vector<float> highSamples = ReadMono(kBuiltResources / kClickHighFile, high);
    const std::vector<float> lowSamples = ReadMono(kBuiltResources / kClickLowFile, low);
    ASSERT_FALSE(highSamples.empty());
    ASSERT_FALSE(lowSamples.empty());
    for (const SF_INFO* info : {&high, &low})
    {
        EXPECT_EQ(info->format & SF_FORMAT_TYPEMASK, SF_FORMAT_AIFF);
        EXPECT_EQ(info->channels, 1);
        EXPECT_EQ(info->samplerate, 44100);
    }
    for (const auto* samples : {&highSamples, &lowSamples})
    {
        float peak = 0.0f;
        for (float v : *samples)
            peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 0.1f);
        EXPECT_LT(peak, 1.0f);
    }
    // The margin is a ratio: a low click centred at 1000 Hz needs a high one above 1500 Hz.
    EXPECT_GT(Centroid(highSamples, high.samplerate), 1.5 * Centroid(lowSamples, low.samplerate));
}

TEST(Clicks, TheKernelFindsAndLoadsBoth)
{
    Resources::GetInstance()->SetResourcesFolderPath(kBuiltResources.string());
    Kelto::Testing::KitKernel kit;
    EXPECT_TRUE(kit.HasClick(0));
    EXPECT_TRUE(kit.HasClick(1));

}

TEST(ContentBuild, TwoBuildsWriteTheSameFiles)
{
    Morvane::Testing::ScopedTempFolder folder("kelto-content-again");
    const fs::path resources = folder.Path() / "resources";
    const fs::path library = folder.Path() / "library";
    const std::string command = std::string("'") + KELTO_CONTENT_EXECUTABLE + "' build '" + resources.string() + "' '"
                                + library.string() + "' '" + (folder.Path() / "work").string() + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    for (const char* click : {kClickHighFile, kClickLowFile})
        EXPECT_TRUE(ReadAll(resources / click) == ReadAll(kBuiltResources / click)) << click;
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kBuiltLibrary))
    {
        if (!entry.is_regular_file())
            continue;
        ++files;
        const fs::path relative = fs::relative(entry.path(), kBuiltLibrary);
        EXPECT_TRUE(ReadAll(library / relative) == ReadAll(entry.path())) << relative;
    }
    // The loop above starts from the built library, so it finds missing or changed files but not
    // extra ones; the second count catches those.
    int again = 0;
    for (const auto& entry : fs::recursive_directory_iterator(library))
        again += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(again, files);
}

} // namespace
} // namespace Morvane::Kelto::Content::Testing
