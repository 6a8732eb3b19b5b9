#pragma once

// How a sample oscillator of a voice reaches the kernel's store of layered samples: it
// registers the fields the store reads and writes (the link below), asks for the layers of a
// note and, block by block, for a window of source frames that it resamples itself. The
// store belongs to the product kernel; the module kinds see only this interface, through
// the globals. Every call comes from the audio thread: no allocation, lock or wait.

#include <cstdint>

namespace Morvane::Kelto {

// The oscillator's fields the store uses.
struct SampleOscillatorLink
{
    // Set by the store for the current block: the frames to resample, four frames of history
    // before the play position.
    const float* sourceLeft = nullptr;
    const float* sourceRight = nullptr;
    // Source frames this block consumes (32 / pitch ratio, at most 128).
    float framesPerBlock = 128.0f;
    // 1 for the block that starts the sample.
    std::uint8_t trigger = 0;
    float velocity = 0.0f;
    // Kit part 0-15.
    std::int32_t partIndex = 0;
    // Set by the store: the place it holds, -1 once the store let it go (unregistered, or its
    // part reset). An index kept after that may name another oscillator's place.
    std::int32_t place = -1;
};

class SampleOscillatorService
{
public:
    static constexpr int kOscillatorCount = 16;
    // The source window: 128 frames at the lowest pitch plus 8 of interpolation margin.
    static constexpr int kWindowFrames = 136;

    virtual ~SampleOscillatorService() = default;

    // Its index if already registered, else the first free of the 16; -1 when all are taken.
    virtual int RegisterOscillator(SampleOscillatorLink* link) = 0;
    // Frees its place; the index it had, or -1. The link's place is set on both.
    virtual int UnregisterOscillator(SampleOscillatorLink* link) = 0;
    // Chooses the layers of the oscillator's part for a note (mode, velocity 0-127, cell).
    virtual void SelectLayers(int index, int mode, int velocity, int row, int column) = 0;
    // The oscillator's play position in frames (its fraction places the first output).
    virtual float GetPlayPosition(int index) = 0;
    // Points the link's sources at this block's frames and advances the position; `silent`
    // set when nothing can play (the sources then point at zeros).
    virtual void RenderOscillatorSource(int index, bool& silent) = 0;
};

} // namespace Morvane::Kelto
