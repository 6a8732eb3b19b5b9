/*
 * Turns small skin texts into lists of aliased copies and checks the aliases, the nodes and the
 * errors that come out. Most cases parse an array with ParsedSkin, pass its root and the shared
 * macros to ReplaceNodeGetListOfAliasMap, and flatten the result with Aliases or catch the
 * exception text with MessageOf. The entries point into the parsed tree, so the skin has to
 * outlive the list. Substituting aliases into a builder's constants and falling back to a
 * predefined style are tested directly, without an array.
 */
#include "ui/skin/NodeExpansion.h"
#include "ui/testing/SkinText.h"

#include "base/core/Exception.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace NodeExpansionTests {

using namespace Morvane::JuceMorvaneLib::DeclarativeUI;
using Morvane::CException;
using Morvane::Testing::ParsedSkin;

// The aliases of every copy, as "name=text" joined by blanks, one string per copy.
std::vector<std::string> Aliases(const ExpansionList& list)
{
    std::vector<std::string> copies;
    for (const AliasedNode& entry : list)
    {
        // A copy without aliases becomes an empty string rather than being dropped, so the length
        // of the result still equals the number of copies.
        std::string text;
        for (const auto& [name, value] : entry.aliases)
            text += (text.empty() ? "" : " ") + name + "=" + value;
        copies.push_back(text);
    }
    return copies;
}

// Runs the call and returns the text of the CException it throws. The marker text makes a missing
// exception show up as a readable mismatch; an exception of another type passes through and fails
// the test.
std::string MessageOf(const std::function<void()>& read)
{
    try
    {
        read();
    }
    catch (const CException& error)
    {
        return error.what();
    }
    return "nothing thrown";
}

// Expressions in "from" and "to" may use these names: "PW/100-1" is 400/100 - 1 = 3, the same
// bound as a literal 3.
const std::map<std::string, double> kMacros { { "PW", 400 }, { "PH", 300 } };

TEST(NodeExpansion, ReplaceCopiesTheArrayOncePerStep)
{
    struct Case
    {
        const char* replace;
        std::vector<std::string> copies;
    };
    // Both bounds are inclusive and cut to whole numbers: 2.9 to 3.5 gives 2 and 3. The second
    // alias lags one step when the loop starts at 0: from2 = 10 gives K = 10 for I = 0 and again
    // for I = 1, then 11 and 12. Starting at 1, it advances from the first step. Without "src" the
    // copies are still made, but carry no alias.
    const Case cases[] = {
        { R"(<replace src="IDX" from="0" to="3"/>)", { "IDX=0", "IDX=1", "IDX=2", "IDX=3" } },
        { R"(<replace src="IDX" from="0" to="PW/100-1"/>)", { "IDX=0", "IDX=1", "IDX=2", "IDX=3" } },
        { R"(<replace src="I" from="0" to="3" src2="K" from2="10"/>)",
          { "I=0 K=10", "I=1 K=10", "I=2 K=11", "I=3 K=12" } },
        { R"(<replace src="I" from="1" to="3" src2="K" from2="10"/>)", { "I=1 K=10", "I=2 K=11", "I=3 K=12" } },
        { R"(<replace src="I" from="-2" to="0"/>)", { "I=-2", "I=-1", "I=0" } },
        { R"(<replace src="I" from="2.9" to="3.5"/>)", { "I=2", "I=3" } }, // truncated
        { R"(<replace src="I" from="3" to="2"/>)", {} },                   // and no fall-back copy
        { R"(<replace from="0" to="1"/>)", { "", "" } },
        // Items see the loop aliases and the items before them; texts are substituted, not
        // evaluated.
        { R"(<replace src="IDX" from="0" to="1"><item src="X" dest="IDX*20"/><item src="Y" dest="X+1" src2="Z" dest2="Y!"/></replace>)",
          { "IDX=0 X=0*20 Y=0*20+1 Z=0*20+1!", "IDX=1 X=1*20 Y=1*20+1 Z=1*20+1!" } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.replace);
        // The label after the replace is ordinary content of the array; it adds no copy of its
        // own.
        ParsedSkin skin(std::string("<array>") + c.replace + "<label/></array>");
        const ExpansionList list = ReplaceNodeGetListOfAliasMap(skin.Root(), kMacros);
        EXPECT_EQ(Aliases(list), c.copies);
        for (const AliasedNode& entry : list)
            EXPECT_EQ(entry.node, skin.Root());
    }
}

// Replaces beside each other are appended, not multiplied: two copies of A and one of B make
// three. A group expands its own replaces in the same way, and a group without any gives one copy
// with no alias.
TEST(NodeExpansion, GroupsAndReplacesExpandOneAfterAnother)
{
    ParsedSkin skin(R"(<array>
        <replace src="A" from="0" to="1"/><replace src="B" from="5" to="5"/>
        <group><replace src="C" from="0" to="1"/><label/></group>
        <group><label/></group>
      </array>)");
    const ExpansionList list = ReplaceNodeGetListOfAliasMap(skin.Root(), kMacros);
    EXPECT_EQ(Aliases(list), (std::vector<std::string> { "A=0", "A=1", "B=5", "C=0", "C=1", "" }));
    XmlNode* firstGroup = skin.Root()->first_node("group");
    // The node of an entry tells whose children the copy is made from: the array itself for its
    // own replaces, or the group that holds the replace.
    EXPECT_EQ(list[0].node, skin.Root());
    EXPECT_EQ(list[3].node, firstGroup);
    EXPECT_EQ(list[5].node, firstGroup->next_sibling("group"));

    // Children before the first group are allowed, none after it.
    ParsedSkin before(R"(<pads><replace src="A" from="0" to="0"/><group/></pads>)");
    // One copy from the replace and one from the empty group.
    EXPECT_EQ(ReplaceNodeGetListOfAliasMap(before.Root(), kMacros).size(), 2u);
    ParsedSkin after(R"(<pads><group/><replace src="A" from="0" to="0"/></pads>)");
    EXPECT_EQ(MessageOf([&] { ReplaceNodeGetListOfAliasMap(after.Root(), kMacros); }),
              "Group failed in pads: as soon as there is a group, we cant have different children - move it to a "
              "group wihtout replace(Morvane::JuceMorvaneLib::DeclarativeUI::ReplaceNodeGetListOfAliasMap::Line 71)");
}

// Each refusal is an exception, thrown for a missing attribute, a bound that does not evaluate, or
// a size limit.
TEST(NodeExpansion, BadArraysAreRefused)
{
    struct Case
    {
        const char* array;
        const char* message; // the start of it
    };
    // The limit of 10000 copies counts the whole array. 0 to 10000 is 10001 copies, one too many,
    // and two loops of 0 to 5000 make 5001 + 5001 = 10002. 0/0 is not a number at all, and
    // -99999999999 does not fit an int, so neither passes as a whole number in range.
    const Case cases[] = {
        { R"(<a><replace src="I" from="0" to="1"><item dest="x"/></replace></a>)", "Attribute (src) required not defined(" },
        { R"(<a><replace src="I" from="0" to="1"><item src="x"/></replace></a>)", "Attribute (dest) required not defined(" },
        { R"(<a><replace src="I" from="0" to="1"><item src="x" dest="y" src2="z"/></replace></a>)",
          "Attribute (dest2) required not defined(" },
        { R"(<a><replace src="I" from="0" to="abc"/></a>)", "Unknown character in expression abc" },
        { R"(<a><replace src="I" from="0" to="10000"/></a>)", "Attribute (to) of array a expands it beyond 10000 copies" },
        { R"(<a><replace src="I" from="0" to="10000*100000"/></a>)",
          "Attribute (to) of array a expands it beyond 10000 copies" },
        { R"(<a><replace src="I" from="0" to="5000"/><replace src="J" from="0" to="5000"/></a>)",
          "Attribute (to) of array a expands it beyond 10000 copies" },
        { R"(<a><replace src="I" from="0" to="0/0"/></a>)", "Attribute (to) of array a is not a whole number in range: 0/0" },
        { R"(<a><replace src="I" from="-99999999999" to="0"/></a>)", "Attribute (from) of array a is not a whole number" },
    };
    for (const Case& c : cases)
    {
        ParsedSkin skin(c.array);
        const std::string message = MessageOf([&] { ReplaceNodeGetListOfAliasMap(skin.Root(), kMacros); });
        // rfind with position 0 can match only at the very start, so this is a "starts with" test;
        // the rest of the message is left open.
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.array << "\n" << message;
    }

    // The largest array is accepted.
    ParsedSkin largest(R"(<a><replace src="I" from="0" to="9999"/></a>)");
    // 0 to 9999 is exactly 10000 copies, the last size that passes.
    EXPECT_EQ(ReplaceNodeGetListOfAliasMap(largest.Root(), kMacros).size(), 10000u);

    // Items whose destinations double each other's length outgrow the text bound.
    const auto alias = [](int i) { return std::string(i < 10 ? "X0" : "X") + std::to_string(i); };
    // X00 holds 16 bytes and each later alias is the one before it written twice, so Xn has 16 *
    // 2^n bytes: X12 reaches 65536 exactly and X13 would pass it. The two-digit names keep the
    // text order equal to the numeric order, and keep X1 from matching inside X10.
    std::string doubling = R"(<a><replace src="I" from="0" to="0"><item src="X00" dest="xxxxxxxxxxxxxxxx"/>)";
    for (int i = 1; i <= 16; ++i)
        doubling += "<item src=\"" + alias(i) + "\" dest=\"" + alias(i - 1) + alias(i - 1) + "\"/>";
    doubling += "</replace></a>";
    ParsedSkin skin(doubling);
    EXPECT_NE(MessageOf([&] { ReplaceNodeGetListOfAliasMap(skin.Root(), kMacros); })
                  .find("grows beyond 65536 bytes when its constants are replaced"),
              std::string::npos);
    // A null node is reported as an exception like the other errors, not dereferenced.
    EXPECT_THROW(ReplaceNodeGetListOfAliasMap(nullptr, kMacros), CException);
}

// Sets the constants named by the aliases and replaces constant names inside the new texts. The
// result depends on the order, and a failing call leaves the constants as they were.
TEST(NodeExpansion, ReplaceConstantsSubstitutesInNameOrder)
{
    // The names have to be declared beforehand, even with an empty text; an alias cannot add a new
    // constant.
    std::map<std::string, std::string> constants { { "IDX", "" }, { "NAME", "Pad_IDX" }, { "X", "" } };
    ReplaceConstants({ { "IDX", "3" }, { "X", "IDX*20" } }, constants);
    EXPECT_EQ(constants.at("IDX"), "3");
    EXPECT_EQ(constants.at("X"), "3*20"); // replaced after IDX, so it sees IDX's new text
    EXPECT_EQ(constants.at("NAME"), "Pad_IDX"); // not an alias: untouched

    // An undeclared alias changes nothing, even when it comes after declared ones.
    const auto before = constants;
    // IDX is declared and comes before ZZZ, yet it keeps "3" instead of becoming "9". The error
    // therefore has to be found before the first value is stored.
    EXPECT_EQ(MessageOf([&] { ReplaceConstants({ { "IDX", "9" }, { "ZZZ", "1" } }, constants); }),
              "Constants ZZZ has not be defined in constants(jucemorvanelib/src/declarativeui/uibuilderutils::Line 18)");
    EXPECT_EQ(constants, before);
    // A is a constant, not one of the aliases, but its text is still put in place of each of the
    // 2000 letters given to B. B would be 2000 bytes as written and passes the bound only through
    // that growth.
    std::map<std::string, std::string> grow { { "A", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" }, { "B", "" } };
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "A";
    EXPECT_NE(MessageOf([&] { ReplaceConstants({ { "B", text } }, grow); }).find("Constants B grows beyond"),
              std::string::npos);
    EXPECT_EQ(grow.at("B"), "");
}

// An attribute on the node wins over the one in its style: "own" keeps ff405060, "bare" takes
// ff102030 from style1, and "plain", which has neither, gives null.
TEST(NodeExpansion, AttributesFallBackToTheStyle)
{
    ParsedSkin skin(R"(<skin>
        <style1 bg-color="ff102030" border="1"/>
        <own bg-color="ff405060" predefined-style="style1"/>
        <bare predefined-style="style1"/>
        <plain/>
        <unknown predefined-style="missing"/>
      </skin>)");
    const std::map<std::string, XmlNode*> styles { { "style1", skin.Find("style1") } };
    const auto value = [](const XmlAttribute* attribute) {
        return attribute == nullptr ? std::string("null") : std::string(attribute->value());
    };
    for (const char* name : { "own", "bare", "plain" })
    {
        const XmlNode* node = skin.Find(name);
        // For "plain" the attribute passed in is null, which means no style and gives null back.
        // This differs from naming a style that does not exist, which throws below.
        const XmlNode* style = GetPredefinedStyle(node->first_attribute("predefined-style"), styles);
        EXPECT_EQ(style, std::string(name) == "plain" ? nullptr : skin.Find("style1")) << name;
        const std::string colour = value(GetAttribute("bg-color", node, style));
        EXPECT_EQ(colour, std::string(name) == "own" ? "ff405060" : std::string(name) == "bare" ? "ff102030" : "null");
        EXPECT_EQ(value(GetAttribute("BG-COLOR", node, style)), "null"); // names compare bytewise
    }
    EXPECT_EQ(MessageOf([&] { GetPredefinedStyle(skin.Find("unknown")->first_attribute("predefined-style"), styles); }),
              "Style missing not existing(jucemorvanelib/src/declarativeui/uibuilderutils::Line 178)");
    // The style may be null, as for "plain" above, but the node may not.
    EXPECT_EQ(MessageOf([&] { GetAttribute("bg-color", nullptr, nullptr); }),
              "Node null when accessing to attribute bg-color(jucemorvanelib/src/declarativeui/uibuilderutils::Line 150)");
}

TEST(NodeExpansion, CopiesAreTracedOnTheGuiCategory)
{
    // Set up before the first expansion, since it can only collect what is logged while it exists.
    Morvane::Testing::LogCapture log({ "gui" }, Morvane::kLogNotice);
    ParsedSkin skin(R"(<a><replace src="I" from="0" to="1"><item src="X" dest="I*2"/></replace></a>)");
    ReplaceNodeGetListOfAliasMap(skin.Root(), kMacros);
    // Two copies give three lines, the summary checked next being one of them.
    EXPECT_EQ(log.Count(), 3u);
    EXPECT_NE(log.LineWith("[XML] Array - Duplicate node 2 times."), "");
    ParsedSkin plain(R"(<a><replace src="I" from="4" to="4"/></a>)");
    ReplaceNodeGetListOfAliasMap(plain.Root(), kMacros);
    EXPECT_NE(log.LineWith("[XML] Array - Duplicate node - No item - Add one duplicate. Src = I Dest = 4"), "");
}

} // namespace NodeExpansionTests
