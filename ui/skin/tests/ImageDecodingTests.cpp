/*
 * Turns image bytes held in memory into JUCE images and drawables and checks the outcome by
 * pixels, bounds or validity. The bytes come from the fixture's encoders or are written out by
 * hand, and go through DecodeImage or CreateDrawableFromBytes. Input that cannot be used has to
 * come back as an invalid image or a null pointer, not as an exception or a crash. The tests share
 * no state.
 */
#include "ui/skin/ImageDecoding.h"
#include "ui/skin/ImageManager.h"

#include "SkinFixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Morvane::JuceMorvaneLib::CreateDrawableFromBytes;
using Morvane::JuceMorvaneLib::DecodeImage;
using Morvane::Testing::EncodeImage;
using Morvane::Testing::GifBytes;
using Morvane::Testing::PngBytes;

// The size is passed along because image data contains zero bytes and cannot be measured as a C
// string.
juce::Image Decode(const std::string& bytes)
{
    return DecodeImage(bytes.data(), bytes.size());
}

TEST(ImageDecoding, PngJpegAndGifBecomeArgbImages)
{
    juce::Image source(juce::Image::ARGB, 5, 3, true);
    source.clear({ 0, 0, 5, 3 }, juce::Colour(0x80204060u));
    source.setPixelAt(4, 2, juce::Colours::yellow);

    juce::PNGImageFormat pngFormat;
    const juce::Image png = Decode(EncodeImage(pngFormat, source));
    ASSERT_TRUE(png.isValid());
    EXPECT_EQ(png.getFormat(), juce::Image::ARGB);
    EXPECT_EQ(png.getBounds(), source.getBounds());
    // Half transparent: each premultiplication on the way (fill, writer, reader) rounds down.
    const juce::Colour half = png.getPixelAt(0, 0);
    EXPECT_EQ(half.getAlpha(), 0x80);
    EXPECT_NEAR(half.getRed(), 0x20, 4);
    EXPECT_NEAR(half.getGreen(), 0x40, 4);
    EXPECT_NEAR(half.getBlue(), 0x60, 4);
    // An opaque pixel loses nothing to premultiplication, so it must match exactly. Being the last
    // pixel of the last row, it also shows that rows and columns are not swapped.
    EXPECT_EQ(png.getPixelAt(4, 2), juce::Colours::yellow);

    juce::Image opaque(juce::Image::RGB, 16, 8, true);
    opaque.clear(opaque.getBounds(), juce::Colour(0xFF3080C0u));
    juce::JPEGImageFormat jpeg;
    // JPEG is lossy, so the test uses the best quality, one flat colour and a tolerance of 3 per
    // channel.
    jpeg.setQuality(1.0f);
    const juce::Image fromJpeg = Decode(EncodeImage(jpeg, opaque));
    ASSERT_TRUE(fromJpeg.isValid());
    EXPECT_EQ(fromJpeg.getBounds(), opaque.getBounds());
    const juce::Colour centre = fromJpeg.getPixelAt(8, 4);
    EXPECT_NEAR(centre.getRed(), 0x30, 3);
    EXPECT_NEAR(centre.getGreen(), 0x80, 3);
    EXPECT_NEAR(centre.getBlue(), 0xC0, 3);

    // 3 x 2 in rows; 1 x 5 interlaced, whose passes store rows 0, 4, 2, 1, 3 (index 3
    // transparent).
    const juce::Image gif = Decode(GifBytes(3, 2, { 0, 1, 2, 3, 2, 1 }, false, -1));
    ASSERT_TRUE(gif.isValid());
    // The fixture's palette is red, green, blue, white for indices 0 to 3. The first row holds 0,
    // 1, 2 and the second begins with 3.
    EXPECT_EQ(gif.getPixelAt(0, 0), juce::Colour(0xFFFF0000u));
    EXPECT_EQ(gif.getPixelAt(1, 0), juce::Colour(0xFF00FF00u));
    EXPECT_EQ(gif.getPixelAt(2, 0), juce::Colour(0xFF0000FFu));
    EXPECT_EQ(gif.getPixelAt(0, 1), juce::Colour(0xFFFFFFFFu));
    const juce::Image interlaced = Decode(GifBytes(1, 5, { 0, 1, 2, 3, 0 }, true, 3));
    ASSERT_TRUE(interlaced.isValid());
    // The stored indices 0, 1, 2, 3, 0 go to rows 0, 4, 2, 1, 3. From the top that reads 0, 3, 2,
    // 0, 1: red, transparent, blue, red, green.
    const juce::uint32 rows[] = { 0xFFFF0000u, 0x00000000u, 0xFF0000FFu, 0xFFFF0000u, 0xFF00FF00u };
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(interlaced.getPixelAt(0, y).getARGB(), rows[y]) << "row " << y;

    // Data that stops early leaves the rest transparent.
    const juce::Image partial = Decode(GifBytes(4, 4, { 1, 1 }, false, -1));
    // Two of sixteen pixels are present, and the image still counts as valid, whereas the PNG cut
    // in half in the next test is refused.
    ASSERT_TRUE(partial.isValid());
    EXPECT_EQ(partial.getPixelAt(1, 0), juce::Colour(0xFF00FF00u));
    EXPECT_EQ(partial.getPixelAt(2, 0).getARGB(), 0u);
}

TEST(ImageDecoding, DamagedOrHugeImagesGiveNullImages)
{
    const std::string png = PngBytes(4, 4, juce::Colours::red);
    std::vector<std::string> refused {
        "", "not an image", std::string("\x89PNG\r\n\x1a\n", 8), png.substr(0, png.size() / 2),
        std::string("\xFF\xD8\xFF\xE0", 4) + std::string(100, '\0'), "GIF89a",
        GifBytes(2, 2, { 0, 1, 2, 3 }, false, -1, 12), // code size JUCE's decoder would overrun with
        GifBytes(65535, 65535, { 0 }, false, -1),
    };
    // A PNG whose header claims 100000 x 100000 (with a correct checksum).
    std::string huge = png;
    const auto setBigEndian = [&](std::size_t at, std::uint32_t value) {
        // PNG stores its numbers with the highest byte first: 100000 is 0x000186A0 and becomes 00
        // 01 86 A0.
        for (int i = 0; i < 4; ++i)
            huge[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    };
    setBigEndian(16, 100000);
    setBigEndian(20, 100000);
    // The checksum covers the chunk type at 12 and the 13 header bytes after it, 17 in all, and is
    // stored right behind them at 29. It has to be computed after both sizes are written; with a
    // wrong one the file could be refused for that and the size would go untested.
    setBigEndian(29, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(huge.data() + 12), 17)));
    refused.push_back(huge);
    for (std::size_t i = 0; i < refused.size(); ++i)
        EXPECT_FALSE(Decode(refused[i]).isValid()) << "case " << i;
    EXPECT_FALSE(DecodeImage(nullptr, 10).isValid());
}

TEST(ImageDecoding, SvgDrawablesAreReadSafely)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">
        <rect id="r" x="0" y="0" width="10" height="10" fill="#ff0000"/></svg>)";
    const auto drawable = CreateDrawableFromBytes(svg.data(), svg.size());
    ASSERT_NE(drawable, nullptr);
    EXPECT_FALSE(drawable->getDrawableBounds().isEmpty());

    // "use" elements that link to each other, a file image and a huge embedded one: drawn
    // without them, and without following the loop.
    const std::string hostile = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">
        <use id="a" xlink:href="#b"/><use id="b" xlink:href="#a"/><use id="c" xlink:href="#c"/>
        <text id="t">T</text><use xlink:href="#t"/>
        <image xlink:href="/etc/hostname" width="100000" height="100000"/>
        <g><image xlink:href="data:image/png;base64,AAAA" width="100000" height="100000"/></g>
        <rect width="4" height="4"/></svg>)";
    // A reader that followed a to b and back would not return, so getting any drawable at all is
    // the check here.
    EXPECT_NE(CreateDrawableFromBytes(hostile.data(), hostile.size()), nullptr);

    // Not an SVG, not XML, or refused by the reader.
    for (const std::string& text : { std::string("<html/>"), std::string("plain"), std::string("<svg><a></svg>") })
        EXPECT_EQ(CreateDrawableFromBytes(text.data(), text.size()), nullptr) << text;
    const std::string png = PngBytes(3, 2, juce::Colours::blue);
    const auto image = CreateDrawableFromBytes(png.data(), png.size());
    // The same function takes raster images: the bytes decide the kind of drawable, and a PNG
    // comes back as a DrawableImage.
    ASSERT_NE(dynamic_cast<juce::DrawableImage*>(image.get()), nullptr);
    EXPECT_EQ(dynamic_cast<juce::DrawableImage*>(image.get())->getImage().getWidth(), 3);
}

} // namespace
