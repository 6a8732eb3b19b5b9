#pragma once

// A pattern block the engine side owns and a reader over it, read in place as the project's
// pattern store is: what the tests, benchmarks and fuzz target of the pattern player play
// from. A fresh block holds default headers (resolution 5, length 16, 4/4) and zeroed steps;
// ResetPattern empties a pattern's steps as the model does.

#include "engine/product/KernelSeams.h"
#include "platform/PageMemory.h"

#include <cstdint>

namespace Morvane::Kelto {

class PatternBlockReader : public PatternInfoReader
{
public:
    PatternBlockReader();

    // Header byte 1 of the pattern (bank and pattern clamped to the block).
    int GetPatternLength(int bank, int pattern, bool reset) override;
    const SongImage* GetSongImage() override { return nullptr; }
    const std::uint8_t* GetPatternBanks() override { return Block(); }
    std::uint8_t* GetRecordingBanks() override { return recordable ? Block() : nullptr; }

    // Default header and every step empty (trig 0, position 128, no lanes, values -2.0).
    void ResetPattern(int bank, int pattern);
    std::uint8_t* Header(int bank, int pattern);
    std::uint8_t* Step(int bank, int pattern, int track, int step);
    void SetTrig(int bank, int pattern, int track, int step, std::uint8_t velocity, std::uint8_t position = 128);
    // Writes the lane's four quarters and sets or clears its mask bit by whether one holds a value.
    void SetLane(int bank, int pattern, int track, int step, int lane, const float (&quarters)[4]);
    float GetLaneValue(int bank, int pattern, int track, int step, int lane, int quarter);
    std::uint64_t GetLaneMask(int bank, int pattern, int track, int step);

    bool recordable = true;

private:
    std::uint8_t* Block() { return static_cast<std::uint8_t*>(m_block.Data()); }

    Platform::PageMemory m_block;
};

} // namespace Morvane::Kelto
