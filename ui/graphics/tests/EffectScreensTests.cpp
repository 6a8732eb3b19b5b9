// The effect screens: the distortion's drive and curve, the galaxy's trail, the reverb's box.

#include "ui/graphics/EffectScreens.h"
#include "ui/testing/Painting.h"

#include "GraphicsFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace Morvane::JuceMorvaneLib;
using Morvane::Testing::PaintComponent;

// Builds the skin text around one node titled "Screen" at the origin of a 400 x 200 root. It binds
// ids 1 to ids in order, so that count alone decides how many parameters the node offers. The
// attributes are pasted into the opening tag as they are, so they must be well-formed or empty.
std::string Screen(const char* node, int ids, const std::string& attributes, int w = 200, int h = 100)
{
    std::string skin = std::string(R"(<components x="0" y="0" w="400" h="200"><)") + node +
                       R"( title="Screen" x="0" y="0" w=")" + std::to_string(w) + R"(" h=")" + std::to_string(h) +
                       R"(" )" + attributes + ">";
    for (int id = 1; id <= ids; ++id)
        skin += R"(<multiple_params param=")" + std::to_string(id) + R"("/>)";
    return skin + "</" + node + "></components>";
}

class Screens : public Morvane::Testing::GraphicsFixture
{
protected:
    Screens()
    {
        // Four parameters cover the largest binding here, the galaxy's. The reverb tests use the
        // first two, the distortion the first.
        for (int id = 1; id <= 4; ++id)
            m_parameters.Define(id, "S" + std::to_string(id), 0.0f);
    }

    template <class View>
    View* Build(const char* node, int ids, const std::string& attributes, int w = 200, int h = 100)
    {
        // A failed build gives null, so each test asserts the pointer before using it.
        if (!m_skin.Build(Screen(node, ids, attributes, w, h)))
            return nullptr;
        return m_skin.Widget<View>("Screen");
    }

    static int Opaque(const juce::Image& image, juce::Rectangle<int> area)
    {
        // Any alpha above 0 counts, so soft edges count as drawn and a result of 0 means a fully
        // empty area.
        return Morvane::Testing::CountPixels(image, area, [](juce::Colour c) { return c.getAlpha() > 0; });
    }
};

TEST(DistortionScreenMaths, DriveBoxAndCurve)
{
    struct Case
    {
        float value;
        float drive;
    };
    // The factors run from 1 to 6 but not on a straight line: 1 + 5 x 0.05 would be 1.25, where
    // 1.1 is expected. Values outside 0..1 hold at the ends and NaN counts as 0. The last case is
    // the largest float below 1 and must not fall off the end of the curve.
    const Case cases[] = { { 0.0f, 1.0f }, { 0.05f, 1.1f }, { 0.95f, 5.725f }, { 1.0f, 6.0f }, { -0.1f, 1.0f },
                           { 7.0f, 6.0f }, { std::nanf(""), 1.0f }, { 0.99999994f, 6.0f } };
    for (const Case& c : cases)
        EXPECT_NEAR(DistortionScreen::DriveFactor(c.value), c.drive, 1e-5f) << c.value;

    // The box leaves 14 pixels free at the left and 14 at the bottom: 114 - 14 = 100 and 94 - 14 =
    // 80.
    const juce::Rectangle<int> box = DistortionScreen::BoxOf(114, 94);
    EXPECT_EQ(box, juce::Rectangle<int>(14, 0, 100, 80));
    const auto points = DistortionScreen::CurvePoints(1.0f, box);
    ASSERT_EQ(points.size(), 100u) << "99 segments";
    // tanh(1) is about 0.762, so the first point lies at 1.762 x 40 = 70.46, cut to 70. The 40 is
    // half the box height.
    EXPECT_EQ(points.front(), juce::Point<float>(14.0f, std::trunc((std::tanh(1.0f) + 1.0f) * 40.0f)));
    EXPECT_LT(points.back().y, 10.0f) << "down to the top right";
    // A width of 14 leaves a box 0 pixels wide, and such a box must give no points.
    EXPECT_TRUE(DistortionScreen::CurvePoints(6.0f, DistortionScreen::BoxOf(14, 94)).empty());
}

TEST_F(Screens, TheDistortionScreenDrawsItsCurveInTheBoxOnly)
{
    auto* view = Build<DistortionScreen>("distortion-screen", 1, R"(text-color="ffffffff")", 114, 94);
    ASSERT_NE(view, nullptr);
    // At full drive the curve starts near 2 x 40 = 80, cut to row 79, inside the window of rows 74
    // to 79 counted below.
    m_parameters.Write(1, 1.0f);
    const juce::Image image = PaintComponent(*view);
    EXPECT_GT(Opaque(image, { 16, 74, 10, 6 }), 0) << "the curve's low left";
    // The window ends at column 11, short of the box at 14, so ink in it belongs to the label and
    // not to the curve.
    EXPECT_GT(Opaque(image, { 0, 0, 12, 80 }), 0) << "Output";

    view = Build<DistortionScreen>("distortion-screen", 1, "", 114, 94);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(Opaque(PaintComponent(*view), { 0, 0, 114, 94 }), 0) << "no text colour: nothing visible";
}

TEST_F(Screens, TheGalaxyTrailFadesPerNoticeAndAResizeErasesIt)
{
    // Both results depend on the squared length. Here it is 0.01, which gives 2 - 0.01 = 1.99 and
    // 1 - 0.01 / 3; the full diagonal below has 2, which brings the thickness to 0 and the alpha
    // to 1/3.
    const auto segment = GalaxyScreen::SegmentBetween({ 0.2f, 0.5f }, { 0.2f, 0.6f });
    EXPECT_NEAR(segment.thickness, 1.99f, 1e-6f);
    EXPECT_NEAR(segment.alpha, 1.0f - 0.01f / 3.0f, 1e-6f);
    const auto jump = GalaxyScreen::SegmentBetween({ 0.0f, 0.0f }, { 1.0f, 1.0f });
    EXPECT_NEAR(jump.thickness, 0.0f, 1e-6f);
    EXPECT_NEAR(jump.alpha, 1.0f / 3.0f, 1e-6f);

    auto* view = Build<GalaxyScreen>("galaxy-screen", 4, R"(line-color="ff40ff40")", 104, 104);
    ASSERT_NE(view, nullptr);
    // A dot at the centre, then the point moves to the top left corner and stays.
    m_parameters.Write(1, 0.5f);
    // Each write is a notice of its own, so the point moves along one axis at a time: (0.5, 1),
    // (0.5, 0.5), (0, 0.5), then (0, 0). The second parameter is flipped, as y grows downwards on
    // the screen.
    m_parameters.Write(2, 0.5f);
    m_parameters.Write(1, 0.0f);
    m_parameters.Write(2, 1.0f);
    // The centre is read after the last move, so the loop below measures its own twenty fades
    // alone.
    const int start = view->GetTrail().getPixelAt(52, 52).getAlpha();
    ASSERT_GT(start, 100);
    // Parameter 3 does not move the point, yet each write still fades the trail by a factor of
    // 0.99. 0.99 to the power 20 is about 0.818, so an alpha of 255 would come to about 209 before
    // rounding losses.
    for (int i = 0; i < 20; ++i)
        m_parameters.Write(3, 1.0f);
    // Each fade loses up to one unit to 8-bit rounding.
    EXPECT_NEAR(view->GetTrail().getPixelAt(52, 52).getAlpha(), start * std::pow(0.99, 20) - 10.0, 11.0);
    EXPECT_EQ(view->GetPoint(), juce::Point<float>(0.0f, 0.0f)) << "y 1 is the top";

    const juce::Image image = PaintComponent(*view);
    EXPECT_EQ(image.getPixelAt(52, 40).getGreen(), 255) << "the trail in the line colour";

    view->setSize(100, 100);
    EXPECT_EQ(Opaque(view->GetTrail(), view->GetTrail().getBounds()), 0);
    // Axis values beyond -1..1 are held before acos.
    m_parameters.Write(3, 5.0f);
    m_parameters.Write(4, std::nanf(""));
    EXPECT_GT(Opaque(PaintComponent(*view), { 0, 0, 100, 100 }), 0);
}

TEST_F(Screens, GalaxyNoticesBeforeTheFirstResizeOnlyMoveThePoint)
{
    // Made without a skin, the view has no size yet and so no trail image; a notice must cope with
    // that.
    GalaxyScreen view("Galaxy", juce::Colours::white, &m_parameters, { ParamId{1}, ParamId{2}, ParamId{3}, ParamId{4} });
    m_parameters.Write(1, 0.25f);
    EXPECT_FALSE(view.GetTrail().isValid());
    EXPECT_EQ(view.GetPoint(), juce::Point<float>(0.25f, 1.0f));
}

TEST_F(Screens, TheReverbBoxFollowsSizeAndFill)
{
    // At size 0 the front is half of the 180 x 90 it reaches at 1. The back is 0.9 of the front:
    // 81 wide, and 40.5 cut to 40 high.
    const ReverbScreen::Box small = ReverbScreen::BoxOf(0.0f, 200, 100);
    EXPECT_EQ(small.front, juce::Rectangle<int>(50, 30, 90, 45));
    EXPECT_EQ(small.back, juce::Rectangle<int>(69, 25, 81, 40));
    const ReverbScreen::Box whole = ReverbScreen::BoxOf(1.0f, 200, 100);
    EXPECT_EQ(whole.front, juce::Rectangle<int>(0, 10, 180, 90));
    EXPECT_EQ(ReverbScreen::BoxOf(9.0f, 200, 100).front, whole.front) << "held at 1";

    auto* view = Build<ReverbScreen>("reverb-screen", 2, R"(color="ffff0000")");
    ASSERT_NE(view, nullptr);
    // Parameter 2 is the fill. Parameter 1 stays at 0, so the small box from above is painted, and
    // (90, 50) lies inside its front.
    m_parameters.Write(2, 1.0f);
    juce::Image image = PaintComponent(*view);
    EXPECT_NEAR(image.getPixelAt(90, 50).getAlpha(), 127, 2);
    m_parameters.Write(2, 0.0f);
    image = PaintComponent(*view);
    EXPECT_EQ(image.getPixelAt(90, 50).getAlpha(), 0) << "fill 0: the outline only";
    // Column 50 is the left edge of the front box, so the outline must show there even without a
    // fill.
    EXPECT_GT(image.getPixelAt(50, 50).getAlpha(), 0);

    view = Build<ReverbScreen>("reverb-screen", 2, "");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetColour(), juce::Colour(128, 128, 128));
}

TEST_F(Screens, BindingsWithTooFewIdsAreRefused)
{
    EXPECT_EQ(m_skin.BuildError(Screen("galaxy-screen", 3, "")), "Screen needs 4 parameters");
    EXPECT_EQ(m_skin.BuildError(Screen("reverb-screen", 1, "")), "Screen needs 2 parameters");
    // The wording of the colour error is left open; the check is that the build fails at all.
    EXPECT_NE(m_skin.BuildError(Screen("reverb-screen", 2, R"(color="#zz")")), "nothing thrown");
}

} // namespace
