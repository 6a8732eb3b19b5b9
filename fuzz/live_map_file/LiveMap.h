/*
 * Writes a small skin as XML, has the test builder turn it into components and hands out the live
 * map found in it. The first LiveMap() call does the whole setup, and later calls return the same
 * object, so whatever one input changes is still there for the next. The skin has to be on disk
 * before the builder runs, since the builder gets its path.
 */
#pragma once

// A live map of seven slots in two lists (3 and 4 items), built once by the test builder over
// a preset manager without presets; the target and its seed program share it.

#include "FuzzSupport.h"

#include "ui/preset/IPresetManager.h"
#include "ui/preset/PresetLiveMapComponent.h"
#include "ui/testing/RecordingControllers.h"
#include "ui/testing/TestSkinBuilder.h"

#include "base/core/Resources.h"

#include <string>

namespace Morvane::Fuzz {

// Titles are built from the list's: list 2 holds LM_List_2_Item_1 to LM_List_2_Item_4, each with a
// _Preset and a _Mode child.
inline std::string LiveMapSkin()
{
    std::string lists;
    // These must agree with the map's attributes below: two lists for nb-comp and 3 + 4 items for
    // nb-items.
    const int counts[] = { 3, 4 };
    for (int b = 1; b <= 2; ++b)
    {
        const std::string list = "LM_List_" + std::to_string(b);
        lists += "<sclist title=\"" + list + R"(" x="0" y="0" w="100" h="100">)";
        for (int i = 1; i <= counts[b - 1]; ++i)
        {
            const std::string item = list + "_Item_" + std::to_string(i);
            // Rows are 20 high, so item 4 starts at y 60 and ends at 80, inside the list's 100.
            lists += "<button title=\"" + item + "\" x=\"0\" y=\"" + std::to_string((i - 1) * 20) +
                     R"(" w="100" h="20" bg-color="FF303030">)";
            lists += "<presetloader title=\"" + item + R"(_Preset" x="0" y="0" w="60" h="20"/>)";
            lists += "<label title=\"" + item + R"(_Mode" x="60" y="0" w="40" h="20"/></button>)";
        }
        lists += "</sclist>";
    }
    return R"(<?xml version="1.0"?><rootnode><components x="0" y="0" w="200" h="100">)"
           R"(<presetlivemap title="LM" x="0" y="0" w="200" h="100" nb-comp="2" nb-items="7" param="5">)" +
           lists + "</presetlivemap></components></rootnode>";
}

// Made once and kept for the process (the map writes its file when it goes).
inline JuceMorvaneLib::PresetLiveMapComponent& LiveMap()
{
    static JuceMorvaneLib::PresetLiveMapComponent* map = [] {
        InitialiseJuce();
        const std::filesystem::path resources = ScratchFolder() / "resources";
        std::filesystem::create_directories(resources);
        auto* lookup = Resources::GetInstance();
        // Paths that should not exist keep installed resources out of the search; the scratch
        // folder is then set as the resources folder.
        lookup->BuildSearchFolders(std::string("/nonexistent/kelto/data"), "/nonexistent/kelto/x64/Kelto_vst.so");
        lookup->SetResourcesFolderPath(resources.string());
        auto* manager = new JuceMorvaneLib::IPresetManager();
        auto* parameters = new Testing::RecordingControllerGenerator();
        auto* root = new JuceMorvaneLib::DeclarativeUI::SmartComponent("Root");
        root->setSize(200, 100);
        auto* builder = new Testing::TestSkinBuilder(root, *parameters, nullptr, manager);
        builder->SetWriteUIState(false);
        WriteBytes(resources / "main.xml", LiveMapSkin());
        (void)builder->BuildUI((resources / "main.xml").string());
        return dynamic_cast<JuceMorvaneLib::PresetLiveMapComponent*>(builder->GetComponent("LM"));
    }();
    // BuildUI's result is dropped, so this is the check on the setup: a missing LM or one of
    // another type gives null and stops the program before an input is tried.
    if (map == nullptr)
        std::abort();
    return *map;
}

} // namespace Morvane::Fuzz
