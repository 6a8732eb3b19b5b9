// A WAV render on the exporter thread while the host keeps calling the processor from its
// audio thread and the message thread keeps changing parameters: the two never render the
// kernel at once, the host hears silence meanwhile, every change reaches the kernel through
// the thread that renders, and the file is whole.

#include "PluginTestSupport.h"

#include "model/ZRKPatternRecallInfoReader.h"
#include "model/chunk/ZRKPresetChunkManager.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace Morvane::Kelto::Testing {
namespace {

class ToneProcessor : public ZRKAudioProcessor
{
public:
    std::unique_ptr<PluginSoftwareKernel> CreateKernel() override { return std::make_unique<ToneKernel>(); }
    ToneKernel& Tone() { return *static_cast<ToneKernel*>(GetKernel()); }
};

TEST(RenderStress, HostBlocksAndParameterChangesDuringARender)
{
    auto processor = std::make_unique<ToneProcessor>();
    processor->Initialise();
    processor->prepareToPlay(44100.0, 64);
    processor->Tone().parameters = processor->GetParameterHandler();
    auto& patterns = processor->GetChunkManager()->GetPatternInfoReader();
    patterns.SetPatternLength(0, 0, 16);
    patterns.SetPatternResolution(0, 0, 5);
    processor->GetProductKernel()->SetTempo(120.0f);
    const juce::File target = GetTestRoot().getChildFile("render-stress.wav");

    juce::MidiBuffer midi;
    RunBlock(*processor, 64, midi);
    const int appliedBefore = processor->Tone().appliedChanges;

    std::atomic<bool> running { true };
    std::atomic<int> soundingWhileExporting { 0 };
    std::thread audio([&] {
        juce::MidiBuffer blockMidi;
        while (running.load())
        {
            {
                // As a host's wrapper does: a block holds the callback lock.
                const juce::ScopedLock lock(processor->getCallbackLock());
                const bool exporting = processor->IsExporting();
                const auto buffer = RunBlock(*processor, 64, blockMidi);
                if (exporting && buffer.getMagnitude(0, 0, 64) != 0.0f)
                    ++soundingWhileExporting;
                blockMidi.clear();
            }
            // The host waits for its device's next buffer.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    constexpr int kChanges = 300;
    ZRKAudioExporter exporter(*processor, target, 0, 0);
    exporter.startThread();
    std::thread message([&] {
        while (!processor->IsExporting() && exporter.isThreadRunning())
            std::this_thread::yield();
        for (int i = 0; i < kChanges; ++i)
            processor->SetParameter(ParamId{1000 + i}, 0.5f, ParameterChanges::kStandardChange);
    });
    message.join();
    ASSERT_TRUE(exporter.waitForThreadToExit(120000));
    running.store(false);
    audio.join();
    {
        // The host's next block, under the lock the render's end released.
        const juce::ScopedLock lock(processor->getCallbackLock());
        RunBlock(*processor, 64, midi);
    }

    EXPECT_FALSE(processor->Tone().overlapped.load());
    EXPECT_EQ(soundingWhileExporting.load(), 0);
    EXPECT_EQ(processor->GetDroppedParameterChanges(), 0u);
    // The render's own changes and the message thread's, all applied in the kernel.
    EXPECT_GE(processor->Tone().appliedChanges - appliedBefore, kChanges);
    EXPECT_EQ(processor->GetParameter(ParamId{1000 + kChanges - 1}), 0.5f);

    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(new juce::FileInputStream(target), true));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->lengthInSamples, 88200);
    target.deleteFile();
}

} // namespace
} // namespace Morvane::Kelto::Testing
