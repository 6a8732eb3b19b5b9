#pragma once

// The settings of a pattern as the sequencer toolbar shows and edits them: time signature,
// step resolution, length, and the bars they make. Pure functions of a pattern's header bytes
// and of the numbers the toolbar's buttons show, so that stored junk and unreadable texts can
// be thrown at them: a numerator outside 1-16, a denominator not in {1, 2, 4, 8, 16} or a
// resolution outside 0-10 counts as 4/4 at 1/16, every menu offers at most 64 items, and every
// length answered lies in 1-64.

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace Morvane::Kelto::PatternSettings {

constexpr int kMaxLength = 64;
constexpr int kMaxMenuItems = 64;
constexpr int kResolutionCount = 11;
constexpr int kDefaultResolution = 5; // 1/16
constexpr int kDefaultBeat = 4;
// Steps per quarter note by resolution index.
constexpr std::array<double, kResolutionCount> kStepsPerQuarter { 0.5, 1, 1.5, 2, 3, 4, 6, 8, 12, 16, 32 };
constexpr std::array<int, 5> kDenominators { 1, 2, 4, 8, 16 };

// A pattern's settings, made sane.
struct Settings
{
    int numerator = kDefaultBeat;
    int denominator = kDefaultBeat;
    int resolution = kDefaultResolution;
    int length = 16;

    // From header bytes 0-3 (resolution, length, numerator, denominator); byte 4, the modified
    // flag, is not read.
    static Settings FromHeader(const std::uint8_t* header);
    static Settings Make(int numerator, int denominator, int resolution, int length);

    double StepsPerQuarter() const { return kStepsPerQuarter[static_cast<std::size_t>(resolution)]; }
    // numerator x 4 / denominator x steps per quarter.
    double StepsPerBar() const;
};

// The length written back: within 1-64.
int ClampLength(int length);
// "1/16" for index 5; the default's text for an index outside the table.
juce::String ResolutionText(int resolution);
// The numbers the buttons show: bars = length / steps per bar rounded up.
int ShownBars(const Settings& settings);
// Whether the page of 32 steps (0 or 1) can be shown.
bool PageEnabled(int length, int page);

struct MenuItem
{
    int id = 0;
    juce::String text;
    bool ticked = false;
};
using Menu = std::vector<MenuItem>;

// The three numbers a resolution, numerator or denominator choice reads back from the
// buttons' texts (a text that is not a number is 0, then made sane).
struct ShownNumbers
{
    int numerator = kDefaultBeat;
    int denominator = kDefaultBeat;
    int bars = 1;

    static ShownNumbers FromTexts(const juce::String& numerator, const juce::String& denominator,
                                  const juce::String& bars);
};

Menu ResolutionMenu(const Settings& settings);
// Resolution index (id - 1) and the new length.
int LengthForResolution(int resolution, const ShownNumbers& shown);

Menu NumeratorMenu(const Settings& settings);
int LengthForNumerator(int numerator, const Settings& settings, const ShownNumbers& shown);

Menu DenominatorMenu(const Settings& settings);
int LengthForDenominator(int denominator, const Settings& settings);

Menu BarsMenu(const Settings& settings);
// What a bars choice does: the new length, the current bars and the steps of a bar, or
// nothing when the choice would leave 1-64 steps.
struct BarsChoice
{
    int length = 0;
    int currentBars = 1;
    int stepsPerBar = 0;
};
std::optional<BarsChoice> ChooseBars(int bars, const Settings& settings);

Menu LengthMenu(int length);

} // namespace Morvane::Kelto::PatternSettings
