// Queues under load from several threads (also run under ThreadSanitizer): nothing is lost,
// torn or reordered within one producer, and the rendering thread keeps its own ring while
// other threads post and while the rendering moves from one thread to another.

#include "engine/plumbing/AudioKernelProxy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace Morvane::Kelto;

// Every word of message n of producer p is derived from (p, n), so a torn or mixed
// message shows up as a word that does not match its first word. The words take any 32-bit
// value; every message holds words of one repeated byte or halfword, among them the word
// 0xFAFAFAFA, which the slots once took for their free mark.
namespace {

KernelMessage StressMessage(int producer, int n)
{
    KernelMessage m;
    m.words[0] = producer;
    m.words[1] = n;
    const auto u = static_cast<std::uint32_t>(n);
    for (int i = 2; i < KernelMessage::kWordCount; ++i)
        m.words[i] = static_cast<std::int32_t>(u * 2654435761u + static_cast<std::uint32_t>(i) * 40503u +
                                               static_cast<std::uint32_t>(producer));
    m.words[2 + n % 60] = static_cast<std::int32_t>(0xFAFAFAFAu);
    m.words[3 + n % 60] = static_cast<std::int32_t>((u & 0xFFu) * 0x01010101u);
    m.words[4 + n % 60] = static_cast<std::int32_t>((u & 0xFFFFu) * 0x00010001u);
    return m;
}

bool IsIntact(const KernelMessage& m)
{
    const KernelMessage expected = StressMessage(m.words[0], m.words[1]);
    return std::memcmp(m.words, expected.words, sizeof(m.words)) == 0;
}

void PushUntilQueued(KernelMessageQueue& queue, const KernelMessage& m)
{
    while (!queue.Push(m.words))
        std::this_thread::yield();
}

} // namespace

TEST(MessageQueueStress, ProducerKernelAndDispatcherThreadsLoseAndTearNothing)
{
    // host producer -> kernel thread (consumer of the host queue, producer of the event
    // queue) -> dispatcher thread. Small rings so that both sides wrap many times.
    constexpr int kRounds = 50000;
    AudioKernelProxy proxy(8, 8, 16);
    std::atomic<int> torn{0}, outOfOrder{0};
    int received = 0;

    std::thread producer([&] {
        for (int n = 0; n < kRounds; ++n)
            PushUntilQueued(proxy.HostEvents(), StressMessage(1, n));
    });
    std::thread kernel([&] {
        const RealTimeProducerScope realTime(proxy);
        KernelMessage m;
        for (int expected = 0; expected < kRounds;)
        {
            if (!proxy.PopHostMessage(m))
            {
                std::this_thread::yield();
                continue;
            }
            if (!IsIntact(m))
                ++torn;
            if (m.words[1] != expected)
                ++outOfOrder;
            ++expected;
            KernelMessage echo = StressMessage(2, m.words[1]);
            while (!proxy.PostKernelToGui(echo))
                std::this_thread::yield();
        }
    });
    std::thread dispatcher([&] {
        KernelMessage m;
        while (received < kRounds)
        {
            if (!proxy.PopKernelEvent(m))
            {
                std::this_thread::yield();
                continue;
            }
            if (!IsIntact(m) || m.words[0] != 2)
                ++torn;
            if (m.words[1] != received)
                ++outOfOrder;
            ++received;
        }
    });
    producer.join();
    kernel.join();
    dispatcher.join();

    EXPECT_EQ(received, kRounds);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(outOfOrder.load(), 0);
}

TEST(MessageQueueStress, ProducersOnSeveralThreadsAreSerialised)
{
    // Parameter changes and other notices from several threads feed one queue: no message
    // may be lost or overwritten between them.
    constexpr int kProducers = 3;
    constexpr int kRounds = 20000;
    KernelMessageQueue queue(4);
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&queue, p] {
            for (int n = 0; n < kRounds; ++n)
                PushUntilQueued(queue, StressMessage(p, n));
        });

    int next[kProducers] = {};
    int torn = 0, outOfOrder = 0;
    KernelMessage m;
    for (int total = 0; total < kProducers * kRounds;)
    {
        if (!queue.Pop(m.words))
        {
            std::this_thread::yield();
            continue;
        }
        ++total;
        const int p = m.words[0];
        if (p < 0 || p >= kProducers || !IsIntact(m))
        {
            ++torn;
            continue;
        }
        if (m.words[1] != next[p])
            ++outOfOrder;
        next[p] = m.words[1] + 1;
    }
    for (auto& t : producers)
        t.join();

    EXPECT_EQ(torn, 0);
    EXPECT_EQ(outOfOrder, 0);
    for (int p = 0; p < kProducers; ++p)
        EXPECT_EQ(next[p], kRounds);
}

TEST(MessageQueueStress, RenderingMovesBetweenThreadsWhileOthersPost)
{
    // Two rendering threads take turns, as hosts move an instance between their audio
    // threads; each turn posts a few messages of the one real-time sequence. Two other
    // threads post all the while. The consumer must see every sequence whole and in order.
    constexpr int kTurns = 4000;
    constexpr int kPerTurn = 3;
    constexpr int kOtherRounds = 20000;
    constexpr int kRealTime = 0;
    AudioKernelProxy proxy(4, 4, 4);
    KernelMessageQueue& queue = proxy.HostEvents();

    std::atomic<int> turn{0};
    int sequence = 0; // handed from one rendering thread to the next through `turn`
    auto render = [&](int parity) {
        for (int t = parity; t < kTurns; t += 2)
        {
            while (turn.load(std::memory_order_acquire) != t)
                std::this_thread::yield();
            {
                const RealTimeProducerScope realTime(proxy);
                for (int k = 0; k < kPerTurn; ++k)
                    PushUntilQueued(queue, StressMessage(kRealTime, sequence++));
            }
            turn.store(t + 1, std::memory_order_release);
        }
    };
    std::vector<std::thread> threads;
    threads.emplace_back(render, 0);
    threads.emplace_back(render, 1);
    for (int p = 1; p <= 2; ++p)
        threads.emplace_back([&queue, p] {
            for (int n = 0; n < kOtherRounds; ++n)
                PushUntilQueued(queue, StressMessage(p, n));
        });

    int next[3] = {};
    int torn = 0, outOfOrder = 0;
    KernelMessage m;
    for (int total = 0; total < kTurns * kPerTurn + 2 * kOtherRounds;)
    {
        if (!queue.Pop(m.words))
        {
            std::this_thread::yield();
            continue;
        }
        ++total;
        const int p = m.words[0];
        if (p < 0 || p > 2 || !IsIntact(m))
        {
            ++torn;
            continue;
        }
        if (m.words[1] != next[p])
            ++outOfOrder;
        next[p] = m.words[1] + 1;
    }
    for (auto& t : threads)
        t.join();

    EXPECT_EQ(torn, 0);
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(next[kRealTime], kTurns * kPerTurn);
    EXPECT_EQ(next[1], kOtherRounds);
    EXPECT_EQ(next[2], kOtherRounds);
}
