/*
 * Builds the button images and the surroundings in which the look tests run. The images are drawn
 * in memory and encoded as PNG, and the list handed to the registry points into those bytes. The
 * fixture installs such a list on entry and clears it on exit, dropping the registry both times so
 * that no images pass from one test to the next.
 */
#include "LookTestSupport.h"

#include "editor/shell/look/ZRKLookAndFeel.h"

#include <array>
#include <string>

namespace Morvane::Testing {

namespace {

std::string ButtonImage(int kind)
{
    juce::Image image(juce::Image::ARGB, 80, 31, true);
    juce::Graphics g(image);
    if (kind == 1)
    {
        g.fillAll(kOverImage);
    }
    else if (kind == 2)
    {
        g.fillAll(kDownImage);
    }
    else
    {
        // Yellow stays visible only from x 12 to 69, so a tile cut wider than its 2 px shows up.
        g.fillAll(kMiddle);
        g.setColour(kLeftCap);
        g.fillRect(0, 0, 10, 31);
        g.setColour(kTile);
        g.fillRect(10, 0, 2, 31);
        g.setColour(kRightCap);
        g.fillRect(70, 0, 10, 31);
    }
    return PngBytes(image);
}

} // namespace

std::span<const JuceMorvaneLib::EmbeddedResourceRegistration> ColouredButtonImages()
{
    // Kept for the whole program: the registry decodes bytes once per address.
    static const std::array<std::string, 3> bytes { ButtonImage(0), ButtonImage(1), ButtonImage(2) };
    static const auto list = [] {
        std::array<JuceMorvaneLib::EmbeddedResourceRegistration, 3> lines;
        // The ids must stand in the order normal, mouse-over, pressed to match the bytes.
        for (std::size_t i = 0; i < lines.size(); ++i)
            lines[i] = { Kelto::ZRKDialogLookAndFeel::kButtonImageIds[i], 0, 0,
                         reinterpret_cast<const unsigned char*>(bytes[i].data()), std::int32_t(bytes[i].size()) };
        return lines;
    }();
    return list;
}

LookFixture::LookFixture(std::span<const JuceMorvaneLib::EmbeddedResourceRegistration> images)
{
    m_resources.WritePng(Kelto::ZRKDialogLookAndFeel::kFolderImage, 16, 14, kFolderIcon);
    m_resources.WritePng(Kelto::ZRKDialogLookAndFeel::kSelectedFolderImage, 16, 14, kSelectedFolderIcon);
    JuceMorvaneLib::EmbeddedResources::SetRegistrationList(images);
    JuceMorvaneLib::EmbeddedResources::Destroy();
}

LookFixture::~LookFixture()
{
    // The looks go first, while the skin singletons and JUCE, which are members, still exist.
    Kelto::DeleteZRKDialogLookAndFeel();
    Kelto::DeleteZRKLookAndFeel();
    JuceMorvaneLib::EmbeddedResources::Destroy();
    JuceMorvaneLib::EmbeddedResources::SetRegistrationList({});
}

} // namespace Morvane::Testing
