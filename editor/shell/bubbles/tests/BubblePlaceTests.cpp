// Where a bubble goes next to its target: one table over the sides, the long-target rule and
// the allowed placements.

#include "editor/shell/bubbles/BubblePlace.h"

#include <gtest/gtest.h>

namespace Morvane {
namespace {

struct PlaceCase
{
    const char* what;
    juce::Rectangle<int> target;
    int allowed;
    juce::Point<int> content;
    juce::Rectangle<int> bounds;
    BubblePlace::Side side;
    juce::Point<float> tip;
    juce::Rectangle<int> contentArea;
};

TEST(BubblePlaceTest, PlacesByTheRoomOnEachAllowedSide)
{
    const juce::Rectangle<int> area(0, 0, 400, 300);
    const int beside = BubblePlace::kAllowBeside;
    const int all = BubblePlace::kAllowAll;
    const PlaceCase cases[] = {
        // The MIDI pop-up near the right edge: 30 px on the right, 330 on the left.
        { "left of a target by the right edge", { 330, 100, 40, 40 }, beside, { 180, 100 }, { 120, 55, 210, 130 },
          BubblePlace::kLeft, { 208.0f, 65.0f }, { 20, 15, 180, 100 } },
        { "right of a target by the left edge", { 10, 100, 40, 40 }, beside, { 180, 100 }, { 50, 55, 210, 130 },
          BubblePlace::kRight, { 2.0f, 65.0f }, { 10, 15, 180, 100 } },
        // Equal room: the right side.
        { "right on a tie", { 180, 100, 40, 40 }, beside, { 180, 100 }, { 220, 55, 210, 130 }, BubblePlace::kRight,
          { 2.0f, 65.0f }, { 10, 15, 180, 100 } },
        // All sides allowed: the most room is below, the body under the arrow.
        { "below a target at the top", { 180, 10, 40, 40 }, all, { 100, 20 }, { 135, 50, 130, 50 }, BubblePlace::kBelow,
          { 65.0f, 2.0f }, { 15, 10, 100, 20 } },
        { "above a target at the bottom", { 180, 250, 40, 40 }, all, { 100, 20 }, { 135, 200, 130, 50 },
          BubblePlace::kAbove, { 65.0f, 48.0f }, { 15, 20, 100, 20 } },
        // A wide target with room above keeps the bubble above it though the left has more.
        { "a wide target keeps its long side", { 250, 200, 140, 20 }, all, { 100, 20 }, { 255, 150, 130, 50 },
          BubblePlace::kAbove, { 65.0f, 48.0f }, { 15, 20, 100, 20 } },
        // A tall target with room beside keeps the bubble beside it though below has more.
        { "a tall target keeps its long side", { 200, 0, 20, 100 }, all, { 100, 20 }, { 70, 25, 130, 50 },
          BubblePlace::kLeft, { 128.0f, 25.0f }, { 20, 15, 100, 20 } },
        // Beside only, and no room on either side: still beside (a side not allowed never wins).
        { "beside only without room", { 0, 100, 400, 40 }, beside, { 180, 100 }, { 400, 55, 210, 130 },
          BubblePlace::kRight, { 2.0f, 65.0f }, { 10, 15, 180, 100 } },
    };
    for (const PlaceCase& c : cases)
    {
        const BubblePlace placed = PlaceBubble(c.target, area, c.allowed, c.content);
        EXPECT_EQ(placed.bounds, c.bounds) << c.what;
        EXPECT_EQ(placed.side, c.side) << c.what;
        EXPECT_EQ(placed.tip, c.tip) << c.what;
        EXPECT_EQ(placed.content, c.contentArea) << c.what;
        EXPECT_TRUE(placed.body.contains(placed.content)) << c.what;
    }
}

} // namespace
} // namespace Morvane
