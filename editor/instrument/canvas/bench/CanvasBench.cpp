// The modular editor page's costs over the built resources: a rebuild of the canvas from a
// program of 20 modules and as many connections as they take (up to 80), an instrument switch
// with its 24 assignment marks, one step of a box drag (UpdateComponents), building the page
// from "modular.xml", and a repaint of the visible canvas at 1x (heap calls of a repaint
// after the first).

#include "editor/instrument/canvas/GraphEditorPanel.h"
#include "editor/instrument/main/ZRKModularMainPanel.h"

#include "InstrumentModel.h"
#include "RepaintBench.h"

#include "base/core/Resources.h"
#include "editor/instrument/assign/KnobAssignmentTable.h"
#include "editor/shell/look/ZRKFonts.h"
#include "editor/testing/FakeGuiInterface.h"
#include "interface/ParameterIds.h"
#include "model/ZRKProgramPreset.h"
#include "ui/testing/WidgetScopes.h"

#include <benchmark/benchmark.h>

namespace {

using namespace Morvane;
using namespace Morvane::Kelto;

// Zero-based instrument indices, used for both GetProgramAt and SetInstrument.
constexpr int kFull = 2;
constexpr int kSmall = 3;

struct Page
{
    Page()
    {
        Resources::GetInstance()->SetResourcesFolderPath(KELTO_BUILD_RESOURCES_DIR);
        // SetInstrument hides the canvas of an instrument whose stored pad type equals 2, so both
        // instruments are given another type before a document shows them.
        for (int instrument : {kFull, kSmall})
            gui.SetStored(ParamId::PadType1 + instrument, 1.0f);
        BuildFullProgram();
        ZRKProgramPreset& small = *model.model->GetProgramAt(kSmall);
        small.ResetToDefaults(true);
        for (int slot : {0, 1, 20, 21})
            small.AddModule(slot, 0, 100 + 200 * (slot % 4), 100);
        // Marks on every destination: module parameters and cables.
        for (int e = 0; e < KnobAssign::kEntries; ++e)
            gui.SetStored(ParamId::AssignKnob1Destination1Target + e,
                          static_cast<float>(e % 2 == 0 ? ParamId::CableAmount1 + e : 100 + e));
    }
    // The body runs before the members are destroyed, so the fonts go while JUCE is still
    // initialised.
    ~Page() { ZRKFonts::DestroyInstance(); }

    // Twenty modules in a grid, then connections wherever the program takes them.
    void BuildFullProgram()
    {
        ZRKProgramPreset& program = *model.model->GetProgramAt(kFull);
        program.ResetToDefaults(true);
        int placed = 0;
        for (int slot = 0; slot < kPathSlotCount && program.GetModuleCount() < GraphEditorPanel::kMaxModules; ++slot)
        {
            // Skips a slot that is deletable but of a kind the modules list does not offer; a slot
            // that cannot be deleted is still tried.
            if (!IsListedModuleKind(GetPathSlotKind(slot)) && IsDeletableModuleSlot(slot))
                continue;
            // `placed` advances on success alone, so a refused slot leaves no gap in the grid of
            // seven columns: the ninth module (placed = 8) goes to x = 390, y = 300.
            if (program.AddModule(slot, 0, 60 + 330 * (placed % 7), 40 + 260 * (placed / 7)) == 0)
                ++placed;
        }
        // The limit stands in all three conditions, so reaching 80 ends the whole search. A
        // negative result is a refusal and is not counted.
        for (int source = 0; source < kPathSlotCount && connections < 80; ++source)
            for (int destination = 0; destination < kPathSlotCount && connections < 80; ++destination)
                for (int input = 0; input < 4 && connections < 80; ++input)
                    if (source != destination && program.AddConnection(source, 0, destination, input, 8000, 0, 0) >= 0)
                        ++connections;
    }

    // Declared first, hence built before the other members and destroyed after them.
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    Testing::ScopedSkinSingletons singletons;
    Testing::FakeGuiInterface gui;
    Testing::InstrumentModel model;
    int connections = 0;
};

void BM_RebuildFromProgram(benchmark::State& state)
{
    Page p;
    GraphDocumentComponent document(&p.gui, p.model.model.get(), nullptr, nullptr, &p.model.events, false);
    document.setSize(878, 649);
    document.SetInstrument(kFull);
    // SetInstrument has already built the boxes, so the timed rebuilds set them aside and take
    // them up again instead of loading the panels anew.
    for (auto _ : state)
        document.GetCanvas().RebuildFromProgram();
    state.counters["modules"] = document.GetCanvas().GetModuleViewCount();
    state.counters["cables"] = document.GetCanvas().GetConnectorCount();
}
BENCHMARK(BM_RebuildFromProgram)->Unit(benchmark::kMillisecond);

void BM_InstrumentSwitch(benchmark::State& state)
{
    Page p;
    GraphDocumentComponent document(&p.gui, p.model.model.get(), nullptr, nullptr, &p.model.events, false);
    document.setSize(878, 649);
    // A box is reused where both programs hold its slot; the others are deleted and built again on
    // the way back.
    for (auto _ : state)
    {
        document.SetInstrument(kFull);
        document.SetInstrument(kSmall);
    }
    // One iteration makes two switches. The flag multiplies the 2 by the iteration count and
    // divides by time, giving switches per second.
    state.counters["switches"] = benchmark::Counter(2.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_InstrumentSwitch)->Unit(benchmark::kMillisecond);

void BM_DragStep(benchmark::State& state)
{
    Page p;
    GraphDocumentComponent document(&p.gui, p.model.model.get(), nullptr, nullptr, &p.model.events, false);
    document.setSize(878, 649);
    document.SetInstrument(kFull);
    GraphEditorPanel& canvas = document.GetCanvas();
    // Needs at least one box on the canvas, as the result is used without a null test.
    const int slot = canvas.GetModuleViewAt(0)->GetSlot();
    int step = 0;
    for (auto _ : state)
    {
        // The position differs from one iteration to the next, wrapping after 100 steps, so the
        // update has a moved box to follow.
        document.GetDocument().setModulePosition(slot, 0.1 + 0.001 * (step++ % 100), 0.2);
        canvas.UpdateComponents();
    }
}
BENCHMARK(BM_DragStep)->Unit(benchmark::kMicrosecond);

void BM_BuildModularPage(benchmark::State& state)
{
    Page p;
    ZRKModularMainPanel panel(p.gui, nullptr, p.model.model.get(), nullptr, &p.model.events, 0);
    panel.BuildUI(); // files and images cached, as after the first build
    for (auto _ : state)
        benchmark::DoNotOptimize(panel.BuildUI());
}
BENCHMARK(BM_BuildModularPage)->Unit(benchmark::kMillisecond);

void BM_RepaintVisibleCanvas(benchmark::State& state)
{
    Page p;
    GraphDocumentComponent document(&p.gui, p.model.model.get(), nullptr, nullptr, &p.model.events, false);
    // The 205 pixel bottom margin leaves the viewport 878 x 444 of this size.
    document.setBounds(0, 0, 878, 649);
    document.setVisible(true);
    document.SetInstrument(kFull);
    Testing::BenchmarkRepaint(state, document.GetViewport());
}
BENCHMARK(BM_RepaintVisibleCanvas)->Unit(benchmark::kMillisecond);

} // namespace
