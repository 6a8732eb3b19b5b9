// The two-parameter controls: a 200 x 200 joystick's paint (one frame of the pre-scaled
// 61-frame strip) and its ReloadCache rescale of the strip, and a 200 x 200 envelope mixer's
// paint with point images and a held point's corner weights.

#include "ui/graphics/EnvelopeMixer.h"
#include "ui/graphics/Joystick.h"
#include "ui/skin/SmartComponent.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/RecordingControllers.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/SkinFragment.h"
#include "ui/testing/WidgetScopes.h"

#include "../../widgets/bench/RepaintBench.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace Morvane::JuceMorvaneLib;

// The side of both controls. The skin texts below write 200 out, so a change here must be made
// there too.
constexpr int kSide = 200;

// A 61-frame strip of 100 x 100 frames, each a disc of its own colour.
juce::Image JoystickStrip()
{
    // The frames stand one below another in one image, cleared to transparent so that the corners
    // around the discs stay empty.
    juce::Image strip(juce::Image::ARGB, 100, 100 * Joystick::kFrames, true);
    juce::Graphics g(strip);
    for (int k = 0; k < Joystick::kFrames; ++k)
    {
        // The hue runs once round the colour circle, so neighbouring frames differ in content.
        g.setColour(juce::Colour::fromHSV(static_cast<float>(k) / Joystick::kFrames, 0.8f, 0.9f, 1.0f));
        // Each disc keeps a margin of 10 on every side: frame 2 covers 210 to 290 of its rows 200
        // to 299, so no disc reaches into another frame.
        g.fillEllipse(10.0f, 100.0f * static_cast<float>(k) + 10.0f, 80.0f, 80.0f);
    }
    return strip;
}

// A built joystick with all it depends on; stick stays null when the skin fails, and the
// benchmarks check that. The caller must start JUCE first, as this type does not.
struct JoystickView
{
    JoystickView()
    {
        // The strip and both parameters have to exist before Build, which reads the skin that
        // names them.
        resources.WritePng("stick_61.png", JoystickStrip());
        parameters.Define(1, "X", 0.3f);
        parameters.Define(2, "Y", 0.6f);
        if (skin.Build(R"(<components x="0" y="0" w="200" h="200"><joystick title="Stick" x="0" y="0" w="200" h="200"
            image="stick_61.png"><multiple_params param="1"/><multiple_params param="2"/></joystick></components>)"))
            stick = skin.Widget<Joystick>("Stick");
        if (stick != nullptr)
        {
            // The size is set before the reload because the strip is scaled to the control's size.
            stick->setSize(kSide, kSide);
            stick->ReloadCache();
        }
    }

    Morvane::Testing::ScopedResourcesFolder resources;
    Morvane::Testing::ScopedSkinSingletons singletons;
    Morvane::Testing::RecordingControllerGenerator parameters;
    // Declared after the resources and parameters it is given, so it is built after them and
    // destroyed before them.
    Morvane::Testing::SkinFragment skin { resources, parameters, nullptr, kSide, kSide };
    Joystick* stick = nullptr;
};

void BM_JoystickPaint(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    JoystickView view;
    // Besides a missing control this catches a strip that was not scaled: 61 frames must be 200 *
    // 61 = 12200 high, while the source is 6100.
    if (view.stick == nullptr || view.stick->GetDisplayImage().getHeight() != kSide * Joystick::kFrames)
    {
        state.SkipWithError("the joystick was not built");
        return;
    }
    Morvane::Testing::BenchmarkRepaint(state, *view.stick);
}
BENCHMARK(BM_JoystickPaint)->Unit(benchmark::kMicrosecond);

void BM_JoystickReloadCache(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    JoystickView view;
    if (view.stick == nullptr)
    {
        state.SkipWithError("the joystick was not built");
        return;
    }
    for (auto _ : state)
    {
        view.stick->ReloadCache();
        // Using the result of each reload keeps the compiler from treating the work as unneeded.
        benchmark::DoNotOptimize(view.stick->GetDisplayImage().getHeight());
    }
}
BENCHMARK(BM_JoystickReloadCache)->Unit(benchmark::kMillisecond);

void BM_EnvelopeMixerPaint(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Morvane::Testing::ScopedResourcesFolder resources;
    Morvane::Testing::ScopedSkinSingletons singletons;
    Morvane::Testing::RecordingControllerGenerator parameters;
    // Each numbered point gets two images, so the held point can be drawn differently from the
    // others.
    for (const char* number : { "2", "3", "4", "5", "6" })
    {
        resources.WritePng(std::string("pts/") + number + "Off.png", 9, 9, juce::Colours::lightgrey);
        resources.WritePng(std::string("pts/") + number + "On.png", 9, 9, juce::Colours::orange);
    }
    std::string binding;
    for (int id = 1; id <= EnvelopeMixer::kRoles; ++id)
    {
        // The values stay inside the range, from 0.05 to 0.85: id 1 gives 0.15, id 8 gives 0.85
        // and id 9 wraps to 0.05.
        parameters.Define(id, "P", 0.1f * static_cast<float>(id % 9) + 0.05f);
        binding += R"(<multiple_params param=")" + std::to_string(id) + R"("/>)";
    }
    Morvane::Testing::SkinFragment skin(resources, parameters, nullptr, kSide, kSide);
    if (!skin.Build(R"(<components x="0" y="0" w="200" h="200"><envelopemixer title="Mix" x="0" y="0" w="200" h="200"
        img-path="pts/" print-text="1">)" + binding + "</envelopemixer></components>"))
    {
        state.SkipWithError("the mixer was not built");
        return;
    }
    auto* mix = skin.Widget<EnvelopeMixer>("Mix");
    // A held point, so that its weights are printed too.
    Morvane::Testing::MouseDriver mouse(skin.Root());
    // Presses where the first two parameters place their point, using the mixer's own mapping from
    // values to pixels.
    mouse.Down(mix->ValueToPixel(parameters.Value(1), parameters.Value(2)));
    // Without a held point the paint would leave out the weights and time something else, so the
    // run is given up.
    if (mix->GetSelectedPoint() != 1)
    {
        state.SkipWithError("no point held");
        return;
    }
    // The button stays down for the whole timing, so each paint shows the held point.
    Morvane::Testing::BenchmarkRepaint(state, *mix);
    // Released at the spot where it was pressed, so no drag takes place.
    mouse.Up(mix->ValueToPixel(parameters.Value(1), parameters.Value(2)));
}
BENCHMARK(BM_EnvelopeMixerPaint)->Unit(benchmark::kMicrosecond);

} // namespace
