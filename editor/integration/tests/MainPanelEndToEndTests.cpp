// The full edition's main panel over the editor on the real processor (factory demo
// installed): play and stop start and stop the demo pattern's render; in mute mode a click on
// pad 1 mutes instrument 0 on the processor, and the kernel settles the change into one undo
// entry.

#include "EditorOnProcessor.h"

#include "editor/sequencer/main/EditionFactory.h"
#include "editor/sequencer/main/InstrumentSelectSection.h"
#include "editor/sequencer/main/MainPanel.h"
#include "editor/sequencer/main/MainSection.h"
#include "interface/ParameterIds.h"
#include "ui/skin/EmbeddedResources.h"
#include "ui/skin/ProductEmbeddedResources.h"
#include "ui/testing/MouseDriver.h"

#include <gtest/gtest.h>

namespace Morvane::Kelto::Testing {
namespace {

class MainPanelEndToEnd : public EditorOnProcessorTest
{
protected:
    void SetUp() override
    {
        EditorOnProcessorTest::SetUp();
        JuceMorvaneLib::EmbeddedResources::Destroy();
        JuceMorvaneLib::EmbeddedResources::SetRegistrationList(JuceMorvaneLib::ProductEmbeddedResources());
    }
    void TearDown() override
    {
        JuceMorvaneLib::EmbeddedResources::Destroy();
        JuceMorvaneLib::EmbeddedResources::SetRegistrationList({});
        EditorOnProcessorTest::TearDown();
    }

    // The RMS of the main pair over the blocks, rendered with no MIDI.
    double RenderLevel(int blocks)
    {
        std::vector<float> rendered;
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            juce::AudioBuffer<float> buffer(ZRKAudioProcessor::kOutputChannelCount, kKitBlock);
            buffer.clear();
            m_processor->processBlock(buffer, midi);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
            for (int i = 0; i < kKitBlock; ++i)
                rendered.push_back(buffer.getSample(0, i) + buffer.getSample(1, i));
        }
        return Morvane::Testing::Rms(rendered);
    }
};

TEST_F(MainPanelEndToEnd, PlayAndStopRunThePatternAndAPadClickInMuteModeMutesItAsOneUndoEntry)
{
    EditorOnProcessor onProcessor(*m_processor);
    Morvane::Testing::TestEditor& editor = onProcessor.editor;
    // The full controller's edition.
    editor.SetParameterValue(ParamId::ControllerGui, 0.0f, TQGuiInterface::kUserEdit);
    ASSERT_EQ(editor.GetControllerGuiKind(), 0);
    auto panel = CreateMainPanel(editor, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(panel, nullptr);
    editor.setSize(panel->getWidth(), panel->getHeight());
    editor.addAndMakeVisible(*panel);
    auto* section = dynamic_cast<ZRKInstrumentSelectSection*>(panel->GetInstrumentSelectSection());
    ASSERT_NE(section, nullptr);
    auto* main = dynamic_cast<ZRKMainSection*>(panel->GetMainSection());
    ASSERT_NE(main, nullptr);
    auto* transport = dynamic_cast<ZRKTransportSection*>(main->GetTransport());
    ASSERT_NE(transport, nullptr);
    Morvane::Testing::MouseDriver mouse(editor);
    const auto click = [&](juce::Component& c) { mouse.Click(editor.getLocalArea(&c, c.getLocalBounds()).getCentre()); };

    // The demo's pattern from its start for two seconds, then stopped and rung out.
    const auto patternLevel = [&] {
        click(transport->GetPlayButton());
        EXPECT_EQ(m_processor->GetParameter(ParamId::PlayState), 1.0f);
        const double level = RenderLevel(172);
        click(transport->GetStopButton());
        EXPECT_EQ(m_processor->GetParameter(ParamId::PlayState), 0.0f);
        RenderLevel(100);
        return level;
    };
    const double idle = RenderLevel(40);
    const double full = patternLevel();
    ASSERT_GT(full, 10.0 * idle + 1e-4) << "play runs the demo's pattern";
    EXPECT_LT(RenderLevel(40), 0.05 * full) << "stop stops it";

    juce::UndoManager* undo = editor.GetUndoManager();
    const int entriesBefore = undo->getUndoDescriptions().size();
    click(section->GetMuteModeButton());
    EXPECT_EQ(m_processor->GetParameter(ParamId::PadMode), 2.0f);
    click(section->GetPad(0));
    EXPECT_EQ(m_processor->GetParameter(ParamId::MixerInstTrack1Mute), 1.0f);
    click(section->GetMuteModeButton());
    EXPECT_EQ(m_processor->GetParameter(ParamId::PadMode), 0.0f);

    // The kernel settles the mute into one undo entry of the editor's manager.
    ASSERT_TRUE(RunUntil([&] { return undo->getUndoDescriptions().size() > entriesBefore; }));
    EXPECT_TRUE(undo->getUndoDescriptions().getReference(undo->getUndoDescriptions().size() - 1).endsWith("Mute"));
}

} // namespace
} // namespace Morvane::Kelto::Testing
