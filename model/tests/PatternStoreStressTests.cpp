// Patterns never written are filled on their first write, by whichever thread writes first:
// the audio thread recording into the store and the message thread editing the same patterns
// at the same time. Neither fill may wipe the other's write, and a reader on a third thread
// only ever sees a whole pattern (the default's header and steps, or the filled copy).

#include "model/ZRKPatternRecallInfoReader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace Morvane::Kelto {
namespace {

TEST(PatternStoreStress, FirstWritesFromTwoThreadsBothStay)
{
    auto store = std::make_unique<ZRKPatternRecallInfoReader>();
    PatternInfoReader& engineSide = *store;
    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<int> refused{0};

    // The audio thread's part: a trig on track 0, step 0 of every pattern.
    std::thread audio([&] {
        while (!go.load(std::memory_order_acquire))
            std::this_thread::yield();
        for (int i = 0; i < kPatternCount; ++i)
        {
            std::uint8_t* pattern = nullptr;
            while ((pattern = engineSide.GetRecordingPattern(i / kPatternsPerBank, i % kPatternsPerBank)) == nullptr)
            {
                refused.fetch_add(1, std::memory_order_relaxed);
                std::this_thread::yield();
            }
            pattern[kPatternTracksOffset + PatternLayout::kTrigByte] = 100;
        }
    });
    // A reader of bytes neither writer changes: the header and the position of the last step.
    std::thread reader([&] {
        while (!stop.load(std::memory_order_acquire))
            for (int i = 0; i < kPatternCount; ++i)
            {
                const std::uint8_t* pattern = engineSide.GetPatternBytes(i / kPatternsPerBank, i % kPatternsPerBank);
                const std::size_t last = kPatternTracksOffset + kPatternStepsBytes - kPatternStepBytes;
                if (pattern[PatternLayout::kResolutionByte] != 5 || pattern[PatternLayout::kLengthByte] != 16 ||
                    pattern[last + PatternLayout::kPositionByte] != 128)
                    torn.fetch_add(1, std::memory_order_relaxed);
            }
    });
    go.store(true, std::memory_order_release);
    // The message thread's part: a trig on track 1, step 1 of every pattern.
    for (int i = 0; i < kPatternCount; ++i)
        store->SetStepByte0(i / kPatternsPerBank, i % kPatternsPerBank, 1, 1, 50);
    audio.join();
    stop.store(true, std::memory_order_release);
    reader.join();

    EXPECT_EQ(torn.load(), 0);
    for (int i = 0; i < kPatternCount; ++i)
    {
        const int bank = i / kPatternsPerBank;
        const int pattern = i % kPatternsPerBank;
        EXPECT_EQ(store->GetStepByte0(bank, pattern, 0, 0), 100) << i;
        EXPECT_EQ(store->GetStepByte0(bank, pattern, 1, 1), 50) << i;
        EXPECT_EQ(store->GetStepPosition(bank, pattern, 0, 0), 128) << i;
    }
    RecordProperty("refused", refused.load());
}

} // namespace
} // namespace Morvane::Kelto
