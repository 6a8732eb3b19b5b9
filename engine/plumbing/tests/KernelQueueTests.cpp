#include "engine/plumbing/AudioKernelProxy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace Morvane::Kelto;

namespace {

constexpr std::int32_t kMarker = static_cast<std::int32_t>(KernelMessage::kEmptyWord);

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
    while (proxy.PostGuiEvent83(1, 2, 3))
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

TEST(MessageQueue, MessageHoldingTheMarkerIsRefusedAndChangesNothing)
{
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
    std::int32_t record[8] = {1, 2, 3, 4, 5, 6, 7, static_cast<std::int32_t>(0xFAFAFAFAu)};
    EXPECT_TRUE(queue.Push(record));
    record[3] = -1;
    EXPECT_FALSE(queue.Push(record));
    std::int32_t out[8];
    ASSERT_TRUE(queue.Pop(out));
    EXPECT_EQ(out[7], static_cast<std::int32_t>(0xFAFAFAFAu));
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
