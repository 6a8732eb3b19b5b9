// A "cpumeter" node made into a meter as the builder will make it: its parameter read from the
// node, bound through the recording generator, configured by the common attributes; painted as
// another view writes its parameter, then hovered under a parameter tooltip manager.

#include "ui/skin/CpuMeter.h"
#include "ui/skin/ParametersAttributes.h"
#include "ui/skin/Tooltip.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/testing/RecordingControllers.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/SkinText.h"
#include "ui/testing/WidgetScopes.h"
#include "ui/testing/WidgetTree.h"

#include "SkinFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace {

using namespace Morvane::JuceMorvaneLib;
using namespace Morvane::JuceMorvaneLib::DeclarativeUI;
using Morvane::Testing::BoundsOfColour;
using Morvane::Testing::IsNear;
using Morvane::Testing::PaintComponent;
using Morvane::Testing::RecordingView;

const juce::Colour kBackground(0xff303030);

class CpuMeterEndToEnd : public ::testing::Test
{
protected:
    CpuMeterEndToEnd()
    {
        m_resources.WritePng("bitmap/cpu.png", 50, 30, kBackground);
        m_parameters.Define(7, "CPU Load");
        m_root.setSize(100, 40);
        m_root.setVisible(true);
        ResetMacros(m_context);
        m_context.controllerGenerator = &m_parameters;
        XmlNode* node = m_skin.Root();
        const ParametersAttributes parameters = ReadMultiParametersAttributes(node, "Cpu", m_context);
        m_meter = static_cast<CpuMeter*>(Morvane::Testing::AddConfiguredChild(
            m_root, std::make_unique<CpuMeter>("Cpu", m_context.controllerGenerator, parameters.id), node, m_context));
    }

    // The rows of a bar column that are not the background.
    static std::pair<int, int> BarRows(const juce::Image& image, int x)
    {
        int top = -1;
        int bottom = -1;
        for (int y = 0; y < image.getHeight(); ++y)
            if (!IsNear(image.getPixelAt(x, y), kBackground, 4))
            {
                top = top < 0 ? y : top;
                bottom = y;
            }
        return { top, bottom };
    }

    static void ExpectBars(const juce::Image& image, int top)
    {
        const juce::ColourGradient left(juce::Colour(255, 127, 39), 0, 3, juce::Colour(145, 224, 250), 0, 17, false);
        const juce::ColourGradient right(juce::Colour(255, 0, 0), 0, 3, juce::Colour(19, 178, 230), 0, 17, false);
        for (int x = 32; x <= 41; ++x)
        {
            EXPECT_EQ(BarRows(image, x), std::make_pair(top, 24)) << "column " << x;
            const juce::ColourGradient& gradient = x < 37 ? left : right;
            for (int y = top; y <= 24; ++y)
            {
                const double position = std::clamp((y + 0.5 - 3.0) / 14.0, 0.0, 1.0);
                EXPECT_TRUE(IsNear(image.getPixelAt(x, y), gradient.getColourAtPosition(position), 6))
                    << x << ", " << y << ": " << image.getPixelAt(x, y).toString();
            }
        }
        for (int x : { 31, 42 })
            EXPECT_EQ(BarRows(image, x), std::make_pair(-1, -1)) << "column " << x;
    }

    // Where the percentage is drawn: white pixels left of the background.
    static juce::Rectangle<int> TextBounds(const juce::Image& image)
    {
        return BoundsOfColour(image.getClippedImage({ 0, 0, 28, image.getHeight() }), juce::Colours::white, 80);
    }

    // The text left of the background reads `text`: the same pixels as that text drawn white
    // in the meter's font, right-aligned in (0, 0, 28, h).
    static void ExpectText(const juce::Image& image, const char* text)
    {
        juce::Image expected(juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
        {
            juce::Graphics g(expected);
            g.setColour(juce::Colours::white);
            g.setFont(10.0f);
            g.drawText(text, 0, 0, 28, image.getHeight(), juce::Justification::centredRight, true);
        }
        int differing = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < 28; ++x)
                differing += IsNear(image.getPixelAt(x, y), expected.getPixelAt(x, y), 8) ? 0 : 1;
        EXPECT_EQ(differing, 0) << text;
    }

    juce::ScopedJuceInitialiser_GUI m_juce;
    Morvane::Testing::ScopedSkinSingletons m_singletons;
    Morvane::Testing::ScopedResourcesFolder m_resources;
    Morvane::Testing::ParsedSkin m_skin { Morvane::Testing::kFixtureCpuMeterNode };
    Morvane::Testing::RecordingControllerGenerator m_parameters;
    UIBuildContext m_context;
    SmartComponent m_root { "Root" };
    CpuMeter* m_meter = nullptr;
};

TEST_F(CpuMeterEndToEnd, PaintsTheLoadAnotherViewWrites)
{
    ASSERT_EQ(m_meter->getBounds(), juce::Rectangle<int>(0, 0, 50, 30)); // its image's size
    EXPECT_EQ(m_meter->GetParamIdAtIndex(0), 7);
    RecordingView other("Other", &m_parameters, { 7 });

    other.SetValue(0.5f, true);
    EXPECT_EQ(m_meter->GetLoad(), 50);
    juce::Image image = PaintComponent(*m_meter);
    EXPECT_TRUE(IsNear(image.getPixelAt(45, 3), kBackground, 4)); // the image, right of the text
    EXPECT_TRUE(image.getPixelAt(29, 3).isTransparent());
    ExpectBars(image, 14);
    const juce::Rectangle<int> fifty = TextBounds(image);
    ASSERT_FALSE(fifty.isEmpty());
    EXPECT_GE(fifty.getRight(), 25); // right-aligned in (0, 0, 28, h)
    EXPECT_LE(fifty.getRight(), 28);
    EXPECT_NEAR(fifty.getCentreY(), 15, 2);
    ExpectText(image, "50 %");

    other.SetValue(0.75f, true);
    EXPECT_EQ(m_meter->GetLoad(), 75);
    image = PaintComponent(*m_meter);
    ExpectBars(image, 9);
    ExpectText(image, "75 %");

    // Beyond full load the bars stay full; the text shows the load.
    other.SetValue(1.5f, true);
    EXPECT_EQ(m_meter->GetLoad(), 150);
    image = PaintComponent(*m_meter);
    ExpectBars(image, 3);
    ExpectText(image, "150 %");
    const juce::Rectangle<int> hundredFifty = TextBounds(image);
    EXPECT_LT(hundredFifty.getX(), fifty.getX()); // one digit more
    EXPECT_GE(hundredFifty.getRight(), 25);
}

TEST_F(CpuMeterEndToEnd, HoveredUnderAParamTooltipManager)
{
    m_parameters.Write(7, 1.5f);
    ParamTooltipManager manager(std::make_unique<ParamTooltip>());
    manager.AddComponent(m_meter, m_meter);
    Morvane::Testing::MouseDriver mouse(m_root);
    mouse.MoveTo({ 20, 20 });
    manager.timerCallback();
    EXPECT_TRUE(manager.GetBubble().isVisible());
    EXPECT_EQ(manager.GetBubble().GetText(), "CPU Load: 1.50");
}

} // namespace
