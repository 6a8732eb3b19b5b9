// A framework knob on a pad's volume, built by the test builder with the product's parameter
// controllers over the editor on the real processor (factory demo installed): dragged 125
// pixels up it writes the parameter's top with the controllers' flags and the pad sounds
// louder; once the kernel has settled the change, one undo through the editor's undo manager
// brings the value and the sound back.

#include "ProcessorEditorSeam.h"
#include "PluginTestSupport.h"
#include "SoundingKit.h"

#include "editor/shell/core/KeltoParameterController.h"
#include "editor/testing/TestEditor.h"
#include "base/midi/MorvaneMidiManager.h"
#include "events/ZRKUIEventManager.h"
#include "model/KeltoParameterLoader.h"
#include "interface/ParameterIds.h"
#include "testing/SignalAnalysis.h"
#include "ui/testing/FakeMidiAssignmentManager.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/TestSkinBuilder.h"
#include "ui/testing/WidgetScopes.h"
#include "ui/widgets/Slider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace Morvane::Kelto::Testing {
namespace {

constexpr int kVolume1 = ParamId::MixerInstTrack1Volume1;

void InstallContent()
{
    juce::ChildProcess content;
    ASSERT_TRUE(content.start(juce::StringArray { KELTO_CONTENT_EXECUTABLE, "install", KELTO_BUILD_RESOURCES_DIR,
                                                  KELTO_BUILD_LIBRARY_DIR }));
    const juce::String output = content.readAllProcessOutput();
    ASSERT_TRUE(content.waitForProcessToFinish(300000));
    ASSERT_EQ(content.getExitCode(), 0u) << output;
}

// The product editor's write: the UI event manager stores the value and, when forwarded, sends
// it to the engine with the two option bits (the controller's update and the host's report,
// whose change the kernel settles into one undo entry).
ParameterSetFlags UIEventFlags(const Morvane::Testing::TestEditor::UIEventWrite& write)
{
    return ParameterSetFlags { .postToEngine = write.forward, .updateController = write.option0, .updateModel = true,
                               .notifyHost = write.option1 };
}

class KnobEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallContent();
        m_processor = MakeKitProcessor();
        ASSERT_NE(m_processor, nullptr);
        std::string why;
        ASSERT_TRUE(SettleKit(*m_processor, &why)) << why;
    }

    void TearDown() override
    {
        m_processor.reset();
        // The controllers' descriptions were read for this test.
        KeltoParameterLoader::DestroyInstance();
    }

    // Pad 1 hit at velocity 100 and rendered for 200 ms: the RMS of the main pair; then the
    // pad released and left to ring out.
    double PadOneLevel()
    {
        std::vector<float> rendered;
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, kKitFirstNote, static_cast<juce::uint8>(100)), 0);
        const int blocks = static_cast<int>(0.2 * 44100.0 / kKitBlock);
        for (int b = 0; b < blocks; ++b)
        {
            juce::AudioBuffer<float> buffer(ZRKAudioProcessor::kOutputChannelCount, kKitBlock);
            buffer.clear();
            m_processor->processBlock(buffer, midi);
            midi.clear();
            for (int i = 0; i < kKitBlock; ++i)
                rendered.push_back(buffer.getSample(0, i) + buffer.getSample(1, i));
        }
        midi.addEvent(juce::MidiMessage::noteOff(1, kKitFirstNote), 0);
        for (int b = 0; b < 2 * blocks; ++b)
        {
            juce::AudioBuffer<float> buffer(ZRKAudioProcessor::kOutputChannelCount, kKitBlock);
            buffer.clear();
            m_processor->processBlock(buffer, midi);
            midi.clear();
        }
        return Morvane::Testing::Rms(rendered);
    }

    // Renders and lets the message thread run until the condition holds (or 10 s of blocks).
    template <class Condition>
    bool RunUntil(Condition condition)
    {
        for (int i = 0; i < 1000; ++i)
        {
            if (condition())
                return true;
            RenderSilentKitBlock(*m_processor);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        }
        return condition();
    }

    std::unique_ptr<ZRKAudioProcessor> m_processor;
};

TEST_F(KnobEndToEnd, AKnobDraggedUpRaisesPadOnesVolumeAndOneUndoBringsItBack)
{
    const float start = m_processor->GetParameter(kVolume1);
    ASSERT_LT(start, 0.9f);
    const double quiet = PadOneLevel();
    ASSERT_GT(quiet, 1e-4) << "pad 1 of the demo sounds";

    // The test editor on the processor, writing through its UI event manager and handing out
    // its undo manager, as the product editor does.
    ProcessorEditorSeam seam(*m_processor);
    MorvaneMidiManager midiManager;
    Morvane::Testing::ScopedSkinSingletons singletons;
    Morvane::Testing::TestEditor editor(seam, &midiManager);
    editor.SetWriteHandler([this](const Morvane::Testing::TestEditor::UIEventWrite& write) {
        m_processor->GetUIEventManager()->SetParameter(write.id, write.value, UIEventFlags(write));
    });
    editor.SetUIEventManager(m_processor->GetUIEventManager());
    editor.SetUndoManager(&m_processor->GetUndoManager());
    editor.setSize(200, 200);
    editor.setVisible(true);

    // The knob, built by the test builder with the product's controllers over the editor.
    Morvane::Testing::StubMidiAssignmentManager assignments;
    KeltoParameterControllerGenerator controllers(editor);
    JuceMorvaneLib::DeclarativeUI::SmartComponent root("root");
    Morvane::Testing::TestSkinBuilder builder(&root, controllers, &assignments);
    builder.SetWriteUIState(false);
    const juce::File skin = GetTestRoot().getChildFile("knob.xml");
    ASSERT_TRUE(skin.replaceWithText(R"(<?xml version="1.0"?><rootnode>
        <components x="0" y="0" w="200" h="200"><knob title="Volume" x="84" y="150" w="32" h="32" param="39"/>
        </components></rootnode>)"));
    ASSERT_TRUE(builder.BuildUI(skin.getFullPathName().toStdString()));
    editor.addAndMakeVisible(root);
    auto* knob = dynamic_cast<JuceMorvaneLib::Slider*>(builder.GetComponent("Volume"));
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->GetParameterController(kVolume1)->GetName(), "Volume 1");

    juce::UndoManager* undo = editor.GetUndoManager();
    const int entriesBefore = undo->getUndoDescriptions().size();
    Morvane::Testing::MouseDriver mouse(editor);
    mouse.Down({ 100, 166 });
    mouse.DragTo({ 100, 41 });
    mouse.Up({ 100, 41 });

    // Flags 31: forwarded with both option bits.
    EXPECT_EQ(m_processor->GetParameter(kVolume1), 1.0f);
    ASSERT_FALSE(editor.Writes().empty());
    EXPECT_EQ(editor.Writes().back(), (Morvane::Testing::TestEditor::UIEventWrite { kVolume1, 1.0f, true, true, true }));
    EXPECT_EQ(knob->GetParameterController(kVolume1)->GetValue(), 1.0f);
    const double loud = PadOneLevel();
    EXPECT_GT(loud, 2.0 * quiet);

    // The kernel settles the change into one undo entry; undone through the editor's manager.
    ASSERT_TRUE(RunUntil([&] { return undo->getUndoDescriptions().size() > entriesBefore; }));
    EXPECT_EQ(undo->getUndoDescriptions().size(), entriesBefore + 1);
    ASSERT_TRUE(undo->undo());
    EXPECT_FLOAT_EQ(m_processor->GetParameter(kVolume1), start);
    for (int i = 0; i < 20; ++i)
        RenderSilentKitBlock(*m_processor);
    const double restored = PadOneLevel();
    EXPECT_NEAR(restored, quiet, 0.1 * quiet);
}

} // namespace
} // namespace Morvane::Kelto::Testing
