#pragma once

// Preset widgets built by the test builder over a real preset manager on a temporary root:
// the library's presets are written by the file store and read back by a refresh, the
// manager's wrapper is the table wrapper, and menus, dialogs and choosers are scripted.

#include "PresetManagerTestSupport.h"
#include "PresetTestSupport.h"

#include "ActionsFixture.h"
#include "LogCapture.h"
#include "testing/TestEnvironment.h"
#include "ui/preset/PresetList.h"
#include "ui/testing/ScriptedModalRunner.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib {

// Imports and exports as the toolbar hands them over, then the manager's own work.
class PresetWidgetsManager : public RecordingManager
{
public:
    std::vector<PresetData> ImportPreset(const std::string& path) override
    {
        mImports.push_back(path);
        return path.empty() ? std::vector<PresetData> {} : RecordingManager::ImportPreset(path);
    }
    bool ExportPreset(const std::string& path, const std::vector<PresetData>& presets) override
    {
        mExports.push_back(path);
        mExported = presets;
        return path.empty() ? false : RecordingManager::ExportPreset(path, presets);
    }
    void OnNewPreset(PresetData& preset) override { mNewPresets.push_back(preset); }
    void OnPresetChange(bool starting) override
    {
        RecordingManager::OnPresetChange(starting);
        if (starting && mDuringLoad)
            mDuringLoad();
    }

    std::function<void()> mDuringLoad; // runs inside every load, as a host's echo would

    std::vector<std::string> mImports;
    std::vector<std::string> mExports;
    std::vector<PresetData> mExported;
    std::vector<PresetData> mNewPresets;
};

class PresetWidgetsFixture : public Testing::ActionsFixture
{
protected:
    PresetWidgetsFixture()
    {
        m_manager.mPresetsRoot = m_folder.Path().string();
        auto wrapper = std::make_unique<TableWrapper>(&m_manager);
        m_wrapper = wrapper.get();
        m_wrapper->AddGroups(2);
        m_manager.mPresetParamWrapper = std::move(wrapper);
        m_presetManager = &m_manager;
    }
    // The widgets go before the manager they listen to.
    ~PresetWidgetsFixture() override { Reset(); }

    // The library: user Drums Kick, Pad, Snare, Tom (Perc), Keys Lead (Synth), a user multi
    // Kits Kit1 of Kick and Snare (_Multis_), factory Core Bass (Synth); written, then read.
    void WriteLibrary()
    {
        for (const char* name : { "Kick", "Pad", "Snare", "Tom" })
            Write(MakePreset("Drums", name));
        Write(MakePreset("Keys", "Lead", false, "Synth"));
        Write(MakePreset("Core", "Bass", true, "Synth"));
        PresetData kit = MakePreset("Kits", "Kit1", false, "_Multis_");
        kit.mKind = PresetData::kMulti;
        kit.mChildren = { PresetDataId("Drums", "Kick", "Perc"), PresetDataId("Drums", "Snare", "Perc") };
        Write(kit);
        m_manager.RefreshPresets();
    }
    void Write(const PresetData& preset) { ASSERT_TRUE(preset.SaveToFile(m_manager.mPresetsRoot)); }
    void LoadCurrent(const std::string& bank, const std::string& name)
    {
        PresetData found;
        ASSERT_TRUE(FindPresetInCache(m_manager.mPresetCache, bank, name, found)) << bank << "/" << name;
        ASSERT_TRUE(m_manager.Load(found));
    }
    bool Cached(const std::string& bank, const std::string& name)
    {
        PresetData found;
        return FindPresetInCache(m_manager.mPresetCache, bank, name, found);
    }

    // The id of the item of that text in the menu, sub-menus searched; 0 when none.
    static int MenuId(const juce::PopupMenu& menu, const juce::String& text)
    {
        for (juce::PopupMenu::MenuItemIterator items(menu, true); items.next();)
            if (items.getItem().text == text && items.getItem().itemID != 0)
                return items.getItem().itemID;
        return 0;
    }

    Testing::ScopedTempFolder m_folder { "kelto-preset-widgets" };
    Testing::ScriptedModalRunner m_runner;
    PresetWidgetsManager m_manager;
    TableWrapper* m_wrapper = nullptr;
};

} // namespace Morvane::JuceMorvaneLib
