/*
 * Renders one-shot drum sounds into float buffers, one sample at a time, from the numbers in a
 * recipe. SynthesiseDrum creates one set of noise, sweep and filter objects per sound. Each
 * carries state from sample to sample, so the switch on the kind has to advance those it uses once
 * per frame, in order. Envelope functions of the time shape the result, and Normalise then sets
 * the final level and fades the tail. SynthesiseClick takes a shorter path through the same
 * envelopes and Normalise.
 */
#include "content/DrumSynth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Morvane::Kelto::Content {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// A small fixed generator: the library's own would tie the content to its version.
class Noise
{
public:
    // A zero state would stay zero through every shift and xor, so a zero seed is replaced by a
    // nonzero constant.
    explicit Noise(std::uint32_t seed) : m_state(seed != 0 ? seed : 0x9e3779b9u) {}
    float Next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        // Dividing by 2^31 maps the state to 0..2, and the subtraction centres it: a state of 2^31
        // gives 0.
        return static_cast<float>(m_state) / 2147483648.0f - 1.0f;
    }

private:
    std::uint32_t m_state;
};

// A state-variable filter (Chamberlin form); band and high pass outputs.
class Svf
{
public:
    Svf(double frequency, double q)
    {
        // The cap keeps the coefficient at or below 2 sin(pi / 6.5), about 0.93; this filter form
        // turns unstable when the coefficient grows too large.
        m_f = 2.0 * std::sin(std::numbers::pi * std::min(frequency, kContentRate / 6.5) / kContentRate);
        m_q = 1.0 / q;
    }
    void Process(double x)
    {
        // The order matters: low takes the previous band, high takes the new low, and band takes
        // the new high.
        m_low += m_f * m_band;
        m_high = x - m_low - m_q * m_band;
        m_band += m_f * m_high;
    }
    double Low() const { return m_low; }
    double Band() const { return m_band; }
    double High() const { return m_high; }

private:
    double m_f = 0.0, m_q = 1.0, m_low = 0.0, m_band = 0.0, m_high = 0.0;
};

// Exponential decay reaching -60 dB after `seconds`.
double Decay(double t, double seconds)
{
    // The factor is ln(0.001), so at t = seconds the result is 0.001. The lower bound of 1 ms
    // prevents a division by zero.
    return std::exp(-6.907755 * t / std::max(seconds, 0.001));
}

double Attack(double t, double seconds)
{
    // With zero seconds the comparison already holds at t = 0, so the division is not reached.
    return t >= seconds ? 1.0 : t / seconds;
}

double Square(double phase)
{
    return phase - std::floor(phase) < 0.5 ? 1.0 : -1.0;
}

// The phase of a sine swept exponentially from `high` to `low` over `time` seconds.
class Sweep
{
public:
    Sweep(double high, double low, double time) : m_high(high), m_low(low), m_time(time) {}
    double Next(double t)
    {
        // `time` is a time constant, not the end of the sweep: from 160 to 45 Hz with 0.045, the
        // frequency at 45 ms is still about 87 Hz. Summing the phase keeps the wave continuous
        // while the frequency moves.
        const double frequency = m_low + (m_high - m_low) * std::exp(-t / m_time);
        m_phase += frequency / kContentRate;
        m_phase -= std::floor(m_phase);
        return std::sin(kTwoPi * m_phase);
    }

private:
    double m_high, m_low, m_time, m_phase = 0.0;
};

// The six partials of a metallic cluster, relative to the base.
constexpr double kClusterRatios[6] = {1.0, 1.4823, 1.8005, 2.5463, 2.6304, 3.8967};

void Normalise(std::vector<float>& out, float peak)
{
    float highest = 0.0f;
    for (float v : out)
        highest = std::max(highest, std::fabs(v));
    // A silent buffer has no peak to scale by.
    if (highest <= 0.0f)
        return;
    const float gain = peak / highest;
    for (float& v : out)
        v *= gain;
    // A short fade keeps the end free of a click.
    const std::size_t fade = std::min<std::size_t>(out.size(), 64);
    for (std::size_t i = 0; i < fade; ++i)
        out[out.size() - 1 - i] *= static_cast<float>(i) / static_cast<float>(fade);
}

} // namespace

std::vector<float> SynthesiseDrum(const DrumRecipe& r)
{
    // At least one frame is made, even for a length of zero.
    const auto frames = static_cast<std::size_t>(std::max(1.0f, r.seconds * kContentRate));
    std::vector<float> out(frames, 0.0f);
    Noise noise(r.seed);
    Sweep sweep(r.high, r.low, r.kind == DrumRecipe::Kind::Zap ? 0.03 : 0.045);
    // Brightness moves the centre between half of `high` and `high`: 1200 at 0.5 gives 900 Hz.
    Svf band(r.high * (0.5 + 0.5 * r.brightness), 1.4);
    Svf high(std::max(2000.0, 7000.0 * r.brightness), 0.9);
    Svf tone(r.high, 6.0);
    double phases[6] = {};
    for (std::size_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / kContentRate;
        double v = 0.0;
        switch (r.kind)
        {
        case DrumRecipe::Kind::Kick:
        {
            const double click = noise.Next() * Decay(t, 0.004) * 0.3 * r.brightness;
            v = sweep.Next(t) * Decay(t, r.decay) * Attack(t, 0.0005) + click;
            break;
        }
        case DrumRecipe::Kind::Tom:
            v = sweep.Next(t) * Decay(t, r.decay) * Attack(t, 0.002);
            break;
        case DrumRecipe::Kind::Zap:
            v = sweep.Next(t) * Decay(t, r.decay);
            break;
        case DrumRecipe::Kind::Snare:
        {
            band.Process(noise.Next());
            // The tuned body dies in 0.4 of the noise's time, so the tail is mostly noise.
            v = 0.6 * sweep.Next(t) * Decay(t, r.decay * 0.4) + 1.2 * band.Band() * Decay(t, r.decay);
            break;
        }
        case DrumRecipe::Kind::Clap:
        {
            band.Process(noise.Next());
            // Three quick bursts, then the room.
            const double burst = std::fmod(t, 0.011);
            // The remainder restarts the decay at 0, 11 and 22 ms; from 33 ms a single longer
            // decay starts at 0.7.
            const double envelope = t < 0.033 ? Decay(burst, 0.01) : 0.7 * Decay(t - 0.033, r.decay);
            v = band.Band() * envelope;
            break;
        }
        case DrumRecipe::Kind::Rim:
        {
            // A noise burst of about 2 ms excites the resonant filter, which rings on after it.
            tone.Process(noise.Next() * Decay(t, 0.002));
            v = sweep.Next(t) * Decay(t, r.decay) + 4.0 * tone.Band();
            break;
        }
        case DrumRecipe::Kind::Hat:
        case DrumRecipe::Kind::Cymbal:
        {
            double cluster = 0.0;
            for (int k = 0; k < 6; ++k)
            {
                // These phases grow without wrapping, as Square uses only their fractional part.
                phases[k] += r.high * kClusterRatios[k] / kContentRate;
                cluster += Square(phases[k]);
            }
            const double n = r.kind == DrumRecipe::Kind::Cymbal ? 0.6 * noise.Next() : 0.2 * noise.Next();
            high.Process(cluster / 6.0 + n);
            v = high.High() * Decay(t, r.decay) * Attack(t, 0.0008);
            break;
        }
        case DrumRecipe::Kind::Cowbell:
        {
            phases[0] += r.high / kContentRate;
            phases[1] += r.high * 1.5 / kContentRate;
            tone.Process(Square(phases[0]) + Square(phases[1]));
            v = tone.Band() * (0.6 * Decay(t, 0.02) + 0.4 * Decay(t, r.decay));
            break;
        }
        case DrumRecipe::Kind::Shaker:
        {
            high.Process(noise.Next());
            v = high.High() * Attack(t, 0.015) * Decay(t, r.decay);
            break;
        }
        }
        out[i] = static_cast<float>(v);
    }
    // Because the whole buffer is rescaled, the weights above set only the balance within a sound,
    // not its loudness.
    Normalise(out, r.peak);
    return out;
}

std::vector<float> SynthesiseClick(float frequency)
{
    const auto frames = static_cast<std::size_t>(0.03 * kContentRate);
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / kContentRate;
        out[i] = static_cast<float>(std::sin(kTwoPi * frequency * t) * Decay(t, 0.025) * Attack(t, 0.0003));
    }
    Normalise(out, 0.7f);
    return out;
}

} // namespace Morvane::Kelto::Content
