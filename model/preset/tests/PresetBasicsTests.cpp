/*
 * Checks how drum categories map between numbers, names and attribute text, then how a preset
 * keeps attributes per instrument, and last how the filter manager exposes and locks its current
 * preset. The category cases are tables run through free functions, with no state between them.
 * The preset case fills one object and then reads the same values from its clone. The manager case
 * depends on its order: each successful lock must be paired with a release before another thread
 * can get in.
 */
#include "model/DrumCategories.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"

#include <gtest/gtest.h>

#include <thread>

namespace Morvane::Kelto {
namespace {

TEST(DrumCategories, NamesAndIndexes)
{
    // The position is the category number. Perc, Fx and Synth each fill two positions, so names do
    // not lead back to one number.
    const char* names[] = {"",       "Bass Drum", "Snare Drum", "Closed Hi-Hat", "Open Hi-Hat", "Hi-Tom", "Mid-Tom",
                           "Low-Tom", "Crash",    "Clap",       "Rimshot",       "Ride",        "Cym",    "Perc",
                           "Perc",   "Fx",        "Fx",         "Synth",         "Synth"};
    for (int n = 0; n < kDrumCategoryCount; ++n)
        EXPECT_STREQ(GetDrumCategoryName(n), names[n]) << n;
    EXPECT_STREQ(GetDrumCategoryName(-1), "");
    EXPECT_STREQ(GetDrumCategoryName(19), "");

    struct Case
    {
        const char* name;
        int index;
    };
    // A repeated name gives its lower number: Synth is 17, not 18. Unknown names give 18, and case
    // counts, so "clap" is unknown while "Clap" is 9.
    for (const Case& c : {Case{"Synth", 17}, Case{"", 0}, Case{"Gong", 18}, Case{"Perc", 13}, Case{"Fx", 15},
                          Case{"clap", 18}, Case{"Bass Drum", 1}})
        EXPECT_EQ(GetDrumCategoryIndex(c.name), c.index) << c.name;
}

TEST(DrumCategories, DrumAttributeTexts)
{
    struct Case
    {
        const char* text;
        int category;   // -100: none
    };
    // A leading number wins over the text after it ("2 Snare" is 2) and is not range-checked, so
    // 25 and -1 come through. Text without one is looked up by name.
    for (const Case& c : {Case{"", -100}, Case{"7", 7}, Case{" 3", 3}, Case{"2 Snare", 2}, Case{"Clap", 9},
                          Case{"Gong", 18}, Case{"25", 25}, Case{"-1", -1}, Case{"Closed Hi-Hat", 3}})
        EXPECT_EQ(ReadDrumCategory(c.text).value_or(-100), c.category) << c.text;
}

TEST(ZRKPreset, InstrumentAttributesAndCopies)
{
    ZRKPreset preset(nullptr, juce::File(), "ZRKProject");
    preset.SetInstrumentAttribute(0, "Drum", "Clap", false);
    preset.SetInstrumentAttribute(15, "Drum", "Ride", false);
    preset.SetInstrumentAttribute(15, "Drum", "Crash", false);   // one value per key
    preset.SetInstrumentAttribute(16, "Drum", "Perc", false);    // no such instrument
    EXPECT_EQ(preset.GetInstrumentAttribute(0, "Drum"), "Clap");
    EXPECT_EQ(preset.GetInstrumentAttribute(15, "Drum"), "Crash");
    EXPECT_EQ(preset.GetInstrumentAttributes(15).size(), 1u);
    EXPECT_EQ(preset.GetInstrumentAttribute(1, "Drum"), "");
    EXPECT_EQ(preset.GetInstrumentAttribute(-1, "Drum"), "");
    EXPECT_EQ(preset.GetInstrumentAttribute(16, "Drum"), "");
    EXPECT_EQ(preset.GetAttribute("Drum"), "");   // not a preset-level attribute

    // Clone returns the base type, so the cast proves that the copy kept its product type.
    const std::unique_ptr<MorvanePreset> copy = preset.Clone();
    auto* product = dynamic_cast<ZRKPreset*>(copy.get());
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(product->GetInstrumentAttribute(15, "Drum"), "Crash");
}

TEST(ZRKPresetFilterManager, LockIsTriedNotAwaitedAndIsReentrant)
{
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    ZRKPresetFilterManager manager;
    ZRKPreset preset(nullptr, juce::File(), "ZRKProject");
    EXPECT_EQ(manager.GetCurrentProductPreset(), nullptr);
    manager.SetCurrentPresetPtr(&preset);
    EXPECT_EQ(manager.GetCurrentProductPreset(), &preset);
    // A preset of the base type is accepted as current but reads back as null through the product
    // getter.
    MorvanePreset plain(nullptr, juce::File(), "ZRKProject");
    manager.SetCurrentPresetPtr(&plain);
    EXPECT_EQ(manager.GetCurrentProductPreset(), nullptr);

    ASSERT_TRUE(manager.LockFilterState(true));
    EXPECT_TRUE(manager.LockFilterState(true));   // the same thread enters again
    bool otherGotIt = true;
    // The join returns only because a refused lock comes back at once.
    std::thread([&] { otherGotIt = manager.LockFilterState(true); }).join();
    EXPECT_FALSE(otherGotIt);
    EXPECT_TRUE(manager.LockFilterState(false));
    EXPECT_TRUE(manager.LockFilterState(false));
    // Two locks needed two releases. The thread frees what it took before it ends.
    std::thread([&] {
        otherGotIt = manager.LockFilterState(true);
        if (otherGotIt)
            manager.LockFilterState(false);
    }).join();
    EXPECT_TRUE(otherGotIt);
}

} // namespace
} // namespace Morvane::Kelto
