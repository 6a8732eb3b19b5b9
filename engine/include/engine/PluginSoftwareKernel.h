#pragma once

#include "engine/KernelBase.h"

#include <atomic>
#include <cstdint>

namespace Morvane::Kelto {

// The kernel as a plug-in needs it: the block render entry that the processor calls on
// the audio thread for every 32 frames, the host block length and the editor-open flag.
// Slots 24 and up continue the table of KernelBase.
class PluginSoftwareKernel : public KernelBase
{
public:
    static constexpr int kBlockFrames = 32;
    static constexpr int kMaxChannels = 32;

    PluginSoftwareKernel();
    ~PluginSoftwareKernel() override;

    // slot 5: sets 44100 Hz and 120 bpm, then the base initialisation.
    void Init() override;

    // slot 24: the rate the kernel renders at (the block size is not used by the kernel).
    virtual void SetSampleRate(double sampleRate, int blockSize);
    // slot 25: renders one block of `frames` (always 32) into `channelCount` planar
    // channels of `output` (channel c at output[32 c]). The first two arguments are unused.
    virtual void ProcessBlock(std::int32_t unused1, std::int32_t unused2, std::int32_t channelCount,
                              float* output, std::int32_t frames);
    // slot 26: the final output stage; here it clears every requested channel.
    virtual void RenderOutputs(std::int32_t channelCount, float* output, std::int32_t frames);
    // slot 27: pitch-wheel message from the host (three bytes).
    virtual void OnPitchWheel(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    // slot 28: all-notes-off controller from the host.
    virtual void OnAllNotesOff();
    // slot 32: start the sequencer at a quarter-note position (-1: where it stands).
    virtual void StartSequencer(double position);
    // slot 33: halt the sequencer; a true flag stops and rewinds, false pauses.
    virtual void HaltSequencer(bool stop);
    // slot 35: move the song position to a quarter-note position.
    virtual void SetSongPosition(double position, std::int32_t flag);
    // slot 36: the host block length of the current host block.
    virtual void SetBlockSize(std::int32_t frames);

    // Set by the processor while its editor exists; read on the audio thread.
    void SetEditorOpen(bool open) { m_editorOpen.store(open, std::memory_order_relaxed); }
    bool IsEditorOpen() const { return m_editorOpen.load(std::memory_order_relaxed); }

    std::int32_t GetBlockSize() const { return m_hostBlockLength; }
    // The processor's block count, stored once per host block.
    void SetHostBlockCounter(std::int32_t count) { m_hostBlockCounter = count; }
    std::int32_t GetHostBlockCounter() const { return m_hostBlockCounter; }
    // 32-frame blocks rendered since construction.
    std::int32_t GetBlockCount() const { return m_blockCount; }
    float GetMillisecondsPerSample() const { return m_millisecondsPerSample; }

protected:
    std::int32_t m_hostBlockLength = 0;
    std::int32_t m_hostBlockCounter = 0;
    std::int32_t m_blockCount = 0;
    std::atomic<bool> m_editorOpen { false };
};

} // namespace Morvane::Kelto
