#pragma once

// The drum sounds of the factory content, synthesised from sine sweeps, filtered noise,
// clusters of square waves and envelopes. Every sound is a fixed function of its recipe and
// seed: the same build makes the same samples.

#include <cstdint>
#include <string>
#include <vector>

namespace Morvane::Kelto::Content {

constexpr int kContentRate = 44100;

// One generated drum sound, mono at kContentRate, peak at most `peak`.
struct DrumRecipe
{
    enum class Kind : std::uint8_t
    {
        Kick,      // sine swept down from `high` to `low` Hz
        Tom,       // the same, softer attack, longer body
        Snare,     // a short sweep under band-passed noise
        Clap,      // bursts of band-passed noise, then a tail
        Rim,       // a short, bright sweep with a noise click
        Hat,       // square cluster, high-passed, `decay` sets open or closed
        Cymbal,    // square cluster and noise, long decay
        Cowbell,   // two squares through a band pass
        Shaker,    // high-passed noise with a slow attack
        Zap,       // a fast, wide sine sweep
    };

    Kind kind = Kind::Kick;
    float high = 150.0f;    // Hz: start of a sweep, or the filter's centre
    float low = 45.0f;      // Hz: end of a sweep
    float decay = 0.3f;     // seconds for the body to fall by 60 dB
    float seconds = 0.5f;   // length of the sample
    float peak = 0.89f;     // the sample's highest absolute value
    float brightness = 1.0f; // 0-1: darker for soft layers
    std::uint32_t seed = 1;
};

std::vector<float> SynthesiseDrum(const DrumRecipe& recipe);

// A metronome click: a short sine burst with a fast decay.
std::vector<float> SynthesiseClick(float frequency);

} // namespace Morvane::Kelto::Content
