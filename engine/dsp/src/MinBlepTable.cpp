/*
 * Computes once a table that goes from 0 to 1, the running sum of a minimum-phase low-pass pulse,
 * and hands out a pointer to it. BuildTable makes a symmetric pulse, takes it through Transform
 * four times to move its energy to the front, then sums and normalizes it. GetMinBlepTable returns
 * the same kMinBlepSize floats on each call, still owned here.
 */
#include "dsp/MinBlepTable.h"

#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <utility>
#include <vector>

namespace Morvane::Kelto {

namespace {

using Complex = std::complex<double>;

// In-place radix-2 transform; the size is a power of two.
void Transform(std::vector<Complex>& a, bool inverse)
{
    const std::size_t n = a.size();
    // j is i with its bits reversed: for n = 8, i = 1 and 3 give j = 4 and 6. Swapping only when i
    // < j keeps a pair from being swapped back.
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t length = 2; length <= n; length <<= 1)
    {
        const double angle = 2.0 * std::numbers::pi / static_cast<double>(length) * (inverse ? 1.0 : -1.0);
        const Complex unit(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += length)
        {
            Complex w(1.0);
            for (std::size_t k = 0; k < length / 2; ++k)
            {
                const Complex u = a[i + k];
                const Complex v = a[i + k + length / 2] * w;
                a[i + k] = u + v;
                a[i + k + length / 2] = u - v;
                w *= unit;
            }
        }
    }
    if (inverse)
        for (Complex& x : a)
            x /= static_cast<double>(n);
}

// A Hamming-windowed sinc of 8 zero crossings a side at 0.86 of the Nyquist frequency,
// made minimum-phase through its real cepstrum, then integrated and scaled to end at 1.
std::array<float, kMinBlepSize> BuildTable()
{
    constexpr int kZeroCrossings = 8;
    constexpr double kCutoff = 0.86;
    constexpr std::size_t kTransformSize = 8192;
    // Odd, so the middle sample falls exactly on x = 0. It must not exceed kTransformSize, since
    // the loop below writes a[i] unchecked.
    constexpr int kLength = 2 * kZeroCrossings * kMinBlepPhases + 1;

    std::vector<Complex> a(kTransformSize, Complex(0.0));
    for (int i = 0; i < kLength; ++i)
    {
        const double x = (i - (kLength - 1) / 2.0) / kMinBlepPhases;
        const double arg = std::numbers::pi * kCutoff * x;
        const double sinc = x == 0.0 ? 1.0 : std::sin(arg) / arg;
        const double window = 0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * i / (kLength - 1));
        a[static_cast<std::size_t>(i)] = sinc * window;
    }

    // Real cepstrum, folded onto positive quefrencies: the minimum-phase spectrum.
    Transform(a, false);
    // The small offset keeps the logarithm finite where the magnitude is zero.
    for (Complex& x : a)
        x = std::log(std::abs(x) + 1e-100);
    Transform(a, true);
    // Entries 0 and kTransformSize / 2 are their own mirrors and stay single; the others take over
    // the weight of the half cleared next.
    for (std::size_t i = 1; i < kTransformSize / 2; ++i)
        a[i] *= 2.0;
    for (std::size_t i = kTransformSize / 2 + 1; i < kTransformSize; ++i)
        a[i] = 0.0;
    Transform(a, false);
    for (Complex& x : a)
        x = std::exp(x);
    Transform(a, true);

    std::array<double, kMinBlepSize> sum{};
    double running = 0.0;
    for (std::size_t i = 0; i < kMinBlepSize; ++i)
    {
        running += a[i].real();
        sum[i] = running;
    }
    std::array<float, kMinBlepSize> table{};
    for (std::size_t i = 0; i < kMinBlepSize; ++i)
        table[i] = static_cast<float>(sum[i] / running);
    // The first sum already contains a[0], so the start is pinned to an exact 0.
    table[0] = 0.0f;
    table[kMinBlepSize - 1] = 1.0f;
    return table;
}

const std::array<float, kMinBlepSize> g_minBlep = BuildTable();

} // namespace

const float* GetMinBlepTable()
{
    return g_minBlep.data();
}

} // namespace Morvane::Kelto
