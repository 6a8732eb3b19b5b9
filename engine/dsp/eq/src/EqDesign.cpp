/*
 * Turns a band's settings into biquad coefficients, measures their response and maps knob
 * positions to physical values. Nothing here keeps state, but the calls chain: EqAngleOf supplies
 * the angle that EqAlphaOf needs, and EqDesignBand takes both results. EqMagnitude then accepts
 * only coefficients already divided by a0.
 */
#include "dsp/eq/EqDesign.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace Morvane::Kelto {

namespace {
constexpr double kHalfLn2 = 0.34657359027997264; // ln 2 / 2
}

EqAngle EqAngleOf(float frequency, float samplePeriod)
{
    const float w0 = 2.0f * std::numbers::pi_v<float> * frequency * samplePeriod;
    return {w0, std::sin(w0), std::cos(w0)};
}

float EqAlphaOf(const EqAngle& angle, float bandwidth)
{
    // Wide bands near half the rate would overflow: alpha is kept where the band stays a
    // (very wide) stable filter.
    const double a = angle.sinW0 * std::sinh(std::min(kHalfLn2 * bandwidth * angle.w0 / angle.sinW0, 20.0));
    // The sinh limit alone still allows values near 2.4e8, where 1 + alpha rounds to alpha in
    // float and a2 would become exactly -1, on the edge of stability. At 1e4, a2 is -9999 / 10001,
    // about -0.9998.
    return static_cast<float>(std::min(a, 1e4));
}

EqCoefficients EqDesignBand(std::int32_t type, float gain, const EqAngle& angle, float alpha)
{
    const float a = gain;
    const float c = angle.cosW0;
    float nb0, nb1, nb2, na0, na1, na2;
    switch (type)
    {
    case kEqHighPass:
        nb0 = (1.0f + c) * 0.5f;
        nb1 = -(1.0f + c);
        nb2 = nb0;
        na0 = 1.0f + alpha;
        na1 = -2.0f * c;
        na2 = 1.0f - alpha;
        break;
    case kEqBandPass:
        nb0 = alpha;
        nb1 = 0.0f;
        nb2 = -alpha;
        na0 = 1.0f + alpha;
        na1 = -2.0f * c;
        na2 = 1.0f - alpha;
        break;
    case kEqPeak:
        nb0 = 1.0f + alpha * a;
        nb1 = -2.0f * c;
        nb2 = 1.0f - alpha * a;
        // Dividing here while the numerator multiplies gives A^2 at the centre: A = 3.1623 yields
        // a gain of 10, or 20 dB. The gain must not be zero.
        na0 = 1.0f + alpha / a;
        na1 = -2.0f * c;
        na2 = 1.0f - alpha / a;
        break;
    case kEqLowShelf:
    case kEqHighShelf:
    {
        // Shelf slope 1: 2 sqrt(A) alpha = sqrt(2 A) sin w0 (the bandwidth is not used).
        const float s = std::sqrt(2.0f * a) * angle.sinW0;
        const float plus = a + 1.0f;
        const float minus = a - 1.0f;
        if (type == kEqLowShelf)
        {
            // At DC the numerator sums to 4 A^2 (1 - c) and the denominator to 4 (1 - c), leaving
            // A^2. With A = 1 both sets match, so the shelf passes the signal unchanged.
            nb0 = a * (plus - minus * c + s);
            nb1 = 2.0f * a * (minus - plus * c);
            nb2 = a * (plus - minus * c - s);
            na0 = plus + minus * c + s;
            na1 = -2.0f * (minus + plus * c);
            na2 = plus + minus * c - s;
        }
        else
        {
            nb0 = a * (plus + minus * c + s);
            nb1 = -2.0f * a * (minus + plus * c);
            nb2 = a * (plus + minus * c - s);
            na0 = plus - minus * c + s;
            na1 = 2.0f * (minus - plus * c);
            na2 = plus - minus * c - s;
        }
        break;
    }
    default: // low-pass
        nb0 = (1.0f - c) * 0.5f;
        nb1 = 1.0f - c;
        nb2 = nb0;
        na0 = 1.0f + alpha;
        na1 = -2.0f * c;
        na2 = 1.0f - alpha;
        break;
    }
    const float inverse = 1.0f / na0;
    return {nb0 * inverse, nb1 * inverse, nb2 * inverse, na1 * inverse, na2 * inverse};
}

double EqMagnitude(const EqCoefficients& c, double omega)
{
    const std::complex<double> z1 = std::polar(1.0, -omega);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> num = double(c.b0) + double(c.b1) * z1 + double(c.b2) * z2;
    // The leading 1.0 stands for the normalised a0.
    const std::complex<double> den = 1.0 + double(c.a1) * z1 + double(c.a2) * z2;
    return std::abs(num) / std::abs(den);
}

float ParamEqFrequencyFromValue(float x)
{
    return 20.0f * std::pow(1000.0f, x);
}

float ParamEqGainFromValue(float x)
{
    constexpr float kLn10 = 2.302585093f;
    // The branches meet at 1 when x is 0.5; the lower one is twice as steep in dB.
    return x >= 0.5f ? std::exp((x - 0.5f) * kLn10) : std::exp(2.0f * kLn10 * x - kLn10);
}

float ParamEqBandwidthFromValue(float x)
{
    return 0.7f * std::pow(5.714286f, x);
}

float ParamEqGainDisplay(float x)
{
    // Equals 20 log10 of ParamEqGainFromValue, so change both together.
    return x >= 0.5f ? (x - 0.5f) * 20.0f : 40.0f * x - 20.0f;
}

} // namespace Morvane::Kelto
