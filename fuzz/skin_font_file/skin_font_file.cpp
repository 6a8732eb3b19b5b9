// Arbitrary bytes as a font file of the resources' "fonts/" folder, through the font loader:
// a CException, or a font that lays out and draws a line of text; never a crash or a hang.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "ui/skin/Font.h"

#include "base/core/Exception.h"
#include "base/core/Resources.h"

#include <cstdint>
#include <string>

namespace {

const std::filesystem::path& FontsFolder()
{
    static const std::filesystem::path folder = [] {
        Morvane::Fuzz::InitialiseJuce();
        const std::filesystem::path resources = Morvane::Fuzz::ScratchFolder() / "resources";
        std::filesystem::create_directories(resources / "fonts");
        auto* lookup = Morvane::Resources::GetInstance();
        lookup->BuildSearchFolders(std::string("/nonexistent/kelto/data"), "/nonexistent/kelto/x64/Kelto_vst.so");
        lookup->SetResourcesFolderPath(resources.string());
        return resources / "fonts";
    }();
    return folder;
}

} // namespace

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    Morvane::Fuzz::WriteBytes(FontsFolder() / "input.ttf", Morvane::Fuzz::AsText(data, size));
    try
    {
        juce::Font font = Morvane::JuceMorvaneLib::AFont::GetInstance()->LoadFont("input.ttf");
        font.setHeight(20.0f);
        juce::Image image(juce::Image::ARGB, 64, 24, true);
        juce::Graphics g(image);
        g.setFont(font);
        g.setColour(juce::Colours::black);
        g.drawText(juce::String(juce::CharPointer_UTF8("Kelto 0123 \xc3\x84\xc3\xb6")), 0, 0, 64, 24,
                   juce::Justification::centredLeft, false);
        (void)font.getStringWidthFloat("WWW");
    }
    catch (const Morvane::CException&)
    {
    }
    return 0;
}

KELTO_FUZZ_TARGET(skin_font_file, TestOneInput);
