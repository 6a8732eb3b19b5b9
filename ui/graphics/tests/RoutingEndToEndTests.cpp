// Modulation routing as a skin places it: a group of two slot caches with a destination panel,
// a patch bay and a toggle matrix under its highlight, built from one skin file by the test
// builder, painted and driven with the mouse.

#include "ui/graphics/CableManager.h"
#include "ui/graphics/MatrixLine.h"
#include "ui/preset/ModulationsCache.h"
#include "ui/preset/ModulationsDestPanel.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"

#include "GraphicsFixture.h"

#include <gtest/gtest.h>

namespace RoutingEndToEndTests {

using namespace Morvane::JuceMorvaneLib;
using Morvane::Testing::PaintComponent;

constexpr int kB = 100;
constexpr int kB2 = 200;
constexpr int kTexts = 8;
const juce::Colour kOff(Morvane::Testing::GraphicsFixture::kLedOff);
const juce::Colour kOn(Morvane::Testing::GraphicsFixture::kLedOn);

const std::string kRoutingSkin = R"(<sharedcomponents>
  <multimodulations>
    <modulations nb-slots="4" quantize="1" param="100"/>
    <modulations nb-slots="4" quantize="1" param="200"/>
  </multimodulations>
</sharedcomponents>
<components x="0" y="0" w="400" h="200">
  <modulations-dest-panel title="Dest" x="0" y="0" w="200" h="40" nb-src-max="2">
    <combobox title="Dest_Src1" x="0" y="0" w="40" h="10" param="10" show-popup="0"/>
    <knob title="Dest_Amount1" x="50" y="0" w="20" h="20" param="11"/>
    <combobox title="Dest_Src2" x="0" y="20" w="40" h="10" param="13" show-popup="0"/>
    <knob title="Dest_Amount2" x="50" y="20" w="20" h="20" param="14"/>
  </modulations-dest-panel>
  <cablemanager title="Patch" x="0" y="100" w="200" h="100" nb-inputs="2" nb-outputs="4" none-index="0">
    <multiple_params param="1"/><multiple_params param="2"/>)" +
                                 Morvane::Testing::GraphicsFixture::PatchJacks() + R"(
  </cablemanager>
  <matrixhighlight title="Grid" x="220" y="0" columns="6" lines="2" width-column="13" height-line="11" grid-size="7">
    <matrixline title="Row 1" x="0" y="0" param="3" image="leds_2.png" mask="0x15" nb-column="5"/>
    <matrixline title="Row 2" x="0" y="11" param="4" image="leds_2.png" mask="0x15" nb-column="5"/>
  </matrixhighlight>
</components>)";

bool IsCableRed(juce::Colour c)
{
    return c.getAlpha() > 0 && c.getRed() == 255 && c.getGreen() == 0 && c.getBlue() == 0;
}

class RoutingEndToEnd : public Morvane::Testing::GraphicsFixture
{
protected:
    RoutingEndToEnd()
    {
        for (const int base : { kB, kB2 })
            for (int i = 0; i < 16; ++i)
                DefineItems(base + i, kTexts, 0.0f);
        DefineItems(10, kTexts, 0.0f);
        DefineItems(13, kTexts, 0.0f);
        DefineItems(1, 4, 0.0f);
        DefineItems(2, 4, 0.0f);
        m_parameters.Define(3, "Row 1", 0.0f);
        m_parameters.Define(4, "Row 2", 0.0f);
        WriteLedStrip("leds_2.png");
    }
};

TEST_F(RoutingEndToEnd, ASkinOfEveryRoutingViewPaintsAndReacts)
{
    ASSERT_TRUE(m_skin.Build(kRoutingSkin));
    auto* panel = m_skin.Widget<ModulationsDestPanel>("Dest");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetDestinationIdx(), 1);
    EXPECT_TRUE(m_skin.Widget("Dest_Src1")->isVisible()) << "the first free source offers an addition";
    EXPECT_FALSE(m_skin.Widget("Dest_Amount1")->isVisible());
    EXPECT_FALSE(m_skin.Widget("Dest_Src2")->isVisible());
    Morvane::Testing::MouseDriver mouse(m_skin.Root());

    // A click on the free source claims slot 0 for destination 1 and the row shows, bound to it.
    mouse.Click({ 5, 5 });
    EXPECT_FLOAT_EQ(m_parameters.Value(kB + 1), 1.0f / (kTexts - 1));
    EXPECT_FLOAT_EQ(m_parameters.Value(kB2 + 1), 1.0f / (kTexts - 1)) << "through the group's links";
    EXPECT_EQ(panel->GetRows().at(0).slot, 0);
    EXPECT_TRUE(m_skin.Widget("Dest_Amount1")->isVisible());
    EXPECT_EQ(dynamic_cast<DeclarativeUI::IViewControlled*>(m_skin.Widget("Dest_Amount1"))->GetParamIdAtIndex(0), kB + 2);
    EXPECT_TRUE(m_skin.Widget("Dest_Src2")->isVisible());

    // A cable dragged from Patch Out 3 onto Patch In 1 patches item 2 and is drawn red.
    EXPECT_TRUE(Morvane::Testing::BoundsOfPixels(PaintComponent(m_skin.Root()), IsCableRed).isEmpty());
    mouse.Down({ 155, 155 });
    mouse.DragTo({ 15, 115 });
    mouse.Up({ 15, 115 });
    EXPECT_FLOAT_EQ(m_parameters.Value(1), 2.0f / 3.0f);
    const juce::Rectangle<int> red = Morvane::Testing::BoundsOfPixels(PaintComponent(m_skin.Root()), IsCableRed);
    EXPECT_NEAR(red.getX(), 14, 2) << red.toString();
    EXPECT_NEAR(red.getY(), 114, 2) << red.toString();
    EXPECT_NEAR(red.getRight(), 157, 2) << red.toString();
    EXPECT_NEAR(red.getBottom(), 157, 2) << red.toString();

    // A click on column 2 of the first row sets its bit and the cell paints frame 1.
    auto* row = m_skin.Widget<MatrixLine>("Row 1");
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(Morvane::Testing::IsNear(PaintComponent(*row).getPixelAt(2 * 13 + 11, 6), kOff));
    mouse.Click({ 220 + 29, 5 });
    EXPECT_FLOAT_EQ(m_parameters.Value(3), 4.0f);
    EXPECT_TRUE(Morvane::Testing::IsNear(PaintComponent(*row).getPixelAt(2 * 13 + 11, 6), kOn));

    // The crosshair follows the mouse over the rows.
    auto* grid = m_skin.Widget<MatrixHighlight>("Grid");
    ASSERT_NE(grid, nullptr);
    mouse.MoveTo({ 220 + 30, 20 });
    EXPECT_EQ(grid->GetHoveredColumn(), 2);
    EXPECT_EQ(grid->GetHoveredLine(), 1);
    const juce::Image image = PaintComponent(m_skin.Root());
    const juce::Colour hover(226, 112, 53);
    EXPECT_EQ(image.getPixelAt(220 + 35, 22), hover);
    EXPECT_EQ(image.getPixelAt(220 + 10, 23), hover);
}

} // namespace RoutingEndToEndTests
