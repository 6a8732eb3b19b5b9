/*
 * Checks how the messenger registers listeners and delivers to them, for parameter values, GUI
 * records and kernel messages. The listeners write what they receive into a shared log as text,
 * and the tests compare that log with the exact lines expected, so order, count and content are
 * checked together. A post made with true is delivered within the call, while one made with false
 * waits until DeliverPending runs the queue. A record that counts its deletions shows when the
 * messenger gives up ownership. The later tests change the listener tables from inside a callback.
 */
#include "MessengerTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace Morvane {
namespace {

using Testing::CallLog;
using Testing::MessengerTest;
using Testing::ParameterListener;

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class DataListener : public TQGuiMessageListener
{
public:
    DataListener(std::string name, CallLog& log) : m_name(std::move(name)), m_log(log) {}
    void OnGuiMessage(int kind, TQGuiMessage* message) override
    {
        m_log.Add(m_name + " data " + std::to_string(kind) + " " + std::to_string(message->m_int));
    }

private:
    std::string m_name;
    CallLog& m_log;
};

// Logs the sub code and the words in brackets, as in "kernel 23 [851 7 -1]". The suffix "null"
// tells a null pointer from a valid pointer with a count of 0.
class KernelListener : public TQKernelListener
{
public:
    explicit KernelListener(CallLog& log) : m_log(log) {}
    void OnKernelMessage(int subCode, const std::int32_t* words, int wordCount) override
    {
        std::string call = "kernel ";
        call += std::to_string(subCode);
        call += " [";
        for (int i = 0; i < wordCount; ++i)
        {
            if (i > 0)
                call += ' ';
            call += std::to_string(words[i]);
        }
        call += ']';
        if (words == nullptr)
            call += " null";
        m_log.Add(call);
    }

private:
    CallLog& m_log;
};

// A GUI message that counts its deletions.
class CountedMessage : public TQGuiMessage
{
public:
    // The counter is held by reference and raised in the destructor, so it must outlive the
    // record. The tests declare it as a local and read it after the record is gone.
    CountedMessage(int value, int& deletions) : m_deletions(deletions) { m_int = value; }
    ~CountedMessage() override { ++m_deletions; }

private:
    int& m_deletions;
};


TEST_F(MessengerTest, ParameterListenerIsHeldOncePerId)
{
    ParameterListener a("a", m_log);
    m_messenger->AddParameterListener(Kelto::ParamId{3}, &a);
    // The repeated registration for id 3 must not lead to a second call, while the same listener
    // under id 4 is a separate entry. Removing it from id 3 below therefore leaves id 4 working.
    m_messenger->AddParameterListener(Kelto::ParamId{3}, &a);
    m_messenger->AddParameterListener(Kelto::ParamId{4}, &a);
    m_messenger->PostParameterValue(Kelto::ParamId{3}, 0.25f, true);
    m_messenger->PostParameterValue(Kelto::ParamId{5}, 0.5f, true); // no entry
    EXPECT_THAT(m_log.calls, ElementsAre("a value 3 0.25"));

    m_log.calls.clear();
    m_messenger->RemoveParameterListener(Kelto::ParamId{3}, &a);
    m_messenger->RemoveParameterListener(Kelto::ParamId{3}, &a); // absent now: nothing
    m_messenger->RemoveParameterListener(Kelto::ParamId{77}, &a); // key never used: nothing
    m_messenger->PostParameterValue(Kelto::ParamId{3}, 1.0f, true);
    m_messenger->PostParameterValue(Kelto::ParamId{4}, 1.0f, true);
    EXPECT_THAT(m_log.calls, ElementsAre("a value 4 1"));
}

TEST_F(MessengerTest, SecondaryIdsReachTheReducedIdOnly)
{
    ParameterListener a("a", m_log);
    m_messenger->AddParameterListener(Kelto::ParamId{3}, &a);
    // Id 100003 arrives as a secondary value of id 3, with 100000 taken off, both when delivered
    // at once and when queued. No "value" line may appear for it.
    m_messenger->PostParameterValue(Kelto::ParamId{100003}, 0.75f, true);
    m_messenger->PostParameterValue(Kelto::ParamId{100003}, 0.5f, false);
    DeliverPending();
    EXPECT_THAT(m_log.calls, ElementsAre("a secondary 3 0.75", "a secondary 3 0.5"));
}

TEST_F(MessengerTest, SecondaryValuesPostedForAnIdReachItsListenersAsSecondaryOnly)
{
    ParameterListener a("a", m_log);
    ParameterListener b("b", m_log);
    // This listener belongs to id 4 and must stay silent, which shows that a secondary value does
    // not spill over to a neighbouring id.
    m_messenger->AddParameterListener(Kelto::ParamId{3}, &a);
    m_messenger->AddParameterListener(Kelto::ParamId{4}, &b);
    m_messenger->PostSecondaryValue(Kelto::ParamId{3}, 0.75f, true);
    m_messenger->PostSecondaryValue(Kelto::ParamId{3}, 0.5f, false);
    // An ordinary value for the same id, queued after a secondary one, must keep its own kind and
    // its place in the order.
    m_messenger->PostParameterValue(Kelto::ParamId{3}, 0.25f, false);
    DeliverPending();
    EXPECT_THAT(m_log.calls, ElementsAre("a secondary 3 0.75", "a secondary 3 0.5", "a value 3 0.25"));
}

TEST_F(MessengerTest, ListenerRemovedBeforeDeliveryIsNotCalled)
{
    ParameterListener a("a", m_log);
    DataListener d("d", m_log);
    int deletions = 0;
    m_messenger->AddParameterListener(Kelto::ParamId{1}, &a);
    m_messenger->AddDataListener(9, &d);
    m_messenger->PostParameterValue(Kelto::ParamId{1}, 0.5f, false);
    m_messenger->PostData(9, std::make_unique<CountedMessage>(1, deletions), false);
    // The removal comes after the posts, so the listeners must be looked up at delivery and not
    // remembered from posting. The record is still deleted once although nobody receives it.
    m_messenger->RemoveParameterListener(Kelto::ParamId{1}, &a);
    m_messenger->RemoveDataListener(9, &d);
    DeliverPending();
    EXPECT_THAT(m_log.calls, IsEmpty());
    EXPECT_EQ(deletions, 1);
}

TEST_F(MessengerTest, DataListenersRunInRegistrationOrderAndDuplicatesAreRefused)
{
    DataListener a("a", m_log), b("b", m_log), c("c", m_log);
    int deletions = 0;
    // The order c, a, b differs from the alphabetical one, so sorting by name would show. The
    // second registration of c is refused and leaves c in its first place.
    m_messenger->AddDataListener(7, &c);
    m_messenger->AddDataListener(7, &a);
    m_messenger->AddDataListener(7, &c);
    m_messenger->AddDataListener(7, &b);
    m_messenger->PostData(7, std::make_unique<CountedMessage>(1, deletions), true);
    EXPECT_THAT(m_log.calls, ElementsAre("c data 7 1", "a data 7 1", "b data 7 1"));
    // Three listeners share one record, which is deleted once, after the last of them has run.
    EXPECT_EQ(deletions, 1);

    m_log.calls.clear();
    m_messenger->RemoveDataListener(7, &a);
    m_messenger->RemoveDataListener(7, &a); // absent now
    m_messenger->RemoveDataListener(8, &a); // kind never used
    m_messenger->PostData(7, std::make_unique<CountedMessage>(2, deletions), false);
    DeliverPending();
    EXPECT_THAT(m_log.calls, ElementsAre("c data 7 2", "b data 7 2"));
    EXPECT_EQ(deletions, 2);
}

TEST_F(MessengerTest, GuiMessageWithoutListenersIsStillDeleted)
{
    int deletions = 0;
    m_messenger->PostData(12, std::make_unique<CountedMessage>(0, deletions), true);
    EXPECT_EQ(deletions, 1);
    // The immediate post has already deleted its record. The queued one keeps its record alive, so
    // the count stays at 1 until delivery raises it to 2.
    m_messenger->PostData(12, std::make_unique<CountedMessage>(0, deletions), false);
    EXPECT_EQ(deletions, 1);
    DeliverPending();
    EXPECT_EQ(deletions, 2);
    m_messenger->DispatchData(12, nullptr); // nothing to delete, nobody to call
}

TEST_F(MessengerTest, PostedGuiMessageIsFreedWhenTheMessengerIsGoneFirst)
{
    DataListener a("a", m_log);
    int deletions = 0;
    m_messenger->AddDataListener(1, &a);
    m_messenger->PostData(1, std::make_unique<CountedMessage>(0, deletions), false);
    // The messenger is destroyed while its message is still queued. Delivery must then neither
    // call the listener nor leak the record.
    m_messenger.reset();
    DeliverPending();
    EXPECT_THAT(m_log.calls, IsEmpty());
    EXPECT_EQ(deletions, 1);
}

TEST_F(MessengerTest, KernelListenersReceiveThePayloadWordsAndTheirCount)
{
    KernelListener k(m_log);
    m_messenger->AddObjectListener(23, &k);
    // Registering twice for a sub code still gives one call per message, as the log below shows.
    m_messenger->AddObjectListener(23, &k);

    // The log prints decimal, so 0x353 appears there as 851 (3 * 256 + 5 * 16 + 3).
    TQGuiMessage payload({}, { 0x353, 7, -1 });
    m_messenger->NotifyObjectListeners(23, payload);
    m_messenger->NotifyObjectListeners(24, payload); // no listener
    // A record without integers is still delivered, with a count of 0 and a null pointer, so a
    // kernel listener must look at the count before reading words.
    TQGuiMessage empty;
    m_messenger->NotifyObjectListeners(23, empty);

    // Posted kernel messages stay the poster's: nothing is deleted on delivery.
    const juce::Message::Ptr posted = new TQMessage(TQParameterMessenger::kMessageObject, 23, 0, &payload);
    // The payload lives on this test's stack and the message carries just its address, so deleting
    // it on delivery would be an error. Its three words are still there afterwards.
    m_messenger->handleMessage(*posted);
    EXPECT_THAT(m_log.calls, ElementsAre("kernel 23 [851 7 -1]", "kernel 23 [] null", "kernel 23 [851 7 -1]"));
    EXPECT_EQ(payload.m_ints.size(), 3u);

    m_log.calls.clear();
    m_messenger->RemoveObjectListener(23, &k);
    m_messenger->RemoveObjectListener(99, &k);
    m_messenger->NotifyObjectListeners(23, payload);
    EXPECT_THAT(m_log.calls, IsEmpty());
}

TEST_F(MessengerTest, OtherMessagesAreIgnored)
{
    ParameterListener a("a", m_log);
    m_messenger->AddParameterListener(Kelto::ParamId{1}, &a);
    // The first three carry a listened id but types other than 1, and the fourth is no TQMessage
    // at all. The last has type 1 and a different value, 0.125, so the log shows which one got
    // through.
    const juce::Message::Ptr messages[] = {
        new TQMessage(0, 1, TQMessage::FloatBits(1.0f), nullptr),
        new TQMessage(4, 1, TQMessage::FloatBits(1.0f), nullptr),
        new TQMessage(11, 1, TQMessage::FloatBits(1.0f), nullptr),
        new juce::Message(),
        new TQMessage(1, 1, TQMessage::FloatBits(0.125f), nullptr),
    };
    for (const auto& message : messages)
        m_messenger->handleMessage(*message);
    EXPECT_THAT(m_log.calls, ElementsAre("a value 1 0.125"));
}

TEST_F(MessengerTest, ListenersMayUnregisterDuringDispatch)
{
    // Each listener removes every listener of its table when called: the first call
    // must be the only one, whatever the order.
    struct Leaving : TQParameterListener, TQGuiMessageListener
    {
        TQParameterMessenger* messenger = nullptr;
        std::vector<Leaving*>* all = nullptr;
        int calls = 0;
        void ParameterChanged(Kelto::ParamId id, float) override
        {
            ++calls;
            // The caller removes itself as well, so the messenger's table empties while a dispatch
            // over it is still running.
            for (auto* other : *all)
                messenger->RemoveParameterListener(id, other);
        }
        void OnGuiMessage(int kind, TQGuiMessage*) override
        {
            ++calls;
            for (auto* other : *all)
                messenger->RemoveDataListener(kind, other);
        }
    };
    // The vector gets its full size before any address is taken. Growing it later could move the
    // elements and leave the messenger with dangling pointers.
    std::vector<Leaving> listeners(3);
    std::vector<Leaving*> all;
    for (auto& listener : listeners)
        all.push_back(&listener);
    for (auto& listener : listeners)
    {
        listener.messenger = m_messenger.get();
        listener.all = &all;
        m_messenger->AddParameterListener(Kelto::ParamId{5}, &listener);
        m_messenger->AddDataListener(5, &listener);
    }
    m_messenger->DispatchParameterValue(Kelto::ParamId{5}, 1.0f);
    m_messenger->DispatchData(5, std::make_unique<TQGuiMessage>());
    int total = 0;
    for (const auto& listener : listeners)
        total += listener.calls;
    // Two calls out of six registrations: one for the parameter value and one for the record. The
    // first dispatch empties the parameter table alone, so the data listeners are still there for
    // the second.
    EXPECT_EQ(total, 2);
}

TEST_F(MessengerTest, ClearEmptiesAllThreeTablesAlsoDuringADelivery)
{
    ParameterListener a("a", m_log);
    ParameterListener b("b", m_log);
    DataListener data("d", m_log);
    KernelListener kernel(m_log);
    m_messenger->AddParameterListener(Kelto::ParamId{1}, &a);
    m_messenger->AddParameterListener(Kelto::ParamId{2}, &b);
    m_messenger->AddDataListener(3, &data);
    m_messenger->AddObjectListener(4, &kernel);
    // The count runs over all three tables: two parameter entries, one data entry and one kernel
    // entry.
    EXPECT_EQ(m_messenger->GetListenerCount(), 4);

    // The first listener called closes the editor: the other is not called after it.
    struct Closing : TQParameterListener
    {
        TQParameterMessenger* messenger = nullptr;
        int calls = 0;
        void ParameterChanged(Kelto::ParamId, float) override
        {
            ++calls;
            messenger->Clear();
        }
    };
    Closing first;
    Closing second;
    first.messenger = second.messenger = m_messenger.get();
    // Listener a is still registered for id 1 and may log a call during the dispatch, which is why
    // the log is cleared before the last checks.
    m_messenger->AddParameterListener(Kelto::ParamId{1}, &first);
    m_messenger->AddParameterListener(Kelto::ParamId{1}, &second);
    m_messenger->DispatchParameterValue(Kelto::ParamId{1}, 0.5f);
    // The sum leaves open which of the two is reached first; what matters is that the other is not
    // called once the tables are empty.
    EXPECT_EQ(first.calls + second.calls, 1);
    EXPECT_EQ(m_messenger->GetListenerCount(), 0);

    m_log.calls.clear();
    // One call for each kind of listener registered at the start, none of which was reached by the
    // dispatch on id 1. An entry left in any table would show in the log.
    m_messenger->DispatchParameterValue(Kelto::ParamId{2}, 1.0f);
    m_messenger->DispatchData(3, std::make_unique<TQGuiMessage>());
    m_messenger->NotifyObjectListeners(4, TQGuiMessage());
    m_messenger->RemoveParameterListener(Kelto::ParamId{2}, &b); // a view leaving later finds nothing
    EXPECT_THAT(m_log.calls, IsEmpty());
}

} // namespace
} // namespace Morvane
