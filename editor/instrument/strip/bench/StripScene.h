#pragma once

// What the strip benchmarks stand on: the product's built images, a model with its parameter
// handler, a current project in a filter manager, the fake GUI interface and the editor's own
// parameter controllers.

#include "editor/shell/builder/KeltoUIBuilder.h"
#include "editor/testing/FakeGuiInterface.h"

#include "base/core/Resources.h"
#include "model/ZRKParameterHandler.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "ui/testing/WidgetScopes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Morvane::Kelto::Bench {

struct StripScene
{
    StripScene()
    {
        Resources::GetInstance()->SetResourcesFolderPath(KELTO_BUILD_RESOURCES_DIR);
        filters.SetCurrentPresetPtr(&preset);
    }
    ~StripScene() { Resources::DestroyInstance(); }

    juce::ScopedJuceInitialiser_GUI juceLibrary;
    Testing::ScopedSkinSingletons singletons;
    std::unique_ptr<ZRKParameterHandler> handler = std::make_unique<ZRKParameterHandler>(0);
    std::unique_ptr<ZRKPresetChunkManager> chunks = std::make_unique<ZRKPresetChunkManager>(handler.get());
    ZRKPresetFilterManager filters;
    ZRKPreset preset { nullptr, juce::File(), "ZRKProject" };
    Testing::FakeGuiInterface gui;
    JuceMorvaneLib::DeclarativeUI::SmartComponent root { "Root" };
    KeltoUIBuilder builder { gui, &root };
};

} // namespace Morvane::Kelto::Bench
