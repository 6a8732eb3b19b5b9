// A full repaint of a view of 128 parameter buttons of 32 x 32 pixels, half of them learnable
// while the MIDI manager is learning (so half paint the learn overlay over their image), read
// from a skin as the builder reads it. The heap calls of one repaint are counted ("heap calls";
// JUCE's renderer allocates on its own).

#include "ui/skin/SmartComponent.h"
#include "ui/testing/RecordingControllers.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/TestSkinBuilder.h"
#include "ui/testing/WidgetScopes.h"

#include "RepaintBench.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace Morvane::JuceMorvaneLib::DeclarativeUI;

constexpr int kButtons = 128;
constexpr int kColumns = 16;
constexpr int kSide = 32;

void BM_RepaintImageButtonView(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Morvane::Testing::ScopedResourcesFolder resources;
    Morvane::Testing::ScopedSkinSingletons singletons;
    // Round images with transparent corners, as skins draw buttons.
    for (const auto& [suffix, colour] : { std::pair { "On.png", juce::Colours::orange },
                                          std::pair { "Off.png", juce::Colours::darkgrey },
                                          std::pair { "HoverOn.png", juce::Colours::yellow },
                                          std::pair { "HoverOff.png", juce::Colours::grey } })
    {
        juce::Image image(juce::Image::ARGB, kSide, kSide, true);
        juce::Graphics g(image);
        g.setColour(colour);
        g.fillEllipse(0.0f, 0.0f, float(kSide), float(kSide));
        resources.WritePng(std::string("bitmap/pad") + suffix, image);
    }
    Morvane::Testing::RecordingControllerGenerator parameters;
    Morvane::Testing::StubMidiAssignmentManager midi;
    std::string xml = "<?xml version=\"1.0\"?><rootnode><components x=\"0\" y=\"0\" w=\"" +
                      std::to_string(kColumns * kSide) + "\" h=\"" + std::to_string(kButtons / kColumns * kSide) +
                      "\" bg-color=\"ff202020\">";
    for (int i = 0; i < kButtons; ++i)
    {
        parameters.Parameter(i).midiAssignable = i % 2 == 0;
        parameters.Parameter(i).value = i % 3 == 0 ? 1.0f : 0.0f;
        xml += "<buttoncontrolled title=\"B" + std::to_string(i) + "\" x=\"" + std::to_string(i % kColumns * kSide) +
               "\" y=\"" + std::to_string(i / kColumns * kSide) + "\" w=\"" + std::to_string(kSide) + "\" h=\"" +
               std::to_string(kSide) + "\" img-path=\"bitmap/pad\" param=\"" + std::to_string(i) + "\"/>";
    }
    xml += "</components></rootnode>";
    SmartComponent root("Root");
    root.setSize(kColumns * kSide, kButtons / kColumns * kSide);
    Morvane::Testing::TestSkinBuilder builder(&root, parameters, &midi);
    builder.SetWriteUIState(false);
    if (!builder.BuildUI(resources.Write("buttons.xml", xml).string()))
    {
        state.SkipWithError("the skin did not build");
        return;
    }
    midi.learning = true;
    Morvane::Testing::BenchmarkRepaint(state, root);
}
BENCHMARK(BM_RepaintImageButtonView)->Unit(benchmark::kMillisecond);

} // namespace
