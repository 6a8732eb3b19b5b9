/*
 * Builds a small preset library under the scratch folder and lays two filter managers over it,
 * enough to run a browser panel. Both managers read the one preset manager, so a preset added
 * there concerns both. Setup order matters: the folder singleton is replaced first, the preset
 * manager is initialised from it, then the filter managers, and their lists are rebuilt after the
 * last preset is in. The singleton is process-wide, so the world built last decides the library
 * folder.
 */
#pragma once

// The library tab as the target and its seed program need it: a preset library with values
// in every filter column, the project and instrument filter managers over it, a GUI interface
// and services that only store, and listeners that hear nothing.

#include "editor/views/library/BrowserPanel.h"
#include "editor/views/library/PresetBrowser.h"
#include "editor/views/library/SampleBrowser.h"

#include "base/files/MorvaneFindFolder.h"
#include "base/presets/MorvanePresetFilterManager.h"
#include "base/presets/MorvanePresetManager.h"
#include "base/presets/PresetAttributeColumns.h"
#include "editor/testing/FakeGuiInterface.h"
#include "model/preset/ZRKPreset.h"

#include "FuzzSupport.h"
#include "StoringLibraryServices.h"

#include <memory>

namespace Morvane::Fuzz {

struct LibraryWorld
{
    LibraryWorld()
    {
        InitialiseJuce();
        const juce::File base = ToFile(ScratchFolder()).getChildFile("library-base");
        base.getChildFile(MorvaneFindFolder::kLibraryName).createDirectory();
        // Drops an earlier instance so the new one takes the scratch base. This must come before
        // presets.Init, which is handed the instance.
        MorvaneFindFolder::DestroyInstance();
        MorvaneFindFolder::CreateInstance(base.getFullPathName());
        MorvanePresetAttributeColumns columns;
        // The attributes get orders 0 to 4, and the target clears filter columns 0 to 4 after each
        // input, so a new attribute needs that loop extended.
        int order = 0;
        for (const char* attribute : { "KeltoByGenreVersion", "Bank", "Style", "Generator", "Drum" })
            columns.RegisterAttributeColumn(attribute, MorvanePresetAttributeColumns::kSaved, order++);
        presets.Init(columns, MorvaneFindFolder::GetInstance(), ".dat", "LibraryStatePreset", "New_Proj");
        projects.Init(nullptr, &presets, 0);
        instruments.Init(nullptr, &presets, 1);
        struct Entry
        {
            const char* name;
            const char* factoryBank;
            const char* userBank;
            const char* style;
            const char* engine;
            const char* type;
        };
        // The values overlap on purpose of filtering: Funk matches Alpha and Gamma, while Mine
        // matches Beta and Gamma. The empty strings leave Alpha without a user bank and Gamma
        // without a factory bank.
        for (const Entry& e : { Entry { "Alpha", "House", "", "Funk", "Drum", "Kick" },
                                Entry { "Beta", "Techno", "Mine", "Rock", "Synth", "Clap" },
                                Entry { "Gamma", "", "Mine", "Funk", "Drum", "Snare" } })
        {
            auto preset = std::make_unique<Kelto::ZRKPreset>(&presets, Kelto::ZRKPreset::kTagName,
                                                             Kelto::ZRKPreset::kFileExtension, presets.GetLibraryRoot());
            preset->SetName(e.name);
            const std::pair<const char*, const char*> attributes[] = { { "KeltoByGenreVersion", e.factoryBank },
                                                                       { "Bank", e.userBank },
                                                                       { "Style", e.style },
                                                                       { "Generator", e.engine },
                                                                       { "Drum", e.type } };
            // An empty value is skipped altogether, so the preset lacks the attribute and no blank
            // filter value is added.
            for (const auto& [key, value] : attributes)
                if (*value != '\0')
                {
                    preset->SetAttribute(key, value, false);
                    presets.AddAttributeValue(key, value);
                }
            presets.AddPreset(std::move(preset), false);
        }
        projects.RebuildList();
        instruments.RebuildList();
    }

    // Declared before the filter managers, which hold its address from Init, so it is destroyed
    // after them.
    MorvanePresetManager presets { 0 };
    MorvanePresetFilterManager projects;
    MorvanePresetFilterManager instruments;
    Testing::FakeGuiInterface gui;
    // Takes the interface above in its initialiser, so gui must stay declared first.
    Testing::StoringLibraryServices services { gui };
};

} // namespace Morvane::Fuzz
