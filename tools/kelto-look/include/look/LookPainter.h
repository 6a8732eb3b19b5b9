#pragma once

// Draws the rows of the image table from shapes, gradients and the two product fonts, and
// writes them as PNG files. The same row always gives the same bytes.

#include "look/LookTable.h"

#include <juce_graphics/juce_graphics.h>

#include <filesystem>
#include <string>
#include <vector>

namespace Morvane::Kelto::Look {

struct LookFonts
{
    juce::Typeface::Ptr sans; // captions ("INTERSRC": DejaVu Sans)
    juce::Typeface::Ptr mono; // digits and glyphs ("ericssonga628": DejaVu Sans Mono)
};

// The typeface of a font file; null when the file does not read or is no font.
juce::Typeface::Ptr LoadTypeface(const std::filesystem::path& file);

// The colours of one look.
struct Palette
{
    juce::Colour face;
    juce::Colour faceDark;
    juce::Colour accent;
    juce::Colour text;
    juce::Colour line;
};
Palette PaletteOf(LookName look);

// The font a caption is drawn in: its typeface (sans when it has letters, else mono) at
// share x the area's height, made smaller where the text would be wider than the area, so no
// caption is cut or squeezed.
juce::Font CaptionFont(const std::string& caption, juce::Rectangle<float> area, const LookFonts& fonts,
                       float heightShare);

juce::Image DrawRow(const ImageRow& row, const LookFonts& fonts);

// Draws every row into folder/path (folders made as needed, nothing written outside folder);
// false with the row's line and path in error on the first that fails.
bool DrawTable(const std::vector<ImageRow>& rows, const std::filesystem::path& folder, const LookFonts& fonts,
               std::string& error);

} // namespace Morvane::Kelto::Look
