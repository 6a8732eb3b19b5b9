#pragma once

#include "base/midi/MorvaneMidiManager.h"
#include "interface/ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>

namespace Morvane::Kelto {
class PluginSoftwareKernel;
class ZRKSoftwareKernel;
}

namespace Morvane {

using Kelto::PluginSoftwareKernel;

// The maker's base class for plug-in processors: counts the live instances of the
// process, owns the kernel and turns host blocks of any length into kernel blocks of
// exactly 32 samples, handing each host MIDI event over before the kernel block that
// contains it.
class MorvaneAudioFilter : public juce::AudioProcessor
{
public:
    static constexpr int kKernelBlock = 32;
    static constexpr int kMaxOutputChannels = 32;
    static constexpr int kActiveSensingPeriod = 50;

    MorvaneAudioFilter(int hostParameterCount, const BusesProperties& buses);
    ~MorvaneAudioFilter() override;

    // Live instances of this process, including ones being constructed or destroyed.
    static int GetLiveInstanceCount();

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    int getNumParameters() override;

    // Creates and initialises the kernel; true on success.
    virtual bool Initialise();
    // The editor went away.
    virtual void OnEditorClosed();
    // Called when the MIDI mapping file could not be loaded (the shipped mapping is then in use).
    virtual void OnMidiMappingMissing();
    // Whether the editor shows a value popup for the parameter.
    virtual bool HasValuePopup(Kelto::ParamId id);
    // The parameter's name and its value as text, as the host shows them.
    virtual juce::String GetParameterDisplayName(Kelto::ParamId id);
    virtual juce::String GetParameterValueText(Kelto::ParamId id, float value);
    // Builds this product's kernel.
    virtual std::unique_ptr<PluginSoftwareKernel> CreateKernel() = 0;
    // Hands a host MIDI message to the kernel at a sample offset within the
    // kernel block.
    virtual void SendMidiToKernel(const juce::MidiMessage& message, int sampleOffset);
    // Shows MIDI activity in an open editor.
    virtual void EchoMidiToEditor(const juce::MidiMessage& message);
    // One host MIDI event, its position in the host block and the start of
    // the kernel block it acts on.
    virtual void HandleMidiEvent(const juce::MidiMessage& message, int position, int blockStart) = 0;
    // Sends the note-offs held back to the kernel at the offset.
    virtual void FlushPendingNotes(int sampleOffset) = 0;
    // Follows the host's play head; returns a transport code (0 here).
    virtual std::int32_t UpdateTransport();

    // Calls HandleMidiEvent for every event of `midi` in [start, end), with `start` as
    // the kernel block start.
    void DispatchMidiRange(const juce::MidiBuffer& midi, int start, int end);

    PluginSoftwareKernel* GetKernel() const { return m_kernel.get(); }
    // Byte `index` of the message, 0 past its end.
    static std::uint8_t MidiByte(const juce::MidiMessage& message, int index);
    MorvaneMidiManager& GetMidiManager() { return m_midiManager; }
    // Smoothed ratio of render time to block duration.
    float GetDspLoad() const { return m_dspLoad; }
    int GetInstanceNumber() const { return m_instanceNumber; }
    const juce::AudioPlayHead::CurrentPositionInfo& GetLastPosition() const { return m_lastPosition; }

protected:
    void ResetLastPosition(double bpm);
    // Whether a play head's tempo may drive the kernel: a positive number a float holds.
    // Hosts without one report 0 or worse; the kernel keeps its tempo then.
    static bool IsUsableTempo(double bpm);
    // The last instance going leaves the folder finder for the life of the process (a thread
    // left running still asks it for folders); an instance created later uses it again.
    static void KeepFolderFinder();
    // A thread left running reads the kernel's queues: on destruction the kernel is kept, never
    // freed (a process-wide list holds it).
    void KeepKernelPastDestruction() { m_keepKernel = true; }

    MorvaneMidiManager m_midiManager;
    std::unique_ptr<PluginSoftwareKernel> m_kernel;
    int m_hostParameterCount;
    bool m_initialised = false;
    bool m_keepKernel = false;
    float m_dspLoad = 0.0f;
    int m_instanceNumber = 0;
    juce::AudioPlayHead::CurrentPositionInfo m_lastPosition;
    // Samples of the last kernel block not yet delivered to the host (0..31).
    int m_leftoverCount = 0;
    float m_leftover[kMaxOutputChannels][kKernelBlock] = {};
    // The channels of m_leftover the last kernel block wrote (the others are silent).
    std::uint32_t m_leftoverWritten = 0;
    // The kernel when it writes only its sounding channels and reports them; else null.
    Kelto::ZRKSoftwareKernel* m_sparseKernel = nullptr;
    int m_activeSensingCounter = 0;
};

} // namespace Morvane
