#pragma once

// The kernel sample bank with its loader on short pauses, layer settings records per part and
// layer, and sample files written into a private folder and loaded into cells.

#include "SampleFiles.h"

#include "engine/plumbing/KernelGlobals.h"
#include "engine/product/KernelSampleBank.h"
#include "testing/TestEnvironment.h"

#include <cstring>
#include <memory>
#include <string>

namespace Morvane::Kelto::Testing {

struct BankRig
{
    explicit BankRig(float rate = 44100.0f)
    {
        globals.SetSampleRate(rate);
        bank = std::make_unique<KernelSampleBank>(globals, std::chrono::milliseconds(2));
        for (int p = 0; p < 16; ++p)
            for (int l = 0; l < 6; ++l)
                Settings(p, l, false, 0.0f, 0.0f, 1.0f, 1.0f, 0.5f);
    }

    void Settings(int part, int layer, bool reverse, float start, float fadeIn, float fadeOut, float end, float gain)
    {
        std::uint8_t* r = settings[part][layer];
        const std::int32_t flag = reverse ? 1 : 0;
        const float fractions[4] = {start, fadeIn, fadeOut, end};
        std::memcpy(r + KernelSampleBank::kReverseByte, &flag, 4);
        std::memcpy(r + KernelSampleBank::kFractionsByte, fractions, 16);
        std::memcpy(r + KernelSampleBank::kGainByte, &gain, 4);
    }

    // Writes the sample, assigns it to the cell and waits until the loader has read it.
    bool Load(int part, int layer, int row, int column, const std::vector<float>& left,
              const std::vector<float>& right = {}, float rate = 44100.0f)
    {
        const auto path = folder.Path() / ("sample" + std::to_string(files++) + ".wav");
        if (!WriteFloatWav(path, left, right, rate))
            return false;
        StreamingService::SampleFile file = OpenSampleFile(path);
        if (!bank->AssignSample(part, layer, row, column, file, &waiter, settings[part][layer]))
            return false;
        return waiter.WaitFor(++requests) && WaitUntilLoaderIdle(bank->Loader());
    }

    // One block's source of oscillator o.
    bool Render(int o)
    {
        bool silent = false;
        bank->BeginBlock();
        bank->RenderOscillatorSource(o, silent);
        bank->EndBlock();
        return silent;
    }

    KernelGlobals globals;
    std::unique_ptr<KernelSampleBank> bank;
    LoadWaiter waiter;
    Morvane::Testing::ScopedTempFolder folder{"kelto-bank"};
    std::uint8_t settings[16][6][KernelSampleBank::kSettingsBytes] = {};
    SampleOscillatorLink links[17];
    int files = 0;
    int requests = 0;
};

} // namespace Morvane::Kelto::Testing
