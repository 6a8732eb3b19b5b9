#pragma once

// What the effect views' tests share: a GUI interface over a store, a private resources
// folder holding the effect panels' images and surfaces, the folder finder over a private
// base (the presets files), a parameter controller generator, a project preset for the
// attributes, the scripted modal runner, and an owner view that records what it is told.

#include "editor/shell/builder/KeltoParameterController.h"
#include "editor/testing/FakeGuiInterface.h"
#include "editor/views/effects/FXEditorListener.h"
#include "editor/views/effects/FxPresetsFile.h"

#include "base/files/MorvaneFindFolder.h"
#include "model/preset/ZRKPreset.h"
#include "testing/TestEnvironment.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/ScriptedModalRunner.h"
#include "ui/testing/WidgetScopes.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace Morvane::Testing {

class RecordingFxOwner : public Kelto::FXEditorListener
{
public:
    void OnFxParameterChanged(int track, int slot, int parameter, float value) override
    {
        parameters.push_back({ track, slot, parameter, value });
    }
    void OnFxTypeChosen(int track, int slot, int type) override { chosen.push_back({ track, slot, type }); }
    void SelectTrack(int track) override { selected.push_back(track); }
    juce::String GetFxName(int, int) override { return "-"; }
    void SetFxBypass(float, int, int) override {}
    bool IsFxActive(int, int) override { return true; }
    std::uint8_t GetFxType(int, int) override { return 22; }

    std::vector<std::tuple<int, int, int, float>> parameters;
    std::vector<std::tuple<int, int, int>> chosen;
    std::vector<int> selected;
};

// A surface with the kind menu's control, as every shipped surface has one.
inline std::string SurfaceWithSelect(int width = 421, int height = 130)
{
    return "<rootnode><components x=\"0\" y=\"0\" w=\"" + std::to_string(width) + "\" h=\"" + std::to_string(height) +
           "\"><smartcomponent title=\"SELECT_FX\" x=\"4\" y=\"24\" w=\"60\" h=\"16\" bg-color=\"FF202020\"/>"
           "</components></rootnode>";
}

class EffectsFixture : public ::testing::Test
{
protected:
    EffectsFixture()
    {
        for (const char* image : { "PowerButtonOn", "PowerButtonOff", "SaveButtonOn", "SaveButtonOff", "DeleteButtonOn",
                                   "DeleteButtonOff" })
            m_resources.WritePng(std::string("Resources/GUI/Images/FX/Shared/") + image + ".png",
                                 std::string(image).starts_with("Power") ? 20 : 40, 18, juce::Colours::grey);
        m_resources.WritePng("Resources/GUI/Images/FX/Shared/FXMixfaderHandle.png", 20, 12, juce::Colours::white);
        m_base.createDirectory();
        MorvaneFindFolder::DestroyInstance();
        MorvaneFindFolder::CreateInstance(m_base.getFullPathName());
        m_gui.SetCurrentPreset(&m_project);
    }
    ~EffectsFixture() override
    {
        MorvaneFindFolder::DestroyInstance();
        m_base.deleteRecursively();
    }

    void WriteSurface(const std::string& file, const std::string& text = SurfaceWithSelect())
    {
        m_resources.Write("Resources/GUI/FX/" + file, text);
    }
    static void WritePresets(int kind, bool factory, const juce::String& text)
    {
        Kelto::GetFxPresetsFile(kind, factory).replaceWithText(text);
    }

    ScopedResourcesFolder m_resources;
    ScopedSkinSingletons m_singletons;
    juce::File m_base = juce::File::createTempFile("fx-presets");
    FakeGuiInterface m_gui;
    Kelto::KeltoParameterControllerGenerator m_generator { m_gui };
    Kelto::ZRKPreset m_project { nullptr, juce::File(), "Kelto" };
    ScriptedModalRunner m_runner;
    RecordingFxOwner m_owner;
};

} // namespace Morvane::Testing

namespace Morvane::Testing {

// The integers of the messages of one kind the GUI interface delivers.
class RecordingGuiMessages : public TQGuiMessageListener
{
public:
    RecordingGuiMessages(TQGuiInterface& gui, int kind) : m_gui(gui), m_kind(kind) { gui.AddGuiMessageListener(kind, this); }
    ~RecordingGuiMessages() override { m_gui.RemoveGuiMessageListener(m_kind, this); }
    void OnGuiMessage(int, TQGuiMessage* message) override { received.push_back(message->m_ints); }

    std::vector<std::vector<std::int32_t>> received;

private:
    TQGuiInterface& m_gui;
    int m_kind;
};

} // namespace Morvane::Testing
