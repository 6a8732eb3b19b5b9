#pragma once

// Where a bubble goes next to its target: the side with the most room among those allowed,
// its frame, the body that holds the content, and the arrow's tip. One pure function, so the
// placement is the same for every bubble that points at a widget.

#include <juce_graphics/juce_graphics.h>

namespace Morvane {

struct BubblePlace
{
    // Which side of the target the bubble is on.
    enum Side
    {
        kBelow = 0,
        kRight = 1,
        kAbove = 2,
        kLeft = 3,
    };
    // Bits of the allowed placements (juce::BubbleComponent's values).
    enum Allowed
    {
        kAllowAbove = 1,
        kAllowBelow = 2,
        kAllowLeft = 4,
        kAllowRight = 8,
        kAllowAll = kAllowAbove | kAllowBelow | kAllowLeft | kAllowRight,
        kAllowBeside = kAllowLeft | kAllowRight,
    };

    // The bubble in the coordinates of the area's owner.
    juce::Rectangle<int> bounds;
    // Inside the bubble: the body (the bubble less its arrow) and the content within it.
    juce::Rectangle<int> body;
    juce::Rectangle<int> content;
    Side side = kBelow;
    juce::Point<float> tip;
};

// target and area in one coordinate system (area: the parent's bounds at (0, 0), or the
// monitor); the content size is the bubble's own, without frame or arrow.
BubblePlace PlaceBubble(juce::Rectangle<int> target, juce::Rectangle<int> area, int allowed,
                            juce::Point<int> contentSize);

} // namespace Morvane
