// A full repaint of 32 hardware step buttons with the product's images at 1x, as the main
// panel's sequencer section repaints them (half of them lit, one playing, one hovered), in the
// repaint loop of the other widget benchmarks (editor/shell's scene of encoders and switch
// buttons: the shell cannot link this library, so the step buttons are timed here).

#include "editor/sequencer/steps/StepButtons.h"

#include "editor/testing/FakeGuiInterface.h"
#include "ui/skin/EmbeddedResources.h"
#include "ui/skin/ProductEmbeddedResources.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/WidgetScopes.h"

#include "RepaintBench.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace Morvane;
using namespace Morvane::Kelto;
using JuceMorvaneLib::EmbeddedResources;

void BM_RepaintStepButtons(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    Testing::ScopedSkinSingletons singletons;
    EmbeddedResources::Destroy();
    EmbeddedResources::SetRegistrationList(JuceMorvaneLib::ProductEmbeddedResources());
    {
        Testing::FakeGuiInterface gui;
        const juce::Rectangle<int> size = EmbeddedResources::GetImage(ZRKHWSeqStepButton::kOff, 0, 0).getBounds();
        juce::Component steps;
        steps.setSize(size.getWidth() * 16, size.getHeight() * 2);
        std::vector<std::unique_ptr<ZRKHWSeqStepButton>> buttons;
        for (int i = 0; i < 32; ++i)
        {
            buttons.push_back(std::make_unique<ZRKHWSeqStepButton>(i % 16, gui));
            buttons.back()->setBounds((i % 16) * size.getWidth(), (i / 16) * size.getHeight(), size.getWidth(),
                                      size.getHeight());
            buttons.back()->SetOn(i % 2 == 0);
            steps.addAndMakeVisible(*buttons.back());
        }
        buttons[3]->SetCurrentStep(true);
        buttons[5]->mouseEnter(Testing::MouseDriver(steps).MakeEvent(*buttons[5], { 2, 2 }, {}));
        steps.setVisible(true);
        Testing::BenchmarkRepaint(state, steps);
    }
    EmbeddedResources::Destroy();
    EmbeddedResources::SetRegistrationList({});
}
BENCHMARK(BM_RepaintStepButtons)->Unit(benchmark::kMicrosecond);

} // namespace
