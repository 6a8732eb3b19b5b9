// The modular editor's costs: each response picture repainted at 421 x 130 (heap calls of a
// repaint after the first; the pictures keep their paths, JUCE's renderer allocates on its
// own), a module box built with its panel skin from the built resources, and a cable's hit
// test on and off the cable.

#include "editor/instrument/cables/CableViews.h"
#include "editor/instrument/pictures/ModuleCurveViews.h"
#include "editor/instrument/views/ModuleViews.h"

#include "FakeGraphCanvas.h"
#include "InstrumentModel.h"
#include "RepaintBench.h"

#include "base/core/Resources.h"
#include "editor/shell/look/ZRKFonts.h"
#include "editor/testing/FakeGuiInterface.h"
#include "ui/testing/WidgetScopes.h"

#include <benchmark/benchmark.h>

namespace {

using namespace Morvane;
using namespace Morvane::Kelto;

// At this size CurvePlotWidth gives 390 plot columns (396 rounded down to a ten), so a filter
// picture works out 390 response points per paint.
constexpr int kWidth = 421;
constexpr int kHeight = 130;

// With these values every segment has a width and every curvature is large enough for the
// exponential path. The times add up to 970 ms, which GetEnvelopeScale shows on its 1250 ms axis.
EnvelopeRecord Envelope()
{
    EnvelopeRecord r{};
    r.delayMs = 20.0f;
    r.attackMs = 150.0f;
    r.attackCurve = 2.0f;
    r.breakTime = 100.0f;
    r.breakLevel = 0.6f;
    r.decayMs = 300.0f;
    r.decayCurve = 3.0f;
    r.sustain = 0.4f;
    r.releaseMs = 400.0f;
    r.releaseCurve = 4.0f;
    return r;
}

// The picture keeps only a pointer, so the record must outlive it; a temporary passed by the
// caller lasts until this call returns. The JUCE initialiser is declared first so that it is
// destroyed after the picture.
template <class Picture, class Record>
void RepaintPicture(benchmark::State& state, const Record& record)
{
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    Picture picture(&record);
    picture.setBounds(0, 0, kWidth, kHeight);
    picture.setVisible(true);
    Testing::BenchmarkRepaint(state, picture);
}

void BM_PaintEnvelope(benchmark::State& state)
{
    RepaintPicture<EnvelopeCurveView>(state, Envelope());
}
BENCHMARK(BM_PaintEnvelope)->Unit(benchmark::kMicrosecond);

void BM_PaintFilter(benchmark::State& state)
{
    FilterRecord r{};
    r.cutoff = 0.6f;
    r.resonance = 0.9f;
    // Mode 3 takes the band branch of ResponseLevel and its doubled level; the stereo benchmark's
    // type 0 takes the default branch instead.
    r.mode = 3;
    RepaintPicture<FilterCurveView>(state, r);
}
BENCHMARK(BM_PaintFilter)->Unit(benchmark::kMicrosecond);

void BM_PaintStereoFilter(benchmark::State& state)
{
    StereoFilterRecord r{};
    r.filter.cutoff = 0.5f;
    r.filter.resonance = 0.5f;
    r.filter.type = 0;
    RepaintPicture<StereoFilterCurveView>(state, r);
}
BENCHMARK(BM_PaintStereoFilter)->Unit(benchmark::kMicrosecond);

void BM_PaintSpringMass(benchmark::State& state)
{
    SpringMassRecord r{};
    r.massScale = 1.0f;
    r.stiffnessScale = 1.0f;
    // Unequal masses and stiffnesses give each circle its own diameter and each spring its own
    // shade and zigzag.
    for (int i = 0; i < kSpringMassMasses; ++i)
        r.mass[i] = 4.0f + static_cast<float>(i);
    for (int i = 0; i < kSpringMassSprings; ++i)
        r.springStiffness[i] = 1.0e4f * static_cast<float>(i + 1);
    r.listenedMass = 3;
    RepaintPicture<SpringMassView>(state, r);
}
BENCHMARK(BM_PaintSpringMass)->Unit(benchmark::kMicrosecond);

// The model, canvas and resources of the box and cable benchmarks.
struct Canvas
{
    Canvas()
    {
        Resources::GetInstance()->SetResourcesFolderPath(KELTO_BUILD_RESOURCES_DIR);
        graph.setProgramNumber(1);
        graph.setConnections(model.model->GetConnectionManager(1));
    }
    // This body runs before the members are destroyed, so the fonts go while JUCE is still
    // initialised.
    ~Canvas() { ZRKFonts::DestroyInstance(); }

    // Members are destroyed in reverse order, so JUCE must stay first. The graph is built from gui
    // and model, and the canvas from the graph, so they must follow in this order.
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    Testing::ScopedSkinSingletons singletons;
    Testing::FakeGuiInterface gui;
    Testing::InstrumentModel model;
    PresetGraph graph{&gui, model.model.get(), &model.events};
    Testing::FakeGraphCanvas canvas{graph};
};

void BM_BuildEnvelopeBox(benchmark::State& state)
{
    Canvas c;
    const int slot = Testing::SlotOfKind(6);
    c.graph.addModule(Testing::DescriptorOf(slot), 0.2, 0.2);
    c.canvas.AddBox(&c.gui, slot); // the skin file and images cached, as after the first box
    c.canvas.boxes.clear();
    for (auto _ : state)
    {
        c.canvas.AddBox(&c.gui, slot);
        benchmark::DoNotOptimize(c.canvas.boxes.back()->getWidth());
        // Clearing is part of the measured time, and it keeps back() pointing at the box just
        // added.
        c.canvas.boxes.clear();
    }
}
BENCHMARK(BM_BuildEnvelopeBox)->Unit(benchmark::kMicrosecond);

void BM_CableHitTest(benchmark::State& state)
{
    Canvas c;
    const int envelope = Testing::SlotOfKind(6);
    const int filter = Testing::SlotOfKind(4);
    c.graph.addModule(Testing::DescriptorOf(envelope), 0.1, 0.1);
    c.graph.addModule(Testing::DescriptorOf(filter), 0.5, 0.4);
    c.canvas.AddBox(&c.gui, envelope);
    c.canvas.AddBox(&c.gui, filter);
    // Declared after the canvas, so it is destroyed first; addAndMakeVisible on a reference takes
    // no ownership.
    ConnectorComponent cable(c.graph);
    cable.setTypeInfo(PinTypeInfo(CableOutput::EnvModulation, false));
    c.canvas.addAndMakeVisible(cable);
    cable.setSource(envelope, 0);
    cable.setDestination(filter, 1);
    // A new component has empty bounds, so both points are taken only after the two ends are set.
    const juce::Point<int> on = cable.getLocalBounds().getCentre();
    const juce::Point<int> off{2, cable.getHeight() - 2};
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(cable.hitTest(on.x, on.y));
        benchmark::DoNotOptimize(cable.hitTest(off.x, off.y));
    }
    // The counter is multiplied by the iterations and divided by the time: 1000 iterations in 1 ms
    // show as 2 million hit tests per second. The reported time itself is for the pair.
    state.counters["hit tests"] = benchmark::Counter(2.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CableHitTest)->Unit(benchmark::kMicrosecond);

} // namespace
