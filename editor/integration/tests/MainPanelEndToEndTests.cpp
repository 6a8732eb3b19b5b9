// The full edition's main panel over the editor on the real processor (factory demo
// installed): play and stop start and stop the demo pattern's render; in mute mode a click on
// pad 1 mutes instrument 0 on the processor, and the kernel settles the change into one undo
// entry.

#include "MainPanelOnProcessor.h"

#include "editor/sequencer/main/EditionFactory.h"
#include "editor/sequencer/main/InstrumentSelectSection.h"
#include "editor/sequencer/main/MainPanel.h"
#include "editor/sequencer/main/MainSection.h"
#include "interface/ParameterIds.h"
#include "ui/testing/MouseDriver.h"

#include <gtest/gtest.h>

namespace Morvane::Kelto::Testing {
namespace {

class MainPanelEndToEnd : public MainPanelOnProcessorTest
{
protected:
    // The main panel of the editor's edition, filling the editor, with the two sections the
    // tests click (null when the panel lacks them).
    struct FullPanel
    {
        std::unique_ptr<ZRKMainPanel> panel;
        ZRKInstrumentSelectSection* section = nullptr;
        ZRKTransportSection* transport = nullptr;
    };
    static FullPanel OpenFullPanel(Morvane::Testing::TestEditor& editor)
    {
        FullPanel full;
        full.panel = CreateMainPanel(editor, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (full.panel == nullptr)
            return full;
        editor.setSize(full.panel->getWidth(), full.panel->getHeight());
        editor.addAndMakeVisible(*full.panel);
        full.section = dynamic_cast<ZRKInstrumentSelectSection*>(full.panel->GetInstrumentSelectSection());
        if (auto* main = dynamic_cast<ZRKMainSection*>(full.panel->GetMainSection()))
            full.transport = dynamic_cast<ZRKTransportSection*>(main->GetTransport());
        return full;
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
    const FullPanel opened = OpenFullPanel(editor);
    ASSERT_NE(opened.section, nullptr);
    ASSERT_NE(opened.transport, nullptr);
    ZRKInstrumentSelectSection* section = opened.section;
    ZRKTransportSection* transport = opened.transport;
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

// A mute made in mute mode silences the instrument both ways: its live hits and its onsets
// in the playing pattern. Leaving mute mode keeps the mute aside (everything sounds), coming
// back brings it again, and the mute's undo entry takes it away.
TEST_F(MainPanelEndToEnd, AMuteInMuteModeSilencesLiveHitsAndPatternOnsetsUntilUndone)
{
    EditorOnProcessor onProcessor(*m_processor);
    Morvane::Testing::TestEditor& editor = onProcessor.editor;
    editor.SetParameterValue(ParamId::ControllerGui, 0.0f, TQGuiInterface::kUserEdit);
    const FullPanel opened = OpenFullPanel(editor);
    ASSERT_NE(opened.section, nullptr);
    ASSERT_NE(opened.transport, nullptr);
    ZRKInstrumentSelectSection* section = opened.section;
    ZRKTransportSection* transport = opened.transport;
    Morvane::Testing::MouseDriver mouse(editor);
    const auto click = [&](juce::Component& c) {
        mouse.Click(editor.getLocalArea(&c, c.getLocalBounds()).getCentre());
        RenderLevel(20); // the kernel takes the click
    };
    const auto patternLevel = [&] {
        click(transport->GetPlayButton());
        const double level = RenderLevel(172);
        click(transport->GetStopButton());
        RenderLevel(100);
        return level;
    };
    struct Levels
    {
        double live;
        double pattern;
    };
    const auto levels = [&] { return Levels { PadOneLevel(), patternLevel() }; };

    const Levels open = levels();
    ASSERT_GT(open.live, 1e-3);
    click(section->GetMuteModeButton());
    ASSERT_EQ(m_processor->GetParameter(ParamId::PadMode), 2.0f);
    juce::UndoManager* undo = editor.GetUndoManager();
    const int entriesBefore = undo->getUndoDescriptions().size();
    click(section->GetPad(0));
    ASSERT_EQ(m_processor->GetParameter(ParamId::MixerInstTrack1Mute), 1.0f);
    const Levels muted = levels();
    EXPECT_LT(muted.live, 1e-3 * open.live) << "a live hit of the muted instrument is silent";
    EXPECT_LT(muted.pattern, 0.7 * open.pattern) << "the pattern loses the instrument's onsets";
    EXPECT_GT(muted.pattern, 0.05 * open.pattern) << "the other instruments play on";

    click(section->GetMuteModeButton());
    const Levels aside = levels();
    EXPECT_NEAR(aside.live, open.live, 0.05 * open.live) << "out of mute mode the mute is kept aside";
    EXPECT_NEAR(aside.pattern, open.pattern, 0.05 * open.pattern);
    click(section->GetMuteModeButton());
    EXPECT_EQ(m_processor->GetParameter(ParamId::MixerInstTrack1Mute), 1.0f) << "and comes back with the mode";
    EXPECT_LT(PadOneLevel(), 1e-3 * open.live);

    // The pad click's entry is the first made since; undoing back to it takes the mute away.
    ASSERT_TRUE(RunUntil([&] { return undo->getUndoDescriptions().size() > entriesBefore; }));
    while (undo->getUndoDescriptions().size() > entriesBefore)
        ASSERT_TRUE(undo->undo());
    RenderLevel(20);
    EXPECT_EQ(m_processor->GetParameter(ParamId::MixerInstTrack1Mute), 0.0f);
    const Levels undone = levels();
    EXPECT_NEAR(undone.live, open.live, 0.05 * open.live);
    EXPECT_NEAR(undone.pattern, open.pattern, 0.05 * open.pattern);
}

} // namespace
} // namespace Morvane::Kelto::Testing
