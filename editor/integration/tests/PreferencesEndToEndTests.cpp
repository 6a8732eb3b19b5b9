// The settings page over the editor on the real processor (factory demo installed): with the
// metronome on and the transport running, "Out 2" in "Click Output" moves the click from the
// main pair to channels 2/3 of the render, one undo entry takes it back and redo moves it
// again, and "Master" brings it back.

#include "EditorOnProcessor.h"

#include "editor/shell/panels/ZRKPreferencesPanel.h"
#include "events/ZRKKernelEventDispatcher.h"
#include "interface/ParameterIds.h"
#include "platform/midiport/VirtualMidiPorts.h"

#include <gtest/gtest.h>

namespace Morvane::Kelto::Testing {
namespace {

using PreferencesEndToEnd = EditorOnProcessorTest;

// The energy of channels 2/3 over a second of render, the message thread run between blocks.
double SecondPairEnergy(ZRKAudioProcessor& processor)
{
    double energy = 0.0;
    juce::MidiBuffer midi;
    for (int b = 0; b < 44100 / kKitBlock; ++b)
    {
        juce::AudioBuffer<float> buffer(ZRKAudioProcessor::kOutputChannelCount, kKitBlock);
        buffer.clear();
        processor.processBlock(buffer, midi);
        for (int channel : { 2, 3 })
            for (int i = 0; i < kKitBlock; ++i)
                energy += double(buffer.getSample(channel, i)) * buffer.getSample(channel, i);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
    return energy;
}

TEST_F(PreferencesEndToEnd, OutTwoMovesTheClickToTheSecondPairAndMasterBringsItBack)
{
    ZRKAudioProcessor& processor = *m_processor;
    processor.SetParameter(ParamId::ClickOn, 1.0f, ParameterChanges::kStandardChange);
    processor.SetParameter(ParamId::ClickVolume, 1.0f, ParameterChanges::kStandardChange);
    processor.SetParameter(ParamId::SequencerPlay, 1.0f, ParameterChanges::kKernelOnly);
    ASSERT_TRUE(RunUntil([&] { return processor.GetParameter(ParamId::PlayState) == 1.0f; }));
    EXPECT_EQ(SecondPairEnergy(processor), 0.0) << "the click and the demo on the main pair";

    EditorOnProcessor onProcessor(processor);
    Morvane::Testing::TestEditor& editor = onProcessor.editor;
    Platform::VirtualMidiPorts ports;
    ZRKPreferencesPanel panel(editor, nullptr, &ports);
    auto* click = dynamic_cast<ZRKChoicePropertyComponent*>(panel.GetProperties().FindRow("Click Output"));
    ASSERT_NE(click, nullptr);
    juce::UndoManager* undo = editor.GetUndoManager();
    // The metronome switched on above is an edit still settling (it becomes an entry when its
    // coalescing time ends or the next entry is made): it settles first, so only the choice counts.
    processor.GetKernelEventDispatcher()->SettleOpenChanges();
    const int entriesBefore = undo->getUndoDescriptions().size();
    click->setIndex(1);
    EXPECT_EQ(processor.GetParameter(ParamId::ClickOutput), 1.0f);
    EXPECT_GT(SecondPairEnergy(processor), 1e-3);

    ASSERT_TRUE(RunUntil([&] { return undo->getUndoDescriptions().size() > entriesBefore; }));
    EXPECT_EQ(undo->getUndoDescriptions().size(), entriesBefore + 1) << "one choice, one entry";
    ASSERT_TRUE(undo->undo());
    EXPECT_EQ(processor.GetParameter(ParamId::ClickOutput), 0.0f);
    EXPECT_EQ(SecondPairEnergy(processor), 0.0);
    ASSERT_TRUE(undo->redo());
    EXPECT_EQ(processor.GetParameter(ParamId::ClickOutput), 1.0f);
    EXPECT_GT(SecondPairEnergy(processor), 1e-3);

    click->setIndex(0);
    EXPECT_EQ(processor.GetParameter(ParamId::ClickOutput), 0.0f);
    EXPECT_EQ(SecondPairEnergy(processor), 0.0);
}

} // namespace
} // namespace Morvane::Kelto::Testing
