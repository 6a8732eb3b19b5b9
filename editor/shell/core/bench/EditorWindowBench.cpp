// The whole editor window over the fake processor seam, built from the product's resources
// (the frame skin and the images tools/kelto-look drew) with the panels the shell registers
// (placeholders for the others): opening it until its first paint, and a full 880 x 710
// repaint. With KELTO_EDITOR_SNAPSHOT naming a file, the first paint is also written there
// as a PNG (to look at the window).

#include "editor/shell/core/ZRKEditorComponent.h"
#include "editor/shell/panels/ShellPanels.h"
#include "editor/testing/FakeEditorProcessor.h"

#include "RepaintBench.h"

#include "base/core/Resources.h"
#include "base/messages/CmdSender.h"
#include "base/midi/MorvaneMidiManager.h"
#include "model/KeltoParameterLoader.h"
#include "ui/skin/UISingletons.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

using namespace Morvane;

std::unique_ptr<Kelto::ZRKEditorComponent> OpenEditor(Testing::FakeEditorProcessor& processor, MorvaneMidiManager& midi,
                                                       Kelto::UIToUICmdSender& commands, juce::UndoManager& undo)
{
    return std::make_unique<Kelto::ZRKEditorComponent>(processor, &midi, nullptr, nullptr, &commands, nullptr, nullptr,
                                                       nullptr, nullptr, nullptr, nullptr, nullptr, &undo, 0, nullptr);
}

juce::Image FirstPaint(juce::Component& editor)
{
    juce::Image image(juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    juce::Graphics g(image);
    editor.paintEntireComponent(g, true);
    return image;
}

// The product's resources, the shell's panels, and the singletons released afterwards.
class Setting
{
public:
    Setting()
    {
        Resources::GetInstance()->SetResourcesFolderPath(KELTO_BUILD_RESOURCES_DIR);
        Kelto::RegisterShellPanels();
    }
    ~Setting()
    {
        Kelto::KeltoParameterLoader::DestroyInstance();
        JuceMorvaneLib::ReleaseUISingletons();
    }

private:
    juce::ScopedJuceInitialiser_GUI m_juce;
};

void BM_EditorOpenToFirstPaint(benchmark::State& state)
{
    Setting setting;
    Testing::FakeEditorProcessor processor;
    MorvaneMidiManager midi;
    Kelto::UIToUICmdSender commands;
    juce::UndoManager undo;
    for (auto _ : state)
    {
        auto editor = OpenEditor(processor, midi, commands, undo);
        benchmark::DoNotOptimize(FirstPaint(*editor).getPixelAt(440, 355));
    }
    if (const char* snapshot = std::getenv("KELTO_EDITOR_SNAPSHOT"))
    {
        auto editor = OpenEditor(processor, midi, commands, undo);
        juce::File file(snapshot);
        file.deleteFile();
        juce::FileOutputStream out(file);
        juce::PNGImageFormat().writeImageToStream(FirstPaint(*editor), out);
    }
}
BENCHMARK(BM_EditorOpenToFirstPaint)->Unit(benchmark::kMillisecond);

void BM_EditorFullRepaint(benchmark::State& state)
{
    Setting setting;
    Testing::FakeEditorProcessor processor;
    MorvaneMidiManager midi;
    Kelto::UIToUICmdSender commands;
    juce::UndoManager undo;
    auto editor = OpenEditor(processor, midi, commands, undo);
    Testing::BenchmarkRepaint(state, *editor);
}
BENCHMARK(BM_EditorFullRepaint)->Unit(benchmark::kMillisecond);

} // namespace
