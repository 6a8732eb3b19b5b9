// Seeds: images in every format the image manager reads (PNG with and without alpha and JPEG
// drawn by JUCE's writers, GIF by the tests' encoder) and the tests' SVG.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "SkinFixtures.h"

#include "look/LookPainter.h"

static int WriteSeeds(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;
    Morvane::Fuzz::InitialiseJuce();
    using namespace Morvane::Testing;
    Morvane::Fuzz::WriteBytes(folder / "opaque.png", PngBytes(8, 4, juce::Colours::orange));
    Morvane::Fuzz::WriteBytes(folder / "alpha.png", PngBytes(3, 3, juce::Colour(0x80204060u)));
    juce::Image gradient(juce::Image::RGB, 16, 16, true);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            gradient.setPixelAt(x, y, juce::Colour(static_cast<juce::uint8>(x * 16), static_cast<juce::uint8>(y * 16), 128));
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality(0.5f);
    Morvane::Fuzz::WriteBytes(folder / "gradient.jpg", EncodeImage(jpeg, gradient));
    Morvane::Fuzz::WriteBytes(folder / "plain.gif", GifBytes(3, 2, { 0, 1, 2, 3, 2, 1 }, false, -1));
    Morvane::Fuzz::WriteBytes(folder / "interlaced.gif", GifBytes(1, 5, { 0, 1, 2, 3, 0 }, true, 3));
    Morvane::Fuzz::WriteBytes(folder / "knob.svg", kFixtureSvg);
    // --- The product's look: a lit button, an LED and a dial strip as tools/kelto-look draws them ---
    using namespace Morvane::Kelto::Look;
    juce::PNGImageFormat png;
    const ImageRow looks[] = { { 1, "button.png", 40, 20, ImageKind::ButtonOn, 1, LookName::Vintage, "" },
                               { 2, "led.png", 14, 14, ImageKind::LedOn, 1, LookName::Product, "" },
                               { 3, "strip.png", 16, 64, ImageKind::Strip, 4, LookName::KeltoLE, "" } };
    for (const ImageRow& row : looks)
        Morvane::Fuzz::WriteBytes(folder / ("look-" + row.path), EncodeImage(png, DrawRow(row, {})));
    return 0;
}

KELTO_FUZZ_SEED_WRITER(skin_images, WriteSeeds);
