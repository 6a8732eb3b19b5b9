// Record field edits of the translation reach the model on the message thread only: at once
// from there, queued from any other thread, in order and each once.

#include "events/display/ModelEditRelay.h"

#include <gtest/gtest.h>

#include <cstring>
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
    // Kept beside the item edits, typed fields with the program as the instrument and a
    // type of 0.
    void SetTypedFieldFromParameter(int program, int slot, int parameter, const ModuleParamValue& value) override
    {
        onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        float f = 0.0f;
        if (value.valueKind == 8)
            std::memcpy(&f, value.value.bytes, sizeof(f));
        else if (value.valueKind == 0)
            f = value.value.bytes[0];
        edits.push_back({ 0, program, slot, parameter, value.valueKind, f });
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

    // The relay's courier has the message thread pass them on; a loaded machine may be slow
    // to schedule it, and the loop ends as soon as all are in.
    const auto until = juce::Time::getMillisecondCounter() + 20000;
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

ModuleParamValue FloatField(float f)
{
    ModuleParamValue value;
    value.valueKind = 8;
    std::memcpy(value.value.bytes, &f, sizeof(f));
    return value;
}

// The kernel's typed fields share the queue with the item edits: from another thread they
// arrive on the message thread in the order made, their kind and bytes intact (a gain of -0.0
// too, which would read as the queue's free word); a string, whose bytes are not its own,
// is dropped and counted.
TEST_F(ModelEditRelayTest, TypedFieldsCrossTheQueueInOrderWithTheItemEdits)
{
    ModelEditRelay relay(m_sink);
    std::thread audio([&] {
        ModuleParamValue reversed;
        reversed.valueKind = 0;
        reversed.value.bytes[0] = 2;
        relay.SetTypedFieldFromParameter(2, 58, 4, reversed);
        auto start = ModuleFieldValue::FromFloat(25.0f);
        relay.SetSampleInstrumentItemValue(kSampleItemSample, Layer(1, 58), kSampleFieldRangeStart, start);
        relay.SetTypedFieldFromParameter(2, 58, 10, FloatField(-0.0f));
        relay.SetTypedFieldFromParameter(16, 1081, 6, FloatField(0.75f));
        const std::uint8_t text[] = { 'a', 'b' };
        ModuleParamValue string;
        string.valueKind = kParamValueString;
        string.byteLength = 2;
        string.value.string = text;
        relay.SetTypedFieldFromParameter(2, 58, 1, string);
    });
    audio.join();
    EXPECT_TRUE(m_sink.edits.empty());
    EXPECT_EQ(relay.GetDropped(), 1u);
    relay.Deliver();
    using Edit = RecordingSink::Edit;
    const std::vector<Edit> expected = {
        { 0, 2, 58, 4, 0, 2.0f },
        { kSampleItemSample, 1, 58, kSampleFieldRangeStart, ModuleFieldValue::kFloat, 25.0f },
        { 0, 2, 58, 10, 8, 0.0f },
        { 0, 16, 1081, 6, 8, 0.75f },
    };
    EXPECT_EQ(m_sink.edits, expected);
    EXPECT_TRUE(m_sink.onMessageThread);
    EXPECT_EQ(relay.GetDelivered(), expected.size());

    // On the message thread one is passed on at once.
    relay.SetTypedFieldFromParameter(3, 59, 10, FloatField(0.5f));
    ASSERT_EQ(m_sink.edits.size(), expected.size() + 1);
    EXPECT_EQ(m_sink.edits.back(), (Edit { 0, 3, 59, 10, 8, 0.5f }));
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
