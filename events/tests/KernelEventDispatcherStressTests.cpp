// The dispatcher's ring between its own thread, which empties the kernel's event queue into
// it, and the thread that handles the events: nothing lost while fewer than 1024 wait, the
// newest dropped once 1024 wait (run under ThreadSanitizer too).

#include "DisplayTestSupport.h"

#include "engine/plumbing/AudioKernelProxy.h"
#include "events/ZRKKernelEventDispatcher.h"
#include "events/ZRKUIEventManager.h"
#include "model/preset/ZRKPresetFilterManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <thread>
#include <vector>

namespace Morvane::Kelto {
namespace {

// Records the values the host hears of; called on the handling thread only.
class CountingHost : public KernelEventHost
{
public:
    float GetParameterValue(ParamId) override { return 0.0f; }
    // Each value is an event number below 2^24, which a float holds exactly, so the cast back to
    // int restores it.
    void NotifyHostOfParameter(ParamId, float value) override { values.push_back(static_cast<int>(value)); }
    void BeginHostGesture(ParamId) override {}
    void EndHostGesture(ParamId) override {}
    void Undo() override {}
    void Redo() override {}

    std::vector<int> values;
};

// Event n: parameter n % 769 changed to n, for the host.
KernelMessage ValueEvent(int n)
{
    // The low byte holds code 12, the next two the parameter id and the top byte the flags, where
    // 2 asks for the host to be told. The modulo keeps ids at 0 to 768: n = 770 gives id 1 and the
    // word 0x0200010C.
    KernelMessage message {};
    message.SetByteCount(8);
    message.words[1] = 12 | (n % 769) << 8 | 2 << 24;
    message.words[2] = std::bit_cast<std::int32_t>(static_cast<float>(n));
    return message;
}

class KernelEventRingStressTest : public ::testing::Test
{
protected:
    // Room for all 1100 events of the second test, even if the dispatcher's thread has taken none
    // of them yet.
    static constexpr int kKernelQueueSlots = 4096;

    void ExpectInOrder(int count)
    {
        // The size comes first: a failed ASSERT leaves this helper, so the loop never indexes past
        // the end.
        ASSERT_EQ(m_host.values.size(), static_cast<std::size_t>(count));
        for (int n = 0; n < count; ++n)
            ASSERT_EQ(m_host.values[static_cast<std::size_t>(n)], n);
    }

    juce::ScopedJuceInitialiser_GUI m_juce;
    DisplayFixture m_model;
    AudioKernelProxy m_proxy { 64, 64, kKernelQueueSlots };
    ZRKPresetFilterManager m_browser;
    ZRKPresetFilterManager m_instruments;
    juce::UndoManager m_undo;
    ZRKUIEventManager m_manager { m_proxy,       m_model.kernel.get(), *m_model.state, *m_model.handler,
                                  *m_model.model, m_browser,           m_instruments,  &m_undo };
    CountingHost m_host;
    // Declared last and so destroyed first, while the proxy, manager and host it refers to still
    // exist.
    ZRKKernelEventDispatcher m_dispatcher { m_proxy, m_manager, m_host };
};

TEST_F(KernelEventRingStressTest, NothingIsLostWhileFewerThan1024EventsWait)
{
    constexpr int kEvents = 50000;
    // Kept below 1024 so that the ring cannot fill: a post needs at most 999 waiting and makes it
    // 1000 at most.
    constexpr int kMaxWaiting = 1000;
    // The kernel thread reads this count instead of the host's vector, which the test's thread is
    // still growing. It may lag, which only overstates how many wait.
    std::atomic<int> handled { 0 };
    std::thread kernel([&] {
        // n moves on only after a successful post, so a full queue means another try with the same
        // event, not a gap.
        for (int n = 0; n < kEvents;)
        {
            // Waiting: in the kernel's queue or in the ring.
            if (n - handled.load(std::memory_order_acquire) >= kMaxWaiting || !m_proxy.PostKernelToGui(ValueEvent(n)))
                std::this_thread::yield();
            else
                ++n;
        }
    });
    const auto until = juce::Time::getMillisecondCounter() + 120000;
    while (static_cast<int>(m_host.values.size()) < kEvents && juce::Time::getMillisecondCounter() < until)
    {
        m_dispatcher.HandleKernelMessages();
        handled.store(static_cast<int>(m_host.values.size()), std::memory_order_release);
        std::this_thread::yield();
    }
    kernel.join();
    EXPECT_EQ(m_dispatcher.GetDroppedEvents(), 0u);
    ExpectInOrder(kEvents);
}

TEST_F(KernelEventRingStressTest, AFullRingKeeps1024EventsAndDropsTheNewest)
{
    constexpr int kEvents = 1100;
    std::thread kernel([&] {
        for (int n = 0; n < kEvents; ++n)
            ASSERT_TRUE(m_proxy.PostKernelToGui(ValueEvent(n)));
    });
    kernel.join();
    const auto until = juce::Time::getMillisecondCounter() + 10000;
    // Every event ends up either pending or dropped, so a sum of 1100 shows that the dispatcher's
    // thread has emptied the kernel's queue. Nothing is handled before that, which lets the ring
    // fill.
    while (m_dispatcher.GetPendingEvents() + static_cast<int>(m_dispatcher.GetDroppedEvents()) < kEvents &&
           juce::Time::getMillisecondCounter() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(m_dispatcher.GetPendingEvents(), 1024);
    // 1100 - 1024 = 76 dropped, events 1024 to 1099.
    EXPECT_EQ(m_dispatcher.GetDroppedEvents(), static_cast<std::uint64_t>(kEvents - 1024));
    m_dispatcher.HandleKernelMessages();
    ExpectInOrder(1024);

    // Room again: the next events come through.
    ASSERT_TRUE(m_proxy.PostKernelToGui(ValueEvent(1024)));
    const auto again = juce::Time::getMillisecondCounter() + 10000;
    // The dispatcher's thread moves the event in its own time, so one call may still find the ring
    // empty.
    while (m_host.values.size() < 1025u && juce::Time::getMillisecondCounter() < again)
    {
        m_dispatcher.HandleKernelMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Event 1024 was dropped the first time; posted anew, it continues the sequence 0 to 1023
    // without a gap.
    ExpectInOrder(1025);
}

} // namespace
} // namespace Morvane::Kelto
