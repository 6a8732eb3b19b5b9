#pragma once

#include "interface/AudioProcessorInterface.h"
#include "plugin/MorvaneAudioFilter.h"
#include "plugin/ZRKTimerListener.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace Morvane::Kelto {

// The plug-in processor the host reaches: identity, buses and parameters as the host
// sees them, the instance limit, the one-time set-up of the process-wide services and
// their tear-down with the last instance.
class ZRKAudioProcessor : public MorvaneAudioFilter,
                          public AudioProcessorInterface,
                          public ZRKTimerListener,
                          public juce::AsyncUpdater
{
public:
    static constexpr int kHostParameterCount = 769;
    static constexpr int kParameterCount = 5384;
    static constexpr int kMaxLiveInstances = 4;
    static constexpr int kInputChannelCount = 2;
    static constexpr int kOutputChannelCount = 32;
    static constexpr int kPendingNoteCount = 16;

    // Parameter ids the processor itself reads or writes.
    static constexpr int kParamHostKind = 3836;
    static constexpr int kParamDspLoad = 4540;
    static constexpr int kParamAlertsEnabled = 5383;
    static constexpr int kParamNoValuePopup = 3131;

    ZRKAudioProcessor();
    ~ZRKAudioProcessor() override;

    // The two buses every Kelto processor declares: 2 inputs, 32 outputs.
    static BusesProperties MakeBuses();
    // The value of the host-kind parameter for the wrapper the processor runs in.
    static float HostKindForWrapperType(WrapperType type);

    // juce::AudioProcessor
    const juce::String getName() const override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using MorvaneAudioFilter::processBlock;
    const juce::String getInputChannelName(int channelIndex) const override;
    const juce::String getOutputChannelName(int channelIndex) const override;
    bool isInputChannelStereoPair(int index) const override;
    bool isOutputChannelStereoPair(int index) const override;
    bool silenceInProducesSilenceOut() const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    const juce::String getParameterName(int parameterIndex) override;
    float getParameter(int parameterIndex) override;
    const juce::String getParameterText(int parameterIndex) override;
    void setParameter(int parameterIndex, float newValue) override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    // MorvaneAudioFilter
    bool HasValuePopup(int parameterId) override;
    std::unique_ptr<PluginSoftwareKernel> CreateKernel() override;
    void SendMidiToKernel(const juce::MidiMessage& message, int sampleOffset) override;
    void HandleMidiEvent(const juce::MidiMessage& message, int position, int blockStart) override;
    void FlushPendingNotes(int sampleOffset) override;

    // AudioProcessorInterface
    void SetParameter(int id, float value, ParameterChangeFlags flags) override;
    void HandleControlEvent(int id, std::uint8_t status, std::uint8_t note, std::uint8_t velocity, int position,
                            int blockStart, int source) override;
    float GetParameter(int id) override;

    // ZRKTimerListener
    void OnTimer(int id, int value) override;

    // juce::AsyncUpdater
    void handleAsyncUpdate() override;

    // False when the instance limit was exceeded: the factory replaces such a processor.
    bool IsUsable() const { return m_usable; }
    bool IsInBlock() const { return m_inBlock.load(std::memory_order_relaxed); }
    std::uint64_t GetAudioThreadId() const { return m_audioThreadId.load(std::memory_order_relaxed); }
    std::int32_t GetBlockCounter() const { return m_blockCounter; }
    // Whether host automation of the id also updates the hardware controller.
    bool IsControllerAutomated(int id) const;
    juce::UndoManager& GetUndoManager() { return m_undoManager; }

private:
    bool IsEditorOpen() const;
    bool PostLearnEvent(std::uint8_t kind, int number);
    void RunOneTimeSetUp();
    void TearDownSharedServices();

    // One learn event is posted to the editor per learn session, for controllers and notes.
    std::uint8_t m_controllerLearnLatch = 0;
    std::uint8_t m_noteLearnLatch = 0;
    // A pending note is 0xF0 0x00 0x00 when there is none.
    std::array<juce::MidiMessage, kPendingNoteCount> m_pendingNotes;
    std::array<std::int32_t, kPendingNoteCount> m_pendingNoteOffsets {};
    std::atomic<bool> m_inBlock { false };
    std::atomic<std::uint64_t> m_audioThreadId { 0 };

    // Per parameter id: the block of the last value event, the pending change mark and
    // whether host automation also updates the controller. The first two wait for the
    // parameter change events, which need the kernel's parameter check.
    [[maybe_unused]] std::array<std::uint32_t, kParameterCount> m_lastValueEventBlock {};
    [[maybe_unused]] std::array<std::uint8_t, kParameterCount> m_pendingChange {};
    std::array<std::int32_t, kParameterCount> m_controllerAutomation {};
    // Current values until the parameter model holds them.
    std::array<std::atomic<float>, kParameterCount> m_values;

    juce::UndoManager m_undoManager { 100, 10 };
    std::int32_t m_blockCounter = 0;
    std::int64_t m_startCounter = 0;
    std::int64_t m_counterFrequency = 1;
    float m_loadAccumulatorMs = 0.0f;
    bool m_usable = true;
};

// Stand-by processor for an instance beyond the limit: silent, no MIDI, no parameters,
// and an editor that only shows a notice.
class FakeZRKProcessor : public juce::AudioProcessor
{
public:
    FakeZRKProcessor();
    ~FakeZRKProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void reset() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    const juce::String getInputChannelName(int channelIndex) const override;
    const juce::String getOutputChannelName(int channelIndex) const override;
    bool isInputChannelStereoPair(int index) const override;
    bool isOutputChannelStereoPair(int index) const override;
    bool silenceInProducesSilenceOut() const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
};

// The stand-by processor's editor: "Too many instances of Kelto" in red on black.
class FakeZRKEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 200;

    explicit FakeZRKEditor(juce::AudioProcessor& processor);
    ~FakeZRKEditor() override;

    void paint(juce::Graphics& g) override;
};

} // namespace Morvane::Kelto

// The factory the VST2 client calls once per plug-in instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();
