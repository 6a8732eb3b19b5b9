#pragma once

// The band-limited unit step the oscillator adds at every discontinuity of its saw and
// pulse: a minimum-phase step sampled at 64 sub-sample phases over 32 sample periods.
// Entry 64k + p is the step's value k + p/64 samples after its start; it rises from 0,
// overshoots to about 1.19 three samples in, rings and settles at exactly 1.0.

namespace Morvane::Kelto {

inline constexpr int kMinBlepPhases = 64;
inline constexpr int kMinBlepPeriods = 32;
inline constexpr int kMinBlepSize = kMinBlepPhases * kMinBlepPeriods; // 2048

// The table, built once while the library loads (never on an audio thread).
const float* GetMinBlepTable();

} // namespace Morvane::Kelto
