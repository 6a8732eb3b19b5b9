#pragma once

// Records of the product kernel's pattern player and sample bank: the step timer and the
// background sample loader's request entry.

#include <juce_core/juce_core.h>

#include <cstdint>

namespace Morvane::Kelto {

// The pattern player's step timer.
struct StepTimer
{
    std::uint64_t word0 = 0;
    double duration = 0.0;
    std::uint8_t restart = 0;
    std::uint64_t counter = 0;
    double durations[3] = {};
    double rate = 0.0;
    std::uint64_t word1 = 0;
    std::int32_t blockCounter = 0;
    std::uint64_t word2 = 0;
    double secondRate = 0.0;
    std::uint16_t word3 = 0;
    double thirdRate = 0.0;
    double step = 0.0;
    std::int32_t word4 = 0;

    // Restart flag set, the three rates 120, everything else 0.
    void Reset();
    // Restart flag set, the rate and step taken, counters and the two 64-bit words after
    // the rate cleared, every duration 27 steps.
    void Start(double newStep, double newRate);
};

// One entry of the background sample loader's request ring.
struct SampleLoadRequest
{
    void* object = nullptr;
    std::uint64_t word = 0;
    void* second = nullptr;
    juce::String name;
};

} // namespace Morvane::Kelto
