#pragma once

#include "engine/graph/ModuleManager.h"
#include "engine/kernel/KernelBase.h"
#include "engine/plumbing/AudioKernelProxy.h"
#include "engine/plumbing/DelayLineServer.h"
#include "engine/plumbing/KernelGlobals.h"
#include "engine/plumbing/KernelMemoryPool.h"
#include "engine/plumbing/KernelMessage.h"
#include "engine/plumbing/ModulePools.h"
#include "engine/plumbing/SignalBuffer.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Morvane::Kelto {

// The kernel as a plug-in needs it: the engine's memory, the three queues and the outbox,
// the 16 voices, and the block render entry that the processor calls on the audio thread
// for every 32 frames.
class PluginSoftwareKernel : public KernelBase
{
public:
    static constexpr int kBlockFrames = 32;
    static constexpr int kMaxChannels = 32;
    static constexpr int kOutboxEntries = 1024;
    static constexpr int kPartBuffers = 4 * kPartCount;

    // Without globals the kernel builds and owns its own.
    explicit PluginSoftwareKernel(KernelGlobals* globals = nullptr);
    ~PluginSoftwareKernel() override;

    // Null when size > 268 or the outbox holds 1024 entries.
    void* AllocateOutgoingMessage(std::int32_t size) override;
    // Posts the outbox in order until the queue refuses one; that one and those behind it
    // stay, in their order.
    void FlushOutgoingMessages() override;
    // Sets up the delay lines and the memory pool and registers them in the globals, sets
    // 44100 Hz and 120 bpm, then the base initialisation.
    void Init() override;

    // The rate the kernel renders at (the host's block size does not matter to it).
    virtual void SetSampleRate(double sampleRate, int blockSize);
    // One block of `frames` (always 32) into `channelCount` planar channels of `output`
    // (channel c at output[32 c]). The first two arguments are not used.
    virtual void ProcessBlock(std::int32_t, std::int32_t, std::int32_t channelCount, float* output,
                              std::int32_t frames);
    // The final output stage; here it clears every requested channel.
    virtual void RenderOutputs(std::int32_t channelCount, float* output, std::int32_t frames);
    // A pitch-wheel message from the host (three bytes).
    virtual void OnPitchWheel(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    // The all-notes-off controller from the host.
    virtual void OnAllNotesOff();
    // Starts the sequencer at a quarter-note position (-1: where it stands).
    virtual void StartSequencer(double position);
    // Halts the sequencer; a true flag stops and rewinds, false pauses.
    virtual void HaltSequencer(bool stop);
    // Moves the song position to a quarter-note position.
    virtual void SetSongPosition(double position, std::int32_t flag);
    // The length of the current host block.
    virtual void SetBlockSize(std::int32_t frames);
    // The part insert effects (product hook).
    virtual void RenderPartInserts() {}
    // Renders every sounding voice into the part-pair area (voices of part p add into lanes
    // 2 (p mod 2) and 2 (p mod 2) + 1 of pair p / 2), and notes which parts have a voice in
    // the list at all (VoicePartMask).
    virtual void MixVoices();

    // Set by the processor while its editor exists; read on the audio thread.
    void SetEditorOpen(bool open) { m_editorOpen.store(open, std::memory_order_relaxed); }
    bool IsEditorOpen() const { return m_editorOpen.load(std::memory_order_relaxed); }

    std::int32_t GetBlockSize() const { return m_hostBlockLength; }
    // The processor's block count, stored once per host block.
    void SetHostBlockCounter(std::int32_t count) { m_hostBlockCounter = count; }
    std::int32_t GetHostBlockCounter() const { return m_hostBlockCounter; }
    // 32-frame blocks rendered since construction.
    std::int32_t GetBlockCount() const { return m_blockCount; }

    AudioKernelProxy& Proxy() { return *m_proxy; }
    std::int32_t GetOutboxCount() const { return m_outboxCount; }
    // The i-th waiting entry, oldest first.
    const KernelMessage& GetOutboxEntry(int i) const { return m_outbox[(m_outboxStart + i) % kOutboxEntries]; }
    // Buffer 4 p is part p's left input, 4 p + 1 its right one (the part-pair area
    // de-interleaved); 4 p + 2 and 4 p + 3 are the part's further blocks.
    const float* GetPartBuffer(int index) const { return m_partBuffers[index]; }
    // Pair k: 32 frames of (part 2k left, right, part 2k+1 left, right).
    const float* GetPartPairArea(int pair) const { return m_partPairArea[pair]; }
    SignalBufferPools& SignalPools() { return *m_signalPools; }
    ModulePoolSet& ModulePools() { return *m_modulePools; }
    DelayLineServer& DelayLines() { return *m_delayLines; }
    KernelMemoryPool& MemoryPool() { return *m_memoryPool; }

protected:
    // Product hook at block start.
    virtual void BlockStartHook() {}
    // The master chain (product hook).
    virtual void RenderMasterChain() {}
    // A voice cut for a one-shot note has faded for one block: restart it on its graph
    // with the note it was cut for.
    void PostFastReleaseRestarts();
    // A command the FIFO had no room for this block: taken first in the next one, so that a
    // long transfer (a whole project's module records) loses nothing.
    struct HeldCommand
    {
        KernelMessage message;
        bool waiting = false;
    };
    void DrainQueue(KernelMessageQueue& queue, HeldCommand& held);
    // Part buffer `index` (see GetPartBuffer), for the stages that render into it.
    float* PartBuffer(int index) { return m_partBuffers[index]; }
    // Counts blocks from `count` on (a test starts where it needs to).
    void SetBlockCount(std::int32_t count) { m_blockCount = count; }
    // Bit p: part p has a voice in the list, whatever its state, as MixVoices found it this
    // block (the stages after it see the same list).
    std::uint32_t VoicePartMask() const { return m_voicePartMask; }

private:
    // Once the kernel has stopped: its two codes go to the message thread (event 83/47),
    // tried again each block until the outbox takes them.
    void ReportStop();

    std::unique_ptr<KernelGlobals> m_ownGlobals;
    std::unique_ptr<ModulePoolSet> m_modulePools;
    std::unique_ptr<SignalBufferPools> m_signalPools;
    // Moved once per block after rendering (Transfer).
    std::unique_ptr<DelayLineServer> m_delayLines;
    std::unique_ptr<KernelMemoryPool> m_memoryPool;
    KernelVoice m_voiceTable[KernelGlobals::kVoiceCount] = {};
    VoiceListEntry m_voiceEntries[KernelGlobals::kVoiceCount] = {};
    // The voices' and the part programs' instance and buffer arrays.
    std::unique_ptr<KernelGraphArrays> m_graphStorage;
    float m_voicePressure[KernelGlobals::kVoiceCount] = {};
    alignas(16) float m_partBufferStorage[kPartBuffers][kBlockFrames] = {};
    alignas(16) float m_partPairArea[kPartCount / 2][4 * kBlockFrames] = {};
    float* m_partBuffers[kPartBuffers] = {};
    std::int32_t m_hostBlockLength = 0;
    // The outbox is a ring: m_outboxCount entries from m_outboxStart.
    std::int32_t m_outboxStart = 0;
    std::int32_t m_outboxCount = 0;
    std::unique_ptr<KernelMessage[]> m_outbox;
    HeldCommand m_heldHostEvent;
    HeldCommand m_heldEditorCommand;
    std::unique_ptr<AudioKernelProxy> m_proxy;
    std::int32_t m_hostBlockCounter = 0;
    std::int32_t m_blockCount = 0;
    std::uint32_t m_voicePartMask = 0;
    std::atomic<bool> m_editorOpen { false };
    bool m_stopReported = false;
};

} // namespace Morvane::Kelto
