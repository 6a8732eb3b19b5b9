// The envelope editor: where its points, plateau, release and markers are painted in both looks,
// which point a press grabs, what a drag writes (and how finely), the release switch, a
// disabled view, and the skin errors of its node.

#include "ui/graphics/EnvelopeEditor.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/testing/RecordingListener.h"

#include "GraphicsFixture.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace EnvelopeEditorTests {

using namespace Morvane::JuceMorvaneLib;
using Morvane::Testing::IsNear;
using Morvane::Testing::PaintComponent;

// The colours expected in the painted image. Painted pixels are compared with them through a
// tolerance, as drawing may shift a channel slightly.
const juce::Colour kCompactLine(157, 167, 176);
const juce::Colour kMarker(226, 112, 53);

// Roles 0..11 are bound to ids 1..12.
enum Role
{
    // The order is the binding order: the level of P0, then time and level in turn for P1 to P4,
    // then the extra roles. Tests also spell ids out in call texts, such as "SetValue(6, " for
    // kT3, so a role moved or inserted here breaks those as well.
    kL0,
    kT1,
    kL1,
    kT2,
    kL2,
    kT3,
    kL3,
    kT4,
    kL4,
    kAltT4,
    kMarkerMode,
    kReleaseSwitch,
};

int IdOf(Role role)
{
    return static_cast<int>(role) + 1;
}

// The colour of test image k.
juce::Colour ImageColour(int k)
{
    // Twelve hues 30 degrees apart, so a sampled pixel tells which of the images was drawn there.
    return juce::Colour::fromHSV(static_cast<float>(k) / 12.0f, 0.9f, 0.9f, 1.0f);
}

// Holds a reference envelope that tests change before building a view. Building also creates the
// mouse driver, so m_mouse is null until BuildEditor has succeeded, and a test must build before
// it presses.
class Envelope : public Morvane::Testing::GraphicsFixture
{
protected:
    Envelope()
    {
        for (int role = 0; role < EnvelopeEditor::kRoles; ++role)
            m_parameters.Define(role + 1, "Env " + std::to_string(role));
        // The reference envelope: stages of 0.5, up to 1, a sustain of 0.5, down to 0.
        for (Role role : { kT1, kT2, kT3, kT4, kL3 })
            Set(role, 0.5f);
        // The other levels stay at 0. Times add up and the plateau takes 0.2, so the points are P0
        // (0, 0), P1 (0.5, 1), P2 (1, 0), P3 (1.5, 0.5) and P4 (2.2, 0).
        Set(kL1, 1.0f);
    }

    // Assigns the stored value directly, which suits the time before a build. Once a view exists,
    // tests use Write so that the view hears of the change.
    void Set(Role role, float value) { m_parameters.Parameter(IdOf(role)).value = value; }
    float Get(Role role) { return m_parameters.Value(IdOf(role)); }

    static std::string Children(int count = EnvelopeEditor::kRoles)
    {
        std::string children;
        for (int i = 1; i <= count; ++i)
            children += R"(<multiple_params param=")" + std::to_string(i) + R"("/>)";
        return children;
    }

    static std::string Skin(const std::string& attributes, int count = EnvelopeEditor::kRoles)
    {
        // The editor fills the root from its origin, so mouse positions given to the root are also
        // positions in the editor.
        return R"(<components x="0" y="0" w="400" h="200"><envelopeeditor title="E" x="0" y="0" w="400" h="200" )" +
               attributes + ">" + Children(count) + "</envelopeeditor></components>";
    }

    EnvelopeEditor* BuildEditor(const std::string& attributes)
    {
        if (!m_skin.Build(Skin(attributes)))
            return nullptr;
        // The driver is tied to one root, so each build needs a new one.
        m_mouse = std::make_unique<Morvane::Testing::MouseDriver>(m_skin.Root());
        return m_skin.Widget<EnvelopeEditor>("E");
    }

    // The twelve point and marker images, 6 x 6 each, under "env/".
    void WriteImages()
    {
        // Even indexes 0 to 8 are the resting images of P0 to P4 and the odd ones after them the
        // held images. Indexes 10 and 11 are the marker images.
        for (int k = 0; k < 12; ++k)
            m_resources.WritePng(std::string("env/") + EnvelopeEditor::kImageNames[k], 6, 6, ImageColour(k));
    }

    // The pixel of a point of the compact 400 x 200 view: the inverse of the mouse mapping,
    // rounded.
    static juce::Point<int> PressAt(float x, float level, int top = 7)
    {
        // The window starts at time -0.1 and is 4.42 wide; its top is level 1.05 and it is 1.088
        // high. For P3 at (1.5, 0.5) this gives 1.6 / 4.42 x 400 = 144.8, so 145, and 7 + 0.55 /
        // 1.088 x 193 = 104.6, so 105. The image look needs 20 as its top.
        return { static_cast<int>(std::lround((x + 0.1f) / 4.42f * 400.0f)),
                 static_cast<int>(std::lround(top + (1.05f - level) / 1.088f * static_cast<float>(200 - top))) };
    }

    std::unique_ptr<Morvane::Testing::MouseDriver> m_mouse;
};

TEST_F(Envelope, TheCompactLookDrawsPositionsOnTheValueAxis)
{
    EnvelopeEditor* editor = BuildEditor(R"(mode="1")");
    ASSERT_NE(editor, nullptr);
    // Time 0 is not at the left edge, because the window starts at -0.1: 0.1 / 4.42 x 400 is about
    // 9.
    EXPECT_EQ(juce::Point<int>(editor->PixelX(0.0f), editor->PixelY(0.0f)), juce::Point<int>(9, 192)) << "P0";
    EXPECT_EQ(juce::Point<int>(editor->PixelX(0.5f), editor->PixelY(1.0f)), juce::Point<int>(54, 16)) << "P1";
    const juce::Image image = PaintComponent(*editor);
    // The plateau runs from time 1.5 to 1.7, about columns 144 to 162, at the sustain level. The
    // strip stays inside it, and the empty pixel on the row above shows that the line is thin.
    EXPECT_TRUE(Morvane::Testing::AllPixelsNear(image, { 145, 104, 16, 1 }, kCompactLine)) << "the plateau";
    EXPECT_EQ(image.getPixelAt(150, 103).getAlpha(), 0);
    // The release is a quarter ellipse from the plateau's end down to P4, not a line.
    EXPECT_GT(Morvane::Testing::CountPixels(image, { 174, 165, 3, 3 }, [](juce::Colour p) { return p.getAlpha() > 60; }),
              0);
    // A straight release would run from about (162, 104) to (208, 192) and cross column 175 near
    // row 128. This window sits there and must stay empty.
    EXPECT_EQ(Morvane::Testing::CountPixels(image, { 173, 127, 5, 5 }, [](juce::Colour p) { return p.getAlpha() > 0; }),
              0);
    // The drop lines of P1..P4 (not P0) and the frame.
    EXPECT_GT(image.getPixelAt(54, 100).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(9, 150).getAlpha(), 0);
    EXPECT_TRUE(IsNear(image.getPixelAt(2, 100), juce::Colour(66, 74, 82)));

    // A release ending within 0.02 of the sustain level is a straight line: halfway along
    // it, not on the ellipse's corner.
    m_parameters.Write(IdOf(kL4), 0.49f);
    // The levels differ by 0.01, less than two rows, so the middle of the release at column 185
    // lies on row 105.
    const juce::Image flat = PaintComponent(*editor);
    EXPECT_GT(flat.getPixelAt(185, 105).getAlpha(), 60);
}

TEST_F(Envelope, MarkersSpanFromTheirAnchorToThePlateau)
{
    struct Case
    {
        // Modes 1 to 3 anchor the marker at P0, P1 and P2; modes 4 to 6 use the same anchors and
        // add a second marker. A secondRow of -1 says that none is expected. The anchor columns 9,
        // 54 and 99 stand for times 0, 0.5 and 1.
        float mode;
        bool compact;
        int firstRow;
        int secondRow;
        int anchorX;
    };
    WriteImages();
    // Compact look: rows 4 and 1; image look: rows 13 and 7 with "7.png" and "8.png".
    const Case cases[] = {
        { 1.0f, true, 4, -1, 9 },  { 4.0f, true, 4, 1, 9 },   { 2.0f, true, 4, -1, 54 },
        { 6.0f, true, 4, 1, 99 },  { 3.0f, false, 13, -1, 99 }, { 5.0f, false, 13, 7, 54 },
    };
    for (const Case& c : cases)
    {
        // Set before the build, so the new view starts out in this mode.
        Set(kMarkerMode, c.mode);
        EnvelopeEditor* editor = BuildEditor(c.compact ? R"(mode="1")" : R"(mode="0" img-path="env/")");
        ASSERT_NE(editor, nullptr);
        const juce::Image image = PaintComponent(*editor);
        // Time 1.5 is P3, where the plateau begins and the markers end.
        const int sx = editor->PixelX(1.5f);
        EXPECT_EQ(editor->PixelX(c.anchorX == 9 ? 0.0f : c.anchorX == 54 ? 0.5f : 1.0f), c.anchorX);
        // Halfway along the span the sample is clear of the images at its two ends, so it sees the
        // marker line itself.
        const int middle = (c.anchorX + sx) / 2;
        EXPECT_TRUE(IsNear(image.getPixelAt(middle, c.firstRow), kMarker)) << c.mode;
        if (c.secondRow >= 0)
        {
            EXPECT_TRUE(IsNear(image.getPixelAt(middle, c.secondRow), kMarker)) << c.mode;
        }
        else
        {
            // The row a second marker would use must be empty, or a single-marker mode would pass
            // while drawing both.
            EXPECT_EQ(image.getPixelAt(middle, c.compact ? 1 : 7).getAlpha(), 0) << c.mode;
        }
        if (!c.compact)
        {
            EXPECT_TRUE(IsNear(image.getPixelAt(sx, 13), ImageColour(10))) << "7.png ends the span";
            if (c.secondRow >= 0)
            {
                    EXPECT_TRUE(IsNear(image.getPixelAt(c.anchorX + 1, 7), ImageColour(11))) << "8.png starts the second";
            }
        }
    }
    Set(kMarkerMode, 0.0f);
    EnvelopeEditor* none = BuildEditor(R"(mode="1")");
    ASSERT_NE(none, nullptr);
    const juce::Image image = PaintComponent(*none);
    // Rows 0 to 5 hold both marker rows of the compact look, 1 and 4, so mode 0 must leave them
    // free of the marker colour.
    EXPECT_EQ(Morvane::Testing::CountPixels(image, { 0, 0, 400, 6 }, [](juce::Colour p) { return IsNear(p, kMarker); }), 0);
}

TEST_F(Envelope, TheImageLookCentresEachPointImageAndShowsTheGrabbedOneOn)
{
    WriteImages();
    EnvelopeEditor* editor = BuildEditor(R"(img-path="env/")");
    ASSERT_NE(editor, nullptr);
    // Uses the view's own mapping for painting, not PressAt, whose rounding can differ from it by
    // a pixel.
    const auto at = [&](int k) {
        const juce::Point<float> p = editor->PointAt(k);
        return juce::Point<int>(editor->PixelX(p.x), editor->PixelY(p.y));
    };
    juce::Image image = PaintComponent(*editor);
    for (int k = 0; k < 5; ++k)
        EXPECT_TRUE(IsNear(image.getPixelAt(at(k).x, at(k).y), ImageColour(2 * k))) << "P" << k;
    m_mouse->Down(PressAt(0.5f, 1.0f, 20));
    // The selection counts from 1 while points count from 0, so P1 reads as 2. No selection reads
    // as -1.
    ASSERT_EQ(editor->GetSelectedPoint(), 2);
    image = PaintComponent(*editor);
    EXPECT_TRUE(IsNear(image.getPixelAt(at(1).x, at(1).y), ImageColour(3))) << "3On.png while held";
    m_mouse->Up(PressAt(0.5f, 1.0f, 20));

    // Without "img-path" the lines are drawn from x 0 and no image.
    EnvelopeEditor* bare = BuildEditor("");
    ASSERT_NE(bare, nullptr);
    image = PaintComponent(*bare);
    EXPECT_GT(Morvane::Testing::CountPixels(image, { 0, 185, 3, 9 }, [](juce::Colour p) { return p.getAlpha() > 0; }), 0);
    EXPECT_EQ(Morvane::Testing::CountPixels(image, image.getBounds(),
                                            [](juce::Colour p) { return IsNear(p, ImageColour(0)); }),
              0);
}

TEST_F(Envelope, ADragWritesTimeThenLevelInsideOneGesture)
{
    EnvelopeEditor* editor = BuildEditor(R"(mode="1")");
    ASSERT_NE(editor, nullptr);
    m_parameters.ClearCalls();
    const juce::Point<int> p3 = PressAt(1.5f, 0.5f);
    m_mouse->Down(p3);
    EXPECT_EQ(editor->GetSelectedPoint(), 4);
    // A negative precision divides the movement by its size: -1 follows the pointer in full, -5
    // moves by a fifth.
    EXPECT_EQ(editor->GetPrecision(), -1);
    m_mouse->DragTo(p3 + juce::Point<int>(20, -19));
    const std::vector<std::string> writes = Writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_TRUE(writes[0].starts_with("SetValue(6, ") && writes[0].ends_with(", false)")) << writes[0];
    EXPECT_TRUE(writes[1].starts_with("SetValue(7, ") && writes[1].ends_with(", false)")) << writes[1];
    // 20 pixels right add 20 / 400 x 4.42 = 0.221 to the time, so 0.721. 19 pixels up add 19 / 193
    // x 1.088 = 0.107 to the level, so 0.607.
    EXPECT_NEAR(Get(kT3), 0.5f + 20.0f / 400.0f * 4.42f, 1e-4);
    EXPECT_NEAR(Get(kL3), 0.5f + 19.0f / 193.0f * 1.088f, 1e-4);
    // The drop line of P3 moved with it.
    const juce::Image image = PaintComponent(*editor);
    EXPECT_GT(image.getPixelAt(editor->PixelX(editor->PointAt(3).x), 150).getAlpha(), 0);
    // Column 144 is where P3 stood before the drag; a drop line left there would mean that the old
    // position is still painted.
    EXPECT_EQ(image.getPixelAt(144, 150).getAlpha(), 0);
    m_mouse->Up(p3);
    const std::vector<std::string>& calls = m_parameters.Calls();
    // Two begins, two writes and two ends are the least a full gesture can have. The begins must
    // come first and the ends last, so that both writes fall inside the edits.
    ASSERT_GE(calls.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 2),
              std::vector<std::string>({ "BeginEdit(6)", "BeginEdit(7)" }));
    EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
              std::vector<std::string>({ "EndEdit(6)", "EndEdit(7)" }));
    EXPECT_EQ(editor->GetSelectedPoint(), -1);

    // Beyond the window the values hold at 0 and 1; back inside they follow the press again.
    const juce::Point<int> p1 = PressAt(0.5f, 1.0f);
    m_mouse->Down(p1);
    m_mouse->DragTo({ -300, -300 });
    EXPECT_EQ(Get(kT1), 0.0f);
    EXPECT_EQ(Get(kL1), 1.0f);
    // Back in the column of the press, the time must return to 0.5. That works only if the drag is
    // measured from the press; adding steps to the held value of 0 would end elsewhere. The level
    // falls by 20 / 193 x 1.088 = 0.113 from 1.
    m_mouse->DragTo(p1 + juce::Point<int>(0, 20));
    EXPECT_NEAR(Get(kT1), 0.5f, 0.01f);
    EXPECT_NEAR(Get(kL1), 1.0f - 20.0f / 193.0f * 1.088f, 0.01f);
    m_mouse->Up(p1);
}

TEST_F(Envelope, CtrlOrTheRightButtonAtThePressDragsAtOneFifth)
{
    EnvelopeEditor* editor = BuildEditor(R"(mode="1")");
    ASSERT_NE(editor, nullptr);
    const juce::Point<int> p2 = PressAt(1.0f, 0.0f);
    for (const auto modifiers : { juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier,
                                  int(juce::ModifierKeys::rightButtonModifier) })
    {
        // The first round leaves the time at about 0.61, so the second must start again from 0.5
        // for the same expectation to hold.
        Set(kT2, 0.5f);
        m_parameters.Write(IdOf(kT2), 0.5f);
        m_mouse->Down(p2, juce::ModifierKeys(modifiers));
        EXPECT_EQ(editor->GetSelectedPoint(), 3);
        EXPECT_EQ(editor->GetPrecision(), -5);
        m_mouse->DragTo(p2 + juce::Point<int>(50, 0));
        // 50 / 400 x 4.42 is 0.5525, and a fifth of it is 0.1105.
        EXPECT_NEAR(Get(kT2), 0.5f + 50.0f / 400.0f * 4.42f / 5.0f, 1e-4);
        m_mouse->Up(p2 + juce::Point<int>(50, 0));
    }
}

TEST_F(Envelope, APressGrabsTheNearestPointWithinATenthTiesToTheEarlier)
{
    // P0 and P1 coincide.
    Set(kT1, 0.0f);
    // With a first stage of 0 and equal levels, P0 and P1 share the place (0, 0.3), so the
    // distance cannot decide between them.
    Set(kL0, 0.3f);
    Set(kL1, 0.3f);
    EnvelopeEditor* editor = BuildEditor(R"(mode="1")");
    ASSERT_NE(editor, nullptr);
    Morvane::Testing::RecordingListener listener;
    editor->AddListener(&listener);
    m_parameters.ClearCalls();
    const juce::Point<int> p0 = PressAt(0.0f, 0.3f);
    m_mouse->Down(p0);
    EXPECT_EQ(editor->GetSelectedPoint(), 1);
    m_mouse->DragTo(p0 + juce::Point<int>(30, -20));
    const std::vector<std::string> writes = Writes();
    // The 30 pixels to the right have no parameter to go to; the 20 up change the level of P0. If
    // P1 had been grabbed, its time would have moved as well.
    ASSERT_EQ(writes.size(), 1u) << "P0 has a level only";
    EXPECT_TRUE(writes[0].starts_with("SetValue(1, "));
    EXPECT_EQ(Get(kT1), 0.0f);
    m_mouse->Up(p0);

    m_parameters.ClearCalls();
    listener.Clear();
    // This is about time 4.2, while the last point is at 1.7 here, far out of reach.
    m_mouse->Down({ 390, 30 });
    EXPECT_EQ(editor->GetSelectedPoint(), -1);
    EXPECT_TRUE(std::ranges::find(listener.Notices(), "clicked E") != listener.Notices().end())
        << "the press still reaches listeners";
    // A press that missed starts no edit, so the drag and release after it must not touch a
    // parameter.
    m_mouse->DragTo({ 300, 60 });
    m_mouse->Up({ 300, 60 });
    EXPECT_TRUE(m_parameters.Calls().empty());

    // A disabled view ignores the mouse, its base handlers included.
    editor->setEnabled(false);
    listener.Clear();
    m_mouse->Down(p0);
    m_mouse->DragTo(p0 + juce::Point<int>(30, -20));
    m_mouse->Up(p0);
    EXPECT_EQ(editor->GetSelectedPoint(), -1);
    EXPECT_TRUE(m_parameters.Calls().empty());
    // Other kinds of notices may arrive; just the mouse ones are ruled out.
    for (const std::string& notice : listener.Notices())
        EXPECT_FALSE(notice.starts_with("clicked") || notice.starts_with("dragged") || notice.starts_with("released"))
            << notice;
    // The listener is a local and ends before the fixture's view, so it has to be taken off first.
    editor->RemoveListener(&listener);
}

TEST_F(Envelope, TheReleaseSwitchShowsTheAlternativeTimeWhileDragsWriteTheRelease)
{
    Set(kReleaseSwitch, 1.0f);
    Set(kAltT4, 0.25f);
    EnvelopeEditor* editor = BuildEditor(R"(mode="1")");
    ASSERT_NE(editor, nullptr);
    // Three stages of 0.5 and the plateau of 0.2 make 1.7. The alternative time of 0.25 replaces
    // the release time of 0.5, which would have put P4 at 2.2.
    EXPECT_FLOAT_EQ(editor->PointAt(4).x, 1.7f + 0.25f);
    m_parameters.ClearCalls();
    // The press aims at P4 where it is shown, with the alternative time.
    const juce::Point<int> p4 = PressAt(1.95f, 0.0f);
    m_mouse->Down(p4);
    EXPECT_EQ(editor->GetSelectedPoint(), 5);
    m_mouse->DragTo(p4 + juce::Point<int>(-10, -10));
    const std::vector<std::string> writes = Writes();
    ASSERT_EQ(writes.size(), 2u);
    // Ids 8 and 9 are the release time and level. The alternative time, id 10, only decides where
    // P4 appears and must keep its 0.25.
    EXPECT_TRUE(writes[0].starts_with("SetValue(8, ")) << writes[0];
    EXPECT_TRUE(writes[1].starts_with("SetValue(9, ")) << writes[1];
    EXPECT_EQ(m_parameters.Value(IdOf(kAltT4)), 0.25f);
    m_mouse->Up(p4);
}

TEST_F(Envelope, SkinErrorsAndOddAttributes)
{
    // Eleven children are one short of the roles.
    EXPECT_NE(m_skin.BuildError(Skin(R"(mode="1")", 11)).find("E needs 12 parameters"), std::string::npos);
    EXPECT_NE(m_skin.BuildError(Skin(R"(mode="2")")).find("Invalid argument for attribute mode"), std::string::npos);
    {
        // The capture must exist before the build, because the zero is reported while the view is
        // being made.
        Morvane::Testing::LogCapture log({ "gui" }, Morvane::kLogError);
        EnvelopeEditor* editor = BuildEditor(R"(mode="1" mouse-precision="0" mouse-precision-finetune="x")");
        ASSERT_NE(editor, nullptr);
        EXPECT_FALSE(log.LineWith("Attribute mouse-precision of E is 0").empty());
        m_mouse->Down(PressAt(0.5f, 1.0f));
        // The precision is chosen at the press, so it is read while the button is held. The
        // rejected 0 has become the default -1.
        EXPECT_EQ(editor->GetPrecision(), -1);
        m_mouse->Up(PressAt(0.5f, 1.0f));
        m_mouse->Down(PressAt(0.5f, 1.0f), juce::ModifierKeys::rightButtonModifier);
        EXPECT_EQ(editor->GetPrecision(), -5) << "no number reads as 0";
        m_mouse->Up(PressAt(0.5f, 1.0f));
    }
    // Images outside the resources folder are not read: the view draws only its lines.
    m_resources.WritePng("../2Off.png", 6, 6, ImageColour(0));
    // The path leads to the image written just above, so a view that followed it would show that
    // colour.
    EnvelopeEditor* outside = BuildEditor(R"(img-path="../")");
    ASSERT_NE(outside, nullptr);
    const juce::Image image = PaintComponent(*outside);
    EXPECT_EQ(Morvane::Testing::CountPixels(image, image.getBounds(),
                                            [](juce::Colour p) { return IsNear(p, ImageColour(0)); }),
              0);
}

} // namespace EnvelopeEditorTests
