// The status records of the loaders and the importer, delivered through the messenger.

#include "MessengerTestSupport.h"

#include "events/TQParameterMessenger.h"

#include <gtest/gtest.h>

namespace Morvane {
namespace {

using Testing::MessengerTest;

// Copies what it sees of a status record; it keeps nothing of the record itself.
class StatusListener : public TQGuiMessageListener
{
public:
    // ASSERT_NE returns from this callback alone, not from the test. A record of another type is
    // therefore not stored, and the size checks in the test stop it there.
    void OnGuiMessage(int kind, TQGuiMessage* message) override
    {
        const auto* status = dynamic_cast<TQGuiMessageWithMultipleString*>(message);
        ASSERT_NE(status, nullptr);
        seen.push_back({ kind, status->m_floats, status->m_ints, status->m_floatFlag, status->m_intFlag,
                         status->m_strings });
    }

    // Vectors and strings are held by value, so the test can compare them after delivery, when the
    // record may already be gone.
    struct Seen
    {
        int kind;
        std::vector<float> floats;
        std::vector<std::int32_t> ints;
        std::int32_t floatFlag;
        std::int32_t intFlag;
        juce::StringArray strings;
    };
    std::vector<Seen> seen;
};

TEST(GuiMessageRecords, FloatAndIntegerRecords)
{
    // The first argument picks the vector that is sized, the second its length. With a count of 3
    // there are three zero floats, no integers, and the float flag alone is set.
    TQGuiMessage floats(TQGuiMessage::Values::kFloat, 3);
    EXPECT_EQ(floats.m_floats, std::vector<float>(3, 0.0f));
    EXPECT_TRUE(floats.m_ints.empty());
    EXPECT_EQ(floats.m_floatFlag, 1);
    EXPECT_EQ(floats.m_intFlag, 0);
    TQGuiMessage ints(TQGuiMessage::Values::kInteger, 2);
    EXPECT_EQ(ints.m_ints, std::vector<std::int32_t>(2, 0));
    EXPECT_EQ(ints.m_count, 2);
    EXPECT_TRUE(ints.m_floats.empty());
    EXPECT_EQ(ints.m_floatFlag, 0);
    EXPECT_EQ(ints.m_intFlag, 1);
    // The capacity check asks for more than an emptied vector: clear() alone would set the size to
    // 0 but keep the storage.
    ints.FreeValues();
    EXPECT_TRUE(ints.m_ints.empty());
    EXPECT_EQ(ints.m_ints.capacity(), 0u);
}

TEST_F(MessengerTest, StatusRecordsReachTheirListenersAndGoAfterThem)
{
    StatusListener first;
    StatusListener second;
    // Both listeners take the progress kind, but the text kind goes to the first alone. Of the
    // three posts that have a listener, the first therefore sees 3 and the second 2.
    m_messenger->AddDataListener(ToInt(Morvane::GuiMessageKind::StatusProgress), &first);
    m_messenger->AddDataListener(ToInt(Morvane::GuiMessageKind::StatusProgress), &second);
    m_messenger->AddDataListener(ToInt(Morvane::GuiMessageKind::StatusText), &first);

    m_messenger->PostData(ToInt(Morvane::GuiMessageKind::StatusProgress), MakeStatusMessage(ToInt(Morvane::GuiMessageKind::StatusProgress), "Importing project...", 0.4),
                          false);
    m_messenger->PostData(ToInt(Morvane::GuiMessageKind::StatusText), MakeStatusMessage(ToInt(Morvane::GuiMessageKind::StatusText), "Kit loaded", 0.9), false);
    // An empty text and a negative value are carried like any others; neither may suppress the
    // delivery.
    m_messenger->PostData(ToInt(Morvane::GuiMessageKind::StatusProgress), MakeStatusMessage(ToInt(Morvane::GuiMessageKind::StatusProgress), "", -1.0), false);
    // No listener for the kind: the record goes at once, without effect (the leak check
    // of the sanitizer build sees it freed).
    m_messenger->PostData(77, MakeStatusMessage(ToInt(Morvane::GuiMessageKind::StatusProgress), "nobody", 0.5), false);
    // Posting with false must not call a listener before the pending messages are delivered.
    EXPECT_TRUE(first.seen.empty());
    DeliverPending();

    // These must be ASSERTs, because the lines below index into the vectors and would read past
    // their end if a record had not arrived.
    ASSERT_EQ(first.seen.size(), 3u);
    ASSERT_EQ(second.seen.size(), 2u);
    EXPECT_EQ(first.seen[0].kind, ToInt(Morvane::GuiMessageKind::StatusProgress));
    // The value is given as the double 0.4 but held as a float, so an exact comparison needs 0.4f.
    EXPECT_EQ(first.seen[0].floats, std::vector<float>({ 0.4f }));
    EXPECT_TRUE(first.seen[0].ints.empty());
    EXPECT_EQ(first.seen[0].floatFlag, 1);
    EXPECT_EQ(first.seen[0].intFlag, 0);
    EXPECT_EQ(first.seen[0].strings, juce::StringArray({ "Importing project..." }));
    EXPECT_EQ(first.seen[1].kind, ToInt(Morvane::GuiMessageKind::StatusText));
    EXPECT_EQ(first.seen[1].floats, std::vector<float>({ 0.0f }));   // the text kind keeps value 0
    EXPECT_EQ(first.seen[1].strings, juce::StringArray({ "Kit loaded" }));
    // Index 1 here is the third post: the second listener never got the text record, which is
    // index 1 in the first listener's list.
    EXPECT_EQ(second.seen[1].floats, std::vector<float>({ -1.0f }));
    EXPECT_EQ(second.seen[1].strings, juce::StringArray({ "" }));
}

} // namespace
} // namespace Morvane
