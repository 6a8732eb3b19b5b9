// The three-point modulation curve: its painting, which point a press picks (and the ties),
// the unclamped jump at the press and the clamped drag, and its skin errors.

#include "ui/graphics/ModulationCurve.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"

#include "GraphicsFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace Morvane::JuceMorvaneLib;
using Morvane::Testing::PaintComponent;

// Builds one 221 by 221 curve from a skin and drives it with a mouse. The fixture's parameter
// object plays both parts: tests set the points through it, then read back the values and the
// ordered call log that a gesture leaves. In pixels the model's x 0..1 covers columns 11..211 and
// its y 1..-1 covers rows 10..210, so the same pixel distance counts twice as much in y as in x.
class ModCurve : public Morvane::Testing::GraphicsFixture
{
protected:
    // Roles: 1 left height, 2 middle x, 3 middle height, 4 right height.
    ModulationCurve* BuildCurve(float left, float middleX, float middleY, float right, const std::string& attributes = {})
    {
        // The four parameters are defined before the skin is built, since the skin's children
        // refer to them by id.
        m_parameters.Define(1, "Left", left);
        m_parameters.Define(2, "Middle x", middleX);
        m_parameters.Define(3, "Middle y", middleY);
        m_parameters.Define(4, "Right", right);
        if (!m_skin.Build(Skin(attributes)))
            return nullptr;
        // The driver holds on to the root of the skin just built, so it has to be made after Build
        // and replaced with each new skin.
        m_mouse = std::make_unique<Morvane::Testing::MouseDriver>(m_skin.Root());
        return m_skin.Widget<ModulationCurve>("M");
    }

    // The count lets a test bind fewer ids than the four roles; the ids run from 1 in role order.
    static std::string Skin(const std::string& attributes, int count = 4)
    {
        std::string children;
        for (int i = 1; i <= count; ++i)
            children += R"(<multiple_params param=")" + std::to_string(i) + R"("/>)";
        return R"(<components x="0" y="0" w="400" h="400"><modulation-curve title="M" x="0" y="0" w="221" h="221" )" +
               attributes + ">" + children + "</modulation-curve></components>";
    }

    void Press(juce::Point<int> pixel) { m_mouse->Down(pixel); }

    // Empty until BuildCurve succeeds, so Press must not be called before it.
    std::unique_ptr<Morvane::Testing::MouseDriver> m_mouse;
};

TEST_F(ModCurve, AMiddlePointHalfwayDrawsAStraightFallingLineInGrey)
{
    ModulationCurve* curve = BuildCurve(1.0f, 0.5f, 0.0f, -1.0f);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(juce::Point<int>(curve->PixelX(0.0f), curve->PixelY(1.0f)), juce::Point<int>(11, 10));
    EXPECT_EQ(juce::Point<int>(curve->PixelX(1.0f), curve->PixelY(-1.0f)), juce::Point<int>(211, 210));
    const juce::Image image = PaintComponent(*curve);
    const juce::Colour grey(144, 144, 144);
    // Both pixels lie on y = 1 - 2x: column 61 is x 0.25 and row 60 is y 0.5, column 161 is x 0.75
    // and row 160 is y -0.5.
    for (const juce::Point<int> onLine : { juce::Point<int>(61, 60), juce::Point<int>(161, 160) })
    {
        EXPECT_GT(image.getPixelAt(onLine.x, onLine.y).getAlpha(), 60) << onLine.toString();
        // The line's pixels may be partly transparent, so alpha is forced to full and the colour
        // alone is compared.
        EXPECT_TRUE(Morvane::Testing::IsNear(image.getPixelAt(onLine.x, onLine.y).withAlpha(1.0f), grey, 3));
    }
    EXPECT_EQ(image.getPixelAt(161, 60).getAlpha(), 0) << "no bend above the line";
    EXPECT_GT(image.getPixelAt(111, 110).getAlpha(), 0) << "the x axis";

    // Dragging the middle point bends the curve toward it.
    m_mouse->Down({ 111, 110 });
    // Column 151, row 30 is the model point (0.7, 0.8), well above the old straight line, which
    // therefore no longer crosses (61, 60).
    m_mouse->DragTo({ 151, 30 });
    m_mouse->Up({ 151, 30 });
    const juce::Image bent = PaintComponent(*curve);
    EXPECT_EQ(bent.getPixelAt(61, 60).getAlpha(), 0);
    EXPECT_GT(Morvane::Testing::CountPixels(bent, { 100, 40, 40, 40 }, [](juce::Colour p) { return p.getAlpha() > 60; }), 0);
}

TEST_F(ModCurve, APressPicksTheNearestPointTiesToTheEarlier)
{
    ModulationCurve* curve = BuildCurve(0.0f, 0.5f, 0.0f, 0.0f);
    ASSERT_NE(curve, nullptr);
    struct Case
    {
        const char* what;
        juce::Point<int> pixel;
        // The number GetSelectedPoint reports: 1 for the left point, 2 for the middle one.
        int picked;
    };
    const Case cases[] = {
        { "left and middle equally far", { 31, 110 }, 1 },
        { "middle and right equally far", { 191, 110 }, 2 },
    };
    for (const Case& c : cases)
    {
        // The points are placed from the press's own model position, not from typed decimals, so
        // rounding in ToModel cannot upset the tie.
        const juce::Point<float> m = curve->ToModel(c.pixel);
        // Both points at the press height; the middle one mirrored through the press.
        m_parameters.Write(1, m.y);
        m_parameters.Write(3, m.y);
        m_parameters.Write(4, m.y);
        // For the press at column 31, x is 0.1: the left point sits at 0 and the middle goes to
        // 0.2. At column 191, x is 0.9: the middle goes to 0.8 and the right point sits at 1. Both
        // distances are 0.1, inside the reach.
        m_parameters.Write(2, c.picked == 1 ? 2.0f * m.x : 2.0f * m.x - 1.0f);
        Press(c.pixel);
        EXPECT_EQ(curve->GetSelectedPoint(), c.picked) << c.what;
        m_mouse->Up(c.pixel);
    }

    // Exactly on the left point.
    m_parameters.Write(1, curve->ToModel({ 11, 60 }).y);
    // Moves the middle point back to x 0.5, away from the left edge, so that the left point is the
    // sole candidate there.
    m_parameters.Write(2, 0.5f);
    Press({ 11, 60 });
    EXPECT_EQ(curve->GetSelectedPoint(), 1);
    m_mouse->Up({ 11, 60 });

    // Farther than √0.02 from all three: nothing picked, nothing written.
    m_parameters.ClearCalls();
    // The press is at (0.5, 0.8), which is 0.8 above the middle point and about 0.58 from the left
    // one.
    Press({ 111, 30 });
    EXPECT_EQ(curve->GetSelectedPoint(), -1);
    m_mouse->DragTo({ 120, 40 });
    m_mouse->Up({ 120, 40 });
    EXPECT_TRUE(m_parameters.Calls().empty());

    curve->setEnabled(false);
    // The left point still lies exactly under this pixel, so being disabled is the one reason it
    // is not picked. The log has not been cleared since the missed press, so the last check covers
    // both gestures.
    Press({ 11, 60 });
    EXPECT_EQ(curve->GetSelectedPoint(), -1) << "a disabled curve ignores the press";
    m_mouse->Up({ 11, 60 });
    EXPECT_TRUE(m_parameters.Calls().empty());
}

TEST_F(ModCurve, ThePressWritesUnclampedAndTheDragHoldsWithinTheAxes)
{
    ModulationCurve* curve = BuildCurve(1.0f, 0.5f, 0.0f, -1.0f);
    ASSERT_NE(curve, nullptr);
    m_parameters.ClearCalls();
    // Row 0 is y 1.1, ten rows above the axis top. The left point at y 1 is 0.1 away, near enough
    // to be picked.
    Press({ 11, 0 });
    EXPECT_EQ(curve->GetSelectedPoint(), 1);
    EXPECT_NEAR(m_parameters.Value(1), 1.1f, 1e-5) << "above the axes, as pressed";
    m_mouse->DragTo({ 11, 1 });
    // Row 1 would be y 1.09; a drag holds it at 1, so the first movement pulls back the value the
    // press had let through.
    EXPECT_EQ(m_parameters.Value(1), 1.0f);
    m_mouse->Up({ 11, 1 });
    EXPECT_EQ(m_parameters.Calls().front(), "BeginEdit(1)");
    EXPECT_EQ(m_parameters.Calls().back(), "EndEdit(1)");
    for (const std::string& write : Writes())
        EXPECT_TRUE(write.ends_with(", false)")) << write;

    m_parameters.ClearCalls();
    Press({ 111, 110 });
    EXPECT_EQ(curve->GetSelectedPoint(), 2);
    // Far outside the view: unheld, this would be about x 1.945 and y -1.9.
    m_mouse->DragTo({ 400, 300 });
    EXPECT_EQ(m_parameters.Value(2), 1.0f) << "the middle point stops at x 1";
    EXPECT_EQ(m_parameters.Value(3), -1.0f);
    m_mouse->Up({ 400, 300 });
    // The middle point owns two parameters, so both edits open before the first write and both
    // close after the last one, in the same order.
    const auto& calls = m_parameters.Calls();
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 2),
              std::vector<std::string>({ "BeginEdit(2)", "BeginEdit(3)" }));
    EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
              std::vector<std::string>({ "EndEdit(2)", "EndEdit(3)" }));
}

TEST_F(ModCurve, ABindingOfFewerThanFourIdsIsASkinError)
{
    EXPECT_NE(m_skin.BuildError(Skin("", 3)).find("M needs 4 parameters"), std::string::npos);
    // Same straight line as in the first test, so pixel (61, 60) is known to be on the curve; here
    // the skin's colour replaces the default grey.
    ModulationCurve* curve = BuildCurve(1.0f, 0.5f, 0.0f, -1.0f, R"(color="ff20c040")");
    ASSERT_NE(curve, nullptr);
    const juce::Image image = PaintComponent(*curve);
    EXPECT_TRUE(Morvane::Testing::IsNear(image.getPixelAt(61, 60).withAlpha(1.0f), juce::Colour(0xff20c040), 3));
}

} // namespace
