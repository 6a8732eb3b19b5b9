// Modulation routing: the build of a group of 4 caches of 32 four-parameter slots (128 links),
// and a full repaint of a 24 x 16 toggle matrix with its highlight beside a patch bay of 16
// cables, read from a skin as the builder reads it.

#include "ui/preset/ModulationsCache.h"
#include "ui/skin/SmartComponent.h"
#include "ui/testing/FakeMidiAssignmentManager.h"
#include "ui/testing/RecordingControllers.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/SkinFragment.h"
#include "ui/testing/WidgetScopes.h"

#include "../../widgets/bench/RepaintBench.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace Morvane::JuceMorvaneLib;

constexpr int kSlots = 32;
constexpr int kCaches = 4;
constexpr int kColumns = 24;
constexpr int kLines = 16;
constexpr int kCables = 16;

void BM_BuildModulationGroup(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Morvane::Testing::ScopedResourcesFolder resources;
    Morvane::Testing::ScopedSkinSingletons singletons;
    Morvane::Testing::RecordingControllerGenerator parameters;
    std::string body = "<sharedcomponents><multimodulations>";
    for (int c = 0; c < kCaches; ++c)
        body += R"(<modulations nb-slots=")" + std::to_string(kSlots) + R"(" quantize="1" param=")" +
                std::to_string(1000 * (c + 1)) + R"("/>)";
    body += R"(</multimodulations></sharedcomponents><components x="0" y="0" w="10" h="10"/>)";
    Morvane::Testing::SkinFragment skin(resources, parameters);
    for (auto _ : state)
    {
        if (!skin.Build(body) || skin.Builder().GetMultiModulations()->GetLinks().size() != kSlots * 4)
            state.SkipWithError("the group was not built");
    }
}
BENCHMARK(BM_BuildModulationGroup)->Unit(benchmark::kMillisecond);

void BM_RepaintMatrixAndPatchBay(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Morvane::Testing::ScopedResourcesFolder resources;
    Morvane::Testing::ScopedSkinSingletons singletons;
    juce::Image strip(juce::Image::ARGB, 8, 16, true);
    {
        juce::Graphics g(strip);
        g.fillAll(juce::Colours::darkgrey);
        g.setColour(juce::Colours::orange);
        g.fillEllipse(0.0f, 8.0f, 8.0f, 8.0f);
    }
    resources.WritePng("bitmap/leds_2.png", strip);
    Morvane::Testing::RecordingControllerGenerator parameters;
    Morvane::Testing::StubMidiAssignmentManager midi;
    std::string body = R"(<components x="0" y="0" w="700" h="400" bg-color="ff202020">)";
    // One column more than the rows hold: a row is as wide as its strip plus its columns.
    body += R"(<matrixhighlight title="Grid" x="0" y="0" columns=")" + std::to_string(kColumns + 1) + R"(" lines=")" +
            std::to_string(kLines) + R"(">)";
    for (int line = 0; line < kLines; ++line)
    {
        parameters.Parameter(line).value = float(0x5a5a5a >> line);
        body += R"(<matrixline title="Row )" + std::to_string(line) + R"(" x="0" y=")" + std::to_string(line * 11) +
                R"(" param=")" + std::to_string(line) + R"(" image="bitmap/leds_2.png" mask="0xffffff"/>)";
    }
    body += R"(</matrixhighlight><cablemanager title="Bay" x="350" y="0" w="300" h="400" nb-inputs=")" +
            std::to_string(kCables) + R"(" nb-outputs=")" + std::to_string(kCables) + R"(" none-index="0">)";
    for (int i = 0; i < kCables; ++i)
    {
        auto& input = parameters.Parameter(100 + i);
        for (int t = 0; t < kCables; ++t)
            input.texts.push_back(std::to_string(t));
        // Every input patched to an output of index 2 or more, so every cable draws.
        input.value = float(2 + (i * 5) % (kCables - 2)) / float(kCables - 1);
        body += R"(<multiple_params param=")" + std::to_string(100 + i) + R"("/>)";
    }
    for (int i = 0; i < kCables; ++i)
        body += R"(<smartcomponent title="Bay In )" + std::to_string(i + 1) + R"(" x="10" y=")" +
                std::to_string(10 + i * 24) + R"(" w="12" h="12" bg-color="ff8080ff"/><smartcomponent title="Bay Out )" +
                std::to_string(i + 1) + R"(" x="270" y=")" + std::to_string(10 + i * 24) +
                R"(" w="12" h="12" bg-color="ffff8080"/>)";
    body += "</cablemanager></components>";
    Morvane::Testing::SkinFragment skin(resources, parameters, &midi, 700, 400);
    if (!skin.Build(body))
    {
        state.SkipWithError("the view was not built");
        return;
    }
    Morvane::Testing::BenchmarkRepaint(state, skin.Root());
}
BENCHMARK(BM_RepaintMatrixAndPatchBay)->Unit(benchmark::kMillisecond);

} // namespace
