/*
 * Checks three helpers that work on a skin's build context and its XML nodes: the macro reset, the
 * required-node check and the strict boolean reader. Each test builds its own context or parses
 * its own snippet, so none depends on another. Where a refusal is expected the exception's text is
 * compared too, which makes those messages part of the tested behaviour.
 */
#include "ui/skin/BuildContext.h"
#include "ui/testing/SkinText.h"

#include "base/core/Exception.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Morvane::JuceMorvaneLib::DeclarativeUI;
using Morvane::CException;
using Morvane::Testing::ParsedSkin;

TEST(BuildContext, ResetMacrosSetsOnlyThePredefinedOnes)
{
    UIBuildContext context;
    // PW starts at 120 to prove that the reset overwrites a predefined macro; GAP is not
    // predefined and has to survive.
    context.macros = { { "PW", 120 }, { "GAP", 4 } };
    ResetMacros(context);
    // Seven predefined names plus GAP make eight.
    EXPECT_EQ(context.macros.size(), 8u);
    for (const char* name : { "PW", "PH", "PXB", "PXE", "PYB", "PYE", "FILL" })
        EXPECT_EQ(context.macros.at(name), -1) << name;
    EXPECT_EQ(context.macros.at("GAP"), 4);
}

TEST(BuildContext, RequireNode)
{
    ParsedSkin skin("<rootnode><components/></rootnode>");
    EXPECT_NO_THROW(RequireNode(skin.Find("components"), "Builder.cpp", 1, "components"));
    try
    {
        RequireNode(skin.Find("missing"), "Builder.cpp", 12, "components");
        FAIL() << "nothing thrown";
    }
    catch (const CException& error)
    {
        EXPECT_STREQ(error.what(), "Node (components) required not defined (Builder.cpp::Line 12)");
    }
}

TEST(BuildContext, GetBoolAttributeTakesOnlyZeroOrOne)
{
    ParsedSkin skin(R"(<label one="1" zero="0" two="2" word="true" empty="" spaced=" 1" double="11"/>)");
    const XmlNode* node = skin.Root();
    EXPECT_TRUE(GetBoolAttribute(node->first_attribute("one"), "Pad"));
    EXPECT_FALSE(GetBoolAttribute(node->first_attribute("zero"), "Pad"));
    for (const char* name : { "two", "word", "empty", "spaced", "double" })
    {
        try
        {
            GetBoolAttribute(node->first_attribute(name), "Pad");
            ADD_FAILURE() << name << ": nothing thrown";
        }
        catch (const CException& error)
        {
            // Only the start is compared, since the message goes on after the bracket.
            const std::string expected =
                std::string("Invalid argument for attribute ") + name + " in node Pad: required 0 or 1(";
            EXPECT_EQ(std::string(error.what()).rfind(expected, 0), 0u) << error.what();
        }
    }
    try
    {
        // No "hide" attribute exists, so the pointer passed is null and the message can name only
        // the node.
        GetBoolAttribute(node->first_attribute("hide"), "Pad");
        FAIL() << "nothing thrown";
    }
    catch (const CException& error)
    {
        EXPECT_EQ(std::string(error.what()).rfind("Attribute empty for node Pad(", 0), 0u) << error.what();
    }
}

} // namespace
