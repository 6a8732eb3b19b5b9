/*
 * Treats one image as a vertical stack of equal frames: it turns a position into a frame index,
 * fits and draws that frame, and reads the alpha under a view point. The drawing, fitting and
 * alpha methods first ask for the frame height, where 0 means no usable strip, and then return
 * empty, -1 or without drawing.
 */
#include "ui/widgets/FilmStrip.h"

#include "ui/skin/ImageDecoding.h"

#include <algorithm>
#include <cstdint>

namespace Morvane::JuceMorvaneLib {

int FilmStrip::GetFrameHeight() const
{
    if (!m_image.isValid() || m_frameCount <= 0)
        return 0;
    // Integer division: 100 rows in 3 frames give 33 each, and the remainder belongs to no frame.
    return m_image.getHeight() / m_frameCount;
}

int FilmStrip::FrameIndex(float position) const
{
    if (m_frameCount <= 0)
        return 0;
    // Held within the strip before the cast, so that no position overflows an int.
    const double scaled = static_cast<double>(m_frameCount) * position;
    // Written as a negated test so that NaN also lands on frame 0.
    if (!(scaled > 0.0))
        return 0;
    // With 10 frames, 0.55 gives frame 5, and 1.0 scales to 10 but is held at 9.
    return static_cast<int>(std::min(scaled, double(m_frameCount - 1)));
}

juce::Rectangle<int> FilmStrip::FittedBounds(int width, int height) const
{
    const int frameHeight = GetFrameHeight();
    if (frameHeight <= 0 || m_image.getWidth() <= 0)
        return {};
    // Held within the area before the casts, so that no extreme aspect overflows an int.
    const int h = static_cast<int>(std::min(double(frameHeight) * width / m_image.getWidth(), double(height)));
    const int w = static_cast<int>(std::min(double(m_image.getWidth()) * h / frameHeight, double(width)));
    return { 0, 0, std::max(w, 0), std::max(h, 0) };
}

void FilmStrip::DrawFrame(juce::Graphics& g, int frame, juce::Rectangle<int> area, bool fillAlpha) const
{
    const int frameHeight = GetFrameHeight();
    if (frameHeight <= 0 || area.isEmpty())
        return;
    // The frame index is not checked here, so callers must pass one within the strip.
    g.drawImage(m_image, area.getX(), area.getY(), area.getWidth(), area.getHeight(), 0, frame * frameHeight,
                m_image.getWidth(), frameHeight, fillAlpha);
}

int FilmStrip::AlphaAt(double position, int x, int y, int width, int height) const
{
    const int frameHeight = GetFrameHeight();
    if (frameHeight <= 0 || width <= 0 || height <= 0)
        return -1;
    double frame = double(m_frameCount - 1) * position;
    frame = frame > 0.0 ? std::min(frame, double(m_frameCount - 1)) : 0.0;
    const int column = static_cast<int>(double(m_image.getWidth()) / width * x);
    const int row = frameHeight * static_cast<int>(frame) + static_cast<int>(double(frameHeight) / height * y);
    if (column < 0 || row < 0 || column >= m_image.getWidth() || row >= m_image.getHeight())
        return -1;
    return m_image.getPixelAt(column, row).getAlpha();
}

juce::Image FilmStrip::RescaledToView(const juce::Image& source, int frameCount, int width, int height)
{
    if (!source.isValid() || width <= 0 || height <= 0)
        return source;
    const std::int64_t target = frameCount > 0 ? std::int64_t(frameCount) * height
                                               : std::int64_t(double(width) * source.getHeight() / source.getWidth());
    // Dividing the limit by the width avoids multiplying two large sizes.
    if (target <= 0 || target > kMaxImagePixels / width)
        return source;
    return source.rescaled(width, static_cast<int>(target), juce::Graphics::highResamplingQuality);
}

} // namespace Morvane::JuceMorvaneLib
