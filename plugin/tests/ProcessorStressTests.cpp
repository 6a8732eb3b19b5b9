// Parameter changes made by the message, controller and automation threads while the audio
// thread renders: every change reaches the parameters at once and the kernel in a later
// block, none is lost while fewer than a queue's worth are waiting.

#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace Morvane::Kelto::Testing {
namespace {

TEST(ProcessorStress, ChangesFromThreeThreadsWhileRenderingAllReachTheKernel)
{
    auto processor = std::make_unique<RecordingProcessor>();
    processor->Initialise();
    processor->prepareToPlay(44100.0, 64);
    RampKernel& kernel = processor->Ramp();
    juce::MidiBuffer midi;
    RunBlock(*processor, 64, midi);
    const int appliedBefore = kernel.appliedChanges;

    constexpr int kPerThread = 300; // three threads stay below the queue's 1024 entries
    std::atomic<bool> rendering { true };
    std::thread audio([&] {
        juce::MidiBuffer blockMidi;
        while (rendering.load())
        {
            RunBlock(*processor, 64, blockMidi);
            blockMidi.clear();
        }
    });
    std::thread message([&] {
        for (int i = 0; i < kPerThread; ++i)
            processor->SetParameter(ParamId{1000 + i}, static_cast<float>(i) / kPerThread, ParameterChanges::kStandardChange);
    });
    std::thread controller([&] {
        for (int i = 0; i < kPerThread; ++i)
            processor->SetParameter(ParamId{1400 + i}, 0.5f, ParameterChanges::kMappedMidiController);
    });
    std::thread automation([&] {
        for (int i = 0; i < kPerThread; ++i)
            processor->setParameter(400 + (i % 300), static_cast<float>(i) / kPerThread);
    });
    message.join();
    controller.join();
    automation.join();
    rendering.store(false);
    audio.join();
    RunBlock(*processor, 64, midi);

    EXPECT_EQ(processor->GetDroppedParameterChanges(), 0u);
    EXPECT_EQ(kernel.appliedChanges - appliedBefore, 3 * kPerThread);
    EXPECT_EQ(processor->GetParameter(ParamId{1000 + kPerThread - 1}), static_cast<float>(kPerThread - 1) / kPerThread);
    EXPECT_EQ(processor->GetParameter(ParamId{1400 + kPerThread - 1}), 0.5f);
}

} // namespace
} // namespace Morvane::Kelto::Testing
