#pragma once

#include "engine/product/ZRKSoftwareKernel.h"
#include "model/ZRKParameterHandler.h"
#include "plugin/ZRKAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Morvane::Kelto::Testing {

// The per-process folders the plug-in's process-wide services use in tests (the data,
// settings and temporary folders all point below it).
juce::File GetTestRoot();
// Where the first instance's set-up looks for "log.conf" first.
juce::File GetTestResourcesFolder();

// A kernel whose blocks carry a known ramp: sample i of kernel block k on channel c is
// k * 32 + i + c * kChannelStep, so any gap, repeat or shift in the host output shows.
class RampKernel : public ZRKSoftwareKernel
{
public:
    static constexpr int kChannelStep = 1 << 16;

    void ProcessBlock(std::int32_t, std::int32_t, std::int32_t channelCount, float* output,
                      std::int32_t frames) override;
    void OnPitchWheel(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) override;
    void OnAllNotesOff() override;
    void StartSequencer(double position) override;
    void HaltSequencer(bool stop) override;
    void SetSongPosition(double position, std::int32_t flag) override;
    // Counts the changes applied in the kernel (rendering thread only).
    void OnParameterChanged(ParamId id, float value, bool motion) override;

    // The transport and MIDI hooks called, in order, e.g. "Halt(1)", "Start(8)".
    std::vector<juce::String> calls;
    int renderedBlocks = 0;
    int appliedChanges = 0;
    int lastChannelCount = 0;
    int lastFrames = 0;
};

// A kernel that plays a steady level on channels 0/1 while the pattern plays (3155 = 1)
// and keeps ringing `ring` samples after it stops; silent otherwise. It counts the changes
// applied to it and notices two threads rendering at once.
class ToneKernel : public ZRKSoftwareKernel
{
public:
    static constexpr float kLevel = 0.25f;

    void ProcessBlock(std::int32_t, std::int32_t, std::int32_t channelCount, float* output,
                      std::int32_t frames) override;
    void OnParameterChanged(ParamId id, float value, bool motion) override;

    ZRKParameterHandler* parameters = nullptr;
    int ring = 0;
    int remaining = 0;
    int appliedChanges = 0;
    std::atomic<int> renderedBlocks { 0 };
    std::atomic<int> inside { 0 };
    std::atomic<bool> overlapped { false };
};

struct HandledEvent
{
    std::vector<std::uint8_t> bytes;
    int position;
    int blockStart;
    int blocksRenderedBefore;   // kernel blocks rendered when the event was handed over
};

// The processor with the ramp kernel, recording every MIDI event the base hands over.
class RecordingProcessor : public ZRKAudioProcessor
{
public:
    RecordingProcessor();

    std::unique_ptr<PluginSoftwareKernel> CreateKernel() override;
    void HandleMidiEvent(const juce::MidiMessage& message, int position, int blockStart) override;

    RampKernel& Ramp() const { return *static_cast<RampKernel*>(GetKernel()); }

    std::vector<HandledEvent> handled;
};

// A processor made by the plug-in's factory as the wrapper of the given type makes it.
std::unique_ptr<juce::AudioProcessor> CreateAs(juce::AudioProcessor::WrapperType type);

// Runs one host block of `samples` samples on 32 output channels; returns the buffer.
juce::AudioBuffer<float> RunBlock(juce::AudioProcessor& processor, int samples, juce::MidiBuffer& midi,
                                  float fill = 0.5f);


} // namespace Morvane::Kelto::Testing
