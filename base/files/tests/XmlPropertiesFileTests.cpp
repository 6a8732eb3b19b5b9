/*
 * Tests XmlPropertiesFile both through real files in a temporary folder and through its static
 * ParseProperties on texts held in memory. In the file tests, constructing an object on a path
 * loads it, LoadedOk reports the outcome, and after SetValue and Save a second object on the same
 * path shows what reached the disk. The parser tests pass in an array that already holds values,
 * so they also cover what a refused text leaves behind. Size is tested at the limit, one above it
 * and far beyond it.
 */
#include "base/files/XmlPropertiesFile.h"

#include "testing/TestEnvironment.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace Morvane {
namespace {

class XmlPropertiesFileTest : public ::testing::Test
{
protected:
    // The name may include a subfolder, as in "sub/plugin.prefs". Only a path is built here:
    // neither the file nor its folder is created.
    juce::File FileNamed(const char* name) const
    {
        return juce::File(juce::String((m_folder.Path() / name).string()));
    }

    // GoogleTest builds a new fixture object for each test, so each has its own instance of this
    // member.
    Testing::ScopedTempFolder m_folder { "kelto-properties" };
};

TEST_F(XmlPropertiesFileTest, ValuesSavedAreReadBackWithTheirCase)
{
    const juce::File file = FileNamed("sub/plugin.prefs");
    {
        XmlPropertiesFile properties(file);
        // A file that does not exist yet counts as loaded, with no keys, whereas DocumentForms
        // expects an empty text to be refused.
        EXPECT_TRUE(properties.LoadedOk());
        EXPECT_EQ(properties.GetKeyCount(), 0);
        properties.SetValue("0", "0.5");
        properties.SetValue("Key", "upper");
        properties.SetValue("key", "lower & <markup> \"quoted\"");
        // Setting "0" again replaces "0.5", so four calls leave three keys: "0", "Key" and "key".
        properties.SetValue("0", "2");
        ASSERT_TRUE(properties.Save());   // the missing folder is made
    }
    // The first object is gone by now, so these values can only come from the disk.
    XmlPropertiesFile again(file);
    EXPECT_TRUE(again.LoadedOk());
    EXPECT_EQ(again.GetKeyCount(), 3);
    EXPECT_EQ(again.GetValue("0"), "2");
    EXPECT_EQ(again.GetValue("Key"), "upper");
    EXPECT_EQ(again.GetValue("key"), "lower & <markup> \"quoted\"");
    EXPECT_FALSE(again.ContainsKey("KEY"));
    EXPECT_EQ(again.GetValue("absent", "fallback"), "fallback");
}

TEST_F(XmlPropertiesFileTest, ReadsWhatJucePropertiesFilesWrite)
{
    const juce::File file = FileNamed("written-by-juce.prefs");
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.ignoreCaseOfKeyNames = false;
        // A negative delay turns off JUCE's timed saving, which leaves the writing to the explicit
        // save() below.
        options.millisecondsBeforeSaving = -1;
        juce::PropertiesFile written(file, options);
        written.setValue("0", 1.5);
        written.setValue("55", "text");
        ASSERT_TRUE(written.save());
    }
    XmlPropertiesFile properties(file);
    EXPECT_TRUE(properties.LoadedOk());
    EXPECT_EQ(properties.GetValue("0").getDoubleValue(), 1.5);
    EXPECT_EQ(properties.GetValue("55"), "text");
}

TEST_F(XmlPropertiesFileTest, DocumentForms)
{
    // A null key with parsed true means the text is accepted but must yield no values.
    struct Case
    {
        const char* bytes;
        bool parsed;
        const char* key;       // checked when given
        const char* expected;
    };
    // The accepted forms show that the last duplicate wins (a=1, then a=2 gives "2"), that a VALUE
    // with a missing or empty name is skipped, and that a missing val reads as empty text.
    const Case cases[] = {
        {"<PROPERTIES><VALUE name=\"a\" val=\"1\"/><VALUE name=\"a\" val=\"2\"/></PROPERTIES>", true, "a", "2"},
        {"<PROPERTIES><VALUE val=\"1\"/><VALUE name=\"\" val=\"2\"/></PROPERTIES>", true, nullptr, nullptr},
        {"<PROPERTIES><VALUE name=\"a\"/><OTHER name=\"b\" val=\"3\"/></PROPERTIES>", true, "a", ""},
        {"<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"x\" val=\"&lt;\"/>\n</PROPERTIES>", true, "x", "<"},
        {"<SETTINGS><VALUE name=\"a\" val=\"1\"/></SETTINGS>", false, nullptr, nullptr},
        {"<PROPERTIES><VALUE name=\"a\" val=\"1\">", false, nullptr, nullptr},
        {"PROP\x01\x00\x00\x00", false, nullptr, nullptr},
        {"", false, nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bytes);
        juce::StringPairArray values;
        // Put in beforehand to show that the array is emptied whether the text is accepted or
        // refused.
        values.set("stale", "value");
        EXPECT_EQ(XmlPropertiesFile::ParseProperties(c.bytes, values), c.parsed);
        EXPECT_FALSE(values.containsKey("stale"));
        if (c.key != nullptr)
        {
            // The default tells a missing key from an empty value: the third case expects "", and
            // would get "(absent)" if "a" had been dropped.
            EXPECT_EQ(values.getValue(c.key, "(absent)"), c.expected);
        }
        else if (c.parsed)
        {
            EXPECT_EQ(values.size(), 0);
        }
    }
}

// Every value read looks its key up among those before it: a file of the reader's largest size
// (some 280,000 values) took minutes: 100,000 took one here. The count is held to kMaxValues first.
TEST_F(XmlPropertiesFileTest, AFileOfTooManyValuesIsRefusedAtOnce)
{
    const auto document = [](std::size_t count) {
        std::string text = "<PROPERTIES>";
        // The names differ, k0 to k(count-1), so no entries merge as duplicates and the array size
        // equals count.
        for (std::size_t i = 0; i < count; ++i)
            text += "<VALUE name=\"k" + std::to_string(i) + "\" val=\"v\"/>";
        return text + "</PROPERTIES>";
    };
    juce::StringPairArray values(false);
    EXPECT_TRUE(XmlPropertiesFile::ParseProperties(document(XmlPropertiesFile::kMaxValues), values));
    EXPECT_EQ(values.size(), static_cast<int>(XmlPropertiesFile::kMaxValues));
    // Names count from 0, so this is the 4,096th value and kMaxValues must be at least 4096 for it
    // to exist.
    EXPECT_EQ(values["k4095"], "v");
    // Built before the clock starts, so only the parsing is timed.
    const std::string many = document(100000);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(XmlPropertiesFile::ParseProperties(many, values));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "a minute before";
    // The array still held the values of the accepted text, so zero shows that a refusal clears
    // them.
    EXPECT_EQ(values.size(), 0);

    const juce::File file = FileNamed("many.prefs");
    // One value over the limit refuses the whole file instead of loading the first kMaxValues.
    ASSERT_TRUE(file.replaceWithText(document(XmlPropertiesFile::kMaxValues + 1)));
    XmlPropertiesFile properties(file);
    EXPECT_FALSE(properties.LoadedOk());
    EXPECT_EQ(properties.GetKeyCount(), 0);
}

TEST_F(XmlPropertiesFileTest, DamagedFileGivesNoValuesAndIsReplacedOnSave)
{
    const juce::File file = FileNamed("damaged.prefs");
    // VALUE is never closed and the last tag lacks its ">", so the text is not well-formed XML.
    ASSERT_TRUE(file.replaceWithText("<PROPERTIES><VALUE name=\"a\" val=\"1\"></PROPERTIES"));
    XmlPropertiesFile properties(file);
    EXPECT_FALSE(properties.LoadedOk());
    EXPECT_EQ(properties.GetKeyCount(), 0);
    properties.SetValue("b", "2");
    ASSERT_TRUE(properties.Save());
    // Reading "b" through a new object shows that the saved file parses again.
    EXPECT_EQ(XmlPropertiesFile(file).GetValue("b"), "2");
}

TEST_F(XmlPropertiesFileTest, SaveThatCannotWriteSaysSo)
{
    // The folder the file should go in is a file.
    const juce::File blocker = FileNamed("blocker");
    ASSERT_TRUE(blocker.replaceWithText("not a folder"));
    XmlPropertiesFile properties(blocker.getChildFile("plugin.prefs"));
    properties.SetValue("a", "1");
    EXPECT_FALSE(properties.Save());
    // The failed save must leave the blocking file as it was, not replace it with a folder.
    EXPECT_EQ(blocker.loadFileAsString(), "not a folder");
}

} // namespace
} // namespace Morvane
