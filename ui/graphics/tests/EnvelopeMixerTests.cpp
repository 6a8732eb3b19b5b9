// The envelope mixer: the diamond's corners as painted, grabbing (reach, ties), dragging at
// both precisions and past the edges, the held point's corner weights, the point images and
// the skin's errors.

#include "ui/graphics/EnvelopeMixer.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/testing/RecordingListener.h"

#include "GraphicsFixture.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace Morvane::JuceMorvaneLib;
using Morvane::Testing::PaintComponent;

const juce::Colour kLine(EnvelopeMixer::kLineColour);

// Five points share ten parameters: point k has its x at id 2k - 1 and its y at id 2k. Place, X
// and Y count points from 1, as the view's selection does, while GetValue and the names in the
// skin errors count from 0.
class EnvelopeMixers : public Morvane::Testing::GraphicsFixture
{
protected:
    EnvelopeMixers()
    {
        for (int id = 1; id <= 10; ++id)
            m_parameters.Define(id, "P", 0.5f, 0.5f);
    }

    static std::string Binding(int count)
    {
        std::string binding;
        for (int id = 1; id <= count; ++id)
            binding += R"(<multiple_params param=")" + std::to_string(id) + R"("/>)";
        return binding;
    }

    static std::string Node(const std::string& attributes, int count = 10)
    {
        // The view is 200 x 200 at the root's origin, so its pixels are also the mouse positions
        // given to the root. A count below 10 gives an incomplete binding.
        return R"(<components x="0" y="0" w="400" h="200"><envelopemixer title="Mix" x="0" y="0" w="200" h="200" )" +
               attributes + ">" + Binding(count) + "</envelopemixer></components>";
    }

    EnvelopeMixer* Build(const std::string& attributes = "")
    {
        if (!m_skin.Build(Node(attributes)))
            return nullptr;
        return m_skin.Widget<EnvelopeMixer>("Mix");
    }

    // Point k (1 to 5) at (x, y).
    void Place(int point, float x, float y)
    {
        m_parameters.Write(2 * point - 1, x);
        m_parameters.Write(2 * point, y);
    }

    float X(int point) { return m_parameters.Value(2 * point - 1); }
    float Y(int point) { return m_parameters.Value(2 * point); }

    // Allows one pixel on each axis for rounding.
    static bool Near(juce::Point<int> a, juce::Point<int> b) { return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1; }
};

TEST_F(EnvelopeMixers, TheSquaresCornersAreTheDiamondsLeftTopRightAndBottom)
{
    EnvelopeMixer* mix = Build();
    ASSERT_NE(mix, nullptr);
    // The path round the square's edge draws the whole diamond.
    Place(1, 0.0f, 0.0f);
    // The points are joined in order, so the fifth has to repeat the first corner to close the
    // outline.
    Place(2, 1.0f, 0.0f);
    Place(3, 1.0f, 1.0f);
    Place(4, 0.0f, 1.0f);
    Place(5, 0.0f, 0.0f);
    const juce::Rectangle<int> drawn = Morvane::Testing::BoundsOfColour(PaintComponent(*mix), kLine, 40);
    // (x' - min) / span x 199: left 0.43 / 1.84, top 0.3 / 1.58, right 1.43 / 1.84, bottom 1.3 / 1.58.
    EXPECT_NEAR(drawn.getX(), 47, 1);
    EXPECT_NEAR(drawn.getY(), 38, 1);
    EXPECT_NEAR(drawn.getRight() - 1, 155, 1);
    EXPECT_NEAR(drawn.getBottom() - 1, 164, 1);
    // The square is turned by 45 degrees: x and y both move a point right, while x moves it up and
    // y down. For (0, 0) the column is 0.43 / 1.84 x 199 = 46.5, so about 47.
    EXPECT_TRUE(Near(mix->ValueToPixel(0.0f, 0.0f), { 47, 101 }));
    EXPECT_TRUE(Near(mix->ValueToPixel(1.0f, 0.0f), { 101, 38 }));
    EXPECT_TRUE(Near(mix->ValueToPixel(1.0f, 1.0f), { 155, 101 }));
    EXPECT_TRUE(Near(mix->ValueToPixel(0.0f, 1.0f), { 101, 164 }));
    float x = 0.0f;
    float y = 0.0f;
    ASSERT_TRUE(mix->PixelToValue({ 155, 101 }, x, y));
    // One pixel across is 1.84 / 199, about 0.009 in x and in y, so the tolerance allows about two
    // pixels.
    EXPECT_NEAR(x, 1.0f, 0.02f);
    EXPECT_NEAR(y, 1.0f, 0.02f);
}

TEST_F(EnvelopeMixers, APressGrabsTheNearestPointWithinReachTheLowerNumberOnATie)
{
    EnvelopeMixer* mix = Build();
    ASSERT_NE(mix, nullptr);
    Place(1, 0.2f, 0.2f);
    // Points 2 and 3 share one place on purpose, to force the tie.
    Place(2, 0.5f, 0.5f);
    Place(3, 0.5f, 0.5f);
    Place(4, 0.8f, 0.2f);
    Place(5, 0.8f, 0.8f);
    Morvane::Testing::RecordingListener listener;
    mix->AddListener(&listener);
    Morvane::Testing::MouseDriver mouse(m_skin.Root());

    m_parameters.ClearCalls();
    mouse.Down(mix->ValueToPixel(0.5f, 0.5f));
    EXPECT_EQ(mix->GetSelectedPoint(), 2) << "points 2 and 3 tie";
    // Ids 3 and 4 are the x and y of point 2; point 3 would have opened 5 and 6.
    EXPECT_EQ(m_parameters.Calls(), std::vector<std::string>({ "BeginEdit(3)", "BeginEdit(4)" }));
    mouse.Up(mix->ValueToPixel(0.5f, 0.5f));
    EXPECT_EQ(mix->GetSelectedPoint(), -1);
    EXPECT_EQ(m_parameters.Calls().back(), "EndEdit(4)");

    // Reach: within sqrt(0.013) of point 4, not beyond.
    EXPECT_TRUE(mix->GrabPoint(0.8f, 0.2f + 0.11f));
    EXPECT_EQ(mix->GetSelectedPoint(), 4);
    // The reach is compared as a squared distance: 0.11 squared is 0.0121 and inside 0.013, 0.12
    // squared is 0.0144 and outside. A failed grab also clears the earlier selection.
    EXPECT_FALSE(mix->GrabPoint(0.8f, 0.2f + 0.12f));
    EXPECT_EQ(mix->GetSelectedPoint(), -1);

    listener.Clear();
    m_parameters.ClearCalls();
    // The nearest place, (0.5, 0.5), has a squared distance of 0.0225 + 0.09 = 0.1125, well beyond
    // the reach.
    mouse.Down(mix->ValueToPixel(0.35f, 0.8f));
    EXPECT_EQ(mix->GetSelectedPoint(), -1);
    EXPECT_TRUE(m_parameters.Calls().empty());
    EXPECT_TRUE(std::any_of(listener.Notices().begin(), listener.Notices().end(),
                            [](const std::string& notice) { return notice.starts_with("clicked"); }))
        << "the press still reaches the listeners";
    // The drag ends right on point 1, which must still not be picked up: a point is grabbed at the
    // press, not on the way.
    mouse.DragTo(mix->ValueToPixel(0.2f, 0.2f));
    mouse.Up(mix->ValueToPixel(0.2f, 0.2f));
    EXPECT_TRUE(Writes().empty());
    // The listener is a local and goes before the fixture's view does, so it must be removed here.
    mix->RemoveListener(&listener);
}

TEST_F(EnvelopeMixers, ADragFollowsThePointerOrAFifthOfItAndStopsAtTheEdges)
{
    EnvelopeMixer* mix = Build();
    ASSERT_NE(mix, nullptr);
    Place(1, 0.5f, 0.5f);
    // The other four points wait far from the press, so point 1 is the one grabbed.
    Place(2, 0.9f, 0.9f);
    Place(3, 0.9f, 0.9f);
    Place(4, 0.9f, 0.9f);
    Place(5, 0.9f, 0.9f);
    Morvane::Testing::MouseDriver mouse(m_skin.Root());
    const juce::Point<int> press = mix->ValueToPixel(0.5f, 0.5f);
    float pressX = 0.0f;
    float pressY = 0.0f;
    float toX = 0.0f;
    float toY = 0.0f;
    const juce::Point<int> to = press + juce::Point<int>(20, -30);
    // The press pixel is rounded and does not map back to exactly 0.5. The expected movement is
    // therefore the difference of two mapped pixels, which is what allows a tolerance of 1e-5.
    ASSERT_TRUE(mix->PixelToValue(press, pressX, pressY));
    ASSERT_TRUE(mix->PixelToValue(to, toX, toY));

    mouse.Down(press);
    // Cleared after the press, so the record holds what the drag itself does.
    m_parameters.ClearCalls();
    mouse.DragTo(to);
    // One drag step writes both coordinates of the point, one call each.
    EXPECT_EQ(Writes().size(), 2u);
    for (const std::string& write : Writes())
        EXPECT_TRUE(write.ends_with(", false)")) << write;
    EXPECT_NEAR(X(1), 0.5f + (toX - pressX), 1e-5);
    EXPECT_NEAR(Y(1), 0.5f + (toY - pressY), 1e-5);
    EXPECT_TRUE(Near(mix->ValueToPixel(X(1), Y(1)), to)) << "the point stays under the pointer";
    EXPECT_EQ(mix->GetValue(0), X(1));
    mouse.Up(to);

    // Back to the start, so the fine drag is measured from 0.5 and not from where the first one
    // ended.
    Place(1, 0.5f, 0.5f);
    mouse.Down(press, juce::ModifierKeys::rightButtonModifier);
    mouse.DragTo(to);
    EXPECT_NEAR(X(1), 0.5f + (toX - pressX) / 5, 1e-5);
    EXPECT_NEAR(Y(1), 0.5f + (toY - pressY) / 5, 1e-5);
    mouse.Up(to);

    // Far past the top corner: X held at 1, Y at 0.
    Place(1, 0.5f, 0.5f);
    mouse.Down(press);
    // Straight up raises x and lowers y by equal amounts. Some 500 rows at about 0.008 each go far
    // past both limits, and each coordinate is held on its own.
    mouse.DragTo({ press.x, -400 });
    EXPECT_EQ(X(1), 1.0f);
    EXPECT_EQ(Y(1), 0.0f);
    mouse.Up({ press.x, -400 });
}

TEST_F(EnvelopeMixers, TheHeldPointsCornerWeightsArePrinted)
{
    // Each corner's share is a product of the two coordinates: left 0.75 x 0.5 = 0.375, top 0.25 x
    // 0.5 = 0.125, right 0.125 and bottom 0.375. The percentages are cut, not rounded, so 37 and
    // 12, and the four need not add up to 100.
    const auto labels = EnvelopeMixer::WeightLabels(0.25f, 0.5f, 200, 160);
    const struct
    {
        const char* text;
        int x;
        int baseline;
    } expected[] = { { "37%", 13, 83 }, { "12%", 100, 11 }, { "12%", 187, 83 }, { "37%", 100, 155 } };
    for (std::size_t i = 0; i < labels.size(); ++i)
    {
        EXPECT_EQ(labels[i].text, expected[i].text) << i;
        EXPECT_EQ(labels[i].x, expected[i].x) << i;
        EXPECT_EQ(labels[i].baseline, expected[i].baseline) << i;
    }

    EnvelopeMixer* mix = Build(R"(print-text="1")");
    ASSERT_NE(mix, nullptr);
    // With all points in one place, the lines between them shrink to that spot and put no ink near
    // the labels.
    for (int point = 1; point <= 5; ++point)
        Place(point, 0.25f, 0.5f);
    // Counts the labels that are visible. Each gets a 24 x 9 box around its anchor, and more than
    // 3 strong pixels in it count as text. The positions are worked out again for the real height
    // of 200.
    const auto inked = [&](const juce::Image& image) {
        int boxes = 0;
        for (const auto& label : EnvelopeMixer::WeightLabels(0.25f, 0.5f, 200, 200))
            boxes += Morvane::Testing::CountPixels(image, { label.x - 12, label.baseline - 8, 24, 9 },
                                                   [](juce::Colour c) { return c.getAlpha() > 120; }) > 3;
        return boxes;
    };
    EXPECT_EQ(inked(PaintComponent(*mix)), 0) << "no point held, no labels";
    Morvane::Testing::MouseDriver mouse(m_skin.Root());
    mouse.Down(mix->ValueToPixel(0.25f, 0.5f));
    ASSERT_EQ(mix->GetSelectedPoint(), 1);
    EXPECT_EQ(inked(PaintComponent(*mix)), 4);
    mouse.Up(mix->ValueToPixel(0.25f, 0.5f));
    EXPECT_EQ(inked(PaintComponent(*mix)), 0);

    // Without the flag nothing is printed, held or not.
    mix = Build();
    ASSERT_NE(mix, nullptr);
    // The new build has a new root, so it needs a driver of its own.
    Morvane::Testing::MouseDriver plainMouse(m_skin.Root());
    plainMouse.Down(mix->ValueToPixel(0.25f, 0.5f));
    ASSERT_EQ(mix->GetSelectedPoint(), 1);
    EXPECT_EQ(inked(PaintComponent(*mix)), 0);
    plainMouse.Up(mix->ValueToPixel(0.25f, 0.5f));
}

TEST_F(EnvelopeMixers, PointsAreDrawnWithTheirImagesTheHeldOneLit)
{
    // The image numbers start at 2, so point 1 uses "2" and point 5 uses "6".
    const char* names[] = { "2", "3", "4", "5", "6" };
    for (int k = 0; k < 5; ++k)
    {
        // The blue part names the point and the red part the state: point 3 is 0x000030 at rest
        // and 0xff0030 when held.
        m_resources.WritePng(std::string("pts/") + names[k] + "Off.png", 6, 6, juce::Colour(0xff000000u + 0x10u * (k + 1)));
        m_resources.WritePng(std::string("pts/") + names[k] + "On.png", 6, 6, juce::Colour(0xffff0000u + 0x10u * (k + 1)));
    }
    EnvelopeMixer* mix = Build(R"(img-path="pts/")");
    ASSERT_NE(mix, nullptr);
    // Neighbours are 0.1 apart, a squared distance of 0.01 and so within each other's reach. The
    // press on point 3 below therefore also shows that the nearest one wins.
    for (int point = 1; point <= 5; ++point)
        Place(point, 0.1f * point, 0.5f);
    const auto colourAt = [&](int point) {
        const juce::Point<int> at = mix->ValueToPixel(0.1f * point, 0.5f);
        return juce::Colour(PaintComponent(*mix).getPixelAt(at.x + 1, at.y + 1));
    };
    EXPECT_TRUE(Morvane::Testing::IsNear(colourAt(3), juce::Colour(0xff000030u)));
    Morvane::Testing::MouseDriver mouse(m_skin.Root());
    mouse.Down(mix->ValueToPixel(0.3f, 0.5f));
    ASSERT_EQ(mix->GetSelectedPoint(), 3);
    EXPECT_TRUE(Morvane::Testing::IsNear(colourAt(3), juce::Colour(0xffff0030u)));
    // Another point must keep its resting image while point 3 is held.
    EXPECT_TRUE(Morvane::Testing::IsNear(colourAt(5), juce::Colour(0xff000050u)));
    mouse.Up(mix->ValueToPixel(0.3f, 0.5f));

    // A missing image is not drawn; the lines still are.
    mix = Build(R"(img-path="nowhere/")");
    ASSERT_NE(mix, nullptr);
    // Any visible pixel will do, since without images it can come from the lines.
    EXPECT_GT(Morvane::Testing::CountPixels(PaintComponent(*mix), { 0, 0, 200, 200 },
                                            [](juce::Colour c) { return c.getAlpha() != 0; }),
              0);
}

TEST_F(EnvelopeMixers, SkinErrorsAndFallbacks)
{
    // Nine ids leave out the last y, which the message calls Y4 because it counts from 0. With no
    // ids at all, the first one missing, X0, is named.
    EXPECT_EQ(m_skin.BuildError(Node("", 9)), "EnvelopeMixer::Create : unable to find parameter attached to Y4");
    EXPECT_EQ(m_skin.BuildError(Node("", 0)), "EnvelopeMixer::Create : unable to find parameter attached to X0");
    EXPECT_EQ(m_skin.BuildError(Node(R"(print-text="yes")")),
              "Invalid argument for attribute print-text in node Mix: required 0 or 1");

    Morvane::Testing::LogCapture log({ "description" });
    EnvelopeMixer* mix = Build(R"(mouse-precision="0" mouse-precision-finetune="0")");
    ASSERT_NE(mix, nullptr);
    EXPECT_EQ(mix->GetCoarsePrecision(), -1);
    EXPECT_EQ(mix->GetFinePrecision(), -5);
    // One record for each of the two zeros. The count is read before the next build, which could
    // add more.
    EXPECT_EQ(log.Count(), 2u);
    mix = Build(R"(mouse-precision="-2" mouse-precision-finetune="x")");
    ASSERT_NE(mix, nullptr);
    // A negative value other than the default is taken as it is.
    EXPECT_EQ(mix->GetCoarsePrecision(), -2);
    EXPECT_EQ(mix->GetFinePrecision(), -5) << "no number reads as 0, which falls back";
}

} // namespace
