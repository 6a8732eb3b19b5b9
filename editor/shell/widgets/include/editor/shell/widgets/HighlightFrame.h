#pragma once

// The frame a knob or step shows around itself while its parameter is highlighted (a shifted
// value of the parameter names the kind).

#include <juce_graphics/juce_graphics.h>

namespace Morvane::Kelto {

// The colour of a kind: 1 yellow, 2 green, 3 blue, any other red.
juce::Colour HighlightFrameColour(int kind);

// A rounded outline (corner 4, line 1) in the kind's colour at (x + 1, y + 1), width - 1 by
// height - 1.
void PaintHighlightFrame(juce::Graphics& g, int kind, int x, int y, int width, int height);

} // namespace Morvane::Kelto
