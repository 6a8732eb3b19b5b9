// The parameter change queue with producers on several threads and the consumer popping at
// the same time: every accepted change arrives exactly once and whole, each producer's in the
// order it pushed them, and every refused one is counted.

#include "plugin/ParameterChangeQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace Morvane::Kelto::Testing {
namespace {

// Change k of producer p. Every field depends on both, so a stale cell or one half written
// by another producer shows.
PendingParameterChange Item(int producer, int k)
{
    const unsigned bits = static_cast<unsigned>(k) * 7u + static_cast<unsigned>(producer) * 131u;
    PendingParameterChange change;
    change.id = ParamId{producer};
    change.value = static_cast<float>(k);
    change.old = static_cast<float>(k * 3 + producer);
    change.flags.notifyEditor = (bits & 1u) != 0;
    change.flags.applyToKernel = (bits & 2u) != 0;
    change.flags.updateController = (bits & 4u) != 0;
    change.flags.notifyHost = (bits & 8u) != 0;
    change.flags.recordMotion = (bits & 16u) != 0;
    change.flags.forceNotify = (bits & 32u) != 0;
    change.flags.selectInCopyMode = (bits & 64u) != 0;
    change.flags.mayRecordMotion = (bits & 128u) != 0;
    change.flags.trackUndo = (bits & 256u) != 0;
    change.flags.showOnDisplay = (bits & 512u) != 0;
    return change;
}

// The k of a whole change of one of `producers` producers, or -1.
int WholeItem(const PendingParameterChange& change, int producers, int perProducer)
{
    if (change.id < 0 || change.id >= producers)
        return -1;
    const int k = static_cast<int>(change.value);
    if (static_cast<float>(k) != change.value || k < 0 || k >= perProducer)
        return -1;
    const PendingParameterChange want = Item(change.id, k);
    return change.old == want.old && change.flags == want.flags ? k : -1;
}

struct StressCase
{
    int capacity;
    int producers;
    int perProducer;
    // The consumer sleeps between drains, as a rendering thread between blocks: the queue
    // fills and drops. Otherwise it pops as fast as it can, on the cells being written.
    bool consumerPauses;
};

TEST(ParameterChangeQueueStress, ProducersOnManyThreadsWhileTheConsumerPops)
{
    const StressCase cases[] = {
        { 1, 4, 20000, true },
        { 2, 5, 20000, false },
        { 37, 4, 20000, false },
        { 37, 4, 20000, true },
        { 1024, 3, 20000, false },
    };
    for (const StressCase& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "capacity " << c.capacity << ", " << c.producers << " producers"
                                          << (c.consumerPauses ? ", pausing consumer" : ""));
        ParameterChangeQueue queue(c.capacity);
        std::vector<std::vector<char>> accepted(static_cast<std::size_t>(c.producers),
                                                std::vector<char>(static_cast<std::size_t>(c.perProducer)));
        std::vector<std::vector<int>> received(static_cast<std::size_t>(c.producers));
        for (auto& list : received)
            list.reserve(static_cast<std::size_t>(c.perProducer));
        int broken = 0;
        std::atomic<bool> go { false };
        std::atomic<int> producing { c.producers };

        std::thread consumer([&] {
            PendingParameterChange out;
            for (;;)
            {
                // Once every producer is done, everything claimed is published: one more
                // drain takes the rest.
                const bool last = producing.load(std::memory_order_acquire) == 0;
                while (queue.Pop(out))
                {
                    const int k = WholeItem(out, c.producers, c.perProducer);
                    if (k < 0)
                        ++broken;
                    else
                        received[static_cast<std::size_t>(out.id)].push_back(k);
                }
                if (last)
                    break;
                if (c.consumerPauses)
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
        std::vector<std::thread> producers;
        for (int p = 0; p < c.producers; ++p)
            producers.emplace_back([&, p] {
                while (!go.load(std::memory_order_acquire))
                    std::this_thread::yield();
                auto& mine = accepted[static_cast<std::size_t>(p)];
                for (int k = 0; k < c.perProducer; ++k)
                    mine[static_cast<std::size_t>(k)] = queue.Push(Item(p, k)) ? 1 : 0;
                producing.fetch_sub(1, std::memory_order_release);
            });
        go.store(true, std::memory_order_release);
        for (auto& producer : producers)
            producer.join();
        consumer.join();

        EXPECT_EQ(broken, 0) << "changes popped half-written or never pushed";
        std::uint64_t refused = 0;
        std::uint64_t popped = 0;
        for (int p = 0; p < c.producers; ++p)
        {
            // Exactly the accepted changes, once each, in the producer's order.
            std::vector<int> want;
            for (int k = 0; k < c.perProducer; ++k)
            {
                if (accepted[static_cast<std::size_t>(p)][static_cast<std::size_t>(k)] != 0)
                    want.push_back(k);
                else
                    ++refused;
            }
            const std::vector<int>& got = received[static_cast<std::size_t>(p)];
            popped += got.size();
            std::size_t first = 0;
            while (first < want.size() && first < got.size() && want[first] == got[first])
                ++first;
            EXPECT_TRUE(got == want) << "producer " << p << ": " << got.size() << " popped of " << want.size()
                                     << " accepted, first difference at " << first;
        }
        EXPECT_EQ(queue.GetDropped(), refused);
        EXPECT_EQ(static_cast<std::uint64_t>(c.producers) * static_cast<std::uint64_t>(c.perProducer),
                  popped + queue.GetDropped());
        EXPECT_GT(popped, 0u);
        if (c.consumerPauses)
        {
            EXPECT_GT(refused, 0u) << "the full queue was never met";
        }
    }
}

} // namespace
} // namespace Morvane::Kelto::Testing
