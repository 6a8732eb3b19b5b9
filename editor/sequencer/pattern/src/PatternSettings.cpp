/*
 * Turns a pattern's time signature, resolution and length in steps into the entries of the value
 * menus and into the length that follows from a choice. The functions keep no state: each takes a
 * Settings, and some also the numbers shown on the buttons. A menu and its length function work
 * from the bar count, so that a change of signature or resolution keeps the bars and alters the
 * steps. Resulting lengths stay between 1 and kMaxLength.
 */
#include "editor/sequencer/pattern/PatternSettings.h"

#include <algorithm>
#include <cmath>

namespace Morvane::Kelto::PatternSettings {

namespace {

bool IsDenominator(int value)
{
    return std::find(kDenominators.begin(), kDenominators.end(), value) != kDenominators.end();
}

bool IsNumerator(int value)
{
    return value >= 1 && value <= 16;
}

// A product of settings and counts as a whole number of steps, kept far from int overflow.
int Truncate(double steps)
{
    // Written as a negation so that NaN also gives 0. Fractions are cut, so 12.9 becomes 12.
    if (!(steps > 0.0))
        return 0;
    return static_cast<int>(std::min(steps, 1.0e6));
}

void Add(Menu& menu, int id, const juce::String& text, bool ticked)
{
    if (static_cast<int>(menu.size()) < kMaxMenuItems)
        menu.push_back({ id, text, ticked });
}

} // namespace

// Numerator and denominator are accepted only as a pair: 17/4 leaves both at their defaults. A bad
// resolution also keeps its default, while a length is clamped, so 0 becomes 1.
Settings Settings::Make(int numerator, int denominator, int resolution, int length)
{
    Settings settings;
    if (IsNumerator(numerator) && IsDenominator(denominator))
    {
        settings.numerator = numerator;
        settings.denominator = denominator;
    }
    if (resolution >= 0 && resolution < kResolutionCount)
        settings.resolution = resolution;
    settings.length = ClampLength(length);
    return settings;
}

// Needs four readable bytes: resolution, length, numerator, denominator.
Settings Settings::FromHeader(const std::uint8_t* header)
{
    return Make(header[2], header[3], header[0], header[1]);
}

double Settings::StepsPerBar() const
{
    // The result may be fractional. With 4 steps per quarter, 3/4 gives 12 and 7/8 gives 14; the
    // 4.0 keeps the division from being an integer one.
    return numerator * 4.0 / denominator * StepsPerQuarter();
}

int ClampLength(int length)
{
    return std::clamp(length, 1, kMaxLength);
}

juce::String ResolutionText(int resolution)
{
    if (resolution < 0 || resolution >= kResolutionCount)
        resolution = kDefaultResolution;
    return "1/" + juce::String(static_cast<int>(4.0 * kStepsPerQuarter[static_cast<std::size_t>(resolution)]));
}

int ShownBars(const Settings& settings)
{
    // Rounds up, so 20 steps at 16 per bar show as 2 bars, whereas CurrentBars counts 1.
    return static_cast<int>(std::ceil(settings.length / settings.StepsPerBar()));
}

bool PageEnabled(int length, int page)
{
    // Pages hold 32 steps. A length of 32 gives last = 0, and 33 gives 1, which enables the second
    // page.
    const int last = length / 32 - (length % 32 == 0 ? 1 : 0);
    return last >= page;
}

ShownNumbers ShownNumbers::FromTexts(const juce::String& numerator, const juce::String& denominator,
                                     const juce::String& bars)
{
    ShownNumbers shown;
    // Text that is not a number reads as 0, which fails the check for the signature and gives 0
    // bars.
    const int n = numerator.getIntValue();
    const int d = denominator.getIntValue();
    if (IsNumerator(n) && IsDenominator(d))
    {
        shown.numerator = n;
        shown.denominator = d;
    }
    shown.bars = std::clamp(bars.getIntValue(), 0, kMaxLength);
    return shown;
}

Menu ResolutionMenu(const Settings& settings)
{
    const double quarters = settings.numerator * 4.0 / settings.denominator;
    // Whole bars only. A pattern shorter than one bar gives 0, and the menu then stays empty.
    const int bars = Truncate(settings.length / (quarters * settings.StepsPerQuarter()));
    Menu menu;
    for (int i = 0; i < kResolutionCount; ++i)
    {
        const double steps = quarters * kStepsPerQuarter[static_cast<std::size_t>(i)] * bars;
        if (steps > kMaxLength)
            break;
        // Ids start at 1 because a popup menu returns 0 when dismissed.
        if (steps > 1.0)
            Add(menu, i + 1, ResolutionText(i), i == settings.resolution);
    }
    return menu;
}

int LengthForResolution(int resolution, const ShownNumbers& shown)
{
    resolution = std::clamp(resolution, 0, kResolutionCount - 1);
    return ClampLength(Truncate(shown.numerator * 4.0 / shown.denominator *
                                kStepsPerQuarter[static_cast<std::size_t>(resolution)] * shown.bars));
}

namespace {

double FloatBars(const Settings& settings)
{
    // Keeps partial bars, so 24 steps at 16 per bar are 1.5, but less than one bar counts as one.
    double bars = settings.length / settings.StepsPerBar();
    if (bars > 0.0 && bars < 1.0)
        bars = 1.0;
    return bars;
}

} // namespace

Menu NumeratorMenu(const Settings& settings)
{
    const double bars = FloatBars(settings);
    Menu menu;
    for (int i = 1; i <= 16; ++i)
    {
        if (Truncate(4.0 * i / settings.denominator * settings.StepsPerQuarter() * bars) >= kMaxLength + 1)
            break;
        Add(menu, i, juce::String(i), i == settings.numerator);
    }
    return menu;
}

int LengthForNumerator(int numerator, const Settings& settings, const ShownNumbers& shown)
{
    numerator = std::clamp(numerator, 1, 16);
    return ClampLength(Truncate(numerator * 4.0 / shown.denominator * settings.StepsPerQuarter() * FloatBars(settings)));
}

namespace {

int WholeBars(const Settings& settings)
{
    return Truncate(settings.length / settings.StepsPerBar());
}

int DenominatorSteps(int denominator, const Settings& settings, int bars)
{
    return Truncate(settings.numerator * 4.0 / denominator * settings.StepsPerQuarter() * bars);
}

} // namespace

Menu DenominatorMenu(const Settings& settings)
{
    const int bars = WholeBars(settings);
    Menu menu;
    for (const int t : kDenominators)
    {
        // With less than one whole bar the step count is 0 at once and the menu is empty.
        const int steps = DenominatorSteps(t, settings, bars);
        if (steps == 0)
            break;
        if (steps <= kMaxLength)
            Add(menu, t, juce::String(t), t == settings.denominator);
    }
    return menu;
}

int LengthForDenominator(int denominator, const Settings& settings)
{
    if (!IsDenominator(denominator))
        denominator = kDefaultBeat;
    return ClampLength(DenominatorSteps(denominator, settings, WholeBars(settings)));
}

namespace {

int CurrentBars(const Settings& settings)
{
    // At least 1, so that the caller can divide by it.
    return std::max(1, Truncate(settings.length / settings.StepsPerBar()));
}

} // namespace

Menu BarsMenu(const Settings& settings)
{
    const double perBar = settings.StepsPerBar();
    const int current = CurrentBars(settings);
    Menu menu;
    if (Truncate(perBar) > kMaxLength)
        return menu;
    // perBar is at least 1/8 step, so the loop ends by itself after 520 rounds at most.
    for (int i = 1; Truncate(perBar * i) < kMaxLength + 1 && static_cast<int>(menu.size()) < kMaxMenuItems; ++i)
    {
        // Skips entries shorter than one step: at half a step per bar the first one offered is 2.
        if (i * perBar >= 1.0)
            Add(menu, i, juce::String(i), i == current);
    }
    return menu;
}

std::optional<BarsChoice> ChooseBars(int bars, const Settings& settings)
{
    BarsChoice choice;
    choice.stepsPerBar = Truncate(settings.StepsPerBar());
    choice.currentBars = CurrentBars(settings);
    // Uses the truncated bar, so a bar of less than one step gives length 0 and no choice.
    const long long length = static_cast<long long>(bars) * choice.stepsPerBar;
    if (length < 1 || length > kMaxLength)
        return std::nullopt;
    choice.length = static_cast<int>(length);
    return choice;
}

Menu LengthMenu(int length)
{
    Menu menu;
    for (int i = 1; i <= kMaxLength; ++i)
        Add(menu, i, juce::String(i), i == length);
    return menu;
}

} // namespace Morvane::Kelto::PatternSettings
