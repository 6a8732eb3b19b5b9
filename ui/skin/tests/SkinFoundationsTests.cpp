// The pieces a skin build uses, together on one fixture skin read by the safe reader: an
// array expanded with a bound expression, its aliases turned into constants, a node taking
// its colour from its style and its image from the skin's folder.

#include "ui/skin/ArithmeticExpression.h"
#include "ui/skin/BuildContext.h"
#include "ui/skin/Colour.h"
#include "ui/skin/ImageManager.h"
#include "ui/skin/NodeExpansion.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/SkinText.h"

#include "LogCapture.h"
#include "SkinFixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace Morvane::JuceMorvaneLib;
using namespace Morvane::JuceMorvaneLib::DeclarativeUI;

TEST(SkinFoundations, ArrayStylesAndImagesOfOneSkin)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Morvane::Testing::ScopedResourcesFolder resources;
    resources.WritePng("bitmap/x/a.png", 8, 6, juce::Colours::orange);
    MorvaneImageManager::DestroyInstance();
    AColour::DestroyInstance();
    Morvane::Testing::LogCapture log({ "description" });

    Morvane::Testing::ParsedSkin skin(Morvane::Testing::kFixtureSkin);
    UIBuildContext context;
    ResetMacros(context);
    context.macros["PW"] = 400;
    context.stringConstants["IDX"] = "";
    context.currentSkin = "x";
    XmlNode* style = skin.Find("predefined-style");
    context.predefinedStyles[style->first_attribute("title")->value()] = style;

    // The array: IDX from 0 to PW/100-1 = 3.
    XmlNode* array = skin.Find("array");
    const ExpansionList copies = ReplaceNodeGetListOfAliasMap(array, context.macros);
    ASSERT_EQ(copies.size(), 4u);
    for (std::size_t i = 0; i < copies.size(); ++i)
    {
        ReplaceConstants(copies[i].aliases, context.stringConstants);
        EXPECT_EQ(context.stringConstants.at("IDX"), std::to_string(i));
        EXPECT_EQ(copies[i].node, array);
    }

    // The copy's label takes the style's colour and image; the other label keeps its own.
    XmlNode* label = array->first_node("label");
    XmlNode* labelStyle = GetPredefinedStyle(label->first_attribute("predefined-style"), context.predefinedStyles);
    EXPECT_EQ(AColour::ParseColour(GetAttribute("bg-color", label, labelStyle)).getARGB(), 0xFF102030u);
    XmlNode* own = array->next_sibling("label");
    EXPECT_EQ(AColour::ParseColour(GetAttribute("bg-color", own, GetPredefinedStyle(own->first_attribute("predefined-style"),
                                                                                     context.predefinedStyles)))
                  .getARGB(),
              0xFF405060u);

    const std::string imagePath = GetAttribute("bg-image", label, labelStyle)->value();
    for (int request = 0; request < 4; ++request)
    {
        const juce::Image image = MorvaneImageManager::GetInstance()->GetImageByPath(imagePath, context.currentSkin);
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(image.getWidth(), 8);
        EXPECT_EQ(image.getPixelAt(0, 0), juce::Colours::orange);
    }
    int lookups = 0;
    for (const std::string& line : log.Lines())
        lookups += line.find("[CONF] File found on") != std::string::npos ? 1 : 0;
    EXPECT_EQ(lookups, 1); // loaded once
    MorvaneImageManager::DestroyInstance();
}

} // namespace
