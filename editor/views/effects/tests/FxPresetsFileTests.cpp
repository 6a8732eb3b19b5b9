// The effect presets files: what the reader keeps and skips, and that the writer's document
// reads back whole.

#include "editor/views/effects/FxPresetsFile.h"

#include "EffectsTestSupport.h"

#include <gtest/gtest.h>

namespace Morvane::Kelto {
namespace {

// Checks the effect presets format at two levels. AppendFxPresets and WriteFxPresets work on text
// in memory, while LoadFxPresetsFile and SaveFxPresetsFile do the same against a file on disk.
// Reading adds to a list the caller passes in, so what is already in that list affects which
// presets are taken. The disk tests work in temporary folders of their own and remove them at the
// end.
TEST(FxPresetsFile, ReadingRules)
{
    struct Case
    {
        const char* what;
        const char* text;
        std::vector<std::pair<const char*, bool>> presets;
    };
    // A preset needs at least one child element to be kept, and any element will do, which is why
    // a bare x is enough here. Only factory 1 counts as true; 2 or a missing attribute reads as
    // false. When a name repeats, the first one wins together with its flag, so A stays a user
    // preset although its second entry says 1.
    const Case cases[] = {
        { "another root", R"(<Other><preset value="A" factory="1"><param value="0.5" kind="0" id="0"/></preset></Other>)", {} },
        { "not XML", "<KeltoFxPresets><preset", {} },
        { "a preset without children", R"(<KeltoFxPresets><preset value="A"/></KeltoFxPresets>)", {} },
        { "factory 1, 2 and missing",
          R"(<KeltoFxPresets><preset value="A" factory="1"><x/></preset><preset value="B" factory="2"><x/></preset>)"
          R"(<preset value="C"><x/></preset></KeltoFxPresets>)",
          { { "A", true }, { "B", false }, { "C", false } } },
        { "a name twice", R"(<KeltoFxPresets><preset value="A" factory="0"><x/></preset><preset value="A" factory="1"><x/></preset></KeltoFxPresets>)",
          { { "A", false } } },
        { "other children of the root", R"(<KeltoFxPresets><junk value="J"><x/></junk><preset value="A"><x/></preset></KeltoFxPresets>)",
          { { "A", false } } },
    };
    for (const auto& c : cases)
    {
        std::vector<FxPreset> presets;
        AppendFxPresets(c.text, presets);
        // Stops the test on a mismatch, because the loop indexes the expected list by the size of
        // the read one.
        ASSERT_EQ(presets.size(), c.presets.size()) << c.what;
        for (std::size_t i = 0; i < presets.size(); ++i)
        {
            EXPECT_EQ(presets[i].name, c.presets[i].first) << c.what;
            EXPECT_EQ(presets[i].factory, c.presets[i].second) << c.what;
        }
    }
}

// Of the three children, the element named other is dropped, but the bare param still takes a
// place in the list with -1 in all three fields. The result is two values, not one or three.
TEST(FxPresetsFile, ParamsTakeOnlyParamElementsWithMissingAttributesAsMinusOne)
{
    std::vector<FxPreset> presets;
    AppendFxPresets(R"(<KeltoFxPresets><preset value="A"><param value="0.25" kind="3" id="2"/><other value="9"/>)"
                    R"(<param/></preset></KeltoFxPresets>)",
                    presets);
    ASSERT_EQ(presets.size(), 1u);
    ASSERT_EQ(presets[0].values.size(), 2u);
    EXPECT_FLOAT_EQ(presets[0].values[0].value, 0.25f);
    EXPECT_EQ(presets[0].values[0].kind, 3);
    EXPECT_EQ(presets[0].values[0].id, 2);
    EXPECT_FLOAT_EQ(presets[0].values[1].value, -1.0f);
    EXPECT_EQ(presets[0].values[1].kind, -1);
    EXPECT_EQ(presets[0].values[1].id, -1);
}

// Values are read without the host's locale and without JUCE's parser, whose exponent
// overflowed on a long run of digits; what is not a float counts as missing.
TEST(FxPresetsFile, ValueTextsReadAsFloatsOrAsMissing)
{
    // Leading blanks are skipped and a number followed by other text keeps the number, so 0.75junk
    // gives 0.75. A value too large for a float, such as 1e40, is missing as a whole rather than
    // clamped. The -0.5 case shows that only -1 marks a missing value and other negatives pass
    // through.
    const std::pair<const char*, float> cases[] = {
        { "0.5", 0.5f },          { " 0.25", 0.25f },    { "1e-1", 0.1f },       { "0.75junk", 0.75f },
        { "", -1.0f },            { "abc", -1.0f },      { "1e40", -1.0f },      { "0.2000E40029802322", -1.0f },
        { "-0.5", -0.5f },
    };
    for (const auto& [text, expected] : cases)
    {
        std::vector<FxPreset> presets;
        AppendFxPresets(std::string(R"(<KeltoFxPresets><preset value="A"><param value=")") + text
                            + R"(" kind="0" id="1"/></preset></KeltoFxPresets>)",
                        presets);
        ASSERT_EQ(presets.size(), 1u) << text;
        ASSERT_EQ(presets[0].values.size(), 1u) << text;
        EXPECT_FLOAT_EQ(presets[0].values[0].value, expected) << text;
        // An unreadable value must not discard the element: its id is still read, so the entry
        // remains tied to its parameter.
        EXPECT_EQ(presets[0].values[0].id, 1) << text;
    }
}

TEST(FxPresetsFile, WrittenDocumentHoldsEveryPresetInOrderAndReadsBack)
{
    // The second name mixes a two-byte UTF-8 letter with characters XML reserves, so it survives
    // only if the writer escapes and encodes it. The values 0.5, 0.125 and 1 are exact in binary,
    // which keeps rounding out of the comparison.
    std::vector<FxPreset> presets {
        { "Wide", true, { { 0.5f, 0, 0 }, { 0.125f, 0, 1 } } },
        { juce::String::fromUTF8("R\xc3\xa9verb <&>"), false, { { 1.0f, 0, 10 } } },
    };
    const juce::String text = WriteFxPresets(presets);
    EXPECT_TRUE(text.startsWith(R"(<?xml version="1.0" encoding="UTF-8"?>)"));
    EXPECT_TRUE(text.contains(R"(<preset value="Wide" factory="1">)"));
    EXPECT_TRUE(text.contains(R"(<param value="0.5" kind="0" id="0"/>)"));
    // Searches for the plain ASCII tail of the second name, which does not depend on how the
    // writer encodes the accented letter.
    EXPECT_LT(text.indexOf("Wide"), text.indexOf("verb"));

    std::vector<FxPreset> back;
    AppendFxPresets(text.toStdString(), back);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].name, presets[1].name);
    EXPECT_TRUE(back[0].factory);
    EXPECT_FALSE(back[1].factory);
    ASSERT_EQ(back[0].values.size(), 2u);
    EXPECT_FLOAT_EQ(back[0].values[1].value, 0.125f);
    EXPECT_EQ(back[1].values[0].id, 10);
}

// Files are kept parsed between reads: a file changed on disk, at once and at the same size,
// reads as changed, and a name already listed stays skipped however often the file is read.
TEST(FxPresetsFile, RepeatedReadsFollowTheFileAndSkipListedNames)
{
    // createTempFile only picks an unused name, so the folder has to be created before anything is
    // written into it.
    const juce::File folder = juce::File::createTempFile("fx-read");
    folder.createDirectory();
    const juce::File file = folder.getChildFile("presets.fx24");
    // Takes the list by value, so every call starts from exactly the presets it is given. A plus
    // sign after a name marks a factory preset.
    const auto names = [&file](std::vector<FxPreset> presets) {
        LoadFxPresetsFile(file, presets);
        juce::StringArray read;
        for (const auto& preset : presets)
            read.add(preset.name + (preset.factory ? "+" : ""));
        return read;
    };
    // Both texts have the same length and differ only in one name and one flag, so the file's size
    // cannot reveal the change.
    const char* const versions[] = {
        R"(<KeltoFxPresets><preset value="Aa" factory="1"><x/></preset><preset value="Bb"><x/></preset></KeltoFxPresets>)",
        R"(<KeltoFxPresets><preset value="Cc" factory="0"><x/></preset><preset value="Bb"><x/></preset></KeltoFxPresets>)",
    };
    ASSERT_TRUE(file.replaceWithText(versions[0]));
    EXPECT_EQ(names({}), juce::StringArray({ "Aa+", "Bb" }));
    EXPECT_EQ(names({}), juce::StringArray({ "Aa+", "Bb" }));
    // The listed Bb keeps its place and its own factory flag, although the file holds it as a user
    // preset. Only Aa is added, behind it.
    EXPECT_EQ(names({ { "Bb", true, {} } }), juce::StringArray({ "Bb+", "Aa+" }));
    ASSERT_TRUE(file.replaceWithText(versions[1]));
    EXPECT_EQ(names({}), juce::StringArray({ "Cc", "Bb" }));
    // Saving succeeds, yet nothing comes back, because the reader skips a preset without children.
    // With one value, as in the next save, Dd is read again.
    ASSERT_TRUE(SaveFxPresetsFile(file, { { "Dd", false, {} } }));
    EXPECT_TRUE(names({}).isEmpty()) << "a preset without values is written without children";
    ASSERT_TRUE(SaveFxPresetsFile(file, { { "Dd", false, { { 0.5f, 0, 0 } } } }));
    EXPECT_EQ(names({}), juce::StringArray({ "Dd" }));
    file.deleteFile();
    // Once the file is gone, a read adds nothing, not even presets from the earlier parse, and
    // leaves the caller's list as it was.
    EXPECT_EQ(names({ { "Ee", false, {} } }), juce::StringArray({ "Ee" }));
    folder.deleteRecursively();
}

TEST(FxPresetsFile, FailedSaveKeepsThePreviousFile)
{
    const juce::File folder = juce::File::createTempFile("fx-save");
    folder.createDirectory();
    const juce::File file = folder.getChildFile("presets.fx24");
    ASSERT_TRUE(SaveFxPresetsFile(file, { { "Old", false, { { 0.5f, 0, 0 } } } }));
    const juce::String before = file.loadFileAsString();
    // A target that is a folder cannot be replaced by a file.
    const juce::File blocked = folder.getChildFile("blocked.fx24");
    // Creating the inner file also creates blocked.fx24 as its parent, which makes the save target
    // a folder with content.
    blocked.getChildFile("inside").create();
    // The save has to report the failure through its result, leave the folder's content in place
    // and not touch the presets file beside it.
    EXPECT_FALSE(SaveFxPresetsFile(blocked, { { "New", false, {} } }));
    EXPECT_TRUE(blocked.getChildFile("inside").existsAsFile());
    EXPECT_EQ(file.loadFileAsString(), before);
    folder.deleteRecursively();
}

} // namespace
} // namespace Morvane::Kelto
