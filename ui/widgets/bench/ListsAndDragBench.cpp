// A list of 1,000 stacked items re-stacked after its first item grows (fit mode: the resize
// notice runs ReorganizeToFit from the first item), and one drag event of a click-and-drag
// gesture over a row of 64 toggle buttons, each event switching the button under the pointer.

#include "ui/skin/SmartComponent.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/WidgetScopes.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ClickAndDragSelector.h"
#include "ui/widgets/SCList.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Morvane::JuceMorvaneLib;
using DeclarativeUI::SmartComponent;

constexpr int kItems = 1000;
constexpr int kItemHeight = 20;
constexpr int kButtons = 64;
constexpr int kSide = 16;

void BM_ReorganizeToFitAfterTheFirstItemGrows(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Morvane::Testing::ScopedSkinSingletons singletons;
    SCList list("L");
    list.setSize(200, kItems * kItemHeight);
    for (int n = 1; n <= kItems; ++n)
    {
        auto item = std::make_unique<SmartComponent>("L_Item_" + std::to_string(n));
        item->setBounds(0, (n - 1) * kItemHeight, 200, kItemHeight);
        list.addAndMakeVisible(*item);
        (void)list.AddChildComponent(std::move(item));
    }
    list.SetFitOnChildResize(true);
    list.UpdateAfterChildrenLoading();
    SmartComponent* first = list.GetItems().front().component.getComponent();
    int grow = 0;
    for (auto _ : state)
    {
        grow = grow == 0 ? 10 : 0;
        first->setSize(200, kItemHeight + grow);
    }
    if (list.getHeight() != kItems * kItemHeight + grow)
        state.SkipWithError("the list was not fitted");
}
BENCHMARK(BM_ReorganizeToFitAfterTheFirstItemGrows)->Unit(benchmark::kMicrosecond);

void BM_DragEventOverARowOfButtons(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Morvane::Testing::ScopedSkinSingletons singletons;
    // Opaque: the buttons' hit test reads the off image's alpha.
    juce::Image image(juce::Image::ARGB, kSide, kSide, true);
    image.clear(image.getBounds(), juce::Colours::grey);
    SmartComponent row("Row");
    row.setSize(kButtons * kSide, kSide);
    row.setVisible(true);
    ClickAndDragSelector selector("Sel", &row);
    std::vector<Button*> buttons;
    for (int i = 0; i < kButtons; ++i)
    {
        auto button = std::make_unique<Button>("B" + std::to_string(i), image, image, image, image, true);
        button->SetClickOnMouseDown(true);
        button->setBounds(i * kSide, 0, kSide, kSide);
        buttons.push_back(button.get());
        row.addAndMakeVisible(*button);
        (void)row.AddChildComponent(std::move(button));
        selector.AddChild(buttons.back());
    }
    std::int64_t switches = 0;
    for (Button* button : buttons)
        button->m_toggleStateChanged.connect([&switches](int) { ++switches; });
    Morvane::Testing::MouseDriver mouse(row);
    int next = kButtons;
    for (auto _ : state)
    {
        if (next == kButtons)
        {
            // A new gesture from the first button: its press flips it, so each pass over the
            // row switches every other button the other way.
            state.PauseTiming();
            mouse.Up({ kSide / 2, kSide / 2 });
            mouse.Down({ kSide / 2, kSide / 2 });
            next = 1;
            state.ResumeTiming();
        }
        mouse.DragTo({ next * kSide + kSide / 2, kSide / 2 });
        ++next;
    }
    mouse.Up({ kSide / 2, kSide / 2 });
    // About one per event (the presses add one per pass).
    state.counters["switches per event"] = double(switches) / double(state.iterations());
    if (selector.GetDragValue() != -1.0f || switches < static_cast<std::int64_t>(state.iterations()))
        state.SkipWithError("the drags did not switch the row");
}
BENCHMARK(BM_DragEventOverARowOfButtons)->Unit(benchmark::kMicrosecond);

} // namespace
