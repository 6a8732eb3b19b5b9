// The song page with the product's skin and images: built from "song.xml", repainted whole at
// 1x (with the heap calls of one repaint), and its chains recoloured. With KELTO_DUMP_IMAGES
// set to a folder, the repainted page is written there as "song-page.png".

#include "editor/sequencer/song/SongView.h"

#include "editor/shell/look/ZRKFonts.h"
#include "editor/testing/FakeGuiInterface.h"
#include "ui/skin/UISingletons.h"
#include "ui/testing/WidgetScopes.h"

#include "base/core/Resources.h"

#include "RepaintBench.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace Morvane;
using namespace Morvane::Kelto;

class SongGui : public Testing::FakeGuiInterface
{
public:
    SongGui()
    {
        // A song as a user leaves it: chains of a few groups, some slots selected and playing.
        for (int g = 0; g < 12; ++g)
        {
            std::vector<std::int32_t> patterns;
            for (int k = 0; k <= g % 8; ++k)
                patterns.push_back((g * 5 + k * 3) % 64);
            song.SetGroupPatterns(g, patterns);
            song.SetGroupFlag(g, g % 3 == 2 ? 1 : 0);
        }
        SetStored(ParamId{3155}, 1.0f);
    }
    Song* GetSong() override { return &song; }
    Song song;
};

struct Scene
{
    Scene() { Resources::GetInstance()->SetResourcesFolderPath(KELTO_BUILD_RESOURCES_DIR); }
    ~Scene()
    {
        ZRKFonts::DestroyInstance();
        JuceMorvaneLib::ReleaseUISingletons();
        Resources::DestroyInstance();
    }
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    Testing::ScopedSkinSingletons singletons;
};

void BM_BuildSongView(benchmark::State& state)
{
    Scene scene;
    SongGui gui;
    for (auto _ : state)
    {
        SongView view(gui);
        benchmark::DoNotOptimize(view.GetBuilder().GetRoot());
    }
}
BENCHMARK(BM_BuildSongView)->Unit(benchmark::kMillisecond);

void BM_RepaintSongView(benchmark::State& state)
{
    Scene scene;
    {
        SongGui gui;
        SongView view(gui);
        view.ParameterChanged(ParamId::SongGroup, 4.0f);
        view.ParameterChanged(ParamId::SongEntry, 2.0f);
        for (int i = 0; i < 3; ++i)
            view.SelectItem(view.GetGroup(7)->GetItem(i), juce::ModifierKeys::ctrlModifier);
        view.setVisible(true);
        Testing::BenchmarkRepaint(state, view);
        if (const char* dump = std::getenv("KELTO_DUMP_IMAGES"))
        {
            const juce::Image image = view.createComponentSnapshot(view.getLocalBounds(), true, 1.0f);
            juce::FileOutputStream out(juce::File(dump).getChildFile("song-page.png"));
            out.setPosition(0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream(image, out);
        }
    }
}
BENCHMARK(BM_RepaintSongView)->Unit(benchmark::kMillisecond);

void BM_RefreshChains(benchmark::State& state)
{
    Scene scene;
    SongGui gui;
    SongView view(gui);
    for (auto _ : state)
        view.RefreshChains();
}
BENCHMARK(BM_RefreshChains)->Unit(benchmark::kMicrosecond);

} // namespace
