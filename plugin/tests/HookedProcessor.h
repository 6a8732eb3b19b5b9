#pragma once

// A processor with the real product kernel whose next kernel block first runs work handed to
// it: control events and parameter changes then happen on the rendering thread, inside a
// block, as they do when the host plays. Shared by the tests, the benchmarks and the fuzz
// target of the control paths.

#include "engine/product/ZRKSoftwareKernel.h"
#include "plugin/ZRKAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace Morvane::Kelto::Testing {

class HookKernel : public ZRKSoftwareKernel
{
public:
    void ProcessBlock(std::int32_t first, std::int32_t second, std::int32_t channelCount, float* output,
                      std::int32_t frames) override
    {
        if (work)
        {
            auto once = std::move(work);
            work = nullptr;
            once();
        }
        ZRKSoftwareKernel::ProcessBlock(first, second, channelCount, output, frames);
    }

    std::function<void()> work;
};

class HookedProcessor : public ZRKAudioProcessor
{
public:
    std::unique_ptr<PluginSoftwareKernel> CreateKernel() override { return std::make_unique<HookKernel>(); }

    HookKernel& Kernel() { return *static_cast<HookKernel*>(GetKernel()); }

    void Render(int samples)
    {
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer(kOutputChannelCount, samples);
        processBlock(buffer, midi);
    }

    // Runs the work inside the next kernel block (one 32-sample host block).
    void InBlock(std::function<void()> work)
    {
        Kernel().work = std::move(work);
        Render(32);
    }
};

} // namespace Morvane::Kelto::Testing
