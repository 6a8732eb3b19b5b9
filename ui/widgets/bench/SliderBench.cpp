// Sliders: a full repaint at 1x of a view of 64 knobs (64-frame strips of 48-pixel frames) and
// 16 faders with a cursor image, read from a skin as the builder reads it; and one drag step
// of a knob (position, rounding to the display precision, the write through a controller,
// the view told and its repaint asked for). The heap calls of one repaint and of one drag
// step are counted ("heap calls"; JUCE's renderer allocates on its own).

#include "ui/skin/SmartComponent.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/RecordingControllers.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/TestSkinBuilder.h"
#include "ui/testing/ValueControllers.h"
#include "ui/testing/WidgetScopes.h"
#include "ui/widgets/Slider.h"

#include "testing/AllocationWatch.h"

#include "RepaintBench.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace Morvane::JuceMorvaneLib;
using namespace Morvane::JuceMorvaneLib::DeclarativeUI;

constexpr int kKnobs = 64;
constexpr int kKnobColumns = 8;
constexpr int kKnobSide = 48;
constexpr int kFrames = 64;
constexpr int kFaders = 16;
// The multiplication comes first, so the division is exact: 8 * 48 / 16 = 24 pixels. The 16 faders
// together are then as wide as the 8 knob columns, 384 pixels; other counts may leave a remainder
// that integer division drops.
constexpr int kFaderWidth = kKnobColumns * kKnobSide / kFaders;
constexpr int kFaderHeight = 120;

// A knob's strip: a disc on transparent corners with a pointer turning over the frames.
juce::Image KnobStrip()
{
    // Frames are stacked downwards, 48 x 3072 pixels in total. The last argument clears the image,
    // which keeps the corners around the discs transparent.
    juce::Image strip(juce::Image::ARGB, kKnobSide, kKnobSide * kFrames, true);
    juce::Graphics g(strip);
    for (int frame = 0; frame < kFrames; ++frame)
    {
        const float top = float(frame * kKnobSide);
        g.setColour(juce::Colours::darkgrey);
        g.fillEllipse(2.0f, top + 2.0f, kKnobSide - 4.0f, kKnobSide - 4.0f);
        // The angle runs from 1.25 pi at frame 0 (lower left) to -0.25 pi at frame 63 (lower
        // right), passing the top midway. Dividing by kFrames - 1 makes the last frame land on the
        // end of the sweep. The sine is subtracted below because y grows downwards.
        const float angle = juce::MathConstants<float>::pi * (1.25f - 1.5f * float(frame) / float(kFrames - 1));
        g.setColour(juce::Colours::orange);
        g.drawLine(kKnobSide / 2.0f, top + kKnobSide / 2.0f, kKnobSide / 2.0f + 18.0f * std::cos(angle),
                   top + kKnobSide / 2.0f - 18.0f * std::sin(angle), 3.0f);
    }
    return strip;
}

// Skin writing, parsing and building happen once, before the timed loop, so the measured time is
// painting alone.
void BM_RepaintKnobAndFaderView(benchmark::State& state)
{
    // Declared first and so destroyed last: JUCE has to outlive the components and images below
    // it.
    juce::ScopedJuceInitialiser_GUI juce;
    Morvane::Testing::ScopedResourcesFolder resources;
    Morvane::Testing::ScopedSkinSingletons singletons;
    // The relative paths written here must match the image attributes in the XML below.
    resources.WritePng("bitmap/knob_64.png", KnobStrip());
    resources.WritePng("bitmap/cursor.png", kFaderWidth, 12, juce::Colours::lightgrey);
    // Both stand before the root, so they are still alive when the widgets built with them are
    // destroyed.
    Morvane::Testing::RecordingControllerGenerator parameters;
    Morvane::Testing::StubMidiAssignmentManager midi;
    const int width = kKnobColumns * kKnobSide;
    const int height = kKnobs / kKnobColumns * kKnobSide + kFaderHeight;
    std::string xml = "<?xml version=\"1.0\"?><rootnode><components x=\"0\" y=\"0\" w=\"" + std::to_string(width) +
                      "\" h=\"" + std::to_string(height) + "\" bg-color=\"ff202020\">";
    for (int i = 0; i < kKnobs; ++i)
    {
        // Values spread from 0 at the first knob to 1 at the last, so the view doesn't show one
        // strip frame 64 times.
        parameters.Parameter(i).value = float(i) / float(kKnobs - 1);
        // The grid fills row by row: knob 10 gets x = 10 % 8 * 48 = 96 and y = 10 / 8 * 48 = 48.
        xml += "<knob title=\"K" + std::to_string(i) + "\" x=\"" + std::to_string(i % kKnobColumns * kKnobSide) +
               "\" y=\"" + std::to_string(i / kKnobColumns * kKnobSide) + "\" w=\"" + std::to_string(kKnobSide) +
               "\" h=\"" + std::to_string(kKnobSide) + "\" image=\"bitmap/knob_64.png\" param=\"" + std::to_string(i) +
               "\"/>";
    }
    for (int i = 0; i < kFaders; ++i)
    {
        // Fader parameters follow the knobs' ids, 64 to 79, so no fader shares a value with a
        // knob.
        const int id = kKnobs + i;
        parameters.Parameter(id).value = float(i) / float(kFaders - 1);
        xml += "<fader title=\"F" + std::to_string(i) + "\" x=\"" + std::to_string(i * kFaderWidth) + "\" y=\"" +
               std::to_string(kKnobs / kKnobColumns * kKnobSide) + "\" w=\"" + std::to_string(kFaderWidth) +
               "\" h=\"" + std::to_string(kFaderHeight) +
               "\" style=\"kVerticalFader\" image=\"bitmap/cursor.png\" param=\"" + std::to_string(id) + "\"/>";
    }
    xml += "</components></rootnode>";
    SmartComponent root("Root");
    root.setSize(width, height);
    Morvane::Testing::TestSkinBuilder builder(&root, parameters, &midi);
    builder.SetWriteUIState(false);
    if (!builder.BuildUI(resources.Write("sliders.xml", xml).string()))
    {
        // Returning before the timed loop keeps a failed build from being reported as a very fast
        // repaint.
        state.SkipWithError("the skin did not build");
        return;
    }
    Morvane::Testing::BenchmarkRepaint(state, root);
}
BENCHMARK(BM_RepaintKnobAndFaderView)->Unit(benchmark::kMillisecond);

// The slider is built directly from attributes, without a skin, and its mouseDrag is called by
// hand, so event dispatch stays out of the timing.
void BM_SliderDragStep(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Morvane::Testing::ScopedSkinSingletons singletons;
    Morvane::Testing::ValueControllerGenerator parameters;
    // The id must be the one given to the slider below.
    parameters.At(1).value = 0.347f;
    SliderAttributes attributes;
    attributes.hasMapping = true;
    attributes.mapping = Morvane::MappingTools::Mapping(0.0f, 10.0f, "X(2)");
    attributes.mappingPrecision = 1;
    attributes.mappingPrecisionFine = 3;
    SmartComponent root("Root");
    root.setSize(100, 100);
    root.setVisible(true);
    Slider slider("Knob", attributes, &parameters, ParamId{1});
    root.addAndMakeVisible(slider);
    slider.setBounds(20, 20, kKnobSide, kKnobSide);
    Morvane::Testing::MouseDriver mouse(root);
    // The press comes before the drags, as in a real gesture, and isn't timed.
    mouse.Down({ 40, 40 });
    // Two drag events from the press, taken in turn.
    const juce::MouseEvent events[] = { mouse.MakeEvent(slider, { 40, 10 }, juce::ModifierKeys::leftButtonModifier, true),
                                        mouse.MakeEvent(slider, { 40, 70 }, juce::ModifierKeys::leftButtonModifier, true) };
    // Picks the event; the two lie at y 10 and y 70, 30 pixels either side of the press at 40.
    int step = 0;
    for (auto _ : state)
    {
        slider.mouseDrag(events[step]);
        // Flips between 0 and 1, so successive drags move the pointer; a repeated position might
        // leave nothing new to write.
        step ^= 1;
    }
    Morvane::Testing::AllocationWatch watch;
    // The index carries on from the loop, so the counted drag moves the pointer too.
    slider.mouseDrag(events[step]);
    // Read before the counter is stored, since adding an entry to the counters can itself
    // allocate.
    const Morvane::Testing::WatchCounts seen = watch.Seen();
    state.counters["heap calls"] = double(seen.allocations + seen.releases);
    mouse.Up({ 40, 70 });
    // The slider is a local that the root doesn't own, so it is detached while both still exist.
    root.removeChildComponent(&slider);
}
BENCHMARK(BM_SliderDragStep)->Unit(benchmark::kMicrosecond);

} // namespace
