// A loader job counted from the message thread (programs) and two sample threads at once:
// it completes exactly once, on the message thread, whatever the interleaving.

#include "ScriptedEventOwner.h"

#include "base/messages/TQGuiInterface.h"
#include "base/messages/TQMessage.h"
#include "model/jobs/ZRKPresetLoader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace Morvane::Kelto {
namespace {

// Stands in for the editor and counts two things: progress messages that mark the end of a load,
// and calls made off the message thread. The counters are atomic because a misplaced call would
// come from a sample thread.
class CountingEditor : public TQGuiInterface
{
public:
    void SendGuiMessage(int kind, std::unique_ptr<TQGuiMessage> message, bool) override
    {
        if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
            offThread.fetch_add(1);
        // The empty check comes first, since a message without floats has no element 0 to read.
        if (kind == ToInt(Morvane::GuiMessageKind::StatusProgress) && !message->m_floats.empty() && message->m_floats[0] == -1.0f)
            ends.fetch_add(1);
    }
    void SetParameterValue(ParamId, float, int) override
    {
        if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
            offThread.fetch_add(1);
    }
    float GetParameterValue(ParamId) override { return 0.0f; }

    std::atomic<int> ends{0};
    std::atomic<int> offThread{0};
};

class CountingLoader : public ZRKPresetLoader
{
public:
    using ZRKPresetLoader::ZRKPresetLoader;
    std::atomic<int> finished{0};

protected:
    // Counts completions instead of stopping at a flag, so a second one shows up as 2.
    void OnFinished() override { finished.fetch_add(1); }
};

TEST(PresetLoaderStress, KitSamplesFromTwoThreadsCompleteExactlyOnce)
{
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    for (int round = 0; round < 40; ++round)
    {
        Testing::ScriptedEventOwner owner;
        CountingEditor editor;
        owner.editor = &editor;
        CountingLoader job(&owner, ZRKPresetLoader::kModeKit, nullptr, -3, "Loading Kit", false);
        job.Start();
        // Must precede the threads: 16 programs plus these 40 samples make 56 counts, and the two
        // threads deliver 20 samples each.
        job.AddPendingSamples(40);

        // Holds both threads until they exist, so their counts overlap the program loop below.
        std::atomic<bool> go{false};
        std::vector<std::thread> samples;
        for (int t = 0; t < 2; ++t)
            samples.emplace_back([&] {
                while (!go.load())
                    std::this_thread::yield();
                for (int i = 0; i < 20; ++i)
                    job.OnSampleDone();
            });
        go = true;
        for (int program = 0; program < 16; ++program)
        {
            job.OnSampleLoaded();
            // Even rounds yield after each program, which varies the interleaving.
            if (round % 2 == 0)
                std::this_thread::yield();
        }
        job.FinishLoading();
        for (auto& thread : samples)
            thread.join();
        const auto started = juce::Time::getMillisecondCounter();
        // When a sample thread delivers the last count, the completion is only posted, so messages
        // must be dispatched here. The limit of 10 seconds keeps a lost completion from hanging
        // the test.
        while (job.finished.load() == 0 && juce::Time::getMillisecondCounter() - started < 10000)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
        // Gives a wrongly posted second completion time to arrive before the counts are checked.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);

        EXPECT_EQ(job.finished.load(), 1) << round;
        EXPECT_EQ(editor.ends.load(), 1) << round;
        EXPECT_EQ(editor.offThread.load(), 0) << round;
        EXPECT_TRUE(job.IsComplete());
        EXPECT_FALSE(job.IsLoading());
        EXPECT_DOUBLE_EQ(job.GetProgressValue(), 1.0);
    }
}

} // namespace
} // namespace Morvane::Kelto
