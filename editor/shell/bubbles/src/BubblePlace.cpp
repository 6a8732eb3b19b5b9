/*
 * Works out where a bubble goes beside a target rectangle inside an area, and where its body,
 * content and arrow tip lie within it. The content size plus a fixed frame gives the whole size,
 * the room on the allowed sides picks the side, and that branch sets the position and the inner
 * rectangles. Only bounds is in the area's coordinates; body, content and tip are relative to the
 * bubble's own corner. The result is not shifted back into the area when the chosen side is too
 * small.
 */
#include "editor/shell/bubbles/BubblePlace.h"

#include <algorithm>

namespace Morvane {

namespace {

// The frame around the content, and the longest arrow.
constexpr int kFrame = 30;
constexpr int kLongestArrow = 10;
// Room beyond the bubble a long target needs on its long side to keep the bubble there.
constexpr int kLongSideSlack = 20;

} // namespace

BubblePlace PlaceBubble(juce::Rectangle<int> target, juce::Rectangle<int> area, int allowed,
                            juce::Point<int> contentSize)
{
    const int totalW = contentSize.x + kFrame;
    const int totalH = contentSize.y + kFrame;
    // A small bubble gets a shorter arrow: 180 by 100 content gives 210 by 130 and min(43, 10, 70)
    // = 10.
    const int arrow = std::min({ totalH / 3, kLongestArrow, totalW / 3 });

    // A side not allowed has -1, so an allowed side without room still wins over it.
    const auto space = [allowed](int bit, int room) { return (allowed & bit) != 0 ? std::max(0, room) : -1; };
    // A target reaching past the area's edge has negative room, raised to 0 so that it can't be
    // confused with the -1 of a forbidden side.
    int above = space(BubblePlace::kAllowAbove, target.getY() - area.getY());
    int below = space(BubblePlace::kAllowBelow, area.getBottom() - target.getBottom());
    int left = space(BubblePlace::kAllowLeft, target.getX() - area.getX());
    int right = space(BubblePlace::kAllowRight, area.getRight() - target.getRight());

    // A long target keeps the bubble on its long side when there is room there.
    if (target.getWidth() > target.getHeight() * 2 &&
        (above > totalH + kLongSideSlack || below > totalH + kLongSideSlack))
        left = right = 0;
    else if (target.getWidth() < target.getHeight() / 2 &&
             (left > totalW + kLongSideSlack || right > totalW + kLongSideSlack))
        above = below = 0;

    BubblePlace placed;
    int x = 0;
    int y = 0;
    // The comparison is strict, so a tie between the two directions goes above or below.
    if (std::max(left, right) > std::max(above, below))
    {
        y = target.getY() + (target.getHeight() - totalH) / 2;
        const int contentY = (totalH - contentSize.y) / 2;
        if (right >= left)
        {
            x = target.getRight();
            placed.side = BubblePlace::kRight;
            placed.body = { arrow, 0, totalW - arrow, totalH };
            placed.content = { arrow, contentY, contentSize.x, contentSize.y };
            placed.tip = { 2.0f, static_cast<float>(totalH / 2) };
        }
        else
        {
            // With the target at x 330 and a total width of 210, the bubble starts at 120 and its
            // right edge touches the target.
            x = target.getX() - totalW;
            placed.side = BubblePlace::kLeft;
            placed.body = { 0, 0, totalW - arrow, totalH };
            placed.content = { totalW - arrow - contentSize.x, contentY, contentSize.x, contentSize.y };
            placed.tip = { static_cast<float>(totalW - 2), static_cast<float>(totalH / 2) };
        }
    }
    else
    {
        x = target.getX() + (target.getWidth() - totalW) / 2;
        const int contentX = (totalW - contentSize.x) / 2;
        // Equal room above and below puts the bubble above.
        if (below > above)
        {
            y = target.getBottom();
            placed.side = BubblePlace::kBelow;
            placed.body = { 0, arrow, totalW, totalH - arrow };
            placed.content = { contentX, arrow, contentSize.x, contentSize.y };
            placed.tip = { static_cast<float>(totalW / 2), 2.0f };
        }
        else
        {
            y = target.getY() - totalH;
            placed.side = BubblePlace::kAbove;
            placed.body = { 0, 0, totalW, totalH - arrow };
            placed.content = { contentX, totalH - arrow - contentSize.y, contentSize.x, contentSize.y };
            placed.tip = { static_cast<float>(totalW / 2), static_cast<float>(totalH - 2) };
        }
    }
    placed.bounds = { x, y, totalW, totalH };
    return placed;
}

} // namespace Morvane
