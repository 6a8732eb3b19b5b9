#pragma once

// The ground of the editor's end-to-end tests: the real processor with the factory content
// installed and its kit settled, pad 1's sound measured from the render, the message thread
// run while the kernel settles changes, and the test editor on the processor, writing through
// its UI event manager and handing out its undo manager as the product editor does.

#include "PluginTestSupport.h"
#include "SoundingKit.h"

#include "editor/shell/core/EditorWriteFlags.h"
#include "editor/testing/TestEditor.h"
#include "base/midi/MorvaneMidiManager.h"
#include "events/ZRKUIEventManager.h"
#include "model/KeltoParameterLoader.h"
#include "plugin/ZRKAudioProcessor.h"
#include "testing/SignalAnalysis.h"
#include "ui/testing/WidgetScopes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Morvane::Kelto::Testing {

inline void InstallContent()
{
    juce::ChildProcess content;
    ASSERT_TRUE(content.start(juce::StringArray { KELTO_CONTENT_EXECUTABLE, "install", KELTO_BUILD_RESOURCES_DIR,
                                                  KELTO_BUILD_LIBRARY_DIR }));
    const juce::String output = content.readAllProcessOutput();
    ASSERT_TRUE(content.waitForProcessToFinish(300000));
    ASSERT_EQ(content.getExitCode(), 0u) << output;
}

// The product editor's write: the same flag word, mapped as the product editor maps it.
inline ParameterSetFlags UIEventFlags(const Morvane::Testing::TestEditor::UIEventWrite& write)
{
    return EditorWriteFlags((write.forward ? TQGuiInterface::kSendToEngine : 0) |
                            (write.option0 ? TQGuiInterface::kEngineOption0 : 0) |
                            (write.option1 ? TQGuiInterface::kEngineOption1 : 0));
}

// The test editor (200 x 200, shown) on the processor, which is the editor's processor seam.
class EditorOnProcessor
{
public:
    explicit EditorOnProcessor(ZRKAudioProcessor& processor) : m_processor(processor)
    {
        editor.SetWriteHandler([&processor](const Morvane::Testing::TestEditor::UIEventWrite& write) {
            processor.GetUIEventManager()->SetParameter(ParamId{write.id}, write.value, UIEventFlags(write));
        });
        editor.SetUIEventManager(processor.GetUIEventManager());
        editor.SetUndoManager(&processor.GetUndoManager());
        editor.setSize(200, 200);
        editor.setVisible(true);
    }

private:
    ZRKAudioProcessor& m_processor;
    MorvaneMidiManager m_midiManager;
    Morvane::Testing::ScopedSkinSingletons m_singletons;

public:
    Morvane::Testing::TestEditor editor { m_processor, &m_midiManager };
};

class EditorOnProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallContent();
        m_processor = MakeKitProcessor(m_rate);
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
    double PadOneLevel() { return Morvane::Testing::Rms(PadOneRender()); }

    // Pad 1 hit at `velocity` (100 unless given): the first 200 ms of the main pair summed;
    // then the pad released and left to ring out.
    std::vector<float> PadOneRender(int velocity = 100)
    {
        const std::vector<std::vector<float>> channels = PadOneChannels(velocity);
        std::vector<float> rendered(channels[0].size());
        for (std::size_t i = 0; i < rendered.size(); ++i)
            rendered[i] = channels[0][i] + channels[1][i];
        return rendered;
    }

    // The same render, every output channel's samples.
    std::vector<std::vector<float>> PadOneChannels(int velocity = 100)
    {
        std::vector<std::vector<float>> channels(ZRKAudioProcessor::kOutputChannelCount);
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, kKitFirstNote, static_cast<juce::uint8>(velocity)), 0);
        const int blocks = static_cast<int>(0.2 * 44100.0 / kKitBlock);
        for (int b = 0; b < blocks; ++b)
        {
            juce::AudioBuffer<float> buffer(ZRKAudioProcessor::kOutputChannelCount, kKitBlock);
            buffer.clear();
            m_processor->processBlock(buffer, midi);
            midi.clear();
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < kKitBlock; ++i)
                    channels[static_cast<std::size_t>(c)].push_back(buffer.getSample(c, i));
        }
        midi.addEvent(juce::MidiMessage::noteOff(1, kKitFirstNote), 0);
        for (int b = 0; b < 2 * blocks; ++b)
        {
            juce::AudioBuffer<float> buffer(ZRKAudioProcessor::kOutputChannelCount, kKitBlock);
            buffer.clear();
            m_processor->processBlock(buffer, midi);
            midi.clear();
        }
        return channels;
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

    // The rate the processor is prepared at (a fixture may set another before SetUp).
    double m_rate = 44100.0;
    std::unique_ptr<ZRKAudioProcessor> m_processor;
};

} // namespace Morvane::Kelto::Testing
