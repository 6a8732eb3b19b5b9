// A controller's parameter write (flags 31: stored, sent to the engine, echoed at once) with
// 100 views bound to the parameter, each taking the value and asking for a repaint.

#include "editor/testing/FakeEditorProcessor.h"
#include "editor/testing/TestEditor.h"

#include "base/midi/MorvaneMidiManager.h"
#include "ui/skin/UISingletons.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace Morvane;

class BoundView : public juce::Component, public TQParameterListener
{
public:
    void ParameterChanged(Kelto::ParamId, float value) override
    {
        m_value = value;
        repaint();
    }
    float m_value = 0.0f;
};

void RunWrites(benchmark::State& state)
{
    Testing::FakeEditorProcessor processor;
    MorvaneMidiManager midi;
    Testing::TestEditor editor(processor, &midi);
    editor.setSize(400, 300);
    std::vector<std::unique_ptr<BoundView>> views;
    for (int i = 0; i < 100; ++i)
    {
        views.push_back(std::make_unique<BoundView>());
        views.back()->setBounds(i % 10 * 40, i / 10 * 30, 40, 30);
        editor.addAndMakeVisible(*views.back());
        editor.AddParameterListener(Morvane::Kelto::ParamId{39}, views.back().get());
    }
    editor.SetWriteHandler([](const Testing::TestEditor::UIEventWrite&) {});
    float value = 0.0f;
    int writes = 0;
    for (auto _ : state)
    {
        value = value < 1.0f ? value + 0.01f : 0.0f;
        editor.SetParameterValue(Morvane::Kelto::ParamId{39}, value, TQGuiInterface::kControllerEdit);
        if (++writes == 1024)
        {
            editor.ClearWrites();
            writes = 0;
        }
    }
    benchmark::DoNotOptimize(views.back()->m_value);
    for (auto& view : views)
        editor.RemoveParameterListener(Morvane::Kelto::ParamId{39}, view.get());
}

void BM_SetParameterValueTo100BoundViews(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    RunWrites(state);
    // The pop-ups' close button image is cached in the UI singletons.
    JuceMorvaneLib::ReleaseUISingletons();
}
BENCHMARK(BM_SetParameterValueTo100BoundViews)->Unit(benchmark::kMicrosecond);

} // namespace
