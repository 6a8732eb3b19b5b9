#pragma once

// The model as the product's presets and filter managers reach it: the whole state (read,
// written, compared: the base's three operations) and its grains (one instrument, the kit,
// the patterns, one bank, one pattern), the reset of a pad, and the few model reads the
// filter manager needs. The host state chunk's manager implements it.

#include "base/presets/MorvanePreset.h"

#include <juce_core/juce_core.h>

#include <array>

namespace Morvane::Kelto {

class ZRKPreset;
class ZRKProgramPreset;

class ZRKPresetChunkInterface : public MorvanePresetChunkInterface
{
public:
    // What the pitch report counts (pads without pitch, with several pitch controls, controls
    // with several pitch destinations, and two sums of the analysis).
    using PitchReportCounters = std::array<int, 5>;

    // A text report of the knob pitch assignments of the 16 programs.
    virtual void WritePitchReport(juce::OutputStream& writer, bool detailed, PitchReportCounters& counters) = 0;
    // The grains read a stored model state (the data block of `source`'s file). Each returns
    // false when it refused the state; the model is then as it was.
    virtual bool LoadInstrumentFromState(juce::InputStream& stream, int from, int to, ZRKPreset* source,
                                         ZRKPreset* target) = 0;
    // Pad 0-15 becomes a blank program of the instrument kind.
    virtual void ResetInstrument(int kind, int pad) = 0;
    virtual bool LoadKitFromState(juce::InputStream& stream, ZRKPreset* source, ZRKPreset* target) = 0;
    virtual bool LoadPatternsFromState(juce::InputStream& stream) = 0;
    virtual bool LoadBankFromState(juce::InputStream& stream, int sourceBank, int targetBank) = 0;
    virtual bool LoadPatternFromState(juce::InputStream& stream, int sourceBank, int targetBank, int sourcePattern,
                                      int targetPattern) = 0;

    // The program of pad p (1-16); null for any other number.
    virtual ZRKProgramPreset* GetProgramPreset(int program) = 0;
    // Frees the samples of program p's inactive sample-path list; 0.
    virtual int ReleaseSamplesForProgram(int program) = 0;
    // True when no step of the 64 patterns is set (step bytes 0 and 1 zero everywhere).
    virtual bool AreAllPatternsEmpty() = 0;
    // The four banks back to empty patterns with their headers.
    virtual void ResetPatternBanks() = 0;
};

} // namespace Morvane::Kelto
