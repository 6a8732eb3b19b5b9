// The settings page built (five sections of rows over a test GUI interface, no clock
// follower), and the about overlay's credits: a tick and a paint of them (heap calls counted).

#include "editor/shell/look/ZRKFonts.h"
#include "editor/shell/panels/ZRKAboutPanel.h"
#include "editor/shell/panels/ZRKPreferencesPanel.h"

#include "editor/testing/FakeGuiInterface.h"
#include "platform/midiport/VirtualMidiPorts.h"
#include "testing/AllocationWatch.h"
#include "ui/skin/UISingletons.h"

#include <benchmark/benchmark.h>

namespace {

using namespace Morvane;
using namespace Morvane::Kelto;

// Each iteration builds a whole page, lays it out and destroys it, so the time includes the rows
// registering and removing their parameter listeners.
void BM_BuildPreferencesPanel(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    {
        // The inner scope ends before the singletons are released, so the panel is destroyed while
        // fonts, colours and JUCE are still there.
        Testing::FakeGuiInterface gui;
        Platform::VirtualMidiPorts ports;
        for (auto _ : state)
        {
            // With a null clock selector the clock row offers only "None" and does not list the
            // ports.
            ZRKPreferencesPanel panel(gui, nullptr, &ports);
            panel.setSize(880, 640);
            benchmark::DoNotOptimize(&panel);
        }
    }
    ZRKFonts::DestroyInstance();
    JuceMorvaneLib::ReleaseUISingletons();
}
BENCHMARK(BM_BuildPreferencesPanel)->Unit(benchmark::kMillisecond);

void BM_CreditsTickAndPaint(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    {
        Testing::FakeGuiInterface gui;
        ZRKAboutPanel panel(gui);
        panel.setSize(600, 400);
        panel.setVisible(true);
        auto& credits = panel.GetCredits();
        juce::Image image(juce::Image::ARGB, credits.getWidth(), credits.getHeight(), true);
        const auto tick = [&] {
            credits.timerCallback();
            juce::Graphics g(image);
            credits.paint(g);
        };
        // One tick before the loop keeps work done only on a first paint out of the timing.
        tick();
        for (auto _ : state)
            tick();
        // The watch starts after the loop and covers one tick. The counts are read before the
        // counters map is touched, since adding an entry there may allocate.
        Testing::AllocationWatch watch;
        tick();
        const Testing::WatchCounts seen = watch.Seen();
        state.counters["heap calls"] = double(seen.allocations + seen.releases);
    }
    ZRKFonts::DestroyInstance();
    JuceMorvaneLib::ReleaseUISingletons();
}
BENCHMARK(BM_CreditsTickAndPaint)->Unit(benchmark::kMicrosecond);

} // namespace
