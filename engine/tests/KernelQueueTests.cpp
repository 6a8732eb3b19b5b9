/*
 * Checks the fixed-size message queues between host, editor, kernel and dispatcher, alone and
 * through AudioKernelProxy. The single-threaded tests pin down capacity, order, refusal when full
 * or empty, and the reserved marker word that no message may contain. The stress tests then run
 * producers and consumers on separate threads over tiny rings. Their messages carry a producer and
 * a sequence number from which the other words are computed, so the receiver can detect damage and
 * reordering without sharing any record of what was sent.
 */
#include "engine/AudioKernelProxy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace Morvane::Kelto;

namespace {

constexpr std::int32_t kMarker = static_cast<std::int32_t>(KernelMessage::kEmptyWord);

// Word i of message n is n * 131 + i, so word 3 of message 2 is 265. Word 0 alone already tells
// two messages apart.
KernelMessage NumberedMessage(std::int32_t n)
{
    KernelMessage m;
    for (int i = 0; i < KernelMessage::kWordCount; ++i)
        m.words[i] = n * 131 + i;
    return m;
}

// Compares the full word array, including words beyond the message's byte count.
bool SameWords(const KernelMessage& a, const KernelMessage& b)
{
    return std::memcmp(a.words, b.words, sizeof(a.words)) == 0;
}

} // namespace

// All N slots are usable; none is given up to tell a full ring from an empty one. With capacity 3,
// messages 0 to 2 fit and 3 is refused; popping 0 lets 3 in, 4 is refused, and 1, 2, 3 come out.
// The final failed Pop shows that refused messages left nothing behind.
TEST(MessageQueue, RingOfNSlotsTakesNMessagesThenRefuses)
{
    for (std::int32_t capacity : {1, 3, 1024, 4096})
    {
        SCOPED_TRACE(capacity);
        KernelMessageQueue queue(capacity);
        for (std::int32_t i = 0; i < capacity; ++i)
            ASSERT_TRUE(queue.Push(NumberedMessage(i).words));
        EXPECT_FALSE(queue.Push(NumberedMessage(capacity).words));

        KernelMessage out;
        ASSERT_TRUE(queue.Pop(out.words));
        EXPECT_TRUE(SameWords(out, NumberedMessage(0)));
        EXPECT_TRUE(queue.Push(NumberedMessage(capacity).words));
        EXPECT_FALSE(queue.Push(NumberedMessage(capacity + 1).words));

        // Everything comes out in order, across the ring's end.
        for (std::int32_t i = 1; i <= capacity; ++i)
        {
            ASSERT_TRUE(queue.Pop(out.words));
            ASSERT_TRUE(SameWords(out, NumberedMessage(i))) << i;
        }
        EXPECT_FALSE(queue.Pop(out.words));
    }
}

TEST(MessageQueue, ProxyQueuesHaveTheirConfiguredSizes)
{
    // Nothing drains the proxy while the loops below run, so each one ends at the first refusal
    // and its count is that queue's capacity.
    AudioKernelProxy proxy(AudioKernelProxy::kDefaultHostEventSlots, AudioKernelProxy::kDefaultEditorCommandSlots,
                           AudioKernelProxy::kDefaultKernelEventSlots);
    int host = 0, editor = 0, events = 0;
    while (proxy.PostHostMidi(0xB0, 1, 2))
        ++host;
    while (proxy.PostMidiFromGui(0xB0, 1, 2))
        ++editor;
    while (proxy.PostGuiEvent83(1, 2, 3))
        ++events;
    EXPECT_EQ(host, 1024);
    EXPECT_EQ(editor, 1024);
    EXPECT_EQ(events, 4096);

    KernelMessage out;
    // PopUiMessage takes from the queue that PostMidiFromGui fills: one pop makes room for exactly
    // one more post.
    ASSERT_TRUE(proxy.PopUiMessage(out));
    EXPECT_TRUE(proxy.PostMidiFromGui(0xB0, 1, 2));
    EXPECT_FALSE(proxy.PostMidiFromGui(0xB0, 1, 2));
}

TEST(MessageQueue, AllZeroMessageIsAValidEmptyCommandStream)
{
    KernelMessageQueue queue(2);
    KernelMessage zero;
    zero.Clear();
    ASSERT_TRUE(queue.Push(zero.words));
    // Filled with other values first, so the comparison passes only if Pop overwrites the words
    // with zeros.
    KernelMessage out = NumberedMessage(5);
    ASSERT_TRUE(queue.Pop(out.words));
    EXPECT_TRUE(SameWords(out, zero));
}

TEST(MessageQueue, MessageHoldingTheMarkerIsRefusedAndChangesNothing)
{
    // Tries the marker in the first, second, a middle and the last word, since a check of the
    // leading word alone would miss the others.
    for (int word : {0, 1, 30, KernelMessage::kWordCount - 1})
    {
        SCOPED_TRACE(word);
        KernelMessageQueue queue(2);
        KernelMessage bad;
        bad.Clear();
        bad.SetByteCount(4); // the marker may sit beyond the byte count: still refused
        bad.words[word] = kMarker;
        EXPECT_FALSE(queue.Push(bad.words));

        KernelMessage out;
        EXPECT_FALSE(queue.Pop(out.words));
        // Both slots are still free.
        EXPECT_TRUE(queue.Push(NumberedMessage(1).words));
        EXPECT_TRUE(queue.Push(NumberedMessage(2).words));
        ASSERT_TRUE(queue.Pop(out.words));
        EXPECT_TRUE(SameWords(out, NumberedMessage(1)));
    }
}

TEST(MessageQueue, PopOnEmptyQueueLeavesOutputAlone)
{
    KernelMessageQueue queue(4);
    KernelMessage out = NumberedMessage(9);
    EXPECT_FALSE(queue.Pop(out.words));
    EXPECT_TRUE(SameWords(out, NumberedMessage(9)));
}

TEST(MessageQueue, SmallRecordQueuesUseTheirOwnMarker)
{
    MessageQueueT<8, 0xFFFFFFFFu> queue(2);
    // The last word is ordinary data here, because this queue's marker is 0xFFFFFFFF.
    std::int32_t record[8] = {1, 2, 3, 4, 5, 6, 7, static_cast<std::int32_t>(0xFAFAFAFAu)};
    EXPECT_TRUE(queue.Push(record));
    // As a 32-bit word, -1 has the same bits as 0xFFFFFFFF, so this record now holds the marker.
    record[3] = -1;
    EXPECT_FALSE(queue.Push(record));
    std::int32_t out[8];
    ASSERT_TRUE(queue.Pop(out));
    EXPECT_EQ(out[7], static_cast<std::int32_t>(0xFAFAFAFAu));
    EXPECT_FALSE(queue.Pop(out));
}

// Every word of message n of producer p is derived from (p, n), so a torn or mixed
// message shows up as a word that does not match its first word.
namespace {

KernelMessage StressMessage(int producer, int n)
{
    KernelMessage m;
    m.words[0] = producer;
    m.words[1] = n;
    // The multiplication is unsigned and wraps by definition; the mask clears the top bit so the
    // result fits the signed word. For producer 1, n = 0 and i = 2 the word is 2 * 40503 + 1 =
    // 81007.
    for (int i = 2; i < KernelMessage::kWordCount; ++i)
        m.words[i] = (n * 2654435761u + static_cast<std::uint32_t>(i) * 40503u + static_cast<std::uint32_t>(producer)) & 0x7FFFFFFF;
    return m;
}

// Rebuilds the message from its own first two words, so no expected value is needed. A whole
// message arriving out of turn still passes, which is why callers check the sequence number
// separately.
bool IsIntact(const KernelMessage& m)
{
    return SameWords(m, StressMessage(m.words[0], m.words[1]));
}

// Retries until a slot is free. The message must not contain the marker: that refusal is permanent
// and the loop would never end.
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
    // Two threads count errors, so these are atomic; `received` is touched only by the dispatcher
    // until it has been joined.
    std::atomic<int> torn{0}, outOfOrder{0};
    int received = 0;

    std::thread producer([&] {
        for (int n = 0; n < kRounds; ++n)
            PushUntilQueued(proxy.HostEvents(), StressMessage(1, n));
    });
    std::thread kernel([&] {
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
            // The echo is rebuilt under producer number 2 with the same sequence number, letting
            // the dispatcher tell it from a host message. A full event queue makes the kernel
            // thread wait, not drop the echo.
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
    // Host MIDI on the audio thread, parameter changes and the kernel itself all feed the
    // host event queue: no message may be lost or overwritten between them.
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
        // The range check must come first, since `p` indexes `next` below. A damaged message still
        // counts towards `total`, so it does not keep the loop from ending.
        if (p < 0 || p >= kProducers || !IsIntact(m))
        {
            ++torn;
            continue;
        }
        if (m.words[1] != next[p])
            ++outOfOrder;
        // Resynchronises on the number just seen: if 7 arrives when 5 is due, one error is counted
        // and 8 is expected next.
        next[p] = m.words[1] + 1;
    }
    // Joining comes after the drain, because with only four slots the producers cannot finish
    // until the messages are consumed.
    for (auto& t : producers)
        t.join();

    EXPECT_EQ(torn, 0);
    EXPECT_EQ(outOfOrder, 0);
    // Each producer's last message is number kRounds - 1, so its next expected number must end at
    // kRounds.
    for (int p = 0; p < kProducers; ++p)
        EXPECT_EQ(next[p], kRounds);
}
