#pragma once

// The kernel's output stage: from the end of the master chain into the host's channels. The
// master level glides towards its target, the meter drives the clipper or the limiter on the
// main pair, the parts' and returns' own buses go to the pairs their output parameters pick,
// the metronome clicks and the sample preview to theirs, and every 40 ms the mixer's meters
// and the block peaks go out as a message. Audio thread, except where a call says otherwise;
// the block path allocates nothing.

#include "engine/plumbing/SignalBuffer.h"
#include "interface/ParameterIds.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace Morvane::Kelto {

class KernelGlobals;
class SamplePreviewSource;

// What the output stage reads of the kernel it serves, each block.
class OutputStageSources
{
public:
    virtual ~OutputStageSources() = default;
    // Buffers of output n: 0 the end of the master chain, 1-18 the own buses of the master
    // mixer (parts 1-16, returns 1-2); null where there are none.
    virtual void GetOutputBuffers(int n, const float*& left, const float*& right) = 0;
    virtual float GetParameter(ParamId id) = 0;
    // The master level the glide moves towards.
    virtual float GetMasterLevelTarget() = 0;
    // Whether the limiter (not the clipper) guards the main pair.
    virtual bool IsLimiterOn() = 0;
    // The main mixer's 40 meter values, taken (null: none).
    virtual const float* TakeMixerMeters() = 0;
    // Whether anything shows the meters (only an open editor does): without it they are
    // taken but not sent, and the kernel's event queue stays quiet while a render runs.
    virtual bool AreMetersShown() = 0;
    virtual void* AllocateOutgoingMessage(std::int32_t size) = 0;
};

class KernelOutputStage
{
public:
    static constexpr int kBlockFrames = kSignalBlockSamples;
    static constexpr int kMaxChannels = 32;
    static constexpr int kMeterMessageBytes = 176;
    // A meter value the mixer has not set yet (sent as 0).
    static constexpr std::uint32_t kMixerUnsetMark = 0xCCA0A0A1u;

    KernelOutputStage(KernelGlobals& globals, OutputStageSources& sources);

    // One block into `output` (channelCount blocks of kBlockFrames). With clicks off (export)
    // a started click stays silent.
    void Render(std::int32_t channelCount, float* output, std::int32_t frames, bool clicks);
    // A block with nothing to render: every channel silent.
    void RenderSilence(std::int32_t channelCount, float* output);

    // See ZRKSoftwareKernel::SetSparseOutputs.
    void SetSparseOutputs(bool on) { m_sparseOutputs = on; }
    std::uint32_t WrittenOutputs() const { return m_writtenOutputs; }

    // The metronome: click 1 (the accented one) or 0 starts from its beginning, if loaded.
    void StartClick(bool accent);
    // Loads click i from an AIFF file: silent (false) when it is missing, not AIFF, or
    // announces more frames than the file holds. Not on the audio thread.
    bool LoadClick(int i, const std::string& path);
    void ClearClick(int i);
    bool HasClick(int i) const { return !m_clicks[i].samples.empty(); }
    bool IsClickPlaying() const { return m_clickPlaying != 0; }

    // See ZRKSoftwareKernel::SetPreviewSource.
    void SetPreviewSource(SamplePreviewSource* source);
    bool HasPreviewSource() const { return m_previewSource.load(std::memory_order_acquire) != nullptr; }

    // Called once a block: every 512 frames or so, whether the main pair clipped in the last
    // block (1 or 0) for the clip indicator; false between reports.
    bool TakeClipReport(float& clip);
    // The level the glide has reached (the master mixer renders at it).
    float GetMasterLevel() const { return m_masterLevel; }
    // The clip meter's or limiter's level meter (dB) and the limiter's gain (dB).
    float GetLevelMeter() const { return m_levelMeter; }
    float GetLimiterGain() const { return m_limiterGain; }

    // The level glide over one block: level moves towards target by a fixed step per sample;
    // levels gets each sample's level, left and right the main pair times twice it. A level the
    // glide leaves where it is fills the block at once; plain runs every sample (the reference
    // that form is held to).
    static void GlideOutputLevel(float& level, float target, const float* mainLeft, const float* mainRight,
                                 float* levels, float* left, float* right, bool plain = false);
    // The largest magnitude of a block as std::max takes it sample by sample (a NaN never
    // wins), four samples at a time; plain runs every sample (the reference).
    static float BlockPeak(const float* block, bool plain = false);
    // The meter over one block, then the clipper (limiter 0) or the limiter, in place on left
    // and right; true where the meter went above 0 dB. The fast form takes the samples' levels
    // (a log10 each) before the meter's chain, which then no longer waits on the calls; plain
    // runs both sample by sample (the reference that form is held to).
    static bool MeterAndLimit(bool limiter, bool clipMeter, float& meter, float& limiterGain, float* left,
                              float* right, bool plain = false);

    // Whether MeterAndLimit would leave the meter, the limiter's gain, the samples and the
    // clip mark as they are: every sample of the block at the same level (silence, or a
    // decayed tail's constant residue), one the meter's step does not move it from, below
    // the limiter's knee. One logarithm instead of one a sample.
    static bool MeterRests(bool limiter, float meter, const float* left, const float* right);

private:
    struct Click
    {
        std::vector<float> samples; // channel 0, as the metronome plays it
        std::int32_t position = 0;
        float left[kBlockFrames] = {};
        float right[kBlockFrames] = {};
    };

    static void AddPair(float* output, int channelCount, int pair, const float* left, const float* right,
                        const float* levels, float gain);
    void RenderClick(int frames);
    void SendMeters();

    KernelGlobals& m_globals;
    OutputStageSources& m_sources;
    float m_masterLevel = 1.0f;
    float m_levelMeter = 0.0f;
    float m_limiterGain = 0.0f;
    std::uint8_t m_clickPlaying = 0;
    std::int32_t m_clickIndex = 0;
    Click m_clicks[2];
    std::uint8_t m_clip = 0;
    std::int32_t m_clipCounter = 0;
    float m_meterTime = 0.0f;
    float m_peak[2] = {};
    std::atomic<SamplePreviewSource*> m_previewSource { nullptr };
    bool m_sparseOutputs = false;
    std::uint32_t m_writtenOutputs = ~0u;
};

} // namespace Morvane::Kelto
