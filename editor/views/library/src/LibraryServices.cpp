/*
 * Gives the library views one interface onto the UI event manager. Parameter reads and sample
 * preview calls go through a second service object built from the same manager, while preset,
 * sample, instrument and kernel text calls go straight to the manager. Callers receive only the
 * abstract LibraryServices from the factory at the end, so the adapter type stays private to this
 * file.
 */
#include "editor/views/library/LibraryServices.h"

#include "events/ZRKUIEventManager.h"
#include "events/ui/PresetJobs.h"

namespace Morvane::Kelto {

namespace {

class UIEventManagerLibraryServices final : public LibraryServices
{
public:
    explicit UIEventManagerLibraryServices(ZRKUIEventManager& manager)
        : m_manager(manager), m_preview(MakeSamplePreviewServices(manager))
    {
    }

    juce::AudioFormatManager& GetAudioFormatManager() override { return m_preview->GetAudioFormatManager(); }
    float GetParameterValue(int id) override { return m_preview->GetParameterValue(id); }
    void SetParameterValue(int id, float value) override { m_preview->SetParameterValue(id, value); }
    void PlaySamplePreview(bool start, int mode) override { m_preview->PlaySamplePreview(start, mode); }
    void HandOverPreviewSource(SamplePreviewSource* source) override { m_preview->HandOverPreviewSource(source); }
    void RefreshLayerSamplePaths() override { m_preview->RefreshLayerSamplePaths(); }
    juce::String GetLayerSamplePath(int instrument, int layer) override
    {
        return m_preview->GetLayerSamplePath(instrument, layer);
    }

    void SetControlParameter(int id, float value) override
    {
        // SetParameterValue leaves the routing of a write to the preview services. This path
        // spells it out instead: one call asks for the engine post, the controller update and the
        // editor notification together.
        static constexpr ParameterSetFlags kControl { .postToEngine = true, .updateController = true,
                                                      .notifyEditor = true };
        m_manager.SetParameter(ParamId{id}, value, kControl);
    }
    void OnBrowserPresetSelected(int type, int index, bool load) override
    {
        m_manager.OnBrowserPresetSelected(type, index, load);
    }
    void OnBrowserSampleSelected(const juce::File& file, bool load) override
    {
        m_manager.OnBrowserSampleSelected(file, load);
    }
    bool PreviewInstrument(int index) override { return m_manager.PreviewInstrument(index); }
    void StartRestoreCurrentInstrument(std::function<void()> done) override
    {
        // The callback is moved into the job call, so the adapter keeps no copy of it.
        m_manager.Jobs().StartRestoreCurrentInstrument(std::move(done));
    }
    void PreviewSampleInSlot(const juce::File& file) override { m_manager.PreviewSampleInSlot(file); }
    void SendTextToKernel(const juce::String& text, std::uint8_t a, std::uint8_t b, std::uint8_t c,
                          std::uint8_t d) override
    {
        m_manager.SendTextToKernel(text, a, b, c, d);
    }

private:
    // Held by reference and also given to m_preview, so the manager must outlive this object.
    ZRKUIEventManager& m_manager;
    std::unique_ptr<SamplePreviewServices> m_preview;
};

} // namespace

std::unique_ptr<LibraryServices> MakeLibraryServices(ZRKUIEventManager& manager)
{
    return std::make_unique<UIEventManagerLibraryServices>(manager);
}

} // namespace Morvane::Kelto
