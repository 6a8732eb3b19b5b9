// The selected-parameter frames: which change writes ParamId::LastSelectedParameter, where a box goes and what it shows.

#include "editor/shell/builder/SelectedParameterKnobHighLighter.h"
#include "editor/shell/widgets/Knob.h"
#include "editor/shell/widgets/SliderAutomatableAndMIDIAssinable.h"

#include "../../widgets/tests/support/ProductSkin.h"

#include "editor/testing/FakeGuiInterface.h"
#include "ui/testing/WidgetScopes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Morvane::Kelto::ParamId;
using Morvane::TQGuiInterface;
using Morvane::TQKnob;
using Morvane::Kelto::SelectedParameterKnobHighLighter;
using Morvane::Testing::FakeGuiInterface;

constexpr int kLast = SelectedParameterKnobHighLighter::kLastChangedParameterId;

class KnobHighlighterTest : public ::testing::Test
{
protected:
    // The knobs sit in a group at (100, 50) inside the panel, so a box placed in the panel has to
    // add the group's offset. The two cutoff knobs share id 191 and differ in place and size,
    // which shows which of them a box picks.
    KnobHighlighterTest()
    {
        panel.setSize(400, 300);
        group.setBounds(100, 50, 200, 200);
        panel.addAndMakeVisible(group);
        for (TQKnob* knob : { &volume, &pan, &cutoffFirst, &cutoffLast })
            group.addAndMakeVisible(*knob);
        volume.setBounds(10, 20, 40, 40);
        pan.setBounds(60, 20, 40, 40);
        cutoffFirst.setBounds(10, 100, 30, 30);
        cutoffLast.setBounds(120, 110, 50, 44);
    }

    // Filters the recorded writes down to the last-changed parameter, so the write made by Select
    // itself does not count. Each one kept is also checked for the user-edit flags, in every test
    // that calls this.
    std::vector<int> LastChangedWrites() const
    {
        std::vector<int> values;
        for (const auto& write : gui.Writes())
            if (write.id == kLast)
            {
                EXPECT_EQ(write.flags, TQGuiInterface::kUserEdit);
                values.push_back(static_cast<int>(write.value));
            }
        return values;
    }
    void Select(int id, float value)
    {
        // Older writes are cleared first, so LastChangedWrites reports only what this one change
        // caused.
        gui.ClearWrites();
        gui.SetParameterValue(ParamId{id}, value, TQGuiInterface::kControllerEdit);
    }
    void AddAllKnobs()
    {
        for (TQKnob* knob : { &volume, &pan, &cutoffFirst, &cutoffLast })
            highlighter.AddKnob(knob);
        // A bare component with no parameter goes in along with the knobs, so the highlighter has
        // to cope with one in its list.
        highlighter.AddKnob(&plain);
    }

    FakeGuiInterface gui;
    juce::Component panel;
    juce::Component group;
    juce::Component plain;
    TQKnob volume { &gui, ParamId{39} };
    TQKnob pan { &gui, ParamId{57} };
    TQKnob cutoffFirst { &gui, ParamId{191} };
    TQKnob cutoffLast { &gui, ParamId{191} };
    // Declared last, so it is destroyed first, while the interface, the panel and the knobs it
    // refers to still exist.
    SelectedParameterKnobHighLighter highlighter { gui, panel };
};

TEST_F(KnobHighlighterTest, AChangeOfTheCurrentPadsSelectedParametersNamesWhichChanged)
{
    // Comes before AddAllKnobs on purpose: with an empty knob list the same change must write
    // nothing.
    Select(770, 39.0f);
    EXPECT_TRUE(LastChangedWrites().empty()) << "no knobs, nothing written";

    AddAllKnobs();
    // Values that designate no knob of the panel write all the same.
    const struct
    {
        int id;
        int which;
    } cases[] = { { 770, 0 }, { 786, 1 }, { 802, 2 } };
    // The three ids are 16 apart, one for each box, and stand for pad 0. The written value is the
    // number of the box: a change of 786 writes 1.
    for (const auto& c : cases)
    {
        Select(c.id, 4000.0f);
        EXPECT_EQ(LastChangedWrites(), std::vector<int> { c.which }) << c.id;
    }
    // 771 is 770 + 1, the first box's id for pad 1. The current pad is 0, so nothing is written.
    Select(771, 39.0f);
    EXPECT_TRUE(LastChangedWrites().empty());

    // With pad 5 the ids become 775, 791 and 807. The three old ones must fall silent, which they
    // would not if their listeners stayed registered.
    highlighter.SetPadIndex(5);
    for (int oldId : { 770, 786, 802 })
    {
        Select(oldId, 39.0f);
        EXPECT_TRUE(LastChangedWrites().empty()) << oldId;
    }
    Select(786 + 5, 39.0f);
    EXPECT_EQ(LastChangedWrites(), std::vector<int> { 1 });
}

TEST_F(KnobHighlighterTest, ABoxSitsOverTheLastMatchingKnobAndHidesWhenNoneMatches)
{
    AddAllKnobs();
    auto& first = highlighter.GetBox(0);
    auto& third = highlighter.GetBox(2);
    EXPECT_EQ(first.getParentComponent(), &panel);
    EXPECT_FALSE(first.isVisible());

    gui.SetStored(ParamId{770}, 39.0f);
    highlighter.UpdateHighlightBox(0);
    EXPECT_TRUE(first.isVisible());
    // The knob lies at (110, 70) in the panel and is 40 by 40. The box starts 8 to the left and 15
    // above, and is 16 wider and 20 taller: (102, 55, 56, 60).
    EXPECT_EQ(first.getBounds(), juce::Rectangle<int>(100 + 10 - 8, 50 + 20 - 15, 56, 60));

    gui.SetStored(ParamId{802}, 191.0f);
    highlighter.UpdateHighlightBox(2);
    // Both cutoff knobs match 191, and the one added later wins. Its 50 by 44 size gives a box of
    // 66 by 64, where the first one's 30 by 30 would give 46 by 50.
    EXPECT_EQ(third.getBounds(), juce::Rectangle<int>(100 + 120 - 8, 50 + 110 - 15, 66, 64));

    // The value plus the pad, truncated, is the knob's id.
    gui.SetStored(ParamId{770 + 2}, 55.9f);
    // 55.9 + 2 = 57.9, cut to 57, which is the pan knob. Changing the pad has to refresh the boxes
    // by itself, since no update is called here. The third box now reads 804 instead of 802 and
    // hides.
    highlighter.SetPadIndex(2);
    EXPECT_TRUE(first.isVisible());
    EXPECT_EQ(first.getBounds().getPosition(), juce::Point<int>(100 + 60 - 8, 50 + 20 - 15));
    EXPECT_FALSE(third.isVisible());

    // With 2 added, the first two name no knob. NaN, infinity and 3.0e10 do not fit an int, and
    // converting them is undefined in C++, so they must be turned away before the cast.
    const float nothing[] = { 1000.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(), 3.0e10f };
    for (float value : nothing)
    {
        gui.SetStored(ParamId{770 + 2}, value);
        highlighter.UpdateHighlightBox(0);
        EXPECT_FALSE(first.isVisible()) << value;
    }

    // A stored index out of range places nothing.
    gui.SetStored(ParamId{786 + 2}, 37.0f);
    // 37 + 2 = 39 is the volume knob, so box 1 would appear if a bad index were clamped or wrapped
    // onto it. Its staying hidden shows that out-of-range indexes are dropped.
    for (int index : { -1, 3, 4579 })
        highlighter.UpdateHighlightBox(index);
    EXPECT_FALSE(highlighter.GetBox(1).isVisible());
}

TEST_F(KnobHighlighterTest, SkinSlidersMatchByTheirFirstBindingAndTheBoxPaintsItsNumber)
{
    Morvane::Testing::ScopedResourcesFolder resources;
    Morvane::Testing::ScopedSkinSingletons singletons;
    Morvane::Testing::ProductSkin skin { resources, gui, 400, 300 };
    ASSERT_TRUE(skin.Build(R"(<components x="0" y="0" w="400" h="300">
  <keltoslider title="Level" x="200" y="100" w="60" h="60"><multiple_params param="40"/><multiple_params param="3228"/></keltoslider>
</components>)"));
    // A second highlighter works on the skin's root. The fixture's own has no knobs in this test.
    SelectedParameterKnobHighLighter onSkin(gui, skin.Root());
    onSkin.AddKnob(skin.Widget("Level"));
    gui.SetStored(ParamId{786}, 3228.0f);
    onSkin.UpdateHighlightBox(1);
    EXPECT_FALSE(onSkin.GetBox(1).isVisible()) << "the motion partner is not the first binding";
    gui.SetStored(ParamId{786}, 40.0f);
    onSkin.UpdateHighlightBox(1);
    ASSERT_TRUE(onSkin.GetBox(1).isVisible());
    // The same margins as for a plain knob: 200 - 8 = 192, 100 - 15 = 85, 60 + 16 = 76 and 60 + 20
    // = 80.
    EXPECT_EQ(onSkin.GetBox(1).getBounds(), juce::Rectangle<int>(192, 85, 76, 80));

    auto& box = onSkin.GetBox(1);
    // The box is painted alone over black, so each brighter pixel comes from the box and neither
    // the slider nor the panel can hide a mistake.
    juce::Image image(juce::Image::ARGB, box.getWidth(), box.getHeight(), true);
    {
        juce::Graphics g(image);
        g.fillAll(juce::Colours::black);
        box.paintEntireComponent(g, false);
    }
    // The box is 80 high and the knob covers its rows 15 to 74, so row 76 lies in the strip of
    // frame below the knob. A grey near 128 is expected there.
    const juce::Colour middle = image.getPixelAt(box.getWidth() / 2, box.getHeight() - 4);
    EXPECT_NEAR(middle.getRed(), 128, 2);
    EXPECT_EQ(middle.getRed(), middle.getBlue());
    // Rounded corners leave the corner pixel black.
    EXPECT_EQ(image.getPixelAt(0, 0).getRed(), 0);
    // The rows above the frame stay as the panel drew them (a caption above the knob reads), and
    // the number is drawn whole between them and the knob.
    using Box = SelectedParameterKnobHighLighter::HighlightBox;
    for (int y = 0; y < Box::kCaptionClearance; ++y)
        EXPECT_EQ(image.getPixelAt(box.getWidth() / 2, y).getRed(), 0) << y;
    // Grows to the smallest rectangle holding all dark pixels. Below 60 counts as ink, well under
    // the frame's 128. The scan runs down past the knob's top edge, so a number drawn too low is
    // found as well.
    juce::Rectangle<int> ink;
    // Inside the frame, away from its rounded corners.
    for (int y = Box::kCaptionClearance; y < box.getHeight() - 6; ++y)
        for (int x = box.getWidth() / 4; x < box.getWidth() * 3 / 4; ++x)
            if (image.getPixelAt(x, y).getRed() < 60)
                ink = ink.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : ink.getUnion({ x, y, 1, 1 });
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.getY(), Box::kCaptionClearance);
    // getBottom is one past the last row, and the knob starts 15 rows down the box, so the last
    // row of ink may be row 14 at most.
    EXPECT_LE(ink.getBottom(), 15) << "above the knob";
}

} // namespace
