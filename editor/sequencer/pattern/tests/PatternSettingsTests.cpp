/*
 * Checks the arithmetic that ties time signature, resolution, bar count and pattern length
 * together, and the menus built from it. The basic quantity is steps per bar, numerator /
 * denominator times the steps in a whole note, so 4/4 at 1/16 has 16. Lengths are held to 1 to 64
 * steps, and the menus offer choices that fit that range. Fixed cases pin down the roundings, and
 * a run over random headers and texts checks that the bounds hold for junk as well.
 */
#include "editor/sequencer/pattern/PatternSettings.h"

#include <gtest/gtest.h>

#include <random>

namespace Morvane::Kelto::PatternSettings {
namespace {

std::vector<int> Ids(const Menu& menu)
{
    std::vector<int> ids;
    for (const MenuItem& item : menu)
        ids.push_back(item.id);
    return ids;
}

std::vector<juce::String> Texts(const Menu& menu)
{
    std::vector<juce::String> texts;
    for (const MenuItem& item : menu)
        texts.push_back(item.text);
    return texts;
}

// Returns the id of the first ticked item, or -1 if none is ticked.
int Ticked(const Menu& menu)
{
    for (const MenuItem& item : menu)
        if (item.ticked)
            return item.id;
    return -1;
}

TEST(PatternSettingsTest, TextsOfTheButtons)
{
    struct Case
    {
        int numerator, denominator, resolution, length;
        int bars;
        const char* resolutionText;
    };
    // Shown bars round up: 40 steps at 16 per bar are 2.5, shown as 3. In the last case, 7/8 at
    // 1/6 has 6 * 7 / 8 = 5.25 steps per bar, and 22 / 5.25 = 4.19 shows as 5.
    const Case cases[] = {
        { 4, 4, 5, 32, 2, "1/16" },  { 4, 4, 5, 40, 3, "1/16" }, { 3, 4, 5, 48, 4, "1/16" },
        { 4, 4, 0, 16, 8, "1/2" },   { 4, 4, 10, 64, 1, "1/128" }, { 7, 8, 2, 22, 5, "1/6" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.length);
        const Settings s = Settings::Make(c.numerator, c.denominator, c.resolution, c.length);
        EXPECT_EQ(ShownBars(s), c.bars);
        EXPECT_EQ(ResolutionText(s.resolution), c.resolutionText);
    }
}

TEST(PatternSettingsTest, JunkInTheHeaderReadsAsFourFourAtOneSixteenth)
{
    struct Case
    {
        std::array<std::uint8_t, 5> header; // resolution, length, numerator, denominator, flag
    };
    // Out of range in turn: numerator 0, denominator 0, numerator 17, denominator 3, resolution
    // 11, then several fields at once. The length is valid in each case and must be kept.
    const Case cases[] = {
        { { 5, 16, 0, 4, 0 } },  { { 5, 16, 4, 0, 0 } },  { { 5, 16, 17, 4, 0 } }, { { 5, 16, 4, 3, 0 } },
        { { 11, 16, 4, 4, 0 } }, { { 255, 16, 255, 255, 1 } },
    };
    for (const Case& c : cases)
    {
        const Settings s = Settings::FromHeader(c.header.data());
        EXPECT_EQ(s.numerator, 4);
        EXPECT_EQ(s.denominator, 4);
        EXPECT_EQ(s.resolution, 5);
        EXPECT_EQ(s.length, 16);
    }
    // A length outside 1-64 is held to it.
    EXPECT_EQ(Settings::Make(4, 4, 5, 0).length, 1);
    EXPECT_EQ(Settings::Make(4, 4, 5, 200).length, 64);
    // Numbers read back from texts: "abc" is 0, which counts as 4/4.
    const ShownNumbers shown = ShownNumbers::FromTexts("abc", "0", "x");
    EXPECT_EQ(shown.numerator, 4);
    EXPECT_EQ(shown.denominator, 4);
    // The bar text "x" counts as 0 bars, so the length would be 0 and is raised to 1.
    EXPECT_EQ(LengthForResolution(5, shown), 1);
}

TEST(PatternSettingsTest, BarsMenuOffersWhatFitsInSixtyFourSteps)
{
    const Settings twoBars = Settings::Make(4, 4, 5, 32);
    EXPECT_EQ(Ids(BarsMenu(twoBars)), (std::vector<int> { 1, 2, 3, 4 }));
    EXPECT_EQ(Ticked(BarsMenu(twoBars)), 2);
    const auto four = ChooseBars(4, twoBars);
    ASSERT_TRUE(four.has_value());
    // Four bars of 16 steps just fill the limit of 64, while five would need 80 and give no
    // choice. currentBars is the count before the choice, not the new one.
    EXPECT_EQ(four->length, 64);
    EXPECT_EQ(four->currentBars, 2);
    EXPECT_EQ(four->stepsPerBar, 16);
    EXPECT_FALSE(ChooseBars(5, twoBars).has_value());

    EXPECT_EQ(Ids(BarsMenu(Settings::Make(4, 4, 5, 48))), (std::vector<int> { 1, 2, 3, 4 }));
    // An eighth of a step per bar: bars from 8 on, at most 64 of them.
    const Menu tiny = BarsMenu(Settings::Make(1, 16, 0, 1));
    EXPECT_EQ(tiny.size(), 64u);
    // 1/16 at resolution 1/2 has 2 / 16 = 0.125 steps per bar, so 8 bars are the fewest that make
    // a whole step.
    EXPECT_EQ(tiny.front().id, 8);
}

TEST(PatternSettingsTest, ResolutionMenuCountsWholeBars)
{
    const Settings forty = Settings::Make(4, 4, 5, 40);
    // Only complete bars count here: 40 / 16 gives 2. At 1/32 they need 2 * 32 = 64 steps, which
    // still fits, so the menu ends there.
    EXPECT_EQ(Texts(ResolutionMenu(forty)),
              (std::vector<juce::String> { "1/2", "1/4", "1/6", "1/8", "1/12", "1/16", "1/24", "1/32" }));
    // Item ids are the resolution index plus one, so resolution 5 is ticked as 6.
    EXPECT_EQ(Ticked(ResolutionMenu(forty)), 6);
    // The buttons show 4/4 and 3 bars: 1/32 asks for 96 steps, stored as 64.
    EXPECT_EQ(LengthForResolution(7, ShownNumbers::FromTexts("4", "4", "3")), 64);
    EXPECT_EQ(LengthForResolution(3, ShownNumbers::FromTexts("4", "4", "2")), 16);
}

TEST(PatternSettingsTest, NumeratorAndDenominatorMenus)
{
    const Settings s = Settings::Make(4, 4, 5, 32);
    // Two bars of 4 x i steps: up to 8/4.
    EXPECT_EQ(Ids(NumeratorMenu(s)), (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 8 }));
    // Three quarters at 1/16 are 12 steps, times the two bars shown makes 24.
    EXPECT_EQ(LengthForNumerator(3, s, ShownNumbers::FromTexts("4", "4", "2")), 24);
    // 4/t over two bars: 4/1 gives more than 64 steps.
    EXPECT_EQ(Ids(DenominatorMenu(s)), (std::vector<int> { 2, 4, 8, 16 }));
    // 4/8 has 8 steps per bar, and two bars make 16.
    EXPECT_EQ(LengthForDenominator(8, s), 16);
    // A denominator that leaves less than a step ends the menu.
    EXPECT_EQ(Ids(DenominatorMenu(Settings::Make(1, 1, 0, 2))), (std::vector<int> { 1, 2 }));
    EXPECT_TRUE(PageEnabled(32, 0));
    // Pages here span 32 steps, so page 1 opens only when the length reaches 33.
    EXPECT_FALSE(PageEnabled(32, 1));
    EXPECT_TRUE(PageEnabled(33, 1));
    EXPECT_EQ(LengthMenu(12).size(), 64u);
    EXPECT_EQ(Ticked(LengthMenu(12)), 12);
}

TEST(PatternSettingsTest, AnyHeaderAndTextsGiveBoundedMenusAndLengths)
{
    // The fixed seed repeats the same inputs on every run, so a failing round can be reproduced.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 3000; ++round)
    {
        std::array<std::uint8_t, 5> header {};
        for (auto& b : header)
            b = static_cast<std::uint8_t>(byte(random));
        const Settings s = Settings::FromHeader(header.data());
        // Subtracting 20 gives numbers from -20 to 235, so negative and oversized texts are
        // covered too.
        const ShownNumbers shown = ShownNumbers::FromTexts(juce::String(byte(random) - 20), juce::String(byte(random) - 20),
                                                           juce::String(byte(random) - 20));
        for (const Menu& menu : { ResolutionMenu(s), NumeratorMenu(s), DenominatorMenu(s), BarsMenu(s) })
            ASSERT_LE(menu.size(), 64u);
        for (int k = 0; k < 17; ++k)
        {
            // k % 11 keeps the resolution index within 0 to 10, while k itself goes in unfiltered,
            // so numerator and denominator also meet 0 and values that are not powers of two.
            for (int length : { LengthForResolution(k % 11, shown), LengthForNumerator(k, s, shown),
                                LengthForDenominator(k, s) })
            {
                ASSERT_GE(length, 1);
                ASSERT_LE(length, 64);
            }
        }
        for (const MenuItem& item : BarsMenu(s))
            if (const auto choice = ChooseBars(item.id, s))
                ASSERT_TRUE(choice->length >= 1 && choice->length <= 64);
    }
}

} // namespace
} // namespace Morvane::Kelto::PatternSettings
