// The sample bank's loader against a rendering thread: cells replaced again and again while
// sixteen oscillators render from them; the samples are read only through the loader's slot
// view, and a replaced one is freed only after the block that could see it.

#include "SampleBankRig.h"

#include "LogCapture.h"
#include "sampleserver/FileLayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

namespace Morvane::Kelto {
namespace {

TEST(SampleBankStress, TheLoaderReplacesSamplesWhileOscillatorsRender)
{
    Testing::BankRig rig;
    constexpr int kFiles = 40;
    std::vector<StreamingService::SampleFile> files;
    for (int i = 0; i < kFiles; ++i)
    {
        std::string name = "s";
        name += std::to_string(i);
        name += ".wav";
        const auto path = rig.folder.Path() / name;
        ASSERT_TRUE(Testing::WriteFloatWav(path, std::vector<float>(20000 + 500 * i, 0.1f * (i % 7 + 1)),
                                           i % 2 == 0 ? std::vector<float>{} : std::vector<float>(20000 + 500 * i, -0.2f),
                                           44100.0f));
        files.push_back(Testing::OpenSampleFile(path));
    }
    std::atomic<float> heard{0.0f};
    std::atomic<bool> finite{true};
    // The rendering thread owns the bank's audio side: it hands the files over, selects and
    // renders.
    std::thread render([&] {
        for (int o = 0; o < 16; ++o)
        {
            rig.links[o].partIndex = o % 2;
            rig.links[o].framesPerBlock = 32.0f + 6.0f * o;
            rig.bank->RegisterOscillator(&rig.links[o]);
        }
        int next = 0;
        float peak = 0.0f;
        for (int block = 0; block < 20000 && (next < kFiles || rig.waiter.Done() < kFiles); ++block)
        {
            if (block % 40 == 0 && next < kFiles)
            {
                rig.bank->AssignSample(next % 2, (next / 2) % 3, 0, 0, files[static_cast<std::size_t>(next)], &rig.waiter,
                                       rig.settings[next % 2][(next / 2) % 3]);
                ++next;
            }
            rig.bank->BeginBlock();
            for (int o = 0; o < 16; ++o)
            {
                if (block % 100 == 0)
                    rig.bank->SelectLayers(o, o % 3 == 0 ? 1 : 0, 30 + 6 * o, 0, 0);
                rig.links[o].trigger = block % 100 == 1 ? 1 : 0;
                bool silent = false;
                rig.bank->RenderOscillatorSource(o, silent);
                for (int i = 0; i < 40; ++i)
                {
                    const float v = rig.links[o].sourceLeft[i] + rig.links[o].sourceRight[i];
                    if (!std::isfinite(v))
                        finite = false;
                    peak = std::max(peak, std::fabs(v));
                }
            }
            rig.bank->EndBlock();
            if (block % 64 == 0)
                std::this_thread::yield();
        }
        heard = peak;
    });
    render.join();
    EXPECT_TRUE(rig.waiter.WaitFor(kFiles));
    EXPECT_TRUE(finite.load());
    EXPECT_GT(heard.load(), 0.0f);
}

// A sample file whose reads wait until it is let go, as on a mount that no longer answers. Its
// state lives until the file is closed, by whichever thread closes it.
struct HeldFile
{
    std::FILE* inner = nullptr;
    std::atomic<bool>* reading = nullptr;
    std::atomic<bool>* letGo = nullptr;
    std::atomic<bool>* closed = nullptr;

    // The file through the file layer's count (the loader closes it through the layer).
    static StreamingService::SampleFile Open(const std::filesystem::path& path, std::atomic<bool>& reading,
                                             std::atomic<bool>& letGo, std::atomic<bool>& closed)
    {
        std::fclose(StreamingService::OpenFileRetrying(path.c_str(), "rb")); // hands its count over
        auto* state = new HeldFile{std::fopen(path.c_str(), "rb"), &reading, &letGo, &closed};
        cookie_io_functions_t functions{};
        functions.read = [](void* cookie, char* buffer, std::size_t size) -> ssize_t {
            auto* self = static_cast<HeldFile*>(cookie);
            self->reading->store(true);
            while (!self->letGo->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return static_cast<ssize_t>(std::fread(buffer, 1, size, self->inner));
        };
        functions.seek = [](void* cookie, off64_t* offset, int whence) -> int {
            auto* self = static_cast<HeldFile*>(cookie);
            if (fseeko(self->inner, *offset, whence) != 0)
                return -1;
            *offset = ftello(self->inner);
            return 0;
        };
        functions.close = [](void* cookie) -> int {
            auto* self = static_cast<HeldFile*>(cookie);
            const int result = std::fclose(self->inner);
            self->closed->store(true);
            delete self;
            return result;
        };
        return StreamingService::SampleFile(fopencookie(state, "rb", functions));
    }
};

// The loader's thread held in a file read past its bound: the bank goes within the bound with
// one warning and calls nothing of the bank or its listener afterwards (the address checker
// says so if it did); its loader is kept, so the thread, let go, ends on it and closes the file.
TEST(SampleBankStress, ABankGoesWhileItsLoaderIsHeldInARead)
{
    static std::atomic<bool> reading{false};
    static std::atomic<bool> letGo{false};
    static std::atomic<bool> closed{false};
    reading = false;
    letGo = false;
    closed = false;
    Morvane::Testing::LogCapture log({"internal"}, kLogWarning);
    auto rig = std::make_unique<Testing::BankRig>();
    const auto path = rig->folder.Path() / "held.wav";
    ASSERT_TRUE(Testing::WriteFloatWav(path, std::vector<float>(1000, 0.5f), {}, 44100.0f));
    StreamingService::SampleFile file = HeldFile::Open(path, reading, letGo, closed);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(rig->bank->AssignSample(0, 0, 0, 0, file, &rig->waiter, rig->settings[0][0]));
    const auto held = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!reading.load() && std::chrono::steady_clock::now() < held)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(reading.load());

    const auto started = std::chrono::steady_clock::now();
    rig.reset();
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, StreamingService::ZRKSampleLoader::kStopWait);
    // Slack for a loaded machine under the sanitizers.
    EXPECT_LT(waited, StreamingService::ZRKSampleLoader::kStopWait + std::chrono::seconds(2));
    EXPECT_EQ(log.Count(), 1u);
    EXPECT_NE(log.LineWith("The sample loader thread did not stop within 1000 ms: left to end by itself"), "");
    EXPECT_FALSE(closed.load());

    letGo = true;
    const auto ended = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!closed.load() && std::chrono::steady_clock::now() < ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(closed.load());
}

} // namespace
} // namespace Morvane::Kelto
