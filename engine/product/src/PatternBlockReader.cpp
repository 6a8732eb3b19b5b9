/*
 * Keeps patterns in one flat byte block and reads or edits them by bank, pattern, track and step.
 * Header and Step turn those indices into pointers into the block, and the getters and setters
 * work through them. A step carries a trig velocity, a position byte, four floats per lane and a
 * 64-bit mask of lanes with data, which SetLane keeps in line with the floats.
 */
#include "engine/product/PatternBlockReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Morvane::Kelto {

namespace {

using L = PatternLayout;

// PatternPlayer falls back to the same resolution index 5 and length 16 when it has no pattern to
// read.
void DefaultHeader(std::uint8_t* header)
{
    header[L::kResolutionByte] = 5;
    header[L::kLengthByte] = 16;
    header[2] = 4;
    header[3] = 4;
    header[4] = 0;
}

} // namespace

PatternBlockReader::PatternBlockReader() : m_block(L::kBlockBytes)
{
    for (int b = 0; b < L::kBanks; ++b)
        for (int p = 0; p < L::kPatterns; ++p)
            DefaultHeader(Header(b, p));
}

int PatternBlockReader::GetPatternLength(int bank, int pattern, bool)
{
    return Header(bank, pattern)[L::kLengthByte];
}

std::uint8_t* PatternBlockReader::Header(int bank, int pattern)
{
    // Out-of-range indices go to the nearest valid pattern, so bank -1 addresses bank 0.
    return Block() + L::PatternOffset(std::clamp(bank, 0, L::kBanks - 1), std::clamp(pattern, 0, L::kPatterns - 1));
}

std::uint8_t* PatternBlockReader::Step(int bank, int pattern, int track, int step)
{
    return Block() + L::StepOffset(std::clamp(bank, 0, L::kBanks - 1), std::clamp(pattern, 0, L::kPatterns - 1),
                                   std::clamp(track, 0, L::kTracks - 1), std::clamp(step, 0, L::kSteps - 1));
}

void PatternBlockReader::ResetPattern(int bank, int pattern)
{
    DefaultHeader(Header(bank, pattern));
    std::uint8_t empty[L::kStepBytes] = {};
    // The player places a trig at (byte - 128) / 255 of a step, so 128 is exactly on the step and
    // 0 about half a step early.
    empty[L::kPositionByte] = 128;
    for (int lane = 0; lane < L::kLanes; ++lane)
        for (int q = 0; q < L::kQuarters; ++q)
            std::memcpy(empty + L::LaneValueOffset(lane, q), &L::kEmptyValue, sizeof(float));
    for (int t = 0; t < L::kTracks; ++t)
        for (int s = 0; s < L::kSteps; ++s)
            std::memcpy(Step(bank, pattern, t, s), empty, sizeof(empty));
}

void PatternBlockReader::SetTrig(int bank, int pattern, int track, int step, std::uint8_t velocity,
                                 std::uint8_t position)
{
    std::uint8_t* s = Step(bank, pattern, track, step);
    // Velocity 0 erases the trig, since playback skips such steps.
    s[L::kTrigByte] = velocity;
    s[L::kPositionByte] = position;
}

void PatternBlockReader::SetLane(int bank, int pattern, int track, int step, int lane, const float (&quarters)[4])
{
    // Step clamps its indices, but a bad lane is dropped so that it can't overwrite another lane.
    if (lane < 0 || lane >= L::kLanes)
        return;
    std::uint8_t* s = Step(bank, pattern, track, step);
    bool any = false;
    for (int q = 0; q < L::kQuarters; ++q)
    {
        std::memcpy(s + L::LaneValueOffset(lane, q), &quarters[q], sizeof(float));
        any = any || (!std::isnan(quarters[q]) && quarters[q] != L::kEmptyValue);
    }
    std::uint64_t mask;
    std::memcpy(&mask, s + L::kMaskByte, sizeof(mask));
    // With lane 3, mask 5 becomes 13 if any quarter holds a value, and 13 goes back to 5 if all
    // four are empty. Playback ignores a lane whose bit is clear. The 64-bit one is needed for
    // lanes past 31.
    mask = any ? mask | (1ull << lane) : mask & ~(1ull << lane);
    std::memcpy(s + L::kMaskByte, &mask, sizeof(mask));
}

float PatternBlockReader::GetLaneValue(int bank, int pattern, int track, int step, int lane, int quarter)
{
    float v;
    std::memcpy(&v, Step(bank, pattern, track, step) + L::LaneValueOffset(std::clamp(lane, 0, L::kLanes - 1),
                                                                          std::clamp(quarter, 0, L::kQuarters - 1)),
                sizeof(v));
    // May be the empty marker or NaN, so test it before use as a value.
    return v;
}

std::uint64_t PatternBlockReader::GetLaneMask(int bank, int pattern, int track, int step)
{
    std::uint64_t mask;
    std::memcpy(&mask, Step(bank, pattern, track, step) + L::kMaskByte, sizeof(mask));
    return mask;
}

} // namespace Morvane::Kelto
