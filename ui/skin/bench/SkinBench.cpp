// The skin runtime's hot paths: a bound expression evaluated as widgets are laid out, a
// cached image asked for as they paint, and the embedded registry filled at start-up.

#include "ui/skin/ArithmeticExpression.h"
#include "ui/skin/EmbeddedResources.h"
#include "ui/skin/ImageManager.h"

#include "base/core/Resources.h"
#include "testing/TestEnvironment.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace Morvane;
using namespace Morvane::JuceMorvaneLib;

// ReplaceExpressionNames over 100 macros (the seven predefined ones and 93 skin constants),
// then the evaluation.
void BM_BoundExpression(benchmark::State& state)
{
    std::map<std::string, double> macros { { "PW", 400 },  { "PH", 300 },  { "PXB", 10 }, { "PXE", 50 },
                                           { "PYB", 20 },  { "PYE", 60 },  { "FILL", 330 } };
    for (int i = 0; macros.size() < 100; ++i)
    {
        char name[24];
        std::snprintf(name, sizeof name, "KNOB_W%02d", i);
        macros[name] = 40 + i;
    }
    const std::string text = "(PW-PXE)/2+KNOB_W42*2-(PH-PYE)/4";
    for (auto _ : state)
    {
        const std::string expression = ReplaceExpressionNames(text, macros, FormatDoubleFixed);
        benchmark::DoNotOptimize(ArithmeticExpression(expression).expression());
    }
}
BENCHMARK(BM_BoundExpression);

// A cached image, by its path and by a path with the skin put in.
void BM_CachedImageLookup(benchmark::State& state)
{
    const Testing::ScopedTempFolder folder("kelto-bench-images");
    const auto resources = folder.MakeFolder("resources");
    juce::Image image(juce::Image::ARGB, 48, 48, true);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream(image, png);
    for (const char* skin : { "knob.png", "dark/knob.png" })
    {
        std::filesystem::create_directories((resources / skin).parent_path());
        std::ofstream(resources / skin, std::ios::binary)
            .write(static_cast<const char*>(png.getData()), static_cast<std::streamsize>(png.getDataSize()));
    }
    Resources::DestroyInstance();
    Resources::GetInstance()->BuildSearchFolders(std::string("/nonexistent/kelto/data"),
                                                 "/nonexistent/kelto/x64/Kelto_vst.so");
    Resources::GetInstance()->SetResourcesFolderPath(resources.string());
    MorvaneImageManager::DestroyInstance();
    MorvaneImageManager& manager = *MorvaneImageManager::GetInstance();
    const bool skinned = state.range(0) != 0;
    const std::string path = skinned ? "__SKIN__/knob.png" : "knob.png";
    const std::string skin = skinned ? "dark" : "";
    if (!manager.GetImageByPath(path, skin).isValid())
        state.SkipWithError("image not loaded");
    for (auto _ : state)
        benchmark::DoNotOptimize(manager.GetImageByPath(path, skin));
    MorvaneImageManager::DestroyInstance();
    Resources::DestroyInstance();
}
BENCHMARK(BM_CachedImageLookup)->Arg(0)->Arg(1);

// 1,100 registrations of the product's shape (ids 0-368, sub-ids 0, 2, 3 in variant 0, sub-id
// 0 in variant 1) filled in at creation, every one pointing into the same bytes.
void BM_EmbeddedRegistryFill(benchmark::State& state)
{
    static const unsigned char bytes[64] = {};
    std::vector<EmbeddedResourceRegistration> list;
    for (int id = 0; list.size() < 1100; ++id)
    {
        for (const int subId : { 0, 2, 3 })
            list.push_back({ id % 369, subId, 0, bytes, static_cast<std::int32_t>(sizeof bytes) });
        if (id % 2 == 0)
            list.push_back({ id % 369, 0, 1, bytes, static_cast<std::int32_t>(sizeof bytes) });
    }
    list.resize(1100);
    EmbeddedResources::Destroy();
    EmbeddedResources::SetRegistrationList(list);
    for (auto _ : state)
    {
        EmbeddedResources::Create();
        state.PauseTiming();
        EmbeddedResources::Destroy();
        state.ResumeTiming();
    }
    EmbeddedResources::SetRegistrationList({});
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(list.size()));
}
BENCHMARK(BM_EmbeddedRegistryFill)->Unit(benchmark::kMicrosecond);

} // namespace
