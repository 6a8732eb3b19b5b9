#pragma once

// The kernel's store of layered samples behind the sample oscillators: for each of the 16
// kit parts 6 layers, each a grid of 6 x 6 cells. Cells name samples that the embedded
// background loader reads from files; an oscillator registers, chooses the layers of a note
// (by velocity, at random, the lowest filled one, or all together) and asks, block by block,
// for the source frames it then resamples to its pitch.
//
// Threads: everything but construction and destruction runs on the audio thread and neither
// allocates nor locks. Samples are read only through the loader's slot view between
// BeginBlock and EndBlock, so a replaced sample is freed only after the block that could see
// it; a part the loader is loading right now plays nothing.

#include "engine/plumbing/SampleOscillatorService.h"
#include "sampleserver/SampleLoader.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace Morvane::Kelto {

class KernelGlobals;

class KernelSampleBank : public SampleOscillatorService, private StreamingService::SampleLoaderRateSource
{
public:
    static constexpr int kParts = 16;
    static constexpr int kLayers = 6;
    static constexpr int kGrid = 6;
    static constexpr int kEntryCount = kParts * kLayers * kGrid * kGrid; // 3456
    static constexpr std::uint8_t kNoLayer = 255;
    static constexpr std::uint8_t kAllLayers = 6;

    // Layer settings: the layer's SampleServerSettings record (reverse flag, start, fade-in
    // end, fade-out start and end as fractions of the sample, gain).
    static constexpr int kReverseByte = 24;
    static constexpr int kFractionsByte = 28;
    static constexpr int kGainByte = 44;
    static constexpr int kSettingsBytes = 48;

    enum class LayerMode : int
    {
        VelocityCrossfade = 0,
        AllLayers = 1,
        Random = 2,
        LowestFilled = 3,
        VelocitySwitch = 4,
    };

    explicit KernelSampleBank(KernelGlobals& globals,
                              std::chrono::milliseconds loaderPause = StreamingService::ZRKSampleLoader::kDefaultIdlePause);
    ~KernelSampleBank() override;

    KernelSampleBank(const KernelSampleBank&) = delete;
    KernelSampleBank& operator=(const KernelSampleBank&) = delete;

    // Part 1-16 or 0 for every part: selections, cells and layer settings cleared, the part's
    // oscillators unregistered.
    void ResetBank(int part);
    // The loader drops every queued load.
    void CancelPendingLoads();
    // Queues loading `stream` into cell (part, layer, row, column) and points the cell at
    // it; `layerRecord` (48 bytes, kept, not owned) becomes the layer's settings. Without a
    // stream the cell is emptied. False (nothing done, the stream stays the caller's) for a
    // cell outside the grid.
    bool AssignSample(int part, int layer, int row, int column, StreamingService::SampleFile& stream,
                      StreamingService::SampleLoaderListener* listener, const std::uint8_t* layerRecord);

    // A request refused before it reached the grid: the loader closes the file and tells
    // the listener, as for any dropped load.
    void DropRequest(StreamingService::SampleFile& stream, StreamingService::SampleLoaderListener* listener);

    // The audio thread's block: samples are read only between the two.
    void BeginBlock();
    void EndBlock();

    // --- the oscillators' service ---
    int RegisterOscillator(SampleOscillatorLink* link) override;
    int UnregisterOscillator(SampleOscillatorLink* link) override;
    void SelectLayers(int index, int mode, int velocity, int row, int column) override;
    float GetPlayPosition(int index) override;
    void RenderOscillatorSource(int index, bool& silent) override;

    // --- inspection ---
    int GetUsedEntryCount() const;
    int GetCellEntry(int part, int layer, int row, int column) const;
    std::uint8_t GetPrimaryLayer(int part) const { return m_selection[part & 15].primary; }
    std::uint8_t GetSecondaryLayer(int part) const { return m_selection[part & 15].secondary; }
    float GetCrossfade(int part) const { return m_selection[part & 15].crossfade; }
    int GetRegisteredCount() const;
    StreamingService::ZRKSampleLoader& Loader() { return *m_loader; }

private:
    enum class LayerResult
    {
        NoSample,
        OtherRate,
        Playing,
        Finished,
    };
    struct Entry
    {
        std::int32_t slot = -1; // the loader's slot, -1 = free
        std::int32_t startOffset = 0;
        std::uint64_t state = 0;
    };
    struct Selection
    {
        std::uint8_t primary = kNoLayer;
        std::uint8_t secondary = kNoLayer;
        float crossfade = 0.0f;
        std::uint8_t row = kNoLayer;
        float rowAmount = 0.0f;
        std::uint8_t column = kNoLayer;
        float columnAmount = 0.0f;
    };
    struct Region
    {
        bool reverse = false;
        std::int32_t start = 0;
        std::int32_t fadeInEnd = 0;
        std::int32_t fadeOutStart = 0;
        std::int32_t end = 0;
        float gain = 1.0f;
    };

    float GetTargetSampleRate() const override;
    void ResetPart(int part);
    std::int16_t& Cell(int part, int layer, int row, int column);
    Region ReadRegion(int part, int layer, std::int32_t length) const;
    LayerResult RenderLayer(int index, int part, int layer, int position, bool newNote, float frames, int count,
                            float* left, float* right);
    void Silence(SampleOscillatorLink& link, bool& silent);

    KernelGlobals& m_globals;
    SampleOscillatorLink* m_oscillators[kOscillatorCount] = {};
    float m_positions[kOscillatorCount][kLayers] = {};
    Entry m_entries[kEntryCount];
    std::int16_t m_cells[kParts][kLayers][kGrid][kGrid];
    std::uint8_t m_triggerSeen[kOscillatorCount] = {};
    alignas(16) float m_work[2][kWindowFrames] = {};
    alignas(16) float m_layerWork[2][kWindowFrames] = {};
    Selection m_selection[kParts];
    const std::uint8_t* m_settings[kParts][kLayers] = {};
    float m_gain[kParts][kLayers];
    std::uint32_t m_random = 0;
    std::atomic<float> m_targetRate{44100.0f};
    std::unique_ptr<StreamingService::ZRKSampleLoader> m_loader;
};

} // namespace Morvane::Kelto
