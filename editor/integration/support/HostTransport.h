#pragma once

// The processor under a host's transport, for the tests that drive its blocks themselves: a
// transport playing or stopped where it is, in 4/4 at its tempo, and a fixture that renders
// host blocks with the editor's message thread run between them.

#include "EditorOnProcessor.h"

#include "platform/WindowSystem.h"
#include "ui/testing/ScriptedModalRunner.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace Morvane::Kelto::Testing {

// The host's sample rate.
inline constexpr double kRate = 44100.0;

class HostTransport : public juce::AudioPlayHead
{
public:
    explicit HostTransport(double rate) : m_rate(rate) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying(playing);
        info.setPpqPosition(ppq);
        info.setBpm(bpm);
        info.setTimeInSamples(samples);
        info.setTimeSignature(TimeSignature { 4, 4 });
        return info;
    }
    void Advance(int frames)
    {
        samples += frames;
        if (playing)
            ppq += frames / m_rate * bpm / 60.0;
    }

    bool playing = false;
    double bpm = 120.0;
    double ppq = 0.0;
    juce::int64 samples = 0;

private:
    double m_rate;
};

class HostTransportTest : public EditorOnProcessorTest
{
protected:
    void SetUp() override
    {
        EditorOnProcessorTest::SetUp();
        if (m_processor == nullptr)
            return;
        m_processor->setPlayHead(&m_host);
        // No controller to look for: the search's pop-up would cover the editor.
        m_processor->SetParameter(ParamId::ShowStartScreen, 0.0f, ParameterChanges::kModelOnly);
    }
    void TearDown() override
    {
        if (m_processor != nullptr)
            m_processor->setPlayHead(nullptr);
        EditorOnProcessorTest::TearDown();
    }

    // One host block, the transport moved on, then the editor's message thread: the main
    // pair's sum appended to `rendered`.
    void HostBlock(std::vector<float>& rendered)
    {
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer(ZRKAudioProcessor::kOutputChannelCount, kKitBlock);
        buffer.clear();
        m_processor->processBlock(buffer, midi);
        m_host.Advance(kKitBlock);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        for (int i = 0; i < kKitBlock; ++i)
            rendered.push_back(buffer.getSample(0, i) + buffer.getSample(1, i));
    }

    // The onsets of the host blocks over the seconds.
    std::vector<int> RenderOnsets(double seconds)
    {
        std::vector<float> rendered;
        for (int b = 0; b < static_cast<int>(seconds * kRate / kKitBlock); ++b)
            HostBlock(rendered);
        return Morvane::Testing::AttackOnsets(rendered, static_cast<int>(kRate));
    }

    // The editor's windows (its tooltips) need the window manager's atoms on a bare display.
    Platform::WindowManagerAtoms m_atoms;
    Morvane::Testing::ScriptedModalRunner m_modals;
    HostTransport m_host { kRate };
};

} // namespace Morvane::Kelto::Testing
