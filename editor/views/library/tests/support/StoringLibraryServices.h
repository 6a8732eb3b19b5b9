#pragma once

// The library's services over a fake GUI interface: parameters are stored there, every other
// call does nothing (a restore ends at once). The tests' recorder, the benchmarks and the
// fuzz target build on it.

#include "editor/testing/FakeGuiInterface.h"
#include "editor/views/library/LibraryServices.h"

#include <functional>

namespace Morvane::Testing {

class StoringLibraryServices : public Kelto::LibraryServices
{
public:
    explicit StoringLibraryServices(FakeGuiInterface& gui) : m_gui(gui) { m_formats.registerBasicFormats(); }

    juce::AudioFormatManager& GetAudioFormatManager() override { return m_formats; }
    float GetParameterValue(int id) override { return m_gui.GetParameterValue(Kelto::ParamId{id}); }
    void SetParameterValue(int id, float value) override { m_gui.SetStored(Kelto::ParamId{id}, value); }
    void PlaySamplePreview(bool, int) override {}
    void HandOverPreviewSource(Kelto::SamplePreviewSource*) override {}
    void RefreshLayerSamplePaths() override {}
    juce::String GetLayerSamplePath(int, int) override { return {}; }
    void SetControlParameter(int id, float value) override { m_gui.SetStored(Kelto::ParamId{id}, value); }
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

protected:
    FakeGuiInterface& m_gui;

private:
    juce::AudioFormatManager m_formats;
};

} // namespace Morvane::Testing
