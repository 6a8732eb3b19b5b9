// The display state's model-edit sink on the processor: a host's change of a layer-range
// parameter, rendered on the audio thread, becomes one sample edit that reaches the UI event
// manager on the message thread, editor open or closed; a restored project's parameters
// re-applied by the kernel edit no layer.

#include "PluginTestSupport.h"
#include "SoundingKit.h"

#include "events/display/ModelEditRelay.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace Morvane::Kelto::Testing {
namespace {

void RunMessagesWhile(ZRKAudioProcessor& processor, const std::function<bool()>& waiting)
{
    for (int i = 0; i < 200 && waiting(); ++i)
    {
        RenderSilentKitBlock(processor);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    }
}

TEST(ModelEditSinkStress, AHostLayerRangeChangeReachesTheModelOnceOnTheMessageThreadEditorOpenOrClosed)
{
    auto processor = MakeKitProcessor();
    std::string why;
    ASSERT_TRUE(SettleKit(*processor, &why)) << why;
    ModelEditRelay* relay = processor->GetModelEditRelay();
    ASSERT_NE(relay, nullptr);

    float value = 0.2f;
    for (bool editorOpen : { false, true })
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        if (editorOpen)
            editor.reset(processor->createEditor());
        const std::uint64_t before = relay->GetDelivered();
        value += 0.1f;
        // The host's automation, given on its audio thread and rendered there.
        std::thread audio([&] {
            processor->SetParameter(ParamId::SampleStart, value, ParameterChanges::kStandardChange);
            for (int i = 0; i < 4; ++i)
                RenderSilentKitBlock(*processor);
        });
        audio.join();
        RunMessagesWhile(*processor, [&] { return relay->GetDelivered() == before; });
        // A few more ticks: nothing else arrives.
        for (int i = 0; i < 5; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        EXPECT_EQ(relay->GetDelivered() - before, 1u) << (editorOpen ? "open" : "closed");
        EXPECT_EQ(relay->GetDropped(), 0u);
        editor.reset();
    }
}

TEST(ModelEditSinkStress, ARestoredProjectsParametersEditNoLayer)
{
    auto processor = MakeKitProcessor();
    std::string why;
    ASSERT_TRUE(SettleKit(*processor, &why)) << why;
    processor->SetParameter(ParamId::SampleStart, 0.4f, ParameterChanges::kStandardChange);
    processor->SetParameter(ParamId::SampleEnd, 0.6f, ParameterChanges::kStandardChange);
    ASSERT_TRUE(SettleKit(*processor, &why)) << why;
    juce::MemoryBlock state;
    processor->getStateInformation(state);

    ModelEditRelay* relay = processor->GetModelEditRelay();
    const std::uint64_t before = relay->GetDelivered();
    processor->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    ASSERT_TRUE(SettleKit(*processor, &why)) << why;
    for (int i = 0; i < 5; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    EXPECT_EQ(relay->GetDelivered(), before) << "the kernel's re-applied values edit no record";
}

} // namespace
} // namespace Morvane::Kelto::Testing
