#pragma once

// The library tab as the target and its seed program need it: a preset library with values
// in every filter column, the project and instrument filter managers over it, a GUI interface
// and UI event manager that only store, and listeners that hear nothing.

#include "editor/views/library/BrowserPanel.h"
#include "editor/views/library/LibraryServices.h"
#include "editor/views/library/PresetBrowser.h"
#include "editor/views/library/SampleBrowser.h"

#include "base/files/MorvaneFindFolder.h"
#include "base/presets/MorvanePresetFilterManager.h"
#include "base/presets/MorvanePresetManager.h"
#include "base/presets/PresetAttributeColumns.h"
#include "editor/testing/FakeGuiInterface.h"
#include "model/preset/ZRKPreset.h"

#include "FuzzSupport.h"

#include <memory>

namespace Morvane::Fuzz {

class QuietLibraryServices final : public Kelto::LibraryServices
{
public:
    explicit QuietLibraryServices(Testing::FakeGuiInterface& gui) : m_gui(gui) {}
    juce::AudioFormatManager& GetAudioFormatManager() override { return m_formats; }
    float GetParameterValue(int id) override { return m_gui.GetParameterValue(id); }
    void SetParameterValue(int id, float value) override { m_gui.SetStored(id, value); }
    void PlaySamplePreview(bool, int) override {}
    void HandOverPreviewSource(Kelto::SamplePreviewSource*) override {}
    void RefreshLayerSamplePaths() override {}
    juce::String GetLayerSamplePath(int, int) override { return {}; }
    void SetControlParameter(int id, float value) override { m_gui.SetStored(id, value); }
    void OnBrowserPresetSelected(int, int, bool) override {}
    void OnBrowserSampleSelected(const juce::File&, bool) override {}
    bool PreviewInstrument(int) override { return true; }
    void StartRestoreCurrentInstrument(std::function<void()> done) override
    {
        if (done)
            done();
    }
    void PreviewSampleInSlot(const juce::File&) override {}
    void SendTextToKernel(const juce::String&, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) override {}

private:
    Testing::FakeGuiInterface& m_gui;
    juce::AudioFormatManager m_formats;
};

struct LibraryWorld
{
    LibraryWorld()
    {
        InitialiseJuce();
        const juce::File base = ToFile(ScratchFolder()).getChildFile("library-base");
        base.getChildFile(MorvaneFindFolder::kLibraryName).createDirectory();
        MorvaneFindFolder::DestroyInstance();
        MorvaneFindFolder::CreateInstance(base.getFullPathName());
        MorvanePresetAttributeColumns columns;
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

    MorvanePresetManager presets { 0 };
    MorvanePresetFilterManager projects;
    MorvanePresetFilterManager instruments;
    Testing::FakeGuiInterface gui;
    QuietLibraryServices services { gui };
};

} // namespace Morvane::Fuzz
