// Arbitrary bytes built as a whole skin, by the test builder and, every other pair of runs, by
// the product's builder over a test GUI interface: the bytes before the separator
// are the skin, those after it the sub-file "skins/sub.xml" it may include (the skin may also
// include itself). The build answers true, false or a skin error (CException); nothing else
// leaves, and nothing crashes, runs away or allocates without bound; the "places" sections it
// read are then asked for every key. The tree is then painted
// and torn down, the root first on every other input; now and then the tests' view is built
// again to show a failed build left nothing behind that breaks the next one.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "editor/shell/builder/KeltoUIBuilder.h"
#include "editor/testing/FakeGuiInterface.h"
#include "ui/skin/UIBuilder.h"
#include "ui/testing/Painting.h"
#include "ui/testing/RecordingControllers.h"
#include "ui/testing/TestSkinBuilder.h"

#include "base/core/Exception.h"
#include "base/core/Resources.h"

#include "SkinFixtures.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace Morvane::JuceMorvaneLib::DeclarativeUI;

const std::filesystem::path& ResourcesFolder()
{
    static const std::filesystem::path folder = Morvane::Fuzz::ScratchFolder() / "resources";
    return folder;
}

void SetUpOnce()
{
    static const bool done = [] {
        Morvane::Fuzz::InitialiseJuce();
        auto* lookup = Morvane::Resources::GetInstance();
        lookup->BuildSearchFolders(std::string("/nonexistent/kelto/data"), "/nonexistent/kelto/x64/Kelto_vst.so");
        lookup->SetResourcesFolderPath(ResourcesFolder().string());
        return true;
    }();
    (void)done;
}

// True when the skin was built (or refused with a skin error) without harm.
bool Build(std::string_view skin, std::string_view subFile, bool rootFirst, bool product = false)
{
    const auto path = ResourcesFolder() / "main.xml";
    Morvane::Fuzz::WriteBytes(path, skin);
    Morvane::Fuzz::WriteBytes(ResourcesFolder() / "skins" / "sub.xml", subFile);
    Morvane::Testing::RecordingControllerGenerator parameters;
    Morvane::Testing::StubMidiAssignmentManager midi;
    auto root = std::make_unique<SmartComponent>("Root");
    root->setSize(400, 200);
    // The product's views keep their GUI interface past the builder, as the editor's do.
    Morvane::Testing::FakeGuiInterface gui;
    std::unique_ptr<UIBuilder> builder;
    if (product)
        builder = std::make_unique<Morvane::Kelto::KeltoUIBuilder>(gui, root.get());
    else
        builder = std::make_unique<Morvane::Testing::TestSkinBuilder>(root.get(), parameters, &midi);
    builder->SetWriteUIState(false);
    bool built = false;
    try
    {
        built = builder->BuildUI(path.string());
    }
    catch (const Morvane::CException&)
    {
    }
    // The places sections read answer for each key they hold, at the root's size.
    for (const std::string& title : builder->GetPlacesTitles())
        if (const auto places = builder->GetPlaces(title))
            for (const std::string& key : places->GetPlaceKeys())
                (void)places->Bounds(key, root->getWidth(), root->getHeight());
    (void)Morvane::Testing::PaintComponent(*root);
    if (rootFirst)
        root.reset();
    builder.reset();
    root.reset();
    return built;
}

} // namespace

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    SetUpOnce();
    const std::string_view input = Morvane::Fuzz::AsText(data, size);
    // The colour selector is a window of its own: only with a display.
    if (std::getenv("DISPLAY") == nullptr && input.find("color_selector") != std::string_view::npos)
        return 0;
    const std::string_view separator = Morvane::Testing::kFixtureSubFileSeparator;
    const std::size_t split = input.find(separator);
    const std::string_view skin = input.substr(0, split);
    const std::string_view subFile =
        split == std::string_view::npos ? std::string_view() : input.substr(split + separator.size());
    static unsigned runs = 0;
    ++runs;
    (void)Build(skin, subFile, runs % 2 == 0, runs % 4 >= 2);
    if (runs % 16 == 0 &&
        !Build(Morvane::Testing::kFixtureBuilderSkin, Morvane::Testing::kFixtureBuilderSubFile, false))
        std::abort();
    return 0;
}

KELTO_FUZZ_TARGET(skin_build, TestOneInput);
