// The parameters skin nodes name: one "param", "multi-param" runs over an index range,
// "multiple_params" children (also expanded as an array), their flags, and the skin errors.

#include "ui/skin/ParametersAttributes.h"
#include "ui/testing/RecordingControllers.h"
#include "ui/testing/SkinErrors.h"
#include "ui/testing/SkinText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Morvane::JuceMorvaneLib::DeclarativeUI;
using Morvane::Testing::ParsedSkin;
using Morvane::Testing::SkinErrorMessage;

// The ids as the numbers the cases give.
std::vector<int> Numbers(const std::vector<Morvane::JuceMorvaneLib::ParamId>& ids)
{
    // Braces around two iterators select the vector's range constructor, because iterators do not
    // convert to int; each id is converted to int as it is copied.
    return { ids.begin(), ids.end() };
}

class ParametersAttributesTest : public ::testing::Test
{
protected:
    ParametersAttributesTest()
    {
        // Defines "Pad 1 Level" to "Pad 4 Level" as 101 to 104, so an expected id shows at once
        // which pad was resolved.
        for (int pad = 1; pad <= 4; ++pad)
            m_parameters.Define(100 + pad, "Pad " + std::to_string(pad) + " Level");
        m_parameters.Define(7, "Master");
        ResetMacros(m_context);
        // Declared as a skin declares them (no name inside another).
        m_context.stringConstants["PARAM_IDX"] = "";
        m_context.stringConstants["PADNUM"] = "";
        // The converter looks names up in the recording controllers and refers to the fixture,
        // which lives as long as the context that holds it.
        m_context.parameterIdFromName = [this](const std::string&, const std::string& name, bool&) {
            return m_parameters.IdOfName(name);
        };
    }

    ParametersAttributes Read(const std::string& xml)
    {
        // The parsed text is kept until the test ends, so nodes and attributes taken from it stay
        // valid. Holding it by pointer keeps its address fixed when the vector grows.
        m_skins.push_back(std::make_unique<ParsedSkin>(xml));
        return ReadMultiParametersAttributes(m_skins.back()->Root(), "Knob", m_context);
    }

    Morvane::Testing::RecordingControllerGenerator m_parameters;
    UIBuildContext m_context;
    std::vector<std::unique_ptr<ParsedSkin>> m_skins;
};

TEST_F(ParametersAttributesTest, NodesNameTheirParameters)
{
    struct Case
    {
        const char* xml;
        int id;
        std::vector<int> ids;
        std::vector<std::string> texts;
        const char* name;
    };
    // Without a "param" of its own, a node takes the first id of its list, while the name is the
    // last one read: pads 1 to 4 give id 101 and "Pad 4 Level". A run supplies its resolved names
    // as texts. Children supply their titles, and those without one add nothing, so three ids may
    // come with two texts. A run from 1 to 0 is empty, not an error.
    const Case cases[] = {
        { R"(<knob param="Master"/>)", 7, {}, {}, "Master" },
        { R"(<knob param="42"/>)", 42, {}, {}, "42" },   // unknown to the converter: a decimal id
        { R"(<knob param="Resonance"/>)", -1, {}, {}, "Resonance" },
        { R"(<knob/>)", -1, {}, {}, "" },
        { R"(<knob multi-param="Pad PARAM_IDX Level" param-idx-min="1" param-idx-max="4"/>)", 101,
          { 101, 102, 103, 104 }, { "Pad 1 Level", "Pad 2 Level", "Pad 3 Level", "Pad 4 Level" }, "Pad 4 Level" },
        { R"(<knob multi-param="Pad PARAM_IDX Level" param-idx-min="1" param-idx-max="0"/>)", -1, {}, {}, "" },
        // "param" beside a run names the node's own parameter.
        { R"(<knob param="Master" multi-param="Pad PARAM_IDX Level" param-idx-min="3" param-idx-max="4"/>)", 7,
          { 103, 104 }, { "Pad 3 Level", "Pad 4 Level" }, "Master" },
        { R"(<knob><multiple_params param="Pad 2 Level" title="Two"/><multiple_params param="Master"/>)"
          R"(<multiple_params param="Pad 4 Level" title="Four"/></knob>)",
          102, { 102, 7, 104 }, { "Two", "Four" }, "Pad 4 Level" },
        // Children of an array, one copy per index.
        { R"(<knob><replace src="PADNUM" from="1" to="3"/><multiple_params param="Pad PADNUM Level"/></knob>)", 101,
          { 101, 102, 103 }, {}, "Pad 3 Level" },
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.xml);
        const ParametersAttributes read = Read(test.xml);
        EXPECT_EQ(read.id, test.id);
        EXPECT_EQ(Numbers(read.ids), test.ids);
        EXPECT_EQ(read.texts, test.texts);
        EXPECT_EQ(read.name, test.name);
        // The defaults when a node sets neither flag: not internal, and with a tooltip.
        EXPECT_FALSE(read.internal);
        EXPECT_TRUE(read.paramTooltip);
    }
    // The runs set their index in a copy: the builder's constants and macros are as they were.
    EXPECT_EQ(m_context.stringConstants.at("PARAM_IDX"), "");
    EXPECT_EQ(m_context.stringConstants.at("PADNUM"), "");
    // Bounds given as attributes apply to that one node. If they stayed behind as macros, a later
    // node without bounds would pick them up.
    EXPECT_FALSE(m_context.macros.contains("PARAM_MIN"));
}

TEST_F(ParametersAttributesTest, TheRunBoundsMayComeFromMacros)
{
    m_context.macros["PARAM_MIN"] = 2;
    m_context.macros["PARAM_MAX"] = 3;
    EXPECT_EQ(Numbers(Read(R"(<knob multi-param="Pad PARAM_IDX Level"/>)").ids), (std::vector<int> { 102, 103 }));
    // The attribute replaces just the bound it names: the maximum becomes 4 while the minimum
    // still comes from the macro, 2.
    EXPECT_EQ(Numbers(Read(R"(<knob multi-param="Pad PARAM_IDX Level" param-idx-max="4"/>)").ids),
              (std::vector<int> { 102, 103, 104 }));
}

TEST_F(ParametersAttributesTest, InternalAndTooltipFlags)
{
    m_skins.push_back(std::make_unique<ParsedSkin>(
        R"(<skin><predefined-style title="quiet" param-tooltip="0"/>)"
        R"(<knob title="a" param="Master" internal="0" param-tooltip="0"/>)"
        R"(<knob title="b" param="Master" internal="2x" param-tooltip="1"/>)"
        R"(<knob title="c" param="Master" predefined-style="quiet"/>)"
        R"(<knob title="d" param="Master" predefined-style="quiet" param-tooltip="3"/>)"
        R"(<knob title="e" param="Master" internal="yes"/></skin>)"));
    ParsedSkin& skin = *m_skins.back();
    // Styles are looked up in the context by title, so it has to be registered before a node that
    // names it is read.
    m_context.predefinedStyles["quiet"] = skin.Find("predefined-style");
    struct Case
    {
        const char* title;
        bool internal;
        bool tooltip;
    };
    // A flag is read as a leading number and is on when that is not zero: "2x" and "3" are on,
    // "yes" has no number and is off. Node c takes the tooltip flag 0 from its style, while node
    // d's own 3 overrides it.
    for (const Case& test : { Case { "a", false, false }, Case { "b", true, true }, Case { "c", false, false },
                              Case { "d", false, true }, Case { "e", false, true } })
    {
        XmlNode* node = skin.FindTitled(test.title);
        const ParametersAttributes read = ReadParametersAttributes(node, test.title, node->first_attribute("param"), m_context);
        EXPECT_EQ(read.id, 7) << test.title;
        EXPECT_EQ(read.internal, test.internal) << test.title;
        EXPECT_EQ(read.paramTooltip, test.tooltip) << test.title;
    }
}

// Errors that stop a node from being read. An unknown name is one of them only in strict mode;
// otherwise it gives -1, as in the first test.
TEST_F(ParametersAttributesTest, SkinErrors)
{
    struct Case
    {
        const char* xml;
        bool strict;
        std::string message;
    };
    // In strict mode a decimal id is refused too, unless the converter knows it as a name. The run
    // up to 2000000000 is stopped by the limit of 10000 parameters per node.
    const Case cases[] = {
        { R"(<knob multi-param="Pad PARAM_IDX Level" param-idx-max="4"/>)", false,
          "PARAM_MIN need to be defined as double when using multi-param" },
        { R"(<knob multi-param="Pad PARAM_IDX Level" param-idx-min="1"/>)", false,
          "PARAM_MAX need to be defined when using multi-param" },
        { R"(<knob><multiple_params title="No param"/></knob>)", false, "Attribute (param) required not defined" },
        { R"(<knob param="Resonance"/>)", true, "Param id not found Resonance" },
        { R"(<knob param="42"/>)", true, "Param id not found 42" },
        { R"(<knob multi-param="Pad PARAM_IDX Level" param-idx-min="0" param-idx-max="2000000000"/>)", false,
          "Node Knob binds more than 10000 parameters" },
        { R"(<knob param="Master" predefined-style="none"/>)", false, "Style none not existing" },
    };
    for (const Case& test : cases)
    {
        // Set for each case, so a strict case does not affect the one after it.
        m_context.strictParameterNames = test.strict;
        EXPECT_EQ(SkinErrorMessage([&] { Read(test.xml); }), test.message) << test.xml;
    }
    m_context.strictParameterNames = false;
    // Removed only after the loop, because the multi-param cases above need it. The index takes
    // the place of this constant's text, so a run cannot work unless it is declared.
    m_context.stringConstants.erase("PARAM_IDX");
    EXPECT_EQ(SkinErrorMessage([&] { Read(R"(<knob multi-param="Pad PARAM_IDX Level" param-idx-min="1" param-idx-max="4"/>)"); }),
              "PARAM_IDX need to be defined as string when using multi-param");
    ParsedSkin skin(R"(<knob param="Master"/>)");
    // This overload is handed the attribute to read, and a missing one is an error. A knob without
    // "param" is accepted when read through Read().
    EXPECT_EQ(SkinErrorMessage([&] { ReadParametersAttributes(skin.Root(), "Knob", nullptr, m_context); }),
              "No parameter attribute for node Knob");
}

TEST_F(ParametersAttributesTest, WithoutConverterOnlyDecimalIdsResolve)
{
    // An empty converter is allowed. Names then resolve to -1, and only text that is a decimal
    // number gives an id.
    m_context.parameterIdFromName = nullptr;
    EXPECT_EQ(Read(R"(<knob param="12"/>)").id, 12);
    EXPECT_EQ(Read(R"(<knob param="Master"/>)").id, -1);
    EXPECT_EQ(Read(R"(<knob param="99999999999"/>)").id, -1); // beyond int, as std::stoi refuses it
}

} // namespace
