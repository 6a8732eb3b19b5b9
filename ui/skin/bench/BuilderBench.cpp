// A whole skin built by the skin builder: 1,000 widgets (labels with a text and an image from a
// warm cache, most of them made by 16-copy arrays), a shared style and 100 constants, from the
// file to the finished tree; then the full repaint of the built view at scale 1.

#include "ui/skin/UIBuilder.h"
#include "ui/testing/RecordingControllers.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/TestSkinBuilder.h"
#include "ui/testing/WidgetScopes.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace Morvane::JuceMorvaneLib::DeclarativeUI;

constexpr int kArrays = 62;
constexpr int kCopies = 16;
// 62 arrays of 16 copies make 992 widgets, which leaves 8 plain ones. With 63 arrays this would be
// -8: the plain loop would not run, and the count check in Build() would throw.
constexpr int kPlain = 1000 - kArrays * kCopies;

std::string GeneratedSkin()
{
    std::string xml = "<?xml version=\"1.0\"?><rootnode><constants><string name=\"IDX\" value=\"0\"/>";
    char name[16];
    for (int i = 0; i < 99; ++i)
    {
        // Even numbers become doubles and odd ones strings: D000, S001, D002 and so on to D098.
        // With IDX that makes 100 constants, and each name fits the 16-byte buffer with room to
        // spare.
        std::snprintf(name, sizeof name, "%c%03d", i % 2 == 0 ? 'D' : 'S', i);
        xml += i % 2 == 0 ? "<double name=\"" + std::string(name) + "\" value=\"" + std::to_string(i) + "\"/>"
                          : "<string name=\"" + std::string(name) + "\" value=\"v" + std::to_string(i) + "\"/>";
    }
    xml += "</constants><sharedcomponents><predefined-style title=\"cell\" w=\"24\" h=\"14\" bg-image=\"bitmap/cell.png\""
           " fontsize=\"10\" text-color=\"ffffffff\"/></sharedcomponents>"
           "<components x=\"0\" y=\"0\" w=\"1600\" h=\"1000\" bg-color=\"ff202020\">";
    for (int row = 0; row < kArrays; ++row)
    {
        const std::string r = std::to_string(row);
        // IDX runs from 0 to 15 inclusive, so a row's cells start at x = 0, 25 and so on to 375,
        // and the last ends at 399. Rows are 16 pixels apart: row 61 starts at y = 976 and ends at
        // 990, inside the 1000-pixel view.
        xml += "<array title=\"Row" + r + "\"><replace src=\"IDX\" from=\"0\" to=\"" + std::to_string(kCopies - 1) +
               "\"/><components><label title=\"R" + r + "_IDX\" predefined-style=\"cell\" x=\"IDX*25\" y=\"" +
               std::to_string(row * 16) + "\" text=\"" + r + "/IDX\"/></components></array>";
    }
    // The plain labels start at x = 420, clear of the arrays, and the eighth starts at 595. D004
    // holds 4, so their y comes to 8.
    for (int i = 0; i < kPlain; ++i)
        xml += "<label title=\"Plain" + std::to_string(i) + "\" predefined-style=\"cell\" x=\"" +
               std::to_string(420 + i * 25) + "\" y=\"D004*2\" text=\"Plain S001\"/>";
    xml += "</components></rootnode>";
    return xml;
}

struct BuilderBench
{
    BuilderBench()
    {
        // The image must exist before the first build, which loads it into the cache.
        resources.WritePng("bitmap/cell.png", 24, 14, juce::Colours::darkgrey);
        path = resources.Write("bench.xml", GeneratedSkin()).string();
        (void)Build(); // the image cache warm
    }

    // Builds the skin into a fresh root; the builder is kept, as a view keeps it.
    std::unique_ptr<SmartComponent> Build()
    {
        auto root = std::make_unique<SmartComponent>("Root");
        root->setSize(1600, 1000);
        builder = std::make_unique<Morvane::Testing::TestSkinBuilder>(root.get(), parameters, &midi);
        builder->SetWriteUIState(false);
        // The count catches a skin that parses but yields too few or too many widgets, so a wrong
        // workload is not timed. Nothing in these benchmarks catches the exception.
        if (!builder->BuildUI(path) || builder->GetNamedComponents().size() != 1000)
            throw std::runtime_error("the generated skin did not build");
        return root;
    }

    // Members are destroyed in reverse order, so JUCE, declared first, is shut down last, after
    // the builder and the singletons.
    juce::ScopedJuceInitialiser_GUI juce;
    Morvane::Testing::ScopedResourcesFolder resources;
    Morvane::Testing::ScopedSkinSingletons singletons;
    Morvane::Testing::RecordingControllerGenerator parameters;
    Morvane::Testing::StubMidiAssignmentManager midi;
    std::string path;
    std::unique_ptr<Morvane::Testing::TestSkinBuilder> builder;
};

void BM_BuildSkinOf1000Widgets(benchmark::State& state)
{
    // The constructor has already built the skin once, untimed, so the iterations below measure
    // builds with cached images.
    BuilderBench bench;
    for (auto _ : state)
    {
        std::unique_ptr<SmartComponent> root = bench.Build();
        state.PauseTiming();
        // Freed while the clock is paused; otherwise the assignment in the next Build() would
        // destroy the old builder within the timing.
        bench.builder.reset();
        root.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildSkinOf1000Widgets)->Unit(benchmark::kMillisecond);

void BM_RepaintBuiltSkinOf1000Widgets(benchmark::State& state)
{
    BuilderBench bench;
    std::unique_ptr<SmartComponent> root = bench.Build();
    juce::Image image(juce::Image::ARGB, root->getWidth(), root->getHeight(), true);
    const auto paint = [&] {
        juce::Graphics g(image);
        root->paintEntireComponent(g, true);
    };
    // A first paint outside the timing, so that work done only once does not weigh on the average.
    paint();
    for (auto _ : state)
        paint();
}
BENCHMARK(BM_RepaintBuiltSkinOf1000Widgets)->Unit(benchmark::kMillisecond);

} // namespace
