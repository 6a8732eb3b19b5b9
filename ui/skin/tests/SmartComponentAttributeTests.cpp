/*
 * Checks how the attributes of a skin node become the state of a widget: place and size, flags,
 * colours, texts, mouse handling, visibility, shadow and images. Panel parses a piece of skin
 * text, passes widget and node to AddConfiguredChild and returns the placed widget, or, through
 * Error, the message that reading threw. Reads on one Panel share its context and its list of
 * children, and offsets count from the previous child, so table tests build a new Panel for each
 * case. Images, constants and styles must be in place before the read that names them.
 */
#include "ui/skin/Colour.h"
#include "ui/skin/SmartComponent.h"
#include "ui/testing/ImageFixtures.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/testing/RecordingListener.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/SkinText.h"
#include "ui/testing/WidgetScopes.h"
#include "ui/testing/WidgetTree.h"

#include "base/core/Exception.h"

#include "SkinFixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace SmartComponentAttributeTests {

using namespace Morvane::JuceMorvaneLib;
using namespace Morvane::JuceMorvaneLib::DeclarativeUI;
using Morvane::CException;
using Morvane::Testing::AddConfiguredChild;
using Morvane::Testing::MouseDriver;
using Morvane::Testing::PaintComponent;
using Morvane::Testing::ParsedSkin;

// A 200 x 100 parent named Panel under which widgets are read, as the builder reads them.
struct Panel
{
    Panel()
    {
        panel.setBounds(0, 0, 200, 100);
        panel.setVisible(true);
        ResetMacros(context);
    }

    // A first child Prev at (20, 30, 40, 50).
    void AddPrevious()
    {
        // The bounds are set before AddChildComponent because that call records them relative to
        // the panel. A null result means the panel took ownership; a refused child would be handed
        // back.
        auto previous = std::make_unique<SmartComponent>("Prev");
        panel.addAndMakeVisible(previous.get());
        previous->setBounds(20, 30, 40, 50);
        EXPECT_EQ(panel.AddChildComponent(std::move(previous)), nullptr);
    }

    // A widget read from "<label " + attributes + ">" + content + "</label>".
    SmartComponent* Read(const std::string& attributes, const std::string& content = {},
                         std::unique_ptr<SmartComponent> widget = nullptr)
    {
        // Kept in the Panel so that the parsed nodes stay valid after the read. Each skin has its
        // own allocation, so growth of the vector does not move one that is in use.
        skins.push_back(std::make_unique<ParsedSkin>("<label " + attributes + ">" + content + "</label>"));
        // Names run Pad, Pad1, Pad2, because a parent refuses a second child of the same name. The
        // number is used up even when the caller brings its own widget.
        const int index = names++;
        if (widget == nullptr)
            widget = std::make_unique<SmartComponent>(index == 0 ? "Pad" : "Pad" + std::to_string(index));
        return AddConfiguredChild(panel, std::move(widget), skins.back()->Root(), context);
    }

    // The message of the error reading a widget Pad throws, without its source.
    std::string Error(const std::string& attributes, const std::string& content = {})
    {
        // Cuts the text at its last parenthesis, where the source begins. Searching from the end
        // matters: the bounds messages hold parentheses of their own, such as "(w:200)", which
        // have to survive. A text without one is returned whole.
        try
        {
            Read(attributes, content);
        }
        catch (const CException& error)
        {
            const std::string text = error.what();
            return text.substr(0, text.rfind('('));
        }
        // Returned as a text that matches no expected message, so a read that wrongly succeeds
        // shows up as a readable mismatch.
        return "nothing thrown";
    }

    // Declared first and so destroyed last: the widgets it owns go after the context and the
    // parsed skins, and their destructors must not reach for a node.
    SmartComponent panel { "Panel" };
    UIBuildContext context;
    std::vector<std::unique_ptr<ParsedSkin>> skins;
    int names = 0;
};

class CommonAttributesTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI m_juce;
    Morvane::Testing::ScopedSkinSingletons m_singletons;
    Morvane::Testing::ScopedResourcesFolder m_resources;
};

TEST_F(CommonAttributesTest, PositionAndSize)
{
    m_resources.WritePng("bitmap/pad.png", 8, 6, juce::Colours::red);
    struct Case
    {
        bool afterPrevious;
        std::string attributes;
        juce::Rectangle<int> expected;
    };
    // Worked from Prev at (20, 30, 40, 50): offset-x 10 gives x = 20 + 40 + 10 = 70, and what the
    // node leaves out is taken from Prev. PH-95 comes to 5, so y = 30 + 50 + 5 = 85. FILL takes
    // the rest of the panel, 200 - 30 = 170 by 100 - 20 = 80. Fractions are cut off, not rounded:
    // 20.99 becomes 20. An image supplies only the dimension the node does not give.
    const Case cases[] {
        { true, R"(offset-x="10")", { 70, 30, 40, 50 } },
        { true, R"(offset-y="PH-95" w="PXB" h="5")", { 20, 85, 20, 5 } },
        { true, R"(offset-x="10" x="3")", { 3, 30, 40, 50 } }, // "x" wins over the offset
        { false, R"(offset-x="10" w="5" h="5")", { 10, 0, 5, 5 } }, // the first child: offsets from 0
        { false, R"(x="30" y="20" w="FILL" h="FILL")", { 30, 20, 170, 80 } },
        { false, R"(x="0" y="0" bg-image="bitmap/pad.png")", { 0, 0, 8, 6 } },
        { false, R"(x="0" y="0" bg-image="bitmap/pad.png" w="16")", { 0, 0, 16, 6 } },
        { false, R"(x="160" y="50" w="40" h="50")", { 160, 50, 40, 50 } }, // on the edge passes
        { false, R"(x="10.9" y="0.5" w="20.99" h="1.5")", { 10, 0, 20, 1 } },
        { false, R"(x="-10" y="90" w="40" h="50" check-bounds="0")", { -10, 90, 40, 50 } },
    };
    for (const Case& c : cases)
    {
        Panel panel;
        if (c.afterPrevious)
            panel.AddPrevious();
        const SmartComponent* widget = panel.Read(c.attributes);
        EXPECT_EQ(widget->getBounds(), c.expected) << c.attributes;
        // The drawable part always covers the widget.
        EXPECT_EQ(widget->GetRelativeBounds(), juce::Rectangle<float>(0, 0, 1, 1)) << c.attributes;
    }
}

TEST_F(CommonAttributesTest, BadPlacesAndSizesThrow)
{
    // The bounds are checked before fractions are cut off: 60.5 + 40 = 100.5 fails against 100,
    // although 60 + 40 would fit. 0/0 is not a number, and such a value is refused with the same
    // message as a negative one. A width of 0.5 passes the size check and fails only once a
    // drawable needs a parent width.
    const std::pair<std::string, std::string> cases[] {
        { R"(x="161" y="0" w="40" h="10")", "Horizontal Bounds Failure: Pad (x:161.000000,w:40.000000) Parent : Panel (w:200)\n" },
        { R"(x="0" y="60.5" w="10" h="40")", "Vertical Bounds Failure: Pad (y:60.500000,h:40.000000) Parent : Panel (h:100)\n" },
        { R"(x="-1" y="0" w="10" h="10")", "Position X is negative for component Pad" },
        { R"(x="0/0" y="0" w="10" h="10")", "Position X is negative for component Pad" },
        { R"(x="0" y="-0.5" w="10" h="10")", "Position Y is negative for component Pad" },
        { R"(x="0" y="0" w="0" h="10")", "Width is negative or null for component Pad" },
        { R"(x="0" y="0" w="0/0" h="10")", "Width is negative or null for component Pad" },
        { R"(x="0" y="0" w="10")", "Height is negative or null for component Pad" }, // no size of its own
        { R"(x="0" y="0" w="10" h="-3")", "Height is negative or null for component Pad" },
        { R"(y="0" w="10" h="10")", "Attribute (x) required not defined" },
        { R"(x="0" w="10" h="10")", "Attribute (y) required not defined" },
        { R"(x="0" y="0" w="10" h="10" hide="yes")", "Invalid argument for attribute hide in node label: required 0 or 1" },
        { R"(x="0" y="0" w="10" h="10">graphics=<circle title="T"/>)", "Unknown drawable type : circle for drawable T" },
        { R"(x="0" y="0" w="10" h="10">graphics=<drawable x="1"/>)", "Attribute (title) required not defined" },
        { R"(x="0" y="0" w="10" h="10">graphics=<line title="L" x1="1" x2="1" y1="1"/>)",
          "Attribute (y2) required not defined" },
        { R"(x="0" y="0" w="0.5" h="10")", "Parent Component WIDTH of drawable Pad is null" }, // 0 pixels wide
    };
    for (const auto& [text, message] : cases)
    {
        // "attributes>graphics=<element/>" puts the element into a "graphics" child.
        const std::size_t split = text.find(">graphics=");
        // Without the marker `split` is npos and the whole text is attributes. The marker's own
        // ">" is dropped because Read adds one; the 10 below is the length of ">graphics=".
        const std::string attributes = text.substr(0, split);
        const std::string content =
            split == std::string::npos ? std::string() : "<graphics>" + text.substr(split + 10) + "</graphics>";
        Panel panel;
        EXPECT_EQ(panel.Error(attributes, content), message) << text;
        EXPECT_EQ(panel.panel.getNumChildComponents(), 0); // the failed widget went
    }
}

TEST_F(CommonAttributesTest, FlagsColoursAndTexts)
{
    Panel panel;
    // Eight-digit colours have alpha first, so 80ff0000 is a half transparent red; a name such as
    // blue works too. The alpha-hit-test flag is read back inverted: 0 in the node makes
    // IsAlphaHitTestOff true.
    SmartComponent* widget = panel.Read(R"(x="0" y="0" w="10" h="10" is-resizing="0" alpha-hit-test="0" fg-color="80ff0000"
        hover-color="blue" disable-color="ff123456" disable="1" url="https://example.com" tooltip="Pad tip")");
    EXPECT_FALSE(widget->IsResizing());
    EXPECT_TRUE(widget->IsAlphaHitTestOff());
    EXPECT_EQ(widget->GetForegroundColour().getARGB(), 0x80FF0000u);
    EXPECT_EQ(widget->GetHoverColour(), juce::Colours::blue);
    EXPECT_EQ(widget->GetDisabledColour().getARGB(), 0xFF123456u);
    EXPECT_FALSE(widget->isEnabled());
    EXPECT_EQ(widget->GetUrl(), "https://example.com");
    EXPECT_EQ(widget->getMouseCursor(), juce::MouseCursor(juce::MouseCursor::PointingHandCursor));
    EXPECT_EQ(widget->GetTooltipText(), "Pad tip");

    // The same panel read again without the optional attributes, to fix their defaults. The
    // foreground default has zero alpha and so covers nothing, and the hover colour comes from the
    // shared AColour instance.
    SmartComponent* defaults = panel.Read(R"(x="0" y="0" w="10" h="10" disable="0")");
    EXPECT_TRUE(defaults->isEnabled());
    EXPECT_TRUE(defaults->IsResizing());
    EXPECT_TRUE(defaults->IsCheckingBounds());
    EXPECT_FALSE(defaults->IsAlphaHitTestOff());
    EXPECT_EQ(defaults->GetDisabledColour().getARGB(), 0xD4555555u);
    EXPECT_EQ(defaults->GetForegroundColour().getARGB(), 0x00FFFFFFu);
    EXPECT_EQ(defaults->GetHoverColour(), AColour::GetInstance()->GetColour("sc-hover"));
}

TEST_F(CommonAttributesTest, AStyleFillsWhatTheNodeLeavesOut)
{
    // Declared before the Panel, whose context keeps the style's root node, so the node outlives
    // its use.
    ParsedSkin styles(R"(<predefined-style title="pad" w="30" h="20" bg-color="ff00ff00" x="5"/>)");
    Panel panel;
    panel.context.predefinedStyles["pad"] = styles.Root();
    // The node's own x of 10 wins over the style's 5, while the size and the background colour,
    // which the node lacks, come from the style.
    const SmartComponent* widget = panel.Read(R"(predefined-style="pad" x="10" y="0")");
    EXPECT_EQ(widget->getBounds(), juce::Rectangle<int>(10, 0, 30, 20));
    EXPECT_EQ(widget->GetBackgroundColour(), juce::Colours::lime);
}

TEST_F(CommonAttributesTest, InterceptMouse)
{
    struct Case
    {
        const char* attributes;
        const char* underPad;
        const char* underChild;
    };
    // The first point, (10, 10), is over Pad but outside Child; the second, (55, 55), is inside
    // Child, which covers 50 to 70 both ways. With intercept-mouse 0 the event falls through to
    // Panel, unless clicks on children are allowed and a child is hit.
    const Case cases[] {
        { R"(intercept-mouse="1")", "Pad", "Child" },
        { R"(intercept-mouse="0")", "Panel", "Panel" },
        { R"(intercept-mouse="0" allow-click-on-children="1")", "Panel", "Child" },
        { R"(allow-click-on-children="1")", "Pad", "Child" }, // read only with intercept-mouse 0
    };
    for (const Case& c : cases)
    {
        Panel panel;
        SmartComponent* pad = panel.Read(std::string(R"(x="0" y="0" w="100" h="100" )") + c.attributes);
        auto child = std::make_unique<SmartComponent>("Child");
        pad->addAndMakeVisible(child.get());
        child->setBounds(50, 50, 20, 20);
        (void)pad->AddChildComponent(std::move(child));
        MouseDriver mouse(panel.panel);
        EXPECT_EQ(mouse.MoveTo({ 10, 10 })->getName(), c.underPad) << c.attributes;
        EXPECT_EQ(mouse.MoveTo({ 55, 55 })->getName(), c.underChild) << c.attributes;
    }
}

// Refuses to hide what it listens to.
struct KeepsShown : Morvane::Testing::RecordingListener
{
    // The return value is the listener's vote. Returning `visible` agrees to every show and
    // refuses every hide; the base call is there to record the notice, and its own vote is
    // ignored.
    bool onSmartComponentVisibilityRequest(SmartComponent* widget, bool visible) override
    {
        RecordingListener::onSmartComponentVisibilityRequest(widget, visible);
        return visible;
    }
};

TEST_F(CommonAttributesTest, HideAsksTheListeners)
{
    KeepsShown listener;
    Panel panel;
    auto widget = std::make_unique<SmartComponent>("Pad");
    // Added before the read, because the notices to be checked are sent while the attributes are
    // applied.
    widget->AddListener(&listener);
    SmartComponent* pad = panel.Read(R"(x="0" y="0" w="10" h="10" hide="1")", {}, std::move(widget));
    // Made visible, placed, then hidden.
    EXPECT_EQ(listener.Notices(), (std::vector<std::string> { "show? Pad", "resized Pad", "hide? Pad" }));
    // The refusal keeps the widget on screen, yet the wish to hide is remembered apart from the
    // actual state. The second widget below has no listener to object and is hidden at once.
    EXPECT_TRUE(pad->isVisible());
    EXPECT_FALSE(pad->IsRequestedVisible());
    pad->RemoveListener(&listener);

    EXPECT_FALSE(panel.Read(R"(x="0" y="0" w="10" h="10" hide="1")")->isVisible());
}

TEST_F(CommonAttributesTest, DropShadowUnderWhatTheWidgetDraws)
{
    // The drawable fills rows 10 to 29, so any pixel drawn in rows 0 to 9 or 30 to 39 belongs to
    // the shadow. Without the attribute that count has to be 0.
    const auto shadowPixels = [&](const std::string& shadow) {
        Panel panel;
        SmartComponent* pad = panel.Read(R"(x="0" y="0" w="40" h="40" )" + shadow,
                                         R"(<graphics><drawable title="d" x="10" y="10" w="20" h="20" bg-color="ffffffff"/></graphics>)");
        EXPECT_EQ(pad->getComponentEffect() != nullptr, !shadow.empty());
        const juce::Image image = PaintComponent(*pad);
        return Morvane::Testing::CountPixels(image, { 0, 0, 40, 10 }, [](juce::Colour c) { return c.getAlpha() > 0; }) +
               Morvane::Testing::CountPixels(image, { 0, 30, 40, 10 }, [](juce::Colour c) { return c.getAlpha() > 0; });
    };
    EXPECT_EQ(shadowPixels(""), 0);
    EXPECT_GT(shadowPixels(R"(dropshadow="1")"), 0); // within the radius of 4 around the drawable

    // JUCE would draw a widget with an effect into an image of its size first: none for a
    // widget larger than a skin image may be, until it is small enough again.
    Panel panel;
    // The bounds check is off because 20000 does not fit the 200 wide panel. HasDropShadow tells
    // what the skin asked for, the component effect what is in force, and the two may differ.
    SmartComponent* huge = panel.Read(R"(x="0" y="0" w="20000" h="10" check-bounds="0" dropshadow="1")");
    EXPECT_TRUE(huge->HasDropShadow());
    EXPECT_EQ(huge->getComponentEffect(), nullptr);
    (void)PaintComponent(panel.panel);
    // A change of size alone has to bring the effect back: the choice is made again on resizing,
    // not only when the attributes are read.
    huge->setSize(100, 12);
    EXPECT_EQ(huge->getComponentEffect(), &huge->GetShadow());
    // Found by the fuzz target: JUCE's blur of the shadow wrote past the end of the image of a
    // widget 2 pixels wide. Too small for a shadow, it gets none (uninstrumented, JUCE's write
    // would pass the sanitizer unseen).
    huge->setSize(2, 12);
    EXPECT_EQ(huge->getComponentEffect(), nullptr);
    (void)PaintComponent(panel.panel);
}

TEST_F(CommonAttributesTest, SvgBackgroundsGiveTheirDrawablesSize)
{
    m_resources.Write("svg/wide.svg", Morvane::Testing::SvgRectangle(30, 12, "#00ff00"));
    Panel panel;
    const SmartComponent* svg = panel.Read(R"(x="0" y="0" bg-image="svg/wide.svg")");
    EXPECT_EQ(svg->getBounds(), juce::Rectangle<int>(0, 0, 30, 12));
    EXPECT_EQ(svg->GetHover().path, "svg/wide.svg");

    // One that does not load leaves the widget's size as it was.
    auto sized = std::make_unique<SmartComponent>("Sized");
    // Sized before the read because neither the node nor the missing file gives a size; a widget
    // of no size would be refused for its width.
    sized->setSize(25, 15);
    EXPECT_EQ(panel.Read(R"(x="0" y="0" bg-image="svg/missing.svg")", {}, std::move(sized))->getBounds(),
              juce::Rectangle<int>(0, 0, 25, 15));
}

TEST_F(CommonAttributesTest, ImagePathsTakeConstantsAndTheHoverDefaultsToTheBackground)
{
    m_resources.WritePng("bitmap/dark/pad.png", 8, 8, juce::Colours::red);
    m_resources.WritePng("bitmap/dark/pad_hover.png", 8, 8, juce::Colours::green);
    Panel panel;
    // The constant is expanded in the stored path, but __SKIN__ stays in it and is replaced by
    // "dark" only for loading. A later ReloadSkin can therefore pick another skin's folder from
    // the same path.
    panel.context.stringConstants["PADS"] = "bitmap/__SKIN__";
    panel.context.currentSkin = "dark";
    const SmartComponent* plain = panel.Read(R"(x="0" y="0" bg-image="PADS/pad.png")");
    EXPECT_EQ(plain->GetBackground().path, "bitmap/__SKIN__/pad.png");
    EXPECT_EQ(plain->GetHover().path, "bitmap/__SKIN__/pad.png");
    EXPECT_EQ(plain->GetHover().image.getPixelAt(0, 0), juce::Colours::red);
    const SmartComponent* hovered = panel.Read(R"(x="0" y="0" bg-image="PADS/pad.png" bg-image-hover="PADS/pad_hover.png")");
    EXPECT_EQ(hovered->GetHover().image.getPixelAt(0, 0), juce::Colours::green);
    EXPECT_EQ(hovered->GetUnscaledBackground().getPixelAt(0, 0), juce::Colours::red);
}

// The fuzz target's seeds read as its input would be: every node but the style is a widget.
TEST_F(CommonAttributesTest, TheFixtureNodesReadWithoutError)
{
    m_resources.WritePng("bitmap/pad.png", 8, 8, juce::Colours::red);
    m_resources.WritePng("bitmap/pad_hover.png", 8, 8, juce::Colours::orange);
    m_resources.Write("svg/knob.svg", Morvane::Testing::kFixtureSvg);
    ParsedSkin look(Morvane::Testing::kFixtureSkin);
    AColour::GetInstance()->LoadSkin(*look.Find("skin"));
    // Entry 4 is the predefined style. It goes into the context under "pad" and is left out of the
    // loop, so the number here and the one in the loop have to change together.
    ParsedSkin styles(Morvane::Testing::kFixtureWidgetNodes[4]);
    Panel panel;
    panel.AddPrevious();
    panel.context.predefinedStyles["pad"] = styles.Root();
    panel.context.currentSkin = "x";
    for (std::size_t i = 0; i < Morvane::Testing::kFixtureWidgetNodes.size(); ++i)
    {
        if (i == 4)
            continue;
        panel.skins.push_back(std::make_unique<ParsedSkin>(Morvane::Testing::kFixtureWidgetNodes[i]));
        EXPECT_NO_THROW(AddConfiguredChild(panel.panel, std::make_unique<SmartComponent>("W" + std::to_string(i)),
                                           panel.skins.back()->Root(), panel.context))
            << Morvane::Testing::kFixtureWidgetNodes[i];
    }
    // Prev and one widget for each node read; adding a widget node to the fixture changes this
    // number.
    EXPECT_EQ(panel.panel.GetChildren().size(), 6u);
    (void)PaintComponent(panel.panel);
}

} // namespace SmartComponentAttributeTests
