/*
 * Makes test pictures in memory and hands them out as images, encoded bytes or SVG text. A PNG of
 * one colour passes through SolidImage, the image overload of PngBytes and then EncodeImage, which
 * takes the format as a parameter. The SVG is put together as text, with nothing drawn.
 */
#include "ui/testing/ImageFixtures.h"

namespace Morvane::Testing {

std::string EncodeImage(juce::ImageFileFormat& format, const juce::Image& image)
{
    juce::MemoryOutputStream out;
    format.writeImageToStream(image, out);
    // The length is passed because encoded bytes may contain zeros, which would end a C string
    // early.
    return std::string(static_cast<const char*>(out.getData()), out.getDataSize());
}

juce::Image SolidImage(int width, int height, juce::Colour colour)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
    image.clear(image.getBounds(), colour);
    return image;
}

juce::Image QuarteredImage(int width, int height, juce::Colour topLeft, juce::Colour topRight,
                           juce::Colour bottomRight, juce::Colour bottomLeft)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
    // Halves round down and the right and bottom parts take the rest, so 5 x 3 splits into widths
    // 2 and 3 and heights 1 and 2.
    const int halfWidth = width / 2;
    const int halfHeight = height / 2;
    image.clear({ 0, 0, halfWidth, halfHeight }, topLeft);
    image.clear({ halfWidth, 0, width - halfWidth, halfHeight }, topRight);
    image.clear({ halfWidth, halfHeight, width - halfWidth, height - halfHeight }, bottomRight);
    image.clear({ 0, halfHeight, halfWidth, height - halfHeight }, bottomLeft);
    return image;
}

std::string PngBytes(const juce::Image& image)
{
    juce::PNGImageFormat png;
    return EncodeImage(png, image);
}

std::string PngBytes(int width, int height, juce::Colour colour)
{
    return PngBytes(SolidImage(width, height, colour));
}

std::string SvgRectangle(int width, int height, const std::string& fill)
{
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width=")" + w + R"(" height=")" + h + R"(" viewBox="0 0 )" + w +
           " " + h + R"("><rect x="0" y="0" width=")" + w + R"(" height=")" + h + R"(" fill=")" + fill +
           R"("/></svg>)";
}

} // namespace Morvane::Testing
