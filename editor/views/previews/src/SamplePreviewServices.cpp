/*
 * Adapts the event manager to the interface that the preview components use, so they don't depend
 * on the manager itself. Calls are forwarded directly, except that parameter writes gain fixed
 * flags and a preview source is turned into a handle.
 */
#include "editor/views/previews/SamplePreviewServices.h"

#include "interface/SamplePreviewSource.h"
#include "events/ZRKUIEventManager.h"

#include <cstdint>
#include <cstring>

namespace Morvane::Kelto {

namespace {

class UIEventManagerPreviewServices final : public SamplePreviewServices
{
public:
    explicit UIEventManagerPreviewServices(ZRKUIEventManager& manager) : m_manager(manager) {}

    juce::AudioFormatManager& GetAudioFormatManager() override { return m_manager.GetAudioFormatManager(); }
    float GetParameterValue(int id) override { return m_manager.GetParameterValue(ParamId{id}); }
    void SetParameterValue(int id, float value) override
    {
        // Both flags are set so that a value changed in the preview updates the model and is also
        // announced to the editor.
        static constexpr ParameterSetFlags kShown { .updateModel = true, .notifyEditor = true };
        m_manager.SetParameterValue(ParamId{id}, value, kShown);
    }
    void PlaySamplePreview(bool start, int mode) override { m_manager.PlaySamplePreview(start, mode); }
    void HandOverPreviewSource(SamplePreviewSource* source) override
    {
        // The kernel is given the source's handle, never its address (0 takes the preview back).
        const std::uint64_t handle = source != nullptr ? source->Handle() : 0;
        // The manager takes the handle as eight raw bytes, copied in the machine's own byte order.
        std::uint8_t reference[8];
        std::memcpy(reference, &handle, sizeof(reference));
        m_manager.ReleaseSamplePreview(reference);
    }
    void RefreshLayerSamplePaths() override { m_manager.RefreshLayerSamplePaths(); }
    juce::String GetLayerSamplePath(int instrument, int layer) override
    {
        return m_manager.GetLayerSamplePath(instrument, layer);
    }

private:
    // Held by reference, so the manager has to outlive this object.
    ZRKUIEventManager& m_manager;
};

} // namespace

// The caller owns the returned adapter.
std::unique_ptr<SamplePreviewServices> MakeSamplePreviewServices(ZRKUIEventManager& manager)
{
    return std::make_unique<UIEventManagerPreviewServices>(manager);
}

} // namespace Morvane::Kelto
