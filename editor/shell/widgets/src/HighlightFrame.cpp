/*
 * Draws a thin rounded frame in a colour chosen by kind: yellow, green or blue for 1 to 3, and red
 * for anything else, 0 and negative numbers included.
 */
#include "editor/shell/widgets/HighlightFrame.h"

namespace Morvane::Kelto {

juce::Colour HighlightFrameColour(int kind)
{
    switch (kind)
    {
    case 1:
        return juce::Colour(0xFFFFFF00u);
    case 2:
        return juce::Colour(0xFF008000u);
    case 3:
        return juce::Colour(0xFF0000FFu);
    default:
        return juce::Colour(0xFFFF0000u);
    }
}

void PaintHighlightFrame(juce::Graphics& g, int kind, int x, int y, int width, int height)
{
    g.setColour(HighlightFrameColour(kind));
    // The right edge lies at x + width, as the start moves in by one and the width shrinks by one.
    g.drawRoundedRectangle(float(x + 1), float(y + 1), float(width - 1), float(height - 1), 4.0f, 1.0f);
}

} // namespace Morvane::Kelto
