// The product's embedded images: making the registry from the product list (no bytes are
// copied, only their addresses kept) and the first request of every id, which decodes it.

#include "ui/skin/EmbeddedResources.h"
#include "ui/skin/ProductEmbeddedResources.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <set>

namespace {

using Morvane::JuceMorvaneLib::EmbeddedResources;

std::set<int> ProductIds()
{
    std::set<int> ids;
    for (const auto& line : Morvane::JuceMorvaneLib::ProductEmbeddedResources())
        ids.insert(line.id);
    return ids;
}

void CreateWithTheProductList(benchmark::State& state)
{
    EmbeddedResources::SetRegistrationList(Morvane::JuceMorvaneLib::ProductEmbeddedResources());
    for (auto _ : state)
    {
        EmbeddedResources::Create();
        benchmark::DoNotOptimize(EmbeddedResources::Exists());
        state.PauseTiming();
        EmbeddedResources::Destroy();
        state.ResumeTiming();
    }
    state.counters["registrations"] = static_cast<double>(Morvane::JuceMorvaneLib::ProductEmbeddedResources().size());
}
BENCHMARK(CreateWithTheProductList)->Unit(benchmark::kMicrosecond);

// Every id once, each skin's and edition's images decoded on its first request; the image
// cache is emptied between runs so that every run decodes.
void FirstGetImageOfEveryId(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    EmbeddedResources::SetRegistrationList(Morvane::JuceMorvaneLib::ProductEmbeddedResources());
    const std::set<int> ids = ProductIds();
    for (auto _ : state)
    {
        EmbeddedResources::Create();
        for (const int id : ids)
            benchmark::DoNotOptimize(EmbeddedResources::GetImage(id, 0, 0).getWidth());
        state.PauseTiming();
        EmbeddedResources::Destroy();
        juce::ImageCache::releaseUnusedImages();
        state.ResumeTiming();
    }
    state.counters["ids"] = static_cast<double>(ids.size());
}
BENCHMARK(FirstGetImageOfEveryId)->Unit(benchmark::kMillisecond);

} // namespace
