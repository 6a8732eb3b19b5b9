#pragma once

// What the views' tests share: a preset filter manager over a preset manager of an empty
// library in a temporary folder (whose column values the tests register), the product's
// skin files as committed, and a browser listener that counts loads.

#include "editor/testing/SkinText.h"
#include "base/files/MorvaneFindFolder.h"
#include "base/presets/MorvanePresetFilterManager.h"
#include "base/presets/MorvanePresetManager.h"
#include "base/presets/PresetAttributeColumns.h"

#include <juce_core/juce_core.h>

#include "editor/views/browser/ZRKBrowserListener.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace Morvane::Testing {

template <class FilterManager = MorvanePresetFilterManager>
class LibraryFilterManager
{
public:
    explicit LibraryFilterManager(std::initializer_list<const char*> attributes)
    {
        m_base.createDirectory();
        m_base.getChildFile(MorvaneFindFolder::kLibraryName).createDirectory();
        MorvaneFindFolder::DestroyInstance();
        MorvaneFindFolder::CreateInstance(m_base.getFullPathName());
        MorvanePresetAttributeColumns columns;
        int order = 0;
        for (const char* attribute : attributes)
            columns.RegisterAttributeColumn(attribute, MorvanePresetAttributeColumns::kSaved, order++);
        presets.Init(columns, MorvaneFindFolder::GetInstance(), ".dat", "ViewsTestPreset", "New_Proj");
        filters.Init(nullptr, &presets, 0);
    }
    ~LibraryFilterManager()
    {
        MorvaneFindFolder::DestroyInstance();
        m_base.deleteRecursively();
    }

    juce::File m_base = juce::File::createTempFile("views-library");
    MorvanePresetManager presets { 0 };
    FilterManager filters;
};

class CountingBrowserListener : public Kelto::ZRKBrowserListener
{
public:
    void NotifySelection() override {}
    void LoadSelected() override { ++loads; }
    void LoadIndex(int) override {}
    void PresetSelected(int, const juce::String&, bool) override {}
    void ShowPreset(MorvanePreset*, int) override {}
    int loads = 0;
};

} // namespace Morvane::Testing
