// A restore from another thread while the host's audio thread runs blocks: the guest host is
// never asked to restore while the callback is inside its Process. Saves right after
// restores, while the guest's own thread is still applying them: every save restores whole.

#include "QuillaxTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

namespace Morvane::Quillax::Testing {
namespace {

TEST(QuillaxStress, ARestoreNeverMeetsTheGuestInsideProcess)
{
    FakeInstance rig(4, 256);
    std::atomic<bool> inside{false};
    std::atomic<int> overlaps{0};
    std::atomic<int> restores{0};
    // Every eighth restore is made while a process call is inside the guest: that call stays
    // there until the restore has begun (and a while after, time for a restore that did not
    // wait to reach the guest), so the restore must wait for it.
    std::atomic<bool> holdNext{false};
    std::atomic<bool> holding{false};
    std::atomic<int> met{0};
    rig.fake->onProcess = [&](const Quillax_AlgorithmContext* context) {
        inside.store(true);
        for (int channel = 0; channel < kOutputChannels; ++channel)
            std::fill_n(context->mOutputs[channel], *context->mBufferLength, 0.25f);
        if (holdNext.exchange(false))
        {
            holding.store(true);
            const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!rig.parameters->IsRestoringChunk() && std::chrono::steady_clock::now() < bound)
                std::this_thread::yield();
            if (rig.parameters->IsRestoringChunk())
                met.fetch_add(1);
            // A short while by the clock: a count of yields could outlast the restore's own
            // one-second wait on a loaded machine, and the restore would then go on while this
            // call is still inside.
            const int before = restores.load();
            const auto stay = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
            while (restores.load() == before && std::chrono::steady_clock::now() < stay)
                std::this_thread::yield();
            holding.store(false);
        }
        std::this_thread::yield();
        inside.store(false);
    };
    rig.fake->onSetChunk = [&] {
        if (inside.load())
            overlaps.fetch_add(1);
        restores.fetch_add(1);
    };

    constexpr int kRestores = 400;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        while (!done.load())
            QuillaxHost::ProcessBlock({rig.instance.get()}, 256);
    });
    const QuillaxHost::Chunk chunk{kProductCode, std::vector<std::uint8_t>(100, 3)};
    for (int i = 0; i < kRestores; ++i)
    {
        if (i % 8 == 0)
        {
            holdNext.store(true);
            const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!holding.load() && std::chrono::steady_clock::now() < bound)
                std::this_thread::yield();
            ASSERT_TRUE(holding.load()) << "no process call came";
        }
        ASSERT_EQ(rig.instance->RestoreChunk(chunk), AAX_SUCCESS);
    }
    done.store(true);
    audio.join();

    EXPECT_EQ(restores.load(), kRestores);
    EXPECT_EQ(met.load(), kRestores / 8);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_FALSE(rig.parameters->IsRestoringChunk());
}

// The guest answers a restored chunk as it came until its message thread has applied it, and
// its rebuilt state (of another size) after: here a thread of the test swaps the answer a
// random few microseconds after each restore, while the host saves at once. Each save must
// succeed and hold one of the two answers whole, and restore into another instance as saved.
TEST(QuillaxStress, SavesRightAfterRestoresHoldOneWholeAnswerOfTheGuest)
{
    FakeInstance rig;
    FakeInstance other;
    constexpr int kRounds = 600;

    std::mutex turn;
    std::condition_variable wake;
    int restoredRound = -1;  // under turn
    int appliedRound = -1;   // under turn
    bool done = false;       // under turn
    const auto restoredBytes = [](int round) {
        return std::vector<std::uint8_t>(static_cast<std::size_t>(200 + round % 50), static_cast<std::uint8_t>(round));
    };
    const auto rebuiltBytes = [](int round) {
        return std::vector<std::uint8_t>(static_cast<std::size_t>(1000 + round % 700), static_cast<std::uint8_t>(~round));
    };
    std::thread messageThread([&] {
        std::mt19937 random(52);
        std::unique_lock<std::mutex> lock(turn);
        for (;;)
        {
            wake.wait(lock, [&] { return done || restoredRound != appliedRound; });
            if (done)
                return;
            const int round = restoredRound;
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
            {
                const std::lock_guard<std::mutex> chunkLock(rig.fake->chunkMutex);
                rig.fake->chunk = rebuiltBytes(round);
            }
            lock.lock();
            appliedRound = round;
            wake.notify_all();
        }
    });

    int failedSaves = 0, torn = 0, rebuiltAnswers = 0, notRestored = 0;
    for (int round = 0; round < kRounds; ++round)
    {
        std::vector<std::uint8_t> restored = restoredBytes(round);
        restored.resize(restored.size() + 60);
        ASSERT_EQ(rig.instance->RestoreChunk({kProductCode, restored}), AAX_SUCCESS);
        {
            const std::lock_guard<std::mutex> lock(turn);
            restoredRound = round;
        }
        wake.notify_all();
        std::vector<QuillaxHost::Chunk> saved;
        try
        {
            saved = rig.instance->SaveChunks();
        }
        catch (const QuillaxHost::HostError&)
        {
            ++failedSaves;
        }
        if (saved.size() == 2)
        {
            const std::vector<std::uint8_t>& data = saved[1].data;
            const std::vector<std::uint8_t> guest(data.begin(), data.end() - std::min<std::size_t>(60, data.size()));
            const bool isRebuilt = guest == rebuiltBytes(round);
            torn += guest != restoredBytes(round) && !isRebuilt;
            rebuiltAnswers += isRebuilt;
            other.instance->RestoreChunks(saved);
            const std::lock_guard<std::mutex> chunkLock(other.fake->chunkMutex);
            notRestored += other.fake->chunk != guest;
        }
        // The next restore only once this one was applied, as the guest's thread takes them.
        std::unique_lock<std::mutex> lock(turn);
        wake.wait(lock, [&] { return appliedRound == round; });
    }
    {
        const std::lock_guard<std::mutex> lock(turn);
        done = true;
    }
    wake.notify_all();
    messageThread.join();

    EXPECT_EQ(failedSaves, 0);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(notRestored, 0);
    // Both answers were met: the saves did run while the guest was still applying.
    EXPECT_GT(rebuiltAnswers, 0);
    EXPECT_LT(rebuiltAnswers, kRounds);
}

} // namespace
} // namespace Morvane::Quillax::Testing
