// Arbitrary bytes as a skin's image file and as its SVG drawable, through the image manager
// (a fresh one each input, so every input is decoded): a null image or a valid one within
// the size bounds, a drawable or null; never a crash, a runaway allocation or a hang.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "ui/skin/ImageDecoding.h"
#include "ui/skin/ImageManager.h"

#include "base/core/Resources.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

const std::filesystem::path& ResourcesFolder()
{
    static const std::filesystem::path folder = [] {
        Morvane::Fuzz::InitialiseJuce();
        const std::filesystem::path resources = Morvane::Fuzz::ScratchFolder() / "resources";
        std::filesystem::create_directories(resources);
        auto* lookup = Morvane::Resources::GetInstance();
        lookup->BuildSearchFolders(std::string("/nonexistent/kelto/data"), "/nonexistent/kelto/x64/Kelto_vst.so");
        lookup->SetResourcesFolderPath(resources.string());
        return resources;
    }();
    return folder;
}

} // namespace

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    using Morvane::JuceMorvaneLib::MorvaneImageManager;
    const std::filesystem::path& resources = ResourcesFolder();
    const std::string_view bytes = Morvane::Fuzz::AsText(data, size);
    Morvane::Fuzz::WriteBytes(resources / "bitmap" / "input.png", bytes);
    Morvane::Fuzz::WriteBytes(resources / "svg" / "input.svg", bytes);

    MorvaneImageManager::DestroyInstance();
    MorvaneImageManager& manager = *MorvaneImageManager::GetInstance();
    const juce::Image image = manager.GetImageByPath("bitmap/input.png", "");
    if (image.isValid() &&
        (image.getWidth() > Morvane::JuceMorvaneLib::kMaxImageSide ||
         image.getHeight() > Morvane::JuceMorvaneLib::kMaxImageSide ||
         std::int64_t(image.getWidth()) * image.getHeight() > Morvane::JuceMorvaneLib::kMaxImagePixels))
        std::abort();
    if (juce::Drawable* drawable = manager.GetDrawable("svg/input.svg"))
        (void)drawable->getDrawableBounds();
    MorvaneImageManager::DestroyInstance();
    return 0;
}

KELTO_FUZZ_TARGET(skin_images, TestOneInput);
