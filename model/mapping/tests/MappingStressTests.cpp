// First requests for the same tags from several threads at once: every thread gets the one
// curve object of each tag.

#include "model/mapping/PotardMapping.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace Morvane::MappingTools {
namespace {

TEST(PotardMappingStress, ConcurrentFirstRequestsShareOneCurvePerTag)
{
    constexpr int kThreads = 6;
    constexpr int kTags = 200;
    std::array<std::array<const IPotardMapping*, kTags>, kThreads> seen{};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads)
            {
            }
            for (int i = 0; i < kTags; ++i)
            {
                // Each thread walks all tags from another start and half of them backwards,
                // so first requests collide.
                const int step = t % 2 == 0 ? i : kTags - 1 - i;
                const int tag = (step + t * 31) % kTags;
                seen[t][tag] = &GetPotardMapping("BipolarX(" + std::to_string(1 + tag) + ".25)");
            }
        });
    for (auto& thread : threads)
        thread.join();
    for (int tag = 0; tag < kTags; ++tag)
        for (int t = 1; t < kThreads; ++t)
            ASSERT_EQ(seen[t][tag], seen[0][tag]) << "tag " << tag;
}

} // namespace
} // namespace Morvane::MappingTools
