#pragma once

// Collects the MIDI the plug-in passes on to the host's MIDI output: the notes and
// pressure messages that reach the processor, and the notes the kernel's sequencer plays.
// Each is stored with the kernel time (in 32-sample blocks) at which it happened; once
// per host block the stored notes move into the block's outgoing buffer at the matching
// sample positions.
//
// Every record and drain runs on the audio thread: the ring has one thread on both ends
// and takes no lock. Only the output selection arrives from elsewhere.

#include "interface/ParameterIds.h"
#include "interface/ZRKSequencerEventInterface.h"
#include "events/ZRKMidiOutputSelectorListener.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>
#include <mutex>

namespace Morvane {
class AudioProcessorInterface;
}

namespace Morvane::Kelto {

class PluginSoftwareKernel;

class ZRKMidiRecordManager : public ZRKMidiOutputSelectorListener, public ZRKSequencerEventInterface
{
public:
    static constexpr int kRingItems = 256;
    static constexpr int kBlockFrames = 32;
    // Transport-sync results of the processor.
    static constexpr int kTransportStarted = 2;
    static constexpr int kTransportStopped = 4;

    ZRKMidiRecordManager() = default;

    void Bind(AudioProcessorInterface* processor, const PluginSoftwareKernel* engine);

    // Before the block's rendering: the current time becomes the kernel's block count.
    void UpdateFromTransport(int transportSync);

    // Note off, note on, polyphonic and channel pressure from the processor's MIDI
    // handling, stored at the current time; an event with a data byte above 127 is dropped.
    void RecordMidiEvent(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    void RecordSequencerEvent(std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                              std::int32_t kernelTime) override;

    // Moves every stored note into the buffer at sample (time - blockStart) x 32 +
    // offset, held inside 0 .. blockLength - 1; pressure events are dropped here. The
    // buffer needs room reserved beforehand, or adding to it allocates.
    void DrainToMidiBuffer(std::int32_t blockStart, int sampleOffset, int blockLength, juce::MidiBuffer& buffer);

    // Keeps the port while it is selected.
    void SetMidiOutput(std::shared_ptr<Platform::MidiOutputPort> output) override;
    // The selection the audio thread last took over (audio thread): open while it is still
    // the selection.
    Platform::MidiOutputPort* GetMidiOutput() const { return m_output; }

    int GetFreeItems() const { return m_free; }

private:
    bool IsWrapperRecording() const;
    void TakeOutputSelection();
    void Store(std::int32_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);

    AudioProcessorInterface* m_processor = nullptr;
    const PluginSoftwareKernel* m_engine = nullptr;
    bool m_sequencerRecordOn = false;
    std::int32_t m_currentTime = 0;
    std::uint16_t m_free = kRingItems - 1;
    std::uint16_t m_writeIndex = 0;
    std::uint16_t m_readIndex = 0;
    std::int32_t m_ring[kRingItems] = {};

    Platform::MidiOutputPort* m_output = nullptr;
    PendingOutputSelection m_pendingOutput;
    // The selection, held for as long as it is one (never touched on the audio thread).
    std::mutex m_selectionMutex;
    std::shared_ptr<Platform::MidiOutputPort> m_selected;
};

} // namespace Morvane::Kelto
