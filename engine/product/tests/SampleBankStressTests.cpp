// The sample bank's loader against a rendering thread: cells replaced again and again while
// sixteen oscillators render from them; the samples are read only through the loader's slot
// view, and a replaced one is freed only after the block that could see it.

#include "SampleBankRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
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

} // namespace
} // namespace Morvane::Kelto
