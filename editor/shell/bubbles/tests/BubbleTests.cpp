// The text and parameter bubbles: their size from the laid-out text, wrapping, and paint
// that makes nothing of its own.

#include "editor/shell/bubbles/TQBubbleParamComponent.h"
#include "editor/shell/bubbles/TQBubbleStringComponent.h"

#include "editor/shell/look/ZRKFonts.h"
#include "editor/testing/FakeGuiInterface.h"
#include "testing/AllocationWatch.h"
#include "ui/testing/Painting.h"

#include <gtest/gtest.h>

namespace Morvane {
namespace {

TEST(BubbleTextTest, TheContentIsTheLayoutWithItsMarginsAndWrapsAt256Pixels)
{
    TQBubbleStringComponent bubble;
    for (const juce::String& text : { juce::String("0.5"), juce::String("Cutoff \n1200 Hz"),
                                      juce::String::repeatedString("long words ", 40) })
    {
        bubble.SetText(text);
        const juce::TextLayout& layout = bubble.GetLaidOutText().GetLayout();
        int width = 0;
        int height = 0;
        bubble.getContentSize(width, height);
        EXPECT_EQ(width, static_cast<int>(layout.getWidth()) + 26) << text;
        EXPECT_EQ(height, static_cast<int>(layout.getHeight()) + 16) << text;
        EXPECT_LE(layout.getWidth(), 256.0f) << text;
    }
    // The long text went over several lines; the short ones kept theirs.
    EXPECT_GT(bubble.GetLaidOutText().GetLayout().getNumLines(), 3);
    bubble.SetText("0.5");
    EXPECT_EQ(bubble.GetLaidOutText().GetLayout().getNumLines(), 1);
    EXPECT_EQ(bubble.GetLaidOutText().GetLayout().getLine(0).runs[0]->font,
              Kelto::ZRKFonts::GetInstance()->GetSecondFont());
}

TEST(BubbleTextTest, APaintedBubbleShowsItsTextAndTheRepaintMakesNoLayout)
{
    Testing::FakeGuiInterface gui;
    gui.SetName(Kelto::ParamId{39}, "Volume 1");
    gui.SetText(Kelto::ParamId{39}, "-6.0 dB");
    TQBubbleParamComponent bubble(gui);
    bubble.SetParameter(Kelto::ParamId{39});
    juce::Component target;
    juce::Component parent;
    parent.setSize(300, 200);
    target.setBounds(200, 80, 40, 40);
    parent.addAndMakeVisible(target);
    parent.addChildComponent(bubble);
    bubble.setPosition(&target);
    bubble.setVisible(true);
    // Left of the target (the right has too little room).
    EXPECT_LT(bubble.getBounds().getCentreX(), 200);

    juce::Image image(juce::Image::ARGB, bubble.getWidth(), bubble.getHeight(), true);
    {
        juce::Graphics g(image);
        bubble.paintEntireComponent(g, true);
    }
    const juce::Colour text = bubble.findColour(juce::TooltipWindow::textColourId);
    EXPECT_GT(Testing::CountPixels(image, image.getBounds(), [&](juce::Colour c) { return Testing::IsNear(c, text, 40); }), 20);

    // A paint of the content makes nothing of its own (no layout): it costs what JUCE's drawing
    // of the laid-out text costs.
    juce::Image content(juce::Image::ARGB, 200, 60, true);
    juce::Graphics g(content);
    bubble.paintContent(g, 200, 60);
    Testing::AllocationWatch bare;
    bubble.GetLaidOutText().GetLayout().draw(g, { 0.0f, 0.0f, 200.0f, 60.0f });
    const int drawing = bare.Stop();
    Testing::AllocationWatch watch;
    bubble.paintContent(g, 200, 60);
    EXPECT_EQ(watch.Stop(), drawing) << watch.Seen();
    bubble.SetParameter(Kelto::ParamId{});
}

} // namespace
} // namespace Morvane
