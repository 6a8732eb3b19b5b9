// Modulation routing: the build of a group of 4 caches of 32 four-parameter slots (128 links),
// one slot signal's layout of a destination panel, and a full repaint of a 24 x 16 toggle
// matrix with its highlight beside a patch bay of 16 cables, read from a skin as the builder
// reads it.

#include "ui/preset/ModulationsCache.h"
#include "ui/preset/ModulationsDestPanel.h"
#include "ui/skin/SmartComponent.h"
#include "ui/testing/FakeMidiAssignmentManager.h"
#include "ui/testing/RecordingControllers.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/SkinFragment.h"
#include "ui/testing/WidgetScopes.h"

#include "../../widgets/bench/RepaintBench.h"

#include "base/files/XmlFile.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace Morvane::JuceMorvaneLib;

constexpr int kSlots = 32;
constexpr int kCaches = 4;
constexpr int kColumns = 24;
constexpr int kLines = 16;
constexpr int kCables = 16;

// The group's own build from its parsed node, as the builder calls it: the skin text is
// parsed once, and the group each iteration makes is deleted outside the timing.
void BM_BuildModulationGroup(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Morvane::Testing::ScopedSkinSingletons singletons;
    Morvane::Testing::RecordingControllerGenerator parameters;
    std::string text = "<multimodulations>";
    for (int c = 0; c < kCaches; ++c)
        text += R"(<modulations nb-slots=")" + std::to_string(kSlots) + R"(" quantize="1" param=")" +
                std::to_string(1000 * (c + 1)) + R"("/>)";
    text += "</multimodulations>";
    rapidxml::xml_document<char> document;
    std::string parsed;
    if (!Morvane::ParseXml(text, document, parsed))
    {
        state.SkipWithError("the skin text does not parse");
        return;
    }
    DeclarativeUI::UIBuildContext context;
    context.controllerGenerator = &parameters;
    DeclarativeUI::ResetMacros(context);
    for (auto _ : state)
    {
        std::unique_ptr<MultiModulationsCache> group =
            MultiModulationsCache::Create(document.first_node(), "MultiModulations", nullptr, context);
        if (group->GetLinks().size() != kSlots * 4)
            state.SkipWithError("the group was not built");
        state.PauseTiming();
        group.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildModulationGroup)->Unit(benchmark::kMillisecond);

// One slot signal's layout of a destination panel of 8 rows over a cache of 32 slots, all
// used, 6 of them on the panel's destination: the rows keep their slots and bindings.
void BM_DestinationPanelLayout(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Morvane::Testing::ScopedResourcesFolder resources;
    Morvane::Testing::ScopedSkinSingletons singletons;
    Morvane::Testing::RecordingControllerGenerator parameters;
    constexpr int kRows = 8;
    constexpr int kTexts = 16;
    const auto stepped = [&](int id, int item) {
        auto& parameter = parameters.Parameter(id);
        for (int t = 0; t < kTexts; ++t)
            parameter.texts.push_back(std::to_string(t));
        parameter.value = ModulationsCache::ValueOfItem(kTexts, item);
    };
    for (int slot = 0; slot < kSlots; ++slot)
    {
        stepped(1000 + slot * 4, 1 + slot % 5);
        stepped(1000 + slot * 4 + 1, slot % 5 == 0 ? 1 : 2 + slot % 7);
    }
    std::string body = R"(<sharedcomponents><multimodulations><modulations nb-slots=")" + std::to_string(kSlots) +
                       R"(" quantize="1" param="1000"/></multimodulations></sharedcomponents>)"
                       R"(<components x="0" y="0" w="400" h="400"><modulations-dest-panel title="Dest" x="0" y="0" w="400" h="400" nb-src-max=")" +
                       std::to_string(kRows) + R"(">)";
    for (int r = 1; r <= kRows; ++r)
    {
        const std::string n = std::to_string(r);
        const std::string y = std::to_string(r * 40);
        stepped(10 * r, 0);
        body += R"(<combobox title="Dest_Src)" + n + R"(" x="0" y=")" + y + R"(" w="60" h="12" show-popup="0" param=")" +
                std::to_string(10 * r) + R"("/><knob title="Dest_Amount)" + n + R"(" x="70" y=")" + y +
                R"(" w="30" h="30" param=")" + std::to_string(10 * r + 1) + R"("/><buttoncontrolled title="Dest_Quantize)" +
                n + R"(" x="110" y=")" + y + R"(" w="12" h="12" param=")" + std::to_string(10 * r + 2) + R"("/>)";
    }
    body += "</modulations-dest-panel></components>";
    Morvane::Testing::SkinFragment skin(resources, parameters, nullptr, 400, 400);
    if (!skin.Build(body))
    {
        state.SkipWithError("the panel was not built");
        return;
    }
    ModulationsCache* cache = GetMultiModulations(skin.Builder())->GetActiveCache();
    auto* panel = skin.Widget<ModulationsDestPanel>("Dest");
    int shown = 0;
    for (const auto& row : panel->GetRows())
        shown += row.slot >= 0 ? 1 : 0;
    if (shown != kSlots / 5 + 1)
        state.SkipWithError("the rows do not hold the destination's slots");
    for (auto _ : state)
        cache->m_destinationChanged(5);
}
BENCHMARK(BM_DestinationPanelLayout)->Unit(benchmark::kMicrosecond);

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
