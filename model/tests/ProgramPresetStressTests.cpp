// The sample-path selector under the program lock: one thread switches the lists while
// others read the selector and mark the samples loaded or not.

#include "model/ZRKProgramPreset.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace Morvane::Kelto {
namespace {

TEST(ProgramPresetStress, SelectorSwitchesWhileOthersReadIt)
{
    auto program = std::make_unique<ZRKProgramPreset>();
    program->SetSamplesLoaded(true);
    std::atomic<bool> stop{false};
    std::atomic<int> badReads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r)
        readers.emplace_back([&] {
            while (!stop.load())
            {
                const int selector = program->GetSamplePathSelector();
                if (selector != 0 && selector != 1)
                    ++badReads;
                (void)program->AreSamplesLoaded();
            }
        });
    constexpr int kSwitches = 20000;
    for (int i = 0; i < kSwitches; ++i)
        program->SwitchSamplePathList();
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(badReads.load(), 0);
    EXPECT_EQ(program->GetSamplePathSelector(), kSwitches % 2);
}

} // namespace
} // namespace Morvane::Kelto
