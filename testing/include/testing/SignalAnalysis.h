#pragma once

// Numbers from rendered audio: the amplitude of one frequency (Hann-windowed correlation),
// the strongest frequency in a band, levels in decibels, and the rates and host block
// sizes audio tests run at.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <random>
#include <set>
#include <vector>

namespace Morvane::Testing {

// The rates at which behaviour that does not depend on a fixed rate is checked.
inline constexpr float kTestRates[] = {44100.0f, 48000.0f, 96000.0f};

// Host block sizes of 1 to 4096 frames drawn from a fixed seed, `total` frames in all (the
// last block is cut to fit), so a failure repeats.
inline std::vector<int> RandomHostBlockSizes(int total, std::uint32_t seed = 20261213)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> size(1, 4096);
    std::vector<int> sizes;
    for (int left = total; left > 0;)
    {
        const int n = std::min(size(random), left);
        sizes.push_back(n);
        left -= n;
    }
    return sizes;
}

inline double Decibels(double ratio)
{
    return 20.0 * std::log10(std::max(ratio, 1e-12));
}

// x from sample `first` on, under a Hann window: the amplitude of any frequency in it.
class WindowedSignal
{
public:
    WindowedSignal(const std::vector<float>& x, double rate, std::size_t first = 0) : m_rate(rate)
    {
        const std::size_t n = x.size() - first;
        m_samples.resize(n);
        for (std::size_t i = 0; i < n; ++i)
        {
            const double w =
                0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
            m_samples[i] = w * static_cast<double>(x[first + i]);
            m_weights += w;
        }
    }

    // Amplitude of the sinusoid at hz (exact for a steady tone).
    double Amplitude(double hz) const
    {
        const double w = 2.0 * std::numbers::pi * hz / m_rate;
        // The rotation runs as a recurrence, renormalised now and then.
        const double c = std::cos(w);
        const double s = std::sin(w);
        double re = 0.0;
        double im = 0.0;
        double tr = 1.0;
        double ti = 0.0;
        for (std::size_t i = 0; i < m_samples.size(); ++i)
        {
            re += m_samples[i] * tr;
            im -= m_samples[i] * ti;
            const double nr = tr * c - ti * s;
            ti = tr * s + ti * c;
            tr = nr;
            if ((i & 1023) == 1023)
            {
                const double norm = std::sqrt(tr * tr + ti * ti);
                tr /= norm;
                ti /= norm;
            }
        }
        return 2.0 * std::hypot(re, im) / m_weights;
    }

private:
    double m_rate;
    double m_weights = 0.0;
    std::vector<double> m_samples;
};

inline double ToneAmplitude(const std::vector<float>& x, double hz, double rate, std::size_t first = 0)
{
    return WindowedSignal(x, rate, first).Amplitude(hz);
}

// The frequency of the strongest component between low and high Hz: a scan in steps of
// `step` Hz, then a narrowing search around the best step.
inline double PeakFrequency(const std::vector<float>& x, double rate, double low, double high, double step = 1.0,
                            std::size_t first = 0)
{
    const WindowedSignal signal(x, rate, first);
    double best = low;
    double bestLevel = -1.0;
    for (double hz = low; hz <= high; hz += step)
    {
        const double level = signal.Amplitude(hz);
        if (level > bestLevel)
        {
            bestLevel = level;
            best = hz;
        }
    }
    double a = std::max(low, best - step);
    double b = std::min(high, best + step);
    while (b - a > step * 1e-3)
    {
        const double m1 = a + (b - a) / 3.0;
        const double m2 = b - (b - a) / 3.0;
        if (signal.Amplitude(m1) < signal.Amplitude(m2))
            a = m1;
        else
            b = m2;
    }
    return 0.5 * (a + b);
}

inline double Rms(const std::vector<float>& x, std::size_t first = 0)
{
    double sum = 0.0;
    for (std::size_t i = first; i < x.size(); ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(std::max<std::size_t>(1, x.size() - first)));
}

inline float PeakMagnitude(const std::vector<float>& x, std::size_t first = 0)
{
    float peak = 0.0f;
    for (std::size_t i = first; i < x.size(); ++i)
        peak = std::max(peak, std::fabs(x[i]));
    return peak;
}

// Where each sounding stretch starts: a sample above the threshold after at least `gap`
// samples below it.
inline std::vector<int> Onsets(const std::vector<float>& x, float threshold, int gap)
{
    std::vector<int> onsets;
    int quiet = gap;
    for (int i = 0; i < static_cast<int>(x.size()); ++i)
    {
        if (std::fabs(x[static_cast<std::size_t>(i)]) > threshold)
        {
            if (quiet >= gap)
                onsets.push_back(i);
            quiet = 0;
        }
        else
        {
            ++quiet;
        }
    }
    return onsets;
}

// Where a new hit starts: the energy of the signal's first difference (which keeps the
// attacks of low drums and passes over their tails) in 1 ms frames rises well above what it
// was over the 8 ms before, after at least 40 ms without such a rise; `floor` is the least
// energy that counts (lower it for quiet renders). In samples, to the frame (a millisecond).
inline std::vector<int> AttackOnsets(const std::vector<float>& x, int rate, double floor = 1e-7)
{
    const int frame = rate / 1000;
    std::vector<double> energy;
    for (std::size_t start = 1; start + static_cast<std::size_t>(frame) <= x.size(); start += static_cast<std::size_t>(frame))
    {
        double sum = 0.0;
        for (int i = 0; i < frame; ++i)
        {
            const double d = static_cast<double>(x[start + static_cast<std::size_t>(i)]) - x[start + static_cast<std::size_t>(i) - 1];
            sum += d * d;
        }
        energy.push_back(sum / frame);
    }
    std::vector<int> onsets;
    constexpr int kHistory = 8;
    constexpr int kHold = 40;
    int last = -kHold;
    for (int k = 0; k < static_cast<int>(energy.size()); ++k)
    {
        // Silence before the render.
        double before = 0.0;
        for (int j = std::max(0, k - kHistory); j < k; ++j)
            before = std::max(before, energy[static_cast<std::size_t>(j)]);
        if (energy[static_cast<std::size_t>(k)] > floor && energy[static_cast<std::size_t>(k)] > 4.0 * before + floor &&
            k - last >= kHold)
        {
            onsets.push_back(k * frame + 1);
            last = k;
        }
    }
    return onsets;
}

// The steps (0-15) of one pass of a 16-step pattern starting at `from` on which hits start,
// at `tempo` beats per minute and four steps to the beat.
inline std::set<int> StepsHeard(const std::vector<float>& x, int rate, double tempo, int from)
{
    const double step = 60.0 / (tempo * 4.0) * rate;
    std::set<int> steps;
    for (int onset : AttackOnsets(x, rate))
    {
        const long nearest = std::lround((onset - from) / step);
        if (nearest >= 0 && nearest < 16)
            steps.insert(static_cast<int>(nearest));
    }
    return steps;
}

// The same steps once one of them is rotated: where a pass starts after the transport
// restarts is the player's business, which notes a pass plays is the pattern's.
inline bool SameUpToRotation(const std::set<int>& a, const std::set<int>& b)
{
    for (int r = 0; r < 16; ++r)
    {
        std::set<int> rotated;
        for (int step : a)
            rotated.insert((step + r) % 16);
        if (rotated == b)
            return true;
    }
    return false;
}

// The normalised correlation of n samples of y with x from sample `at` on; 0 for silence.
inline double Correlation(const std::vector<float>& x, std::size_t at, const std::vector<float>& y, std::size_t n)
{
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double a = x[at + i];
        const double b = y[i];
        xy += a * b;
        xx += a * a;
        yy += b * b;
    }
    return xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
}

// The highest normalised correlation of n samples of y with x shifted by 0 to maxLag samples
// (a render against the sample it plays, which starts a little late); 0 for silence.
inline double BestCorrelation(const std::vector<float>& x, const std::vector<float>& y, std::size_t n,
                              std::size_t maxLag)
{
    double best = 0.0;
    n = std::min(n, y.size());
    for (std::size_t lag = 0; lag <= maxLag && lag + n <= x.size(); ++lag)
        best = std::max(best, Correlation(x, lag, y, n));
    return best;
}

inline bool AllFinite(const std::vector<float>& x)
{
    return std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); });
}

// n samples of a sine of amplitude a at hz.
inline std::vector<float> Sine(double hz, double rate, std::size_t n, double a = 0.5)
{
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(a * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    return x;
}

} // namespace Morvane::Testing
