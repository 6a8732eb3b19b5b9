// The patch bay: cables drawn from the inputs' parameters, re-patching by dragging between
// jacks, and the skin errors of its jacks and binding.

#include "ui/graphics/CableManager.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"

#include "GraphicsFixture.h"

#include <gtest/gtest.h>

namespace CableManagerTests {

using namespace Morvane::JuceMorvaneLib;
using Morvane::Testing::PaintComponent;

// The defaults give a bay that builds: two inputs bound to parameters 1 and 2, and four outputs.
// Each argument lets a test spoil one part of it, with lastOutput changing the title of the fourth
// output jack.
std::string Bay(const std::string& attributes = R"(nb-inputs="2" nb-outputs="4" none-index="0")",
                const std::string& extraChildren = "", const std::string& lastOutput = "Patch Out 4")
{
    return R"(<components x="0" y="0" w="400" h="200"><cablemanager title="Patch" x="0" y="0" w="200" h="100" )" +
           attributes + R"(>
        <multiple_params param="1"/><multiple_params param="2"/>)" +
           Morvane::Testing::GraphicsFixture::PatchJacks(lastOutput) + extraChildren + "</cablemanager></components>";
}

bool IsCableRed(juce::Colour c)
{
    // Opacity may be anything above zero, so the soft edges of a line count as cable too.
    return c.getAlpha() > 0 && c.getRed() == 255 && c.getGreen() == 0 && c.getBlue() == 0;
}

class Cables : public Morvane::Testing::GraphicsFixture
{
protected:
    // The first input's item count can differ from the four output jacks, which lets a test select
    // an item that has no jack. Gives null when the skin does not build.
    CableManager* BuildBay(float input1, float input2, int items1 = 4)
    {
        DefineItems(1, items1, input1);
        DefineItems(2, 4, input2);
        if (!m_skin.Build(Bay()))
            return nullptr;
        return m_skin.Widget<CableManager>("Patch");
    }
};

TEST_F(Cables, EachPatchIsARedLineBetweenTheJacksCentres)
{
    struct Case
    {
        float value;
        int items;
        // Item k belongs to the jack titled k + 1. The rectangle runs from just outside the
        // input's centre at (15, 15) to just outside the output's centre.
        juce::Rectangle<int> red; // empty: no cable
    };
    const Case cases[] = {
        { 0.5f, 4, { 14, 14, 143, 43 } },  // item 2: Patch Out 3 at (155, 55)
        { 1.0f, 4, { 14, 14, 143, 63 } },  // trunc(4) held to item 3: Patch Out 4 at (155, 75)
        { 0.25f, 4, {} },                  // item 1 never draws
        { 0.0f, 4, {} },
        { 1.0f, 6, {} },                   // item 5 has no output jack
    };
    for (const Case& c : cases)
    {
        // The second input stays at 0, the none-index, so any red found belongs to the first
        // input's cable.
        CableManager* bay = BuildBay(c.value, 0.0f, c.items);
        ASSERT_NE(bay, nullptr);
        const juce::Rectangle<int> red = Morvane::Testing::BoundsOfPixels(PaintComponent(*bay), IsCableRed);
        if (c.red.isEmpty())
            EXPECT_TRUE(red.isEmpty()) << c.value << " of " << c.items << ": " << red.toString();
        else
            EXPECT_LE((red.getPosition() - c.red.getPosition()).getDistanceFromOrigin() +
                          (red.getBottomRight() - c.red.getBottomRight()).getDistanceFromOrigin(),
                      2.0f)
                << c.value << " of " << c.items << ": " << red.toString();
    }

    CableManager* bay = BuildBay(0.5f, 0.0f);
    // The value is still 0.5, which drew a cable in the first case above, so hiding the jack is
    // what removes it.
    m_skin.Widget("Patch Out 3")->setVisible(false);
    EXPECT_TRUE(Morvane::Testing::BoundsOfPixels(PaintComponent(*bay), IsCableRed).isEmpty())
        << "a hidden jack hides its cables";
}

TEST_F(Cables, DraggingBetweenJacksRepatches)
{
    CableManager* bay = BuildBay(0.5f, 0.0f);
    ASSERT_NE(bay, nullptr);
    Morvane::Testing::MouseDriver mouse(m_skin.Root());
    m_parameters.ClearCalls();

    // Pulled out of an input: none-index at once, whatever the drop.
    mouse.Down({ 15, 15 });
    mouse.DragTo({ 80, 90 });
    // Checked before the button is released: the input is unplugged by the drag itself, with item
    // 0 written as value 0.
    EXPECT_EQ(Writes(), std::vector<std::string>({ "SetValue(1, 0, false)" }));
    EXPECT_EQ(bay->GetDragMode(), CableManager::CableDragMode::FromInput);
    // The loose cable should reach from the jack at x 15 down to the mouse at y 90.
    const juce::Rectangle<int> dragged = Morvane::Testing::BoundsOfPixels(PaintComponent(*bay), IsCableRed);
    EXPECT_LE(dragged.getX(), 16);
    EXPECT_GE(dragged.getBottom(), 89) << "the cable follows the mouse";
    mouse.Up({ 80, 90 });
    EXPECT_EQ(bay->GetDragMode(), CableManager::CableDragMode::None);
    // Dropping on an empty spot does not restore the old patch, and with the other input at 0 no
    // red is left.
    EXPECT_EQ(m_parameters.Value(1), 0.0f);
    EXPECT_TRUE(Morvane::Testing::BoundsOfPixels(PaintComponent(*bay), IsCableRed).isEmpty());

    struct Drop
    {
        juce::Point<int> from;
        juce::Point<int> to;
        int parameter;
        float value;
    };
    // An item is written as item / (items - 1), so Patch Out 3, item 2 of 4, is 2/3. Reading it
    // back gives trunc(2/3 * 4) = 2, the same item.
    const Drop drops[] = {
        { { 155, 75 }, { 15, 55 }, 2, 1.0f },        // Patch Out 4 onto Patch In 2: 3 / (4 - 1)
        { { 15, 15 }, { 155, 55 }, 1, 2.0f / 3.0f }, // Patch In 1 onto Patch Out 3
    };
    for (const Drop& drop : drops)
    {
        m_parameters.ClearCalls();
        mouse.Down(drop.from);
        mouse.DragTo(drop.to);
        mouse.Up(drop.to);
        EXPECT_NEAR(m_parameters.Value(drop.parameter), drop.value, 1e-6);
        ASSERT_FALSE(Writes().empty());
        // Just the last write is examined, because a drag out of an input first writes the
        // none-index and then the new patch.
        EXPECT_TRUE(Writes().back().ends_with("false)")) << Writes().back();
    }

    // An output dropped on an output, or a click without a drag, changes nothing.
    m_parameters.ClearCalls();
    mouse.Down({ 155, 15 });
    mouse.DragTo({ 155, 35 });
    mouse.Up({ 155, 35 });
    // Patch In 2 still holds the cable from the first drop, so a click that unplugged it would
    // show up as a write.
    mouse.Click({ 15, 55 });
    EXPECT_TRUE(Writes().empty());
}

TEST_F(Cables, ItemsAndValues)
{
    struct Case
    {
        int items;
        float value;
        int item;
    };
    // The value times the count is cut to a whole number and held to the items: 1.0 gives 4, held
    // to 3, and -1.0 gives -4, held to 0. A NaN counts as 0, and with no items the answer is -1.
    const Case cases[] = { { 4, 0.5f, 2 }, { 4, 1.0f, 3 }, { 4, 0.25f, 1 }, { 4, -1.0f, 0 },
                           { 4, std::nanf(""), 0 }, { 1, 0.7f, 0 }, { 0, 0.5f, -1 } };
    for (const Case& c : cases)
        EXPECT_EQ(CableManager::ItemOfValue(c.items, c.value), c.item) << c.items << " " << c.value;
    EXPECT_EQ(CableManager::ValueOfItem(4, 3), 1.0f);
    // With one item the divisor items - 1 would be 0, so this case needs its own answer.
    EXPECT_EQ(CableManager::ValueOfItem(1, 0), 0.0f) << "one item always writes 0";
}

TEST_F(Cables, SkinErrors)
{
    DefineItems(1, 4, 0.0f);
    DefineItems(2, 4, 0.0f);
    DefineItems(3, 4, 0.0f);
    struct Case
    {
        std::string skin;
        const char* error;
    };
    // Each skin differs from a valid bay in one respect. The misspelt title has a digit zero for
    // the letter O, so the number of jacks is right and just the lookup by title fails. With
    // nb-inputs at 3 the jacks no longer add up either, yet the expected message is the one about
    // parameters.
    const Case cases[] = {
        { Bay(R"(nb-inputs="2" nb-outputs="4" none-index="0")",
              R"(<smartcomponent title="Patch Out 5" x="0" y="0" w="5" h="5"/>)"),
          "Cable Manager - Wrong number of cable inputs / outputs" },
        { Bay(R"(nb-inputs="2" nb-outputs="4" none-index="0")", "", "Patch 0ut 4"),
          "Cable Manager - Child not found: Patch Out 4" },
        { Bay(R"(nb-inputs="3" nb-outputs="4" none-index="0")"),
          "Cable Manager - The number of cable inputs does not match the number of parameters" },
        { Bay(R"(nb-inputs="2" none-index="0")"), "Attribute (nb-outputs) required not defined" },
        { Bay(R"(nb-inputs="2" nb-outputs="4")"), "Attribute (none-index) required not defined" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_skin.BuildError(c.skin), c.error);
}

} // namespace CableManagerTests
