/*
 * Checks the shared table of named colours, the parsing of colour text and the styles that skins
 * add to the table. The table is a singleton, so the fixture destroys it around each test and
 * every test starts from the defaults. Failures come in two kinds, CException and the standard
 * library's exceptions, and the tests pin down which one a caller has to catch.
 */
#include "ui/skin/Colour.h"
#include "ui/testing/SkinText.h"

#include "base/core/Exception.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using Morvane::CException;
using Morvane::JuceMorvaneLib::AColour;
using Morvane::Testing::ParsedSkin;

class ColourTest : public testing::Test
{
protected:
    // Destroying on both sides matters: the constructor drops a table left by earlier code, the
    // destructor drops what this test changed.
    ColourTest() { AColour::DestroyInstance(); }
    ~ColourTest() override { AColour::DestroyInstance(); }

    // Asks for the instance on each call instead of keeping a reference, because a test may
    // destroy the table halfway and a kept reference would dangle.
    AColour& Table() { return *AColour::GetInstance(); }
};

TEST_F(ColourTest, TheSeventeenDefaults)
{
    const std::map<std::string, juce::uint32> expected {
        { "combobox-text", 0xFFFFFFFF },  { "combobox-bg", 0xFF050505 },    { "popupmenu-bg", 0xFF2A2F39 },
        { "popupmenu-text", 0xFFD3D3D3 }, { "label-passive", 0xFF7AACDE },  { "label-active-blue", 0xFFBFDFFF },
        { "label-active-orange", 0xFFFF9900 }, { "bg-darkblue", 0xFF0F1D2A }, { "kelto-darkgrey", 0xFF1A1A1A },
        { "kelto-grey", 0xFFD1D1D1 },     { "kelto-blue", 0xFF008FF7 },     { "sc-default-text", 0xFF000000 },
        { "sc-hover", 0x00FFFFFF },       { "window-bg", 0xE6808080 },      { "window-title-text", 0xFF000000 },
        { "window-title-text-inactive", 0xFF000000 }, { "window-title-bg", 0x01005700 },
    };
    // The loop below looks up expected names only, so an extra entry in the table would show up
    // just here.
    ASSERT_EQ(Table().GetColours().size(), expected.size());
    for (const auto& [name, argb] : expected)
        EXPECT_EQ(Table().GetColour(name).getARGB(), argb) << name;
    // JUCE's grey at alpha 0.9 is the same colour.
    EXPECT_EQ(Table().GetColour("window-bg"), juce::Colours::grey.withAlpha(0.9f));
}

TEST_F(ColourTest, ParseColourReadsNamesThenHexadecimal)
{
    struct Case
    {
        const char* text;
        juce::uint32 argb;
    };
    // The hexadecimal cases follow std::stoul in base 16: leading spaces and an optional 0x are
    // skipped and reading stops at the first character that is no digit, so "ff102030zz" gives
    // FF102030. "102030" has no alpha digits and comes out fully transparent, "0x" reads as its
    // lone 0, and "-1" wraps round to FFFFFFFF.
    const Case cases[] = {
        { "FF102030", 0xFF102030 },   { "ff102030", 0xFF102030 }, { "0xff102030", 0xFF102030 },
        { "0XFF102030", 0xFF102030 }, { "ff102030zz", 0xFF102030 }, { "102030", 0x00102030 },
        { " Red ", 0xFFFF0000 },      { "red", 0xFFFF0000 },       { "white", 0xFFFFFFFF },
        { "  ff", 0x000000FF },       { "0x", 0 },                 { "0xzz", 0 },
        { "-1", 0xFFFFFFFF },         { "ffffffff", 0xFFFFFFFF },  { "BLUE", 0xFF0000FF },
    };
    for (const Case& c : cases)
    {
        ParsedSkin skin(std::string("<c color=\"") + c.text + "\"/>");
        EXPECT_EQ(AColour::ParseColour(skin.Root()->first_attribute("color")).getARGB(), c.argb) << c.text;
    }

    // The standard exceptions, with the standard texts.
    // Bytes that are no UTF-8 name no colour (fuzz/skin_expressions/corpus/invalid-utf8-colour).
    for (const char* text : { "White", "kelto-blue", "", "zz", "-", " +", "\xFB\xF2", "\xC3" })
    {
        try
        {
            // The text goes in directly, without an XML attribute around it. A lone sign, as in
            // "-" or " +", has no digit after it and so counts as nothing converted.
            AColour::ParseColourText(text);
            ADD_FAILURE() << text << ": nothing thrown";
        }
        catch (const std::invalid_argument& error)
        {
            EXPECT_STREQ(error.what(), "invalid stoul argument") << text;
        }
    }
    // The range is that of 32 bits, even where unsigned long is wider: "1ffffffff" has nine digits
    // and is refused. The sign does not help, as the magnitude of "-100000000" is one more than
    // FFFFFFFF, while that of "-1" fits.
    for (const char* text : { "1ffffffff", "ffffffffffffffffffff", "-100000000" })
    {
        try
        {
            AColour::ParseColourText(text);
            ADD_FAILURE() << text << ": nothing thrown";
        }
        catch (const std::out_of_range& error)
        {
            EXPECT_STREQ(error.what(), "stoul argument out of range") << text;
        }
    }
    try
    {
        // A missing attribute is a caller's mistake and gives a CException, unlike unreadable
        // text.
        AColour::ParseColour(nullptr);
        FAIL() << "nothing thrown";
    }
    catch (const CException& error)
    {
        EXPECT_EQ(std::string(error.what()).rfind("Attribute color empty - should be tested before calling function", 0), 0u);
    }
}

TEST_F(ColourTest, GetAndSetByName)
{
    Morvane::Testing::LogCapture log({ "gui" });
    // An unknown name yields opaque red instead of throwing. It is asked for twice to show that
    // each miss is logged, not just the first.
    EXPECT_EQ(Table().GetColour("nope").getARGB(), 0xFFFF0000u);
    EXPECT_EQ(Table().GetColour("nope").getARGB(), 0xFFFF0000u);
    EXPECT_EQ(log.Count(), 2u);
    EXPECT_NE(log.Lines()[0].find("Colour nope not found."), std::string::npos);

    Table().SetColour("kelto-blue", juce::Colour(0xFF123456u));
    EXPECT_EQ(Table().GetColour("kelto-blue").getARGB(), 0xFF123456u);
    try
    {
        // Setting replaces existing entries only; a new name is refused.
        Table().SetColour("X", juce::Colours::red);
        FAIL() << "nothing thrown";
    }
    catch (const CException& error)
    {
        EXPECT_EQ(std::string(error.what()).rfind("Colour X not defined.(Morvane::JuceMorvaneLib::AColour::SetColour::", 0),
                  0u);
    }
    // Still the default count, so neither the failed lookups nor the refused set left an entry
    // behind.
    EXPECT_EQ(Table().GetColours().size(), 17u);

    // A destroyed table comes back with the defaults.
    AColour::DestroyInstance();
    EXPECT_EQ(Table().GetColour("kelto-blue").getARGB(), 0xFF008FF7u);
}

TEST_F(ColourTest, SkinStyles)
{
    ParsedSkin skin(R"(<skin name="dark">
        <comment color="zz"/>
        <style name="title" color="ff102030"/>
        <font name="label" color="red"/>
      </skin>)");
    // The comment node has no name and a colour that cannot be parsed, so loading would throw if
    // nodes before the first style were read.
    Table().LoadSkin(*skin.Root());
    EXPECT_EQ(Table().GetSkinColour("dark", "title").getARGB(), 0xFF102030u);
    EXPECT_EQ(Table().GetSkinColour("dark", "label").getARGB(), 0xFFFF0000u); // after the first style: read too

    // A second reading merges, and a style met again is overwritten.
    ParsedSkin again(R"(<skin name="dark"><style name="title" color="ff000001"/><style name="extra" color="1"/></skin>)");
    // This node does not mention "label", which must keep its red from the first load.
    Table().LoadSkin(*again.Root());
    EXPECT_EQ(Table().GetSkinColour("dark", "title").getARGB(), 0xFF000001u);
    EXPECT_EQ(Table().GetSkinColour("dark", "label").getARGB(), 0xFFFF0000u);

    try
    {
        // An unknown skin and an unknown style fail differently: the first with std::out_of_range,
        // the second, below, with CException.
        Table().GetSkinColour("light", "title");
        FAIL() << "nothing thrown";
    }
    catch (const std::out_of_range& error)
    {
        EXPECT_STREQ(error.what(), "invalid map<K, T> key");
    }
    try
    {
        Table().GetSkinColour("dark", "missing");
        FAIL() << "nothing thrown";
    }
    catch (const CException& error)
    {
        EXPECT_EQ(std::string(error.what()).rfind("This font style doesn't exist(", 0), 0u);
    }

    // A node without styles adds nothing; an entry without "name" or "color" refuses the
    // whole node.
    ParsedSkin none(R"(<skin name="empty"><comment/></skin>)");
    Table().LoadSkin(*none.Root());
    // The exception is the one for an unknown skin, so the load did not even create an empty entry
    // for "empty".
    EXPECT_THROW(Table().GetSkinColour("empty", "x"), std::out_of_range);
    ParsedSkin unnamed(R"(<skin name="dark"><style name="title" color="ff0000ff"/><style color="1"/></skin>)");
    try
    {
        Table().LoadSkin(*unnamed.Root());
        FAIL() << "nothing thrown";
    }
    catch (const CException& error)
    {
        EXPECT_EQ(std::string(error.what()).rfind("Attribute (name) required not defined(", 0), 0u);
    }
    ParsedSkin colourless(R"(<skin name="dark"><style name="title" color="ff0000ff"/><style name="x"/></skin>)");
    EXPECT_THROW(Table().LoadSkin(*colourless.Root()), CException);
    // Both refused nodes listed a valid blue title ahead of the bad entry. The title still has the
    // value of the second load, so nothing of a refused node was stored.
    EXPECT_EQ(Table().GetSkinColour("dark", "title").getARGB(), 0xFF000001u);
}

} // namespace
