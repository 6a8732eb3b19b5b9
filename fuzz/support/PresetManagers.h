#pragma once

// A preset manager over the fuzz preset library and a browser (filter manager) bound to it,
// made afresh for each input so that no input sees what an earlier one changed.

#include "FuzzSupport.h"

#include "base/presets/MorvanePresetFilterManager.h"
#include "base/presets/MorvanePresetManager.h"

#include <set>

namespace Morvane::Fuzz {

struct PresetBrowser
{
    explicit PresetBrowser(int listIndex)
    {
        MorvanePresetAttributeColumns columns;
        columns.RegisterAttributeColumn("Style", MorvanePresetAttributeColumns::kSaved, 0);
        columns.RegisterAttributeColumn("Mood", MorvanePresetAttributeColumns::kSaved, 1);
        manager.Init(columns, MorvaneFindFolder::GetInstance(), kExtension, kTag, "New Project");
        browser.Init(&chunk, &manager, listIndex);
    }

    ~PresetBrowser() { DeliverMessages(); }

    // First: the manager finds the library through the folder finder this sets up.
    juce::File library = PresetLibrary();
    PayloadChunk chunk { "browser model" };
    MorvanePresetManager manager { 0 };
    MorvanePresetFilterManager browser;
};

} // namespace Morvane::Fuzz
