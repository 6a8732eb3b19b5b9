// The main panel's widgets at 1x: a full repaint of a scene of 64 encoders and 32 switch
// buttons on the product's embedded images (heap calls of one repaint counted; JUCE's
// renderer allocates on its own), and one drag step of an encoder through the GUI interface.
// The scene is made by its builders, one per kind of widget: a kind joins the scene with a
// builder of its own in kSceneBuilders.

#include "editor/shell/widgets/Knob.h"
#include "editor/shell/widgets/SwitchButton.h"
#include "editor/testing/FakeGuiInterface.h"
#include "ui/skin/EmbeddedResources.h"
#include "ui/skin/ProductEmbeddedResources.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/WidgetScopes.h"

#include "RepaintBench.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using Morvane::JuceMorvaneLib::EmbeddedResources;

constexpr int kColumns = 16;
constexpr int kSceneWidth = 920;
constexpr int kSceneHeight = 320;

// The widgets of the scene, in rows from the top, each builder starting a new row.
struct Scene
{
    Morvane::Testing::FakeGuiInterface gui;
    juce::Component root;
    std::vector<std::unique_ptr<juce::Component>> widgets;
    int top = 0;

    Scene()
    {
        root.setSize(kSceneWidth, kSceneHeight);
        root.setVisible(true);
    }

    // The widget placed in a grid row of kColumns, the next free row after the last.
    void Add(std::unique_ptr<juce::Component> widget, int index, int cellWidth, int cellHeight, int firstRow)
    {
        root.addAndMakeVisible(*widget);
        widget->setTopLeftPosition(index % kColumns * cellWidth, firstRow + index / kColumns * cellHeight);
        top = std::max(top, widget->getBottom());
        widgets.push_back(std::move(widget));
    }
};

void AddEncoders(Scene& scene)
{
    const int first = scene.top;
    for (int i = 0; i < 64; ++i)
    {
        auto encoder = std::make_unique<Morvane::Kelto::ZRKEncoder>(&scene.gui, Morvane::Kelto::ParamId::MixerInstTrack1Volume1 + i, 1,
                                                                    Morvane::Kelto::ParamId::MixerInstTrack1Volume2 + i);
        const int side = encoder->getWidth();
        scene.Add(std::move(encoder), i, side + 2, side + 2, first);
    }
}

void AddSwitchButtons(Scene& scene)
{
    // The mute button's looks: off, off under the mouse, off pressed, on, on pressed.
    Morvane::TQSwitchButton::Images images;
    const auto image = [](int id) { return EmbeddedResources::GetImage(id, 0, 0); };
    images[Morvane::TQSwitchButton::kOff] = image(228);
    images[Morvane::TQSwitchButton::kOffOver] = image(227);
    images[Morvane::TQSwitchButton::kOffDown] = image(226);
    images[Morvane::TQSwitchButton::kOn] = image(225);
    images[Morvane::TQSwitchButton::kOnDown] = image(229);
    const int first = scene.top + 4;
    for (int i = 0; i < 32; ++i)
    {
        scene.gui.SetStored(Morvane::Kelto::ParamId::MixerInstTrack1Mute + i, i % 3 == 0 ? 1.0f : 0.0f);
        auto button = std::make_unique<Morvane::TQSwitchButton>(&scene.gui, Morvane::Kelto::ParamId::MixerInstTrack1Mute + i, images);
        const int width = button->getWidth();
        const int height = button->getHeight();
        scene.Add(std::move(button), i, width + 1, height + 1, first);
    }
}

using SceneBuilder = void (*)(Scene&);
constexpr SceneBuilder kSceneBuilders[] = { AddEncoders, AddSwitchButtons };

struct ProductImages
{
    ProductImages()
    {
        EmbeddedResources::Destroy();
        EmbeddedResources::SetRegistrationList(Morvane::JuceMorvaneLib::ProductEmbeddedResources());
    }
    ~ProductImages()
    {
        EmbeddedResources::Destroy();
        EmbeddedResources::SetRegistrationList({});
    }
};

void BM_RepaintMainPanelWidgets(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Morvane::Testing::ScopedSkinSingletons singletons;
    ProductImages images;
    Scene scene;
    for (const SceneBuilder build : kSceneBuilders)
        build(scene);
    state.counters["widgets"] = double(scene.widgets.size());
    Morvane::Testing::BenchmarkRepaint(state, scene.root);
}
BENCHMARK(BM_RepaintMainPanelWidgets)->Unit(benchmark::kMicrosecond);

void BM_EncoderDragStep(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Morvane::Testing::ScopedSkinSingletons singletons;
    ProductImages images;
    Scene scene;
    scene.gui.SetStored(Morvane::Kelto::ParamId{39}, 0.5f);
    AddEncoders(scene);
    auto& encoder = *scene.widgets.front();
    Morvane::Testing::MouseDriver mouse(scene.root);
    // A press where the dial takes the click (its transparent pixels let clicks through).
    const int middle = encoder.getWidth() / 2;
    int row = encoder.getHeight() / 2;
    for (int y = 0; y < encoder.getHeight() && !encoder.hitTest(middle, row); ++y)
        row = y;
    const juce::Point<int> centre = encoder.getPosition() + juce::Point<int>(middle, row);
    if (mouse.Down(centre) != &encoder)
    {
        state.SkipWithError("the press missed the encoder");
        return;
    }
    int step = 0;
    for (auto _ : state)
    {
        // Up and down by 20 pixels: every step moves the value, so every step writes.
        mouse.DragTo(centre.translated(0, (step++ & 1) != 0 ? -20 : 20));
        if (scene.gui.Writes().size() > 4096)
            scene.gui.ClearWrites();
    }
    mouse.Up(centre);
    state.counters["writes"] = double(scene.gui.Writes().size());
}
BENCHMARK(BM_EncoderDragStep);

} // namespace
