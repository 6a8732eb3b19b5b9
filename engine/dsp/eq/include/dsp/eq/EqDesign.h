#pragma once

// The equaliser band's design: the well-known cookbook low-pass, high-pass, band-pass,
// peaking and shelving biquads, and the ParamEQ's knob conversions. Pure functions: the
// effect's band renders with them and the EQ view draws its curve with them, so the picture
// is what is heard. Single precision throughout, as the band has always rendered.

#include <cstdint>

namespace Morvane::Kelto {

enum EqBandType : std::int32_t
{
    kEqLowPass = 0,
    kEqHighPass = 1,
    kEqBandPass = 2, // constant 0 dB peak
    kEqPeak = 4,
    kEqLowShelf = 5,
    kEqHighShelf = 6, // any other type behaves as the low-pass
};

// w0 = 2 pi f / fs with its sine and cosine.
struct EqAngle
{
    float w0;
    float sinW0;
    float cosW0;
};

// Normalised by a0.
struct EqCoefficients
{
    float b0;
    float b1;
    float b2;
    float a1;
    float a2;
};

EqAngle EqAngleOf(float frequency, float samplePeriod);
// alpha = sin w0 sinh(ln 2 / 2 BW w0 / sin w0), kept where the band stays a stable filter.
float EqAlphaOf(const EqAngle& angle, float bandwidth);
// The coefficients of a band type with linear gain A (a peak or shelf boosts by A^2).
EqCoefficients EqDesignBand(std::int32_t type, float gain, const EqAngle& angle, float alpha);
// |H(e^jw)| of the biquad at w radians per sample, in double precision.
double EqMagnitude(const EqCoefficients& c, double omega);

// ParamEQ knobs, x normalised: frequency 20 x 1000^x Hz; gain A 0.1 at 0, 1 at 0.5, 3.1623
// at 1; bandwidth 0.7 x 5.714286^x octaves; the gain's display in dB ((x - 0.5) 20 from the
// middle up, 40 x - 20 below).
float ParamEqFrequencyFromValue(float x);
float ParamEqGainFromValue(float x);
float ParamEqBandwidthFromValue(float x);
float ParamEqGainDisplay(float x);

} // namespace Morvane::Kelto
