// A restore from another thread while the host's audio thread runs blocks: the guest host is
// never asked to restore while the callback is inside its Process.

#include "QuillaxTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace Morvane::Quillax::Testing {
namespace {

TEST(QuillaxStress, ARestoreNeverMeetsTheGuestInsideProcess)
{
    FakeInstance rig(4, 256);
    std::atomic<bool> inside{false};
    std::atomic<int> overlaps{0};
    std::atomic<int> restores{0};
    rig.fake->onProcess = [&](const Quillax_AlgorithmContext* context) {
        inside.store(true);
        // Long enough for a restore to try to come in.
        for (int channel = 0; channel < kOutputChannels; ++channel)
            std::fill_n(context->mOutputs[channel], *context->mBufferLength, 0.25f);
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
        ASSERT_EQ(rig.instance->RestoreChunk(chunk), AAX_SUCCESS);
        if (i % 8 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    done.store(true);
    audio.join();

    EXPECT_EQ(restores.load(), kRestores);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_GT(rig.journal->processCalls.load(), 0);
    EXPECT_FALSE(rig.parameters->IsRestoringChunk());
}

} // namespace
} // namespace Morvane::Quillax::Testing
