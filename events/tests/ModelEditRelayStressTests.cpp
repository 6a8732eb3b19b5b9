// Record field edits of the translation reach the model on the message thread only: at once
// from there, queued from any other thread, in order and each once.

#include "events/display/ModelEditRelay.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace Morvane::Kelto {
namespace {

class RecordingSink : public SampleEditorListener
{
public:
    void SetSampleInstrumentItemValue(int type, const SampleInstrumentItem& item, int index,
                                      ModuleFieldValue& value) override
    {
        onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        float f = 0.0f;
        std::memcpy(&f, value.value, sizeof(f));
        edits.push_back({ type, item.instrument, item.sampleSlot, index, value.kind, f });
    }

    struct Edit
    {
        int type, instrument, slot, index, kind;
        float value;
        friend bool operator==(const Edit&, const Edit&) = default;
    };
    std::vector<Edit> edits;
    bool onMessageThread = true;
};

class ModelEditRelayTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI m_juce;
    RecordingSink m_sink;
};

SampleInstrumentItem Layer(int instrument, int slot)
{
    SampleInstrumentItem item;
    item.instrument = instrument;
    item.sampleSlot = slot;
    return item;
}

TEST_F(ModelEditRelayTest, EditsFromAnotherThreadArriveOnTheMessageThreadInOrderOnce)
{
    ModelEditRelay relay(m_sink);
    constexpr int kEdits = 200;
    std::thread audio([&] {
        for (int i = 0; i < kEdits; ++i)
        {
            auto value = ModuleFieldValue::FromFloat(i == 0 ? -0.0f : static_cast<float>(i));
            relay.SetSampleInstrumentItemValue(kSampleItemSample, Layer(i % 16, 7), kSampleFieldRangeStart, value);
        }
    });
    audio.join();
    EXPECT_TRUE(m_sink.edits.empty()) << "nothing is called on the producing thread";

    // The relay's tick passes them on.
    const auto until = juce::Time::getMillisecondCounter() + 2000;
    while (m_sink.edits.size() < kEdits && juce::Time::getMillisecondCounter() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    ASSERT_EQ(m_sink.edits.size(), static_cast<std::size_t>(kEdits));
    for (int i = 0; i < kEdits; ++i)
        EXPECT_EQ(m_sink.edits[static_cast<std::size_t>(i)],
                  (RecordingSink::Edit { kSampleItemSample, i % 16, 7, kSampleFieldRangeStart, ModuleFieldValue::kFloat,
                                         static_cast<float>(i) }));
    EXPECT_TRUE(m_sink.onMessageThread);
    EXPECT_EQ(relay.GetDropped(), 0u);
}

TEST_F(ModelEditRelayTest, AnEditOnTheMessageThreadFollowsThoseQueuedBeforeIt)
{
    ModelEditRelay relay(m_sink);
    std::thread audio([&] {
        auto value = ModuleFieldValue::FromInt(2);
        relay.SetSampleInstrumentItemValue(kSampleItemSample, Layer(3, 9), kSampleFieldDirection, value);
    });
    audio.join();
    auto value = ModuleFieldValue::FromFloat(50.0f);
    relay.SetSampleInstrumentItemValue(kSampleItemSample, Layer(4, 8), kSampleFieldRangeEnd, value);
    ASSERT_EQ(m_sink.edits.size(), 2u);
    EXPECT_EQ(m_sink.edits[0].index, kSampleFieldDirection);
    EXPECT_EQ(m_sink.edits[1].index, kSampleFieldRangeEnd);
}

TEST_F(ModelEditRelayTest, AFullQueueDropsAndCountsWithoutWaiting)
{
    ModelEditRelay relay(m_sink);
    std::thread audio([&] {
        for (int i = 0; i < ModelEditRelay::kQueuedEdits + 10; ++i)
        {
            auto value = ModuleFieldValue::FromFloat(1.0f);
            relay.SetSampleInstrumentItemValue(kSampleItemSample, Layer(0, 7), kSampleFieldRangeStart, value);
        }
    });
    audio.join();
    EXPECT_EQ(relay.GetDropped(), 10u);
    relay.Deliver();
    EXPECT_EQ(m_sink.edits.size(), static_cast<std::size_t>(ModelEditRelay::kQueuedEdits));
}

} // namespace
} // namespace Morvane::Kelto
