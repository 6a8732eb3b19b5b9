#pragma once

// What the library tests share: services that record what the panel and the browsers ask of
// the UI event manager, over a fake GUI interface whose parameters reach the listeners at
// once; a library of presets in a temporary folder with a project and an instrument filter
// manager; and the browser state file in a temporary preferences folder.

#include "editor/views/library/BrowserPanel.h"
#include "editor/views/library/LibraryServices.h"
#include "editor/views/library/PresetBrowser.h"
#include "editor/views/library/SampleBrowser.h"

#include "../../browser/tests/ViewsTestSupport.h"
#include "support/StoringLibraryServices.h"

#include "editor/testing/FakeGuiInterface.h"
#include "interface/ParameterIds.h"
#include "model/preset/ZRKPreset.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/WidgetScopes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace Morvane::Testing {

class FakeLibraryServices : public StoringLibraryServices
{
public:
    using StoringLibraryServices::StoringLibraryServices;

    // As the kernel echoes it: stored, then heard by the editor's listeners.
    void SetControlParameter(int id, float value) override
    {
        controlWrites.emplace_back(id, value);
        Send(id, value);
    }
    void OnBrowserPresetSelected(int type, int index, bool load) override
    {
        presetSelections.emplace_back(type, index, load);
    }
    void OnBrowserSampleSelected(const juce::File& file, bool load) override
    {
        sampleSelections.emplace_back(file, load);
    }
    bool PreviewInstrument(int index) override
    {
        previews.push_back(index);
        return true;
    }
    void StartRestoreCurrentInstrument(std::function<void()> done) override
    {
        ++restores;
        pendingRestore = std::move(done);
    }
    void PreviewSampleInSlot(const juce::File& file) override { slotPreviews.push_back(file); }
    void SendTextToKernel(const juce::String& text, std::uint8_t a, std::uint8_t b, std::uint8_t c,
                          std::uint8_t d) override
    {
        texts.push_back({ text, { a, b, c, d } });
    }

    // A parameter as the engine sends it to the editor.
    void Send(int id, float value)
    {
        m_gui.SetStored(Kelto::ParamId{id}, value);
        m_gui.Messenger().PostParameterValue(Kelto::ParamId{id}, value, true);
    }
    // The restore under way ends.
    void FinishRestore()
    {
        if (auto done = std::exchange(pendingRestore, {}))
            done();
    }

    struct Text
    {
        juce::String text;
        std::vector<int> codes;
    };

    std::vector<std::pair<int, float>> controlWrites;
    std::vector<std::tuple<int, int, bool>> presetSelections;
    std::vector<std::pair<juce::File, bool>> sampleSelections;
    std::vector<int> previews;
    std::vector<juce::File> slotPreviews;
    std::vector<Text> texts;
    int restores = 0;
    std::function<void()> pendingRestore;

};

// Presets over one library: the project manager lists them at 0, the instrument manager at 1.
class LibraryFixture : public ::testing::Test
{
protected:
    LibraryFixture()
    {
        m_instruments.Init(nullptr, &m_library.presets, 1);
        for (const char* skin : { "project_preview.xml", "instr_preview.xml", "disk_preview.xml" })
            m_resources.Write(std::string("Resources/GUI/") + skin, ReadShippedSkin(skin));
        m_prefsFolder.createDirectory();
    }
    ~LibraryFixture() override { m_prefsFolder.deleteRecursively(); }

    Kelto::ZRKPreset* AddPreset(const juce::String& name,
                                std::initializer_list<std::pair<const char*, const char*>> attributes)
    {
        auto preset = std::make_unique<Kelto::ZRKPreset>(&m_library.presets, Kelto::ZRKPreset::kTagName,
                                                         Kelto::ZRKPreset::kFileExtension,
                                                         m_library.presets.GetLibraryRoot());
        preset->SetName(name);
        for (const auto& [key, value] : attributes)
            preset->SetAttribute(key, value, false);
        auto* added = static_cast<Kelto::ZRKPreset*>(m_library.presets.AddPreset(std::move(preset), true));
        for (const auto& [key, value] : attributes)
            m_library.presets.AddAttributeValue(key, value);
        m_library.filters.RebuildList();
        m_instruments.RebuildList();
        return added;
    }

    juce::File PrefsFile() const { return m_prefsFolder.getChildFile("sample_browser.prefs"); }

    std::unique_ptr<Kelto::ZRKBrowserPanel> MakePanel(int pad = 0, int tab = 0)
    {
        auto panel = std::make_unique<Kelto::ZRKBrowserPanel>(m_library.filters, m_instruments, m_gui, m_services, pad,
                                                              tab, PrefsFile());
        panel->setBounds(0, 0, 880, 620);
        return panel;
    }

    ScopedResourcesFolder m_resources;
    ScopedSkinSingletons m_singletons;
    FakeGuiInterface m_gui;
    FakeLibraryServices m_services { m_gui };
    LibraryFilterManager<> m_library { "KeltoByGenreVersion", "Bank", "Style", "Generator", "Drum" };
    MorvanePresetFilterManager m_instruments;
    juce::File m_prefsFolder = juce::File::createTempFile("library-prefs");
};

} // namespace Morvane::Testing
