// A simulated audio thread reads the loader's slots block by block while the loader replaces
// them: every sample it sees is whole and still alive (the old data is freed only after the
// block that could see it). Run under ThreadSanitizer as well as AddressSanitizer.

#include "sampleserver/SampleLoader.h"

#include "sampleserver/FileLayer.h"

#include "testing/TestEnvironment.h"

#include "SampleServerTestSupport.h"

#include <atomic>
#include <thread>

namespace StreamingService {
namespace {

using namespace std::chrono_literals;

class Rate44 : public SampleLoaderRateSource
{
public:
    float GetTargetSampleRate() const override { return 44100.0f; }
};

class DoneCounter : public SampleLoaderListener
{
public:
    void OnSampleDone() override { done.fetch_add(1, std::memory_order_relaxed); }
    void OnLoadingCancelled() override { cancelled.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<int> done { 0 };
    std::atomic<int> cancelled { 0 };
};

// File k holds 500 + 300 k frames, every sample (k + 1) / 16.
constexpr int kFileCount = 4;
constexpr int FramesOf(int k)
{
    return 500 + 300 * k;
}

// Every sample of a loaded file is equal and the length is the file's.
bool Whole(const LoadedSample& sample)
{
    const float value = sample.data[0][0];
    const int k = static_cast<int>(value * 16.0f + 0.5f) - 1;
    if (k < 0 || k >= kFileCount || sample.channels != 2 || sample.frames != FramesOf(k))
        return false;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < sample.frames; ++i)
            if (sample.data[c][i] != value)
                return false;
    return true;
}

TEST(SampleLoaderStress, AudioThreadReadsSlotsTheLoaderReplaces)
{
    const Morvane::Testing::ScopedTempFolder folder("kelto-loader-stress");
    std::vector<std::filesystem::path> paths;
    for (int k = 0; k < kFileCount; ++k)
    {
        TestFiles::WavFormat format;
        format.channels = 2;
        const auto value = static_cast<std::int16_t>((k + 1) * 2048); // (k + 1) / 16 of full scale
        paths.push_back(folder.Path() / ("file" + std::to_string(k) + ".wav"));
        Testing::WriteBytes(paths.back(), TestFiles::Wav(format, TestFiles::Samples16(std::vector<std::int16_t>(
                                                                      static_cast<std::size_t>(2 * FramesOf(k)), value))));
    }
    constexpr int kRequests = 600;
    constexpr int kSlots = 6;
    std::vector<SampleFile> files;
    for (int r = 0; r < kRequests; ++r)
        files.emplace_back(OpenFileRetrying(paths[static_cast<std::size_t>(r % kFileCount)].c_str(), "rb"));

    Rate44 rate;
    DoneCounter listener;
    ZRKSampleLoader loader(rate, 1ms);
    std::atomic<int> bad { 0 };
    std::atomic<int> seen { 0 };

    std::thread audio([&] {
        int next = 0;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        for (int block = 0; listener.done.load(std::memory_order_relaxed) < kRequests &&
                            std::chrono::steady_clock::now() < deadline;
             ++block)
        {
            if (next < kRequests && block % 3 == 0)
            {
                const int slot = next % kSlots;
                if (loader.Request(files[static_cast<std::size_t>(next)], &listener, 2, 0, 0,
                                   static_cast<std::uint32_t>(slot)) == ZRKSampleLoader::RequestOutcome::Queued)
                    ++next;
            }
            // A block keeps what it read until it ends: check the samples once when taken and
            // again at the end of the block, after the loader may have replaced them.
            loader.BeginBlock();
            const LoadedSample* taken[kSlots];
            for (int s = 0; s < kSlots; ++s)
            {
                taken[s] = loader.Slot(ZRKSampleLoader::SlotIndex(2, 0, 0, static_cast<std::uint32_t>(s)));
                if (taken[s] != nullptr && !Whole(*taken[s]))
                    bad.fetch_add(1, std::memory_order_relaxed);
            }
            std::this_thread::sleep_for(20us); // the rest of an audio block
            for (const LoadedSample* sample : taken)
                if (sample != nullptr)
                {
                    seen.fetch_add(1, std::memory_order_relaxed);
                    if (!Whole(*sample))
                        bad.fetch_add(1, std::memory_order_relaxed);
                }
            loader.EndBlock();
        }
    });
    audio.join();

    EXPECT_EQ(listener.done.load(), kRequests);
    EXPECT_EQ(listener.cancelled.load(), 0);
    EXPECT_GT(seen.load(), 0);
    EXPECT_EQ(bad.load(), 0);
}

} // namespace
} // namespace StreamingService
