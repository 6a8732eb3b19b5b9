#include "engine/plumbing/AudioKernelProxy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

using namespace Morvane::Kelto;

namespace {

KernelMessage NumberedMessage(std::int32_t n)
{
    KernelMessage m;
    for (int i = 0; i < KernelMessage::kWordCount; ++i)
        m.words[i] = n * 131 + i;
    return m;
}

bool SameWords(const KernelMessage& a, const KernelMessage& b)
{
    return std::memcmp(a.words, b.words, sizeof(a.words)) == 0;
}

} // namespace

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
    AudioKernelProxy proxy(AudioKernelProxy::kDefaultHostEventSlots, AudioKernelProxy::kDefaultEditorCommandSlots,
                           AudioKernelProxy::kDefaultKernelEventSlots);
    int host = 0, editor = 0, events = 0;
    while (proxy.PostHostMidi(0xB0, 1, 2))
        ++host;
    while (proxy.PostMidiFromGui(0xB0, 1, 2))
        ++editor;
    while (proxy.PostShortEvent(KernelShortEvent::DisplayText, 2, 3))
        ++events;
    EXPECT_EQ(host, 1024);
    EXPECT_EQ(editor, 1024);
    EXPECT_EQ(events, 4096);

    KernelMessage out;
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
    KernelMessage out = NumberedMessage(5);
    ASSERT_TRUE(queue.Pop(out.words));
    EXPECT_TRUE(SameWords(out, zero));
}

// No word value is special: every value made of one repeated byte or one repeated halfword
// (a fill pattern, or a record of two equal 16-bit fields such as a connection's amounts),
// the extremes and a million words from a fixed seed travel, through a small ring that wraps
// many times. The slots were once told free by the word 0xFAFAFAFA, so a connection whose
// amounts were both -1286 could not be sent.
TEST(MessageQueue, EveryWordValueTravelsInEveryPosition)
{
    std::vector<std::uint32_t> values = {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xFAFAFAFAu};
    for (std::uint32_t b = 0; b < 0x100u; ++b)
        values.push_back(b * 0x01010101u);
    for (std::uint32_t h = 0; h < 0x10000u; ++h)
        values.push_back(h * 0x00010001u);
    std::mt19937 random(52);
    for (int i = 0; i < 1 << 20; ++i)
        values.push_back(static_cast<std::uint32_t>(random()));

    // The values in order, one message after another, through a ring of three.
    constexpr std::size_t kWords = KernelMessage::kWordCount;
    std::vector<KernelMessage> messages((values.size() + kWords - 1) / kWords);
    for (std::size_t i = 0; i < messages.size() * kWords; ++i)
        messages[i / kWords].words[i % kWords] = static_cast<std::int32_t>(values[std::min(i, values.size() - 1)]);
    KernelMessageQueue queue(3);
    KernelMessage in, out;
    std::size_t pushed = 0, popped = 0;
    int mismatches = 0;
    while (pushed < messages.size())
    {
        while (pushed < messages.size() && queue.Push(messages[pushed].words))
            ++pushed;
        while (queue.Pop(out.words))
            mismatches += !SameWords(out, messages[popped++]);
    }
    EXPECT_EQ(popped, messages.size());
    EXPECT_EQ(mismatches, 0);

    // Such a value alone among zeros in each position, and messages made only of it filling
    // the ring.
    for (const std::uint32_t value : {0xFAFAFAFAu, 0u, 0xFFFFFFFFu})
    {
        SCOPED_TRACE(value);
        for (int w = 0; w < KernelMessage::kWordCount; ++w)
        {
            in.Clear();
            in.words[w] = static_cast<std::int32_t>(value);
            ASSERT_TRUE(queue.Push(in.words)) << w;
            ASSERT_TRUE(queue.Pop(out.words));
            EXPECT_TRUE(SameWords(out, in)) << w;
        }
        std::fill(std::begin(in.words), std::end(in.words), static_cast<std::int32_t>(value));
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(queue.Push(in.words) == (i < 3)) << i;
        for (int i = 0; i < 3; ++i)
        {
            ASSERT_TRUE(queue.Pop(out.words));
            EXPECT_TRUE(SameWords(out, in));
        }
        EXPECT_FALSE(queue.Pop(out.words));
    }
}

TEST(MessageQueue, PopOnEmptyQueueLeavesOutputAlone)
{
    KernelMessageQueue queue(4);
    KernelMessage out = NumberedMessage(9);
    EXPECT_FALSE(queue.Pop(out.words));
    EXPECT_TRUE(SameWords(out, NumberedMessage(9)));
}

TEST(MessageQueue, SmallRecordQueuesCarryEveryWordToo)
{
    MessageQueueT<8> queue(2);
    std::int32_t record[8] = {1, 2, 3, -1, 5, 6, 7, static_cast<std::int32_t>(0xFAFAFAFAu)};
    EXPECT_TRUE(queue.Push(record));
    std::fill(std::begin(record), std::end(record), -1);
    EXPECT_TRUE(queue.Push(record));
    EXPECT_FALSE(queue.Push(record));
    std::int32_t out[8];
    ASSERT_TRUE(queue.Pop(out));
    EXPECT_EQ(out[3], -1);
    EXPECT_EQ(out[7], static_cast<std::int32_t>(0xFAFAFAFAu));
    ASSERT_TRUE(queue.Pop(out));
    EXPECT_EQ(out[0], -1);
    EXPECT_FALSE(queue.Pop(out));
}

TEST(MessageQueue, TheRealTimeProducerHasARingOfItsOwn)
{
    constexpr std::int32_t kCapacity = 3;
    AudioKernelProxy proxy(kCapacity, kCapacity, kCapacity);
    KernelMessageQueue& queue = proxy.HostEvents();
    for (std::int32_t i = 0; i < kCapacity; ++i)
        ASSERT_TRUE(queue.Push(NumberedMessage(i).words));
    ASSERT_FALSE(queue.Push(NumberedMessage(99).words)) << "the other producers' ring is full";

    {
        const RealTimeProducerScope realTime(proxy);
        {
            const RealTimeProducerScope nested(proxy);
            EXPECT_TRUE(queue.Push(NumberedMessage(10).words));
        }
        // Still the real-time producer after the nested scope closed.
        for (std::int32_t i = 1; i < kCapacity; ++i)
            EXPECT_TRUE(queue.Push(NumberedMessage(10 + i).words));
        EXPECT_FALSE(queue.Push(NumberedMessage(99).words)) << "its own ring holds capacity messages";
    }
    EXPECT_FALSE(queue.Push(NumberedMessage(99).words)) << "after the scope the thread is an ordinary producer";

    // The consumer reads the real-time ring first, each ring in its order.
    KernelMessage out;
    for (std::int32_t expected : {10, 11, 12, 0, 1, 2})
    {
        ASSERT_TRUE(queue.Pop(out.words));
        EXPECT_TRUE(SameWords(out, NumberedMessage(expected))) << expected;
    }
    EXPECT_FALSE(queue.Pop(out.words));
}

TEST(MessageQueue, AScopeMakesItsThreadTheProducerOfEveryQueueItDidNotYetHold)
{
    // The thread already holds one queue's real-time ring (set on that queue alone); a scope
    // must still give it the other two, and nesting inside it must keep them.
    for (int held = 0; held < 3; ++held)
    {
        SCOPED_TRACE(held);
        AudioKernelProxy proxy(1, 1, 1);
        KernelMessageQueue* queues[3] = {&proxy.HostEvents(), &proxy.EditorCommands(), &proxy.KernelEvents()};
        for (KernelMessageQueue* queue : queues)
            ASSERT_TRUE(queue->Push(NumberedMessage(0).words)); // the other producers' ring is full
        queues[held]->SetRealTimeProducer(std::this_thread::get_id());
        {
            const RealTimeProducerScope realTime(proxy);
            {
                const RealTimeProducerScope nested(proxy);
                for (int q = 0; q < 3; ++q)
                    EXPECT_TRUE(queues[q]->Push(NumberedMessage(1).words)) << q << ": into the real-time ring";
            }
        }
        for (int q = 0; q < 3; ++q)
            EXPECT_FALSE(queues[q]->Push(NumberedMessage(2).words)) << q << ": an ordinary producer after the scope";
    }
}

TEST(MessageQueue, OtherThreadsStayOrdinaryProducersWhileOneRenders)
{
    AudioKernelProxy proxy(1, 1, 1);
    const RealTimeProducerScope realTime(proxy);
    ASSERT_TRUE(proxy.PostHostMidi(0x90, 60, 100));
    bool otherQueued = false;
    std::thread other([&] { otherQueued = proxy.PostHostMidi(0x80, 60, 0); });
    other.join();
    EXPECT_TRUE(otherQueued) << "another thread's message goes into the other ring";
    KernelMessage out;
    ASSERT_TRUE(proxy.PopHostMessage(out));
    EXPECT_EQ(out.GetByte(1), 0x90);
    ASSERT_TRUE(proxy.PopHostMessage(out));
    EXPECT_EQ(out.GetByte(1), 0x80);
}
