#pragma once

// Images for UI tests, drawn at test time: solid or quartered images, and their PNG bytes as
// JUCE's writer makes them.

#include <juce_graphics/juce_graphics.h>

#include <string>

namespace Morvane::Testing {

// The bytes the format writes for the image.
std::string EncodeImage(juce::ImageFileFormat& format, const juce::Image& image);

// An ARGB image of one colour.
juce::Image SolidImage(int width, int height, juce::Colour colour);

// An ARGB image whose four quarters have the four colours, clockwise from the top left:
// where an image is drawn and whether it is mirrored shows in its corners.
juce::Image QuarteredImage(int width, int height, juce::Colour topLeft, juce::Colour topRight,
                           juce::Colour bottomRight, juce::Colour bottomLeft);

// A PNG of one colour.
std::string PngBytes(int width, int height, juce::Colour colour);
std::string PngBytes(const juce::Image& image);

// An SVG of the size filled with one colour ("#rrggbb").
std::string SvgRectangle(int width, int height, const std::string& fill);

} // namespace Morvane::Testing
