#pragma once

// The timed loop of the widget repaint benchmarks: the whole tree under the root painted into
// an image of its size (once before, so that what painting prepares is there), and the heap
// calls of one more repaint counted ("heap calls"; JUCE's renderer allocates on its own).

#include "testing/AllocationWatch.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace Morvane::Testing {

inline void BenchmarkRepaint(benchmark::State& state, juce::Component& root)
{
    juce::Image image(juce::Image::ARGB, root.getWidth(), root.getHeight(), true);
    const auto paint = [&] {
        juce::Graphics g(image);
        root.paintEntireComponent(g, true);
    };
    paint();
    for (auto _ : state)
        paint();
    AllocationWatch watch;
    paint();
    const WatchCounts seen = watch.Seen();
    state.counters["heap calls"] = double(seen.allocations + seen.releases);
}

} // namespace Morvane::Testing
