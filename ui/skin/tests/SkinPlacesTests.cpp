// The "places" sections of skin files: read with the file's constants and arrays, evaluated
// against the composite's size when it asks, backed by a fallback section, and refused as skin
// errors when malformed.

#include "ui/skin/ArithmeticExpression.h"
#include "ui/skin/SkinPlaces.h"
#include "ui/skin/UIBuilder.h"
#include "ui/testing/RecordingControllers.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/SkinErrors.h"
#include "ui/testing/TestSkinBuilder.h"
#include "ui/testing/WidgetScopes.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace SkinPlacesTests {

using namespace Morvane::JuceMorvaneLib::DeclarativeUI;
using Morvane::Testing::SkinErrorMessage;
using Morvane::Testing::TestSkinBuilder;

// As many signs as an expression may nest.
std::size_t ArithmeticExpressionLimit()
{
    // Cast because the string constructor that repeats a character takes an unsigned count.
    return static_cast<std::size_t>(Morvane::ArithmeticExpression::kMaxNesting);
}

// Wraps the given constants and places in a complete skin. The constants stand ahead of the places
// that use them, and the components element has the 200 x 100 size the fixture gives its root.
std::string SkinWithPlaces(const std::string& constants, const std::string& places)
{
    return R"x(<?xml version="1.0"?><rootnode><constants>)x" + constants + "</constants>" + places +
           R"x(<components x="0" y="0" w="200" h="100"/></rootnode>)x";
}

// Builds skins from text in a temporary resources folder. The builder is declared last and so
// destroyed first, while the root, the parameters and the MIDI stub it was given still exist.
class SkinPlacesTest : public ::testing::Test
{
protected:
    SkinPlacesTest() { m_root.setSize(200, 100); }

    // Builds the skin as a view (components and all) and gives the section of that title.
    std::shared_ptr<const SkinPlaces> Build(const std::string& skin, const std::string& title = "strip")
    {
        // Each call replaces the previous builder. A section returned earlier stays usable,
        // because the caller shares its ownership.
        m_builder = std::make_unique<TestSkinBuilder>(&m_root, m_parameters, &m_midi);
        m_builder->SetWriteUIState(false);
        // EXPECT rather than ASSERT, since a function that returns a value cannot use ASSERT.
        // After a failed build the lookup below still runs, which is why callers check the result
        // for null before using it.
        EXPECT_TRUE(m_builder->BuildUI(m_resources.Write("main.xml", skin).string()));
        return m_builder->GetPlaces(title);
    }

    Morvane::Testing::ScopedResourcesFolder m_resources;
    Morvane::Testing::ScopedSkinSingletons m_skin;
    Morvane::Testing::RecordingControllerGenerator m_parameters;
    Morvane::Testing::StubMidiAssignmentManager m_midi;
    SmartComponent m_root { "Root" };
    std::unique_ptr<TestSkinBuilder> m_builder;
};

// Each place evaluated in a 46 x 300 composite: numbers, the composite's edges, the file's
// double constants, and an array's copies with their numeric alias.
TEST_F(SkinPlacesTest, PlacesAreExpressionsOverConstantsArraysAndTheCompositesSize)
{
    // SLOT is declared as a string constant and then serves as the array's alias. It is replaced
    // inside the key as well as in the expression: copy 2 becomes "fx2" with y = 35+21*(2-1) = 56.
    const auto places = Build(SkinWithPlaces(R"x(<double name="GAP" value="21"/><string name="SLOT" value="1"/>)x",
                                             R"x(<places title="strip">
        <place key="plain" x="8" y="35" w="39" h="19"/>
        <place key="edges" x="4" y="PH-21" w="PW-8" h="PH/10"/>
        <place key="constant" x="2*GAP" y="GAP+1" w="GAP" h="1"/>
        <array><replace src="SLOT" from="1" to="3"/>
          <place key="fxSLOT" x="8" y="35+GAP*(SLOT-1)" w="39" h="19"/>
        </array>
        <place key="fractions" x="10.9" y="-0.5" w="PW/4" h="2.99"/>
      </places>)x"));
    ASSERT_NE(places, nullptr);
    const struct
    {
        const char* key;
        juce::Rectangle<int> bounds;
    } cases[] = {
        { "plain", { 8, 35, 39, 19 } },      { "edges", { 4, 279, 38, 30 } }, { "constant", { 42, 22, 21, 1 } },
        { "fx1", { 8, 35, 39, 19 } },        { "fx2", { 8, 56, 39, 19 } },    { "fx3", { 8, 77, 39, 19 } },
        { "fractions", { 10, 0, 11, 2 } },
    };
    // For "edges", y = 300-21 = 279, w = 46-8 = 38 and h = 300/10 = 30. Fractions are cut toward
    // zero, not rounded or floored: 10.9 gives 10, 46/4 = 11.5 gives 11, 2.99 gives 2, and -0.5
    // gives 0 where a floor would give -1.
    for (const auto& entry : cases)
        EXPECT_EQ(places->Bounds(entry.key, 46, 300), std::optional(entry.bounds)) << entry.key;
    // The edges follow the composite as it is when it asks.
    EXPECT_EQ(places->Bounds("edges", 100, 50), std::optional(juce::Rectangle<int>(4, 29, 92, 5)));

    juce::Component composite;
    juce::Component child;
    composite.setSize(46, 300);
    // Place takes the size from the composite itself, so the child gets the same rectangle as
    // Bounds gave for 46 x 300.
    EXPECT_TRUE(places->Place(child, "edges", composite));
    EXPECT_EQ(child.getBounds(), juce::Rectangle<int>(4, 279, 38, 30));
}

// An expression read for a size of 0 x 0 may still refuse another (a negative size nests one
// sign more): no place then, logged, rather than an exception out of a resize.
TEST_F(SkinPlacesTest, AnExpressionThatRefusesTheAskedSizeGivesNoPlace)
{
    // The minus signs alone use up the whole nesting limit, so a PW of 0 or 4 still fits, while -1
    // brings one more sign and goes over. The expected width of 4 also relies on the limit being
    // even, as an odd number of signs would give -4.
    const std::string signs(ArithmeticExpressionLimit(), '-');
    const auto places = Build(SkinWithPlaces("", R"x(<places title="strip"><place key="deep" x="0" y="0" w=")x" + signs +
                                                     R"x(PW" h="1"/></places>)x"));
    ASSERT_NE(places, nullptr);
    EXPECT_EQ(places->Bounds("deep", 4, 4), std::optional(juce::Rectangle<int>(0, 0, 4, 1)));
    Morvane::Testing::LogCapture log({ "gui" });
    // Only the width is negative, and that is enough to lose the whole rectangle: the result is
    // empty rather than partly filled.
    EXPECT_EQ(places->Bounds("deep", -1, 4), std::nullopt);
    EXPECT_EQ(log.Count(), 1u);
}

TEST_F(SkinPlacesTest, ImagesTakeStringConstantsAndArrayAliasesAndALaterKeyReplacesAnEarlier)
{
    // Constants and aliases are replaced as text within a longer word, and case matters. In
    // "DIRRetRETSelected.png" DIR becomes the folder and RET the number, while "Ret" stays, giving
    // ".../mixer/Ret1Selected.png" for the first copy.
    const auto places = Build(SkinWithPlaces(R"x(<string name="DIR" value="Resources/GUI/Images/mixer/"/><string name="RET" value="1"/>)x",
                                             R"x(<places title="strip">
        <image key="fx-on" path="DIRFXOn.png"/>
        <array><replace src="RET" from="1" to="2"/><image key="returnRET" path="DIRRetRETSelected.png"/></array>
        <place key="twice" x="1" y="1" w="1" h="1"/>
        <place key="twice" x="2" y="2" w="2" h="2"/>
      </places>)x"));
    ASSERT_NE(places, nullptr);
    EXPECT_EQ(places->ImagePath("fx-on"), "Resources/GUI/Images/mixer/FXOn.png");
    EXPECT_EQ(places->ImagePath("return1"), "Resources/GUI/Images/mixer/Ret1Selected.png");
    EXPECT_EQ(places->ImagePath("return2"), "Resources/GUI/Images/mixer/Ret2Selected.png");
    // The second "twice" replaces all four values of the first; nothing is merged and the
    // duplicate is no error.
    EXPECT_EQ(places->Bounds("twice", 10, 10), std::optional(juce::Rectangle<int>(2, 2, 2, 2)));
    EXPECT_EQ(places->GetImageKeys(), (std::vector<std::string> { "fx-on", "return1", "return2" }));
}

// A key the section lacks comes from the fallback, logged once; a key neither has is an error
// in the log, leaves the child where it was and gives no picture, never a zero rectangle.
TEST_F(SkinPlacesTest, MissingKeysComeFromTheFallbackOnceLoggedOrLeaveTheChildAlone)
{
    const auto own = Build(SkinWithPlaces("", R"x(<places title="strip"><place key="label" x="5" y="5" w="PW-10" h="20"/></places>)x"));
    ASSERT_NE(own, nullptr);
    // A fresh builder, so that the "strip" fetched from it below is the shipped section and not
    // the one just built. The first section lives on through the shared pointer in own.
    m_builder = std::make_unique<TestSkinBuilder>(&m_root, m_parameters, &m_midi);
    ASSERT_TRUE(m_builder->ReadPlacesText(SkinWithPlaces("", R"x(<places title="strip">
        <place key="label" x="4" y="10" w="PW-8" h="20"/><place key="output" x="7" y="PH-21" w="39" h="19"/>
        <image key="fx-on" path="Resources/GUI/Images/mixer/FXOn.png"/></places>)x"),
                                          "shipped"));
    // Copied because the builder hands out sections as const, and setting a fallback changes the
    // object.
    auto places = std::make_shared<SkinPlaces>(*own);
    places->SetFallback(m_builder->GetPlaces("strip"));

    // Capture starts after both skins are read, so the count at the end covers lookups only.
    Morvane::Testing::LogCapture log({ "gui" });
    EXPECT_EQ(places->Bounds("label", 46, 300), std::optional(juce::Rectangle<int>(5, 5, 36, 20))) << "its own first";
    EXPECT_EQ(places->Bounds("output", 46, 300), std::optional(juce::Rectangle<int>(7, 279, 39, 19)));
    // The fallback's expression is evaluated again for the new height, 200-21 = 179, but the
    // notice about "output" is not repeated.
    EXPECT_EQ(places->Bounds("output", 46, 200), std::optional(juce::Rectangle<int>(7, 179, 39, 19)));
    EXPECT_EQ(places->ImagePath("fx-on"), "Resources/GUI/Images/mixer/FXOn.png");
    EXPECT_NE(log.LineWith("has no place output: the shipped one is used"), "");
    EXPECT_NE(log.LineWith("has no image fx-on: the shipped one is used"), "");

    juce::Component composite;
    juce::Component child;
    composite.setSize(46, 300);
    // Distinct starting bounds, so that a child left alone can be told from one set to an empty
    // rectangle.
    child.setBounds(1, 2, 3, 4);
    EXPECT_FALSE(places->Place(child, "nowhere", composite));
    EXPECT_EQ(child.getBounds(), juce::Rectangle<int>(1, 2, 3, 4));
    EXPECT_EQ(places->ImagePath("nothing"), "");
    EXPECT_FALSE(places->Image("nothing").isValid());
    EXPECT_NE(log.LineWith("has no place nowhere (nor has the shipped skin)"), "");
    EXPECT_NE(log.LineWith("has no image nothing (nor has the shipped skin)"), "");
    // One line each for "output", "fx-on", "nowhere" and "nothing". "output" was asked for twice,
    // and "nothing" through both ImagePath and Image, without adding a line.
    EXPECT_EQ(log.Count(), 4u) << "each once";
}

// A skin may keep only constants and places (a page whose widgets C++ makes): read without a
// root, and a file that is not there answers false.
TEST_F(SkinPlacesTest, PlacesAloneAreReadWithoutARoot)
{
    // No root component is passed, which is enough for ReadPlaces because it makes no widgets.
    TestSkinBuilder reader(nullptr, m_parameters, &m_midi);
    const auto path = m_resources.Write("page.xml", R"x(<?xml version="1.0"?><rootnode>
        <constants><double name="PITCH" value="29"/><string name="ROW" value="1"/></constants>
        <places title="rows"><array><replace src="ROW" from="1" to="16"/>
          <place key="rowROW" x="0" y="PITCH*(ROW-1)" w="PW" h="42"/></array></places></rootnode>)x");
    ASSERT_TRUE(reader.ReadPlaces(path.string()));
    const auto rows = reader.GetPlaces("rows");
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->GetPlaceKeys().size(), 16u);
    // The last copy has ROW = 16, so y = 29*(16-1) = 435. The width is the 900 asked for, and the
    // height of 640 plays no part, as no expression here uses PH.
    EXPECT_EQ(rows->Bounds("row16", 900, 640), std::optional(juce::Rectangle<int>(0, 435, 900, 42)));
    // An unknown title gives null rather than an empty section, so callers must check before use.
    EXPECT_EQ(reader.GetPlaces("other"), nullptr);

    Morvane::Testing::LogCapture log({ "gui" });
    EXPECT_FALSE(reader.ReadPlaces((m_resources.Resources() / "absent.xml").string()));
}

TEST_F(SkinPlacesTest, MalformedSectionsAreSkinErrors)
{
    // Each section is matched with a part of the message it must raise. WIDTH is refused while the
    // skin is being built, before anyone asks for a size. The last case makes 9000*12 = 108000
    // entries, above the limit of 100000. Its keys do not contain N, so the copies repeat the same
    // twelve keys: the limit counts the entries produced, not the distinct keys.
    const struct
    {
        const char* section;
        const char* error;
    } cases[] = {
        { R"x(<places><place key="a" x="0" y="0" w="1" h="1"/></places>)x", "Attribute (title) required" },
        { R"x(<places title="s"><place x="0" y="0" w="1" h="1"/></places>)x", "Attribute (key) required" },
        { R"x(<places title="s"><place key="a" x="0" y="0" w="1"/></places>)x", "Attribute (h) required" },
        { R"x(<places title="s"><image key="a"/></places>)x", "Attribute (path) required" },
        { R"x(<places title="s"><place key="a" x="0" y="0" w="1" h="WIDTH"/></places>)x", "Unknown character" },
        // 9000 copies of 12 places.
        { R"x(<places title="s"><array><replace src="N" from="1" to="9000"/><place key="b" x="0" y="0" w="1" h="1"/>
             <place key="c" x="0" y="0" w="1" h="1"/><place key="d" x="0" y="0" w="1" h="1"/>
             <place key="e" x="0" y="0" w="1" h="1"/><place key="f" x="0" y="0" w="1" h="1"/>
             <place key="g" x="0" y="0" w="1" h="1"/><place key="h" x="0" y="0" w="1" h="1"/>
             <place key="i" x="0" y="0" w="1" h="1"/><place key="j" x="0" y="0" w="1" h="1"/>
             <place key="k" x="0" y="0" w="1" h="1"/><place key="l" x="0" y="0" w="1" h="1"/>
             <place key="m" x="0" y="0" w="1" h="1"/></array></places>)x",
          "more than 100000 entries" },
    };
    for (const auto& entry : cases)
    {
        // The builder is made anew inside the callable, so no case sees sections or constants left
        // by the one before.
        const std::string error = SkinErrorMessage([&] {
            m_builder = std::make_unique<TestSkinBuilder>(&m_root, m_parameters, &m_midi);
            m_builder->SetWriteUIState(false);
            (void)m_builder->BuildUI(
                m_resources.Write("main.xml", SkinWithPlaces(R"x(<string name="N" value="1"/>)x", entry.section)).string());
        });
        // Only part of the message is compared, so its other wording may change; the section is
        // printed on failure to tell which case it was.
        EXPECT_NE(error.find(entry.error), std::string::npos) << entry.section << "\n" << error;
    }
}

} // namespace SkinPlacesTests
