/*
 * Paints components into memory images and measures the pixels: how many pass a test, where they
 * lie, and how many differ from a stored picture. Colours are compared channel by channel within a
 * tolerance. The area checks clip to the image first, so an area may reach past its edges.
 */
#include "ui/testing/Painting.h"

#include "ui/testing/ImageFixtures.h"

#include "ui/skin/ImageDecoding.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace Morvane::Testing {

juce::Image PaintComponent(juce::Component& component, float scale, juce::Colour background)
{
    // Each side is at least 1, so a component of no size still gives an image. A width of 33 at
    // scale 1.25 is 41.25 and becomes 41.
    const int width = std::max(1, juce::roundToInt(float(component.getWidth()) * scale));
    const int height = std::max(1, juce::roundToInt(float(component.getHeight()) * scale));
    juce::Image image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    // Without a background the image stays transparent, so the alpha the component paints can be
    // checked. The fill comes before the scaling and covers the whole image.
    if (!background.isTransparent())
        g.fillAll(background);
    g.addTransform(juce::AffineTransform::scale(scale));
    // The flag makes JUCE ignore the component's own alpha level.
    component.paintEntireComponent(g, true);
    return image;
}

bool IsNear(juce::Colour a, juce::Colour b, int tolerance)
{
    // With tolerance 2, red 10 and 12 are near, while 10 and 13 are not, however well the other
    // channels agree.
    return std::abs(int(a.getAlpha()) - int(b.getAlpha())) <= tolerance &&
           std::abs(int(a.getRed()) - int(b.getRed())) <= tolerance &&
           std::abs(int(a.getGreen()) - int(b.getGreen())) <= tolerance &&
           std::abs(int(a.getBlue()) - int(b.getBlue())) <= tolerance;
}

int CountPixels(const juce::Image& image, juce::Rectangle<int> area, const std::function<bool(juce::Colour)>& test)
{
    const juce::Rectangle<int> clipped = area.getIntersection(image.getBounds());
    int count = 0;
    for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
        for (int x = clipped.getX(); x < clipped.getRight(); ++x)
            count += test(image.getPixelAt(x, y)) ? 1 : 0;
    return count;
}

bool AllPixelsNear(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    const juce::Rectangle<int> clipped = area.getIntersection(image.getBounds());
    // An area with no pixel inside the image gives false, so a misplaced area cannot pass as
    // matching.
    return !clipped.isEmpty() &&
           CountPixels(image, clipped, [&](juce::Colour c) { return IsNear(c, colour, tolerance); }) ==
               clipped.getWidth() * clipped.getHeight();
}

juce::Rectangle<int> BoundsOfPixels(const juce::Image& image, const std::function<bool(juce::Colour)>& test)
{
    // The edges start outside the image on the opposite sides, so the first match sets all four.
    // If right is still -1 at the end, nothing matched.
    int left = image.getWidth();
    int top = image.getHeight();
    int right = -1;
    int bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (test(image.getPixelAt(x, y)))
            {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
    if (right < 0)
        return {};
    // Both edges are included, hence the 1: matches from x 3 to x 7 give a width of 5.
    return { left, top, right - left + 1, bottom - top + 1 };
}

juce::Rectangle<int> BoundsOfColour(const juce::Image& image, juce::Colour colour, int tolerance)
{
    return BoundsOfPixels(image, [&](juce::Colour c) { return IsNear(c, colour, tolerance); });
}

int CountPixelsUnlikeReference(const juce::Image& image, const std::filesystem::path& reference, int tolerance)
{
    const int all = image.getWidth() * image.getHeight();
    // A non-empty value overwrites the reference with this image. The stream closes at the end of
    // its statement, so the comparison below reads the new file.
    if (const char* update = std::getenv("KELTO_UPDATE_REFERENCE_IMAGES"); update != nullptr && *update != 0)
    {
        const std::string bytes = PngBytes(image);
        std::ofstream(reference, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    std::ifstream in(reference, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const juce::Image expected = JuceMorvaneLib::DecodeImage(bytes.data(), bytes.size());
    // A reference that does not decode or has another size counts as unlike in every pixel: 5000
    // for an image of 100 x 50.
    if (!expected.isValid() || expected.getWidth() != image.getWidth() || expected.getHeight() != image.getHeight())
        return all;
    int unlike = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            // These values are premultiplied by alpha, so fully transparent pixels are equal
            // whatever colour they held.
            const juce::PixelARGB a = image.getPixelAt(x, y).getPixelARGB();
            const juce::PixelARGB b = expected.getPixelAt(x, y).getPixelARGB();
            if (std::abs(int(a.getAlpha()) - int(b.getAlpha())) > tolerance ||
                std::abs(int(a.getRed()) - int(b.getRed())) > tolerance ||
                std::abs(int(a.getGreen()) - int(b.getGreen())) > tolerance ||
                std::abs(int(a.getBlue()) - int(b.getBlue())) > tolerance)
                ++unlike;
        }
    return unlike;
}

} // namespace Morvane::Testing
