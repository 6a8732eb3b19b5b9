// Parameter values posted from other threads reach the listeners on the message thread.

#include "MessengerTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace Morvane {
namespace {

using Testing::CallLog;
using Testing::MessengerTest;
using Testing::ParameterListener;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST_F(MessengerTest, PostedValuesArriveOnTheMessageThreadInPostingOrder)
{
    ParameterListener a("a", m_log);
    m_messenger->AddParameterListener(Kelto::ParamId{1}, &a);
    m_messenger->AddParameterListener(Kelto::ParamId{2}, &a);
    std::thread poster([&] {
        // The ids alternate as 1, 2, 1, 2, 1 while the values count 0 to 4, so delivering id by id
        // instead of in posting order would change the log.
        for (int i = 0; i < 5; ++i)
            m_messenger->PostParameterValue(Kelto::ParamId{1 + i % 2}, static_cast<float>(i), false);
    });
    // Joining first means all five posts have been made when the log is checked, so an empty log
    // shows waiting messages and not a late thread.
    poster.join();
    EXPECT_THAT(m_log.calls, IsEmpty()); // nothing before the message loop runs
    DeliverPending();
    EXPECT_THAT(m_log.calls, ElementsAre("a value 1 0", "a value 2 1", "a value 1 2", "a value 2 3", "a value 1 4"));
    EXPECT_TRUE(m_log.allOnMessageThread);
}

// Several threads post while the message thread delivers: every value arrives once, each
// poster's values in its own order.
TEST_F(MessengerTest, ConcurrentPostersWhileDeliveringLoseNothing)
{
    constexpr int kPosters = 4;
    constexpr int kValues = 300;
    ParameterListener listener("p", m_log);
    for (int id = 1; id <= kPosters; ++id)
        m_messenger->AddParameterListener(Kelto::ParamId{id}, &listener);

    std::atomic<int> finished { 0 };
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p)
        posters.emplace_back([&, p] {
            // The id tells the poster and the value its place in that poster's sequence. Whole
            // numbers up to 299 are exact in a float.
            for (int i = 0; i < kValues; ++i)
                m_messenger->PostParameterValue(Kelto::ParamId{p + 1}, static_cast<float>(i), false);
            finished.fetch_add(1);
        });
    // Running the loop in 1 ms slices lets deliveries overlap the posting. It ends once all four
    // threads have counted themselves, which they do after their last post.
    while (finished.load() < kPosters)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    for (auto& poster : posters)
        poster.join();
    // Messages posted near the end may still be queued here.
    DeliverPending();

    // Holds the next value expected for an id, starting at 0. If 5 were lost, 6 would arrive where
    // 5 is expected; a repeated value fails in the same way.
    std::map<int, int> next;
    for (const std::string& call : m_log.calls)
    {
        std::istringstream in(call);
        std::string name, kind;
        int id = 0;
        float value = 0.0f;
        in >> name >> kind >> id >> value;
        ASSERT_EQ(kind, "value") << call;
        EXPECT_EQ(static_cast<int>(value), next[id]) << call;
        next[id] = static_cast<int>(value) + 1;
    }
    // Values missing at the end of a sequence leave no gap for the loop above to notice, so the
    // final count must be 300.
    for (int id = 1; id <= kPosters; ++id)
        EXPECT_EQ(next[id], kValues) << "id " << id;
    EXPECT_TRUE(m_log.allOnMessageThread);
}

} // namespace
} // namespace Morvane
