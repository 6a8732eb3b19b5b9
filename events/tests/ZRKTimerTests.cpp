// The views' blink timer: every tick flips the phase and calls ids 0-68 in order.

#include "events/ZRKTimer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace ZRKTimerTests {

class Log
{
public:
    std::vector<std::string> calls;
};

class Listener : public ZRKTimerListener
{
public:
    Listener(Log& log, std::string name) : m_log(log), m_name(std::move(name)) {}
    void OnTimer(int id, int value) override
    {
        m_log.calls.push_back(m_name + " " + std::to_string(id) + " " + std::to_string(value));
        if (onTimer)
            onTimer();
    }
    std::function<void()> onTimer;

private:
    Log& m_log;
    std::string m_name;
};

TEST(ZRKTimerTest, EachTickFlipsThePhaseAndCallsTheIdsInOrder)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Log log;
    Listener a(log, "a");
    Listener b(log, "b");
    ZRKTimer timer;
    // Registered out of order; ids outside 0-68 are never called.
    timer.AddListener(68, &a);
    timer.AddListener(50, &b);
    timer.AddListener(0, &a);
    timer.AddListener(50, &a);
    timer.AddListener(69, &a);
    timer.AddListener(-1, &b);

    timer.Tick();
    EXPECT_EQ(log.calls, (std::vector<std::string> { "a 0 1", "b 50 1", "a 50 1", "a 68 1" }));
    log.calls.clear();
    timer.RemoveListener(50, &a);
    timer.Tick();
    EXPECT_EQ(log.calls, (std::vector<std::string> { "a 0 0", "b 50 0", "a 68 0" }));

    // A listener that takes another of its id away: the other is not called after it left.
    log.calls.clear();
    timer.AddListener(50, &a);
    b.onTimer = [&] { timer.RemoveListener(50, &a); };
    timer.Tick();
    EXPECT_EQ(log.calls, (std::vector<std::string> { "a 0 1", "b 50 1", "a 68 1" }));
}

} // namespace ZRKTimerTests
} // namespace Morvane::Kelto
