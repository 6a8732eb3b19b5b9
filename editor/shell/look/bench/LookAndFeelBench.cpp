// A repaint of 400 x 300 of stock JUCE controls (four text buttons, two toggles, a combo box,
// a slider, on a dark panel) drawn by the product's look-and-feel, beside the same drawn by
// JUCE's own; the product's small font from the built resources. The heap calls of one more
// repaint are counted ("heap calls"; JUCE's renderer allocates on its own).

#include "editor/shell/look/ZRKLookAndFeel.h"

#include "ui/skin/UISingletons.h"

#include "base/core/Resources.h"

#include "RepaintBench.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace {

// The panel: four text buttons (the second pressed), two toggles (the first ticked), a combo
// box and a slider on a dark ground.
class StockControls : public juce::Component
{
public:
    StockControls()
    {
        int x = 10;
        for (const char* text : { "Play", "Stop", "Save", "Load" })
        {
            auto& button = m_buttons.emplace_back(std::make_unique<juce::TextButton>(text));
            button->setBounds(x, 10, 90, 24);
            addAndMakeVisible(*button);
            x += 96;
        }
        m_loop.setButtonText("Loop");
        m_loop.setToggleState(true, juce::dontSendNotification);
        m_loop.setBounds(10, 50, 120, 20);
        m_sync.setButtonText("Host sync");
        m_sync.setBounds(140, 50, 120, 20);
        m_kind.addItemList({ "Kick", "Snare", "Hat", "Clap" }, 1);
        m_kind.setSelectedId(1, juce::dontSendNotification);
        m_kind.setBounds(10, 90, 180, 24);
        m_level.setSliderStyle(juce::Slider::LinearHorizontal);
        m_level.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
        m_level.setValue(4.0);
        m_level.setBounds(10, 130, 380, 24);
        for (juce::Component* child : { static_cast<juce::Component*>(&m_loop), static_cast<juce::Component*>(&m_sync),
                                        static_cast<juce::Component*>(&m_kind), static_cast<juce::Component*>(&m_level) })
            addAndMakeVisible(*child);
        // Pressed once shown: showing a button puts it back to normal.
        m_buttons[1]->setState(juce::Button::buttonDown);
        setSize(400, 300);
    }

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xFF1A1A1Au)); }

private:
    std::vector<std::unique_ptr<juce::TextButton>> m_buttons;
    juce::ToggleButton m_loop;
    juce::ToggleButton m_sync;
    juce::ComboBox m_kind;
    juce::Slider m_level;
};

void Repaint(benchmark::State& state, juce::LookAndFeel& look)
{
    StockControls panel;
    panel.setLookAndFeel(&look);
    Morvane::Testing::BenchmarkRepaint(state, panel);
    panel.setLookAndFeel(nullptr);
}

void BM_RepaintStockControlsProductLook(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    Morvane::Resources::GetInstance()->SetResourcesFolderPath(KELTO_BUILD_RESOURCES_DIR);
    {
        Morvane::Kelto::ZRKLookAndFeel look;
        Repaint(state, look);
    }
    Morvane::JuceMorvaneLib::ReleaseUISingletons();
    Morvane::Resources::DestroyInstance();
}
BENCHMARK(BM_RepaintStockControlsProductLook)->Unit(benchmark::kMicrosecond);

void BM_RepaintStockControlsJuceLook(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::LookAndFeel_V4 look;
    Repaint(state, look);
}
BENCHMARK(BM_RepaintStockControlsJuceLook)->Unit(benchmark::kMicrosecond);

} // namespace
