// One skin with a curve editor on a 64-float block, an envelope editor drawn with the skin's
// own point images and a modulation curve: built, painted and used with the mouse, the editor's
// undo reached through a signal connection as a skin's button would reach it.

#include "ui/graphics/CurveView.h"
#include "ui/graphics/EnvelopeEditor.h"
#include "ui/graphics/ModulationCurve.h"
#include "ui/skin/SignalConnector.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"

#include "GraphicsFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace Morvane::JuceMorvaneLib;
using Morvane::Testing::PaintComponent;

constexpr const char* kSkin = R"(<components x="0" y="0" w="800" h="400">
  <curve-editor title="Shape" x="0" y="0" w="256" h="100" color="ffa0c0e0">
    <multiple_params param="1" title="Curve"/>
  </curve-editor>
  <label title="UndoButton" x="300" y="0" w="40" h="20"/>
  <envelopeeditor title="Envelope" x="0" y="100" w="400" h="200" img-path="env/">
    <multiple_params param="10"/><multiple_params param="11"/><multiple_params param="12"/>
    <multiple_params param="13"/><multiple_params param="14"/><multiple_params param="15"/>
    <multiple_params param="16"/><multiple_params param="17"/><multiple_params param="18"/>
    <multiple_params param="19"/><multiple_params param="20"/><multiple_params param="21"/>
  </envelopeeditor>
  <modulation-curve title="Response" x="400" y="100" w="221" h="221">
    <multiple_params param="30"/><multiple_params param="31"/><multiple_params param="32"/>
    <multiple_params param="33"/>
  </modulation-curve>
</components>)";

class CurveEditorsEndToEnd : public Morvane::Testing::GraphicsFixture
{
protected:
    CurveEditorsEndToEnd()
    {
        for (int k = 0; k < 12; ++k)
            m_resources.WritePng(std::string("env/") + EnvelopeEditor::kImageNames[k], 6, 6,
                                 juce::Colour::fromHSV(static_cast<float>(k) / 12.0f, 0.9f, 0.9f, 1.0f));
        m_parameters.Define(1, "Curve");
        m_parameters.SetFloats(1, std::vector<float>(64, 0.0f));
        // The envelope: stages of 0.5 up to 1, a sustain of 0.5, down to 0.
        for (int id = 10; id < 22; ++id)
            m_parameters.Define(id, "Envelope " + std::to_string(id));
        for (int id : { 11, 13, 15, 17, 16 })
            m_parameters.Parameter(id).value = 0.5f;
        m_parameters.Parameter(12).value = 1.0f;
        m_parameters.Define(30, "Left", 1.0f);
        m_parameters.Define(31, "Middle x", 0.5f);
        m_parameters.Define(32, "Middle y", 0.0f);
        m_parameters.Define(33, "Right", -1.0f);
    }

    Morvane::Testing::SkinFragment m_wide { m_resources, m_parameters, &m_midi, 800, 400 };
};

TEST_F(CurveEditorsEndToEnd, ASkinOfAllThreeBuildsPaintsAndAnswersTheMouse)
{
    ASSERT_TRUE(m_wide.Build(kSkin));
    auto* shape = m_wide.Widget<CurveEditor>("Shape");
    auto* envelope = m_wide.Widget<EnvelopeEditor>("Envelope");
    auto* response = m_wide.Widget<ModulationCurve>("Response");
    ASSERT_NE(shape, nullptr);
    ASSERT_NE(envelope, nullptr);
    ASSERT_NE(response, nullptr);
    const juce::Image before = PaintComponent(m_wide.Root());
    EXPECT_GT(Morvane::Testing::CountPixels(before, { 0, 48, 256, 4 }, [](juce::Colour p) { return p.getBlue() > 100; }),
              100)
        << "the flat curve across the editor";
    Morvane::Testing::MouseDriver mouse(m_wide.Root());

    // A stroke across the editor rewrites the block in place; "Undo" through a connection
    // brings the flat curve back.
    const void* block = m_parameters.Parameter(1).data.data();
    mouse.Down({ 10, 20 });
    mouse.DragTo({ 240, 80 });
    mouse.Up({ 240, 80 });
    const std::vector<float> drawn = m_parameters.Floats(1);
    EXPECT_GT(drawn[10], 0.3f);
    EXPECT_LT(drawn[55], -0.3f);
    EXPECT_EQ(m_parameters.Parameter(1).data.data(), block) << "written where the controller keeps it";
    ASSERT_TRUE(DeclarativeUI::SignalConnector(m_wide.Widget("UndoButton"), shape).Connect("MouseDownVoid", "Undo"));
    mouse.Click({ 310, 10 });
    EXPECT_EQ(m_parameters.Floats(1), std::vector<float>(64, 0.0f));

    // Dragging P3 of the envelope moves its drop line.
    const auto dropLineAt = [&](int x) {
        return PaintComponent(*envelope).getPixelAt(x, 170).getAlpha() > 0;
    };
    const int p3 = envelope->PixelX(envelope->PointAt(3).x);
    EXPECT_TRUE(dropLineAt(p3));
    const juce::Point<int> press(p3 + 1, 100 + envelope->PixelY(0.5f));
    mouse.Down(press);
    mouse.DragTo(press + juce::Point<int>(40, 0));
    mouse.Up(press + juce::Point<int>(40, 0));
    const int moved = envelope->PixelX(envelope->PointAt(3).x);
    EXPECT_GT(moved, p3 + 30);
    EXPECT_TRUE(dropLineAt(moved));
    EXPECT_FALSE(dropLineAt(p3));

    // Dragging the middle point of the response bends its line.
    const auto onLine = [&] { return PaintComponent(*response).getPixelAt(61, 60).getAlpha() > 60; };
    EXPECT_TRUE(onLine());
    mouse.Down({ 400 + 111, 100 + 110 });
    mouse.DragTo({ 400 + 111, 100 + 200 });
    mouse.Up({ 400 + 111, 100 + 200 });
    EXPECT_LT(m_parameters.Value(32), -0.7f);
    EXPECT_FALSE(onLine());
}

} // namespace
