#pragma once

// A film strip: the frames of one image stacked vertically, one of them shown at a time, as
// knobs and faders draw their position. A null image, a frame count of 0 or less, or frames
// less than a pixel high (an image shorter than its frame count) draw nothing and hit nothing.

#include <juce_graphics/juce_graphics.h>

namespace Morvane::JuceMorvaneLib {

class FilmStrip
{
public:
    FilmStrip() = default;
    FilmStrip(juce::Image image, int frameCount) : m_image(std::move(image)), m_frameCount(frameCount) {}

    const juce::Image& GetImage() const { return m_image; }
    void SetImage(juce::Image image) { m_image = std::move(image); }
    int GetFrameCount() const { return m_frameCount; }
    // Image height / frame count (integer division); 0 without frames.
    int GetFrameHeight() const;
    // There is a frame to draw.
    bool HasFrames() const { return GetFrameHeight() > 0 && m_image.getWidth() > 0; }

    // The frame of a position 0..1: min((int)(count * position), count - 1), never negative.
    int FrameIndex(float position) const;
    // The frame fitted into width x height at its aspect ratio from the top-left corner.
    juce::Rectangle<int> FittedBounds(int width, int height) const;
    // Draws the frame into the area; with fillAlpha, its alpha channel filled with g's colour.
    void DrawFrame(juce::Graphics& g, int frame, juce::Rectangle<int> area, bool fillAlpha) const;
    // The alpha of the strip under a point of a width x height widget showing the strip at
    // a position (mirrored, not snapped): column image width / width * x, row frame height *
    // (int)((count - 1) * position) + frame height / height * y. -1 outside the strip.
    int AlphaAt(double position, int x, int y, int width, int height) const;

    // The source rescaled with high quality so that every one of its frames is width x height
    // (without frames: to the width, keeping its shape); the source itself when there is
    // nothing to scale or the result would exceed kMaxImagePixels (drawn scaled then).
    static juce::Image RescaledToView(const juce::Image& source, int frameCount, int width, int height);

private:
    juce::Image m_image;
    int m_frameCount = 0;
};

} // namespace Morvane::JuceMorvaneLib
