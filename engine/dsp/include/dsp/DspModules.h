#pragma once

// Registration of the module kinds built here in the engine's dispatch tables. Call once at
// start-up, before any kernel renders (again is harmless).

namespace Morvane::Kelto {

// Registers KeyTrigg, Keyboard, Oscillator, Filter, DualStereoFilter, Envelope, Vca, Lfo,
// MiniMixer, RingMod, BodShift, Mixer20, ProgramHeader, ProgInputs, Effect,
// MultiModeFilter, GlobalKernelLevels, SampleServerSettings, GlobalKernelSettings,
// CVModulator, StereoFilter, KarplusStrong, SpringMass, ZRKTopSpec, the sample and REX
// records, the effect kinds Reverb2, Bypass, Chorus, Delay, Reverb, PlateReverb, ParamEQ,
// MMChorus, MDADubDelay, VocalFilter, ParamEq10, Distortion, BitCrusher, MDADegrade,
// AnalogDualPhaser, MDAFlanger, Compressor, MDALimiter, MDASubBass, MDARoundPanner, MDADetune and MDALeslie,
// and the BeatRepeater. False when the engine refused
// one of them (a role the kind does not have).
// Also the sample voices: SamplePlayer and RexPlayer, and the typed fields parameters write
// into the sample and zone records.
bool RegisterDspModules();

} // namespace Morvane::Kelto
